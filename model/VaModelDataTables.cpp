// The tables of a body for its keyword model data. Numbering a large body's
// vertices is the bulk of a model's conversion: it goes over its pool of
// points asking for each slot's memory ahead of its use.
#include "model/VaModelDataTables.h"

#include "model/VaLine.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"

#include "toolkit/VtParallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

namespace vakw {

namespace {

// How many points ahead the pool's memory is asked for.
const std::size_t lookAhead = 32;
// Bodies of fewer element vertices are numbered on one thread.
const std::size_t sharedVertices = std::size_t(1) << 18;
// Elements below this vertex count are not written: strips of fewer than
// 3 vertices have no triangle.
int leastCount(int l)
{
    return l == VertexTable::stripList || l == VertexTable::texturedStripList ? 3 : 0;
}

struct Waiting {
    const VaVertex* vertex;
    std::size_t at;  // where its number goes
    std::uint64_t hash;
};

// Hands the points to number(w) in the order they come, lookAhead points
// late: the pool's memory for each is fetched while the earlier ones are
// numbered.
template <class Number>
class LateNumbering {
public:
    LateNumbering(const VaPointHashMap& p, Number n) : pool(p), number(n), waiting(0), next(0) {}
    void push(const VaVertex& v, std::size_t at) { push(v, at, VaPointHashMap::hash(v)); }
    // The same with the point's hash.
    void push(const VaVertex& v, std::size_t at, std::uint64_t h)
    {
        pool.prefetch(h);
        Waiting& w = queue[next++ % lookAhead];
        if (waiting == lookAhead) number(w);
        else ++waiting;
        w = Waiting{&v, at, h};
    }
    void finish()
    {
        for (std::size_t i = next - waiting; i < next; ++i) number(queue[i % lookAhead]);
        waiting = 0;
    }

private:
    const VaPointHashMap& pool;
    Number number;
    Waiting queue[lookAhead];
    std::size_t waiting, next;
};

template <class Number>
LateNumbering<Number> lateNumbering(const VaPointHashMap& pool, Number number)
{
    return LateNumbering<Number>(pool, number);
}

template <class E>
const VaVertex* vertexData(const std::vector<E*>& list, std::size_t i)
{
    return list[i]->vertexArray.count() > 0 ? &list[i]->vertexArray[0] : nullptr;
}

const VaVertex* elementVertices(const VaBody& b, int l, std::size_t i)
{
    switch (l) {
    case VertexTable::polygonList: return vertexData(b.polygons(), i);
    case VertexTable::texturedPolygonList: return vertexData(b.texturedPolygons(), i);
    case VertexTable::stripList: return vertexData(b.triangleMeshes(), i);
    case VertexTable::texturedStripList: return vertexData(b.texturedTriangleMeshes(), i);
    default: return vertexData(b.lines(), i);
    }
}

const VaTMesh& strip(const VaBody& b, int l, std::size_t i)
{
    if (l == VertexTable::stripList) return *b.triangleMeshes()[i];
    return *b.texturedTriangleMeshes()[i];
}

// Vertex positions of a mesh in triangle order; nothing below 3 vertices.
template <class F>
void walkTriangles(const VaTMesh& m, F visit)
{
    int n = m.vertexArray.count();
    if (n < 3) return;
    int slot[2] = {0, 1}, t = 0;
    for (int i = 2; i < n; ++i) {
        visit(slot[0]);
        visit(slot[1]);
        visit(i);
        int flag = i < m.swapFlags.count() ? m.swapFlags[i] : 0;
        if (flag == 0) {
            slot[t] = i;
            t = 1 - t;
        } else {
            slot[1 - t] = i;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- textures

int TextureTable::add(const VaTextureCoords& c)
{
    if (!ordered && (std::isnan(c.s) || std::isnan(c.t))) order();
    if (ordered) {
        auto it = index.find(std::make_pair(c.s, c.t));
        if (it != index.end()) return it->second;
        coords.push_back(c);
        index.emplace(std::make_pair(c.s, c.t), int(coords.size()));
        return int(coords.size());
    }
    int number = hashed.findOrAdd(VtPoint(c.s, c.t, 0.0f), int(coords.size()) + 1);
    if (number > int(coords.size())) coords.push_back(c);
    return number;
}

void TextureTable::order()
{
    for (std::size_t i = 0; i < coords.size(); ++i) index.emplace(std::make_pair(coords[i].s, coords[i].t), int(i) + 1);
    ordered = true;
}

void TextureTable::freeLookups()
{
    hashed.clear();
    index.clear();
}

void BodyTextures::fill(const VaBody& b)
{
    for (int i = 0; i < listCount(b.texturedPolygons(), b.numTexturedPolygons()); ++i) {
        const VaTexturedPolygon& p = *b.texturedPolygons()[i];
        for (int k = 0; k < p.textureCoords.count(); ++k) polygons.numbers.push_back(table.add(p.textureCoords[k]));
        polygons.endElement();
    }
    for (int i = 0; i < listCount(b.texturedTriangleMeshes(), b.numTexturedTMeshes()); ++i) {
        const VaTexturedTMesh& m = *b.texturedTriangleMeshes()[i];
        if (m.textureCoords)
            for (int k = 0; k < m.vertexArray.count(); ++k) strips.numbers.push_back(table.add(m.textureCoords[k]));
        strips.endElement();
    }
    table.freeLookups();
}

// ---------------------------------------------------------------- vertices

template <class E>
void VertexTable::noteElements(List l, const std::vector<E*>& list, int count, unsigned threads)
{
    const std::size_t n = std::size_t(listCount(list, count));
    elements[l].resize(n);
    listStart[l] = taken;
    // A long list is read on a few threads in pieces, each counting the
    // vertices it notes; its elements are most of what the body's numbering
    // then reads again.
    const std::size_t piece = 65536, pieces = (n + piece - 1) / piece;
    std::vector<std::size_t> noted(pieces, 0);
    VtForEachInParallel(pieces, pieces > 1 ? threads : 1, [&](std::size_t k) {
        std::size_t vertices = 0;
        for (std::size_t i = k * piece; i < std::min(n, (k + 1) * piece); ++i) {
            const E& e = *list[i];
            elements[l][i] = Element(e.materialId, e.vertexArray.count());
            if (elements[l][i].count >= leastCount(l)) vertices += std::size_t(elements[l][i].count);
        }
        noted[k] = vertices;
    });
    for (std::size_t vertices : noted) taken += vertices;
}

void VertexTable::fill(const VaBody& b, unsigned threads)
{
    noteElements(polygonList, b.polygons(), b.numPolygons(), threads);
    noteElements(texturedPolygonList, b.texturedPolygons(), b.numTexturedPolygons(), threads);
    noteElements(stripList, b.triangleMeshes(), b.numTMeshes(), threads);
    noteElements(texturedStripList, b.texturedTriangleMeshes(), b.numTexturedTMeshes(), threads);
    noteElements(lineList, b.lines(), b.numLines(), threads);
    numbers.resize(taken);
    numberVertices(b, threads);
    index.clear();  // the numbers are all there is to look up from now on
    textures.fill(b);
}

void VertexTable::numberVertices(const VaBody& b, unsigned threads)
{
    // Meshes use a point for a few elements: the pool starts at an eighth
    // of the element vertices and grows when the points are shared less.
    index.reserve(taken / 8);
    // Shared numbering keeps positions and slots (below 2^30: the table's
    // count is a power of two below INT_MAX) in ints.
    if (threads > 1 && mergeEqual && taken >= sharedVertices && taken < std::size_t(INT_MAX) &&
        index.slotTotal() < std::size_t(INT_MAX) && elements[stripList].empty() &&
        elements[texturedStripList].empty() && numberVerticesShared(b, threads))
        return;
    auto numbering = lateNumbering(index, [this](const Waiting& w) {
        int fresh = int(vertices.size());
        int first = index.findOrAdd(*w.vertex, fresh, w.hash);
        numbers[w.at] = first + 1;
        if (mergeEqual && first != fresh) return;
        vertices.push_back(w.vertex);
        if (!mergeEqual) firstOf.push_back(first);
    });
    for (int l = 0; l < listKinds; ++l) {
        std::size_t at = listStart[l];
        for (std::size_t i = 0; i < elements[l].size(); ++i) {
            const int n = elements[l][i].count;
            if (n < leastCount(l)) continue;
            if (l == stripList || l == texturedStripList) {
                // Every vertex is visited, the first time in order; without
                // merging, every visit is a vertex.
                const VaTMesh& m = strip(b, l, i);
                walkTriangles(m, [&](int k) { numbering.push(m.vertexArray[k], at + std::size_t(k)); });
            } else {
                const VaVertex* v = elementVertices(b, l, i);
                for (int k = 0; k < n; ++k) numbering.push(v[k], at + std::size_t(k));
            }
            at += std::size_t(n);
        }
    }
    numbering.finish();
}

std::vector<int> VertexTable::takeListNumbers(List l)
{
    for (int k = 0; k < listKinds; ++k)
        if (k != l && !elements[k].empty()) return {};
    std::vector<int> taken;
    taken.swap(numbers);
    return taken;
}

namespace {

// A run of elements of one list numbered by one thread, from position at on.
struct Piece {
    int list;
    std::size_t first, end;
    std::size_t at, endAt;
};

// Elements per piece: enough to keep the threads' start-up small.
const std::size_t piecesElements = 16384;

}  // namespace

bool VertexTable::numberVerticesShared(const VaBody& b, unsigned threads)
{
    // A point's number is its rank among the points by their first
    // position: the threads place every position's point, each slot keeping
    // the least position given; the first positions are then counted per
    // piece and numbered in piece order, and every position takes its
    // slot's number. The numbers are those of numbering one position after
    // another.
    //
    // The table is far larger than the caches and its slots are reached at
    // random, while a mesh's elements use a point again soon after its
    // first use: each thread keeps the points and numbers it met last in a
    // small table of its own, and goes to the large one only for what that
    // one does not hold.
    std::vector<Piece> pieces;
    for (int l = 0; l < listKinds; ++l) {
        std::size_t at = listStart[l];
        for (std::size_t i = 0; i < elements[l].size(); i += piecesElements) {
            Piece p{l, i, std::min(elements[l].size(), i + piecesElements), at, at};
            for (std::size_t e = p.first; e < p.end; ++e) at += std::size_t(elements[l][e].count);
            p.endAt = at;
            pieces.push_back(p);
        }
    }
    // Each piece's positions with their vertices, in order (the positions
    // p.at to p.endAt, every one: a body numbered here has no strips).
    auto walk = [&](const Piece& p, auto visit) {
        std::size_t at = p.at;
        for (std::size_t i = p.first; i < p.end; ++i) {
            const int n = elements[p.list][i].count;
            const VaVertex* v = elementVertices(b, p.list, i);
            for (int k = 0; k < n; ++k) visit(v[k], at + std::size_t(k));
            at += std::size_t(n);
        }
    };
    // Each of a few threads takes pieces in turn with what it keeps.
    const unsigned workers = unsigned(std::min(std::size_t(threads), pieces.size()));
    auto eachPiece = [&](auto begin, auto piece) {
        std::atomic<std::size_t> next{0};
        VtForEachInParallel(workers, workers, [&](std::size_t) {
            auto kept = begin();
            for (std::size_t k; (k = next.fetch_add(1)) < pieces.size();) piece(k, kept);
        });
    };
    const std::uint32_t none = UINT32_MAX;
    const std::size_t recentCount = std::size_t(1) << 14, recentMask = recentCount - 1;

    // The new points are counted in now and then and the threads stop
    // placing once the count passes the bound, so that the points placed
    // never pass the room (each thread places at most countEvery between
    // its counts).
    //
    // A position's number is at first its point's slot, the bits inverted
    // where it may be its point's first (its piece had not met the point
    // before: a point met earlier in the piece holds a smaller position).
    const std::size_t room = index.sharedRoom(), countEvery = 4096;
    const std::size_t bound = room > threads * countEvery ? room - threads * countEvery : 0;
    std::atomic<std::size_t> placed{0};
    std::atomic<bool> overrun{false};
    // A point the piece met lately: its slot, or (pending) the position
    // that waits to place it.
    struct RecentPoint {
        std::uint32_t key[3];
        std::uint32_t slot;
    };
    const std::uint32_t pending = 0x80000000u;
    // A position whose point waited to be placed at a position at most
    // this far before it in its piece notes the distance as its number
    // (above every slot) until its point's slot is known.
    const std::size_t farthest = std::size_t(1) << 30;
    const int sameAsBefore = 1 << 30;
    eachPiece([&] { return std::vector<RecentPoint>(recentCount); },
              [&](std::size_t k, std::vector<RecentPoint>& recent) {
                  if (overrun.load(std::memory_order_relaxed)) return;
                  const Piece& p = pieces[k];
                  // What the piece met: the slots hold no smaller positions
                  // of other pieces' points.
                  for (RecentPoint& r : recent) r.slot = none;
                  std::size_t fresh = 0;
                  auto numbering = lateNumbering(index, [&](const Waiting& w) {
                      if (overrun.load(std::memory_order_relaxed)) return;
                      bool added = false;
                      const std::size_t slot = index.placeShared(*w.vertex, int(w.at), w.hash, added);
                      numbers[w.at] = ~int(slot);
                      RecentPoint& r = recent[std::size_t(w.hash >> 32) & recentMask];
                      if (r.slot == (pending | std::uint32_t(w.at - p.at))) r.slot = std::uint32_t(slot);
                      if (added && ++fresh == countEvery) {
                          if (placed.fetch_add(fresh) + fresh > bound) overrun = true;
                          fresh = 0;
                      }
                  });
                  walk(p, [&](const VaVertex& v, std::size_t at) {
                      std::uint32_t key[3];
                      VaPointHashMap::keyOf(v, key);
                      const std::uint64_t h = VaPointHashMap::hashKey(key);
                      RecentPoint& r = recent[std::size_t(h >> 32) & recentMask];
                      const bool met = r.slot != none && r.key[0] == key[0] && r.key[1] == key[1] && r.key[2] == key[2];
                      if (met && !(r.slot & pending)) {
                          numbers[at] = int(r.slot);
                          return;
                      }
                      const std::size_t behind = met ? at - p.at - (r.slot & ~pending) : farthest;
                      if (behind < farthest) {
                          numbers[at] = sameAsBefore + int(behind);
                          return;
                      }
                      r = RecentPoint{{key[0], key[1], key[2]}, pending | std::uint32_t(at - p.at)};
                      numbering.push(v, at, h);
                  });
                  numbering.finish();
                  if (placed.fetch_add(fresh) + fresh > bound) overrun = true;
              });
    if (overrun) {
        index.clear();
        index.reserve(taken / 8);
        return false;
    }
    index.addShared(placed);

    // A slot's value is its first position until numbered, then its number
    // (never above the positions that read it, so a piece never takes
    // another's point for its own). The first positions are counted and
    // keep their inverted slots; every other position is made its plain
    // slot.
    const std::size_t ahead = 64;
    auto slotOf = [](int n) { return std::size_t(n < 0 ? ~n : n); };
    std::vector<std::size_t> firsts(pieces.size() + 1, 0);
    VtForEachInParallel(pieces.size(), threads, [&](std::size_t k) {
        const Piece& p = pieces[k];
        std::size_t n = 0;
        for (std::size_t at = p.at; at < p.endAt; ++at) {
            if (at + ahead < p.endAt && numbers[at + ahead] < 0) index.prefetchSlot(slotOf(numbers[at + ahead]));
            const int number = numbers[at];
            if (number >= sameAsBefore) numbers[at] = int(slotOf(numbers[at - std::size_t(number - sameAsBefore)]));
            else if (number >= 0) continue;
            else if (index.slotValue(slotOf(number)) == int(at)) ++n;
            else numbers[at] = ~number;
        }
        firsts[k + 1] = n;
    });
    for (std::size_t k = 0; k < pieces.size(); ++k) firsts[k + 1] += firsts[k];
    vertices.resize(firsts.back());
    VtForEachInParallel(pieces.size(), threads, [&](std::size_t k) {
        const Piece& p = pieces[k];
        std::size_t next = firsts[k];
        walk(p, [&](const VaVertex& v, std::size_t at) {
            if (at + ahead < p.endAt && numbers[at + ahead] < 0) index.prefetchSlot(slotOf(numbers[at + ahead]));
            if (numbers[at] >= 0) return;
            vertices[next] = &v;
            index.setSlotValue(slotOf(numbers[at]), int(next++));
        });
    });
    // Every position takes its slot's number.
    struct KnownSlot {
        std::uint32_t slot;
        int number;
    };
    const std::size_t knownCount = std::size_t(1) << 14, knownMask = knownCount - 1;
    eachPiece(
        [&] {
            return std::vector<KnownSlot>(knownCount, KnownSlot{none, 0});
        },
        [&](std::size_t k, std::vector<KnownSlot>& known) {
            const Piece& p = pieces[k];
            for (std::size_t at = p.at; at < p.endAt; ++at) {
                if (at + ahead < p.endAt) {
                    const std::size_t s = slotOf(numbers[at + ahead]);
                    if (known[s & knownMask].slot != s) index.prefetchSlot(s);
                }
                const std::size_t s = slotOf(numbers[at]);
                KnownSlot& c = known[s & knownMask];
                if (c.slot != s) c = KnownSlot{std::uint32_t(s), index.slotValue(s)};
                numbers[at] = c.number + 1;
            }
        });
    return true;
}

}  // namespace vakw
