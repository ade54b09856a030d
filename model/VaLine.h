// Line elements: a polyline through model vertices. Keyword model files
// carry them; the legacy file has no record for them.
#ifndef FENWIX_MODEL_VALINE_H
#define FENWIX_MODEL_VALINE_H

#include "model/VaVertex.h"

#include <cstdint>

// Lines live in the element pools.
class VaLine : public VaPooledElement {
public:
    int bodyId;
    int materialId;
    int numVertices;
    VtDArray<VaVertex> vertexArray;

    VaLine() : bodyId(-1), materialId(0), numVertices(0) {}
    VaLine(const VaLine& other);
    VaLine& operator=(const VaLine& other);
    virtual ~VaLine();

    VtDArray<VaVertex>& vertices() { return vertexArray; }
    const VtDArray<VaVertex>& vertices() const { return vertexArray; }
    void setVertices(const VtArray<VaVertex>& v);
    void setBodyId(int id) { bodyId = id; }
    // Ids 0 and no vertices; the count follows the (now empty) vertices so
    // that nothing walks past the array.
    void clear();
    void reverse();
    void changeBodyId(int oldId, int newId);
    void changeEffectBodyId(int oldId, int newId);
};

bool VaLineEqual(const VaLine& a, const VaLine& b);

#endif
