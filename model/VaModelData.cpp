// Keyword model data records: copies, finders, renaming and the cache.
#include "model/VaModelData.h"

#include "geometry/VtEuler.h"
#include "model/VaMaterial.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

// Holds the records of a keyword model and the operations on them: deep copying, lookup by name,
// renaming, merging, a cache of loaded files and a hash map from points to indices. VaModelData
// owns its records through lists of pointers, and records refer to one another by name, so a
// rename has to reach the referring records too. Geometries name a body and a vertex set, and
// their elements index into that set; mergeFrom therefore appends vertices first and shifts the
// element indices afterwards. The point map is filled either by one thread through findOrAdd or by
// several through placeShared after room was reserved.
const char* const vaModelFileHeaderText = "Vek Graphic Model File";

namespace {

// Deletes the records as well as the pointers, so pointers handed out earlier by the finders or
// add methods dangle afterwards. Null entries are harmless to delete.
template <class T>
void deleteAll(VtDArray<T*>& list)
{
    for (int i = 0; i < list.count(); ++i) delete list[i];
    list.clear();
}

// Empties the target before reading the source, so the two must be different lists; the assignment
// operators test for self-assignment for this reason. Null entries are copied as null, which keeps
// positions equal.
template <class T>
void copyAll(VtDArray<T*>& to, const VtDArray<T*>& from)
{
    deleteAll(to);
    for (int i = 0; i < from.count(); ++i) to.add(from[i] ? new T(*from[i]) : nullptr);
}

// Two null names match, and a null name never matches a non-null one. Finders built on this can
// thus be asked for the record without a name.
bool sameName(const VtStr& a, const VtStr& b)
{
    return a.isNull() ? b.isNull() : (!b.isNull() && a == b);
}

}  // namespace

// ---------------------------------------------------------------- bodies

VaMDCoordinateSystem::VaMDCoordinateSystem() : translation(0, 0, 0), rotation(0, 0, 0)
{
    // The same axis order that fromTransformation writes, so a default record and a converted one
    // read their angles alike.
    rotationOrder.add(3);
    rotationOrder.add(2);
    rotationOrder.add(1);
}

// The translation sits in the fourth row of the matrix. Only translation and angles are kept, so a
// scale in the matrix does not survive the trip through this record.
void VaMDCoordinateSystem::fromTransformation(const VtCoordSystem& m)
{
    translation.set(m[3][0], m[3][1], m[3][2]);
    const int order[3] = {3, 2, 1};
    float angles[3];
    VtCoordSystemToEulerAngles(m, angles, order);
    rotation.set(angles[0], angles[1], angles[2]);
    rotationOrder.clear();
    for (int a : order) rotationOrder.add(a);
}

// The counterpart of fromTransformation: rebuilds the rotation from the angles in the record's own
// rotationOrder, which may differ from 3, 2, 1, and puts the translation back in the fourth row.
void VaMDBody::transformation(VtCoordSystem& out) const
{
    VtMatrix3 r;
    VtMatrix3FromEulerPoint(r, coordinateSystem.rotation, coordinateSystem.rotationOrder);
    out.setIdentity(1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][j];
    out[3][0] = coordinateSystem.translation.x;
    out[3][1] = coordinateSystem.translation.y;
    out[3][2] = coordinateSystem.translation.z;
    out[0][3] = out[1][3] = out[2][3] = 0;
    out[3][3] = 1;
}

// ---------------------------------------------------------------- slider groups

void VaMDSliderGroupSetSliders(VaMDSliderGroup& group, const VtDArray<VtStr>& names)
{
    // Sorts positions instead of names: smile, blink, jaw gives order 1, 2, 0, while sliders keeps
    // the order it was given. The stable sort leaves equal names in their given order.
    std::vector<int> order(names.count());
    for (int i = 0; i < names.count(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return std::strcmp(names[a].c_str(), names[b].c_str()) < 0; });
    group.sliders = names;
    group.order.clear();
    for (int i : order) group.order.add(i);
}

// pos counts in sorted order, not in sliders: with smile, blink, jaw, position 0 is blink. A
// position outside either list gives a null string.
VtStr VaMDSliderGroupSliderAt(const VaMDSliderGroup& group, int pos)
{
    if (pos < 0 || pos >= group.order.count()) return VtStr();
    int index = group.order[pos];
    if (index < 0 || index >= group.sliders.count()) return VtStr();
    return group.sliders[index];
}

// Returns a position in sorted order, to be passed to VaMDSliderGroupSliderAt and not used to
// index sliders directly; -1 when the name is absent. It relies on order being sorted by strcmp,
// as VaMDSliderGroupSetSliders leaves it.
int VaMDSliderGroupIndexOf(const VaMDSliderGroup& group, const char* name)
{
    int count = group.order.count();
    int lo = 0, n = count;
    // Binary search for the first name not less than the wanted one. For jaw in blink, jaw, smile:
    // mid 1 is not less, so n becomes 1; mid 0 is blink, which is less, so lo becomes 1 and the
    // search ends there.
    while (n > 0) {
        int half = n / 2, mid = lo + half;
        if (std::strcmp(VaMDSliderGroupSliderAt(group, mid).c_str(), name) < 0) {
            lo = mid + 1;
            n = n - half - 1;
        } else {
            n = half;
        }
    }
    // The search yields an insertion point even for an absent name, so it may be past the end or
    // hold a different name.
    if (lo == count || VaMDSliderGroupSliderAt(group, lo) != name) return -1;
    return lo;
}

VaMDSliderGroup* VaMDFindSliderGroup(const VtDArray<VaMDSliderGroup*>& groups, const VtStr& name)
{
    for (int i = 0; i < groups.count(); ++i)
        if (groups[i] && sameName(groups[i]->name, name)) return groups[i];
    return nullptr;
}

// ---------------------------------------------------------------- materials

VaMDMaterial::VaMDMaterial()
    : noEmission(true), noAmbient(true), noDiffuse(true), noSpecular(true), shininess(0), alpha(0),
      noShininess(true), noAlpha(true)
{
    // The zeros are mere fillers; the no... flags, set above, say that the values are absent.
    for (int i = 0; i < 3; ++i) emission[i] = ambient[i] = diffuse[i] = specular[i] = 0;
}

// Clears the no... flag of each attribute found but never sets one, and appends textures to those
// present. Start from a fresh record, or values from an earlier material remain.
void VaMDMaterial::setFromMaterial(const VaMaterial& m)
{
    name = m.name();
    VtListReadIterator<Va_MatAttr*> it(m.attributes);
    while (!it.atEnd()) {
        Va_MatAttr* a = *it.next();
        float* colour = nullptr;
        bool* flag = nullptr;
        switch (a->kind) {
        case VaMatEmissionKind: colour = emission; flag = &noEmission; break;
        case VaMatAmbientKind: colour = ambient; flag = &noAmbient; break;
        case VaMatDiffuseKind: colour = diffuse; flag = &noDiffuse; break;
        case VaMatSpecularKind: colour = specular; flag = &noSpecular; break;
        case VaMatShininessKind:
            shininess = static_cast<Va_MatFAttr*>(a)->value;
            noShininess = false;
            break;
        case VaMatAlphaKind:
            alpha = static_cast<Va_MatFAttr*>(a)->value;
            noAlpha = false;
            break;
        default: break;
        }
        // The colour kinds share this copy; colour and flag are set together in the switch, so one
        // test covers both. Shininess and alpha leave colour null and were stored there.
        if (colour) {
            const Va_MatRGBAttr* c = static_cast<const Va_MatRGBAttr*>(a);
            colour[0] = c->r;
            colour[1] = c->g;
            colour[2] = c->b;
            *flag = false;
        }
    }
    for (int i = 0; i < m.textures().count(); ++i) {
        const VaTexture& t = m.textures()[i];
        VaMDTexture mt;
        mt.name = t.fileName();
        mt.type = t.usage;
        mt.unit = -1;
        if (!t.alphaOverrideName.isNull()) mt.alphaOverrideImage = t.alphaOverrideName;
        textures.add(mt);
    }
}

// Adds only the attributes whose no... flag is clear, so an absent one stays absent instead of
// turning into black or zero.
void VaMDMaterial::toMaterial(VaMaterial& m) const
{
    m.setName(name);
    if (!noEmission) m.addEmission()->setColor(emission[0], emission[1], emission[2]);
    if (!noAmbient) m.addAmbient()->setColor(ambient[0], ambient[1], ambient[2]);
    if (!noDiffuse) m.addDiffuse()->setColor(diffuse[0], diffuse[1], diffuse[2]);
    if (!noSpecular) m.addSpecular()->setColor(specular[0], specular[1], specular[2]);
    if (!noShininess) m.addShininess()->setValue(shininess);
    if (!noAlpha) m.addAlpha()->setValue(alpha);
    // A translucent material is flagged for the drawers' sorted pass.
    if (!noAlpha && alpha < 1) m.flag = true;
    // The unit of a texture record is not passed on; setFromMaterial likewise fills it with -1
    // rather than from the material.
    for (int i = 0; i < textures.count(); ++i) {
        VaTexture t;
        t.setSourceKind(0);
        t.setFileName(textures[i].name);
        t.setUsage(textures[i].type);
        t.alphaOverrideName = textures[i].alphaOverrideImage;
        m.addTexture(t);
    }
}

// ---------------------------------------------------------------- effects

bool VaMDFlexVEffects::hasUniqueVertexIndices() const
{
    std::set<int> seen;
    for (int i = 0; i < weights.count(); ++i)
        if (!seen.insert(weights[i].vertexIndex).second) return false;
    return true;
}

// Deep copy: both models of effect are cloned, so the two objects can be edited and destroyed
// independently.
VaMDVertexEffects& VaMDVertexEffects::operator=(const VaMDVertexEffects& o)
{
    if (this == &o) return *this;
    copyAll(flexEffects, o.flexEffects);
    copyAll(blendEffects, o.blendEffects);
    return *this;
}

// Clones the other's effects behind the present ones and leaves vertex indices as they are;
// mergeFrom shifts a copy with offsetVertexIndices before passing it in.
void VaMDVertexEffects::append(const VaMDVertexEffects& o)
{
    for (int i = 0; i < o.blendEffects.count(); ++i)
        blendEffects.add(o.blendEffects[i] ? new VaMDBlendVEffects(*o.blendEffects[i]) : nullptr);
    for (int i = 0; i < o.flexEffects.count(); ++i)
        flexEffects.add(o.flexEffects[i] ? new VaMDFlexVEffects(*o.flexEffects[i]) : nullptr);
}

void VaMDVertexEffects::clear()
{
    deleteAll(flexEffects);
    deleteAll(blendEffects);
}

// Keeps effects pointing at their vertices when the set is appended to another: behind 8 existing
// vertices, index 3 becomes 11.
void VaMDVertexEffects::offsetVertexIndices(int offset)
{
    for (int i = 0; i < flexEffects.count(); ++i)
        if (flexEffects[i])
            for (int k = 0; k < flexEffects[i]->weights.count(); ++k) flexEffects[i]->weights[k].vertexIndex += offset;
    for (int i = 0; i < blendEffects.count(); ++i)
        if (blendEffects[i])
            for (int k = 0; k < blendEffects[i]->vectors.count(); ++k) blendEffects[i]->vectors[k].vertexIndex += offset;
}

// Flex effects name a body and must follow its new name; the blend effects are left alone. Names
// without an entry in the map stay as they are.
void VaMDVertexEffects::renameBodies(const std::map<VtStr, VtStr>& names)
{
    for (int i = 0; i < flexEffects.count(); ++i) {
        if (!flexEffects[i] || flexEffects[i]->bodyName.isNull()) continue;
        auto it = names.find(flexEffects[i]->bodyName);
        if (it != names.end()) flexEffects[i]->bodyName = it->second;
    }
}

// ---------------------------------------------------------------- vertex sets

static const char* const verticesSuffix = "_vertices";

// The naming rule that VaMDVertices::renameBodies undoes: Arm gives Arm_vertices. A null body name
// is treated as empty text.
VtStr VaVerticesSetName(const VtStr& bodyName)
{
    VtStr s(bodyName.isNull() ? "" : bodyName.c_str());
    s.append(verticesSuffix);
    return s;
}

void VaMDVertices::clear()
{
    name = VtStr();
    coordinates.clear();
    effects.clear();
}

void VaMDVertices::renameBodies(const std::map<VtStr, VtStr>& names)
{
    // Only a set named after its body follows the body's new name.
    int n = int(std::strlen(verticesSuffix));
    // Arm_vertices has 12 characters and the suffix 9, so the base is Arm, which is looked up
    // among the old body names. A set named otherwise keeps its name, though its effects are still
    // renamed below.
    if (!name.isNull() && name.length() >= n && name.endsWith(verticesSuffix)) {
        VtStr base = name.left(name.length() - n);
        auto it = names.find(base);
        if (it != names.end()) name = VaVerticesSetName(it->second);
    }
    effects.renameBodies(names);
}

// ---------------------------------------------------------------- geometry

void VaMDMaterialGroup::clear()
{
    materialName = VtStr();
    bones.clear();
    polygons.clear();
    triangleStrips.clear();
    texturedPolygons.clear();
    texturedTriangleStrips.clear();
    lines.clear();
    lineWidth = 1;
}

// Bones are counted singly, the other kinds by runs: a strip of 20 vertices adds 1, not 20.
int VaMDMaterialGroup::numElements() const
{
    return bones.count() + polygons.numRuns() + triangleStrips.numRuns() + texturedPolygons.numRuns() +
           texturedTriangleStrips.numRuns() + lines.numRuns();
}

// Bones are part of the total, so anything above their number must be a run of another kind.
bool VaMDMaterialGroup::hasNonBoneElements() const
{
    return numElements() > bones.count();
}

// The material groups are cloned, since each geometry deletes its own.
VaMDGeometry& VaMDGeometry::operator=(const VaMDGeometry& o)
{
    if (this == &o) return *this;
    bodyName = o.bodyName;
    verticesName = o.verticesName;
    textureCoordinates = o.textureCoordinates;
    copyAll(materialGroups, o.materialGroups);
    return *this;
}

void VaMDGeometry::clear()
{
    bodyName = VtStr();
    verticesName = VtStr();
    textureCoordinates.clear();
    deleteAll(materialGroups);
}

// The geometry owns the copy; the returned pointer lets the caller go on filling it, while changes
// to g no longer have an effect.
VaMDMaterialGroup* VaMDGeometry::addMaterialGroup(const VaMDMaterialGroup& g)
{
    VaMDMaterialGroup* copy = new VaMDMaterialGroup(g);
    materialGroups.add(copy);
    return copy;
}

// Returns the first match. A null material name finds the group without a material.
VaMDMaterialGroup* VaMDGeometry::findMaterialGroup(const VtStr& material) const
{
    for (int i = 0; i < materialGroups.count(); ++i)
        if (materialGroups[i] && sameName(materialGroups[i]->materialName, material)) return materialGroups[i];
    return nullptr;
}

// Goes on past the first match, so several groups of the same name are renamed alike. Groups that
// end up with one name are not joined.
void VaMDGeometry::renameMaterial(const VtStr& oldName, const VtStr& newName)
{
    for (int i = 0; i < materialGroups.count(); ++i)
        if (materialGroups[i] && sameName(materialGroups[i]->materialName, oldName))
            materialGroups[i]->materialName = newName;
}

bool VaMDGeometry::hasNonBoneElements() const
{
    for (int i = 0; i < materialGroups.count(); ++i)
        if (materialGroups[i] && materialGroups[i]->hasNonBoneElements()) return true;
    return false;
}

// ---------------------------------------------------------------- the data

VaModelData::VaModelData()
    : skin(false), bodiesExternal(false), materialsExternal(false), lengthUnits("INCHES"), lengthScale(1),
      angleUnits("RADIANS"), angleScale(1), combineVertexNormals(true)
{
}

// The default constructor runs first so that the lists are valid and empty when the assignment
// clears them.
VaModelData::VaModelData(const VaModelData& o) : VaModelData()
{
    *this = o;
}

VaModelData& VaModelData::operator=(const VaModelData& o)
{
    // Without this test copyAll would delete the records it is about to copy.
    if (this == &o) return *this;
    skin = o.skin;
    bodiesExternal = o.bodiesExternal;
    materialsExternal = o.materialsExternal;
    lengthUnits = o.lengthUnits;
    lengthScale = o.lengthScale;
    angleUnits = o.angleUnits;
    angleScale = o.angleScale;
    combineVertexNormals = o.combineVertexNormals;
    copyAll(bodies, o.bodies);
    copyAll(sliderGroups, o.sliderGroups);
    copyAll(materials, o.materials);
    copyAll(vertexSets, o.vertexSets);
    copyAll(geometries, o.geometries);
    copyAll(includes, o.includes);
    return *this;
}

VaModelData::~VaModelData()
{
    clear();
}

// Unit names become null rather than going back to the constructor's INCHES and RADIANS; scales
// and flags keep their values.
void VaModelData::clear()
{
    lengthUnits = VtStr();
    angleUnits = VtStr();
    deleteAll(bodies);
    deleteAll(sliderGroups);
    deleteAll(materials);
    clearGeometry();
    clearIncludes();
}

void VaModelData::clearGeometry()
{
    deleteAll(vertexSets);
    deleteAll(geometries);
}

void VaModelData::clearIncludes()
{
    deleteAll(includes);
}

// Looks at record lists alone: units, scales and flags do not make the data non-empty.
bool VaModelData::isEmptyExceptIncludes() const
{
    return bodies.count() == 0 && sliderGroups.count() == 0 && materials.count() == 0 && vertexSets.count() == 0 &&
           geometries.count() == 0;
}

// The list takes ownership of a heap copy. Since the list stores pointers, the returned one stays
// valid while the list grows, until that record is deleted.
template <class T>
static T* addCopy(VtDArray<T*>& list, const T& record)
{
    T* copy = new T(record);
    list.add(copy);
    return copy;
}

VaMDBody* VaModelData::addBody(const VaMDBody& b) { return addCopy(bodies, b); }
VaMDSliderGroup* VaModelData::addSliderGroup(const VaMDSliderGroup& g) { return addCopy(sliderGroups, g); }
VaMDMaterial* VaModelData::addMaterial(const VaMDMaterial& m) { return addCopy(materials, m); }
VaMDVertices* VaModelData::addVertices(const VaMDVertices& v) { return addCopy(vertexSets, v); }
VaMDGeometry* VaModelData::addGeometry(const VaMDGeometry& g) { return addCopy(geometries, g); }
VaMDInclude* VaModelData::addInclude(const VaMDInclude& i) { return addCopy(includes, i); }

VaMDBody* VaModelData::findBody(const VtStr& name) const
{
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i] && sameName(bodies[i]->name, name)) return bodies[i];
    return nullptr;
}

// Bodies flagged noId are passed over, as their id field carries no meaning.
VaMDBody* VaModelData::findBodyById(int id) const
{
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i] && !bodies[i]->noId && bodies[i]->id == id) return bodies[i];
    return nullptr;
}

// Starts from 0, so the result is 0 both when no body has an id and when the largest id is 0.
int VaModelData::maxBodyId() const
{
    int m = 0;
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i] && !bodies[i]->noId && bodies[i]->id > m) m = bodies[i]->id;
    return m;
}

// Appends to out without clearing it. The pointers still belong to this object, and a null
// parentName collects the bodies that name no parent.
void VaModelData::collectChildren(VtDArray<VaMDBody*>& out, const VtStr& parentName) const
{
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i] && sameName(bodies[i]->parentName, parentName)) out.add(bodies[i]);
}

VaMDMaterial* VaModelData::findMaterial(const VtStr& name) const
{
    for (int i = 0; i < materials.count(); ++i)
        if (materials[i] && sameName(materials[i]->name, name)) return materials[i];
    return nullptr;
}

// Unlike the other finders by name, a null name matches nothing here, not even a set without a
// name.
VaMDVertices* VaModelData::findVertices(const VtStr& name) const
{
    if (name.isNull()) return nullptr;
    for (int i = 0; i < vertexSets.count(); ++i)
        if (vertexSets[i] && !vertexSets[i]->name.isNull() && vertexSets[i]->name == name) return vertexSets[i];
    return nullptr;
}

// Tries the base itself, then numbers from 2: if Arm_vertices is taken the next candidate is
// Arm_vertices2, then Arm_vertices3. The loop ends because the sets are finite in number. A null
// base comes back as null.
VtStr VaModelData::uniqueVerticesName(const VtStr& base) const
{
    if (!findVertices(base)) return base;
    for (int k = 2;; ++k) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d", k);
        VtStr candidate(base);
        candidate.append(buffer);
        if (!findVertices(candidate)) return candidate;
    }
}

// Geometries without a body name are left out even when bodyName is null, in contrast to findBody.
void VaModelData::collectGeometries(VtDArray<VaMDGeometry*>& out, const VtStr& bodyName) const
{
    for (int i = 0; i < geometries.count(); ++i)
        if (geometries[i] && !geometries[i]->bodyName.isNull() && sameName(geometries[i]->bodyName, bodyName))
            out.add(geometries[i]);
}

// Adds each name once, in order of first use, and also treats names already in the caller's list
// as present. A group counts as a use even when it has no elements.
void VaModelData::collectUsedMaterialNames(VtDArray<VtStr>& names) const
{
    for (int i = 0; i < geometries.count(); ++i) {
        if (!geometries[i]) continue;
        const VtDArray<VaMDMaterialGroup*>& groups = geometries[i]->materialGroups;
        for (int k = 0; k < groups.count(); ++k) {
            if (!groups[k]) continue;
            bool present = false;
            for (int j = 0; j < names.count() && !present; ++j) present = sameName(names[j], groups[k]->materialName);
            if (!present) names.add(groups[k]->materialName);
        }
    }
}

// Repeated texture names are kept; a caller that needs distinct names has to filter them.
void VaModelData::collectTextureNames(VtDArray<VtStr>& names) const
{
    for (int i = 0; i < materials.count(); ++i)
        if (materials[i])
            for (int k = 0; k < materials[i]->textures.count(); ++k) names.add(materials[i]->textures[k].name);
}

// Material and material groups are joined by name alone, so both sides must change together or the
// groups would lose their material.
void VaModelData::renameMaterial(const VtStr& oldName, const VtStr& newName)
{
    for (int i = 0; i < materials.count(); ++i)
        if (materials[i] && sameName(materials[i]->name, oldName)) materials[i]->name = newName;
    for (int i = 0; i < geometries.count(); ++i)
        if (geometries[i]) geometries[i]->renameMaterial(oldName, newName);
}

void VaModelData::renameBodies(const std::map<VtStr, VtStr>& names)
{
    // Looks a name up once and does not follow chains, so with Arm to Leg and Leg to Arm in the
    // map the two names are exchanged correctly.
    auto mapped = [&](VtStr& s) {
        if (s.isNull()) return;
        auto it = names.find(s);
        if (it != names.end()) s = it->second;
    };
    for (int i = 0; i < bodies.count(); ++i) {
        if (!bodies[i]) continue;
        mapped(bodies[i]->name);
        mapped(bodies[i]->parentName);
    }
    // Geometry references follow the sets' actual renaming.
    std::map<VtStr, VtStr> setNames;
    // Must run before the geometry loop, which needs the old and new set names collected here. A
    // set that does not follow the body suffix rule keeps its name and gets no entry, so
    // references to it stay valid.
    for (int i = 0; i < vertexSets.count(); ++i) {
        if (!vertexSets[i]) continue;
        VtStr before = vertexSets[i]->name;
        vertexSets[i]->renameBodies(names);
        if (!before.isNull() && before != vertexSets[i]->name) setNames[before] = vertexSets[i]->name;
    }
    for (int i = 0; i < geometries.count(); ++i) {
        if (!geometries[i]) continue;
        mapped(geometries[i]->bodyName);
        if (geometries[i]->verticesName.isNull()) continue;
        auto it = setNames.find(geometries[i]->verticesName);
        if (it != setNames.end()) geometries[i]->verticesName = it->second;
    }
}

void VaModelData::removeUnusedMaterials()
{
    VtDArray<VtStr> used;
    collectUsedMaterialNames(used);
    // Runs from the end so that a removal does not shift entries still to be visited. A null entry
    // never sets keep and is dropped too.
    for (int i = materials.count() - 1; i >= 0; --i) {
        bool keep = false;
        for (int k = 0; k < used.count() && !keep; ++k) keep = materials[i] && sameName(used[k], materials[i]->name);
        if (!keep) {
            delete materials[i];
            materials.remove(i);
        }
    }
}

// ---------------------------------------------------------------- cache

static VaModelDataCache* activeCache = nullptr;

// Null until a cache has been set, and again after setCurrent(nullptr).
VaModelDataCache* VaModelDataCache::current()
{
    return activeCache;
}

// Only the pointer is stored: the previous cache is not deleted, and the caller must keep the new
// one alive while it is current.
void VaModelDataCache::setCurrent(VaModelDataCache* cache)
{
    activeCache = cache;
}

VaDefaultModelDataCache::~VaDefaultModelDataCache()
{
    for (auto& e : entries) delete e.second.data;
}

// The modification time serves as the version of the file; a time of 0 is taken to mean that the
// file is missing.
VaModelDataCache::Key VaDefaultModelDataCache::lookUp(const VtStr& fileName)
{
    long t = VtFileModificationTime(fileName);
    if (t == 0) return Key{0, true};
    return Key{std::int64_t(t), false};
}

// Checks the file on every call. The result belongs to the cache: a later find that sees a changed
// file deletes it, and a later store for the same name overwrites it in place.
const VaModelData* VaDefaultModelDataCache::find(const VtStr& fileName)
{
    auto it = entries.find(fileName);
    if (it == entries.end()) return nullptr;
    Key k = lookUp(fileName);
    // Any difference in time discards the entry, an older time included, so restoring an earlier
    // file also leads to a reload.
    if (k.missing || k.key != it->second.key) {
        delete it->second.data;
        entries.erase(it);
        return nullptr;
    }
    return it->second.data;
}

// Keeps its own deep copy under the file's present modification time. A file that is not on disk
// has no time to compare later, so nothing is stored and a message goes to errors.
void VaDefaultModelDataCache::store(const VtStr& fileName, const VaModelData& data, std::ostream& errors)
{
    Key k = lookUp(fileName);
    if (k.missing) {
        errors << "Model " << fileName.c_str() << " is not on disk\n";
        return;
    }
    Entry& e = entries[fileName];
    if (!e.data) e.data = new VaModelData;
    *e.data = data;
    // The key is set before notify, so whoever is notified finds a complete entry.
    e.key = k.key;
    notify(fileName);
}

// ---------------------------------------------------------------- support

namespace {

// -1, 0 or 1: numbers by value (so +0 and -0 are one point, as they always
// merged), then every NaN after +inf, NaNs by their bits. A NaN compared
// with < would be equal to everything and pull later points onto it.
int compareCoordinate(float a, float b)
{
    const bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    if (!aNaN && !bNaN) return a < b ? -1 : (b < a ? 1 : 0);
    if (aNaN != bNaN) return aNaN ? 1 : -1;
    std::uint32_t aBits, bBits;
    std::memcpy(&aBits, &a, sizeof aBits);
    std::memcpy(&bBits, &b, sizeof bBits);
    return aBits < bBits ? -1 : (bBits < aBits ? 1 : 0);
}

}  // namespace

// Orders by x, then y, then z; a later coordinate counts only when the earlier ones tie. Because
// NaN has a fixed place in compareCoordinate, this remains a valid order for sorting and for
// ordered containers.
bool VaPointLess(const VtPoint& a, const VtPoint& b)
{
    if (int c = compareCoordinate(a.x, b.x)) return c < 0;
    if (int c = compareCoordinate(a.y, b.y)) return c < 0;
    return compareCoordinate(a.z, b.z) < 0;
}

namespace {

void pointKey(const VtPoint& p, std::uint32_t* key)
{
    VaPointHashMap::keyOf(p, key);
}

// Compares bits as integers, so a key holding a NaN still equals itself, which a float comparison
// would deny.
bool sameKey(const std::uint32_t* a, const std::uint32_t* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

// The slots come from malloc or aligned_alloc, so they must go back through free and not delete.
void VaPointHashMap::FreeSlots::operator()(Slot* s) const
{
    std::free(s);
}

VaPointHashMap::Slots VaPointHashMap::emptySlots(std::size_t n)
{
    // A large table is touched all over: on huge pages that costs a page
    // fault and an address translation per 2 MiB instead of per 4 KiB.
    const std::size_t hugePage = std::size_t(2) << 20;
    std::size_t bytes = n * sizeof(Slot);
    void* p = nullptr;
    if (bytes >= hugePage) {
        // Rounded up to whole huge pages, since aligned_alloc wants a size that is a multiple of
        // the alignment: 3 MiB becomes 4 MiB.
        bytes = (bytes + hugePage - 1) / hugePage * hugePage;
        p = std::aligned_alloc(hugePage, bytes);
        if (p) ::madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = std::malloc(bytes);
    }
    if (!p) throw std::bad_alloc();
    Slot* s = static_cast<Slot*>(p);
    // The first touch of fresh pages is most of the cost of a large table:
    // a few threads take their faults side by side.
    const std::size_t piece = hugePage / sizeof(Slot), pieces = (n + piece - 1) / piece;
    VtForEachInParallel(pieces, pieces >= 4 ? VtThreadsAtMost(4) : 1, [&](std::size_t k) {
        // The value -1 marks a slot as empty, so the table cannot be probed before this fill is
        // complete. The last piece is cut off at n.
        std::uninitialized_fill(s + k * piece, s + std::min(n, (k + 1) * piece), Slot{{0, 0, 0}, -1});
    });
    return Slots(s);
}

// newCount must be a power of two, as mask relies on it, and large enough to leave free slots for
// probing to end.
void VaPointHashMap::grow(std::size_t newCount)
{
    Slots old = emptySlots(newCount);
    // After the swap old holds the former table and slots the new empty one; the former is freed
    // on return.
    std::swap(old, slots);
    const std::size_t oldCount = slotCount;
    slotCount = newCount;
    const std::size_t mask = slotCount - 1;
    const std::size_t ahead = 32;
    for (std::size_t k = 0; k < oldCount; ++k) {
        // Requests the target slot of an entry 32 places ahead, so that it is likely in cache when
        // its turn comes.
        if (k + ahead < oldCount && old[k + ahead].value >= 0) prefetch(hashKey(old[k + ahead].bits));
        const Slot& s = old[k];
        if (s.value < 0) continue;
        // Points in the old table are distinct, so the first empty slot will do and no keys are
        // compared.
        std::size_t i = std::size_t(hashKey(s.bits)) & mask;
        while (slots[i].value >= 0) i = (i + 1) & mask;
        slots[i] = s;
    }
}

// Frees the table as well; the next findOrAdd starts again with 16 slots.
void VaPointHashMap::clear()
{
    slots.reset();
    slotCount = 0;
    used = 0;
}

// Makes room for n points at no more than half load: n = 100 doubles 16 up to 256, since 128 is
// below 200. It never shrinks the table.
void VaPointHashMap::reserve(std::size_t n)
{
    std::size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want > slotCount) grow(want);
}

// Returns the value already held for the point, or stores and returns the given one. value must
// not be negative, because negative values mark empty slots, and hash must be the hashKey of the
// point's key, or find will look elsewhere.
int VaPointHashMap::findOrAdd(const VtPoint& p, int value, std::uint64_t hash)
{
    // Grows before probing so that at least half of the slots stay empty, which keeps probe runs
    // short and ensures that the loop meets an empty slot. With 16 slots the ninth point triggers
    // growth to 32.
    if (2 * (used + 1) > slotCount) grow(slotCount ? 2 * slotCount : 16);
    std::uint32_t key[3];
    pointKey(p, key);
    const std::size_t mask = slotCount - 1;
    std::size_t i = std::size_t(hash) & mask;
    for (;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.value < 0) break;
        if (sameKey(s.bits, key)) return s.value;
    }
    slots[i] = Slot{{key[0], key[1], key[2]}, value};
    ++used;
    return value;
}

// The variant for several threads at once. It never grows the table, so reserve must have made
// room beforehand. The result is the slot's index, not its value; fresh tells whether this call
// placed the point. When threads bring the same point, the smallest value wins, whatever their
// timing.
std::size_t VaPointHashMap::placeShared(const VtPoint& p, int value, std::uint64_t hash, bool& fresh)
{
    const int empty = -1, placing = -2;
    std::uint32_t key[3];
    pointKey(p, key);
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = std::size_t(hash) & mask;;) {
        Slot& s = slots[i];
        // The acquire pairs with the release store of value below, so a thread that sees a final
        // value also sees the point's bits.
        int held = __atomic_load_n(&s.value, __ATOMIC_ACQUIRE);
        if (held == empty) {
            // The thread that claims the slot writes its point, then
            // publishes its value; the others wait for it to compare.
            if (!__atomic_compare_exchange_n(&s.value, &held, placing, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
                continue;
            for (int k = 0; k < 3; ++k) __atomic_store_n(&s.bits[k], key[k], __ATOMIC_RELAXED);
            __atomic_store_n(&s.value, value, __ATOMIC_RELEASE);
            fresh = true;
            return i;
        }
        // Another thread is writing its point here. Moving on could place the same point a second
        // time, so the same slot is read again until its value appears.
        if (held == placing) continue;
        if (__atomic_load_n(&s.bits[0], __ATOMIC_RELAXED) == key[0] &&
            __atomic_load_n(&s.bits[1], __ATOMIC_RELAXED) == key[1] &&
            __atomic_load_n(&s.bits[2], __ATOMIC_RELAXED) == key[2]) {
            // Lowers the held value to ours. A failed exchange reloads held, so the loop stops as
            // soon as another thread has put in something smaller or equal. Relaxed order suffices
            // as the bits were published earlier and do not change.
            while (value < held &&
                   !__atomic_compare_exchange_n(&s.value, &held, value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {}
            fresh = false;
            return i;
        }
        i = (i + 1) & mask;
    }
}

// Gives -1 for an unknown point or an empty table. The reads are plain, so the threads in
// placeShared must have finished first.
int VaPointHashMap::find(const VtPoint& p) const
{
    if (!slotCount) return -1;
    std::uint32_t key[3];
    pointKey(p, key);
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = std::size_t(hashKey(key)) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.value < 0) return -1;
        if (sameKey(s.bits, key)) return s.value;
    }
}

// Emits the triangle a, b, next, then replaces one of a and b by next. With flags 0 the replaced
// corner alternates: from a=0, b=1, next=2 and parity 0 come 0 1 2, then 2 1 3, then 2 3 4.
void VaTMeshTriangleIterator::step(int out[3])
{
    out[0] = a;
    out[1] = b;
    out[2] = next;
    int flag = next < flags.count() ? flags[next] : 0;
    // A non-zero flag replaces the same corner as the step before instead of alternating. In the
    // example above, a flag on vertex 3 makes a=3 and keeps b=1, so the third triangle is 3 1 4.
    // Vertices beyond the flag list count as flag 0.
    int k = flag == 0 ? parity : 1 - parity;
    if (k == 0)
        a = next;
    else
        b = next;
    ++next;
    parity = k == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- geometry merge

namespace {

// Copies run by run, so strips and polygons keep their bounds, and shifts the indices in a
// temporary copy because the source must stay unchanged.
template <class T, class F>
void appendRuns(VaMDRunList<T>& to, const VaMDRunList<T>& from, F shift)
{
    for (int k = 0; k < from.numRuns(); ++k) {
        std::vector<T> run(from.run(k), from.run(k) + from.runLength(k));
        for (T& v : run) shift(v);
        to.addRun(run.data(), int(run.size()));
    }
}

}  // namespace

// Merges vertices, texture coordinates and non-bone elements; bodies, materials and bones of the
// source are not carried over. materialNames, when given, maps source material names to those used
// here, and names without an entry stay as they are.
void VaModelData::mergeFrom(const VaModelData& source, const std::map<VtStr, VtStr>* materialNames)
{
    // Phase 1: the vertex sets named by the source's geometries, appended
    // to the sets of the same name; the first offset per name is kept.
    std::map<VtStr, int> offsets;
    for (int i = 0; i < source.geometries.count(); ++i) {
        const VaMDGeometry& g = *source.geometries[i];
        if (g.verticesName.isNull() || !g.hasNonBoneElements()) continue;
        const VaMDVertices* from = source.findVertices(g.verticesName);
        if (!from) {
            VtGlobalWarningF("The GEOMETRY of body %s names a missing vertex set (%s); it was not merged.",
                                    g.bodyName.c_str(), g.verticesName.c_str());
            continue;
        }
        VaMDVertices* to = findVertices(g.verticesName);
        int offset = 0;
        if (to) {
            // The number of vertices already present becomes the shift for the source's indices:
            // with 8 there, source vertex 0 becomes 8. It has to be read before the coordinates
            // are appended.
            offset = to->coordinates.count();
            for (int k = 0; k < from->coordinates.count(); ++k) to->coordinates.add(from->coordinates[k]);
            VaMDVertexEffects shifted(from->effects);
            shifted.offsetVertexIndices(offset);
            to->effects.append(shifted);
        } else {
            // A set that is new here is copied whole, so its indices hold unchanged and the offset
            // stays 0.
            addVertices(*from);
        }
        offsets.emplace(g.verticesName, offset);
    }
    // Phase 2: elements into the first geometry of the same body.
    for (int i = 0; i < source.geometries.count(); ++i) {
        const VaMDGeometry& g = *source.geometries[i];
        if (!g.hasNonBoneElements()) continue;
        // Phase 1 recorded no offset because the set was missing, and has already warned; without
        // vertices the elements would have nothing to index.
        if (!g.verticesName.isNull() && !offsets.count(g.verticesName)) continue;
        VaMDGeometry* to = nullptr;
        for (int k = 0; k < geometries.count() && !to; ++k)
            if (geometries[k] && sameName(geometries[k]->bodyName, g.bodyName)) to = geometries[k];
        if (!to) {
            VaMDGeometry fresh;
            fresh.bodyName = g.bodyName;
            to = addGeometry(fresh);
        }
        to->verticesName = g.verticesName;
        int vOffset = g.verticesName.isNull() ? 0 : offsets[g.verticesName];
        // Texture coordinates belong to the geometry, not to the vertex set, and so need an offset
        // of their own, again read before appending.
        int tOffset = to->textureCoordinates.count();
        for (int k = 0; k < g.textureCoordinates.count(); ++k) to->textureCoordinates.add(g.textureCoordinates[k]);
        for (int k = 0; k < g.materialGroups.count(); ++k) {
            const VaMDMaterialGroup& mg = *g.materialGroups[k];
            VtStr name = mg.materialName;
            if (materialNames) {
                auto it = materialNames->find(name);
                if (it != materialNames->end()) name = it->second;
            }
            // Searched under the mapped name, so source groups whose materials map to one name end
            // up in one group.
            VaMDMaterialGroup* target = to->findMaterialGroup(name);
            if (!target) {
                VaMDMaterialGroup fresh;
                fresh.materialName = name;
                target = to->addMaterialGroup(fresh);
            }
            auto plain = [&](int& v) { v += vOffset; };
            // A textured vertex carries two indices into different lists, so each is shifted by
            // the offset of its own list.
            auto textured = [&](VaMDTVertexIndex& v) {
                v.vertexIndex += vOffset;
                v.textureIndex += tOffset;
            };
            appendRuns(target->polygons, mg.polygons, plain);
            appendRuns(target->triangleStrips, mg.triangleStrips, plain);
            appendRuns(target->lines, mg.lines, plain);
            appendRuns(target->texturedPolygons, mg.texturedPolygons, textured);
            appendRuns(target->texturedTriangleStrips, mg.texturedTriangleStrips, textured);
        }
    }
}
