// Editing keyword model data: removing records, slider groups, materials
// from a model, and merging the materials and geometry of other data.
#include "model/VaModelData.h"

#include "model/VaModel.h"
#include "toolkit/VtMessage.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Deletes each record that doomed accepts and takes its pointer out of the list. Walking from the
// end means a removal shifts only entries already tested, so none is skipped. Null entries stay
// where they are.
template <class T, class P>
void removeWhere(VtDArray<T*>& list, P doomed)
{
    for (int i = list.count() - 1; i >= 0; --i) {
        if (list[i] && doomed(*list[i])) {
            delete list[i];
            list.remove(i);
        }
    }
}

// A null name matches only another null name, and two non-null names are compared by value. The
// null tests come first so that == runs only on non-null strings.
bool sameName(const VtStr& a, const VtStr& b)
{
    return a.isNull() ? b.isNull() : (!b.isNull() && a == b);
}

// Appends each run of from to to, keeping run order and vertex order but only the vertex half of
// each pair: a run of vertex/texture pairs 3/0, 4/1, 5/2 arrives as 3, 4, 5. Emptying from at the
// end keeps the same elements from being held twice.
template <class T>
void appendWithoutTextures(VaMDIndexList& to, VaMDTIndexList& from)
{
    for (int k = 0; k < from.numRuns(); ++k) {
        std::vector<int> run;
        for (int i = 0; i < from.runLength(k); ++i) run.push_back(from.run(k)[i].vertexIndex);
        to.addRun(run.data(), int(run.size()));
    }
    from.clear();
}

}  // namespace

// Removes every set with this name, not just the first. The name is compared again after a record
// is deleted, so it must be a string that lives outside the records being removed.
void VaModelData::removeVertexSets(const VtStr& name)
{
    removeWhere(vertexSets, [&](const VaMDVertices& v) { return sameName(v.name, name); });
}

void VaModelData::removeGeometries(const VtStr& bodyName)
{
    removeWhere(geometries, [&](const VaMDGeometry& g) { return sameName(g.bodyName, bodyName); });
}

void VaModelData::setSliderGroups(const VtArray<VaMDSliderGroup>& groups)
{
    // The list holds plain pointers to records this object owns, so they are deleted before
    // clear() drops the pointers.
    for (int i = 0; i < sliderGroups.count(); ++i) delete sliderGroups[i];
    sliderGroups.clear();
    for (int i = 0; i < groups.count(); ++i) addSliderGroup(groups[i]);
}

void VaModelData::addModelMaterial(const VaMaterial& m)
{
    VaMDMaterial k;
    k.setFromMaterial(m);
    addMaterial(k);
}

void VaModelData::addModelMaterials(const VaModel& model)
{
    VtListReadIterator<VaMaterial*> it(model.materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (m) addModelMaterial(*m);
    }
}

// Both sides are converted to VaMaterial first, so equality is judged on the model form and not on
// the keyword records. The result is the name of a matching material here, or a default VtStr when
// there is none.
VtStr VaModelData::findEqualMaterialName(const VaMDMaterial& m, bool compareTextures) const
{
    VtList<VaMaterial*> built;
    for (int i = 0; i < materials.count(); ++i) {
        // The unique_ptr holds the new material while toMaterial runs; release() then hands it to
        // the list, which deletes it below.
        std::unique_ptr<VaMaterial> x(new VaMaterial);
        materials[i]->toMaterial(*x);
        built.append(x.release());
    }
    VaMaterial wanted;
    m.toMaterial(wanted);
    VaMaterial* found = VaFindEqualMaterial(built, wanted, compareTextures ? 1 : 0);
    // found points into built, so its name has to be taken before the list deletes its objects.
    VtStr name = found ? found->name() : VtStr();
    built.deleteAllWithObjects();
    return name;
}

// Adds the source's materials under names that are free here and returns old name to new name for
// those that had to change. mergeGeometry takes such a map, so run this first when the geometry is
// to follow the new names.
std::map<VtStr, VtStr> VaModelData::mergeMaterials(const VaModelData& source, bool includeBoneMaterial,
                                                   bool reuseExisting)
{
    std::map<VtStr, VtStr> renames;
    VtStr bone = VaBoneMaterialName();
    for (int i = 0; i < source.materials.count(); ++i) {
        const VaMDMaterial& m = *source.materials[i];
        // The bone material is added only on request and only when this data has none. It
        // therefore never reaches the renaming loop with its name taken, and never appears in the
        // map.
        if (m.name == bone && (!includeBoneMaterial || findMaterial(bone))) continue;
        VtStr candidate = m.name;
        // Reuse goes by name alone, without comparing contents. No map entry is made, so material
        // groups keep the name and resolve to the material already here.
        if (reuseExisting && findMaterial(candidate)) continue;
        // A free name skips the loop and is kept. If "Red" is taken, the first name tried is
        // "Red_2".
        for (int k = 2; findMaterial(candidate); ++k) {
            char number[24];
            std::snprintf(number, sizeof number, "_%d", k);
            candidate.append(number);
        }
        // A source name has one entry in the map, so if the name occurs again the first
        // replacement stands.
        if (candidate != m.name && !renames.count(m.name)) renames[m.name] = candidate;
        // Normalised through the model material on the way in.
        VaMaterial normal;
        m.toMaterial(normal);
        // toMaterial fills in the source's name, so the new name must be set after it.
        normal.setName(candidate);
        addModelMaterial(normal);
    }
    return renames;
}

// Copies each source geometry with a vertex set of its own, so two geometries that shared a set in
// the source get separate copies here. Bodies are looked up in this data, not in the source. An
// unknown body stops the merge, and geometries added before it remain.
void VaModelData::mergeGeometry(const VaModelData& source, bool keepBones, const std::map<VtStr, VtStr>* renames)
{
    for (int i = 0; i < source.geometries.count(); ++i) {
        const VaMDGeometry& g = *source.geometries[i];
        if (!findBody(g.bodyName)) {
            VtStr m("GEOMETRY section specifies a body, \"");
            m.append(g.bodyName.isNull() ? "" : g.bodyName.c_str());
            m.append("\", that does not exist.");
            VtGlobalError(m);
            return;
        }
        const VaMDVertices* v = nullptr;
        for (int k = 0; k < source.vertexSets.count() && !v; ++k)
            if (sameName(source.vertexSets[k]->name, g.verticesName)) v = source.vertexSets[k];
        // A geometry whose vertex set is not in the source is passed over without a message.
        if (!v) continue;
        VaMDVertices set(*v);
        // The unique name is chosen before the set is added, and the copied geometry is then
        // pointed at it. An unnamed set gets a name derived from the body first.
        set.name = uniqueVerticesName(v->name.isNull() ? VaVerticesSetName(g.bodyName) : v->name);
        addVertices(set);
        VaMDGeometry copy(g);
        copy.verticesName = set.name;
        for (int k = 0; k < copy.materialGroups.count(); ++k) {
            VaMDMaterialGroup& mg = *copy.materialGroups[k];
            if (renames) {
                // One lookup by the source name; a material missing from the map keeps its name.
                auto it = renames->find(mg.materialName);
                if (it != renames->end()) mg.materialName = it->second;
            }
            if (!keepBones) mg.bones.clear();
        }
        addGeometry(copy);
    }
}

void VaMDMaterialGroup::dropTextureIndices()
{
    appendWithoutTextures<VaMDTIndexList>(polygons, texturedPolygons);
    appendWithoutTextures<VaMDTIndexList>(triangleStrips, texturedTriangleStrips);
}

// Turns textured runs into plain ones before emptying the coordinates, so no texture index is left
// pointing into an empty array.
void VaMDGeometry::dropTextures()
{
    for (int i = 0; i < materialGroups.count(); ++i)
        if (materialGroups[i]) materialGroups[i]->dropTextureIndices();
    textureCoordinates.clear();
}

// ---------------------------------------------------------------- visitors

void VaMDGeometry::visitElements(ElementVisitor& visitor) const
{
    // Elements are reported group by group and, within a group, by kind, which need not be the
    // order they had in a file. The visitor gets pointers into the geometry's own lists.
    for (int i = 0; i < materialGroups.count(); ++i) {
        const VaMDMaterialGroup* g = materialGroups[i];
        if (!g) continue;
        for (int k = 0; k < g->polygons.numRuns(); ++k) visitor.polygon(g->polygons.run(k), g->polygons.runLength(k));
        for (int k = 0; k < g->texturedPolygons.numRuns(); ++k)
            visitor.texturedPolygon(g->texturedPolygons.run(k), g->texturedPolygons.runLength(k));
        for (int k = 0; k < g->triangleStrips.numRuns(); ++k)
            visitor.triangleStrip(g->triangleStrips.run(k), g->triangleStrips.runLength(k));
        for (int k = 0; k < g->texturedTriangleStrips.numRuns(); ++k)
            visitor.texturedTriangleStrip(g->texturedTriangleStrips.run(k), g->texturedTriangleStrips.runLength(k));
    }
}

// Goes through bodies in list order, then the geometries collected under each body's name, so a
// geometry whose body is absent is not visited. The pointers are gathered before f runs; f must
// not delete geometries of the body being visited.
template <class F>
static void eachBodyGeometry(VaModelData& data, F f)
{
    for (int i = 0; i < data.bodies.count(); ++i) {
        if (!data.bodies[i]) continue;
        VtDArray<VaMDGeometry*> geometries;
        data.collectGeometries(geometries, data.bodies[i]->name);
        for (int k = 0; k < geometries.count(); ++k) f(*data.bodies[i], *geometries[k]);
    }
}

void VaModelData::forEachBodyGeometry(BodyVisitor& visitor)
{
    eachBodyGeometry(*this, [&](VaMDBody& b, VaMDGeometry& g) { visitor.visit(b, &g); });
}

void VaModelData::forEachBodyMaterialGroup(BodyVisitor& visitor)
{
    eachBodyGeometry(*this, [&](VaMDBody& b, VaMDGeometry& g) {
        for (int k = 0; k < g.materialGroups.count(); ++k) visitor.visit(b, g.materialGroups[k]);
    });
}

// A vertex set is visited once for each geometry that names it, so a shared set can come up
// several times. Names that match no set are skipped.
void VaModelData::forEachBodyVertexSet(BodyVisitor& visitor)
{
    eachBodyGeometry(*this, [&](VaMDBody& b, VaMDGeometry& g) {
        if (VaMDVertices* v = findVertices(g.verticesName)) visitor.visit(b, v);
    });
}

// ---------------------------------------------------------------- support

int VaPointIndexMapFind(const VaPointIndexMap& map, const VtPoint& p)
{
    auto it = map.find(p);
    return it == map.end() ? -1 : it->second;
}

// Gives at most one warning per call, however many vertices were dropped, and passes on whether
// there were any.
bool VaRemoveRepeatedVerticesWarned(VtArray<VaVertex>& vertices, VtArray<VaTextureCoords>* coords)
{
    bool removed = VaRemoveRepeatedVertices(vertices, coords);
    if (removed) VtGlobalWarning("Duplicate vertex coordinates in polygon removed.");
    return removed;
}

// The vertex receives clones, so it shares no effect object with the array. Null entries are
// skipped.
void VaVertexAddClonedEffects(VaVertex& vertex, const VtArray<Va_VertexEffect*>& effects)
{
    for (int i = 0; i < effects.count(); ++i)
        if (effects[i]) vertex.addEffect(effects[i]->clone());
}

// For n = 3 the result is 0, 1, 2; zero or a negative n gives an empty array.
VtDArray<int> VaIdentityIndexArray(int n)
{
    VtDArray<int> out;
    for (int i = 0; i < n; ++i) out.add(i);
    return out;
}

// Shifts indices for vertices placed behind others: run 0, 2, 1 with offset 10 becomes 10, 12, 11.
VtDArray<int> VaOffsetIndexArray(const int* run, int n, int offset)
{
    VtDArray<int> out;
    for (int i = 0; i < n; ++i) out.add(run[i] + offset);
    return out;
}

VtDArray<int> VaRunVertexIndices(const VaMDTVertexIndex* run, int n)
{
    VtDArray<int> out;
    for (int i = 0; i < n; ++i) out.add(run[i].vertexIndex);
    return out;
}

// Vertices and texture coordinates are numbered separately, so each has its own offset: the pair
// 1/4 with offsets 10 and 20 becomes 11/24.
VtDArray<VaMDTVertexIndex> VaOffsetTIndexArray(const VaMDTVertexIndex* run, int n, int vertexOffset,
                                               int textureOffset)
{
    VtDArray<VaMDTVertexIndex> out;
    for (int i = 0; i < n; ++i) out.add({run[i].vertexIndex + vertexOffset, run[i].textureIndex + textureOffset});
    return out;
}
