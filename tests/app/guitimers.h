// What wakes the GUI thread, as Qt's event dispatcher and event delivery
// see it, never as a window accounts for itself: the timers registered
// below a second, and the timer events delivered to short timers.
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>
#include <set>

namespace apptest {

// Every object of the GUI thread that can own a timer: the application's
// children, every widget and window and their children.
inline std::set<QObject *> guiObjects() {
    std::set<QObject *> objects;
    std::function<void(QObject *)> walk = [&](QObject *o) {
        if (!o || !objects.insert(o).second) return;
        for (QObject *c : o->children()) walk(c);
    };
    walk(qApp);
    for (QWidget *widget : QApplication::allWidgets()) walk(widget);
    for (QWindow *window : QGuiApplication::allWindows()) walk(window);
    return objects;
}

// Every timer of the GUI thread below a second, by the class of the object
// it serves (a QTimer's parent), with its interval in ms.
inline std::multimap<QString, int> shortTimers() {
    std::multimap<QString, int> timers;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (QObject *o : guiObjects()) {
        for (const QAbstractEventDispatcher::TimerInfo &t : dispatcher->registeredTimers(o)) {
            if (t.interval >= 1000) continue;
            QObject *owner = qobject_cast<QTimer *>(o) && o->parent() ? o->parent() : o;
            timers.emplace(QString::fromLatin1(owner->metaObject()->className()), t.interval);
        }
    }
    return timers;
}

inline QString describe(const std::multimap<QString, int> &timers) {
    QString s;
    for (const auto &[who, ms] : timers) s += QStringLiteral("%1 %2 ms; ").arg(who).arg(ms);
    return s;
}

// Counts the timer events the GUI thread delivers while installed: those of
// timers below a second (the interval looked up in the dispatcher when the
// event arrives) and all of them.
struct tTimerWakeups : QObject {
    int shortOnes = 0, all = 0;
    QString shortList;
    tTimerWakeups() { qApp->installEventFilter(this); }
    ~tTimerWakeups() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() != QEvent::Timer) return false;
        ++all;
        const int id = static_cast<QTimerEvent *>(e)->timerId();
        for (const auto &t : QAbstractEventDispatcher::instance()->registeredTimers(o)) {
            if (t.timerId != id || t.interval >= 1000) continue;
            ++shortOnes;
            QObject *owner = qobject_cast<QTimer *>(o) && o->parent() ? o->parent() : o;
            shortList += QStringLiteral("%1 %2 ms; ").arg(QString::fromLatin1(owner->metaObject()->className())).arg(t.interval);
        }
        return false;
    }
};

}  // namespace apptest
