// The combine window against the built conversion library: accepting and
// refusing files, the refusals of "COMBINE", both modes run to the end and
// their files checked from outside, failures, the overwrite question and
// the three faults mended here (a destination that is a source, the
// output's permissions, "COMBINE" while a job runs).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>

#include "editing/dialogcombine.h"
#include "editing/labelcombine.h"
#include "editingtestutil.h"
#include "filejobs/jobtestutil.h"
#include "morphex/audiogen.h"
#include "tools.h"
#include "wavwriter.h"
#include "widgets/snxprogressdialog.h"

namespace {

using edtest::MessageBoxes;
using edtest::q;
namespace fs = std::filesystem;

// Builds interleaved samples that climb by step and wrap before 30000, so they fit 16-bit words as
// well as 24-bit ones. With from 1 and step 3, index 9999 gives 29998 and index 10000 gives 30001
// % 30000 = 1. The remainder keeps the sign of the sum, so a negative start stays negative until
// the ramp passes zero. Here n counts values over all channels, not frames.
std::vector<int32_t> ramp(size_t n, int32_t from, int32_t step) {
    std::vector<int32_t> v(n);
    // The index is widened to 64 bits first, so the product is taken in 64 bits and the narrowing
    // cast sees only the remainder.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>((from + step * static_cast<int64_t>(i)) % 30000);
    return v;
}

// Asks soxi for one header value of a file, such as the frame count with -s. The path stands in
// single quotes, so it must not hold one itself. Error output is thrown away, and a failure then
// shows up as a mismatch in the caller's comparison.
std::string soxi(const std::string &option, const std::string &path) {
    return sxtest::commandOutput("soxi " + option + " '" + path + "' 2>/dev/null");
}

// Drops a list of URLs on a widget the way a desktop drag does: the drag
// enters first, and only a widget that took it receives the drop.
void dropOn(QWidget *area, const QList<QUrl> &urls) {
    // Both events point at this object without owning it, so it has to live until the drop has
    // been delivered.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once instead of queueing, so when this function returns the widget has
    // handled the drop and the tests can look at the boxes straight away.
    QApplication::sendEvent(area, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
}

// Gives each test its own folder, made the current one, and a freshly built window. The current
// folder, the library path and the two chooser functions are shared by the whole process, which is
// why they are set up or put back around every test.
class CombineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is static and outlives a window, so it is set before each window is built. A
        // test that ran earlier with another path then has no effect here.
        DialogCombine::setLibraryPath(edtest::builtLibrary());
        mOldCurrent = QDir::currentPath();
        QDir::setCurrent(q(dir.path()));
        dlg = std::make_unique<DialogCombine>();
        dlg->setDestination(nullptr);
        dlg->show();
        // A fatal failure in SetUp keeps the test body from running, while TearDown still runs and
        // puts the shared state back.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void TearDown() override {
        // The window goes first, while its folder still exists and is still the current one.
        dlg.reset();
        // This leaves the test's folder before the fixture, and dir with it, is destroyed.
        QDir::setCurrent(mOldCurrent);
        DialogCombine::sGetOpenFileName = mOpenFile;
        DialogCombine::sGetExistingDirectory = mOpenDir;
    }

    template <class T>
    T *child(const char *name) {
        // The search covers nested children and needs both the object name and the type to fit. A
        // miss is reported with the name before the null pointer goes back to the caller, so a
        // renamed widget can be told from the log.
        T *w = dlg->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    labelCombine *head() { return child<labelCombine>("label_HeadName"); }
    labelCombine *tail() { return child<labelCombine>("label_TailName"); }
    QString text(const char *label) { return child<QLabel>(label)->text(); }
    QLineEdit *field(const char *name) { return child<QLineEdit>(name); }
    // Mode 0 puts the tail after the head, mode 1 makes two mono files the left and right
    // channels. Qt signals an index change only when the index differs, so setting the present
    // mode again does not empty the sides.
    void setMode(int mode) { child<QComboBox>("comboBox")->setCurrentIndex(mode); }

    std::string file(const std::string &name) { return dir.file(name); }
    // Writes the file, replacing one of the same name, and returns its full path. The samples are
    // interleaved: 2000 values make 1000 stereo frames or 2000 mono ones.
    std::string wav(const std::string &name, uint32_t rate, int bits, int channels, const std::vector<int32_t> &s) {
        EXPECT_TRUE(sxtest::writeAll(file(name), sxgen::wav(rate, bits, channels, s)));
        return file(name);
    }

    void drop(QWidget *area, const std::string &path) { dropOn(area, {QUrl::fromLocalFile(q(path))}); }

    // click() runs the connected slots before it returns, so a refusal is already recorded by
    // then. The result of a job arrives later through the event loop, which is what combineAndWait
    // is for.
    void combine() { child<QPushButton>("pushButton")->click(); }
    // Runs a combine and waits for its result box; the box's text.
    QString combineAndWait(MessageBoxes &boxes) {
        combine();
        EXPECT_TRUE(boxes.waitFor(QStringLiteral("Combine Files"))) << boxes.list();
        // Takes the first box with that title and passes over others, such as the overwrite
        // question. A second combine with the same recorder needs boxes.clear() first, or the
        // earlier result would be found again.
        for (const auto &b : boxes.seen())
            if (b.title == QStringLiteral("Combine Files")) return b.text;
        return QString();
    }

    sxtest::TempDir dir;
    std::unique_ptr<DialogCombine> dlg;

private:
    QString mOldCurrent;
    // These initialisers run when the fixture object is built, before SetUp and before a test puts
    // its own function in, so they hold the real choosers for TearDown to restore.
    DialogCombine::tOpenFileNameFunc mOpenFile = DialogCombine::sGetOpenFileName;
    DialogCombine::tExistingDirectoryFunc mOpenDir = DialogCombine::sGetExistingDirectory;
};

}  // namespace

TEST_F(CombineWindow, AcceptedFilesNameTheCombinedFile) {
    MessageBoxes boxes;
    const auto s = ramp(2000, 1, 3);
    drop(head(), wav("a.b.wav", 44100, 16, 2, s));
    // The tail differs from the head in bit length and channels and is still taken without a box:
    // a chosen file is checked by itself, and the pair is compared only on COMBINE.
    drop(tail(), wav("c.wav", 44100, 24, 1, s));
    EXPECT_TRUE(boxes.seen().empty()) << boxes.list();
    EXPECT_EQ(head()->text(), QStringLiteral("a.b.wav"));
    EXPECT_EQ(text("label_HeadFreq"), QStringLiteral("44.1kHz"));
    EXPECT_EQ(text("label_HeadBit"), QStringLiteral("16bit"));
    EXPECT_EQ(text("label_HeadCh"), QStringLiteral("STEREO"));
    EXPECT_EQ(tail()->text(), QStringLiteral("c.wav"));
    EXPECT_EQ(text("label_TailBit"), QStringLiteral("24bit"));
    EXPECT_EQ(text("label_TailCh"), QStringLiteral("MONO"));
    EXPECT_EQ(field("plainTextEditDir")->text(), q(dir.path()));
    // The name is the head's stem without its inner dot, an underscore and the tail's stem: "a.b"
    // and "c" give "ab_c".
    EXPECT_EQ(field("plainTextEditFile")->text(), QStringLiteral("ab_c"));
    EXPECT_EQ(field("plainTextEditFileType")->text(), QStringLiteral(".wav"));

    // A head named in upper case keeps its type's case.
    drop(head(), wav("x.WAV", 44100, 16, 2, s));
    EXPECT_EQ(field("plainTextEditFile")->text(), QStringLiteral("x_c"));
    EXPECT_EQ(field("plainTextEditFileType")->text(), QStringLiteral(".WAV"));

    // Only file lists are taken.
    QMimeData files, plain;
    files.setUrls({QUrl::fromLocalFile(q(file("c.wav")))});
    plain.setText(QStringLiteral("c.wav"));
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    // No drop follows here, as the test only asks whether the label takes the drag.
    QApplication::sendEvent(tail(), &enterFiles);
    QApplication::sendEvent(tail(), &enterText);
    EXPECT_TRUE(enterFiles.isAccepted());
    EXPECT_FALSE(enterText.isAccepted());
}

TEST_F(CombineWindow, RefusedFilesLeaveTheEarlierFileInPlace) {
    MessageBoxes boxes;
    drop(head(), wav("a.wav", 44100, 16, 2, ramp(2000, 1, 3)));
    ASSERT_TRUE(sxtest::writeAll(file("garbage.wav"), std::vector<uint8_t>(300, 0x41)));
    ASSERT_TRUE(sxtest::writeAll(file("song.flac"), std::vector<uint8_t>(300, 0x41)));
    // These two are well-formed WAV files at 16 times and at half of 44100 Hz, so the rate is the
    // one reason left to refuse them.
    wav("fast.wav", 705600, 16, 2, ramp(2000, 1, 3));
    wav("slow.wav", 22050, 16, 2, ramp(2000, 1, 3));

    struct Row {
        std::string path;
        const char *title;
        const char *message;
    };
    const Row rows[] = {
        {file("song.flac"), "Cannot Open", "song.flac\nUnsupported audio file."},
        {file("garbage.wav"), "Cannot Open", "garbage.wav\nUnsupported audio file."},
        {file("missing.dsf"), "Cannot Open", "missing.dsf\nUnsupported audio file."},
        {file("fast.wav"), "Cannot Open", "Unsupported sampling frequency."},
        {file("slow.wav"), "Cannot Open", "Unsupported sampling frequency."},
    };
    // Each row is dropped on a head that already holds a.wav. One box must appear, and the name
    // and rate of a.wav must still be shown afterwards.
    for (const Row &r : rows) {
        boxes.clear();
        drop(head(), r.path);
        // Fatal, because the lines below index the first box.
        ASSERT_EQ(boxes.seen().size(), 1u) << r.path << "\n" << boxes.list();
        EXPECT_EQ(boxes.seen()[0].title, QString::fromLatin1(r.title));
        EXPECT_EQ(boxes.seen()[0].text, QString::fromLatin1(r.message));
        EXPECT_EQ(head()->text(), QStringLiteral("a.wav")) << r.path;
        EXPECT_EQ(text("label_HeadFreq"), QStringLiteral("44.1kHz"));
    }

    // Drops that carry no local file do nothing.
    boxes.clear();
    dropOn(head(), {});
    // A web address has no local path, so it is passed over silently instead of being reported as
    // a file that cannot be opened.
    dropOn(head(), {QUrl(QStringLiteral("https://example.org/a.wav"))});
    EXPECT_TRUE(boxes.seen().empty()) << boxes.list();
    EXPECT_EQ(head()->text(), QStringLiteral("a.wav"));
}

TEST_F(CombineWindow, SelectButtonsAndTheFolderButton) {
    MessageBoxes boxes;
    fs::create_directories(file("in"));
    fs::create_directories(file("out"));
    static std::string chosen;
    static QString caption, filter;
    // Stands in for the system's file chooser, so the click runs through to the end without a
    // user. TearDown puts the real one back.
    DialogCombine::sGetOpenFileName = [](QWidget *, const QString &c, const QString &, const QString &f) {
        caption = c;
        filter = f;
        return q(chosen);
    };
    chosen = wav("in/h.wav", 96000, 24, 2, ramp(600, 1, 3));
    child<QPushButton>("pushButtonSelectHead")->click();
    EXPECT_EQ(caption, QStringLiteral("Select Audio File"));
    EXPECT_EQ(filter, QStringLiteral("Supported files (*.wav *.dsf *.dff);;All files (*.*)"));
    EXPECT_EQ(head()->text(), QStringLiteral("h.wav"));
    EXPECT_EQ(text("label_HeadFreq"), QStringLiteral("96kHz"));
    EXPECT_EQ(QDir::currentPath(), q(file("in")));  // the chosen file's folder

    // Cancelled: nothing changes.
    chosen.clear();
    child<QPushButton>("pushButtonSelectTail")->click();
    EXPECT_TRUE(tail()->text().isEmpty());
    EXPECT_TRUE(boxes.seen().empty()) << boxes.list();

    // The folder button sets the folder and the current folder; the name
    // stays as the name rule made it.
    const QString nameBefore = field("plainTextEditFile")->text();
    DialogCombine::sGetExistingDirectory = [](QWidget *, const QString &c, const QString &, QFileDialog::Options o) {
        EXPECT_EQ(c, QStringLiteral("Select Folder to Export"));
        EXPECT_TRUE(o & QFileDialog::ShowDirsOnly);
        EXPECT_TRUE(o & QFileDialog::DontResolveSymlinks);
        // The current folder is "in" by now, set by the head chosen above, so this answers with
        // ".../in/../out". The roundabout spelling separates the two results below: the field
        // shows the text as given, while the current folder comes back resolved to ".../out".
        return QDir::currentPath() + QStringLiteral("/../out");
    };
    child<QPushButton>("pushSelDir")->click();
    EXPECT_EQ(field("plainTextEditDir")->text(), q(file("in")) + QStringLiteral("/../out"));
    EXPECT_EQ(QDir::currentPath(), q(file("out")));
    EXPECT_EQ(field("plainTextEditFile")->text(), nameBefore);
}

TEST_F(CombineWindow, CombineRefusesMissingAndMismatchedFiles) {
    MessageBoxes boxes;
    // Presses COMBINE and returns the text of the one warning it must raise. The checks are EXPECT
    // and not ASSERT because a lambda that returns a value cannot use the fatal kind, so an empty
    // list is caught by hand before it is indexed.
    auto refusal = [&] {
        boxes.clear();
        combine();
        EXPECT_EQ(boxes.seen().size(), 1u) << boxes.list();
        if (boxes.seen().empty()) return QString();
        EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        return boxes.seen()[0].text;
    };
    // Both missing sides are named in one box, the head's line first.
    EXPECT_EQ(refusal(), QStringLiteral("The head file has not been selected.\nThe tail file has not been selected."));
    setMode(1);
    EXPECT_EQ(refusal(), QStringLiteral("The L-ch file has not been selected.\nThe R-ch file has not been selected."));
    setMode(0);

    // A WAV head and a DSF tail at other rates: the format alone.
    drop(head(), wav("a.wav", 44100, 16, 2, ramp(2000, 1, 3)));
    ASSERT_TRUE(
        sxtest::writeAll(file("t.dsf"), sxgen::dsf(2822400, {sxgen::noiseBytes(5000, 1), sxgen::noiseBytes(5000, 2)})));
    // The rates are 44100 and 2822400 Hz and the bit lengths 16 and 1, yet only the format is
    // named below: once the formats differ, the other values are not compared.
    drop(tail(), file("t.dsf"));
    EXPECT_EQ(refusal(), QStringLiteral("File formats of two files do not match."));

    // Now both files are WAV, so the later comparisons count, and their messages gather in one
    // box: 44100 against 48000 Hz, then 16 against 24 bits.
    drop(tail(), wav("t.wav", 48000, 24, 2, ramp(2000, 1, 3)));
    EXPECT_EQ(refusal(),
              QStringLiteral("Sampling frequencies of two files do not match.\nBit length of two files do not match."));

    // Two mono files: a stereo file is refused on either side and that side
    // counts as not chosen.
    setMode(1);
    EXPECT_EQ(text("labelHeadFile"), QStringLiteral("Mono File 1(L)"));
    EXPECT_EQ(text("labelCombined"), QStringLiteral("Output Stereo File"));
    EXPECT_TRUE(head()->text().isEmpty());
    EXPECT_TRUE(text("label_TailFreq").isEmpty());
    drop(head(), wav("l.wav", 44100, 16, 1, ramp(2000, 1, 3)));
    boxes.clear();
    // a.wav is the stereo file written earlier in this test. Its rate matches the left file, so
    // its channel count alone gets it refused.
    drop(tail(), file("a.wav"));
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("The selected file is not monaural."));
    EXPECT_TRUE(tail()->text().isEmpty());
    EXPECT_TRUE(text("label_TailCh").isEmpty());
    // Only the right side is named, which shows that the refused drop did not disturb the left
    // one.
    EXPECT_EQ(refusal(), QStringLiteral("The R-ch file has not been selected."));

    // Switching back empties both sides again.
    setMode(0);
    EXPECT_EQ(text("labelHeadFile"), QStringLiteral("Head File"));
    EXPECT_EQ(refusal(), QStringLiteral("The head file has not been selected.\nThe tail file has not been selected."));
}

// The format id keeps integer and float samples apart, not header flavours:
// a 96 kHz 24-bit stereo file with the extensible header (as most tools
// write it) joins one with the plain PCM tag (as this program exports), and
// the joined audio is the two files' audio one after the other.
TEST_F(CombineWindow, ExtensibleAndPlainHeadersOfOneKindJoin) {
    if (!sxtest::haveTool("sox")) GTEST_SKIP() << "sox missing";
    MessageBoxes boxes;
    // Stereo values, so 9600 and 4800 frames, which gives the 14400 expected of the joined file.
    const auto s1 = ramp(2 * 9600, 5, 7), s2 = ramp(2 * 4800, -3, 11);
    ASSERT_TRUE(sxtest::writeAll(file("ext.wav"), sxtest::wavFile(96000, 24, 2, sxtest::packInts(s1, 24),
                                                                 sxtest::kWavTagExtensible)));
    const std::string plain = wav("plain.wav", 96000, 24, 2, s2);
    drop(head(), file("ext.wav"));
    drop(tail(), plain);
    EXPECT_EQ(text("label_HeadBit"), text("label_TailBit"));
    EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed.")) << boxes.list();
    const std::string out = file("ext_plain.wav");
    ASSERT_TRUE(jobtest::run("sox '" + file("ext.wav") + "' '" + plain + "' '" + file("want.wav") + "' 2>/dev/null"));
    EXPECT_EQ(soxi("-s", out), "14400");
    // Compares decoded samples and not file bytes, since sox may write another header for the same
    // audio.
    EXPECT_EQ(jobtest::soxRaw(out, file("x.raw")), jobtest::soxRaw(file("want.wav"), file("y.raw")));

    // Integer and float words of one length are still refused.
    dlg->show();
    std::vector<uint8_t> floats;
    for (size_t i = 0; i < 2 * 1000; ++i) sxtest::appendFloat(floats, 0.25f);
    ASSERT_TRUE(sxtest::writeAll(file("f.wav"), sxtest::wavFile(96000, 32, 2, floats, sxtest::kWavTagExtensible,
                                                               sxtest::kWavTagFloat)));
    // 1 << 29 is a quarter of 32-bit full scale, the same level as the float 0.25 above. Rate, bit
    // length and channels agree as well, so only the kind of sample tells the two files apart.
    std::vector<int32_t> ints(2 * 1000, 1 << 29);
    ASSERT_TRUE(sxtest::writeAll(file("i.wav"), sxtest::wavFile(96000, 32, 2, sxtest::packInts(ints, 32))));
    drop(head(), file("f.wav"));
    drop(tail(), file("i.wav"));
    // Removes the earlier "Combine completed." box, which would otherwise be counted below.
    boxes.clear();
    combine();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Format ID of channels of two files do not match."));
}

TEST_F(CombineWindow, DestinationOf254UnitsIsTakenAnd255Refused) {
    MessageBoxes boxes;
    const auto s = ramp(2000, 1, 3);
    drop(head(), wav("a.wav", 44100, 16, 2, s));
    drop(tail(), wav("c.wav", 44100, 16, 2, s));

    // Folder + "/" + "a_c" + ".wav" at 254 units, in a real folder.
    const int folderLength = 254 - 1 - 3 - 4;
    // The subfolder fills what the test's folder and one more slash leave over: with a 20-unit
    // path, 246 - 20 - 1 = 225 letters.
    const int sub = folderLength - static_cast<int>(dir.path().size()) - 1;
    // The sum depends on where temporary folders live. A path that is too long leaves nothing to
    // fill, and one folder name may not pass the 255 bytes common on Linux file systems.
    ASSERT_GT(sub, 0);
    ASSERT_LE(sub, 255);
    const std::string folder = dir.path() + "/" + std::string(static_cast<size_t>(sub), 'd');
    ASSERT_TRUE(fs::create_directory(folder));
    field("plainTextEditDir")->setText(q(folder));
    // One letter more than "a_c" brings the whole path to 255 units. COMBINE goes by the text in
    // the fields, so typing here is enough and no file has to be chosen again.
    field("plainTextEditFile")->setText(QStringLiteral("a_cc"));
    boxes.clear();
    combine();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("The file name would be too long.\n")));
    EXPECT_FALSE(fs::exists(folder + "/a_cc.wav"));

    field("plainTextEditFile")->setText(QStringLiteral("a_c"));
    boxes.clear();
    EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));
    // Checks the sum above in QString's own units, so that the accepted case really sits on the
    // limit.
    EXPECT_EQ((q(folder) + QStringLiteral("/a_c.wav")).length(), 254);
    EXPECT_TRUE(fs::exists(folder + "/a_c.wav"));
}

TEST_F(CombineWindow, TimeAxisWavJoinedAndCheckedFromOutside) {
    if (!sxtest::haveTool("sox")) GTEST_SKIP() << "sox missing";
    MessageBoxes boxes;
    // 44100 stereo frames are one second and the 22050 of the tail half a second: 66150 frames
    // together, and 66150 / 44100 = 1.5 seconds.
    const std::string a = wav("a.wav", 44100, 16, 2, ramp(2 * 44100, 1, 3));
    const std::string c = wav("c.wav", 44100, 16, 2, ramp(2 * 22050, -7, 5));
    // Kept to show at the end that joining did not write into the head.
    const auto headBytes = sxtest::readAll(a);
    // A read-only head: the output is still a normal, owner-writable file,
    // and nobody else may write it.
    ASSERT_EQ(::chmod(a.c_str(), 0444), 0);
    // Fixes the mask so that the expected mode does not depend on who runs the test: 0666 without
    // 022 is 0644. The mask belongs to the whole process and is put back once the job has
    // reported.
    const mode_t oldMask = ::umask(022);
    drop(head(), a);
    drop(tail(), c);
    const QString result = combineAndWait(boxes);
    ::umask(oldMask);

    EXPECT_EQ(result, QStringLiteral("Combine completed."));
    EXPECT_EQ(boxes.seen().back().icon, QMessageBox::Information);
    // The window closes itself only on success; after a failure it stays open.
    EXPECT_FALSE(dlg->isVisible());
    const std::string out = file("a_c.wav");
    EXPECT_EQ(soxi("-s", out), "66150");
    EXPECT_EQ(soxi("-D", out), "1.500000");
    EXPECT_EQ(soxi("-c", out), "2");
    ASSERT_TRUE(jobtest::run("sox '" + a + "' '" + c + "' '" + file("want.wav") + "' 2>/dev/null"));
    EXPECT_EQ(jobtest::soxRaw(out, file("x.raw")), jobtest::soxRaw(file("want.wav"), file("y.raw")));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // 07777 drops the file type bits and keeps the permissions. The head's 0444 must not have been
    // carried over to the output.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(file("_SonvexEditorRiffTemp.bin")));
    EXPECT_EQ(sxtest::readAll(a), headBytes);

    // The progress window came and went.
    const auto progress = dlg->findChildren<snxProgressDialog *>();
    // The progress window is hidden but remains a child of the dialog, so its title and text can
    // still be read after the job.
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0]->windowTitle(), QStringLiteral("Combining..."));
    EXPECT_EQ(progress[0]->labelText(), QStringLiteral("Combining files..."));
    EXPECT_FALSE(progress[0]->isVisible());

    // Shown again, the window still holds its files.
    dlg->show();
    EXPECT_EQ(head()->text(), QStringLiteral("a.wav"));
    EXPECT_EQ(tail()->text(), QStringLiteral("c.wav"));
}

TEST_F(CombineWindow, TimeAxisDsdJoinedBitForBit) {
    struct Row {
        const char *type;
        // Each byte holds eight one-bit samples, so 41000 bytes are 328000 samples per channel.
        size_t headBytes, tailBytes;  // per channel
    };
    // DSF lengths off whole blocks: the tail continues inside the head's
    // padded last block.
    const Row rows[] = {{"dsf", 40000 + 1000, 20000 - 1000}, {"dff", 40000, 20000}};
    // DSF stores each channel in blocks of 4096 bytes. The head's 41000 bytes fill ten blocks and
    // 40 bytes of an eleventh, so the tail has to start at byte 40 of that block, over the
    // padding. Together the two make 60000 bytes, which end inside a block again.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        // A new recorder for each row, so that the wait cannot be met by the row before.
        MessageBoxes boxes;
        const bool dsf = std::string(r.type) == "dsf";
        // Four different seeds, so swapped channels or swapped files would not pass for the right
        // result.
        const std::vector<std::vector<uint8_t>> h = {sxgen::noiseBytes(r.headBytes, 1),
                                                     sxgen::noiseBytes(r.headBytes, 2)};
        const std::vector<std::vector<uint8_t>> t = {sxgen::noiseBytes(r.tailBytes, 3),
                                                     sxgen::noiseBytes(r.tailBytes, 4)};
        const std::string a = file(std::string("h.") + r.type), c = file(std::string("t.") + r.type);
        ASSERT_TRUE(sxtest::writeAll(a, dsf ? sxgen::dsf(2822400, h) : sxgen::dsdiff(2822400, h)));
        ASSERT_TRUE(sxtest::writeAll(c, dsf ? sxgen::dsf(2822400, t) : sxgen::dsdiff(2822400, t)));
        // The first row's success hid the window.
        dlg->show();
        drop(head(), a);
        drop(tail(), c);
        EXPECT_EQ(text("label_HeadBit"), QStringLiteral("1bit"));
        EXPECT_EQ(text("label_HeadFreq"), QStringLiteral("2.8MHz"));
        EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));

        const auto bytes = sxtest::readAll(file(std::string("h_t.") + r.type));
        std::vector<std::vector<uint8_t>> joined = h;
        for (int ch = 0; ch < 2; ++ch) joined[ch].insert(joined[ch].end(), t[ch].begin(), t[ch].end());
        if (dsf) {
            EXPECT_EQ(sxgen::dsfChannels(bytes), joined);  // its stated sample count included
        } else {
            std::vector<uint8_t> interleaved;
            // DSDIFF has no blocks: the channels take turns byte by byte, left first, so the
            // expected data is woven the same way.
            for (size_t k = 0; k < joined[0].size(); ++k) {
                interleaved.push_back(joined[0][k]);
                interleaved.push_back(joined[1][k]);
            }
            EXPECT_EQ(sxgen::dsdiffData(bytes), interleaved);
        }
        // An extra check by an outside reader. Without ffprobe the byte comparison above still
        // decides.
        if (sxtest::haveTool("ffprobe")) {
            const auto probe = sxtest::probeStream(file(std::string("h_t.") + r.type), "stream=channels,sample_rate");
            EXPECT_EQ(probe.count("channels") ? probe.at("channels") : "", "2");
        }
    }
}

TEST_F(CombineWindow, TwoMonoFilesBecomeOneStereoFile) {
    if (!sxtest::haveTool("sox")) GTEST_SKIP() << "sox missing";
    MessageBoxes boxes;
    setMode(1);
    // Different lengths: the shorter side is padded with silence, as sox -M
    // pads its shorter input.
    const std::string l = wav("left.wav", 48000, 24, 1, ramp(4800, 11, 7));
    // 3000 frames against the left side's 4800, so the last 1800 frames of the right channel must
    // be silence.
    const std::string r = wav("right.wav", 48000, 24, 1, ramp(3000, -5, 9));
    drop(head(), l);
    drop(tail(), r);
    EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));
    EXPECT_FALSE(dlg->isVisible());
    const std::string out = file("left_right.wav");
    EXPECT_EQ(soxi("-c", out), "2");
    EXPECT_EQ(soxi("-s", out), "4800");
    ASSERT_TRUE(jobtest::run("sox -M '" + l + "' '" + r + "' '" + file("want.wav") + "' 2>/dev/null"));
    EXPECT_EQ(jobtest::soxRaw(out, file("x.raw")), jobtest::soxRaw(file("want.wav"), file("y.raw")));

    const auto progress = dlg->findChildren<snxProgressDialog *>();
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0]->windowTitle(), QStringLiteral("Rebuilding 2xMono to Stereo file..."));
    EXPECT_FALSE(progress[0]->isVisible());

    // DSF: the two channels' bits side by side.
    boxes.clear();
    dlg->show();
    // Equal lengths, so no padding comes into the comparison. 9000 bytes are two blocks of 4096
    // and 808 bytes of a third.
    const auto lb = sxgen::noiseBytes(9000, 5), rb = sxgen::noiseBytes(9000, 6);
    ASSERT_TRUE(sxtest::writeAll(file("l.dsf"), sxgen::dsf(5644800, {lb})));
    ASSERT_TRUE(sxtest::writeAll(file("r.dsf"), sxgen::dsf(5644800, {rb})));
    drop(head(), file("l.dsf"));
    drop(tail(), file("r.dsf"));
    EXPECT_EQ(text("label_TailCh"), QStringLiteral("MONO"));
    EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sxgen::dsfChannels(sxtest::readAll(file("l_r.dsf"))), (std::vector<std::vector<uint8_t>>{lb, rb}));
}

TEST_F(CombineWindow, FailuresAreReportedAndLeaveNoFile) {
    const auto s = ramp(4000, 1, 3);
    drop(head(), wav("a.wav", 44100, 16, 2, s));
    drop(tail(), wav("c.wav", 44100, 16, 2, s));

    // The head cannot be copied into a folder that does not exist.
    {
        MessageBoxes boxes;
        field("plainTextEditDir")->setText(q(file("nowhere")));
        // The folder named in the field was never created, so the job fails before there is an
        // output.
        const QString result = combineAndWait(boxes);
        EXPECT_EQ(result, QStringLiteral("Combine failed.\n\n[Code = -1]"));
        EXPECT_EQ(boxes.seen().back().icon, QMessageBox::Warning);
        EXPECT_TRUE(dlg->isVisible());
    }
    // The library cannot open the tail: its code, and no half-made file.
    field("plainTextEditDir")->setText(q(dir.path()));
    // Removed after it was chosen: the window still holds its record and lets COMBINE start, so
    // the missing file is first noticed by the running job.
    ASSERT_TRUE(fs::remove(file("c.wav")));
    {
        MessageBoxes boxes;
        EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine failed.\n\n[Code = -3]"));
        EXPECT_FALSE(fs::exists(file("a_c.wav")));
        EXPECT_FALSE(fs::exists(file("_SonvexEditorRiffTemp.bin")));
        EXPECT_TRUE(dlg->isVisible());
    }
    // The join job cannot read its right source either.
    setMode(1);
    drop(head(), wav("l.wav", 44100, 16, 1, s));
    drop(tail(), wav("r.wav", 44100, 16, 1, s));
    ASSERT_TRUE(fs::remove(file("r.wav")));
    {
        MessageBoxes boxes;
        const QString result = combineAndWait(boxes);
        // Only a negative code is asked for here; its exact value is left open.
        EXPECT_TRUE(result.startsWith(QStringLiteral("Combine failed.\n\n[Code = -"))) << result.toStdString();
        EXPECT_FALSE(fs::exists(file("l_r.wav")));
    }
}

TEST_F(CombineWindow, OverwriteQuestion) {
    const auto s = ramp(4000, 1, 3);
    drop(head(), wav("a.wav", 44100, 16, 2, s));
    drop(tail(), wav("c.wav", 44100, 16, 2, s));
    // Three bytes that are no WAV file, so it is plain afterwards whether the old file was kept or
    // replaced.
    ASSERT_TRUE(sxtest::writeAll(file("a_c.wav"), {'o', 'l', 'd'}));
    {
        MessageBoxes boxes;
        boxes.answer(QMessageBox::Cancel);
        combine();
        ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
        EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Confirmation"));
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("a_c.wav already exists.\nDo you want to overwrite?"));
        // Gives the event loop time, so that a job started in spite of Cancel could still report
        // and be counted.
        QTest::qWait(300);
        EXPECT_EQ(boxes.seen().size(), 1u) << boxes.list();
        EXPECT_EQ(sxtest::readAll(file("a_c.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // The progress window is made only when a combine starts, so its absence shows that none
        // did.
        EXPECT_TRUE(dlg->findChildren<snxProgressDialog *>().isEmpty());
    }
    {
        // This recorder has no answer set, and its own default lets the overwrite go ahead.
        MessageBoxes boxes;
        EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));
        EXPECT_EQ(boxes.seen().front().title, QStringLiteral("Confirmation"));
        // Each source has 4000 values of 2 bytes, so the joined data is 16000 bytes and nothing of
        // the old file is left.
        EXPECT_EQ(sxgen::wavData(sxtest::readAll(file("a_c.wav"))).size(), 2 * 4000 * 2u);
    }
}

TEST_F(CombineWindow, DestinationThatIsOneOfTheSourcesIsRefused) {
    const auto s = ramp(4000, 1, 3);
    const std::string a = wav("a.wav", 44100, 16, 2, s);
    const std::string c = wav("c.wav", 44100, 16, 2, s);
    const auto before = sxtest::readAll(a);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        setMode(mode);
        // Mode 1 takes only mono files, so both are written again with one channel under the same
        // paths before they are dropped.
        if (mode == 1) {
            wav("a.wav", 44100, 16, 1, s);
            wav("c.wav", 44100, 16, 1, s);
        }
        drop(head(), a);
        drop(tail(), c);
        // The name rule would give "a_c", so the name is typed in: "a" aims at the head and "c" at
        // the tail.
        for (const char *name : {"a", "c"}) {
            MessageBoxes boxes;
            field("plainTextEditFile")->setText(QString::fromLatin1(name));
            combine();
            // Exactly one box, and it is the refusal: the target exists, yet the overwrite
            // question is not asked first.
            ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
            EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
            EXPECT_TRUE(boxes.seen()[0].text.startsWith(
                QStringLiteral("The combined file would replace one of the two files to combine.")));
            EXPECT_TRUE(fs::exists(file(std::string(name) + ".wav")));
        }
    }
    // The same file reached through a link is the same file.
    wav("a.wav", 44100, 16, 2, s);
    wav("c.wav", 44100, 16, 2, s);
    setMode(0);
    drop(head(), a);
    drop(tail(), c);
    // link.wav and a.wav differ as text, so comparing the paths alone would let the job write
    // through the link into its own head.
    fs::create_symlink(a, file("link.wav"));
    MessageBoxes boxes;
    field("plainTextEditFile")->setText(QStringLiteral("link"));
    combine();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_EQ(sxtest::readAll(a), before);
}

TEST_F(CombineWindow, CombineWhileAJobRunsIsIgnored) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The first mode's success hid the window.
        dlg->show();
        setMode(mode);
        const int channels = mode == 0 ? 2 : 1;
        // 352800 values per file, which is four seconds in stereo or eight in mono, so that the
        // job has some length while the further clicks arrive.
        const auto s = ramp(8 * 44100, 1, 3);
        drop(head(), wav("a.wav", 44100, 16, channels, s));
        drop(tail(), wav("c.wav", 44100, 16, channels, s));
        // The first mode leaves its output under the same name. If it stayed, the overwrite
        // question would come up and spoil the count of one box.
        fs::remove(file("a_c.wav"));
        MessageBoxes boxes;
        combine();
        combine();  // before the first one can have reported
        combine();
        ASSERT_TRUE(boxes.waitFor(QStringLiteral("Combine Files"))) << boxes.list();
        // If one of the extra clicks had started or queued a job, its box would turn up in this
        // time.
        QTest::qWait(300);
        ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Combine completed."));
        // Two files of 352800 values at 2 bytes make 1411200 bytes. The figure is the same in both
        // modes, since equal mono files woven together hold as many values as stereo files set end
        // to end.
        EXPECT_EQ(sxgen::wavData(sxtest::readAll(file("a_c.wav"))).size(), 2 * s.size() * 2u);
    }
}

TEST_F(CombineWindow, PresetHeadFile) {
    MessageBoxes boxes;
    const std::string a = wav("take.one.wav", 96000, 24, 2, ramp(960, 1, 3));
    // The rate, bit length and channels given here agree with the file written above, so a tail of
    // the same kind can be joined to it below.
    dlg->setHeadFile(q(a), QStringLiteral("take.one.wav"), 0, 96000, 24, 2, 1, QStringLiteral("24bit"));
    EXPECT_EQ(head()->text(), QStringLiteral("take.one.wav"));
    EXPECT_EQ(text("label_HeadFreq"), QStringLiteral("96kHz"));
    EXPECT_EQ(text("label_HeadBit"), QStringLiteral("24bit"));
    EXPECT_EQ(text("label_HeadCh"), QStringLiteral("STEREO"));
    // With no tail chosen yet, the name ends in the underscore, and the inner dot is dropped as it
    // is for a chosen file.
    EXPECT_EQ(field("plainTextEditFile")->text(), QStringLiteral("takeone_"));
    EXPECT_EQ(field("plainTextEditFileType")->text(), QStringLiteral(".wav"));

    // The preset record is what the tail is compared with.
    drop(tail(), wav("b.wav", 96000, 24, 2, ramp(480, 5, 3)));
    EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));
    // 960 and 480 values of 3 bytes each make 4320 bytes.
    EXPECT_EQ(sxgen::wavData(sxtest::readAll(file("takeone_b.wav"))).size(), (960u + 480u) * 3);
}

// The main window's open file is preset as the head file in either mode,
// without the checks of a file chosen there: in Mono to Stereo a stereo open
// file stands in the left slot, and COMBINE then refuses the pair by its
// channel counts, writing nothing. A mono open file joins as the left
// channel.
TEST_F(CombineWindow, OpenFileIsPresetInEitherMode) {
    MessageBoxes boxes;
    setMode(1);
    const std::string st = wav("stereo.wav", 48000, 24, 2, ramp(960, 1, 3));
    dlg->setHeadFile(q(st), QStringLiteral("stereo.wav"), 0, 48000, 24, 2, 1, QStringLiteral("24bit"));
    EXPECT_EQ(head()->text(), QStringLiteral("stereo.wav"));
    EXPECT_EQ(text("label_HeadCh"), QStringLiteral("STEREO"));
    // Dropping the same stereo file in this mode would raise the "not monaural" box; presetting it
    // stays silent.
    EXPECT_TRUE(boxes.seen().empty()) << boxes.list();
    drop(tail(), wav("right.wav", 48000, 24, 1, ramp(960, 9, 3)));
    combine();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Num. of channels of two files do not match."));
    EXPECT_FALSE(fs::exists(file("stereo_right.wav")));

    // A mono open file is the left channel, and the combine runs.
    const std::string m = wav("mono.wav", 48000, 24, 1, ramp(960, 5, 3));
    // Only the head is replaced. The right.wav dropped above keeps its place and becomes the right
    // channel.
    dlg->setHeadFile(q(m), QStringLiteral("mono.wav"), 0, 48000, 24, 1, 1, QStringLiteral("24bit"));
    EXPECT_EQ(head()->text(), QStringLiteral("mono.wav"));
    EXPECT_EQ(text("label_HeadCh"), QStringLiteral("MONO"));
    // The refusal above is still recorded, and clearing it leaves the list to the second attempt.
    boxes.clear();
    EXPECT_EQ(combineAndWait(boxes), QStringLiteral("Combine completed."));
    EXPECT_EQ(soxi("-c", file("mono_right.wav")), "2");
}

// A mode change empties both sides and their values, and each side must be
// chosen again; the files chosen before are kept, and so is the name made
// from them, which the next file chosen rebuilds with the other side's kept
// file.
TEST_F(CombineWindow, ModeChangeEmptiesTheSidesAndKeepsTheName) {
    MessageBoxes boxes;
    const auto s = ramp(2000, 1, 3);
    drop(head(), wav("a.wav", 44100, 16, 2, s));
    drop(tail(), wav("c.wav", 44100, 16, 2, s));
    ASSERT_EQ(field("plainTextEditFile")->text(), QStringLiteral("a_c"));

    // The mode change clears what the labels show. The name and type fields are left alone, as the
    // checks below spell out.
    setMode(1);
    EXPECT_TRUE(head()->text().isEmpty());
    EXPECT_TRUE(tail()->text().isEmpty());
    for (const char *label : {"label_HeadFreq", "label_HeadBit", "label_HeadCh", "label_TailFreq", "label_TailBit",
                              "label_TailCh"})
        EXPECT_TRUE(text(label).isEmpty()) << label;
    EXPECT_EQ(field("plainTextEditFile")->text(), QStringLiteral("a_c"));
    EXPECT_EQ(field("plainTextEditFileType")->text(), QStringLiteral(".wav"));
    // The kept files do not count as chosen: COMBINE goes by the emptied sides and refuses both.
    combine();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].text,
              QStringLiteral("The L-ch file has not been selected.\nThe R-ch file has not been selected."));

    drop(head(), wav("l.wav", 44100, 16, 1, s));
    // "c" comes from the stereo tail of the former mode, which is still remembered although its
    // label is empty.
    EXPECT_EQ(field("plainTextEditFile")->text(), QStringLiteral("l_c"));
    drop(tail(), wav("r.wav", 44100, 16, 1, s));
    EXPECT_EQ(field("plainTextEditFile")->text(), QStringLiteral("l_r"));
}

// Stands outside the fixture, whose SetUp would point the window at the built library.
TEST(CombineWindowWithoutLibrary, FilesAreRefusedWithAClearMessage) {
    // Set before the window is built, as in the fixture, so that it never has a usable library.
    DialogCombine::setLibraryPath(QStringLiteral("/nonexistent/libmorphex.so.1"));
    sxtest::TempDir dir;
    ASSERT_TRUE(sxtest::writeAll(dir.file("a.wav"), sxgen::wav(44100, 16, 2, ramp(100, 1, 1))));
    DialogCombine dlg;
    MessageBoxes boxes;
    auto *area = dlg.findChild<labelCombine *>(QStringLiteral("label_HeadName"));
    // The file is a valid WAV, so the refusal can only come from the library. The window is never
    // shown; events sent directly reach the label all the same.
    dropOn(area, {QUrl::fromLocalFile(q(dir.file("a.wav")))});
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("The conversion library could not be loaded."));
    EXPECT_TRUE(area->text().isEmpty());
    // The path is static, so the one that leads nowhere is cleared and not left for tests that run
    // later in the process.
    DialogCombine::setLibraryPath(QString());
}
