// Flex weights from shared vertex positions and from element neighbours.
#include "model/VaVertexFlex.h"

#include "toolkit/VtMessage.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

// Far enough from INT_MAX that a key plus one never overflows.
static const float gridKeyLimit = 1073741824.0f;  // 2^30

static int gridComponent(float p, float cellSize)
{
    float q = p / cellSize + 0.5f;
    // NaN passes both comparisons below unchanged and its conversion to int is undefined, so it is
    // given cell 0 here.
    if (std::isnan(q)) return 0;
    if (q > gridKeyLimit) q = gridKeyLimit;
    if (q < -gridKeyLimit) q = -gridKeyLimit;
    return int(q);  // toward zero, not floor
}

VaGridKey VaGridKeyOf(const VtPoint& p, float cellSize)
{
    return VaGridKey{gridComponent(p.x, cellSize), gridComponent(p.y, cellSize), gridComponent(p.z, cellSize)};
}

// parentBodyId only picks the effect class. A plain flex effect is built from the weight alone, so
// code that reads it back must supply the parent id again, as addWeights does.
void VaVertexAddFlexEffect(VaVertex& v, int otherBodyId, int parentBodyId, float weight)
{
    if (otherBodyId == parentBodyId)
        v.addEffect(new VaVertexFlexEffect(weight));
    else
        v.addEffect(new VaVertexFlex2Effect(weight, otherBodyId));
}

namespace {

bool validCellSize(float t) { return std::isfinite(t) && t > 0; }

std::set<int> toSet(const VtList<int>& list)
{
    std::set<int> s;
    VtListReadIterator<int> it(list);
    while (!it.atEnd()) s.insert(*it.next());
    return s;
}

// ---------------------------------------------------------------- close pairs

struct Record {
    // Points into the element's own vertex array, so the arrays must not be resized while a grid
    // is alive.
    VaVertex* vertex;
    int bodyId;
    VtPoint position;
};

// A body enters a cell together with its first record, so the size of a Cell is the number of
// different bodies meeting there, however many vertices each brings.
typedef std::map<int, std::vector<Record>> Cell;  // by body id
typedef std::map<VaGridKey, Cell> FlexGrid;

// The vertex arrays of the model's elements by body id: polygons, textured
// polygons, triangle meshes, then textured triangle meshes, each in model
// list order.
typedef std::map<int, std::vector<VtDArray<VaVertex>*>> ElementsByBody;

ElementsByBody elementsByBody(VaModel& model)
{
    ElementsByBody out;
    for (VaPolygon* p : model.polygonList)
        if (p) out[p->bodyId].push_back(&p->vertices());
    for (VaTexturedPolygon* p : model.texturedPolygonList)
        if (p) out[p->bodyId].push_back(&p->vertices());
    for (VaTMesh* m : model.tmeshList)
        if (m) out[m->bodyId].push_back(&m->vertices());
    for (VaTexturedTMesh* m : model.texturedTMeshList)
        if (m) out[m->bodyId].push_back(&m->vertices());
    return out;
}

// The product of the body's transformation and those of all its ancestors,
// the reference body's included, accumulated from the body upward.
VtCoordSystem globalTransform(const VaModel& model, const VaBody& b)
{
    VtCoordSystem g(1.0f);
    const VaBody* at = &b;
    // The step limit ends the climb when parent links form a loop; a loop-free chain of the
    // model's bodies is shorter than the limit.
    for (int steps = 0; at && steps <= model.bodies().count(); ++steps) {
        VtCoordSystem next;
        VtCoordSystemMultiply(next, g, at->transform);
        g = next;
        at = at->parent();
    }
    return g;
}

void addOwnRecords(FlexGrid& grid, const VaModel& model, const VaBody& b, const ElementsByBody& elements, float t)
{
    auto found = elements.find(b.id());
    if (found == elements.end()) return;
    VtCoordSystem g = globalTransform(model, b);
    for (VtDArray<VaVertex>* vertices : found->second)
        for (int i = 0; i < vertices->count(); ++i) {
            Record r{&(*vertices)[i], b.id(), VtPoint()};
            VtCoordSystemTransformPoint(r.position, (*vertices)[i], g);
            grid[VaGridKeyOf(r.position, t)][b.id()].push_back(r);
        }
}

// The body's records, then its children's in child order, depth first (an
// explicit stack: long chains of bodies do not exhaust the call stack).
void addSubtreeRecords(FlexGrid& grid, const VaModel& model, const VaBody& start, const ElementsByBody& elements,
                       float t)
{
    std::vector<const VaBody*> stack(1, &start);
    std::set<const VaBody*> seen;  // a linked loop is walked once
    while (!stack.empty()) {
        const VaBody* b = stack.back();
        stack.pop_back();
        if (!seen.insert(b).second) continue;
        addOwnRecords(grid, model, *b, elements, t);
        // Children are pushed last to first so that child 0 is popped first: for A, B, C the stack
        // gets C, B, A.
        for (int i = b->numChildren(); i-- > 0;)
            if (b->childBody(i)) stack.push_back(b->childBody(i));
    }
}

float distance(const VtPoint& a, const VtPoint& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Snaps the records of neighbouring cells (the seven offsets with
// components 0 or 1, not all 0) within the tolerance onto each other and
// counts the pairs. Offsets of -1 are not searched: a pair whose cells
// differ by (+1, -1) in two components is not found.
int snapClosePairs(FlexGrid& grid, float t)
{
    int n = 0;
    // Only record positions change in this walk, not the maps, so the iterators stay valid but the
    // keys go stale. The caller must regrid before the next pass.
    for (auto& a : grid) {
        for (int dx = 0; dx <= 1; ++dx)
            for (int dy = 0; dy <= 1; ++dy)
                for (int dz = 0; dz <= 1; ++dz) {
                    if (dx == 0 && dy == 0 && dz == 0) continue;
                    VaGridKey k{a.first.x + dx, a.first.y + dy, a.first.z + dz};
                    auto d = grid.find(k);
                    if (d == grid.end()) continue;
                    for (auto& eb : a.second)
                        for (Record& e : eb.second)
                            for (auto& rb : d->second)
                                for (Record& r : rb.second)
                                    if (distance(r.position, e.position) <= t) {
                                        // The record in the higher cell moves onto the one in the
                                        // lower cell. With t = 1, x = 0.4 lies in cell 0 and x =
                                        // 0.6 in cell 1; they are 0.2 apart, so the second becomes
                                        // 0.4 and regrid then puts both in cell 0. Pairs within
                                        // one body are snapped and counted too.
                                        r.position = e.position;
                                        ++n;
                                    }
                }
    }
    return n;
}

FlexGrid regrid(const FlexGrid& grid, float t)
{
    FlexGrid out;
    for (const auto& cell : grid)
        for (const auto& body : cell.second)
            for (const Record& r : body.second) out[VaGridKeyOf(r.position, t)][r.bodyId].push_back(r);
    return out;
}

// Works on cells that hold records of two or more bodies. With bodies 1, 2 and 3 in a cell, each
// having a parent, every weight is 1/3. If only body 1 is listed, a vertex of body 1 gets effects
// toward 2 and 3, while a vertex of body 2 gets one toward 1 and none toward 3.
void flexCells(const VaModel& model, const FlexGrid& grid, const std::set<int>& listed)
{
    for (const auto& cell : grid) {
        int c = int(cell.second.size());
        if (c < 2) continue;
        float w = 1.0f / float(c);
        for (const auto& k : cell.second) {
            VaBody* b = model.body(k.first);
            // Bodies without a parent (the reference body) have nothing to
            // flex toward and are left alone.
            if (!b || !b->parent()) continue;
            int parent = b->parent()->id();
            for (const Record& v : k.second) {
                bool cleared = false;
                for (const auto& k2 : cell.second) {
                    if (k2.first == k.first) continue;
                    if (!listed.empty() && !listed.count(k.first) && !listed.count(k2.first)) continue;
                    // Old effects go only once a pair has passed the list test, so a vertex
                    // without such a pair keeps what it had. Later pairs must not delete the
                    // effects just added.
                    if (!cleared) {
                        v.vertex->effects.deleteAll();
                        cleared = true;
                    }
                    VaVertexAddFlexEffect(*v.vertex, k2.first, parent, w);
                }
            }
        }
    }
}

}  // namespace

// Passes whose pair count neither reaches 0 nor repeats could go on without
// end; after this many the tolerance is reported as too high.
static const int maxFlexPasses = 100;

// Snaps and regrids until a pass finds no pair, and only then writes effects. The passes work on
// the records' copied positions, so both error returns leave the model as it was.
void VaFlexCloseVertices(VaModel& model, VaBody* start, const VtList<int>& bodyIds, float tolerance)
{
    if (!start) return;
    if (!validCellSize(tolerance)) {
        VtGlobalError("Unable to flex vertices, tolerance must be positive.");
        return;
    }
    FlexGrid grid;
    // The map by body is a temporary that ends with this statement. The records stay usable
    // because they point to vertices in the model's arrays, not into the map.
    addSubtreeRecords(grid, model, *start, elementsByBody(model), tolerance);
    int previous = -1;
    for (int pass = 0;; ++pass) {
        int n = snapClosePairs(grid, tolerance);
        if (n == 0) break;
        // Pair counts of 5, 2, 0 give two warnings and then the effects, while 5, 5 gives one
        // warning and then the error. previous starts at -1, which no count equals, so the first
        // pass cannot look like a repeat.
        if (n == previous || pass + 1 >= maxFlexPasses) {
            VtGlobalError("Unable to flex vertices, tolerance is too high.");
            return;
        }
        VtGlobalWarningF("%d close pairs unflexed, the tolerance is too high.", n);
        grid = regrid(grid, tolerance);
        previous = n;
    }
    flexCells(model, grid, toSet(bodyIds));
}

// ---------------------------------------------------------------- spreading

namespace {

struct Node {
    int flag = 0;
    // One entry per add call, so a mesh vertex shared by several triangles appears several times.
    // The first entry speaks for the whole cell when weights are read.
    std::vector<VaVertex*> vertices;
    std::set<VaGridKey> neighbours;  // each node once, in key order
};

typedef std::map<VaGridKey, Node> Neighbourhood;

class NeighbourhoodBuilder {
public:
    NeighbourhoodBuilder(Neighbourhood& g, float t) : grid(g), cellSize(t) {}

    VaGridKey add(VaVertex& v)
    {
        VaGridKey k = VaGridKeyOf(v, cellSize);
        grid[k].vertices.push_back(&v);
        return k;
    }
    // Links both ways and creates either node if it is missing, so every key in a neighbour set
    // has a node in the grid. Two ends in one cell make that cell its own neighbour.
    void link(const VaGridKey& a, const VaGridKey& b)
    {
        grid[a].neighbours.insert(b);
        grid[b].neighbours.insert(a);
    }
    void addPolygon(VtDArray<VaVertex>& v)
    {
        int n = v.count();
        if (n == 0) return;
        VaGridKey last = VaGridKeyOf(v[n - 1], cellSize);
        for (int i = 0; i < n; ++i) {
            VaGridKey k = add(v[i]);
            link(k, i == 0 ? last : VaGridKeyOf(v[i - 1], cellSize));
        }
    }
    void addMesh(VaTMesh& m)
    {
        VtDArray<VaVertex>& v = m.vertices();
        int n = v.count();
        if (n < 3) return;
        // The slots hold the two earlier vertices that the next triangle uses. With all flags 0,
        // vertices 0 to 4 give the triangles (0,1,2), (2,1,3) and (2,3,4).
        int slot[2] = {0, 1};
        int toggle = 0;
        for (int i = 2; i < n; ++i) {
            VaGridKey a = add(v[slot[0]]);
            VaGridKey b = add(v[slot[1]]);
            VaGridKey c = add(v[i]);
            link(a, b);
            link(b, c);
            link(a, c);
            int flag = i < m.swapFlags.count() ? m.swapFlags[i] : 0;
            if (flag == 0) {
                slot[toggle] = i;
                toggle = 1 - toggle;
            } else {
                // A set flag replaces the other slot and leaves toggle alone. If it is set at
                // vertex 3, slots (2,1) become (3,1) instead of (2,3), and the next triangle is
                // (3,1,4).
                slot[1 - toggle] = i;
            }
        }
    }

private:
    Neighbourhood& grid;
    float cellSize;
};

bool hasFlexWeight(const VaVertex& v)
{
    for (int i = 0; i < v.effects.count(); ++i) {
        const Va_VertexEffect* e = v.effects[i];
        if (e && (e->kind == VaFlexEffectKind || e->kind == VaFlex2EffectKind)) return true;
    }
    return false;
}

// Adds the flex weights of v's first vertex to the sums by body.
void addWeights(std::map<int, float>& sums, const VaVertex& v, int parent)
{
    for (int i = 0; i < v.effects.count(); ++i) {
        const Va_VertexEffect* e = v.effects[i];
        if (!e) continue;
        if (e->kind == VaFlex2EffectKind) {
            const VaVertexFlex2Effect* f = static_cast<const VaVertexFlex2Effect*>(e);
            sums[f->bodyId] += f->weight();
        } else if (e->kind == VaFlexEffectKind) {
            sums[parent] += static_cast<const VaVertexFlexEffect*>(e)->weight;
        }
    }
}

}  // namespace

static float flexGridCellSize = 1.0f;

float VaFlexGridCellSize() { return flexGridCellSize; }

void VaSetFlexGridCellSize(float cellSize) { flexGridCellSize = cellSize; }

void VaBodySpreadFlexWeights(VaBody& body) { VaBodySpreadFlexWeights(body, flexGridCellSize); }

void VaBodySpreadFlexWeights(VaBody& body, float cellSize)
{
    if (!body.parent() || !validCellSize(cellSize)) return;
    int parent = body.parent()->id();
    Neighbourhood grid;
    NeighbourhoodBuilder builder(grid, cellSize);
    for (int i = 0; i < body.numPolygons(); ++i)
        if (body.polygons()[size_t(i)]) builder.addPolygon(body.polygons()[size_t(i)]->vertices());
    for (int i = 0; i < body.numTexturedPolygons(); ++i)
        if (body.texturedPolygons()[size_t(i)]) builder.addPolygon(body.texturedPolygons()[size_t(i)]->vertices());
    for (int i = 0; i < body.numTMeshes(); ++i)
        if (body.triangleMeshes()[size_t(i)]) builder.addMesh(*body.triangleMeshes()[size_t(i)]);
    for (int i = 0; i < body.numTexturedTMeshes(); ++i)
        if (body.texturedTriangleMeshes()[size_t(i)]) builder.addMesh(*body.texturedTriangleMeshes()[size_t(i)]);
    // Flags are fixed before spreading: vertices weighted here do not pass
    // their new weights on in the same call.
    for (auto& node : grid) node.second.flag = !node.second.vertices.empty() && hasFlexWeight(*node.second.vertices.front()) ? 1 : 0;
    for (auto& node : grid) {
        Node& n = node.second;
        for (VaVertex* v : n.vertices) {
            // Effects of any kind keep a vertex out. This also stops a vertex entered several
            // times from being weighted again.
            if (v->effects.count() != 0) continue;
            std::map<int, float> sums;
            for (const VaGridKey& k : n.neighbours) {
                // The lookup needs no end test, as link creates a node for every key it stores. A
                // set flag likewise means that vertices is not empty.
                const Node& m = grid.find(k)->second;
                if (m.flag) addWeights(sums, *m.vertices.front(), parent);
            }
            // Unweighted neighbours count in the divisor. With four neighbours, two of them
            // weighted 0.5 toward body 2, the new weight is 1.0 / 4 = 0.25.
            float count = float(n.neighbours.size());
            for (const auto& s : sums) VaVertexAddFlexEffect(*v, s.first, parent, s.second / count);
        }
    }
}

void VaModelSpreadFlexWeights(VaModel& model, const VtList<int>& bodyIds, float tolerance)
{
    if (!validCellSize(tolerance)) {
        VtGlobalError("Unable to spread flex weights, tolerance must be positive.");
        return;
    }
    // Set only after the check, so a rejected tolerance leaves the former size. The one-argument
    // call below reads it, and it stays in force after this returns.
    VaSetFlexGridCellSize(tolerance);
    std::set<int> listed = toSet(bodyIds);
    for (int i = 0; i < model.bodies().count(); ++i) {
        VaBody* b = model.bodies()[i];
        if (!b || !b->parent()) continue;
        if (!listed.empty() && !listed.count(b->id())) continue;
        VaBodySpreadFlexWeights(*b);
        if (vtMessages.topIsError()) return;
    }
}

// Members of the model classes, kept beside the routines they share.
void VaVertex::addFlexEffect(int otherBodyId, int parentBodyId, float weight)
{
    VaVertexAddFlexEffect(*this, otherBodyId, parentBodyId, weight);
}

void VaModel::spreadFlexWeights(const VtList<int>& bodyIds, float tolerance)
{
    VaModelSpreadFlexWeights(*this, bodyIds, tolerance);
}

void VaBody::spreadFlexWeights() { VaBodySpreadFlexWeights(*this); }
