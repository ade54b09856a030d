/*
 * Keeps the ordered transforms of a body, the variables that drive them and the body's attributes,
 * and answers questions about them. The transform list owns the objects behind its pointers, so
 * copies are made by cloning and inserted transforms pass into its ownership; the body map builds
 * on it and adds an id, attributes and scale variables. Type codes 1 to 3 mean translations and 4
 * to 6 rotations, and variable ids count from 1. The order of the transforms carries meaning, so
 * searches run from the front and comparisons go position by position. The wrappers at the end
 * filter a map's variable ids by a set of held variables.
 */
#include "motion/VaBodyMap.h"

#include "motion/VaFrame.h"
#include "toolkit/VtSStream.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <strings.h>

// --- VaUnlockedTransformList -------------------------------------------------

VaUnlockedTransformList::VaUnlockedTransformList(const VaUnlockedTransformList& other)
    : VtDArray<VaUnlockedTransform*>()
{
    // The base starts empty and is filled with clones; copying the pointers would leave two lists
    // owning the same transforms.
    appendClones(other);
}

VaUnlockedTransformList& VaUnlockedTransformList::operator=(const VaUnlockedTransformList& other)
{
    // Without this test, assigning a list to itself would delete the very transforms it is about
    // to clone.
    if (this == &other) return *this;
    deleteTransforms();
    appendClones(other);
    return *this;
}

// Deletes the objects and then empties the list. clear() alone drops just the pointers, which
// orderLockedTransforms relies on when it moves transforms between lists.
void VaUnlockedTransformList::deleteTransforms()
{
    for (int i = count() - 1; i >= 0; --i) delete (*this)[i];
    clear();
}

// If no transform can be made for the code, nothing is appended, so the list holds no null
// pointers.
void VaUnlockedTransformList::appendSimpleTransform(int code, int variableId)
{
    if (VaUnlockedTransform* t = VaMakeSimpleTransform(code, variableId)) append(t);
}

void VaUnlockedTransformList::appendCombTransform(int code, const VtDArray<int>& variableIds,
                                                  const VtDArray<float>& coefficients, float offset)
{
    if (VaUnlockedTransform* t = VaMakeCombTransform(code, variableIds, coefficients, offset)) append(t);
}

void VaUnlockedTransformList::appendClone(const VaUnlockedTransform& t)
{
    if (VaUnlockedTransform* c = t.clone()) append(c);
}

void VaUnlockedTransformList::appendClones(const VaUnlockedTransformList& other)
{
    int n = other.count();  // counted first so that appending a list to itself ends
    for (int i = 0; i < n; ++i) appendClone(*other[i]);
}

// Takes ownership of t; null is ignored. A position below 0 or past the end appends. Otherwise t
// is appended to make room and the tail moves up by one: inserting t at 1 into a, b, c gives a, b,
// c, t, then a, t, b, c.
void VaUnlockedTransformList::insertTransform(int position, VaUnlockedTransform* t)
{
    if (!t) return;
    int n = count();
    append(t);
    if (position < 0 || position >= n) return;
    // Runs from the back, so each pointer is copied onward before its slot is overwritten.
    for (int i = n; i > position; --i) (*this)[i] = (*this)[i - 1];
    (*this)[position] = t;
}

void VaUnlockedTransformList::insertSimpleTransform(int position, int code, int variableId)
{
    insertTransform(position, VaMakeSimpleTransform(code, variableId));
}

void VaUnlockedTransformList::insertCombTransform(int position, int code, const VtDArray<int>& variableIds,
                                                  const VtDArray<float>& coefficients, float offset)
{
    insertTransform(position, VaMakeCombTransform(code, variableIds, coefficients, offset));
}

// Places t behind the first transform with this dof index. The list takes t over in any case: if
// there is no such transform, t is deleted, so the caller must not touch it after a false result.
bool VaUnlockedTransformList::insertAfterDofIndex(int dofIndex, VaUnlockedTransform* t)
{
    for (int i = 0; i < count(); ++i) {
        if ((*this)[i]->dofIndex() != dofIndex) continue;
        if (i + 1 < count()) insertTransform(i + 1, t);
        else append(t);
        return true;
    }
    delete t;
    return false;
}

void VaUnlockedTransformList::replaceTransform(int position, const VaUnlockedTransform& t)
{
    if (position < 0 || position >= count()) return;
    // Cloned before the old one is deleted, so t may be the very transform being replaced, and a
    // failed clone leaves the list unchanged.
    VaUnlockedTransform* c = t.clone();
    if (!c) return;
    delete (*this)[position];
    (*this)[position] = c;
}

VaUnlockedTransform* VaUnlockedTransformList::findByTypeAndAxis(int type, VtAxis axis) const
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i]->type == type && (*this)[i]->axis == axis) return (*this)[i];
    return nullptr;
}

VaUnlockedTransform* VaUnlockedTransformList::findByDofIndex(int dofIndex) const
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i]->dofIndex() == dofIndex) return (*this)[i];
    return nullptr;
}

int VaUnlockedTransformList::typeCodeAt(int position) const
{
    if (position < 0 || position >= count()) return -1;
    return (*this)[position]->transformationType();
}

// Gives exactly six entries whatever the length of the list: missing positions are -1, and
// transforms beyond the sixth are left out.
void VaUnlockedTransformList::typeCodes(VtList<int>& codes) const
{
    codes.deleteAll();
    for (int i = 0; i < 6; ++i) codes.append(typeCodeAt(i));
}

// Writes the axis numbers 1 to 3 of the rotations among the first six transforms, so codes 3, 6, 4
// give 3, 1. The size of out is the limit and does not change; entries that are not reached keep
// their old values.
void VaUnlockedTransformList::rotationAxisNumbers(VtArray<int>& out) const
{
    int k = 0;
    for (int i = 0; i < 6 && k < out.count(); ++i) {
        int code = typeCodeAt(i);
        if (code >= 4 && code <= 6) out[k++] = code - 3;
    }
}

// Entry v - 1 of the table is the new id of variable v. Ids outside 1 to n, including 0, stay as
// they are. Each id is looked up once, so a table of 2, 1 swaps variables 1 and 2.
void VaUnlockedTransformList::renumberVariables(const VtArray<int>& table)
{
    int n = table.count();
    for (int i = 0; i < count(); ++i) {
        VaUnlockedTransform* t = (*this)[i];
        if (VaSysVarComb* comb = t->combination()) {
            for (int j = 0; j < comb->numTerms(); ++j) {
                int v = comb->variableIds[j];
                if (v >= 1 && v <= n) comb->variableIds[j] = table[v - 1];
            }
        } else {
            int v = t->simpleVariableId();
            if (v >= 1 && v <= n) t->setVariableId(table[v - 1]);
        }
    }
}

// Leaves the unlocked transforms in their relative order and fits the locked ones in around them.
// With only rz unlocked and the other five locked, tx goes to the front, ty and tz follow it, rz
// is already there, and ry and rx go behind it: tx, ty, tz, rz, ry, rx.
void VaUnlockedTransformList::orderLockedTransforms()
{
    VaUnlockedTransformList ordered;
    VaUnlockedTransformList locked;
    for (int i = 0; i < count(); ++i) ((*this)[i]->isLocked() ? locked : ordered).append((*this)[i]);
    clear();  // every transform is now in one of the two lists
    // tx, ty, tz, rz, ry, rx: each goes after the one before it in this chain.
    static const int chain[6] = {3, 4, 5, 2, 1, 0};
    for (int k = 0; k < 6; ++k) {
        int dof = chain[k];
        VaUnlockedTransform* t = nullptr;
        for (int i = 0; i < locked.count(); ++i) {
            if (locked[i] && locked[i]->dofIndex() == dof) {
                t = locked[i];
                // The slot is emptied because ordered now owns the transform; the deletion of
                // leftovers below then passes over it.
                locked[i] = nullptr;
                break;
            }
        }
        if (!t) continue;
        if (k == 0) ordered.insertTransform(0, t);
        else ordered.insertAfterDofIndex(chain[k - 1], t);
    }
    // Locked transforms not placed (a repeated code) move nothing; they are dropped.
    for (int i = 0; i < locked.count(); ++i) delete locked[i];
    locked.clear();
    for (int i = 0; i < ordered.count(); ++i) append(ordered[i]);
    // The pointers now belong to this list, so the local one gives them up before it is destroyed.
    ordered.clear();
}

// Adds a simple transform with variable id 0 for each of the six type codes that is absent. They
// land at the end at first, so the ordering step has to follow.
void VaUnlockedTransformList::completeTransforms()
{
    for (int code = 1; code <= 6; ++code) {
        bool present = false;
        for (int i = 0; i < count() && !present; ++i) present = (*this)[i]->transformationType() == code;
        if (!present) appendSimpleTransform(code, 0);
    }
    orderLockedTransforms();
}

// --- VaBodyMapAttribute ------------------------------------------------------

VtStr VaBodyMapAttribute::tagName(int bodyId) const
{
    VtStr text("body");
    char number[16];
    std::snprintf(number, sizeof number, "%d.", bodyId);
    text.append(number);
    if (!name.isNull()) text.append(name.c_str());
    return text;
}

// Uses the frame's variable if variableId is a valid one and otherwise the text of the frame's
// tag. Returns false, with out untouched, if the tag is absent or not a number. out may be null to
// ask only whether there is a value.
bool VaBodyMapAttribute::value(double* out, int bodyId, const VaFrame& frame) const
{
    if (variableId >= 1 && variableId <= frame.numVariables()) {
        if (out) *out = frame.value(variableId);
        return true;
    }
    VtStr text = frame.tagValue(tagName(bodyId));
    if (text.isNull()) return false;
    double v = 0.0;
    if (!text.toDouble(&v)) return false;
    if (out) *out = v;
    return true;
}

void VaBodyMapAttribute::setValue(VaFrame& frame, int bodyId, double value) const
{
    if (variableId >= 1 && variableId <= frame.numVariables()) {
        // Rounds to the nearest whole number, halves upward: 2.5 gives 3 and -2.5 gives -2. A
        // BoolType value is then clamped, so 0.4 becomes 0 and 7 becomes 1.
        if (type == IntType || type == BoolType) value = std::floor(value + 0.5);
        if (type == BoolType) value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
        frame.setValue(variableId, float(value));
        return;
    }
    VtOSStream os;
    VtWriteDoubleExact(os, value);
    frame.setTag(tagName(bodyId), os.toStr());
}

// --- VaUnlockedBodyMap ---------------------------------------------------------

VaUnlockedBodyMap::VaUnlockedBodyMap(int bodyId) : id(bodyId)
{
    scaleVariableIds[0] = scaleVariableIds[1] = scaleVariableIds[2] = 0;
}

VaUnlockedBodyMap::VaUnlockedBodyMap(int bodyId, const VtList<int>& order, const VtList<int>& ids)
    : VaUnlockedBodyMap(bodyId)
{
    setSimpleTransforms(order, ids);
}

VaUnlockedBodyMap::VaUnlockedBodyMap(const VaUnlockedBodyMap& other)
    : VaUnlockedTransformList(other), attributes(other.attributes), id(other.id)
{
    for (int i = 0; i < 3; ++i) scaleVariableIds[i] = other.scaleVariableIds[i];
}

VaUnlockedBodyMap& VaUnlockedBodyMap::operator=(const VaUnlockedBodyMap& other)
{
    if (this == &other) return *this;
    VaUnlockedTransformList::operator=(other);
    id = other.id;
    attributes = other.attributes;
    return *this;
}

VaUnlockedBodyMap::~VaUnlockedBodyMap()
{
    clearTransforms();
}

void VaUnlockedBodyMap::clearTransforms()
{
    deleteTransforms();
    scaleVariableIds[0] = scaleVariableIds[1] = scaleVariableIds[2] = 0;
}

// Replaces all transforms and zeroes the scale variables. The table is indexed by type code, not
// by position in order: order 6, 4 with ids 0, 0, 0, 7, 8, 9 gives a transform of code 6 on
// variable 9, then one of code 4 on variable 7. Only the first six entries of order are read,
// codes outside 1 to 6 are skipped, and a table too short for a code gives id 0.
void VaUnlockedBodyMap::setSimpleTransforms(const VtList<int>& order, const VtList<int>& table)
{
    clearTransforms();
    VtDArray<int> codes, ids;
    for (VtListReadIterator<int> it(order); !it.atEnd();) codes.append(*it.next());
    for (VtListReadIterator<int> it(table); !it.atEnd();) ids.append(*it.next());
    for (int i = 0; i < 6 && i < codes.count(); ++i) {
        int code = codes[i];
        if (code < 1 || code > 6) continue;
        appendSimpleTransform(code, code <= ids.count() ? ids[code - 1] : 0);
    }
}

VaUnlockedTransform* VaUnlockedBodyMap::findTransform(int code) const
{
    if (code < 1 || code > 6) return nullptr;
    bool rotation = code >= 4;
    // Codes 1 to 3 and 4 to 6 run through the same three axes: code 5 is a rotation about axis 1.
    VtAxis axis = VtAxis((code - 1) % 3);
    for (int i = 0; i < count(); ++i) {
        VaUnlockedTransform* t = (*this)[i];
        if (t->axis == axis && t->isRotation() == rotation) return t;
    }
    return nullptr;
}

bool VaUnlockedBodyMap::unlocked(bool rotation, VtAxis axis) const
{
    for (int i = 0; i < count(); ++i) {
        const VaUnlockedTransform* t = (*this)[i];
        if (t->axis == axis && t->isRotation() == rotation && !t->isLocked()) return true;
    }
    return false;
}

// Writes axis numbers from 1 to 3 in list order, stops when the buffer is full and returns how
// many were written.
int VaUnlockedBodyMap::rotationOrder(int* buffer, int bufferCount) const
{
    int k = 0;
    for (int i = 0; i < count() && k < bufferCount; ++i)
        if ((*this)[i]->isRotation()) buffer[k++] = int((*this)[i]->axis) + 1;
    return k;
}

int VaUnlockedBodyMap::rotationOrder(VtArray<int>& out) const
{
    // The array is not resized: its count is the capacity, and the result says how many entries
    // are valid.
    return rotationOrder(out.data(), out.count());
}

// Unlike rotationOrder, this clears out and grows it as needed. If the first three rotations are
// 3, 1, 2 and the one about axis 1 is locked, the result is 3, 2.
void VaUnlockedBodyMap::unlockedRotationOrder(VtArray<int>& out) const
{
    out.clear();
    int order[3];
    int n = rotationOrder(order, 3);
    for (int i = 0; i < n; ++i)
        if (unlocked(true, VtAxis(order[i] - 1))) out.append(order[i]);
}

// The array is not cleared here or in the translation and rotation variants below, so a caller who
// wants only this map's ids passes an empty one.
void VaUnlockedBodyMap::variableIds(VtArray<int>& out) const
{
    for (int i = 0; i < count(); ++i) VaUnlockedTransformVariableIds(*(*this)[i], out);
}

void VaUnlockedBodyMap::translationVariableIds(VtArray<int>& out) const
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i]->isTranslation()) VaUnlockedTransformVariableIds(*(*this)[i], out);
}

void VaUnlockedBodyMap::rotationVariableIds(VtArray<int>& out) const
{
    for (int i = 0; i < count(); ++i)
        if ((*this)[i]->isRotation()) VaUnlockedTransformVariableIds(*(*this)[i], out);
}

bool VaUnlockedBodyMap::usesVariable(int variableId) const
{
    for (int i = 0; i < count(); ++i)
        if (VaUnlockedTransformUsesVariable(*(*this)[i], variableId)) return true;
    return false;
}

void VaUnlockedBodyMap::transformsUsingVariable(VtList<VaUnlockedTransform*>& out, int variableId) const
{
    for (int i = 0; i < count(); ++i)
        if (VaUnlockedTransformUsesVariable(*(*this)[i], variableId)) out.append((*this)[i]);
}

// Ignores case, and a null name matches nothing. The result points into the map's own attributes,
// so changes through it alter the map even though the method is const. If given, index receives
// the position, or -1 when nothing is found.
VaBodyMapAttribute* VaUnlockedBodyMap::findAttribute(const char* name, int* index) const
{
    for (int i = 0; i < attributes.count(); ++i) {
        const VaBodyMapAttribute& a = attributes[i];
        if (name && !a.name.isNull() && strcasecmp(a.name.c_str(), name) == 0) {
            if (index) *index = i;
            return const_cast<VaBodyMapAttribute*>(&a);
        }
    }
    if (index) *index = -1;
    return nullptr;
}

bool VaUnlockedBodyMap::hasNumericAttribute() const
{
    for (int i = 0; i < attributes.count(); ++i)
        if (attributes[i].type >= 1 && attributes[i].type <= 4) return true;
    return false;
}

// Transforms and attributes must match position by position, so the same ones in a different order
// compare as unequal. The body id is left out on purpose of matching maps of different bodies;
// equalsIncludingBodyId adds it.
bool VaUnlockedBodyMap::operator==(const VaUnlockedBodyMap& other) const
{
    if (count() != other.count() || attributes.count() != other.attributes.count()) return false;
    for (int i = 0; i < count(); ++i)
        if (!(*this)[i]->equals(*other[i])) return false;
    for (int i = 0; i < attributes.count(); ++i) {
        const VaBodyMapAttribute& a = attributes[i];
        const VaBodyMapAttribute& b = other.attributes[i];
        if (!(a.name == b.name) || a.variableId != b.variableId || a.type != b.type) return false;
    }
    return true;
}

bool VaUnlockedBodyMap::equalsIncludingBodyId(const VaUnlockedBodyMap& other) const
{
    return id == other.id && *this == other;
}

// Line breaks go between transforms, with none after the last, so the caller ends the line.
void VaUnlockedBodyMap::printOn(std::ostream& os) const
{
    os << id << "  ";
    for (int i = 0; i < count(); ++i) {
        if (i > 0) os << std::endl;
        (*this)[i]->printOn(os);
    }
}

std::ostream& operator<<(std::ostream& os, const VaUnlockedBodyMap& map)
{
    map.printOn(os);
    return os;
}

// --- Wrappers -------------------------------------------------------------------

void VaWritableBodyMapWrapper::freeVariableIds(VtArray<int>& out) const
{
    // Gathered in a local array first, so ids already in out are neither tested nor removed.
    // Without a held set every id counts as free; with ids 4, 5, 6 and 5 held, 4 and 6 are added.
    VtDArray<int> ids;
    map->variableIds(ids);
    for (int i = 0; i < ids.count(); ++i)
        if (!(heldVariables && heldVariables->holds(ids[i]))) out.append(ids[i]);
}

void VaWritableBodyMapWrapper::freeTranslationVariableIds(VtArray<int>& out) const
{
    // The filtering is left to the transform wrapper, which gets the same held set.
    for (int i = 0; i < map->count(); ++i)
        if ((*map)[i]->isTranslation()) VaWritableTransformWrapper((*map)[i], heldVariables).freeVariableIds(out);
}

void VaWritableBodyMapWrapper::freeRotationVariableIds(VtArray<int>& out) const
{
    for (int i = 0; i < map->count(); ++i)
        if ((*map)[i]->isRotation()) VaWritableTransformWrapper((*map)[i], heldVariables).freeVariableIds(out);
}

bool VaWritableBodyMapWrapper::sameHeldVariables(const VaWritableBodyMapWrapper& other) const
{
    // A missing set and an empty one count as the same, and if both sides hold nothing, their
    // holdVariables settings do not matter.
    static const std::set<int> none;
    const std::set<int>& a = heldVariables ? heldVariables->heldVariableIds : none;
    const std::set<int>& b = other.heldVariables ? other.heldVariables->heldVariableIds : none;
    if (a.empty() && b.empty()) return true;
    if (a.empty() || b.empty() || a != b) return false;
    // Both sets are known to be non-empty here, so neither heldVariables pointer can be null.
    return heldVariables->holdVariables == other.heldVariables->holdVariables;
}
