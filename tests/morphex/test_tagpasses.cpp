// Tags through conversions: a tag read from one output and handed to the
// next job must come out as it went in, in every format that can hold it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "audiogen.h"
#include "dsftagfixture.h"
#include "morphex/morphexapi.h"
#include "morphextestutil.h"
#include "support/tagrecord.h"

using namespace mxtest;

namespace {

using TagRec = sxtest::TagRecord;

// Encoding 1 text with the byte-order mark of the given order.
std::vector<uint8_t> utf16Text(const std::u16string &s, bool bigEndian) {
    std::vector<uint8_t> d = {1};
    d.push_back(bigEndian ? 0xFE : 0xFF);
    d.push_back(bigEndian ? 0xFF : 0xFE);
    for (char16_t c : s) {
        const uint8_t lo = static_cast<uint8_t>(c), hi = static_cast<uint8_t>(c >> 8);
        d.push_back(bigEndian ? hi : lo);
        d.push_back(bigEndian ? lo : hi);
    }
    return d;
}

std::u16string text(const std::vector<wchar16> &v) {
    std::u16string s;
    for (wchar16 c : v) {
        if (c == 0) break;
        s.push_back(static_cast<char16_t>(c));
    }
    return s;
}

int loadTag(const std::string &path, TagRec &t) {
    std::vector<int16_t> u = sxtest::u16(path);
    return id3tagInformation(kId3tagLoad, 127, reinterpret_cast<const wchar16 *>(u.data()), &t.info);
}

// One export of src to dst (type 2 DSF, 3 DSDIFF) at DSD64 with the tag
// read from src, as the export window hands it on.
void pass(const std::string &src, const std::string &dst, uint32_t type, TagRec &tag) {
    Options o;
    o.src = src;
    o.dst = dst;
    o.type = type;
    o.rate = 2822400;
    o.bits = 1;
    o.tag = &tag.info;
    int r = 0;
    capture([&] { r = runJob(o, nullptr); });
    ASSERT_EQ(r, 0) << dst;
}

const std::u16string kJapanese = u"\u590F\u306E\u6D77 \u30C6\u30B9\u30C8";  // not Latin-1
const std::u16string kLatin = u"Caf\u00E9 Ensemble";

}  // namespace

// UTF-16 texts of either byte order are read without their byte-order mark.
TEST(TagPasses, Utf16TextsAreReadWithoutTheirByteOrderMark) {
    sxtest::TempDir dir;
    const std::string f = dir.file("t.dsf");
    sxtest::writeAll(
        f, dsffix::withTag(dsffix::dsfFile(), dsffix::tag(3, {dsffix::frame("TIT2", utf16Text(kJapanese, false)),
                                                              dsffix::frame("TPE1", utf16Text(kLatin, true))})));
    TagRec t;
    ASSERT_EQ(loadTag(f, t), 0);
    EXPECT_EQ(text(t.title), kJapanese);
    EXPECT_EQ(text(t.artist), kLatin);
}

// DSF -> DSF -> DSDIFF -> DSF: the texts stay as they are wherever the
// format holds them; DSDIFF holds Latin-1 only, so a title beyond it is
// left empty there (and stays empty after), while a Latin-1 artist keeps
// every character and its byte count.
TEST(TagPasses, TextsSurviveRepeatedExports) {
    sxtest::TempDir dir;
    const std::string a = dir.file("a.dsf");
    std::vector<uint8_t> src =
        sxgen::dsf(2822400, {std::vector<uint8_t>(8192, 0x69), std::vector<uint8_t>(8192, 0x96)});
    sxtest::writeAll(a, dsffix::withTag(src, dsffix::tag(3, {dsffix::frame("TIT2", utf16Text(kJapanese, false)),
                                                             dsffix::frame("TPE1", utf16Text(kLatin, false))})));
    TagRec ta;
    ASSERT_EQ(loadTag(a, ta), 0);

    // Twice through DSF: unchanged, no mark piled up in front.
    std::string from = a;
    TagRec *carry = &ta;
    TagRec tb, tc;
    TagRec *next[2] = {&tb, &tc};
    for (int i = 0; i < 2; ++i) {
        const std::string to = dir.file("p" + std::to_string(i) + ".dsf");
        pass(from, to, 2, *carry);
        ASSERT_EQ(loadTag(to, *next[i]), 0);
        EXPECT_EQ(text(next[i]->title), kJapanese) << i;
        EXPECT_EQ(text(next[i]->artist), kLatin) << i;
        from = to;
        carry = next[i];
    }

    // To DSDIFF: the title cannot be held; the artist is Latin-1 text with
    // its byte count.
    const std::string d = dir.file("d.dff");
    pass(from, d, 3, *carry);
    const std::vector<uint8_t> dff = sxtest::readAll(d);
    const std::string diar = "DIAR";
    auto at = std::search(dff.begin(), dff.end(), diar.begin(), diar.end());
    ASSERT_NE(at, dff.end());
    const size_t p = size_t(at - dff.begin());
    EXPECT_EQ(dsffix::getBE32(&dff[p + 12]), kLatin.size());
    EXPECT_EQ(std::string(dff.begin() + long(p + 16), dff.begin() + long(p + 16 + kLatin.size())), "Caf\xE9 Ensemble");
    const std::string diti = "DITI";
    EXPECT_EQ(std::search(dff.begin(), dff.end(), diti.begin(), diti.end()), dff.end());
    TagRec td;
    ASSERT_EQ(loadTag(d, td), 0);
    EXPECT_EQ(text(td.title), u"");
    EXPECT_EQ(text(td.artist), kLatin);

    // And back to DSF.
    const std::string e = dir.file("e.dsf");
    pass(d, e, 2, td);
    TagRec te;
    ASSERT_EQ(loadTag(e, te), 0);
    EXPECT_EQ(text(te.title), u"");
    EXPECT_EQ(text(te.artist), kLatin);
}

// A plain round trip (open, export to the same format with the tag read
// from the file) keeps every tag the format can hold, as the library reads
// it back: DSF holds them all (the time to the minute), DSDIFF only the
// title and the artist, WAV none (its tag cannot be read back at all).
TEST(TagPasses, PlainRoundTripsKeepEveryTagTheFormatHolds) {
    sxtest::TempDir dir;
    std::vector<uint8_t> png(600, 0x22);
    std::memcpy(png.data(), "\x89PNG\r\n\x1a\n", 8);
    const std::string art = dir.file("art.png");
    sxtest::writeAll(art, png);

    enum Held { kNone = 0, kDsf = 1, kDff = 2 };
    struct Row {
        const char *what;
        std::function<void(TagRec &)> set;
        std::function<bool(const TagRec &)> kept;  // the read-back record holds what set gave
        int held;                                  // formats that hold it
    };
    const Row rows[] = {
        {"title", [](TagRec &t) { TagRec::set(t.title, "Caf\xC3\xA9 \xE5\xA4\x8F"); },
         [](const TagRec &t) { return text(t.title) == u"Caf\u00E9 \u590F"; }, kDsf},
        {"Latin-1 title", [](TagRec &t) { TagRec::set(t.title, "Caf\xC3\xA9"); },
         [](const TagRec &t) { return text(t.title) == u"Caf\u00E9"; }, kDsf | kDff},
        {"artist", [](TagRec &t) { TagRec::set(t.artist, "Someone"); },
         [](const TagRec &t) { return text(t.artist) == u"Someone"; }, kDsf | kDff},
        {"album", [](TagRec &t) { TagRec::set(t.album, "Record"); },
         [](const TagRec &t) { return text(t.album) == u"Record"; }, kDsf},
        {"genre", [](TagRec &t) { TagRec::set(t.genre, "Jazz"); },
         [](const TagRec &t) { return text(t.genre) == u"Jazz"; }, kDsf},
        {"comment", [](TagRec &t) { TagRec::set(t.comment, "Note"); },
         [](const TagRec &t) { return text(t.comment) == u"Note"; }, kDsf},
        {"track and total",
         [](TagRec &t) {
             t.info.trackNo = 4;
             t.info.totalTracks = 12;
         },
         [](const TagRec &t) { return t.info.trackNo == 4 && t.info.totalTracks == 12; }, kDsf},
        {"track without a total", [](TagRec &t) { t.info.trackNo = 4; },
         [](const TagRec &t) { return t.info.trackNo == 4; }, kDsf},
        {"date",
         [](TagRec &t) {
             t.info.year = 2024;
             t.info.month = 5;
             t.info.day = 17;
         },
         [](const TagRec &t) { return t.info.year == 2024 && t.info.month == 5 && t.info.day == 17; }, kDsf},
        {"time",
         [](TagRec &t) {
             t.info.hour = 9;
             t.info.minute = 5;
         },
         [](const TagRec &t) { return t.info.hour == 9 && t.info.minute == 5; }, kDsf},
        {"picture",
         [&](TagRec &t) {
             TagRec::set(t.picture, art);
             t.info.hasPicture = 1;
         },
         [&](const TagRec &t) {
             return t.info.hasPicture == 1 && sxtest::readAll(dir.file("got.png")) == png;
         },
         kDsf},
    };
    struct Format {
        uint32_t type;
        const char *ext;
        int held;
    } formats[] = {{2, "dsf", kDsf}, {3, "dff", kDff}, {0, "wav", kNone}};

    const std::string base = wavSource(dir, "base.wav", 24, 1, 441);
    int n = 0;
    for (const Format &f : formats) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(f.ext) + ": " + row.what);
            const std::string tag = std::to_string(n++);
            TagRec want;
            want.unsetDate();
            row.set(want);
            Options o;
            o.src = base;
            o.dst = dir.file("a" + tag + "." + f.ext);
            o.type = f.type;
            o.rate = f.type == 0 ? 44100 : 2822400;
            o.bits = f.type == 0 ? 24 : 1;
            o.tag = &want.info;
            int r = 0;
            capture([&] { r = runJob(o, nullptr); });
            ASSERT_EQ(r, 0);

            // Open the file, export it to its own format with what was read.
            TagRec opened;
            opened.unsetDate();
            TagRec::set(opened.picture, dir.file("opened.png"));
            const int lr = loadTag(o.dst, opened);
            const std::string again = dir.file("b" + tag + "." + f.ext);
            o.src = o.dst;
            o.dst = again;
            o.tag = &opened.info;
            capture([&] { r = runJob(o, nullptr); });
            ASSERT_EQ(r, 0);

            TagRec got;
            got.unsetDate();
            std::filesystem::remove(dir.file("got.png"));
            TagRec::set(got.picture, dir.file("got.png"));
            const int gr = loadTag(again, got);
            const bool held = (row.held & f.held) != 0;
            if (f.held == kNone) {
                EXPECT_EQ(lr, -37);
                EXPECT_EQ(gr, -37);
                continue;
            }
            // A file left with nothing its format can hold may have no tag
            // to read at all (DSDIFF writes no empty chunk).
            if (gr != 0) {
                EXPECT_FALSE(held) << gr;
                continue;
            }
            EXPECT_EQ(row.kept(got), held);
        }
    }
}
