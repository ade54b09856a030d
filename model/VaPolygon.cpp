/*
 * Reads, writes, edits and compares polygons whose vertices may each carry a texture pair. The
 * base class's read and write run the loops and call virtual steps for the tag, each vertex and
 * the removal of a vertex, so the textured class only adds its pairs to those steps. Vertices and
 * pairs are matched by index, and numVertices mirrors the length of the vertex array. Reading and
 * writing report through the global message stack, whose top entry also tells the loops to stop.
 */
#include "model/VaPolygon.h"

#include "geometry/VtPointArray.h"
#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

VaPolygon::VaPolygon(const VaPolygon& other)
    : bodyId(other.bodyId), materialId(other.materialId), numVertices(other.numVertices), flag(other.flag),
      vertexArray(other.vertexArray)
{
}

VaPolygon& VaPolygon::operator=(const VaPolygon& other)
{
    if (this == &other) return *this;
    bodyId = other.bodyId;
    materialId = other.materialId;
    flag = other.flag;
    vertexArray = other.vertexArray;
    // Taken from the copied array, not from other.numVertices, so the count fits the vertices
    // whatever the source's field held.
    numVertices = vertexArray.count();
    return *this;
}

// The effects of the vertices are renumbered even when the polygon itself belongs to another body.
void VaPolygon::changeBodyId(int oldId, int newId)
{
    if (bodyId == oldId) bodyId = newId;
    changeEffectBodyIds(oldId, newId);
}

void VaPolygon::changeEffectBodyIds(int oldId, int newId)
{
    for (int i = 0; i < vertexArray.count(); ++i) vertexArray[i].changeEffectBodyId(oldId, newId);
}

// v must not be this polygon's own array, because that is emptied before the copy.
void VaPolygon::setVertices(const VtArray<VaVertex>& v)
{
    vertexArray.clear();
    vertexArray.setLength(v.count());
    for (int i = 0; i < v.count(); ++i) vertexArray[i] = v[i];
    numVertices = vertexArray.count();
}

// The flag keeps its value, and bodyId becomes 0, not the -1 of a new polygon.
void VaPolygon::clear()
{
    bodyId = 0;
    materialId = 0;
    vertexArray.clear();
    numVertices = 0;
}

// Swaps the first n elements from both ends inward and leaves later ones alone. With n = 5 it
// swaps 0 with 4 and 1 with 3, and element 2 stays.
template <class T>
static void reverseArray(VtArray<T>& a, int n)
{
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        T tmp(a[i]);
        a[i] = a[j];
        a[j] = tmp;
    }
}

void VaPolygon::reverse()
{
    if (vertexArray.count() < 2) return;
    reverseArray(vertexArray, vertexArray.count());
}

void VaPolygon::readVertex(VaVertex& v, int, std::istream& is) { v.read(is, nullptr); }

// A non-zero flag puts an S before the letter. read does not touch flag, so the caller has to set
// it from the tag.
void VaPolygon::writeTag(std::ostream& os) const
{
    if (flag) os << "S";
    os << "F";
}

void VaPolygon::writeVertex(const VaVertex& v, int, std::ostream& os) const { v.write(os); }

void VaPolygon::removeReadVertex(int i) { vertexArray.remove(i); }

// Exact comparison without a tolerance: points that differ in the last bit count as different.
static bool samePosition(const VtPoint& a, const VtPoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Expects the tag to be consumed already. After an error the vertices read so far stay in the
// polygon.
void VaPolygon::read(std::istream& is)
{
    if (!VaReadRecordIds(is, bodyId, materialId)) return;
    int n;
    // A negative or absurd count is refused before any array is sized.
    if (!(is >> n) || n < 0 || n > VaMaxRecordVertices) {
        VtGlobalError("Unable to read the number of vertices.");
        return;
    }
    // Grown one vertex at a time, so a count larger than the text that
    // follows ends in a read error, not a huge allocation.
    vertexArray.clear();
    for (int i = 0; i < n; ++i) {
        vertexArray.setLength(VaReadGrowth(i, vertexArray.count(), n));
        // Updated in each round so that an early return leaves the count in step with the array.
        numVertices = vertexArray.count();
        readVertex(vertexArray[i], i, is);
        if (is.fail()) {
            VtGlobalError("Unable to read vertex.");
            return;
        }
        // A vertex reader can push an error while the stream itself is still good.
        if (vtMessages.topIsError()) return;
    }
    numVertices = vertexArray.count();
    // i stays put after a removal, so a whole run goes: for A A A B both repeats are removed at i
    // = 1, then B is compared with A.
    for (int i = 1; i < vertexArray.count();) {
        if (samePosition(vertexArray[i], vertexArray[i - 1])) {
            removeReadVertex(i);
            VtGlobalWarning("Duplicate vertex removed in polygon.");
        } else {
            ++i;
        }
    }
    int c = vertexArray.count();
    // One test is enough: after the loop the vertex before the last differs from the last, and so
    // from the first as well.
    if (c > 1 && samePosition(vertexArray[c - 1], vertexArray[0])) {
        removeReadVertex(c - 1);
        VtGlobalWarning("Duplicate vertex removed in polygon.");
    }
    numVertices = vertexArray.count();
    // Only a warning; the polygon is kept with its one or two vertices, or none.
    if (numVertices < 3) VtGlobalWarning("Degnerate polygon in model.");
}

void VaPolygon::write(std::ostream& os) const
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    writeTag(os);
    os << "   " << bodyId << "   " << materialId << "   " << vertexArray.count() << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write body id material id and number of vertices.");
        return;
    }
    for (int i = 0; i < vertexArray.count(); ++i) {
        writeVertex(vertexArray[i], i, os);
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to write vertex.");
            return;
        }
    }
}

// ---------------------------------------------------------------- textured

VaTexturedPolygon::VaTexturedPolygon(const VaPolygon& polygon, const VtArray<VaTextureCoords>& coords)
    : VaPolygon(polygon)
{
    setTextureCoords(coords);
}

VaTexturedPolygon::VaTexturedPolygon(const VaTexturedPolygon& other)
    : VaPolygon(other), textureCoords(other.textureCoords)
{
}

VaTexturedPolygon& VaTexturedPolygon::operator=(const VaTexturedPolygon& other)
{
    VaPolygon::operator=(other);
    textureCoords = other.textureCoords;
    return *this;
}

// The length follows coords, not the vertices, so the two counts may differ; reverse and
// writeVertex allow for that. coords must not be the polygon's own array, which is emptied first.
void VaTexturedPolygon::setTextureCoords(const VtArray<VaTextureCoords>& coords)
{
    textureCoords.clear();
    textureCoords.setLength(coords.count());
    for (int i = 0; i < coords.count(); ++i) textureCoords[i] = coords[i];
}

// Set the vertices first: their count says how many pairs are read from coords, which must hold
// that many and must not point into textureCoords.
void VaTexturedPolygon::setTextureCoords(const VaTextureCoords* coords)
{
    textureCoords.clear();
    textureCoords.setLength(vertexArray.count());
    for (int i = 0; i < vertexArray.count(); ++i) textureCoords[i] = coords[i];
}

void VaTexturedPolygon::reverse()
{
    VaPolygon::reverse();
    // Only pairs that have a vertex are reversed. With 4 vertices and 6 pairs, 0 swaps with 3 and
    // 1 with 2, while 4 and 5 stay.
    int n = vertexArray.count();
    if (n > textureCoords.count()) n = textureCoords.count();
    reverseArray(textureCoords, n);
}

// The pair comes before the vertex in the text, the same order in which writeVertex puts them out.
void VaTexturedPolygon::readVertex(VaVertex& v, int index, std::istream& is)
{
    // The pairs are sized lazily; the polygon reader grows the vertices one
    // at a time, so keep one pair per vertex read so far.
    if (textureCoords.count() <= index) textureCoords.setLength(vertexArray.count() > index ? vertexArray.count() : index + 1);
    float st[2];
    if (!VaReadFloats(is, st, 2)) return;
    textureCoords[index].set(st[0], st[1]);
    v.read(is, nullptr);
}

void VaTexturedPolygon::writeTag(std::ostream& os) const
{
    if (flag) os << "S";
    os << "P";
}

void VaTexturedPolygon::writeVertex(const VaVertex& v, int index, std::ostream& os) const
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(6);
    // A vertex without a pair is written with 0, 0, since the reader expects two numbers before
    // every vertex.
    const VaTextureCoords c = index < textureCoords.count() ? textureCoords[index] : VaTextureCoords();
    os << c.s << "   " << c.t << "   ";
    v.write(os);
}

// Both arrays lose the same index; otherwise every later vertex would take its neighbour's pair.
void VaTexturedPolygon::removeReadVertex(int i)
{
    VaPolygon::removeReadVertex(i);
    if (i < textureCoords.count()) textureCoords.remove(i);
}

// ---------------------------------------------------------------- helpers

bool VaRemoveRepeatedVertices(VtArray<VaVertex>& vertices, VtArray<VaTextureCoords>* coords)
{
    if (vertices.count() == 0) return false;
    // Removal goes through VtDArray, so the arrays passed in must really be VtDArray objects
    // despite the parameter types.
    VtDArray<VaVertex>& v = static_cast<VtDArray<VaVertex>&>(vertices);
    VtDArray<VaTextureCoords>* c = static_cast<VtDArray<VaTextureCoords>*>(coords);
    bool removed = false;
    auto drop = [&](int i) {
        v.remove(i);
        // The pairs may be absent or fewer than the vertices.
        if (c && i < c->count()) c->remove(i);
        removed = true;
    };
    for (int i = 1; i < v.count();) {
        if (samePosition(v[i], v[i - 1])) drop(i);
        else ++i;
    }
    int n = v.count();
    if (n > 0 && samePosition(v[n - 1], v[0])) drop(n - 1);
    return removed;
}

VtPoint VaVertexArrayNormal(const VtArray<VaVertex>& vertices)
{
    VtArray<VtPoint> points(vertices.count());
    for (int i = 0; i < vertices.count(); ++i) points[i] = vertices[i];
    return VtPolygonNormal(points);
}

bool VaVertexArrayEqual(const VtArray<VaVertex>& a, const VtArray<VaVertex>& b)
{
    if (a.count() != b.count()) return false;
    for (int i = 0; i < a.count(); ++i)
        if (!VaVertexEqual(a[i], b[i])) return false;
    return true;
}

bool VaPolygonEqual(const VaPolygon& a, const VaPolygon& b)
{
    // Flags are compared as yes or no, so 1 equals 2. The vertex count comes from the arrays, not
    // from numVertices.
    return a.bodyId == b.bodyId && a.materialId == b.materialId && (a.flag != 0) == (b.flag != 0) &&
           VaVertexArrayEqual(a.vertexArray, b.vertexArray);
}

bool VaTexturedPolygonEqual(const VaTexturedPolygon& a, const VaTexturedPolygon& b)
{
    if (!VaPolygonEqual(a, b) || a.textureCoords.count() != b.textureCoords.count()) return false;
    for (int i = 0; i < a.textureCoords.count(); ++i)
        if (!(a.textureCoords[i] == b.textureCoords[i])) return false;
    return true;
}
