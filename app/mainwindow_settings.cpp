// The settings file seen from the main window: where it lives, applying what
// it holds at start-up, and gathering what to write at shut-down. The file's
// own format is app/settingsfile.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>

#include "dsp/peakeq.h"
#include "editing/dialogedit.h"

namespace {

// File order EQ1..EQ4 holds the master's bands 3..0.
int masterBandOfFileBand(int fileBand) { return kSettingsEqBands - 1 - fileBand; }

// A master equaliser section: a band stored as read (the next rate change
// or equaliser edit recomputes the coefficients), or the total gain (the
// master equaliser always starts switched off). The file may have been
// edited by hand: values are held to the equaliser window's ranges, so that
// no gain of a million dB makes the linear factor infinite.
void applyMasterEq(tPEQ *master, const tSettingsSection &section) {
    if (!master) return;
    const QVector<QString> &v = section.values;
    if (section.key == kKeyEqAll) {
        if (master->allOn) *master->allOn = false;
        master->totalGainDb = peakEq_clampGain(settings_readReal(v[1]));
        master->totalGainLin = std::pow(10.0, master->totalGainDb / 20.0);
        return;
    }
    peakEq &band = master->band[masterBandOfFileBand(section.key - kKeyEq1)];
    band.mBandOn = settings_readBool(v[0]);
    band.mFreq = peakEq_clampFreq(settings_readReal(v[1]));
    band.mQ = peakEq_clampQ(settings_readReal(v[2]));
    band.mGain = peakEq_clampGain(settings_readReal(v[3]));
    band.mType = static_cast<tEqType>(settings_readInt(v[4]));
}

}  // namespace

// An export window setting: the format, rate, word length lists and the
// short-fade box, each running the window's own handlers.
void MainWindow::applyExportSetting(DialogEdit &edit, int key, int value) {
    switch (key) {
    case kKeyBounceFormat: edit.BounceFormat->setCurrentIndex(value); break;
    case kKeyBounceFreq: edit.BounceFreq->setCurrentIndex(value); break;
    case kKeyBounceBit: edit.BounceBit->setCurrentIndex(value); break;
    case kKeyApplyShortFade: edit.checkBoxApplyShortFade->setChecked(value != 0); break;
    default: break;
    }
}

void MainWindow::noteExportSetting(int key, int value) {
    mExportSettings.emplace_back(key, value);
    if (DialogEdit *edit = mExportWindow.built()) applyExportSetting(*edit, key, value);
}

int MainWindow::exportSetting(int key, int fallback) const {
    for (auto it = mExportSettings.rbegin(); it != mExportSettings.rend(); ++it)
        if (it->first == key) return it->second;
    return fallback;
}

QString MainWindow::composeBackupFilePath() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString baseName = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    const QString path = settings_composePath(location, baseName);
    // The folder is the location after the replacement; a failure shows
    // later, when the file cannot be written.
    QString folder = location;
    if (!baseName.isEmpty()) folder.replace(baseName, QStringLiteral("KAVELO/"), Qt::CaseSensitive);
    QDir dir(folder);
    if (!dir.exists()) dir.mkpath(QStringLiteral("."));
    return path;
}

void MainWindow::loadParametersFromFile() {
    const tEditorDefaults &d = gEditorDefaults;

    // Defaults first: what the file does not name keeps them.
    bool monitorVolumeRead = false;
    mMonitorCtl->setMonitorVolumeDb(d.monitorVolumeDb);
    mDeviceCtl->selection().setDriverType(d.driverType);
    QString deviceName = d.deviceName;
    QString playRate = d.playRate;

    // The first track's equaliser starts as every new track's does; the
    // master keeps its construction values unless the file names them.
    mMixerCtl->initEQParams(0);

    // Each of these runs its widget's own handlers (the export window
    // refills its lists when the format changes, the OVER entries set the
    // meter's hold time), in this order.
    ui->pushButtonPostFader->setChecked(d.postFader);
    mNeverShowFirstInfo = d.neverShowFirstInfo;
    // The export window's choices wait for the window to be made.
    mExportSettings.clear();
    noteExportSetting(kKeyBounceFormat, d.bounceFormat);
    noteExportSetting(kKeyBounceFreq, d.bounceRate);
    noteExportSetting(kKeyBounceBit, d.bounceBits);
    noteExportSetting(kKeyApplyShortFade, d.applyShortFade ? 1 : 0);
    setActionOverHoldTime(d.overHoldMs);
    for (int r = 0; r < kSettingsDopRows; ++r) mDeviceCtl->dop().userDopList()[r] = d.dopRows[r];

    QFile file(mSettingsPath);
    if (!mSettingsPath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QVector<tSettingsSection> sections = settings_parse(file.readAll());
        file.close();
        tPEQ *master = mMaterial.masterPeq;
        for (const tSettingsSection &section : sections) {
            const QVector<QString> &v = section.values;
            switch (section.key) {
            case kKeyMonitorVolume:
                mMonitorCtl->setMonitorVolumeDb(settings_readReal(v[0]));
                monitorVolumeRead = true;
                break;
            case kKeyAudioDriver: mDeviceCtl->selection().setDriverType(settings_driverFromText(v[0])); break;
            case kKeyAudioDevice: deviceName = settings_readText(v[0]); break;
            case kKeyPlayFreq: playRate = settings_readText(v[0]); break;
            case kKeyEq1:
            case kKeyEq2:
            case kKeyEq3:
            case kKeyEq4:
            case kKeyEqAll: applyMasterEq(master, section); break;
            case kKeyPostFader: ui->pushButtonPostFader->setChecked(settings_readBool(v[0])); break;
            case kKeyNeverShowFirstInfo: mNeverShowFirstInfo = settings_readBool(v[0]); break;
            case kKeyBounceFormat:
            case kKeyBounceFreq:
            case kKeyBounceBit: noteExportSetting(section.key, settings_readInt(v[0])); break;
            case kKeyApplyShortFade: noteExportSetting(section.key, settings_readBool(v[0]) ? 1 : 0); break;
            case kKeyOverHoldTime: setActionOverHoldTime(settings_readInt(v[0])); break;
            case kKeyDopDevList:
                for (int r = 0; r < kSettingsDopRows; ++r)
                    mDeviceCtl->dop().userDopList()[r] =
                        tDopDevItem{settings_readText(v[2 * r]), settings_readBool(v[2 * r + 1])};
                break;
            default: break;
            }
        }
    }
    if (!monitorVolumeRead) mMonitorCtl->setMonitorVolumeDb(d.monitorVolumeDb);

    mDeviceCtl->selection().resumeAudioDevice(deviceName, playRate);
}

void MainWindow::saveParametersToFile() {
    tSettingsValues v;
    v.monitorVolumeDb = mMonitorCtl->monitorVolumeDb();
    v.driverType = mDeviceCtl->selection().driverType();
    v.deviceText = ui->comboBox_asioDev->currentText();
    v.playRateText = ui->comboBox_asioFreq->currentText();
    if (const tPEQ *master = mMaterial.masterPeq) {
        for (int b = 0; b < kSettingsEqBands; ++b) {
            const peakEq &band = master->band[masterBandOfFileBand(b)];
            v.eq[b] = tEditorEqBand{band.mBandOn, band.mFreq, band.mQ, band.mGain, static_cast<int>(band.mType)};
        }
        v.eqAllOn = master->allOn && *master->allOn;
        v.eqTotalGainDb = master->totalGainDb;
    } else {
        for (int b = 0; b < kSettingsEqBands; ++b) v.eq[b] = gEditorDefaults.eqBand[b];
    }
    v.postFader = ui->pushButtonPostFader->isChecked();
    v.neverShowFirstInfo = mNeverShowFirstInfo;
    if (const DialogEdit *edit = mExportWindow.built()) {
        v.bounceFormat = edit->BounceFormat->currentIndex();
        v.bounceFreq = edit->BounceFreq->currentIndex();
        v.bounceBit = edit->BounceBit->currentIndex();
        v.applyShortFade = edit->checkBoxApplyShortFade->isChecked();
    } else {
        // Never opened: the choices stay as they were read.
        v.bounceFormat = exportSetting(kKeyBounceFormat, gEditorDefaults.bounceFormat);
        v.bounceFreq = exportSetting(kKeyBounceFreq, gEditorDefaults.bounceRate);
        v.bounceBit = exportSetting(kKeyBounceBit, gEditorDefaults.bounceBits);
        v.applyShortFade = exportSetting(kKeyApplyShortFade, gEditorDefaults.applyShortFade ? 1 : 0) != 0;
    }
    v.overHolds2sec = ui->actionOverHolds2sec->isChecked();
    v.oscillatorMode = mOscillatorMode;
    for (int r = 0; r < kSettingsDopRows; ++r) v.dopRows[r] = mDeviceCtl->dop().userDopList()[r];

    // Shut-down shows no boxes; the run's settings are lost, the previous
    // file stays as it was.
    if (!settings_writeFile(mSettingsPath, settings_compose(v)))
        std::fprintf(stderr, "SonvexEditor: the settings could not be saved to %s\n", qPrintable(mSettingsPath));
}
