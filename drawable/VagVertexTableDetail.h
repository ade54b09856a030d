// Internal to the drawable library: the body vertices of one material
// group of keyword model data, made on first use, and the checked reading
// of the group's index lists.
//
// The vertex and texture-coordinate indices come from files: every one is
// checked here, whatever the reader checked before.
#ifndef FENWIX_DRAWABLE_VAGVERTEXTABLEDETAIL_H
#define FENWIX_DRAWABLE_VAGVERTEXTABLEDETAIL_H

#include "drawable/VagVertex.h"
#include "model/VaModelData.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <vector>

class VagVertexTable {
public:
    // slots: one entry per set vertex, -1 until its body vertex is made;
    // vertices: the body's vertex array; bodyName names the body in warnings.
    VagVertexTable(std::vector<int>& slots, std::vector<VagVertex*>& vertices, const VaMDVertices* source,
                   const VtStr& bodyName)
        : slots(slots), vertices(vertices), source(source), bodyName(bodyName)
    {
    }

    // index is 0-based; null when outside the set.
    VagVertex* vertexAt(int index);

    // The corners of one element of 1-based indices; false (one warning per
    // group) when an index is outside the data.
    bool corners(const int* run, int n, std::vector<VagVertex*>& out, const char* kind);
    bool texturedCorners(const VaMDTVertexIndex* run, int n, const VtDArray<VaTextureCoords>& textureCoords,
                         std::vector<VagVertex*>& out, std::vector<VaTextureCoords>& coords, const char* kind);

    // build(run, n) for each element of the list whose offsets rise and
    // stay inside the index list.
    template <class List, class Build>
    void each(const List& list, const char* kind, Build build)
    {
        for (int k = 0; k < list.numRuns(); ++k) {
            const std::int64_t a = list.start[size_t(k)], b = list.start[size_t(k) + 1];
            if (a < 0 || b < a || b > std::int64_t(list.elements.size())) {
                refuse(kind, int(b));
                continue;
            }
            build(list.elements.data() + a, int(b - a));
        }
    }

private:
    void refuse(const char* kind, int index);

    std::vector<int>& slots;
    std::vector<VagVertex*>& vertices;
    const VaMDVertices* source;
    VtStr bodyName;
    bool reported = false;
};

#endif
