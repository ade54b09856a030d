// Render elements: a body's prepared vertex data (separate, tightly packed
// position, normal and texture-coordinate arrays) and the draw calls over
// it. The body builds them from its element lists; each render element is
// one glDrawElements or glDrawArrays call (the basic kind keeps drawing its
// element in immediate mode). Render elements never own what they point at
// except their index arrays, and never touch client state: the caller sets
// the array pointers.
#ifndef FENWIX_DRAWABLE_VAGRENDERELEMENT_H
#define FENWIX_DRAWABLE_VAGRENDERELEMENT_H

#include "drawable/VagElement.h"
#include "drawable/VagVertex.h"
#include "toolkit/VtArray.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class VagMaterial;
class VagSliderGroup;
struct VagDeformableVertexLists;

struct VagBodyVertexArrays {
    VtDArray<float> positions;  // 3 per render vertex
    VtDArray<float> normals;    // 3 per render vertex
    VtDArray<float> texCoords;  // 2 per render vertex

    int count() const { return positions.count() / 3; }
    // Each array is resized only when its length differs.
    void resize(int n);
    void clear();
    void setPosition(int i, const VtPoint& p);
    void setNormal(int i, const VtPoint& n);
    void copyPositions(const std::vector<VagVertex*>& vertices);
    void copyPositionsAt(int first, const VtDArray<int>& positionsInArray, const std::vector<VagVertex*>& vertices);
    // The deformable entries from the vertices' current state: the
    // polygon-flat then the mesh-flat entries, or the smooth ones.
    void refreshFlatEntries(const VagDeformableVertexLists& lists);
    void refreshSmoothEntries(const VagDeformableVertexLists& lists);
};

struct VagTriangleIndexList {
    int triangleCount = 0;
    std::unique_ptr<std::uint32_t[]> indices;
    int used = 0;
    int capacity = 0;

    void allocate(int triangles);
    void append(std::uint32_t a, std::uint32_t b, std::uint32_t c);
};

enum {
    VagBasicRenderKind = 0,
    VagTMeshRenderKind = 1,
    VagPolyGroupRenderKind = 2,
    VagTPolyGroupRenderKind = 3,
    VagAnimatedGeoRenderKind = 4
};

class Vag_BodyRenderElement {
public:
    std::uint64_t validity = VagElementValidity;
    int kind;
    bool transparent = false;

    Vag_BodyRenderElement(int k, bool isTransparent) : kind(k), transparent(isTransparent) {}
    Vag_BodyRenderElement(const Vag_BodyRenderElement&) = delete;
    Vag_BodyRenderElement& operator=(const Vag_BodyRenderElement&) = delete;
    virtual ~Vag_BodyRenderElement() {}
    virtual bool isTextured() const = 0;
    virtual bool isIndexed() const = 0;
    // Binds the material only when asked (a pass that binds nothing keeps
    // whatever material is current).
    virtual void drawSmooth(bool bindMaterial) = 0;
    // Always binds the material.
    virtual void drawFlat() = 0;
    virtual VagMaterial* material() const = 0;

protected:
    void bind() const;
};

class VagBasicRenderElement : public Vag_BodyRenderElement {
public:
    Vag_BodyElement* element;

    VagBasicRenderElement(Vag_BodyElement* e, bool isTransparent)
        : Vag_BodyRenderElement(VagBasicRenderKind, isTransparent), element(e) {}
    bool isTextured() const override;
    bool isIndexed() const override { return false; }
    void drawSmooth(bool bindMaterial) override;
    void drawFlat() override;
    VagMaterial* material() const override { return element->material; }
};

class VagTMeshRenderElement : public Vag_BodyRenderElement {
public:
    Vag_BodyElement* mesh;
    std::unique_ptr<std::uint32_t[]> smoothIndices;
    int count = 0;
    std::unique_ptr<std::uint32_t[]> flatIndices;

    VagTMeshRenderElement(Vag_BodyElement* m, bool isTransparent)
        : Vag_BodyRenderElement(VagTMeshRenderKind, isTransparent), mesh(m) {}
    // Copies the mesh's vertex count of entries of each array.
    void setIndices(const VtDArray<unsigned int>& smooth, const VtDArray<unsigned int>& flat);
    // Kind, transparent flag, mesh and count, with copies of both index
    // arrays (the old ones freed).
    VagTMeshRenderElement& operator=(const VagTMeshRenderElement& other);
    bool isTextured() const override { return mesh->type == VagTexturedTMeshType; }
    bool isIndexed() const override { return true; }
    void drawSmooth(bool bindMaterial) override;
    void drawFlat() override;
    VagMaterial* material() const override { return mesh->material; }
};

class VagPolyGroupRenderElement : public Vag_BodyRenderElement {
public:
    VagMaterial* groupMaterial = nullptr;
    VagTriangleIndexList smooth;
    VagTriangleIndexList flat;

    explicit VagPolyGroupRenderElement(bool isTransparent, int k = VagPolyGroupRenderKind)
        : Vag_BodyRenderElement(k, isTransparent) {}
    // The polygons' fans from their per-corner smooth and flat indices; the
    // material is the first polygon's.
    void build(const std::vector<Vag_BodyElement*>& polygons, const std::vector<std::uint32_t>& smoothIndices,
               const std::vector<std::uint32_t>& flatIndices);
    bool isTextured() const override { return false; }
    bool isIndexed() const override { return true; }
    void drawSmooth(bool bindMaterial) override;
    void drawFlat() override;
    VagMaterial* material() const override { return groupMaterial; }
};

class VagTPolyGroupRenderElement : public VagPolyGroupRenderElement {
public:
    explicit VagTPolyGroupRenderElement(bool isTransparent)
        : VagPolyGroupRenderElement(isTransparent, VagTPolyGroupRenderKind) {}
    bool isTextured() const override { return true; }
};

class VagAnimatedGeoRenderElement : public Vag_BodyRenderElement {
public:
    VagMaterial* groupMaterial = nullptr;
    VagBodyVertexArrays* arrays = nullptr;
    std::vector<VagVertex*>* vertices = nullptr;
    VagTriangleIndexList smooth;
    int firstFlat = 0;
    bool flatDisabled = true;
    VtDArray<int> flatVertices;

    VagAnimatedGeoRenderElement() : Vag_BodyRenderElement(VagAnimatedGeoRenderKind, false) {}
    // Fills the arrays: the n vertices, then 3T flat entries. False (nothing
    // changed) when a corner is not one of the body's vertices.
    bool build(const std::vector<Vag_BodyElement*>& polygons);
    bool isTextured() const override { return false; }
    bool isIndexed() const override { return true; }
    void drawSmooth(bool bindMaterial) override;
    void drawFlat() override;
    VagMaterial* material() const override { return groupMaterial; }
};

// One render-vertex key; pointers by identity and floats by bit pattern, so
// a NaN still orders strictly.
struct VagRenderVertexKey {
    const VagVertex* vertex = nullptr;
    const void* owner = nullptr;  // the polygon or mesh of a deformable flat key
    int position = 0;             // k of a mesh-flat key
    std::uint32_t bits[5] = {0, 0, 0, 0, 0};  // s, t and the normal of a static key
    bool operator<(const VagRenderVertexKey& o) const;
};

enum { VagStaticKeys = 0, VagSmoothKeys = 1, VagPolygonFlatKeys = 2, VagMeshFlatKeys = 3 };

class VagRenderVertexKeys {
public:
    std::map<VagRenderVertexKey, int> sets[4];
    int counter = 0;

    void collect(int count, const std::vector<Vag_BodyElement*>& elements);
    void collectMesh(VagTMesh* mesh);
    int total() const;
    // The indices of a corner's smooth and flat keys; -1 when absent.
    int smoothIndex(VagVertex* v, float s, float t, bool insert);
    int polygonFlatIndex(VagPolygon* p, int j, float s, float t, bool insert);
    int meshFlatIndex(VagTMesh* m, int k, float s, float t, bool insert);

private:
    int lookup(int set, const VagRenderVertexKey& key, bool insert);
};

struct VagSmoothVertexEntry {
    int index;
    VagVertex* vertex;
};
struct VagPolygonFlatEntry {
    int index;
    VagVertex* vertex;
    Vag_BodyElement* polygon;
};
struct VagMeshFlatEntry {
    int index;
    VagVertex* vertex;
    VagTMesh* mesh;
    int position;
};

struct VagDeformableVertexLists {
    std::vector<VagSmoothVertexEntry> smooth;
    std::vector<VagPolygonFlatEntry> polygonFlat;
    std::vector<VagMeshFlatEntry> meshFlat;

    bool empty() const { return smooth.empty() && polygonFlat.empty() && meshFlat.empty(); }
    void clear();
    // Fills the arrays from every key and records the deformable ones.
    void fill(VagBodyVertexArrays& arrays, const VagRenderVertexKeys& keys);
    // Writes the current positions and normals of the deformable entries.
    void refresh(VagBodyVertexArrays& arrays) const;
};

struct VagAnimatedGeometryChannels {
    VtDArray<int> channels;  // per body vertex: its first slider
    VagSliderGroup* group = nullptr;  // not owned
};

// The flat normal of position k of a mesh.
VtPoint VagMeshFlatNormal(const VagTMesh* mesh, int k);
// Fans (0, k, k+1) of each polygon of counts[i] corners, indices in order;
// polygonOf gets each triangle's polygon number.
std::vector<std::uint32_t> VagTriangulateFans(const std::vector<int>& counts,
                                              const std::vector<std::uint32_t>& indices,
                                              std::vector<int>* polygonOf);
// The per-vertex test of the animated-geometry build, filling the channels.
bool VagCollectGeometryChannels(const std::vector<VagVertex*>& vertices, VagAnimatedGeometryChannels& out);

// Everything a body keeps for drawing through vertex arrays.
struct VagBodyRenderData {
    VagBodyVertexArrays arrays;
    std::vector<std::unique_ptr<Vag_BodyRenderElement>> elements;
    VagDeformableVertexLists deformable;
    std::unique_ptr<VagAnimatedGeometryChannels> channels;
};

#endif
