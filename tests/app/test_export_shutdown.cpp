// The user closes the program while an export converts: shut-down ends the
// conversion (within its bounded wait) before it frees what the conversion
// reads, the master equaliser and the tag record among them, and leaves no
// half-written file in the export folder. A window of its own, as the
// program has one: the export runs in it from its first opening to the
// window's deletion.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "app/mainwindowprobe.h"
#include "editing/dialogedit.h"
#include "editing/exporttestutil.h"
#include "mainwindowfixture.h"
#include "ui_mainwindow.h"

namespace {

using edtest::q;

class ExportShutdown : public tMainWindowSuite {};

}  // namespace

TEST_F(ExportShutdown, ClosingTheProgramDuringAnExportEndsTheExportFirst) {
    MainWindow *w = sWindow;
    ASSERT_TRUE(probe(*w).constructed());
    edtest::MessageBoxes boxes;
    sxtest::TempDir dir;
    QDir::setCurrent(q(dir.path()));

    // A file of 30 s as opening it leaves the window, all of it the region.
    const std::string path = dir.file("long.wav");
    ASSERT_TRUE(sxtest::writeAll(path, extest::dcWav(44100, 44100 * 30, 0.5f, -0.25f)));
    probe(*w).material().tracks[0].path = q(path);
    tMorphexParam job;
    ASSERT_EQ(probe(*w).transport().jobRecord().getAudioParam(&job, q(path), 0), 0);
    probe(*w).ui()->label_orgFileType->setText(QStringLiteral("WAV"));
    probe(*w).ui()->label_orgFreq->setText(QStringLiteral("44.1kHz"));
    probe(*w).ui()->label_orgBit->setText(QStringLiteral("32bit Float"));
    probe(*w).ui()->label_orgCh->setText(QStringLiteral("STEREO"));
    probe(*w).transport().setUIOperability(true);
    trackGraphic *view = probe(*w).ui()->widgetTrack1;
    view->mInPoint = view->mFadeInEnd = 0.0;
    view->mOutPoint = view->mFadeOutStart = 1.0;
    view->mGain = 1.0;

    DialogEdit *edit = probe(*w).dialogEdit();
    ASSERT_NE(edit, nullptr);
    edit->mExportRegion = tWaveEditParam();
    edit->mExportRegion.inPoint = 0;
    edit->mExportRegion.outPoint = 44100 * 30;
    edit->mExportRegion.gain = 1.0;
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_TRUE(edit->isVisible()) << boxes.list();
    edit->findChild<QComboBox *>(QStringLiteral("BounceFormat"))->setCurrentIndex(2);  // DSF
    edit->findChild<QComboBox *>(QStringLiteral("BounceFreq"))->setCurrentText(QStringLiteral("11.2MHz"));
    edit->findChild<QLineEdit *>(QStringLiteral("plainTextEditFile"))->setText(QStringLiteral("closing"));
    edit->findChild<QPushButton *>(QStringLiteral("pushBounce"))->click();

    // Under way: the output has started to grow and nothing has ended.
    const QString out = q(dir.file("closing.dsf"));
    ASSERT_TRUE(edtest::waitUntil([&] { return QFileInfo(out).size() > 65536; })) << boxes.list();
    ASSERT_EQ(boxes.seen().size(), 0u) << boxes.list();

    w->close();
    delete sWindow;
    sWindow = nullptr;
    // The source alone is left: the cut-off export went with the program.
    EXPECT_EQ(QDir(q(dir.path())).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(), "long.wav");
}
