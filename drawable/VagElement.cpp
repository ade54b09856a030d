// Body elements; see VagElement.h.
#include "drawable/VagElement.h"

#include "drawable/VagDisplayList.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagMathDetail.h"
#include "drawing/VgGL.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace vagdetail;

// Builds, measures and draws surface elements whose vertices are borrowed pointers. The build
// methods pass each new vertex through VagShareVertex, so elements built with the same tree share
// one vertex wherever this comparison returns 0, which takes exactly equal coordinates; face
// normals are computed once the vertices are in place. Because the tree is ordered by position, a
// vertex must not move while it is in there. Smooth drawing sends the normals stored in the
// vertices and flat drawing the element's own face normals. Strips are cut into triangles by
// VagStripTriangles, both for their normals and for conversion to polygons.
int VagCompareVertexPositions(const VagVertex* a, const VagVertex* b)
{
    if (a->z != b->z) return a->z < b->z ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    return 0;
}

int VagInvokeCallback(const VagVertexCompareRecord& record, void* a, void* b, void* c, void* d)
{
    return record.hook ? record.hook(record.user, a, b, c, d) : 0;
}

// The first vertex at a position wins. Callers must go on with the returned pointer, because v
// itself is gone when the position was already taken.
VagVertex* VagShareVertex(VagVertexTree& tree, VagVertex* v)
{
    auto found = tree.insert(v);
    if (found.second) return v;
    delete v;
    return *found.first;
}

// ---------------------------------------------------------------- base

bool Vag_BodyElement::isValid() const
{
    if (validity != VagElementValidity) return false;
    return !material || material->validity == VagMaterialValidity;
}

VagVertex** Vag_BodyElement::vertices(int& count)
{
    // The type field alone decides whether the cast below is valid: a bone, for one, is no
    // Vag_VertexElement. The pointer returned leads into verts and goes stale when that vector is
    // resized.
    if (type != VagPolygonType && type != VagTexturedPolygonType && type != VagTMeshType &&
        type != VagTexturedTMeshType)
        return nullptr;
    auto* e = static_cast<Vag_VertexElement*>(this);
    count = e->numVertices();
    return e->verts.data();
}

float Vag_VertexElement::extent(int axis, bool max) const
{
    // With no vertices the start value is returned, so the minimum is FLT_MAX and the maximum
    // -FLT_MAX. Merging such an extent into others with min and max changes nothing.
    float v = max ? -FLT_MAX : FLT_MAX;
    for (const VagVertex* p : verts) {
        const float c = axis == 0 ? p->x : axis == 1 ? p->y : p->z;
        v = max ? std::max(v, c) : std::min(v, c);
    }
    return v;
}

bool Vag_VertexElement::hasVertexEffects() const
{
    for (const VagVertex* v : verts)
        if (v->hasEffects()) return true;
    return false;
}

void Vag_VertexElement::changeEffectBodyId(int from, int to)
{
    for (VagVertex* v : verts) v->changeEffectBodyId(from, to);
}

VtPoint VagNewellNormal(VagVertex* const* v, int count)
{
    if (count <= 0) return VtPoint();
    VtPoint n;
    for (int i = 0; i < count; ++i) {
        const VagVertex& a = *v[i];
        // The index wraps so that the last vertex is joined to the first. For the unit square
        // (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the third edge adds anything, (1 - 0) * (1 + 1)
        // = 2 to z, which is twice the area; scaling then gives (0, 0, 1).
        const VagVertex& b = *v[(i + 1) % count];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float len = n.length();
    // Collinear or coinciding vertices sum to zero length, which must not be divided by.
    return len > 0 ? n * (1 / len) : VtPoint();
}

// ---------------------------------------------------------------- polygons

void VagPolygon::buildFromModel(const VaPolygon& p, VagVertexTree& tree, const VagSliderGroupList& groups)
{
    // The old vertices are only dropped, not deleted, as the element does not own them.
    verts.clear();
    for (int i = 0; i < p.vertexArray.count(); ++i)
        verts.push_back(VagShareVertex(tree, new VagVertex(p.vertexArray[i], groups)));
    facesViewer = 0;
    computeNormal();
}

void VagPolygon::buildFromFlexibleModel(const VaFlexiblePolygon& p, VagVertexTree& tree,
                                        const VagSliderGroupList& groups)
{
    verts.clear();
    for (int i = 0; i < p.vertexArray.count(); ++i) {
        const VaFlexibleVertex& m = p.vertexArray[i];
        auto* v = new VagFlexibleVertex(m, groups);
        // The effect is attached before sharing, so it lasts only if this vertex is the first at
        // its position in the tree.
        if (m.mode < 0) v->addEffect(new VagVertexFlexEffect(1));
        verts.push_back(VagShareVertex(tree, v));
    }
    computeNormal();
}

void VagPolygon::setVertices(const std::vector<VagVertex*>& v)
{
    verts = v;
    computeNormal();
}

void VagPolygon::computeNormal()
{
    faceNormal = VagNewellNormal(verts.data(), numVertices());
}

bool VagPolygon::hasRepeatedVertex() const
{
    // Pointers are compared, not coordinates. After a build through the tree this also finds two
    // corners at equal positions, since they became the same vertex.
    std::set<const VagVertex*> seen;
    for (const VagVertex* v : verts)
        if (!seen.insert(v).second) return true;
    return false;
}

namespace {

void drawPolygonSmooth(const std::vector<VagVertex*>& verts)
{
    VgBeginPolygon();
    for (const VagVertex* v : verts) {
        VgNormal3fv(v->normal);
        VgVertex3fv(*v);
    }
    VgEndPolygon();
}

void drawPolygonFlat(const std::vector<VagVertex*>& verts, const VtPoint& normal)
{
    VgBeginPolygon();
    // One normal before the first vertex is enough: OpenGL keeps it current for all that follow.
    VgNormal3fv(normal);
    for (const VagVertex* v : verts) VgVertex3fv(*v);
    VgEndPolygon();
}

// A white loop through the vertices.
void drawOutlineLoop(const std::vector<VagVertex*>& verts)
{
    // This also releases the current material, so whatever is drawn next has to apply its own
    // again.
    VagSetFlatColor(0xffffff, 255);
    VgBeginLineLoop();
    for (const VagVertex* v : verts) VgVertex3fv(*v);
    VgEndLineLoop();
}

} // namespace

void VagPolygon::drawSmooth() { drawPolygonSmooth(verts); }
void VagPolygon::drawFlat() { drawPolygonFlat(verts, faceNormal); }
void VagPolygon::drawOutline() { drawOutlineLoop(verts); }

void VagPolygon::reverse()
{
    // Order and face normal are turned together, so the normal still agrees with the winding. The
    // normals inside the vertices stay as they are, because other elements may share those
    // vertices.
    std::reverse(verts.begin(), verts.end());
    faceNormal = -faceNormal;
}

// ---------------------------------------------------------------- flexible polygons

void VagFlexiblePolygon::buildFromModel(const VaFlexiblePolygon& p, VagVertexTree& tree,
                                        const VagSliderGroupList& groups)
{
    verts.clear();
    for (int i = 0; i < p.vertexArray.count(); ++i)
        verts.push_back(VagShareVertex(tree, new VagFlexibleVertex(p.vertexArray[i], groups)));
    faceNormal = VagNewellNormal(verts.data(), numVertices());
}

void VagFlexiblePolygon::drawSmooth() { drawPolygonSmooth(verts); }
void VagFlexiblePolygon::drawFlat() { drawPolygonFlat(verts, faceNormal); }
void VagFlexiblePolygon::drawOutline() { drawOutlineLoop(verts); }

void VagTexturedPolygon::buildFromModel(const VaTexturedPolygon& p, VagVertexTree& tree,
                                        const VagSliderGroupList& groups)
{
    VagPolygon::buildFromModel(p, tree, groups);
    // This must follow the base build, which resets facesViewer to 0.
    facesViewer = p.flag;
    std::vector<VaTextureCoords> c;
    for (int i = 0; i < p.textureCoords.count(); ++i) c.push_back(p.textureCoords[i]);
    setTextureCoords(c);
}

void VagTexturedPolygon::setTextureCoords(const std::vector<VaTextureCoords>& c)
{
    // The size comes from verts, so the vertices must be set first; pairs beyond the last vertex
    // are ignored.
    coords.assign(verts.size(), VaTextureCoords());
    for (size_t i = 0; i < verts.size() && i < c.size(); ++i) coords[i] = c[i];
}

void VagTexturedPolygon::drawFlat()
{
    VgBeginPolygon();
    VgNormal3fv(faceNormal);
    for (size_t i = 0; i < verts.size(); ++i) {
        // A polygon made from a plain one has no coordinates until setTextureCoords is called,
        // hence the test.
        if (i < coords.size()) VgTexCoord2f(coords[i].s, coords[i].t);
        VgVertex3fv(*verts[i]);
    }
    VgEndPolygon();
}

void VagTexturedPolygon::drawTexturedSmooth()
{
    glBegin(GL_POLYGON);
    for (size_t i = 0; i < verts.size(); ++i) {
        glNormal3fv(verts[i]->normal.xPtr());
        if (i < coords.size()) glTexCoord2f(coords[i].s, coords[i].t);
        glVertex3fv(verts[i]->xPtr());
    }
    glEnd();
}

void VagTexturedPolygon::drawSmooth()
{
    // A polygon that faces the viewer is turned about its centre by changing the matrix, not the
    // vertices. The empty case leaves here because the centre is divided by the vertex count.
    if (!facesViewer || verts.empty()) {
        drawTexturedSmooth();
        return;
    }
    VtPoint c;
    for (const VagVertex* v : verts) c = add(c, *v);
    c = c * (1.0f / float(verts.size()));
    const uint16_t depth = VgPushMatrix();
    VtCoordSystem m;
    VgGetMatrix(&m.m[0][0]);
    VtPoint c1;
    VagRotateDirection(c1, c, m);
    // The image of the y axis is kept and the other two axes are rebuilt around it. For u = (0, 1,
    // 0), w becomes (0, 0, 1) and xr (1, 0, 0), so the polygon's z axis points straight along the
    // eye's z axis.
    const VtPoint u = row(m, 1);
    VtPoint w = cross(VtPoint(1, 0, 0), u);
    const float len = w.length();
    if (len > 0) {  // u along x leaves no direction to face: M is kept
        w = w * (1 / len);
        const VtPoint xr = cross(u, w);
        const VtPoint rows[3] = {xr, u, w};
        for (int i = 0; i < 3; ++i) {
            m.m[i][0] = rows[i].x;
            m.m[i][1] = rows[i].y;
            m.m[i][2] = rows[i].z;
        }
        VtPoint c2;
        VagRotateDirection(c2, c, m);
        // The new axes would also swing the centre about the origin. Adding the difference between
        // its old and new rotated positions to the translation keeps it where it was.
        m.m[3][0] += c1.x - c2.x;
        m.m[3][1] += c1.y - c2.y;
        m.m[3][2] += c1.z - c2.z;
        VgLoadMatrix(m);
    }
    drawTexturedSmooth();
    // Reached whether or not the matrix was replaced, so the push above is always matched.
    VgPopMatrix(depth);
}

void VagTexturedPolygon::reverse()
{
    VagPolygon::reverse();
    // Coordinates pair with vertices by index and have to be reversed along with them.
    std::reverse(coords.begin(), coords.end());
}

// ---------------------------------------------------------------- meshes

std::vector<std::array<int, 3>> VagStripTriangles(const std::vector<int>& swapFlags, int count)
{
    std::vector<std::array<int, 3>> out;
    // With all flags 0 and five vertices this gives 0 1 2, 2 1 3, 2 3 4, the order of an OpenGL
    // strip. A nonzero flag at vertex 2 keeps vertex 0 instead, so the next triangle is 0 2 3, as
    // in a fan. A flag affects only the triangles after its own vertex, missing flags count as 0,
    // and fewer than three vertices give no triangles.
    int slot[2] = {0, 1}, marker = 0;
    for (int k = 2; k < count; ++k) {
        out.push_back({slot[0], slot[1], k});
        const int flag = k < int(swapFlags.size()) ? swapFlags[size_t(k)] : 0;
        if (flag == 0) {
            slot[marker] = k;
            marker = 1 - marker;
        } else {
            slot[1 - marker] = k;
        }
    }
    return out;
}

void VagTMesh::buildFromModel(const VaTMesh& m, VagVertexTree& tree, const VagSliderGroupList& groups)
{
    verts.clear();
    swapFlags.clear();
    hasSwaps = 0;
    for (int i = 0; i < m.vertexArray.count(); ++i) {
        verts.push_back(VagShareVertex(tree, new VagVertex(m.vertexArray[i], groups)));
        const int flag = i < m.swapFlags.count() ? m.swapFlags[i] : 0;
        swapFlags.push_back(flag);
        if (flag != 0) hasSwaps = 1;
    }
    computeFaceNormals();
}

void VagTMesh::setVertices(const std::vector<VagVertex*>& v, const std::vector<int>& swaps)
{
    verts = v;
    swapFlags.assign(verts.size(), 0);
    hasSwaps = 0;
    for (size_t i = 0; i < verts.size() && i < swaps.size(); ++i) {
        swapFlags[i] = swaps[i];
        if (swaps[i] != 0) hasSwaps = 1;
    }
    computeFaceNormals();
}

void VagTMesh::computeFaceNormals()
{
    // Meshes of fewer than three vertices have no triangle: zero normals.
    faceNormals.assign(verts.size(), VtPoint());
    if (verts.size() < 3) return;
    for (const auto& t : VagStripTriangles(swapFlags, numVertices()))
        faceNormals[size_t(t[2])] = VtTriangleNormal(*verts[size_t(t[0])], *verts[size_t(t[1])], *verts[size_t(t[2])]);
    // No triangle ends at the first two vertices, so they borrow the normal of the first triangle.
    faceNormals[0] = faceNormals[1] = faceNormals[2];
}

void VagTMesh::toPolygons(std::vector<VagPolygon>& out) const
{
    if (verts.size() < 3) return;
    for (const auto& t : VagStripTriangles(swapFlags, numVertices())) {
        out.emplace_back();
        VagPolygon& p = out.back();
        // The new polygons point to the mesh's own vertices, so they must not outlive them.
        p.verts = {verts[size_t(t[0])], verts[size_t(t[1])], verts[size_t(t[2])]};
        p.faceNormal = faceNormals[size_t(t[2])];
        p.material = material;
    }
}

void VagTMesh::drawStrip(bool smooth, const VaTextureCoords* tc)
{
    glBegin(GL_TRIANGLE_STRIP);
    for (size_t i = 0; i < verts.size(); ++i) {
        // Under flat shading OpenGL colours a strip triangle from its last vertex, which is where
        // faceNormals keeps that triangle's normal.
        glNormal3fv(smooth ? verts[i]->normal.xPtr() : faceNormals[i].xPtr());
        if (tc) glTexCoord2f(tc[i].s, tc[i].t);
        glVertex3fv(verts[i]->xPtr());
    }
    glEnd();
}

void VagTMesh::drawSmooth()
{
    // A plain OpenGL strip cannot follow swap flags, so a mesh that has them draws nothing here;
    // toPolygons gives its triangles.
    if (!hasSwaps) drawStrip(true, nullptr);
}

void VagTMesh::drawFlat()
{
    if (!hasSwaps) drawStrip(false, nullptr);
}

void VagTMesh::reverse()
{
    if (verts.size() <= 1) return;
    std::reverse(verts.begin(), verts.end());
    std::reverse(swapFlags.begin(), swapFlags.end());
    for (VtPoint& n : faceNormals) n = -n;
}

void VagTexturedTMesh::buildFromModel(const VaTexturedTMesh& m, VagVertexTree& tree,
                                      const VagSliderGroupList& groups)
{
    VagTMesh::buildFromModel(m, tree, groups);
    std::vector<VaTextureCoords> c;
    // A model mesh without coordinates leaves c empty, and each vertex then gets the default pair.
    // Otherwise the array must hold a pair for every vertex.
    if (m.textureCoords)
        for (int i = 0; i < m.vertexArray.count(); ++i) c.push_back(m.textureCoords[i]);
    setTextureCoords(c);
}

void VagTexturedTMesh::setTextureCoords(const std::vector<VaTextureCoords>& c)
{
    coords.assign(verts.size(), VaTextureCoords());
    for (size_t i = 0; i < verts.size() && i < c.size(); ++i) coords[i] = c[i];
}

void VagTexturedTMesh::toTexturedPolygons(std::vector<Vag_BodyElement*>& out) const
{
    if (verts.size() < 3) return;
    for (const auto& t : VagStripTriangles(swapFlags, numVertices())) {
        auto* p = new VagTexturedPolygon;
        p->verts = {verts[size_t(t[0])], verts[size_t(t[1])], verts[size_t(t[2])]};
        // coords is indexed unchecked, so setTextureCoords must have run since the vertices were
        // last set.
        p->coords = {coords[size_t(t[0])], coords[size_t(t[1])], coords[size_t(t[2])]};
        p->faceNormal = faceNormals[size_t(t[2])];
        p->material = material;
        out.push_back(p);
    }
}

// A textured mesh draws its strip whatever its swap flags say.
void VagTexturedTMesh::drawSmooth() { drawStrip(true, coords.data()); }
void VagTexturedTMesh::drawFlat() { drawStrip(false, coords.data()); }

void VagTexturedTMesh::reverse()
{
    VagTMesh::reverse();
    if (verts.size() > 1) std::reverse(coords.begin(), coords.end());
}

// ---------------------------------------------------------------- lines

void VagLine::drawSmooth()
{
    VgSetLineWidth(lineWidth);
    VgBeginLineStrip();
    for (const VagVertex* v : verts) {
        VgNormal3fv(v->normal);
        VgVertex3fv(*v);
    }
    VgEndLineStrip();
}

void VagLine::drawFlat()
{
    // A line has no face normal to send, so the current OpenGL normal stays in force.
    VgBeginLineStrip();
    for (const VagVertex* v : verts) VgVertex3fv(*v);
    VgEndLineStrip();
}

void VagLine::drawOutline() { drawOutlineLoop(verts); }

void VagLine::reverse()
{
    // Only the order changes, as there is no face normal to flip.
    std::reverse(verts.begin(), verts.end());
}
