// The resource bundle as the program sees it: linking sx_resources alone must
// make every picture, style sheet, page and the font available at the paths
// and sizes the windows use, and keep out what the program names but the
// bundle must not hold.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>

#include <set>
#include <string>
#include <vector>

namespace {

// One row of the picture list: the full resource path and the exact pixel size. The sizes are
// compared for equality, and the path is also the key when the bundle is searched for pictures
// that are not listed.
struct Expected {
    QString path;
    int width;
    int height;
};

// The list is checked in both directions, so it must be complete: a row without a picture fails
// the load, and a picture without a row is reported as unexpected. Adding, renaming or resizing a
// picture in the bundle therefore needs a change here too.
std::vector<Expected> expectedPictures() {
    std::vector<Expected> e;
    const QString P = ":/resources2/parts/";
    // add takes a whole path with its extension, while addAll appends ".png" itself. The stem
    // "volume" with the suffixes "_off" and "_on" gives volume_off.png and volume_on.png, both of
    // the one size.
    auto add = [&](const QString &path, int w, int h) { e.push_back({path, w, h}); };
    auto addAll = [&](const QString &stem, const QStringList &suffixes, int w, int h) {
        for (const QString &s : suffixes) add(stem + s + ".png", w, h);
    };

    // style-sheet buttons
    addAll(P + "SetPoint-button", {"_off", "_on", "_disable"}, 110, 23);
    add(P + "blackButton.png", 52, 25);
    addAll(P + "button_control-panel", {"_off", "_on", "_disable"}, 50, 27);
    addAll(P + "scrol_p", {"_off", "_on", "_disable"}, 16, 16);
    addAll(P + "scrol_m", {"_off", "_on", "_disable"}, 16, 16);
    add(P + "grayDownArrow.png", 10, 6);
    addAll(P + "checkBox", {"_off", "_on", "_off_disable", "_on_disable"}, 13, 13);
    addAll(P + "Operation-play", {"_off", "_on", "_off-on", "_onon", "_disable"}, 45, 35);
    addAll(P + "Operation-stop", {"_off", "_on", "_disable"}, 33, 34);
    addAll(P + "Operation-top", {"_off", "_on", "_disable"}, 52, 36);
    addAll(P + "Operation-rec", {"_off", "_on", "_off-on", "_onon", "_disable"}, 32, 32);
    // Three stems by four suffixes, twelve pictures. Resource paths are case-sensitive, so the
    // capitals in "-OFF" matter next to the "_off" used elsewhere.
    for (const char *b : {"mute", "solo", "rec"}) addAll(P + b, {"-OFF", "-ON", "-OFF-holdOn", "-ON-holdOn"}, 84, 27);
    for (const char *b : {"edit_rec", "edit_solo", "edit_mute"}) add(P + b + "-OFF.png", 21, 21);

    // lamps and switches
    for (const char *l : {"EQ_button", "FX_button", "FXsend_button"}) addAll(P + l, {"-on", "-off"}, 84, 31);
    add(P + "reverb_button-off.png", 84, 31);
    add(P + "stereoMode.png", 80, 22);
    add(P + "multiTrack.png", 80, 22);
    add(P + "vsaOff.png", 99, 99);
    add(P + "vsaOn.png", 99, 99);
    // The QString around the prefix is needed: two plain C strings cannot be joined with +. These
    // pictures lie under a second root, which is why the search of the bundle walks two roots.
    for (const char *l : {"oscOn", "oscOff", "eqOn", "eqOff"}) add(QString(":/jpgData/") + l + ".png", 91, 71);
    add(":/jpgData/inMoniOn.png", 101, 61);
    add(":/jpgData/inMoniOff.png", 101, 61);

    // equaliser window
    addAll(P + "button", {"-ON", "-ON_disable", "-OFF_disable"}, 85, 25);
    for (const char *t : {"Peak", "Shelf", "LF"})
        addAll(P + "TYPE-" + t, {"_on", "_off", "_on_disable", "_off_disable"}, 45, 35);
    addAll(P + "Area", {"_on", "_off"}, 56, 17);
    addAll(P + "Dial", {"_on", "_off"}, 64, 64);
    add(P + "Dial_point.png", 11, 11);
    // Four bands by three states, each in two sizes, gives 24 pictures; the "@2x" one has exactly
    // twice the width and height.
    for (int band = 1; band <= 4; ++band)
        for (const char *st : {"-off", "-on", "-onon"}) {
            const QString stem = P + QString("point_eq_%1").arg(band) + st;
            add(stem + ".png", 24, 24);
            add(stem + "@2x.png", 48, 48);
        }
    // The range has to end at 8: the picture for channel 9 is among the paths that must be absent.
    for (int ch = 5; ch <= 8; ++ch) add(P + QString("point_ch%1.png").arg(ch), 24, 24);

    // faders
    addAll(P + "volume", {"_off", "_on"}, 16, 16);
    add(":/resources2/bg/faderBack.png", 31, 141);
    add(":/resources2/bg/panBack.png", 61, 20);

    // track view: 1x and ten further ratios, the 2.25 cursor named without "x"
    struct Ratio {
        // The handle and the cursor carry separate suffixes because the two names do not agree at
        // every ratio.
        const char *handle, *cursor;
        double q;
    };
    const Ratio ratios[] = {
        {"", "", 1},       {"@1.25x", "@1.25x", 1.25}, {"@1.5x", "@1.5x", 1.5}, {"@1.75x", "@1.75x", 1.75},
        {"@2x", "@2x", 2}, {"@2.25x", "@2.25", 2.25},  {"@2.5x", "@2.5x", 2.5}, {"@2.75x", "@2.75x", 2.75},
        {"@3x", "@3x", 3}, {"@3.5x", "@3.5x", 3.5},    {"@4x", "@4x", 4}};
    for (const Ratio &r : ratios) {
        // The cast to int loses nothing here: the ratios are whole quarters, which a double holds
        // exactly, and 20, 12 and 184 all divide by 4. At 2.75 the handle is 55 square and the
        // cursor 33 by 506. A ratio such as 1.1 would bring truncation into play.
        const int hs = int(20 * r.q);
        add(P + "point_BlueFlat_off" + r.handle + ".png", hs, hs);
        add(P + "point_BlueFlat_on" + r.handle + ".png", hs, hs);
        add(P + "playCursor" + r.cursor + ".png", int(12 * r.q), int(184 * r.q));
    }

    add(P + "piano.png", 32, 35);
    add(P + "mic.png", 32, 32);
    add(P + "NoPhoto.png", 128, 128);
    add(":/resources2/icons/icon_over.png", 32, 32);

    // Paths with "/bg/" in them are excused from the alpha channel check; everything else in the
    // list must have one.
    add(":/resources2/bg/mainWindow_back.png", 800, 600);
    add(":/resources2/bg/EQ_back.png", 800, 600);
    add(":/resources2/bg/Sonvex_splash.png", 600, 444);
    add(":/resources2/bg/about_back.png", 380, 144);
    add(":/resources2/bg/Export_back.png", 540, 441);
    add(":/resources2/bg/Combine_back.png", 540, 409);
    return e;
}

// Named by the program, deliberately not in the bundle.
const char *const kAbsent[] = {
    ":/resources2/parts/monitor_button-on.png",
    ":/resources2/parts/monitor_button-off.png",
    ":/resources2/parts/testno.png",
    ":/resources2/parts/testok.png",
    ":/resources2/parts/testng.png",
    ":/resources2/parts/totalok.png",
    ":/resources2/parts/totalng.png",
    ":/resources2/table/tonalithTest.json",
    ":/resources2/parts/point_ch9.png",
    ":/resources2/parts/point_ch32.png",
    ":/resources2/bg_ZOLT/ZOLT_main_back.png",
    ":/resources2/bg_ZOLT/ZOLT_about_back.png",
    ":/resources2/bg_ZOLT/ZOLT_Combine_back.png",
};

// Bare names, to which the test adds the folder and ".qss". Two of them, "default" and
// "timelineTrackSplitter", have no row in the table of class sheets further down, so their
// selectors are not held to one class.
const char *const kSheets[] = {
    "setpointbutton",    "blackButton",   "blackComboBox",   "snxPlayButton", "snxStopButton",
    "snxZeroPlayButton", "snxRecButton",  "whiteButton",     "zoomInButton",  "zoomOutButton",
    "snxMuteButton",     "snxSoloButton", "snxRecArmButton", "default",       "timelineTrackSplitter",
};

// A file that cannot be opened and an empty file both come back as an empty array. Callers must
// check for content, or a missing resource would look like one with nothing wrong in it.
QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

TEST(ResourceBundle, EveryNamedPictureLoadsAtItsSize) {
    const std::vector<Expected> expected = expectedPictures();
    for (const Expected &e : expected) {
        const QImage img(e.path);
        // A null image ends the test at once, since its size of 0 by 0 would only add misleading
        // size errors.
        ASSERT_FALSE(img.isNull()) << qPrintable(e.path);
        EXPECT_EQ(img.width(), e.width) << qPrintable(e.path);
        EXPECT_EQ(img.height(), e.height) << qPrintable(e.path);
        EXPECT_TRUE(img.hasAlphaChannel() || e.path.contains("/bg/")) << qPrintable(e.path);
    }
    // Nothing else is drawn: a picture in the bundle but not in the list above
    // is a misspelt name that no window would ever open.
    std::set<QString> names;
    // The set drops repeated paths, so a row listed twice does not upset the count at the end.
    for (const Expected &e : expected) names.insert(e.path);
    int seen = 0;
    for (const char *root : {":/resources2", ":/jpgData"}) {
        // The filter lets only PNG files through, so style sheets, pages and the font do not count
        // as unexpected.
        QDirIterator it(root, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_TRUE(names.count(path)) << "unexpected picture " << qPrintable(path);
            ++seen;
        }
    }
    // With every path found already checked against the set, equal counts mean that the walk met
    // each listed picture.
    EXPECT_EQ(seen, int(names.size()));
}

TEST(ResourceBundle, NamedButAbsentResourcesStayOut) {
    for (const char *path : kAbsent) EXPECT_FALSE(QFile::exists(path)) << path;
    EXPECT_TRUE(QImage(":/resources2/parts/monitor_button-off.png").isNull());
}

TEST(ResourceBundle, PathWithoutSlashAfterColonNamesTheSameResource) {
    const QImage a(":resources2/parts/point_ch6.png");
    const QImage b(":/resources2/parts/point_ch6.png");
    // Needed before the comparison, because two null images compare equal and a path that failed
    // in both forms would pass.
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a, b);
}

TEST(ResourceBundle, DisabledPicturesAreGreyerThanTheirNormalOnes) {
    // mean saturation over opaque pixels
    auto saturation = [](const QString &path) {
        // One fixed format gives every picture an alpha value per pixel, whatever format it was
        // stored in.
        const QImage img = QImage(path).convertToFormat(QImage::Format_ARGB32);
        double sum = 0;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Transparent and soft edge pixels are left out, as their colour hardly shows but
                // would shift the mean.
                if (c.alpha() > 200) {
                    sum += c.hsvSaturationF();
                    ++n;
                }
            }
        // Without an opaque pixel the mean would be a division by zero, so 0 stands in for it.
        return n ? sum / n : 0.0;
    };
    const std::pair<const char *, const char *> pairs[] = {
        {":/resources2/parts/SetPoint-button_off.png", ":/resources2/parts/SetPoint-button_disable.png"},
        {":/resources2/parts/Operation-play_off.png", ":/resources2/parts/Operation-play_disable.png"},
        {":/resources2/parts/TYPE-Peak_on.png", ":/resources2/parts/TYPE-Peak_on_disable.png"},
        {":/resources2/parts/button-ON.png", ":/resources2/parts/button-ON_disable.png"},
        {":/resources2/parts/checkBox_on.png", ":/resources2/parts/checkBox_on_disable.png"},
    };
    // If the normal picture averages 0.6, the disabled one must stay below 0.3. The comparison is
    // strict, so a normal picture with no saturation at all fails.
    for (const auto &pr : pairs) EXPECT_LT(saturation(pr.second), 0.5 * saturation(pr.first)) << pr.second;
}

TEST(ResourceBundle, StyleSheetsAreLatin1AndNameOnlyBundledPictures) {
    // Captures what stands between "url(" and ")" when it starts with a colon:
    // url(:/resources2/parts/mic.png) yields :/resources2/parts/mic.png. A quoted path does not
    // match and so is not checked.
    const QRegularExpression url("url\\((:[^)]*)\\)");
    for (const char *name : kSheets) {
        const QString path = QString(":/resources2/qss/%1.qss").arg(name);
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(path);
        // The cast matters where char is signed: there a byte such as 0xE9 is negative and would
        // pass as less than 0x80.
        for (char c : bytes)
            EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << qPrintable(path) << " has a non-ASCII byte";
        const QString sheet = QString::fromLatin1(bytes);
        auto m = url.globalMatch(sheet);
        while (m.hasNext()) {
            const QString pic = m.next().captured(1);
            EXPECT_FALSE(QImage(pic).isNull()) << qPrintable(path) << " names " << qPrintable(pic);
        }
    }
}

TEST(ResourceBundle, ClassSheetsSelectOnlyTheirOwnClass) {
    // Sheet name, then the class its selectors must start with. They differ only in the first row,
    // by case.
    const std::pair<const char *, const char *> own[] = {
        {"setpointbutton", "setPointButton"},   {"blackButton", "blackButton"},
        {"blackComboBox", "blackComboBox"},     {"snxPlayButton", "snxPlayButton"},
        {"snxStopButton", "snxStopButton"},     {"snxZeroPlayButton", "snxZeroPlayButton"},
        {"snxRecButton", "snxRecButton"},       {"whiteButton", "whiteButton"},
        {"zoomInButton", "zoomInButton"},       {"zoomOutButton", "zoomOutButton"},
        {"snxMuteButton", "snxMuteButton"},     {"snxSoloButton", "snxSoloButton"},
        {"snxRecArmButton", "snxRecArmButton"},
    };
    // every selector: the text before each "{", split at ","
    const QRegularExpression block("([^{}]*)\\{[^}]*\\}");
    for (const auto &o : own) {
        const QString sheet = QString::fromLatin1(readAll(QString(":/resources2/qss/%1.qss").arg(o.first)));
        auto m = block.globalMatch(sheet);
        int rules = 0;
        while (m.hasNext()) {
            for (const QString &sel : m.next().captured(1).split(',')) {
                // Only the start is compared, so a state or a descendant after the class name is
                // accepted. A comment placed before a selector becomes part of the captured text
                // and fails the check.
                EXPECT_TRUE(sel.trimmed().startsWith(o.second)) << o.first << ": " << qPrintable(sel.trimmed());
                ++rules;
            }
        }
        // Guards against an empty pass: a sheet that is missing or has no rules would never enter
        // the loops.
        EXPECT_GT(rules, 0) << o.first;
    }
}

TEST(ResourceBundle, DefaultSheetHoldsTheFontPlaceholderAndTheFontRegisters) {
    const QString sheet = QString::fromLatin1(readAll(":/resources2/qss/default.qss"));
    EXPECT_TRUE(sheet.contains("DEFAULT-FONT"));

    const int id = QFontDatabase::addApplicationFont(":/resources2/font/ipagp.ttf");
    // Ids count from 0, and -1 reports a font that could not be loaded.
    ASSERT_GE(id, 0);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    ASSERT_FALSE(families.isEmpty());
    EXPECT_FALSE(families.first().isEmpty());
    QFontDatabase::removeApplicationFont(id);
}

TEST(ResourceBundle, LicencePageIndexLeadsToEveryNoticeWithItsText) {
    // Decoded as UTF-8, unlike the sheets, because the page holds Japanese text that is looked for
    // below.
    const QString page = QString::fromUtf8(readAll(":/resources2/html/license.html"));
    ASSERT_FALSE(page.isEmpty());
    // an index of anchors, each leading to its section; which libraries need
    // a notice is checked against the built files in the app tests
    const QRegularExpression link("href=\"#([a-z]+)\"");
    QStringList targets;
    auto m = link.globalMatch(page);
    while (m.hasNext()) targets << m.next().captured(1);
    ASSERT_GE(targets.size(), 2);
    // removeDuplicates returns how many entries it took out, so 0 means that no section is linked
    // twice.
    EXPECT_EQ(targets.removeDuplicates(), 0);
    // A link to "#abc" needs name="abc" somewhere in the page, or it would lead nowhere.
    for (const QString &t : targets) EXPECT_TRUE(page.contains("name=\"" + t + "\"")) << qPrintable(t);
    EXPECT_TRUE(page.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(page.contains("Version 3, 29 June 2007"));
    EXPECT_TRUE(page.contains("IPA Font License Agreement v1.0"));
    EXPECT_TRUE(page.contains(QString::fromUtf8("IPAフォントライセンスv1.0")));
}
