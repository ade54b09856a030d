// The in-memory model: bodies indexed by id (slot 0 holds the reference body
// "ReferenceSystemZero"), the elements hanging on them, materials, lights,
// lighting models, muscles and slider groups, units and the file version.
//
// Every element stands twice: owned in the model's list of its kind, and
// referenced from the list of that kind of the body whose id it carries.
#ifndef FENWIX_MODEL_VAMODEL_H
#define FENWIX_MODEL_VAMODEL_H

#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaElementIndexer.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaLight.h"
#include "model/VaLightingModel.h"
#include "model/VaLine.h"
#include "model/VaMDSliderGroup.h"
#include "model/VaMaterial.h"
#include "model/VaMuscle.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <set>
#include <vector>

class Vt_GeoObj;
class VaModel;
class VaVertexVisitor;
class VaConstVertexVisitor;
class VaMapping;
class VaFrame;

// The keyword (v2.00) model file is read and written by the keyword model
// data layer behind these hooks (bound in VaModel.cpp); a caller that
// clears them gets such files refused with an error.
struct VaKeywordModelIO {
    // Reads the rest of a v2.00 stream (after the header) into the cleared
    // model; errors on vtMessages.
    void (*read)(VaModel& model, std::istream& is, const VtStr& directory, const VtStr& fileName);
    // Writes the model as a v2.00 file; errors on vtMessages.
    void (*save)(const VaModel& model, const char* path);
};
extern VaKeywordModelIO vaKeywordModelIO;

class VaModel {
public:
    std::uint64_t typeTag;
    float version;
    bool combineVertexNormals;
    VtDArray<VaBody*> bodyArray;
    VtList<VaLightingModel*> lightingModelList;
    VtList<VaLight*> lightList;
    VtList<VaMaterial*> materialList;
    std::vector<VaPolygon*> polygonList;
    std::vector<VaBone*> boneList;
    std::vector<VaTexturedPolygon*> texturedPolygonList;
    std::vector<VaFlexiblePolygon*> flexiblePolygonList;
    std::vector<VaTMesh*> tmeshList;
    std::vector<VaTexturedTMesh*> texturedTMeshList;
    std::vector<VaLine*> lineList;
    std::vector<VaMuscle*> muscleList;
    VtList<VaMDSliderGroup*> sliderGroupList;
    VtStr lengthUnitName;
    float lengthUnitScale;
    VtStr angleUnitName;
    float angleUnitScale;

    VaModel();
    // Copies the units too, unlike assignment.
    VaModel(const VaModel& other);
    // Deep copy; the units stay this model's own.
    VaModel& operator=(const VaModel& other);
    ~VaModel();

    void clear();
    void reset() { clear(); }
    bool isEmpty() const { return bodyArray.count() == 0; }

    // ---- bodies
    VtDArray<VaBody*>& bodies() { return bodyArray; }
    const VtDArray<VaBody*>& bodies() const { return bodyArray; }
    VaBody* body(int id) const;
    int maxBodyId() const { return bodyArray.count() - 1; }
    int numBodies() const;
    VaBody* findBodyByName(const char* name) const;
    void collectBodyNames(std::set<VtStr>& names) const;
    void collectBodyNamesBelow(std::set<VtStr>& names, const VaBody* body) const;
    void collectLeafBodies(VtList<VaBody*>& leaves) const;
    // Null (with an error) when the id is negative or its slot is taken.
    VaBody* insertBody(const VaBodyObj& body);
    void changeBodyId(VaBody* body, int newId);
    void changeBodyId(int index, int newId);
    void swapBodyIds(int a, int b);
    void linkBodies();

    // ---- materials, lights, lighting models
    VtList<VaMaterial*>& materials() { return materialList; }
    const VtList<VaMaterial*>& materials() const { return materialList; }
    VaMaterial* addMaterial(const VaMaterial& m);
    VaMaterial* findMaterialById(int id) const;
    VaMaterial* findMaterialByName(const char* name) const;
    int findEqualMaterialId(const VaMaterial& m, int compareTextures) const;
    int maxMaterialId() const;
    int freeMaterialId() const;
    void collectTextureFileNames(VtList<VtStr>& names) const;
    void collectUsedMaterials(VtList<VaMaterial*>& used) const;
    void collectUnusedMaterials(VtList<VaMaterial*>& unused) const;
    void collectBodyMaterials(VtList<VaMaterial*>& out, int bodyIndex) const;
    void removeUnusedMaterials(bool renumber);
    void addLight(const VaLight& light);
    void addLightingModel(const VaLightingModel& lm);
    void deleteLights();
    void addDefaultMaterial(int id);
    void addDefaultMaterialWithId(int id) { addDefaultMaterial(id); }
    void addBoneMaterial(int id);
    void createBonesToChildren(int materialId, int leafBones, int zeroLeaf);
    void createBonesToChildrenOf(int parentId, int materialId, int leafBones, int zeroLeaf);

    // ---- vertex flexing and visiting
    void spreadFlexWeights(const VtList<int>& bodyIds, float tolerance);
    void visitBodyVertices(const VaBody& body, VaVertexVisitor& visitor);
    void visitConstBodyVertices(const VaBody& body, VaConstVertexVisitor& visitor) const;
    void bodyBoundingSphere(const VaBody& body, VtPoint& centre, float& radius) const;
    void localizeVertices();
    void localizeSubtreeVertices(int parentId, const VtCoordSystem& parentGlobal);

    // ---- operations with mappings and motions; defined in the motion library,
    // which callers of these link.
    void localizeSkin();
    void poseVertices(const VaMapping* mapping, const VaFrame& frame);

    // ---- elements
    VaPolygon* addPolygon(int bodyIndex, const VaPolygon& p);
    VaTexturedPolygon* addTexturedPolygon(int bodyIndex, const VaTexturedPolygon& p);
    VaTMesh* addTMesh(int bodyIndex, const VaTMesh& m);
    VaTexturedTMesh* addTexturedTMesh(int bodyIndex, const VaTexturedTMesh& m);
    VaLine* addLine(int bodyIndex, const VaLine& l);
    void addBone(const VaBone& b);
    void addPolygonsToBody(int bodyIndex, const std::vector<VaPolygon*>& list);
    void addTexturedPolygonsToBody(int bodyIndex, const std::vector<VaTexturedPolygon*>& list);
    // As the two above, but the model takes the polygons themselves instead
    // of copies of them; the list is left empty.
    void adoptPolygonsIntoBody(int bodyIndex, std::vector<VaPolygon*>& list);
    void adoptTexturedPolygonsIntoBody(int bodyIndex, std::vector<VaTexturedPolygon*>& list);
    void addTMeshesToBody(int bodyIndex, const std::vector<VaTMesh*>& list);
    void addTexturedTMeshesToBody(int bodyIndex, const std::vector<VaTexturedTMesh*>& list);
    void setBodyPolygons(int bodyIndex, const std::vector<VaPolygon*>& list);
    void setBodyTexturedPolygons(int bodyIndex, const std::vector<VaTexturedPolygon*>& list);
    void setBodyFlexiblePolygons(int bodyIndex, const std::vector<VaFlexiblePolygon*>& list);
    void addGeoObjMeshes(int bodyIndex, int materialId, const Vt_GeoObj& obj);
    void takeBodyPolygons(std::vector<VaPolygon*>& out, int bodyId);
    void takeBodyTexturedPolygons(std::vector<VaTexturedPolygon*>& out, int bodyId);
    void takeBodyTMeshes(std::vector<VaTMesh*>& out, int bodyId);
    void takeBodyTexturedTMeshes(std::vector<VaTexturedTMesh*>& out, int bodyId);
    void takeBodyBones(std::vector<VaBone*>& out, int bodyId);
    void takeBodyFlexiblePolygons(std::vector<VaFlexiblePolygon*>& out, int bodyId);
    void takeBodyLines(std::vector<VaLine*>& out, int bodyId);
    void removeBodyPolygons(int bodyIndex);
    void removeBodyTexturedPolygons(int bodyIndex);
    void removeBodyTMeshes(int bodyIndex);
    void removeBodyTexturedTMeshes(int bodyIndex);
    void removeBodyBones(int bodyIndex);
    void removeBodyFlexiblePolygons(int bodyIndex);
    void removeBodyLines(int bodyIndex);
    void deletePolygonOfBody(int bodyIndex, int position, VaElementIndexer<VaPolygon>& indexer);
    void deletePolygonOfBody(int bodyIndex, int position);
    void deleteTexturedPolygonOfBody(int bodyIndex, int position, VaElementIndexer<VaTexturedPolygon>& indexer);
    void deleteTexturedPolygonOfBody(int bodyIndex, int position);
    void removeGeometry();
    void removeAllBones();
    void deleteBodyBones(int bodyIndex) { removeBodyBones(bodyIndex); }
    int numVertices() const;
    bool removeRepeatedPolygonVertices();
    bool removeRepeatedTexturedPolygonVertices();

    // ---- slider groups
    VaMDSliderGroup* findSliderGroup(const VtStr& name) const;
    void removeSliderGroup(const VtStr& name);
    void setSliderGroups(const VtList<VaMDSliderGroup*>& groups);
    void setSliderGroups(const VtArray<VaMDSliderGroup*>& groups);
    void appendSliderGroups(const VtList<VaMDSliderGroup*>& groups);

    // ---- editing operations
    void removeBody(VaBody* body);
    bool removeRepeatedVertices();
    void copyBodyObjs(VaBodyHierarchy& hierarchy) const;
    void collectVertices(VtArray<VaVertex*>& out);
    void triangulateBody(VaBody* body);
    void triangulate();
    void moveElementsOfBodies(VaModel& destination, const std::set<int>& ids);
    VaBody* addBody(int id, int parentId, const char* name, const VtCoordSystem& transformation);
    VaBody* addBodyWithGeoObj(int id, int parentId, const char* name, VtCoordSystem transformation,
                              int materialId, const Vt_GeoObj& obj);
    VaBody* addReferenceBody();
    void moveSubtreeTo(VaModel& destination, int bodyIndex, bool bakeGlobalTransform);
    void moveBodySlots(VtDArray<VaBody*>& destination, VaBody* body);

    // ---- files
    void read(std::istream& is, const VtStr& directory, const VtStr& fileName);
    void read(std::istream& is, const VtStr& directory) { read(is, directory, VtStr()); }
    void load(const char* path);
    void readVersion1(std::istream& is);
    void write(std::ostream& os) const;
    void saveVersion1(const char* path) const;
    void saveVersion2(const char* path) const;

private:
    void shortenBodyArray();
    void unlinkBody(VaBody* body);
    void setElementMaterialIds(int oldId, int newId);
    bool materialUsed(int id) const;
    void writeBodyTree(std::ostream& os, const VaBody* root) const;
};

bool VaReadModelHeader(std::istream& is, float* version);
bool VaPeekModelFileVersion(const char* path, float* version);
void VaReadBodyHierarchy(VaBodyHierarchy& hierarchy, std::istream& is);
void VaLoadBodyHierarchy(VaBodyHierarchy& hierarchy, const char* path);

// Every element in its model list and in exactly its own body's list, every
// body in the slot of its id and linked to its parent; the first fault is
// described in *why. For tests and debugging.
bool VaModelIsConsistent(const VaModel& model, VtStr* why = nullptr);
// Bodies (ids, names, parent ids, transformations), materials, lights,
// lighting models, muscles and elements (in list order) all equal.
bool VaModelEqual(const VaModel& a, const VaModel& b, VtStr* why = nullptr);
// The body tree by slot, found once for walks that visit every body: in
// children[p] the slots whose parent id is p, in slot order; in roots the
// slots whose parent id is parentId.
void VaModelChildSlots(const VaModel& model, int parentId, std::vector<std::vector<int>>& children,
                       std::vector<int>& roots);

#endif
