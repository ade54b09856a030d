// Merging keyword model data and appending in-memory models.
#include "model/VaModelMerge.h"

#include "toolkit/VtMessage.h"

#include <climits>
#include <cstdio>
#include <map>
#include <vector>

namespace {

bool sameName(const VtStr& a, const VtStr& b) { return a == b; }

// A null string comes out the same as an empty one, so the appends and printf-style calls below
// get a usable pointer.
const char* textOf(const VtStr& s) { return s.isNull() ? "" : s.c_str(); }

// With base "steel" and k = 2 the result is "steel_2". The base is copied, so a caller can pass
// the same base again with the next k.
VtStr numbered(const VtStr& base, int k)
{
    // An underscore, at most 11 characters for a 32-bit int and the terminator take 13 bytes, so
    // the number is not cut.
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%d", k);
    VtStr s(textOf(base));
    s.append(digits);
    return s;
}

// The absent flags decide first: two absent values are equal whatever numbers their arrays hold,
// and an absent value never equals a present one. Present values are compared exactly, without a
// tolerance.
bool sameValues(bool absentA, bool absentB, const float* a, const float* b, int n)
{
    if (absentA != absentB) return false;
    if (absentA) return true;
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool sameTexture(const VaMDTexture& a, const VaMDTexture& b)
{
    return sameName(a.name, b.name) && sameName(a.alphaOverrideImage, b.alphaOverrideImage) && a.type == b.type &&
           a.unit == b.unit;
}

}  // namespace

// The material's own name plays no part in the result; callers that need the names to agree test
// them separately. With compareTextures nonzero, textures are compared pairwise by position, so
// the same textures in another order count as different.
bool VaMDMaterialEquivalent(const VaMDMaterial& a, const VaMDMaterial& b, int compareTextures)
{
    if (!sameValues(a.noEmission, b.noEmission, a.emission, b.emission, 3) ||
        !sameValues(a.noAmbient, b.noAmbient, a.ambient, b.ambient, 3) ||
        !sameValues(a.noDiffuse, b.noDiffuse, a.diffuse, b.diffuse, 3) ||
        !sameValues(a.noSpecular, b.noSpecular, a.specular, b.specular, 3) ||
        !sameValues(a.noShininess, b.noShininess, &a.shininess, &b.shininess, 1) ||
        !sameValues(a.noAlpha, b.noAlpha, &a.alpha, &b.alpha, 1))
        return false;
    if (!compareTextures) return true;
    if (a.textures.count() != b.textures.count()) return false;
    for (int i = 0; i < a.textures.count(); ++i)
        if (!sameTexture(a.textures[i], b.textures[i])) return false;
    return true;
}

// The first match in list order wins. A null string means no match, so callers test isNull()
// before using the name.
VtStr VaModelDataFindEquivalentMaterialName(const VaModelData& data, const VaMDMaterial& m, int compareTextures)
{
    for (int i = 0; i < data.materials.count(); ++i)
        if (data.materials[i] && VaMDMaterialEquivalent(*data.materials[i], m, compareTextures))
            return data.materials[i]->name;
    return VtStr();
}

// ---------------------------------------------------------------- keyword data

// The name a copied material takes in the target: the suffix when its own
// name is taken there (or, with the suffix, already used in the source),
// then "_2", "_3", ... until the target has no material of that name.
static VtStr mergedMaterialName(const VaModelData& target, const VaModelData& work, const VtStr& name,
                                const char* suffix)
{
    VtStr n = name;
    if (suffix && *suffix && target.findMaterial(n)) {
        n = VtStr(textOf(name));
        n.append(suffix);
    }
    // The work lookup runs only for a changed name, because the material's own name is naturally
    // present in work. If the target has "steel" and the suffix is "_b", the result is "steel_b",
    // or "steel_b_2" when "steel_b" is taken as well.
    if (target.findMaterial(n) || (!sameName(n, name) && work.findMaterial(n))) {
        // Numbers are added to this fixed base, so a second try gives "steel_3" and not
        // "steel_2_3".
        VtStr base = n;
        for (int k = 2;; ++k) {
            n = numbered(base, k);
            if (!target.findMaterial(n)) break;
        }
    }
    return n;
}

static void mergeMaterials(VaModelData& target, VaModelData& work, const char* suffix)
{
    for (int i = 0; i < work.materials.count(); ++i) {
        VaMDMaterial* q = work.materials[i];
        if (!q) continue;
        VtStr equal = VaModelDataFindEquivalentMaterialName(target, *q, 1);
        // Only an equal material that also has the same name can stand in for this one, because
        // the source's elements refer to materials by name. An equal material under another name
        // is still copied.
        if (!equal.isNull() && sameName(equal, q->name)) continue;
        // The old name is kept in its own string because renameMaterial below needs it as the key
        // while the material in work takes the new one.
        VtStr original = q->name;
        VtStr n = mergedMaterialName(target, work, original, suffix);
        VaMDMaterial copy(*q);
        copy.name = n;
        target.addMaterial(copy);
        // The rename is made in work because the elements that go into the target are later copied
        // from there, and they have to name the material as it was added.
        if (!sameName(n, original)) work.renameMaterial(original, n);
    }
}

// All renaming and offsetting is done on a private copy, so the source stays as it was. Materials
// go into the target first; a body clash found afterwards ends the merge before any body,
// geometry, vertex set or slider group is added, with those materials already in place.
void VaMergeModelData(VaModelData& target, const VaModelData& source, int bodyIdOffset, const char* suffix)
{
    VaModelData work(source);
    mergeMaterials(target, work, suffix);

    if (suffix && *suffix) {
        // Unlike materials, every named body takes the suffix, whether or not its name clashes:
        // "hand" with "_l" becomes "hand_l". The whole old-to-new table is built first and handed
        // over in one call.
        std::map<VtStr, VtStr> names;
        for (int i = 0; i < source.bodies.count(); ++i) {
            const VaMDBody* b = source.bodies[i];
            if (!b || b->name.isNull()) continue;
            VtStr renamed(b->name);
            renamed.append(suffix);
            names[b->name] = renamed;
        }
        work.renameBodies(names);
    }
    for (int i = 0; i < work.bodies.count(); ++i) {
        VaMDBody* b = work.bodies[i];
        // The sum is formed in long long so that the addition itself cannot overflow int. Bodies
        // without an id are left alone.
        if (b && !b->noId) b->id = int(static_cast<long long>(b->id) + bodyIdOffset);
    }

    // This has to follow the offset step, since the shifted ids are the ones that must be free in
    // the target. Only the first clash is reported.
    for (int i = 0; i < work.bodies.count(); ++i) {
        const VaMDBody* b = work.bodies[i];
        if (!b || b->noId || !target.findBodyById(b->id)) continue;
        VtGlobalErrorF("Duplicate body id %d.", b->id);
        break;
    }
    // This looks at the newest message rather than at a result of the loop, so an error that was
    // already newest on entry ends the merge here too.
    if (vtMessages.topIsError()) return;
    for (int i = 0; i < work.bodies.count(); ++i) {
        const VaMDBody* b = work.bodies[i];
        if (!b || !target.findBody(b->name)) continue;
        VtStr text("Duplicate body name ");
        text.append(textOf(b->name));
        text.append(".");
        VtGlobalError(text);
        break;
    }
    if (vtMessages.topIsError()) return;

    // Everything is taken from work, not source, because only work carries the new names and
    // shifted ids.
    for (int i = 0; i < work.bodies.count(); ++i)
        if (work.bodies[i]) target.addBody(*work.bodies[i]);
    for (int i = 0; i < work.geometries.count(); ++i)
        if (work.geometries[i]) target.addGeometry(*work.geometries[i]);
    for (int i = 0; i < work.vertexSets.count(); ++i)
        if (work.vertexSets[i]) target.addVertices(*work.vertexSets[i]);
    for (int i = 0; i < work.sliderGroups.count(); ++i)
        if (work.sliderGroups[i]) target.addSliderGroup(*work.sliderGroups[i]);
}

// ---------------------------------------------------------------- models

namespace {

// The name a copied material takes in the target model.
VtStr appendedMaterialName(const VaModel& target, const VtStr& name, const char* suffix)
{
    // The source's names need no check here, unlike in mergedMaterialName: elements refer to
    // materials by id through the map, so a later source material with the same name simply gets
    // its own new name.
    VtStr n = name;
    if (suffix && *suffix && target.findMaterialByName(textOf(n))) {
        n = VtStr(textOf(name));
        n.append(suffix);
    }
    if (target.findMaterialByName(textOf(n))) {
        VtStr base = n;
        for (int k = 2;; ++k) {
            n = numbered(base, k);
            if (!target.findMaterialByName(n.c_str())) break;
        }
    }
    return n;
}

int mappedMaterial(const VtArray<int>& map, int id)
{
    // Ids the source's materials do not cover get no material.
    return id >= 0 && id < map.count() ? map[id] : 0;
}

// A flex2 effect holds the id of a second body. Shifting it by the offset used for the appended
// bodies keeps it on the copy of that body: target 4 with offset 100 becomes 104. A second pass
// over the same vertices would shift it again.
void offsetFlex2Targets(VtDArray<VaVertex>& vertices, int offset)
{
    for (int i = 0; i < vertices.count(); ++i) {
        VaVertexEffects& effects = vertices[i].effects;
        for (int k = 0; k < effects.count(); ++k)
            if (effects[k] && effects[k]->kind == VaFlex2EffectKind) {
                VaVertexFlex2Effect* f = static_cast<VaVertexFlex2Effect*>(effects[k]);
                f->bodyId = int(static_cast<long long>(f->bodyId) + offset);
            }
    }
}

// Copies one kind of element of the source body to the new body: body id
// set directly (not through changeBodyId, which would move flex2 targets
// too), material mapped, flex2 targets offset once.
template <class T, class Add>
void copyElements(const std::vector<T*>& list, int count, int newId, int offset, const VtArray<int>& map, Add add)
{
    // The walk stops at the smaller of the stated count and the list's real size. Each element is
    // changed in a local copy, and the add callback picks the target call for its kind.
    for (int i = 0; i < count && i < int(list.size()); ++i) {
        if (!list[size_t(i)]) continue;
        T copy(*list[size_t(i)]);
        copy.bodyId = newId;
        copy.materialId = mappedMaterial(map, copy.materialId);
        offsetFlex2Targets(copy.vertices(), offset);
        add(copy);
    }
}

void pushWithName(const char* head, const VtStr& name, const char* tail)
{
    // The name is appended to a growing string instead of being formatted into the caller's fixed
    // buffer, so a long name is not cut.
    VtStr text(head);
    text.append(textOf(name));
    text.append(tail);
    VtGlobalError(text);
}

// Checks the new id and name of a body; false (with the error) on a clash.
bool canAppend(const VaModel& target, const VaBody& b, long long newId, int offset, const VtStr& newName,
               const char* suffix)
{
    char head[160];
    // The range test comes first because the later checks narrow newId to int. Body 5 with offset
    // -10 gives -5 and is refused, as is INT_MAX with offset 1.
    if (newId < 0 || newId > INT_MAX) {
        std::snprintf(head, sizeof head,
                      "Using the specified body id offset (%d) would result in an invalid body id for body %d (",
                      offset, b.id());
        pushWithName(head, b.name(), ").");
        return false;
    }
    if (target.body(int(newId))) {
        std::snprintf(head, sizeof head,
                      "Using the specified body id offset (%d) would result in a duplicate body id for body %d (",
                      offset, int(newId));
        pushWithName(head, b.name(), ").");
        return false;
    }
    if (target.findBodyByName(newName.c_str())) {
        VtStr text("Using the specified body suffix (");
        // The suffix must not be null here; VaAppendBodySubtree turns a null suffix into an empty
        // string before it gets this far.
        text.append(suffix);
        text.append(")  would result in a duplicate body name (");
        text.append(newName.c_str());
        text.append(").");
        VtGlobalError(text);
        return false;
    }
    return true;
}

}  // namespace

// Appends one body (not the reference body) with its elements; false, with
// the error on vtMessages, when it cannot go in.
static bool appendBody(VaModel& target, const VaBody& b, int offset, const char* s, const VtArray<int>& map)
{
    // The reference body counts as success without being copied, so the walk goes on to its
    // children.
    if (b.id() == 0) return true;
    long long newId = static_cast<long long>(b.id()) + offset;
    int p = b.parentId();
    // Children of the reference body keep parent 0 and so hang on the target's reference body;
    // other parents shift with their children. With offset 100, body 3 under body 2 becomes 103
    // under 102.
    int newParent = p <= 0 ? 0 : int(static_cast<long long>(p) + offset);
    VtStr newName(textOf(b.name()));
    newName.append(s);
    if (!canAppend(target, b, newId, offset, newName, s)) return false;
    int id = int(newId);
    if (!target.addBody(id, newParent, newName.c_str(), b.transform)) return false;
    // Bones get the new body id and mapped material like other elements, but no flex2 pass, so
    // they do not go through copyElements.
    for (int i = 0; i < b.numBones() && i < int(b.bones().size()); ++i) {
        if (!b.bones()[size_t(i)]) continue;
        VaBone bone(*b.bones()[size_t(i)]);
        bone.bodyId = id;
        bone.materialId = mappedMaterial(map, bone.materialId);
        target.addBone(bone);
    }
    copyElements(b.polygons(), b.numPolygons(), id, offset, map,
                 [&](const VaPolygon& e) { target.addPolygon(id, e); });
    copyElements(b.texturedPolygons(), b.numTexturedPolygons(), id, offset, map,
                 [&](const VaTexturedPolygon& e) { target.addTexturedPolygon(id, e); });
    copyElements(b.triangleMeshes(), b.numTMeshes(), id, offset, map,
                 [&](const VaTMesh& e) { target.addTMesh(id, e); });
    copyElements(b.texturedTriangleMeshes(), b.numTexturedTMeshes(), id, offset, map,
                 [&](const VaTexturedTMesh& e) { target.addTexturedTMesh(id, e); });
    return true;
}

// Depth first in child order with an explicit stack, so that long chains
// of bodies do not exhaust the call stack. As in a recursive walk, the walk
// ends when an error is newest after any subtree is done.
void VaAppendBodySubtree(VaModel& target, const VaBody& b, int offset, const char* suffix,
                         const VtArray<int>& map)
{
    const char* s = suffix ? suffix : "";
    if (!appendBody(target, b, offset, s, map)) return;
    struct Frame {
        const VaBody* body;
        int next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{&b, 0});
    while (!stack.empty()) {
        // This reference points into the vector and a push_back may move the frames, so next is
        // advanced before the push and f is not used after it.
        Frame& f = stack.back();
        if (f.next >= f.body->numChildren()) {
            stack.pop_back();
            if (!stack.empty() && vtMessages.topIsError()) return;
            continue;
        }
        const VaBody* child = f.body->childBody(f.next++);
        if (!child) continue;
        // A child's frame is pushed only once the child is in the target, so parents always go in
        // before their children. A child that fails without leaving an error newest is skipped
        // with its subtree, and the walk goes on to its siblings.
        if (appendBody(target, *child, offset, s, map))
            stack.push_back(Frame{child, 0});
        else if (vtMessages.topIsError())
            return;
    }
}

void VaAppendModel(VaModel& target, const VaModel& source, int bodyIdOffset, const char* suffix)
{
    if (&target == &source) {
        // The walk reads the source while the target grows.
        const VaModel copy(source);
        VaAppendModel(target, copy, bodyIdOffset, suffix);
        return;
    }
    // Indexed by source material id and holding target ids. A highest id of 4 gives five entries,
    // and ids that no material uses stay 0, meaning no material.
    VtArray<int> map(source.maxMaterialId() + 1, 0);
    VtListReadIterator<VaMaterial*> it(source.materialList);
    while (!it.atEnd()) {
        const VaMaterial* f = *it.next();
        if (!f) continue;
        int g = target.findEqualMaterialId(*f, 1);
        const VaMaterial* found = g != 0 ? target.findMaterialById(g) : nullptr;
        // An equal material is shared only if its name matches too; otherwise a copy is added, so
        // the source's name is not lost to a lookalike.
        if (found && sameName(found->name(), f->name())) {
            if (f->id() >= 0 && f->id() < map.count()) map[f->id()] = g;
            continue;
        }
        // The highest id is read again on each pass because every added material can raise it.
        int newId = target.maxMaterialId() + 1;
        if (f->id() >= 0 && f->id() < map.count()) map[f->id()] = newId;
        VaMaterial copy(*f);
        copy.setId(newId);
        // The name is chosen before the copy is added, so the lookup cannot find the copy itself.
        copy.materialName = appendedMaterialName(target, f->name(), suffix);
        target.addMaterial(copy);
    }

    // The reference body's children, or, in a source without one, the
    // bodies without a parent.
    const VaBody* reference = source.body(0);
    if (reference) {
        VaAppendBodySubtree(target, *reference, bodyIdOffset, suffix, map);
    } else {
        for (int i = 1; i < source.bodies().count(); ++i) {
            const VaBody* b = source.bodies()[i];
            if (!b || b->parent()) continue;
            VaAppendBodySubtree(target, *b, bodyIdOffset, suffix, map);
            // Stopping here keeps further parentless bodies out once a subtree has ended in an
            // error.
            if (vtMessages.topIsError()) break;
        }
    }
    // Slider groups go in only after a walk without an error; materials and bodies added before an
    // error stay in the target.
    if (vtMessages.topIsError()) return;
    target.appendSliderGroups(source.sliderGroupList);
}

VtStr VaModelData::findEquivalentMaterialName(const VaMDMaterial& m, int compareTextures) const
{
    return VaModelDataFindEquivalentMaterialName(*this, m, compareTextures);
}
