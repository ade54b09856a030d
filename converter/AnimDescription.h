// The animation description tree of a conversion (one sub-animation per
// component, nested as the components' root nodes are in the scene) and the
// saving of every file: the textures copied into the model's "media"
// folder, the models, mappings and motions, the camera motions and the
// ".anm" file.
#ifndef FENWIX_CONVERTER_ANIMDESCRIPTION_H
#define FENWIX_CONVERTER_ANIMDESCRIPTION_H

#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <map>

class AnimComponent;
class FbxNode;
class FbxScene;
class VaAnimData;
class VaModel;

// The marker stored in the texture copy table for an image that could not
// be read.
extern const char* const kTextureNotAccessible;  // "can't access file"

// Run-wide: source image path -> the path of its copy, or the marker. An
// empty value (entered when a texture is converted) means "not copied yet".
std::map<VtStr, VtStr>& textureCopyTable();

// Builds the tree below top. Errors on vtMessages; false when one is left.
bool BuildAnimData(VaAnimData& top, FbxScene* scene, bool singleAnim, VtList<AnimComponent>& components,
                   const VtStr& fbxFile);

// The description of the first component whose root nodes include node;
// null when there is none or it has no description yet.
VaAnimData* AnimDataOfRootNode(FbxNode* node, VtList<AnimComponent>& components);

// Saves every file: per component (in list order) the texture copies, model,
// mapping and motion (none with bake), then the light positions are scaled,
// the cameras exported (unless noMotion or bake) and the animation
// description written to animOutputFile (null: AnimFileName()).
// cameraTcSibling is null when not given, outputFrameRate -1 when not
// given. Errors on vtMessages; the first failure ends the saving (false).
// Every file is written under a temporary name beside its final one and
// renamed into place only once complete.
bool SaveOutputs(FbxScene* scene, VtList<AnimComponent>& components, VaAnimData& top, const VtStr& animOutputFile,
                 bool bake, int bakeFrame, float scale, float outputFrameRate, bool cameraTcFromVcam,
                 const VtStr& cameraTcSibling, bool noMotion, const VtStr& bodyNamePrefix, bool verbose);

// Copies the model's texture images into mediaDirectory (once per image for
// the whole run) and points the textures at the copies; textures whose
// image cannot be read or copied are removed (with a warning). False only
// for an error left on vtMessages.
bool CopyTextureImages(VaModel& model, const VtStr& mediaDirectory, bool verbose);

// Where the copy of an image goes: below mediaDirectory, the part of the
// path after its ".fbm" folder (subfolders kept), else its base name; each
// component made fit for a file name and never leaving mediaDirectory.
VtStr MediaFilePath(const VtStr& source, const VtStr& mediaDirectory);

// TRANSLATION times the factor for every direct sub-animation with a
// "LIGHT" entry.
void ScaleLightPositions(VaAnimData& top, float scale);

#endif
