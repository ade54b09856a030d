// Drawable bodies: structure, tree, transforms, box, bones and checks; see
// VagBody.h.
#include "drawable/VagBody.h"

#include "drawable/VagMaterial.h"
#include "drawable/VagMathDetail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace vagdetail;

VagBody::VagBody()
    : Vag_ModelComponent(3), restTransform(1.0f), drawTransform(1.0f), restWorld(1.0f), world(1.0f)
{
    // Leaves the box inverted, so that it holds no extent until elements or bones are measured.
    emptyBox();
}

VagBody::~VagBody()
{
    clear();
}

void VagBody::clear()
{
    // Only the links go: the list holds plain pointers, and the child bodies themselves are not
    // deleted here.
    children.clear();
    deleteShadowVolume();  // it points at the vertices deleted next
    deleteElements();  // also every vertex, in the array or the tree
    effectVertices.clear();
}

// Even entries are minima and odd ones maxima. Starting them inverted lets the first real extent
// replace both: an element from -2 to 3 in x gives box[0] = -2 and box[1] = 3.
void VagBody::emptyBox()
{
    box[0] = box[2] = box[4] = FLT_MAX;
    box[1] = box[3] = box[5] = -FLT_MAX;
}

// ---------------------------------------------------------------- tree

bool VagBody::hasChild(int childId) const
{
    for (const VagBody* c : children)
        if (c->id() == childId) return true;
    return false;
}

// Depth first, with the body itself tested before its children. Should an id occur twice, the
// first one met is returned.
VagBody* VagBody::findInSubtree(int wanted)
{
    if (id() == wanted) return this;
    for (VagBody* c : children)
        if (VagBody* f = c->findInSubtree(wanted)) return f;
    return nullptr;
}

// Detaches each direct child with this id and keeps the order of the rest. The removed bodies are
// not deleted.
void VagBody::removeChild(int childId)
{
    std::vector<VagBody*> kept;
    for (VagBody* c : children) {
        if (c->id() != childId) {
            kept.push_back(c);
            continue;
        }
        // Must be cleared before the update below, which then takes the branch for a body without
        // a parent and no longer includes this body's transform.
        c->parentBody = nullptr;
        c->updateRestWorldTransforms();
        c->storedParentId = -1;
    }
    children.swap(kept);
}

// Compares ids and starts at the parent, so a body is not its own descendant. The walk stops at id
// 0 before comparing it, so the reference body never counts as an ancestor here.
bool VagBody::isDescendantOf(const VagBody* other) const
{
    if (!other) return false;
    // A broken tree (no parent before the reference body) ends the walk.
    for (const VagBody* p = parentBody; p && p->id() != 0; p = p->parentBody)
        if (p->id() == other->id()) return true;
    return false;
}

// Ordered from the top down to this body, which is included, as is the reference body when the
// walk reaches it. For body 7 under 3 under 0 the result is 0, 3, 7.
void VagBody::ancestorChain(std::vector<VagBody*>& out)
{
    out.clear();
    out.push_back(this);
    for (VagBody* b = this; b->id() != 0 && b->parentBody; b = b->parentBody) out.insert(out.begin(), b->parentBody);
}

VagBody* VagBody::commonAncestor(VagBody* a, VagBody* b)
{
    if (!a || !b) return nullptr;
    std::vector<VagBody*> pa, pb;
    a->ancestorChain(pa);
    b->ancestorChain(pb);
    VagBody* common = nullptr;
    // Both chains start at the top, so the last equal entry is the nearest common ancestor: 0, 3,
    // 7 and 0, 3, 9, 12 give 3. A body counts as its own ancestor, and trees with different tops
    // give null.
    for (size_t i = 0; i < pa.size() && i < pb.size() && pa[i] == pb[i]; ++i) common = pa[i];
    return common;
}

VagBody* VagBody::commonAncestorOf(const std::vector<VagBody*>& bodies)
{
    if (bodies.empty()) return nullptr;
    VagBody* c = bodies[0];
    // Folds the list pairwise and stops once two bodies have nothing in common. A single body is
    // returned as it is.
    for (size_t i = 1; i < bodies.size() && c; ++i) c = commonAncestor(c, bodies[i]);
    return c;
}

bool VagBody::applyToSubtree(bool (VagBody::*op)())
{
    bool any = (this->*op)();
    // The call stands left of the ||, so op runs on the whole subtree even after a body has
    // returned true.
    for (VagBody* c : children) any = c->applyToSubtree(op) || any;
    return any;
}

bool VagBody::applyToDescendants(bool (VagBody::*op)())
{
    bool any = false;
    for (VagBody* c : children) any = c->applyToSubtree(op) || any;
    return any;
}

void VagBody::visitVertices(VertexVisitor& visitor)
{
    for (VagVertex* v : vertices) visitor.visit(v);
    for (VagBody* c : children) c->visitVertices(visitor);
}

// ---------------------------------------------------------------- transforms

void VagBody::rotation(VtMatrix3& out) const
{
    out = VtMatrix3(restTransform);
}

void VagBody::applyTransform(const VtCoordSystem& m)
{
    // The drawing code used the OpenGL stack for this product; the maths is
    // the same, and it works without a context.
    VtCoordSystemMultiply(drawTransform, drawTransform, m);
    // The rest transform takes over the accumulated drawing transform. The world transforms of
    // this body and its children keep their values until they are updated separately.
    restTransform = drawTransform;
}

// Computes S * F * T * parent world, with F the frame transform and T the rest transform. The
// parent's world transform is read as it stands, so parents must be updated before their children.
void VagBody::updateWorldTransform(const VtCoordSystem& frameTransform)
{
    VtCoordSystem w;
    VtCoordSystemMultiply(w, frameTransform, restTransform);
    if (parentBody) VtCoordSystemMultiply(w, w, parentBody->world);
    VtCoordSystemPreScale(w, scale(), scale(), scale());
    world = w;
}

void VagBody::composeToRoot(VtCoordSystem& out) const
{
    out = VtCoordSystem(1.0f);
    // Appends S * T for each body on the way up and stops before the reference body, for which the
    // result is therefore the identity.
    for (const VagBody* b = this; b && b->id() != 0; b = b->parentBody) {
        VtCoordSystem st;
        b->transformation(st);
        const float s = b->scale();
        VtCoordSystemPreScale(st, s, s, s);
        VtCoordSystemMultiplyAffine(out, st);
        out.m[3][3] = 1;
    }
}

// Works from the top down, because each child reads the value just computed here. Scales
// accumulate: a parent scaled by 2 and a child by 0.5 leave the child's geometry at its own size.
void VagBody::updateRestWorldTransforms()
{
    if (parentBody) {
        VtCoordSystemMultiply(restWorld, restTransform, parentBody->restWorld);
        model = parentBody->model;
    } else {
        restWorld = restTransform;
    }
    VtCoordSystemPreScale(restWorld, bodyScale, bodyScale, bodyScale);
    for (VagBody* c : children) c->updateRestWorldTransforms();
}

void VagBody::copyTo(VaBodyObj& out) const
{
    out.setParentId(parentId());
    out.setId(id());
    out.bodyName = bodyName;
    out.transform = restTransform;
}

// ---------------------------------------------------------------- box

void VagBody::updateBoundingBox()
{
    emptyBox();
    for (int i = 0; i < elementCount; ++i) {
        const Vag_BodyElement* e = elements[size_t(i)];
        // Empty slots are skipped. If no slot holds an element the box stays inverted, which
        // boundingRadius recognises by FLT_MAX.
        if (!e) continue;
        box[0] = std::min(box[0], e->minX());
        box[1] = std::max(box[1], e->maxX());
        box[2] = std::min(box[2], e->minY());
        box[3] = std::max(box[3], e->maxY());
        box[4] = std::min(box[4], e->minZ());
        box[5] = std::max(box[5], e->maxZ());
    }
    if (elementCount == 0) {
        // A bone's box is widened a little so that its outline never lies
        // on the bone itself.
        const float m = 0.06f;
        // Bones count only for a body without elements. One reaching from -1 to 1 gives -1.06 to
        // 1.06.
        for (const auto& b : bones) {
            box[0] = std::min(box[0], b->minX() - m);
            box[1] = std::max(box[1], b->maxX() + m);
            box[2] = std::min(box[2], b->minY() - m);
            box[3] = std::max(box[3], b->maxY() + m);
            box[4] = std::min(box[4], b->minZ() - m);
            box[5] = std::max(box[5], b->maxZ() + m);
        }
        // A body with neither stands for the unit cube about its origin.
        if (bones.empty())
            for (int i = 0; i < 6; ++i) box[i] = (i % 2) ? 1.0f : -1.0f;
    }
    boxValid = true;
}

float VagBody::largestExtent()
{
    if (!boxValid) updateBoundingBox();
    return std::max(box[1] - box[0], std::max(box[3] - box[2], box[5] - box[4]));
}

float VagBody::boundingRadius()
{
    if (!boxValid) updateBoundingBox();
    if (box[0] == FLT_MAX || (!hasElements() && !hasBones())) return 0;
    float r = 0;
    // The largest absolute coordinate, measured from the body's origin and not from the centre of
    // the box: a box of 1..4, -2..2, -1..1 gives 4.
    for (float c : box) r = std::max(r, std::fabs(c));
    return r;
}

// For bones the extents are worked out afresh for the given size and number of sides, and the
// stored box is not touched. Fewer than 3 sides means each bone's own number. A body with neither
// elements nor bones gives an inverted box, unlike updateBoundingBox.
void VagBody::extents(float out[6], float boneSize, int sides)
{
    out[0] = out[2] = out[4] = FLT_MAX;
    out[1] = out[3] = out[5] = -FLT_MAX;
    if (elementCount > 0) {
        if (!boxValid) updateBoundingBox();
        std::copy(box, box + 6, out);
        return;
    }
    if (bones.empty()) return;
    for (const auto& b : bones) {
        float e[6];
        b->bounds(boneSize, sides >= 3 ? sides : b->sides, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
        for (int i = 0; i < 6; i += 2) {
            out[i] = std::min(out[i], e[i]);
            out[i + 1] = std::max(out[i + 1], e[i + 1]);
        }
    }
    for (int i = 0; i < 6; i += 2) {
        out[i] -= 0.06f;
        out[i + 1] += 0.06f;
    }
}

void VagBody::printOn(std::ostream& os)
{
    if (!boxValid) updateBoundingBox();
    os << (bodyName.isNull() ? "" : bodyName.c_str()) << " (" << id() << "): " << box[0] << " " << box[1] << ", "
       << box[2] << " " << box[3] << ", " << box[4] << " " << box[5] << "\n";
}

// ---------------------------------------------------------------- bulk, bones

void VagBody::transformVertices(const VtCoordSystem& m)
{
    // Positions change the tree's order: take the vertices out first.
    std::vector<VagVertex*> all(vertexTree.begin(), vertexTree.end());
    vertexTree.clear();
    for (VagVertex* v : all) {
        VtPoint p = v->position();
        VtCoordSystemTransformPointInPlace(p, m);
        v->setPosition(p);
        vertexTree.insert(v);
    }
    // The stored box still describes the old positions; clearing the flag has it measured again on
    // the next request.
    boxValid = false;
}

// The bones affect the box only when there are no elements, so it is measured again only then. The
// constant result gives the method the form applyToSubtree expects.
bool VagBody::rebuildBones()
{
    for (auto& b : bones) b->buildGeometry();
    if (elementCount == 0) updateBoundingBox();
    return true;
}

// Only stores the number; rebuildBones has to run for the geometry to be built again.
void VagBody::setBoneSides(int n)
{
    for (auto& b : bones) b->sides = n;
}

VagBone* VagBody::addBone(const VagBone& bone)
{
    bones.emplace_back(new VagBone(bone));
    bones.back()->buildGeometry();
    updateBoundingBox();
    // The body owns the copy. The pointer survives the addition of further bones, since the list
    // holds pointers, and ends with clearBones.
    return bones.back().get();
}

// Leaves the box alone, so that addBones can measure it once after the whole batch. Each caller
// must update it.
void VagBody::appendBone(const VaMDBone& data, VagMaterial* m)
{
    std::unique_ptr<VagBone> b(new VagBone(data.first, data.second));
    b->material = m;
    b->buildGeometry();
    bones.push_back(std::move(b));
}

VagBone* VagBody::addBoneFromData(const VaMDBone& data, VagMaterial* m)
{
    appendBone(data, m);
    updateBoundingBox();
    return bones.back().get();
}

void VagBody::addBones(const VtDArray<VaMDBone>& data, VagMaterial* m)
{
    for (int i = 0; i < data.count(); ++i) appendBone(data[i], m);
    updateBoundingBox();
}

void VagBody::clearBones()
{
    bones.clear();
    updateBoundingBox();
}

// ---------------------------------------------------------------- checks

bool VagBody::elementListValid(const std::vector<Vag_BodyElement*>& list, int count) const
{
    for (int i = 0; i < count && i < int(list.size()); ++i) {
        const Vag_BodyElement* e = list[size_t(i)];
        if (!e || !e->isValid() || !e->material) return false;
        // The type is tested before the cast, which makes no check of its own. Both polygon types
        // share the vertex test; only the textured one has coordinates to test.
        if (e->type == VagPolygonType || e->type == VagTexturedPolygonType) {
            const auto* p = static_cast<const VagPolygon*>(e);
            for (const VagVertex* v : p->verts)
                if (v->validity != VagVertexValidity) return false;
        }
        if (e->type == VagTexturedPolygonType)
            for (const VaTextureCoords& c : static_cast<const VagTexturedPolygon*>(e)->coords)
                if (c.typeTag != 0x97819) return false;
    }
    return true;
}

bool VagBody::elementListsValid() const
{
    // The element array may be longer than its used part, so elementCount limits it; the other two
    // lists are checked in full.
    return elementListValid(elements, elementCount) &&
           elementListValid(transparentList, int(transparentList.size())) &&
           elementListValid(opaqueList, int(opaqueList.size()));
}

bool VagBody::isValid() const
{
    if (validity != VagBodyValidity || !elementListsValid()) return false;
    for (const VagVertex* v : vertices)
        if (!v->effectsValid()) return false;
    if (materialOverride && materialOverride->validity != VagMaterialValidity) return false;
    // Recurses through isValid of each child, so one bad body makes the bodies above it invalid as
    // well.
    return childrenValid();
}

bool VagBody::childrenValid() const
{
    for (const VagBody* c : children)
        if (!c->isValid()) return false;
    return true;
}

// ---------------------------------------------------------------- helpers

void VagInverseTransformPoint(VtPoint& p, const VtCoordSystem& m)
{
    // Undoes the translation first, then projects on each row. Dividing by the squared length
    // removes both the row's length and the scale: with row 0 = (2, 0, 0), translation (1, 0, 0)
    // and p = (7, 0, 0), x is 12 / 4 = 3. This inverts m only if its rows are perpendicular; a
    // zero row gives 0.
    const VtPoint d = sub(p, row(m, 3));
    float out[3];
    for (int i = 0; i < 3; ++i) {
        const VtPoint r = row(m, i);
        const float len2 = dot(r, r);
        out[i] = len2 > 0 ? dot(d, r) / len2 : 0;
    }
    p = VtPoint(out[0], out[1], out[2]);
}

void VagAddFlexWeights(VagBodyWeights& weights, const VagVertex& v, int bodyId)
{
    for (const Vag_VertexEffect* e : v.effects) {
        int key;
        float w;
        // key and w are read only after the call has returned true. Keys of 0 or below are left
        // out.
        if (!VagFlexEffectWeight(e, bodyId, key, w) || key <= 0) continue;
        // Adds to what the caller's table already holds, so effects with the same key sum up: 0.25
        // and 0.5 contribute 0.75.
        weights[key] += w;
    }
}

// The first match in list order wins, and null entries are passed over.
VagMaterial* VagFindMaterialByName(const std::vector<VagMaterial*>& materials, const VtStr& name)
{
    for (VagMaterial* m : materials)
        if (m && m->name == name) return m;
    return nullptr;
}
