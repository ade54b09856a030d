// Wavefront OBJ geometry in memory: vertices, texture vertices, normals,
// parameter-space vertices, face and line elements, free-form B-spline and
// Bezier curves and B-spline surfaces, groups and the material names used.
//
// The reader takes a fixed table of statements and stops at the first
// problem with its reason on the caller's message stack; every index of an
// element, curve or surface is checked against the records read before it,
// so nothing kept in a document points outside its lists. A B-spline whose
// knots do not fit its degree and control points is only left out, with a
// warning naming its line. In a file without g statements the o (object)
// names are the groups.
#ifndef FENWIX_WAVEFRONT_VAWFOBJECT_H
#define FENWIX_WAVEFRONT_VAWFOBJECT_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class VtMessageStack;

// Longest statement text the readers accept, continuation lines included.
// A longer one is an error, so a damaged file of one endless line cannot
// take all memory.
extern const int vaWFMaxStatementLength;

class VaWFGroup {
public:
    int typeTag;
    VtStr name;

    explicit VaWFGroup(const VtStr& groupName) : typeTag(43969), name(groupName) {}
};

typedef VtDArray<VaWFGroup*> VaWFGroupList;

class VaWFVertex {
public:
    float x, y, z;
    int typeTag;
    // Not owned: groups of the same document. Only v records carry them.
    VaWFGroupList groups;

    VaWFVertex() : x(0), y(0), z(0), typeTag(623019) {}
    VaWFVertex(float ax, float ay, float az) : x(ax), y(ay), z(az), typeTag(623019) {}
    void addGroup(VaWFGroup* group) { groups.add(group); }
};

class VaWFParamVertex : public VaWFVertex {
public:
    short valueCount;  // 1 to 3

    VaWFParamVertex() : valueCount(3) {}
};

class VaWFElement {
public:
    enum Kind { NoKind = 0, Line = 1, Face = 2 };

    int typeTag;
    int kind;
    VtStr material;                 // usemtl name in force; null when none
    VtDArray<int> vertexIndices;    // 1-based
    VtDArray<int> normalIndices;    // empty or one per vertex (0: none given)
    VtDArray<int> textureIndices;   // empty or one per vertex (0: none given)
    VaWFGroupList groups;           // not owned
    int vertexCount;

    VaWFElement() : typeTag(38940), kind(NoKind), vertexCount(0) {}

    // Grows the vertex list three slots at a time while an element is read.
    void addVertexIndex(int index);
    // Grows the vertex list by exactly one.
    void appendVertexIndex(int index);
    // Index for the last vertex added; answers its position.
    int setTextureIndex(int index);
    int setNormalIndex(int index);
    void addGroup(VaWFGroup* group) { groups.add(group); }
    void setGroups(const VaWFGroupList& list) { groups = list; }
    // Cuts every index list to vertexCount entries.
    void trimToCount();

    // The vertex entries of an f or fo line held in text; nv, nt and nn are
    // the numbers of records read so far (negative indices count back from
    // them). False with the reason on stack.
    bool readIndices(const std::string& text, int nv, int nt, int nn, VtMessageStack* stack);
    // The vertex entries up to the end of the line (l lines and free-form
    // control points); a backslash before the line end continues it.
    bool readIndices(std::istream& is, int nv, int nt, int nn, VtMessageStack* stack);
};

class VaWFCurve {
public:
    int degree;
    bool rational;
    VaWFElement controlPoints;  // into vertices (curv) or paramVertices (curv2)
    float startU, endU;
    bool isCurv2;
    VtDArray<float> knotsU;
    VtDArray<int> specialPoints;

    VaWFCurve() : degree(0), rational(false), startU(0), endU(0), isCurv2(false) {}
    void reset() { *this = VaWFCurve(); }
    bool hasKnotsOrPoints() const { return knotsU.count() > 0 || specialPoints.count() > 0; }
    // Reads the rest of a curv or curv2 statement and its body lines.
    // False with the reason on stack.
    bool read(std::istream& is, int nv, int nvp, VtMessageStack* stack);
};

class VaWFSurface {
public:
    bool rational;
    int degreeU, degreeV;
    VaWFElement controlPoints;
    float startU, endU, startV, endV;
    VtDArray<float> knotsU, knotsV;
    VtDArray<int> specialPoints;

    VaWFSurface()
        : rational(false), degreeU(0), degreeV(0), startU(0), endU(0), startV(0), endV(0) {}
    void reset() { *this = VaWFSurface(); }
    bool hasKnotsOrPoints() const
    {
        return knotsU.count() > 0 || knotsV.count() > 0 || specialPoints.count() > 0;
    }
    bool read(std::istream& is, int nv, int nt, int nn, int nvp, VtMessageStack* stack);
};

class VaWFObject {
public:
    int typeTag;
    VtStr materialLibName;
    VtDArray<VtStr> materialNames;
    std::vector<VaWFVertex> vertices;
    std::vector<VaWFVertex> textureVertices;
    std::vector<VaWFVertex> normals;
    std::vector<std::unique_ptr<VaWFParamVertex>> paramVertices;
    std::vector<std::unique_ptr<VaWFElement>> elements;
    std::vector<std::unique_ptr<VaWFSurface>> surfaces;
    std::vector<std::unique_ptr<VaWFCurve>> bezierCurves;
    std::vector<std::unique_ptr<VaWFCurve>> bsplineCurves;
    std::vector<std::unique_ptr<VaWFGroup>> groups;

    VaWFObject();
    VaWFObject(const VaWFObject& other);
    VaWFObject& operator=(const VaWFObject& other);
    virtual ~VaWFObject();

    void clear();
    bool isEmpty() const;

    // Clears, then reads the file (compressed files through their
    // decompressor); errors on stack, "Unable to read '%s'." last.
    void read(const VtStr& path, VtMessageStack* stack, bool ignoreNormals);
    void readStream(std::istream& is, VtMessageStack* stack, bool ignoreNormals);
    // Writes the file (compressed by extension); "Unable to open '%s'." or
    // "Unable to write '%s'." on stack.
    void write(const VtStr& path, VtMessageStack* stack) const;
    void writeStream(std::ostream& os) const;

    VaWFGroup* findGroup(const VtStr& name) const;
    VaWFGroup* addGroup(const VtStr& name);
    // The group of that name, created when there is none.
    VaWFGroup* findOrAddGroup(const VtStr& name);
    void addMaterialName(const VtStr& name) { materialNames.add(name); }
    bool hasMaterialName(const VtStr& name) const;
    void appendVertex(const VaWFVertex& v) { vertices.push_back(v); }
    void appendTextureVertex(const VaWFVertex& v) { textureVertices.push_back(v); }
    void appendNormal(const VaWFVertex& v) { normals.push_back(v); }
    // Appending a record that memory cannot hold reports "Memory allocation
    // error." at once and appends nothing (false; addGroup: null).
    bool appendElement(const VaWFElement& e);
    bool appendElement(std::unique_ptr<VaWFElement> e);
    // Merges another document: its indices offset past this one's records,
    // its groups mapped onto this document's groups of the same names.
    void append(const VaWFObject& other);
    void scaleVertices(float factor);

    // Groups of this document with the names of the given list's groups.
    VaWFGroupList mapGroups(const VaWFGroupList& list);
};

// Every group of a has a namesake in b.
bool VaWFGroupsIncluded(const VaWFGroupList& a, const VaWFGroupList& b);
bool VaWFContainsGroupNamed(const VaWFGroupList& list, const VtStr& name);

// The rest of a parm line: its type letter and values (finite numbers;
// a backslash before the newline continues the line).
bool VaWFReadParm(std::istream& is, char* type, VtDArray<float>& values, VtMessageStack* stack);
// The rest of an sp line; negative values count back from count, and every
// value must name one of the count records.
bool VaWFReadIndexList(std::istream& is, int count, VtDArray<int>& values, VtMessageStack* stack);

void VaWFWriteGroupLine(std::ostream& os, const VaWFGroupList& groups);
void VaWFWriteVertex(std::ostream& os, const VaWFVertex& v);

// A block held while a read runs and given back when memory runs out, so
// that the failure can still be reported. One read at a time.
extern std::unique_ptr<char[]> VaWFMemoryReserve;

#endif
