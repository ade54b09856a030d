// Stencil shadow volumes of bodies: a body's faces with the face across
// every edge, split into connected groups; per light, which faces face the
// light, which edges are silhouette edges and whether the viewer's near
// plane can lie inside a group's volume; and the volume geometry (near caps,
// far caps at infinity, sides extruded from the silhouette edges).
//
// Only geometry is emitted: the stencil function and operations, depth and
// colour masks and face culling of each pass are the caller's, set before
// a draw walk and restored after it. Drawing needs a current OpenGL context
// unless an emitter other than the GL one is given.
#ifndef FENWIX_DRAWABLE_VAGSHADOWVOLUME_H
#define FENWIX_DRAWABLE_VAGSHADOWVOLUME_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaLight.h"

#include <deque>
#include <set>
#include <vector>

class VagAnim;
class VagBody;
class VagPolygon;
class VagTMesh;
class VagVertex;
struct VagShadowFace;
struct VagShadowRenderer;

struct VagShadowEdge {
    VagShadowFace* face = nullptr;
    VagShadowFace* neighbour = nullptr;  // null for an open edge
    VagVertex* from = nullptr;
    VagVertex* to = nullptr;
    bool silhouette = true;
};

struct VagShadowFace {
    std::vector<VagShadowEdge> edges;  // edge i runs from vertex i to vertex i + 1
    std::vector<VagVertex*> vertices;  // the body's; not owned
    // The stored face normal (not owned), or null when the face deforms or
    // its stored normal may belong to another triangle: then the normal is
    // computed at every test.
    const VtPoint* normal = nullptr;
    bool lit = false;

    bool facesLight(const VagShadowRenderer& renderer) const;
    void updateSilhouette();
    bool isDeformable() const;
};

struct VagShadowGroup {
    std::vector<VagShadowFace*> faces;  // in flood-fill order; not owned
    bool rigid = true;
    bool nearPlaneInVolume = false;
    bool closed = true;

    void update(bool moved, VagShadowRenderer& renderer);
    bool computeNearPlaneInVolume(const VagShadowRenderer& renderer) const;
    void draw(VagShadowRenderer& renderer) const;
};

class VagShadowVolume {
public:
    std::vector<VagShadowGroup> groups;
    std::deque<VagShadowFace> faces;  // stable addresses: edges and groups point at them
    VaLightPosAttr lightPosition = VaLightPosAttr(0, 0, 0, -1);
    // False until the first update, which therefore always counts as a move.
    bool lightKnown = false;

    void addBodyElements(VagBody* body);
    void addPolygon(VagPolygon* polygon);
    void addTMesh(VagTMesh* mesh);
    void buildVertexEdges();
    void groupConnectedFaces();
    void updateLight(VagShadowRenderer& renderer);
    void draw(VagShadowRenderer& renderer);

    int numLinkedEdgePairs() const;

private:
    // Depth-first flood fill over linked edges from the start face; an edge
    // without a neighbour opens the group.
    void collectGroup(VagShadowFace* start, VagShadowGroup& group, std::set<const VagShadowFace*>& visited);
};

// Where the volume geometry goes; the GL emitter sends it to OpenGL
// immediate mode, a test records it.
class VagShadowEmitter {
public:
    virtual ~VagShadowEmitter() {}
    virtual void beginPolygon() = 0;
    virtual void beginTriangles() = 0;
    virtual void vertex(float x, float y, float z, float w) = 0;
    virtual void end() = 0;
};

VagShadowEmitter& VagGLShadowEmitter();

// What the renderer needs of the scene: the animation tree to walk and
// the transform that places it.
class VagShadowScene {
public:
    virtual ~VagShadowScene() {}
    virtual VagAnim* rootAnimation() const = 0;
    virtual VtCoordSystem sceneTransform() const = 0;
};

// A scene of one animation tree placed by a transform.
class VagShadowSceneOf : public VagShadowScene {
public:
    VagShadowSceneOf(VagAnim* root, const VtCoordSystem& placement) : root(root), placement(placement) {}
    VagAnim* rootAnimation() const override { return root; }
    VtCoordSystem sceneTransform() const override { return placement; }

    VagAnim* root;
    VtCoordSystem placement;
};

// Filled by the caller. A frame is shadowed by one updateLight walk per
// light, then one or more drawVolumes walks with the flags of each pass.
struct VagShadowRenderer {
    const VagShadowScene* scene = nullptr;
    const VaLightPosAttr* light = nullptr;         // eye coordinates, during an update walk only
    const VaLightPosAttr* currentLight = nullptr;  // the record being processed, local coordinates
    float lightColor[3] = {1, 1, 1};               // the light's diffuse colour, white without one
    const VtCoordSystem* inverseModelview = nullptr;
    bool drawSides = false;
    bool closedPass = false;
    bool drawFarCaps = false;
    bool drawNearCaps = false;
    bool offsetDarkCaps = false;
    bool showSilhouetteEdges = false;
    bool showVolumes = false;
    bool litFacesSkipped = false;
    // The frustum of the current projection as glFrustum takes it.
    float nearLeft = -1, nearRight = 1, nearBottom = -1, nearTop = 1, nearDistance = 1;
    VagShadowEmitter* emitter = nullptr;  // null: OpenGL

    // The update walk for one light. The model's lights carry no
    // eye-relative or show-volumes flag, so the caller says them. A light
    // without a position is skipped.
    void updateLight(const VaLight& l, bool eyeRelative = false, bool showVolumesFlag = false);
    void drawVolumes();
    void walkAnimation(VagAnim* animation, const VtCoordSystem& placement);
    void walkBody(VagAnim* animation, VagBody* body);
    VagShadowEmitter& output() { return emitter ? *emitter : VagGLShadowEmitter(); }
};

#endif
