// The main window's form as this build shows it, its menus, the Help
// documents, the OVER indicator's hold time, the operability switch and the
// close handling.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QTimer>
#include <QMessageBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>

#include <array>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "engine/engine.h"
#include "engine/enginestate.h"
#include "mainwindowfixture.h"
#include "mixer/dialogpeq.h"
#include "support/screencolours.h"
#include "ui_mainwindow.h"

namespace {

// The tests share the window behind sWindow and reach its form, transport, views and dialogs
// through probe(). Most act as a user would, by triggering menu actions or sending events, and
// then read the widgets or the engine state straight away. Because the window outlives a single
// test body, a test that changes the URL hook, the hold time, the metering switch or the scroll
// range puts it back before it ends. The two Help tests also share sOpened, which each clears
// before use.
class MainForm : public tMainWindowSuite {};

// Every entry a user can reach from the menu bar, as "menu/submenu/entry".
void collectEntries(const QMenu *menu, const QString &prefix, QStringList *out) {
    // Recurses depth first, so the list keeps the order the user sees. A submenu adds only its
    // leaves: "&Tools" and "OVER Indicator" appear just as the prefix of "&Tools/OVER
    // Indicator/Holds 2 sec.". A hidden submenu is skipped together with everything in it, while a
    // disabled but visible entry is still listed.
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QString path = prefix + QLatin1Char('/') + a->text();
        if (a->menu())
            collectEntries(a->menu(), path, out);
        else
            out->append(path);
    }
}

QStringList sOpened;
// Returning true reports the document as opened, so the window has no failure to tell the user
// about and no real viewer starts.
bool captureUrl(const QUrl &url) {
    sOpened.append(url.toString());
    return true;
}

// The Help menu's document entries and the file each opens.
struct tHelpDoc {
    QAction *action;
    const char *file;
};
// The order matters: the tests trigger the entries in this order and then compare element i here
// with the i-th recorded URL or message box.
std::array<tHelpDoc, 4> helpDocuments(Ui::MainWindow *ui) {
    return {{
        {ui->actionEnglishManual, "Q88000120.pdf"},
        {ui->actionJapaneseManual, "Q88000101.pdf"},
        {ui->actionEnglish1_1, "Sonvex_Editor_add-e_RevA.pdf"},
        {ui->actionJapanese1_1, "Sonvex_Editor_add-j_RevA.pdf"},
    }};
}

// Delivers the press synchronously, so the handler has run when this returns, and the widget need
// not be on screen. No release follows; whatever is tested has to react to the press itself.
void press(QWidget *w) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(MainForm, WindowAndVisibleControlsOfThisBuild) {
    MainWindow &w = *sWindow;
    ASSERT_TRUE(probe(w).constructed());
    Ui::MainWindow *ui = probe(w).ui();
    EXPECT_EQ(w.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("KAVELO Sonvex Editor"));
    EXPECT_TRUE(w.acceptDrops());
    // Equal minimum and maximum sizes are what pin the form to 800 by 600.
    EXPECT_EQ(ui->centralWidget->minimumSize(), QSize(800, 600));
    EXPECT_EQ(ui->centralWidget->maximumSize(), QSize(800, 600));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window cannot be resized";

    // Each of the 79 form widgets, and whether the user can see it.
    const QStringList hidden = {
        "pushCh1PEQ",
        "labelFadeIn",
        "labelFadeOut",
        "labelGainVal",
        "comboBox_driver",
        "pushAsioCont",
        "label_VolumeDB",
        "labelEqIndicator",
        "widgetFadeBase",
        "label_FaderTop",
        "pushButtonPostFader",
        "lineDriver",
        "frameAudioDriverLabel",
        "labelAudio_1",
        "labelDriver",
        "labelLevelDB",
        "labelMark",
        "pushButtonAdd",
        "pushMixer",
        "pushEditWin",
        "pushButtonEditTag",
        "recButton",
        "lineEditRecFileName",
        "label_recExt",
        "pushSelDir",
        "comboBox_recFreq",
        "comboBox_recDev",
        "pushVsa",
        "lineEditGain_dB",
        "labelEditMode",
        "pushDynamics",
        "pushButtonDel",
        "pushLissajous",
        "comboBox_PlayRec",
        "pushButtonTlTest",
    };
    const QStringList shown = {
        "widgetTrack1",         "pushButtonEdit",    "waveScrollBar",
        "labelInPoint",         "labelOutPoint",     "labelFileName",
        "label_orgFreq",        "label_orgFileType", "label_orgFileNameArea",
        "label_orgBit",         "label_orgCh",       "pushButton_Combine",
        "lineEditTime",         "comboBox_asioDev",  "comboBox_asioFreq",
        "widgetMeter",          "widgetLchMeter",    "widgetLchOver",
        "widgetRchMeter",       "widgetRchOver",     "labelBackground",
        "pushButtonOpen",       "label_orgTime",     "setPointButtonSetIn",
        "setPointButtonSetOut", "labelSetPoint",     "labelInOut",
        "playButton",           "stopButton",        "zeroPlayButton",
        "zoomOutTimeButton",    "zoomInTimeButton",  "zoomOutLevelButton",
        "zoomInLevelButton",    "lineAsioDev",       "lineAsioFreq",
        "frameAsioDevLabel",    "labelAudio_2",      "labelDevice",
        "frameAsioFreqLabel",   "labelPlay",         "labelFrequency",
        "labelJacket",          "labelMonitor",
    };
    // 35 hidden and 44 shown names make 79. A name dropped from or added to just one list is
    // caught here, before the loop checks them one by one.
    ASSERT_EQ(hidden.size() + shown.size(), 79);
    for (const QString &name : hidden + shown) {
        QWidget *child = ui->centralWidget->findChild<QWidget *>(name);
        ASSERT_NE(child, nullptr) << qPrintable(name);
        // isVisibleTo asks whether the widget would show if centralWidget did, so the result holds
        // even while the window itself is hidden. A widget inside a hidden container counts as
        // hidden too.
        EXPECT_EQ(child->isVisibleTo(ui->centralWidget), shown.contains(name)) << qPrintable(name);
    }

    // The device and rate row takes the driver row's place.
    struct {
        QWidget *widget;
        // Position and size as x, y, width, height, relative to the widget's own parent.
        QRect geometry;
    } moved[] = {
        {ui->widgetTrack1, {50, 164, 700, 180}},    {ui->comboBox_asioDev, {54, 10, 345, 21}},
        {ui->comboBox_asioFreq, {478, 10, 86, 21}}, {ui->lineAsioFreq, {569, 6, 1, 26}},
        {ui->frameAsioDevLabel, {10, 7, 43, 24}},   {ui->comboBox_PlayRec, {5, 2, 46, 17}},
        {ui->widgetMeter, {262, 70, 492, 40}},
    };
    for (const auto &m : moved) EXPECT_EQ(m.widget->geometry(), m.geometry) << qPrintable(m.widget->objectName());

    // The background lies under everything else.
    EXPECT_EQ(ui->centralWidget->children().indexOf(ui->labelBackground), 0);
    EXPECT_EQ(ui->comboBox_driver->itemText(ui->comboBox_driver->count() - 1), QStringLiteral("CoreAudio"));
    EXPECT_EQ(ui->comboBox_PlayRec->currentIndex(), 0);
}

TEST_F(MainForm, ReachableMenuEntries) {
    Ui::MainWindow *ui = probe(*sWindow).ui();
    QStringList entries;
    // collectEntries dereferences the menu it is given, so each entry of the bar itself must carry
    // a menu rather than be a plain action.
    for (QAction *top : ui->menuBar->actions()) collectEntries(top->menu(), top->text(), &entries);
    const QStringList expected = {
        "&Tools/OVER Indicator/Holds 2 sec.",
        "&Tools/OVER Indicator/Holds Until Clicked",
        "&Help/&Manual/English",
        "&Help/&Manual/Japanese",
        "&Help/Ver1.1 what's new/English",
        "&Help/Ver1.1 what's new/Japanese",
        "&Help/About KAVELO Sonvex Editor",
        "&Help/Licenses",
    };
    // Compares text and order alike, including the ampersands that mark the keyboard shortcuts.
    EXPECT_EQ(entries, expected);
    // The form filled Tools with seven entries; this build keeps one.
    EXPECT_EQ(ui->menuTools->actions().size(), 1);
    EXPECT_FALSE(ui->menuOVER_Indicator->icon().isNull());
}

TEST_F(MainForm, HelpOpensEachDocumentBesideTheProgram) {
    Ui::MainWindow *ui = probe(*sWindow).ui();
    auto *saved = MainWindowProbe::openUrlHook();
    MainWindowProbe::openUrlHook() = &captureUrl;
    sOpened.clear();
    const std::array<tHelpDoc, 4> docs = helpDocuments(ui);
    for (const auto &d : docs) d.action->trigger();
    MainWindowProbe::openUrlHook() = saved;
    ASSERT_EQ(sOpened.size(), 4);
    // The window runs inside the test program, so the URLs it builds point to the test's own
    // directory. The documents themselves are looked for separately, under SONVEX_BIN_DIR.
    const QString dir = QCoreApplication::applicationDirPath();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sOpened[i], QUrl::fromLocalFile(dir + QLatin1Char('/') + QLatin1String(docs[i].file)).toString());
        // The build puts each document beside the program.
        QFile pdf(qEnvironmentVariable("SONVEX_BIN_DIR") + QLatin1Char('/') + QLatin1String(docs[i].file));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << docs[i].file;
        EXPECT_TRUE(pdf.read(5) == "%PDF-") << docs[i].file;
        // The five signature bytes alone would also pass for an almost empty file; the size check
        // rules that out.
        EXPECT_GT(pdf.size(), 1000) << docs[i].file;
    }
}

namespace {

// Records the request like captureUrl but reports failure, which sends the window down its message
// box path.
bool noViewer(const QUrl &url) {
    sOpened.append(url.toString());
    return false;
}

}  // namespace

// Without a PDF viewer the request fails on the system's side; each Help
// document entry then says so in a box that gives the document's place.
TEST_F(MainForm, HelpWithoutAViewerSaysWhereTheDocumentIs) {
    Ui::MainWindow *ui = probe(*sWindow).ui();
    auto *saved = MainWindowProbe::openUrlHook();
    MainWindowProbe::openUrlHook() = &noViewer;
    sOpened.clear();
    QStringList boxes;
    // Declared after boxes, so it is destroyed first and its lambda cannot run with a dangling
    // reference to the list.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        // A tick with no modal widget, or with one of another type, yields null here and does
        // nothing; the next tick tries again.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            // Closing the box ends its modal loop, which lets the blocked trigger() return and the
            // next document be tried.
            box->accept();
        }
    });
    // Must run before the first trigger(): the message box holds that call up in its own event
    // loop, and only this timer, firing inside that loop, can dismiss it.
    closer.start(10);
    const std::array<tHelpDoc, 4> docs = helpDocuments(ui);
    for (const auto &d : docs) d.action->trigger();
    MainWindowProbe::openUrlHook() = saved;
    EXPECT_EQ(sOpened.size(), 4);
    // Fatal because the loop below indexes four boxes; on failure the message lists those that did
    // appear.
    ASSERT_EQ(boxes.size(), 4) << boxes.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 4; ++i) {
        const QString path = QDir::toNativeSeparators(MainWindow::documentPath(QLatin1String(docs[i].file)));
        EXPECT_EQ(boxes[i], QStringLiteral("Cannot Open|No PDF viewer could open the document. It is at:\n") + path);
    }
}

TEST_F(MainForm, OverHoldEntriesSetTheMeterAndAPressClearsTheLamps) {
    Ui::MainWindow *ui = probe(*sWindow).ui();
    meterGraphic *meter = ui->widgetMeter;
    // The first start checks "Holds 2 sec.".
    EXPECT_TRUE(ui->actionOverHolds2sec->isChecked());
    // The meter counts its hold in updates, not milliseconds, so the value is read here and
    // compared after switching back instead of being written out as a number.
    const int twoSeconds = meter->overHoldUpdates();
    EXPECT_GT(twoSeconds, 0);

    ui->actionOverHoldsUntilClicked->trigger();
    EXPECT_TRUE(ui->actionOverHoldsUntilClicked->isChecked());
    EXPECT_FALSE(ui->actionOverHolds2sec->isChecked());
    // A count of -1 stands for a hold without a time limit.
    EXPECT_EQ(meter->overHoldUpdates(), -1);
    // Choosing the checked entry again changes nothing.
    ui->actionOverHoldsUntilClicked->trigger();
    EXPECT_TRUE(ui->actionOverHoldsUntilClicked->isChecked());
    EXPECT_EQ(meter->overHoldUpdates(), -1);

    // A press on any of the four bars clears both lamps.
    for (QWidget *bar : std::initializer_list<QWidget *>{ui->widgetLchMeter, ui->widgetRchMeter, ui->widgetLchOver,
                                                         ui->widgetRchOver}) {
        // Both lamps are lit again for each bar, otherwise the first bar's press would make the
        // other three pass without doing anything.
        meter->setOver(true);
        ASSERT_TRUE(meter->isOver(0) && meter->isOver(1));
        press(bar);
        EXPECT_FALSE(meter->isOver(0)) << qPrintable(bar->objectName());
        EXPECT_FALSE(meter->isOver(1)) << qPrintable(bar->objectName());
    }

    ui->actionOverHolds2sec->trigger();
    EXPECT_FALSE(ui->actionOverHoldsUntilClicked->isChecked());
    EXPECT_EQ(meter->overHoldUpdates(), twoSeconds);

    // The unused setter follows the settings file's rule.
    struct {
        int ms;
        bool twoSec;
    } holds[] = {{2000, true}, {0, true}, {5, true}, {-1, false}, {-500, false}};
    // The sign decides: 2000, 0 and 5 all select the two-second entry, while -1 and -500 select
    // the other.
    for (const auto &h : holds) {
        sWindow->setActionOverHoldTime(h.ms);
        EXPECT_EQ(ui->actionOverHolds2sec->isChecked(), h.twoSec) << h.ms;
        EXPECT_EQ(ui->actionOverHoldsUntilClicked->isChecked(), !h.twoSec) << h.ms;
    }
    // The last case, -500, left "Holds Until Clicked" checked; this returns to the entry the test
    // found at its start.
    sWindow->setActionOverHoldTime(2000);
}

TEST_F(MainForm, PlaybackControlsWaitForAFile) {
    MainWindow &w = *sWindow;
    Ui::MainWindow *ui = probe(w).ui();
    QWidget *const controls[] = {
        ui->setPointButtonSetIn, ui->setPointButtonSetOut, ui->pushButtonEdit,    ui->zeroPlayButton,
        ui->stopButton,          ui->playButton,           ui->lineEditTime,      ui->zoomInLevelButton,
        ui->zoomOutLevelButton,  ui->zoomInTimeButton,     ui->zoomOutTimeButton,
    };
    // The idle texts: four points at zero, but dashes for the In-Out length. It is used both for
    // the starting state and after the controls are locked again.
    auto expectLabels = [ui] {
        EXPECT_EQ(ui->labelFadeIn->text(), QStringLiteral("Fade In = 00:00:00.00"));
        EXPECT_EQ(ui->labelFadeOut->text(), QStringLiteral("Fade Out = 00:00:00.00"));
        EXPECT_EQ(ui->labelInPoint->text(), QStringLiteral("In Point = 00:00:00.00"));
        EXPECT_EQ(ui->labelOutPoint->text(), QStringLiteral("Out Point = 00:00:00.00"));
        EXPECT_EQ(ui->labelInOut->text(), QStringLiteral("In-Out = --:--:--.--"));
    };
    for (QWidget *c : controls) EXPECT_FALSE(c->isEnabled()) << qPrintable(c->objectName());
    // The track's lock runs opposite to the buttons: true while they are disabled.
    EXPECT_TRUE(ui->widgetTrack1->mInputLock);
    expectLabels();
    // OPEN and COMBINE stay usable.
    EXPECT_TRUE(ui->pushButtonOpen->isEnabled());
    EXPECT_TRUE(ui->pushButton_Combine->isEnabled());

    // A value other than the idle text is needed here, or the check after enabling could not tell
    // a kept text from a reset one.
    ui->labelInPoint->setText(QStringLiteral("In Point = 00:00:01.00"));
    probe(w).transport().setUIOperability(true);
    for (QWidget *c : controls) EXPECT_TRUE(c->isEnabled()) << qPrintable(c->objectName());
    EXPECT_FALSE(ui->widgetTrack1->mInputLock);
    EXPECT_EQ(ui->labelInPoint->text(), QStringLiteral("In Point = 00:00:01.00")) << "enabling keeps the texts";

    // Locking, unlike unlocking, resets the labels, so the 00:00:01.00 set above must be back at
    // zero.
    probe(w).transport().setUIOperability(false);
    expectLabels();
}

TEST_F(MainForm, PostFaderSwitchSetsTheMeteringPoint) {
    Ui::MainWindow *ui = probe(*sWindow).ui();
    // If the switch starts checked, the first setChecked(true) changes nothing, and the engine
    // must already hold the post-fader value.
    const bool was = ui->pushButtonPostFader->isChecked();
    ui->pushButtonPostFader->setChecked(true);
    EXPECT_EQ(engine().meteringPoint.load(), kMeteringPostFader);
    ui->pushButtonPostFader->setChecked(false);
    EXPECT_EQ(engine().meteringPoint.load(), kMeteringPreFader);
    ui->pushButtonPostFader->setChecked(was);
}

TEST_F(MainForm, ScrollRangeForOverviewPages) {
    struct {
        int n;
        // The expected maximum is eight per page but no less than 100: 12 pages give 96, raised to
        // 100, 13 give 104 and 100 give 800.
        int max;
    } cases[] = {{0, 100}, {12, 100}, {13, 104}, {100, 800}};
    for (const auto &c : cases) {
        probe(*sWindow).view().setScrollMax(c.n);
        EXPECT_EQ(probe(*sWindow).ui()->waveScrollBar->maximum(), c.max) << c.n;
    }
    // The last case left the maximum at 800; later tests get the floor value back.
    probe(*sWindow).ui()->waveScrollBar->setMaximum(100);
}

TEST_F(MainForm, ClosingHidesTheToolWindowsOfEveryTrack) {
    MainWindow &w = *sWindow;
    probe(w).dialogOscillator().show();
    // Asked for before the track's peqDialog is used below, and fatal, so that a missing window
    // stops the test here.
    ASSERT_NE(probe(w).mixing().eqWindow(0), nullptr);
    probe(w).material().tracks[0].peqDialog->show();
    QCloseEvent close;
    // A QCloseEvent starts out accepted. Clearing that first means the acceptance checked below
    // must come from the window's handling. Sending the event, rather than calling close(), keeps
    // Qt from hiding the main window as a side effect.
    close.ignore();
    QApplication::sendEvent(&w, &close);
    EXPECT_TRUE(close.isAccepted());
    EXPECT_FALSE(probe(w).dialogOscillator().isVisible());
    EXPECT_FALSE(probe(w).material().tracks[0].peqDialog->isVisible());
    // Never-shown windows are hidden all the same, without harm.
    QCloseEvent again;
    QApplication::sendEvent(&w, &again);
    EXPECT_TRUE(again.isAccepted());
}

// Every caption the window shows reads on the background picture behind
// it: the contrast of its ink against the colour most of its area shows,
// measured on the window as it is drawn, is at least 4.5:1.
TEST_F(MainForm, EveryCaptionReadsOnItsBackground) {
    MainWindow &w = *sWindow;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // One picture of the whole window, with the labels drawn over the background; a label grabbed
    // by itself would lack what lies behind it.
    const QImage shot = w.grab().toImage();
    int checked = 0;
    for (QLabel *label : w.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&w) || label->text().trimmed().isEmpty()) continue;
        // Only where the text is drawn: a neighbour's edge inside the
        // label's rectangle would count as ink.
        const QFontMetrics metrics(label->font());
        // Places a box of the text's width and the font's height as the label's alignment would. A
        // 60-pixel text centred in a 100-pixel label gives a strip starting 20 pixels in. The
        // intersection trims text that is wider than its label.
        const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                               QSize(metrics.horizontalAdvance(label->text()), metrics.height()),
                                               label->contentsRect())
                               .intersected(label->rect());
        const QRect area(label->mapTo(&w, text.topLeft()), text.size());
        const QImage part = shot.copy(area.intersected(shot.rect()));
        // The background has to be found first, because the ink is then picked as what stands out
        // against it.
        const QColor background = sxcolour::dominant(part);
        const double ratio = sxcolour::contrast(sxcolour::standsOut(part, background), background);
        EXPECT_GE(ratio, 4.5) << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\": "
                              << ratio << ":1 on " << background.name().toStdString();
        // Counts only labels really measured, so the minimum below fails if the filter above skips
        // nearly everything and the loop proves nothing.
        ++checked;
    }
    // Among them the device and rate captions of the top row.
    EXPECT_GE(checked, 8);
    w.hide();
}
