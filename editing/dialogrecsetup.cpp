/*
 * Keeps the recording settings in two parallel forms: a dialog whose combo box slots react to
 * selection moves, and a state without widgets that runs matching reactions and reports through
 * callbacks. A record rate can switch the format, the format refills the word lengths, and the
 * rate's index is then copied to the play rate. Both forms share the free functions at the end,
 * but each has its own reaction code, so a change in one has to be repeated in the other. A dialog
 * built from a state takes over its lists and remembered values without reporting anything.
 */
#include "editing/dialogrecsetup.h"

#include <QAbstractButton>
#include <QDir>
#include <QStandardPaths>

#include "audiofile/audiohelpers.h"
#include "ui_dialogrecsetup.h"

namespace {

// The highest PCM rate; anything above is a DSD rate.
constexpr int kHighestPcmRate = 2822399;

// Applies a tDevTypeDriver to the two lists: which of them an operation acts on.
struct tDeviceLists {
    QComboBox *play = nullptr;
    QComboBox *rec = nullptr;
};

// A list the operation leaves alone comes back as null, so callers test each pointer before using
// it.
tDeviceLists listsOf(tDevTypeDriver type, QComboBox *play, QComboBox *rec) {
    switch (type) {
    case kDevTypeBoth: return {play, rec};
    case kDevTypeRecUnselected:
    case kDevTypeRec: return {nullptr, rec};
    default: return {play, nullptr};
    }
}

}  // namespace

DialogRecSetup::tExistingDirectoryFunc DialogRecSetup::sGetExistingDirectory =
    [](QWidget *parent, const QString &caption, const QString &dir, QFileDialog::Options options) {
        return QFileDialog::getExistingDirectory(parent, caption, dir, options);
    };

DialogRecSetup::DialogRecSetup(QWidget *parent) : QDialog(parent), ui(new Ui::DialogRecSetup) {
    bindForm();
    // This call also changes the current folder of the process, so building the window this way
    // moves where relative paths lead.
    ui->plainTextEditDir->setText(recSetupStartFolder());
}

DialogRecSetup::DialogRecSetup(const tRecSetupState &state, QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogRecSetup) {
    bindForm();
    showState(state);
}

void DialogRecSetup::bindForm() {
    // This has to come first: it creates the widgets copied below and connects the slots by their
    // names, so renaming a widget or its slot breaks the connection without a compile error.
    ui->setupUi(this);
    comboBox_driver = ui->comboBox_driver;
    ComboboxPlayFreq = ui->ComboboxPlayFreq;
    comboboxRecFreq = ui->comboboxRecFreq;
    BounceFormat = ui->BounceFormat;
    BounceBit = ui->BounceBit;
    plainTextEditDir = ui->plainTextEditDir;
    plainTextEditFile = ui->plainTextEditFile;
    for (QAbstractButton *button : ui->buttonBox->buttons()) button->setMinimumWidth(80);
}

void DialogRecSetup::showState(const tRecSetupState &state) {
    // What the lists would show had the window been made at start; nothing
    // is reported, as nothing changed.
    const auto fill = [](QComboBox *box, const tRecSetupList &list) {
        // With signals blocked the format and rate slots do not run, so they cannot refill the bit
        // list or move the play rate over the values being restored.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItems(list.items);
        box->setCurrentIndex(list.current);
    };
    {
        const QSignalBlocker blocker(ui->comboBox_driver);
        ui->comboBox_driver->setCurrentIndex(state.driver);
    }
    fill(ui->comboBoxPlayDevice, state.playDevices);
    fill(ui->comboBoxRecDevice, state.recDevices);
    fill(ui->ComboboxPlayFreq, state.playRates);
    fill(ui->comboboxRecFreq, state.recRates);
    fill(ui->BounceFormat, state.formats);
    fill(ui->BounceBit, state.bits);
    fill(ui->comboBoxInputCh, state.inputPairs);
    fill(ui->comboBoxOutputCh, state.outputPairs);
    ui->plainTextEditDir->setText(state.folder);
    ui->plainTextEditFile->setText(state.fileName);
    ui->lineEditFileType->setText(state.fileType);
    // The slots that normally keep these members did not run, so they are copied from the state.
    // Otherwise recFormat() could still say WAV while the list shows a DSD format.
    mRecFormat = state.recFormat;
    mInputChannels = state.inputChannels;
    mOutputChannels = state.outputChannels;
    mSelectedInputPair = state.selectedInputPair;
    mLastPlayDevice = state.lastPlayDevice;
}

DialogRecSetup::~DialogRecSetup() { delete ui; }

// ---- device lists ----

void DialogRecSetup::addDevice(tDevTypeDriver type, const QString &name) {
    const tDeviceLists lists = listsOf(type, ui->comboBoxPlayDevice, ui->comboBoxRecDevice);
    if (lists.play) lists.play->addItem(name);
    if (lists.rec) lists.rec->addItem(name);
    // Adding to an empty combo box selects entry 0, so the selection is taken away again; the slot
    // then reports 0 and -1 in turn.
    if (type == kDevTypeRecUnselected) ui->comboBoxRecDevice->setCurrentIndex(-1);
}

void DialogRecSetup::clearDevice(tDevTypeDriver type) {
    const tDeviceLists lists = listsOf(type, ui->comboBoxPlayDevice, ui->comboBoxRecDevice);
    if (lists.play) lists.play->clear();
    if (lists.rec) lists.rec->clear();
}

void DialogRecSetup::setCurrentDevice(tDevTypeDriver type, int index) {
    const tDeviceLists lists = listsOf(type, ui->comboBoxPlayDevice, ui->comboBoxRecDevice);
    if (lists.play) lists.play->setCurrentIndex(index);
    if (lists.rec) lists.rec->setCurrentIndex(index);
}

// ---- channel pairs ----

void DialogRecSetup::setInputCh(unsigned count) {
    const QStringList pairs = recSetupChannelPairs(count);
    // The refill below overwrites mSelectedInputPair through the slot, so the pair to restore is
    // held in a local. With pair 2 selected, 8 channels give 4 pairs and keep 2, while 4 channels
    // give 2 pairs and fall back to 0.
    const int keep = mSelectedInputPair = recSetupKeptPair(mSelectedInputPair, int(pairs.size()));
    mInputChannels = count;
    // Clearing and refilling report -1 and 0 through the list's slot; the
    // remembered pair is selected last.
    ui->comboBoxInputCh->clear();
    ui->comboBoxInputCh->addItems(pairs);
    ui->comboBoxInputCh->setCurrentIndex(keep);
}

void DialogRecSetup::setOutputCh(unsigned count) {
    mOutputChannels = count;
    ui->comboBoxOutputCh->clear();
    ui->comboBoxOutputCh->addItems(recSetupChannelPairs(count));
    ui->comboBoxOutputCh->setCurrentIndex(0);
}

void DialogRecSetup::setCurrentInputCh(int index) {
    // QComboBox treats an index out of range as no selection, so such indexes are dropped here to
    // leave the current pair alone.
    if (index >= 0 && index < ui->comboBoxInputCh->count()) ui->comboBoxInputCh->setCurrentIndex(index);
}

// ---- what a recording reads ----

int DialogRecSetup::getRecBit() const { return recSetupBitsFromText(ui->BounceBit->currentText()); }

QString DialogRecSetup::getRecFileExt() const { return recSetupFileExt(ui->BounceFormat->currentIndex()); }

// ---- the lists' own reports ----

void DialogRecSetup::on_comboBox_driver_currentIndexChanged(int index) { emit audioDriverChanged(index); }

void DialogRecSetup::on_comboBoxPlayDevice_currentIndexChanged(int index) {
    // The main window echoes a selection back into this list; reporting only
    // changes keeps that echo from booting the device in a loop.
    if (index == mLastPlayDevice) return;
    // Stored before the signal goes out, so a receiver that causes the same index to be reported
    // again during the emit is stopped by the check above.
    mLastPlayDevice = index;
    emit playDeviceChanged(index);
}

void DialogRecSetup::on_ComboboxPlayFreq_currentIndexChanged(int index) { emit playFreqChanged(index); }

void DialogRecSetup::on_comboBoxInputCh_currentIndexChanged(int index) {
    mSelectedInputPair = index;
    emit recChannelChanged(index);
}

void DialogRecSetup::on_comboBoxOutputCh_currentIndexChanged(int index) {
    // Clearing the list moves its selection to -1; dropping that means receivers only get pairs
    // that exist.
    if (index >= 0) emit playChannelChanged(index);
}

void DialogRecSetup::on_comboBoxRecDevice_currentIndexChanged(int index) { emit recDevice_changed(index); }

void DialogRecSetup::on_BounceFormat_currentIndexChanged(int index) {
    const tRecSetupFormat f = recSetupFormat(index);
    QComboBox *bits = ui->BounceBit;
    // Each format change discards the word length chosen before and sets the format's default:
    // 24bit for WAV, 1bit for the DSD formats. Index -1, as after clearing the format list, counts
    // as WAV.
    bits->clear();
    mRecFormat = f.recFormat;
    ui->lineEditFileType->setText(f.fileType);
    bits->addItems(f.bits);
    bits->setCurrentIndex(f.bit);
}

void DialogRecSetup::on_comboboxRecFreq_currentIndexChanged(int index) {
    const int rate = getSampleRateFromCombobox(ui->comboboxRecFreq->currentText().toStdString());
    // Moving the format list below runs the format slot at once, so the format, file type and word
    // lengths already fit the rate when the play rate is set and reported.
    const int format = recSetupFormatForRate(mRecFormat, rate);
    // The format list offers the DSD formats only after a boot found DSD
    // rates. Selecting an entry it does not have would leave it without a
    // selection and the recording without an extension, so then the format
    // stays as it is.
    if (format != mRecFormat && format < ui->BounceFormat->count()) ui->BounceFormat->setCurrentIndex(format);
    // The play rate follows by position, not by value, so it is the same rate only while both
    // lists hold the same entries in the same order.
    ui->ComboboxPlayFreq->setCurrentIndex(index);
}

void DialogRecSetup::on_pushSelDir_clicked() {
    const QString dir = sGetExistingDirectory(this, tr("Please select the folder to record."), QDir::currentPath(),
                                              QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (dir.isEmpty()) return;
    // The field must name the folder recordings land in; one that cannot be
    // entered (removed meanwhile) changes nothing.
    if (!QDir::setCurrent(dir)) return;
    ui->plainTextEditDir->setText(dir);
}

// ---- the state without the window ----

bool tRecSetupList::clear() {
    // Clearing a list that had no selection is not a move, so the caller runs no reaction.
    const bool moved = current != -1;
    items.clear();
    current = -1;
    return moved;
}

bool tRecSetupList::add(const QStringList &more) {
    const bool wasEmpty = items.isEmpty();
    items << more;
    // Only going from empty to filled selects entry 0. Adding to a list that has entries but no
    // selection, such as the rate lists at start, leaves it without one.
    if (!wasEmpty || items.isEmpty() || current != -1) return false;
    current = 0;
    return true;
}

bool tRecSetupList::select(int index) {
    // With 3 entries, index 3 becomes -1 just as -1 does. Asking for what is already selected
    // returns false, which keeps repeated selections silent.
    const int next = index >= 0 && index < items.size() ? index : -1;
    if (next == current) return false;
    current = next;
    return true;
}

tRecSetupState::tRecSetupState() {
    const QStringList rates = {QStringLiteral("44.1kHz"),  QStringLiteral("48kHz"),  QStringLiteral("88.2kHz"),
                               QStringLiteral("96kHz"),    QStringLiteral("176.4kHz"), QStringLiteral("192kHz"),
                               QStringLiteral("352.8kHz"), QStringLiteral("384kHz"), QStringLiteral("2.8MHz"),
                               QStringLiteral("5.6MHz"),   QStringLiteral("11.2MHz")};
    // Assigned directly instead of through add, so no rate is selected and choosing the first one
    // later still counts as a move.
    playRates.items = rates;
    recRates.items = rates;
    formats = {{QStringLiteral("WAV(PCM)")}, 0};
    bits = {{QStringLiteral("16bit"), QStringLiteral("24bit"), QStringLiteral("32bit Float")}, 0};
}

void tRecSetupState::addDevice(tDevTypeDriver type, const QString &name) {
    // Tested by exclusion so that a value outside the enum acts on the play list, as in listsOf.
    // The play reaction runs before the record list is touched, so a callback can see the two
    // lists out of step.
    if (type != kDevTypeRec && type != kDevTypeRecUnselected) {
        if (playDevices.add({name})) playDeviceMoved();
    }
    if (type == kDevTypeBoth || type == kDevTypeRec || type == kDevTypeRecUnselected) {
        if (recDevices.add({name})) recDeviceMoved();
    }
    if (type == kDevTypeRecUnselected && recDevices.select(-1)) recDeviceMoved();
}

void tRecSetupState::clearDevice(tDevTypeDriver type) {
    if (type != kDevTypeRec && type != kDevTypeRecUnselected) {
        if (playDevices.clear()) playDeviceMoved();
    }
    if (type == kDevTypeBoth || type == kDevTypeRec || type == kDevTypeRecUnselected) {
        if (recDevices.clear()) recDeviceMoved();
    }
}

void tRecSetupState::setCurrentDevice(tDevTypeDriver type, int index) {
    if (type != kDevTypeRec && type != kDevTypeRecUnselected) {
        if (playDevices.select(index)) playDeviceMoved();
    }
    if (type == kDevTypeBoth || type == kDevTypeRec || type == kDevTypeRecUnselected) {
        if (recDevices.select(index)) recDeviceMoved();
    }
}

void tRecSetupState::setInputCh(unsigned count) {
    const QStringList pairs = recSetupChannelPairs(count);
    // As in the dialog, inputPairMoved overwrites selectedInputPair, so the wanted pair is held in
    // keep. If pair 1 was selected and remains, the reports run -1, 0, 1; with pair 0 they end
    // after 0.
    const int keep = selectedInputPair = recSetupKeptPair(selectedInputPair, int(pairs.size()));
    // Set before the list changes, so a callback already finds the new count.
    inputChannels = count;
    if (inputPairs.clear()) inputPairMoved();
    if (inputPairs.add(pairs)) inputPairMoved();
    if (inputPairs.select(keep)) inputPairMoved();
}

void tRecSetupState::setOutputCh(unsigned count) {
    outputChannels = count;
    if (outputPairs.clear()) outputPairMoved();
    if (outputPairs.add(recSetupChannelPairs(count))) outputPairMoved();
    if (outputPairs.select(0)) outputPairMoved();
}

void tRecSetupState::setCurrentInputCh(int index) {
    if (index >= 0 && index < inputPairs.items.size() && inputPairs.select(index)) inputPairMoved();
}

void tRecSetupState::setDriver(int index) {
    // "ASIO" and "WASAPI".
    const int next = index >= 0 && index < 2 ? index : -1;
    if (next == driver) return;
    driver = next;
    report(audioDriverChanged, driver);
}

tRecSetupList &tRecSetupState::listOf(tList list) {
    switch (list) {
    case kPlayRates: return playRates;
    case kRecRates: return recRates;
    case kFormats: return formats;
    default: return bits;
    }
}

void tRecSetupState::clearList(tList list) {
    if (listOf(list).clear()) listMoved(list);
}

void tRecSetupState::addItems(tList list, const QStringList &items) {
    if (listOf(list).add(items)) listMoved(list);
}

void tRecSetupState::setCurrentIndex(tList list, int index) {
    if (listOf(list).select(index)) listMoved(list);
}

int tRecSetupState::getRecBit() const { return recSetupBitsFromText(bits.currentText()); }

QString tRecSetupState::getRecFileExt() const { return recSetupFileExt(formats.current); }

// What the window's list slots do when a selection moves.

void tRecSetupState::playDeviceMoved() {
    // The start value -9 matches no index, so even a first -1 is reported. Clearing a list with a
    // selection stores -1, so the same entry selected after a refill is reported anew.
    if (playDevices.current == lastPlayDevice) return;
    lastPlayDevice = playDevices.current;
    report(playDeviceChanged, lastPlayDevice);
}

void tRecSetupState::recDeviceMoved() { report(recDeviceChanged, recDevices.current); }

void tRecSetupState::playRateMoved() { report(playFreqChanged, playRates.current); }

void tRecSetupState::inputPairMoved() {
    selectedInputPair = inputPairs.current;
    report(recChannelChanged, selectedInputPair);
}

void tRecSetupState::outputPairMoved() {
    if (outputPairs.current >= 0) report(playChannelChanged, outputPairs.current);
}

void tRecSetupState::listMoved(tList list) {
    switch (list) {
    case kPlayRates: playRateMoved(); break;
    case kRecRates: recRateMoved(); break;
    case kFormats: formatMoved(); break;
    // A move in the word length list needs no reaction, because getRecBit reads the list when
    // asked.
    default: break;
    }
}

void tRecSetupState::formatMoved() {
    const tRecSetupFormat f = recSetupFormat(formats.current);
    // The results of these list calls are dropped because word lengths have no reaction. add
    // selects entry 0 and select then moves to f.bit, so choosing WAV again ends on 24bit although
    // the constructor starts on 16bit.
    bits.clear();
    recFormat = f.recFormat;
    fileType = f.fileType;
    bits.add(f.bits);
    bits.select(f.bit);
}

void tRecSetupState::recRateMoved() {
    const int index = recRates.current;
    const int rate = getSampleRateFromCombobox(recRates.currentText().toStdString());
    const int format = recSetupFormatForRate(recFormat, rate);
    // With only WAV listed, a rate of 2822400 asks for format 1, which is not below the size 1, so
    // WAV stays. With three formats listed, entry 1 is selected and formatMoved reduces the word
    // lengths to 1bit.
    if (format != recFormat && format < formats.items.size() && formats.select(format)) formatMoved();
    if (playRates.select(index)) playRateMoved();
}

// ---- arithmetic ----

QStringList recSetupChannelPairs(unsigned channels) {
    QStringList pairs;
    const QString prefix = QStringLiteral("Channel ");
    // k is 64 bits wide so that 2 * k cannot wrap for a count near the top of unsigned, which
    // would keep the loop from ending. For 3 channels k takes 0 and 1.
    for (uint64_t k = 0; 2 * k < channels; ++k)
        pairs << prefix + QString::number(2 * k + 1) + QLatin1Char('-') + QString::number(2 * k + 2);
    return pairs;
}

// Only the start of the text counts, so both spellings used by the lists, "32bit Float" and
// "32bit(float)", give 32. An empty text, as when nothing is selected, gives 16.
int recSetupBitsFromText(const QString &text) {
    if (text.startsWith(QLatin1String("1bit"))) return 1;
    if (text.startsWith(QLatin1String("24bit"))) return 24;
    if (text.startsWith(QLatin1String("32bit"))) return 32;
    return 16;
}

tRecSetupFormat recSetupFormat(int formatIndex) {
    if (formatIndex == kRecFormatDsf || formatIndex == kRecFormatDsdiff)
        return {formatIndex, formatIndex == kRecFormatDsf ? QStringLiteral("xxx.dsf") : QStringLiteral("xxx.dff"),
                {QStringLiteral("1bit")}, 0};
    return {kRecFormatWav,
            QStringLiteral("xxx.wav"),
            {QStringLiteral("16bit"), QStringLiteral("24bit"), QStringLiteral("32bit(float)")},
            1};
}

// Of 2 pairs, selection 1 is kept, while 2 or -1 gives 0. With no pairs the result is still 0,
// which the list then has to take as no selection.
int recSetupKeptPair(int selected, int pairs) { return selected >= 0 && selected < pairs ? selected : 0; }

QString recSetupStartFolder() {
    // Recordings named without a folder land in the current folder, which
    // starts as the music folder. Where that folder cannot be entered (it
    // does not exist), the field shows the folder that is current instead,
    // so that it never names a folder a recording cannot be written to.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The empty path is ruled out first; setCurrent then tests and enters the folder in one step,
    // for the whole process.
    const bool entered = !music.isEmpty() && QDir::setCurrent(music);
    return entered ? music : QDir::currentPath();
}

QString recSetupFileExt(int formatIndex) {
    switch (formatIndex) {
    case kRecFormatWav: return QStringLiteral(".wav");
    case kRecFormatDsdiff: return QStringLiteral(".dff");
    case kRecFormatDsf: return QStringLiteral(".dsf");
    // Unlike recSetupFormat, this does not take an unknown index for WAV: -1 gives no extension.
    default: return QString();
    }
}

int recSetupFormatForRate(int format, int rateHz) {
    // 2822400 turns WAV into DSDIFF, while DSF stays DSF at that rate because only WAV is replaced
    // here. At 2822399 both DSD formats go back to WAV.
    if (format == kRecFormatWav && rateHz > kHighestPcmRate) return kRecFormatDsdiff;
    if ((format == kRecFormatDsdiff || format == kRecFormatDsf) && rateHz <= kHighestPcmRate) return kRecFormatWav;
    return format;
}
