/*
 * Keeps no state between calls: it decides and words things from the values passed in. The name
 * rule builds a proposed name and type from the head and tail paths and cuts the name by the
 * folder's length. The refusal rule works in stages, and an empty result lets the combine start.
 * The other functions convert the library's file record, word the result, place the join progress
 * window and compare two paths through the file system.
 */
#include "editing/combinerules.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <filesystem>
#include <system_error>

#include "widgets/filenamecheck.h"

namespace {

// The break goes before a line, not after it, so an empty message still means that nothing was
// refused.
void addLine(QString &message, const QString &line) {
    if (!message.isEmpty()) message += QLatin1Char('\n');
    message += line;
}

}  // namespace

QString combineBaseName(const QString &fileName) {
    QStringList parts = fileName.split(QLatin1Char('.'));
    // split returns at least one part, even for an empty name, so there is one to remove.
    parts.removeLast();
    return parts.join(QString());
}

tCombineName combineNameRule(const QString &headPath, const QString &tailPath, const QString &folder) {
    tCombineName n;
    const QString headName = fileNameString(headPath);
    n.headBase = combineBaseName(headName);
    n.tailBase = combineBaseName(fileNameString(tailPath));
    n.fileName = n.headBase + QLatin1Char('_') + n.tailBase;
    n.type = QLatin1Char('.') + headName.split(QLatin1Char('.')).last();

    // The separator is not counted here, so a cut name still gives a 256-unit
    // destination; "COMBINE" then asks for a name two units shorter.
    const int length = folder.length() + n.fileName.length() + n.type.length();
    if (length >= kCombineNameLimit) {
        // With a 200-unit folder and ".wav" the room is 255 - 4 - 200 = 51, so a 60-unit name
        // loses its last 9 units. A 252-unit folder gives -1, and the folder is reported instead.
        const int room = kCombineNameLimit - n.type.length() - folder.length();
        if (room >= 0)
            n.fileName.truncate(room);
        else
            n.folderTooLong = true;
    }
    return n;
}

QString combineRefusal(const tCombineCheck &c) {
    const bool stereo = c.mode != kCombineTimeAxis;
    QString m;
    if (!c.headSelected)
        addLine(m, stereo ? QCoreApplication::translate("DialogCombine", "The L-ch file has not been selected.")
                          : QCoreApplication::translate("DialogCombine", "The head file has not been selected."));
    if (!c.tailSelected)
        addLine(m, stereo ? QCoreApplication::translate("DialogCombine", "The R-ch file has not been selected.")
                          : QCoreApplication::translate("DialogCombine", "The tail file has not been selected."));
    // Stop here: the record of a side without a file may be empty or left from an earlier choice,
    // so comparing it would mislead.
    if (!m.isEmpty()) return m;

    // Different file types are reported alone, while the comparisons below add up, so one warning
    // can name several differences.
    if (c.head.fileType != c.tail.fileType)
        return QCoreApplication::translate("DialogCombine", "File formats of two files do not match.");
    if (c.head.sampleRate != c.tail.sampleRate)
        addLine(m, QCoreApplication::translate("DialogCombine", "Sampling frequencies of two files do not match."));
    if (c.head.bitsPerSample != c.tail.bitsPerSample)
        addLine(m, QCoreApplication::translate("DialogCombine", "Bit length of two files do not match."));
    if (c.head.channels != c.tail.channels)
        addLine(m, QCoreApplication::translate("DialogCombine", "Num. of channels of two files do not match."));
    if (c.head.formatTag != c.tail.formatTag)
        addLine(m, QCoreApplication::translate("DialogCombine", "Format ID of channels of two files do not match."));
    if (!m.isEmpty()) return m;

    // m is empty here, so plain assignment loses nothing. A destination of 254 units passes and
    // one of 255 is refused.
    if (c.destination.length() > kCombineMaxDestination)
        m = QCoreApplication::translate("DialogCombine", "The file name would be too long.") + QLatin1Char('\n') +
            QCoreApplication::translate(
                "DialogCombine",
                "You can shorten the file name and try again,\nor try a location that has a shorter path.");
    if (c.fileName.isEmpty())
        addLine(m, QCoreApplication::translate("DialogCombine", "The file name is blank.") + QLatin1Char('\n') +
                       QCoreApplication::translate("DialogCombine", "Please give the file a name."));
    if (!m.isEmpty()) return m;

    // Overwriting would remove a file that the combine is about to read.
    if (c.destinationIsSource)
        return QCoreApplication::translate("DialogCombine",
                                           "The combined file would replace one of the two files to combine.") +
               QLatin1Char('\n') +
               QCoreApplication::translate("DialogCombine", "Please choose another file name or folder.");
    if (!c.libraryBound)
        return QCoreApplication::translate("DialogCombine", "The conversion library could not be loaded.");
    return m;
}

QString combineResultText(int code) {
    if (code >= 0) return QCoreApplication::translate("DialogCombine", "Combine completed.");
    QString text = QCoreApplication::translate("DialogCombine", "Combine failed.") + QLatin1Char('\n');
    if (code == -38)
        text += QCoreApplication::translate("DialogCombine",
                                            "It seems that no disk space left.\nPlease free up disk space.");
    // Without the hint this leaves a blank line before the code; with -38 the code follows
    // directly below the hint.
    text += QLatin1Char('\n') + QCoreApplication::translate("DialogCombine", "[Code = %1]").arg(code);
    return text;
}

tAudioFileInfo combineFileRecord(const tAudioFileInfoAFile &info) {
    tAudioFileInfo r;
    r.sampleRate = info.sampleRate;
    r.bitsPerSample = info.bitsPerSample;
    r.channels = info.channels;
    r.dataOffset = info.dataOffset;
    // Widening before the shift keeps the high word: high 1 and low 0 give 4294967296 bytes.
    r.dataBytes = (uint64_t{info.dataBytesHigh} << 32) | info.dataBytesLow;
    const uint64_t bitsPerFrame = uint64_t{info.bitsPerSample} * info.channels;
    // 176400 data bytes of 16-bit stereo are 176400 * 8 / 32 = 44100 samples per channel, or 1
    // second at 44100.
    r.totalSamples = bitsPerFrame ? r.dataBytes * 8 / bitsPerFrame : 0;
    r.seconds = info.sampleRate ? r.totalSamples / info.sampleRate : 0;
    r.fileType = info.fileType;
    r.formatTag = info.formatTag;
    r.startSample = info.startSample;
    return r;
}

QRect combineJoinProgressRect(const QRect &window) {
    const QSize size(100, 50);
    // An 800 x 600 window at (100, 200) gives x = 100 + 400 - 50 = 450 and y = 200 + 150 = 350.
    return QRect(QPoint(window.x() + window.width() / 2 - size.width() / 2, window.y() + window.height() / 4), size);
}

bool combineIsSameFile(const QString &a, const QString &b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    std::error_code ec;
    // The error_code form reports trouble without throwing. A destination that does not exist yet
    // comes out as false, which lets a new name through.
    const bool same = std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                                  std::filesystem::path(QFile::encodeName(b).toStdString()), ec);
    return !ec && same;
}
