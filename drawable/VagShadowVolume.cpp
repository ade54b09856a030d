// Shadow volumes: building a body's shadow record, bringing it up to date
// for a light, and emitting the volume geometry; see VagShadowVolume.h.
#include "drawable/VagShadowVolume.h"

#include "drawable/VagAnim.h"
#include "drawable/VagBody.h"
#include "drawable/VagDisplayList.h"
#include "drawable/VagElement.h"
#include "drawable/VagPicker.h"
#include "drawing/VgDrawable.h"
#include "drawing/VgGL.h"
#include "geometry/VtPlaneSplitter.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <utility>

// --- the body's record ----------------------------------------------------------

void VagShadowVolumeDelete::operator()(VagShadowVolume* volume) const { delete volume; }

// Builds the record in a fixed order: faces, then the links between their edges, then the groups
// that follow those links. The old record goes first and the new one is handed over only when
// complete, so a failure midway leaves the body without a record.
void VagBody::buildShadowVolume()
{
    deleteShadowVolume();
    std::unique_ptr<VagShadowVolume> v(new VagShadowVolume);
    v->addBodyElements(this);
    v->buildVertexEdges();
    v->groupConnectedFaces();
    shadowVolume.reset(v.release());
}

void VagBody::deleteShadowVolume() { shadowVolume.reset(); }

// --- faces -------------------------------------------------------------------------

namespace {

// Vertices with effects can move apart from the stored normals, so a face that has one must not
// rely on a fixed normal.
bool anyEffects(const std::vector<VagVertex*>& vertices)
{
    for (const VagVertex* v : vertices)
        if (v && v->hasEffects()) return true;
    return false;
}

// Sums over the edges, so it also works for polygons with more than three corners. The result is
// not unit length: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1), twice the area, pointing to where
// the corners run counter-clockwise. Only its sign against the light is used. Needs at least one
// corner.
VtPoint newellNormal(const std::vector<VagVertex*>& vertices)
{
    VtPoint n(0, 0, 0);
    const VagVertex* prev = vertices.back();
    for (const VagVertex* c : vertices) {
        n.x += (prev->y - c->y) * (prev->z + c->z);
        n.y += (prev->z - c->z) * (prev->x + c->x);
        n.z += (prev->x - c->x) * (prev->y + c->y);
        prev = c;
    }
    return n;
}

// The facing test against a homogeneous light: n . L.xyz - L.w (n . p).
bool facing(const VtPoint& n, const VtPoint& p, const VaLightPosAttr& l)
{
    const double d = double(n.x) * l.x + double(n.y) * l.y + double(n.z) * l.z -
                     double(l.w) * (double(n.x) * p.x + double(n.y) * p.y + double(n.z) * p.z);
    // Zero counts as facing, so a light lying exactly in the face's plane lights it, and so does a
    // zero normal. For normal (0,0,1) at height 1, a light at height 10 with w = 1 gives 10 - 1 =
    // 9, which is lit.
    return d >= 0;  // not a number: false
}

}  // namespace

bool VagShadowFace::isDeformable() const { return anyEffects(vertices); }

// Uses the stored normal when there is one, otherwise the corners as they are now. Any corner
// serves as the reference point. The current light must be in the same coordinates as the corners;
// without one the face counts as unlit.
bool VagShadowFace::facesLight(const VagShadowRenderer& renderer) const
{
    if (vertices.empty() || !renderer.currentLight) return false;
    if (normal) return facing(*normal, *vertices.front(), *renderer.currentLight);
    return facing(newellNormal(vertices), *vertices.back(), *renderer.currentLight);
}

// An edge bounds the shadow when nothing lies across it or when the face there is lit differently.
// It reads the neighbours' flags, so all faces of a group must have theirs settled first.
void VagShadowFace::updateSilhouette()
{
    for (VagShadowEdge& e : edges) e.silhouette = !e.neighbour || e.neighbour->lit != lit;
}

// --- building ---------------------------------------------------------------------------

void VagShadowVolume::addBodyElements(VagBody* body)
{
    if (!body) return;
    for (int i = 0; i < body->elementCount && i < int(body->elements.size()); ++i) {
        Vag_BodyElement* e = body->elements[size_t(i)];
        if (!e) continue;
        // The type tag decides the cast. Elements of other types add no faces and so cast no
        // shadow.
        if (e->type == VagPolygonType || e->type == VagTexturedPolygonType) addPolygon(static_cast<VagPolygon*>(e));
        else if (e->type == VagTMeshType || e->type == VagTexturedTMeshType) addTMesh(static_cast<VagTMesh*>(e));
    }
}

void VagShadowVolume::addPolygon(VagPolygon* polygon)
{
    // A face needs an area: fewer than three corners cast nothing.
    if (!polygon || polygon->verts.size() < 3) return;
    faces.emplace_back();
    VagShadowFace& f = faces.back();
    f.vertices = polygon->verts;
    // Points at the polygon's own normal and does not copy it, so the polygon must outlive the
    // record. A null normal marks a face to be worked out from its corners at each test.
    f.normal = anyEffects(f.vertices) ? nullptr : &polygon->faceNormal;
}

void VagShadowVolume::addTMesh(VagTMesh* mesh)
{
    if (!mesh) return;
    const std::vector<VagVertex*>& v = mesh->verts;
    const size_t n = v.size();
    if (n < 3) return;
    // The mesh stores the normal of the triangle its own strip decoding
    // ends at each vertex; with swap flags that triangle need not be the
    // face formed here, so such faces take their normal from their corners.
    bool swaps = false;
    for (int s : mesh->swapFlags) swaps = swaps || s != 0;
    // The last two strip corners, kept in the order that gives each new triangle the right
    // winding. Without swaps, v0 to v4 give (0,1,2), (2,1,3), (2,3,4), and each shared edge runs
    // in opposite directions in its two triangles, as the linking needs.
    VagVertex* window[2] = {v[0], v[1]};
    int o = 0;
    for (size_t k = 2; k < n; ++k) {
        faces.emplace_back();
        VagShadowFace& f = faces.back();
        f.vertices = {window[0], window[1], v[k]};
        if (!swaps && k < mesh->faceNormals.size() && !anyEffects(f.vertices)) f.normal = &mesh->faceNormals[k];
        window[o] = v[k];
        const int flag = k < mesh->swapFlags.size() ? mesh->swapFlags[k] : 0;
        // A swap flag keeps replacing the same slot, so the strip turns about the other corner:
        // with a swap at v2, the next faces are (2,1,3) and (3,1,4), both around v1.
        if (flag == 0) o = 1 - o;
    }
}

// Gives each face one edge per corner and pairs the edges that two faces share. Edges hold
// pointers to faces, and the map holds pointers to edges, so all faces must be added beforehand
// and the edge lists must not be resized while linking.
void VagShadowVolume::buildVertexEdges()
{
    std::map<const VagVertex*, std::vector<VagShadowEdge*>> byFrom;
    for (VagShadowFace& f : faces) {
        const size_t n = f.vertices.size();
        f.edges.assign(n, VagShadowEdge());
        for (size_t i = 0; i < n; ++i) {
            VagShadowEdge& e = f.edges[i];
            e.face = &f;
            e.neighbour = nullptr;
            e.from = f.vertices[i];
            e.to = f.vertices[(i + 1) % n];
            e.silhouette = true;
            // All edges are indexed by their start before any linking, so a face can find
            // neighbours that come later in the list.
            byFrom[e.from].push_back(&e);
        }
    }
    for (VagShadowFace& f : faces) {
        const size_t n = f.vertices.size();
        for (size_t i = 0; i < n; ++i) {
            VagShadowEdge& mine = f.edges[i];
            const VagVertex* v = f.vertices[i];
            // Faces meet only where they share the vertex objects in
            // opposite order; the first unmatched opposite edge wins.
            for (VagShadowEdge* e : byFrom[f.vertices[(i + 1) % n]]) {
                // For an edge 1 to 2, only an edge 2 to 1 of another face fits. Each edge takes at
                // most one partner: where three faces meet at an edge, one stays unlinked and
                // makes its group open. Faces wound the same way along the edge do not link
                // either.
                if (e->to != v || e->face == &f || mine.neighbour || e->neighbour) continue;
                mine.neighbour = e->face;
                e->neighbour = &f;
                mine.silhouette = e->silhouette = false;
            }
        }
    }
}

// Every face ends up in exactly one group. The visited set is shared by all the searches, so a
// face reached from an earlier one does not start a group of its own.
void VagShadowVolume::groupConnectedFaces()
{
    groups.clear();
    std::set<const VagShadowFace*> visited;
    for (VagShadowFace& f : faces) {
        if (visited.count(&f)) continue;
        groups.emplace_back();
        collectGroup(&f, groups.back(), visited);
    }
}

void VagShadowVolume::collectGroup(VagShadowFace* start, VagShadowGroup& g, std::set<const VagShadowFace*>& visited)
{
    // An explicit stack: a large mesh must not exhaust the call stack.
    std::vector<std::pair<VagShadowFace*, size_t>> stack;
    visited.insert(start);
    g.faces.push_back(start);
    VagShadowFace* current = start;
    size_t next = 0;
    for (;;) {
        if (next < current->edges.size()) {
            VagShadowFace* nb = current->edges[next].neighbour;
            if (!nb) {
                g.closed = false;
                ++next;
            } else if (visited.count(nb)) {
                ++next;
            } else {
                // Remembers where to resume: after the neighbour's edges are used up, the search
                // goes on with the edge after the one it left by.
                stack.emplace_back(current, next + 1);
                visited.insert(nb);
                g.faces.push_back(nb);
                current = nb;
                next = 0;
            }
            continue;
        }
        if (stack.empty()) break;
        current = stack.back().first;
        next = stack.back().second;
        stack.pop_back();
    }
    g.rigid = true;
    // One face without a stored normal makes the whole group non-rigid, so its facing is tested
    // again even when the light has not moved.
    for (const VagShadowFace* x : g.faces) g.rigid = g.rigid && x->normal;
}

int VagShadowVolume::numLinkedEdgePairs() const
{
    int linked = 0;
    for (const VagShadowFace& f : faces)
        for (const VagShadowEdge& e : f.edges) linked += e.neighbour ? 1 : 0;
    // A link is recorded on both edges, so each pair was counted twice.
    return linked / 2;
}

// --- updating for a light ---------------------------------------------------------------

void VagShadowVolume::updateLight(VagShadowRenderer& renderer)
{
    if (!renderer.light) return;
    VtCoordSystem m;
    // The walk must have loaded this body's matrix. Its inverse brings the light from eye space
    // into the body's own, so the corners need no transforming.
    VgGetModelViewMatrix(m);
    VtCoordSystem inverse;
    VtCoordSystemInvertScaledRigid(inverse, m);
    const float in[4] = {renderer.light->x, renderer.light->y, renderer.light->z, renderer.light->w};
    float p[4];
    VtCoordSystemTransformHomogeneous(p, in, inverse);
    const float stored[4] = {lightPosition.x, lightPosition.y, lightPosition.z, lightPosition.w};
    bool moved = !lightKnown;
    // Compares with the stored position, which changes only on a real move, so slow drift adds up:
    // steps of 0.0006 are ignored once and noticed the second time, at 0.0012. The negated test
    // also treats a value that is not a number as moved.
    for (int i = 0; i < 4; ++i) moved = moved || !(double(std::fabs(p[i] - stored[i])) < 0.001);
    if (moved) {
        lightPosition.set(p[0], p[1], p[2], p[3]);
        lightKnown = true;
    }
    renderer.inverseModelview = &inverse;
    renderer.currentLight = &lightPosition;
    for (VagShadowGroup& g : groups) g.update(moved, renderer);
    // Points at a local matrix, so it must not outlast this call.
    renderer.inverseModelview = nullptr;
}

void VagShadowGroup::update(bool moved, VagShadowRenderer& renderer)
{
    bool changed = false;
    for (VagShadowFace* f : faces) {
        // With the light still, a face with a fixed normal cannot change sides; only faces that
        // follow their corners are tested again.
        if (!moved && (rigid || f->normal)) continue;
        const bool lit = f->facesLight(renderer);
        if (lit == f->lit) continue;
        f->lit = lit;
        changed = true;
    }
    // Runs as a second loop because an edge compares two faces, and both flags must be final.
    if (changed)
        for (VagShadowFace* f : faces) f->updateSilhouette();
    // Worked out on every update, since the view can change while the light stays put relative to
    // the body.
    nearPlaneInVolume = computeNearPlaneInVolume(renderer);
}

namespace {

// Keeps the part of the convex polygon on the side the normal points to;
// false when nothing is left.
bool clipByPlane(std::vector<VtPoint>& polygon, const VtPoint& point, const VtPoint& normal)
{
    VtPlaneSplitter splitter(point, normal);
    VtArray<VtPoint> in;
    for (const VtPoint& p : polygon) in.append(p);
    splitter.addPolygon(in, 0);
    polygon.clear();
    if (splitter.loops.empty()) return false;
    for (int i : splitter.loops.front().indices) polygon.push_back(splitter.vertices[size_t(i)].position);
    return !polygon.empty();
}

VtPoint minus(const VtPoint& a, const VtPoint& b) { return VtPoint(a.x - b.x, a.y - b.y, a.z - b.z); }

VtPoint cross(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

}  // namespace

// Tests the near rectangle against the shadow volume of the group's bounding box. The group lies
// within the box, so a false answer is reliable, while true may only mean that the box's larger
// volume was hit. Open groups and a missing light answer true without a test, which keeps them out
// of the closed pass.
bool VagShadowGroup::computeNearPlaneInVolume(const VagShadowRenderer& r) const
{
    if (!closed) return true;
    if (!r.currentLight) return true;
    const float n = r.nearDistance;
    std::vector<VtPoint> rect = {VtPoint(r.nearLeft, r.nearTop, -n), VtPoint(r.nearLeft, r.nearBottom, -n),
                                 VtPoint(r.nearRight, r.nearBottom, -n), VtPoint(r.nearRight, r.nearTop, -n)};
    // The rectangle is set up in eye space and moved to the body's space, where the corners and
    // light are.
    if (r.inverseModelview)
        for (VtPoint& p : rect) VtCoordSystemTransformPointInPlace(p, *r.inverseModelview);

    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const VagShadowFace* f : faces)
        for (const VagShadowEdge& e : f->edges) {
            const float c[3] = {e.from->x, e.from->y, e.from->z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], c[k]);
                hi[k] = std::fmax(hi[k], c[k]);
            }
        }
    // The box's own volume, corners shared so that every box edge links.
    VagVertex corner[8] = {
        VagVertex(VtPoint(lo[0], hi[1], hi[2])), VagVertex(VtPoint(lo[0], lo[1], hi[2])),
        VagVertex(VtPoint(hi[0], lo[1], hi[2])), VagVertex(VtPoint(hi[0], hi[1], hi[2])),
        VagVertex(VtPoint(hi[0], hi[1], lo[2])), VagVertex(VtPoint(hi[0], lo[1], lo[2])),
        VagVertex(VtPoint(lo[0], lo[1], lo[2])), VagVertex(VtPoint(lo[0], hi[1], lo[2]))};
    // Corners run counter-clockwise seen from outside, matching the normals below, and each box
    // edge appears once in each direction so that all of them link.
    static const int table[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {7, 6, 1, 0},
                                    {3, 2, 5, 4}, {7, 0, 3, 4}, {2, 1, 6, 5}};
    const VtPoint normals[6] = {VtPoint(0, 0, 1),  VtPoint(0, 0, -1), VtPoint(-1, 0, 0),
                                VtPoint(1, 0, 0),  VtPoint(0, 1, 0),  VtPoint(0, -1, 0)};
    VagShadowVolume box;
    for (int i = 0; i < 6; ++i) {
        box.faces.emplace_back();
        VagShadowFace& f = box.faces.back();
        for (int k = 0; k < 4; ++k) f.vertices.push_back(&corner[table[i][k]]);
        f.normal = &normals[i];
        f.lit = facing(normals[i], *f.vertices.front(), *r.currentLight);
    }
    // The volume lies behind the lit faces, so the part in front of each is cut off. If the top at
    // z = 1 is lit and the rectangle lies at z = 5, nothing is left and the answer is false.
    for (size_t i = 0; i < 6; ++i)
        if (box.faces[i].lit && !clipByPlane(rect, *box.faces[i].vertices.front(), normals[i] * -1.0f))
            return false;
    box.buildVertexEdges();
    for (VagShadowFace& f : box.faces) f.updateSilhouette();
    const VaLightPosAttr& l = *r.currentLight;
    for (const VagShadowFace& f : box.faces) {
        if (!f.lit) continue;
        for (const VagShadowEdge& e : f.edges) {
            if (!e.silhouette) continue;
            const VtPoint a = *e.from, b = *e.to;
            // Runs from the light to the corner, scaled by w, and for a directional light it is
            // simply the direction away from the light. No division by w is needed.
            const VtPoint toLight(l.w * a.x - l.x, l.w * a.y - l.y, l.w * a.z - l.z);
            // The side plane holds the edge and the light, with its normal pointing into the
            // volume. For a lit top edge from (-1,1,1) to (-1,-1,1) and a light at (0,0,10), the
            // result is (18, 0, -2), towards the box's middle.
            VtPoint normal = cross(minus(b, a), toLight);
            const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
            if (length > 0) normal = normal * (1.0f / length);
            if (!clipByPlane(rect, a, normal)) return false;
        }
    }
    // A light inside the box lights none of its faces, so nothing is clipped and the answer is
    // true.
    return !rect.empty();
}
