// The faces of a body one by one (polygons whole, triangle meshes as the
// triangles they are drawn with) and the nearest point of a body's surface.
#ifndef FENWIX_DRAWABLE_VAGBODYFACES_H
#define FENWIX_DRAWABLE_VAGBODYFACES_H

#include "geometry/VtPoint.h"

#include <array>
#include <vector>

class VagBody;
class VagVertex;

class VagBodyFaceIterator {
public:
    explicit VagBodyFaceIterator(VagBody* body);

    bool done() const;
    // The next face's vertices and count, null when done. A strip triangle
    // stays valid until the following call.
    VagVertex** next(int& count);
    // The element index of the face next hands out.
    int elementIndex() const { return element; }

private:
    void skipToFace();

    VagBody* body;
    int element = 0;
    int stripPosition = 0;  // next triangle of the current strip
    std::vector<std::array<int, 3>> strip;
    VagVertex* triangle[3] = {nullptr, nullptr, nullptr};
};

// The point of the body's faces nearest p (a strictly nearer face wins), the
// signed distance along that triangle's normal and its vertices; (0, 0, 0)
// and distance 0, the triangle untouched, without faces.
VtPoint VagBodyClosestSurfacePoint(VagBody& body, const VtPoint& p, float* distance, VagVertex* triangle[3]);

#endif
