// The recording set-up window ("Device Setup"): driver, play device with its
// output pair and rate, record device with its input pair and rate, and the
// recording's folder, name, format and word length in one place.
//
// It holds no device logic. The main window fills the device, channel and
// rate lists, mirrors the window's choices into its own controls and the
// engine through the six index signals, and reads the folder, name, rate,
// format and word length when a recording starts. The window only keeps the
// record format and word length consistent with the chosen record rate.
//
// GUI thread only. Made without a parent when first shown; until then the
// main window keeps what it would show in a tRecSetupState. OK and closing
// only hide it.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "engine/engine.h"

class QComboBox;
class QLineEdit;

namespace Ui {
class DialogRecSetup;
}

// Which device list(s) addDevice, clearDevice and setCurrentDevice act on.
// Any value not named here acts on the play list.
enum tDevTypeDriver : int {
    kDevTypeBoth = 0,           // play and record lists (add: play, then record)
    kDevTypeRecUnselected = 1,  // record list; add leaves it without a selection
    kDevTypePlayShown = 2,      // play list (when the window is shown or restored)
    kDevTypePlay = 3,           // play list
    kDevTypeRec = 4,            // record list
};

// The record format is the output format index shared with the export
// window and the recorder: kRecFormatWav, kRecFormatDsdiff, kRecFormatDsf
// (engine/engine.h).

// One of the window's lists without its widget: the entries and the
// selection (-1 for none). The three changes move the selection as the
// window's lists do and say whether it moved.
struct tRecSetupList {
    QStringList items;
    int current = -1;

    bool clear();
    bool add(const QStringList &more);  // a list that was empty selects its first entry
    bool select(int index);             // an index it does not have selects nothing
    QString currentText() const { return current >= 0 ? items[current] : QString(); }
};

// What the window holds, for as long as it has not been made: the main
// window fills and reads this instead, and the window made later shows it.
// Each change runs what the window's lists run when their selection moves,
// and reports what the window would report through the same six signals
// (the callbacks, when set).
struct tRecSetupState {
    tRecSetupState();

    int driver = -1;  // entry of "ASIO", "WASAPI"
    tRecSetupList playDevices, recDevices;
    tRecSetupList playRates, recRates;  // the eleven rates, none selected
    tRecSetupList formats;              // "WAV(PCM)", selected
    tRecSetupList bits;                 // "16bit", "24bit", "32bit Float", the first selected
    tRecSetupList inputPairs, outputPairs;
    QString folder;
    QString fileName = QStringLiteral("KAVELO");
    QString fileType = QStringLiteral("_xxx.wav");
    int recFormat = kRecFormatWav;
    unsigned inputChannels = 0;
    unsigned outputChannels = 0;
    int selectedInputPair = 0;
    int lastPlayDevice = -9;

    std::function<void(int)> audioDriverChanged, playDeviceChanged, playFreqChanged, recChannelChanged,
        playChannelChanged, recDeviceChanged;

    void addDevice(tDevTypeDriver type, const QString &name);
    void clearDevice(tDevTypeDriver type);
    void setCurrentDevice(tDevTypeDriver type, int index);
    void setInputCh(unsigned count);
    void setOutputCh(unsigned count);
    void setCurrentInputCh(int index);
    void setDriver(int index);

    // The rate and format lists as the main window fills them.
    enum tList { kPlayRates, kRecRates, kFormats, kBits };
    void clearList(tList list);
    void addItems(tList list, const QStringList &items);
    void setCurrentIndex(tList list, int index);

    int getRecBit() const;
    QString getRecFileExt() const;

private:
    tRecSetupList &listOf(tList list);
    void playDeviceMoved();
    void recDeviceMoved();
    void playRateMoved();
    void inputPairMoved();
    void outputPairMoved();
    void listMoved(tList list);
    void formatMoved();
    void recRateMoved();
    static void report(const std::function<void(int)> &signal, int index) {
        if (signal) signal(index);
    }
};

class DialogRecSetup : public QDialog {
    Q_OBJECT
public:
    explicit DialogRecSetup(QWidget *parent = nullptr);
    // A window made late: it shows `state` and leaves the current folder as
    // it is (the state's folder is already the current one, or was chosen).
    DialogRecSetup(const tRecSetupState &state, QWidget *parent);
    ~DialogRecSetup() override;

    void addDevice(tDevTypeDriver type, const QString &name);
    void clearDevice(tDevTypeDriver type);
    void setCurrentDevice(tDevTypeDriver type, int index);

    // Rebuilds the input-pair list for a device of `count` channels, keeping
    // the selected pair when the new list has it and otherwise the first.
    void setInputCh(unsigned count);
    // Rebuilds the output-pair list and selects its first pair.
    void setOutputCh(unsigned count);
    // Selects input pair `index` when the list has it; otherwise nothing.
    void setCurrentInputCh(int index);

    // Word length of the bit list's text: 1, 24, 32, else 16.
    int getRecBit() const;
    // ".wav", ".dff" or ".dsf" for the format list's entry; empty without one.
    QString getRecFileExt() const;

    // The record format (kRecFormat*), as the format list last set it.
    int recFormat() const { return mRecFormat; }
    unsigned inputChannels() const { return mInputChannels; }
    unsigned outputChannels() const { return mOutputChannels; }
    int selectedInputPair() const { return mSelectedInputPair; }

    // The form's widgets the main window works on directly: it refills the
    // two rate lists and the format list at every device boot, sets the rate
    // and driver indexes, and reads the folder, name and record rate when a
    // recording starts.
    QComboBox *comboBox_driver = nullptr;
    QComboBox *ComboboxPlayFreq = nullptr;
    QComboBox *comboboxRecFreq = nullptr;
    QComboBox *BounceFormat = nullptr;
    QComboBox *BounceBit = nullptr;
    QLineEdit *plainTextEditDir = nullptr;
    QLineEdit *plainTextEditFile = nullptr;

    // The folder dialog, replaceable by tests: (parent, caption, start folder,
    // options) -> the chosen folder, empty when cancelled.
    using tExistingDirectoryFunc =
        std::function<QString(QWidget *, const QString &, const QString &, QFileDialog::Options)>;
    static tExistingDirectoryFunc sGetExistingDirectory;

signals:
    // Each carries the list's new index (-1 while a list is empty).
    void audioDriverChanged(int index);
    void playDeviceChanged(int index);  // only when it differs from the last one reported
    void playFreqChanged(int index);
    void recChannelChanged(int index);
    void playChannelChanged(int index);  // never for -1
    void recDevice_changed(int index);

private slots:
    void on_comboBox_driver_currentIndexChanged(int index);
    void on_comboBoxPlayDevice_currentIndexChanged(int index);
    void on_ComboboxPlayFreq_currentIndexChanged(int index);
    void on_comboBoxInputCh_currentIndexChanged(int index);
    void on_comboBoxOutputCh_currentIndexChanged(int index);
    void on_comboBoxRecDevice_currentIndexChanged(int index);
    void on_BounceFormat_currentIndexChanged(int index);
    void on_comboboxRecFreq_currentIndexChanged(int index);
    void on_pushSelDir_clicked();

private:
    // The form and the members that name its lists; both constructors.
    void bindForm();
    void showState(const tRecSetupState &state);

    Ui::DialogRecSetup *ui;
    int mRecFormat = kRecFormatWav;
    unsigned mInputChannels = 0;
    unsigned mOutputChannels = 0;
    int mSelectedInputPair = 0;
    // -9 so that the first real selection, entry 0 included, is reported.
    int mLastPlayDevice = -9;
};

// Channel-pair entries for a device of `channels` channels: "Channel 1-2",
// "Channel 3-4", ...; an odd count gets a last pair whose second channel does
// not exist ("Channel 3-4" for 3). None for 0.
QStringList recSetupChannelPairs(unsigned channels);

// Word length of a bit-list text by its prefix (case-sensitive): "1bit" 1,
// "24bit" 24, "32bit" 32, anything else 16.
int recSetupBitsFromText(const QString &text);

// The folder recordings land in at start: the music folder, made the
// current folder, or the current folder where that cannot be entered.
QString recSetupStartFolder();

// Extension of a record format index: 0 ".wav", 1 ".dff", 2 ".dsf", else "".
QString recSetupFileExt(int formatIndex);

// What choosing record format `formatIndex` makes of the format, the file
// type shown and the bit list: DSF and DSDIFF record 1 bit; anything else
// is WAV with 16, 24 or 32-bit float words, 24 selected.
struct tRecSetupFormat {
    int recFormat;
    QString fileType;
    QStringList bits;
    int bit;
};
tRecSetupFormat recSetupFormat(int formatIndex);

// The input pair kept when the pair list is rebuilt with `pairs` entries:
// the selected one where it is still listed, else the first.
int recSetupKeptPair(int selected, int pairs);

// The format a record rate forces: WAV above 2822399 Hz becomes DSDIFF, DSDIFF
// or DSF at 2822399 Hz or less become WAV; otherwise the format stays.
int recSetupFormatForRate(int format, int rateHz);
