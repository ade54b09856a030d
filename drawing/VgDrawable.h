// Things that draw themselves, the overlay pass that draws a list of them in
// a pixel-exact 2D projection over a drawing area, matrix read-backs, the
// depth offset that pulls lines in front of coincident surfaces, and the 3D
// arrow of the axes gizmo.
#ifndef FENWIX_DRAWING_VGDRAWABLE_H
#define FENWIX_DRAWING_VGDRAWABLE_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <iosfwd>

class VgDrawingArea;

class VgDrawable {
public:
    enum : uint64_t { TypeTag = 0x98123 };

    VgDrawable() : typeTag(TypeTag), hidden(false) {}
    virtual ~VgDrawable() {}
    // moreFollow is 1 when another drawable follows in the pass, else 0.
    virtual void draw(int moreFollow) = 0;

    // "drawable name = [" + name (or "NULL") + "]".
    std::ostream& printOn(std::ostream& os) const;

    uint64_t typeTag;
    bool hidden;
    VtStr name;
};

class VgAbstractOverlayDrawer {
public:
    virtual void draw() = 0;

protected:
    ~VgAbstractOverlayDrawer() {}
};

// Draws the visible drawables of the list over the area; nothing at all
// when none is visible. Leaves the modelview mode recorded and depth on.
void VgDrawOverlays(const VgDrawingArea& area, const VtList<VgDrawable*>& drawables);

void VgGetModelViewMatrix(VtCoordSystem& out);
void VgGetProjectionMatrix(VtCoordSystem& out);
// Model to clip coordinates: the modelview matrix, then the projection.
VtCoordSystem& VgGetModelViewProjectionMatrix(VtCoordSystem& out);
// m = m * T(0, 0, -64 * units / 2^b), b the current area's depth bits
// (at most 16; 16 when no area is current or its bits are unset).
void VgApplyDepthOffset(VtCoordSystem& m, int units);
void VgNormalize(const VtPoint& p, VtPoint& out);
void VgDrawTriangle(const VtPoint& a, const VtPoint& b, const VtPoint& c);

struct VgArrow {
    float length;
    VtPoint start;
    VtPoint end;
    float shaftHalfWidth;
    const char* label;
    int withHead;
    int lineWidth;
    VtPoint direction;

    void draw() const;
};

#endif
