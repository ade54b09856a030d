// The export of a model's geometry as a Wavefront document.
#include "wavefront/VaModelToWF.h"

#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "wavefront/VaSkinImport.h"

// Returns the document index for a point, appending the vertex on first sight. The index is the
// size after appending, because Wavefront numbers from 1: with 8 vertices present, a new one gets
// 9. The key is the exact unscaled point, so one map must be used with a single document and
// scale.
int VaWFIndexMap::vertexIndex(VaWFObject& doc, const VtPoint& v, float scale)
{
    auto key = std::make_tuple(v.x, v.y, v.z);
    auto it = indices.find(key);
    if (it != indices.end()) return it->second;
    doc.appendVertex(VaWFVertex(v.x * scale, v.y * scale, v.z * scale));
    int index = int(doc.vertices.size());
    indices[key] = index;
    return index;
}

// Pads the key with 0 to fit the same map type. Texture coordinates need a map of their own, since
// (s, t, 0) would otherwise match a vertex at that position and return its index.
int VaWFIndexMap::textureIndex(VaWFObject& doc, const VaTextureCoords& t)
{
    auto key = std::make_tuple(t.s, t.t, 0.0f);
    auto it = indices.find(key);
    if (it != indices.end()) return it->second;
    doc.appendTextureVertex(VaWFVertex(t.s, t.t, 0));
    int index = int(doc.textureVertices.size());
    indices[key] = index;
    return index;
}

// Copies the attributes whose kind and value type both fit; others are passed over. A property
// without an attribute keeps its previous value, and if a kind occurs twice the later one wins.
void VaWFMaterial::setFromMaterial(const VaMaterial& m)
{
    name = m.name();
    VtListReadIterator<Va_MatAttr*> it(m.attributes);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (!a) continue;
        const Va_MatRGBAttr* rgb = dynamic_cast<const Va_MatRGBAttr*>(a);
        const Va_MatFAttr* f = dynamic_cast<const Va_MatFAttr*>(a);
        if (a->kind == VaMatAmbientKind && rgb) ambient.set(rgb->r, rgb->g, rgb->b);
        else if (a->kind == VaMatDiffuseKind && rgb) diffuse.set(rgb->r, rgb->g, rgb->b);
        else if (a->kind == VaMatSpecularKind && rgb) specular.set(rgb->r, rgb->g, rgb->b);
        else if (a->kind == VaMatShininessKind && f) shininess = f->value;
        else if (a->kind == VaMatAlphaKind && f) alpha = f->value;
    }
}

namespace {

// What the faces of one body have in common. The maps and the document are references shared by
// all bodies of an export, so the const methods can still add to them.
struct ExportState {
    const VaModel& model;
    VaWFIndexMap& vertexMap;
    VaWFIndexMap& textureMap;
    const VtArray<VaWFGroup*>& materialGroups;
    VaWFObjectWithMaterials& doc;
    float scale;
    VaWFGroup* bodyGroup;
    // The body's world transform: a body stores its vertices in its own
    // frame (the skin import puts them there), the document holds them in
    // the world, where the import found them.
    VtCoordSystem bodyToWorld;

    // A face carrying the material's name and the body and material groups.
    VaWFElement face(int materialId) const
    {
        VaWFElement e;
        e.kind = VaWFElement::Face;
        // An unknown id leaves the face without a material name, but it still joins the body's
        // group.
        if (const VaMaterial* m = model.findMaterialById(materialId)) e.material = m->name();
        e.addGroup(bodyGroup);
        // Only ids 1..largest have a slot.
        if (materialId >= 1 && materialId <= materialGroups.count() && materialGroups[materialId - 1])
            e.addGroup(materialGroups[materialId - 1]);
        return e;
    }
    void addCorner(VaWFElement& e, const VaVertex& v, const VaTextureCoords* t) const
    {
        VtPoint world;
        // Transforming before the lookup makes the world position the key, so corners of different
        // bodies that meet in the world share one vertex.
        VtCoordSystemTransformPoint(world, v, bodyToWorld);
        e.appendVertexIndex(vertexMap.vertexIndex(doc, world, scale));
        // The call names no corner, so it has to follow directly after the vertex it belongs to.
        if (t) e.setTextureIndex(textureMap.textureIndex(doc, *t));
    }
};

// Writes a strip as separate triangles, with the swap flags steering which vertices the iterator
// picks. Coordinates use the vertex indices, so a non-null coords needs an entry for each vertex.
void exportMesh(const ExportState& s, const VaTMesh& mesh, const VaTextureCoords* coords)
{
    int n = mesh.vertexArray.count();
    if (n <= 2) return;
    VaTMeshTriangleIterator triangles(mesh.swapFlags, n);
    while (!triangles.atEnd()) {
        int k[3];
        triangles.step(k);
        VaWFElement e = s.face(mesh.materialId);
        for (int i = 0; i < 3; ++i) s.addCorner(e, mesh.vertexArray[k[i]], coords ? &coords[k[i]] : nullptr);
        s.doc.appendElement(e);
    }
}

}  // namespace

// Writes the body first and then its children, recursively. Each body gets its own group and
// transform, while the index maps carry on through the whole tree.
void VaBodyToWFElements(const VaModel& model, const VaBody& body, VaWFIndexMap& vertexMap, VaWFIndexMap& textureMap,
                        const VtArray<VaWFGroup*>& materialGroups, VaWFObjectWithMaterials& doc, float scale)
{
    ExportState s{model, vertexMap, textureMap, materialGroups, doc, scale, doc.addGroup(body.name()), VtCoordSystem()};
    // Must come before the first corner, because the state starts with a default transform.
    VaBodyGlobalTransform(body, s.bodyToWorld);
    for (int i = 0; i < body.numPolygons(); ++i) {
        const VaPolygon& p = *body.polygons()[i];
        VaWFElement e = s.face(p.materialId);
        for (int k = 0; k < p.vertexArray.count(); ++k) s.addCorner(e, p.vertexArray[k], nullptr);
        doc.appendElement(e);
    }
    for (int i = 0; i < body.numTexturedPolygons(); ++i) {
        const VaTexturedPolygon& p = *body.texturedPolygons()[i];
        VaWFElement e = s.face(p.materialId);
        // With fewer coordinates than vertices, the remaining corners are written without a
        // texture index.
        for (int k = 0; k < p.vertexArray.count(); ++k)
            s.addCorner(e, p.vertexArray[k], k < p.textureCoords.count() ? &p.textureCoords[k] : nullptr);
        doc.appendElement(e);
    }
    for (int i = 0; i < body.numTMeshes(); ++i) exportMesh(s, *body.triangleMeshes()[i], nullptr);
    for (int i = 0; i < body.numTexturedTMeshes(); ++i) {
        const VaTexturedTMesh& m = *body.texturedTriangleMeshes()[i];
        exportMesh(s, m, m.textureCoords);
    }
    for (int i = 0; i < body.numChildren(); ++i)
        if (const VaBody* child = body.childBody(i))
            VaBodyToWFElements(model, *child, vertexMap, textureMap, materialGroups, doc, scale);
}

// Drops the "_material" suffix where the plain name is free. If a body is called "steel", the
// material's group stays "steel_material". It relies on the body groups being in the document
// already.
void VaRenameWFMaterialGroups(VaWFObject& doc, const VtList<VaMaterial*>& materials)
{
    VtListReadIterator<VaMaterial*> it(materials);
    while (!it.atEnd()) {
        const VaMaterial* m = *it.next();
        if (!m || doc.findGroup(m->name())) continue;
        if (VaWFGroup* g = doc.findGroup(m->name() + "_material")) g->name = m->name();
    }
}

// Dereferences the material of each pair, so the list must hold no null; VaModelToWFObject skips
// null materials when it builds it.
void VaAddWFMaterials(VaWFMaterialLib& lib, const std::vector<std::pair<VaWFGroup*, const VaMaterial*>>& groupMaterials)
{
    for (const auto& pair : groupMaterials) {
        VaWFMaterial m;
        m.setFromMaterial(*pair.second);
        // Named as the faces' usemtl names it, whatever its group is called.
        lib.appendMaterial(m);
    }
}

// Exports one body with its children if bodyIndex is positive and names a body, and otherwise the
// whole model. Material groups come first, because the faces look them up by id.
void VaModelToWFObject(VaWFObjectWithMaterials& target, const VaModel& model, int bodyIndex, float scale)
{
    int largest = model.maxMaterialId();
    // Slot id - 1 holds the group of a material; ids without a material stay null, and face()
    // tests for that.
    VtArray<VaWFGroup*> materialGroups(largest > 0 ? largest : 0, nullptr);
    std::vector<std::pair<VaWFGroup*, const VaMaterial*>> groupMaterials;
    VtListReadIterator<VaMaterial*> it(model.materials());
    while (!it.atEnd()) {
        const VaMaterial* m = *it.next();
        if (!m) continue;
        VaWFGroup* g = target.addGroup(m->name() + "_material");
        if (m->id() >= 1 && m->id() <= largest) materialGroups[m->id() - 1] = g;
        groupMaterials.emplace_back(g, m);
    }
    VaWFIndexMap vertexMap, textureMap;
    if (bodyIndex > 0 && model.body(bodyIndex)) {
        VaBodyToWFElements(model, *model.body(bodyIndex), vertexMap, textureMap, materialGroups, target, scale);
    } else {
        for (int i = 1; i < model.bodies().count(); ++i) {
            const VaBody* b = model.bodies()[i];
            // Only bodies without a parent start here; children are reached through the recursion
            // and would otherwise be written twice.
            if (b && b->id() != 0 && b->parentId() == 0)
                VaBodyToWFElements(model, *b, vertexMap, textureMap, materialGroups, target, scale);
        }
    }
    // Runs after the bodies, when all their group names are known and a clash can be seen.
    VaRenameWFMaterialGroups(target, model.materials());
    VaAddWFMaterials(target.materialLib, groupMaterials);
}
