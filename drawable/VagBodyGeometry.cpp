// Body geometry from keyword model data; see VagBody.h.
//
// The vertex and texture-coordinate indices come from files: every one is
// checked here, whatever the reader checked before.
#include "drawable/VagBody.h"

#include "drawable/VagMaterial.h"
#include "toolkit/VtMessage.h"

#include <cstdio>

namespace {

// The body vertex of each set vertex of one material group, made on first
// use; positions in the body's vertex array.
class VagVertexTable {
public:
    VagVertexTable(std::vector<int>& slots, std::vector<VagVertex*>& vertices, const VaMDVertices* source)
        : slots(slots), vertices(vertices), source(source)
    {
    }

    // index is 0-based; null when outside the set.
    VagVertex* vertexAt(int index)
    {
        if (!source || index < 0 || index >= int(slots.size()) || index >= source->coordinates.count())
            return nullptr;
        int& slot = slots[size_t(index)];
        if (slot >= 0) return vertices[size_t(slot)];
        auto* v = new VagVertex(source->coordinates[index]);
        slot = int(vertices.size());
        vertices.push_back(v);
        return v;
    }

private:
    std::vector<int>& slots;
    std::vector<VagVertex*>& vertices;
    const VaMDVertices* source;
};

struct GroupBuild {
    VagBody& body;
    VagVertexTable& table;
    const VtDArray<VaTextureCoords>& textureCoords;
    VagMaterial* material;
    int lineWidth;
    bool reported = false;

    void refuse(const char* kind, int index)
    {
        if (reported) return;
        reported = true;
        VtGlobalWarningF("A %s of body \"%s\" names vertex or texture coordinate %d, which its data does not hold; "
                         "it was left out.",
                         kind, body.name().isNull() ? "" : body.name().c_str(), index);
    }

    bool corners(const int* run, int n, std::vector<VagVertex*>& out, const char* kind)
    {
        for (int k = 0; k < n; ++k) {
            VagVertex* v = table.vertexAt(run[k] - 1);
            if (!v) {
                refuse(kind, run[k]);
                return false;
            }
            out.push_back(v);
        }
        return true;
    }

    bool texturedCorners(const VaMDTVertexIndex* run, int n, std::vector<VagVertex*>& out,
                         std::vector<VaTextureCoords>& coords, const char* kind)
    {
        for (int k = 0; k < n; ++k) {
            VagVertex* v = table.vertexAt(run[k].vertexIndex - 1);
            const int t = run[k].textureIndex;
            if (!v || t < 1 || t > textureCoords.count()) {
                refuse(kind, v ? t : run[k].vertexIndex);
                return false;
            }
            out.push_back(v);
            coords.push_back(textureCoords[t - 1]);
        }
        return true;
    }

    template <class List, class Build>
    void each(const List& list, const char* kind, Build build)
    {
        // Offsets must rise and stay inside the index list.
        for (int k = 0; k < list.numRuns(); ++k) {
            const std::int64_t a = list.start[size_t(k)], b = list.start[size_t(k) + 1];
            if (a < 0 || b < a || b > std::int64_t(list.elements.size())) {
                refuse(kind, int(b));
                continue;
            }
            build(list.elements.data() + a, int(b - a));
        }
    }

    void polygons(const VaMDIndexList& list)
    {
        each(list, "polygon", [&](const int* run, int n) {
            std::vector<VagVertex*> c;
            if (!corners(run, n, c, "polygon")) return;
            VagRemoveRepeatedCorners(c, nullptr);
            if (c.size() < 3) return;
            auto* p = new VagPolygon;
            p->setVertices(c);
            p->material = material;
            body.addElement(p);
        });
    }

    void texturedPolygons(const VaMDTIndexList& list)
    {
        each(list, "textured polygon", [&](const VaMDTVertexIndex* run, int n) {
            std::vector<VagVertex*> c;
            std::vector<VaTextureCoords> t;
            if (!texturedCorners(run, n, c, t, "textured polygon")) return;
            VagRemoveRepeatedCorners(c, &t);
            if (c.size() < 3) return;
            auto* p = new VagTexturedPolygon;
            p->setVertices(c);
            p->setTextureCoords(t);
            p->material = material;
            body.addElement(p);
        });
    }

    void strips(const VaMDIndexList& list)
    {
        each(list, "triangle strip", [&](const int* run, int n) {
            std::vector<VagVertex*> c;
            if (!corners(run, n, c, "triangle strip")) return;
            VagRemoveRepeatedCorners(c, nullptr);
            if (c.size() < 3) return;
            auto* m = new VagTMesh;
            m->setVertices(c, std::vector<int>(c.size(), 0));
            m->material = material;
            body.addElement(m);
        });
    }

    void texturedStrips(const VaMDTIndexList& list)
    {
        each(list, "textured triangle strip", [&](const VaMDTVertexIndex* run, int n) {
            std::vector<VagVertex*> c;
            std::vector<VaTextureCoords> t;
            if (!texturedCorners(run, n, c, t, "textured triangle strip")) return;
            VagRemoveRepeatedCorners(c, &t);
            if (c.size() < 3) return;
            auto* m = new VagTexturedTMesh;
            m->setVertices(c, std::vector<int>(c.size(), 0));
            m->setTextureCoords(t);
            m->material = material;
            body.addElement(m);
        });
    }

    void lines(const VaMDIndexList& list)
    {
        each(list, "line", [&](const int* run, int n) {
            std::vector<VagVertex*> c;
            if (!corners(run, n, c, "line")) return;
            VagRemoveRepeatedCorners(c, nullptr);
            if (c.size() < 2) return;
            auto* l = new VagLine;
            l->verts = c;
            l->lineWidth = lineWidth;
            l->material = material;
            body.addElement(l);
        });
    }
};

}  // namespace

void VagBody::buildFromModelData(const VtDArray<VaMDMaterialGroup*>& groups, const VaMDVertices* set,
                                 const VtDArray<VaTextureCoords>& textureCoords, const std::vector<VagBody*>& bodies,
                                 const std::vector<VagMaterial*>& materials, const VagSliderGroupList& sliderGroups)
{
    for (int g = 0; g < groups.count(); ++g) {
        const VaMDMaterialGroup* group = groups[g];
        if (!group) continue;
        std::vector<int> slots(size_t(set ? set->coordinates.count() : 0), -1);
        VagVertexTable table(slots, vertices, set);
        VagMaterial* m = VagFindMaterialByName(materials, group->materialName);
        if (!m) {
            // A notice on stderr; the group is drawn without a material.
            std::fprintf(stderr, "Couldn't find material %s\n",
                         group->materialName.isNull() ? "" : group->materialName.c_str());
        }
        addBones(group->bones, m);
        GroupBuild build{*this, table, textureCoords, m, group->lineWidth};
        build.polygons(group->polygons);
        build.texturedPolygons(group->texturedPolygons);
        build.strips(group->triangleStrips);
        build.texturedStrips(group->texturedTriangleStrips);
        build.lines(group->lines);
        if (set) {
            bindFlexEffects(set->effects.flexEffects, bodies, slots);
            bindBlendEffects(set->effects.blendEffects, slots, sliderGroups);
        }
    }
}
