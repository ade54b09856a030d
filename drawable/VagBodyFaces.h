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

#endif
