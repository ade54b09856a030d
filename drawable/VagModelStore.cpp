// Model data from a drawable model, and drawable-model files; see
// VagModel.h. Both writers store the rest pose.
#include "drawable/VagModel.h"

#include "geometry/VtEuler.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <map>
#include <utility>

// Turns the drawable model into plain model data or keyword data, writes the latter to a stream or
// file, and reads model files back in. Both conversions walk the body tree from the reference
// body's children, parents before children, and put each body back into its rest pose before
// reading its vertices, so storing changes the pose of the live model. In keyword data, records
// find each other by name, so names pass through the same replacement of spaces wherever they are
// written. Loading picks a reader by the header's version and reports failure through the shared
// message list, not a return value.
VtStr VagCleanName(const VtStr& name)
{
    // A null name stays null, so callers can still tell it from a real one. Otherwise "left upper
    // arm" becomes "left_upper_arm".
    if (name.isNull()) return name;
    VtStr s(name.c_str());
    s.replaceAll(" ", "_");
    return s;
}

namespace {

int materialIdOf(const Vag_BodyElement* e)
{
    // Material 0 stands in for an element that has none.
    return e && e->material ? e->material->id() : 0;
}

void convertVertices(VtDArray<VaVertex>& out, const std::vector<VagVertex*>& in)
{
    out.clear();
    for (const VagVertex* v : in) {
        VaVertex m;
        VagVertex::toVaVertex(m, *v, -2, -2, -1, -1, nullptr, nullptr);
        out.add(m);
    }
}

}  // namespace

void VagModel::storeToModel(VaModel& out)
{
    out.combineVertexNormals = combineNormalsFlag;
    out.addReferenceBody();
    for (const VagMaterial* m : materials) {
        if (!m) continue;
        VaMaterial vm;
        m->toModelMaterial(vm);
        out.addMaterial(vm);
    }
    // The slider groups go along: without them the model's blend effects
    // would name groups it does not hold.
    for (const VagSliderGroup* g : sliderGroups) {
        // A null group still adds an empty record, so the groups after it keep their positions in
        // the list. The record is not freed here, as the list holds the pointer.
        auto* r = new VaMDSliderGroup;
        if (g) g->toModelData(*r);
        out.sliderGroupList.append(r);
    }
    for (const VagLight* l : lights) out.addLight(*l);
    for (const VaLightingModel* l : lightingModels) out.addLightingModel(*l);
    if (!bodies.empty() && bodies[0]) storeBodies(out, bodies[0]);
}

void VagModel::storeBodies(VaModel& out, VagBody* parent)
{
    for (VagBody* b : parent->children) {
        VaBodyObj obj;
        b->copyTo(obj);
        // Inserted before its geometry and its children are added, since those refer to it by id.
        out.insertBody(obj);
        b->restoreRestPose();
        const int id = b->id();
        for (int i = 0; i < b->elementCount; ++i) {
            const Vag_BodyElement* e = b->elements[size_t(i)];
            if (!e) continue;
            if (e->type == VagPolygonType || e->type == VagTexturedPolygonType) {
                const auto* p = static_cast<const VagPolygon*>(e);
                VaTexturedPolygon tp;
                // The base reference lets plain and textured polygons share the filling code. The
                // plain kind is then added through the base, the textured one as the whole object
                // with its coordinates. Strips below work the same way.
                VaPolygon& vp = tp;
                vp.setBodyId(id);
                vp.setMaterialId(materialIdOf(e));
                vp.flag = p->facesViewer;
                convertVertices(vp.vertexArray, p->verts);
                vp.numVertices = vp.vertexArray.count();
                if (e->type == VagPolygonType) {
                    out.addPolygon(id, vp);
                } else {
                    for (const VaTextureCoords& c : static_cast<const VagTexturedPolygon*>(e)->coords)
                        tp.textureCoords.add(c);
                    out.addTexturedPolygon(id, tp);
                }
            } else if (e->type == VagTMeshType || e->type == VagTexturedTMeshType) {
                const auto* m = static_cast<const VagTMesh*>(e);
                VaTexturedTMesh tm;
                VaTMesh& vm = tm;
                vm.bodyId = id;
                vm.setMaterialId(materialIdOf(e));
                convertVertices(vm.vertexArray, m->verts);
                for (int f : m->swapFlags) vm.swapFlags.add(f);
                if (e->type == VagTMeshType) {
                    out.addTMesh(id, vm);
                } else {
                    VtDArray<VaTextureCoords> coords;
                    for (const VaTextureCoords& c : static_cast<const VagTexturedTMesh*>(e)->coords) coords.add(c);
                    tm.setTextureCoords(coords);
                    out.addTexturedTMesh(id, tm);
                }
            }
        }
        // Bones come from their own list; the element loop above handles only polygons and strips.
        for (const auto& bone : b->bones) {
            VaBone vb;
            vb.setBodyId(id);
            vb.setMaterialId(bone->material ? bone->material->id() : 0);
            vb.setFirstPoint(bone->first);
            vb.setSecondPoint(bone->second);
            out.addBone(vb);
        }
        storeBodies(out, b);
    }
}

// ---------------------------------------------------------------- keyword data

void VagModel::toModelData(VaModelData& data, bool bodiesOnly)
{
    data.combineVertexNormals = combineNormalsFlag;
    // Lengths and angles are written as they are stored, with a scale of 1. The angles come from
    // the Euler conversion in writeBodyData and are in radians.
    data.lengthUnits = "INCHES";
    data.lengthScale = 1;
    data.angleUnits = "RADIANS";
    data.angleScale = 1;
    // With bodies only, the output holds the body records alone: no materials, slider groups,
    // vertices or geometry.
    if (!bodiesOnly) {
        for (const VagMaterial* m : materials) {
            if (!m) continue;
            VaMDMaterial r;
            m->toKeywordMaterial(r);
            // The entry is cleaned as its groups are, so the two still match.
            r.name = VagCleanName(r.name);
            data.addMaterial(r);
        }
        for (const VagSliderGroup* g : sliderGroups) {
            VaMDSliderGroup r;
            if (g) g->toModelData(r);
            data.addSliderGroup(r);
        }
    }
    if (!bodies.empty() && bodies[0])
        for (VagBody* c : bodies[0]->children) writeBodyData(data, c, bodiesOnly);
}

void VagModel::writeBodyData(VaModelData& data, VagBody* b, bool bodiesOnly)
{
    VaMDBody r;
    r.name = VagCleanName(b->name());
    r.id = b->id();
    r.noId = false;
    // A body directly under the reference body names GLOBAL as its parent, because the reference
    // body gets no record of its own. Other parents are cleaned like the body names, so the two
    // match.
    r.parentName = b->parentBody && b->parentBody->id() != 0 ? VagCleanName(b->parentBody->name()) : VtStr("GLOBAL");
    const VtCoordSystem& t = b->restTransform;
    r.coordinateSystem.translation = VtPoint(t.m[3][0], t.m[3][1], t.m[3][2]);
    const int order[3] = {3, 2, 1};
    float angles[3] = {0, 0, 0};
    VtMatrix3ToEulerAngles(angles, order, VtMatrix3(t));
    r.coordinateSystem.setRotation(angles);
    // The angles mean something only together with the order they were extracted in, so any order
    // already in the record is replaced by that one.
    r.coordinateSystem.rotationOrder.clear();
    for (int a : order) r.coordinateSystem.rotationOrder.add(a);
    data.addBody(r);
    if (!bodiesOnly) writeVertexData(data, b, VagCleanName(b->name()));
    for (VagBody* c : b->children) writeBodyData(data, c, bodiesOnly);
}

namespace {

int indexOf(const std::map<const VagVertex*, int>& index, const VagVertex* v)
{
    // Indices in the keyword data start at 1, which leaves 0 free to mean that the vertex is not
    // in the body's set.
    auto it = index.find(v);
    return it == index.end() ? 0 : it->second;
}

}  // namespace

void VagModel::writeBodiesVertexData(const std::vector<VagBody*>& list, VaModelData& data)
{
    // Writes vertices and geometry for just the listed bodies, without body records and without
    // going down to their children.
    for (VagBody* b : list)
        if (b) writeVertexData(data, b, VagCleanName(b->name()));
}

// Numbers the vertices first, because the flex weights, blend vectors and geometry that follow
// refer to them by that number. The name must already be cleaned, as it has to match the body's
// record.
void VagModel::writeVertexData(VaModelData& data, VagBody* b, const VtStr& name)
{
    b->restoreRestPose();
    VaMDVertices set;
    set.name = name + "_vertices";
    std::map<const VagVertex*, int> index;
    for (size_t i = 0; i < b->vertices.size(); ++i) {
        set.coordinates.add(b->vertices[i]->position());
        index[b->vertices[i]] = int(i) + 1;
    }
    // Flex partners in the order first met; never the reference body.
    VagBody* parent = b->parentBody;
    std::vector<VagBody*> partners;
    // Keeps a partner once, however many vertices flex with it. Flexing with the reference body is
    // left out here and so is not written.
    auto meet = [&](VagBody* p) {
        if (p && p->id() != 0 && std::find(partners.begin(), partners.end(), p) == partners.end())
            partners.push_back(p);
    };
    std::map<std::pair<VagSliderGroup*, int>, VaMDBlendVEffects> blends;
    std::vector<VaMDBlendVEffects> unbound;
    for (const VagVertex* v : b->vertices)
        for (const Vag_VertexEffect* e : v->effects) {
            if (e->kind == VaFlexEffectKind) meet(parent);
            else if (e->kind == VaFlex2EffectKind) meet(body(static_cast<const VagVertexFlex2Effect*>(e)->otherBodyId));
        }
    // Gathers one record per partner. Weights toward the parent may come from either flex kind,
    // and both end up in the same record.
    for (VagBody* p : partners) {
        VaMDFlexVEffects flex;
        flex.bodyName = VagCleanName(p->name());
        for (const VagVertex* v : b->vertices)
            for (const Vag_VertexEffect* e : v->effects) {
                float w;
                if (e->kind == VaFlexEffectKind && p == parent) w = static_cast<const VagVertexFlexEffect*>(e)->weight;
                else if (e->kind == VaFlex2EffectKind &&
                         static_cast<const VagVertexFlex2Effect*>(e)->otherBodyId == p->id())
                    w = static_cast<const VagVertexFlex2Effect*>(e)->weight;
                else continue;
                flex.weights.add({w, indexOf(index, v)});
            }
        if (flex.weights.count() > 0) set.effects.addFlex(flex);
    }
    for (const VagVertex* v : b->vertices)
        for (const Vag_VertexEffect* e : v->effects) {
            if (e->kind != VaBlendEffectKind) continue;
            const auto* be = static_cast<const VagVertexBlendEffect*>(e);
            const VaMDBlendVEffects::Vector d{be->offset.x, be->offset.y, be->offset.z, indexOf(index, v)};
            // The data names a slider by its place in the group's sorted order, not by the index
            // held in the effect. No group gives -1, which sends the effect to the unbound
            // records.
            const int position = be->group ? be->group->sortedPositionOf(be->sliderIndex) : -1;
            if (be->group && position >= 0) {
                VaMDBlendVEffects& r = blends[std::make_pair(be->group, be->sliderIndex)];
                r.sliderGroupName = be->group->name;
                r.sliderIndex = position;
                r.vectors.add(d);
            } else {
                // Unbound effects keep the group and slider they were read with.
                VaMDBlendVEffects r;
                r.sliderGroupName = be->groupName;
                r.sliderIndex = be->sortedPosition;
                r.vectors.add(d);
                unbound.push_back(r);
            }
        }
    // Follows the model's own order of groups and sliders. The map is keyed by pointer, so walking
    // it directly could change the output order from run to run.
    for (VagSliderGroup* g : sliderGroups)
        for (int k = 0; g && k < g->numSliders(); ++k) {
            auto it = blends.find(std::make_pair(g, k));
            if (it != blends.end() && it->second.vectors.count() > 0) set.effects.addBlend(it->second);
        }
    for (const VaMDBlendVEffects& r : unbound) set.effects.addBlend(r);
    const bool haveSet = set.coordinates.count() > 0;
    // A body without vertices gets no set, and its geometry then names none; it may still have
    // bones to write.
    if (haveSet) data.addVertices(set);

    VaMDGeometry g;
    g.bodyName = name;
    if (haveSet) g.verticesName = set.name;
    std::map<std::pair<float, float>, int> texIndex;
    // Stores a coordinate pair once and returns its number, counted from 1. Pairs A, B, A give 1,
    // 2, 1. Only exactly equal values are shared.
    auto texOf = [&](const VaTextureCoords& c) {
        auto key = std::make_pair(c.s, c.t);
        auto it = texIndex.find(key);
        if (it != texIndex.end()) return it->second;
        g.textureCoordinates.add(c);
        texIndex[key] = g.textureCoordinates.count();
        return g.textureCoordinates.count();
    };
    // Collected before the material groups, so the numbering follows the element order and not the
    // order of the materials.
    std::map<const Vag_BodyElement*, std::vector<int>> elementTex;
    for (int i = 0; i < b->elementCount; ++i) {
        const Vag_BodyElement* e = b->elements[size_t(i)];
        const std::vector<VaTextureCoords>* coords = nullptr;
        if (e && e->type == VagTexturedPolygonType) coords = &static_cast<const VagTexturedPolygon*>(e)->coords;
        if (e && e->type == VagTexturedTMeshType) coords = &static_cast<const VagTexturedTMesh*>(e)->coords;
        if (coords)
            for (const VaTextureCoords& c : *coords) elementTex[e].push_back(texOf(c));
    }
    std::vector<VagMaterial*> used;
    b->collectMaterials(used);
    for (VagMaterial* m : used) {
        // Groups refer to their material by name, so geometry without one cannot be placed in any
        // group; it is reported and left out.
        if (!m) {
            VtGlobalWarningF("Body \"%s\" has geometry without a material; it was not written.",
                             b->name().isNull() ? "" : b->name().c_str());
            continue;
        }
        VaMDMaterialGroup mg;
        mg.materialName = VagCleanName(m->name);
        for (const auto& bone : b->bones)
            if (bone->material == m) mg.bones.add({bone->first, bone->second});
        for (int i = 0; i < b->elementCount; ++i) {
            const Vag_BodyElement* e = b->elements[size_t(i)];
            if (!e || e->material != m) continue;
            const auto* ve = static_cast<const Vag_VertexElement*>(e);
            std::vector<int> run;
            std::vector<VaMDTVertexIndex> trun;
            switch (e->type) {
            case VagPolygonType:
            case VagTMeshType:
                for (const VagVertex* v : ve->verts) run.push_back(indexOf(index, v));
                (e->type == VagPolygonType ? mg.polygons : mg.triangleStrips).addRun(run.data(), int(run.size()));
                break;
            case VagTexturedPolygonType:
            case VagTexturedTMeshType: {
                const std::vector<int>& t = elementTex[e];
                // A vertex beyond the end of the coordinate list gets texture index 0, so the run
                // still has one entry per vertex.
                for (size_t k = 0; k < ve->verts.size(); ++k)
                    trun.push_back({indexOf(index, ve->verts[k]), k < t.size() ? t[k] : 0});
                (e->type == VagTexturedPolygonType ? mg.texturedPolygons : mg.texturedTriangleStrips)
                    .addRun(trun.data(), int(trun.size()));
                break;
            }
            default: break;
            }
        }
        // Empty groups are dropped, and a body left with no group writes no geometry record,
        // although its vertex set has already been added.
        if (mg.numElements() > 0) g.addMaterialGroup(mg);
    }
    if (g.materialGroups.count() > 0) data.addGeometry(g);
}

// ---------------------------------------------------------------- files

void VagModel::write(std::ostream& os)
{
    VaModelData data;
    toModelData(data, false);
    data.write(os);
}

void VagModel::save(const char* path)
{
    // Checked before opening, since opening a file for writing may empty it. Callers learn of a
    // failure from the message list.
    if (!VtCheckWritable(path, &vtMessages)) return;
    VtCompOFStream os;
    os.open(path, &vtMessages);
    if (os.fail()) {
        VtGlobalErrorF("Unable to save file \"%s\".", path);
        return;
    }
    write(os);
    os.close();
}

void VagModel::loadFromStream(std::istream& is, const VtStr& directory, const VtStr& path)
{
    float version = 0;
    if (!VaReadModelHeader(is, &version)) {
        VtGlobalErrorF("File is not a valid %s.", vaModelFileHeaderText);
        return;
    }
    // Remembers the newest message, so that only an error posted during this read stops the model
    // from being loaded, not one left from earlier.
    VtMessage* before = vtMessages.top();
    // Versions below 2 go through the older reader and a VaModel; from 2 on the keyword data is
    // read. The version is handed over by hand because the header has already been consumed.
    if (version < 2) {
        VaModel model;
        model.version = version;
        model.readVersion1(is);
        if (!(vtMessages.top() != before && vtMessages.topIsError())) loadFromModel(model);
    } else {
        VaModelData data;
        data.read(is, directory, path, true);
        if (!(vtMessages.top() != before && vtMessages.topIsError())) loadFromModelData(data);
    }
}

void VagModel::load(const char* path)
{
    VtMessage* before = vtMessages.top();
    VtCompIFStream is;
    is.open(path, &vtMessages);
    // Opening can fail with an error message or with just a failed stream; the second case gets
    // its message below. Either way the model in memory is left as it was.
    if (vtMessages.top() != before && vtMessages.topIsError()) return;
    if (is.fail()) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return;
    }
    VtStr dir = VtPathDirName(VtStr(path));
    // A bare file name has no directory part, so the current directory is used.
    if (dir.isNull()) dir = ".";
    loadFromStream(is, dir, VtStr(path));
    // Any new error on top at this point adds one that names the file and empties the model, so a
    // failed read does not leave a partly filled one. What the model held before is lost too.
    if (vtMessages.top() != before && vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to read \"%s\".", path);
        clear();
    }
    is.close();
}
