// Animations: a drawable model played under a mapping and a motion, posed
// at a frame number, with child animations on their parent's time line and
// other drawables hung on the animation or on one of its bodies.
//
// An animation owns none of the model, mapping, motion, children or attached
// drawables; they must outlive it or be taken away first. Destroying an
// animation or a drawable unlinks it from everything still pointing at it.
#ifndef FENWIX_DRAWABLE_VAGANIM_H
#define FENWIX_DRAWABLE_VAGANIM_H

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

// Frame searches over an animation and its descendants; the primitives are
// virtual so that a derived finder can change what counts as keyed.
class VagRangeFinder;

class VagAnim : public VagDrawable {
public:
    enum : std::uint64_t { Marker = 0x987654 };

    struct BoneColorParams {
        float saturation = 1.0f;
        float value = 1.0f;
        std::vector<VagMaterial*> materials;  // owned
        ~BoneColorParams();
    };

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
    VtCoordSystem ownTransform = VtCoordSystem(1.0f);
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

#endif
