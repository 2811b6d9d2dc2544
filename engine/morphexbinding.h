// The engine's side of the binding to the conversion library: the entry
// point types only the engine calls, the library's file name and the path
// the program binds (the binding record and morphexBinding are declared in
// engine/engine.h).
//
// The program does not link against the library's symbols: it loads the
// library file at run time and resolves the entry points by their plain
// names, once per library file for the whole process, and hands every
// caller the same record of typed entry points. The library then stays
// loaded until the process ends (the work threads and the device thread run
// its code at any time). A lock guards the first load.
#pragma once

#include <QString>

#include "engine/engine.h"

using tMorphexertFunc = decltype(&::morphexert);
using tAnalyzeFFTspectrumFunc = decltype(&::analyzeFFTspectrum);
using tInitAnalyzingFFTparamsFunc = decltype(&::initAnalyzingFFTparams);
using tSetDecimationFirParamFunc = decltype(&::setDecimationFirParam);
using tSetMeterFirParamFunc = decltype(&::setMeterFirParam);
using tAudioDecimationFirFunc = decltype(&::gAudioDecimationFir);

// The library's file name beside the program.
inline constexpr char kMorphexLibraryName[] = "libmorphex.so.1";

// The library file the program binds: the path tests set, else
// kMorphexLibraryName in the program's folder (the application's when there
// is one, else the running executable's).
void setMorphexLibraryPath(const QString &path);
QString morphexLibraryPath();
