// Points on an animation's deformed body surfaces.
#include "drawable/VagAnim.h"

#include "drawable/VagBodyFaces.h"
#include "geometry/VtPointArray.h"

// Converts between a point near a body and a place on its deformed surface. triangleCoordinates
// snaps p to the closest surface point and describes it by three vertices and barycentric weights,
// and pointOnTriangle blends those vertices back into a point. Both deform the body first when
// given a frame, so the same triangle and weights can be followed through other frames. With no
// frame the vertices are used as they stand.
bool VagAnim::triangleCoordinates(VagVertex* triangle[3], VtPoint& weights, const VtPoint& p, VagBody* body,
                                  const VaFrame* frame)
{
    if (!body) return false;
    if (frame) deformAllBodyVertices(body, frame);
    VagVertex* found[3] = {nullptr, nullptr, nullptr};
    const VtPoint c = body->closestSurfacePoint(p, nullptr, found);
    if (!found[0] || !found[1] || !found[2]) return false;
    float corners[9];
    for (int k = 0; k < 3; ++k) {
        corners[3 * k] = found[k]->x;
        corners[3 * k + 1] = found[k]->y;
        corners[3 * k + 2] = found[k]->z;
        triangle[k] = found[k];
    }
    const float point[3] = {c.x, c.y, c.z};
    VtTriangleBarycentric(weights, point, corners);
    return true;
}

// The weights are used as given, without normalising: (0.5, 0.5, 0) yields the midpoint of the
// first two vertices. A null vertex leaves out unchanged.
void VagAnim::pointOnTriangle(VtPoint& out, VagBody* body, const VaFrame* frame, VagVertex* const triangle[3],
                              const VtPoint& weights)
{
    if (body && frame) deformAllBodyVertices(body, frame);
    if (!triangle[0] || !triangle[1] || !triangle[2]) return;
    const VtPoint a = triangle[0]->position(), b = triangle[1]->position(), c = triangle[2]->position();
    out = VtPoint(weights.x * a.x + weights.y * b.x + weights.z * c.x,
                  weights.x * a.y + weights.y * b.y + weights.z * c.y,
                  weights.x * a.z + weights.y * b.z + weights.z * c.z);
}
