// A window left alone keeps only its own 45 ms tick running: the windows it
// made but does not show (equaliser, mixer, volume-graph) run no timers, and
// nothing on screen or off it is drawn again, with no file and with a file
// open and stopped. Time is counted in the window's own ticks; what is
// measured is what Qt's event dispatcher holds and the paint events it
// delivers, never the window's own account.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "app/mainwindowprobe.h"
#include "mainwindowfixture.h"
#include "pcmwav.h"

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 120000) {
    for (int waited = 0; waited < ms; waited += 5) {
        QApplication::processEvents();
        if (done()) return true;
        QThread::msleep(5);
    }
    return done();
}

// Waits until the window's tick has run `n` more times.
bool ticks(MainWindow &w, uint32_t n) {
    const uint32_t from = probe(w).transport().tickCount();
    return waitFor([&] { return probe(w).transport().tickCount() >= from + n; });
}

// Every timer of the GUI thread below a second, by the class of the object
// it serves (a QTimer's parent), as the event dispatcher holds them.
std::multimap<QString, int> shortTimers() {
    std::set<QObject *> objects;
    std::function<void(QObject *)> walk = [&](QObject *o) {
        if (!o || !objects.insert(o).second) return;
        for (QObject *c : o->children()) walk(c);
    };
    walk(qApp);
    for (QWidget *widget : QApplication::allWidgets()) walk(widget);
    for (QWindow *window : QGuiApplication::allWindows()) walk(window);
    std::multimap<QString, int> timers;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (QObject *o : objects) {
        for (const QAbstractEventDispatcher::TimerInfo &t : dispatcher->registeredTimers(o)) {
            if (t.interval >= 1000) continue;
            QObject *owner = qobject_cast<QTimer *>(o) && o->parent() ? o->parent() : o;
            timers.emplace(QString::fromLatin1(owner->metaObject()->className()), t.interval);
        }
    }
    return timers;
}

// Paint events of every widget of the application, by class and name.
struct tPaints : QObject {
    std::map<QString, int> counts;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            ++counts[QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName()];
        return false;
    }
    QString list() const {
        QString s;
        for (const auto &[who, n] : counts) s += QStringLiteral("%1 x%2; ").arg(who).arg(n);
        return s;
    }
};

QString describe(const std::multimap<QString, int> &timers) {
    QString s;
    for (const auto &[who, ms] : timers) s += QStringLiteral("%1 %2 ms; ").arg(who).arg(ms);
    return s;
}

class IdleWindow : public tMainWindowSuite {};

TEST_F(IdleWindow, RunsOnlyItsTickAndDrawsNothingWithOrWithoutAFile) {
    MainWindow &w = *sWindow;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(ticks(w, 20));

    const std::multimap<QString, int> onlyTheTick{{QStringLiteral("MainWindow"), 45}};
    tPaints paints;
    qApp->installEventFilter(&paints);
    ASSERT_TRUE(ticks(w, 40));
    EXPECT_EQ(shortTimers(), onlyTheTick) << "no file: " << describe(shortTimers()).toStdString();
    EXPECT_TRUE(paints.counts.empty()) << "no file, drawn again: " << paints.list().toStdString();

    // A file opened and left stopped: once its overview is drawn and the
    // first of the automatic redraws after an open is done (66 ticks; the
    // next comes 333 ticks later), nothing is drawn again.
    const QString path = sHome->filePath(QStringLiteral("idle.wav"));
    ASSERT_TRUE(wavtest::writeWav(path, 44100, 16, 2, 44100 * 20,
                                  [](uint64_t i) { return 0.5 * std::sin(0.05 * double(i)); }));
    w.openFile(path, 0);
    ASSERT_TRUE(waitFor([&] { return probe(w).material().tracks[0].waveJobDone == 1; }));
    ASSERT_TRUE(ticks(w, 80));
    paints.counts.clear();
    ASSERT_TRUE(ticks(w, 40));
    EXPECT_EQ(shortTimers(), onlyTheTick) << "file open: " << describe(shortTimers()).toStdString();
    EXPECT_TRUE(paints.counts.empty()) << "file open, drawn again: " << paints.list().toStdString();
    qApp->removeEventFilter(&paints);
    w.hide();
}

}  // namespace
