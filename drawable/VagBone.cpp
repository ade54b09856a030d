// Bones; see VagBone.h.
#include "drawable/VagBone.h"

#include "drawable/VagDisplayList.h"
#include "drawable/VagMaterial.h"
#include "drawing/VgGL.h"
#include "geometry/VtPointArray.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>

// Turns a bone's two end points into a closed tube and draws it. buildGeometry fills tube with the
// corners, makes polygons that point into it, and copies them into arrays with one flat normal per
// polygon. draw then sends the arrays in one call, or goes polygon by polygon when given a
// material list. A change to the end points, sides or this radius shows only after the next
// buildGeometry, which setFromModelBone runs itself.
float VagBone::tubeRadius = 0.15f;

VagBone::VagBone(const VagBone& other)
    : Vag_BodyElement(other, VagBoneType), sides(other.sides), first(other.first), second(other.second)
{
}

VagBone& VagBone::operator=(const VagBone& other)
{
    // Without this test, assigning a bone to itself would delete its own geometry.
    if (this == &other) return *this;
    clearGeometry();
    arrays = VagBoneTubeArrays();
    material = other.material;
    color = 0;
    useMaterial = true;
    sides = other.sides;
    first = other.first;
    second = other.second;
    return *this;
}

void VagBone::setFromModelBone(const VaBone& b)
{
    first = b.first;
    second = b.second;
    buildGeometry();
}

void VagBone::clearGeometry()
{
    for (VagPolygon* p : polygons) delete p;
    polygons.clear();
    tube.clear();
    // buildGeometry comes through here too, so an override has to be set again after each build.
    overrideMaterial = nullptr;
}

void VagBone::buildGeometry()
{
    clearGeometry();
    const int n = std::max(3, sides);  // fewer sides make no tube
    VtArray<VtPoint> points;
    VaBoneTubePoints(points, first, second, n, tubeRadius);
    tube.clear();
    // All corners must be in place before the polygons take their addresses below, since a growing
    // vector may move its elements.
    for (int i = 0; i < points.count(); ++i) tube.emplace_back(points[i]);
    std::vector<std::vector<int>> loops;
    std::vector<int> cap;
    // The caps face opposite ways, so their corners run in opposite directions. With n = 4 the
    // loops are 3 2 1 0, then 4 5 6 7, then the sides, of which the last wraps round to 3 0 4 7.
    for (int i = n - 1; i >= 0; --i) cap.push_back(i);
    loops.push_back(cap);
    cap.clear();
    for (int i = n; i < 2 * n; ++i) cap.push_back(i);
    loops.push_back(cap);
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        loops.push_back({i, j, n + j, n + i});
    }
    arrays = VagBoneTubeArrays();
    for (const auto& loop : loops) {
        auto* p = new VagPolygon;
        for (int k : loop) p->verts.push_back(&tube[size_t(k)]);
        p->faceNormal = VtTriangleNormal(*p->verts[0], *p->verts[1], *p->verts[2]);
        p->material = material;
        polygons.push_back(p);
        // A fan per polygon with its flat normal.
        const unsigned base = unsigned(arrays.positions.size() / 3);
        for (const VagVertex* v : p->verts) {
            arrays.positions.insert(arrays.positions.end(), {v->x, v->y, v->z});
            arrays.normals.insert(arrays.normals.end(), {p->faceNormal.x, p->faceNormal.y, p->faceNormal.z});
        }
        for (size_t k = 2; k < p->verts.size(); ++k) {
            arrays.indices.insert(arrays.indices.end(), {base, base + unsigned(k - 1), base + unsigned(k)});
            ++arrays.triangleCount;
        }
    }
    VtPointArrayBounds(&minXValue, &maxXValue, &minYValue, &maxYValue, &minZValue, &maxZValue, points);
}

void VagBone::bounds(float radius, int n, float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                     float* zmax) const
{
    VtArray<VtPoint> points;
    VaBoneTubePoints(points, first, second, std::max(3, n), radius);
    VtPointArrayBounds(xmin, xmax, ymin, ymax, zmin, zmax, points);
}

void VagBone::changeEffectBodyId(int from, int to)
{
    for (VagVertex& v : tube) v.changeEffectBodyId(from, to);
    for (VagPolygon* p : polygons) p->changeEffectBodyId(from, to);
}

void VagBone::drawArrays()
{
    if (arrays.triangleCount == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
    glNormalPointer(GL_FLOAT, 0, arrays.normals.data());
    glDrawElements(GL_TRIANGLES, 3 * arrays.triangleCount, GL_UNSIGNED_INT, arrays.indices.data());
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

void applyOnce(VagMaterial* m)
{
    if (m && m != vagCurrentMaterial) m->apply();
}

}  // namespace

void VagBone::draw(VagMaterial* const* list, VagMaterial* overrideM)
{
    if (overrideM) {
        applyOnce(overrideM);
        drawArrays();
    } else if (!useMaterial) {
        VagSetFlatColor(color, 255);
        drawArrays();
    } else if (list) {
        // The list needs an entry for each polygon, n + 2 with the caps first; a null entry leaves
        // the current material in place.
        for (size_t i = 0; i < polygons.size(); ++i) {
            applyOnce(list[i]);
            polygons[i]->drawFlat();
        }
    } else {
        applyOnce(material);
        drawArrays();
    }
}

void VagBone::drawOutline()
{
    glPushAttrib(GL_POLYGON_BIT);
    VgSetPolygonMode(VgLineMode);
    drawFlat();
    glPopAttrib();
}
