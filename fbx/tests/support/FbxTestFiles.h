// Files and programs for the FBX layer's tests: shared samples by name,
// scratch files in the test's temporary folder, and the text a command
// (fbxdump and the like) prints.
#ifndef FENWIX_FBX_TESTS_SUPPORT_FBXTESTFILES_H
#define FENWIX_FBX_TESTS_SUPPORT_FBXTESTFILES_H

#include "testing/FenwixTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fbx_test {

// A file of the shared FBX sample folder.
inline std::string sample(const std::string& name)
{
    return fenwix_test::sharedPath("fbx-samples/" + name);
}

// Writes bytes to a file of that name in the temporary folder; its path.
inline std::string writeTemp(const std::string& name, const std::string& bytes)
{
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A new empty folder of that name in the temporary folder (removed first
// if it is there); its path.
inline std::string freshDir(const std::string& name)
{
    std::string dir = ::testing::TempDir() + name;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir;
}

using fenwix_test::fileBytes;

// Runs a shell command and returns what it printed on standard output;
// status, when given, receives its exit status (-1 when it did not exit).
inline std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int rc = ::pclose(p);
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

}  // namespace fbx_test

#endif
