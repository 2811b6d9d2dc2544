#include "widgets/stylesheet.h"

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QResource>
#include <QStringList>
#include <QWidget>

QString styleSheet_read(const QString &resourcePath) {
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(file.readAll());
}

void styleSheet_apply(QWidget *widget, const QString &resourcePath) {
    widget->setStyleSheet(styleSheet_read(resourcePath));
}

QString styleSheet_fontFamily() {
    // One registration for every window: the font database keeps what it is
    // given for as long as the application runs.
    static int sFontId = -1;
    QStringList families = sFontId >= 0 ? QFontDatabase::applicationFontFamilies(sFontId) : QStringList();
    if (families.isEmpty()) {
        const QResource font(QStringLiteral(":/resources2/font/ipagp.ttf"));
        if (!font.isValid() || font.size() <= 0) return QString();
        // The bundle stays registered until the program ends, so its stored
        // bytes can be used where they lie.
        const QByteArray bytes = font.compressionAlgorithm() == QResource::NoCompression
                                     ? QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()),
                                                               static_cast<qsizetype>(font.size()))
                                     : font.uncompressedData();
        sFontId = QFontDatabase::addApplicationFontFromData(bytes);
        families = sFontId >= 0 ? QFontDatabase::applicationFontFamilies(sFontId) : QStringList();
    }
    return families.value(0);
}
