// Triangle meshes and textured triangle meshes (records 'T' and 't').
#ifndef FENWIX_MODEL_VATMESH_H
#define FENWIX_MODEL_VATMESH_H

#include "model/VaPolygon.h"

class VaTMesh {
public:
    int bodyId;
    int materialId;
    VtDArray<VaVertex> vertexArray;
    // One per vertex, written before it; see the strip rule of the drawers.
    VtDArray<int> swapFlags;

    VaTMesh() : bodyId(-1), materialId(0) {}
    VaTMesh(const VaTMesh& other) = default;
    VaTMesh& operator=(const VaTMesh& other) = default;
    ~VaTMesh() {}

    VtDArray<VaVertex>& vertices() { return vertexArray; }
    const VtDArray<VaVertex>& vertices() const { return vertexArray; }
    int numVertices() const { return vertexArray.count(); }
    void setMaterialId(int id) { materialId = id; }
    void changeBodyId(int oldId, int newId);
    void changeEffectBodyIds(int oldId, int newId);
    // changeBodyId from the current id: flex2 effects toward it move too.
    void setBodyId(int newId) { changeBodyId(bodyId, newId); }
    // Sets the vertex count; new vertices are at the origin with flag 0.
    void setNumVertices(int n);
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

class VaTexturedTMesh : public VaTMesh {
public:
    // One pair per vertex, owned; null when the mesh has none.
    VaTextureCoords* textureCoords;

    VaTexturedTMesh() : textureCoords(nullptr) {}
    VaTexturedTMesh(const VaTexturedTMesh& other);
    VaTexturedTMesh& operator=(const VaTexturedTMesh& other);
    ~VaTexturedTMesh();

    void setTextureCoords(const VtArray<VaTextureCoords>& coords);
    void setTextureCoords(const VaTextureCoords* coords);
    void read(std::istream& is);
    void write(std::ostream& os) const;

private:
    void releaseCoords();
};

bool VaTMeshEqual(const VaTMesh& a, const VaTMesh& b);
bool VaTexturedTMeshEqual(const VaTexturedTMesh& a, const VaTexturedTMesh& b);

#endif
