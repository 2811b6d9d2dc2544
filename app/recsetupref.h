// How the controllers reach the recording set-up window: the window once it
// has been made, else the state the main window keeps for it
// (tRecSetupState), which the window shows when it is made.
//
// The window is made only when it is shown. Until then every change the
// main window makes lands in the state, which reports through the same
// receivers as the window would, so a session that never opens the window
// fills, echoes and records as one that does.
//
// GUI thread only.
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include <cstddef>

#include "app/lazywindow.h"
#include "editing/dialogrecsetup.h"

class tRecSetupRef {
public:
    using tList = tRecSetupState::tList;

    tRecSetupRef() = default;
    tRecSetupRef(DialogRecSetup *window) : mWindow(window) {}  // NOLINT: a window that exists (tests)
    tRecSetupRef(std::nullptr_t) {}                              // NOLINT
    tRecSetupRef(tLazyWindow<DialogRecSetup> *lazy, tRecSetupState *state) : mWindow(lazy), mState(state) {}

    explicit operator bool() const { return bool(mWindow) || mState; }
    // The window, made if it has not been.
    DialogRecSetup *get() const { return mWindow.get(); }
    DialogRecSetup *built() const { return mWindow.built(); }

    void addDevice(tDevTypeDriver type, const QString &name) const {
        if (DialogRecSetup *w = built())
            w->addDevice(type, name);
        else if (mState)
            mState->addDevice(type, name);
    }
    void clearDevice(tDevTypeDriver type) const {
        if (DialogRecSetup *w = built())
            w->clearDevice(type);
        else if (mState)
            mState->clearDevice(type);
    }
    void setCurrentDevice(tDevTypeDriver type, int index) const {
        if (DialogRecSetup *w = built())
            w->setCurrentDevice(type, index);
        else if (mState)
            mState->setCurrentDevice(type, index);
    }
    void setInputCh(unsigned count) const {
        if (DialogRecSetup *w = built())
            w->setInputCh(count);
        else if (mState)
            mState->setInputCh(count);
    }
    void setOutputCh(unsigned count) const {
        if (DialogRecSetup *w = built())
            w->setOutputCh(count);
        else if (mState)
            mState->setOutputCh(count);
    }
    void setCurrentInputCh(int index) const {
        if (DialogRecSetup *w = built())
            w->setCurrentInputCh(index);
        else if (mState)
            mState->setCurrentInputCh(index);
    }
    void setDriver(int index) const {
        if (DialogRecSetup *w = built())
            w->comboBox_driver->setCurrentIndex(index);
        else if (mState)
            mState->setDriver(index);
    }

    // The rate, format and bit lists.
    void clearList(tList list) const {
        if (DialogRecSetup *w = built())
            boxOf(*w, list)->clear();
        else if (mState)
            mState->clearList(list);
    }
    void addItems(tList list, const QStringList &items) const {
        if (DialogRecSetup *w = built())
            boxOf(*w, list)->addItems(items);
        else if (mState)
            mState->addItems(list, items);
    }
    void setCurrentIndex(tList list, int index) const {
        if (DialogRecSetup *w = built())
            boxOf(*w, list)->setCurrentIndex(index);
        else if (mState)
            mState->setCurrentIndex(list, index);
    }
    int count(tList list) const {
        if (DialogRecSetup *w = built()) return boxOf(*w, list)->count();
        return mState ? int(listOf(*mState, list).items.size()) : 0;
    }
    QString currentText(tList list) const {
        if (DialogRecSetup *w = built()) return boxOf(*w, list)->currentText();
        return mState ? listOf(*mState, list).currentText() : QString();
    }

    // What a recording reads.
    int getRecBit() const {
        if (DialogRecSetup *w = built()) return w->getRecBit();
        return mState ? mState->getRecBit() : 16;
    }
    QString getRecFileExt() const {
        if (DialogRecSetup *w = built()) return w->getRecFileExt();
        return mState ? mState->getRecFileExt() : QString();
    }
    int recFormat() const {
        if (DialogRecSetup *w = built()) return w->recFormat();
        return mState ? mState->recFormat : kRecFormatWav;
    }
    QString folder() const {
        if (DialogRecSetup *w = built()) return w->plainTextEditDir->text();
        return mState ? mState->folder : QString();
    }
    QString fileName() const {
        if (DialogRecSetup *w = built()) return w->plainTextEditFile->text();
        return mState ? mState->fileName : QString();
    }

private:
    static QComboBox *boxOf(DialogRecSetup &w, tList list) {
        switch (list) {
        case tRecSetupState::kPlayRates: return w.ComboboxPlayFreq;
        case tRecSetupState::kRecRates: return w.comboboxRecFreq;
        case tRecSetupState::kFormats: return w.BounceFormat;
        default: return w.BounceBit;
        }
    }
    static const tRecSetupList &listOf(const tRecSetupState &s, tList list) {
        switch (list) {
        case tRecSetupState::kPlayRates: return s.playRates;
        case tRecSetupState::kRecRates: return s.recRates;
        case tRecSetupState::kFormats: return s.formats;
        default: return s.bits;
        }
    }

    tWindowRef<DialogRecSetup> mWindow;
    tRecSetupState *mState = nullptr;
};
