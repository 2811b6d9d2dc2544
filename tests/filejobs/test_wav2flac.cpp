// The FLAC export job, checked with the reference decoder and metaflac.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "audiofile/jobs/flac2wav.h"
#include "audiofile/jobs/wav2flac.h"
#include "jobtestutil.h"
#include "tagrecord.h"
#include "wavwriter.h"

namespace {

using jobtest::Bytes;
using jobtest::q;

// The eight-byte PNG signature, then the length (13) and type of the IHDR chunk, with no chunk
// data behind it. That is enough to be recognised as PNG and to compare bytes, but it is not an
// image that could be shown.
const Bytes kPngHead = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'};
// A JPEG start (FF D8) followed by an APP1 marker (FF E1) and the Exif identifier, as opposed to
// the JFIF start tried in CheckPicMetadataReadsTheSignature.
const Bytes kExifHead = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0x00, 0x00, 0x01, 0x02};

// GoogleTest builds a new fixture for each test, so files and the progress value are not carried
// from one test to the next. Within one test they are, and several loops export to the same name
// again and again.
class Wav2Flac : public ::testing::Test {
protected:
    // Takes the source before the destination, the reverse of the job's own order. With abortFirst
    // the flag is already up when apply() starts, so an abort needs no second thread and no
    // timing.
    int exportFlac(const std::string &wav, const std::string &flac, tID3tagInfo *tag = nullptr,
                   bool abortFirst = false) {
        ClassWav2Flac job;
        std::atomic<bool> abort{abortFirst};
        // Reset before each export, so that a 100 read afterwards was reported by this run and not
        // by an earlier one.
        progress = -1;
        // The FLAC path comes first and the WAV second, although the WAV is the source here.
        // ClassFlac2Wav::apply takes them in the same order for the opposite direction.
        return job.apply(q(flac), q(wav), &abort, &progress, tag, nullptr);
    }

    // A short 16-bit stereo source for the metadata tests.
    std::string smallWav() {
        const std::string wav = dir.file("small.wav");
        // The 200 samples are interleaved over two channels, which makes 100 frames or 400 bytes
        // of audio.
        jobtest::writeWav(wav, 2, 16, 44100, jobtest::packInts(jobtest::intSamples(200, 16, 3), 16));
        return wav;
    }

    // Error output is merged into the result, so a metaflac failure shows up in the failed
    // comparison instead of as an empty string. The path stands in single quotes and must not
    // contain one itself.
    std::string metaflac(const std::string &args, const std::string &flac) {
        return sxtest::commandOutput("metaflac " + args + " '" + flac + "' 2>&1");
    }

    // The block types of metaflac --list, in file order.
    std::vector<std::string> blockTypes(const std::string &flac) {
        std::vector<std::string> types;
        std::istringstream in(metaflac("--list", flac));
        std::string line;
        bool blockStart = false;  // the line after "METADATA block #n" names the type
        while (std::getline(in, line)) {
            // A PICTURE block has a second line of this form for the kind of picture, such as "
            // type: 0 (Other)". Without the blockStart condition it would be listed as a block of
            // its own. From "  type: 1 (PADDING)" the text between the brackets, PADDING, is kept.
            if (blockStart && line.rfind("  type: ", 0) == 0)
                types.push_back(line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1));
            // Set after the test above, so that the flag speaks of the previous line when the next
            // one is read.
            blockStart = line.rfind("METADATA block #", 0) == 0;
        }
        return types;
    }

    sxtest::TempDir dir;
    // Written by the job through the pointer passed to apply(); -1 means nothing has been reported
    // yet.
    int progress = -1;
};

// Every sample comes back from the reference decoder as it went in.
TEST_F(Wav2Flac, RoundTripThroughTheReferenceDecoderIsExact) {
    struct Case {
        uint16_t channels, bits;
    };
    // With 3001 frames the last block holds 3001 - 2 * 1024 = 953, so the encoder's handling of an
    // incomplete block is covered for mono and stereo at both depths.
    for (const Case c : {Case{2, 16}, Case{2, 24}, Case{1, 16}, Case{1, 24}}) {
        const std::string name = std::to_string(c.channels) + "ch" + std::to_string(c.bits);
        const std::string wav = dir.file(name + ".wav"), flac = dir.file(name + ".flac");
        // 3001 frames: two full encoder blocks of 1024 and a short one.
        jobtest::writeWav(wav, c.channels, c.bits, 48000,
                          jobtest::packInts(jobtest::intSamples(3001 * c.channels, c.bits, c.bits), c.bits));
        ASSERT_EQ(exportFlac(wav, flac), kFlacJobOK) << name;
        EXPECT_EQ(progress, 100) << name;
        const std::string back = dir.file(name + "-back.wav");
        ASSERT_TRUE(jobtest::run("flac -s -d -f -o '" + back + "' '" + flac + "' 2>/dev/null")) << name;
        // Raw samples are compared, not the WAV files, because the two programs that wrote them
        // need not lay out their headers alike.
        EXPECT_EQ(jobtest::soxRaw(back, dir.file("b.raw")), jobtest::soxRaw(wav, dir.file("a.raw"))) << name;
        EXPECT_EQ(metaflac("--show-bps", flac), std::to_string(c.bits)) << name;
        EXPECT_EQ(metaflac("--show-channels", flac), std::to_string(c.channels)) << name;
        // FLAC counts samples per channel, so stereo gives 3001 as well and not 6002.
        EXPECT_EQ(metaflac("--show-total-samples", flac), "3001") << name;
    }
}

TEST_F(Wav2Flac, CommentsPictureAndPaddingInThatOrder) {
    ASSERT_TRUE(sxtest::writeAll(dir.file("art.png"), kPngHead));
    sxtest::TagRecord tag;
    tag.unsetDate();
    sxtest::TagRecord::set(tag.title, "Caf\xC3\xA9");
    sxtest::TagRecord::set(tag.album, "Record");
    sxtest::TagRecord::set(tag.artist, "Someone");
    sxtest::TagRecord::set(tag.genre, "Jazz");
    // Set to show that it is left out: the full tag listing compared below has no line for it.
    sxtest::TagRecord::set(tag.comment, "not written");
    // The record holds the path of the art, not its bytes; the job reads the file during the
    // export.
    sxtest::TagRecord::set(tag.picture, dir.file("art.png"));
    tag.info.hasPicture = 1;
    tag.info.trackNo = 7;
    tag.info.totalTracks = 12;
    tag.info.year = 2014;
    tag.info.month = 5;
    tag.info.day = 9;
    tag.info.hour = 10;
    tag.info.minute = 30;

    const std::string flac = dir.file("tags.flac");
    ASSERT_EQ(exportFlac(smallWav(), flac, &tag.info), kFlacJobOK);
    EXPECT_EQ(blockTypes(flac), (std::vector<std::string>{"STREAMINFO", "VORBIS_COMMENT", "PICTURE", "PADDING"}));
    const std::string list = metaflac("--list", flac);
    EXPECT_NE(list.find("MIME type: image/png"), std::string::npos) << list;
    // Padding has to be the last metadata block; its 4096 bytes leave room to edit tags later
    // without rewriting the audio.
    EXPECT_NE(list.find("type: 1 (PADDING)\n  is last: true\n  length: 4096"), std::string::npos) << list;
    // The whole listing is compared, so an extra, missing or reordered comment fails too. Numbers
    // are written without leading zeros: month 5 and day 9 give 2014-5-9.
    EXPECT_EQ(metaflac("--export-tags-to=-", flac),
              "TITLE=Caf\xC3\xA9\nALBUM=Record\nARTIST=Someone\nGENRE=Jazz\nTRACKNUMBER=7\nTRACKTOTAL=12\n"
              "ORIGDATE=2014-5-9\nORIGTIME=10:30");
    // Built from iterators because the art contains zero bytes; a C string would end at the ninth
    // byte.
    EXPECT_EQ(metaflac("--export-picture-to=-", flac), std::string(kPngHead.begin(), kPngHead.end()));
}

// Unset parts of a date get stand-ins; a date or time with nothing set is
// not written.
TEST_F(Wav2Flac, DateAndTimeComments) {
    struct Case {
        int year, month, day, hour, minute;
        const char *tags;
    };
    // A missing year becomes 2000 and a missing month 1, while a missing day is left off: year
    // 2014 alone gives 2014-1, day 3 alone gives 2000-1-3. For the time a missing hour or minute
    // becomes 0. Hour 0 with minute 0 counts as nothing set, so midnight yields no ORIGTIME.
    const Case cases[] = {
        {2014, 0, 0, -1, -1, "ORIGDATE=2014-1"}, {-1, 5, 0, -1, -1, "ORIGDATE=2000-5"},
        {-1, 0, 3, -1, -1, "ORIGDATE=2000-1-3"}, {-1, 0, 0, 0, 0, ""},
        {-1, 0, 0, -1, 30, "ORIGTIME=0:30"},     {-1, 0, 0, 5, -1, "ORIGTIME=5:0"},
    };
    const std::string wav = smallWav();
    for (const Case &c : cases) {
        sxtest::TagRecord tag;
        tag.info.year = c.year;
        tag.info.month = c.month;
        tag.info.day = c.day;
        tag.info.hour = c.hour;
        tag.info.minute = c.minute;
        const std::string flac = dir.file("date.flac");
        ASSERT_EQ(exportFlac(wav, flac, &tag.info), kFlacJobOK) << c.tags;
        EXPECT_EQ(metaflac("--export-tags-to=-", flac), c.tags);
    }
}

TEST_F(Wav2Flac, OnlyPngAndJpegArtBecomesAPicture) {
    ASSERT_TRUE(sxtest::writeAll(dir.file("a.png"), kPngHead));
    ASSERT_TRUE(sxtest::writeAll(dir.file("a.jpg"), kExifHead));
    // A GIF signature with a size of 1 by 1: a file that exists and is readable, but of a kind the
    // export does not embed.
    ASSERT_TRUE(sxtest::writeAll(dir.file("a.gif"), Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}));
    struct Case {
        const char *art;
        const char *mime;  // null: no PICTURE block
    };
    const std::string wav = smallWav();
    for (const Case &c : {Case{"a.png", "image/png"}, Case{"a.jpg", "image/jpeg"}, Case{"a.gif", nullptr},
                          Case{"missing.png", nullptr}}) {
        sxtest::TagRecord tag;
        sxtest::TagRecord::set(tag.picture, dir.file(c.art));
        // Set in every case, so that a missing PICTURE block can be put down to the art file and
        // not to the flag.
        tag.info.hasPicture = 1;
        const std::string flac = dir.file("art.flac");
        // Art that is unsuitable or absent costs the picture, not the export: the job still
        // reports success.
        ASSERT_EQ(exportFlac(wav, flac, &tag.info), kFlacJobOK) << c.art;
        if (c.mime) {
            EXPECT_EQ(blockTypes(flac),
                      (std::vector<std::string>{"STREAMINFO", "VORBIS_COMMENT", "PICTURE", "PADDING"}));
            EXPECT_NE(metaflac("--list", flac).find(std::string("MIME type: ") + c.mime), std::string::npos) << c.art;
        } else {
            EXPECT_EQ(blockTypes(flac), (std::vector<std::string>{"STREAMINFO", "VORBIS_COMMENT", "PADDING"})) << c.art;
        }
    }
}

// Sources the job does not take are refused before the destination is
// touched; an abort removes the stream it had begun.
TEST_F(Wav2Flac, RefusalsAndAbortLeaveNoNewFlac) {
    // The sources with a refused format each hold 100 whole frames, for example 800 / (2 * 4) for
    // the 32-bit ones and 600 / (3 * 2) for three channels. The refusal is therefore due to the
    // format and not to a truncated or empty data chunk. The last argument of writeWav tells float
    // (0) from integer (1).
    const std::string f32 = dir.file("f32.wav"), i32 = dir.file("i32.wav"), three = dir.file("three.wav");
    jobtest::writeWav(f32, 2, 32, 48000, Bytes(800, 0), 0);
    jobtest::writeWav(i32, 2, 32, 48000, Bytes(800, 0), 1);
    jobtest::writeWav(three, 3, 16, 48000, Bytes(600, 0));
    const std::string fast = dir.file("fast.wav");
    jobtest::writeWav(fast, 2, 16, 705600, Bytes(400, 0));
    ASSERT_TRUE(sxtest::writeAll(dir.file("text.wav"), Bytes(100, 'x')));
    const std::string good = smallWav();
    // No audio: a data chunk of size 0, and files cut right after the data
    // header (the handler's header and the plain 44-byte one) whose data size
    // still claims audio.
    const std::string empty = dir.file("empty.wav"), cut = dir.file("cut.wav"), cut44 = dir.file("cut44.wav");
    // Stereo at 24 bits is a layout the job accepts, which leaves the missing audio as the reason
    // to refuse.
    jobtest::writeWav(empty, 2, 24, 96000, Bytes());
    Bytes cutBytes = sxtest::readAll(good);
    // Drops the 400 bytes of audio behind the header, whose size field is left as it was.
    cutBytes.resize(32768);
    ASSERT_TRUE(sxtest::writeAll(cut, cutBytes));
    // Here the rate comes first and the channel count last, unlike writeWav. After the cut to 44
    // bytes the header still claims 800 bytes of audio.
    Bytes cut44Bytes = sxtest::wavFile(44100, 16, 2, Bytes(800, 1));
    cut44Bytes.resize(44);
    ASSERT_TRUE(sxtest::writeAll(cut44, cut44Bytes));

    struct Case {
        const char *what;
        std::string wav;
        bool abort;
        bool keepsOld;  // an existing destination survives
    };
    const Case cases[] = {
        {"32-bit float", f32, false, true},
        {"32-bit integer", i32, false, true},
        {"three channels", three, false, true},
        {"rate beyond FLAC's subset", fast, false, true},
        {"not a WAV", dir.file("text.wav"), false, true},
        {"data chunk of size 0", empty, false, true},
        {"cut after the data header", cut, false, true},
        {"plain header cut after the data header", cut44, false, true},
        {"missing WAV", dir.file("none.wav"), false, true},
        {"aborted", good, true, false},
    };
    for (const Case &c : cases) {
        const std::string flac = dir.file("out.flac");
        // Written anew for each case, because the aborted one and the removal further down leave
        // no file behind.
        ASSERT_TRUE(sxtest::writeAll(flac, Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(exportFlac(c.wav, flac, nullptr, c.abort), kFlacJobFailed) << c.what;
        // An abort is noticed after the destination has been opened for writing, so the old
        // content is already lost and the job removes the remains. A refusal comes before that
        // point.
        if (c.keepsOld)
            EXPECT_EQ(sxtest::readAll(flac), (Bytes{'o', 'l', 'd'})) << c.what;
        else
            EXPECT_FALSE(jobtest::exists(flac)) << c.what;
        // Without an old file, a refusal leaves none.
        std::filesystem::remove(flac);
        EXPECT_EQ(exportFlac(c.wav, flac, nullptr, c.abort), kFlacJobFailed) << c.what;
        EXPECT_FALSE(jobtest::exists(flac)) << c.what;
    }
}

// The picture file is shared by every file opened: a record that does not
// hold this file's art puts no picture into the stream, however valid the
// file at its path. Once the art of the last FLAC opened went into every
// later export.
TEST_F(Wav2Flac, PictureOnlyWhenTheRecordHoldsOne) {
    ASSERT_TRUE(sxtest::writeAll(dir.file("a.png"), kPngHead));
    const std::string wav = smallWav(), flac = dir.file("p.flac");
    // The two passes differ in the flag alone; path and art stay the same, so the flag must
    // decide.
    for (uint8_t has : {0, 1}) {
        sxtest::TagRecord tag;
        sxtest::TagRecord::set(tag.picture, dir.file("a.png"));
        tag.info.hasPicture = has;
        ASSERT_EQ(exportFlac(wav, flac, &tag.info), kFlacJobOK) << int(has);
        if (has) {
            EXPECT_EQ(blockTypes(flac),
                      (std::vector<std::string>{"STREAMINFO", "VORBIS_COMMENT", "PICTURE", "PADDING"}));
            // This is the kind of picture stored inside the block, not the block type.
            EXPECT_NE(metaflac("--list --block-type=PICTURE", flac).find("type: 0 (Other)"),
                      std::string::npos)
                << metaflac("--list --block-type=PICTURE", flac);
        } else {
            EXPECT_EQ(blockTypes(flac), (std::vector<std::string>{"STREAMINFO", "VORBIS_COMMENT", "PADDING"}));
        }
    }
}

// A plain round trip, FLAC -> open -> FLAC, keeps every tag the FLAC jobs
// carry: per tag the first stream carries its comment (metaflac), the import
// reads it back into the record, and the second stream carries the same
// comments; the picture comes back byte for byte. The comment and the
// seconds are carried in neither direction.
TEST_F(Wav2Flac, PlainRoundTripKeepsEveryTag) {
    ASSERT_TRUE(sxtest::writeAll(dir.file("art.png"), kPngHead));
    using Rec = sxtest::TagRecord;
    // One row is one trip: set fills the record to export, comments is what both streams must
    // list, and read checks the record the import filled.
    struct Row {
        const char *what;
        std::function<void(Rec &)> set;
        const char *comments;  // metaflac --export-tags-to=- of both streams
        std::function<bool(const Rec &)> read;
    };
    const std::string art = dir.file("art.png");
    // The title mixes two-byte and three-byte UTF-8 sequences: C3 A9 must come back as U+00E9 and
    // E5 A4 8F as U+590F in the record's UTF-16 text.
    const Row rows[] = {
        {"title", [](Rec &t) { Rec::set(t.title, "Caf\xC3\xA9 \xE5\xA4\x8F"); }, "TITLE=Caf\xC3\xA9 \xE5\xA4\x8F",
         [](const Rec &t) { return sxtest::s16(t.info.title) == u"Caf\u00e9 \u590f"; }},
        {"artist", [](Rec &t) { Rec::set(t.artist, "Someone"); }, "ARTIST=Someone",
         [](const Rec &t) { return sxtest::s16(t.info.artist) == u"Someone"; }},
        {"album", [](Rec &t) { Rec::set(t.album, "Record"); }, "ALBUM=Record",
         [](const Rec &t) { return sxtest::s16(t.info.album) == u"Record"; }},
        {"genre", [](Rec &t) { Rec::set(t.genre, "Jazz"); }, "GENRE=Jazz",
         [](const Rec &t) { return sxtest::s16(t.info.genre) == u"Jazz"; }},
        {"comment", [](Rec &t) { Rec::set(t.comment, "Liner note"); }, "",
         [](const Rec &t) { return sxtest::s16(t.info.comment).empty(); }},
        {"track and total",
         [](Rec &t) {
             t.info.trackNo = 4;
             t.info.totalTracks = 12;
         },
         "TRACKNUMBER=4\nTRACKTOTAL=12", [](const Rec &t) { return t.info.trackNo == 4 && t.info.totalTracks == 12; }},
        {"track without a total", [](Rec &t) { t.info.trackNo = 4; }, "TRACKNUMBER=4",
         [](const Rec &t) { return t.info.trackNo == 4 && t.info.totalTracks == 0; }},
        {"date",
         [](Rec &t) {
             t.info.year = 2024;
             t.info.month = 5;
             t.info.day = 17;
         },
         "ORIGDATE=2024-5-17", [](const Rec &t) { return t.info.year == 2024 && t.info.month == 5 && t.info.day == 17; }},
        {"time",
         [](Rec &t) {
             t.info.hour = 9;
             t.info.minute = 5;
             // Lost on the way: ORIGTIME has hour and minute only, and the check after the import
             // does not look at the seconds.
             t.info.second = 30;
         },
         "ORIGTIME=9:5", [](const Rec &t) { return t.info.hour == 9 && t.info.minute == 5; }},
        {"picture",
         [&](Rec &t) {
             Rec::set(t.picture, art);
             t.info.hasPicture = 1;
         },
         "", [&](const Rec &t) { return t.info.hasPicture == 1 && sxtest::readAll(dir.file("opened.png")) == kPngHead; }},
    };
    const std::string wav = smallWav();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Rec want;
        // Rows that set no date or time expect no ORIGDATE or ORIGTIME, so both records start with
        // these unset.
        want.unsetDate();
        row.set(want);
        const std::string a = dir.file("a.flac"), b = dir.file("b.flac");
        ASSERT_EQ(exportFlac(wav, a, &want.info), kFlacJobOK);
        EXPECT_EQ(metaflac("--export-tags-to=-", a), row.comments);

        Rec opened;
        opened.unsetDate();
        // Removed so that art left by an earlier row cannot pass for art this import wrote.
        std::filesystem::remove(dir.file("opened.png"));
        // For the import this path is an output: the embedded picture is written there, and the
        // second export reads it from the same place.
        Rec::set(opened.picture, dir.file("opened.png"));
        ClassFlac2Wav import;
        std::atomic<bool> abort{false};
        int importProgress = 0;
        tFlacFileInfo info{};
        ASSERT_EQ(import.apply(q(a), q(dir.file("a.wav")), &abort, &importProgress, &opened.info, &info), kFlacJobOK);
        EXPECT_TRUE(row.read(opened));

        // The audio again comes from the original WAV; it is the tags that have gone through the
        // import. Sample accuracy is covered by the reference decoder test.
        ASSERT_EQ(exportFlac(wav, b, &opened.info), kFlacJobOK);
        EXPECT_EQ(metaflac("--export-tags-to=-", b), row.comments);
        // Decided by the record first exported, not by the reopened one, so a picture lost in the
        // import fails here instead of moving the check to the other branch.
        if (want.info.hasPicture) {
            EXPECT_EQ(metaflac("--export-picture-to=-", b), std::string(kPngHead.begin(), kPngHead.end()));
        } else {
            EXPECT_EQ(blockTypes(b), (std::vector<std::string>{"STREAMINFO", "VORBIS_COMMENT", "PADDING"}));
        }
    }
}

TEST(Wav2FlacArt, CheckPicMetadataReadsTheSignature) {
    sxtest::TempDir dir;
    struct Case {
        Bytes head;
        int rc;
        tPicFileType type;
    };
    // JPEG is recognised by its first marker: E0 and E1 pass, DB does not. Three bytes of the PNG
    // signature are too few, and an empty file is an error like any other unknown start.
    const Case cases[] = {
        {kPngHead, 0, kPicFilePNG},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, 0, kPicFileJPEG},
        {kExifHead, 0, kPicFileJPEG},
        {{0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43}, -1, kPicFileNone},  // a JPEG start the check does not know
        {{0x89, 0x50, 0x4E}, -1, kPicFileNone},
        {{}, -1, kPicFileNone},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sxtest::writeAll(dir.file("p"), c.head));
        sxtest::File f(dir.file("p"), "rb");
        // Starts as PNG so that the failing cases prove the function sets kPicFileNone itself and
        // does not leave the caller's value standing.
        tPicFileType type = kPicFilePNG;
        EXPECT_EQ(checkPicMetadata(f.fp, &type), c.rc);
        EXPECT_EQ(type, c.type);
    }
}

}  // namespace
