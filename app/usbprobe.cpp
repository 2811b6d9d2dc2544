/*
 * Matches devices by reading the two id files in each folder of a device list and comparing them,
 * as hex numbers, with a wanted pair. The probe object keeps the matching folder's path, and the
 * root it searches is shared state without a lock, so set it before a search.
 */
#include "app/usbprobe.h"

#include <QDir>
#include <QFile>

#include <cstdio>

const unsigned kUsbProbeVendor = 0x7A31;
const unsigned kUsbProbeProduct = 0x5E02;

namespace {

// Empty means no override, so setting an empty root brings the default folder back.
QString sRootOverride;

// The id in a device folder's file; -1 when missing or not hex.
long readHexId(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    // Trimming drops the line end: "7a31\n" becomes 0x7A31, which is 31281.
    const long value = QString::fromLatin1(file.read(16)).trimmed().toLong(&ok, 16);
    return ok ? value : -1;
}

}  // namespace

QString usbProbe_systemRoot() {
    return sRootOverride.isEmpty() ? QStringLiteral("/sys/bus/usb/devices") : sRootOverride;
}

void usbProbe_setSystemRoot(const QString &root) { sRootOverride = root; }

QString usbProbe_find(const QString &root, unsigned vendor, unsigned product) {
    const QDir dir(root);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        const QString device = dir.filePath(entry);
        if (readHexId(device + QStringLiteral("/idVendor")) == static_cast<long>(vendor) &&
            readHexId(device + QStringLiteral("/idProduct")) == static_cast<long>(product))
            return device;
    }
    return QString();
}

void UsbAudioProbe::serachZOLTUSBAudio() {
    // Cleared first so that a failed search leaves no path from an earlier one.
    mUsbDevice.clear();
    const QString device = usbProbe_find(usbProbe_systemRoot(), kUsbProbeVendor, kUsbProbeProduct);
    if (device.isEmpty()) {
        std::fputs("Device not found\n", stdout);
    } else {
        std::fputs("Device is present.", stdout);
        mUsbDevice = device;
    }
    std::fflush(stdout);
}
