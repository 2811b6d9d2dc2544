// A window left alone rests: once nothing it shows can move, no timer below
// a second runs on the GUI thread (the 45 ms tick stops; the windows it made
// but does not show run none either) and nothing on screen or off it is
// drawn again, with no file and with a file open and stopped. An open wakes
// the tick at once. What is measured is what Qt's event dispatcher holds,
// the timer and paint events it delivers, never the window's own account;
// stretches are counted in the window's ticks, which a resting window still
// counts by the second.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <functional>
#include <map>

#include "app/mainwindowprobe.h"
#include "guitimers.h"
#include "mainwindowfixture.h"
#include "pcmwav.h"

namespace {

using apptest::describe;
using apptest::shortTimers;

bool waitFor(const std::function<bool()> &done, int ms = 120000) {
    for (int waited = 0; waited < ms; waited += 5) {
        QApplication::processEvents();
        if (done()) return true;
        QThread::msleep(5);
    }
    return done();
}

// Waits until the window has counted `n` more ticks.
bool ticks(MainWindow &w, uint32_t n) {
    const uint32_t from = probe(w).transport().tickCount();
    return waitFor([&] { return probe(w).transport().tickCount() >= from + n; });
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

// Over a stretch of 50 ticks (a resting window counts them about 23 at a
// time), no short timer wakes the GUI thread and nothing is drawn.
void expectRestingStretch(MainWindow &w, const char *what) {
    tPaints paints;
    qApp->installEventFilter(&paints);
    {
        apptest::tTimerWakeups wakeups;
        ASSERT_TRUE(ticks(w, 50)) << what;
        EXPECT_EQ(wakeups.shortOnes, 0) << what << ", woken by: " << wakeups.shortList.toStdString();
        EXPECT_GT(wakeups.all, 0) << what << ": the resting window's watch did not run";
    }
    EXPECT_EQ(shortTimers(), (std::multimap<QString, int>{})) << what << ": " << describe(shortTimers()).toStdString();
    EXPECT_TRUE(paints.counts.empty()) << what << ", drawn again: " << paints.list().toStdString();
    qApp->removeEventFilter(&paints);
}

class IdleWindow : public tMainWindowSuite {};

TEST_F(IdleWindow, RestsWithOrWithoutAFileAndAnOpenWakesItsTick) {
    MainWindow &w = *sWindow;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Shown, it rests once its first ticks have drawn what they had to.
    ASSERT_TRUE(waitFor([] { return shortTimers().empty(); })) << describe(shortTimers()).toStdString();
    expectRestingStretch(w, "no file");

    // A file opened and left stopped: the open starts the tick before it
    // returns; once the overview is drawn and the first of the automatic
    // redraws after an open is done (66 ticks; the next comes 333 ticks
    // later), the window rests again.
    const QString path = sHome->filePath(QStringLiteral("idle.wav"));
    ASSERT_TRUE(wavtest::writeWav(path, 44100, 16, 2, 44100 * 20,
                                  [](uint64_t i) { return 0.5 * std::sin(0.05 * double(i)); }));
    w.openFile(path, 0);
    const std::multimap<QString, int> theTick{{QStringLiteral("MainWindow"), 45}};
    EXPECT_EQ(shortTimers(), theTick) << "right after the open: " << describe(shortTimers()).toStdString();
    ASSERT_TRUE(waitFor([&] { return probe(w).material().tracks[0].waveJobDone == 1; }));
    ASSERT_TRUE(ticks(w, 80));
    ASSERT_TRUE(waitFor([] { return shortTimers().empty(); })) << describe(shortTimers()).toStdString();
    expectRestingStretch(w, "file open");
    w.hide();
}

}  // namespace
