// Faces of a Wavefront skin as polygons of a body's keyword geometry.
#include "wavefront/VaSkinGeometry.h"

#include "model/VaModel.h"
#include "toolkit/VtMessage.h"

// Builds polygons in one body's keyword geometry from the faces of a Wavefront document. A
// VaSkinGeometryBuilder loads the body's present vertices and texture pairs, VaSkinAddFace appends
// to those lists and puts index runs straight into the material groups of the model data, and
// writeBack stores the lists at the end. Until writeBack has run, new polygons refer to vertex
// numbers the data does not hold yet. The builder's vertexMap is keyed by Wavefront index alone,
// so one builder must serve one document and one placement.
VaMDVertices* VaModelDataFindVertices(const VtStr& name, VaModelData& data) { return data.findVertices(name); }

VaMDGeometry* VaModelDataAddGeometry(const VtStr& bodyName, VaModelData& data)
{
    VaMDGeometry g;
    g.bodyName = bodyName;
    return data.addGeometry(g);
}

// ---------------------------------------------------------------- builder

VaSkinGeometryBuilder::VaSkinGeometryBuilder(const VtStr& name, VaModelData& d)
    : geometry(nullptr), bodyName(name), data(&d)
{
    // Only the first geometry found for the body is extended. With none, the pointer stays null
    // and materialGroup or writeBack creates the geometry when it is needed.
    VtDArray<VaMDGeometry*> found;
    data->collectGeometries(found, bodyName);
    if (found.count() == 0) return;
    geometry = found[0];
    if (const VaMDVertices* set = VaModelDataFindVertices(geometry->verticesName, *data))
        for (int i = 0; i < set->coordinates.count(); ++i) vertices.push_back(set->coordinates[i]);
    for (int i = 0; i < geometry->materialGroups.count(); ++i)
        groups[geometry->materialGroups[i]->materialName] = geometry->materialGroups[i];
    for (int i = 0; i < geometry->textureCoordinates.count(); ++i) {
        const VaTextureCoords& t = geometry->textureCoordinates[i];
        textureCoords.push_back(t);
        // If equal pairs are already stored, the later one wins: equal pairs at positions 0 and 3
        // leave number 4 in the map.
        textureMap[std::make_pair(t.s, t.t)] = i + 1;
    }
}

VaMDMaterialGroup* VaSkinGeometryBuilder::materialGroup(const VtStr& materialName)
{
    if (!geometry) geometry = VaModelDataAddGeometry(bodyName, *data);
    auto it = groups.find(materialName);
    if (it != groups.end()) return it->second;
    VaMDMaterialGroup g;
    g.materialName = materialName;
    VaMDMaterialGroup* stored = geometry->addMaterialGroup(g);
    // The stored group is cached, not the local one, so runs added later land in the geometry
    // itself.
    groups[materialName] = stored;
    return stored;
}

int VaSkinGeometryBuilder::appendVertex(const VtPoint& p)
{
    vertices.push_back(p);
    return int(vertices.size());
}

int VaSkinGeometryBuilder::textureNumber(float s, float t)
{
    auto key = std::make_pair(s, t);
    auto it = textureMap.find(key);
    if (it != textureMap.end()) return it->second;
    textureCoords.push_back(VaTextureCoords(s, t));
    int n = int(textureCoords.size());
    textureMap[key] = n;
    return n;
}

// The constructor put the old vertices first and new ones were only appended, so replacing the
// whole set keeps the numbers in existing polygons valid. With 8 old vertices, the first new one
// is number 9.
void VaSkinGeometryBuilder::writeBack()
{
    if (vertices.empty() && textureCoords.empty()) return;
    VtStr setName = VaVerticesSetName(bodyName);
    VaMDVertices* set = VaModelDataFindVertices(setName, *data);
    if (!set) {
        VaMDVertices empty;
        empty.name = setName;
        set = data->addVertices(empty);
    }
    set->coordinates.clear();
    set->coordinates.setLength(int(vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i) set->coordinates[int(i)] = vertices[i];
    if (!geometry) geometry = VaModelDataAddGeometry(bodyName, *data);
    geometry->textureCoordinates.clear();
    geometry->textureCoordinates.setLength(int(textureCoords.size()));
    for (size_t i = 0; i < textureCoords.size(); ++i) geometry->textureCoordinates[int(i)] = textureCoords[i];
    geometry->verticesName = setName;
}

// ---------------------------------------------------------------- faces

namespace {

bool samePoint(const VtPoint& a, const VtPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

VtStr indexText(const VaWFElement& e)
{
    VtStr s("");
    for (int i = 0; i < e.vertexCount; ++i) s.appendFormat("%d ", e.vertexIndices[i]);
    return s;
}

}  // namespace

bool VaSkinAddFace(VaModel& model, const VaSkinPlacement& placement, const VaWFObjectWithMaterials& doc,
                   const VaWFElement& face, bool removeDuplicates, bool report)
{
    int nv = int(doc.vertices.size());
    // The smaller of the two counts bounds every index read below.
    int n = face.vertexCount < face.vertexIndices.count() ? face.vertexCount : face.vertexIndices.count();
    // Documents built in memory or merged were never range-checked.
    for (int i = 0; i < n; ++i) {
        int k = face.vertexIndices[i];
        if (k < 1 || k > nv) {
            VtGlobalWarningF("Element references coordinate index %d, which does not exist.", k - 1);
            return false;
        }
    }
    float s = placement.scale;
    std::vector<VtPoint> corners(n);
    for (int i = 0; i < n; ++i) {
        const VaWFVertex& v = doc.vertices[face.vertexIndices[i] - 1];
        VtPoint p(v.x * s, v.y * s, v.z * s);
        // Scaling comes before the transform, so worldToBody has to be expressed in scaled units.
        // The input is a temporary copy because p is also the output.
        if (placement.bodyLocal) VtCoordSystemTransformPoint(p, VtPoint(p), placement.worldToBody);
        corners[i] = p;
    }
    std::vector<int> kept;
    int firstDropped = -1;
    for (int i = 0; i < n; ++i) {
        // Each corner is compared with the last one kept, so only neighbouring repeats go. Corners
        // A, A, B, C, A keep positions 0, 2, 3 and 4, and the closing test below then drops 4,
        // leaving A, B, C.
        if (removeDuplicates && !kept.empty() && samePoint(corners[i], corners[kept.back()])) {
            if (firstDropped < 0) firstDropped = i;
            continue;
        }
        kept.push_back(i);
    }
    if (removeDuplicates && !kept.empty() && samePoint(corners[kept.back()], corners[kept.front()])) {
        if (firstDropped < 0) firstDropped = kept.back();
        kept.pop_back();
    }
    if (firstDropped >= 0 && report) {
        const VaWFVertex& v = doc.vertices[face.vertexIndices[firstDropped] - 1];
        VtGlobalWarningF("Duplicate vertex position of %g,%g,%g removed from polygon.  Offending OBJ (f)ace "
                                "element has these vertex indices: %s\n",
                                double(v.x), double(v.y), double(v.z), indexText(face).c_str());
    }
    // This comes before any material, group or vertex is made, so a rejected face leaves nothing
    // behind. It also applies when duplicates are not being removed.
    if (kept.size() <= 2) {
        if (report) VtGlobalWarning("Degenerate polygon removed.");
        return false;
    }
    VaSkinMaterialResolver resolver(model, *placement.builder->data);
    const VaMaterial* m = model.findMaterialById(resolver.materialId(doc, face.material));
    VaMDMaterialGroup* group = placement.builder->materialGroup(m ? m->name() : VtStr("default_material"));

    int nt = int(doc.textureVertices.size());
    // Texturing is all or nothing: a single missing or out-of-range texture index, even on a
    // dropped corner, makes the face a plain polygon.
    bool textured = face.textureIndices.count() >= n && n > 0;
    for (int i = 0; textured && i < n; ++i) textured = face.textureIndices[i] >= 1 && face.textureIndices[i] <= nt;

    VaSkinGeometryBuilder& b = *placement.builder;
    std::vector<int> numbers;
    std::vector<VaMDTVertexIndex> pairs;
    for (int i : kept) {
        int k = face.vertexIndices[i];
        // Faces sharing a Wavefront index share one vertex, whereas two indices with equal
        // positions still give two vertices.
        auto it = b.vertexMap.find(k);
        int number = it != b.vertexMap.end() ? it->second : (b.vertexMap[k] = b.appendVertex(corners[i]));
        if (!textured) {
            numbers.push_back(number);
            continue;
        }
        const VaWFVertex& t = doc.textureVertices[face.textureIndices[i] - 1];
        pairs.push_back({number, b.textureNumber(t.x, t.y)});
    }
    if (textured) group->texturedPolygons.addRun(pairs.data(), int(pairs.size()));
    else group->polygons.addRun(numbers.data(), int(numbers.size()));
    return true;
}
