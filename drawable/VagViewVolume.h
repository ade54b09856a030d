// View-volume culling: which part of a polygon, an element outline or a
// body's bounding box the current view shows, in normalised device
// coordinates (near plane z = -1, far plane z = 1).
#ifndef FENWIX_DRAWABLE_VAGVIEWVOLUME_H
#define FENWIX_DRAWABLE_VAGVIEWVOLUME_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"

#include <cstdint>
#include <vector>

class VagBody;
class VagVertex;
class Vag_BodyElement;

struct VagViewVolume {
    float xmin = -1, ymin = -1, xmax = 1, ymax = 1;  // the screen rectangle
    VtPoint nearPoint;                               // object space
    VtPoint nearNormal;                              // unit, into the view
    VtCoordSystem matrix = VtCoordSystem(1.0f);      // object to clip
    // False when the matrix is singular or gives no finite near plane: such
    // a view must not cull anything.
    bool valid = true;

    // The near plane and validity from the matrix.
    void setMatrix(const VtCoordSystem& m);
};

struct VagVisibleFace {
    std::vector<VtPoint> outline;  // normalised device coordinates
    VtPoint normal;                // object space

    static void append(std::vector<VagVisibleFace>& collector, const std::vector<VtPoint>& outline,
                       const VtPoint& normal);
};

// The near plane in the matrix's source space; false (point and normal 0)
// when the matrix is singular or the result not finite.
bool VagNearPlane(const VtCoordSystem& m, VtPoint& point, VtPoint& normal);
// (x/w, y/w, z/w), or (0, 0, -2) when w is 0 or less (behind the eye).
VtPoint VagProjectPoint(const VtPoint& p, const VtCoordSystem& m);
// The part of the convex polygon on the side the normal points to; false,
// leaving out untouched, when nothing lies there.
bool VagClipPolygonByPlane(std::vector<VtPoint>& out, const std::vector<VtPoint>& polygon, const VtPoint& point,
                           const VtPoint& normal);
void VagClipToRectangle(std::vector<VtPoint>& polygon, float xmin, float xmax, float ymin, float ymax);
void VagClipPolygonToView(std::vector<VtPoint>& out, const std::vector<VtPoint>& polygon, const VagViewVolume& v);
bool VagClipElementToView(std::vector<VtPoint>& out, VagVertex* const* vertices, int count, const VagViewVolume& v,
                          bool cullBackFaces);

// The region query: which elements and vertices of a body the view shows.
struct VagViewHit {
    std::uint64_t word1 = 0, word2 = 0;  // the caller's, copied
    Vag_BodyElement* element = nullptr;
    int elementIndex = -1;  // among all the body's elements
    VtPoint normal;         // (0, 0, 0) for a line
    VtPoint centroid;       // object space (device space when the matrix is singular)
    float depth = 0;        // device z of the outline's mean
    const std::vector<VtPoint>* outline = nullptr;  // valid during the call only
};

struct VagViewHitCallback {
    void (*callback)(const VagViewHit& hit, void* user) = nullptr;
    void* user = nullptr;
    std::uint64_t word1 = 0, word2 = 0;
    const VtCoordSystem* matrix = nullptr;  // object to clip; its inverse brings centroids back
};

struct VagVertexHit {
    VagVertex* vertex = nullptr;
    float depth = 0;
};

// Element pass with a callback (strips decoded as drawn; lines cut at the
// near plane), vertex pass with an output (vertices behind the eye are
// never inside).
void VagCollectInViewVolume(std::vector<VagVertexHit>* vertexHits, VagBody& body, const VagViewVolume& v,
                            bool cullBackFaces, const VagViewHitCallback* callback);

#endif
