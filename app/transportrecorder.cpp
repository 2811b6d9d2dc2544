// Recording (app/transportrecorder.h): the record button arms a
// recording (a free file name, the device at the recording rate, the record
// job queued on the recording thread), the play or record button starts it
// and stop ends it; when the job has returned the recording is opened as
// the only track. The recording set-up window supplies the folder, base
// name, format, word length and rate.
#include "app/transportrecorder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstring>

#include "app/devicecontroller.h"
#include "app/mainstates.h"
#include "app/overviewcontroller.h"
#include "app/tickpresenters.h"
#include "audiofile/audiohelpers.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"

namespace {

constexpr int kRecNameCount = 999;
constexpr int kRecOverviewColumns = 1333;  // one minute, one column per 45 ms tick
constexpr int kRecorderOverviewBytes = kOverviewRecPairs * 16;

QString fromStd(const std::string &s) { return QString::fromStdString(s); }

}  // namespace

TransportRecorder::TransportRecorder(SonvexCore &core, DeviceController &devices, OverviewController &overview,
                                     const tTransportCursor &cursor, const tRecorderWidgets &widgets)
    : mCore(core), mDevices(devices), mOverview(overview), mCursor(cursor), mWidgets(widgets) {}

QString TransportRecorder::freeRecordingPath() const {
    const QString folder = mSetup.folder();
    const QString base = mSetup.fileName();
    const QString ext = mSetup.getRecFileExt();
    for (int n = 1; n <= kRecNameCount; ++n) {
        const QString path =
            folder + QLatin1Char('/') + base + QStringLiteral("_%1").arg(n, 3, 10, QLatin1Char('0')) + ext;
        if (!QFileInfo::exists(path)) return path;
    }
    return QString();
}

void TransportRecorder::on_recButton_clicked() {
    if (mRecState == kRecRunning) {
        // A second press while recording changes nothing.
        mWidgets.recButton->setChecked(true);
        return;
    }
    if (mRecState == kRecArmed) {
        startRecording();
        return;
    }
    if (!mSetup || !mCore.mRecEngineThread) {
        mWidgets.recButton->setChecked(false);
        return;
    }
    const tRecSetupRef &setup = mSetup;

    if (!prepareRecordingDevice(setup)) return;

    // The capture ring the recording reads is made with the first
    // recording or monitoring.
    if (!mDevices.captureRing().makeCaptureRing()) {
        mWidgets.recButton->setChecked(false);
        showWarning(QCoreApplication::translate("MainWindow", "Could not record."),
                    QCoreApplication::translate("MainWindow", "Insufficient Memory."));
        return;
    }

    // The recording's word length and the first free file name; with no
    // name free, nothing is started rather than a file overwritten.
    mRecParams.channels = 2;
    if (mDevices.selection().driverType() == kDriverAsio && mDevices.widgets().playRate->currentIndex() >= 0)
        setup.setCurrentIndex(tRecSetupState::kRecRates, mDevices.widgets().playRate->currentIndex());
    mRecParams.bits = setup.getRecBit();
    const QString path = freeRecordingPath();
    if (path.isEmpty()) {
        mWidgets.recButton->setChecked(false);
        showWarning(QCoreApplication::translate("MainWindow", "Could not record."),
                    QCoreApplication::translate("MainWindow",
                                                "Could not create the file.\nPlease change the file name to record."));
        return;
    }

    // Path, rate and format. The device runs at the recording rate, except
    // on ASIO where playback and capture share one rate that the user has
    // chosen already.
    mRecParams.path = path.toStdU16String();
    mWidgets.recFileName->setText(QFileInfo(path).fileName());
    mRecParams.rate = getSampleRateFromCombobox(setup.currentText(tRecSetupState::kRecRates).toStdString());
    mRecParams.format = setup.recFormat();
    mDevices.changeFs(mDevices.selection().driverType() == kDriverAsio ? engineSettings().playRate() : mRecParams.rate);
    mRecParams.blockFrames = mCore.mCaptureBlockFrames;

    // The job belongs to the recording thread from here on. It opens the
    // device and waits, armed; the file is only created at the second press.
    mCore.mRecEngineThread->setRecParameters(&mRecParams);
    mCore.mRecEngineThread->addTransaction(engineJob_recEngine());

    // Armed: the tick blinks the buttons and counts from zero until the
    // recording starts.
    mRecState = kRecArmed;
    mRecStartCount = 0;
    mRecOverviewColumn = 0;
    mWidgets.playButton->setChecked(true);

    showRecordingLabels();

    // Input monitoring listens on the engine's record buffer once the
    // recording thread has had time to open it. The job says nothing when
    // its device is open, so this stays a fixed pause.
    QThread::msleep(200);
    mDevices.captureRing().setInMonitor_RecBuffer(0, gAudioThread_getRecBufferFrameSize());
    selectInMonitorEn(true);
    emit armed();
    mOverview.drawWaveFrom();
}

bool TransportRecorder::prepareRecordingDevice(const tRecSetupRef &setup) {
    // The devices are opened again for recording, playback and capture
    // together. Selecting them refills the rate lists, so the chosen
    // recording rate is put back afterwards. A restart keeps the devices
    // as they are.
    if (!mDevices.recRestart()) {
        const int recRateIndex = mDevices.widgets().recRate->currentIndex();
        mDevices.selection().selectPlayRecDevice(mDevices.selection().playDevIndex(),
                                                 mDevices.selection().recDevIndex());
        if (mDevices.selection().driverType() == kDriverAsio) {
            int entry = mDevices.widgets().playRate->currentIndex();
            if (entry < 0) entry = std::max(0, mDevices.widgets().playRate->findText(QStringLiteral("48kHz")));
            mDevices.on_comboBox_asioFreq_currentIndexChanged(entry);
        }
        mDevices.widgets().recRate->setCurrentIndex(recRateIndex);
        setup.setCurrentIndex(tRecSetupState::kRecRates, recRateIndex);
    }

    // Refused before anything changes when there is nothing to record from.
    const int driver = mDevices.selection().driverType();
    const bool recordable = driver == kDriverAsio     ? mDevices.getRecordableChannels() > 0
                            : driver == kDriverWasapi ? mDevices.widgets().recDevice->currentIndex() > 0
                                                      : true;
    if (!recordable) {
        mWidgets.recButton->setChecked(false);
        showWarning(QCoreApplication::translate("MainWindow", "Could not record."),
                    QCoreApplication::translate("MainWindow", "No recordable device is selected."));
        return false;
    }
    return true;
}

void TransportRecorder::showRecordingLabels() {
    // The file labels describe the recording; the file's own are kept.
    mRecSavedLabels = {mWidgets.file.time->text(), mWidgets.file.rate->text(), mWidgets.file.bits->text(),
                       mWidgets.file.channels->text(), mWidgets.file.type->text()};
    mWidgets.file.rate->setText(fromStd(getFreqTextFromRawValue(mRecParams.rate)));
    mWidgets.file.type->setText(fromStd(getFileTypeStringFromParam(mRecParams.rate < 2822400 ? 0 : 3)));
    mWidgets.file.bits->setText(fromStd(getBitStringFromParam(mRecParams.bits)));
    mWidgets.file.channels->setText(fromStd(getChStringFromParam(2)));
    mWidgets.file.time->clear();
    mWidgets.playLabel->setText(QCoreApplication::translate("MainWindow", "Rec"));

    // The device, driver and set-up can't change under a running capture;
    // the recording's file name replaces the opened file's.
    if (mDevices.selection().driverType() == kDriverWasapi || mDevices.selection().driverType() == kDriverCoreAudio) {
        mDevices.widgets().playOrRec->setCurrentIndex(1);
        mDevices.widgets().playRate->hide();
        mDevices.widgets().recRate->show();
        mDevices.widgets().playDevice->hide();
        mDevices.widgets().recDevice->show();
        mDevices.widgets().recDevice->setEnabled(false);
    } else {
        mDevices.widgets().playDevice->setEnabled(false);
    }
    mDevices.widgets().driver->setEnabled(false);
    mWidgets.recSetupAction->setEnabled(false);
    mWidgets.file.name->hide();
    mWidgets.recFileName->show();
}

void TransportRecorder::startRecording() {
    if (!mCore.mRecEngineThread->isFileCreated()) mCore.mRecEngineThread->recStart();
    mWidgets.recButton->setChecked(true);
    mWidgets.playButton->setChecked(true);
    mDevices.widgets().recRate->setEnabled(false);
    mRecState = kRecRunning;
}

void TransportRecorder::stopRecording() {
    if (!recState_isActive(mRecState)) return;
    mCore.mRecEngineThread->recStop();

    if (!mStopProgress) {
        mStopProgress = new QProgressDialog(QString(), QString(), 0, 0, mWidgets.window);
        mStopProgress->setCancelButton(nullptr);
        mStopProgress->setWindowTitle(QCoreApplication::translate("MainWindow", "Writing File..."));
        mStopProgress->setBar(mWidgets.loadingBar);
        mStopProgress->hide();
    }
    mStopProgress->setLabelText(mRecState == kRecRunning
                                    ? QCoreApplication::translate("MainWindow", "Writing system file...")
                                    : QCoreApplication::translate("MainWindow", "Stopping..."));
    mWidgets.loadingBar->setMaximum(0);
    const QWidget *w = mWidgets.window;
    mStopProgress->setGeometry(w->x() + w->width() / 2 - mStopProgress->width() / 2, w->y() + w->height() / 4, 50, 50);
    mStopProgress->show();

    if (mRecSavedLabels.size() == 5) {
        mWidgets.file.time->setText(mRecSavedLabels[0]);
        mWidgets.file.rate->setText(mRecSavedLabels[1]);
        mWidgets.file.bits->setText(mRecSavedLabels[2]);
        mWidgets.file.channels->setText(mRecSavedLabels[3]);
        mWidgets.file.type->setText(mRecSavedLabels[4]);
    }
    mWidgets.playLabel->setText(QCoreApplication::translate("MainWindow", "Play"));

    mDevices.widgets().recRate->hide();
    mDevices.widgets().playRate->show();
    mWidgets.file.name->show();
    mWidgets.recFileName->hide();
    mDevices.widgets().playDevice->show();
    mDevices.widgets().recDevice->hide();
    mDevices.widgets().recDevice->setEnabled(true);
    mDevices.widgets().driver->setEnabled(true);
    mWidgets.recSetupAction->setEnabled(true);
    mDevices.widgets().playDevice->setEnabled(true);
    mDevices.widgets().playOrRec->setCurrentIndex(0);
    gAudioThread_clearRecBufParam();
    gAudioThread_clearEQparam();
    // The state stays until the job reports its end (recStopped).
}

void TransportRecorder::recStopped() {
    if (mStopProgress) mStopProgress->hide();
    mCore.mRecEngineThread->clearContFlags();
    for (double *peaks : mOverview.recOverviewPeaks())
        if (peaks) std::memset(peaks, 0, kRecorderOverviewBytes);
    mRecState = kRecIdle;
    mWidgets.recButton->setChecked(false);
    mInputMonitor = 0;
    gAudioThread_setMonitorStatus(false);
    emit captureEnded();

    const QString path = QString::fromStdU16String(mRecParams.path);
    if (mDevices.recRestart())
        on_recButton_clicked();
    else
        mDevices.changeFs(engineSettings().playRate());

    // A job stopped before it wrote anything leaves no file; opening it then
    // fails as any missing file does.
    emit recordingFinished(path);
    mDevices.widgets().recRate->setEnabled(true);
    mDevices.setRecRestart(false);
}

void TransportRecorder::updateRecOverview() {
    if (!mOverview.recOverviewPeaks()[0] || !mOverview.recOverviewPeaks()[1]) return;
    const double f = mCursor.fraction;
    const auto place = [this] { return static_cast<double>(mRecOverviewColumn) / kRecOverviewColumns; };
    if (!(place() < f || f + 0.1 < place())) return;

    double positive[2] = {0.0, 0.0}, negative[2] = {0.0, 0.0};
    gAudioThread_getMoniPeak(positive, negative);
    const auto store = [&] {
        const int c = mRecOverviewColumn;
        mOverview.recOverviewPeaks()[0][2 * c] = positive[0];
        mOverview.recOverviewPeaks()[0][2 * c + 1] = positive[1];
        mOverview.recOverviewPeaks()[1][2 * c] = negative[0];
        mOverview.recOverviewPeaks()[1][2 * c + 1] = negative[1];
        // A new minute starts with an empty overview.
        if (++mRecOverviewColumn >= kRecOverviewColumns) {
            mRecOverviewColumn = 0;
            for (double *peaks : mOverview.recOverviewPeaks()) std::memset(peaks, 0, kRecorderOverviewBytes);
        }
    };
    store();
    // A late tick catches up by at most two columns of the same peaks.
    for (int i = 0; i < 2 && place() < f; ++i) store();
    mOverview.waveFormRedraw(std::max(mRecOverviewColumn, 4) - 4, kRedrawModeIncremental);
}

void TransportRecorder::tickArmBlink() {
    const tTickBlink blink = tick_armBlink(mRecState, mArmBlinkCount);
    mArmBlinkCount = blink.count;
    if (!blink.toggle) return;
    mWidgets.recButton->setChecked(!mWidgets.recButton->isChecked());
    mWidgets.playButton->setChecked(mWidgets.recButton->isChecked());
}

void TransportRecorder::selectInMonitorEn(bool on) {
    if (!on) {
        mInputMonitor = 0;
        gAudioThread_setMonitorStatus(false);
        return;
    }
    const int driver = mDevices.selection().driverType();
    const bool noInputs = (driver == kDriverAsio && mDevices.getRecordableChannels() == 0) ||
                          (driver == kDriverWasapi && mDevices.widgets().recDevice->currentIndex() <= 0);
    if (noInputs)
        showWarning(QCoreApplication::translate("MainWindow", "Could not monitor."),
                    QCoreApplication::translate(
                        "MainWindow", "No Recordable inputs in this device.\nPlease select recordable audio device."));
    else
        mInputMonitor = 1;
    if (mCore.mCaptureBlockFrames != 0 && mDevices.captureRing().makeCaptureRing()) {
        gAudioThread_setMonitorStatus(mInputMonitor != 0);
    } else {
        showWarning(QCoreApplication::translate("MainWindow", "Could not monitor."),
                    QCoreApplication::translate(
                        "MainWindow", "No Recordable Buffer Applied.\nPlease select recordable audio device."));
        mInputMonitor = 0;
        gAudioThread_setMonitorStatus(false);
    }
}

void TransportRecorder::showWarning(const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, mWidgets.window);
    box.exec();
}
