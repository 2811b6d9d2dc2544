/*
 * Lets the user pick two audio files, shows their formats, proposes an output name and combines
 * them by appending or by joining two mono files to stereo. A file is accepted by a drop or a
 * picker, and both ways end in acceptFile, which stores the path and record and renews the name.
 * The combine button gathers these facts for combineRefusal, and only a passed check leads to
 * deleting an old output and starting a worker. The two workers report through queued signals that
 * meet in combineFinished. Meanwhile a timer reads their progress words, and mBusy blocks a second
 * start.
 */
#include "editing/dialogcombine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include "audiofile/audiohelpers.h"
#include "audiofile/jobs/poly2monostethread.h"
#include "editing/combinerules.h"
#include "editing/labelcombine.h"
#include "engine/engine.h"
#include "engine/enginethreads.h"
#include "ui_dialogcombine.h"
#include "widgets/filenamecheck.h"
#include "widgets/snxprogressdialog.h"
#include "widgets/stylesheet.h"

namespace {

QString sCombineLibraryPathOverride;

const QString kCannotCombine = QStringLiteral("Cannot Combine");
// The name is fixed, so combines into the same folder share one work file path; a leftover is
// deleted before a worker starts.
const QString kTempName = QStringLiteral("_SonvexEditorRiffTemp.bin");

QString text(const std::string &s) { return QString::fromStdString(s); }

// Relaxed order is enough because the percentage stands alone: no other data is handed over by way
// of this word.
int loadProgress(const int *word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }

void storeCombineProgress(int *word, int value) { __atomic_store_n(word, value, __ATOMIC_RELAXED); }

}  // namespace

// selectFile calls the picker through this static, which is shared by the dialogs. An empty string
// means that the user cancelled.
DialogCombine::tOpenFileNameFunc DialogCombine::sGetOpenFileName = [](QWidget *parent, const QString &caption,
                                                                      const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
};

DialogCombine::tExistingDirectoryFunc DialogCombine::sGetExistingDirectory =
    [](QWidget *parent, const QString &caption, const QString &dir, QFileDialog::Options options) {
        return QFileDialog::getExistingDirectory(parent, caption, dir, options);
    };

// Has to be called before a dialog is built, because the constructor fetches its entry points
// once. An empty path goes back to the path that audioThread gives.
void DialogCombine::setLibraryPath(const QString &path) { sCombineLibraryPathOverride = path; }

QString DialogCombine::libraryPath() {
    return sCombineLibraryPathOverride.isEmpty() ? audioThread::libraryPath() : sCombineLibraryPathOverride;
}

DialogCombine::DialogCombine(QWidget *parent)
    : QDialog(parent),
      ui(new Ui::DialogCombine),
      mPlainDropStyle(QStringLiteral("color: rgb(255, 255, 255);\npadding-left: 15px;\npadding-right: 75px;")) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAcceptDrops(true);
    ui->labelBackground->setPixmap(QPixmap(QStringLiteral(":/resources2/bg/Combine_back.png")));
    for (labelCombine *area : {ui->label_HeadName, ui->label_TailName}) {
        area->setAcceptDrops(true);
        area->setStyleSheet(mPlainDropStyle + QStringLiteral("font-style: italic;\nfont-size: 19px;\n"));
        // The empty text is more than looks: the combine button takes an empty name label to mean
        // that the side has no file.
        area->setText(QString());
    }

    // Either pointer may be null when the library cannot be bound. acceptFile tests the first, and
    // the combine check tests the second for the time axis mode.
    const tMorphexBinding &library = morphexBinding(libraryPath());
    mGetAudioFileInformation = library.getAudioFileInformation;
    mCombineFiles = library.combineFiles;

    const QString family = styleSheet_fontFamily();
    const QString sheet =
        styleSheet_read(QStringLiteral(":/resources2/qss/default.qss")).replace(QStringLiteral("DEFAULT-FONT"), family);
    ui->pushButtonSelectHead->setStyleSheet(sheet);
    ui->pushButtonSelectTail->setStyleSheet(sheet);

    mTimer = new QTimer(this);
    connect(mTimer, &QTimer::timeout, this, &DialogCombine::takeSeveralHundredMili);
    mPoly2MonosteThread = new poly2monosteThread;
    // Queued, so that the slot runs from the GUI thread's event loop and may touch widgets,
    // although the signal comes from a worker.
    connect(mPoly2MonosteThread, &poly2monosteThread::poly2monosteConverted, this,
            &DialogCombine::poly2monosteConvertedEvent, Qt::QueuedConnection);
    connect(&mCombineThread, &combineThread::allTransactionsDone_, this, &DialogCombine::combineFinished,
            Qt::QueuedConnection);
    connect(ui->label_HeadName, &labelCombine::dropedFile, this, &DialogCombine::dropedToHeadFile);
    connect(ui->label_TailName, &labelCombine::dropedFile, this, &DialogCombine::dropedToTailFile);
}

DialogCombine::~DialogCombine() {
    // The worker writes to a progress word of this dialog, and Qt aborts the program when a
    // running QThread is destroyed, so the run has to end before the members go.
    mCombineThread.wait();
    delete mPoly2MonosteThread;
    delete ui;
}

// A Side gathers pointers to one side's labels and stored values, so acceptFile and clearSide can
// serve head and tail alike. The pointers are good only while the dialog lives.
DialogCombine::Side DialogCombine::headSide() {
    return {ui->label_HeadName, ui->label_HeadFreq, ui->label_HeadBit, ui->label_HeadCh, &mHeadPath, &mHeadInfo};
}

DialogCombine::Side DialogCombine::tailSide() {
    return {ui->label_TailName, ui->label_TailFreq, ui->label_TailBit, ui->label_TailCh, &mTailPath, &mTailInfo};
}

// Takes the head's details from the caller instead of asking the library, and runs none of
// acceptFile's checks. It fills the five record fields that combineRefusal compares; the other
// fields keep their earlier values.
void DialogCombine::setHeadFile(const QString &path, const QString &fileName, int fileType, int rate, int bits,
                                int channels, unsigned int formatId, const QString &bitText) {
    mHeadPath = path;
    mHeadInfo.fileType = static_cast<uint32_t>(fileType);
    mHeadInfo.sampleRate = static_cast<uint32_t>(rate);
    mHeadInfo.bitsPerSample = static_cast<uint32_t>(bits);
    mHeadInfo.channels = static_cast<uint32_t>(channels);
    mHeadInfo.formatTag = formatId;
    ui->label_HeadName->setStyleSheet(mPlainDropStyle);
    ui->label_HeadName->setText(elidedString(fileName, ui->label_HeadName));
    ui->label_HeadFreq->setText(text(getFreqTextFromRawValue(rate)));
    ui->label_HeadBit->setText(bitText);
    ui->label_HeadCh->setText(text(getChStringFromParam(channels)));
    setDstFileName();
}

// The argument is not read. The folder shown is the process's working directory, which the file
// and folder pickers move.
void DialogCombine::setDestination(QDir *) {
    ui->plainTextEditDir->clear();
    ui->plainTextEditDir->setText(QDir::currentPath());
}

int DialogCombine::getCurrentCombineMode() const { return ui->comboBox->currentIndex(); }

void DialogCombine::setSourceFile1Text(const QString &text) { ui->labelHeadFile->setText(text); }

void DialogCombine::setSourceFile2Text(const QString &text) { ui->labelTailFile->setText(text); }

void DialogCombine::setDestFileText(const QString &text) { ui->labelCombined->setText(text); }

void DialogCombine::setEdition(tSetEdition edition) {
    if (edition != kEditionZolt) return;
    ui->labelBackground->setPixmap(QPixmap(QStringLiteral(":resources2/bg_ZOLT/ZOLT_Combine_back.png")));
    const QString dark = QStringLiteral("QLabel{color: rgb(0, 0, 0);}");
    ui->labelCombinedFolder->setStyleSheet(dark);
    ui->labelCombinedFile->setStyleSheet(dark);
    ui->labelCombined->setStyleSheet(QStringLiteral("QLabel{color: rgb(24, 59, 208);font-size: 16px;}"));
}

// ---- accepting files ----

void DialogCombine::dropedToHeadFile() { acceptFile(headSide()); }

void DialogCombine::dropedToTailFile() { acceptFile(tailSide()); }

// No connect call names this slot: setupUi links on_<object>_<signal> slots by name, so renaming
// the button or the slot breaks the link without a compile error.
void DialogCombine::on_pushButtonSelectHead_clicked() {
    selectFile(ui->label_HeadName);
    acceptFile(headSide());
}

void DialogCombine::on_pushButtonSelectTail_clicked() {
    selectFile(ui->label_TailName);
    acceptFile(tailSide());
}

void DialogCombine::selectFile(labelCombine *area) {
    const QString path = sGetOpenFileName(this, tr("Select Audio File"), QDir::currentPath(),
                                          QStringLiteral("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
    // Moves the working directory to the chosen file's folder, so that the next picker opens
    // there. The Folder field is left alone.
    if (!path.isEmpty()) QDir::setCurrent(QFileInfo(path).absolutePath());
    area->setPath(path);
}

// Path and record are stored only after the extension, the library's answer and the sampling rate
// have passed, so a file refused by one of those leaves the side's earlier file in place.
void DialogCombine::acceptFile(const Side &side) {
    const QString path = side.area->path();
    if (path.isEmpty()) return;
    if (!isValidFileExtensionForCombine(this, path)) return;
    if (!mGetAudioFileInformation) {
        QMessageBox::warning(this, kCannotCombine, tr("The conversion library could not be loaded."), QMessageBox::Ok);
        return;
    }
    // Marks are not needed here; without a mark array the library stores
    // none.
    tAudioFileInfoAFile info;
    const std::u16string units = path.toStdU16String();
    std::vector<wchar16> path16(units.begin(), units.end());
    // The library gets a bare pointer with no length, so the text must end in a zero unit, which
    // the copied range does not include.
    path16.push_back(0);
    if (mGetAudioFileInformation(path16.data(), &info) < 0) {
        showMessageBox_parseFailed(this, path);
        return;
    }
    if (!isValidFs(this, info.sampleRate)) return;

    *side.path = path;
    *side.info = combineFileRecord(info);

    // One channel passes and two or more are refused. The path and record are already stored at
    // this point, but clearing the labels makes the combine button report the side as not
    // selected.
    if (getCurrentCombineMode() == kCombineMonoToStereo && info.channels >= 2) {
        clearSide(side);
        QMessageBox::warning(this, kCannotCombine, QStringLiteral("The selected file is not monaural."),
                             QMessageBox::Ok);
        return;
    }
    side.area->setStyleSheet(mPlainDropStyle);
    // The label shows the name and marks the side as chosen; the combine itself works from the
    // path stored above.
    side.area->setText(elidedString(fileNameString(path), side.area));
    side.freq->setText(text(getFreqTextFromRawValue(static_cast<int>(info.sampleRate))));
    side.bits->setText(text(getBitStringFromParam(static_cast<int>(info.bitsPerSample))));
    side.channels->setText(text(getChStringFromParam(static_cast<int>(info.channels))));
    setDstFileName();
}

// Empties only the labels. The side's path and record stay, so code that needs to know whether a
// file is chosen must look at the name label.
void DialogCombine::clearSide(const Side &side) {
    side.area->setText(QString());
    side.freq->setText(QString());
    side.bits->setText(QString());
    side.channels->setText(QString());
}

// Runs after an accepted file on either side, so a name typed by hand is replaced by the new
// proposal. The other path may still be empty at that time.
void DialogCombine::setDstFileName() {
    const tCombineName name = combineNameRule(mHeadPath, mTailPath, ui->plainTextEditDir->text());
    mHeadBaseName = name.headBase;
    mTailBaseName = name.tailBase;
    ui->plainTextEditFile->setText(name.fileName);
    ui->plainTextEditFileType->setText(name.type);
    // Only a warning: the uncut name stays in its field, and combineRefusal turns it down if the
    // folder is not changed to a shorter one.
    if (name.folderTooLong)
        QMessageBox::warning(this, tr("Warning"),
                             tr("Directory name is too long.") + QLatin1Char('\n') +
                                 tr("Please try a location that has a shorter path"));
}

// ---- mode and folder ----

void DialogCombine::on_comboBox_currentIndexChanged(int index) {
    // Any index but the time axis gets the stereo labels, the same split that combineRefusal and
    // the start of the combine make.
    if (index == kCombineTimeAxis) {
        ui->labelHeadFile->setText(QStringLiteral("Head File"));
        ui->labelTailFile->setText(QStringLiteral("Tail File"));
        ui->labelCombined->setText(QStringLiteral("Combined File"));
    } else {
        ui->labelHeadFile->setText(QStringLiteral("Mono File 1(L)"));
        ui->labelTailFile->setText(QStringLiteral("Mono File 2(R)"));
        ui->labelCombined->setText(QStringLiteral("Output Stereo File"));
    }
    // The stored files stay, but each side has to be chosen again for the
    // new mode.
    clearSide(headSide());
    clearSide(tailSide());
}

void DialogCombine::on_pushSelDir_clicked() {
    const QString dir = sGetExistingDirectory(this, tr("Select Folder to Export"), QDir::currentPath(),
                                              QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (dir.isEmpty()) return;
    // The name is not cut again for the new folder; the length check at the combine button covers
    // a path that has become too long.
    QDir::setCurrent(dir);
    ui->plainTextEditDir->setText(dir);
}

// ---- combining ----

void DialogCombine::on_pushButton_clicked() {
    // Set just before a worker starts and cleared in combineFinished. Without it a second press
    // could delete the output being written.
    if (mBusy) return;
    const QString folder = ui->plainTextEditDir->text();
    const QString fileName = ui->plainTextEditFile->text();
    const QString type = ui->plainTextEditFileType->text();
    const QString destination = folder + QLatin1Char('/') + fileName + type;
    const int mode = getCurrentCombineMode();

    tCombineCheck check;
    check.mode = mode;
    // The labels decide, not the stored paths, because a change of mode clears the labels and
    // keeps the paths.
    check.headSelected = !ui->label_HeadName->text().isEmpty();
    check.tailSelected = !ui->label_TailName->text().isEmpty();
    check.head = mHeadInfo;
    check.tail = mTailInfo;
    check.destination = destination;
    check.fileName = fileName;
    // Has to be worked out before the removal below, which would otherwise delete a source reached
    // under another name or through a link.
    check.destinationIsSource = combineIsSameFile(destination, mHeadPath) || combineIsSameFile(destination, mTailPath);
    check.libraryBound = mode != kCombineTimeAxis || mCombineFiles;
    const QString refusal = combineRefusal(check);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, kCannotCombine, refusal, QMessageBox::Ok);
        return;
    }

    mDstPath = destination;
    mTempPath = folder + QLatin1Char('/') + kTempName;
    // Reached only when nothing was refused, so a refused combine or a cancelled question deletes
    // no file.
    if (QFileInfo::exists(destination)) {
        const auto answer = QMessageBox::question(this, tr("Confirmation"),
                                                  fileName + type + tr(" already exists.\nDo you want to overwrite?"),
                                                  QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return;
        // Needed for the time axis mode, as the worker creates its copy with NewOnly, which fails
        // on an existing file. If the removal fails, that run ends with -1.
        QFile::remove(destination);
    }
    QFile::remove(mTempPath);

    if (mode == kCombineTimeAxis)
        Combine2Files(destination, mTempPath);
    else
        startJoin(destination);
}

void DialogCombine::Combine2Files(const QString &destination, const QString &temporary) {
    if (!mCombineDialog) {
        mCombineDialog = new snxProgressDialog(QString(), QStringLiteral("Abort"), 0, 100, this);
        // Takes away the Abort button that the constructor made, since the library call cannot be
        // interrupted.
        mCombineDialog->setCancelButton(nullptr);
        mCombineDialog->setWindowTitle(tr("Combining..."));
        // Escape must not hide it while the combine runs.
        connect(mCombineDialog, &QDialog::rejected, mCombineDialog, &QWidget::show);
        mCombineDialog->hide();
    }
    mCombineDialog->setLabelText(tr("Combining files..."));
    // The dialog is kept between runs, so the last run's value has to be reset before it is shown.
    mCombineDialog->setValue(mCombineDialog->minimum());
    mCombineDialog->showAbove();

    // Only the fields the library's combine reads, and the format it was
    // given, are set; the start time is reset to 0.
    tBwfHdrParam header{};
    // The refusal check has already made sure that head and tail agree in channels, bits and rate,
    // so the head's values describe both.
    header.channels = static_cast<uint16_t>(mHeadInfo.channels);
    header.bits = static_cast<uint16_t>(mHeadInfo.bitsPerSample);
    header.rate = mHeadInfo.sampleRate;
    header.timeReference = 0;
    header.integer32 = 0;
    // The worker has reported the previous run, but may still be leaving
    // run(); start() on a running thread would do nothing.
    mCombineThread.wait();
    mCombineThread.setParams(mHeadPath, destination, mTailPath, temporary, static_cast<int>(mHeadInfo.fileType), header,
                             &mCombineProgress, mCombineFiles);
    mBusy = true;
    mTimer->start(200);
    mCombineThread.start(QThread::InheritPriority);
    // setPriority acts only on a running thread, so it has to follow start.
    mCombineThread.setPriority(QThread::NormalPriority);
}

void DialogCombine::startJoin(const QString &destination) {
    // Clears the last join's value, which the timer would otherwise show until the worker reports.
    // The other mode's word is reset in combineFinished.
    storeCombineProgress(&mJoinProgress, 0);
    tPoly2MonosteParam param;
    param.stereo = 1;
    param.channel = 0;
    param.twoSources = 1;
    param.fileType = static_cast<int32_t>(mHeadInfo.fileType);
    param.baseName = ui->plainTextEditFile->text();
    param.extension = ui->plainTextEditFileType->text();
    param.folder = ui->plainTextEditDir->text();
    mPoly2MonosteThread->setParams(destination, mHeadPath, mTailPath, &mJoinProgress, &param);
    mBusy = true;
    mPoly2MonosteThread->addTransaction(new ClassPoly2Monoste);

    if (!mJoinDialog) {
        mJoinDialog = new snxProgressDialog(QString(), tr("Abort"), 0, 100, this);
        mJoinDialog->setWindowTitle(tr("Rebuilding 2xMono to Stereo file..."));
        connect(mJoinDialog, &QDialog::rejected, mJoinDialog, &QWidget::show);
        // The dialog owns its bar; it is set once, since setting the same
        // bar again is refused.
        mJoinBar = new QProgressBar;
        mJoinDialog->setBar(mJoinBar);
        mJoinDialog->hide();
    }
    mJoinBar->setMaximum(100);
    // Placed again for each join, as the combine window may have moved since the dialog was made.
    mJoinDialog->setGeometry(combineJoinProgressRect(geometry()));
    mJoinDialog->showAbove();
    mTimer->start(200);
}

void DialogCombine::takeSeveralHundredMili() {
    // A hidden progress dialog given a value may show itself, so only a
    // visible one is fed.
    if (mCombineDialog && mCombineDialog->isVisible()) mCombineDialog->setValue(loadProgress(&mCombineProgress));
    // The bar is set directly rather than through its dialog, so no visibility test is needed,
    // only that a join has created it.
    if (mJoinBar) mJoinBar->setValue(loadProgress(&mJoinProgress));
}

void DialogCombine::poly2monosteConvertedEvent(tPoly2MonosteMessages *message) {
    // A missing message counts as failure -1. Results of 0 or more become 0 and negative ones pass
    // through, so 3 gives 0 and -38 stays -38 for the disk-space hint.
    const int result = message ? message->result : -1;
    combineFinished(result < 0 ? result : 0);
}

void DialogCombine::combineFinished(int code) {
    // hide does not emit rejected, so the connection that shows the dialog again after Escape does
    // not bring it back here.
    if (mCombineDialog) mCombineDialog->hide();
    if (mJoinDialog) mJoinDialog->hide();
    // Stopped before the result box, whose exec runs an event loop in which the timer would go on
    // firing.
    mTimer->stop();
    mBusy = false;

    QMessageBox box(code < 0 ? QMessageBox::Warning : QMessageBox::Information, tr("Combine Files"),
                    combineResultText(code), QMessageBox::Ok, this);
    box.exec();
    // After a failure the window stays open with its files and name, so the user can change them
    // and try again.
    if (code >= 0) hide();
    // The next run shows its dialog before the worker writes 1, so an old value here could flash
    // up in it.
    storeCombineProgress(&mCombineProgress, 0);
}
