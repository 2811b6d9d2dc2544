#include "widgets/dialoglicenses.h"

#include <QFile>

#include "ui_dialoglicenses.h"

dialogLicenses::dialogLicenses(QWidget *parent) : QDialog(parent), ui(new Ui::dialogLicenses) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The page in the interface's language: its own sentences, headings and
    // captions are translated, the licences' texts stay in their original
    // words. The translation names its page, so the page always follows the
    // interface. A missing page leaves the browser empty; the window opens
    // all the same.
    //: The licence page for this language in the resource bundle (a copy
    //: of license.html whose own texts are translated).
    const QString name = tr("license.html");
    QFile page(QStringLiteral(":/resources2/html/") + name);
    if (page.open(QIODevice::ReadOnly)) ui->textBrowserLicenses->setText(QString::fromUtf8(page.readAll()));
}

dialogLicenses::~dialogLicenses() { delete ui; }
