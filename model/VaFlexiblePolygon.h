// Flexible polygons: polygons whose vertices flex between their body and a
// second body (record 'f').
#ifndef FENWIX_MODEL_VAFLEXIBLEPOLYGON_H
#define FENWIX_MODEL_VAFLEXIBLEPOLYGON_H

#include "model/VaVertex.h"

class VaFlexiblePolygon {
public:
    int bodyId;
    int materialId;
    VtDArray<VaFlexibleVertex> vertexArray;
    int otherBodyId;

    VaFlexiblePolygon() : bodyId(0), materialId(0), otherBodyId(0) {}
    VaFlexiblePolygon(const VaFlexiblePolygon& other) = default;
    VaFlexiblePolygon& operator=(const VaFlexiblePolygon& other);
    ~VaFlexiblePolygon() {}

    VtDArray<VaFlexibleVertex>& vertices() { return vertexArray; }
    const VtDArray<VaFlexibleVertex>& vertices() const { return vertexArray; }
    // Sum of (Q-M)x(P-M) over consecutive triples, normalised; (0, 0, 0)
    // when the sum has no length.
    VtPoint normal() const;
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

bool VaFlexiblePolygonEqual(const VaFlexiblePolygon& a, const VaFlexiblePolygon& b);

#endif
