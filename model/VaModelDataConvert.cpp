// Conversions between keyword model data and the in-memory model, and the
// keyword hooks behind VaModel::read and VaModel::saveVersion2.
#include "model/VaModelData.h"

#include "model/VaModel.h"
#include "model/VaModelDataTables.h"
#include "model/VaModelFileScan.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// Ids above this are refused: the body array is allocated up to the id.
const int maxKeywordBodyId = 1000000;

VtStr underscored(const VtStr& name)
{
    VtStr s(name.isNull() ? "" : name.c_str());
    s.replaceAll(" ", "_");
    return s;
}

VtStr quoted(const char* head, const VtStr& a, const char* middle, const VtStr& b, const char* tail)
{
    VtStr m(head);
    m.append(a.isNull() ? "" : a.c_str());
    m.append(middle);
    m.append(b.isNull() ? "" : b.c_str());
    m.append(tail);
    return m;
}

}  // namespace

// ================================================================ keyword data -> model

namespace {

void convertMaterials(const VaModelData& data, VaModel& model, bool includeBoneMaterial, bool reuseExisting,
                      std::map<VtStr, VtStr>* renames)
{
    VtStr bone = VaBoneMaterialName();
    for (int i = 0; i < data.materials.count(); ++i) {
        const VaMDMaterial& m = *data.materials[i];
        if (m.name == bone && (!includeBoneMaterial || model.findMaterialByName(bone))) continue;
        VtStr candidate = m.name;
        if (reuseExisting) {
            if (model.findMaterialByName(candidate)) continue;
        } else {
            for (int k = 2; model.findMaterialByName(candidate); ++k) {
                char number[24];
                std::snprintf(number, sizeof number, "_%d", k);
                candidate.append(number);
            }
            if (renames && candidate != m.name && !renames->count(m.name)) (*renames)[m.name] = candidate;
        }
        VaMaterial local;
        m.toMaterial(local);
        local.setName(candidate);
        local.setId(model.freeMaterialId());
        model.addMaterial(local);
    }
}

void convertBodies(const VaModelData& data, VaModel& model)
{
    model.addReferenceBody();
    int running = 1;
    for (int i = 0; i < data.bodies.count(); ++i) {
        const VaMDBody& kb = *data.bodies[i];
        if (!kb.noId) running = kb.id;
        if (running <= 0 || running > maxKeywordBodyId) {
            VtGlobalErrorF("Body \"%s\" has an invalid id (%d).", kb.name.c_str(), running);
            return;
        }
        if (model.body(running)) {
            VtGlobalErrorF("Multiple bodies have id %d.", running);
            return;
        }
        int parentId = -1;
        if (!kb.parentName.isNull() && kb.parentName.compareNoCase("GLOBAL") == 0) {
            parentId = 0;
        } else {
            VaBody* p = model.findBodyByName(kb.parentName);
            if (p && p->id() >= 0) parentId = p->id();
        }
        if (parentId < 0) {
            VtGlobalError(quoted("Body \"", kb.name, "\" specifies a parent body, \"", kb.parentName,
                                        "\", that does not exist."));
            return;
        }
        VtCoordSystem m;
        kb.transformation(m);
        if (!model.addBody(running, parentId, kb.name, m)) return;
        ++running;
    }
}

// The effects of each coordinate of a vertex set; every vertex made from a
// coordinate gets clones of them.
typedef std::vector<std::vector<std::unique_ptr<Va_VertexEffect>>> EffectLists;

// Per-coordinate effect lists of a vertex set; false (with an error) when a
// FLEX body or a BLEND slider group is missing.
bool collectEffects(const VaModelData& data, const VaModel& model, const VaBody& body, const VaMDVertices& set,
                    EffectLists& lists)
{
    int n = set.coordinates.count();
    lists.clear();
    lists.resize(n);
    for (int i = 0; i < set.effects.flexEffects.count(); ++i) {
        const VaMDFlexVEffects* f = set.effects.flexEffects[i];
        if (!f) continue;
        VaBody* target = model.findBodyByName(f->bodyName);
        if (!target) {
            VtGlobalError(quoted("A flexible vertex effect on body \"", body.name(),
                                        "\" flexes to a non-existing body \"", f->bodyName, "\"."));
            return false;
        }
        for (int k = 0; k < f->weights.count(); ++k) {
            int v = f->weights[k].vertexIndex - 1;
            if (v < 0 || v >= n) continue;  // the reader refuses these
            if (target->id() == body.parentId())
                lists[v].push_back(std::make_unique<VaVertexFlexEffect>(f->weights[k].weight));
            else
                lists[v].push_back(std::make_unique<VaVertexFlex2Effect>(f->weights[k].weight, target->id()));
        }
    }
    for (int i = 0; i < set.effects.blendEffects.count(); ++i) {
        const VaMDBlendVEffects* e = set.effects.blendEffects[i];
        if (!e) continue;
        const VaMDSliderGroup* group = VaMDFindSliderGroup(data.sliderGroups, e->sliderGroupName);
        if (!group) {
            VtGlobalError(quoted("Invalid SLIDER_GROUP '", e->sliderGroupName, "' specified.", VtStr(), ""));
            return false;
        }
        VtStr slider = VaMDSliderGroupSliderAt(*group, e->sliderIndex);
        for (int k = 0; k < e->vectors.count(); ++k) {
            int v = e->vectors[k].vertexIndex - 1;
            if (v < 0 || v >= n) continue;
            std::unique_ptr<VaVertexBlendEffect> b(new VaVertexBlendEffect);
            b->offset.set(e->vectors[k].x, e->vectors[k].y, e->vectors[k].z);
            b->sliderGroupName = e->sliderGroupName;
            b->sliderName = slider;
            lists[v].push_back(std::move(b));
        }
    }
    return true;
}

// The vertex of a 1-based index with clones of its effects; false for an
// index outside the set.
bool makeVertex(const VaMDVertices* set, const EffectLists& lists, int index, VaVertex& out)
{
    if (!set || index < 1 || index > set->coordinates.count()) return false;
    out.setPoint(set->coordinates[index - 1]);
    for (const std::unique_ptr<Va_VertexEffect>& e : lists[index - 1]) out.addEffect(e->clone());
    return true;
}

bool makeRunVertices(const VaMDVertices* set, const EffectLists& lists, const int* run, int n, VtDArray<VaVertex>& out)
{
    out.setLength(n);
    for (int i = 0; i < n; ++i)
        if (!makeVertex(set, lists, run[i], out[i])) return false;
    return true;
}

bool makeTexturedRun(const VaMDVertices* set, const EffectLists& lists, const VaMDGeometry& g,
                     const VaMDTVertexIndex* run, int n, VtDArray<VaVertex>& vertices,
                     VtDArray<VaTextureCoords>& coords)
{
    vertices.setLength(n);
    coords.setLength(n);
    for (int i = 0; i < n; ++i) {
        int t = run[i].textureIndex;
        if (!makeVertex(set, lists, run[i].vertexIndex, vertices[i]) || t < 1 ||
            t > g.textureCoordinates.count())
            return false;
        coords[i] = g.textureCoordinates[t - 1];
    }
    return true;
}

bool badIndex(const VaMDGeometry& g)
{
    VtGlobalErrorF("Invlalid vertex in GEOMETRY for body %s.", g.bodyName.c_str());
    return false;
}

// What the element converters of one material group share.
struct GroupTarget {
    VaModel& model;
    const VaMDGeometry& g;
    const VaMDVertices* set;
    const EffectLists& lists;
    const VaMDMaterialGroup& mg;
    int bodyId;
    int matId;
    bool removeRepeated;
};

// The model's material for the group, under its new name when the
// materials were renamed; null (with an error) when there is none.
VaMaterial* groupMaterial(VaModel& model, const VaMDMaterialGroup& mg, const std::map<VtStr, VtStr>* renames)
{
    VtStr n = mg.materialName;
    bool renamed = false;
    if (renames) {
        auto it = renames->find(n);
        if (it != renames->end() && it->second != n) {
            n = it->second;
            renamed = true;
        }
    }
    VaMaterial* mat = model.findMaterialByName(n);
    if (mat) return mat;
    VtStr m("MATERIAL_GROUP specifies a material, \"");
    m.append(n.isNull() ? "" : n.c_str());
    m.append("\"");
    if (renamed) {
        m.append(" (renamed from \"");
        m.append(mg.materialName);
        m.append("\")");
    }
    m.append(", that does not exist.");
    VtGlobalError(m);
    return nullptr;
}

void convertBones(const GroupTarget& t)
{
    for (int i = 0; i < t.mg.bones.count(); ++i) {
        VaBone b;
        b.setBodyId(t.bodyId);
        b.setMaterialId(t.matId);
        b.setFirstPoint(t.mg.bones[i].first);
        b.setSecondPoint(t.mg.bones[i].second);
        t.model.addBone(b);
    }
}

// Repeated vertices (with their texture coordinates) leave a run unless the
// caller keeps them; a run left with fewer than least vertices is dropped
// with the degenerate warning.
bool keptRun(VtDArray<VaVertex>& v, VtDArray<VaTextureCoords>* coords, int least, const char* degenerate,
             bool removeRepeated)
{
    if (removeRepeated && VaRemoveRepeatedVertices(v, coords))
        VtGlobalWarning("Duplicate vertex coordinates in polygon removed.");
    if (v.count() >= least) return true;
    VtGlobalWarning(degenerate);
    return false;
}

// A strip of the group: every swap flag off, the group's material and body.
void placeStrip(VaTMesh& m, const GroupTarget& t)
{
    m.swapFlags.setLength(m.vertexArray.count(), 0);
    m.materialId = t.matId;
    m.bodyId = t.bodyId;
}

// Each element converter answers false (with an error) for a vertex index
// outside the set.
bool convertPolygons(const GroupTarget& t)
{
    const auto& runs = t.mg.polygons;
    for (int k = 0; k < runs.numRuns(); ++k) {
        VtDArray<VaVertex> v;
        if (!makeRunVertices(t.set, t.lists, runs.run(k), runs.runLength(k), v)) return badIndex(t.g);
        if (!keptRun(v, nullptr, 3, "Degenerate polygon removed", t.removeRepeated)) continue;
        VaPolygon p;
        p.setVertices(v);
        p.setMaterialId(t.matId);
        p.setBodyId(t.bodyId);
        t.model.addPolygon(t.bodyId, p);
    }
    return true;
}

bool convertTexturedPolygons(const GroupTarget& t)
{
    const auto& runs = t.mg.texturedPolygons;
    for (int k = 0; k < runs.numRuns(); ++k) {
        VtDArray<VaVertex> v;
        VtDArray<VaTextureCoords> c;
        if (!makeTexturedRun(t.set, t.lists, t.g, runs.run(k), runs.runLength(k), v, c)) return badIndex(t.g);
        if (!keptRun(v, &c, 3, "Degenerate polygon removed.", t.removeRepeated)) continue;
        VaTexturedPolygon p;
        p.setVertices(v);
        p.setTextureCoords(c);
        p.setMaterialId(t.matId);
        p.setBodyId(t.bodyId);
        t.model.addTexturedPolygon(t.bodyId, p);
    }
    return true;
}

bool convertTriangleStrips(const GroupTarget& t)
{
    const auto& runs = t.mg.triangleStrips;
    for (int k = 0; k < runs.numRuns(); ++k) {
        VaTMesh m;
        if (!makeRunVertices(t.set, t.lists, runs.run(k), runs.runLength(k), m.vertexArray)) return badIndex(t.g);
        placeStrip(m, t);
        t.model.addTMesh(t.bodyId, m);
    }
    return true;
}

bool convertTexturedTriangleStrips(const GroupTarget& t)
{
    const auto& runs = t.mg.texturedTriangleStrips;
    for (int k = 0; k < runs.numRuns(); ++k) {
        VaTexturedTMesh m;
        VtDArray<VaTextureCoords> c;
        if (!makeTexturedRun(t.set, t.lists, t.g, runs.run(k), runs.runLength(k), m.vertexArray, c))
            return badIndex(t.g);
        placeStrip(m, t);
        m.setTextureCoords(c);
        t.model.addTexturedTMesh(t.bodyId, m);
    }
    return true;
}

bool convertLines(const GroupTarget& t)
{
    const auto& runs = t.mg.lines;
    for (int k = 0; k < runs.numRuns(); ++k) {
        VtDArray<VaVertex> v;
        if (!makeRunVertices(t.set, t.lists, runs.run(k), runs.runLength(k), v)) return badIndex(t.g);
        if (!keptRun(v, nullptr, 2, "Degenerate line removed.", t.removeRepeated)) continue;
        VaLine l;
        l.setVertices(v);
        l.materialId = t.matId;
        l.setBodyId(t.bodyId);
        t.model.addLine(t.bodyId, l);
    }
    return true;
}

// The element kinds of a material group, in the order they are converted.
bool (*const kElementConverters[])(const GroupTarget&) = {convertPolygons, convertTexturedPolygons,
                                                          convertTriangleStrips, convertTexturedTriangleStrips,
                                                          convertLines};

bool convertGroup(VaModel& model, const VaBody& body, const VaMDGeometry& g, const VaMDVertices* set,
                  const EffectLists& lists, const VaMDMaterialGroup& mg, const std::map<VtStr, VtStr>* renames,
                  bool addBones, bool removeRepeated)
{
    VaMaterial* mat = groupMaterial(model, mg, renames);
    if (!mat) return false;
    GroupTarget t{model, g, set, lists, mg, body.id(), mat->id(), removeRepeated};
    if (addBones) convertBones(t);
    for (bool (*convert)(const GroupTarget&) : kElementConverters)
        if (!convert(t)) return false;
    return true;
}

void convertGeometry(const VaModelData& data, VaModel& model, bool addBones, const std::map<VtStr, VtStr>* renames,
                     bool removeRepeated)
{
    for (int i = 0; i < data.geometries.count(); ++i) {
        const VaMDGeometry& g = *data.geometries[i];
        VaBody* body = model.findBodyByName(g.bodyName);
        if (!body) {
            VtGlobalError(quoted("GEOMETRY section specifies a body, \"", g.bodyName, "\", that does not exist.",
                                        VtStr(), ""));
            return;
        }
        const VaMDVertices* set = nullptr;
        for (int k = 0; k < data.vertexSets.count() && !set; ++k) {
            const VtStr& n = data.vertexSets[k]->name;
            if (g.verticesName.isNull() ? n.isNull() : (!n.isNull() && n == g.verticesName)) set = data.vertexSets[k];
        }
        EffectLists lists;
        if (set && !collectEffects(data, model, *body, *set, lists)) return;
        for (int k = 0; k < g.materialGroups.count(); ++k)
            if (!convertGroup(model, *body, g, set, lists, *g.materialGroups[k], renames, addBones, removeRepeated))
                return;
    }
}

}  // namespace

void VaModelData::convertHeader(VaModel& model) const
{
    model.combineVertexNormals = combineVertexNormals;
    model.setSliderGroups(sliderGroups);
    convertMaterials(model, true, false);
    convertBodies(model);
}

void VaModelData::convertBodies(VaModel& model) const
{
    ::convertBodies(*this, model);
}

std::map<VtStr, VtStr> VaModelData::convertMaterials(VaModel& model, bool includeBoneMaterial,
                                                     bool reuseExisting) const
{
    std::map<VtStr, VtStr> renames;
    ::convertMaterials(*this, model, includeBoneMaterial, reuseExisting, &renames);
    return renames;
}

void VaModelData::convertGeometry(VaModel& model, bool addBones, const std::map<VtStr, VtStr>* renames,
                                  bool removeRepeated) const
{
    // A local copy: the caller's map may change while elements are added.
    if (!renames) {
        ::convertGeometry(*this, model, addBones, nullptr, removeRepeated);
        return;
    }
    std::map<VtStr, VtStr> local(*renames);
    ::convertGeometry(*this, model, addBones, &local, removeRepeated);
}

void VaModelData::toModel(VaModel& model, bool removeRepeated) const
{
    convertHeader(model);
    // Geometry is converted even after a body error, as far as it goes.
    convertGeometry(model, true, nullptr, removeRepeated);
}

// ================================================================ model -> keyword data

namespace {

using vakw::BodyTextures;
using vakw::listCount;
using vakw::TextureNumbers;
using vakw::VertexTable;

const VaBody* firstBodyWithId(const VaModel& model, int id)
{
    for (int i = 0; i < model.bodyArray.count(); ++i)
        if (model.bodyArray[i] && model.bodyArray[i]->id() == id) return model.bodyArray[i];
    return nullptr;
}

// The vertex set of a body's table. quiet: on a thread, so false (nothing
// made) at a blend effect, whose slider may be missing (a warning).
bool makeVerticesFrom(const VaModelData& data, const VaModel& model, const VaBody& body, const VertexTable& table,
                      bool quiet, std::unique_ptr<VaMDVertices>& made)
{
    std::unique_ptr<VaMDVertices> set(new VaMDVertices);
    set->name = VaVerticesSetName(underscored(body.name()));
    std::map<int, std::vector<VaMDFlexVEffects::Weight>> weights;
    const std::size_t count = table.vertices.size();
    // Made in place by the threads below: the first touch of a large set's
    // memory is much of the cost of its copy.
    set->coordinates.initCount(int(count));
    // The points are copied in pieces, on a few threads for many of them,
    // each piece noting whether a vertex of it has effects: only those
    // pieces are walked for them, in order.
    const std::size_t piece = 65536, pieces = (count + piece - 1) / piece;
    std::vector<char> withEffects(pieces, 0);
    VtForEachInParallel(pieces, pieces > 1 ? VtThreadsAtMost(4) : 1, [&](std::size_t k) {
        for (std::size_t i = k * piece; i < std::min(count, (k + 1) * piece); ++i) {
            new (&set->coordinates[int(i)]) VtPoint(*table.vertices[i]);
            if (table.vertices[i]->effects.count() != 0) withEffects[k] = 1;
        }
    });
    for (std::size_t i = 0; i < count; ++i) {
        if (!withEffects[i / piece]) {
            i = (i / piece + 1) * piece - 1;
            continue;
        }
        const VaVertex* v = table.vertices[i];
        if (v->effects.count() == 0) continue;
        int index = table.numberOf(i);
        for (int e = 0; e < v->effects.count(); ++e) {
            const Va_VertexEffect* effect = v->effects[e];
            if (effect->kind == VaFlexEffectKind) {
                weights[body.parentId()].push_back({static_cast<const VaVertexFlexEffect*>(effect)->weight, index});
            } else if (effect->kind == VaFlex2EffectKind) {
                const VaVertexFlex2Effect* f = static_cast<const VaVertexFlex2Effect*>(effect);
                weights[f->bodyId].push_back({f->weight(), index});
            } else if (effect->kind == VaBlendEffectKind) {
                if (quiet) return false;
                const VaVertexBlendEffect* b = static_cast<const VaVertexBlendEffect*>(effect);
                const VaMDSliderGroup* g = VaMDFindSliderGroup(data.sliderGroups, b->sliderGroupName);
                int slider = g ? VaMDSliderGroupIndexOf(*g, b->sliderName) : -1;
                if (slider < 0) {
                    // The set stays; only this effect cannot be written.
                    VtGlobalWarningF("A blend effect of body \"%s\" names a missing slider (%s, %s) and "
                                            "was left out.",
                                            body.name().c_str(), b->sliderGroupName.c_str(), b->sliderName.c_str());
                    continue;
                }
                VaMDBlendVEffects blend;
                blend.sliderGroupName = b->sliderGroupName;
                blend.sliderIndex = slider;
                blend.vectors.add({b->offset.x, b->offset.y, b->offset.z, index});
                set->effects.addBlend(blend);
            }
        }
    }
    for (int i = 0; i < model.bodyArray.count(); ++i) {
        const VaBody* target = model.bodyArray[i];
        if (!target) continue;
        auto it = weights.find(target->id());
        if (it == weights.end()) continue;
        VaMDFlexVEffects flex;
        flex.bodyName = underscored(firstBodyWithId(model, target->id())->name());
        vakw::storeAll(flex.weights, it->second);
        set->effects.addFlex(flex);
        weights.erase(it);
    }
    made = std::move(set);
    return true;
}

void addVerticesFrom(VaModelData& data, const VaModel& model, const VaBody& body, const VertexTable& table)
{
    std::unique_ptr<VaMDVertices> set;
    makeVerticesFrom(data, model, body, table, false, set);
    data.vertexSets.add(set.release());
}

// The run starts of a group that took every element of a list (those of
// at least least vertices), a long list's on a few threads: each piece
// counts its runs and vertices, then writes its starts after those of the
// pieces before.
void takenRunStarts(VaMDIndexList& runs, const std::vector<VertexTable::Element>& e, int least)
{
    const std::size_t piece = 65536, pieces = (e.size() + piece - 1) / piece;
    if (pieces < 2) {
        runs.start.reserve(e.size() + 1);
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].count >= least) runs.start.push_back(runs.start.back() + e[i].count);
        return;
    }
    const unsigned threads = VtThreadsAtMost(4);
    struct Counted {
        std::size_t runs = 0;
        std::int64_t vertices = 0;
    };
    std::vector<Counted> before(pieces + 1);
    VtForEachInParallel(pieces, threads, [&](std::size_t k) {
        Counted& c = before[k + 1];
        for (std::size_t i = k * piece; i < std::min(e.size(), (k + 1) * piece); ++i)
            if (e[i].count >= least) {
                ++c.runs;
                c.vertices += e[i].count;
            }
    });
    for (std::size_t k = 0; k < pieces; ++k) {
        before[k + 1].runs += before[k].runs;
        before[k + 1].vertices += before[k].vertices;
    }
    runs.start.resize(before[pieces].runs + 1);
    VtForEachInParallel(pieces, threads, [&](std::size_t k) {
        std::size_t at = before[k].runs;
        std::int64_t vertices = before[k].vertices;
        for (std::size_t i = k * piece; i < std::min(e.size(), (k + 1) * piece); ++i)
            if (e[i].count >= least) runs.start[++at] = vertices += e[i].count;
    });
}

// The geometry of a body and its table; false (with an error) when the
// model lacks a material of its elements. quiet: on a thread, so false
// without an error and before the table is touched.
bool makeGeometryFrom(const VaModel& model, const VaBody& b, VertexTable* table, bool quiet,
                      std::unique_ptr<VaMDGeometry>& made)
{
    std::unique_ptr<VaMDGeometry> g(new VaMDGeometry);
    g->bodyName = underscored(b.name());
    if (table) g->verticesName = VaVerticesSetName(g->bodyName);

    // A body without a table has no textured elements.
    static const BodyTextures noTextures;
    const BodyTextures& textures = table ? table->textures : noTextures;
    const TextureNumbers &tpIndex = textures.polygons, &tmIndex = textures.strips;
    vakw::storeAll(g->textureCoordinates, textures.table.coords);

    // The elements as the table noted them: a body without a table has none.
    static const std::vector<VertexTable::Element> none;
    auto noted = [&](VertexTable::List l) -> const std::vector<VertexTable::Element>& {
        return table ? table->listElements(l) : none;
    };
    const VertexTable::List lists[] = {VertexTable::polygonList, VertexTable::texturedPolygonList,
                                       VertexTable::stripList, VertexTable::texturedStripList, VertexTable::lineList};

    // Material ids in first-use order over the lists.
    std::vector<int> ids;
    auto use = [&](int id) {
        for (int x : ids)
            if (x == id) return;
        ids.push_back(id);
    };
    for (int i = 0; i < listCount(b.bones(), b.numBones()); ++i) use(b.bones()[i]->materialId);
    for (VertexTable::List l : lists) {
        int last = 0;
        for (std::size_t i = 0; i < noted(l).size(); ++i) {
            int id = noted(l)[i].materialId;
            if (i == 0 || id != last) use(id);
            last = id;
        }
    }

    // One group takes every element: its runs are sized once.
    auto reserve = [&](auto& runs, VertexTable::List l) {
        if (ids.size() != 1 || !table) return;
        runs.elements.reserve(table->listSize(l));
        runs.start.reserve(noted(l).size() + 1);
    };

    if (quiet)
        for (int id : ids)
            if (!model.findMaterialById(id)) return false;
    for (int id : ids) {
        const VaMaterial* mat = model.findMaterialById(id);
        if (!mat) {
            VtGlobalErrorF("Body \"%s\" has elements with material id %d, which the model does not hold.",
                                  b.name().c_str(), id);
            return false;
        }
        // Filled in place: the runs are the bulk of the model.
        std::unique_ptr<VaMDMaterialGroup> group(new VaMDMaterialGroup);
        VaMDMaterialGroup& mg = *group;
        g->materialGroups.add(group.release());
        // A text of its own: the material's is shared by every body's group,
        // and a shared text's count is not for threads.
        if (!mat->name().isNull()) mg.materialName = VtStr(mat->name().c_str());
        for (int i = 0; i < listCount(b.bones(), b.numBones()); ++i)
            if (b.bones()[i]->materialId == id) mg.bones.add({b.bones()[i]->first, b.bones()[i]->second});
        std::vector<VaMDTVertexIndex> trun;
        // The vertex numbers of the elements of a list, one after another;
        // strips of fewer than 3 vertices have no points in the table: the
        // reader would drop them as degenerate, so they are left out.
        auto eachElement = [&](VertexTable::List l, int least, auto visit) {
            const std::vector<VertexTable::Element>& e = noted(l);
            const int* v = e.empty() ? nullptr : table->listNumbers(l);
            for (std::size_t i = 0; i < e.size(); ++i) {
                if (e[i].count < least) continue;
                if (e[i].materialId == id) visit(int(i), v, e[i].count);
                v += e[i].count;
            }
        };
        // Plain runs: the group's elements next to each other go in at once;
        // a group of every element of the one list there is takes the
        // table's numbers over (the bulk of a large body's data).
        auto plainRuns = [&](VaMDIndexList& runs, VertexTable::List l, int least) {
            const std::vector<VertexTable::Element>& e = noted(l);
            if (ids.size() == 1 && !e.empty() && runs.elements.empty()) {
                runs.elements = table->takeListNumbers(l);
                if (!runs.elements.empty() || table->listSize(l) == 0) {
                    takenRunStarts(runs, e, least);
                    return;
                }
            }
            reserve(runs, l);
            const int* v = e.empty() ? nullptr : table->listNumbers(l);
            const int* kept = v;  // the group's numbers not yet in
            for (std::size_t i = 0; i < e.size(); ++i) {
                if (e[i].count < least) continue;
                if (e[i].materialId == id) {
                    runs.start.push_back(runs.start.back() + e[i].count);
                } else {
                    runs.elements.insert(runs.elements.end(), kept, v);
                    kept = v + e[i].count;
                }
                v += e[i].count;
            }
            runs.elements.insert(runs.elements.end(), kept, v);
        };
        plainRuns(mg.polygons, VertexTable::polygonList, 0);
        reserve(mg.texturedPolygons, VertexTable::texturedPolygonList);
        eachElement(VertexTable::texturedPolygonList, 0, [&](int i, const int* v, int n) {
            trun.clear();
            for (int k = 0; k < n; ++k) trun.push_back({v[k], k < tpIndex.count(i) ? tpIndex.of(i)[k] : 0});
            mg.texturedPolygons.addRun(trun.data(), n);
        });
        plainRuns(mg.triangleStrips, VertexTable::stripList, 3);
        eachElement(VertexTable::texturedStripList, 3, [&](int i, const int* v, int n) {
            if (tmIndex.count(i) == 0) {  // no coordinates: a plain strip
                mg.triangleStrips.addRun(v, n);
                return;
            }
            trun.clear();
            for (int k = 0; k < n; ++k) trun.push_back({v[k], tmIndex.of(i)[k]});
            mg.texturedTriangleStrips.addRun(trun.data(), n);
        });
        plainRuns(mg.lines, VertexTable::lineList, 0);
    }
    made = std::move(g);
    return true;
}

bool addGeometryFrom(VaModelData& data, const VaModel& model, const VaBody& b, VertexTable* table)
{
    std::unique_ptr<VaMDGeometry> g;
    if (!makeGeometryFrom(model, b, table, false, g)) return false;
    data.geometries.add(g.release());
    return true;
}

void addBodyFrom(VaModelData& data, const VaModel& model, const VaBody& b)
{
    VaMDBody kb;
    kb.name = underscored(b.name());
    kb.id = b.id();
    kb.noId = false;
    VtCoordSystem m;
    b.transformation(m);
    kb.coordinateSystem.fromTransformation(m);
    const VaBody* parent = b.parentId() != 0 ? model.body(b.parentId()) : nullptr;
    kb.parentName = parent ? underscored(parent->name()) : VtStr("GLOBAL");
    data.addBody(kb);
}

void addBodySubtree(VaModelData& data, const VaModel& model, const VaBody& b)
{
    addBodyFrom(data, model, b);
    for (int i = 0; i < b.numChildren(); ++i)
        if (b.childBody(i)) addBodySubtree(data, model, *b.childBody(i));
}

}  // namespace

// Below this many elements in all, a model's data is made on one thread
// unless the caller asks for threads.
static const long threadedElements = 1 << 14;

void VaModelData::fromModel(const VaModel& model, bool merge, unsigned threads)
{
    const bool threadsChosen = threads != 0;
    if (!threadsChosen) threads = VtThreadsAtMost(4);
    combineVertexNormals = model.combineVertexNormals;
    for (int i = 0; i < sliderGroups.count(); ++i) delete sliderGroups[i];
    sliderGroups.clear();
    VtListReadIterator<VaMDSliderGroup*> groups(model.sliderGroupList);
    while (!groups.atEnd()) addSliderGroup(**groups.next());
    lengthUnits = model.lengthUnitName;
    lengthScale = model.lengthUnitScale;
    angleUnits = model.angleUnitName;
    angleScale = model.angleUnitScale;
    for (int i = 1; i < model.bodyArray.count(); ++i) {
        const VaBody* b = model.bodyArray[i];
        if (b && b->id() != 0 && b->parentId() == 0) addBodySubtree(*this, model, *b);
    }
    VtListReadIterator<VaMaterial*> mats(model.materialList);
    while (!mats.atEnd()) {
        VaMDMaterial m;
        m.setFromMaterial(**mats.next());
        addMaterial(m);
    }
    std::vector<std::unique_ptr<VertexTable>> tables(model.bodyArray.count());
    std::vector<int> filled, large;
    long totalElements = 0;
    for (int i = 0; i < model.bodyArray.count(); ++i) {
        const VaBody* b = model.bodyArray[i];
        if (!b || !b->hasGeometry()) continue;
        tables[i] = std::make_unique<VertexTable>(merge);
        const int elements =
            b->numPolygons() + b->numTexturedPolygons() + b->numTMeshes() + b->numTexturedTMeshes() + b->numLines();
        totalElements += elements;
        (elements >= VertexTable::manyElements ? large : filled).push_back(i);
    }
    // A small model is made on the calling thread: starting threads would
    // cost more than they save.
    if (!threadsChosen && totalElements < threadedElements) threads = 1;
    // A large body is numbered on a few threads of its own, one after
    // another.
    for (int i : large) tables[i]->fill(*model.bodyArray[i], threads);
    // The bodies' tables are independent of each other.
    VtForEachInParallel(filled.size(), threads,
                        [&](std::size_t k) { tables[filled[k]]->fill(*model.bodyArray[filled[k]]); });
    // So are their vertex sets and geometries: on threads, each is made
    // unless it has something to say; the bodies then go in, in order,
    // those not made being made there as on one thread.
    std::vector<int> geometric;
    for (int i = 0; i < model.bodyArray.count(); ++i) {
        const VaBody* b = model.bodyArray[i];
        if (b && (tables[i] || b->numBones() != 0)) geometric.push_back(i);
    }
    const unsigned bodyThreads = geometric.size() > 1 ? threads : 1;
    std::vector<std::unique_ptr<VaMDVertices>> sets(tables.size());
    if (bodyThreads > 1)
        VtForEachInParallel(geometric.size(), bodyThreads, [&](std::size_t k) {
            const int i = geometric[k];
            if (tables[i]) makeVerticesFrom(*this, model, *model.bodyArray[i], *tables[i], true, sets[i]);
        });
    for (int i = 0; i < model.bodyArray.count(); ++i) {
        if (sets[i]) vertexSets.add(sets[i].release());
        else if (tables[i]) addVerticesFrom(*this, model, *model.bodyArray[i], *tables[i]);
    }
    std::vector<std::unique_ptr<VaMDGeometry>> made(tables.size());
    if (bodyThreads > 1)
        VtForEachInParallel(geometric.size(), bodyThreads, [&](std::size_t k) {
            const int i = geometric[k];
            if (makeGeometryFrom(model, *model.bodyArray[i], tables[i].get(), true, made[i])) tables[i].reset();
        });
    for (int i : geometric) {
        if (made[i]) {
            geometries.add(made[i].release());
            continue;
        }
        if (!addGeometryFrom(*this, model, *model.bodyArray[i], tables[i].get())) break;
        tables[i].reset();  // written into the data
    }
}

void VaModelData::addModelBody(const VaModel& model, int bodyIndex, bool merge)
{
    const VaBody* b = model.body(bodyIndex);
    if (!b) return;
    addBodyFrom(*this, model, *b);
    VtList<VaMaterial*> used;
    model.collectBodyMaterials(used, bodyIndex);
    VtListReadIterator<VaMaterial*> it(used);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (m && !findMaterial(m->name())) addModelMaterial(*m);
    }
    if (b->hasGeometry()) {
        VertexTable table(merge);
        table.fill(*b);
        addVerticesFrom(*this, model, *b, table);
        addGeometryFrom(*this, model, *b, &table);
    } else {
        addGeometryFrom(*this, model, *b, nullptr);
    }
}

// ================================================================ VaModel hooks

void VaKeywordModelRead(VaModel& model, std::istream& is, const VtStr& directory, const VtStr& fileName)
{
    // The file itself is on the include path of its own includes.
    bool entered = !fileName.isNull() && vakw::enterFile(fileName);
    if (!fileName.isNull() && !entered) return;
    VaModelData data;
    data.read(is, directory, fileName, true);
    if (entered) vakw::leaveFile();
    if (vtMessages.topIsError()) return;
    data.toModel(model);
}

void VaKeywordModelSave(const VaModel& model, const char* path)
{
    VaModelData data;
    data.fromModel(model, true);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to convert to vek format v2.0.");
        return;
    }
    data.save(path);
}

void VaInstallKeywordModelIO()
{
    vaKeywordModelIO.read = VaKeywordModelRead;
    vaKeywordModelIO.save = VaKeywordModelSave;
}

