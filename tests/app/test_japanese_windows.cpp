// The Japanese interface beyond the main window: with the two translations
// installed as start-up installs them for a Japanese system (the program's
// own from the program's folder, Qt's from Qt's folder), the export window,
// its message boxes, the buttons Qt draws in them and Qt's file dialog show
// Japanese text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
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
    int captions = 0;
    for (QWidget *w : dlg->findChildren<QWidget *>()) {
        if (!w->isVisible()) continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        else
            continue;
        EXPECT_FALSE(looksEnglish(text)) << w->objectName().toStdString() << ": " << text.toStdString();
        if (hasJapanese(text)) ++captions;
    }
    // Headings, field names and both buttons.
    EXPECT_GE(captions, 12);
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
