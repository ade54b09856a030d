// Lights, materials and textures of the final model: an FBX light becomes a
// light record (a sub-animation of the animation description), an FBX
// surface material a model material with its colours and textures, and an
// FBX texture a model texture whose image is copied beside the model when
// the run saves. Also the per-polygon choice of FBX material and texture.
#ifndef FENWIX_CONVERTER_MATERIALSLIGHTS_H
#define FENWIX_CONVERTER_MATERIALSLIGHTS_H

#include "fbx/fbxsdk.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtStr.h"

class VaAnimData;
class VaBody;
class VaMaterial;
class VaTexture;

// Fills one light record from a light node placed at its final body, in a
// Z-up scene turned as the final model is turned (SceneUpTurn). The time
// and the scale are not used (the saving step scales the translation).
void LightToAnimData(VaAnimData& sub, FbxNode* lightNode, VaBody* body, FbxTime time,
                     const VtPoint& scale);

// Fills a model material from an FBX material and, when given and
// convertible, its texture. With report on, unusual materials are described
// on standard error.
void ConvertMaterial(VaMaterial& material, FbxSurfaceMaterial* fbxMaterial, FbxTexture* texture,
                     bool report = false);

// Fills a model texture from an FBX file texture; false when the texture has
// no file name or is of an unsupported kind (warned).
bool ConvertTexture(VaTexture& texture, FbxTexture* fbxTexture);

// The file name of a file texture; the null string for any other texture or
// an empty name.
VtStr TextureFileName(FbxTexture* texture);

// The first texture connected to the material's "DiffuseColor" property.
FbxTexture* MaterialDiffuseTexture(FbxSurfaceMaterial* material);

// The FBX material and texture of one polygon of a mesh (layer 0); null when
// none applies or an index in the file is out of range.
// badIndex (optional) is set when the file's index for the polygon lies
// outside the node's materials.
FbxSurfaceMaterial* PolygonMaterial(FbxMesh* mesh, int polygon, bool* badIndex = nullptr);
FbxTexture* PolygonTexture(FbxMesh* mesh, int polygon, bool* badIndex = nullptr);
// The three material-index warnings are given once per run; each run (and
// each test) starts again with this.
void ResetPolygonMaterialWarnings();

// The colour text "#rrggbb" of a colour, each component clamped to [0, 1].
VtStr LightColorText(double r, double g, double b);

// Name helpers: blanks to '_'; and ':', ' ', '\'' to '_' (file names).
VtStr SpaceToUnderscore(const VtStr& text);
VtStr SanitizeName(const VtStr& text);

#endif
