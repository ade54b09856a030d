// Small text helpers shared by the motion tests: the message texts, whole
// files as bytes, and bytes as hex for readable binary comparisons.
#ifndef FENWIX_MOTION_TESTS_SUPPORT_MOTIONTESTTEXT_H
#define FENWIX_MOTION_TESTS_SUPPORT_MOTIONTESTTEXT_H

#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace motion_test {

// The message texts on vtMessages, oldest first.
inline std::vector<std::string> messages()
{
    std::vector<std::string> out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) out.insert(out.begin(), m->text().c_str());
    return out;
}

using fenwix_test::fileBytes;

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// "0A FF 00": each byte as two upper-case hex digits, spaced.
inline std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace motion_test

#endif
