// Drawable models: the bodies of one articulated figure by body id, the
// materials they are drawn with, lights, lighting models, muscles and the
// slider groups of the blend effects; built from model data and stored back.
//
// Everything that builds, poses or stores a model works without an OpenGL
// context; the lights, material compiling and drawing need one.
#ifndef FENWIX_DRAWABLE_VAGMODEL_H
#define FENWIX_DRAWABLE_VAGMODEL_H

#include "drawable/VagBody.h"
#include "drawable/VagLight.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagSliderGroup.h"
#include "model/VaLightingModel.h"
#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "model/VaMuscle.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

class VaFrame;
class VaMapping;
class VaScaling;
struct VaBodyMass;
class VagModel;

// One move of mergeBodies: the source body and the transform from its
// local coordinates into the target's.
struct VagMoveBodyInfo {
    int sourceId = -1;
    VtCoordSystem transform;
};

// A named scale factor for a top-level body; a null name is the factor of
// every top-level body not named otherwise.
struct VagNamedScale {
    VtStr name;
    float factor = 1;
};

enum { VagModelValidity = 0x661774a };

class VagModel {
public:
    std::uint64_t validity = VagModelValidity;
    std::vector<VagMaterial*> colorMaterials;  // red, green, blue; owned
    std::vector<VagMaterial*> materials;       // id k at k - 1; owned
    std::vector<VagLight*> lights;             // owned
    std::vector<VaLightingModel*> lightingModels;
    std::vector<VagBody*> bodies;  // by id, the reference body at 0; owned
    int bodyCount = 0;             // without the reference body
    std::vector<VaMuscle*> muscles;
    VagSliderGroupList sliderGroups;  // number k at k - 1; owned
    bool combineNormalsFlag = true;  // combine vertex normals across bodies
    VaScaling* undoScaling = nullptr;
    bool empty = true;

    VagModel() {}
    VagModel(const VagModel&) = delete;
    VagModel& operator=(const VagModel&) = delete;
    ~VagModel();

    void initDefaults();
    void addReferenceBody();
    void clear();
    bool isEmpty() const { return empty; }
    bool isValid() const;
    bool materialsValid() const;
    // Every body's element lists pass their check.
    bool elementsValid() const;
    bool checkFlex2References() const;

    // Bodies.
    VagBody* body(int id) const;
    VagBody* bodyByName(const char* name) const;
    void collectBodyNames(std::vector<VtStr>& out) const;
    void collectBodyNames(std::set<VtStr>& out) const;
    void topLevelBodies(std::vector<VagBody*>& out) const;
    int firstFreeBodyId() const;
    // These refuse (null or false, with a warning) what would lose a body or
    // make a cycle: an occupied id, an empty one, a new parent below the body.
    VagBody* addChildBody(VagBody* parent, int id);
    VagBody* insertParentBody(VagBody* body, int id);
    bool reparentBody(int id, int newParentId, bool keepWorldPose);
    bool changeBodyId(int oldId, int newId);
    bool removeBody(int id);
    void renumberBodyReferences(int oldParent, int newParent, int oldId, int newId);

    // Materials.
    VagMaterial* material(int id) const;
    int maxMaterialId() const;
    int numMaterials() const;
    bool isMaterialUsed(int id) const;
    // False for a body index or material id that holds nothing.
    bool bodyUsesMaterial(int id, int bodyIndex) const;
    void removeMaterial(int id);
    void removeUnusedMaterials();
    int addMaterial(const VaMaterial& m);
    void listMaterials(std::vector<VagMaterial*>& out) const;
    // The id of the first table material with the same attributes (and
    // textures when asked), or 0; ids and names are not compared.
    int findEqualMaterial(const VaMaterial& wanted, bool compareTextures) const;
    // Appends every table material of that name, in table order.
    void materialsByName(const char* name, std::vector<VagMaterial*>& out) const;

    // Lights and OpenGL state; these need a current OpenGL context.
    void enableLights();
    int countLightsOn() const;
    void enableLightsAndMaterials();
    void compileMaterials();
    void deleteDisplayLists();
    void drawBodies();
    void drawBodies(VagDrawContext& context);

    // The reference body's draw transform becomes D * m; computed on the CPU.
    void transformReferenceBody(const VtCoordSystem& m);
    void updateTransparency();
    void updateTransparencyWith(VagRenderDataRefresh& refresh);
    bool hasTransparentGeometry() const;
    bool hasElements() const;
    bool hasBones() const;
    void refreshBodies(VagRenderDataRefresh& refresh);
    void normalizeVertexNormals();
    void attachColorMaterials();

    // Building from model data.
    void loadFromModel(const VaModel& model);
    void loadFromModelData(const VaModelData& data);
    void buildFromModelData(const VaModelData& data, VagRenderDataRefresh& refresh);
    void attachGeometries(const VaModelData& data);
    void loadSliderGroups(const VtDArray<VaMDSliderGroup*>& groups);
    void finishLoad(VagRenderDataRefresh& refresh);
    void finishLoad();
    void combineVertexNormals();
    void combineAndNormalizeNormals();
    void classifyTexturedElements();

    // Storing and files.
    void storeToModel(VaModel& out);
    void storeBodies(VaModel& out, VagBody* parent);
    void toModelData(VaModelData& data, bool bodiesOnly);
    void writeBodyData(VaModelData& data, VagBody* body, bool bodiesOnly);
    void writeVertexData(VaModelData& data, VagBody* body, const VtStr& name);
    // writeVertexData for every non-null body of the list, each under its
    // cleaned name.
    void writeBodiesVertexData(const std::vector<VagBody*>& list, VaModelData& data);
    void write(std::ostream& os);
    void save(const char* path);
    void loadFromStream(std::istream& is, const VtStr& directory, const VtStr& path);
    void loadFromStream(std::istream& is, const VtStr& directory) { loadFromStream(is, directory, VtStr()); }
    void load(const char* path);

    // Walks over the bodies, in id order.
    void setBoneSides(int n);
    void rebuildBones();
    void printBodies(std::ostream& os);
    void removeAllGeometry();
    void removeAllElements();
    void visitVertices(VagBody::VertexVisitor& visitor);
    void clearBoneMaterials();
    bool setAlphaOverride(float alpha);
    bool hasAlphaOverride() const;
    bool clearAlphaOverride();
    bool texturesChanged() const;
    void refreshTextureStamps();
    // One body object per body, linked as parents and children.
    void copyBodyHierarchy(VaBodyHierarchy& out) const;
    // The data's materials get the ids after the highest one; then its
    // geometry joins the existing bodies.
    void addModelData(const VaModelData& data);
    void addModelDataGeometry(const VaModelData& data);
    // The model's materials (offset by the highest id) and elements join the
    // bodies with their ids; bones and lines are not taken.
    void addModelGeometry(const VaModel& model);

    // The bodies after every pose and deformation of one frame: each
    // body's world transform from its frame transform (identity where none
    // is given), then every body deformed; frameTransforms is indexed by id.
    void poseBodies(const std::vector<VtCoordSystem>& frameTransforms);

    // Baking a pose: the vertices deformed at the frame become the rest
    // pose, then the mapping's unlocked transforms at the frame are folded
    // into the bodies' rest transforms (never the reference body's). Needs
    // no OpenGL context. A null frame is refused with an error (false).
    bool bakeFrame(const VaMapping& mapping, const VaFrame* frame);
    // The first step alone: poses the bodies with the mapping at the frame,
    // sets the sliders the mapping drives, deforms every body and keeps the
    // deformed vertices as every body's rest pose but the reference body's.
    // The frame transforms themselves are not applied to the vertices.
    bool deformAtFrame(const VaMapping& mapping, const VaFrame* frame);
    // Frame transform of every body id (the identity where the mapping has
    // no map), as poseBodies takes them.
    void frameTransformsAt(const VaMapping& mapping, const VaFrame& frame,
                           std::vector<VtCoordSystem>& out) const;
    // The model's slider values from the frame through the mapping's
    // slider groups; errors as an animation's slider set-up reports them.
    void applyMappingSliders(const VaMapping& mapping, const VaFrame* frame);

    // Rescaling (rest shapes). setScaling removes the scaling now applied
    // and applies the new one, keeping its undo; dropScaling only removes.
    void setScaling(const VaScaling& scaling);
    void dropScaling();
    void applyScaling(const VaScaling& scaling);
    void applyScalingWith(const VaScaling& scaling, VagRenderDataRefresh& refresh);
    void buildUndoScaling(const VaScaling& scaling, VaScaling& undo);
    // A factor of exactly 1 does nothing.
    void scaleBodyUniform(VagBody* body, bool verticesOnly, float factor);
    void scaleBodyLocal(VagBody* body, bool verticesOnly, float factor);
    void scaleSubtreeBonesAndOffsets(VagBody* body, float sx, float sy, float sz);
    // True when a top-level body's factor changed by more than 0.0001.
    bool applyTopLevelScales(const std::vector<VagNamedScale>& scales);
    void buildBonesBelow(int parentId, VagMaterial* m, bool addPointBone);
    // The source bodies' elements join the target (their vertices moved by
    // each transform); the sources stay, without elements.
    void mergeBody(int sourceId, int targetId, const VtCoordSystem& transform, bool renumberToTarget);
    void mergeBodies(int targetId, const VtDArray<VagMoveBodyInfo>& moves, bool renumberToTarget);
    // Every element goes to the body with the largest single weight among
    // its vertices' flex effects and own shares (an effect met first wins
    // a tie).
    void rebindElementsByWeight();
    // A negative id adds a bone material first (*created says so; may be null).
    void buildBones(int materialId, bool addPointBone, bool* created);

private:
    void linkBelow(VagBody* body, VagBody* parent);
    void trimBodies();
    bool buildMaterials(const VaModelData& data);
};

// Bone end points and the children's joint offsets times (sx, sy, sz); the
// bones are then rebuilt to the children with the bone material.
void VagScaleBonesAndOffsets(VagModel& model, VagBody* body, float sx, float sy, float sz);
// A copy of the element joins `to`, placed where it was; the element is
// removed from `from` and deleted.
void VagMoveElement(Vag_BodyElement* e, VagBody* from, VagBody* to);
// transformRestVertices on every descendant, children before grandchildren.
void VagTransformSubtreeVertices(VagBody* body, const VtCoordSystem& m);
// Subtree masses: a body's own is its box volume (elements, else bones),
// or 1 without either; each entry then holds its whole subtree.
float VagAccumulateMasses(VtDArray<VaBodyMass>& masses, VagBody* body);
void VagComputeVariableMasses(const VaMapping& mapping, VagModel& model, VtArray<float>& out);

// A copy of the name with every blank an underscore.
VtStr VagCleanName(const VtStr& name);
// The id of the first material with that name, or -1.
int VagFindMaterialId(const char* name, const VagModel& model);

#endif
