// The main window's connections: the key-forwarding widgets, the exclusive
// action groups, the monitor fader, the export window's tag confirmation and
// the pointer types that cross threads.
#include <gtest/gtest.h>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMetaType>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "audiofile/timecode.h"
#include "editing/dialogedit.h"
#include "engine/engine.h"
#include "mainwindowfixture.h"
#include "ui_mainwindow.h"

namespace {

// Drives the main window's widgets, actions and export dialog directly, then reads back signal
// counts, checked states and the tag record. Apart from the last test, which just queries Qt's
// meta-type table, the tests work on the window behind sWindow and reach its inner objects through
// probe(). Events and signals are delivered synchronously, so a result can be read on the next
// line. The tests change that window's transport operability, checked actions and track 0
// material, so a new test should set up the state it relies on.
class Wiring : public tMainWindowSuite {};

// How many connections run `slot` when `signal` of `sender` is emitted:
// each is taken away and counted, then all are made again.
template <typename Sender, typename Signal, typename Receiver, typename Slot>
int connectionCount(Sender *sender, Signal signal, Receiver *receiver, Slot slot) {
    int n = 0;
    while (QObject::disconnect(sender, signal, receiver, slot)) ++n;
    // The restored connections have Qt's default type and run after slots that stayed connected to
    // the signal, so a caller must not depend on the earlier slot order.
    for (int i = 0; i < n; ++i) QObject::connect(sender, signal, receiver, slot);
    return n;
}

void mouse(QWidget *w, QEvent::Type type, int x) {
    const QPointF local(x, 5);
    // A mouse event's last button argument is the state after the event, so a release carries no
    // button while a press or move still shows the left one held.
    QMouseEvent e(type, local, w->mapToGlobal(local), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// For one key-forwarding widget: its connections to the key slot, and
// how many reports one key press gives.
struct KeyRow {
    QString name;
    int connections;
    int reports;
};

template <typename Sender, typename Signal>
KeyRow keyRow(Sender *sender, Signal signal, MainWindow *window) {
    KeyRow row{sender->objectName(),
               connectionCount(sender, signal, &probe(*window).transport(), &TransportController::widgetsKeyPressed),
               0};
    // The lambda holds a reference to the local row, so it must be disconnected before the
    // function returns; the sender outlives the row, and a later key press would write to a dead
    // object.
    const QMetaObject::Connection c = QObject::connect(sender, signal, [&row](QKeyEvent *) { ++row.reports; });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // sendEvent hands the key straight to the widget, without needing focus, and returns after the
    // handlers have run, so the event can live on the stack and the count is complete here.
    QApplication::sendEvent(sender, &key);
    QObject::disconnect(c);
    return row;
}

TEST_F(Wiring, EveryKeyForwardingWidgetReachesTheKeySlotOnce) {
    MainWindow *w = sWindow;
    Ui::MainWindow *ui = probe(*w).ui();
    // The transport buttons take keys once a file has made them usable.
    probe(*w).transport().setUIOperability(true);
    const KeyRow rows[] = {
        keyRow(ui->stopButton, &snxStopButton::keyPressed, w),
        keyRow(ui->comboBox_asioDev, &comboBoxMain::keyPressed, w),
        keyRow(ui->playButton, &snxPlayButton::keyPressed, w),
        keyRow(ui->zeroPlayButton, &snxZeroPlayButton::keyPressed, w),
        keyRow(ui->pushButtonEdit, &snxPushButton::keyPressed, w),
        keyRow(ui->pushButtonAdd, &snxPushButton::keyPressed, w),
        keyRow(ui->pushButtonEditTag, &snxPushButton::keyPressed, w),
        keyRow(ui->pushButtonPostFader, &snxPushButton::keyPressed, w),
        keyRow(ui->pushButton_Combine, &snxPushButton::keyPressed, w),
        keyRow(ui->pushCh1PEQ, &snxPushButton::keyPressed, w),
        keyRow(ui->pushDynamics, &snxPushButton::keyPressed, w),
        keyRow(ui->pushEditWin, &snxPushButton::keyPressed, w),
        keyRow(ui->pushMixer, &snxPushButton::keyPressed, w),
        keyRow(ui->pushSelDir, &blackButton::keyPressed, w),
        keyRow(ui->pushButtonOpen, &snxPushButton::keyPressed, w),
    };
    // The rows already hold their results, so switching operability off before the checks does not
    // affect them.
    probe(*w).transport().setUIOperability(false);
    for (const KeyRow &r : rows) {
        EXPECT_EQ(r.connections, 1) << qPrintable(r.name);
        EXPECT_EQ(r.reports, 1) << qPrintable(r.name);
    }
    // The other buttons of the form are not wired to the key slot.
    for (snxPushButton *b : {ui->pushButtonDel, ui->pushLissajous, ui->pushButtonTlTest})
        EXPECT_EQ(connectionCount(b, &snxPushButton::keyPressed, &probe(*w).transport(),
                                  &TransportController::widgetsKeyPressed),
                  0)
            << qPrintable(b->objectName());
}

TEST_F(Wiring, ActionGroupsAreExclusiveAndIndependent) {
    Ui::MainWindow *ui = probe(*sWindow).ui();
    const QList<QList<QAction *>> groups = {
        {ui->actionCounterTime, ui->actionCounterSample, ui->actionTimecode},
        {ui->action23_976F, ui->action24F, ui->action25F, ui->action29_97DF, ui->action29_97NDF, ui->action30DF,
         ui->action30NDF},
        {ui->actionOverHolds2sec, ui->actionOverHoldsUntilClicked},
    };
    for (int g = 0; g < groups.size(); ++g) {
        // Twelve choices in total, 3 + 7 + 2. Triggering an action that is already checked must
        // leave it checked, as an exclusive group does.
        for (QAction *chosen : groups[g]) {
            // What the other groups hold before the choice.
            QList<bool> others;
            for (int o = 0; o < groups.size(); ++o)
                for (QAction *a : groups[o])
                    if (o != g) others.append(a->isChecked());
            chosen->trigger();
            for (QAction *a : groups[g])
                EXPECT_EQ(a->isChecked(), a == chosen)
                    << qPrintable(chosen->objectName()) << " " << qPrintable(a->objectName());
            // This walk must visit the actions in the same order as the one that filled the list,
            // because i pairs them by position. For a counter action the list holds 7 + 2 = 9
            // states.
            int i = 0;
            for (int o = 0; o < groups.size(); ++o)
                for (QAction *a : groups[o])
                    if (o != g) {
                        EXPECT_EQ(a->isChecked(), others[i++]) << qPrintable(a->objectName());
                    }
        }
    }
    // Load and Save share a group of their own.
    ASSERT_NE(ui->actionLoad->actionGroup(), nullptr);
    // The null check has to come first: two actions without a group would compare equal here, and
    // the next line dereferences the pointer.
    EXPECT_EQ(ui->actionLoad->actionGroup(), ui->actionSave->actionGroup());
    EXPECT_TRUE(ui->actionLoad->actionGroup()->isExclusive());
    QSet<QActionGroup *> distinct;
    for (const auto &g : groups) distinct.insert(g.first()->actionGroup());
    distinct.insert(ui->actionLoad->actionGroup());
    // Three listed groups plus the Load and Save one; two lists sharing a group would give 3.
    EXPECT_EQ(distinct.size(), 4);
    // The loops end on the last action of each list, so these triggers leave the window on a fixed
    // choice, including the frame type that the counter works with.
    ui->action29_97DF->trigger();
    ui->actionCounterTime->trigger();
    ui->actionOverHolds2sec->trigger();
}

TEST_F(Wiring, MonitorFaderAndItsKnobEachGiveOneCall) {
    MainWindow &w = *sWindow;
    Ui::MainWindow *ui = probe(w).ui();
    MonitorController *monitor = &probe(w).monitor();
    EXPECT_EQ(connectionCount(ui->widgetFadeBase, &WidgetFaderBase::faderMoved, monitor,
                              &MonitorController::monitorVolumeMoved),
              1);
    EXPECT_EQ(
        connectionCount(ui->label_FaderTop, &faderTop::faderMoved, monitor, &MonitorController::monitorVolumeMoved), 1);

    QSignalSpy base(ui->widgetFadeBase, &WidgetFaderBase::faderMoved);
    QSignalSpy knob(ui->label_FaderTop, &faderTop::faderMoved);
    // A press on the fader's track moves the knob there: one report, from
    // the track alone.
    mouse(ui->widgetFadeBase, QEvent::MouseButtonPress, 100);
    // The release is at the same x as the press and must add no second report.
    mouse(ui->widgetFadeBase, QEvent::MouseButtonRelease, 100);
    EXPECT_EQ(base.count(), 1);
    EXPECT_EQ(knob.count(), 0);
    // A drag of the knob: one report per move, from the knob alone.
    base.clear();
    mouse(ui->label_FaderTop, QEvent::MouseButtonPress, 5);
    mouse(ui->label_FaderTop, QEvent::MouseMove, 9);
    // mouse() maps the local x to the screen on each call, so if the move shifted the knob, this 9
    // is a different screen point from the one before.
    mouse(ui->label_FaderTop, QEvent::MouseButtonRelease, 9);
    // One report over press, move and release together, so the 4-pixel move accounts for it and
    // the other two events stay silent.
    EXPECT_EQ(knob.count(), 1);
    EXPECT_EQ(base.count(), 0);
}

TEST_F(Wiring, ExportWindowsConfirmedTagUpdatesTheMainTagRecord) {
    MainWindow &w = *sWindow;
    ASSERT_NE(probe(w).dialogEdit(), nullptr);
    probe(w).material().tracks[0].fileInfo.sampleRate = 48000;
    // An arbitrary marker value, checked at the end to show that confirming the tag writes to the
    // tag record and not to the track.
    probe(w).material().tracks[0].fileInfo.startSample = 777;
    tID3tagInfo &tag = probe(w).material().id3tagInfo;
    tag.hour = 1;
    tag.minute = 2;
    tag.second = 3;
    tag.frame = -1;  // unset: counts as frame 0
    tag.startSample = 0;
    emit probe(w).dialogEdit()->tagParamConfirmedExportWindow();

    // Zero initialisation leaves the frame at 0, the value that the tag's -1 must be treated as.
    tTimeCode tc{};
    tc.hour = 1;
    tc.minute = 2;
    tc.second = 3;
    uint64_t expected = 0;
    // The frame type is read from the window's counter, so the expected value follows whichever
    // frame action is chosen.
    gTc_convTimeCodeToSample(&tc, &expected, 48000, probe(w).counter().frameType());
    // Guards against both sides being 0, which would satisfy the equality below. 1:02:03 is 3723
    // seconds, or 178704000 samples at 48000; the 1% margin leaves room for frame-rate
    // differences, and the 64-bit cast keeps the product from overflowing.
    EXPECT_GT(expected, uint64_t(48000) * 3723 * 99 / 100);
    EXPECT_EQ(tag.startSample, expected);
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.startSample, 777u) << "the track's own start stays";
}

TEST_F(Wiring, PointerTypesThatCrossThreadsAreRegistered) {
    // The lookup is by text, so the asterisk matters: a pointer type is registered separately from
    // the type it points to. Queued signals need the registration to copy their arguments, and
    // here that copies the pointer, not the message.
    for (const char *name : {"tFlac2WavMessages*", "tPoly2MonosteMessages*"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}
