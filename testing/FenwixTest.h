// Helpers shared by the test programs of every library.
#ifndef FENWIX_TESTING_FENWIXTEST_H
#define FENWIX_TESTING_FENWIXTEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fenwix_test {

// The shared folder beside the checkout holds real sample files. It is
// present in CI and on developers' machines, absent on users' machines.
inline std::string sharedDir()
{
    const char* env = std::getenv("FENWIX_SHARED_DIR");
    if (env && *env) return env;
    return std::string(FENWIX_SOURCE_DIR) + "/../shared";
}

inline bool pathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Full path of a file below the shared folder.
inline std::string sharedPath(const std::string& relative)
{
    return sharedDir() + "/" + relative;
}

// The bytes of a file ("" when it cannot be read).
inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A fixture file of the library under test.
inline std::string testdataPath(const std::string& relative)
{
    return std::string(FENWIX_TESTDATA_DIR) + "/" + relative;
}

} // namespace fenwix_test

// Skips the current test when the shared sample folder is missing.
#define FENWIX_REQUIRE_SHARED(relative)                                          \
    do {                                                                         \
        if (!fenwix_test::pathExists(fenwix_test::sharedPath(relative)))         \
            GTEST_SKIP() << "shared samples not present: " << (relative);        \
    } while (0)

#endif
