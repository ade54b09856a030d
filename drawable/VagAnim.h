// Animations: a drawable model played under a mapping and a motion, posed
// at a frame number, with child animations on their parent's time line and
// other drawables hung on the animation or on one of its bodies.
//
// An animation owns none of the model, mapping, motion, children or attached
// drawables; they must outlive it or be taken away first. Destroying an
// animation or a drawable unlinks it from everything still pointing at it.
#ifndef FENWIX_DRAWABLE_VAGANIM_H
#define FENWIX_DRAWABLE_VAGANIM_H

#include "drawable/VagAnimBodyLists.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagModel.h"
#include "drawing/VgDrawable.h"
#include "geometry/VtCoordSystem.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"

#include <cstdint>
#include <memory>
#include <vector>

class VagAnim;
class VagMaterial;
// For the operations across a tree of animations (body lists, transforms,
// bounds, motion editing).
class VaMotionGroup;

// Anything an animation can carry: hung on the animation itself or on one
// of its bodies, optionally turning with a reference body.
class VagDrawable : public VgDrawable {
public:
    VagDrawable() {}
    VagDrawable(const VagDrawable& other);
    VagDrawable& operator=(const VagDrawable& other);
    // Leaves the animation it hangs on.
    ~VagDrawable() override;

    virtual bool isPickable() const { return false; }
    virtual void attach(VagAnim* animation, VagBody* body);
    virtual void detach();
    virtual void composeTransform(VtCoordSystem& out) const;

    void setReferenceBody(VagBody* body) { referenceBody = body; }
    // The body with the attached id in the attached animation's model.
    VagBody* attachedBody() const;

    VagAnim* attachedAnimation = nullptr;
    int attachedBodyId = -1;
    VagBody* referenceBody = nullptr;
    int orientationMode = 2;  // 1: also undo the reference body's own animated rotation
};

struct VagAnimDrawStyle {
    bool drawModeOverridden = false;
    int drawMode = 0;
    bool switches[8] = {false, false, true, false, true, false, true, false};
    float value = 0.5f;
    int boneColor = 0;
    bool colorUnset = true;
    VagMaterial* boneMaterial = nullptr;  // not owned
};

struct VagAnimBodyData_t {
    int bodyId = -1;
    std::vector<VagAnim*> childAnimations;
    std::vector<VagDrawable*> drawables;
    std::vector<VagDrawable*> boneDrawables;
    bool current = false;
    bool enabled = false;
    bool showAxes = false;
    VagAnimDrawStyle style;
    bool selected = false;
    std::uint64_t selectionOrder = 0;

    // Selected = value; a selection takes the program-wide counter as its
    // order (and advances it), a deselection order 0.
    void setSelected(bool value);
};

// One slider driven by a frame: the slider's index in its group and the
// 1-based system variable.
struct VagSliderMap {
    int slider = 0;
    int variableId = 0;
};

struct VagSliderGroupMap {
    VagSliderGroup* group = nullptr;
    std::vector<VagSliderMap> maps;

    // Resolves one of the mapping's groups against the model's; errors and
    // warnings go on the global stack.
    void setUp(const VaMapping::SliderGroup& source, const VagSliderGroupList& groups);
};

// ===== Draw styles, bone colours, enabled bodies, selection =====
// The program-wide selection counter: every selection takes its value as
// the record's order and then advances it; it starts at 1 and only grows.
extern std::uint64_t vagSelectionCounter;
// The tests of VagAnim::collectFilteredBodies, in the order they apply.
struct VagBodyFilter {
    bool firstLevelOnly = false;
    bool animatedOnly = false;
    bool allTranslationsFree = false;
    bool allRotationsFree = false;
    bool skipEnabled = false;
};
// ===== end of draw styles, bone colours, enabled bodies, selection =====

// Frame searches over an animation and its descendants; the primitives are
// virtual so that a derived finder can change what counts as keyed.
class VagRangeFinder;

class VagAnim : public VagDrawable {
public:
    enum : std::uint64_t { Marker = 0x987654 };

    // ===== Draw styles, bone colours, enabled bodies, selection (VagAnimStyle.cpp) =====
    // The colours bones are drawn in: a palette of eight materials, or one
    // single material, or neither (then the style's bone material).
    struct BoneColorParams {
        // What is done to each material when the colours are defined or
        // undefined; by default compiling and deleting the display list.
        struct MaterialDefiner {
            virtual ~MaterialDefiner() {}
            virtual void define(VagMaterial* m);
            virtual void undefine(VagMaterial* m);
        };

        bool paletteMode = false;
        VtDArray<VagMaterial*> materials;  // the palette: eight owned materials once created
        bool useSingleMaterial = false;
        int colour = 0xFFFFFF;  // 0x00BBGGRR
        std::unique_ptr<VagMaterial> single;  // diffuse (0, 0, 0) from construction

        BoneColorParams();
        ~BoneColorParams();
        BoneColorParams(const BoneColorParams&) = delete;
        BoneColorParams& operator=(const BoneColorParams&) = delete;

        // Eight palette materials coloured from the fixed table; a second
        // call re-sets the colours of the same eight materials.
        void createPalette();
        bool hasPalette() const { return materials.count() == 8; }
        // The palette in palette mode when it holds eight, else null.
        VtDArray<VagMaterial*>* palette();
        // The single material in single-material mode, else null.
        VagMaterial* singleMaterial() const;
        bool inNeitherMode() const { return !paletteMode && !useSingleMaterial; }
        void applyDefiner(MaterialDefiner& definer, bool define);
        // True when a palette material changed or has no display list yet.
        bool tintPalette(float r, float g, float b, float weight);
        bool clearPaletteTint() { return tintPalette(0, 0, 0, 0); }
        bool setAlphaOverride(float alpha);
        void setColour(int packed);
        bool applyStyleTint(const VagAnimDrawStyle& style);
    };
    // ===== end of draw styles (types) =====

    VagAnim();
    VagAnim(VagModel* model, VaConvertMotionMapping* mapping, VaMotion* motion, std::uint64_t clientData);
    VagAnim(const VagAnim& other);
    VagAnim& operator=(const VagAnim& other);
    ~VagAnim() override;

    // --- VagDrawable
    void draw(int moreFollow) override;
    bool isPickable() const override { return pickable; }

    // --- model, mapping, motion
    virtual void setModel(VagModel* newModel);
    virtual void setMapping(VaConvertMotionMapping* newMapping);
    virtual void setClientData(std::uint64_t data) { client = data; }
    std::uint64_t clientData() const { return client; }
    VagModel* model() const { return modelPtr; }
    VaConvertMotionMapping* mapping() const { return mappingPtr; }
    virtual bool hasMotion() const { return motionPtr != nullptr; }
    virtual VaMotion* motion() const { return motionPtr; }
    void setMotion(VaMotion* newMotion);
    bool validateMotion() const;
    void updateFrameRate();
    float frameRate() const { return rate; }

    // --- the per-body table
    virtual void rebuildBodyTable();
    // The record of a body of the model, null for any other id.
    VagAnimBodyData_t* bodyData(int bodyId);
    const std::vector<VagAnimBodyData_t>& bodyRecords() const { return bodies; }
    const std::vector<int>& bodyIndex() const { return index; }
    virtual void enableBody(int bodyId);
    virtual void disableBody(int bodyId);
    void recomputeAllBodiesEnabled();
    bool allBodiesEnabled() const { return allEnabled; }
    // Body edits through the model that keep the records matched by id.
    bool removeBody(int bodyId);
    VagBody* addChildBody(VagBody* parent, int bodyId);
    bool changeBodyId(int oldId, int newId);
    void resyncBodyTable();
    // The handle of a body's map, null when the mapping has none.
    const VaWritableBodyMapWrapper* bodyMapHandle(int bodyId) const;
    int numBodyMapHandles() const { return int(handles.size()); }

    // --- the frame-number map and lookups
    virtual void rebuildFrameIndex();
    const std::vector<int>& frameIndex() const { return frameMap; }
    int firstFrameNumber() const { return firstFrameNo; }
    VaFrame* frameData(int n) const;
    bool isKeyed(int n) const { return frameData(n) != nullptr; }
    VaFrame* frameDataAt(bool exactOnly, int n) const;
    virtual VaFrame* currentFrameData(bool exactOnly) const { return frameDataAt(exactOnly, frame()); }
    int nextKeyedFrame(int n) const;
    int previousKeyedFrame(int n) const;
    virtual int firstFrame() const { return nextKeyedFrame(firstFrameNo - 1); }
    virtual int lastFrame() const { return frameLimit(); }
    int frameLimit() const;
    bool hasFrames() const;
    int holdMode = 0;  // 0 none, 2 the previous keyed frame, any other both ends

    // --- frame numbers in the tree
    int frame() const { return *currentFrameCell; }
    virtual void setFrame(int n);
    int frameOffset() const { return offset; }
    void setFrameOffset(int newOffset);
    void followParentFrame();
    static int frameInAncestor(const VagAnim* a, const VagAnim* d, int n);
    static int frameInDescendant(const VagAnim* a, const VagAnim* d, int n);
    static int frameBetween(const VagAnim* a, const VagAnim* d, const VagAnim* e, int n);
    static float frameInAncestorF(const VagAnim* a, const VagAnim* d, float n);
    static float frameInDescendantF(const VagAnim* a, const VagAnim* d, float n);
    static float frameBetweenF(const VagAnim* a, const VagAnim* d, const VagAnim* e, float n);
    int frameInSubtree(const VagAnim* target, int n) const;

    // --- pose
    bool bodyFrameTransform(VtCoordSystem& out, const VagBody* body, const VaFrame* frame) const;
    void poseBodyTree(VagBody* body, const VaFrame* frame) const;
    void computeBodyWorldTransform(const VagBody* body, const VaFrame* frame, std::vector<VtCoordSystem>& worlds,
                                   std::vector<bool>& done) const;
    void deformModelVertices(const VaFrame* frame);
    void deformBodyVertices(VagBody* body, const VaFrame* frame, int first, int count);
    void deformAllBodyVertices(VagBody* body, const VaFrame* frame);
    VagVertex* nearestDeformedVertex(const VtPoint& p, VagBody* body, const VaFrame* frame);
    bool deformedVertexPosition(VtPoint& out, const VaFrame* frame, VagBody* body, int effectIndex);
    // With a frame the body is deformed at it first. The triangle of the
    // body's surface nearest p and p's barycentric weights in it; false
    // (outputs untouched) when the body has no face.
    bool triangleCoordinates(VagVertex* triangle[3], VtPoint& weights, const VtPoint& p, VagBody* body,
                             const VaFrame* frame);
    void pointOnTriangle(VtPoint& out, VagBody* body, const VaFrame* frame, VagVertex* const triangle[3],
                         const VtPoint& weights);

    // --- sliders
    void setUpSliders();
    void applySliders(const VaFrame* frame) const;
    void applyCurrentSliders() const;
    static void applySliderMap(VagSliderGroup& group, const VagSliderGroupMap& map, const VaFrame* frame);
    const std::vector<VagSliderGroupMap>& sliderGroupMaps() const { return sliderMaps; }

    // --- tree frame queries
    bool isValidFrame(int n) const;
    int countValidFrames(int from, int to) const;
    bool hasValidFrameIn(int from, int to) const;
    int startFrame() const;
    int firstValidFrame() const;
    int lastValidFrame() const;
    int nextValidFrame(int n) const;
    int previousValidFrame(int n) const;
    int stepValidFrames(int n, int count) const;
    int nearestValidFrame(int n, int direction = 0) const;
    int nearestKeyedFrame(int n, int direction = 0) const;
    bool hasValidFrames() const { return firstValidFrame() != -1; }

    // --- children; refused (false) for a body the model lacks, a position
    // outside 0..count, the animation itself or one of its ancestors.
    bool addChild(VagAnim* child, int position, int bodyId);
    bool addChild(VagAnim* child) { return addChild(child, -1, -1); }
    bool insertChild(VagAnim* child, int position) { return addChild(child, position, -1); }
    bool addChildAtBody(int bodyId, VagAnim* child) { return addChild(child, -1, bodyId); }
    bool insertChildAtBody(int bodyId, VagAnim* child, int position) { return addChild(child, position, bodyId); }
    void removeChild(VagAnim* child);
    void removeChildAtBody(int bodyId, VagAnim* child);
    bool moveChild(VagAnim* newParent, int bodyId, int position);
    virtual void childRemoved(VagAnim* child);
    std::vector<VagAnim*> childAnimationsAt(int bodyId) const;
    void collectDescendants(std::vector<VagAnim*>& out) const;
    const std::vector<VagAnim*>& children() const { return childList; }
    VagAnim* parentAnimation() const { return parentAnim; }
    VagBody* parentBody() const { return parentBodyPtr; }
    bool isAncestorOf(const VagAnim* other) const;

    // --- attached drawables
    void addDrawable(VagDrawable* d);
    void addExtraDrawable(VagDrawable* d);
    void addBoneDrawable(VagDrawable* d);
    bool addBodyDrawable(int bodyId, VagDrawable* d);
    bool addBodyBoneDrawable(int bodyId, VagDrawable* d);
    VagDrawable* removeDrawable(VagDrawable* d);
    VagDrawable* removeExtraDrawable(VagDrawable* d);
    VagDrawable* removeBoneDrawable(VagDrawable* d);
    VagDrawable* removeBodyDrawable(int bodyId, VagDrawable* d);
    VagDrawable* removeBodyBoneDrawable(int bodyId, VagDrawable* d);
    // Takes the drawable out of every list without calling detach; used when
    // the drawable itself goes away.
    void forgetDrawable(VagDrawable* d);
    const std::vector<VagDrawable*>& sceneDrawables() const { return scene; }
    const std::vector<VagDrawable*>& extraDrawables() const { return extra; }
    const std::vector<VagDrawable*>& boneDrawables() const { return bone; }

    // ===== Drawing an animation (VagAnimDraw.cpp, VagAnimDrawTree.cpp) =====
    // One pass over this animation: transparent, layer, deferred and
    // enabled select the pass; the model takes part in the layer pass only
    // when layer equals its layer switch, and is drawn only when deferred
    // equals its deferred switch. Every push is matched by its pop, and
    // the picker's list of animations being drawn is back as it was.
    virtual void drawScene(const VtCoordSystem& matrix, bool push, bool transparent, bool layer, bool deferred,
                           bool enabledPass);
    // Called by the body walk before a body's geometry: the body's requests
    // for this draw and its frame transform onto the GL matrix (true when
    // one was applied, then out holds it).
    virtual bool prepareBodyDraw(VagBody* body, VagDrawContext& context, VtCoordSystem& out);
    // Called by the body walk after a body's geometry: the body's drawables.
    virtual void drawBodyDrawables(VagBody* body, VagDrawContext& context, bool lastPush);
    virtual void drawAtFrame(int push, int frame);
    virtual void drawBones(int push);
    virtual void compileDisplayLists(bool recursive);
    virtual void deleteDisplayLists(bool recursive);
    virtual void setAlpha(bool flag, bool recursive, float alpha);
    virtual void clearAlpha(bool flag, bool recursive);
    virtual bool hasAlphaOverride(bool recursive) const;

    void drawWith(const VtCoordSystem& matrix, bool push);
    void drawFrame(bool push, int frame);
    void drawSceneWith(const VtCoordSystem& matrix, bool push);
    void drawSceneOwn(bool push);
    void drawTransparentWith(const VtCoordSystem& matrix, bool push);
    void drawEnabledBodies(const VtCoordSystem& matrix, bool push);
    void drawWithoutDrawables(const VtCoordSystem& matrix, bool push);
    // Tree walkers: the animation, then its children relative to matrix.
    void drawLayerTree(const VtCoordSystem& matrix, bool transparent, bool push);
    void drawDeferredTree(const VtCoordSystem& matrix, bool push);
    void drawEnabledTree(bool push);
    void drawTreeWithoutDrawables(const VtCoordSystem& matrix, bool push);
    void drawTransparentTree(const VtCoordSystem& matrix, bool push);
    void drawTransparentTree(bool push) { drawTransparentTree(ownMatrix, push); }
    void drawBodyChildren();
    void drawBonePass(const VtCoordSystem& matrix, bool push);
    bool needsBonePass(bool recursive) const;
    void compileStyleMaterial();

    // The alpha override (the flag argument is passed on, never read).
    // applyAlpha with a null alpha clears the override.
    bool applyAlpha(const float* alpha, bool flag, bool recursive);
    bool setAlphaOverrides(bool flag, bool recursive, float alpha);
    bool clearAlphaOverrides(bool flag, bool recursive);
    void storeAlpha(bool flag, bool recursive, float alpha);
    bool storeAndSetAlpha(bool flag, bool recursive, float alpha);
    void reapplyAlpha(bool flag, bool recursive);
    void setDescendantsAlpha(float alpha);

    // Queries on the tree and its drawables.
    bool treeHasElements() const;
    bool treeHasBones() const;
    bool treeHasLightsOn() const;
    void enableTreeLights();
    bool treeMaterialsValid(bool recursive) const;
    bool treeIsComplete() const;
    bool treeIsEmpty() const;
    bool treeContainsBody(const VagBody* body) const;
    bool treeHasLayer() const;
    bool treeHasDeferred() const;
    bool treeHasTransparentContent() const;
    bool isDescendantOf(const VagAnim* a) const;
    // -1 without a parent or when the parent does not list this animation.
    int indexInParent() const;
    bool hasChildAtBody() const;
    int bodyChildCount() const;
    int childCount(bool recursive) const;
    bool hasBodyDrawables() const;
    bool hasBodyChildren() const;
    bool hasDrawable(const VagDrawable* d) const;
    bool hasExtraDrawable(const VagDrawable* d) const;
    bool bodyHasDrawable(int bodyId, const VagDrawable* d) const;
    void printDrawables(std::ostream& os) const;
    // Steps of drawScene and of the bone pass.
    void drawModelPass(bool transparent, bool deferred, bool enabledPass, bool modelWanted);
    void drawSceneDrawables(bool transparent, bool layer, bool deferred, bool picking);
    void drawRecordBones(bool picking);
    friend struct VagAnimDrawDetail;
    // ===== end of drawing an animation =====

    // ===== Draw styles, bone colours, enabled bodies, selection (VagAnimStyle.cpp) =====
    // Style switches 1-8 are style.switches[0..7]: 1 switches set (in a
    // record: its switches replace the animation's), 2 wire overlay, 3 deform
    // vertices, 4 recompute normals, 5 back-face culling, 6 view culling,
    // 7 casts shadow, 8 bones on top. Drawing switches 1-8 are switches[0..7]:
    // 1 axes kind, 2 passed on, 3 draw geometry, 4 draw bones, 5 depth
    // offset, 6 deferred, 7 layer, 8 passed on. With recursive a setter
    // repeats itself on every child, depth first.
    void setDrawStyle(const VagAnimDrawStyle& s, bool recursive);
    // Into the body's record and, with recursive, the records of every
    // descendant body in the model (not into child animations); null for
    // an unknown body.
    VagAnimBodyData_t* setBodyDrawStyle(int bodyId, const VagAnimDrawStyle& s, bool recursive);
    VagAnimDrawStyle* bodyDrawStyle(int bodyId);
    // Draw mode and switches no longer overridden, bone colour unset; the
    // records' bone materials stay.
    void clearBodyStyleOverrides(bool recursive);
    void setDrawMode(int mode, bool recursive);
    void setWireOverlay(bool value, bool recursive);
    // Off also puts every body of the model back to its rest pose.
    void setDeformVertices(bool value, bool recursive);
    void setRecomputeNormals(bool value, bool recursive);
    void setBackFaceCulling(bool value, bool recursive);
    void setViewCulling(bool value, bool recursive);
    void setBonesOnTop(bool value, bool recursive);
    void setDrawGeometry(bool value, bool recursive);
    void setDrawBones(bool value, bool recursive);
    void setDrawingSwitch8(bool value, bool recursive);
    // These three always apply to this animation and all its descendants.
    void setAxesKind(bool value);
    void setDrawingSwitch2(bool value);
    void setBodyGizmoScale(float scale);
    void setTwoSidedLighting(bool value, bool recursive);
    void setFlatShading(int value, bool recursive);
    void setStyleBoneMaterial(VagMaterial* material, bool recursive);
    void setShowAxes(int bodyId, bool value);
    bool showsAxes(const VagBody* body) const;
    int showAxesCount() const;
    // Every record but the reference body's, on this animation and all its
    // descendants.
    void setShowAxesAll(bool value);
    // Drops every reference to a material about to go away: records, the
    // style, and the bodies' bone-material overrides.
    void forgetMaterial(VagMaterial* material, bool recursive);

    // Bone colours; each does nothing (false) without bone colour parameters.
    BoneColorParams* boneColorParams() const { return boneColors.get(); }
    void createBoneColors();
    void ensureBoneColors(BoneColorParams* params);
    void defineBoneColors();
    void undefineBoneColors();
    void setPaletteMode(bool value);
    bool paletteMode() const;
    void setBoneColour(int packed);
    void setUseSingleMaterial(bool value);
    void tintBoneColors(float r, float g, float b, float weight);
    void clearBoneTint();
    void applyBoneTint();
    bool anyBoneColorCompiled() const;

    // Enabled bodies. Only the operations saying so recompute the
    // all-bodies-enabled flag; enableBody and disableBody leave it stale.
    void enableAllBodies(bool recursive);
    void disableAllBodies(bool recursive);
    void enableBodyAndUpdate(int bodyId);
    void disableBodyAndUpdate(int bodyId);
    void enableSelectedBodies();
    void enableUnselectedBodies();
    void enableAllBodiesExcept(int bodyId);
    void enableBodies(const VtList<VagBody*>& list);
    void disableBodies(const VtList<VagBody*>& list);
    void recomputeAllEnabled() { recomputeAllBodiesEnabled(); }
    bool isBodyEnabled(int bodyId) const;
    bool anyBodyEnabled(bool recursive) const;
    int enabledCount() const;
    int treeEnabledCount() const;
    void collectEnabledBodies(VtList<int>& out) const;
    // False for a deferred animation or an enabled body; otherwise casts
    // shadow and not wire overlay, from the record's switches when set.
    bool castsShadow(int bodyId) const;

    // Selection; records are found by body id.
    VagAnimBodyData_t* selectBody(int bodyId);
    // Also restores the body's unselected bone colouring and refreshes the
    // model's transparency.
    void deselectBody(int bodyId);
    void setCurrentBody(int bodyId);
    void clearCurrentBody();
    bool isSelected(int bodyId) const;
    bool isCurrent(int bodyId) const;
    bool anySelected() const;
    int selectedCount() const;
    // The latest selection (first of equal orders); null and 0 for none.
    void lastSelected(VagBody*& body, std::uint64_t& order) const;
    VagBody* currentSelectedBody() const;
    bool hasCurrentSelection() const { return currentSelectedBody() != nullptr; }
    // Pairs are appended to the two parallel lists: selected bodies, and
    // bodies not enabled that show geometry or bones; names excluded; with
    // recursive the children that are not hidden too.
    void collectShownBodies(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut, bool recursive,
                            const std::vector<VtStr>& names) const;
    // The mapping unlocks a translation or a rotation of the body.
    bool isBodyDriven(const VagBody* body) const;
    void collectFilteredBodies(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut,
                               const VagBodyFilter& filter, bool recursive) const;
    // ===== end of draw styles, bone colours, enabled bodies, selection =====

    // ===== Operations across the animation tree: body lists, transforms along
    // the tree, body matrices and bounds, motion editing
    // (VagAnimBodyLists.cpp, VagAnimTransforms.cpp, VagAnimBounds.cpp,
    // VagAnimMotionEdit.cpp, VagAnimTreeEdit.cpp) =====
    // Body lists. Operations returning a list build a new one; those taking
    // a list append to it. The top bodies of a branch are its highest
    // driven bodies, or its own top when nothing in it is driven; with
    // passEnabled an enabled record is looked through, never taken.
    bool collectDrivenBodies(VagBody* body, VtList<VagBody*>& list, bool passEnabled);
    void collectTopBodies(VagBody* body, VtList<VagBody*>& list, bool passEnabled);
    VtList<VagBody*> topBodies(bool passEnabled);
    VtList<VagBody*> topDrivenBodies();
    int countTopDrivenBodies();
    VagBody* firstTopBody();
    VagBody* topBodyAbove(const VagBody* body);
    VagBody* drivenBodyAbove(const VagBody* body);
    // Descendants of the top body above, then that body; empty for an id
    // that names no body.
    VtList<VagBody*> bodyGroupOf(int bodyId);
    // The driven body above, then its descendants; empty without one.
    VtList<VagBody*> drivenBodyGroup(const VagBody* body);
    VtList<VagBody*> descendantBodies(const VagBody* body) const;
    // The body and its ancestors, stopping before the reference body.
    VtList<VagBody*> bodyAndAncestors(VagBody* body) const;
    // In body-record order.
    void selectedBodies(VtArray<VagBody*>& out) const;
    void childAnimationsByBody(VtArray<VagAnim*>& anims, VtDArray<int>& bodyIds) const;
    bool hasTopBodies();
    void collectMappedTopBodyPairs(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut);
    int countMappedTopBodyPairs();
    void collectTopBodyPairs(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut, bool passEnabled);
    int countTopBodyPairs();
    void findFirstTopBody(VagAnim*& animOut, VagBody*& bodyOut);
    void shownBodyPairs(VtDArray<VagAnimBody_t>& out, bool recursive, const std::vector<VtStr>& names);
    // The deepest animation holding both, and the body under which both
    // hang when it is the same one.
    static VagAnimBody_t commonAncestor(VagAnim* a, VagAnim* b);
    static VagAnimBody_t commonAncestorOf(const VtList<VagAnim*>& animations);
    static VagAnimBody_t commonAncestorOf(const VagAnimSet& animations);
    // Each ends by recomputing the all-bodies-enabled flag.
    void enableBodySubtree(int bodyId);
    void disableBodySubtree(int bodyId);
    void enableBodyAndAncestors(int bodyId);
    void enableBodyGroup(int bodyId);
    void disableBodyGroup(int bodyId);
    void enableSelectedDescendants();
    void enableSelectedDrivenGroups();

    // Body transforms into the model's reference space (no body changes).
    void bodyTransform(VtCoordSystem& out, const VagBody* body) const;
    void bodyTransform(VtCoordSystem& out, int bodyId) const;
    void bodyTransformAtFrame(VtCoordSystem& out, const VagBody* body, int n, bool includeOwn) const;
    void bodyTransformAt(VtCoordSystem& out, int bodyId, int n, const VaMotion* other) const;
    // Placements: own transform * the parent body's transform.
    void parentBodyTransformAt(VtCoordSystem& out, int n, const VaMotion* other) const;
    void parentBodyTransformAtCurrentFrame(VtCoordSystem& out) const;
    void placementAt(VtCoordSystem& out, int n, const VaMotion* other) const;
    void placementAtCurrentFrame(VtCoordSystem& out) const;
    void parentBodyTransform(VtCoordSystem& out) const;
    void placement(VtCoordSystem& out) const;
    // From descendant d's model space into this animation's.
    void chainTransformAt(VtCoordSystem& out, const VagAnim* d, int n, const VaMotion* other) const;
    void chainTransformAtCurrentFrames(VtCoordSystem& out, const VagAnim* d) const;
    void chainTransform(VtCoordSystem& out, const VagAnim* d) const;
    void relativeTransform(VtCoordSystem& out, const VagAnim* d, const VagAnim* e) const;
    void bodyInAncestor(VtCoordSystem& out, int n, const VagAnim* d, const VagBody* b) const;
    void bodyInAncestor(VtCoordSystem& out, int n, const VagAnim* d, int bodyId) const;
    bool chainIsPosable(const VagAnim* d) const;
    // Points and directions (every point transform divides by w).
    void pointFromBody(VtPoint& out, const VtPoint& p, const VagBody* body) const;
    void pointIntoBody(VtPoint& out, const VtPoint& p, const VagBody* body) const;
    void directionIntoBody(VtPoint& out, const VtPoint& v, const VagBody* body) const;
    void pointFromBodyAt(VtPoint& out, const VtPoint& p, const VagBody* body, const VaFrame* frame) const;
    void pointIntoBodyAt(VtPoint& out, const VtPoint& p, const VagBody* body, const VaFrame* frame) const;
    void directionIntoBodyAt(VtPoint& out, const VtPoint& v, const VagBody* body, const VaFrame* frame) const;
    // ok false (out untouched) with a motion and no current frame data.
    void pointIntoBodyCurrent(VtPoint& out, const VtPoint& p, const VagBody* body, bool& ok) const;
    void pointIntoBodyAtFrame(VtPoint& out, const VtPoint& p, const VagBody* body, int n) const;
    void pointFromBodyAtFrame(VtPoint& out, const VtPoint& p, const VagBody* body, int n) const;
    void chainPointAt(VtPoint& out, const VtPoint& p, const VagAnim* d, int n) const;
    void chainPointInverseAt(VtPoint& out, const VtPoint& p, const VagAnim* d, int n, const VaMotion* other) const;
    void chainPoint(VtPoint& out, const VtPoint& p, const VagAnim* d) const;
    void chainPointInverse(VtPoint& out, const VtPoint& p, const VagAnim* d) const;
    void placementPoint(VtPoint& out, const VtPoint& p, const VagAnim* d) const;
    void placementPointInverse(VtPoint& out, const VtPoint& p, const VagAnim* d) const;
    // Box centres and origins of bodies.
    void bodyCentreAt(VtPoint& out, VagBody* body, int n) const;
    void bodyOriginAt(VtPoint& out, const VagBody* body, int n) const;
    void bodyCentre(VtPoint& out, VagBody* body, bool& ok) const;
    void bodyOrigin(VtPoint& out, const VagBody* body, bool& ok) const;
    void bodyRestCentre(VtPoint& out, VagBody* body) const;
    void bodyRestOrigin(VtPoint& out, const VagBody* body) const;
    // The mean over the pairs (taken in step, up to the shorter list) that
    // can be posed, in this animation's space.
    void averageBodyPoint(bool centres, VtPoint& out, const VtList<VagAnim*>& anims, const VtList<VagBody*>& list,
                          bool& ok) const;
    void averageBodyPointAt(bool centres, VtPoint& out, const VtList<VagAnim*>& anims,
                            const VtList<VagBody*>& list, int n, bool& ok) const;
    // The own transform (the ownMatrix member) and its parts.
    void ownTransform(VtCoordSystem& out) const { out = ownMatrix; }
    void setOwnTransform(const VtCoordSystem& m) { ownMatrix = m; }
    void multiplyOwnTransform(const VtCoordSystem& m);
    void decomposeOwnTransform(VtPoint& translation, VtPoint& angles, VtPoint& scale) const;
    void composeOwnTransform(const VtPoint& translation, const VtMatrix3& rotation, const VtPoint& scale);
    void composeOwnTransformEuler(const VtPoint& translation, const VtPoint& angles, const VtPoint& scale);
    // (null, null), then per ancestor from the top (ancestor, body under
    // which the next hangs), then (x, null).
    static void collectPath(VtList<VagAnimBody_t>& list, const VagAnim* x);

    // Body matrices and bounds: for each pair, the matrix from the body's
    // space into this animation's; n is on timeline's time line.
    void bodyMatricesAtFrame(VtDArray<VtCoordSystem>& matrices, VtArray<bool>& valid,
                             const VtArray<VagAnimBody_t>& pairs, const VagAnim* timeline, int n) const;
    void currentBodyMatrices(VtDArray<VtCoordSystem>& matrices, VtArray<bool>& valid,
                             const VtArray<VagAnimBody_t>& pairs) const;
    void collectBoxCornersAtFrame(VtArray<VtPoint>& corners, const VtArray<VagAnimBody_t>& pairs,
                                  const VagAnim* timeline, int n) const;
    void collectCurrentBoxCorners(VtArray<VtPoint>& corners, const VtArray<VagAnimBody_t>& pairs) const;
    bool boundingBoxCornersAtFrame(VtArray<VtPoint>& box, const VtArray<VagAnimBody_t>& pairs,
                                   const VagAnim* timeline, int n) const;

    // Editing this animation's motion.
    bool fitBodyAtFrame(VagBody* body, const VtCoordSystem& target, int n, bool useReference);
    void applyBodyTransform(VagBody* body, const VtCoordSystem& m, int from, int to, bool useReference);
    void preApplyBodyTransform(VagBody* body, const VtCoordSystem& m, int from, int to, bool useReference);
    void applyWorldBodyTransform(VagBody* body, const VtCoordSystem& w, int from, int to, bool useReference);
    bool interpolateIntoMotion(int a, int b, VaMotion* target, const VagMotionCurve* curve, VagMotionProgress progress,
                               void* data);
    bool interpolateIntoMotion(int a, int b, VaMotion* target, VagMotionProgress progress, void* data)
    {
        return interpolateIntoMotion(a, b, target, nullptr, progress, data);
    }
    bool resampleBodyRange(VaMotion* target, VagBody* body, bool recursive, int a, int b, const VagMotionCurve* curve,
                           VagMotionProgress progress, void* data);
    bool resampleFrames(int a, int b, int k, VaMotion* target, VagMotionProgress progress, float rateA, float rateB,
                        void* data);
    static int resampledFrameCount(int a, int b, float rateA, float rateB);
    bool replaceFrames(int a, int b, int mode, VaMotion* source, VaMotion* target, VagMotionProgress progress,
                       void* data);
    bool insertFrames(int a, int count, VaMotion* source, VaMotion* target, VagMotionProgress progress, float rate,
                      void* data);
    void matchBodyMotion(VaMotion* other, int a, int b, const VaWritableBodyMapWrapper& handle, int mode,
                         const VagMotionCurve* curve);
    void matchAllBodies(VaMotion* other, int a, int b, int mode, const VagMotionCurve* curve);
    void transferBodyChanges(VaMotion* other, const VtArray<int>& keys, const VtArray<VagBody*>& list, int mode);
    bool smoothBodyTree(VaMotion* out, VagBody* body, bool recursive, int a, int b, int passes,
                        VagMotionProgress progress, void* data);
    bool smoothModel(VaMotion* out, int a, int b, int passes, VagMotionProgress progress, void* data);
    void restoreMotions(const VaMotionGroup& group);
    VaFrame* replaceFramesInTree(const VaMotionGroup& group, int a, int n);
    bool motionsEqual(const VaMotionGroup& group, int a, int n) const;
    // The handle of the mapping's map for a body id, built from the
    // mapping's index; false without one.
    bool mappingBodyHandle(VaWritableBodyMapWrapper& out, int bodyId) const;

    // Motion editing across the tree. Children get every frame argument
    // less their frame offset. A splice stopped by the callback answers
    // false at once.
    bool spliceMotionWithin(int s, int t, int g, VagMotionProgress progress, void* data, const VagMotionCurve* curve,
                            VtList<VagSpliceRecord>* records);
    // A target without a motion gets a new one, handed to the caller in created.
    bool spliceMotionsInto(VagAnim* target, int s, int length, VagAnim* other, int g, VagMotionProgress progress,
                           void* data, const VagMotionCurve* curve, VtList<VagSpliceRecord>* records,
                           std::vector<std::unique_ptr<VaMotion>>& created);
    void saveMotionsToGroup(VaMotionGroup& group) const;
    void saveFrameToGroup(VaMotionGroup& group, int n) const;
    // axisMask: three flags, 0 keeps that axis of the move at 0; null moves all.
    void translateSavedMotions(VaMotionGroup& group, int from, int to, int frameA, int frameB, const int* axisMask,
                               VagAnim* anim, VagBody* body);
    bool buildAlignedTransition(VaMotionGroup& group, int s, int t, int g, const int* axisMask,
                                VagMotionProgress progress, void* data, const VagMotionCurve* curve, VagAnim* anim,
                                VagBody* body, VtList<VagSpliceRecord>* records);
    void transformTopDrivenBodies(const VtCoordSystem& m, int from, int to, bool fromPrevious);
    void transformTreeMotion(const VtCoordSystem& m, int from, int to);
    void transformFreeTopBodies(const VtCoordSystem& m, int from, int to, bool fromPrevious);
    // False (nothing moved) when there is no driven top body.
    bool transformAboutTopDrivenCentroid(const VtCoordSystem& r, int from, int to, int n);
    void alignMotion(VaMotion* m, int from, int to, int frameB, int frameA, const int* axisMask, VagBody* body);
    void rotateBodyAboutItself(VagBody* body, const VtCoordSystem& r, int from, int to, int n);
    void transformBodyAbout(VagBody* body, const VtCoordSystem& r, const VtPoint& p, int from, int to);
    void pinBodyPoint(VagBody* body, const VtPoint& p, const VtPoint& q, int from, int to);
    void transformBodyInOwnSpace(VagBody* body, const VtCoordSystem& g, int n, int from, int to);
    void matchBodyTo(VagBody* bodyX, int i, VagBody* bodyY, int j, int from, int to);
    // The origin with found false when there is no driven top body.
    VtPoint topDrivenCentroid(int n, bool* found = nullptr);
    void treeTopCentroid(VtPoint& out, int n, bool& found);
    bool topCentroidInAncestor(VtPoint& out, VagAnim* sub, bool passEnabled, const std::set<VtStr>* names);
    bool canTranslateBody(const VagBody* body);
    bool canTranslateBodyMotion(const VagBody* body);
    bool canMoveBodyFreely(const VagBody* body);
    bool canTranslate();
    bool canMoveFreely();
    bool treeCanTranslate();
    bool treeCanMoveFreely();
    // ===== end of operations across the animation tree =====

    // --- hooks a derived animation may give a meaning
    virtual void reservedHook1() {}
    virtual void reservedHook2() {}
    virtual void reservedHook3() {}
    virtual void reservedHook4() {}
    virtual long reservedQuery() const { return 0; }

    bool hasAlpha() const { return alphaValue != -1.0f; }
    float alpha() const { return alphaValue; }

    std::uint64_t marker = Marker;
    bool drawDrawables = true;
    float bodyGizmoScale = 100.0f;
    VagAnimDrawStyle style;
    unsigned char switches[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    bool pickable = true;
    bool backFaceCulling = false;
    int flatShading = 0;
    bool twoSidedLighting = false;
    VtCoordSystem ownMatrix = VtCoordSystem(1.0f);
    float alphaValue = -1.0f;
    bool boneColorsChanged = false;

private:
    void initDefaults();
    void setSwitchInSubtree(unsigned char value);
    void takeOutOfChildren(VagAnim* child);
    bool knownBody(int bodyId) const;
    void detachAll();

    VagAnim* parentAnim = nullptr;
    VagBody* parentBodyPtr = nullptr;
    VagModel* modelPtr = nullptr;
    VaConvertMotionMapping* mappingPtr = nullptr;
    VaMotion* motionPtr = nullptr;
    std::uint64_t client = 0;
    int currentFrame = 0;
    std::vector<VagDrawable*> scene;
    std::vector<VagDrawable*> extra;
    std::vector<VagDrawable*> bone;
    std::vector<VagAnimBodyData_t> bodies;
    std::vector<int> index;
    std::vector<VagSliderGroupMap> sliderMaps;
    std::vector<std::unique_ptr<VaWritableBodyMapWrapper>> handles;
    bool allEnabled = false;
    std::unique_ptr<BoneColorParams> boneColors;
    int* currentFrameCell = &currentFrame;
    int firstFrameNo = 1;
    std::vector<int> frameMap;
    float rate = -1.0f;
    std::vector<VagAnim*> childList;
    // Copies that carry this animation as their parent without being in
    // its lists; their links are cleared when this animation goes.
    std::vector<VagAnim*> unlistedChildren;
    int offset = 0;
};

// ===== Drawing an animation: highlighting of selected bodies =====
// 0 outlines selected bodies (vagSelectedOutlineColor, the current one in
// vagCurrentOutlineColor), 1 draws them in the highlight materials (not
// owned; null draws them in their own).
extern int vagHighlightMode;
extern VagMaterial* vagSelectedHighlightMaterial;
extern VagMaterial* vagCurrentHighlightMaterial;
extern std::uint32_t vagSelectedOutlineColor;  // 0x00BBGGRR
extern std::uint32_t vagCurrentOutlineColor;
// The texture frame index a frame value selects among count frames: 0 for
// anything below 1 or not a number, the last frame from count on.
int VagTextureFrameIndex(float value, int count);
// Whether a pass draws the model (2), goes on without it to reach the
// children hung under bodies (1), or draws only the scene drawables (0).
int VagModelDrawDecision(bool allBodiesEnabled, bool enabledPass, bool anySelected, bool bodyChildren,
                         bool layerMatches);
// ===== end of drawing an animation =====

#endif
