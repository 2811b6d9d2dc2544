// The main window as the user meets it, on the virtual audio device:
//   Launch       the program started until its window is mapped, and from
//                the close button until the process has ended
//   StartUp      construction to the window on screen, and its destruction
//   OpenToDrawn  a file opened through the window until its overview is
//                complete and drawn (the whole road: the stop before
//                opening, the description, the play-rate change, the
//                overview worker and the view's drawing of it)
//   IdleCpu      the window left alone with no file: CPU per thread group
//   PlayingCpu   the same while a file plays
//   IdleCpuProgram  the program as the user starts it (bin/SonvexEditor, or
//                the one SONVEX_BENCH_PROGRAM names), left alone with no
//                file: the process's CPU time over 10 s, from 6 s after its
//                window shows, as percent of one core, per thread group
//   IdleCpuFileOpenProcess  the same for a window that opened a file and
//                stands stopped: this binary started again in a mode of its
//                own that builds the application and window as the program
//                does and opens a minute of 44.1 kHz WAV through the window
//   Memory...    resident memory (/proc/self/status) of a window left idle
//                with no file, and around playing a minute of DSD64;
//                run each alone (--benchmark_filter) so that no earlier
//                benchmark's heap is counted
//   MemoryIdleProgram  the program as the user starts it (as IdleCpuProgram)
//                6 s after its window shows: its resident memory, and how
//                much of it is the heap, other anonymous memory, the
//                program's own file, the shared libraries and shared memory
//                (/proc/<pid>/smaps)
//   MemoryIdleEmptyGlWindow  the same for an empty main window of the
//                program's size with one OpenGL view (this binary in a mode
//                of its own): what Qt and the OpenGL stack cost before the
//                program adds anything
//   FirstOpen... a fresh window with a file open: from the command until
//                the window it opens is on screen, the first time (the
//                export window by EXPORT, the mixer window, the master
//                equaliser window)
//   CloseAfterPlay  the close of a window that opened and played files
//   CloseAfterPlayProcess  the same as the user meets it: the program (this
//                binary started again in a mode of its own that builds the
//                application and window as the program does) opens and
//                plays the files, then is asked to close by the window
//                manager's close request; timed until the process has ended
//   CloseWhilePlayingProcess  the same with the DSD file playing at the close
// Run it under a virtual X server with the software renderer, as the
// window runs there (xvfb-run, LIBGL_ALWAYS_SOFTWARE=1). The files are
// written once into the temporary folder; the hour-long DSD file (2.5 GB)
// only for the benchmark that needs it, and removed after it.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPointer>
#include <QProcess>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "../tests/morphex/audiogen.h"
#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "app/startup.h"
#include "engine/audiothread.h"
#include "engine/enginestate.h"
#include "engine/morphexbinding.h"
#include "meter/metergraphic.h"
#include "ui_mainwindow.h"
// Last: the X headers define names (None, Bool) that Qt's headers use.
#include "../tests/app/xprogram.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Counts the paints of the widgets it watches, and notes the first paint
// at which `ready` held (the state was complete when the paint began).
class tPaintCounter : public QObject {
public:
    void watch(QWidget *w) {
        if (w) w->installEventFilter(this);
    }
    long paints = 0;
    std::function<bool()> ready;
    bool paintedReady = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (ready && !paintedReady && ready()) paintedReady = true;
        }
        return false;
    }
};

// The window's drawn parts: the track view and the four parts of the meter.
void watchWindow(tPaintCounter &counter, MainWindow &w) {
    counter.watch(probe(w).ui()->widgetTrack1);
    for (const QPointer<QWidget> &part : probe(w).ui()->widgetMeter->mDrawWidget) counter.watch(part.data());
    counter.watch(probe(w).ui()->lineEditTime);
}

// Runs the event loop until done() or the time-out (seconds); true when
// done. The loop sleeps between events, as the program's own does, so the
// benchmark adds no load of its own to the GUI thread.
template <typename F>
bool runUntil(F done, double timeout) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    const auto t0 = Clock::now();
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (secondsSince(t0) > timeout) {
            loop.quit();
        }
    });
    poll.start(2);
    loop.exec();
    return ok;
}

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds of this process's threads, summed by group: the GUI thread,
// the software renderer's threads and everything else.
struct tCpu {
    double gui = 0, renderer = 0, other = 0;
    double total() const { return gui + renderer + other; }
};

tCpu readCpu(pid_t pid = 0) {
    tCpu cpu;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const pid_t self = pid ? pid : getpid();
    const std::string tasks = "/proc/" + std::to_string(self) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir) return cpu;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = tasks + "/" + e->d_name;
        char comm[64] = {};
        if (FILE *f = std::fopen((base + "/comm").c_str(), "r")) {
            if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
            std::fclose(f);
        }
        unsigned long utime = 0, stime = 0;
        if (FILE *f = std::fopen((base + "/stat").c_str(), "r")) {
            char line[1024] = {};
            if (std::fgets(line, sizeof line, f)) {
                // Fields after the command's closing parenthesis: state is
                // field 3, utime 14 and stime 15.
                const char *p = std::strrchr(line, ')');
                if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
            }
            std::fclose(f);
        }
        const double s = double(utime + stime) / tick;
        if (std::atoi(e->d_name) == self)
            cpu.gui += s;
        else if (std::strncmp(comm, "llvmpipe", 8) == 0 || std::strncmp(comm, "gallium", 7) == 0)
            cpu.renderer += s;
        else
            cpu.other += s;
    }
    closedir(dir);
    return cpu;
}

std::string tempFile(const char *name) { return (std::filesystem::temp_directory_path() / name).string(); }

bool writeStreamed(const std::string &path, const std::vector<uint8_t> &header, uint64_t bytes) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == header.size() + bytes) return true;
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), fp) == header.size();
    const std::vector<uint8_t> piece = sxgen::noiseBytes(1 << 24, 12345);
    for (uint64_t done = 0; ok && done < bytes;) {
        const size_t n = size_t(std::min<uint64_t>(piece.size(), bytes - done));
        ok = std::fwrite(piece.data(), 1, n, fp) == n;
        done += n;
    }
    return std::fclose(fp) == 0 && ok;
}

// A stereo DSD64 DSF of `seconds`.
std::string dsd64File(uint64_t seconds) {
    const std::string path = seconds == 3600 ? tempFile("sx_bench_60min_dsd64.dsf")
                                             : tempFile(("sx_bench_window_" + std::to_string(seconds) + "s_dsd64.dsf").c_str());
    const uint64_t samples = seconds * 2822400;
    const uint64_t payload = (samples / 8 + 4095) / 4096 * 4096 * 2;
    return writeStreamed(path, sxgen::dsfHeader(2822400, 2, samples), payload) ? path : std::string();
}

std::string wav44File(uint64_t seconds) {
    const std::string path = tempFile(("sx_bench_window_" + std::to_string(seconds) + "s_44k16.wav").c_str());
    const uint64_t bytes = seconds * 44100 * 4;
    return writeStreamed(path, sxtest::wavHeader(44100, 16, 2, uint32_t(bytes)), bytes) ? path : std::string();
}

// One window for the file and CPU benchmarks, made on first use.
std::unique_ptr<MainWindow> sWindow;

MainWindow &sharedWindow() {
    if (!sWindow) {
        sWindow = std::make_unique<MainWindow>();
        sWindow->show();
        runUntil([] { return sWindow->windowHandle() && sWindow->windowHandle()->isExposed(); }, 30);
        runFor(1.0);
    }
    return *sWindow;
}

// The program run as a new user would: HOME and the XDG folders in `home`.
// Its terminal output is not read here: it goes nowhere, so a full pipe
// cannot hold the program up.
void useFreshHome(QProcess &process, const QTemporaryDir &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

void BM_Launch(benchmark::State &state) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/SonvexEditor");
    tXProgram x;
    if (!x.isOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    double closing = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess process;
        useFreshHome(process, home);
        const auto t0 = Clock::now();
        process.start(program, {});
        Window window = 0;
        while (!window && secondsSince(t0) < 60 && process.state() != QProcess::NotRunning) {
            usleep(5000);
            window = x.findMapped(QStringLiteral("KAVELO Sonvex Editor"));
        }
        state.SetIterationTime(secondsSince(t0));
        if (!window) {
            state.SkipWithError("the window did not come up");
            process.kill();
            process.waitForFinished();
            break;
        }
        // The splash screen closes once the window has been drawn; a close
        // before that would leave the splash as the last window.
        usleep(2000000);
        const auto t1 = Clock::now();
        x.requestClose(window);
        if (!process.waitForFinished(60000)) state.SkipWithError("the program did not end");
        closing += secondsSince(t1);
    }
    state.counters["close_s"] = benchmark::Counter(closing / double(state.iterations()));
}

void BM_StartUp(benchmark::State &state) {
    sWindow.reset();  // one window at a time
    double closing = 0;
    for (auto _ : state) {
        tPaintCounter counter;
        const auto t0 = Clock::now();
        auto w = std::make_unique<MainWindow>();
        w->show();
        watchWindow(counter, *w);
        // On screen: the window is exposed and its view has been drawn.
        if (!runUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed() && counter.paints > 0; }, 60))
            state.SkipWithError("the window did not come up");
        state.SetIterationTime(secondsSince(t0));
        runFor(0.5);
        const auto t1 = Clock::now();
        w->close();
        w.reset();
        closing += secondsSince(t1);
    }
    state.counters["close_s"] = benchmark::Counter(closing / double(state.iterations()));
}

void openToDrawn(benchmark::State &state, const std::string &path) {
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    MainWindow &w = sharedWindow();
    tPaintCounter counter;
    counter.watch(probe(w).ui()->widgetTrack1);
    const QString file = QString::fromStdString(path);
    double opening = 0, computed = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        w.openFile(file, 0);
        opening += secondsSince(t0);
        // Complete: the worker has reported the whole overview. Drawn: the
        // view has painted with it.
        bool complete = false;
        counter.paintedReady = false;
        counter.ready = [&] {
            return probe(w).material().tracks[0].waveJobActive == 1 && probe(w).material().tracks[0].waveJobDone == 1;
        };
        const bool ok = runUntil(
            [&] {
                if (!complete && counter.ready()) {
                    complete = true;
                    computed += secondsSince(t0);
                }
                return counter.paintedReady;
            },
            600);
        counter.ready = nullptr;
        if (!ok) state.SkipWithError("the overview was not drawn");
        state.SetIterationTime(secondsSince(t0));
        runFor(0.3);
    }
    // Where the time goes: the open call itself, and the overview reported
    // complete (the rest is its drawing).
    state.counters["open_call_s"] = benchmark::Counter(opening / double(state.iterations()));
    state.counters["complete_s"] = benchmark::Counter(computed / double(state.iterations()));
}

void BM_OpenToDrawn_Dsd64_60s(benchmark::State &state) { openToDrawn(state, dsd64File(60)); }
void BM_OpenToDrawn_Dsd64_10s(benchmark::State &state) { openToDrawn(state, dsd64File(10)); }
void BM_OpenToDrawn_Dsd64_3600s(benchmark::State &state) {
    const std::string path = dsd64File(3600);
    openToDrawn(state, path);
    // The window lets go of the file when it is closed or another is opened.
    sWindow.reset();
    if (!path.empty()) std::filesystem::remove(path);
}
void BM_OpenToDrawn_Wav44k16_60s(benchmark::State &state) { openToDrawn(state, wav44File(60)); }

// CPU of the window over a few seconds, as percent of one core per group.
void measureCpu(benchmark::State &state, MainWindow &w, double seconds) {
    tPaintCounter counter;
    watchWindow(counter, w);
    tCpu used;
    double wall = 0;
    long paints = 0;
    for (auto _ : state) {
        const tCpu a = readCpu();
        const long p0 = counter.paints;
        const auto t0 = Clock::now();
        runFor(seconds);
        wall += secondsSince(t0);
        const tCpu b = readCpu();
        used.gui += b.gui - a.gui;
        used.renderer += b.renderer - a.renderer;
        used.other += b.other - a.other;
        paints += counter.paints - p0;
    }
    state.counters["gui_pct"] = 100.0 * used.gui / wall;
    state.counters["renderer_pct"] = 100.0 * used.renderer / wall;
    state.counters["drawing_pct"] = 100.0 * (used.gui + used.renderer) / wall;
    state.counters["other_pct"] = 100.0 * used.other / wall;
    state.counters["paints_per_s"] = double(paints) / wall;
}

void BM_IdleCpu(benchmark::State &state) {
    sWindow.reset();
    MainWindow &w = sharedWindow();
    runFor(2.0);
    measureCpu(state, w, 5.0);
}

void BM_PlayingCpu(benchmark::State &state) {
    const std::string path = wav44File(120);
    MainWindow &w = sharedWindow();
    w.openFile(QString::fromStdString(path), 0);
    runUntil([&] { return probe(w).material().tracks[0].waveJobDone == 1; }, 60);
    probe(w).transport().setCursorSample(0);
    probe(w).ui()->playButton->click();
    runFor(1.0);
    measureCpu(state, w, 5.0);
    probe(w).ui()->stopButton->click();
}


// ---- Idle CPU of the program in a process of its own ----------------------------

constexpr double kIdleSettleSeconds = 6.0;   // after the window shows (or the file is drawn)
constexpr double kIdleMeasureSeconds = 10.0;

// The process's CPU per thread group over kIdleMeasureSeconds, as percent of
// one core, into the benchmark's counters.
void reportProcessCpu(benchmark::State &state, const tCpu &used, double wall) {
    state.counters["cpu_pct"] = 100.0 * used.total() / wall;
    state.counters["gui_pct"] = 100.0 * used.gui / wall;
    state.counters["renderer_pct"] = 100.0 * used.renderer / wall;
    state.counters["other_pct"] = 100.0 * used.other / wall;
}

tCpu cpuOver(pid_t pid, double seconds, double &wall) {
    const tCpu a = readCpu(pid);
    const auto t0 = Clock::now();
    usleep(useconds_t(seconds * 1e6));
    wall = secondsSince(t0);
    const tCpu b = readCpu(pid);
    tCpu d;
    d.gui = b.gui - a.gui;
    d.renderer = b.renderer - a.renderer;
    d.other = b.other - a.other;
    return d;
}

void BM_IdleCpuProgram(benchmark::State &state) {
    const QString program = qEnvironmentVariableIsEmpty("SONVEX_BENCH_PROGRAM")
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/SonvexEditor")
                                : qEnvironmentVariable("SONVEX_BENCH_PROGRAM");
    tXProgram x;
    if (!x.isOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    sWindow.reset();  // the program's window is the only one of its title
    tCpu used;
    double wall = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess process;
        useFreshHome(process, home);
        process.start(program, {});
        const auto t0 = Clock::now();
        Window window = 0;
        while (!window && secondsSince(t0) < 60 && process.state() != QProcess::NotRunning) {
            usleep(20000);
            window = x.findMapped(QStringLiteral("KAVELO Sonvex Editor"));
        }
        if (!window) {
            state.SkipWithError("the window did not come up");
            process.kill();
            process.waitForFinished();
            break;
        }
        usleep(useconds_t(kIdleSettleSeconds * 1e6));
        used = cpuOver(pid_t(process.processId()), kIdleMeasureSeconds, wall);
        x.requestClose(window);
        if (!process.waitForFinished(60000)) state.SkipWithError("the program did not end");
    }
    reportProcessCpu(state, used, wall);
    state.SetLabel(program.toStdString());
}

// The child of BM_IdleCpuFileOpenProcess: the window as the program makes
// it, a file opened and its overview drawn, then the ready file written and
// the event loop run, stopped, until the window is closed.
constexpr const char *kIdleChildOption = "--idle-child=";

int runIdleChild(const QString &file, const QString &readyPath) {
    MainWindow window;
    window.show();
    runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 60);
    window.openFile(file, 0);
    if (!runUntil([&] { return probe(window).material().tracks[0].waveJobDone == 1; }, 600)) return 2;
    QFile ready(readyPath);
    if (!ready.open(QIODevice::WriteOnly)) return 3;
    ready.close();
    return QApplication::exec();
}

void BM_IdleCpuFileOpenProcess(benchmark::State &state) {
    const std::string wav = wav44File(60);
    tXProgram x;
    if (wav.empty() || !x.isOpen()) {
        state.SkipWithError("cannot write the file or reach the X display");
        return;
    }
    sWindow.reset();
    tCpu used;
    double wall = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString readyPath = dir.filePath(QStringLiteral("ready"));
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kIdleChildOption) + QString::fromStdString(wav), readyPath});
        const auto t0 = Clock::now();
        while (!QFile::exists(readyPath) && process.state() != QProcess::NotRunning && secondsSince(t0) < 300)
            usleep(20000);
        const Window window = x.findMapped(QStringLiteral("KAVELO Sonvex Editor"));
        if (!window || !QFile::exists(readyPath)) {
            state.SkipWithError("the child did not open the file");
            process.kill();
            process.waitForFinished();
            break;
        }
        usleep(useconds_t(kIdleSettleSeconds * 1e6));
        used = cpuOver(pid_t(process.processId()), kIdleMeasureSeconds, wall);
        x.requestClose(window);
        if (!process.waitForFinished(60000)) state.SkipWithError("the program did not end");
    }
    reportProcessCpu(state, used, wall);
}

// Resident memory of this process in MB: VmRSS, RssAnon and the peak VmHWM.
struct tMemory {
    double rss = 0, anon = 0, peak = 0;
};

tMemory readMemory() {
    tMemory m;
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long kb = 0;
        if (std::sscanf(line, "VmRSS: %lu", &kb) == 1) m.rss = kb / 1024.0;
        if (std::sscanf(line, "RssAnon: %lu", &kb) == 1) m.anon = kb / 1024.0;
        if (std::sscanf(line, "VmHWM: %lu", &kb) == 1) m.peak = kb / 1024.0;
    }
    std::fclose(f);
    return m;
}

// The peak (VmHWM) starts again from the present resident size.
void resetPeak() {
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

bool waitOverview(MainWindow &w) {
    return runUntil([&] { return probe(w).material().tracks[0].waveJobDone == 1; }, 600);
}

// Plays the open file from its start for `seconds`, then stops and waits
// until the track's thread has ended.
bool playFor(MainWindow &w, double seconds) {
    probe(w).transport().setCursorSample(0);
    probe(w).ui()->playButton->click();
    if (!runUntil([] { return engine().engineStatus.load() == kEnginePlaying; }, 60)) return false;
    runFor(seconds);
    probe(w).ui()->stopButton->click();
    return runUntil(
        [&] {
            return engine().engineStatus.load() == kEngineStopped &&
                   !probe(w).material().tracks[0].audioThread->isRunning();
        },
        60);
}

void BM_MemoryIdle(benchmark::State &state) {
    sWindow.reset();
    tMemory m;
    for (auto _ : state) {
        MainWindow &w = sharedWindow();
        (void)w;
        runFor(2.0);
        m = readMemory();
    }
    state.counters["rss_MB"] = m.rss;
    state.counters["anon_MB"] = m.anon;
}

// Resident memory of another process by kind of mapping, MB.
struct tMappedMemory {
    double rss = 0, heap = 0, anon = 0, program = 0, libraries = 0, shared = 0;
};

tMappedMemory readMappedMemory(pid_t pid) {
    tMappedMemory m;
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/smaps").c_str(), "r");
    if (!f) return m;
    char line[1024];
    std::string name;
    bool shared = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long kb = 0;
        char perms[8] = {};
        unsigned long long from = 0, to = 0;
        int at = 0;
        if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &from, &to, perms, &at) == 3 && at > 0) {
            name = line + at;
            while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
            shared = perms[3] == 's';
            continue;
        }
        if (std::sscanf(line, "Rss: %lu", &kb) != 1) continue;
        const double mb = kb / 1024.0;
        m.rss += mb;
        if (name == "[heap]")
            m.heap += mb;
        else if (shared || name.rfind("/SYSV", 0) == 0 || name.rfind("/memfd:", 0) == 0)
            m.shared += mb;
        else if (name.empty() || name[0] == '[')
            m.anon += mb;
        else if (name.find("/SonvexEditor") != std::string::npos || name.find("/bench_mainwindow") != std::string::npos)
            m.program += mb;
        else
            m.libraries += mb;
    }
    std::fclose(f);
    return m;
}

// Starts `program` with `arguments` and a home of its own, waits until its
// window of `title` is mapped, lets it settle for kIdleSettleSeconds, reads
// its memory by kind of mapping, then asks the window to close.
bool measureProgramMemory(benchmark::State &state, const QString &program, const QStringList &arguments,
                          const QString &title, tMappedMemory &m) {
    tXProgram x;
    if (!x.isOpen()) {
        state.SkipWithError("no X display");
        return false;
    }
    QTemporaryDir home;
    QProcess process;
    useFreshHome(process, home);
    process.start(program, arguments);
    const auto t0 = Clock::now();
    Window window = 0;
    while (!window && secondsSince(t0) < 60 && process.state() != QProcess::NotRunning) {
        usleep(20000);
        window = x.findMapped(title);
    }
    if (!window) {
        state.SkipWithError("the window did not come up");
        process.kill();
        process.waitForFinished();
        return false;
    }
    usleep(useconds_t(kIdleSettleSeconds * 1e6));
    m = readMappedMemory(pid_t(process.processId()));
    x.requestClose(window);
    if (!process.waitForFinished(60000)) state.SkipWithError("the program did not end");
    return true;
}

void reportMappedMemory(benchmark::State &state, const tMappedMemory &m) {
    state.counters["rss_MB"] = m.rss;
    state.counters["heap_MB"] = m.heap;
    state.counters["anon_MB"] = m.anon;
    state.counters["program_MB"] = m.program;
    state.counters["libs_MB"] = m.libraries;
    state.counters["shared_MB"] = m.shared;
}

void BM_MemoryIdleProgram(benchmark::State &state) {
    const QString program = qEnvironmentVariableIsEmpty("SONVEX_BENCH_PROGRAM")
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/SonvexEditor")
                                : qEnvironmentVariable("SONVEX_BENCH_PROGRAM");
    sWindow.reset();  // the program's window is the only one of its title
    tMappedMemory m;
    for (auto _ : state)
        if (!measureProgramMemory(state, program, {}, QStringLiteral("KAVELO Sonvex Editor"), m)) break;
    reportMappedMemory(state, m);
    state.SetLabel(program.toStdString());
}

// What any Qt program with one OpenGL view costs on this set-up, as the
// floor under BM_MemoryIdleProgram: this binary started again in a mode of
// its own that shows an empty main window of the program's size with one
// OpenGL view filling it, with the program's OpenGL format and scaling but
// none of its style sheet, pictures, windows or engine.
constexpr const char *kEmptyGlChildOption = "--empty-gl-window";
const QString kEmptyGlTitle = QStringLiteral("Empty OpenGL window");

class tClearingGlView : public QOpenGLWidget {
protected:
    void paintGL() override {
        QOpenGLContext::currentContext()->functions()->glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
    }
};

int runEmptyGlChild() {
    QMainWindow window;
    window.setWindowTitle(kEmptyGlTitle);
    window.setCentralWidget(new tClearingGlView);
    window.setFixedSize(800, 624);
    window.show();
    return QApplication::exec();
}

void BM_MemoryIdleEmptyGlWindow(benchmark::State &state) {
    sWindow.reset();
    tMappedMemory m;
    for (auto _ : state)
        if (!measureProgramMemory(state, QCoreApplication::applicationFilePath(),
                                  {QString::fromLatin1(kEmptyGlChildOption)}, kEmptyGlTitle, m))
            break;
    reportMappedMemory(state, m);
}

void BM_MemoryPlayingDsd64_60s(benchmark::State &state) {
    const std::string path = dsd64File(60);
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    sWindow.reset();
    tMemory idle, opened, after;
    double peak = 0;
    for (auto _ : state) {
        MainWindow &w = sharedWindow();
        runFor(1.0);
        idle = readMemory();
        w.openFile(QString::fromStdString(path), 0);
        if (!waitOverview(w)) state.SkipWithError("the overview was not made");
        runFor(0.5);
        opened = readMemory();
        resetPeak();
        if (!playFor(w, 8.0)) state.SkipWithError("the file did not play and stop");
        peak = readMemory().peak;
        runFor(1.0);
        after = readMemory();
    }
    state.counters["idle_MB"] = idle.rss;
    state.counters["open_MB"] = opened.rss;
    state.counters["peak_MB"] = peak;
    state.counters["stopped_MB"] = after.rss;
}

// A fresh window with a minute of WAV open; then `open` is timed until the
// top-level widget `shown` returns is exposed, once per window.
template <typename Open, typename Shown>
void firstOpen(benchmark::State &state, Open open, Shown shown) {
    const std::string wav = wav44File(60);
    if (wav.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    sWindow.reset();  // one window at a time
    for (auto _ : state) {
        auto w = std::make_unique<MainWindow>();
        w->show();
        runUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 60);
        w->openFile(QString::fromStdString(wav), 0);
        if (!waitOverview(*w)) state.SkipWithError("the overview was not made");
        runFor(0.5);
        const auto t0 = Clock::now();
        open(*w);
        const bool up = runUntil(
            [&] {
                QWidget *top = shown(*w);
                return top && top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed();
            },
            60);
        state.SetIterationTime(secondsSince(t0));
        if (!up) state.SkipWithError("the window did not come up");
        if (QWidget *top = shown(*w)) top->hide();
        runFor(0.3);
        w->close();
        w.reset();
    }
}

void BM_FirstOpenExportWindow(benchmark::State &state) {
    firstOpen(
        state, [](MainWindow &w) { probe(w).ui()->pushButtonEdit->click(); },
        [](MainWindow &) -> QWidget * {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("DialogEdit")) return top;
            return nullptr;
        });
}

void BM_FirstOpenMixerWindow(benchmark::State &state) {
    firstOpen(
        state, [](MainWindow &w) { probe(w).mixing().showMixerWindow(); },
        [](MainWindow &) -> QWidget * {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("mixer")) return top;
            return nullptr;
        });
}

void BM_FirstOpenMasterEqualiser(benchmark::State &state) {
    firstOpen(
        state, [](MainWindow &w) { probe(w).mixing().eqIndicatorClicked(); },
        [](MainWindow &) -> QWidget * {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("DialogPeq") && top->isVisible()) return top;
            return nullptr;
        });
}

void BM_FirstOpenRecSetupWindow(benchmark::State &state) {
    firstOpen(
        state, [](MainWindow &w) { probe(w).ui()->actionRec_Setup->trigger(); },
        [](MainWindow &) -> QWidget * {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("DialogRecSetup") && top->isVisible()) return top;
            return nullptr;
        });
}

// The close of a window that opened and played a DSD and a PCM file: from
// the close request until the window's destruction has returned.
void BM_CloseAfterPlay(benchmark::State &state) {
    const std::string dsd = dsd64File(60);
    const std::string wav = wav44File(60);
    if (dsd.empty() || wav.empty()) {
        state.SkipWithError("cannot write the files");
        return;
    }
    sWindow.reset();
    double worst = 0;
    for (auto _ : state) {
        auto w = std::make_unique<MainWindow>();
        w->show();
        runUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 60);
        runFor(1.0);
        for (const std::string &path : {dsd, wav}) {
            w->openFile(QString::fromStdString(path), 0);
            if (!waitOverview(*w)) state.SkipWithError("the overview was not made");
            if (!playFor(*w, 1.0)) state.SkipWithError("the file did not play and stop");
        }
        runFor(0.3);
        const auto t1 = Clock::now();
        w->close();
        w.reset();
        const double s = secondsSince(t1);
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    state.counters["worst_close_s"] = worst;
}

// The child of BM_CloseAfterPlayProcess: the window as the program makes
// it, the files opened and played in turn, then the ready file written and
// the event loop run until the window is closed. The window is destroyed on
// return and the application after it, as in the program's main.
constexpr const char *kCloseChildOption = "--close-child=";

int runCloseChild(const QString &files, const QString &readyPath, bool playing) {
    MainWindow window;
    window.show();
    runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 60);
    runFor(1.0);
    for (const QString &path : files.split(QLatin1Char(','))) {
        window.openFile(path, 0);
        if (!waitOverview(window) || !playFor(window, 1.0)) return 2;
    }
    if (playing) {
        // The first file again, left playing.
        window.openFile(files.split(QLatin1Char(',')).first(), 0);
        if (!waitOverview(window)) return 2;
        probe(window).transport().setCursorSample(0);
        probe(window).ui()->playButton->click();
        if (!runUntil([] { return engine().engineStatus.load() == kEnginePlaying; }, 60)) return 2;
        runFor(2.0);
    }
    // The DSD file on a device whose DSD support is not known yet asks how
    // to play it; the question is modal and would hold the close request
    // back. Dismissed, as a user would before closing.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible()) dialog->reject();
    runFor(0.3);
    QFile ready(readyPath);
    if (!ready.open(QIODevice::WriteOnly)) return 3;
    ready.close();
    return QApplication::exec();
}

void closeProcess(benchmark::State &state, bool playing) {
    const std::string dsd = dsd64File(60);
    const std::string wav = wav44File(60);
    tXProgram x;
    if (dsd.empty() || wav.empty() || !x.isOpen()) {
        state.SkipWithError("cannot write the files or reach the X display");
        return;
    }
    sWindow.reset();  // the child's window is the only one of its title
    double worst = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString readyPath = dir.filePath(QStringLiteral("ready"));
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kCloseChildOption) + QString::fromStdString(dsd + "," + wav), readyPath,
                       QLatin1String(playing ? "playing" : "stopped")});
        const auto t0 = Clock::now();
        while (!QFile::exists(readyPath) && process.state() != QProcess::NotRunning && secondsSince(t0) < 300)
            usleep(20000);
        const Window window = x.findMapped(QStringLiteral("KAVELO Sonvex Editor"));
        if (!window || !QFile::exists(readyPath)) {
            state.SkipWithError("the child did not open and play the files");
            process.kill();
            process.waitForFinished();
            break;
        }
        const auto t1 = Clock::now();
        x.requestClose(window);
        if (!process.waitForFinished(60000)) state.SkipWithError("the program did not end");
        const double s = secondsSince(t1);
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    state.counters["worst_close_s"] = worst;
}

void BM_CloseAfterPlayProcess(benchmark::State &state) { closeProcess(state, false); }
void BM_CloseWhilePlayingProcess(benchmark::State &state) { closeProcess(state, true); }

}  // namespace

BENCHMARK(BM_Launch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenToDrawn_Wav44k16_60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenToDrawn_Dsd64_10s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenToDrawn_Dsd64_60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenToDrawn_Dsd64_3600s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlayingCpu)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleCpuProgram)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleCpuFileOpenProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryIdle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryIdleProgram)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryIdleEmptyGlWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryPlayingDsd64_60s)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstOpenExportWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstOpenMixerWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstOpenMasterEqualiser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstOpenRecSetupWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloseAfterPlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CloseAfterPlayProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CloseWhilePlayingProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv) {
    // A home of its own, so that the settings and work files of the runs
    // do not touch the user's; the virtual device alone unless the caller
    // chose otherwise.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("SONVEX_AUDIO") && qEnvironmentVariableIsEmpty("SONVEX_AUDIO_CONFIG"))
        qputenv("SONVEX_AUDIO", "virtual=on;real=off");
    // The application as the program makes it: its OpenGL format, its
    // scaling, font and style sheet.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], kEmptyGlChildOption) == 0) return runEmptyGlChild();
    app.setStyleSheet(startup_composeStyleSheet(startup_readStyleSheet(), startup_registerFont()));
    setMorphexLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/libmorphex.so.1"));
    if (argc == 3 && std::strncmp(argv[1], kIdleChildOption, std::strlen(kIdleChildOption)) == 0)
        return runIdleChild(QString::fromLocal8Bit(argv[1] + std::strlen(kIdleChildOption)),
                            QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strncmp(argv[1], kCloseChildOption, std::strlen(kCloseChildOption)) == 0)
        return runCloseChild(QString::fromLocal8Bit(argv[1] + std::strlen(kCloseChildOption)),
                             QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "playing") == 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sWindow.reset();
    return 0;
}
