// Skin localisation; see VaSkinLocalize.h.
#include "motion/VaSkinLocalize.h"

#include "model/VaElementIndexer.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaFrameInterp.h"
#include "toolkit/VtParallel.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

// Summed weights per body id of one element, in the order first met: an
// element's vertices name few bodies, so a short list searched from the
// front serves better than a tree.
class BodyWeightSums {
public:
    void add(int id, float weight)
    {
        for (Sum& s : sums)
            if (s.id == id) {
                s.value += weight;
                return;
            }
        sums.push_back({id, 0.0f});
        sums.back().value += weight;
    }
    // The id with the strictly largest positive sum, ties to the lowest id;
    // -1 (and 0) when no sum is positive.
    int highest(float& best) const
    {
        best = 0.0f;
        int result = -1;
        bool found = false;
        for (const Sum& s : sums) {
            if (s.value > best || (found && s.value == best && s.id < result)) {
                best = s.value;
                result = s.id;
                found = true;
            }
        }
        return result;
    }
    void clear() { sums.clear(); }

private:
    struct Sum {
        int id;
        float value;
    };
    std::vector<Sum> sums;
};

}  // namespace

int VaHighestWeightedBody(const VtArray<VaVertex>& vertices, const VaBody* body, float* sum)
{
    // One list for every call: localisation asks once per element.
    int own = body->id();
    // Without effects every vertex is the body's own: no sums to keep.
    int first = 0;
    while (first < vertices.count() && vertices[first].effects.count() == 0) ++first;
    if (first == vertices.count()) {
        float total = 0.0f;
        for (int i = 0; i < vertices.count(); ++i) total += 1.0f;
        if (sum) *sum = total;
        return total > 0.0f ? own : -1;
    }
    static thread_local BodyWeightSums sums;
    sums.clear();
    const VaBody* parent = body->parent();
    for (int i = 0; i < vertices.count(); ++i) {
        const VaVertex& v = vertices[i];
        if (v.effects.count() == 0) {
            sums.add(own, 1.0f);
            continue;
        }
        float other = 0.0f;
        for (int e = 0; e < v.effects.count(); ++e) {
            const Va_VertexEffect* effect = v.effects[e];
            int k;
            float w;
            if (effect->kind == VaFlex2EffectKind) {
                const VaVertexFlex2Effect* f = static_cast<const VaVertexFlex2Effect*>(effect);
                k = f->bodyId;
                w = f->weightValue;
            } else if (effect->kind == VaFlexEffectKind && parent) {
                k = parent->id();
                w = static_cast<const VaVertexFlexEffect*>(effect)->weight;
            } else {
                continue;
            }
            if (k == own) continue;
            other += w;
            sums.add(k, w);
        }
        sums.add(own, 1.0f - other);
    }
    float best = 0.0f;
    int result = sums.highest(best);
    if (sum) *sum = best;
    return result;
}

void VaRemoveFlex2EffectsToBody(VaVertex& vertex, int bodyId)
{
    // The kept effects close up in their order; a vertex that loses none
    // keeps sharing its list.
    vertex.effects.deleteIf([bodyId](const Va_VertexEffect* effect) {
        return effect->kind == VaFlex2EffectKind && static_cast<const VaVertexFlex2Effect*>(effect)->bodyId == bodyId;
    });
}

namespace {

// The move of vertices from source's frame into destination's.
VtCoordSystem sourceToDestination(const VaBody* source, const VaBody* destination)
{
    VtCoordSystem a, b, bInverse, m;
    VaGetBodyGlobalCoordSystem(a, source);
    VaGetBodyGlobalCoordSystem(b, destination);
    VtCoordSystemInvertRigid(bInverse, b);
    VtCoordSystemMultiply(m, a, bInverse);
    return m;
}

// The moves out of one source body, each computed once.
class SourceMoves {
public:
    explicit SourceMoves(const VaBody* from) : source(from) {}
    const VtCoordSystem& toward(const VaBody* destination)
    {
        auto found = moves.find(destination);
        if (found == moves.end()) found = moves.emplace(destination, sourceToDestination(source, destination)).first;
        return found->second;
    }

private:
    const VaBody* source;
    std::map<const VaBody*, VtCoordSystem> moves;
};

// The body that should own the element, or null to leave it where it is
// (also when the winning id names no body); *slot receives the winning id.
VaBody* targetBody(const VaModel& model, const VaBody* source, const VtArray<VaVertex>& vertices, int* slot = nullptr)
{
    if (vertices.count() == 0) return nullptr;
    int k = VaHighestWeightedBody(vertices, source, nullptr);
    if (k == -1 || k == source->id()) return nullptr;
    if (slot) *slot = k;
    return model.body(k);
}

void transformVertices(VtArray<VaVertex>& vertices, const VtCoordSystem& m)
{
    for (int i = 0; i < vertices.count(); ++i) VtCoordSystemTransformPointInPlace(vertices[i], m);
}

// The lists left of shared effect lists once their two-body flex effects
// toward a body are dropped: the corners of one control point share a list,
// and those of its elements that go to one body share what is left of it
// rather than each taking clones. A few thousand entries hold the control
// points of the rows of elements being moved; each holds a copy of the list
// it was made from, so that no other list takes its storage's place.
class StrippedLists {
public:
    StrippedLists() : entries(size) {}
    ~StrippedLists()
    {
        for (Entry& e : entries) e.reset();
    }
    void dropToward(VaVertex& vertex, int bodyId)
    {
        VaVertexEffects& effects = vertex.effects;
        if (!effects.isShared() || !effects.isShareable()) {
            VaRemoveFlex2EffectsToBody(vertex, bodyId);
            return;
        }
        const void* id = effects.storeId();
        Entry& e = entries[slot(id, bodyId)];
        if (e.source.storeId() != id || e.bodyId != bodyId) {
            e.reset();
            e.source = effects;
            e.bodyId = bodyId;
            VaRemoveFlex2EffectsToBody(vertex, bodyId);
            e.stripped = effects;
        } else {
            effects = e.stripped;
        }
        // Once no vertex holds the list it was made from (most often at the
        // last corner of a point), the entry lets go while both lists are
        // at hand.
        if (!e.source.isShared()) e.reset();
    }

private:
    struct Entry {
        VaVertexEffects source;
        VaVertexEffects stripped;
        int bodyId = 0;
        void reset()
        {
            source.deleteAll();
            stripped.deleteAll();
        }
    };
    static const std::size_t size = 4096;
    static std::size_t slot(const void* id, int bodyId)
    {
        std::uint64_t h = (std::uint64_t(reinterpret_cast<std::uintptr_t>(id)) >> 4) * 0x9E3779B97F4A7C15ull;
        h ^= std::uint64_t(std::uint32_t(bodyId)) * 0xC2B2AE3D27D4EB4Full;
        return std::size_t(h >> 52) & (size - 1);
    }
    std::vector<Entry> entries;
};

void dropFlex2Toward(VtArray<VaVertex>& vertices, int bodyId, StrippedLists& stripped)
{
    for (int i = 0; i < vertices.count(); ++i) stripped.dropToward(vertices[i], bodyId);
}

// Positions in the model's list, indexed when first asked for. An element
// moved to another body keeps its place in the model's list, so only the
// removal of an element that its move left degenerate needs them.
template <class T>
class LazyElementIndexer : public VaElementIndexer<T> {
public:
    explicit LazyElementIndexer(const std::vector<T*>& list) : list(list) {}
    int indexOf(const T* element) override { return built().indexOf(element); }
    void remove(const T* element) override { built().remove(element); }
    void setIndex(const T* element, int position) override { built().setIndex(element, position); }

private:
    VaElementMapIndexer<T>& built()
    {
        if (!map) map.reset(new VaElementMapIndexer<T>(list));
        return *map;
    }
    const std::vector<T*>& list;
    std::unique_ptr<VaElementMapIndexer<T>> map;
};

// The lists localisation works on, per element kind.
struct PolygonLists {
    using Element = VaPolygon;
    static int count(const VaBody* b) { return b->numPolygons(); }
    static Element* at(VaBody* b, int i) { return b->polygons()[size_t(i)]; }
    static void add(VaBody* b, Element* e) { b->addPolygonTrimmed(e); }
    static void removeAt(VaBody* b, int i) { b->removePolygonAt(i); }
    static void erase(VaModel& m, int bodyId, int position, VaElementIndexer<Element>& indexer)
    {
        m.deletePolygonOfBody(bodyId, position, indexer);
    }
    static VtArray<VaTextureCoords>* coords(Element*) { return nullptr; }
};

struct TexturedPolygonLists {
    using Element = VaTexturedPolygon;
    static int count(const VaBody* b) { return b->numTexturedPolygons(); }
    static Element* at(VaBody* b, int i) { return b->texturedPolygons()[size_t(i)]; }
    static void add(VaBody* b, Element* e) { b->addTexturedPolygonTrimmed(e); }
    static void removeAt(VaBody* b, int i) { b->removeTexturedPolygonAt(i); }
    static void erase(VaModel& m, int bodyId, int position, VaElementIndexer<Element>& indexer)
    {
        m.deleteTexturedPolygonOfBody(bodyId, position, indexer);
    }
    static VtArray<VaTextureCoords>* coords(Element* e) { return &e->textureCoords; }
};

// Each element whose vertices another body dominates goes to the end of
// that body's list, the source's last element taking its place there; its
// place in the model's list stays. Its vertices move into the new body's
// frame, repeated ones are dropped with their texture coordinates, and so
// are its two-body flex effects toward the new body; an element left with
// two vertices or fewer is deleted.
// Lists of at least this many elements are decided on a few threads, in
// pieces of pieceSize.
const int parallelFrom = 4096;
const int pieceSize = 1024;

// The body each element of source's list should go to (null: it stays),
// decided before any of them moves: a decision reads only the element's
// vertices and its body, and moving an element touches no other element of
// the list, while the loop meets each element at the place it had when the
// loop began (the last one, taking a moved element's place, was met before).
// A long list is decided on a few threads, which also move each leaving
// element's vertices into its new body's frame (true: the caller must not);
// the move depends only on the two bodies.
template <class Lists>
bool decideTargets(const VaModel& model, VaBody* source, std::vector<VaBody*>& targets)
{
    const int n = Lists::count(source);
    targets.assign(size_t(n), nullptr);
    if (n < parallelFrom) {
        for (int i = 0; i < n; ++i) targets[size_t(i)] = targetBody(model, source, Lists::at(source, i)->vertices());
        return false;
    }
    // Every body's move, worked out before the threads start.
    SourceMoves moves(source);
    std::vector<const VtCoordSystem*> toward(size_t(model.bodies().count()), nullptr);
    for (int slot = 0; slot < model.bodies().count(); ++slot)
        if (VaBody* b = model.bodies()[slot]) toward[size_t(slot)] = &moves.toward(b);
    const size_t pieces = size_t((n + pieceSize - 1) / pieceSize);
    VtForEachInParallel(pieces, VtThreadsAtMost(4), [&](size_t k) {
        const int begin = int(k) * pieceSize;
        for (int i = begin; i < std::min(n, begin + pieceSize); ++i) {
            typename Lists::Element* element = Lists::at(source, i);
            int slot = 0;
            VaBody* destination = targetBody(model, source, element->vertices(), &slot);
            targets[size_t(i)] = destination;
            if (destination) transformVertices(element->vertices(), *toward[size_t(slot)]);
        }
    });
    return true;
}

template <class Lists>
void localizeElements(VaModel& model, VaBody* source, VaElementIndexer<typename Lists::Element>& indexer,
                      StrippedLists& stripped, std::vector<VaBody*>& targets)
{
    SourceMoves moves(source);
    const bool transformed = decideTargets<Lists>(model, source, targets);
    for (int i = Lists::count(source) - 1; i >= 0; --i) {
        if (i >= Lists::count(source)) continue;
        typename Lists::Element* element = Lists::at(source, i);
        VaBody* destination = targets[size_t(i)];
        if (!destination) continue;
        element->bodyId = destination->id();
        Lists::add(destination, element);
        Lists::removeAt(source, i);
        if (!transformed) transformVertices(element->vertices(), moves.toward(destination));
        VaRemoveRepeatedVertices(element->vertices(), Lists::coords(element));
        element->numVertices = element->vertices().count();
        dropFlex2Toward(element->vertices(), destination->id(), stripped);
        if (element->vertices().count() <= 2)
            Lists::erase(model, destination->id(), Lists::count(destination) - 1, indexer);
    }
}

}  // namespace

void VaLocalizeSkin(VaModel& model)
{
    LazyElementIndexer<VaPolygon> polygons(model.polygonList);
    LazyElementIndexer<VaTexturedPolygon> texturedPolygons(model.texturedPolygonList);
    StrippedLists stripped;
    std::vector<VaBody*> targets;
    for (int slot = 0; slot < model.bodies().count(); ++slot) {
        VaBody* source = model.bodies()[slot];
        if (!source) continue;
        localizeElements<PolygonLists>(model, source, polygons, stripped, targets);
        localizeElements<TexturedPolygonLists>(model, source, texturedPolygons, stripped, targets);
    }
}

void VaModel::localizeSkin() { VaLocalizeSkin(*this); }
