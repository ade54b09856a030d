// convbench [--generated] [--keep PATH] [--rounds N] FILE...: how long each
// phase of a conversion takes and how much memory it holds, every figure
// also a ratio to the import of the same file measured in the same run.
//
// Per file three measures take turns, round after round: the import alone
// (FbxImporter::Initialize and Import into a new scene, as fbxbench times
// it), the conversion in its phases (RunFenwix with the run driver's phase
// observer set: each phase timed from the driver's call at its start to the
// next call, the saving also split by the kind of file written through the
// saving's file observer), and the whole conversion as the program runs it
// (RunFenwix, no observer). Every conversion is "fenwix -scale_factor 1
// -anim_dir DIR/anim/ FILE" with DIR/data as its data folder and DIR as its
// working folder, DIR a scratch folder removed after each run. Each run is a
// process of its own, forked for it: each starts from the same small
// memory, and no run-wide state of one conversion meets the next. The
// import and the whole conversion keep their fastest run, the phases the
// run whose phases took least in all. Peaks are the growth of the resident
// high-water mark over the process's size when the measure starts (Linux
// /proc); a phase's peak is the highest point reached during it. Rounds go
// on until the measures of a file have taken about four seconds (at least
// two rounds), or --rounds N.
//
// --generated adds two scenes, both written as binary 7500: fbxbench's (a
// grid mesh of a million control points and 200 nodes with three rotation
// curves of 10,000 keys each), and a skinned character (100,000 control
// points in quads with UVs and a material, skinned to 100 joints with at
// most four weights each, rotation keys on every joint for 1,000 frames, an
// animated camera and a light). --keep PATH keeps the first at PATH (the
// file fbxbench --keep PATH keeps) and the character beside it (PATH with
// "_skinned" before ".fbx"); files already there are converted as they are.
#include "converter/AnimComponent.h"
#include "converter/RunDriver.h"
#include "converter/SaveFileDetail.h"
#include "fbx/fbxsdk.h"
#include "fbx/tools/BenchSupport.h"
#include "motion/VaAnimData.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One figure of a measure: a phase (depth 0) or a part of one (depth 1).
struct Figure {
    std::string name;
    double ms = 0;
    long peak = 0;  // bytes above the measure's start; -1: not measured
    int depth = 0;
};

// What one run answers: its figures, or the reason it failed.
struct Report {
    bool ok = false;
    std::string error;
    std::vector<Figure> figures;
    double total() const
    {
        double sum = 0;
        for (const Figure& f : figures)
            if (f.depth == 0) sum += f.ms;
        return sum;
    }
    long peak() const
    {
        long most = 0;
        for (const Figure& f : figures) most = std::max(most, f.peak);
        return most;
    }
};

// Times the phases of one run in turn; each phase's peak is the high-water
// mark reached during it, over the size when the clock was made.
class PhaseClock {
public:
    explicit PhaseClock(Report& r) : report(r), base(BenchStartPeak()) {}
    void begin()
    {
        BenchResetPeak();
        started = Clock::now();
    }
    void end(const char* name)
    {
        Clock::time_point now = Clock::now();
        report.figures.push_back({name, millis(started, now), BenchProcStatus("VmHWM:") - base, 0});
    }
    void part(const std::string& name, double ms) { report.figures.push_back({name, ms, -1, 1}); }

private:
    Report& report;
    long base;
    Clock::time_point started;
};

// ---- the runs, each in a process of its own ----------------------------------

// Sends the report over the pipe as lines: "ok" or "error TEXT", then
// "NAME\tMS\tPEAK\tDEPTH" per figure.
void sendReport(int fd, const Report& r)
{
    std::string text = r.ok ? "ok\n" : "error " + r.error + "\n";
    for (const Figure& f : r.figures) {
        char line[64];
        std::snprintf(line, sizeof line, "\t%.6f\t%ld\t%d\n", f.ms, f.peak, f.depth);
        text += f.name + line;
    }
    for (size_t at = 0; at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += size_t(n);
    }
}

Report readReport(const std::string& text)
{
    Report r;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            first = false;
            r.ok = line == "ok";
            if (!r.ok) r.error = line.compare(0, 6, "error ") == 0 ? line.substr(6) : "no report";
            continue;
        }
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        Figure f;
        f.name = line.substr(0, tab);
        if (std::sscanf(line.c_str() + tab + 1, "%lf\t%ld\t%d", &f.ms, &f.peak, &f.depth) == 3) r.figures.push_back(f);
    }
    if (first) r.error = "no report";
    return r;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

void removeTree(const std::string& path)
{
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The last "ERROR: " line of a conversion's standard error, else its last
// line.
std::string lastError(const std::string& path)
{
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return "";
    std::string last, lastLine;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.empty()) continue;
        lastLine = l;
        if (l.compare(0, 7, "ERROR: ") == 0) last = l;
    }
    std::fclose(in);
    return last.empty() ? lastLine : last;
}

// Runs `measure` in a child process working in a new folder below scratch
// (its standard output and error go to files there, its standard input is
// /dev/null); answers the child's report. The folder is removed afterwards.
Report runApart(const std::string& scratch, const std::function<void(const std::string& dir, Report&)>& measure)
{
    static int count = 0;
    std::string dir = scratch + "/run" + std::to_string(++count);
    Report failed;
    if (::mkdir(dir.c_str(), 0700) != 0) {
        failed.error = "cannot make " + dir;
        return failed;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        failed.error = "no pipe";
        return failed;
    }
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid < 0) {
        failed.error = "no fork";
        return failed;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(3);
        Report r;
        measure(dir, r);
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        if (!r.ok && r.error.empty()) r.error = lastError(dir + "/stderr.txt");
        sendReport(fds[1], r);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    Report r = readReport(text);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        r.ok = false;
        r.error = WIFSIGNALED(status) ? "crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                                      : "the measure's process failed";
    }
    removeTree(dir);
    return r;
}

// The import alone, as fbxbench times it.
void measureImport(const std::string& file, Report& r)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    PhaseClock clock(r);
    clock.begin();
    r.ok = importer->Initialize(file.c_str(), -1, nullptr) && importer->Import(scene);
    clock.end("import");
    if (!r.ok) r.error = importer->GetStatus().GetErrorString();
    importer->Destroy();
    manager->Destroy();
}

// The command line of every conversion measured.
std::vector<std::string> conversionArguments(const std::string& dir, const std::string& file)
{
    return {"fenwix", "-scale_factor", "1", "-anim_dir", dir + "/anim/", file};
}

// The run's data folder: the environment of this process was read when it
// started, so the folder is set directly (and exported for the programs a
// conversion may start).
void useDataFolder(const std::string& dir)
{
    std::string data = dir + "/data";
    ::setenv("ORVEL_DATA_DIR", data.c_str(), 1);
    ::setenv("VEK_DATA_DIR", data.c_str(), 1);
    VtSetDataDirectory(VtStr(data.c_str()));
    VtSettleDataDirectory();
}

// The whole conversion as the program runs it.
void measureWhole(const std::string& dir, const std::string& file, Report& r)
{
    useDataFolder(dir);
    std::vector<std::string> args = conversionArguments(dir, file);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    PhaseClock clock(r);
    clock.begin();
    int status = RunFenwix(int(argv.size()), argv.data());
    clock.end("conversion");
    r.ok = status == 0;
}

// ---- the conversion in its phases ---------------------------------------------

// Every file the saving wrote, with its writing time.
std::vector<std::pair<VtStr, double>> savedFiles;

void noteSavedFile(const VtStr& path, double seconds)
{
    savedFiles.emplace_back(path, seconds);
}

bool endsWith(const std::string& text, const char* end)
{
    size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// The kind of a saved file: its part of the saving.
std::string savedFileKind(const std::string& path, const std::set<std::string>& componentMotions)
{
    if (path.find("/media/") != std::string::npos) return "copy textures";
    if (endsWith(path, ".mdl")) return "save models";
    if (endsWith(path, ".dof")) return "save mappings";
    if (endsWith(path, ".anm")) return "save description";
    if (componentMotions.count(path)) return "save motions";
    if (endsWith(path, ".vmo")) return "save camera motions";
    return "save other files";
}

// The phases as the run driver tells them: each timed from its start to the
// next one's, the saving also split by the kind of file written.
class PhaseRecorder {
public:
    explicit PhaseRecorder(Report& r) : report(r), clock(r) {}

    void boundary(const char* next, VtList<AnimComponent>& components)
    {
        if (!open.empty()) {
            clock.end(open.c_str());
            if (open == "save") addSaveParts();
        }
        open = next ? next : "";
        if (!next) {
            finished = true;
            return;
        }
        if (open == "save") startSave(components);
        clock.begin();
    }
    // Whether the driver told the end of the release.
    bool complete() const { return finished; }

private:
    // The motions the components will write: the other motion files are
    // the cameras'.
    void startSave(VtList<AnimComponent>& components)
    {
        componentMotions.clear();
        VtListIterator<AnimComponent> it(components);
        while (!it.atEnd()) {
            AnimComponent* c = it.next();
            if (c->animData() && !c->animData()->motionFile().path.isNull())
                componentMotions.insert(c->animData()->motionFile().path.c_str());
        }
        savedFiles.clear();
    }
    // The parts of the saving, in the order first met.
    void addSaveParts()
    {
        const double saveMs = report.figures.back().ms;
        std::vector<std::pair<std::string, double>> parts;
        double written = 0;
        for (const auto& file : savedFiles) {
            std::string kind = savedFileKind(file.first.c_str(), componentMotions);
            auto at = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == kind; });
            if (at == parts.end()) at = parts.insert(parts.end(), {kind, 0.0});
            at->second += file.second * 1000.0;
            written += file.second * 1000.0;
        }
        for (const auto& p : parts) clock.part(p.first, p.second);
        clock.part("save: the rest (cameras, folders)", std::max(0.0, saveMs - written));
    }

    Report& report;
    PhaseClock clock;
    std::string open;
    bool finished = false;
    std::set<std::string> componentMotions;
};

PhaseRecorder* recorder = nullptr;

void notePhase(const char* phase, VtList<AnimComponent>& components)
{
    if (recorder) recorder->boundary(phase, components);
}

// The program's conversion with the driver's phase observer and the
// saving's file observer set.
void measurePhases(const std::string& dir, const std::string& file, Report& r)
{
    useDataFolder(dir);
    std::vector<std::string> args = conversionArguments(dir, file);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    PhaseRecorder phases(r);
    recorder = &phases;
    SetConversionPhaseObserver(notePhase);
    SetSavedFileObserver(noteSavedFile);
    int status = RunFenwix(int(argv.size()), argv.data());
    SetSavedFileObserver(nullptr);
    SetConversionPhaseObserver(nullptr);
    recorder = nullptr;
    r.ok = status == 0 && phases.complete();
    if (status == 0 && !r.ok) r.error = "the run driver did not tell the end of its phases";
}

// ---- the report ---------------------------------------------------------------

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

double megabytes(long bytes)
{
    return bytes / (1024.0 * 1024.0);
}

void benchFile(const std::string& file, const std::string& scratch, int rounds)
{
    Report import, phases, whole;
    bool first = true;
    double spent = 0;
    for (int round = 0; rounds > 0 ? round < rounds : (round < 2 || spent < 4000.0) && round < 100; ++round) {
        Report i = runApart(scratch, [&](const std::string&, Report& r) { measureImport(file, r); });
        if (!i.ok) {
            std::printf("%s: import failed: %s\n", file.c_str(), i.error.c_str());
            return;
        }
        Report p = runApart(scratch, [&](const std::string& dir, Report& r) { measurePhases(dir, file, r); });
        Report w = runApart(scratch, [&](const std::string& dir, Report& r) { measureWhole(dir, file, r); });
        if (!p.ok || !w.ok) {
            std::printf("%s: not converted: %s\n", file.c_str(), (!w.ok ? w : p).error.c_str());
            return;
        }
        spent += i.total() + p.total() + w.total();
        if (first || i.total() < import.total()) import = i;
        if (first || p.total() < phases.total()) phases = p;
        if (first || w.total() < whole.total()) whole = w;
        first = false;
    }
    double importMs = import.total();
    long importPeak = import.peak();
    std::printf("%s: import %.1f ms, peak %.1f MB\n", file.c_str(), importMs, megabytes(importPeak));
    std::printf("  %-36s %10s %8s %10s %8s\n", "phase", "ms", "x import", "peak MB", "x import");
    for (const Figure& f : phases.figures) {
        std::string name = std::string(size_t(2 * f.depth), ' ') + f.name;
        if (f.peak >= 0)
            std::printf("  %-36s %10.1f %8.2f %10.1f %8.2f\n", name.c_str(), f.ms, ratio(f.ms, importMs),
                        megabytes(f.peak), ratio(f.peak, importPeak));
        else std::printf("  %-36s %10.1f %8.2f\n", name.c_str(), f.ms, ratio(f.ms, importMs));
    }
    std::printf("  %-36s %10.1f %8.2f %10.1f %8.2f\n", "all phases", phases.total(), ratio(phases.total(), importMs),
                megabytes(phases.peak()), ratio(phases.peak(), importPeak));
    std::printf("  %-36s %10.1f %8.2f %10.1f %8.2f\n", "conversion (as the program runs it)", whole.total(),
                ratio(whole.total(), importMs), megabytes(whole.peak()), ratio(whole.peak(), importPeak));
}

// Writes the generated scene at path (in a process of its own, so that the
// measures start from a small process).
bool generate(const std::string& scratch, const std::string& path, bool skinned)
{
    Report r = runApart(scratch, [&](const std::string&, Report& out) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "");
        if (skinned) BuildBenchSkinnedCharacter(scene);
        else BuildBenchGridScene(scene);
        out.ok = ExportBenchScene(manager, scene, path, false, &out.error);
        manager->Destroy();
    });
    if (!r.ok) std::printf("generated scene: export failed: %s\n", r.error.c_str());
    return r.ok;
}

}  // namespace

int main(int argc, char** argv)
{
    bool generated = false;
    int rounds = 0;
    std::string keep;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--generated") generated = true;
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else files.push_back(a);
    }
    if (!keep.empty()) generated = true;
    if (!generated && files.empty()) {
        std::fprintf(stderr, "usage: convbench [--generated] [--keep PATH] [--rounds N] FILE...\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/convbench-XXXXXX";
    if (!::mkdtemp(&scratch[0])) {
        std::fprintf(stderr, "convbench: no scratch folder\n");
        return 1;
    }
    // Paths given relative to here stay right from the runs' own folders.
    char* here = ::getcwd(nullptr, 0);
    if (!keep.empty() && keep[0] != '/' && here) keep = std::string(here) + "/" + keep;
    for (std::string& f : files)
        if (!f.empty() && f[0] != '/' && here) f = std::string(here) + "/" + f;
    std::free(here);
    if (generated) {
        std::string grid = keep.empty() ? scratch + "/grid.fbx" : keep;
        std::string character = keep.empty() ? scratch + "/skinned.fbx" : BenchPathWithSuffix(keep, "_skinned");
        for (const std::string* path : {&grid, &character}) {
            bool skinned = path == &character;
            if (BenchFileExists(*path)) {
                std::printf("generated scene: converted as kept at %s\n", path->c_str());
            } else if (!generate(scratch, *path, skinned)) {
                continue;
            } else {
                std::printf("generated %s: %s\n",
                            skinned ? "skinned character (100,000 control points, 100 joints, 1,000 frames)"
                                    : "scene (1,000,000 control points, 200 animated nodes, 10,000 frames)",
                            path->c_str());
            }
            benchFile(*path, scratch, rounds);
        }
    }
    for (const std::string& f : files) benchFile(f, scratch, rounds);
    removeTree(scratch);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "convbench: cannot write the report\n");
        return 1;
    }
    return 0;
}
