// Small builders and message texts shared by the model tests.
#ifndef FENWIX_MODEL_TESTS_SUPPORT_MODELTESTSUPPORT_H
#define FENWIX_MODEL_TESTS_SUPPORT_MODELTESTSUPPORT_H

#include "geometry/VtCoordSystem.h"
#include "toolkit/VtMessage.h"

#include <string>

namespace model_test {

// The identity moved by (x, y, z): the translation sits in row 3.
inline VtCoordSystem translation(float x, float y, float z)
{
    VtCoordSystem t(1.0f);
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

// The messages on vtMessages, oldest first, each as "E:" or "W:" and its
// text, joined by '|'.
inline std::string texts()
{
    std::string out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        out = std::string(m->isWarning() ? "W:" : "E:") + m->text().c_str() + (out.empty() ? "" : "|") + out;
    return out;
}

// Every message text on vtMessages, newest first, each followed by " | ".
inline std::string allTexts()
{
    std::string out;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) out += std::string(m->text().c_str()) + " | ";
    return out;
}

} // namespace model_test

#endif
