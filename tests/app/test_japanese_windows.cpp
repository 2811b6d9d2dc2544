// The Japanese interface beyond the main window: with the two translations
// installed as start-up installs them for a Japanese system (the program's
// own from the program's folder, Qt's from Qt's folder), the export, combine
// and channel windows, their message boxes, the buttons Qt draws in them and
// Qt's file dialog show Japanese text. The combine window keeps its few
// English texts (the "Cannot Combine" title, the captions set on a mode
// change).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <vector>

#include "app/startup.h"
#include "editing/dialogcombine.h"
#include "editing/dialogpolyfile.h"
#include "editing/exporttestutil.h"

namespace {

using edtest::q;

QString binDir() { return qEnvironmentVariable("SONVEX_BIN_DIR"); }

// Kana or a CJK ideograph: the text is at least partly Japanese.
bool hasJapanese(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff)) return true;
    }
    return false;
}

// Two English words in a row: a caption that the translator never reached.
// Single words such as "EXPORT" are checked by name; values such as
// "44.1kHz", "WAV(PCM)" or "s.wav" are data and stay as they are.
bool looksEnglish(const QString &text) {
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}\\s+[A-Za-z]{2,}"));
    return words.match(text).hasMatch();
}

// The visible captions of a window (labels and buttons) that look English,
// and how many are Japanese.
struct Captions {
    QStringList english;
    int japanese = 0;
};
Captions captionsOf(QWidget *window) {
    Captions c;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible()) continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        else
            continue;
        if (looksEnglish(text)) c.english << w->objectName() + QStringLiteral(": ") + text;
        if (hasJapanese(text)) ++c.japanese;
    }
    return c;
}

// A message box as it was shown: its texts and the texts of its buttons.
struct ShownBox {
    QString title;
    QString text;
    QStringList buttons;
};

// Records every message box that becomes the active modal window and
// closes it with `answer`.
class BoxRecorder {
public:
    explicit BoxRecorder(QMessageBox::StandardButton answer) : mAnswer(answer) {
        QObject::connect(&mTimer, &QTimer::timeout, [this] { poll(); });
        mTimer.start(10);
    }
    std::vector<ShownBox> seen;

private:
    void poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == mLast) return;
        mLast = box;
        ShownBox shown{box->windowTitle(), box->text(), {}};
        for (QAbstractButton *b : box->buttons()) shown.buttons << b->text();
        seen.push_back(shown);
        if (QAbstractButton *b = box->button(mAnswer))
            b->click();
        else
            box->done(mAnswer);
    }

    QMessageBox::StandardButton mAnswer;
    QTimer mTimer;
    QPointer<QMessageBox> mLast;
};

class JapaneseExportWindow : public extest::ExportWindow {
protected:
    void SetUp() override {
        // Installed before the window is built: its form takes its texts
        // from the translator once, at construction.
        ASSERT_TRUE(startup_installQtTranslation(mQtTranslation, QLocale::Japanese))
            << "Qt's Japanese translation (Debian package qt6-translations-l10n)";
        ASSERT_TRUE(startup_installTranslation(mTranslation, QLocale::Japanese, binDir()));
        ExportWindow::SetUp();
    }
    void TearDown() override {
        ExportWindow::TearDown();
        QCoreApplication::removeTranslator(&mTranslation);
        QCoreApplication::removeTranslator(&mQtTranslation);
    }

    QTranslator mQtTranslation;
    QTranslator mTranslation;
};

}  // namespace

TEST_F(JapaneseExportWindow, FormCaptionsAreJapanese) {
    describe(source("s.wav"), QStringLiteral("s.wav"), 2);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("ファイルの書き出し"));
    EXPECT_EQ(child<QPushButton>("pushBounce")->text(), QStringLiteral("書き出し"));
    EXPECT_TRUE(hasJapanese(child<QCheckBox>("checkBoxApplyShortFade")->text()));

    // No caption that the user sees was left in English.
    const Captions c = captionsOf(dlg.get());
    EXPECT_TRUE(c.english.isEmpty()) << c.english.join(QLatin1Char('|')).toStdString();
    // Headings, field names and both buttons.
    EXPECT_GE(c.japanese, 12);
}

TEST_F(JapaneseExportWindow, RefusalJoinsTwoTranslatedSentences) {
    BoxRecorder boxes(QMessageBox::Ok);
    describe(source("s.wav"), QStringLiteral("s.wav"), 2);
    field("plainTextEditFile")->clear();
    pressExport();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("ファイル名が空です。\nファイル名を入力してください。"));
    EXPECT_EQ(executed, 0);
}

TEST_F(JapaneseExportWindow, OverwriteQuestionAndQtsOwnButtons) {
    BoxRecorder boxes(QMessageBox::Cancel);
    describe(source("s.wav"), QStringLiteral("take.wav"), 2);
    field("plainTextEditFile")->setText(QStringLiteral("take"));
    ASSERT_TRUE(sxtest::writeAll(dir.file("take.wav"), {1, 2, 3}));
    pressExport();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("確認"));
    // The name leads, the translated remainder follows it.
    EXPECT_TRUE(boxes.seen[0].text.startsWith(QStringLiteral("take.wav "))) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(hasJapanese(boxes.seen[0].text));
    // OK and Cancel are Qt's: Cancel comes from Qt's own translation.
    EXPECT_TRUE(boxes.seen[0].buttons.contains(QStringLiteral("キャンセル")))
        << boxes.seen[0].buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(executed, 0);
}

TEST_F(JapaneseExportWindow, QtsFileDialogIsJapanese) {
    // The dialog Qt draws itself, as the folder and file choices get it on a
    // desktop without a native one.
    QFileDialog dialog(nullptr, QString(), q(dir.path()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto *fileType = dialog.findChild<QLabel *>(QStringLiteral("fileTypeLabel"));
    ASSERT_NE(fileType, nullptr);
    EXPECT_TRUE(hasJapanese(fileType->text())) << fileType->text().toStdString();
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    dialog.reject();
}

namespace {

class JapaneseWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startup_installQtTranslation(mQtTranslation, QLocale::Japanese));
        ASSERT_TRUE(startup_installTranslation(mTranslation, QLocale::Japanese, binDir()));
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(&mTranslation);
        QCoreApplication::removeTranslator(&mQtTranslation);
    }

    QTranslator mQtTranslation;
    QTranslator mTranslation;
};

}  // namespace

TEST_F(JapaneseWindows, CombineWindowAndItsRefusal) {
    DialogCombine::setLibraryPath(edtest::builtLibrary());
    DialogCombine dlg;
    dlg.setDestination(nullptr);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ファイルの結合"));
    const Captions c = captionsOf(&dlg);
    EXPECT_TRUE(c.english.isEmpty()) << c.english.join(QLatin1Char('|')).toStdString();
    // Headings, field names, the Select buttons and COMBINE.
    EXPECT_GE(c.japanese, 12);
    auto *mode = dlg.findChild<QComboBox *>(QStringLiteral("comboBox"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->itemText(0), QStringLiteral("時間軸方向に結合"));
    EXPECT_EQ(mode->itemText(1), QStringLiteral("モノラル→ステレオ"));
    // The one-word captions too, and whole within their labels.
    for (const char *name : {"labelHeadBits", "labelTailBits"}) {
        auto *label = dlg.findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QStringLiteral("ビット数 :")) << name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << name;
    }

    // The refusal's lines are translated; its title is not.
    BoxRecorder boxes(QMessageBox::Ok);
    dlg.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Cannot Combine"));
    EXPECT_EQ(boxes.seen[0].text,
              QStringLiteral("先頭ファイルが選択されていません。\n後続ファイルが選択されていません。"));

    // A mode change sets the three captions in English.
    mode->setCurrentIndex(1);
    EXPECT_EQ(dlg.findChild<QLabel *>(QStringLiteral("labelHeadFile"))->text(), QStringLiteral("Mono File 1(L)"));
}

TEST_F(JapaneseWindows, ChannelWindow) {
    DialogPolyfile dlg;
    dlg.setTotalChannels(6);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("チャンネルの選択"));
    const Captions c = captionsOf(&dlg);
    EXPECT_TRUE(c.english.isEmpty()) << c.english.join(QLatin1Char('|')).toStdString();
    // The question, the two kinds, OK's partner Cancel (Qt's own text).
    EXPECT_GE(c.japanese, 4);
    // The entries name channels and stay as they are.
    auto *entries = dlg.findChild<QComboBox *>();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->itemText(0), QStringLiteral("Channel 1-2"));
}
