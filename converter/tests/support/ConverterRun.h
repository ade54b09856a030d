// Test support for the converter's program tests: runs a built program in a
// child process with its output captured, makes scratch folders, reads
// files and OBJ point sets. Header only, so that only the tests that
// include it carry it.
#ifndef FENWIX_CONVERTER_TESTS_SUPPORT_CONVERTERRUN_H
#define FENWIX_CONVERTER_TESTS_SUPPORT_CONVERTERRUN_H

#include "converter/tools/ObjPointSets.h"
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

// A conversion by the program, run in `out`, writing below out/anim,
// out/mdl, out/dof and out/vmo; `anm` is the description it writes.
struct SceneConversion {
    ProgramRun run;
    std::string anm;
};

// The options go before the file; "-scale_factor 1" is added unless they
// give a scale.
inline SceneConversion convertScene(const ScratchDir& out, const std::string& fbx,
                                    const std::vector<std::string>& options = {})
{
    std::vector<std::string> args = {fenwixPath()};
    args.insert(args.end(), options.begin(), options.end());
    if (std::find(options.begin(), options.end(), "-scale_factor") == options.end())
        args.insert(args.end(), {"-scale_factor", "1"});
    for (const char* dir : {"anim", "mdl", "dof", "vmo"})
        args.insert(args.end(), {std::string("-") + dir + "_dir", out / dir});
    args.push_back(fbx);
    SceneConversion c;
    c.run = runProgram(args, out.path());
    const std::string base = fbx.substr(fbx.rfind('/') + 1);
    c.anm = out / ("anim/" + base.substr(0, base.rfind('.')) + ".anm");
    return c;
}

// OBJ point sets and their distances, shared with the objdistance tool.
using obj_points::allPoints;
using obj_points::distance;
using obj_points::extent;
using obj_points::pointSetDistance;
using obj_points::PointSets;
using obj_points::readObjPoints;

} // namespace converter_test

#endif
