// The ASF skeleton document: roots and bones with their geometry, degrees of
// freedom, constants and attributes, linked by the hierarchy, with the
// file's units, name, documentation, imported sub-files and skins.
#ifndef FENWIX_ACCLAIM_VAASF_H
#define FENWIX_ACCLAIM_VAASF_H

#include "acclaim/VaASFConst.h"
#include "acclaim/VaASFDof.h"
#include "acclaim/VaAcclaimUnit.h"
#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "motion/VaTimecodeStream.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <iosfwd>

class VaASFTokenizer;

// Readers refuse nodes, nesting and imports past these bounds.
constexpr int kVaASFMaxImportDepth = 16;
constexpr int kVaASFMaxNodes = 10000;
// Chains of bones deeper than this are refused by the :hierarchy reader.
constexpr int kVaASFMaxDepth = 1000;

class VaASFNode {
public:
    VaASFNode();
    VaASFNode(const VaASFNode& other);
    VaASFNode& operator=(const VaASFNode&) = delete;
    virtual ~VaASFNode();
    virtual bool isRoot() const { return false; }
    virtual bool isBone() const { return false; }

    // Constants and attributes.
    VaASFConst* findConstant(const char* constName) const;
    VaASFAttr* findAttribute(const char* attrName) const;
    void addConstantCopy(const VaASFConst& c);
    void addAttributeCopy(const VaASFAttr& a);
    bool isOverridable(const char* constName) const;
    bool typeIsFloat(const char* constName) const;
    bool typeIsFloatDeclared(const char* constName) const;
    bool typeIsDouble(const char* constName) const;
    bool typeIsString(const char* constName) const;
    bool typeIsInt(const char* constName) const;
    bool typeIsBoolean(const char* constName) const;
    bool hasTypeDeclaration(const char* constName) const;
    void completeTypeDeclarations();
    void overridableConstantNames(VtDArray<VtStr>& out) const;
    void deleteConstants();
    void deleteAttributes();

    // One or three numbers; messages name the section.
    bool readCofMass(const VtStr& section, const VtStr& text);
    bool hasCofMassAlong() const;

    int typeTag;
    int id;
    VtStr name;  // null: no name
    VtDArray<int> rotationOrder;
    VaASFDofList dofs;
    float bodyMass;
    float cofMassAlong;
    VtPoint cofMass;
    bool cofMassIsAlong;
    VtDArray<VaASFConst*> constants;
    VtDArray<VaASFAttr*> attributes;

private:
    bool declaredTypeIs(const char* constName, const char* type) const;
};

constexpr int kVaASFNodeTypeTag = 0xAAABBC;

class VaASFRoot : public VaASFNode {
public:
    VaASFRoot();
    VaASFRoot(const VaASFRoot& other);
    bool isRoot() const override { return true; }
    void setPosition(const VtPoint& p) { position = p; }
    void write(std::ostream& os, const VaASF& doc) const;

    VtPoint position;            // inches
    VtArray<float> orientation;  // radians
    VtArray<int> axisOrder;
    VtArray<float> scale;
};

class VaASFBone : public VaASFNode {
public:
    VaASFBone();
    VaASFBone(const VaASFBone& other);
    bool isBone() const override { return true; }
    bool hasAxisOrder() const;
    VtMatrix3 axisRotation() const;
    void frames(VtCoordSystem& axisFrame, VtCoordSystem& local, const VtCoordSystem& reference) const;
    void write(std::ostream& os, const VaASF& doc) const;

    VaASFRoot* root;        // not owned
    VaASFBone* parent;      // not owned
    VaASFBone* firstChild;  // not owned
    VtPoint direction;
    float length;           // inches
    VtArray<float> axis;    // radians
    VtArray<int> axisOrder;
    bool parentScaleCompensate;
    bool parentScaleCompensateUnset;
};

struct VaASFImport {
    VtFileStamp path;  // null path: the section had no path line
    VtStr nodeNamePrefix;
    VtStr nodeNameSuffix;
};

class VaASF {
public:
    VaASF();
    VaASF(const VaASF& other);
    VaASF& operator=(const VaASF& other);
    ~VaASF();

    void clear();
    void copyHeader(const VaASF& other);
    VaASFBone* addBoneCopy(const VaASFBone& bone);

    // Units in effect: unset ones as inches, degrees and kilograms.
    VaAcclaimUnit effectiveLength() const { return lengthUnset ? VaAcclaimUnit::inches() : lengthUnit; }
    VaAcclaimUnit effectiveAngle() const { return angleUnset ? VaAcclaimUnit::degrees() : angleUnit; }
    VaAcclaimUnit effectiveMass() const { return massUnset ? VaAcclaimUnit::kilograms() : massUnit; }
    float versionNumber() const;

    // Lookups: by id the first match (ids above 0 only), by name the last.
    VaASFRoot* rootById(int id) const;
    VaASFBone* boneById(int id) const;
    VaASFNode* nodeById(int id) const;
    VaASFRoot* rootByName(const char* n) const;
    VaASFBone* boneByName(const char* n) const;
    VaASFNode* nodeByName(const char* n) const;
    int largestRootId() const;
    int largestBoneId() const;
    void allNodes(VtList<VaASFNode*>& out) const;
    void nodesWithAttributes(VtList<VaASFNode*>& out) const;
    void bonesUnderRoot(const VtStr& rootName, VtList<VaASFBone*>& out) const;
    void childBones(const char* boneName, VtList<VaASFBone*>& out) const;
    void childBonesOfId(VtList<VaASFBone*>& out, int id) const;
    bool hasAncestor(const VtStr& boneName, const VtStr& ancestorName) const;
    int bonesWithDofs() const;
    int bonesWithOwnLimits() const;
    int rootsWithDofs() const;
    int rootsWithOwnLimits() const;

    bool skinFilesChanged() const;
    void updateSkinFileTimes();
    int setSkinFiles(const VtArray<VtStr>& paths);
    void writeBoneList(std::ostream& os) const;

    // Skins.
    VaASFSkin* findSkin(const VtStr& skinName) const;
    void addSkinCopy(const VaASFSkin& skin);
    int skinIndexForName(const VtStr& nodeName) const;
    int skinIndexForNode(const VaASFNode& node) const;
    VtDArray<int> rootSkinIndices() const;

    // Reading.
    void read(std::istream& in, const VtStr& directory);
    void read(const char* path);
    void importSubAsfs();
    void combine(const VaASF& other, const VtStr& prefix, const VtStr& suffix, bool joinNames,
                 bool joinDocumentation);

    // Writing.
    bool save(const char* path) const;
    void write(std::ostream& os) const;
    void writeHeader(std::ostream& os, bool withImports) const;
    void writeHeaderAndOwnSkins(std::ostream& os) const;
    VtStr fingerprint() const;

    int versionCode;
    VtDArray<VaASFImport> imports;
    bool importsResolved;
    VtStr name;
    VtStr documentation;
    VaAcclaimUnit massUnit;
    bool massUnset;
    VaAcclaimUnit lengthUnit;
    bool lengthUnset;
    VaAcclaimUnit angleUnit;
    bool angleUnset;
    bool massFromImport;
    bool lengthFromImport;
    bool angleFromImport;
    VtDArray<VaASFRoot*> roots;
    VtDArray<VaASFBone*> bones;
    VtDArray<VtFileStamp> skinFiles;
    VtDArray<VaASFSkin*> skins;

    // Paths of the files being read by the enclosing imports (absolute);
    // set by the importer so that an import cycle ends with an error.
    const VtDArray<VtStr>* importStack;

private:
    void readSections(VaASFTokenizer& tok, const VtStr& directory);
    void assignAutomaticIds();
    void writeFull(std::ostream& os) const;
    void writeHierarchy(std::ostream& os) const;
};

void VaASFCopyNodeData(VaASFNode& target, const VaASFNode& source, const VtStr& prefix,
                       const VtStr& suffix, int idOffset);
void VaASFWriteAngles(std::ostream& os, const VtArray<float>& angles, const VaASF& doc);
void VaASFWriteSkin(std::ostream& os, const VaASFSkin& skin);

// Reads one :bonedata section, appending its bones to the document.
void VaASFReadBoneData(VaASFTokenizer& tok, VaASF& doc);

#endif
