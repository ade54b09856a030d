// Bones (record 'B') and the tube the drawing and bounding code build
// around a bone.
#ifndef FENWIX_MODEL_VABONE_H
#define FENWIX_MODEL_VABONE_H

#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"

#include <istream>
#include <ostream>

class VaBone {
public:
    int bodyId;
    int materialId;
    VtPoint first;
    VtPoint second;

    VaBone() : bodyId(-1), materialId(0) {}

    void setBodyId(int id) { bodyId = id; }
    void setMaterialId(int id) { materialId = id; }
    void setFirstPoint(const VtPoint& p) { first = p; }
    void setSecondPoint(const VtPoint& p) { second = p; }
    const VtPoint& firstPoint() const { return first; }
    const VtPoint& secondPoint() const { return second; }
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

// Two rings of n points around the bone's ends (2n points in out).
void VaBoneTubePoints(VtArray<VtPoint>& out, const VtPoint& first, const VtPoint& second, int n,
                      float radius);
void VaBoneBounds(const VaBone& bone, float* xmin, float* xmax, float* ymin, float* ymax, float* zmin,
                  float* zmax, float radius, int n);
bool VaBoneEqual(const VaBone& a, const VaBone& b);

#endif
