// Visitors over the vertices of one body's elements, and the operations
// built on the walk: bounding spheres and moving vertices from the model's
// global frame into each body's local frame.
#ifndef FENWIX_MODEL_VAVERTEXVISITOR_H
#define FENWIX_MODEL_VAVERTEXVISITOR_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaModel.h"
#include "model/VaVertex.h"

class VaVertexVisitor {
public:
    virtual ~VaVertexVisitor() {}
    virtual void visit(VaVertex& v) = 0;
};

class VaConstVertexVisitor {
public:
    virtual ~VaConstVertexVisitor() {}
    virtual void visit(const VaVertex& v) = 0;
};

// Runs a read-only visitor (borrowed) where a writing one is expected.
class ToConstVertexVisitor : public VaVertexVisitor {
public:
    explicit ToConstVertexVisitor(VaConstVertexVisitor* v) : visitor(v) {}
    void visit(VaVertex& v) override { visitor->visit(v); }

    VaConstVertexVisitor* visitor;
};

// Widens the box held by the six borrowed floats to take in each vertex.
class BoundingBoxVisitor : public VaConstVertexVisitor {
public:
    BoundingBoxVisitor(float* minX, float* maxX, float* minY, float* maxY, float* minZ, float* maxZ)
        : xMin(minX), xMax(maxX), yMin(minY), yMax(maxY), zMin(minZ), zMax(maxZ)
    {
    }
    void visit(const VaVertex& v) override;

    float* xMin;
    float* xMax;
    float* yMin;
    float* yMax;
    float* zMin;
    float* zMax;
};

// Raises the borrowed radius to the distance of each vertex from the centre.
class FurthestDistanceVisitor : public VaConstVertexVisitor {
public:
    FurthestDistanceVisitor(float* r, const VtPoint& c) : radius(r), centre(c) {}
    void visit(const VaVertex& v) override;

    float* radius;
    VtPoint centre;
};

// Visits the vertices of the model's polygons, textured polygons, triangle
// meshes and textured triangle meshes (in that order, in model list order)
// whose body id is body's id. Flexible polygons, lines and bones are not
// visited.
void VaModelVisitBodyVertices(VaModel& model, const VaBody& body, VaVertexVisitor& visitor);
// The same walk for a read-only visitor; the elements are left untouched.
void VaModelVisitConstBodyVertices(const VaModel& model, const VaBody& body, VaConstVertexVisitor& visitor);

// The centre of the body's vertex box and the largest distance of a vertex
// from it; centre (0, 0, 0) and radius 1 for a body without vertices.
void VaModelBodyBoundingSphere(const VaModel& model, const VaBody& body, VtPoint& centre, float& radius);

// Moves the vertices of every body below the reference body from global
// coordinates into the body's local frame (the reference body's own
// transformation is not part of the frames).
void VaModelLocalizeVertices(VaModel& model);
// The same for the bodies whose parent id is parentId and their
// descendants, the parent's global frame being parentGlobal.
void VaModelLocalizeSubtreeVertices(VaModel& model, int parentId, const VtCoordSystem& parentGlobal);

#endif
