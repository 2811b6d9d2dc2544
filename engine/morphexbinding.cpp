/*
 * Turns a library path into a record of callable function pointers. A lookup first settles the
 * path (override or program folder), then finds or creates that path's entry in a process-wide
 * map. Only a new entry is loaded and resolved, so a failure is remembered as well and is not
 * retried.
 */
#include "engine/morphexbinding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Set by tests; read on the GUI thread.
QString sLibraryPathOverride;

struct tBoundLibrary {
    QString path;
    QLibrary library;
    tMorphexBinding entries;
};

// tFunc is deduced from the field, so the cast always matches the record; the library's real
// signature is not checked. A missing name leaves null.
template <typename tFunc>
void bindEntry(tBoundLibrary &bound, tFunc &entry, const char *name) {
    entry = reinterpret_cast<tFunc>(bound.library.resolve(name));
    if (!entry)
        std::fprintf(stderr, "SonvexEditor: the conversion library %s has no entry point %s\n", qPrintable(bound.path),
                     name);
}

void bindAll(tBoundLibrary &bound) {
    tMorphexBinding &e = bound.entries;
    if (!bound.library.load()) {
        std::fprintf(stderr, "SonvexEditor: the conversion library %s could not be loaded: %s\n",
                     qPrintable(bound.path), qPrintable(bound.library.errorString()));
        return;
    }
    // True means only that the file loaded. Single entries may still be null, so callers test the
    // one they need, as apply does with morphexert.
    e.loaded = true;
    bindEntry(bound, e.morphexert, "morphexert");
    bindEntry(bound, e.getAudioFileInformation, "getAudioFileInformation");
    bindEntry(bound, e.id3tagInformation, "id3tagInformation");
    bindEntry(bound, e.combineFiles, "combineFiles");
    bindEntry(bound, e.getAudioWaveForm, "getAudioWaveForm");
    bindEntry(bound, e.analyzeFFTspectrum, "analyzeFFTspectrum");
    bindEntry(bound, e.initAnalyzingFFTparams, "initAnalyzingFFTparams");
    bindEntry(bound, e.setDecimationFirParam, "setDecimationFirParam");
    bindEntry(bound, e.setMeterFirParam, "setMeterFirParam");
    bindEntry(bound, e.gAudioDecimationFir, "gAudioDecimationFir");
}

}  // namespace

// Affects later lookups only; records already handed out stay bound to their file. An empty path
// restores the default.
void setMorphexLibraryPath(const QString &path) { sLibraryPathOverride = path; }

QString morphexLibraryPath() {
    if (!sLibraryPathOverride.isEmpty()) return sLibraryPathOverride;
    // Without an application object the link is followed instead: /opt/app/bin/prog gives
    // /opt/app/bin.
    const QString dir = QCoreApplication::instance()
                            ? QCoreApplication::applicationDirPath()
                            : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return dir + QLatin1Char('/') + QLatin1String(kMorphexLibraryName);
}

const tMorphexBinding &morphexBinding(const QString &path) {
    static std::mutex lock;
    // Never freed: the entries must stay valid while any thread may still
    // call into the library, up to the process's end.
    static auto *bindings = new std::map<QString, std::unique_ptr<tBoundLibrary>>;
    std::lock_guard<std::mutex> guard(lock);
    // Keyed by the path's text, so two spellings of one file get two records.
    std::unique_ptr<tBoundLibrary> &bound = (*bindings)[path];
    if (!bound) {
        bound = std::make_unique<tBoundLibrary>();
        bound->path = path;
        bound->library.setFileName(path);
        bindAll(*bound);
    }
    return bound->entries;
}

const tMorphexBinding &morphexBinding() { return morphexBinding(morphexLibraryPath()); }
