// Text helpers shared by the toolkit tests: strings and message stacks in
// forms that read well in expectations.
#ifndef FENWIX_TOOLKIT_TESTS_SUPPORT_TOOLKITTESTTEXT_H
#define FENWIX_TOOLKIT_TESTS_SUPPORT_TOOLKITTESTTEXT_H

#include "toolkit/VtMessage.h"
#include "toolkit/VtStr.h"

#include <string>

namespace toolkit_test {

// The text of s, or "<null>" for the null string.
inline std::string str(const VtStr& s) { return s.isNull() ? "<null>" : std::string(s.c_str()); }

// The texts of a stack, newest first, joined by " / ".
inline std::string messages(const VtMessageStack& stack)
{
    std::string out;
    for (const VtMessage* m = stack.top(); m; m = m->next()) {
        if (!out.empty()) out += " / ";
        out += m->text().c_str();
    }
    return out;
}

} // namespace toolkit_test

#endif
