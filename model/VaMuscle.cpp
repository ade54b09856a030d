/*
 * Stores, reads, writes and compares a named set of body ids with one material. In the text form
 * the first line holds the material id and name, and the second the body ids; write also puts out
 * the leading 'm', while read starts after it. Read failures go to the global messages, and what
 * was read before them stays in the object.
 */
#include "model/VaMuscle.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

VaMuscle& VaMuscle::operator=(const VaMuscle& other)
{
    if (this == &other) return *this;
    name = other.name;
    materialId = other.materialId;
    bodyIds = other.bodyIds;
    return *this;
}

bool VaMuscle::usesBody(int bodyId) const
{
    VtListReadIterator<int> it(bodyIds);
    while (!it.atEnd())
        if (*it.next() == bodyId) return true;
    return false;
}

// Replaces each occurrence of oldId in place, so order and length stay the same.
void VaMuscle::changeBodyId(int oldId, int newId)
{
    VtListReadIterator<int> it(bodyIds);
    while (!it.atEnd()) {
        int* id = it.next();
        if (*id == oldId) *id = newId;
    }
}

// New ids are added behind those already in the list. For "3 Biceps", then "  4  7", the material
// becomes 3, the name Biceps and the ids 4 and 7.
void VaMuscle::read(std::istream& is)
{
    if (!(is >> materialId)) {
        VtGlobalError("Unable to read material id for muscle data.");
        return;
    }
    // The blanks after the id are not part of the name: a long name keeps
    // its first 79 characters.
    while (is.peek() == ' ' || is.peek() == '\t') is.get();
    VtStr line;
    line.getLine(is, 80, '\n');
    if (is.bad() || (line.length() == 0 && is.eof())) {
        VtGlobalError("Unable to read name for muscle data.");
        return;
    }
    // An empty name leaves get failed; the line end is still there.
    is.clear();
    VaSkipLine(is);
    line.trimLeft();
    line.trimRight();
    name = line;
    for (;;) {
        int c = is.get();
        if (c == std::char_traits<char>::eof()) {
            VtGlobalError("Error reading muscle data.");
            return;
        }
        // The line end has to be caught here: >> would skip it as white space and take a number
        // from the next line as a body id.
        if (c == '\n') return;
        // Files written on Windows end their lines with "\r\n".
        if (c == '\r' && is.peek() == '\n') continue;
        if (c == ' ') continue;
        is.putback(char(c));
        int id;
        if (!(is >> id)) {
            VtGlobalError("Error reading body id for muscle.");
            return;
        }
        bodyIds.append(id);
    }
}

void VaMuscle::write(std::ostream& os) const
{
    // A null name is written as an empty one, and an empty list still gets its line end, which
    // read needs to stop.
    os << "m " << materialId << " " << (name.isNull() ? "" : name.c_str()) << "\n";
    VtListReadIterator<int> it(bodyIds);
    while (!it.atEnd()) os << "  " << *it.next();
    os << "\n";
}

bool VaMuscleEqual(const VaMuscle& a, const VaMuscle& b)
{
    // With equal counts both iterators end together. Order matters: 4, 7 differs from 7, 4.
    if (a.materialId != b.materialId || a.name != b.name || a.bodyIds.count() != b.bodyIds.count()) return false;
    VtListReadIterator<int> ia(a.bodyIds), ib(b.bodyIds);
    while (!ia.atEnd())
        if (*ia.next() != *ib.next()) return false;
    return true;
}
