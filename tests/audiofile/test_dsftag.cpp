// ID3v2 tags of DSF files: the tag the handler writes, syncsafe numbers,
// the mark frame, reading versions 2.2 to 2.4, keeping frames through the
// work file, and damaged tags.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "audiofile/marklist.h"
#include "dsdtestutil.h"

using namespace dsdtest;

namespace {

// Compared byte for byte, spaces included. These 36 characters, an encoding byte and a terminator
// make the 38 bytes expected of the frame.
const std::string kSoftware = "KAVELO Sonvex Editor    v01.10 b0096";

// One frame of a written tag; data leaves out the ten-byte frame header.
struct Frame {
    std::string id;
    Bytes data;
};

// The frames of a version 2.3 tag at offset at.
std::vector<Frame> framesOf(const Bytes &b, size_t at) {
    // The tag size is syncsafe, but the frame sizes read below are plain big-endian numbers, as
    // version 2.3 has them. Mixing the two goes unnoticed up to 127 and fails from 128 on.
    const uint32_t size = (b.at(at + 6) << 21) | (b.at(at + 7) << 14) | (b.at(at + 8) << 7) | b.at(at + 9);
    std::vector<Frame> out;
    size_t pos = at + 10;
    const size_t end = at + 10 + size;
    // A frame needs at least its ten header bytes. If fewer remain, or a frame runs past the tag,
    // pos does not meet end and the check after the loop fails.
    while (pos + 10 <= end) {
        Frame f{str(b, pos, 4), {}};
        uint32_t n = be32(b, pos + 4);
        f.data.assign(b.begin() + pos + 10, b.begin() + pos + 10 + n);
        out.push_back(f);
        pos += 10 + n;
    }
    EXPECT_EQ(pos, end) << "frames fill the tag exactly";
    return out;
}

// Pads to two digits, as the date and time frames need: 5 becomes "05".
std::string two(int v) {
    char s[16];  // any int fits
    std::snprintf(s, sizeof s, "%02d", v);
    return s;
}

// A stereo file with a tag of our choice behind its audio.
std::string fileWithTag(const sxtest::TempDir &dir, const Bytes &t, const std::string &name = "t.dsf",
                        uint32_t rate = 2822400) {
    const std::string path = dir.file(name);
    // One block for each of two channels. This is why the tests can finalise such a file with 8192
    // bytes and 32768 samples.
    writeDsf(path, rate, {channelBytes(4096, 1), channelBytes(4096, 2)});
    replaceTag(path, t);
    return path;
}

Bytes utf16Text(const std::u16string &s) {
    // Encoding 1 with a little-endian byte-order mark, so the low byte of each unit goes first:
    // U+00E9 is stored as E9 00. No terminator is added.
    Bytes d{1, 0xFF, 0xFE};
    for (char16_t c : s) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(static_cast<uint8_t>(c >> 8));
    }
    return d;
}

// Version 2.2 has a six-byte frame header: three characters of id and a plain three-byte size,
// without flags. "TT2" with 11 bytes of data starts with the size 00 00 0B.
Bytes v22Frame(const std::string &id, const Bytes &data) {
    Bytes f;
    append(f, id);
    f.push_back(static_cast<uint8_t>(data.size() >> 16));
    f.push_back(static_cast<uint8_t>(data.size() >> 8));
    f.push_back(static_cast<uint8_t>(data.size()));
    append(f, data);
    return f;
}

// A copy of one mark taken from the global list, so that tests can compare it after the list
// changes.
struct Mark {
    std::string name;
    uint64_t position;
};

std::vector<Mark> marksOf(int list) {
    std::vector<Mark> out;
    // Starts at 0, so that a count that is not delivered gives an empty result instead of a random
    // number of rounds.
    int32_t n = 0;
    gMarkList.getMarkCnt(list, &n);
    for (int32_t i = 0; i < n; ++i) {
        // A heap block of the exact size, so that a write past it is reported
        // even where this file is compiled without the address sanitizer.
        std::vector<char> name(kMarkNameBytes);
        uint64_t pos = 0;
        gMarkList.getMarkName(list, i, name.data());
        gMarkList.getMarkFs(list, i, &pos);
        out.push_back({name.data(), pos});
    }
    return out;
}

}  // namespace

TEST(DsfTag, HandlerWritesDateAndSoftwareFrames) {
    sxtest::TempDir dir;
    const std::string path = dir.file("w.dsf");
    // The handler stamps the tag with the current time at some moment between the two readings,
    // and both are tried below.
    std::time_t before = std::time(nullptr);
    writeDsf(path, 2822400, {channelBytes(4096, 1), channelBytes(4096, 2)});
    std::time_t after = std::time(nullptr);
    Bytes b = sxtest::readAll(path);
    const size_t at = le64(b, 20);
    EXPECT_EQ(str(b, at, 6), std::string("ID3\x03\x00\x00", 6));
    // Three frames of 10 + 6 bytes and one of 10 + 38 make 96. The 6 bytes are the encoding, four
    // digits and a terminator.
    EXPECT_EQ(Bytes(b.begin() + at + 6, b.begin() + at + 10), (Bytes{0, 0, 0, 96}));

    auto frames = framesOf(b, at);
    // Must stop the test on a mismatch, since the four frames are indexed next.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].id, "TYER");
    EXPECT_EQ(frames[1].id, "TDAT");
    EXPECT_EQ(frames[2].id, "TIME");
    EXPECT_EQ(frames[3].id, "TSSE");
    EXPECT_EQ(frames[3].data, latin1Text(kSoftware));
    EXPECT_EQ(frames[3].data.size(), 38u);

    // The local time of writing (either side of a minute boundary).
    bool matched = false;
    for (std::time_t t : {before, after}) {
        std::tm lt{};
        localtime_r(&t, &lt);
        // All three frames have to match the same instant; a year from one reading and a minute
        // from the other do not count. The date is day before month, so 5 March gives "0503".
        matched = matched || (frames[0].data == latin1Text(std::to_string(lt.tm_year + 1900)) &&
                              frames[1].data == latin1Text(two(lt.tm_mday) + two(lt.tm_mon + 1)) &&
                              frames[2].data == latin1Text(two(lt.tm_hour) + two(lt.tm_min)));
    }
    EXPECT_TRUE(matched);
}

// Four bytes carry 28 bits, so 0x0FFFFFFF is the largest size. 300 is 2 * 128 + 44, hence 02 2C,
// and 128 is the first value that needs the second byte. Each number is also read back.
TEST(DsfTag, SyncsafeNumbers) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {300, {0x00, 0x00, 0x02, 0x2C}},        {0, {0, 0, 0, 0}}, {127, {0, 0, 0, 0x7F}}, {128, {0, 0, 1, 0}},
        {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F}},
    };
    for (const Case &c : cases) {
        uint8_t b[4];
        gClass_DsfFile::createID3v2tagSize(b, c.value);
        EXPECT_EQ(Bytes(b, b + 4), c.bytes) << c.value;
        EXPECT_EQ(gClass_DsfFile::getTagSize(b), c.value);
    }
}

TEST(DsfTag, MarkEntryAndEmptyMarkFrameLayout) {
    uint8_t e[kDsfMarkEntryBytes];
    // The position equals the rate, so the mark lies at exactly one second. The entry is 35
    // characters of text (name padded to 12, "@fs=", 16 hex digits, 3 spaces), a terminator and a
    // four-byte stamp, 40 bytes in all.
    dsfTag_makeMarkEntry(e, "MARK01", 2822400, 2822400);
    Bytes want;
    append(want, std::string("MARK01      @fs=00000000002B1100   "));
    want.push_back(0);
    append(want, Bytes{0, 0, 0x03, 0xE8});  // 1000 ms
    EXPECT_EQ(Bytes(e, e + 40), want);
    EXPECT_EQ(dsfTag_markEntryPosition(e, 2822400), 2822400u);

    gClass_DsfFile dsf;
    uint8_t f[64];
    uint32_t len = 0;
    ASSERT_EQ(dsf.saveMarkData(f, &len), 0);
    // Without marks the frame still has its fixed part: 7 bytes of fields, a 15-character text,
    // its terminator and a four-byte stamp are the 27 of the size field, and the frame header adds
    // 10.
    ASSERT_EQ(len, 37u);
    Bytes frameWant;
    append(frameWant, std::string("SYLT"));
    append(frameWant, Bytes{0, 0, 0, 27, 0, 0, 0, 'e', 'n', 'g', 2, 4, 0});
    append(frameWant, std::string("KAVELO DSF MARK"));
    append(frameWant, Bytes{0, 0, 0, 1, 0x0C});
    EXPECT_EQ(Bytes(f, f + len), frameWant);
}

TEST(DsfTag, LoadsMarksFromTextOrMilliseconds) {
    sxtest::TempDir dir;
    Bytes frames = frame("TYER", latin1Text("2024"));
    append(frames, markFrame({
                       markEntry("MARK01      @fs=00000000002B1100   ", 77),  // the digits win over the stamp
                       markEntry("MARK02", 2000),                             // no "@fs=": milliseconds
                       markEntry("MARK03      @fs=0000000000001234   ", 0),
                   }));
    append(frames, frame("TIT2", latin1Text("after the marks")));
    const std::string path = fileWithTag(dir, tag(3, frames));

    gMarkList.create(3);
    // A mark left from before. Loading has to replace the list, or the count of 3 below would be
    // 4.
    gMarkList.addMark(3, 1, 1, const_cast<char *>("OLD01"), 5, 5, 4);
    gClass_DsfFile dsf;
    File f(path, "rb");
    ASSERT_EQ(dsf.loadCueData(f.fp, 0, 3), 0);
    auto marks = marksOf(3);
    ASSERT_EQ(marks.size(), 3u);
    // The list is ordered by position and not by the order in the frame: 0x1234 = 4660 comes
    // before one second and two seconds.
    EXPECT_EQ(marks[0].name, "MARK03");
    EXPECT_EQ(marks[0].position, 0x1234u);
    EXPECT_EQ(marks[1].name, "MARK01");
    EXPECT_EQ(marks[1].position, 2822400u);
    EXPECT_EQ(marks[2].name, "MARK02");
    // 2000 ms at 2822400 samples per second is sample 5644800.
    EXPECT_EQ(marks[2].position, 5644800u);
    // Preset to 1 to show that loading clears it: marks that come from the file are no unsaved
    // change.
    int32_t flag = 1, num = 0;
    gMarkList.getModifyFlag(3, &flag);
    EXPECT_EQ(flag, 0);
    gMarkList.getMarkNum(3, 2, &num);
    // Numbers follow the sorted order. MARK02 was second in the frame but is third by position, so
    // it has number 3.
    EXPECT_EQ(num, 3);
    // The title stands behind the mark frame, so the scan must step over that frame by its exact
    // size.
    EXPECT_EQ(sxtest::s16(dsf.title()), u"after the marks");
    // The flags cover the date and software frames that the handler would otherwise add itself;
    // the title and the marks set none.
    EXPECT_EQ(dsf.framesPresent(), uint32_t{kDsfTagHasTYER});
}

TEST(DsfTag, ReadsVersions22To24) {
    sxtest::TempDir dir;
    // One handler reads all three files in turn, so every scan has to clear the texts, flags and
    // entries of the scan before.
    gClass_DsfFile dsf;
    {
        // 2.2: three-character ids; marks are never taken from it.
        Bytes fr = v22Frame("TT2", latin1Text("Old Title"));
        append(fr, v22Frame("TP1", latin1Text("Old Band")));
        append(fr, v22Frame("TSS", latin1Text("Old Tool")));
        append(fr, v22Frame("SLT", Bytes(30, 'x')));
        const std::string path = fileWithTag(dir, tag(2, fr), "v22.dsf");
        File f(path, "rb");
        ASSERT_EQ(dsf.readID3v2Tag(f.fp), 0);
        EXPECT_EQ(sxtest::s16(dsf.title()), u"Old Title");
        EXPECT_EQ(sxtest::s16(dsf.artist()), u"Old Band");
        EXPECT_EQ(sxtest::s16(dsf.software()), u"Old Tool");
        EXPECT_EQ(dsf.markEntryCount(), 0u);
    }
    {
        // 2.3: UTF-16 keeps its byte-order mark as the first unit.
        Bytes fr = frame("TIT2", utf16Text(u"Caf\u00e9"));
        append(fr, frame("TPE1", latin1Text("Band")));
        append(fr, frame("TDAT", latin1Text("0101")));
        append(fr, markFrame({markEntry("MARK01      @fs=0000000000000010   ", 0)}));
        append(fr, Bytes(64, 0));  // padding
        const std::string path = fileWithTag(dir, tag(3, fr), "v23.dsf");
        File f(path, "rb");
        ASSERT_EQ(dsf.readID3v2Tag(f.fp), 0);
        EXPECT_EQ(sxtest::s16(dsf.title()), u"\ufeffCaf\u00e9");
        EXPECT_EQ(sxtest::s16(dsf.artist()), u"Band");
        EXPECT_EQ(dsf.framesPresent(), uint32_t{kDsfTagHasTDAT});
        EXPECT_EQ(dsf.markEntryCount(), 1u);
    }
    {
        // 2.4: frame sizes are syncsafe. 200 characters give a size whose
        // plain reading (0x14A) would land in the middle of the next frame.
        const std::string longTitle(200, 't');
        // The frame data is 1 + 200 + 1 = 202 bytes, which is 01 4A in syncsafe form because 202 =
        // 128 + 74.
        Bytes fr = frame("TIT2", latin1Text(longTitle), 4);
        append(fr, frame("TPE1", latin1Text("Band 4"), 4));
        std::vector<Bytes> entries;
        for (int i = 0; i < 5; ++i)
            entries.push_back(markEntry(
                "MARK0" + std::to_string(i + 1) + "      @fs=000000000000000" + std::to_string(i + 1) + "   ", 0));
        Bytes mf = markFrame(entries);
        // Takes the data out from behind its ten-byte header and wraps it again for version 2.4.
        // Five entries of 40 bytes exceed 127, so the plain size would be misread here.
        Bytes mdata(mf.begin() + 10, mf.end());
        append(fr, frame("SYLT", mdata, 4));
        append(fr, frame("TIME", latin1Text("1200"), 4));
        const std::string path = fileWithTag(dir, tag(4, fr), "v24.dsf");
        File f(path, "rb");
        ASSERT_EQ(dsf.readID3v2Tag(f.fp), 0);
        EXPECT_EQ(sxtest::s16(dsf.title()), std::u16string(longTitle.begin(), longTitle.end()));
        EXPECT_EQ(sxtest::s16(dsf.artist()), u"Band 4");
        EXPECT_EQ(dsf.markEntryCount(), 5u);
        // TIME stands behind the mark frame, so its flag shows that the scan passed that frame
        // correctly. TDAT from the file before must be gone.
        EXPECT_EQ(dsf.framesPresent(), uint32_t{kDsfTagHasTIME});
    }
}

TEST(DsfTag, ExtendedHeaders) {
    sxtest::TempDir dir;
    Bytes frames = frame("TPE1", latin1Text("Ext Band"));
    // 2.3: size 10 (flags, padding size 4, CRC), then 20 bytes of padding.
    Bytes body{0, 0, 0, 10, 0x80, 0, 0, 0, 0, 20, 1, 2, 3, 4};
    // The size of 10 does not count its own four bytes, so the frames start 14 bytes into the
    // body.
    append(body, frames);
    append(body, Bytes(20, 0));
    {
        const std::string path = fileWithTag(dir, tag(3, body, 0x40), "ext10.dsf");
        gClass_DsfFile dsf;
        File f(path, "rb");
        EXPECT_EQ(dsf.readID3v2Tag(f.fp), 0);
        EXPECT_EQ(sxtest::s16(dsf.artist()), u"Ext Band");
    }
    {
        Bytes big{0, 0, 0x4E, 0x20};  // 20000
        append(big, Bytes(20000, 0));
        append(big, frames);
        const std::string path = fileWithTag(dir, tag(3, big, 0x40), "ext20000.dsf");
        gClass_DsfFile dsf;
        File f(path, "rb");
        // The refusal prints a message, which is captured so that its exact text can be checked.
        testing::internal::CaptureStdout();
        EXPECT_EQ(dsf.readID3v2Tag(f.fp), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n expHeadSize size over!");
        // The frames behind the refused extended header are not read, so the artist stays empty.
        EXPECT_EQ(dsf.artist()[0], 0);
    }
    {
        // 2.4: the syncsafe size counts the size field itself.
        Bytes b4{0, 0, 0, 6, 1, 0};
        append(b4, frame("TPE1", latin1Text("Ext Band 4"), 4));
        const std::string path = fileWithTag(dir, tag(4, b4, 0x40), "ext24.dsf");
        gClass_DsfFile dsf;
        File f(path, "rb");
        EXPECT_EQ(dsf.readID3v2Tag(f.fp), 0);
        EXPECT_EQ(sxtest::s16(dsf.artist()), u"Ext Band 4");
    }
}

TEST(DsfTag, CopiedFramesAreKeptWithoutDuplicates) {
    for (uint8_t version : {3, 4}) {
        sxtest::TempDir dir;
        Bytes fr = frame("TYER", latin1Text("1999"), version);
        append(fr, frame("TIT2", latin1Text(std::string(150, 'k')), version));
        append(fr, markFrame({markEntry("MARK01", 5)}));
        append(fr, frame("TSSE", latin1Text("Other Tool"), version));
        const std::string path = fileWithTag(dir, tag(version, fr));

        gClass_DsfFile dsf;
        File f(path, "rb+");
        ASSERT_EQ(dsf.copyID3v2TagToTemp(f.fp), 0);
        const std::string work = dsf.workFilePath();
        ASSERT_FALSE(work.empty());
        // The work file is placed in the folder of the audio file.
        EXPECT_EQ(std::filesystem::path(work).parent_path(), std::filesystem::path(dir.path()));
        // rfind at position 0 tests for a prefix, because the rest of the name may differ from one
        // work file to the next.
        EXPECT_EQ(std::filesystem::path(work).filename().string().rfind("_id3v2tagTemp.bin", 0), 0u);
        EXPECT_EQ(dsf.framesPresent(), uint32_t{kDsfTagHasTYER | kDsfTagHasTSSE});
        // TYER, TIT2 and TSSE with plain sizes; the mark frame is dropped.
        EXPECT_EQ(dsf.keptTagSize(), 16u + 162 + 22);

        ASSERT_EQ(dsf.updateDataSize(f.fp, 8192, 32768), 0);
        f.close();
        EXPECT_FALSE(std::filesystem::exists(work)) << "the work file is removed after use";
        Bytes b = sxtest::readAll(path);
        const size_t at = le64(b, 20);
        EXPECT_EQ(le64(b, 12), b.size());
        // framesOf reads plain sizes, so a 2.4 title copied with its syncsafe size would break the
        // walk: 152 is stored as 01 18, which reads as 280.
        auto frames = framesOf(b, at);
        std::vector<std::string> ids;
        for (const Frame &x : frames) ids.push_back(x.id);
        // The kept frames come first, in their old order. The handler then adds just the two that
        // were missing, TDAT and TIME.
        EXPECT_EQ(ids, (std::vector<std::string>{"TYER", "TIT2", "TSSE", "TDAT", "TIME"})) << int(version);
        // The kept year wins over the current one.
        EXPECT_EQ(frames[0].data, latin1Text("1999"));
        EXPECT_EQ(frames[1].data.size(), 152u);
        EXPECT_EQ(frames[2].data, latin1Text("Other Tool"));
    }
}

// Both handlers hold a work file in the same folder at the same time. If they shared a name, the
// second copy would overwrite the first and both files would end up with one title.
TEST(DsfTag, TwoRebuildsAtOnceUseTheirOwnWorkFiles) {
    sxtest::TempDir dir;
    const std::string p1 = fileWithTag(dir, tag(3, frame("TIT2", latin1Text("One"))), "one.dsf");
    const std::string p2 = fileWithTag(dir, tag(3, frame("TIT2", latin1Text("Two"))), "two.dsf");
    gClass_DsfFile a, b;
    File f1(p1, "rb+"), f2(p2, "rb+");
    ASSERT_EQ(a.copyID3v2TagToTemp(f1.fp), 0);
    ASSERT_EQ(b.copyID3v2TagToTemp(f2.fp), 0);
    EXPECT_NE(a.workFilePath(), b.workFilePath());
    ASSERT_EQ(a.saveCueData(f1.fp, 0, 0, 0), 0);
    ASSERT_EQ(b.saveCueData(f2.fp, 0, 0, 0), 0);
    f1.close();
    f2.close();
    for (auto [path, title] : {std::pair<std::string, std::u16string>{p1, u"One"}, {p2, u"Two"}}) {
        gClass_DsfFile r;
        File f(path, "rb");
        ASSERT_EQ(r.readID3v2Tag(f.fp), 0);
        EXPECT_EQ(sxtest::s16(r.title()), title);
    }
    // Counts files whose name starts like a work file; saveCueData has to remove them just as
    // updateDataSize does.
    size_t left = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        left += e.path().filename().string().rfind("_id3v2tagTemp", 0) == 0;
    EXPECT_EQ(left, 0u);
}

// The handler follows the metadata pointer to a newer tag that a tagger
// appended behind the old one, and bounds it: a pointer of 0, past the end,
// into the audio (at bytes that look like a tag) or at no tag header is not
// followed, and the tag behind the audio is read. A rebuild replaces the
// tag it read, keeps its copied frames and points the pointer at the result.
TEST(DsfTag, TheMetadataPointerNamesTheTagAndIsBounded) {
    sxtest::TempDir dir;
    const std::string base = dir.file("base.dsf");
    writeDsf(base, 2822400, {channelBytes(4096, 1), channelBytes(4096, 2)});
    Bytes two = sxtest::readAll(base);
    // The old tag starts where the audio ends. The planted one lies 64 bytes into the audio.
    const size_t audioEnd = le64(two, 20), planted = 92 + 64;
    two.resize(audioEnd);
    const Bytes fake = tag(3, frame("TIT2", latin1Text("Audio")));
    // A well-formed tag within the audio. Its header passes every check of content, so a pointer
    // to it can be rejected by its position alone.
    std::copy(fake.begin(), fake.end(), two.begin() + long(planted));
    // The mark position tells which tag the marks came from: hex 64 is 100 and hex C8 is 200.
    auto tagWith = [](const std::string &title, const std::string &hex) {
        Bytes f = frame("TIT2", latin1Text(title));
        append(f, markFrame({markEntry("MARK01      @fs=" + hex + "   ", 0)}));
        return tag(3, f);
    };
    const size_t stale = two.size();
    append(two, tagWith("Stale", "0000000000000064"));
    // The gap keeps the two tags apart, so that the newer one is not simply the next bytes after
    // the old one.
    two.resize(two.size() + 100, 0);
    const size_t newer = two.size();
    append(two, tagWith("New", "00000000000000C8"));
    const uint64_t size = two.size();

    // Adding a ten-byte header to 2^64 - 4 wraps around to 6, so the end has to be checked without
    // overflow. The last row points at the "TIT2" of the first frame, which is no tag header.
    struct Row {
        const char *what;
        uint64_t pointer;
        bool newer;
    } rows[] = {
        {"the newer tag", newer, true},       {"zero", 0, false},
        {"past the end", size + 4096, false}, {"near 2^64", UINT64_MAX - 3, false},
        {"into the audio", planted, false},   {"into the newer tag's frames", newer + 10, false},
    };
    int n = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Bytes b = two;
        putLE64(b, 12, size);
        putLE64(b, 20, r.pointer);
        const std::string path = dir.file("p" + std::to_string(n++) + ".dsf");
        ASSERT_TRUE(sxtest::writeAll(path, b));
        const std::u16string title = r.newer ? u"New" : u"Stale";

        gClass_DsfFile dsf;
        File f(path, "rb+");
        ASSERT_EQ(dsf.loadCueData(f.fp, 0, 3), 0);
        EXPECT_EQ(sxtest::s16(dsf.title()), title);
        auto marks = marksOf(3);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].position, r.newer ? 200u : 100u);

        // The copy has to come first: saveCueData replaces the tag, and the title survives just
        // through the work file.
        ASSERT_EQ(dsf.copyID3v2TagToTemp(f.fp), 0);
        ASSERT_EQ(dsf.saveCueData(f.fp, 0, 0, 0), 0);
        f.close();
        const Bytes after = sxtest::readAll(path);
        const size_t at = le64(after, 20);
        // The new tag takes the place of the tag that was read. When that is the old one, the file
        // ends with it and the gap and the newer tag are gone.
        EXPECT_EQ(at, r.newer ? newer : stale);
        EXPECT_EQ(le64(after, 12), after.size());
        ASSERT_GE(after.size(), at + 10);
        EXPECT_EQ(str(after, at, 4), std::string("ID3\x03", 4));
        auto frames = framesOf(after, at);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].id, "TIT2");
        EXPECT_EQ(frames[0].data, latin1Text(r.newer ? "New" : "Stale"));
        const size_t tagSize = (after[at + 6] << 21) | (after[at + 7] << 14) | (after[at + 8] << 7) | after[at + 9];
        EXPECT_EQ(at + 10 + tagSize, after.size()) << "the tag ends the file";
        // Starts at 28 because the DSD chunk before it holds the total size and the pointer, which
        // the rebuild changes.
        EXPECT_TRUE(std::equal(after.begin() + 28, after.begin() + long(audioEnd), b.begin() + 28))
            << "the audio is untouched";
    }
}

// Damaged tags: each row builds a tag by hand. Scanning, loading marks,
// copying frames and rewriting the tag must end cleanly.
TEST(DsfTag, DamagedTagsFailCleanly) {
    // Entries of textLen + 5 bytes, with the terminator and the stamp. At 35 characters that is 40
    // bytes, so 150 of them take 6000.
    auto manyEntries = [](int n, size_t textLen) {
        std::vector<Bytes> e;
        for (int i = 0; i < n; ++i) e.push_back(markEntry(std::string(textLen, 'A' + i % 26), i));
        return markFrame(e);
    };
    Bytes longEntryFrame = markFrame({markEntry("MARK01", 1)});
    {
        // An entry whose text runs 50 characters before its terminator,
        // between two good ones.
        Bytes d(longEntryFrame.begin() + 10, longEntryFrame.end());
        Bytes bad(50, 'L');
        bad.push_back(0);
        append(bad, Bytes{0, 0, 0, 9});
        append(d, bad);
        append(d, markEntry("MARK02", 2000));
        longEntryFrame = frame("SYLT", d);
    }
    Bytes hugeMark = manyEntries(600, 35);  // 24000 bytes: more than the read buffer, more than 100 entries

    struct Case {
        const char *name;
        Bytes tagBytes;
        int scan;     // readID3v2Tag
        int entries;  // entries found (-1: not checked)
    } cases[] = {
        {"frame size past the tag",
         tag(3,
             [] {
                 Bytes f = frame("TIT2", latin1Text("x"));
                 // The frame holds 3 bytes of data, but its size now says 240.
                 f[7] = 0xF0;
                 return f;
             }()),
         -1, 0},
        {"frame size 0xFFFFFFFF",
         tag(3,
             [] {
                 Bytes f = frame("TIT2", latin1Text("x"));
                 // With the ten header bytes added, this size wraps around to 9 in 32 bits and
                 // would look small enough.
                 f[4] = f[5] = f[6] = f[7] = 0xFF;
                 return f;
             }()),
         -1, 0},
        {"zero-size frames",
         tag(3,
             [] {
                 Bytes f = frame("TIT2", {});
                 append(f, frame("SYLT", {}));
                 append(f, frame("TPE1", {}));
                 return f;
             }()),
         0, 0},
        {"tag size past the file", tagHeader(3, 0x0FFFFFFF), 0, 0},
        {"cut inside a frame header",
         [] {
             Bytes t = tag(3, frame("TIT2", latin1Text("abc")));
             // Leaves the tag header and 5 of the 10 bytes of the frame header, while the tag size
             // still promises the whole frame.
             t.resize(15);
             return t;
         }(),
         0, 0},
        {"more than 100 entries", tag(3, manyEntries(150, 35)), 0, 100},
        {"frame larger than the read buffer", tag(3, hugeMark), 0, 100},
        {"entry text too long", tag(3, longEntryFrame), 0, 2},
        {"entry without its stamp",
         tag(3,
             [] {
                 Bytes f = markFrame({markEntry("MARK01", 1)});
                 // Removes half of the four-byte stamp and lowers the frame size to match, so that
                 // the frame is consistent and just the last entry is incomplete.
                 f.resize(f.size() - 2);
                 f[7] -= 2;
                 return f;
             }()),
         0, 0},
        {"extended header 5 bytes", tag(3, Bytes{0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0}, 0x40), -1, 0},
        {"extended header past the tag", tag(3, Bytes{0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0}, 0x40), -1, 0},
        {"padding larger than the tag", tag(3, Bytes{0, 0, 0, 6, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0}, 0x40), -1, 0},
        {"extended header 16380 bytes",
         [] {
             // 0x3FFC is 16380. This extended header is accepted, unlike the one of 20000 bytes in
             // the test above.
             Bytes b{0, 0, 0x3F, 0xFC};
             append(b, Bytes(16380, 0));
             append(b, frame("TPE1", latin1Text("y")));
             return tag(3, b, 0x40);
         }(),
         0, 0},
        {"2.2 frame past the tag",
         tag(2,
             [] {
                 Bytes f = v22Frame("TT2", latin1Text("x"));
                 // Sets the top byte of the three-byte size, which gives more than 8 million.
                 // Version 2.2 ends the scan with 0 here, where 2.3 and 2.4 report -1.
                 f[3] = 0x7F;
                 return f;
             }()),
         0, 0},
        {"2.4 size not syncsafe",
         tag(4,
             [] {
                 Bytes f = frame("TIT2", latin1Text("x"), 4);
                 // A syncsafe byte has its top bit clear, so 0xFF cannot be part of a valid size.
                 f[7] = 0xFF;
                 return f;
             }()),
         -1, 0},
        {"UTF-16 odd length", tag(3, frame("TIT2", Bytes{1, 0xFF, 0xFE, 'a'})), 0, 0},
    };
    for (const Case &c : cases) {
        sxtest::TempDir dir;
        const std::string path = fileWithTag(dir, c.tagBytes);
        SCOPED_TRACE(c.name);
        gClass_DsfFile dsf;
        File f(path, "rb+");
        EXPECT_EQ(dsf.readID3v2Tag(f.fp), c.scan);
        if (c.entries >= 0) {
            EXPECT_EQ(dsf.markEntryCount(), static_cast<uint32_t>(c.entries));
        }
        // Loading marks reports success even where the scan above returned -1: a damaged tag must
        // not keep the audio from being opened.
        EXPECT_EQ(dsf.loadCueData(f.fp, 0, 4), 0);
        int32_t n = -1;
        gMarkList.getMarkCnt(4, &n);
        // The list ends at 99 marks, although a scan may find up to 100 entries.
        EXPECT_LE(n, 99);
        (void)dsf.copyID3v2TagToTemp(f.fp);
        // Whether the copy succeeded does not matter; the file must get a valid new tag in either
        // case.
        ASSERT_EQ(dsf.updateDataSize(f.fp, 8192, 32768), 0);
        f.close();
        Bytes b = sxtest::readAll(path);
        EXPECT_EQ(le64(b, 12), b.size());
        EXPECT_EQ(str(b, le64(b, 20), 4), std::string("ID3\x03", 4));
    }
}

// Random damage to a full tag (fixed seed): whatever the bytes say, every
// tag operation ends cleanly and the file can still be finalised.
TEST(DsfTag, RandomlyDamagedTagsNeverCrash) {
    Bytes fr = frame("TIT2", utf16Text(u"Title"));
    append(fr, frame("TYER", latin1Text("2020")));
    append(fr, markFrame({markEntry("MARK01      @fs=0000000000000100   ", 1),
                          markEntry("MARK02      @fs=0000000000000200   ", 2)}));
    append(fr, frame("TSSE", latin1Text("Tool")));
    sxtest::TempDir dir;
    const std::string path = fileWithTag(dir, tag(3, fr));
    const Bytes good = sxtest::readAll(path);
    const size_t at = le64(good, 20);
    uint32_t seed = 12345;
    // A linear congruential generator modulo 2^32. The low bits of such a generator repeat after
    // short periods, so the lowest 8 are dropped before the modulo operations below use them.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        const int flips = 1 + next() % 6;
        // Damage stays at or behind the start of the tag. Header and audio are intact, which is
        // why the update below has to succeed in every round.
        for (int i = 0; i < flips; ++i) b[at + next() % (b.size() - at)] = static_cast<uint8_t>(next());
        if (next() % 4 == 0) b[at + 3] = static_cast<uint8_t>(2 + next() % 3);  // another version
        // The cut comes last because it may remove the whole tag; the choice of an offset above
        // would then divide by zero.
        if (next() % 5 == 0) b.resize(at + next() % (b.size() - at));
        ASSERT_TRUE(sxtest::writeAll(path, b));
        gClass_DsfFile dsf;
        File f(path, "rb+");
        (void)dsf.readID3v2Tag(f.fp);
        ASSERT_LE(dsf.markEntryCount(), 100u);
        EXPECT_EQ(dsf.loadCueData(f.fp, 0, 5), 0);
        (void)dsf.copyID3v2TagToTemp(f.fp);
        // The round is printed because the fixed seed makes it repeatable: the same number leads
        // to the same bytes again.
        ASSERT_EQ(dsf.updateDataSize(f.fp, 8192, 32768), 0) << "round " << round;
    }
}
