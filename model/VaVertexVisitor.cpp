// The vertex walk over one body's elements and the visitors built on it.
#include "model/VaVertexVisitor.h"

#include <cfloat>
#include <cmath>
#include <vector>

void BoundingBoxVisitor::visit(const VaVertex& v)
{
    if (v.x < *xMin) *xMin = v.x;
    if (v.x > *xMax) *xMax = v.x;
    if (v.y < *yMin) *yMin = v.y;
    if (v.y > *yMax) *yMax = v.y;
    if (v.z < *zMin) *zMin = v.z;
    if (v.z > *zMax) *zMax = v.z;
}

void FurthestDistanceVisitor::visit(const VaVertex& v)
{
    float dx = v.x - centre.x;
    float dy = v.y - centre.y;
    float dz = v.z - centre.z;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d > *radius) *radius = d;
}

namespace {

// Moves each vertex by a borrowed matrix; effects are kept.
class ModelLocalizeVisitor : public VaVertexVisitor {
public:
    explicit ModelLocalizeVisitor(const VtCoordSystem* m) : matrix(m) {}
    void visit(VaVertex& v) override { v.transform(*matrix); }

    const VtCoordSystem* matrix;
};

// Calls f on the vertex array of every polygon, textured polygon, triangle
// mesh and textured triangle mesh of the model, in that order.
template <class Model, class F>
void forEachElementVertices(Model& model, F f)
{
    for (auto* p : model.polygonList)
        if (p) f(p->bodyId, p->vertices());
    for (auto* p : model.texturedPolygonList)
        if (p) f(p->bodyId, p->vertices());
    for (auto* m : model.tmeshList)
        if (m) f(m->bodyId, m->vertices());
    for (auto* m : model.texturedTMeshList)
        if (m) f(m->bodyId, m->vertices());
}

}  // namespace

// The vertices are visited where they stand: visiting copies and writing
// them back, one vertex at a time, ends in the same elements.
void VaModelVisitBodyVertices(VaModel& model, const VaBody& body, VaVertexVisitor& visitor)
{
    int id = body.id();
    forEachElementVertices(model, [&](int bodyId, VtDArray<VaVertex>& vertices) {
        if (bodyId != id) return;
        for (int i = 0; i < vertices.count(); ++i) visitor.visit(vertices[i]);
    });
}

// Read-only visits leave the elements untouched instead of rewriting them
// with unchanged copies.
void VaModelVisitConstBodyVertices(const VaModel& model, const VaBody& body, VaConstVertexVisitor& visitor)
{
    int id = body.id();
    forEachElementVertices(model, [&](int bodyId, const VtDArray<VaVertex>& vertices) {
        if (bodyId != id) return;
        for (int i = 0; i < vertices.count(); ++i) visitor.visit(vertices[i]);
    });
}

void VaModelBodyBoundingSphere(const VaModel& model, const VaBody& body, VtPoint& centre, float& radius)
{
    float minX = FLT_MAX, minY = FLT_MAX, minZ = FLT_MAX;
    float maxX = -FLT_MAX, maxY = -FLT_MAX, maxZ = -FLT_MAX;
    BoundingBoxVisitor box(&minX, &maxX, &minY, &maxY, &minZ, &maxZ);
    VaModelVisitConstBodyVertices(model, body, box);
    if (minX == FLT_MAX) {
        centre.set(0, 0, 0);
        radius = 1.0f;
        return;
    }
    centre.set((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, (minZ + maxZ) * 0.5f);
    radius = 0;
    FurthestDistanceVisitor furthest(&radius, centre);
    VaModelVisitConstBodyVertices(model, body, furthest);
}

void VaModelLocalizeVertices(VaModel& model) { VaModelLocalizeSubtreeVertices(model, 0, VtCoordSystemIdentity); }

// Each body's inverse global frame is found by one walk of the tree (bodies
// in slot order, children by parent id), then every element is moved in
// one pass over the model's lists, rather than one pass per body.
void VaModelLocalizeSubtreeVertices(VaModel& model, int parentId, const VtCoordSystem& parentGlobal)
{
    int count = model.bodies().count();
    std::vector<std::vector<int>> children;
    std::vector<int> roots;
    VaModelChildSlots(model, parentId, children, roots);
    std::vector<VtCoordSystem> inverse(static_cast<size_t>(count));
    std::vector<char> moved(static_cast<size_t>(count), 0);
    struct Item {
        int slot;
        VtCoordSystem parent;
    };
    std::vector<Item> stack;
    for (size_t k = roots.size(); k-- > 0;) stack.push_back(Item{roots[k], parentGlobal});
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        int i = item.slot;
        if (moved[size_t(i)]) continue;  // a parent-id loop
        moved[size_t(i)] = 1;
        VtCoordSystem g;
        VtCoordSystemMultiply(g, model.bodies()[i]->transform, item.parent);
        VtCoordSystemInvertScaledRigid(inverse[size_t(i)], g);
        // A body's children take their parent id from its slot.
        const std::vector<int>& kids = children[size_t(i)];
        for (size_t k = kids.size(); k-- > 0;) stack.push_back(Item{kids[k], g});
    }
    forEachElementVertices(model, [&](int bodyId, VtDArray<VaVertex>& vertices) {
        if (bodyId < 0 || bodyId >= count || !moved[size_t(bodyId)]) return;
        if (!model.bodies()[bodyId] || model.bodies()[bodyId]->id() != bodyId) return;
        ModelLocalizeVisitor localize(&inverse[size_t(bodyId)]);
        for (int k = 0; k < vertices.count(); ++k) localize.visit(vertices[k]);
    });
}

// Members of the model class, kept beside the routines they share.
void VaModel::visitBodyVertices(const VaBody& body, VaVertexVisitor& visitor)
{
    VaModelVisitBodyVertices(*this, body, visitor);
}

void VaModel::visitConstBodyVertices(const VaBody& body, VaConstVertexVisitor& visitor) const
{
    VaModelVisitConstBodyVertices(*this, body, visitor);
}

void VaModel::bodyBoundingSphere(const VaBody& body, VtPoint& centre, float& radius) const
{
    VaModelBodyBoundingSphere(*this, body, centre, radius);
}

void VaModel::localizeVertices() { VaModelLocalizeVertices(*this); }

void VaModel::localizeSubtreeVertices(int parentId, const VtCoordSystem& parentGlobal)
{
    VaModelLocalizeSubtreeVertices(*this, parentId, parentGlobal);
}
