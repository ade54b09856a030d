/*
 * Copies, edits and compares polylines, keeping numVertices equal to the length of the vertex
 * array. Code that resizes the array through vertices() must update the count itself.
 */
#include "model/VaLine.h"

#include "model/VaPolygon.h"

VaLine::VaLine(const VaLine& other)
    : bodyId(other.bodyId), materialId(other.materialId), numVertices(other.vertexArray.count()),
      vertexArray(other.vertexArray)
{
}

VaLine& VaLine::operator=(const VaLine& other)
{
    if (this == &other) return *this;
    bodyId = other.bodyId;
    materialId = other.materialId;
    setVertices(other.vertexArray);
    return *this;
}

VaLine::~VaLine()
{
    bodyId = 0;
    materialId = 0;
}

void VaLine::setVertices(const VtArray<VaVertex>& v)
{
    // Has to come before the clear below, which would empty the source when it is the line's own
    // array.
    if (&v == &vertexArray) return;
    vertexArray.clear();
    vertexArray.setLength(v.count());
    for (int i = 0; i < v.count(); ++i) vertexArray[i] = v[i];
    numVertices = vertexArray.count();
}

void VaLine::clear()
{
    bodyId = 0;
    materialId = 0;
    vertexArray.clear();
    numVertices = 0;
}

void VaLine::reverse()
{
    // Swaps from both ends: of five vertices, 0 and 4 then 1 and 3 change places and 2 stays.
    // Empty and single-vertex lines are untouched.
    for (int i = 0, j = vertexArray.count() - 1; i < j; ++i, --j) {
        VaVertex tmp(vertexArray[i]);
        vertexArray[i] = vertexArray[j];
        vertexArray[j] = tmp;
    }
}

void VaLine::changeBodyId(int oldId, int newId)
{
    if (bodyId == oldId) bodyId = newId;
    // Done even when the line's own body id does not match.
    changeEffectBodyId(oldId, newId);
}

void VaLine::changeEffectBodyId(int oldId, int newId)
{
    for (int i = 0; i < vertexArray.count(); ++i) vertexArray[i].changeEffectBodyId(oldId, newId);
}

bool VaLineEqual(const VaLine& a, const VaLine& b)
{
    return a.bodyId == b.bodyId && a.materialId == b.materialId &&
           VaVertexArrayEqual(a.vertexArray, b.vertexArray);
}
