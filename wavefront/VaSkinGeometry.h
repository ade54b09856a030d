// Building a body's keyword-model geometry from Wavefront records: the
// per-body build state, faces, sampled B-spline surfaces and curves, and the
// resolution of material names into model materials.
#ifndef FENWIX_WAVEFRONT_VASKINGEOMETRY_H
#define FENWIX_WAVEFRONT_VASKINGEOMETRY_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaModelData.h"
#include "toolkit/VtStr.h"
#include "wavefront/VaWFMaterialLib.h"
#include "wavefront/VaWFObject.h"

#include <map>
#include <utility>
#include <vector>

class VaModel;
class VaMaterial;

// One receiving body's geometry while Wavefront records are added to it.
// The lists start as copies of what the body's geometry already holds; the
// model data sees them when writeBack runs.
class VaSkinGeometryBuilder {
public:
    VaSkinGeometryBuilder(const VtStr& bodyName, VaModelData& data);

    // The geometry's group for that material, created on first use (the
    // geometry too).
    VaMDMaterialGroup* materialGroup(const VtStr& materialName);
    // 1-based number of a new vertex.
    int appendVertex(const VtPoint& p);
    // 1-based number of the texture pair, shared by equal pairs.
    int textureNumber(float s, float t);
    // Vertex set "<body>_vertices" and the texture coordinates become the
    // builder's lists (only when either is not empty).
    void writeBack();

    VaMDGeometry* geometry;
    VtStr bodyName;
    VaModelData* data;
    std::map<VtStr, VaMDMaterialGroup*> groups;
    std::vector<VtPoint> vertices;
    std::vector<VaTextureCoords> textureCoords;
    std::map<int, int> vertexMap;                     // Wavefront index -> vertex number
    std::map<std::pair<float, float>, int> textureMap; // (s, t) -> texture number
};

struct VaSkinPlacement {
    VaSkinGeometryBuilder* builder;
    bool bodyLocal;
    float scale;
    VtCoordSystem worldToBody;  // identity unless bodyLocal
};

// Material names of a skin as model material ids; every material it makes
// goes to the model and, as keyword material, to the data.
class VaSkinMaterialResolver {
public:
    VaSkinMaterialResolver(VaModel& m, VaModelData& d) : model(&m), data(&d) {}

    int materialId(const VaWFObjectWithMaterials& doc, const VtStr& name, bool* created = nullptr);
    int defaultMaterialId(bool* created = nullptr);

    VaModel* model;
    VaModelData* data;
};

// One face into the placement's body; false when nothing was added.
bool VaSkinAddFace(VaModel& model, const VaSkinPlacement& placement, const VaWFObjectWithMaterials& doc,
                   const VaWFElement& face, bool removeDuplicates, bool report);
// 800 triangles of a B-spline surface sampled at 20 steps per direction.
bool VaSkinAddSurface(VaModel& model, const VaSkinPlacement& placement, const VaWFObjectWithMaterials& doc,
                      const VaWFSurface& surface);
// 20 line segments of a B-spline curve (trimming curves, curv2, are not geometry).
bool VaSkinAddCurve(VaModel& model, const VaSkinPlacement& placement, const VaWFObjectWithMaterials& doc,
                    const VaWFCurve& curve);

struct VaSkinSampleTriangleRecord {
    VaSkinGeometryBuilder* builder;
    VtStr materialName;
    std::vector<int>* cache;  // per sample: -1, or its vertex number
};
void VaSkinAddSampleTriangle(int a, int b, int c, const VtDArray<VtPoint>& points, VaSkinSampleTriangleRecord& record);

VaMDVertices* VaModelDataFindVertices(const VtStr& name, VaModelData& data);
VaMDGeometry* VaModelDataAddGeometry(const VtStr& bodyName, VaModelData& data);

// ---------------------------------------------------------------- materials

// Fills a fresh material from a Wavefront one: diffuse, specular, ambient,
// alpha, shininess, and one texture (map_Kd, else refl as reflection map).
void VaWFMaterialToMaterial(VaMaterial& out, const VaWFMaterial& in, int id, const VtStr& directory);
// A map name from a library: backslashes taken as separators, directory
// variables expanded, then made absolute under the library's directory when
// relative.
VtStr VaResolveWFMapPath(const VtStr& name, const VtStr& directory);
// A warning for each texture file of a material just made from a library
// that does not exist, unless a material the target already has names the
// same file (it was reported when that one was made).
void VaWFWarnMissingTextures(const VaMaterial& made, const VaModel& model);
void VaWFWarnMissingTextures(const VaMaterial& made, const VaModelData& data);
// The names libraries lacked since the last report (program-wide).
VtDArray<VtStr>& VaWFMissingMaterials();
void VaWFSetMissingMaterialReportOff(bool off);

#endif
