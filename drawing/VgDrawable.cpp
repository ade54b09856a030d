/*
 * Draws overlay lists, arrows and triangles through the Vg wrapper layer, and reads back or
 * adjusts matrices. An overlay pass filters the list first, then switches to a pixel projection,
 * draws in list order and restores both matrices. The matrix helpers rely on the mode recorded by
 * VgSetMatrixMode, so the order of mode changes, pushes and pops matters throughout.
 */
#include "drawing/VgDrawable.h"

#include "drawing/VgDrawingArea.h"
#include "drawing/VgGL.h"

#include <GL/gl.h>

#include <cmath>
#include <ostream>

std::ostream& VgDrawable::printOn(std::ostream& os) const
{
    os << "drawable name = [" << (name.isNull() ? "NULL" : name.c_str()) << "]";
    return os;
}

namespace {

// Sets up the overlay projection around a list of drawables.
class OverlayDrawer : public VgAbstractOverlayDrawer {
public:
    explicit OverlayDrawer(const VtList<VgDrawable*>& list)
        : projectionDepth(0), modelViewDepth(0), drawables(&list)
    {
    }

    // Must be paired with end(): both matrices are pushed here before they are replaced. The
    // half-pixel margins put integer coordinates on pixel centres; a width of 640 spans -0.5 to
    // 639.5.
    void begin(const VgDrawingArea& area)
    {
        VgDisableDepthTest();
        VgSetMatrixMode(VgProjectionMode);
        projectionDepth = VgPushMatrix();
        VgSetOrtho2D(-0.5f, float(area.width) - 1.0f + 0.5f, -0.5f, float(area.height) - 1.0f + 0.5f);
        VgSetMatrixMode(VgModelViewMode);
        modelViewDepth = VgPushMatrix();
        VgLoadMatrix(VtCoordSystemIdentity);
    }

    void draw() override
    {
        int n = drawables->count();
        VtListReadIterator<VgDrawable*> it(*drawables);
        for (int i = 0; !it.atEnd(); ++i) (*it.next())->draw(i + 1 < n ? 1 : 0);
    }

    void end()
    {
        // A pop acts on the recorded mode, so each mode is selected before its own pop. Modelview
        // comes last, which leaves that mode current for the caller.
        VgSetMatrixMode(VgProjectionMode);
        VgPopMatrix(0);
        VgSetMatrixMode(VgModelViewMode);
        VgPopMatrix(0);
        VgEnableDepthTest();
    }

    uint16_t projectionDepth;
    uint16_t modelViewDepth;
    const VtList<VgDrawable*>* drawables;
};

VtPoint add(const VtPoint& a, const VtPoint& b) { return VtPoint(a.x + b.x, a.y + b.y, a.z + b.z); }
VtPoint sub(const VtPoint& a, const VtPoint& b) { return VtPoint(a.x - b.x, a.y - b.y, a.z - b.z); }
VtPoint cross(const VtPoint& a, const VtPoint& b)
{
    return VtPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The corners must run counter-clockwise as seen from the side the normal points to. The normal
// may have any length, since it is normalized here.
void quad(const VtPoint& normal, const VtPoint& a, const VtPoint& b, const VtPoint& c,
          const VtPoint& d)
{
    VtPoint n;
    VgNormalize(normal, n);
    VgBeginPolygon();
    VgNormal3fv(n);
    VgVertex3fv(a);
    VgVertex3fv(b);
    VgVertex3fv(c);
    VgVertex3fv(d);
    VgEndPolygon();
}

// Two vectors perpendicular to the unit direction n and to each other.
void sideVectors(const VtPoint& n, VtPoint& u, VtPoint& v)
{
    // The dot product of this vector with n cancels term by term, so no special case is needed for
    // the axes. For n = (0, 0, 1) it gives u = (1, 0, 0) and v = (0, 1, 0).
    u = VtPoint(n.x * n.y + n.z * n.z, n.y * n.z - n.x * n.x, -(n.z * n.x + n.y * n.y));
    if (u.length() < 1e-6f) {
        // Directions along (1, -1, -1) and its kin cancel the formula.
        VtPointPerpendicular(u, n);
        u.normalize();
    }
    v = cross(n, u);
}

} // namespace

void VgDrawOverlays(const VgDrawingArea& area, const VtList<VgDrawable*>& drawables)
{
    // Filtering before drawing makes the moreFollow argument count visible drawables only: a
    // hidden last entry must not make the one before it believe that another follows.
    VtList<VgDrawable*> visible;
    VtListReadIterator<VgDrawable*> it(drawables);
    while (!it.atEnd()) {
        VgDrawable* d = *it.next();
        if (d && !d->hidden) visible.append(d);
    }
    if (visible.isEmpty()) return;
    OverlayDrawer drawer(visible);
    drawer.begin(area);
    drawer.draw();
    drawer.end();
}

// Reads the modelview matrix whatever the recorded mode is, unlike VgGetMatrix, and changes no
// mode. The projection reader below works the same way.
void VgGetModelViewMatrix(VtCoordSystem& out) { glGetFloatv(GL_MODELVIEW_MATRIX, &out.m[0][0]); }
void VgGetProjectionMatrix(VtCoordSystem& out) { glGetFloatv(GL_PROJECTION_MATRIX, &out.m[0][0]); }

// Lets GL do the multiplication: the modelview stack is pushed, loaded with the projection,
// multiplied by the modelview and read back. The pop restores the old modelview matrix, but the
// mode stays at modelview whatever it was before.
VtCoordSystem& VgGetModelViewProjectionMatrix(VtCoordSystem& out)
{
    VtCoordSystem p, m;
    VgSetMatrixMode(VgProjectionMode);
    VgGetMatrix(&p.m[0][0]);
    VgSetMatrixMode(VgModelViewMode);
    VgGetMatrix(&m.m[0][0]);
    VgPushMatrix();
    VgLoadMatrix(p);
    VgMultMatrix(m);
    VgGetMatrix(&out.m[0][0]);
    VgPopMatrix(0);
    return out;
}

void VgApplyDepthOffset(VtCoordSystem& m, int units)
{
    int bits = VgCurrentDrawingArea ? VgCurrentDrawingArea->depthBits : -1;
    // Unset or unknown depth bits would make the offset 128 times too large.
    if (bits <= 0 || bits > 16) bits = 16;
    VtCoordSystem offset(1.0f);
    // Row 3 holds the translation. With 24 depth bits the count is cut to 16, so one unit gives
    // -64 / 65536, about -0.00098; with 8 bits it gives -0.25.
    offset.m[3][2] = float(units) * 32.0f * -2.0f / float(1 << bits);
    VtCoordSystemMultiplyHook(m, m, offset);
}

// A zero vector comes back unchanged, which avoids a division by zero.
void VgNormalize(const VtPoint& p, VtPoint& out)
{
    float len = p.length();
    out = len > 0.0f ? VtPoint(p.x / len, p.y / len, p.z / len) : p;
}

void VgDrawTriangle(const VtPoint& a, const VtPoint& b, const VtPoint& c)
{
    VtPoint n;
    // Edges taken from b give a normal facing the viewer who sees a, b, c counter-clockwise.
    // Corners on one line give a zero normal.
    VgNormalize(cross(sub(c, b), sub(a, b)), n);
    VgBeginPolygon();
    VgNormal3fv(n);
    VgVertex3fv(a);
    VgVertex3fv(b);
    VgVertex3fv(c);
    VgEndPolygon();
}

// The direction carries the arrow's full extent, not a unit length: with a head, the shaft covers
// 0.8 of it and the head the other 0.2. For direction (0, 0, 10) from the origin, the shaft ends
// at z = 8 and the apex lies at z = 10.
void VgArrow::draw() const
{
    float c = withHead ? 0.8f : 1.0f;
    VtPoint shaftEnd = add(start, direction * c);
    VtPoint n, u, v;
    VgNormalize(direction, n);
    sideVectors(n, u, v);

    if (lineWidth != 0) {
        VgSetLineWidth(lineWidth);
        VgBeginLineStrip();
        VgVertex3fv(start);
        VgVertex3fv(shaftEnd);
        VgEndLineStrip();
    } else {
        // The shaft is a four-sided prism with corners at h along u, v, -u and -v. The last quad
        // closes it at the start and faces backwards.
        float h = shaftHalfWidth;
        VtPoint p0 = add(start, u * h), p1 = add(start, v * h);
        VtPoint p2 = sub(start, u * h), p3 = sub(start, v * h);
        VtPoint q0 = add(shaftEnd, u * h), q1 = add(shaftEnd, v * h);
        VtPoint q2 = sub(shaftEnd, u * h), q3 = sub(shaftEnd, v * h);
        quad(add(u, v), q1, q0, p0, p1);
        quad(sub(u, v), q0, q3, p3, p0);
        quad(-add(u, v), q3, q2, p2, p3);
        quad(sub(v, u), q2, q1, p1, p2);
        quad(-n, p1, p0, p3, p2);
    }

    if (withHead) {
        VtPoint apex = add(shaftEnd, direction * 0.2f);
        // The head's size follows shaftHalfWidth even when the shaft is drawn as a line, so that
        // field matters in both cases.
        float w = 4.0f * shaftHalfWidth;
        VtPoint h0 = add(shaftEnd, u * w), h1 = add(shaftEnd, v * w);
        VtPoint h2 = sub(shaftEnd, u * w), h3 = sub(shaftEnd, v * w);
        VgDrawTriangle(apex, h0, h1);
        VgDrawTriangle(apex, h1, h2);
        VgDrawTriangle(apex, h2, h3);
        VgDrawTriangle(apex, h3, h0);
        quad(-n, h3, h2, h1, h0);
    }

    // Drawn last because setting the colour turns lighting off and replaces the current colour,
    // which would alter the shaded faces.
    if (label) {
        VgSetOpaqueColor(0xFFFFFF);
        VgSetRasterPos3(end.x, end.y, end.z);
        VgDrawText(label);
    }
}
