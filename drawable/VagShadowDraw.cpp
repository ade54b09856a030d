// Shadow volumes: the renderer's walks over an animation tree and the
// emission of the volume geometry; see VagShadowVolume.h. Needs a current
// OpenGL context unless a non-GL emitter is given.
#include "drawable/VagShadowVolume.h"

#include "drawable/VagAnim.h"
#include "drawable/VagBody.h"
#include "drawable/VagDisplayList.h"
#include "drawable/VagPicker.h"
#include "drawing/VgDrawable.h"
#include "drawing/VgGL.h"

#include <GL/gl.h>

namespace {

// Passes the volume geometry straight to OpenGL immediate mode. It holds no state, so one shared
// instance is enough.
class GLEmitter : public VagShadowEmitter {
public:
    void beginPolygon() override { glBegin(GL_POLYGON); }
    void beginTriangles() override { glBegin(GL_TRIANGLES); }
    void vertex(float x, float y, float z, float w) override
    {
        if (w == 1.0f) glVertex3f(x, y, z);
        else glVertex4f(x, y, z, w);
    }
    void end() override { glEnd(); }
};

void corner(VagShadowEmitter& out, const VagVertex* c) { out.vertex(c->x, c->y, c->z, 1.0f); }

// The light as a point (divided by w) for extruding; w = 0 keeps the
// direction.
struct LightPoint {
    float x, y, z;
    bool positional;
};

LightPoint lightPoint(const VaLightPosAttr& l)
{
    // A light at (2, 4, 6, 2) becomes the point (1, 2, 3). With w = 0 there is no point to divide
    // out, and x, y, z stay a direction towards the light.
    if (l.w == 0.0f) return {l.x, l.y, l.z, false};
    return {l.x / l.w, l.y / l.w, l.z / l.w, true};
}

// Pushes a corner away from the light without limit: w = 0 makes the difference a pure direction.
// A corner (1, 2, 3) under a light at (1, 2, 13) gives (0, 0, -10, 0). This holds only for a
// positional light, so callers check that first.
void atInfinity(VagShadowEmitter& out, const VagVertex* c, const LightPoint& l)
{
    out.vertex(c->x - l.x, c->y - l.y, c->z - l.z, 0.0f);
}

void farCap(VagShadowEmitter& out, const VagShadowFace& f, const LightPoint& l, bool reversed)
{
    const size_t n = f.vertices.size();
    out.beginPolygon();
    for (size_t i = 0; i < n; ++i) atInfinity(out, f.vertices[reversed ? n - 1 - i : i], l);
    out.end();
}

void nearCap(VagShadowEmitter& out, const VagShadowFace& f, bool reversed)
{
    const size_t n = f.vertices.size();
    out.beginPolygon();
    for (size_t i = 0; i < n; ++i) corner(out, f.vertices[reversed ? n - 1 - i : i]);
    out.end();
}

// Draws one edge visibly, whatever masks and tests the volume pass has set; the attribute push
// covers each state changed here. It must be called before the emitter begins a polygon, since
// attributes cannot be pushed between glBegin and glEnd.
void silhouetteLine(const VagVertex* a, const VagVertex* b)
{
    glPushAttrib(GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_STENCIL_TEST);
    glColorMask(1, 1, 1, 1);
    VgDisableDepthTest();
    VagSetFlatColor(0xFF00FF, 255);
    VgBeginLineStrip();
    VgVertex3fv(*a);
    VgVertex3fv(*b);
    VgEndLineStrip();
    glPopAttrib();
}

// Extrudes the silhouette edges of one face. A lit face walks its edge backwards and an unlit one
// forwards. Two faces sharing an edge hold it in opposite directions, so both emit the same quad
// with the same winding: for lit 1 to 2 and unlit 2 to 1, each gives 2, 1, far 1, far 2.
void sides(VagShadowRenderer& r, VagShadowEmitter& out, const VagShadowFace& f, const LightPoint& l)
{
    if (!r.drawSides) return;
    for (const VagShadowEdge& e : f.edges) {
        if (!e.silhouette) continue;
        const VagVertex* a = e.from;
        const VagVertex* b = e.to;
        if (r.showSilhouetteEdges) silhouetteLine(a, b);
        if (l.positional) {
            out.beginPolygon();
            if (f.lit) {
                corner(out, b);
                corner(out, a);
                atInfinity(out, a, l);
                atInfinity(out, b, l);
            } else {
                corner(out, a);
                corner(out, b);
                atInfinity(out, b, l);
                atInfinity(out, a, l);
            }
        } else {
            out.beginTriangles();
            if (f.lit) {
                corner(out, b);
                corner(out, a);
            } else {
                corner(out, a);
                corner(out, b);
            }
            // Under a directional light every corner extrudes to the same point at infinity, so
            // the side narrows to a triangle.
            out.vertex(-l.x, -l.y, -l.z, 0.0f);
        }
        out.end();
    }
}

// Shifts the depth of what follows by changing the projection. Must be paired with popProjection;
// both leave the modelview matrix selected, which the walks rely on.
void pushDepthOffsetProjection()
{
    VgSetMatrixMode(VgProjectionMode);
    VgPushMatrix();
    VtCoordSystem p;
    VgGetMatrix(&p.m[0][0]);
    VgApplyDepthOffset(p, -1);
    VgLoadMatrix(p);
    VgSetMatrixMode(VgModelViewMode);
}

void popProjection()
{
    VgSetMatrixMode(VgProjectionMode);
    VgPopMatrix();
    VgSetMatrixMode(VgModelViewMode);
}

}  // namespace

VagShadowEmitter& VagGLShadowEmitter()
{
    static GLEmitter emitter;
    return emitter;
}

// --- drawing a record ---------------------------------------------------------------

void VagShadowVolume::draw(VagShadowRenderer& renderer)
{
    // The record's own light position is in the body's coordinates, like the corners, so
    // updateLight must have run for this light before drawing.
    renderer.currentLight = &lightPosition;
    for (const VagShadowGroup& g : groups) {
        // Groups are split over two passes. Closed groups whose volume misses the near plane
        // belong to the closed pass, all the others to the other one, so a group is drawn in just
        // one of them.
        const bool closedAway = g.closed && !g.nearPlaneInVolume;
        if (closedAway != renderer.closedPass) continue;
        if (!renderer.showVolumes) {
            g.draw(renderer);
            continue;
        }
        // The display's colour override is the group's own: the drawing
        // layer keeps it outside GL's attribute stack, so it is put back.
        std::uint32_t mask = 0, bits = 0;
        VgGetColorOverride(&mask, &bits);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glColorMask(1, 1, 1, 1);
        VgSetColorOverride(0xFF000000, 0x3F000000);
        VagSetFlatColorRGBA(renderer.lightColor[0], renderer.lightColor[1], renderer.lightColor[2], 1.0f);
        VgSetBlendFunc(VgBlendSrcAlpha, VgBlendOneMinusSrcAlpha);
        g.draw(renderer);
        glPopAttrib();
        VgSetColorOverride(mask, bits);
    }
}

void VagShadowGroup::draw(VagShadowRenderer& r) const
{
    if (!r.currentLight) return;
    VagShadowEmitter& out = r.output();
    const LightPoint l = lightPoint(*r.currentLight);
    // The unlit caps go first in a loop of their own, so that a single projection change covers
    // them and never reaches the lit caps, far caps or sides. They are reversed to face the light.
    if (r.drawNearCaps) {
        if (r.offsetDarkCaps) pushDepthOffsetProjection();
        for (const VagShadowFace* f : faces)
            if (!f->lit) nearCap(out, *f, true);
        if (r.offsetDarkCaps) popProjection();
    }
    // A directional volume already closes in one point at infinity, so it has no far cap to draw.
    const bool farCaps = r.drawFarCaps && l.positional;
    for (const VagShadowFace* f : faces) {
        if (f->lit) {
            // Skips the sides of the lit face as well as its caps; the volume then comes from the
            // unlit faces alone.
            if (r.litFacesSkipped) continue;
            if (r.drawNearCaps) nearCap(out, *f, false);
            // The far cap runs opposite to the near cap, so that both face out of the volume.
            if (farCaps) farCap(out, *f, l, true);
        } else if (farCaps) {
            farCap(out, *f, l, false);
        }
        sides(r, out, *f, l);
    }
}

// --- the walks ------------------------------------------------------------------------------

void VagShadowRenderer::updateLight(const VaLight& l, bool eyeRelative, bool showVolumesFlag)
{
    const VaLightPosAttr* position = dynamic_cast<const VaLightPosAttr*>(l.positionAttr());
    if (!position || !scene) return;
    VaLightPosAttr p(position->x, position->y, position->z, position->w);
    // A position that is not eye-relative is taken through the scene transform and the modelview
    // matrix, because the records expect the light in eye space.
    if (!eyeRelative) {
        VtCoordSystem toEye = scene->sceneTransform();
        VtCoordSystem m;
        VgGetModelViewMatrix(m);
        VtCoordSystemMultiplyAffine(toEye, m);
        const float in[4] = {p.x, p.y, p.z, p.w};
        float eye[4];
        VtCoordSystemTransformHomogeneous(eye, in, toEye);
        p.set(eye[0], eye[1], eye[2], eye[3]);
    }
    // Points at a local, so it must be cleared before returning. While it is set, the walk below
    // updates the records and draws nothing.
    light = &p;
    showVolumes = showVolumesFlag;
    const Va_LightRGBAttr* diffuse = dynamic_cast<const Va_LightRGBAttr*>(l.diffuseAttr());
    lightColor[0] = diffuse ? diffuse->r : 1.0f;
    lightColor[1] = diffuse ? diffuse->g : 1.0f;
    lightColor[2] = diffuse ? diffuse->b : 1.0f;
    walkAnimation(scene->rootAnimation(), scene->sceneTransform());
    light = nullptr;
    // This still points into the last record visited, which may be deleted before the next walk.
    currentLight = nullptr;
}

void VagShadowRenderer::drawVolumes()
{
    // With no light set, the same walk draws the records in the state the last update left them.
    light = nullptr;
    if (scene) walkAnimation(scene->rootAnimation(), scene->sceneTransform());
}

void VagShadowRenderer::walkAnimation(VagAnim* animation, const VtCoordSystem& placement)
{
    if (!animation) return;
    // Set again for each animation, before its bodies are visited, since the flag lives in the
    // shared renderer.
    litFacesSkipped = animation->style.switches[4];
    const uint16_t depth = VgPushMatrix();
    VtCoordSystem underBody(1.0f);
    animation->parentBodyTransform(underBody);
    VgMultMatrix(underBody);
    VgMultMatrix(placement);
    // A hidden animation skips its own bodies only; its children are still walked below.
    if (animation->model() && !animation->hidden) walkBody(animation, animation->model()->body(0));
    for (VagAnim* c : animation->children())
        if (c) walkAnimation(c, c->ownMatrix);
    VgPopMatrix(depth);
}

// Update and draw both come through here, so a record is drawn under the same chain of transforms
// that its light was converted with. The order of the multiplications matters, and children
// inherit the result, scale included.
void VagShadowRenderer::walkBody(VagAnim* animation, VagBody* body)
{
    if (!body) return;
    const uint16_t depth = VgPushMatrix();
    VtCoordSystem t;
    body->transformation(t);
    VgMultMatrix(t);
    const VaFrame* f = animation->currentFrameData(false);
    VtCoordSystem m(1.0f);
    if (f && animation->bodyFrameTransform(m, body, f)) VgMultMatrix(m);
    VgScale(body->scale(), body->scale(), body->scale());
    // A body that casts no shadow is passed over, but its children are still visited.
    if (animation->castsShadow(body->id()) && body->shadowVolume) {
        if (light) body->shadowVolume->updateLight(*this);
        else body->shadowVolume->draw(*this);
    }
    for (VagBody* c : body->children) walkBody(animation, c);
    VgPopMatrix(depth);
}
