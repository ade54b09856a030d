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

class VaScaling;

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
    void removeMaterial(int id);
    void removeUnusedMaterials();
    int addMaterial(const VaMaterial& m);
    void listMaterials(std::vector<VagMaterial*>& out) const;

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
    void write(std::ostream& os);
    void save(const char* path);
    void loadFromStream(std::istream& is, const VtStr& directory, const VtStr& path);
    void loadFromStream(std::istream& is, const VtStr& directory) { loadFromStream(is, directory, VtStr()); }
    void load(const char* path);

    // The bodies after every pose and deformation of one frame: each
    // body's world transform from its frame transform (identity where none
    // is given), then every body deformed; frameTransforms is indexed by id.
    void poseBodies(const std::vector<VtCoordSystem>& frameTransforms);

private:
    void linkBelow(VagBody* body, VagBody* parent);
    void trimBodies();
    bool buildMaterials(const VaModelData& data);
};

// A copy of the name with every blank an underscore.
VtStr VagCleanName(const VtStr& name);
// The id of the first material with that name, or -1.
int VagFindMaterialId(const char* name, const VagModel& model);

#endif
