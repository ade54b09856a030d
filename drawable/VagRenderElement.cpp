/*
 * Turns a body's vertices into flat float arrays and draws its render elements, mostly through
 * OpenGL vertex arrays. The arrays are sized first, then filled, and must still be in place when a
 * draw call reads them. Smooth and flat drawing read the same arrays through different indices or
 * ranges, while the basic kind hands the call to its element. Drawing binds the material first,
 * except in a smooth pass told not to, and the animated kind also rewrites its positions from the
 * live vertices just before the draw call.
 */
#include "drawable/VagRenderElement.h"

#include "drawable/VagMaterial.h"

#include <GL/gl.h>

#include <algorithm>

// ---------------------------------------------------------------- arrays

void VagBodyVertexArrays::resize(int n)
{
    // Four render vertices need 12 position floats, 12 normal floats and 8 texture floats. The
    // vertex count is later derived from the positions alone, so the three lengths must change
    // together.
    if (positions.count() != 3 * n) positions.setLength(3 * n);
    if (normals.count() != 3 * n) normals.setLength(3 * n);
    if (texCoords.count() != 2 * n) texCoords.setLength(2 * n);
}

void VagBodyVertexArrays::clear()
{
    if (positions.count()) positions.clear();
    if (normals.count()) normals.clear();
    if (texCoords.count()) texCoords.clear();
}

void VagBodyVertexArrays::setPosition(int i, const VtPoint& p)
{
    positions[3 * i] = p.x;
    positions[3 * i + 1] = p.y;
    positions[3 * i + 2] = p.z;
}

void VagBodyVertexArrays::setNormal(int i, const VtPoint& n)
{
    normals[3 * i] = n.x;
    normals[3 * i + 1] = n.y;
    normals[3 * i + 2] = n.z;
}

void VagBodyVertexArrays::copyPositions(const std::vector<VagVertex*>& vertices)
{
    // The shorter side sets the limit, so extra vertices are ignored and extra render entries keep
    // their old positions.
    const int n = std::min(int(vertices.size()), count());
    for (int i = 0; i < n; ++i) setPosition(i, *vertices[size_t(i)]);
}

void VagBodyVertexArrays::copyPositionsAt(int first, const VtDArray<int>& positionsInArray,
                                          const std::vector<VagVertex*>& vertices)
{
    for (int j = 0; j < positionsInArray.count() && first + j < count(); ++j) {
        const int v = positionsInArray[j];
        // A bad vertex number leaves its slot unwritten but still uses it up, so later corners
        // stay aligned: with first = 10, j = 2 always means entry 12.
        if (v >= 0 && v < int(vertices.size())) setPosition(first + j, *vertices[size_t(v)]);
    }
}

// Discards any earlier indices and starts empty. Two triangles give room for 6 indices; zero
// triangles leave no buffer at all.
void VagTriangleIndexList::allocate(int triangles)
{
    triangleCount = triangles;
    capacity = 3 * triangles;
    used = 0;
    indices.reset(triangles > 0 ? new std::uint32_t[size_t(capacity)] : nullptr);
}

void VagTriangleIndexList::append(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // A list is allocated for its exact triangle count; never write past it.
    if (used + 3 > capacity) return;
    indices[size_t(used++)] = a;
    indices[size_t(used++)] = b;
    indices[size_t(used++)] = c;
}

// ---------------------------------------------------------------- drawing

namespace {

void bindMaterial(VagMaterial* m)
{
    // A null material leaves the current one in force, and a material that is already current is
    // not applied again.
    if (m && m != vagCurrentMaterial) m->apply();
}

void drawTriangles(const VagTriangleIndexList& list)
{
    if (list.used > 0) glDrawElements(GL_TRIANGLES, list.used, GL_UNSIGNED_INT, list.indices.get());
}

}  // namespace

void Vag_BodyRenderElement::bind() const
{
    bindMaterial(material());
}

bool VagBasicRenderElement::isTextured() const
{
    return element->type == VagTexturedPolygonType || element->type == VagTexturedTMeshType;
}

void VagBasicRenderElement::drawSmooth(bool bindMaterialFirst)
{
    if (bindMaterialFirst) bind();
    element->drawSmooth();
}

void VagBasicRenderElement::drawFlat()
{
    bind();
    element->drawFlat();
}

void VagTMeshRenderElement::setIndices(const VtDArray<unsigned int>& smooth, const VtDArray<unsigned int>& flat)
{
    count = static_cast<Vag_VertexElement*>(mesh)->numVertices();
    // The trailing parentheses zero the new array, so when the input is shorter than the mesh the
    // remaining entries refer to render vertex 0 and not to garbage.
    smoothIndices.reset(new std::uint32_t[size_t(count)]());
    flatIndices.reset(new std::uint32_t[size_t(count)]());
    for (int k = 0; k < count; ++k) {
        if (k < smooth.count()) smoothIndices[size_t(k)] = smooth[k];
        if (k < flat.count()) flatIndices[size_t(k)] = flat[k];
    }
}

VagTMeshRenderElement& VagTMeshRenderElement::operator=(const VagTMeshRenderElement& other)
{
    // Without this test, self-assignment would free the index arrays before they were copied.
    if (this == &other) return *this;
    kind = other.kind;
    transparent = other.transparent;
    mesh = other.mesh;
    count = other.count;
    smoothIndices.reset(new std::uint32_t[size_t(count)]);
    flatIndices.reset(new std::uint32_t[size_t(count)]);
    std::copy(other.smoothIndices.get(), other.smoothIndices.get() + count, smoothIndices.get());
    std::copy(other.flatIndices.get(), other.flatIndices.get() + count, flatIndices.get());
    return *this;
}

void VagTMeshRenderElement::drawSmooth(bool bindMaterialFirst)
{
    if (bindMaterialFirst) bind();
    if (count > 0) glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, smoothIndices.get());
}

void VagTMeshRenderElement::drawFlat()
{
    bind();
    if (count > 0) glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, flatIndices.get());
}

void VagPolyGroupRenderElement::drawSmooth(bool bindMaterialFirst)
{
    if (bindMaterialFirst) bind();
    drawTriangles(smooth);
}

void VagPolyGroupRenderElement::drawFlat()
{
    bind();
    drawTriangles(flat);
}

void VagAnimatedGeoRenderElement::drawSmooth(bool bindMaterialFirst)
{
    if (bindMaterialFirst) bind();
    // The vertices may have moved since the last draw, so the positions are refreshed before the
    // draw call reads them. Normals are left as they are.
    arrays->copyPositions(*vertices);
    drawTriangles(smooth);
}

void VagAnimatedGeoRenderElement::drawFlat()
{
    bind();
    // The material is already bound here, so it becomes current even when no flat triangles are
    // drawn.
    if (flatDisabled) return;
    arrays->copyPositionsAt(firstFlat, flatVertices, *vertices);
    // No indices are used: each run of three entries from firstFlat is one triangle, so corners
    // are repeated and not shared.
    glDrawArrays(GL_TRIANGLES, firstFlat, flatVertices.count());
}
