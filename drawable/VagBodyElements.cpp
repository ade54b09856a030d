// Body element array, element lists, transparency, body-wide material
// settings and element and vertex maintenance; see VagBody.h.
#include "drawable/VagBody.h"

#include "drawable/VagMaterial.h"
#include "drawable/VagModel.h"
#include "drawable/VagTextureRegion.h"
#include "drawing/VgTexture.h"

#include <algorithm>
#include <map>

// ---------------------------------------------------------------- refresh

bool VagRenderDataRefresh::request(VagBody* body)
{
    // Returning true tells rebuildRenderData to stop, as the body is now queued. The set holds a
    // body once, however many requests it makes, so it is rebuilt once at the end.
    if (deferred) {
        pending.insert(body);
        return true;
    }
    ++tally[body];
    return false;
}

void VagRenderDataRefresh::setDeferred(bool on)
{
    // The flag has to be cleared before the loop: rebuildRenderData calls request again and would
    // otherwise just queue the body a second time. Swapping the queue out first leaves pending
    // empty while the rebuilds run.
    deferred = on;
    if (on) return;
    std::set<VagBody*> bodies;
    bodies.swap(pending);
    for (VagBody* b : bodies) b->rebuildRenderData(*this);
}

int VagRenderDataRefresh::refreshCount(const VagBody* body) const
{
    // Counts only the rebuilds that were let through; a request that was deferred adds nothing
    // until it is carried out.
    auto it = tally.find(body);
    return it == tally.end() ? 0 : it->second;
}

void VagBody::rebuildRenderData(VagRenderDataRefresh& refresh)
{
    if (refresh.request(this)) return;
    ++numRenderRebuilds;
    // Old data is dropped first, so a body without elements ends up with none. The general build
    // runs only if buildAnimatedGeometry reports that it did not do the job.
    resetRenderData();
    if (elementCount > 0 && !buildAnimatedGeometry()) buildRenderData();
}

// ---------------------------------------------------------------- elements

Vag_BodyElement* VagBody::addElement(Vag_BodyElement* e)
{
    // Grows in blocks of 500 null slots, so the vector is usually longer than elementCount. Loops
    // must stop at elementCount and not at size(), unless trimElements has just run.
    if (elementCount >= int(elements.size())) elements.resize(elements.size() + 500, nullptr);
    // The body owns the element from here on, and deletes it in removeElement, removeElements or
    // deleteElements. It is not yet in the opaque or transparent list, nor in the render data;
    // splitElementLists brings both up to date.
    elements[size_t(elementCount++)] = e;
    boxValid = false;
    return e;
}

Vag_BodyElement* VagBody::addPolygon(const VaPolygon& p, VagMaterial* m, const VagSliderGroupList& groups)
{
    auto* e = new VagPolygon;
    // Elements are built against vertexTree, not the vertices list. The list is complete only
    // after the tree has been adopted, as separateTranslucentTexturedGeometry does once it has
    // added its polygons.
    e->buildFromModel(p, vertexTree, groups);
    e->material = m;
    return addElement(e);
}

Vag_BodyElement* VagBody::addTexturedPolygon(const VaTexturedPolygon& p, VagMaterial* m,
                                             const VagSliderGroupList& groups)
{
    auto* e = new VagTexturedPolygon;
    e->buildFromModel(p, vertexTree, groups);
    e->material = m;
    return addElement(e);
}

Vag_BodyElement* VagBody::addFlexiblePolygon(const VaFlexiblePolygon& p, VagMaterial* m,
                                             const VagSliderGroupList& groups)
{
    // Flexible polygons share the plain polygon class; only the build call differs.
    auto* e = new VagPolygon;
    e->buildFromFlexibleModel(p, vertexTree, groups);
    e->material = m;
    return addElement(e);
}

Vag_BodyElement* VagBody::addTMesh(const VaTMesh& t, VagMaterial* m, const VagSliderGroupList& groups)
{
    auto* e = new VagTMesh;
    e->buildFromModel(t, vertexTree, groups);
    e->material = m;
    return addElement(e);
}

Vag_BodyElement* VagBody::addTexturedTMesh(const VaTexturedTMesh& t, VagMaterial* m,
                                           const VagSliderGroupList& groups)
{
    auto* e = new VagTexturedTMesh;
    e->buildFromModel(t, vertexTree, groups);
    e->material = m;
    return addElement(e);
}

namespace {

// Fills the gap with the last entry, so removal moves just one pointer but changes the order:
// taking B out of A, B, C, D leaves A, D, C.
bool takeOut(std::vector<Vag_BodyElement*>& list, Vag_BodyElement* e)
{
    auto it = std::find(list.begin(), list.end(), e);
    if (it == list.end()) return false;
    *it = list.back();
    list.pop_back();
    return true;
}

}  // namespace

bool VagBody::removeElement(Vag_BodyElement* e)
{
    // Taken out of the lists before the delete so that neither keeps a dangling pointer. An
    // element is in one list at most, so the second search runs only if the first fails.
    if (!takeOut(transparentList, e)) takeOut(opaqueList, e);
    for (int i = 0; i < elementCount; ++i) {
        if (elements[size_t(i)] != e) continue;
        delete e;
        // The last element moves into the freed slot, so its index changes and the array order is
        // not kept. A caller looping by index must allow for that. The element's vertices stay
        // until removeUnusedVertices.
        elements[size_t(i)] = elements[size_t(elementCount - 1)];
        elements[size_t(elementCount - 1)] = nullptr;
        --elementCount;
        boxValid = false;
        return true;
    }
    return false;
}

void VagBody::trimElements()
{
    if (int(elements.size()) != elementCount) elements.resize(size_t(elementCount));
}

void VagFilterElementList(std::vector<Vag_BodyElement*>& list, int& count, const std::vector<Vag_BodyElement*>& remove)
{
    // Survivors keep their order: nothing may depend on where the heap put
    // the elements.
    const std::set<Vag_BodyElement*> gone(remove.begin(), remove.end());
    // Compacts in place, which works because out never passes i. Removing B from A, B, C, D leaves
    // A, C, D and a null, with count 3. The vector keeps its length, and callers that want it
    // shorter resize it themselves.
    int out = 0;
    for (int i = 0; i < count && i < int(list.size()); ++i)
        if (!gone.count(list[size_t(i)])) list[size_t(out++)] = list[size_t(i)];
    for (int i = out; i < count && i < int(list.size()); ++i) list[size_t(i)] = nullptr;
    count = out;
}

bool VagBody::removeElements(const std::vector<Vag_BodyElement*>& list)
{
    // All three lists are filtered before anything is deleted, so none is left holding a dead
    // pointer.
    VagFilterElementList(elements, elementCount, list);
    int n = int(transparentList.size());
    VagFilterElementList(transparentList, n, list);
    transparentList.resize(size_t(n));
    n = int(opaqueList.size());
    VagFilterElementList(opaqueList, n, list);
    opaqueList.resize(size_t(n));
    // The set guards against deleting an element twice if the list repeats it. Every entry is
    // deleted even if this body does not hold it, so callers must pass only its own elements.
    std::set<Vag_BodyElement*> once(list.begin(), list.end());
    for (Vag_BodyElement* e : once) delete e;
    boxValid = false;
    return true;
}

void VagBody::removeUnusedVertices()
{
    trimElements();
    // The marks are kept apart from the normals, which stay intact.
    std::set<const VagVertex*> used;
    for (int i = 0; i < elementCount; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        // Bone elements are passed over before the cast, which is meant only for elements that
        // carry a vertex list.
        if (!e || e->type == VagBoneType) continue;
        for (const VagVertex* v : static_cast<Vag_VertexElement*>(e)->verts) used.insert(v);
    }
    std::vector<VagBody_EffectVertex> keptRecords;
    // Effect records point at vertices, so those whose vertex is about to be deleted have to go as
    // well.
    for (const VagBody_EffectVertex& r : effectVertices)
        if (used.count(r.vertex)) keptRecords.push_back(r);
    effectVertices.swap(keptRecords);
    std::vector<VagVertex*> kept;
    for (VagVertex* v : vertices) {
        if (used.count(v)) kept.push_back(v);
        else delete v;
    }
    vertices.swap(kept);
    // Normals are gathered again only if this body computes them; otherwise they are left as they
    // are.
    if (normalsComputed) {
        accumulateVertexNormals();
        normalizeVertexNormals();
    }
}

void VagConvertElementVertices(VtDArray<VaVertex>& out, const std::vector<VagVertex*>& in, int sourceId, int targetId,
                               int sourceParent, int targetParent, const VtArray<int>* map, VagSliderGroupList& groups)
{
    // The output is emptied and filled in input order, so texture coordinates or flags held per
    // corner still match by index. The same groups object goes to every vertex, and adoptElement
    // then hands it to the add call.
    out.clear();
    for (const VagVertex* v : in) {
        VaVertex m;
        VagVertex::toVaVertex(m, *v, sourceId, targetId, sourceParent, targetParent, map, &groups);
        out.add(m);
    }
}

void VagConvertMeshVertices(VtDArray<VaVertex>& out, const std::vector<VagVertex*>& in, int sourceId, int targetId,
                            int sourceParent, int targetParent, const VtArray<int>* map, VagSliderGroupList& groups)
{
    // The records there are kept; toVaVertex replaces their position and
    // effects.
    out.setCount(int(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        VagVertex::toVaVertex(out[int(i)], *in[i], sourceId, targetId, sourceParent, targetParent, map, &groups);
}

void VagCopyMeshCornerFlags(VtDArray<int>& out, const VagTMesh& mesh)
{
    out.clear();
    for (int f : mesh.swapFlags) out.add(f);
}

// Copies an element by turning it into a model record and passing that to the matching add method,
// with vertices converted from the source body's ids to this body's. The source element is neither
// changed nor deleted. The result is null for a null element or a type other than the four handled
// here.
Vag_BodyElement* VagBody::adoptElement(Vag_BodyElement* e, int sourceId, int sourceParentId, const VtArray<int>* map)
{
    if (!e) return nullptr;
    // An element without a material is written with material id 0.
    const int materialId = e->material ? e->material->id() : 0;
    // Has to be filled by the vertex conversion before the add call reads it.
    VagSliderGroupList groups;
    Vag_BodyElement* added = nullptr;
    if (e->type == VagPolygonType || e->type == VagTexturedPolygonType) {
        const auto* p = static_cast<const VagPolygon*>(e);
        if (e->type == VagPolygonType) {
            VaPolygon m;
            m.setBodyId(id());
            m.setMaterialId(materialId);
            VagConvertElementVertices(m.vertexArray, p->verts, sourceId, id(), sourceParentId, parentId(), map, groups);
            m.numVertices = m.vertexArray.count();
            added = addPolygon(m, e->material, groups);
        } else {
            const auto* tp = static_cast<const VagTexturedPolygon*>(e);
            VaTexturedPolygon m;
            m.setBodyId(id());
            m.setMaterialId(materialId);
            m.flag = tp->facesViewer;
            VagConvertElementVertices(m.vertexArray, p->verts, sourceId, id(), sourceParentId, parentId(), map, groups);
            m.numVertices = m.vertexArray.count();
            for (const VaTextureCoords& c : tp->coords) m.textureCoords.add(c);
            added = addTexturedPolygon(m, e->material, groups);
            // The model record is not given the translucent flag, so it is copied across by hand.
            static_cast<VagTexturedPolygon*>(added)->translucent = tp->translucent;
        }
    } else if (e->type == VagTMeshType || e->type == VagTexturedTMeshType) {
        const auto* t = static_cast<const VagTMesh*>(e);
        if (e->type == VagTMeshType) {
            VaTMesh m;
            m.bodyId = id();
            m.setMaterialId(materialId);
            VagConvertMeshVertices(m.vertexArray, t->verts, sourceId, id(), sourceParentId, parentId(), map, groups);
            VagCopyMeshCornerFlags(m.swapFlags, *t);
            added = addTMesh(m, e->material, groups);
        } else {
            const auto* tt = static_cast<const VagTexturedTMesh*>(e);
            VaTexturedTMesh m;
            m.bodyId = id();
            m.setMaterialId(materialId);
            VagConvertMeshVertices(m.vertexArray, t->verts, sourceId, id(), sourceParentId, parentId(), map, groups);
            VagCopyMeshCornerFlags(m.swapFlags, *t);
            VtDArray<VaTextureCoords> coords;
            for (const VaTextureCoords& c : tt->coords) coords.add(c);
            m.setTextureCoords(coords);
            added = addTexturedTMesh(m, e->material, groups);
            static_cast<VagTexturedTMesh*>(added)->translucent = tt->translucent;
        }
    }
    return added;
}

void VagBody::adoptVertices(VagVertexTree& tree)
{
    // A vertex must not enter the list twice, because deleteElements deletes every entry. Clearing
    // the tree afterwards leaves the body's list as the single holder.
    const std::set<VagVertex*> present(vertices.begin(), vertices.end());
    for (VagVertex* v : tree)
        if (!present.count(v)) vertices.push_back(v);
    tree.clear();
    trimElements();
    // Adopted vertices may carry effects, so the records and the flexiblyDeformed flag are worked
    // out again.
    rebuildEffectVertices();
}

void VagBody::rebuildEffectVertices()
{
    flexiblyDeformed = false;
    effectVertices.clear();
    for (VagVertex* v : vertices) {
        if (!v->hasEffects()) continue;
        // Stores the vertex's position and normal as they are at this moment. That is why
        // resetEffectVertices calls resetAllToRest first.
        effectVertices.push_back({v->position(), v->normal, v});
        // The flag is settled by the first matching effect, but the loop goes on because the
        // remaining vertices still need their records.
        if (flexiblyDeformed) continue;
        for (const Vag_VertexEffect* e : v->effects)
            if (e->kind == VaFlexEffectKind || e->kind == VaFlex2EffectKind || e->kind == VaBlendEffectKind) {
                flexiblyDeformed = true;
                break;
            }
    }
}

void VagBody::resetEffectVertices()
{
    resetAllToRest();
    rebuildEffectVertices();
}

void VagBody::deleteElements()
{
    trimElements();
    for (int i = 0; i < elementCount; ++i) delete elements[size_t(i)];
    elements.clear();
    elementCount = 0;
    transparentList.clear();
    opaqueList.clear();
    // A vertex can be both in the tree and in the list. Deleting the tree's vertices only where
    // the list lacks them, and then the whole list, frees each one once.
    const std::set<VagVertex*> owned(vertices.begin(), vertices.end());
    for (VagVertex* v : vertexTree)
        if (!owned.count(v)) delete v;
    vertexTree.clear();
    for (VagVertex* v : vertices) delete v;
    vertices.clear();
    // With no vertices left, this just clears the effect records and flexiblyDeformed.
    rebuildEffectVertices();
    boxValid = false;
}


// ---------------------------------------------------------------- lists

void VagBody::refreshTransparencyLists()
{
    // A local refresh object keeps this rebuild out of any caller's tally or queue.
    VagRenderDataRefresh refresh;
    splitElementLists(refresh);
}

namespace {

bool isTexturedTranslucent(const Vag_BodyElement* e)
{
    if (e->type == VagTexturedPolygonType) return static_cast<const VagTexturedPolygon*>(e)->translucent != 0;
    if (e->type == VagTexturedTMeshType) return static_cast<const VagTexturedTMesh*>(e)->translucent != 0;
    return false;
}

}  // namespace

void VagBody::splitElementLists(VagRenderDataRefresh& refresh)
{
    transparentList.clear();
    opaqueList.clear();
    for (int i = 0; i < elementCount; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        if (!e) continue;
        // In flat colour the material's transparency does not matter, so everything goes in one
        // list and the draw code judges the colour's alpha by itself.
        if (!useMaterials) {
            opaqueList.push_back(e);
            continue;
        }
        const VagMaterial* m = materialOverride ? materialOverride : e->material;
        if (!m || !m->transparent) {
            opaqueList.push_back(e);
            continue;
        }
        // Goes false when the material should use its own alpha but has no alpha attribute. The
        // element is then judged by its texture alone.
        bool haveAlpha = true;
        float a = 1;
        if (m->useOwnAlpha) {
            const Va_MatAttr* attr = m->findAttr(VaMatAlphaKind);
            if (attr) a = static_cast<const Va_MatFAttr*>(attr)->value;
            else haveAlpha = false;
        } else {
            a = m->alphaOverride;
        }
        // An alpha of 0.4 puts the element in the transparent list, and 0 leaves it in neither. An
        // alpha of 1 goes on to the texture test, where a transparent material still counts as
        // opaque for elements not marked translucent.
        if (haveAlpha && a < 1) {
            if (a > 0) transparentList.push_back(e);
            continue;  // an alpha of 0 or less draws nothing
        }
        if (isTexturedTranslucent(e)) transparentList.push_back(e);
        else opaqueList.push_back(e);
    }
    rebuildRenderData(refresh);
}

void VagBody::updateTransparency(VagRenderDataRefresh* refresh)
{
    // With a null refresh the lists are left alone and only the subtree flags are worked out
    // again.
    if (refresh) splitElementLists(*refresh);
    bool any = !transparentList.empty();
    for (VagBody* c : children) {
        // The child comes first because its flag is read on the next line. The call is kept out of
        // the || expression, which would skip it once any is true. drawSubtree prunes the
        // transparent pass by the resulting flag.
        c->updateTransparency(refresh);
        any = any || c->subtreeHasTransparency;
    }
    subtreeHasTransparency = any || hasTransparentBones();
}

void VagBody::updateTransparencyFresh()
{
    VagRenderDataRefresh refresh;
    updateTransparency(&refresh);
}

void VagBody::groupElementsByMaterial(VagRenderDataRefresh& refresh)
{
    int i = 0;
    while (i < elementCount) {
        // Each round gathers all elements with this material behind the first one, then moves on
        // to the next material. A, B, A, C, B becomes A, A, B, B, C. Slots below elementCount must
        // not be null here.
        const VagMaterial* m = elements[size_t(i)]->material;
        int end = i + 1;
        for (int j = i + 1; j < elementCount; ++j)
            if (elements[size_t(j)]->material == m) std::swap(elements[size_t(j)], elements[size_t(end++)]);
        i = end;
    }
    rebuildRenderData(refresh);
}

void VagBody::refreshGeometry(VagRenderDataRefresh& refresh)
{
    // The box is updated even if the refresh is deferred and the render data has to wait.
    updateBoundingBox();
    rebuildRenderData(refresh);
}

// ---------------------------------------------------------------- materials

void VagBody::updateMainMaterial()
{
    // Kept as a vector in order of first use, not as a map keyed by pointer, so the outcome does
    // not depend on memory addresses.
    std::vector<std::pair<VagMaterial*, int>> counts;
    for (int i = 0; i < elementCount; ++i) {
        VagMaterial* m = elements[size_t(i)] ? elements[size_t(i)]->material : nullptr;
        if (!m) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [m](const std::pair<VagMaterial*, int>& c) {
            return c.first == m;
        });
        if (it == counts.end()) counts.emplace_back(m, 1);
        else ++it->second;
    }
    // The strict comparison gives a tie to the material met first: with two elements each of A and
    // B, and A seen first, A wins. A body whose elements have no materials ends with null.
    mainMaterial = nullptr;
    int best = 0;
    for (const auto& c : counts)
        if (c.second > best) {
            best = c.second;
            mainMaterial = c.first;
        }
}

bool VagBody::usesMaterial(const VagMaterial* m) const
{
    // Compares the materials held by elements and bones, and does not look at materialOverride. A
    // null argument finds an element or bone without a material.
    for (int i = 0; i < elementCount; ++i)
        if (elements[size_t(i)] && elements[size_t(i)]->material == m) return true;
    for (const auto& b : bones)
        if (b->material == m) return true;
    return false;
}

bool VagBody::firstElementWithoutMaterial(int* type) const
{
    for (int i = 0; i < elementCount; ++i) {
        const Vag_BodyElement* e = elements[size_t(i)];
        if (e && !e->material) {
            // The type is written only when such an element is found, so the caller's value is
            // otherwise left as it was.
            if (type) *type = e->type;
            return true;
        }
    }
    return false;
}

void VagBody::collectMaterials(std::vector<VagMaterial*>& out) const
{
    // Bones come first, then elements, each material once. The result can contain a null for a
    // bone or element without a material, so callers have to test for it.
    out.clear();
    auto use = [&out](VagMaterial* m) {
        if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    };
    for (const auto& b : bones) use(b->material);
    for (int i = 0; i < elementCount; ++i)
        if (elements[size_t(i)]) use(elements[size_t(i)]->material);
}

bool VagBody::hasTransparentMaterial() const
{
    std::vector<VagMaterial*> all;
    collectMaterials(all);
    for (const VagMaterial* m : all)
        if (m && m->transparent) return true;
    return false;
}

bool VagBody::hasTransparentBones() const
{
    // The same rule the bone pass sorts bones by (VagBodyDraw.cpp).
    for (const auto& b : bones)
        if (isBoneTransparent(*b)) return true;
    return false;
}

void VagBody::setBoneColor(std::uint32_t color)
{
    flatColor = color;
    // Turning materials off changes how splitElementLists sorts the elements, which is why the
    // lists are rebuilt below. That rebuild does not touch subtreeHasTransparency;
    // updateTransparency does.
    useMaterials = false;
    for (auto& b : bones) {
        b->color = color;
        b->useMaterial = false;
    }
    refreshTransparencyLists();
}

void VagBody::useBoneMaterials()
{
    // Returning early avoids a needless rebuild of the lists and render data.
    if (useMaterials) return;
    useMaterials = true;
    for (auto& b : bones) b->useMaterial = true;
    refreshTransparencyLists();
}

void VagBody::setBoneMaterial(VagMaterial* m, bool storeInBones, bool noRefresh)
{
    if (!m) return;
    if (m == materialOverride && storeInBones == overrideInBones) return;
    // Must be read before the override is replaced. The lists are rebuilt only if the body's
    // transparency changes as a whole, say from an opaque to a transparent override. With
    // noRefresh that is left to the caller.
    const bool before = materialOverride ? materialOverride->transparent : hasTransparentMaterial();
    materialOverride = m;
    overrideInBones = storeInBones;
    if (storeInBones)
        for (auto& b : bones) b->overrideMaterial = m;
    if (!noRefresh && before != m->transparent) refreshTransparencyLists();
}

void VagBody::clearBoneMaterial(bool noRefresh)
{
    if (!materialOverride) return;
    VagMaterial* old = materialOverride;
    // Looks at the materials that will count once the override is gone. Gathering them takes a
    // walk over all bones and elements, so it is skipped when no refresh is wanted.
    const bool own = noRefresh ? false : hasTransparentMaterial();
    materialOverride = nullptr;
    for (auto& b : bones) b->overrideMaterial = nullptr;
    if (!noRefresh && old->transparent != own) refreshTransparencyLists();
}

void VagBody::separateTranslucentTexturedGeometry()
{
    // This cache lasts for one body; the other overload lets a caller share one across several.
    VagAlphaCoverageCache cache;
    separateTranslucentTexturedGeometry(cache);
}

void VagBody::separateTranslucentTexturedGeometry(VagAlphaCoverageCache& cache)
{
    std::vector<Vag_BodyElement*> split;
    // Fixed before the loop because adoptElement appends to the same array, and the polygons added
    // there already have their flags.
    const int count = elementCount;
    for (int i = 0; i < count; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        if (!e) continue;
        if (e->type == VagTexturedPolygonType) {
            static_cast<VagTexturedPolygon*>(e)->updateTranslucentTexture(cache);
            continue;
        }
        if (e->type != VagTexturedTMeshType) continue;
        auto* mesh = static_cast<VagTexturedTMesh*>(e);
        // Without a translucent texture no triangle can differ from the rest, so the costly split
        // is avoided.
        if (!mesh->material || !mesh->material->textureTranslucent) {
            mesh->translucent = 0;
            continue;
        }
        std::vector<Vag_BodyElement*> triangles;
        // These triangles are temporary and belong to this function, which deletes them at the end
        // of each round whether or not copies were adopted.
        mesh->toTexturedPolygons(triangles);
        int translucent = 0;
        for (Vag_BodyElement* p : triangles) {
            static_cast<VagTexturedPolygon*>(p)->updateTranslucentTexture(cache);
            translucent += static_cast<VagTexturedPolygon*>(p)->translucent ? 1 : 0;
        }
        // A mesh whose triangles all agree stays whole with one flag. If, say, 3 of 10 are
        // translucent, it is replaced by separate polygons so that each can go in the right list.
        if (translucent == 0 || translucent == int(triangles.size())) {
            mesh->translucent = translucent > 0 ? 1 : 0;
        } else {
            for (Vag_BodyElement* p : triangles) {
                Vag_BodyElement* added = adoptElement(p, id(), parentId(), nullptr);
                if (added) static_cast<VagTexturedPolygon*>(added)->translucent = static_cast<VagTexturedPolygon*>(p)->translucent;
            }
            // Removal waits until the loop is over, because removeElement moves the last element
            // into the gap and would upset the indices.
            split.push_back(mesh);
        }
        for (Vag_BodyElement* p : triangles) delete p;
    }
    if (split.empty()) return;
    for (Vag_BodyElement* mesh : split) removeElement(mesh);
    // The new polygons have their vertices in the tree, so it must be adopted before the clean-up,
    // which looks only at the vertices list. Normals come last, over the final set of vertices.
    adoptTreeVertices();
    mergeCoincidentVertices();
    removeUnusedVertices();
    if (!vertices.empty()) computeNormals();
}

// ---------------------------------------------------------------- corners

bool VagRemoveRepeatedCorners(std::vector<VagVertex*>& corners, std::vector<VaTextureCoords>* coords)
{
    if (corners.empty()) return false;
    bool removed = false;
    std::vector<VagVertex*> outV;
    std::vector<VaTextureCoords> outC;
    for (size_t i = 0; i < corners.size(); ++i) {
        // Compares positions, not pointers, and always with the last corner kept, so a run of any
        // length shrinks to one. Coordinates are dropped along with their corners to keep both
        // lists in step.
        if (!outV.empty() && outV.back()->position() == corners[i]->position()) {
            removed = true;
            continue;
        }
        outV.push_back(corners[i]);
        if (coords && i < coords->size()) outC.push_back((*coords)[i]);
    }
    // The last corner also meets the first: A, A, B, C, A becomes A, B, C. One check is enough, as
    // neighbours already differ. If all corners share one position, the list ends up empty.
    if (!outV.empty() && outV.front()->position() == outV.back()->position()) {
        outV.pop_back();
        if (coords && !outC.empty()) outC.pop_back();
        removed = true;
    }
    corners.swap(outV);
    if (coords) coords->swap(outC);
    return removed;
}

// ---------------------------------------------------------------- more queries

void VagBody::deleteElementsExceptBones()
{
    // Bones are kept apart from the elements here, so they stay as they are.
    deleteElements();
}

VagMaterial* VagBody::singleMaterialPolygons(const std::vector<Vag_BodyElement*>& list,
                                             std::vector<Vag_BodyElement*>& out) const
{
    out.clear();
    VagMaterial* common = nullptr;
    for (Vag_BodyElement* e : list) {
        // One unsuitable entry, or a second material, empties the result and returns null. Null
        // also comes back when the polygons are fine but none has a material, so callers tell the
        // two apart by whether out is empty.
        if (!e || e->type != VagPolygonType || (e->material && common && e->material != common)) {
            out.clear();
            return nullptr;
        }
        if (e->material) common = e->material;
        out.push_back(e);
    }
    return common;
}

void VagBody::collectTextureCoords(std::vector<VaTextureCoords*>& out)
{
    // Adds to out without clearing it. The pointers lead into the elements' own vectors and go
    // stale as soon as one of those is resized or its element deleted.
    for (int i = 0; i < elementCount; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        std::vector<VaTextureCoords>* coords = nullptr;
        if (e && e->type == VagTexturedPolygonType) coords = &static_cast<VagTexturedPolygon*>(e)->coords;
        if (e && e->type == VagTexturedTMeshType) coords = &static_cast<VagTexturedTMesh*>(e)->coords;
        if (coords)
            for (VaTextureCoords& c : *coords) out.push_back(&c);
    }
}

void VagBody::collectTreeVertices(std::vector<VagVertex*>& out) const
{
    // Appends the vertices not yet adopted; they still belong to the tree.
    out.insert(out.end(), vertexTree.begin(), vertexTree.end());
}

Vag_BodyElement* VagBody::makeElementTextured(int index)
{
    // An index out of range gives null, while an element that is neither a plain mesh nor a plain
    // polygon is returned unchanged.
    if (index < 0 || index >= elementCount) return nullptr;
    Vag_BodyElement* e = elements[size_t(index)];
    Vag_BodyElement* made = nullptr;
    if (e && e->type == VagTMeshType) {
        auto* t = new VagTexturedTMesh(*static_cast<VagTMesh*>(e));
        t->setTextureCoords({});
        made = t;
    } else if (e && e->type == VagPolygonType) {
        auto* t = new VagTexturedPolygon(*static_cast<VagPolygon*>(e));
        t->setTextureCoords({});
        made = t;
    }
    if (!made) return e;
    // The old element leaves both lists before it is deleted. Its replacement takes over the same
    // array slot but is in neither list until splitElementLists runs.
    takeOut(transparentList, e);
    takeOut(opaqueList, e);
    delete e;
    elements[size_t(index)] = made;
    return made;
}
