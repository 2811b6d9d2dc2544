/*
 * Loads the Japanese texts into translators owned by the caller and builds the style sheet's text
 * from its resource bytes and a font family. The functions keep no state between calls:
 * startup_readStyleSheet and startup_registerFont yield the two inputs that
 * startup_composeStyleSheet takes.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include "widgets/stylesheet.h"

const char *const kStartupTranslationName = "SonvexEditor";
const char *const kStartupFontPlaceholder = "DEFAULT-FONT";

bool startup_installTranslation(QTranslator &translator, QLocale::Language language, const QString &dir) {
    if (language != QLocale::Japanese) return false;
    const bool loaded = translator.load(QLatin1String(kStartupTranslationName), dir);
    // The application keeps the pointer, not a copy, so `translator` must live as long as its
    // texts are wanted.
    QCoreApplication::installTranslator(&translator);
    return loaded;
}

bool startup_installQtTranslation(QTranslator &translator, QLocale::Language language) {
    if (language != QLocale::Japanese) return false;
    // A failed load returns before the install, so here an empty translator is not installed.
    if (!translator.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

QString startup_registerFont() { return styleSheet_fontFamily(); }

QString startup_composeStyleSheet(const QByteArray &sheet, const QString &family) {
    // Latin-1 turns each byte into one character, so decoding cannot fail.
    QString text = QString::fromLatin1(sheet);
    if (family.isEmpty()) {
        // A family that is not registered would leave a font name the style
        // cannot resolve; quote nothing and let the style pick its default.
        text.replace(QLatin1String(kStartupFontPlaceholder), QStringLiteral("sans-serif"));
    } else {
        // The name goes in as it is, without added quotes.
        text.replace(QLatin1String(kStartupFontPlaceholder), family);
    }
    return text;
}

QByteArray startup_readStyleSheet() {
    QFile file(QStringLiteral(":/resources2/qss/default.qss"));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    const QByteArray bytes = file.readAll();
    file.close();
    return bytes;
}
