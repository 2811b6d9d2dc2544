// The device lists', device boot's, play-rate choice's and monitor volume's
// own logic, without a window or a device: devices presented under chosen
// names and rate sets.
#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>

#include "app/devicelists.h"
#include "app/monitorvolume.h"
#include "widgets/faders.h"

namespace {

// The constructor puts "None" in each row because a row matches a device by prefix, and an empty
// name would match every device. "None" also counts as free for deviceLists_registerDopRow, so a
// fresh object acts as a settings table with nothing learned yet.
struct tUserRows {
    tDopDevItem rows[kSettingsDopRows];
    tUserRows() {
        for (tDopDevItem &r : rows) r = {QStringLiteral("None"), false};
    }
};

// Looks the name up in the built-in table and the user's rows together. The default argument holds
// only "None" rows, so such a call shows what the built-in table alone decides. The temporary
// lives until the call returns, which is long enough for the row pointer passed on.
tDopLookup lookup(const char *name, const tUserRows &user = tUserRows()) {
    return deviceLists_dopLookup(QString::fromLatin1(name), gDopDevList, kDopDevListRows, user.rows);
}

// Order and duplicates are kept, so comparing the result with a wanted list also checks the
// position of each rate and how often it is listed.
QStringList texts(const QVector<int> &rates) {
    QStringList out;
    for (int r : rates) out << playRates_text(r);
    return out;
}

}  // namespace

TEST(DeviceLists, PlaceholderSelectionAndSavedEntries) {
    // The argument here counts devices, without the placeholder, whereas
    // deviceLists_initialSelection below counts list entries including it.
    EXPECT_EQ(deviceLists_placeholder(0), QStringLiteral("(No Device)"));
    EXPECT_EQ(deviceLists_placeholder(1), QStringLiteral("(Select Device...)"));
    EXPECT_EQ(deviceLists_placeholder(2), QStringLiteral("(Select Device...)"));
    // Placeholder alone, one device, two devices.
    EXPECT_EQ(deviceLists_initialSelection(1), 0);
    // Two entries are the placeholder and one device, so index 1 selects that device unasked. With
    // three entries the choice is left to the user and index 0 stays selected.
    EXPECT_EQ(deviceLists_initialSelection(2), 1);
    EXPECT_EQ(deviceLists_initialSelection(3), 0);

    // Entry 0 is the placeholder, so the 0 returned for a name that is not found selects "(Select
    // Device...)" and no device.
    const QStringList entries = {QStringLiteral("(Select Device...)"), QStringLiteral("Studio Out"),
                                 QStringLiteral("Desk DAC")};
    EXPECT_EQ(deviceLists_findEntry(entries, QStringLiteral("Desk DAC")), 2);
    EXPECT_EQ(deviceLists_findEntry(entries, QStringLiteral("desk dac")), 0);  // case counts
    EXPECT_EQ(deviceLists_findEntry(entries, QStringLiteral("Desk")), 0);      // whole text
    EXPECT_EQ(deviceLists_findEntry(entries, QString()), 0);

    // The comparison goes position by position: the same names swapped count as a change, because
    // a list index stands for a particular device.
    const QStringList kept = {QStringLiteral("A"), QStringLiteral("B")};
    EXPECT_TRUE(deviceLists_sameOutputs(kept, {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(deviceLists_sameOutputs(kept, {QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_FALSE(deviceLists_sameOutputs(kept, {QStringLiteral("A")}));
    EXPECT_FALSE(deviceLists_sameOutputs(kept, {QStringLiteral("A"), QStringLiteral("b")}));
}

TEST(DeviceLists, DopLookupMatchesRowsAsPrefixesOfTheWholeName) {
    // With no matching row the answer is dop true and known false, so an unknown device is still
    // offered DoP. A matching row sets known and supplies its own dop value.
    struct Case {
        const char *name;
        bool dop, known;
    };
    const Case cases[] = {
        // The maker's device sits below shorter rows; it must still be found.
        {"ZOLT USB AUDIO DEVICE", true, true},
        {"ZOLT USB AUDIO DEVICE 2", true, true},
        {"ZOLT USB HS ASYNC AUDIO DEVICE", false, true},
        {"KV-P1 (Core Audio)", false, true},
        {"KV-P5 Pro", true, true},
        {"Scarlett 2i2 USB", false, true},
        {"Clarett", false, true},
        {"OPPO HA-2", true, true},
        // Case-sensitive, and a row longer than the name never matches.
        {"scarlett 2i2", true, false},
        {"PHA", true, false},
        {"Studio Out", true, false},
        {"", true, false},
    };
    for (const Case &c : cases) {
        const tDopLookup r = lookup(c.name);
        EXPECT_EQ(r.dop, c.dop) << c.name;
        EXPECT_EQ(r.known, c.known) << c.name;
    }

    // A learned row overrides the table, and an empty one (a settings file
    // cut short) matches every device.
    tUserRows user;
    // "ZOLT USB AUDIO" is a prefix of the device's full name, so this row matches and its false
    // beats the built-in table's true. It sits in row 3 behind three "None" rows, so a free row
    // must not end the search.
    user.rows[3] = {QStringLiteral("ZOLT USB AUDIO"), false};
    EXPECT_FALSE(lookup("ZOLT USB AUDIO DEVICE", user).dop);
    EXPECT_TRUE(lookup("ZOLT USB AUDIO DEVICE", user).known);
    tUserRows cut;
    // The same device gave dop true and known false in the cases above; the empty prefix turns
    // both answers round.
    cut.rows[0] = {QString(), false};
    EXPECT_TRUE(lookup("Studio Out", cut).known);
    EXPECT_FALSE(lookup("Studio Out", cut).dop);
}

TEST(DeviceLists, LearnedRowsTakeTheFirstFreeRow) {
    tUserRows user;
    user.rows[0] = {QStringLiteral("Desk DAC"), true};
    // "true" is one of the names that mark a row as free, so this row is overwritten even though
    // it is not blank. Row 0 holds a real name and must survive.
    user.rows[1] = {QStringLiteral("true"), true};
    ASSERT_TRUE(deviceLists_registerDopRow(user.rows, QStringLiteral("Studio Out"), false));
    EXPECT_EQ(user.rows[1].name, QStringLiteral("Studio Out"));
    EXPECT_FALSE(user.rows[1].dop);
    EXPECT_EQ(user.rows[0].name, QStringLiteral("Desk DAC"));
    // Names are not looked for: the same device can be stored twice.
    ASSERT_TRUE(deviceLists_registerDopRow(user.rows, QStringLiteral("Studio Out"), true));
    // Row 1 was filled by the first call, so the second entry for the same device lands in row 2
    // and leaves the earlier answer in place.
    EXPECT_EQ(user.rows[2].name, QStringLiteral("Studio Out"));

    for (const char *free : {"", "false", "true", "NONE", "None"})
        EXPECT_TRUE(deviceLists_isFreeDopRow({QString::fromLatin1(free), false})) << free;
    // The free names are compared with case: "None" and "NONE" are free, but "none" is taken for a
    // device name and its row is never reused.
    EXPECT_FALSE(deviceLists_isFreeDopRow({QStringLiteral("none"), false}));

    // All ten taken: nothing stored.
    tUserRows full;
    for (int i = 0; i < kSettingsDopRows; ++i) full.rows[i] = {QStringLiteral("Dev %1").arg(i), false};
    EXPECT_FALSE(deviceLists_registerDopRow(full.rows, QStringLiteral("New"), true));
    // A full table is reported by the false return alone; no older row may be pushed out to make
    // room.
    for (int i = 0; i < kSettingsDopRows; ++i) EXPECT_EQ(full.rows[i].name, QStringLiteral("Dev %1").arg(i));
}

TEST(PlayRates, TextsAndValues) {
    const QVector<int> all = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                              384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};
    // The MHz texts cut digits off instead of rounding: 11289600 reads "11.2MHz" and 22579200
    // reads "22.5MHz".
    const QStringList want = {"44.1kHz", "48kHz",    "88.2kHz", "96kHz",  "176.4kHz", "192kHz",  "352.8kHz",
                              "384kHz",  "705.6kHz", "768kHz",  "2.8MHz", "5.6MHz",   "11.2MHz", "22.5MHz"};
    EXPECT_EQ(texts(all), want);
    // The text has lost digits, so the way back must yield the exact rate: "2.8MHz" has to give
    // 2822400, not the 2800000 its digits spell.
    for (int r : all) EXPECT_EQ(playRates_fromText(playRates_text(r)), r);
    // 0 means that the text names no rate. "AUTO", "(offline)" and a misspelt unit all give it, so
    // a caller cannot tell them apart by the value.
    EXPECT_EQ(playRates_fromText(QStringLiteral("AUTO")), 0);
    EXPECT_EQ(playRates_fromText(QStringLiteral("(offline)")), 0);
    EXPECT_EQ(playRates_fromText(QStringLiteral("96KHz")), 0);
    // A rate outside the table has an empty text and no substitute; playRates_build likewise
    // leaves such rates out of its lists.
    EXPECT_TRUE(playRates_text(32000).isEmpty());
}

TEST(PlayRates, ListsPerDevice) {
    struct Case {
        const char *what;
        // The device's rates are taken in the order given, and that order matters: 352.8 and 705.6
        // kHz are listed if DoP is offered or if 384 or 768 kHz respectively came before them.
        QVector<int> device;
        // These are the last three arguments of playRates_build in order. DoP entries need both
        // offer and dop, while offer alone keeps 352.8 and 705.6 kHz. native only takes the 11.2
        // MHz DoP entry away.
        bool offer, dop, native;
        QStringList want;
        bool dsd;
    };
    // DoP carries DSD at a sixteenth of its rate, so the 176.4, 352.8 and 705.6 kHz in this list
    // are what allow the 2.8, 5.6 and 11.2 MHz entries.
    const QVector<int> hiRes = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
    const Case cases[] = {
        {"352.8 kHz without 384 kHz is not listed",
         {44100, 176400, 352800},
         false,
         false,
         false,
         {"44.1kHz", "176.4kHz"},
         false},
        {"352.8 kHz after 384 kHz follows it",
         {44100, 384000, 352800},
         false,
         false,
         false,
         {"44.1kHz", "384kHz", "352.8kHz"},
         false},
        {"352.8 kHz before 384 kHz with DoP offered comes first",
         {352800, 384000},
         true,
         false,
         false,
         {"352.8kHz", "384kHz"},
         false},
        {"352.8 kHz before 384 kHz without DoP offered is lost",
         {352800, 384000},
         false,
         false,
         false,
         {"384kHz"},
         false},
        {"705.6 and 768 kHz alike", {768000, 705600}, false, false, false, {"768kHz", "705.6kHz"}, false},
        {"a DoP device adds the DSD rates",
         hiRes,
         true,
         true,
         false,
         {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz", "705.6kHz", "768kHz",
          "2.8MHz", "5.6MHz", "11.2MHz"},
         true},
        {"a device known not to pass DoP adds none",
         hiRes,
         true,
         false,
         false,
         {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz", "705.6kHz", "768kHz"},
         false},
        {"DoP not offered (the PCM answer) adds none",
         hiRes,
         false,
         true,
         false,
         {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "384kHz", "768kHz"},
         false},
        {"the native device gets no DoP 11.2 MHz",
         hiRes,
         true,
         true,
         true,
         {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz", "705.6kHz", "768kHz",
          "2.8MHz", "5.6MHz"},
         true},
        // A device of both kinds: its own DSD rates, then the DoP entries of
        // the same rates under the same texts.
        {"a DoP device with DSD rates of its own lists them twice",
         hiRes + QVector<int>{2822400, 5644800, 11289600, 22579200},
         true,
         true,
         false,
         {"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "352.8kHz", "384kHz", "705.6kHz", "768kHz",
          "2.8MHz", "5.6MHz", "11.2MHz", "22.5MHz", "2.8MHz", "5.6MHz", "11.2MHz"},
         true},
        {"native DSD rates are listed as they are",
         {44100, 2822400, 11289600, 22579200},
         false,
         false,
         false,
         {"44.1kHz", "2.8MHz", "11.2MHz", "22.5MHz"},
         true},
        {"unknown rates are skipped", {8000, 32000, 44100, 64000}, true, true, false, {"44.1kHz"}, false},
        {"no rates", {}, true, true, false, {}, false},
    };
    for (const Case &c : cases) {
        const tPlayRateList list = playRates_build(c.device, c.offer, c.dop, c.native);
        EXPECT_EQ(texts(list.rates), c.want) << c.what;
        // The flag tells whether the finished list holds a DSD rate, from the device itself or
        // through DoP. A DoP device with only 44.1 kHz therefore leaves it false.
        EXPECT_EQ(list.dsd, c.dsd) << c.what;
    }
}

TEST(PlayRates, FitAndAutomaticChoice) {
    // The lists run upwards, so the "last entry" that both functions fall back on is also the
    // highest rate here.
    const QVector<int> upTo192 = {44100, 48000, 88200, 96000, 176400, 192000};
    struct Fit {
        int rate;
        QVector<int> device;
        int want;
    };
    // The wanted rate is halved until the device has it: 2822400 goes through 1411200, 705600 and
    // 352800 to 176400. If no step fits, the last entry is taken, and with an empty list the base
    // rate of the family, 44100 or 48000.
    const Fit fits[] = {
        {176400, {48000, 96000, 192000}, 192000},  // none of 176.4, 88.2, 44.1: the last entry
        {176400, upTo192, 176400},
        {352800, upTo192, 176400},
        {2822400, upTo192, 176400},
        {96000, {44100}, 44100},  // halving stops after the first value below 88.2 kHz
        {192000, {44100, 48000}, 48000},
        {176400, {}, 44100},  // empty list: the family's base rate
        {192000, {}, 48000},
        {44100, {}, 44100},
        {22050, {}, 44100},  // below 44.1 kHz: nothing tried
        {22050, upTo192, 192000},
    };
    for (const Fit &f : fits) EXPECT_EQ(playRates_fit(f.rate, f.device), f.want) << f.rate;

    // This list ends in a DSD rate, so a PCM file that falls back on the last entry must step over
    // it: 384000 gives 192000, not 2822400.
    const QVector<int> dop = {44100, 48000, 88200, 96000, 176400, 192000, 2822400};
    struct Auto {
        int fileRate;
        QVector<int> device;
        int want;
    };
    // The choice is the first entry at or above the file's rate, so 50000 skips 48000 and takes
    // 88200. Unlike playRates_fit, an empty list gives 44100 even for a file of the 48 kHz family.
    const Auto autos[] = {
        {0, upTo192, 44100},  // no file
        {96000, {}, 44100},   // no list
        {96000, upTo192, 96000},
        {2822400, dop, 2822400},
        {384000, upTo192, 192000},           // nothing at or above: the last entry
        {384000, dop, 192000},               // ... but never a DSD entry for PCM
        {2822400, upTo192, 192000},          // a DSD file without DSD entries: the last
        {96000, {2822400, 5644800}, 44100},  // a PCM file on a DSD-only list
        {5644800, {2822400, 5644800}, 5644800},
        {50000, upTo192, 88200},
    };
    for (const Auto &a : autos) EXPECT_EQ(playRates_autoChoice(a.fileRate, a.device), a.want) << a.fileRate;
}

TEST(MonitorVolume, LevelsLabelsAndTheFader) {
    struct Case {
        int dB;
        double kept;
        const char *label;
    };
    // -99 is the lowest level kept as it is. From -100 down the level becomes -300 and is shown as
    // "-inf dB", so -100 and -120 end up the same.
    const Case cases[] = {
        {0, 0.0, "0 dB"},          {-99, -99.0, "-99 dB"}, {-100, -300.0, "-inf dB"},
        {-120, -300.0, "-inf dB"}, {6, 6.0, "6 dB"},
    };
    for (const Case &c : cases) {
        const tMonitorVolume v = monitorVolume_fromLevel(c.dB);
        EXPECT_EQ(v.db, c.kept) << c.dB;
        EXPECT_EQ(v.label, QString::fromLatin1(c.label)) << c.dB;
    }
    // A position right of the table's 0 dB end reads 0 dB.
    tFaderVolEntry table[kFaderVolEntries];
    faderMakeVolTable(200, table);
    EXPECT_EQ(faderLevelAtPosition(table, 10000), 0);
}

TEST(MonitorVolume, DsdPurity) {
    bool eqOn = false;
    tPEQ master;
    // The equaliser only points at its master switch, so eqOn must outlive it, and changing eqOn
    // below takes effect without touching master.
    master.allOn = &eqOn;
    // 0 dB, equaliser off, one track, the device at the file's rate.
    EXPECT_TRUE(monitorVolume_dsdPure(&master, 0.0, 2822400, 2822400, 1));
    // Only exactly 0 dB is pure: a boost rules it out just as silence at -300 does.
    EXPECT_FALSE(monitorVolume_dsdPure(&master, 1.0, 2822400, 2822400, 1));
    EXPECT_FALSE(monitorVolume_dsdPure(&master, -300.0, 2822400, 2822400, 1));
    EXPECT_FALSE(monitorVolume_dsdPure(&master, 0.0, 2822400, 2822400, 2));
    EXPECT_FALSE(monitorVolume_dsdPure(&master, 0.0, 5644800, 2822400, 1));
    // Bands on while the equaliser is off: still pure; on with a band: not.
    master.band[1].mBandOn = true;
    // A band counts only when both its own switch and the master switch are on, so each of the two
    // is turned off once while the other is on.
    EXPECT_TRUE(monitorVolume_dsdPure(&master, 0.0, 2822400, 2822400, 1));
    eqOn = true;
    EXPECT_FALSE(monitorVolume_dsdPure(&master, 0.0, 2822400, 2822400, 1));
    master.band[1].mBandOn = false;
    EXPECT_TRUE(monitorVolume_dsdPure(&master, 0.0, 2822400, 2822400, 1));
    // No equaliser record counts as an equaliser that is off. The rates are only compared with
    // each other, so equal PCM rates pass too, and whether the file is DSD is not checked here.
    EXPECT_TRUE(monitorVolume_dsdPure(nullptr, 0.0, 44100, 44100, 1));
}
