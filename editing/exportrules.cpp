/*
 * Holds the export decisions as free functions that keep no state between calls. List indexes and
 * texts become formats, rates and word lengths; exportPassName builds the file names that
 * exportDestinations turns into paths, and the refusal functions then test those paths and the
 * folder. An empty string from a refusal function means go on. The folder check belongs before the
 * destination check, which assumes a usable folder. After a pass, its result code selects both the
 * message and whether files are removed.
 */
#include "editing/exportrules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryFile>

const char *const kExportFlacTempName = "SonvexEditorFlacExportTemp.wav";
const char *const kExportBounceBaseName = "SonvexBounceTemp";

namespace {

// One row per rate text. rateIndex is stored because it cannot be derived from the row's position:
// it jumps from 9 to 16 where the MHz rates begin.
struct RateRow {
    const char *text;
    uint32_t hz;
    int rateIndex;
    const char *suffix;
};

// The table knows more rates than exportMenusFor offers, such as 768kHz and 22.5MHz. A text
// offered there but lacking a row here would silently become 44100 Hz.
const RateRow kRates[] = {
    {"44.1kHz", 44100, 0, "_44k"},       {"48kHz", 48000, 1, "_48k"},         {"88.2kHz", 88200, 2, "_88k"},
    {"96kHz", 96000, 3, "_96k"},         {"176.4kHz", 176400, 4, "_176k"},    {"192kHz", 192000, 5, "_192k"},
    {"352.8kHz", 352800, 6, "_352k"},    {"384kHz", 384000, 7, "_384k"},      {"705.6kHz", 705600, 8, "_705k"},
    {"768kHz", 768000, 9, "_768k"},      {"2.8MHz", 2822400, 16, "_2.8M"},    {"5.6MHz", 5644800, 17, "_5.6M"},
    {"11.2MHz", 11289600, 18, "_11.2M"}, {"22.5MHz", 22579200, 19, "_22.5M"},
};

// Equals the 2.8MHz row; exportBounceParams treats a rate of exactly this value as DSD.
constexpr uint32_t kDsdRateFloor = 2822400;

}  // namespace

// The list index is not the file type code: index 1 gives kExportDsdiff, which is 3, while index 2
// gives kExportDsf, which is 2. The -1 of a list with no selection falls to WAV.
tExportFormat exportFormatOfIndex(int index) {
    tExportFormat f;
    switch (index) {
    case 2:
        f.fileType = kExportDsf;
        f.extension = QStringLiteral(".dsf");
        f.dsd = true;
        break;
    case 1:
        f.fileType = kExportDsdiff;
        f.extension = QStringLiteral(".dff");
        f.dsd = true;
        break;
    default:
        f.fileType = kExportWav;
        f.extension = QStringLiteral(".wav");
        break;
    }
    return f;
}

tExportRate exportRateOfText(const QString &text) {
    for (const RateRow &row : kRates) {
        if (text == QLatin1String(row.text)) {
            tExportRate r;
            r.hz = row.hz;
            r.rateIndex = row.rateIndex;
            r.suffix = QLatin1String(row.suffix);
            return r;
        }
    }
    // The rate and its index come from the struct's defaults; the suffix has no default and is set
    // here.
    tExportRate r;
    r.suffix = QStringLiteral("_44k");
    return r;
}

tExportBits exportBitsOfText(const QString &text) {
    if (text == QLatin1String("1bit")) return {1, false};
    if (text == QLatin1String("16bit")) return {16, true};
    if (text == QLatin1String("24bit")) return {24, true};
    // Both 32-bit texts give the same result, so the sample type cannot be read back from it.
    if (text == QLatin1String("32bit Float") || text == QLatin1String("32bit Int")) return {32, false};
    return {16, true};
}

// The dsd flag decides first, and fileType then plays no part. The selected indexes refer to the
// lists built here, so reordering the entries changes the defaults.
tExportMenus exportMenusFor(bool dsd, int fileType) {
    tExportMenus m;
    if (dsd) {
        m.bits = QStringList{QStringLiteral("1bit")};
        m.rates = QStringList{QStringLiteral("2.8MHz"), QStringLiteral("5.6MHz"), QStringLiteral("11.2MHz")};
        m.bitIndex = 0;
        m.rateIndex = 0;
        return m;
    }
    const bool flac = fileType == kExportFlac;
    m.bits = QStringList{QStringLiteral("16bit"), QStringLiteral("24bit")};
    // Added at the end, so that bitIndex 1 means 24bit with or without FLAC; the extra rates below
    // follow the same rule.
    if (!flac) m.bits << QStringLiteral("32bit Float");
    m.rates = QStringList{QStringLiteral("44.1kHz"), QStringLiteral("48kHz"),    QStringLiteral("88.2kHz"),
                          QStringLiteral("96kHz"),   QStringLiteral("176.4kHz"), QStringLiteral("192kHz")};
    if (!flac) m.rates << QStringLiteral("352.8kHz") << QStringLiteral("384kHz");
    m.bitIndex = 1;   // "24bit"
    m.rateIndex = 1;  // "48kHz"
    return m;
}

// An index outside the list, -1 included, becomes 0, so no unknown mode is passed on.
int exportDitherMode(int index) { return index == 1 || index == 2 ? index : 0; }

int exportChannelsOfIndex(int index) { return index != 0 ? 2 : 1; }

// A mono source gets the two-entry list as soon as there is more than one track.
QStringList exportChannelList(int channels, int trackCount) {
    if (channels == 1 && trackCount <= 1) return QStringList{QStringLiteral("MONO")};
    return QStringList{QStringLiteral("DUAL MONO"), QStringLiteral("STEREO")};
}

// Goes by text because index 0 of the channel list can be either MONO or DUAL MONO.
int exportStereoFlagOfText(const QString &channelText) {
    if (channelText == QLatin1String("MONO")) return 1;
    if (channelText == QLatin1String("DUAL MONO")) return 2;
    return 0;
}

// rightPass counts only with dualMono. For "Take" and ".wav" the right pass gives "Take_02.wav",
// and a single pass gives "Take.wav".
QString exportPassName(const QString &name, const QString &extension, bool dualMono, bool rightPass) {
    if (!dualMono) return name + extension;
    return name + (rightPass ? QStringLiteral("_02") : QStringLiteral("_01")) + extension;
}

QString exportShownName(const QString &name, const QString &extension, bool dualMono) {
    return dualMono ? name + QStringLiteral("_01 & 02") + extension : name + extension;
}

// The left pass comes first. An empty folder yields a path directly under the root, such as
// "/Take_01.wav".
QStringList exportDestinations(const QString &folder, const QString &name, const QString &extension, bool dualMono) {
    const QString dir = folder + QLatin1Char('/');
    if (!dualMono) return QStringList{dir + exportPassName(name, extension, false, false)};
    return QStringList{dir + exportPassName(name, extension, true, false),
                       dir + exportPassName(name, extension, true, true)};
}

QString exportRefusal(const QStringList &destinations, const QString &name) {
    for (const QString &path : destinations) {
        // The whole path is measured, folder and extension included: 255 units pass, 256 are
        // refused.
        if (path.size() >= kExportPathLimit)
            return QCoreApplication::translate("DialogEdit", "The file name would be too long.") + QLatin1Char('\n') +
                   QCoreApplication::translate(
                       "DialogEdit",
                       "You can shorten the file name and try again,\nor try a location that has a shorter path.");
    }
    if (name.isEmpty())
        return QCoreApplication::translate("DialogEdit", "The file name is blank.") + QLatin1Char('\n') +
               QCoreApplication::translate("DialogEdit", "Please give the file a name.");
    if (name.contains(QLatin1Char('/')))
        return QCoreApplication::translate("DialogEdit", "The file name cannot contain \"/\".") + QLatin1Char('\n') +
               QCoreApplication::translate("DialogEdit", "Please give the file another name.");
    return QString();
}

QString exportDestinationRefusal(const QStringList &destinations) {
    for (const QString &path : destinations) {
        const QFileInfo info(path);
        // Measured in encoded bytes, not characters: 100 kana plus ".wav" are 104 units but 304
        // bytes in UTF-8, which is over the limit although exportRefusal may have let the path
        // through.
        if (QFile::encodeName(info.fileName()).size() > kExportNameBytes)
            return QCoreApplication::translate("DialogEdit", "The file name would be too long.") + QLatin1Char('\n') +
                   QCoreApplication::translate(
                       "DialogEdit",
                       "You can shorten the file name and try again,\nor try a location that has a shorter path.");
        if (info.isDir())
            return QCoreApplication::translate("DialogEdit", "\"%1\" is a folder.").arg(info.fileName()) +
                   QLatin1Char('\n') + QCoreApplication::translate("DialogEdit", "Please give the file another name.");
    }
    return QString();
}

QString exportFolderRefusal(const QString &folder) {
    // The destination is folder + "/" + name: an empty folder field means
    // the root folder.
    const QString dir = folder.isEmpty() ? QStringLiteral("/") : folder;
    const QFileInfo info(dir);
    if (!info.exists())
        return QCoreApplication::translate("DialogEdit", "The folder \"%1\" does not exist.").arg(folder) +
               QLatin1Char('\n') + QCoreApplication::translate("DialogEdit", "Please choose an existing folder.");
    if (!info.isDir())
        return QCoreApplication::translate("DialogEdit", "\"%1\" is not a folder.").arg(folder) + QLatin1Char('\n') +
               QCoreApplication::translate("DialogEdit", "Please choose an existing folder.");
    // Opening replaces the X's with a unique name, so no existing file is touched. The file is
    // removed when probe goes out of scope at the return.
    QTemporaryFile probe(dir + QStringLiteral("/.SonvexEditorWriteCheck.XXXXXX"));
    if (!probe.open())
        return QCoreApplication::translate("DialogEdit", "No file can be written in the folder \"%1\".").arg(folder) +
               QLatin1Char('\n') + QCoreApplication::translate("DialogEdit", "Please choose another folder.");
    return QString();
}

// Works on UTF-16 units. A character beyond U+FFFF is stored as two surrogates, both far above
// 0x100, so it is refused as well.
bool exportIsLatin1(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x100) return false;
    return true;
}

// The record is built in a local and copied out at the end, which leaves the caller's record
// untouched on failure. A null out gives the same error as a source without channels, bits or
// rate.
int exportFileRecord(const tAudioFileInfoAFile &info, tAudioFileInfo *out) {
    if (!out || info.channels == 0 || info.bitsPerSample == 0 || info.sampleRate == 0) return kExportErrSource;
    tAudioFileInfo r;
    r.sampleRate = info.sampleRate;
    r.bitsPerSample = info.bitsPerSample;
    r.channels = info.channels;
    r.dataOffset = info.dataOffset;
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    // As an example of the next step, 1764000 bytes of 16-bit stereo are 14112000 bits, divided by
    // 32 gives 441000 samples per channel.
    r.dataBytes = (static_cast<uint64_t>(info.dataBytesHigh) << 32) | info.dataBytesLow;
    // 128-bit: the byte count of a large file times 8 leaves 64 bits.
    r.totalSamples = static_cast<uint64_t>(static_cast<unsigned __int128>(r.dataBytes) * 8 /
                                           (static_cast<uint64_t>(info.channels) * info.bitsPerSample));
    // Whole seconds, rounded down: 441000 samples at 44100 Hz give 10, and 100000 give 2.
    r.seconds = r.totalSamples / info.sampleRate;
    r.fileType = info.fileType;
    *out = r;
    return 0;
}

int64_t exportMinimumFade(uint32_t sourceRate, bool shortFade) {
    // The fraction is dropped: 44100 Hz gives 4410 samples, 11025 Hz gives 1102.
    return shortFade ? static_cast<int64_t>(sourceRate * 0.1) : 0;
}

// Writes only the output fields and leaves the rest of the record as the caller filled it. A null
// record is ignored.
void exportBounceParams(tBounceParam *record, int rate, int channels, const QString &folder) {
    if (!record) return;
    // The cast keeps the comparison signed, so a negative rate counts as PCM instead of turning
    // into a huge unsigned value.
    const bool pcm = rate < static_cast<int>(kDsdRateFloor);
    const QString extension = pcm ? QStringLiteral(".wav") : QStringLiteral(".dff");
    record->extension = extension.toStdU16String();
    record->bits = pcm ? 32 : 1;
    record->fileType = pcm ? kExportWav : kExportDsdiff;
    record->outRate = rate;
    record->channels = channels;
    record->bouncePath =
        (folder + QLatin1Char('/') + QLatin1String(kExportBounceBaseName) + extension).toStdU16String();
}

QString exportResultText(int code) {
    if (code >= 0) return QCoreApplication::translate("DialogEdit", "Export completed.");
    // Tested before the failures because the cancel codes are negative too; an abort shows no
    // code.
    if (code == kExportCancelPcm || code == kExportCancelDsd)
        return QCoreApplication::translate("DialogEdit", "Export aborted.");
    QString text;
    if (code == kExportErrWrite || code == kExportErrUpdateSize)
        text = QCoreApplication::translate("DialogEdit", "Write file failed.");
    else if (code == kExportErrDiskFull)
        text = QCoreApplication::translate(
            "DialogEdit", "Write file failed.\nIt seems that no disk space left.\nPlease free up disk space.");
    else
        text = QCoreApplication::translate("DialogEdit", "Export failed.");
    return text + QLatin1Char('\n') + QCoreApplication::translate("DialogEdit", "[Code = %1]").arg(code);
}

// Names the same two cancel codes as exportResultText, so a new one has to be added in both
// places. Any other new negative code counts as a failure whose files are removed.
bool exportFailureRemovesFiles(int code) {
    // The library refuses a destination that is the source before it opens
    // anything: that file is the user's source and must stay.
    return code < 0 && code != kExportCancelPcm && code != kExportCancelDsd && code != kExportErrSameFile;
}

// Unlike exportResultText, this does not interpret the code, so even a zero or positive one reads
// as a failure.
QString exportFailedText(int code) {
    return QCoreApplication::translate("DialogEdit", "Export failed.") + QLatin1Char('\n') +
           QCoreApplication::translate("DialogEdit", "[Code = %1]").arg(code);
}

QString exportSameFileText() {
    return QCoreApplication::translate("DialogEdit", "The exported file would replace the file being exported.") +
           QLatin1Char('\n') + QCoreApplication::translate("DialogEdit", "Please choose another file name or folder.");
}

// The limit itself is too short: from 1000 to 1099 the difference is 99 and the region is refused,
// while 1100 passes.
bool exportRegionTooShort(const tWaveEditParam &region) {
    return region.outPoint - region.inPoint <= kExportShortestRegion;
}

// The warning is modal, so the call returns false only after the user has closed the box.
bool exportCheckRegion(QWidget *parent, const tWaveEditParam &region) {
    if (!exportRegionTooShort(region)) return true;
    QMessageBox::warning(parent, QCoreApplication::translate("DialogEdit", "Cannot Export"),
                         QCoreApplication::translate("DialogEdit", "IN - OUT too short."));
    return false;
}
