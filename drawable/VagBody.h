// Drawable bodies: one node of a drawable model's body tree with its rest
// transform, scale, vertices, elements, bones and the derived data that
// posing and drawing need.
//
// Transforms use row vectors, the left factor acting first:
//     rest world = S * T * parent rest world
//     world      = S * M * T * parent world
// with S the body's uniform scale, M the frame transform of a pose and T the
// rest transform.
#ifndef FENWIX_DRAWABLE_VAGBODY_H
#define FENWIX_DRAWABLE_VAGBODY_H

#include "drawable/VagBone.h"
#include "drawable/VagElement.h"
#include "drawable/VagVertex.h"
#include "geometry/VtCoordSystem.h"
#include "model/VaBody.h"
#include "model/VaModelData.h"
#include "toolkit/VtList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

class VagAlphaCoverageCache;
class VagBody;
class VagMaterial;
class VagModel;
class VaBodyScaling;
class VaFrame;
class VaMapping;
class VagRenderVertexKeys;
struct VagBodyRenderData;
struct VagBodyRenderDataDelete {
    void operator()(VagBodyRenderData* data) const;
};
class VagShadowVolume;
class VagVertexTable;
struct VagViewVolume;
struct VagVisibleFace;
struct VagShadowVolumeDelete {
    void operator()(VagShadowVolume* volume) const;
};

enum { VagBodyValidity = 0xee8a9f };

// The rest state of one deformable vertex: deformation always starts here.
struct VagBody_EffectVertex {
    VtPoint restPosition;
    VtPoint restNormal;
    VagVertex* vertex;
};

// Batches render-data rebuilds over many bodies.
class VagRenderDataRefresh {
public:
    bool deferred = false;
    std::map<const VagBody*, int> tally;
    std::set<VagBody*> pending;

    // True when the body is deferred (then pending); otherwise counts it.
    bool request(VagBody* body);
    void setDeferred(bool on);
    int refreshCount(const VagBody* body) const;
};

// What the drawing of a body tree is given. The callbacks may be null; a
// default-made context is the all-zero one (no callbacks, every flag
// false, no bone palette or material).
struct VagDrawContext {
    bool (*beforeBody)(VagBody* body, VagDrawContext& context, VtCoordSystem& frameTransform, void* user) = nullptr;
    void (*afterBody)(VagBody* body, VagDrawContext& context, bool hasChildren, void* user) = nullptr;
    void* userData = nullptr;       // handed to beforeBody
    void* afterUserData = nullptr;  // handed to afterBody (userData when null)
    bool deferredPass = false;
    bool transparentPass = false;  // this walk draws the transparent pass
    bool recomputeNormals = false;
    bool viewCulling = false;  // geometry only for bodies the view shows
    bool drawingSwitch2 = false;
    bool enabledPass = false;  // the pass flag value drawn by this walk
    bool drawingSwitch8 = false;
    // The eight palette materials bones are drawn in (null: none), and the
    // one material they are all drawn in (null: none).
    VagMaterial* const* bonePalette = nullptr;
    VagMaterial* singleBoneMaterial = nullptr;
    std::uint16_t reserved = 0;
};

// The eight corners of a body's box and their unit directions from its
// centre; corner i has x = max when bit 0 of i is set, y when bit 1, z when
// bit 2.
struct VagBoxCorners {
    VtPoint corner[8];
    VtPoint cornerNormal[8];

    // The box enlarged by the margin on every side; a body with neither
    // elements nor bones gets -2..2 on every axis, without margin.
    void build(VagBody& body, float margin);
    // Two loops (0 1 3 2 and 7 6 4 5) and the four edges between them; needs
    // a current OpenGL context.
    void drawOutline() const;
};

class VagBody : public VaGenericBody, public Vag_ModelComponent {
public:
    std::uint64_t validity = VagBodyValidity;
    int bodyId = -1;
    int storedParentId = -1;
    VtStr bodyName;

    // Per-draw requests, reset by every draw of the body.
    bool passFlag = false;
    bool pickable = true;
    bool outline = false;
    int axesMode = 0;
    bool drawStyleA = false;  // box display
    bool wireOverlay = false;
    bool drawStyleB = false;  // flat shading
    bool drawGeometry = false;
    bool drawBonesRequest = false;
    bool deformationFrozen = false;
    bool hideBones = false;

    std::uint32_t outlineColor = 0x00ffffff;
    float gizmoScale = 100;
    float box[6];  // minX, maxX, minY, maxY, minZ, maxZ
    bool boxValid = false;

    VagBody* parentBody = nullptr;
    VtCoordSystem restTransform;
    float bodyScale = 1;
    std::vector<VagBody*> children;  // the model owns them
    VtPoint savedTranslation;
    VtCoordSystem drawTransform;
    VagModel* model = nullptr;
    VtCoordSystem restWorld;  // identity until computed
    VtCoordSystem world;      // identity until computed

    const std::vector<VagMaterial*>* gizmoMaterials = nullptr;
    VagMaterial* mainMaterial = nullptr;
    VagMaterial* materialOverride = nullptr;
    bool overrideInBones = false;
    std::uint32_t flatColor = 0;
    bool useMaterials = true;

    VagVertexTree vertexTree;
    std::vector<VagVertex*> vertices;  // owned
    std::vector<VagBody_EffectVertex> effectVertices;
    std::vector<Vag_BodyElement*> elements;  // length = capacity; owned
    int elementCount = 0;
    std::vector<Vag_BodyElement*> transparentList;
    std::vector<Vag_BodyElement*> opaqueList;
    bool subtreeHasTransparency = false;
    std::vector<std::unique_ptr<VagBone>> bones;
    int normalsComputed = 0;
    bool flexiblyDeformed = false;

    VagBody();
    VagBody(const VagBody&) = delete;
    VagBody& operator=(const VagBody&) = delete;
    ~VagBody() override;
    void clear();

    // VaGenericBody
    const VtStr& name() const override { return bodyName; }
    int parentId() const override { return parentBody ? parentBody->id() : storedParentId; }
    int id() const override { return bodyId; }
    VagBody* parent() const override { return parentBody; }
    int numChildren() const override { return int(children.size()); }
    VagBody* child(int i) const override { return children[size_t(i)]; }
    void transformation(VtCoordSystem& out) const override { out = restTransform; }
    float scale() const override { return bodyScale; }

    void setRestTransform(const VtCoordSystem& m)
    {
        restTransform = m;
        drawTransform = m;
    }

    // Tree.
    bool hasChild(int childId) const;
    VagBody* findInSubtree(int wanted);
    void removeChild(int childId);
    bool isDescendantOf(const VagBody* other) const;
    bool isAncestorOf(const VagBody* other) const { return other && other->isDescendantOf(this); }
    static VagBody* commonAncestor(VagBody* a, VagBody* b);
    static VagBody* commonAncestorOf(const std::vector<VagBody*>& bodies);
    bool applyToSubtree(bool (VagBody::*op)());
    bool applyToDescendants(bool (VagBody::*op)());
    void ancestorChain(std::vector<VagBody*>& out);
    struct VertexVisitor {
        virtual ~VertexVisitor() {}
        virtual void visit(VagVertex* v) = 0;
    };
    void visitVertices(VertexVisitor& visitor);

    // Transforms.
    void rotation(VtMatrix3& out) const;
    // draw transform = draw transform * m, on the CPU; rest transform follows.
    void applyTransform(const VtCoordSystem& m);
    void updateWorldTransform(const VtCoordSystem& frameTransform);
    void composeToRoot(VtCoordSystem& out) const;
    void updateRestWorldTransforms();
    void copyTo(VaBodyObj& out) const;
    // Rest and draw transforms become U * T with U the mapping's local
    // system of this body at the frame (when it has a map; never for the
    // reference body), rest worlds recomputed; then each child alike.
    void applyMappingAtFrame(const VaMapping& mapping, const VaFrame& frame);

    // Bounding box.
    void updateBoundingBox();
    float largestExtent();
    float boundingRadius();
    void extents(float out[6], float boneSize, int sides);
    void printOn(std::ostream& os);

    // Bulk operations and bones.
    void transformVertices(const VtCoordSystem& m);
    bool rebuildBones();
    void setBoneSides(int n);
    VagBone* addBone(const VagBone& bone);
    // A bone between the data's end points, with its display geometry; the
    // box is recomputed.
    VagBone* addBoneFromData(const VaMDBone& data, VagMaterial* m);
    void addBones(const VtDArray<VaMDBone>& data, VagMaterial* m);
    void clearBones();
    bool hasElements() const { return elementCount > 0; }
    bool hasBones() const { return !bones.empty(); }

    // Checks.
    bool isValid() const;
    bool elementListValid(const std::vector<Vag_BodyElement*>& list, int count) const;
    // The element array and the opaque and transparent lists all pass.
    bool elementListsValid() const;
    // Every child is valid, recursively.
    bool childrenValid() const;

    // Deformation.
    void deformVertices(int first, int count, const VtCoordSystem* m);
    void deformAllVertices(const VtCoordSystem* m) { deformVertices(0, int(effectVertices.size()), m); }
    void resetToRest(int first, int count);
    void resetAllToRest() { resetToRest(0, int(effectVertices.size())); }
    void captureRestPose();
    void restoreRestPose() { resetAllToRest(); }
    void applyBlendEffects(int first, int count);
    void applyFlexEffects(const VtCoordSystem& m, int first, int count);
    void applyFlex2Effects(int first, int count);
    void bindFlexEffects(const VtDArray<VaMDFlexVEffects*>& effects, const std::vector<VagBody*>& bodies,
                         const std::vector<int>& vertexIndex);
    void bindBlendEffects(const VtDArray<VaMDBlendVEffects*>& effects, const std::vector<int>& vertexIndex,
                          const VagSliderGroupList& groups);
    void removeFlexEffectsToward(int body);
    void moveFlexWeight(int oldParent, int from, int newParent, int to);
    void computeFaceNormals();
    void accumulateVertexNormals();
    void normalizeVertexNormals();
    void computeNormals();
    void recomputeVertexNormals();
    void computeNormalsIfAny();
    void mergeCoincidentVertices();

    // Elements and vertices.
    Vag_BodyElement* addElement(Vag_BodyElement* e);
    Vag_BodyElement* addPolygon(const VaPolygon& p, VagMaterial* m, const VagSliderGroupList& groups);
    Vag_BodyElement* addTexturedPolygon(const VaTexturedPolygon& p, VagMaterial* m, const VagSliderGroupList& groups);
    Vag_BodyElement* addFlexiblePolygon(const VaFlexiblePolygon& p, VagMaterial* m, const VagSliderGroupList& groups);
    Vag_BodyElement* addTMesh(const VaTMesh& t, VagMaterial* m, const VagSliderGroupList& groups);
    Vag_BodyElement* addTexturedTMesh(const VaTexturedTMesh& t, VagMaterial* m, const VagSliderGroupList& groups);
    bool removeElement(Vag_BodyElement* e);
    void trimElements();
    bool removeElements(const std::vector<Vag_BodyElement*>& list);
    void removeUnusedVertices();
    Vag_BodyElement* adoptElement(Vag_BodyElement* e, int sourceId, int sourceParentId, const VtArray<int>* map);
    void adoptVertices(VagVertexTree& tree);
    void adoptTreeVertices() { adoptVertices(vertexTree); }
    void rebuildEffectVertices();
    void resetEffectVertices();
    void deleteElements();

    // Element lists, transparency and materials.
    void refreshTransparencyLists();
    void splitElementLists(VagRenderDataRefresh& refresh);
    void updateTransparency(VagRenderDataRefresh* refresh);
    // updateTransparency with a refresh record of its own, so the lists are
    // split too.
    void updateTransparencyFresh();
    void groupElementsByMaterial(VagRenderDataRefresh& refresh);
    void refreshGeometry(VagRenderDataRefresh& refresh);
    void rebuildRenderData(VagRenderDataRefresh& refresh);
    void updateMainMaterial();
    bool usesMaterial(const VagMaterial* m) const;
    bool firstElementWithoutMaterial(int* type) const;
    void collectMaterials(std::vector<VagMaterial*>& out) const;
    bool hasTransparentMaterial() const;
    bool hasTransparentBones() const;
    void setBoneColor(std::uint32_t color);
    void useBoneMaterials();
    void setBoneMaterial(VagMaterial* m, bool storeInBones, bool noRefresh);
    void clearBoneMaterial(bool noRefresh);
    void separateTranslucentTexturedGeometry();
    void deleteElementsExceptBones();
    // When every element is a plain polygon of one material (or none): that
    // material and the elements; otherwise null and nothing.
    VagMaterial* singleMaterialPolygons(const std::vector<Vag_BodyElement*>& list,
                                        std::vector<Vag_BodyElement*>& out) const;
    void collectTextureCoords(std::vector<VaTextureCoords*>& out);
    void collectTreeVertices(std::vector<VagVertex*>& out) const;
    // A mesh or plain polygon at the index becomes its textured form with
    // (0, 0) coordinates; the lists must be refreshed afterwards.
    Vag_BodyElement* makeElementTextured(int index);
    void separateTranslucentTexturedGeometry(VagAlphaCoverageCache& cache);

    // Geometry from keyword model data. The element builders take one kind
    // each from a material group, through the group's vertex table.
    void addPolygonsFromData(const VaMDIndexList& list, VagVertexTable& table, VagMaterial* m);
    void addTexturedPolygonsFromData(const VaMDTIndexList& list, const VtDArray<VaTextureCoords>& textureCoords,
                                     VagVertexTable& table, VagMaterial* m);
    void addTMeshesFromData(const VaMDIndexList& list, VagVertexTable& table, VagMaterial* m);
    void addTexturedTMeshesFromData(const VaMDTIndexList& list, const VtDArray<VaTextureCoords>& textureCoords,
                                    VagVertexTable& table, VagMaterial* m);
    void addLinesFromData(const VaMDIndexList& list, int lineWidth, VagVertexTable& table, VagMaterial* m);
    void buildFromModelData(const VtDArray<VaMDMaterialGroup*>& groups, const VaMDVertices* set,
                            const VtDArray<VaTextureCoords>& textureCoords, const std::vector<VagBody*>& bodies,
                            const std::vector<VagMaterial*>& materials, const VagSliderGroupList& sliderGroups);

    // Rescaling along the rotated axes of a body scaling (rest positions;
    // every operation ends with the new rest pose captured). Child ids that
    // name no body are skipped.
    void applyScaling(const VaBodyScaling& s, const std::vector<VagBody*>& bodies);
    void applyScalingWithFlex(const VaBodyScaling& s, const std::vector<VagBody*>& bodies,
                              const VaBodyScaling& parentScaling);
    void removeScaling(const VaBodyScaling& s, const std::vector<VagBody*>& bodies);
    void removeScalingWithFlex(const VaBodyScaling& s, const std::vector<VagBody*>& bodies,
                               const VaBodyScaling& parentScaling);
    void fixFlexVerticesFor(const VaBodyScaling& s, const VaBodyScaling& parentScaling);
    void setScalingTranslation(const VaBodyScaling& s);
    void restoreScalingTranslation();
    // Same ids, rotation and child ids; 1/s (1 for a zero component); the
    // draw translation as the correction.
    void makeUndoScaling(const VaBodyScaling& in, VaBodyScaling& out) const;
    void scaleGeometry(const VaBodyScaling& s, const std::vector<VagBody*>& bodies);
    // A zero scale component is taken as 1 (the reverse would be singular).
    void unscaleGeometry(const VaBodyScaling& s, const std::vector<VagBody*>& bodies);
    void fixFlexVertices(const VtPoint& s1, const VtMatrix3& r1, const VtPoint& c1, const VtPoint& s2,
                         const VtMatrix3& r2);
    // Every vertex times m (with the divide), then the rest pose captured.
    void transformRestVertices(const VtCoordSystem& m);
    // Bones to the children: one to their average joint, one from there to
    // each child farther than 0.00001; a point bone on a leaf when asked.
    void buildBones(VagMaterial* m, bool addPointBone);
    // The geometry refreshed on its own (bounding box and render data).
    void refreshGeometryFresh();

    // Drawing; these need a current OpenGL context.
    void drawSubtree(VagDrawContext& context, bool push);
    // The body once, for one pass, in the current modelview transform.
    void draw(VagDrawContext& context);
    void drawAlone();
    void drawBones(VagMaterial* const* palette, bool boxDisplay, bool wire, VagMaterial* m);
    // The vertex-array passes over the render elements. The smooth pass's
    // argument both binds element materials and skips transparent render
    // elements; the flat pass always binds. Both leave no client array
    // enabled. The draw* forms run only when the body has a vertex.
    void drawRenderElementsSmooth(bool bindMaterials);
    void drawSmoothVertexArrays(bool bindMaterials);
    void drawRenderElementsFlat(bool skipTransparent);
    void drawFlatVertexArrays(bool skipTransparent);
    void drawBoundingBoxSolid();
    void drawBoxOutline(float margin);
    void drawBoxWire();
    void drawHighlightBox();
    VagBoxCorners boxCorners();
    // Bones whose transparency matches the pass (every bone with all).
    void drawBonesOfPass(bool all, bool transparentPass, VagMaterial* const* palette, bool boxDisplay, bool wire,
                         bool flat, VagMaterial* m);
    bool isBoneTransparent(const VagBone& bone) const;
    bool isElementTransparent(const Vag_BodyElement* e) const;
    void drawAxes(bool labels);
    bool isInCurrentView();
    // The point of the body's faces nearest p (a strictly nearer face wins), the
    // signed distance along that triangle's normal and its vertices; (0, 0, 0)
    // and distance 0, the triangle untouched, without faces.
    VtPoint closestSurfacePoint(const VtPoint& p, float* distance, VagVertex* triangle[3]);
    // The bounding box against the view; with a collector every visible
    // face is appended and the answer is whether the collector holds any.
    bool isInViewVolume(const VagViewVolume& v, std::vector<VagVisibleFace>* collector);
    bool needsDrawing(const VagDrawContext& context);

    // How often the render data was rebuilt.
    int numRenderRebuilds = 0;
    // The prepared vertex arrays and render elements (VagRenderElement.h),
    // replaced as a whole by every rebuild.
    std::unique_ptr<VagBodyRenderData, VagBodyRenderDataDelete> renderData;
    // The shadow record (VagShadowVolume.h, VagShadowVolume.cpp): the faces
    // of the polygons and meshes as of its build; null until built.
    std::unique_ptr<VagShadowVolume, VagShadowVolumeDelete> shadowVolume;
    void buildShadowVolume();
    void deleteShadowVolume();
    VagBodyRenderData& renderDataRecord();
    void resetRenderData();
    // The general build; the render data must be empty.
    void buildRenderData();
    // One animated-geometry element when every vertex is driven by three
    // unit blends; otherwise false and nothing changed.
    bool buildAnimatedGeometry();
    void groupRenderElements(const std::vector<Vag_BodyElement*>& list, bool transparent,
                             VagRenderVertexKeys& keys);

private:
    void appendBone(const VaMDBone& data, VagMaterial* m);
    void resetRequests();
    void emptyBox();
    void drawGeometryOfPass(VagDrawContext& context);
    void drawBoxDisplay(VagDrawContext& context);
    void drawTransparentGeometry(VagDrawContext& context);
    void drawSmoothPath(bool bind);
    void drawFlatColourPath();
};

// Drawing settings of the whole program. Vertex arrays draw the opaque
// pass (on from start-up); the material mode, when not 0, applies a body's
// override material as a material rather than as its diffuse colour (1 from
// start-up); the highlight margin is the gap of a body's outline (0.5).
extern bool vagUseVertexArrays;
extern int vagMaterialMode;
extern float vagHighlightMargin;

// With useMaterial the material is applied (unless current); otherwise its
// first diffuse colour (black without one) becomes the flat colour.
void VagApplyMaterialOrDiffuse(VagMaterial* m, bool useMaterial);
// Each element in order, flat or smooth; with bind its material is applied
// first (unless current).
void VagDrawElementList(const std::vector<Vag_BodyElement*>& list, bool bind, bool flat);
// Arrows along +X, +Y and +Z of length size / 10 in the three gizmo
// materials (red, green, blue; any may be missing), labelled when asked.
void VagDrawAxesArrows(bool labels, const std::vector<VagMaterial*>* materials, float size);
// The view volume of the current modelview and projection matrices.
VagViewVolume VagCurrentViewVolume();

// A point's coordinates in a frame whose first three rows are orthogonal
// axes of any length and whose last row is the origin.
void VagInverseTransformPoint(VtPoint& p, const VtCoordSystem& m);
// Flex weights of a vertex by body (flex toward bodyId, flex2 toward its
// other body); ids of 0 or less are skipped.
void VagAddFlexWeights(VagBodyWeights& weights, const VagVertex& v, int bodyId);
// Collapses consecutive corners at equal positions, and a last corner equal
// to the first; coordinates go along. True when anything was removed.
// A model element's vertex records from the element's vertices, for the
// receiving body (ids and parents as VagVertex::toVaVertex takes them);
// the slider groups the blend effects use are collected, each once. The
// mesh form keeps the records already there and overwrites them.
void VagConvertElementVertices(VtDArray<VaVertex>& out, const std::vector<VagVertex*>& in, int sourceId, int targetId,
                               int sourceParent, int targetParent, const VtArray<int>* map, VagSliderGroupList& groups);
void VagConvertMeshVertices(VtDArray<VaVertex>& out, const std::vector<VagVertex*>& in, int sourceId, int targetId,
                            int sourceParent, int targetParent, const VtArray<int>* map, VagSliderGroupList& groups);
// The mesh's per-corner flags as the model mesh's list.
void VagCopyMeshCornerFlags(VtDArray<int>& out, const VagTMesh& mesh);
bool VagRemoveRepeatedCorners(std::vector<VagVertex*>& corners, std::vector<VaTextureCoords>* coords);
// Keeps the entries of list[0..count) not in remove, in their order.
void VagFilterElementList(std::vector<Vag_BodyElement*>& list, int& count,
                          const std::vector<Vag_BodyElement*>& remove);
// Sorts far to near by the eye-space depth of each element's box centre
// under the current modelview matrix; needs a current OpenGL context.
void VagSortElementsByDepth(std::vector<Vag_BodyElement*>& list);
VagMaterial* VagFindMaterialByName(const std::vector<VagMaterial*>& materials, const VtStr& name);

#endif
