// The animation components' motions and final form: the identity motion of
// every component sampled over its keyed frame range, then each component's
// branch cut out of the run's final model, the body maps of that branch
// taken from the link-transformed mapping, ids compacted, and the identity
// motion converted onto the branch.
#ifndef FENWIX_CONVERTER_FINALCOMPONENTS_H
#define FENWIX_CONVERTER_FINALCOMPONENTS_H

#include "toolkit/VtList.h"

#include <iosfwd>

class AnimComponent;
class FbxScene;
class IdentityNodeMap;
class VaBody;
class VaMapping;
class VaModel;

// Samples one identity motion per component (a component without keys gets
// none unless forceMotion). outputFrameRate -1 keeps the scene's rate.
// bindPoseModel: the final model will stand in the skins' bind pose (the
// run is not -bind_zero); an unkeyed component with a skin link that stands
// away from it then gets the one-frame motion forceMotion would give, so
// that posed at rest it shows the scene's own deformed geometry (not with
// noMotion). linkNulls: links to nodes that are no joints are bound too.
// Stops at the first component that leaves an error on vtMessages; answers
// false then.
bool CreateIdentityMotions(VtList<AnimComponent>& components, FbxScene* scene, bool ignoreLights, bool noMotion,
                           bool forceMotion, bool verbose, float outputFrameRate, bool bindPoseModel, bool linkNulls);

// Gives every component its final model (its branch, moved out of
// finalModel), its final mapping (copies of linkMapping's body maps of the
// branch, locked maps for the rest, ids compacted) and, when it has an
// identity motion, the converted motion (the identity motion is deleted).
// Errors on vtMessages; answers false at the first one. With limitedDofs
// (a -limited_dofs run) a body whose kept DOFs cannot follow its motion is
// one warning, with its largest miss, instead of a failed conversion.
bool CreateFinalComponents(VtList<AnimComponent>& components, VaModel& finalModel, const VaMapping& linkMapping,
                           bool debug, bool verbose, float scale, bool limitedDofs = false);

// "model contains these bodies:" then two blanks and the name of every body
// in id order, one per line.
void PrintModelBodies(std::ostream& os, const VaModel& model);

// For the body and its subtree: every body but the reference body that has
// no map gets a locked one (tx ty tz rz ry rx, all variable 0).
void AddLockedBodyMaps(VaMapping& mapping, const VaBody* body);

// Leaves below the body (the body included) whose scene node is none of the
// node map's nodes lose their geometry and bones and leave the model; a body
// with a child left stays. True when the body itself was removed.
bool PruneUnkeyedLeaves(VaModel& model, VaBody* body, const IdentityNodeMap& nodeMap);

// Bodies renumbered 1..n in id order, their maps moved along.
void CompactBodyIds(VaModel& model, VaMapping& mapping);

// Variables renumbered 1..n in the order the body tree uses them, each
// body's translations before its rotations.
void CompactVariableIds(const VaModel& model, VaMapping& mapping);

// The first and last motion frame of a keyed range at a rate: frames count
// from 1 at time 0, the first rounded down and the last rounded up. False
// (an error on vtMessages) when the range holds more frames than a motion
// file can (vaMaxFileFrameCount) or its ends are no numbers.
bool KeyedFrameRange(double startSeconds, double stopSeconds, double rate, int& first, int& last);

#endif
