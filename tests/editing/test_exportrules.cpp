// The export window's rules without a window: the list tables, the names of
// the passes, the refusals of "EXPORT" at the path limit, the program's
// record of a source, the mix-down record's output half and the result
// texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <unistd.h>

#include "editing/exportrules.h"
#include "editingtestutil.h"
#include "testutil.h"

namespace {

// `units` must be at least 7, the length of "/" and "/x.wav" together, or the padding count goes
// negative. path(255) holds 248 letters d.
QString path(int units) {
    // "/" + padding + "/x.wav": exactly `units` UTF-16 units.
    return QLatin1Char('/') + QString(units - 7, QLatin1Char('d')) + QStringLiteral("/x.wav");
}

}  // namespace

// The index is not a running number over the whole list: the PCM rates take 0 to 9, and the DSD
// rates start again at 16. Code that treats it as a position in the menu would go wrong from
// 2.8MHz on.
TEST(ExportRules, RateTextsGiveRateIndexAndSuffix) {
    struct Row {
        const char *text;
        uint32_t hz;
        int index;
        const char *suffix;
    } rows[] = {
        {"44.1kHz", 44100, 0, "_44k"},
        {"48kHz", 48000, 1, "_48k"},
        {"88.2kHz", 88200, 2, "_88k"},
        {"96kHz", 96000, 3, "_96k"},
        {"176.4kHz", 176400, 4, "_176k"},
        {"192kHz", 192000, 5, "_192k"},
        {"352.8kHz", 352800, 6, "_352k"},
        {"384kHz", 384000, 7, "_384k"},
        {"705.6kHz", 705600, 8, "_705k"},
        {"768kHz", 768000, 9, "_768k"},
        {"2.8MHz", 2822400, 16, "_2.8M"},
        {"5.6MHz", 5644800, 17, "_5.6M"},
        {"11.2MHz", 11289600, 18, "_11.2M"},
        {"22.5MHz", 22579200, 19, "_22.5M"},
        // Unknown texts (and the empty list while it is refilled) and a
        // case difference fall back to 44.1 kHz.
        {"", 44100, 0, "_44k"},
        {"48khz", 44100, 0, "_44k"},
        {"AUTO", 44100, 0, "_44k"},
    };
    // Each expectation prints the row's text, as otherwise a failure in the loop would not show
    // which rate broke.
    for (const Row &r : rows) {
        const tExportRate rate = exportRateOfText(QString::fromLatin1(r.text));
        EXPECT_EQ(rate.hz, r.hz) << r.text;
        EXPECT_EQ(rate.rateIndex, r.index) << r.text;
        EXPECT_EQ(rate.suffix, QString::fromLatin1(r.suffix)) << r.text;
    }
}

TEST(ExportRules, BitTextsFormatsAndMenus) {
    // Dither choices belong to 16 and 24 bits only. "32bit" without "Float" or "Int" matches no
    // entry, so it falls back to 16 bits with dither like the empty text, and not to 32 bits.
    struct Row {
        const char *text;
        int bits;
        bool dither;
    } rows[] = {{"1bit", 1, false},       {"16bit", 16, true}, {"24bit", 24, true}, {"32bit Float", 32, false},
                {"32bit Int", 32, false}, {"", 16, true},      {"32bit", 16, true}};
    for (const Row &r : rows) {
        const tExportBits b = exportBitsOfText(QString::fromLatin1(r.text));
        EXPECT_EQ(b.bits, r.bits) << r.text;
        EXPECT_EQ(b.ditherChoices, r.dither) << r.text;
    }

    EXPECT_EQ(exportFormatOfIndex(0).fileType, kExportWav);
    EXPECT_EQ(exportFormatOfIndex(1).fileType, kExportDsdiff);
    EXPECT_EQ(exportFormatOfIndex(1).extension, QStringLiteral(".dff"));
    EXPECT_EQ(exportFormatOfIndex(2).fileType, kExportDsf);
    EXPECT_EQ(exportFormatOfIndex(2).extension, QStringLiteral(".dsf"));
    // An index of -1, which a Qt combo box gives when nothing is selected, falls back to WAV.
    EXPECT_EQ(exportFormatOfIndex(-1).extension, QStringLiteral(".wav"));

    // The default entries are read with value(), which gives an empty string for an index outside
    // the list, so a wrong default fails the comparison and does not stop the program.
    const tExportMenus pcm = exportMenusFor(false, kExportWav);
    EXPECT_EQ(pcm.rates.size(), 8);
    EXPECT_EQ(pcm.rates.value(pcm.rateIndex), QStringLiteral("48kHz"));
    EXPECT_EQ(pcm.bits.value(pcm.bitIndex), QStringLiteral("24bit"));
    // FLAC stores integer samples only, so the float entry has to be absent, and its rate list
    // leaves out 352.8kHz.
    const tExportMenus flac = exportMenusFor(false, kExportFlac);
    EXPECT_FALSE(flac.bits.contains(QStringLiteral("32bit Float")));
    EXPECT_FALSE(flac.rates.contains(QStringLiteral("352.8kHz")));
    // The DSF menu ends at 11.2MHz although exportRateOfText also knows "22.5MHz": the text table
    // accepts more than this menu offers.
    const tExportMenus dsd = exportMenusFor(true, kExportDsf);
    EXPECT_EQ(dsd.rates, (QStringList{"2.8MHz", "5.6MHz", "11.2MHz"}));
    EXPECT_EQ(dsd.bits, QStringList{"1bit"});

    // With no selection (-1) the dither mode becomes 0, while the channel count becomes 2. Index 0
    // gives one channel, so the channel fallback is not the first entry of its list.
    EXPECT_EQ(exportDitherMode(-1), 0);
    EXPECT_EQ(exportDitherMode(2), 2);
    EXPECT_EQ(exportChannelsOfIndex(-1), 2);
    EXPECT_EQ(exportChannelsOfIndex(0), 1);
    // Flag 2 stands for two mono files and 1 for a single mono file, so the flag cannot be used as
    // a channel count: STEREO is 0.
    EXPECT_EQ(exportStereoFlagOfText(QStringLiteral("DUAL MONO")), 2);
    EXPECT_EQ(exportStereoFlagOfText(QStringLiteral("MONO")), 1);
    EXPECT_EQ(exportStereoFlagOfText(QStringLiteral("STEREO")), 0);
}

// The third argument says whether the export makes two files, and the fourth picks the second of
// them. The shown name joins both numbers, "take_01 & 02.wav", and is a label only:
// exportDestinations gives the real paths, "_01" before "_02".
TEST(ExportRules, PassNamesAndTheFilesTheChecksCover) {
    EXPECT_EQ(exportPassName("take", ".wav", false, false), QStringLiteral("take.wav"));
    EXPECT_EQ(exportPassName("take", ".wav", true, false), QStringLiteral("take_01.wav"));
    EXPECT_EQ(exportPassName("take", ".wav", true, true), QStringLiteral("take_02.wav"));
    EXPECT_EQ(exportShownName("take", ".wav", true), QStringLiteral("take_01 & 02.wav"));
    EXPECT_EQ(exportShownName("take", ".dsf", false), QStringLiteral("take.dsf"));
    EXPECT_EQ(exportDestinations("/m", "take", ".dff", true), (QStringList{"/m/take_01.dff", "/m/take_02.dff"}));
    EXPECT_EQ(exportDestinations("/m", "take", ".dff", false), QStringList{"/m/take.dff"});
}

TEST(ExportRules, PathLimitAndBlankName) {
    // Guards the helper itself: if path() were off by one, the limit checks below would test the
    // wrong length.
    ASSERT_EQ(path(255).size(), 255);
    // The limit is inclusive: 255 units pass and 256 are refused.
    EXPECT_TRUE(exportRefusal({path(255)}, QStringLiteral("x")).isEmpty());
    const QString tooLong = exportRefusal({path(256)}, QStringLiteral("x"));
    EXPECT_EQ(tooLong, QStringLiteral("The file name would be too long.\nYou can shorten the file name and try "
                                      "again,\nor try a location that has a shorter path."));
    // DUAL MONO: the "_02" file is the one that must fit.
    EXPECT_FALSE(exportRefusal({path(253), path(256)}, QStringLiteral("x")).isEmpty());
    // The length is checked before the name.
    EXPECT_EQ(exportRefusal({path(300)}, QString()), tooLong);
    // "/m/.wav" is the path an empty name leads to. It is short enough, so the blank name is what
    // gets reported.
    EXPECT_EQ(exportRefusal({QStringLiteral("/m/.wav")}, QString()),
              QStringLiteral("The file name is blank.\nPlease give the file a name."));
}

// The name is passed beside the path because, once joined, a slash typed in the name looks like a
// folder separator: "take/2" gives "/m/take/2.wav", a well-formed path to another folder. A
// backslash is an ordinary character here and passes.
TEST(ExportRules, NameWithASlashIsRefused) {
    const QString slash = QStringLiteral("The file name cannot contain \"/\".\nPlease give the file another name.");
    const struct {
        const char *name;
        bool refused;
    } rows[] = {
        {"take/2", true}, {"/take", true}, {"take/", true}, {"/", true}, {"take 2", false}, {"take\\2", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const QString name = QString::fromUtf8(r.name);
        const QString refusal = exportRefusal({QStringLiteral("/m/") + name + QStringLiteral(".wav")}, name);
        // An accepted name gives an empty text, which Qt compares as equal to the null QString.
        EXPECT_EQ(refusal, r.refused ? slash : QString());
    }
    // A blank name and a path that is too long are told first.
    EXPECT_TRUE(exportRefusal({path(300)}, QStringLiteral("a/b")).startsWith(QStringLiteral("The file name would")));
}

TEST(ExportRules, FolderThatCannotTakeTheFile) {
    sxtest::TempDir dir;
    const QString good = edtest::q(dir.path());
    const QString file = edtest::q(dir.file("plain.txt"));
    // An existing plain file, used below where a folder is expected: it must get its own text and
    // not the one for a missing folder.
    ASSERT_TRUE(sxtest::writeAll(dir.file("plain.txt"), {1}));
    const QString missing = good + QStringLiteral("/gone/deeper");
    // A folder in which no file can be created, whoever runs the test: a
    // folder without write permission stops a normal user, and the process
    // folder of /proc stops everyone.
    const QString locked = edtest::q(dir.file("locked"));
    QDir().mkdir(locked);
    // Read and execute without write: the folder can be entered and listed, but nothing can be
    // created in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permission bits do not hold back root, so a run as root needs a folder in which the kernel
    // itself refuses new files.
    const QString unwritable = geteuid() == 0 ? QStringLiteral("/proc/self") : locked;

    const struct {
        QString folder;
        QString refusal;
    } rows[] = {
        {good, QString()},
        {missing, QStringLiteral("The folder \"%1\" does not exist.\nPlease choose an existing folder.").arg(missing)},
        {file, QStringLiteral("\"%1\" is not a folder.\nPlease choose an existing folder.").arg(file)},
        {unwritable,
         QStringLiteral("No file can be written in the folder \"%1\".\nPlease choose another folder.").arg(unwritable)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.folder.toStdString());
        EXPECT_EQ(exportFolderRefusal(r.folder), r.refusal);
    }
    // The check leaves nothing behind in a folder it could write to.
    EXPECT_EQ(QDir(good).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("locked"), QStringLiteral("plain.txt")}));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Names the path limit lets through but the file system does not take: a
// file name of more than 255 bytes (three to a kanji), and a destination
// that is a folder.
TEST(ExportRules, DestinationTheFileSystemCannotTake) {
    sxtest::TempDir dir;
    const QString good = edtest::q(dir.path());
    // A folder that carries the name of a WAV file, for the rows that expect "is a folder".
    QDir().mkdir(good + QStringLiteral("/take.wav"));
    const QString tooLong = QStringLiteral(
        "The file name would be too long.\nYou can shorten the file name and try "
        "again,\nor try a location that has a shorter path.");
    const QString kanji(QChar(0x590F));
    // The limit here counts the UTF-8 bytes of the file name alone: 84 kanji and ".wav" are only
    // 88 UTF-16 units but 84 x 3 + 4 = 256 bytes. With plain letters 251 + 4 = 255 just fits. The
    // row with two names has the folder second, so checking only the first destination would miss
    // it.
    const struct {
        QStringList names;
        QString refusal;
    } rows[] = {
        {{kanji.repeated(83) + QStringLiteral(".wav")}, QString()},  // 253 bytes
        {{kanji.repeated(84) + QStringLiteral(".wav")}, tooLong},    // 256 bytes
        {{QString(251, QLatin1Char('n')) + QStringLiteral(".wav")}, QString()},
        {{QString(252, QLatin1Char('n')) + QStringLiteral(".wav")}, tooLong},
        {{QStringLiteral("take.wav")}, QStringLiteral("\"take.wav\" is a folder.\nPlease give the file another name.")},
        {{QStringLiteral("take_01.wav"), QStringLiteral("take.wav")},
         QStringLiteral("\"take.wav\" is a folder.\nPlease give the file another name.")},
        {{QStringLiteral("other.wav")}, QString()},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.names.join(QLatin1Char(' ')).toStdString());
        QStringList destinations;
        for (const QString &n : r.names) destinations << good + QLatin1Char('/') + n;
        EXPECT_EQ(exportDestinationRefusal(destinations), r.refusal);
    }
}

// A frame of 24-bit stereo is 6 bytes, and the divisions drop the remainder: 4294967896 / 6 gives
// 715827982 samples, and those over 44100 give 16231 seconds. If the high word were lost, 600
// bytes would give 100 samples.
TEST(ExportRules, SourceRecordRefusesWhatCannotBeDivided) {
    tAudioFileInfoAFile info;
    info.sampleRate = 44100;
    info.bitsPerSample = 24;
    info.channels = 2;
    info.dataOffset = 44;
    info.dataBytesHigh = 1;  // 4 GiB + 600 bytes: 64-bit arithmetic
    info.dataBytesLow = 600;
    info.fileType = 0;
    info.formatTag = 1;
    info.startSample = 99;
    tAudioFileInfo r;
    ASSERT_EQ(exportFileRecord(info, &r), 0);
    EXPECT_EQ(r.dataBytes, (uint64_t{1} << 32) + 600);
    EXPECT_EQ(r.totalSamples, r.dataBytes / 6);
    EXPECT_EQ(r.seconds, r.totalSamples / 44100);
    // The source was given format tag 1 and start sample 99, so the zeros show that the record
    // does not take these two over.
    EXPECT_EQ(r.formatTag, 0u);
    EXPECT_EQ(r.startSample, 0u);

    // 705600 bytes x 8 bits / 2 channels = 2822400 samples, one second at this rate. Counting
    // whole bytes per sample would give 0 for 1 bit and divide by zero.
    info.bitsPerSample = 1;  // DSD: 8 samples a byte per channel
    info.sampleRate = 2822400;
    info.dataBytesHigh = 0;
    info.dataBytesLow = 705600;
    ASSERT_EQ(exportFileRecord(info, &r), 0);
    EXPECT_EQ(r.totalSamples, 2822400u);
    EXPECT_EQ(r.seconds, 1u);

    // Each round zeroes one of the three values used as divisors. The refusal must come before
    // anything is written: the 7 set beforehand has to survive in the caller's record.
    for (int field = 0; field < 3; ++field) {
        tAudioFileInfoAFile bad = info;
        (field == 0 ? bad.channels : field == 1 ? bad.bitsPerSample : bad.sampleRate) = 0;
        tAudioFileInfo untouched;
        untouched.sampleRate = 7;
        EXPECT_EQ(exportFileRecord(bad, &untouched), kExportErrSource) << field;
        EXPECT_EQ(untouched.sampleRate, 7u);
    }
}

TEST(ExportRules, MixDownRecordFollowsThePlayRate) {
    tBounceParam p;
    // Set before the call to show that exportBounceParams fills in only its own fields.
    p.trackCount = 3;
    exportBounceParams(&p, 44100, 2, QStringLiteral("/music/out"));
    EXPECT_EQ(QString::fromStdU16String(p.bouncePath), QStringLiteral("/music/out/SonvexBounceTemp.wav"));
    EXPECT_EQ(QString::fromStdU16String(p.extension), QStringLiteral(".wav"));
    EXPECT_EQ(p.bits, 32);
    EXPECT_EQ(p.fileType, kExportWav);
    EXPECT_EQ(p.outRate, 44100);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.trackCount, 3);  // the main window's half stays

    // The same record is used again, so the values of the first call must be replaced. A DSD play
    // rate turns the temporary file into 1-bit DSDIFF, and its extension changes with it.
    exportBounceParams(&p, 2822400, 1, QStringLiteral("/music/out"));
    EXPECT_EQ(QString::fromStdU16String(p.bouncePath), QStringLiteral("/music/out/SonvexBounceTemp.dff"));
    EXPECT_EQ(p.bits, 1);
    EXPECT_EQ(p.fileType, kExportDsdiff);
    EXPECT_EQ(p.channels, 1);
}

TEST(ExportRules, ResultTextsAndWhatIsRemoved) {
    // Text and removal are separate decisions: -3 and -40 share the general text, yet only -3
    // removes the files. Both abort codes give the same text and remove nothing through this rule.
    struct Row {
        int code;
        const char *text;
        bool removes;
    } rows[] = {
        {0, "Export completed.", false},
        {-255, "Export aborted.", false},
        {-254, "Export aborted.", false},
        {-28, "Write file failed.\n[Code = -28]", true},
        {-29, "Write file failed.\n[Code = -29]", true},
        {-38, "Write file failed.\nIt seems that no disk space left.\nPlease free up disk space.\n[Code = -38]", true},
        {-3, "Export failed.\n[Code = -3]", true},
        {-40, "Export failed.\n[Code = -40]", false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(exportResultText(r.code), QString::fromLatin1(r.text)) << r.code;
        EXPECT_EQ(exportFailureRemovesFiles(r.code), r.removes) << r.code;
    }
    EXPECT_EQ(exportFailedText(-1000), QStringLiteral("Export failed.\n[Code = -1000]"));
}

TEST(ExportRules, LatinTextsAndShortFade) {
    EXPECT_TRUE(exportIsLatin1(QString()));
    EXPECT_TRUE(exportIsLatin1(QString::fromUtf8("Beyonc\xc3\xa9 \xc3\xbf")));    // U+00FF is the last
    // One character above U+00FF is enough to refuse the whole text, although the á in it is
    // Latin-1.
    EXPECT_FALSE(exportIsLatin1(QString::fromUtf8("Dvo\xc5\x99\xc3\xa1k")));      // U+0159
    EXPECT_FALSE(exportIsLatin1(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac")));  // CJK
    // The short fade is a tenth of a second in samples of the given rate, 44100 / 10 = 4410, and 0
    // when it is switched off.
    EXPECT_EQ(exportMinimumFade(44100, true), 4410);
    EXPECT_EQ(exportMinimumFade(2822400, true), 282240);
    EXPECT_EQ(exportMinimumFade(44100, false), 0);
}

TEST(ExportRules, RegionOf99SamplesIsTooShort) {
    edtest::MessageBoxes boxes;
    tWaveEditParam region{};
    region.inPoint = 1000;
    region.outPoint = 1099;
    EXPECT_FALSE(exportCheckRegion(nullptr, region));
    // Has to be an ASSERT: the lines below read the first box, which would not exist if the check
    // had stayed silent.
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Export"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("IN - OUT too short."));
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);

    // 1100 - 1000 = 100 samples is the shortest region accepted, and it adds no message box.
    region.outPoint = 1100;
    EXPECT_TRUE(exportCheckRegion(nullptr, region));
    // The length is 900 - 1000 = -100, which must count as too short. In unsigned arithmetic it
    // would wrap to a huge length and pass.
    region.outPoint = 900;  // out before in
    EXPECT_TRUE(exportRegionTooShort(region));
    // Still the one box from the first check: exportRegionTooShort only answers, and
    // exportCheckRegion is the one that tells the user.
    EXPECT_EQ(boxes.seen().size(), 1u);
}
