// A model's geometry as a Wavefront document with its material library:
// one group per body and per material, polygons, textured polygons and the
// triangles of triangle meshes as faces at their world positions (each
// body's transform and its ancestors' applied), equal positions written once.
#ifndef FENWIX_WAVEFRONT_VAMODELTOWF_H
#define FENWIX_WAVEFRONT_VAMODELTOWF_H

#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "wavefront/VaWFMaterialLib.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

class VaModel;
class VaBody;
class VaMaterial;
class VaVertex;
class VaTextureCoords;

// Exact float triples to 1-based Wavefront indices.
class VaWFIndexMap {
public:
    // The vertex of this (unscaled) world position; new ones are stored scaled.
    int vertexIndex(VaWFObject& doc, const VtPoint& v, float scale);
    // The texture vertex (s, t, 0), never scaled.
    int textureIndex(VaWFObject& doc, const VaTextureCoords& t);

private:
    std::map<std::tuple<float, float, float>, int> indices;
};

// Exports the body at bodyIndex with its subtree when it names a body
// (index above 0), else every child of the reference body with its subtree.
void VaModelToWFObject(VaWFObjectWithMaterials& target, const VaModel& model, int bodyIndex, float scale);
void VaBodyToWFElements(const VaModel& model, const VaBody& body, VaWFIndexMap& vertexMap, VaWFIndexMap& textureMap,
                        const VtArray<VaWFGroup*>& materialGroups, VaWFObjectWithMaterials& doc, float scale);
// "X_material" becomes "X" unless a group X exists already.
void VaRenameWFMaterialGroups(VaWFObject& doc, const VtList<VaMaterial*>& materials);
// One library material per material group (in material order), named as
// the faces' usemtl names it.
void VaAddWFMaterials(VaWFMaterialLib& lib, const std::vector<std::pair<VaWFGroup*, const VaMaterial*>>& groupMaterials);

#endif
