// The OBJ document: records, copies, merging and group bookkeeping.
#include "wavefront/VaWFObject.h"

#include "toolkit/VtMessage.h"

#include <map>
#include <new>

const int vaWFMaxStatementLength = 16 * 1024 * 1024;

// Memory held back for the moment an allocation fails. reportMemoryAllocationError() releases it,
// and a later report finds the pointer empty, which reset() accepts.
std::unique_ptr<char[]> VaWFMemoryReserve;

namespace {

// The reserve goes first, so that the message itself finds memory.
void reportMemoryAllocationError()
{
    VaWFMemoryReserve.reset();
    // A stack of its own keeps this message out of the callers' stacks; addGroup and appendElement
    // signal the failure only through their return value.
    VtMessageStack local;
    local.pushError("Memory allocation error.");
    VtPrintMessages(&local);
}

} // namespace

// ---------------------------------------------------------------- elements

void VaWFElement::addVertexIndex(int index)
{
    // The length of the list is its room and vertexCount the part in use. The list grows by three
    // zeros at a time: after a fourth index it has length 6 with vertexCount 4, and the two spare
    // zeros stay until trimToCount().
    if (vertexCount >= vertexIndices.count()) vertexIndices.setLength(vertexIndices.count() + 3, 0);
    vertexIndices[vertexCount++] = index;
}

void VaWFElement::appendVertexIndex(int index)
{
    // Uses up spare room left by addVertexIndex first, then grows by exactly one, so it leaves no
    // new spare entries.
    if (vertexCount < vertexIndices.count()) {
        vertexIndices[vertexCount++] = index;
        return;
    }
    vertexIndices.add(index);
    vertexCount = vertexIndices.count();
}

namespace {

// Sizes a companion list to the vertex list (entries without an index of
// their own hold 0) and stores the index of the last vertex.
int setCompanionIndex(VtDArray<int>& list, const VtDArray<int>& vertexIndices, int vertexCount, int index)
{
    // Call this after adding the vertex, since the index goes to position vertexCount - 1. With 4
    // vertices in a list of length 6, the companion list also gets length 6 and entry 3 is set.
    // Without a vertex the result is -1 and nothing is stored.
    if (list.count() != vertexIndices.count()) list.setLength(vertexIndices.count(), 0);
    int at = vertexCount - 1;
    if (at < 0 || at >= list.count()) return -1;
    list[at] = index;
    return at;
}

}  // namespace

int VaWFElement::setTextureIndex(int index)
{
    return setCompanionIndex(textureIndices, vertexIndices, vertexCount, index);
}

int VaWFElement::setNormalIndex(int index)
{
    return setCompanionIndex(normalIndices, vertexIndices, vertexCount, index);
}

void VaWFElement::trimToCount()
{
    // An empty companion list stays empty, meaning that the element has no such indices at all.
    // One that fell behind is filled up: if only the first three of four vertices had texture
    // indices, the fourth gets 0.
    vertexIndices.setLength(vertexCount, 0);
    if (textureIndices.count() > 0) textureIndices.setLength(vertexCount, 0);
    if (normalIndices.count() > 0) normalIndices.setLength(vertexCount, 0);
}

// ---------------------------------------------------------------- groups

bool VaWFGroupsIncluded(const VaWFGroupList& a, const VaWFGroupList& b)
{
    // Groups are compared by name and not by pointer, so the lists may come from different
    // documents. An empty first list counts as included, while a null entry in it makes the answer
    // false.
    for (int i = 0; i < a.count(); ++i)
        if (!a[i] || !VaWFContainsGroupNamed(b, a[i]->name)) return false;
    return true;
}

bool VaWFContainsGroupNamed(const VaWFGroupList& list, const VtStr& name)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] && list[i]->name == name) return true;
    return false;
}

// ---------------------------------------------------------------- document

VaWFObject::VaWFObject() : typeTag(65001) {}

VaWFObject::VaWFObject(const VaWFObject& other) : typeTag(65001) { *this = other; }

VaWFObject::~VaWFObject() {}

// Records refer to their groups by plain pointers into the groups list, so records and groups must
// be emptied together.
void VaWFObject::clear()
{
    materialLibName = VtStr();
    materialNames.clear();
    vertices.clear();
    textureVertices.clear();
    normals.clear();
    paramVertices.clear();
    elements.clear();
    surfaces.clear();
    bezierCurves.clear();
    bsplineCurves.clear();
    groups.clear();
}

bool VaWFObject::isEmpty() const
{
    // Material names and the library name do not count as content, and neither does a single group
    // called "[ungrouped]".
    if (!vertices.empty() || !textureVertices.empty() || !normals.empty() || !paramVertices.empty()) return false;
    if (!elements.empty() || !surfaces.empty() || !bezierCurves.empty() || !bsplineCurves.empty()) return false;
    return groups.empty() || (groups.size() == 1 && groups[0]->name == "[ungrouped]");
}

VaWFGroup* VaWFObject::findGroup(const VtStr& name) const
{
    // The document owns the group. Each group has its own allocation, so the pointer stays valid
    // while more groups are added, until clear() or an assignment.
    for (const auto& g : groups)
        if (g->name == name) return g.get();
    return nullptr;
}

VaWFGroup* VaWFObject::addGroup(const VtStr& name)
{
    // Does not look for an existing group of that name; findOrAddGroup does. If the list cannot
    // grow, g still owns the new group and frees it, and the caller gets null.
    try {
        std::unique_ptr<VaWFGroup> g(new VaWFGroup(name));
        groups.push_back(std::move(g));
        return groups.back().get();
    } catch (const std::bad_alloc&) {
        reportMemoryAllocationError();
        return nullptr;
    }
}

// Takes ownership in either case: when the list cannot grow, e is destroyed on return and the
// caller has no element left.
bool VaWFObject::appendElement(std::unique_ptr<VaWFElement> e)
{
    try {
        elements.push_back(std::move(e));
        return true;
    } catch (const std::bad_alloc&) {
        reportMemoryAllocationError();
        return false;
    }
}

bool VaWFObject::appendElement(const VaWFElement& e)
{
    std::unique_ptr<VaWFElement> copy;
    try {
        // The group pointers are copied as they are, without the mapGroups step that operator= and
        // append() use, so they should already refer to groups of this document.
        copy.reset(new VaWFElement(e));
    } catch (const std::bad_alloc&) {
        reportMemoryAllocationError();
        return false;
    }
    return appendElement(std::move(copy));
}

VaWFGroup* VaWFObject::findOrAddGroup(const VtStr& name)
{
    VaWFGroup* g = findGroup(name);
    return g ? g : addGroup(name);
}

bool VaWFObject::hasMaterialName(const VtStr& name) const
{
    for (int i = 0; i < materialNames.count(); ++i)
        if (materialNames[i] == name) return true;
    return false;
}

VaWFGroupList VaWFObject::mapGroups(const VaWFGroupList& list)
{
    // Pointers in a foreign list belong to the other document, so each is replaced by this
    // document's group of the same name, created if needed. Null entries are dropped, but a group
    // that could not be allocated is added as null, which is why the list helpers test for it.
    VaWFGroupList out;
    for (int i = 0; i < list.count(); ++i)
        if (list[i]) out.add(findOrAddGroup(list[i]->name));
    return out;
}

VaWFObject& VaWFObject::operator=(const VaWFObject& other)
{
    // clear() would empty the source as well if both were the same object.
    if (this == &other) return *this;
    clear();
    materialLibName = other.materialLibName;
    materialNames = other.materialNames;
    // Groups are made before the records so that they keep the order of the source and unused ones
    // survive. mapGroups alone would create them in order of use.
    for (const auto& g : other.groups) addGroup(g->name);
    auto copyVertices = [this](std::vector<VaWFVertex>& to, const std::vector<VaWFVertex>& from) {
        to.reserve(from.size());
        for (const VaWFVertex& v : from) {
            to.push_back(v);
            // The copied record still points to the groups of the other document until this line
            // replaces the list. The same step follows each copy below.
            to.back().groups = mapGroups(v.groups);
        }
    };
    copyVertices(vertices, other.vertices);
    copyVertices(textureVertices, other.textureVertices);
    copyVertices(normals, other.normals);
    for (const auto& p : other.paramVertices) {
        paramVertices.emplace_back(new VaWFParamVertex(*p));
        paramVertices.back()->groups = mapGroups(p->groups);
    }
    for (const auto& e : other.elements) {
        elements.emplace_back(new VaWFElement(*e));
        elements.back()->groups = mapGroups(e->groups);
    }
    for (const auto& s : other.surfaces) {
        surfaces.emplace_back(new VaWFSurface(*s));
        surfaces.back()->controlPoints.groups = mapGroups(s->controlPoints.groups);
    }
    auto copyCurves = [this](std::vector<std::unique_ptr<VaWFCurve>>& to,
                             const std::vector<std::unique_ptr<VaWFCurve>>& from) {
        for (const auto& c : from) {
            to.emplace_back(new VaWFCurve(*c));
            to.back()->controlPoints.groups = mapGroups(c->controlPoints.groups);
        }
    };
    copyCurves(bezierCurves, other.bezierCurves);
    copyCurves(bsplineCurves, other.bsplineCurves);
    return *this;
}

namespace {

void offsetIndices(VtDArray<int>& list, int offset)
{
    if (offset == 0) return;
    // Indices count from 1, and 0 means none, so zeros, spare entries included, must not move.
    // With 8 vertices already present, index 1 becomes 9.
    for (int i = 0; i < list.count(); ++i)
        if (list[i] > 0) list[i] += offset;
}

}  // namespace

void VaWFObject::append(const VaWFObject& other)
{
    // Appending to the vectors while looping over the same ones would invalidate the loops, so a
    // document is appended to itself through a copy.
    if (this == &other) {
        VaWFObject copy(other);
        append(copy);
        return;
    }
    for (const auto& g : other.groups) findOrAddGroup(g->name);
    // Names already known are not repeated. The library name of this document is kept, whatever
    // the other one uses.
    for (int i = 0; i < other.materialNames.count(); ++i)
        if (!hasMaterialName(other.materialNames[i])) addMaterialName(other.materialNames[i]);
    // These sizes must be taken before anything is appended, since they are the offsets for the
    // incoming indices. Each kind has its own: a document with 8 vertices and 4 texture vertices
    // shifts them by 8 and 4.
    int nv = int(vertices.size()), nt = int(textureVertices.size()), nn = int(normals.size());
    auto appendVertices = [this](std::vector<VaWFVertex>& to, const std::vector<VaWFVertex>& from) {
        for (const VaWFVertex& v : from) {
            to.push_back(v);
            to.back().groups = mapGroups(v.groups);
        }
    };
    appendVertices(vertices, other.vertices);
    appendVertices(textureVertices, other.textureVertices);
    appendVertices(normals, other.normals);
    for (const auto& e : other.elements) {
        elements.emplace_back(new VaWFElement(*e));
        VaWFElement& c = *elements.back();
        c.groups = mapGroups(e->groups);
        offsetIndices(c.vertexIndices, nv);
        offsetIndices(c.textureIndices, nt);
        offsetIndices(c.normalIndices, nn);
    }
    // Free-form records keep their indices: their parameter vertices are not
    // taken over, so only vertex-based control points are offset.
    for (const auto& s : other.surfaces) {
        surfaces.emplace_back(new VaWFSurface(*s));
        VaWFSurface& c = *surfaces.back();
        c.controlPoints.groups = mapGroups(s->controlPoints.groups);
        offsetIndices(c.controlPoints.vertexIndices, nv);
        offsetIndices(c.controlPoints.textureIndices, nt);
        offsetIndices(c.controlPoints.normalIndices, nn);
    }
    auto appendCurves = [&](std::vector<std::unique_ptr<VaWFCurve>>& to,
                            const std::vector<std::unique_ptr<VaWFCurve>>& from) {
        for (const auto& c : from) {
            // The control points of a curv2 are parameter vertices, which are not appended, so its
            // indices would have nothing to refer to.
            if (c->isCurv2) continue;
            to.emplace_back(new VaWFCurve(*c));
            to.back()->controlPoints.groups = mapGroups(c->controlPoints.groups);
            offsetIndices(to.back()->controlPoints.vertexIndices, nv);
        }
    };
    appendCurves(bezierCurves, other.bezierCurves);
    appendCurves(bsplineCurves, other.bsplineCurves);
}

void VaWFObject::scaleVertices(float factor)
{
    // A factor of 1 changes nothing, so the pass is saved. Otherwise only positions are scaled;
    // normals, texture vertices and parameter vertices keep their values. Surfaces and curves
    // whose control points index these vertices scale with them.
    if (factor == 1.0f) return;
    for (VaWFVertex& v : vertices) {
        v.x *= factor;
        v.y *= factor;
        v.z *= factor;
    }
}
