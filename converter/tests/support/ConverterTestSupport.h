// Small helpers shared by the converter's tests: a translation transform
// and the texts taken off the message stack.
#ifndef FENWIX_CONVERTER_TESTS_SUPPORT_CONVERTERTESTSUPPORT_H
#define FENWIX_CONVERTER_TESTS_SUPPORT_CONVERTERTESTSUPPORT_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtMessage.h"

#include <string>
#include <vector>

// The translation by (x, y, z).
inline VtCoordSystem At(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetTranslation(m, VtPoint(x, y, z));
    return m;
}

// The message texts on vtMessages, newest first, as the printer shows
// them; the stack is cleared.
inline std::vector<std::string> takeMessages()
{
    std::vector<std::string> texts;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) texts.push_back(m->text().c_str());
    vtMessages.clear();
    return texts;
}

#endif
