// Identity bodies and animation components: the FBX node tree turned into
// one or more components, each with a model of identity bodies (one body
// per node, at the origin, drawn as a unit box), a mapping that gives every
// body six system variables, and the node map from body to node. A
// component starts at each node that begins an animated hierarchy; one more
// (the whole-scene component, appended last) holds everything else.
#ifndef FENWIX_CONVERTER_IDENTITYBODIES_H
#define FENWIX_CONVERTER_IDENTITYBODIES_H

#include "converter/AnimComponent.h"
#include "fbx/fbxsdk.h"
#include "toolkit/VtList.h"

#include <iosfwd>
#include <memory>

class VaMapping;
class VaModel;

// ---- identity bodies -------------------------------------------------------

// A new model with the reference body and the default material of id 1.
std::unique_ptr<VaModel> NewIdentityModel();

// Whether -ignore_lights leaves the node out of the models, with everything
// below it: a light with no mesh below it. A light that carries a mesh (a
// bulb parented to its lamp) keeps a plain body, so that the mesh keeps its
// place and motion; only the light itself is not transferred.
bool IsIgnoredLight(FbxNode* node, bool ignoreLights);

// Builds every component into the list (inner components first, the
// whole-scene component last). False with an error pending (a duplicate
// name, non-uniform parent scaling with RSrs inheritance unless ignored,
// an unsupported rotation order).
bool BuildIdentityBodies(VtList<AnimComponent>& components, FbxScene* scene, bool ignoreLights,
                         bool ignoreParentScalingErrors, bool singleAnim);

// One mapping per component (allTranslations: every body gets its three
// translation variables; the driver passes true).
bool BuildIdentityMappings(VtList<AnimComponent>& components, bool ignoreLights,
                           bool allTranslations);
// The mapping of one component: per node-map entry, tx ty tz (or locked)
// then rx ry rz get the next ids; transforms in the order tx ty tz rz ry rx.
void IdentityMapping(VaMapping& mapping, const VaModel& model, const IdentityNodeMap& nodeMap,
                     bool allTranslations);

// The nodes of the identity model's top bodies, in child order; a top body
// without entry is skipped with a line on standard error.
VtList<FbxNode*> ModelRootNodes(const AnimComponent& component);
bool IsModelRootNode(const AnimComponent& component, FbxNode* node);
// Diagnostics: the identity body of a node, found by searching the identity
// model's body tree from the reference body (parents first), or null.
VaBody* FindIdentityBody(const AnimComponent& component, const FbxNode* node);
// Diagnostics: "model root nodes:" and the quoted names.
void PrintModelRootNodes(std::ostream& os, const AnimComponent& component);
void PrintAllModelRootNodes(std::ostream& os, const VtList<AnimComponent>& components);

// Diagnostics: per component "IBM Anim <n>:" on standard error, then its
// identity model, mapping and motion saved as ibm_<n>.mdl/.dof/.vmo in the
// current directory. Stops at the first error.
void DumpIdentityComponents(const VtList<AnimComponent>& components);

// Frees the identity models and mappings of the components (the records do
// not own them) and clears the pointers. For the driver at the end of a run.
void ReleaseIdentityObjects(VtList<AnimComponent>& components);

#endif
