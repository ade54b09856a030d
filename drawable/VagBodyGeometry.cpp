// Body geometry from keyword model data; see VagBody.h.
#include "drawable/VagBody.h"

#include "drawable/VagMaterial.h"
#include "drawable/VagVertexTableDetail.h"
#include "toolkit/VtMessage.h"

#include <cstdio>

// Turns the material groups of keyword model data into a body's polygons, strips, lines and bones.
// buildFromModelData makes one vertex table per group, and the add methods use it to turn runs of
// indices into vertices. A vertex is created the first time an index is named and shared by later
// runs of that group, while another group gets its own. A run with a bad index is dropped whole,
// and the rest of the group goes on.
VagVertex* VagVertexTable::vertexAt(int index)
{
    // Without vertex data, or with an index outside either array, there is no vertex; the callers
    // turn that null into a refused run.
    if (!source || index < 0 || index >= int(slots.size()) || index >= source->coordinates.count()) return nullptr;
    int& slot = slots[size_t(index)];
    if (slot >= 0) return vertices[size_t(slot)];
    auto* v = new VagVertex(source->coordinates[index]);
    // The slot takes the position the vertex is about to have, so the size is read before
    // push_back: with 4 vertices present the new one gets 4.
    slot = int(vertices.size());
    vertices.push_back(v);
    return v;
}

// Warns only for the first bad index of a table. As each material group has its own table, a body
// can give one warning per group.
void VagVertexTable::refuse(const char* kind, int index)
{
    if (reported) return;
    reported = true;
    VtGlobalWarningF("A %s of body \"%s\" names vertex or texture coordinate %d, which its data does not hold; "
                     "it was left out.",
                     kind, bodyName.isNull() ? "" : bodyName.c_str(), index);
}

// Indices in a run count from 1, so 1 reads coordinate 0, and 0 becomes -1 and is refused. On
// false, out may already hold the corners before the bad one, so callers must discard it; vertices
// made for them stay in the table.
bool VagVertexTable::corners(const int* run, int n, std::vector<VagVertex*>& out, const char* kind)
{
    for (int k = 0; k < n; ++k) {
        VagVertex* v = vertexAt(run[k] - 1);
        if (!v) {
            refuse(kind, run[k]);
            return false;
        }
        out.push_back(v);
    }
    return true;
}

// Keeps out and coords in step, one texture coordinate per corner. Both indices count from 1: with
// 4 texture coordinates, 1 to 4 are accepted and read entries 0 to 3.
bool VagVertexTable::texturedCorners(const VaMDTVertexIndex* run, int n, const VtDArray<VaTextureCoords>& textureCoords,
                                     std::vector<VagVertex*>& out, std::vector<VaTextureCoords>& coords,
                                     const char* kind)
{
    for (int k = 0; k < n; ++k) {
        VagVertex* v = vertexAt(run[k].vertexIndex - 1);
        const int t = run[k].textureIndex;
        if (!v || t < 1 || t > textureCoords.count()) {
            // Reports the vertex index if that one failed, otherwise the texture index.
            refuse(kind, v ? t : run[k].vertexIndex);
            return false;
        }
        out.push_back(v);
        coords.push_back(textureCoords[t - 1]);
    }
    return true;
}

void VagBody::addPolygonsFromData(const VaMDIndexList& list, VagVertexTable& table, VagMaterial* m)
{
    table.each(list, "polygon", [&](const int* run, int n) {
        std::vector<VagVertex*> c;
        if (!table.corners(run, n, c, "polygon")) return;
        VagRemoveRepeatedCorners(c, nullptr);
        // Tested after the repeated corners are gone, since a run of 3 that loses one no longer
        // bounds an area.
        if (c.size() < 3) return;
        auto* p = new VagPolygon;
        p->setVertices(c);
        p->material = m;
        addElement(p);
    });
}

void VagBody::addTexturedPolygonsFromData(const VaMDTIndexList& list, const VtDArray<VaTextureCoords>& textureCoords,
                                          VagVertexTable& table, VagMaterial* m)
{
    table.each(list, "textured polygon", [&](const VaMDTVertexIndex* run, int n) {
        std::vector<VagVertex*> c;
        std::vector<VaTextureCoords> t;
        if (!table.texturedCorners(run, n, textureCoords, c, t, "textured polygon")) return;
        // The texture coordinates go along, so that a removed corner takes its coordinate with it.
        VagRemoveRepeatedCorners(c, &t);
        if (c.size() < 3) return;
        auto* p = new VagTexturedPolygon;
        p->setVertices(c);
        p->setTextureCoords(t);
        p->material = m;
        addElement(p);
    });
}

void VagBody::addTMeshesFromData(const VaMDIndexList& list, VagVertexTable& table, VagMaterial* m)
{
    table.each(list, "triangle strip", [&](const int* run, int n) {
        std::vector<VagVertex*> c;
        if (!table.corners(run, n, c, "triangle strip")) return;
        VagRemoveRepeatedCorners(c, nullptr);
        if (c.size() < 3) return;
        auto* mesh = new VagTMesh;
        // One zero swap flag per vertex, sized after the removal above so that both lists match.
        mesh->setVertices(c, std::vector<int>(c.size(), 0));
        mesh->material = m;
        addElement(mesh);
    });
}

void VagBody::addTexturedTMeshesFromData(const VaMDTIndexList& list, const VtDArray<VaTextureCoords>& textureCoords,
                                         VagVertexTable& table, VagMaterial* m)
{
    table.each(list, "textured triangle strip", [&](const VaMDTVertexIndex* run, int n) {
        std::vector<VagVertex*> c;
        std::vector<VaTextureCoords> t;
        if (!table.texturedCorners(run, n, textureCoords, c, t, "textured triangle strip")) return;
        VagRemoveRepeatedCorners(c, &t);
        if (c.size() < 3) return;
        auto* mesh = new VagTexturedTMesh;
        mesh->setVertices(c, std::vector<int>(c.size(), 0));
        mesh->setTextureCoords(t);
        mesh->material = m;
        addElement(mesh);
    });
}

void VagBody::addLinesFromData(const VaMDIndexList& list, int lineWidth, VagVertexTable& table, VagMaterial* m)
{
    table.each(list, "line", [&](const int* run, int n) {
        std::vector<VagVertex*> c;
        if (!table.corners(run, n, c, "line")) return;
        VagRemoveRepeatedCorners(c, nullptr);
        // Two ends are enough for a line, where the faces need three corners.
        if (c.size() < 2) return;
        auto* l = new VagLine;
        l->verts = c;
        l->lineWidth = lineWidth;
        l->material = m;
        addElement(l);
    });
}

void VagBody::buildFromModelData(const VtDArray<VaMDMaterialGroup*>& groups, const VaMDVertices* set,
                                 const VtDArray<VaTextureCoords>& textureCoords, const std::vector<VagBody*>& bodies,
                                 const std::vector<VagMaterial*>& materials, const VagSliderGroupList& sliderGroups)
{
    for (int g = 0; g < groups.count(); ++g) {
        const VaMDMaterialGroup* group = groups[g];
        if (!group) continue;
        // -1 marks a coordinate with no vertex yet. Without a vertex set the list is empty and no
        // index can be resolved, though the group's bones are still added.
        std::vector<int> slots(size_t(set ? set->coordinates.count() : 0), -1);
        VagVertexTable table(slots, vertices, set, name());
        VagMaterial* m = VagFindMaterialByName(materials, group->materialName);
        if (!m) {
            // A notice on stderr; the group is drawn without a material.
            std::fprintf(stderr, "Couldn't find material %s\n",
                         group->materialName.isNull() ? "" : group->materialName.c_str());
        }
        addBones(group->bones, m);
        addPolygonsFromData(group->polygons, table, m);
        addTexturedPolygonsFromData(group->texturedPolygons, textureCoords, table, m);
        addTMeshesFromData(group->triangleStrips, table, m);
        addTexturedTMeshesFromData(group->texturedTriangleStrips, textureCoords, table, m);
        addLinesFromData(group->lines, group->lineWidth, table, m);
        if (set) {
            // Must follow the add calls: before them every slot is still -1, and there would be no
            // vertices to bind to.
            bindFlexEffects(set->effects.flexEffects, bodies, slots);
            bindBlendEffects(set->effects.blendEffects, slots, sliderGroups);
        }
    }
}
