// Body faces; see VagBodyFaces.h.
#include "drawable/VagBodyFaces.h"

#include "drawable/VagBody.h"
#include "drawable/VagElement.h"
#include "geometry/VtPointArray.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Walks a body's element list and hands out its surface faces, passing over elements of other
// types. A polygon comes back as its own vertex array, while a strip is decoded once and then
// given out one triangle per call. Whenever the element index advances it runs on to the next face
// or the end, so between calls it never rests on anything else. closestSurfacePoint drives the
// same iterator to measure a point against the faces.
bool isFace(const Vag_BodyElement* e)
{
    return e && (e->type == VagPolygonType || e->type == VagTexturedPolygonType || e->type == VagTMeshType ||
                 e->type == VagTexturedTMeshType);
}

bool isStrip(const Vag_BodyElement* e) { return e->type == VagTMeshType || e->type == VagTexturedTMeshType; }

// The smaller of the two counts keeps an index inside the vector even if elementCount is larger.
int elementCountOf(const VagBody* b) { return std::min(b->elementCount, int(b->elements.size())); }

}  // namespace

VagBodyFaceIterator::VagBodyFaceIterator(VagBody* b) : body(b) { skipToFace(); }

bool VagBodyFaceIterator::done() const { return !body || element >= elementCountOf(body); }

void VagBodyFaceIterator::skipToFace()
{
    if (!body) return;
    while (element < elementCountOf(body) && !isFace(body->elements[size_t(element)])) ++element;
}

// Strips are decoded as they are drawn, so the triangles named here are the
// triangles on the screen.
VagVertex** VagBodyFaceIterator::next(int& count)
{
    while (!done()) {
        Vag_BodyElement* e = body->elements[size_t(element)];
        if (!isStrip(e)) {
            VagPolygon* p = static_cast<VagPolygon*>(e);
            count = p->numVertices();
            ++element;
            skipToFace();
            return p->verts.data();
        }
        VagTMesh* m = static_cast<VagTMesh*>(e);
        // Position 0 means a strip not yet begun, so the triangle list is built once and reused by
        // later calls.
        if (stripPosition == 0) strip = VagStripTriangles(m->swapFlags, m->numVertices());
        if (stripPosition >= int(strip.size())) {  // fewer than 3 vertices: no triangle
            strip.clear();
            stripPosition = 0;
            ++element;
            skipToFace();
            continue;
        }
        const std::array<int, 3>& t = strip[size_t(stripPosition)];
        for (int k = 0; k < 3; ++k) triangle[k] = m->verts[size_t(t[size_t(k)])];
        count = 3;
        // Stepping on right after the last triangle lets done() and elementIndex() already tell of
        // the next face.
        if (++stripPosition >= int(strip.size())) {
            strip.clear();
            stripPosition = 0;
            ++element;
            skipToFace();
        }
        return triangle;
    }
    return nullptr;
}

// With no usable face the answer is the origin with distance 0, and triangle is left unwritten.
VtPoint VagBody::closestSurfacePoint(const VtPoint& p, float* distance, VagVertex* triangle[3])
{
    VagBodyFaceIterator it(this);
    VtPoint answer(0, 0, 0);
    if (distance) *distance = 0;
    float best = FLT_MAX;
    int count = 0;
    while (VagVertex** face = it.next(count)) {
        if (count < 3) continue;  // no surface to be near
        VtArray<VtPoint> polygon;
        for (int i = 0; i < count; ++i) polygon.append(face[i]->position());
        float signedDistance = 0;
        int corners[3] = {0, 0, 0};
        const VtPoint c = VtPolygonClosestPoint(polygon, p, &signedDistance, corners);
        bool usable = true;
        for (int k = 0; k < 3; ++k) usable = usable && corners[k] >= 0 && corners[k] < count;
        if (!usable) continue;  // a face without area
        const float dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Faces compete by plain length, not by signedDistance, whose sign would upset the order.
        // On a tie the earlier face stays, and a NaN length is refused too.
        if (!(d < best)) continue;
        best = d;
        answer = c;
        if (distance) *distance = signedDistance;
        if (triangle)
            for (int k = 0; k < 3; ++k) triangle[k] = face[corners[k]];
    }
    return answer;
}
