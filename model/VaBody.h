// Bodies: the rigid parts of a model's skeleton. VaGenericBody is the
// interface shared with the drawing side, VaBodyObj the plain body (record
// 'X'), VaBody the body of a VaModel with its (non-owned) element lists, and
// VaBodyHierarchy an id-indexed, owning array of plain bodies.
#ifndef FENWIX_MODEL_VABODY_H
#define FENWIX_MODEL_VABODY_H

#include "geometry/VtCoordSystem.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <cstddef>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <vector>

class VaPolygon;
class VaTexturedPolygon;
class VaFlexiblePolygon;
class VaTMesh;
class VaTexturedTMesh;
class VaLine;
class VaBone;
class VaVertex;

class VaGenericBody {
public:
    virtual ~VaGenericBody() {}
    virtual const VtStr& name() const = 0;
    virtual int parentId() const = 0;
    virtual int id() const = 0;
    virtual VaGenericBody* parent() const = 0;
    virtual int numChildren() const = 0;
    virtual VaGenericBody* child(int i) const = 0;
    virtual void transformation(VtCoordSystem& out) const = 0;
    virtual float scale() const = 0;
};

class VaBodyObj : public VaGenericBody {
public:
    std::uint64_t typeTag;
    int bodyId;
    int parentBodyId;
    VtStr bodyName;
    VtCoordSystem transform;
    float bodyScale;
    VaBodyObj* parentBody;
    VtDArray<VaBodyObj*> childArray;

    VaBodyObj();
    // Id, parent id, name, transformation and scale; no links.
    VaBodyObj(const VaBodyObj& other);
    VaBodyObj& operator=(const VaBodyObj&) = delete;
    ~VaBodyObj() override;

    const VtStr& name() const override { return bodyName; }
    int parentId() const override { return parentBodyId; }
    int id() const override { return bodyId; }
    VaGenericBody* parent() const override { return parentBody; }
    int numChildren() const override { return childArray.count(); }
    VaGenericBody* child(int i) const override { return childArray[i]; }
    void transformation(VtCoordSystem& out) const override { out = transform; }
    float scale() const override { return bodyScale; }

    // Sets the id and writes it as parent id into every child.
    void setId(int id);
    void setParentId(int id) { parentBodyId = id; }
    void setParent(VaBodyObj* p) { parentBody = p; }
    void addChild(VaBodyObj* c) { childArray.add(c); }
    void removeChild(VaBodyObj* c);
    bool isDescendantOf(const VaBodyObj* a) const;
    void copyTo(VaBodyObj& target) const;
    void reset();
    void read(std::istream& is);
    void write(std::ostream& os) const;
    void print(std::ostream& os) const;
};

// A body's list of one element kind: storage and the count in use.
template <class T>
struct VaBodyList {
    std::vector<T*> entries;
    int count = 0;
};

class VaBody : public VaBodyObj {
public:
    VaBodyList<VaPolygon> polygonList;
    VaBodyList<VaFlexiblePolygon> flexiblePolygonList;
    VaBodyList<VaTexturedPolygon> texturedPolygonList;
    VaBodyList<VaTMesh> tmeshList;
    VaBodyList<VaTexturedTMesh> texturedTMeshList;
    VaBodyList<VaLine> lineList;
    VaBodyList<VaBone> boneList;

    VaBody() {}
    explicit VaBody(const VaBodyObj& other) : VaBodyObj(other) {}
    ~VaBody() override;

    // Plain storage for one body (the model builds bodies in it).
    static void* allocate(std::size_t bytes);

    VaBody* parent() const override { return static_cast<VaBody*>(parentBody); }
    // Propagates the id to every element of the seven lists.
    void setId(int id);
    void setName(const char* name) { bodyName = name; }
    void setTransformation(const VtCoordSystem& m) { transform = m; }
    // A copy of the child array seen as model bodies (every child of a
    // model body is one).
    VtDArray<VaBody*> children() const;
    VaBody* childBody(int i) const { return static_cast<VaBody*>(childArray[i]); }

    std::vector<VaPolygon*>& polygons() { return polygonList.entries; }
    std::vector<VaFlexiblePolygon*>& flexiblePolygons() { return flexiblePolygonList.entries; }
    std::vector<VaTexturedPolygon*>& texturedPolygons() { return texturedPolygonList.entries; }
    std::vector<VaTMesh*>& triangleMeshes() { return tmeshList.entries; }
    std::vector<VaTexturedTMesh*>& texturedTriangleMeshes() { return texturedTMeshList.entries; }
    std::vector<VaLine*>& lines() { return lineList.entries; }
    std::vector<VaBone*>& bones() { return boneList.entries; }
    const std::vector<VaPolygon*>& polygons() const { return polygonList.entries; }
    const std::vector<VaFlexiblePolygon*>& flexiblePolygons() const { return flexiblePolygonList.entries; }
    const std::vector<VaTexturedPolygon*>& texturedPolygons() const { return texturedPolygonList.entries; }
    const std::vector<VaTMesh*>& triangleMeshes() const { return tmeshList.entries; }
    const std::vector<VaTexturedTMesh*>& texturedTriangleMeshes() const { return texturedTMeshList.entries; }
    const std::vector<VaLine*>& lines() const { return lineList.entries; }
    const std::vector<VaBone*>& bones() const { return boneList.entries; }
    int numPolygons() const { return polygonList.count; }
    int numTexturedPolygons() const { return texturedPolygonList.count; }
    int numFlexiblePolygons() const { return flexiblePolygonList.count; }
    int numTMeshes() const { return tmeshList.count; }
    int numTexturedTMeshes() const { return texturedTMeshList.count; }
    int numLines() const { return lineList.count; }
    int numBones() const { return boneList.count; }

    bool hasGeometry() const;

    void addPolygon(VaPolygon* p);
    // Adds p at the end with every list trimmed to its count: what
    // addPolygon then trimLists leave, without growing the list by a step
    // only to trim it again (for many elements received one by one).
    void addPolygonTrimmed(VaPolygon* p);
    void addPolygons(const std::vector<VaPolygon*>& v);
    void setPolygons(const std::vector<VaPolygon*>& v);
    void clearPolygons();
    void removePolygonAt(int i);
    void removePolygon(VaPolygon* p);
    void addTexturedPolygon(VaTexturedPolygon* p);
    // As addPolygonTrimmed, for textured polygons.
    void addTexturedPolygonTrimmed(VaTexturedPolygon* p);
    void addTexturedPolygons(const std::vector<VaTexturedPolygon*>& v);
    void setTexturedPolygons(const std::vector<VaTexturedPolygon*>& v);
    void clearTexturedPolygons();
    void removeTexturedPolygonAt(int i);
    void removeTexturedPolygon(VaTexturedPolygon* p);
    void addFlexiblePolygon(VaFlexiblePolygon* p);
    void setFlexiblePolygons(const std::vector<VaFlexiblePolygon*>& v);
    void clearFlexiblePolygons();
    void addTMesh(VaTMesh* m);
    void addTMeshes(const std::vector<VaTMesh*>& v);
    void setTMeshes(const std::vector<VaTMesh*>& v);
    void clearTMeshes();
    void addTexturedTMesh(VaTexturedTMesh* m);
    void addTexturedTMeshes(const std::vector<VaTexturedTMesh*>& v);
    void setTexturedTMeshes(const std::vector<VaTexturedTMesh*>& v);
    void clearTexturedTMeshes();
    void addLine(VaLine* l);
    void clearLines();
    void addBone(VaBone* b);
    void clearBones();
    void trimLists();
    // Whether every list holds no room beyond its count.
    bool listsTrimmed() const;

    void removeDegeneratePolygons();
    void removeDegenerateTexturedPolygons();
    void collectFlex2BodyIds(VtList<int>& ids) const;
    void changeEffectBodyIds(int oldId, int newId);
    void collectVertices(std::vector<VaVertex*>& out);
    void collectSubtree(std::set<int>& ids, int& largestId, std::set<int>& materialIds) const;
    bool removeOuterFlex2Effects(const std::set<int>& ids);
    void remapMaterialIds(const std::map<int, int>& map);
    void accumulateGlobalTransform(VtCoordSystem& product) const;
    void spreadFlexWeights();
};

class VaBodyHierarchy {
public:
    VtDArray<VaBodyObj*> bodies;
    int numBodies;

    VaBodyHierarchy() : numBodies(0) {}
    explicit VaBodyHierarchy(const VtArray<VaBodyObj*>& source);
    VaBodyHierarchy(const VaBodyHierarchy&) = delete;
    VaBodyHierarchy& operator=(const VaBodyHierarchy&) = delete;
    ~VaBodyHierarchy() { deleteAll(); }

    void deleteAll();
    void countBodies();
};

void VaCopyBodyHierarchy(VaBodyHierarchy& target, const VtArray<VaBodyObj*>& source);
void VaLinkBodyHierarchy(VaBodyHierarchy& hierarchy);
void VaPrintBodies(const VtArray<VaBodyObj*>& bodies, std::ostream& os);

#endif
