// Body elements: the abstract base and the surface kinds (polygons, textured
// polygons, triangle meshes as strips, textured meshes, line strips). Each
// holds pointers to vertices its body owns.
#ifndef FENWIX_DRAWABLE_VAGELEMENT_H
#define FENWIX_DRAWABLE_VAGELEMENT_H

#include "drawable/VagVertex.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

class VagMaterial;

enum {
    VagPolygonType = 0,
    VagFlexiblePolygonType = 1,
    VagTexturedPolygonType = 4,
    VagTMeshType = 5,
    VagTexturedTMeshType = 6,
    VagBoneType = 7,
    VagLineType = 8
};
enum { VagElementValidity = 0xff9182 };

// -1, 0 or 1 by z, then y, then x.
int VagCompareVertexPositions(const VagVertex* a, const VagVertex* b);
// The comparator record of a vertex tree: the order and a release hook with
// its user data (a body's tree stores neither).
struct VagVertexCompareRecord {
    typedef int (*Hook)(void* user, void* a, void* b, void* c, void* d);
    int (*compare)(const VagVertex* a, const VagVertex* b) = VagCompareVertexPositions;
    Hook hook = nullptr;
    void* user = nullptr;
};
// The record's hook with its user data and the four arguments; 0 when no
// hook is stored.
int VagInvokeCallback(const VagVertexCompareRecord& record, void* a, void* b, void* c, void* d);
struct VagVertexPositionLess {
    bool operator()(const VagVertex* a, const VagVertex* b) const { return VagCompareVertexPositions(a, b) < 0; }
};
// A body's vertices by position: equal positions share one vertex.
typedef std::set<VagVertex*, VagVertexPositionLess> VagVertexTree;

// The vertex at v's position in the tree; v itself when it is new there,
// otherwise v is deleted (its effects are lost).
VagVertex* VagShareVertex(VagVertexTree& tree, VagVertex* v);

class VagAlphaCoverageCache;

class Vag_BodyElement {
public:
    int type;
    std::uint64_t validity = VagElementValidity;
    VagMaterial* material = nullptr;  // not owned

    explicit Vag_BodyElement(int t) : type(t) {}
    Vag_BodyElement(const Vag_BodyElement& other, int t) : type(t), material(other.material) {}
    Vag_BodyElement& operator=(const Vag_BodyElement&) = delete;
    virtual ~Vag_BodyElement() {}

    virtual float minX() const = 0;
    virtual float maxX() const = 0;
    virtual float minY() const = 0;
    virtual float maxY() const = 0;
    virtual float minZ() const = 0;
    virtual float maxZ() const = 0;
    virtual bool hasVertexEffects() const = 0;
    virtual void drawSmooth() = 0;
    virtual void drawFlat() = 0;
    virtual void drawOutline() = 0;
    virtual void drawUntextured() { drawSmooth(); }
    virtual void reverse() = 0;

    bool isValid() const;
    // The vertex pointers of polygons and meshes (types 0, 4, 5, 6); null for
    // the other kinds, leaving count as it was.
    VagVertex** vertices(int& count);
};

// Extents and effects over a run of vertex pointers.
class Vag_VertexElement : public Vag_BodyElement {
public:
    std::vector<VagVertex*> verts;  // not owned

    explicit Vag_VertexElement(int t) : Vag_BodyElement(t) {}
    Vag_VertexElement(const Vag_VertexElement& other, int t) : Vag_BodyElement(other, t), verts(other.verts) {}
    int numVertices() const { return int(verts.size()); }
    float minX() const override { return extent(0, false); }
    float maxX() const override { return extent(0, true); }
    float minY() const override { return extent(1, false); }
    float maxY() const override { return extent(1, true); }
    float minZ() const override { return extent(2, false); }
    float maxZ() const override { return extent(2, true); }
    bool hasVertexEffects() const override;
    void changeEffectBodyId(int from, int to);

private:
    float extent(int axis, bool max) const;
};

class VagPolygon : public Vag_VertexElement {
public:
    VtPoint faceNormal;
    int facesViewer = 0;

    VagPolygon() : Vag_VertexElement(VagPolygonType) {}
    VagPolygon(const VagPolygon& other, int t)
        : Vag_VertexElement(other, t), faceNormal(other.faceNormal), facesViewer(other.facesViewer) {}
    void buildFromModel(const VaPolygon& p, VagVertexTree& tree, const VagSliderGroupList& groups);
    // A flexible polygon becomes a plain one; a vertex of negative mode gets a
    // flex effect of weight 1.
    void buildFromFlexibleModel(const VaFlexiblePolygon& p, VagVertexTree& tree, const VagSliderGroupList& groups);
    void setVertices(const std::vector<VagVertex*>& v);
    void computeNormal();
    bool hasRepeatedVertex() const;
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override;
    void reverse() override;
};

// A polygon of flexible vertices, each with its model vertex's mode and no
// flex effect. The class leaves its effects and reversal open, so it is
// only ever a base: a body turns the model's flexible polygons into plain
// polygons instead (VagPolygon::buildFromFlexibleModel).
class VagFlexiblePolygon : public Vag_VertexElement {
public:
    VtPoint faceNormal;
    void* userData = nullptr;  // the owner's; written by setUserData only

    void buildFromModel(const VaFlexiblePolygon& p, VagVertexTree& tree, const VagSliderGroupList& groups);
    void setUserData(void* data) { userData = data; }
    bool hasVertexEffects() const override = 0;
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override;
    void reverse() override = 0;

protected:
    VagFlexiblePolygon() : Vag_VertexElement(VagFlexiblePolygonType) {}
};

class VagTexturedPolygon : public VagPolygon {
public:
    std::vector<VaTextureCoords> coords;
    int translucent = 0;

    // The translucent flag from the texture region the coordinates cover:
    // set when some texel there is not opaque (materials with translucent
    // 2D textures only).
    void updateTranslucentTexture(VagAlphaCoverageCache& cache);

    VagTexturedPolygon() { type = VagTexturedPolygonType; }
    explicit VagTexturedPolygon(const VagPolygon& p) : VagPolygon(p, VagTexturedPolygonType) {}
    void buildFromModel(const VaTexturedPolygon& p, VagVertexTree& tree, const VagSliderGroupList& groups);
    // One pair per vertex; a shorter array is padded with (0, 0).
    void setTextureCoords(const std::vector<VaTextureCoords>& c);
    void drawSmooth() override;
    void drawFlat() override;
    void drawUntextured() override { VagPolygon::drawSmooth(); }
    void reverse() override;

private:
    void drawTexturedSmooth();
};

// The triangles of a strip: with a swap flag of 0 the marked slot takes the
// new vertex and the marker moves; otherwise the other slot takes it.
std::vector<std::array<int, 3>> VagStripTriangles(const std::vector<int>& swapFlags, int count);

class VagTMesh : public Vag_VertexElement {
public:
    std::vector<int> swapFlags;
    int hasSwaps = 0;
    std::vector<VtPoint> faceNormals;  // entry i: the triangle ending at vertex i

    VagTMesh() : Vag_VertexElement(VagTMeshType) {}
    explicit VagTMesh(int t) : Vag_VertexElement(t) {}
    VagTMesh(const VagTMesh& other, int t)
        : Vag_VertexElement(other, t), swapFlags(other.swapFlags), hasSwaps(other.hasSwaps),
          faceNormals(other.faceNormals) {}
    void buildFromModel(const VaTMesh& m, VagVertexTree& tree, const VagSliderGroupList& groups);
    void setVertices(const std::vector<VagVertex*>& v, const std::vector<int>& swaps);
    void computeFaceNormals();
    void toPolygons(std::vector<VagPolygon>& out) const;
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override { drawFlat(); }
    void reverse() override;

protected:
    void drawStrip(bool smooth, const VaTextureCoords* coords);
};

class VagTexturedTMesh : public VagTMesh {
public:
    std::vector<VaTextureCoords> coords;
    int translucent = 0;

    VagTexturedTMesh() : VagTMesh(VagTexturedTMeshType) {}
    explicit VagTexturedTMesh(const VagTMesh& m) : VagTMesh(m, VagTexturedTMeshType) {}
    void buildFromModel(const VaTexturedTMesh& m, VagVertexTree& tree, const VagSliderGroupList& groups);
    void setTextureCoords(const std::vector<VaTextureCoords>& c);
    // Appends one new textured polygon per strip triangle; the caller owns them.
    void toTexturedPolygons(std::vector<Vag_BodyElement*>& out) const;
    void drawSmooth() override;
    void drawFlat() override;
    void drawUntextured() override { drawStrip(true, nullptr); }
    void reverse() override;
};

class VagLine : public Vag_VertexElement {
public:
    int lineWidth = 1;

    VagLine() : Vag_VertexElement(VagLineType) {}
    VagLine(const VagLine& other, int t) : Vag_VertexElement(other, t) {}
    void drawSmooth() override;
    void drawFlat() override;
    void drawOutline() override;
    void reverse() override;
};

// Newell's normal of a vertex loop, unit length; (0, 0, 0) when degenerate
// or empty.
VtPoint VagNewellNormal(VagVertex* const* v, int count);

#endif
