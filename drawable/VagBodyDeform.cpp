// Body vertex deformation, effect binding, normals and vertex merging; see
// VagBody.h. Every deformation restarts from the rest state of the effect
// vertices, so poses never accumulate.
#include "drawable/VagBody.h"

#include "drawable/VagMathDetail.h"
#include "drawable/VagModel.h"
#include "drawable/VagSliderGroup.h"
#include "toolkit/VtMessage.h"

#include <algorithm>

using namespace vagdetail;

// Reset comes first because each later step adds an offset to the vertex's current position;
// without it, repeated calls would pile up. The flex steps measure their offsets from the rest
// position and not from the blended one, so blend and flex contributions simply sum. A null m
// leaves out only the flex toward the parent; flex2 still runs, from the bodies' world transforms.
void VagBody::deformVertices(int first, int count, const VtCoordSystem* m)
{
    // Returning before the reset keeps a frozen body in the pose it last had instead of dropping
    // it to rest.
    if (deformationFrozen) return;
    resetToRest(first, count);
    applyBlendEffects(first, count);
    if (m) applyFlexEffects(*m, first, count);
    applyFlex2Effects(first, count);
}

namespace {

// The run clipped to the records that exist.
bool clipRun(int& first, int& count, int size)
{
    // A negative start gives up the part of the run before record 0: first -2 with count 5 becomes
    // first 0 with count 3.
    if (first < 0) {
        count += first;
        first = 0;
    }
    // With 10 records, first 8 and count 5 leaves count 2. A start past the end makes count
    // negative, so the result is false and callers do nothing.
    if (first + count > size) count = size - first;
    return count > 0;
}

}  // namespace

void VagBody::resetToRest(int first, int count)
{
    if (!clipRun(first, count, int(effectVertices.size()))) return;
    for (int i = first; i < first + count; ++i) {
        VagBody_EffectVertex& r = effectVertices[size_t(i)];
        r.vertex->setPosition(r.restPosition);
        r.vertex->normal = r.restNormal;
    }
    boxValid = false;
}

// Makes the current positions and normals the new rest state. Called on a posed body, it bakes
// that pose in, since every later deformation starts from these records.
void VagBody::captureRestPose()
{
    for (VagBody_EffectVertex& r : effectVertices) {
        r.restPosition = r.vertex->position();
        r.restNormal = r.vertex->normal;
    }
}

void VagBody::applyBlendEffects(int first, int count)
{
    if (!clipRun(first, count, int(effectVertices.size()))) return;
    for (int i = first; i < first + count; ++i) {
        VagBody_EffectVertex& r = effectVertices[size_t(i)];
        for (const Vag_VertexEffect* e : r.vertex->effects) {
            if (e->kind != VaBlendEffectKind) continue;
            const auto* b = static_cast<const VagVertexBlendEffect*>(e);
            // An effect without a group, or with a slider outside the group's values, has no value
            // to read and moves nothing.
            if (!b->group || b->sliderIndex < 0 || b->sliderIndex >= int(b->group->values.size())) continue;
            const float v = b->group->values[size_t(b->sliderIndex)];
            // The offset scales linearly with the slider: offset (0, 2, 0) at value 0.5 raises the
            // vertex by 1 in y. Several blends on one vertex add up; normals are left alone.
            r.vertex->setPosition(add(r.vertex->position(), b->offset * v));
            boxValid = false;
        }
    }
}

// Pulls each vertex toward the place where it would stay put while m moves the body. The rest
// point taken back through m is that place, and the weight says how far to go: with m a shift of 4
// along x, rest x 4 goes back to 0, so weight 1 gives 0 and weight 0.25 gives 3.
void VagBody::applyFlexEffects(const VtCoordSystem& m, int first, int count)
{
    if (!clipRun(first, count, int(effectVertices.size()))) return;
    const VtPoint t = row(m, 3);
    for (int i = first; i < first + count; ++i) {
        VagBody_EffectVertex& r = effectVertices[size_t(i)];
        for (const Vag_VertexEffect* e : r.vertex->effects) {
            if (e->kind != VaFlexEffectKind) continue;
            const float w = static_cast<const VagVertexFlexEffect*>(e)->weight;
            VtPoint p;
            VagRotateDirectionInverse(p, sub(r.restPosition, t), m);
            r.vertex->setPosition(add(r.vertex->position(), sub(p, r.restPosition) * w));
            VtPoint n;
            VagRotateDirectionInverse(n, r.restNormal, m);
            r.vertex->normal = add(r.vertex->normal, sub(n, r.restNormal) * w);
            boxValid = false;
        }
    }
}

// Works like the parent flex but toward another body, looked up by id through the model. It reads
// restWorld and world of both bodies, so these must be up to date before vertices are deformed.
void VagBody::applyFlex2Effects(int first, int count)
{
    if (!clipRun(first, count, int(effectVertices.size()))) return;
    for (int i = first; i < first + count; ++i) {
        VagBody_EffectVertex& r = effectVertices[size_t(i)];
        for (const Vag_VertexEffect* e : r.vertex->effects) {
            if (e->kind != VaFlex2EffectKind) continue;
            const auto* f = static_cast<const VagVertexFlex2Effect*>(e);
            // A partner that is not in the model contributes nothing.
            const VagBody* b = model ? model->body(f->otherBodyId) : nullptr;
            if (!b) continue;
            VtPoint p;
            // The rest point goes out to rest world space, into the partner's rest frame, out
            // again with the partner's present world transform, and back into this body's present
            // frame. When both bodies stand at their rest worlds, the trip ends where it began and
            // the offset is zero.
            VtCoordSystemTransformPoint(p, r.restPosition, restWorld);
            VagInverseTransformPoint(p, b->restWorld);
            VtCoordSystemTransformPointInPlace(p, b->world);
            VagInverseTransformPoint(p, world);
            r.vertex->setPosition(add(r.vertex->position(), sub(p, r.restPosition) * f->weight));
            // The normal takes the same four steps, but as a direction, so the translations play
            // no part.
            VtPoint n;
            VagRotateDirection(n, r.restNormal, restWorld);
            VagRotateDirectionInverse(n, n, b->restWorld);
            VagRotateDirection(n, n, b->world);
            VagRotateDirectionInverse(n, n, world);
            r.vertex->normal = add(r.vertex->normal, sub(n, r.restNormal) * f->weight);
            boxValid = false;
        }
    }
}

// ---------------------------------------------------------------- binding

namespace {

// Resolves an index in two steps: the 1-based number picks a table entry, and that entry is a
// 0-based slot in the vertex array. With the table {4, -1}, number 1 gives vertices[4] and number
// 2 gives null.
VagVertex* tableVertex(const std::vector<VagVertex*>& vertices, const std::vector<int>& table, int oneBased)
{
    if (oneBased < 1 || oneBased > int(table.size())) return nullptr;
    const int slot = table[size_t(oneBased - 1)];
    if (slot < 0 || slot >= int(vertices.size())) return nullptr;
    return vertices[size_t(slot)];
}

void warnIndex(const char* what, const VtStr& body, int index, int count)
{
    VtGlobalWarningF("A %s effect of body \"%s\" names vertex %d of a set of %d vertices; it was left out.", what,
                     body.isNull() ? "" : body.c_str(), index, count);
}

}  // namespace

void VagBody::bindFlexEffects(const VtDArray<VaMDFlexVEffects*>& effects, const std::vector<VagBody*>& bodies,
                              const std::vector<int>& vertexIndex)
{
    for (int k = 0; k < effects.count(); ++k) {
        const VaMDFlexVEffects* rec = effects[k];
        if (!rec) continue;
        const VagBody* found = nullptr;
        // A record naming the parent leaves found null and so becomes a plain flex effect. A name
        // that matches no body ends the same way, as flex toward the parent. Among bodies of equal
        // name the first in the list wins.
        if (!(parentBody && rec->bodyName == parentBody->name())) {
            for (const VagBody* b : bodies)
                if (b && b->name() == rec->bodyName) {
                    found = b;
                    break;
                }
        }
        for (int i = 0; i < rec->weights.count(); ++i) {
            const VaMDFlexVEffects::Weight& w = rec->weights[i];
            // Zero weights are dropped before the index check, so a bad index with no weight
            // raises no warning.
            if (w.weight == 0) continue;
            // The indices come from the file: one outside the set is refused.
            if (w.vertexIndex < 1 || w.vertexIndex > int(vertexIndex.size())) {
                warnIndex("flex", bodyName, w.vertexIndex, int(vertexIndex.size()));
                continue;
            }
            VagVertex* v = tableVertex(vertices, vertexIndex, w.vertexIndex);
            // The index was in range but its table entry leads to no vertex; this is skipped
            // without a warning.
            if (!v) continue;
            if (found) v->addEffect(new VagVertexFlex2Effect(w.weight, found->id()));
            else v->addEffect(new VagVertexFlexEffect(w.weight));
        }
    }
}

void VagBody::bindBlendEffects(const VtDArray<VaMDBlendVEffects*>& effects, const std::vector<int>& vertexIndex,
                               const VagSliderGroupList& groups)
{
    for (int k = 0; k < effects.count(); ++k) {
        const VaMDBlendVEffects* rec = effects[k];
        if (!rec) continue;
        VagSliderGroup* group = nullptr;
        for (VagSliderGroup* g : groups)
            if (g && g->name == rec->sliderGroupName) {
                group = g;
                break;
            }
        // The data names its slider by position in the name order.
        const int slider = group ? group->sliderAtSortedPosition(rec->sliderIndex) : -1;
        for (int i = 0; i < rec->vectors.count(); ++i) {
            const VaMDBlendVEffects::Vector& d = rec->vectors[i];
            if (d.vertexIndex < 1 || d.vertexIndex > int(vertexIndex.size())) {
                warnIndex("blend", bodyName, d.vertexIndex, int(vertexIndex.size()));
                continue;
            }
            VagVertex* v = tableVertex(vertices, vertexIndex, d.vertexIndex);
            if (!v) continue;
            auto* e = new VagVertexBlendEffect;
            e->offset = VtPoint(d.x, d.y, d.z);
            e->group = group;
            e->sliderIndex = slider;
            e->groupName = rec->sliderGroupName;
            e->sortedPosition = rec->sliderIndex;
            v->addEffect(e);
        }
    }
}

void VagBody::removeFlexEffectsToward(int body)
{
    for (VagVertex* v : vertices) v->removeFlexEffectsToward(body, parentId());
}

void VagBody::moveFlexWeight(int oldParent, int from, int newParent, int to)
{
    // The vertex call takes its ids in another order than this method does: from, to, own id, then
    // both parents. All are ints, so the compiler won't catch a swap.
    for (VagVertex* v : vertices) v->moveWeight(from, to, id(), oldParent, newParent);
}

// ---------------------------------------------------------------- normals

void VagBody::computeFaceNormals()
{
    // The array's length is its capacity, so loops stop at elementCount, and empty slots within
    // that range are skipped.
    for (int i = 0; i < elementCount; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        if (!e) continue;
        if (e->type == VagPolygonType || e->type == VagTexturedPolygonType) static_cast<VagPolygon*>(e)->computeNormal();
        else if (e->type == VagTMeshType || e->type == VagTexturedTMeshType)
            static_cast<VagTMesh*>(e)->computeFaceNormals();
    }
}

void VagBody::accumulateVertexNormals()
{
    // Old normals are cleared once a computation has been done, or the previous result would weigh
    // in on the new sum. The first run adds to whatever normals the vertices already hold.
    if (normalsComputed)
        for (VagVertex* v : vertices) v->normal = VtPoint();
    for (int i = 0; i < elementCount; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        if (!e) continue;
        if (e->type == VagPolygonType || e->type == VagTexturedPolygonType || e->type == VagFlexiblePolygonType) {
            auto* p = static_cast<VagPolygon*>(e);
            for (VagVertex* v : p->verts) v->normal = add(v->normal, p->faceNormal);
        } else if (e->type == VagTMeshType || e->type == VagTexturedTMeshType) {
            auto* m = static_cast<VagTMesh*>(e);
            if (m->verts.size() < 3) continue;
            // A mesh's face normals are indexed by the triangle's third corner, hence t[2]; each
            // triangle adds its normal to its three corners.
            for (const auto& t : VagStripTriangles(m->swapFlags, m->numVertices()))
                for (int c : t) m->verts[size_t(c)]->normal = add(m->verts[size_t(c)]->normal, m->faceNormals[size_t(t[2])]);
        }
    }
}

void VagBody::normalizeVertexNormals()
{
    for (VagVertex* v : vertices) {
        const float len = v->normal.length();
        // A zero sum stays a zero normal, which avoids dividing by zero; (0, 3, 4) becomes (0,
        // 0.6, 0.8).
        v->normal = len > 0 ? v->normal * (1 / len) : VtPoint();
    }
}

// Face normals must come first, since the vertex sums read them, and scaling to unit length must
// wait until every face has been added.
void VagBody::computeNormals()
{
    computeFaceNormals();
    accumulateVertexNormals();
    normalizeVertexNormals();
    normalsComputed = 1;
}

// Sums the face normals already stored, so after vertices have moved use computeNormals instead.
void VagBody::recomputeVertexNormals()
{
    accumulateVertexNormals();
    normalizeVertexNormals();
    normalsComputed = 1;
}

void VagBody::computeNormalsIfAny()
{
    if (!vertices.empty()) computeNormals();
}

// ---------------------------------------------------------------- merging

void VagBody::mergeCoincidentVertices()
{
    VagVertexTree tree;
    std::map<VagVertex*, std::vector<VagVertex*>> duplicates;
    for (int i = 0; i < elementCount; ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        if (!e || (e->type != VagPolygonType && e->type != VagTexturedPolygonType && e->type != VagTMeshType &&
                   e->type != VagTexturedTMeshType))
            continue;
        // The reference lets the loop repoint the element's own corner. The first vertex met at a
        // position becomes the canonical one, and later ones are replaced by it.
        for (VagVertex*& v : static_cast<Vag_VertexElement*>(e)->verts) {
            auto found = tree.insert(v);
            VagVertex* canonical = *found.first;
            if (canonical == v) continue;
            std::vector<VagVertex*>& d = duplicates[canonical];
            // A duplicate can be met again through another corner; listing it twice would count
            // its weights twice in the average.
            if (std::find(d.begin(), d.end(), v) == d.end()) d.push_back(v);
            v = canonical;
        }
    }
    const int ownParent = parentId();
    for (VagVertex* v : tree) {
        auto it = duplicates.find(v);
        if (it == duplicates.end()) continue;
        // Weights are summed over the whole group before the canonical vertex loses its flex
        // effects, because its own weights are part of the sum.
        VagBodyWeights sums;
        VagAddFlexWeights(sums, *v, ownParent);
        for (VagVertex* d : it->second) VagAddFlexWeights(sums, *d, ownParent);
        v->removeFlexEffects();
        const float n = float(it->second.size());
        for (const auto& kv : sums) {
            // The average runs over the duplicates plus the canonical vertex, and a vertex without
            // a weight for a body counts as 0. With one duplicate, parent weights 0.6 and 0.2 give
            // 0.4, while 0.5 toward another body on just one of them gives 0.25.
            const float w = kv.second / (n + 1);
            if (kv.first == ownParent) v->addEffect(new VagVertexFlexEffect(w));
            else v->addEffect(new VagVertexFlex2Effect(w, kv.first));
        }
        for (VagVertex* d : it->second) {
            // Other effects are copied over in full, not averaged; cloning gives the canonical
            // vertex its own objects, as the duplicate may be deleted below.
            for (const Vag_VertexEffect* e : d->effects)
                if (e->kind != VaFlexEffectKind && e->kind != VaFlex2EffectKind) v->addEffect(e->clone());
        }
    }
    // Vertices no element keeps any more (the duplicates) are deleted; the
    // array is refilled from the tree in position order.
    std::set<VagVertex*> keep(tree.begin(), tree.end());
    // Recorded before anything is deleted, so that a vertex held by both the array and the tree is
    // not deleted twice.
    const std::set<VagVertex*> owned(vertices.begin(), vertices.end());
    // The check goes by address in keep; asking the position-ordered tree would find the canonical
    // vertex for a duplicate and keep both.
    for (VagVertex* v : vertices)
        if (!keep.count(v)) delete v;
    for (VagVertex* v : vertexTree)
        if (!keep.count(v) && !owned.count(v)) delete v;
    // Both containers may now hold pointers to deleted vertices, so they are emptied before the
    // surviving ones are adopted.
    vertices.clear();
    vertexTree.clear();
    adoptVertices(tree);
}
