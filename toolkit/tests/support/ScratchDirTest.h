// A fixture base for tests that write files and run programs: each test gets
// a fresh folder under /tmp, removed after it, and PATH is put back as it was.
#ifndef FENWIX_TOOLKIT_TESTS_SUPPORT_SCRATCHDIRTEST_H
#define FENWIX_TOOLKIT_TESTS_SUPPORT_SCRATCHDIRTEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace toolkit_test {

class ScratchDirTest : public ::testing::Test {
protected:
    // prefix: the folder's name before the random part, e.g. "fenwix-program".
    explicit ScratchDirTest(const char* prefix) : dirPrefix(prefix) {}

    void SetUp() override
    {
        std::string templ = "/tmp/" + dirPrefix + "-XXXXXX";
        ASSERT_NE(::mkdtemp(&templ[0]), nullptr);
        dir = templ;
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
    }
    void TearDown() override
    {
        ::setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(dir);
    }

    std::string file(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
    std::string savedPath;

private:
    std::string dirPrefix;
};

} // namespace toolkit_test

#endif
