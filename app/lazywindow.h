// A tool window made the first time something needs it, and the handle
// through which the controllers reach one.
//
// Most windows of the program are never opened in a session, and each costs
// its widgets, pictures and style sheets. So the main window makes a window
// when it is first shown or first asked for something only the window
// knows; until then the state it would show lives with the main window
// (records, settings, device words), and the window's `ready` step wires its
// signals and hands it that state as it is at that moment. A window made
// late therefore shows what one made at start-up would show now.
//
// Whoever only passes state on (a new play rate, a device's channel count)
// asks for the window only if it exists (built()); the window made later
// reads the state then. Whoever needs the window (to show it, to run an
// export) asks with get(), which makes it.
//
// GUI thread only.
#pragma once

#include <functional>
#include <utility>

template <typename T>
class tLazyWindow {
public:
    using tMake = std::function<T *()>;
    using tReady = std::function<void(T &)>;

    tLazyWindow() = default;
    ~tLazyWindow() { reset(); }
    tLazyWindow(const tLazyWindow &) = delete;
    tLazyWindow &operator=(const tLazyWindow &) = delete;

    // How the window is made (with its parent) and made ready.
    void setUp(tMake make, tReady ready) {
        mMake = std::move(make);
        mReady = std::move(ready);
    }

    // The window, made and made ready on the first call; null only when no
    // maker was set up (a main window that stopped at its memory check).
    T *get() {
        if (!mWindow && mMake && !mMaking) {
            mMaking = true;
            mWindow = mMake();
            if (mWindow && mReady) mReady(*mWindow);
            mMaking = false;
        }
        return mWindow;
    }
    // The window if it has been made, else null.
    T *built() const { return mWindow; }

    // Lets go of the window without deleting it (for a window whose thread
    // could not be stopped: deleting it would wait on that thread).
    T *release() {
        T *window = mWindow;
        mWindow = nullptr;
        mMake = nullptr;
        return window;
    }

    // Deletes the window (it is made again on the next get()).
    void reset() {
        T *window = mWindow;
        mWindow = nullptr;
        delete window;
    }

private:
    tMake mMake;
    tReady mReady;
    T *mWindow = nullptr;
    bool mMaking = false;  // a ready step that asks for its own window gets null
};

// How a controller reaches a window: a lazy one (made on get()) or a fixed
// one that exists already (as the controllers' own tests hand them), or
// none.
template <typename T>
class tWindowRef {
public:
    tWindowRef() = default;
    tWindowRef(T *window) : mFixed(window) {}           // NOLINT: a plain window converts
    tWindowRef(tLazyWindow<T> *lazy) : mLazy(lazy) {}   // NOLINT: so does a lazy one
    tWindowRef(std::nullptr_t) {}                       // NOLINT

    // The window, made if it has not been.
    T *get() const { return mLazy ? mLazy->get() : mFixed; }
    // The window if it exists, else null: for state that a window made
    // later reads for itself.
    T *built() const { return mLazy ? mLazy->built() : mFixed; }
    explicit operator bool() const { return mLazy || mFixed; }

private:
    T *mFixed = nullptr;
    tLazyWindow<T> *mLazy = nullptr;
};
