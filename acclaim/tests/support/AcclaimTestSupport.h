// Helpers of the acclaim test programs: reading documents from texts and
// looking at the message stack.
#ifndef FENWIX_ACCLAIM_TESTS_ACCLAIMTESTSUPPORT_H
#define FENWIX_ACCLAIM_TESTS_ACCLAIMTESTSUPPORT_H

#include "acclaim/VaASF.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace acclaim_test {

// Texts of vtMessages, newest first.
inline std::vector<std::string> messages()
{
    std::vector<std::string> out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) out.push_back(m->text().isNull() ? "" : m->text().c_str());
    return out;
}

inline std::string topMessage()
{
    VtMessage* m = vtMessages.top();
    return m && !m->text().isNull() ? m->text().c_str() : "";
}

inline bool hasMessage(const std::string& text)
{
    for (const std::string& m : messages())
        if (m == text) return true;
    return false;
}

inline std::string joined()
{
    std::string all;
    for (const std::string& m : messages()) all += "[" + m + "]";
    return all;
}

inline void readAsf(VaASF& doc, const std::string& text, const char* dir = "/tmp")
{
    VtISStream in(text.c_str());
    doc.read(in, VtStr(dir));
}

inline std::string written(const VaASF& doc)
{
    VtOSStream os;
    doc.write(os);
    return os.str();
}

// A fresh folder below /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/fenwix-acclaim-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir()
    {
        if (path.empty()) return;
        std::string command = "rm -rf '" + path + "'";
        (void)std::system(command.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Clears vtMessages before and after every test.
class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

} // namespace acclaim_test

#endif
