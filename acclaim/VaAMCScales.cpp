// :asf-scale records with their scale operations, and the :scale,
// :translate-offset and :rotate-offset entries.
#include "acclaim/VaAMC.h"
#include "acclaim/VaAMCReadDetail.h"
#include "geometry/VtEuler.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

// ------------------------------------------------------------ operations

static bool floatDiffers(float a, float b) { return !(a == b); }  // NaN differs

// Equality here is exact: 1.0 against 1.00001 is a difference, and a NaN factor differs even from
// itself. The kind test must come first, because the static_cast below is valid only once other is
// known to be of the same kind.
bool VaAMCASFScale::UniformFactor::differs(const ScaleOperation& other) const
{
    if (!other.isUniformFactor()) return true;
    return floatDiffers(factor, static_cast<const UniformFactor&>(other).factor);
}

// The comparison goes by kind and stored numbers, not by effect: a non-uniform 2 2 2 differs from
// a uniform 2, although applyTo() treats both alike.
bool VaAMCASFScale::NonUniformFactor::differs(const ScaleOperation& other) const
{
    if (!other.isNonUniformFactor()) return true;
    const NonUniformFactor& o = static_cast<const NonUniformFactor&>(other);
    return floatDiffers(x, o.x) || floatDiffers(y, o.y) || floatDiffers(z, o.z);
}

bool VaAMCASFScale::Direction::differs(const ScaleOperation& other) const
{
    if (!other.isDirection()) return true;
    const Direction& o = static_cast<const Direction&>(other);
    return floatDiffers(x, o.x) || floatDiffers(y, o.y) || floatDiffers(z, o.z);
}

// A group owns its operations and deletes them in its destructor, so a copy must clone each one.
// Sharing the pointers would delete them twice. The clones keep the list order, which applyTo()
// and the list comparison depend on.
VaAMCASFScale::BoneScale::BoneScale(const BoneScale& other) : name(other.name), scaleCompensate(other.scaleCompensate)
{
    for (int i = 0; i < other.operations.count(); ++i) operations.append(other.operations[i]->clone());
}

VaAMCASFScale::BoneScale& VaAMCASFScale::BoneScale::operator=(const BoneScale& other)
{
    // Without this exit a self-assignment would delete the very operations that are cloned further
    // down.
    if (this == &other) return *this;
    deleteOperations(operations);
    name = other.name;
    scaleCompensate = other.scaleCompensate;
    for (int i = 0; i < other.operations.count(); ++i) operations.append(other.operations[i]->clone());
    return *this;
}

VaAMCASFScale::BoneScale::~BoneScale() { deleteOperations(operations); }

// Clearing the array after the deletes matters to operator=, which goes on to append clones to the
// same array and must not find dead pointers in it.
void VaAMCASFScale::deleteOperations(VtDArray<ScaleOperation*>& ops)
{
    for (int i = ops.count() - 1; i >= 0; --i) delete ops[i];
    ops.clear();
}

// Works on whatever m already holds, in list order, so the caller chooses the starting matrix. The
// list must not be reordered, since scaling along a direction and per-axis scaling need not give
// the same result when swapped.
void VaAMCASFScale::BoneScale::applyTo(VtMatrix3& m) const
{
    for (int i = 0; i < operations.count(); ++i) {
        const ScaleOperation* op = operations[i];
        if (op->isUniformFactor()) {
            float f = static_cast<const UniformFactor*>(op)->factor;
            VtMatrix3PostScale(m, f, f, f);
        } else if (op->isNonUniformFactor()) {
            const NonUniformFactor* n = static_cast<const NonUniformFactor*>(op);
            VtMatrix3PostScale(m, n->x, n->y, n->z);
        } else if (op->isDirection()) {
            const Direction* d = static_cast<const Direction*>(op);
            VtMatrix3ScaleAlong(m, VtPoint(d->x, d->y, d->z));
        }
    }
}

// The operations are judged by their combined result on an identity matrix, not one by one. A
// factor 2 followed by a factor 0.5 ends at the identity again and so has no effect, as does an
// empty list. The comparison is approximate, which absorbs rounding.
bool VaAMCASFScale::BoneScale::hasEffect() const
{
    VtMatrix3 m(1.0f);
    applyTo(m);
    return !VtMatrix3ApproxEqual(m, VtMatrix3(1.0f));
}

bool VaAMCASFScale::BoneScale::matters() const
{
    // Compensation codes 1 and 3, written as "parent" and "both", keep a group relevant even when
    // its operations cancel out. Code 2 does not do so by itself.
    return scaleCompensate == 1 || scaleCompensate == 3 || hasEffect();
}

bool VaAMCASFScale::anyGroupMatters() const
{
    for (int i = 0; i < groups.count(); ++i)
        if (groups[i].matters()) return true;
    return false;
}

// The factor is compared exactly, and the negated form makes a NaN factor count as relevant too.
bool VaAMCASFScale::matters() const { return !(factor == 1.0f) || anyGroupMatters(); }

const VaAMCASFScale::BoneScale* VaAMCASFScale::findGroup(const VtStr& boneName) const
{
    // The first match wins. The result points into groups, so it must not be kept across an append
    // or a removal.
    for (int i = 0; i < groups.count(); ++i)
        if (groups[i].name == boneName) return &groups[i];
    return nullptr;
}

VaAMCASFScale::BoneScale* VaAMCASFScale::findGroup(const VtStr& boneName)
{
    for (int i = 0; i < groups.count(); ++i)
        if (groups[i].name == boneName) return &groups[i];
    return nullptr;
}

bool VaAMCASFScale::removeGroup(const VtStr& boneName)
{
    // Only the first group of that name goes. Returning right after the removal also keeps the
    // loop from running on with shifted indexes.
    for (int i = 0; i < groups.count(); ++i) {
        if (groups[i].name != boneName) continue;
        groups.remove(i);
        return true;
    }
    return false;
}

void VaAMCASFScale::write(std::ostream& os) const
{
    os << ":asf-scale ";
    VtWriteFixed(os, 4, factor);
    if (!name.isNull()) os << ' ' << name.c_str();
    os << '\n';
    for (int g = 0; g < groups.count(); ++g) {
        const BoneScale& group = groups[g];
        // Groups without effect are left out, so writing a record and reading it back can yield
        // fewer groups than were in memory.
        if (!group.matters()) continue;
        os << "  begin\n    name " << (group.name.isNull() ? "" : group.name.c_str()) << '\n';
        // The table is indexed by scaleCompensate. Entry 0 is a null pointer, and the range check
        // below keeps it, and any code outside 1 to 3, from reaching the stream.
        static const char* const compensation[] = {nullptr, "parent", "child", "both"};
        if (group.scaleCompensate >= 1 && group.scaleCompensate <= 3)
            os << "    scale-compensate " << compensation[group.scaleCompensate] << '\n';
        for (int i = 0; i < group.operations.count(); ++i) {
            const ScaleOperation* op = group.operations[i];
            // Both kinds of factor use the same keyword. Only the count of numbers, one or three,
            // tells them apart in the text.
            if (op->isUniformFactor()) {
                os << "    factor " << static_cast<const UniformFactor*>(op)->factor << '\n';
            } else if (op->isNonUniformFactor()) {
                const NonUniformFactor* n = static_cast<const NonUniformFactor*>(op);
                os << "    factor " << n->x << ' ' << n->y << ' ' << n->z << '\n';
            } else if (op->isDirection()) {
                const Direction* d = static_cast<const Direction*>(op);
                os << "    direction " << d->x << ' ' << d->y << ' ' << d->z << '\n';
            }
        }
        os << "  end\n";
    }
}

// The order counts: the same groups in another sequence make the lists unequal. Groups that
// write() would leave out are compared as well, and a NaN anywhere makes a list unequal even to
// itself.
bool VaAMCASFScaleListsEqual(const VtDArray<VaAMCASFScale>& a, const VtDArray<VaAMCASFScale>& b)
{
    if (a.count() != b.count()) return false;
    for (int i = 0; i < a.count(); ++i) {
        const VaAMCASFScale& x = a[i];
        const VaAMCASFScale& y = b[i];
        if (floatDiffers(x.factor, y.factor) || x.name != y.name || x.groups.count() != y.groups.count())
            return false;
        for (int g = 0; g < x.groups.count(); ++g) {
            const VaAMCASFScale::BoneScale& p = x.groups[g];
            const VaAMCASFScale::BoneScale& q = y.groups[g];
            if (p.name != q.name || p.scaleCompensate != q.scaleCompensate ||
                p.operations.count() != q.operations.count())
                return false;
            // The counts were found equal above, so k is valid in both lists. A mismatch of kinds
            // is caught inside differs().
            for (int k = 0; k < p.operations.count(); ++k)
                if (p.operations[k]->differs(*q.operations[k])) return false;
        }
    }
    return true;
}

float VaAMCReadScaleNumber(const char* text, const char* item, const char* section)
{
    char* end = nullptr;
    float v = std::strtof(text, &end);
    // Only text without any leading number is refused; "2.5abc" yields 2.5. Since 0.0 is also a
    // legitimate result, a caller has to check for a pending error to recognise a failure.
    if (end == text) {
        VtGlobalError("Invalid number.");
        VtGlobalErrorF("Invalid value '%s' for %s in :%s section.", text, item, section);
        return 0.0f;
    }
    return v;
}

// ---------------------------------------------------- header :asf-scale

VaAMCASFScale* VaAMCHeader::findAsfScale(const VtStr& rootName)
{
    // A null rootName finds the unnamed record, which is how removeAsfScale() gets at the global
    // one.
    for (int i = 0; i < asfScales.count(); ++i)
        if (asfScales[i].name == rootName) return &asfScales[i];
    return nullptr;
}

const VaAMCASFScale* VaAMCHeader::asfScaleWithGroup(const VtStr& boneName) const
{
    // The search goes by the groups inside the records, not by the names of the records, and the
    // first record holding the bone wins.
    for (int i = 0; i < asfScales.count(); ++i)
        if (asfScales[i].findGroup(boneName)) return &asfScales[i];
    return nullptr;
}

VaAMCASFScale* VaAMCHeader::asfScaleWithGroup(const VtStr& boneName)
{
    for (int i = 0; i < asfScales.count(); ++i)
        if (asfScales[i].findGroup(boneName)) return &asfScales[i];
    return nullptr;
}

bool VaAMCHeader::anyAsfScaleMatters() const
{
    for (int i = 0; i < asfScales.count(); ++i)
        if (asfScales[i].matters()) return true;
    return false;
}

bool VaAMCHeader::hasAsfScaleGroups() const
{
    // Groups count here even if they have no effect, unlike in anyAsfScaleMatters().
    for (int i = 0; i < asfScales.count(); ++i)
        if (asfScales[i].groups.count() > 0) return true;
    return false;
}

// Bone groups survive the removal of their record. Those of a named record move to the end of the
// unnamed record's groups, and that record is created if there is none. An unnamed record that
// still has groups stays in place and only has its factor reset to 1.
bool VaAMCHeader::removeAsfScale(const VtStr& rootName)
{
    int index = -1;
    for (int i = 0; i < asfScales.count() && index < 0; ++i)
        if (asfScales[i].name == rootName) index = i;
    if (index < 0) return false;
    if (asfScales[index].groups.count() > 0 && asfScales[index].name.isNull()) {
        asfScales[index].factor = 1.0f;
        return true;
    }
    // The groups are copied before the removal because they go away with their record. The copy is
    // deep, as BoneScale clones its operations.
    VtDArray<VaAMCASFScale::BoneScale> moved = asfScales[index].groups;
    asfScales.remove(index);
    if (moved.count() == 0) return true;
    if (!findAsfScale(VtStr())) asfScales.append(VaAMCASFScale());
    // Looked up only after the possible append, since an append may relocate the records and leave
    // an earlier pointer dangling.
    VaAMCASFScale* global = findAsfScale(VtStr());
    for (int g = 0; g < moved.count(); ++g) global->groups.append(moved[g]);
    return true;
}

// --------------------------------------------------- :scale and offsets

using VaAMCReadDetail::wholeFloat;

// Splits "2.54 hips" into the factor 2.54 and the name hips. With a bad factor neither output is
// touched, and with a factor alone the name keeps its previous value, so callers should pass in an
// empty one.
void VaAMCReadFactorAndName(float& factor, VtStr& name, const VtStr& text, const char* keyword)
{
    VtStr rest = text;
    VtStr word = rest.isNull() ? VtStr() : rest.popToken(" \t\n\r");
    float f = 0.0f;
    // The negated comparison refuses NaN together with zero and negative factors.
    if (!wholeFloat(word, &f) || !(f > 0.0f)) {
        VtGlobalErrorF("Invalid factor for :%s.", keyword);
        return;
    }
    factor = f;
    VtStr next = rest.isNull() ? VtStr() : rest.popToken(" \t\n\r");
    if (next.isNull()) return;
    name = next;
    // Factor and name are already stored when leftover text is reported: "1.5 hips extra" fills
    // both and still raises an error.
    if (!rest.isNull()) {
        rest.trimLeft();
        rest.trimRight();
        if (rest.length() > 0) VtGlobalErrorF("Unexpected \"%s\" encountered.", rest.c_str());
    }
}

void VaAMCReadScaleEntry(VaAMCScale& entry, const VtStr& text, const char* keyword,
                         const VtDArray<VaAMCScale>& list)
{
    // Parsing goes into locals, so a syntax error leaves entry untouched. The check below reacts
    // to any pending error, so none may be pending on entry.
    float factor = 1.0f;
    VtStr name;
    VaAMCReadFactorAndName(factor, name, text, keyword);
    if (VtGlobalErrorPending()) return;
    entry.factor = factor;
    // On a duplicate the entry has its factor but not the name. The list must not contain entry
    // itself, or a still unnamed entry would be reported as its own duplicate.
    for (int i = 0; i < list.count(); ++i) {
        if (list[i].name != name) continue;
        if (name.isNull()) VtGlobalError("A global scale factor can only be specified once.");
        else VtGlobalErrorF("A scale factor for %s has been specified more than once.", name.c_str());
        return;
    }
    if (!name.isNull()) entry.name = name;
}

// Words are taken off the front of text, so after success it holds whatever follows the three
// numbers. A failure is not rolled back: "1 2" sets x and y, then reports the missing z.
bool VaAMCReadXYZ(VtStr& text, float& x, float& y, float& z)
{
    float* outs[3] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i) {
        VtStr word = text.isNull() ? VtStr() : text.popToken(" \t\n\r");
        if (word.isNull() || word.length() == 0) {
            VtGlobalErrorF("Expecting value for %c.", "xyz"[i]);
            return false;
        }
        if (!wholeFloat(word, outs[i])) {
            VtGlobalErrorF("Invalid value for %c.", "xyz"[i]);
            return false;
        }
    }
    return true;
}

// Looks in one direction only: entries found in b alone go unnoticed until the lists are passed
// the other way round. The flags are raised but never cleared, so the caller initialises them and
// may collect results over several calls. An unmatched scale of 1 raises zeroOnly, an unmatched
// scale of 2 raises differ.
template <class Entry, class Same, class Neutral>
static void compareLists(bool& differ, bool& zeroOnly, const VtDArray<Entry>& a, const VtDArray<Entry>& b,
                         Same same, Neutral neutral)
{
    for (int i = 0; i < a.count(); ++i) {
        const Entry* partner = nullptr;
        for (int k = 0; k < b.count() && !partner; ++k)
            if (b[k].name == a[i].name) partner = &b[k];
        if (partner) {
            if (!same(a[i], *partner)) differ = true;
        } else if (neutral(a[i])) {
            zeroOnly = true;
        } else {
            differ = true;
        }
    }
}

void VaAMCCompareScales(bool& differ, bool& zeroOnly, const VtDArray<VaAMCScale>& a, const VtDArray<VaAMCScale>& b)
{
    compareLists(differ, zeroOnly, a, b, [](const VaAMCScale& p, const VaAMCScale& q) { return p.factor == q.factor; },
                 [](const VaAMCScale& p) { return p.factor == 1.0f; });
}

template <class T>
static bool sameXYZ(const T& p, const T& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }
template <class T>
static bool zeroXYZ(const T& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

void VaAMCCompareTranslateOffsets(bool& differ, bool& zeroOnly, const VtDArray<VaAMCTranslateOffset>& a,
                                  const VtDArray<VaAMCTranslateOffset>& b)
{
    compareLists(differ, zeroOnly, a, b, sameXYZ<VaAMCTranslateOffset>, zeroXYZ<VaAMCTranslateOffset>);
}

void VaAMCCompareRotateOffsets(bool& differ, bool& zeroOnly, const VtDArray<VaAMCRotateOffset>& a,
                               const VtDArray<VaAMCRotateOffset>& b)
{
    compareLists(differ, zeroOnly, a, b, sameXYZ<VaAMCRotateOffset>, zeroXYZ<VaAMCRotateOffset>);
}

// A null name finds the global entry. The pointer leads into the list and must not outlive a
// change to it.
template <class Entry>
static Entry* findEntry(VtDArray<Entry>& list, const VtStr& name)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i].name == name) return &list[i];
    return nullptr;
}

template <class Entry>
static bool removeEntry(VtDArray<Entry>& list, const VtStr& name)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i].name == name) {
            list.remove(i);
            return true;
        }
    return false;
}

VaAMCScale* VaAMCHeader::findScale(const VtStr& n) { return findEntry(scales, n); }
VaAMCTranslateOffset* VaAMCHeader::findTranslateOffset(const VtStr& n) { return findEntry(translateOffsets, n); }
VaAMCRotateOffset* VaAMCHeader::findRotateOffset(const VtStr& n) { return findEntry(rotateOffsets, n); }
bool VaAMCHeader::removeScale(const VtStr& n) { return removeEntry(scales, n); }
bool VaAMCHeader::removeTranslateOffset(const VtStr& n) { return removeEntry(translateOffsets, n); }
bool VaAMCHeader::removeRotateOffset(const VtStr& n) { return removeEntry(rotateOffsets, n); }

// The result tells whether the list changed. With an entry of 2, passing 2.00005 changes nothing,
// while passing 1.00005 removes the entry, because a neutral global scale is expressed by having
// none.
bool VaAMCHeader::setGlobalScale(float f)
{
    if (version < 2.1f) return false;
    VaAMCScale* entry = findScale(VtStr());
    if (entry) {
        if (std::fabs(f - 1.0f) > 0.0001f) {
            if (std::fabs(entry->factor - f) <= 0.0001f) return false;
            entry->factor = f;
            return true;
        }
        if (std::fabs(entry->factor - 1.0f) <= 0.0001f) return false;
        return removeScale(VtStr());
    }
    if (f == 1.0f) return false;
    VaAMCScale fresh;
    fresh.factor = f;
    scales.append(fresh);
    return true;
}

// Without a check against a skeleton the header's own units (or the
// defaults) are in force.
static VaAMCEffectiveUnits unitsInForce(const VaAMCHeader& h)
{
    // Units established by a skeleton check take precedence as a whole. Otherwise each unit falls
    // back separately, so a header that names only a length still gets degrees and kilograms.
    if (h.effectiveUnits) return *h.effectiveUnits;
    VaAMCEffectiveUnits u;
    u.length = h.lengthUnits.type ? h.lengthUnits : VaAcclaimUnit::inches();
    u.angle = h.angleUnits.type ? h.angleUnits : VaAcclaimUnit::degrees();
    u.mass = h.massUnits.type ? h.massUnits : VaAcclaimUnit::kilograms();
    return u;
}

bool VaAMCHeader::setGlobalTranslateOffset(const VtPoint& inches)
{
    if (version < 2.1f) return false;
    // Entries hold their numbers in the length unit of the header, so the inches are converted
    // first, and the tests for zero and for equality both work on converted values.
    VaAcclaimUnit length = unitsInForce(*this).length;
    VtPoint v(length.inchesToLength(inches.x), length.inchesToLength(inches.y), length.inchesToLength(inches.z));
    bool zero = VtPointApproxEqual(v, VtPoint());
    VaAMCTranslateOffset* entry = findTranslateOffset(VtStr());
    if (entry) {
        VtPoint own(entry->x, entry->y, entry->z);
        // A zero offset is represented by the absence of the global entry. An entry that is
        // already zero is left alone and reported as no change.
        if (zero) return VtPointApproxEqual(own, VtPoint()) ? false : removeTranslateOffset(VtStr());
        if (VtPointApproxEqual(own, v)) return false;
        entry->x = v.x;
        entry->y = v.y;
        entry->z = v.z;
        return true;
    }
    if (zero) return false;
    VaAMCTranslateOffset fresh;
    fresh.x = v.x;
    fresh.y = v.y;
    fresh.z = v.z;
    translateOffsets.append(fresh);
    return true;
}

// An existing entry keeps its own rotation order. The new angles are re-expressed in that order
// instead of the order being replaced.
bool VaAMCHeader::setGlobalRotateOffset(const VtPoint& radians, const VtArray<int>& order)
{
    if (version < 2.1f) return false;
    VaAcclaimUnit angle = unitsInForce(*this).angle;
    bool zero = VtPointApproxEqual(radians, VtPoint());
    VaAMCRotateOffset* entry = findRotateOffset(VtStr());
    VtPoint converted;
    if (entry) {
        VtPoint own(entry->x, entry->y, entry->z);
        if (zero) return VtPointApproxEqual(own, VtPoint()) ? false : removeRotateOffset(VtStr());
        VtPoint a = radians;
        bool sameOrder = order.count() == entry->order.count();
        for (int i = 0; sameOrder && i < order.count(); ++i) sameOrder = order[i] == entry->order[i];
        // The same three angles describe another rotation under another order, so they go through
        // a matrix: built with the given order, taken apart with that of the entry. This needs
        // three axes on both sides.
        if (!sameOrder && order.count() == 3 && entry->order.count() == 3) {
            // Both orders are handed over back to front, 0 1 2 as 2 1 0. The two arrays must stay
            // reversed together, or the matrix would be read in another convention than it was
            // built in.
            int from[3] = {order[2], order[1], order[0]};
            int to[3] = {entry->order[2], entry->order[1], entry->order[0]};
            VtMatrix3 m(1.0f);
            VtMatrix3FromEulerPoint(m, a, from);
            float out[3] = {0, 0, 0};
            VtMatrix3ToEulerAngles(out, to, m);
            a.set(out[0], out[1], out[2]);
        }
        // The unit conversion has to wait until the matrix step is done, since a is in radians up
        // to here.
        VaAcclaimAnglesFromRadians(converted, a, angle);
        if (VtPointApproxEqual(own, converted)) return false;
        entry->x = converted.x;
        entry->y = converted.y;
        entry->z = converted.z;
        return true;
    }
    if (zero) return false;
    VaAcclaimAnglesFromRadians(converted, radians, angle);
    VaAMCRotateOffset fresh;
    fresh.x = converted.x;
    fresh.y = converted.y;
    fresh.z = converted.z;
    // The angles were converted without reordering, so they are meaningful only together with the
    // order of the caller.
    fresh.order = order;
    rotateOffsets.append(fresh);
    return true;
}
