// Internal to the conversion of a model into keyword model data: the tables
// of one body, its vertices numbered by the first appearance of their point
// and its texture coordinates by the first appearance of their pair, with
// the numbers of every element's vertices and coordinates.
#ifndef FENWIX_MODEL_VAMODELDATATABLES_H
#define FENWIX_MODEL_VAMODELDATATABLES_H

#include "model/VaBody.h"
#include "model/VaModelData.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vakw {

// The entries of an element list that count: a list's count may be below
// the size of its storage.
template <class T>
int listCount(const std::vector<T*>& v, int count)
{
    return count < int(v.size()) ? count : int(v.size());
}

// Texture coordinates de-duplicated by exact (s, t), in first-use order:
// equal numbers (+0 and -0 alike) are the same coordinate. A NaN is not
// ordered with the others: from the first one on, the coordinates go
// through the ordered map of the pairs, which decides for them as it
// always did.
class TextureTable {
public:
    TextureTable() : ordered(false) {}
    // The 1-based number of the coordinate.
    int add(const VaTextureCoords& c);
    // Frees what add looks the coordinates up in; coords stay.
    void freeLookups();
    std::vector<VaTextureCoords> coords;

private:
    // The map as the coordinates so far would have made it.
    void order();

    bool ordered;
    VaPointHashMap hashed;
    std::map<std::pair<float, float>, int> index;
};

// The texture coordinate numbers of each element of a list, element after
// element: first[i] to first[i + 1].
struct TextureNumbers {
    std::vector<int> numbers;
    std::vector<std::size_t> first{0};
    void endElement() { first.push_back(numbers.size()); }
    const int* of(int i) const { return numbers.data() + first[i]; }
    int count(int i) const { return int(first[i + 1] - first[i]); }
};

// The texture coordinates of a body, and their numbers for each textured
// polygon and textured strip in list order.
struct BodyTextures {
    TextureTable table;
    TextureNumbers polygons, strips;
    void fill(const VaBody& b);
};

class VertexTable {
public:
    // The element lists in the order their numbers are kept.
    enum List { polygonList, texturedPolygonList, stripList, texturedStripList, lineList, listKinds };
    struct Element {
        // Left unset: a large body's are filled on threads.
        Element() {}
        Element(int material, int vertices) : materialId(material), count(vertices) {}
        int materialId;
        int count;
    };

    // merge: equal points are one vertex; otherwise every element vertex
    // is one, numbered as the first at its point.
    explicit VertexTable(bool merge) : mergeEqual(merge), listStart(), taken(0) {}
    // Numbers the vertices of the body's elements and their texture
    // coordinates; a large body's vertices on up to threads threads.
    void fill(const VaBody& b, unsigned threads = 1);
    // Bodies of at least this many elements are worth numbering on threads.
    static const int manyElements = 1 << 16;

    // The 1-based number of the point of vertices[i].
    int numberOf(std::size_t i) const { return mergeEqual ? int(i) + 1 : firstOf[i] + 1; }
    // The material and vertex count of every element of a list, in order.
    const std::vector<Element>& listElements(List l) const { return elements[l]; }
    // The vertex numbers of the elements of a list, element after element;
    // a strip of fewer than 3 vertices has none (it is never written).
    const int* listNumbers(List l) const { return numbers.data() + listStart[l]; }
    // The numbers of the one list that has elements, taken over (none are
    // left); empty when another list has elements too.
    std::vector<int> takeListNumbers(List l);
    std::size_t listSize(List l) const { return (l + 1 < listKinds ? listStart[l + 1] : taken) - listStart[l]; }

    // The vertex set in order: the first element vertex of each point
    // (without merging, every element vertex).
    std::vector<const VaVertex*> vertices;
    BodyTextures textures;

private:
    template <class E>
    void noteElements(List l, const std::vector<E*>& list, int count, unsigned threads);
    void numberVertices(const VaBody& b, unsigned threads);
    // The merged numbering of a body without strips on a few threads; false
    // (nothing numbered) when its points do not fit the room reserved.
    bool numberVerticesShared(const VaBody& b, unsigned threads);

    bool mergeEqual;
    VaPointHashMap index;      // the points while fill numbers them
    std::vector<int> firstOf;  // without merging: the first vertex at each one's point
    std::size_t listStart[listKinds];
    std::vector<Element> elements[listKinds];
    std::vector<int> numbers;        // of the element vertices
    std::size_t taken;               // element vertices numbered
};

}  // namespace vakw

#endif
