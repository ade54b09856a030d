// Polygons and textured polygons of a model body (records 'F' and 'P'), the
// texture coordinate pair, and the clean-up of repeated vertices.
#ifndef FENWIX_MODEL_VAPOLYGON_H
#define FENWIX_MODEL_VAPOLYGON_H

#include "model/VaVertex.h"

#include <cstdint>

class VaTextureCoords {
public:
    std::uint64_t typeTag;
    float s;
    float t;

    VaTextureCoords() : typeTag(0x97819), s(0), t(0) {}
    VaTextureCoords(float as, float at) : typeTag(0x97819), s(as), t(at) {}
    VaTextureCoords(const VaTextureCoords& o) : typeTag(0x97819), s(o.s), t(o.t) {}
    VaTextureCoords& operator=(const VaTextureCoords& o)
    {
        s = o.s;
        t = o.t;
        return *this;
    }
    ~VaTextureCoords() { typeTag = 0; }
    void set(float as, float at)
    {
        s = as;
        t = at;
    }
    bool operator==(const VaTextureCoords& o) const { return s == o.s && t == o.t; }
};

// The texture coordinates of a textured polygon, like its vertices, live in
// the element pools.
template <>
struct VtArrayStorage<VaTextureCoords> : VaPooledArrayStorage {
};

// Polygons live in the element pools (a model may hold millions); those of
// derived classes too.
class VaPolygon : public VaPooledElement {
public:
    int bodyId;
    int materialId;
    int numVertices;
    int flag;
    VtDArray<VaVertex> vertexArray;

    VaPolygon() : bodyId(-1), materialId(0), numVertices(0), flag(0) {}
    VaPolygon(const VaPolygon& other);
    VaPolygon& operator=(const VaPolygon& other);
    virtual ~VaPolygon() {}

    VtDArray<VaVertex>& vertices() { return vertexArray; }
    const VtDArray<VaVertex>& vertices() const { return vertexArray; }
    void setBodyId(int id) { bodyId = id; }
    void setMaterialId(int id) { materialId = id; }
    void changeBodyId(int oldId, int newId);
    void changeEffectBodyIds(int oldId, int newId);
    void setVertices(const VtArray<VaVertex>& v);
    void clear();
    virtual void reverse();
    void read(std::istream& is);
    void write(std::ostream& os) const;

    virtual void readVertex(VaVertex& v, int index, std::istream& is);
    virtual void writeTag(std::ostream& os) const;
    virtual void writeVertex(const VaVertex& v, int index, std::ostream& os) const;

protected:
    // Duplicate removal after reading; removes the pair of index i too.
    virtual void removeReadVertex(int i);
};

class VaTexturedPolygon : public VaPolygon {
public:
    VtDArray<VaTextureCoords> textureCoords;

    VaTexturedPolygon() {}
    VaTexturedPolygon(const VaPolygon& polygon, const VtArray<VaTextureCoords>& coords);
    VaTexturedPolygon(const VaTexturedPolygon& other);
    VaTexturedPolygon& operator=(const VaTexturedPolygon& other);
    ~VaTexturedPolygon() override {}

    void setTextureCoords(const VtArray<VaTextureCoords>& coords);
    void setTextureCoords(const VaTextureCoords* coords);
    void reverse() override;

    void readVertex(VaVertex& v, int index, std::istream& is) override;
    void writeTag(std::ostream& os) const override;
    void writeVertex(const VaVertex& v, int index, std::ostream& os) const override;

protected:
    void removeReadVertex(int i) override;
};

// Removes runs of equal vertices and a last vertex equal to the first (with
// their pairs when coords is given); true when anything was removed.
bool VaRemoveRepeatedVertices(VtArray<VaVertex>& vertices, VtArray<VaTextureCoords>* coords);
// Unit normal through the vertices' points; (0, 0, 0) when degenerate.
VtPoint VaVertexArrayNormal(const VtArray<VaVertex>& vertices);
bool VaPolygonEqual(const VaPolygon& a, const VaPolygon& b);
bool VaTexturedPolygonEqual(const VaTexturedPolygon& a, const VaTexturedPolygon& b);
bool VaVertexArrayEqual(const VtArray<VaVertex>& a, const VtArray<VaVertex>& b);

#endif
