/*
 * Keeps ordered lists of degrees of freedom, answers questions about them and reads and writes
 * them as text. A list owns its entries, while an entry may point to a group, itself a list, that
 * it does not own and that must outlive it. Limits are looked up through that group first, and
 * writeDofs puts the group's name in place of its codes. readDofList fills a list through append
 * after checking for duplicates.
 */
#include "acclaim/VaASFDof.h"

#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cfloat>
#include <memory>
#include <ostream>

// The extreme float values stand for "no limit"; the limit writers turn exactly these two values
// into "-inf" and "inf".
VaASFDof::VaASFDof() : group(nullptr), code(0), lower(-FLT_MAX), upper(FLT_MAX) {}
VaASFDof::VaASFDof(int c) : group(nullptr), code(c), lower(-FLT_MAX), upper(FLT_MAX) {}

const float* VaASFDof::limits() const
{
    // The group's limits win over the entry's own. The result points at a lower member with upper
    // right behind it, so these two fields must stay adjacent and in this order.
    if (group) {
        const float* p = group->limitsOf(code);
        if (p) return p;
    }
    return &lower;
}

void VaASFDof::write(std::ostream& os) const
{
    if (group && !group->name.isNull()) os << group->name.c_str();
    else os << VaASFDofName(code).c_str();
}

VaASFDofList::VaASFDofList(const VaASFDofList& other) { assign(other); }

VaASFDofList& VaASFDofList::operator=(const VaASFDofList& other)
{
    if (this != &other) assign(other);
    return *this;
}

void VaASFDofList::assign(const VaASFDofList& other)
{
    if (this == &other) return;
    name = other.name;
    copyEntriesFrom(other.entries);
}

void VaASFDofList::copyEntriesFrom(const VtDArray<VaASFDof*>& from)
{
    // Without this test, copying a list's own entries would delete the source before reading it.
    if (&from == &entries) return;
    deleteEntries();
    // The copy is memberwise, so new entries point to the same group objects as the old ones.
    for (int i = 0; i < from.count(); ++i) entries.append(new VaASFDof(*from[i]));
}

void VaASFDofList::deleteEntries()
{
    for (int i = entries.count() - 1; i >= 0; --i) delete entries[i];
    entries.clear();
}

void VaASFDofList::clear()
{
    deleteEntries();
    name = VtStr();
}

// Does not reject a code that is already present; readDofList checks that with hasCode before it
// calls this.
void VaASFDofList::append(int code)
{
    std::unique_ptr<VaASFDof> dof(new VaASFDof(code));
    entries.append(dof.release());
}

VtDArray<int> VaASFDofList::rotationOrder() const
{
    VtDArray<int> order;
    // Codes become axis numbers 1 to 3 in list order: entries vaDofRz, vaDofTx, vaDofRy give 3, 2,
    // since 6 - 4 + 1 = 3 and 5 - 4 + 1 = 2.
    for (int i = 0; i < entries.count(); ++i)
        if (VaASFDofIsRotation(entries[i]->code)) order.append(entries[i]->code - vaDofRx + 1);
    return order;
}

bool VaASFDofList::hasCode(int code) const { return indexOfCode(code) >= 0; }

int VaASFDofList::indexOfCode(int code) const
{
    for (int i = 0; i < entries.count(); ++i)
        if (entries[i]->code == code) return i;
    return -1;
}

bool VaASFDofList::hasTranslation() const
{
    // The range covers codes 1 to 3, so vaDofL does not count as a translation.
    for (int i = 0; i < entries.count(); ++i)
        if (entries[i]->code >= vaDofTx && entries[i]->code <= vaDofTz) return true;
    return false;
}

bool VaASFDofList::hasRotation() const
{
    for (int i = 0; i < entries.count(); ++i)
        if (VaASFDofIsRotation(entries[i]->code)) return true;
    return false;
}

int VaASFDofList::scaleDofCount() const
{
    int n = 0;
    for (int i = 0; i < entries.count(); ++i)
        if (VaASFDofIsScale(entries[i]->code)) ++n;
    return n;
}

int VaASFDofList::ungroupedCount() const
{
    int n = 0;
    for (int i = 0; i < entries.count(); ++i)
        if (!entries[i]->group) ++n;
    return n;
}

bool VaASFDofList::usesGroup(const char* groupName) const
{
    for (int i = 0; i < entries.count(); ++i)
        if (entries[i]->group && entries[i]->group->name == groupName) return true;
    return false;
}

bool VaASFDofList::hasCodeInGroup(const char* groupName, int code) const
{
    for (int i = 0; i < entries.count(); ++i)
        if (entries[i]->code == code && entries[i]->group && entries[i]->group->name == groupName)
            return true;
    return false;
}

const float* VaASFDofList::limitsOf(int code) const
{
    int i = indexOfCode(code);
    if (i < 0) return nullptr;
    const VaASFDof* d = entries[i];
    // Follows the group one level down. If the group is this very list, the lookup would find the
    // same entry again, so its own pair is used.
    if (d->group && d->group != this) {
        int j = d->group->indexOfCode(code);
        if (j >= 0) return &d->group->entries[j]->lower;
    }
    return &d->lower;
}

void VaASFDofList::writeDofs(std::ostream& os) const
{
    int i = 0;
    while (i < entries.count()) {
        const VaASFDof* d = entries[i];
        if (!d->group) {
            os << ' ' << VaASFDofName(d->code).c_str();
            ++i;
            continue;
        }
        const VaASFDofList* g = d->group;
        os << ' ' << (g->name.isNull() ? "" : g->name.c_str());
        // A run that repeats the group's entries in full and in order is written as the bare name.
        // The length test comes first so that the loop cannot index past the end.
        bool repeats = i + g->entries.count() <= entries.count();
        for (int k = 0; repeats && k < g->entries.count(); ++k)
            repeats = entries[i + k]->group == g && entries[i + k]->code == g->entries[k]->code;
        // An empty group would advance i by zero and loop forever, so it takes the bracketed form
        // below, which consumes at least one entry.
        if (repeats && g->entries.count() > 0) {
            i += g->entries.count();
            continue;
        }
        // A partial or reordered run lists its codes: with a group G of rx, ry, rz, the entries
        // rx, rz are written as G<rx rz>.
        os << '<' << VaASFDofName(d->code).c_str();
        ++i;
        while (i < entries.count() && entries[i]->group == g) {
            os << ' ' << VaASFDofName(entries[i]->code).c_str();
            ++i;
        }
        os << '>';
    }
}

void VaASFWriteLimits(const float pair[2], std::ostream& os, bool isRotation, const VaASF& doc)
{
    os << '(';
    for (int k = 0; k < 2; ++k) {
        float v = pair[k];
        // The unlimited values are compared before any unit conversion, which would change them
        // and make the exact test fail.
        if (v == -FLT_MAX) {
            os << "-inf";
        } else if (v == FLT_MAX) {
            os << "inf";
        } else if (isRotation) {
            VtWriteFixed(os, 9, doc.effectiveAngle().angleForWriting(v));
        } else {
            VtWriteFixed(os, 9, doc.effectiveLength().lengthForWriting(v));
        }
        os << (k == 0 ? " " : ")\n");
    }
}

void VaASFDofList::writeLimits(std::ostream& os, const char* indent, const VaASF& doc) const
{
    bool first = true;
    for (int i = 0; i < entries.count(); ++i) {
        const VaASFDof* d = entries[i];
        // Grouped entries take their limits from the group, which writes them in its own block
        // through writeGroup.
        if (d->group) continue;
        if (first) os << indent << "limits ";
        else os << "           ";
        first = false;
        float pair[2] = {d->lower, d->upper};
        bool rotation = VaASFDofIsRotation(d->code);
        if (VaASFDofIsScale(d->code)) {
            // Scale limits are plain factors: written as stored.
            os << '(';
            for (int k = 0; k < 2; ++k) {
                if (pair[k] == -FLT_MAX) os << "-inf";
                else if (pair[k] == FLT_MAX) os << "inf";
                else VtWriteFixed(os, 9, pair[k]);
                os << (k == 0 ? " " : ")\n");
            }
        } else {
            VaASFWriteLimits(pair, os, rotation, doc);
        }
    }
}

void VaASFDofList::writeGroup(std::ostream& os, const VaASF& doc) const
{
    os << "  begin\n";
    os << "    name " << (name.isNull() ? "" : name.c_str()) << "\n";
    os << "    dof";
    writeDofs(os);
    os << "\n";
    writeLimits(os, "    ", doc);
    os << "  end\n";
}

void VaASFTokenizer::readDofList(VaASFDofList& list, char* buffer)
{
    for (;;) {
        // Stops at the first token that is not a code for this version and leaves it in buffer for
        // the caller, so buffer must hold kVaASFTokenCapacity characters. On a duplicate, the
        // codes read so far stay in the list.
        nextSignificantToken(buffer, kVaASFTokenCapacity);
        int code = VaASFDofCode(buffer, version);
        if (code < 0) return;
        if (list.hasCode(code)) {
            VtGlobalErrorF("Dof '%s' specified more than once.", VaASFDofName(code).c_str());
            prefixLineNumber(0);
            return;
        }
        list.append(code);
    }
}
