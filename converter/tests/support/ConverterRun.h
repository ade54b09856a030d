// Test support for the converter's program tests: runs a built program in a
// child process with its output captured, makes scratch folders, reads
// files and OBJ point sets. Header only, so that only the tests that
// include it carry it.
#ifndef FENWIX_CONVERTER_TESTS_SUPPORT_CONVERTERRUN_H
#define FENWIX_CONVERTER_TESTS_SUPPORT_CONVERTERRUN_H

#include "testing/FenwixTest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace converter_test {

inline std::string binaryPath(const std::string& relative)
{
    return std::string(FENWIX_BINARY_DIR) + "/" + relative;
}

inline std::string fenwixPath() { return binaryPath("converter/fenwix"); }
inline std::string animdumpPath() { return binaryPath("converter/animdump"); }
inline std::string fbxdumpPath() { return binaryPath("fbx/fbxdump"); }

using fenwix_test::fileBytes;

struct ProgramRun {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;

    // The first line of standard error that is not blank.
    std::string firstErrorLine() const
    {
        std::istringstream lines(err);
        std::string line;
        while (std::getline(lines, line))
            if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
        return "";
    }
};

// A scratch folder removed with the object.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")
            + "/fenwix_conv_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) dir = buffer.data();
    }
    ~ScratchDir()
    {
        if (!dir.empty()) std::system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return dir; }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Runs argv[0] with the arguments in `cwd` (when not empty), standard input
// from /dev/null, standard output into `stdoutPath` when given (else
// captured).
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& cwd = "",
                             const std::string& stdoutPath = "")
{
    ProgramRun run;
    ScratchDir capture;
    const std::string outFile = stdoutPath.empty() ? capture / "out" : stdoutPath;
    const std::string errFile = capture / "err";
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stdoutPath.empty()) run.out = fileBytes(outFile);
    run.err = fileBytes(errFile);
    return run;
}

// OBJ text as objects of points ("o" names; "v" lines).
typedef std::map<std::string, std::vector<std::array<double, 3>>> PointSets;

inline PointSets readObjPoints(const std::string& text)
{
    PointSets sets;
    std::istringstream lines(text);
    std::string line, current;
    while (std::getline(lines, line)) {
        if (line.rfind("o ", 0) == 0) {
            current = line.substr(2);
            sets[current];
        } else if (line.rfind("v ", 0) == 0) {
            std::istringstream v(line.substr(2));
            std::array<double, 3> p{};
            v >> p[0] >> p[1] >> p[2];
            sets[current].push_back(p);
        }
    }
    return sets;
}

inline double distance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The largest distance from a point of one set to the nearest point of
// the other set, both ways (a Hausdorff distance over all points).
inline double pointSetDistance(const std::vector<std::array<double, 3>>& a,
                               const std::vector<std::array<double, 3>>& b)
{
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0.0 : std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        const auto& from = pass == 0 ? a : b;
        const auto& to = pass == 0 ? b : a;
        for (const auto& p : from) {
            double best = std::numeric_limits<double>::infinity();
            for (const auto& q : to) best = std::min(best, distance(p, q));
            worst = std::max(worst, best);
        }
    }
    return worst;
}

// All points of all sets in one list.
inline std::vector<std::array<double, 3>> allPoints(const PointSets& sets)
{
    std::vector<std::array<double, 3>> points;
    for (const auto& s : sets) points.insert(points.end(), s.second.begin(), s.second.end());
    return points;
}

// The diagonal of the points' bounding box.
inline double extent(const std::vector<std::array<double, 3>>& points)
{
    if (points.empty()) return 0.0;
    std::array<double, 3> lo = points[0], hi = points[0];
    for (const auto& p : points)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    return distance(lo, hi);
}

} // namespace converter_test

#endif
