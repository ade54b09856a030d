// Skin localisation: every polygon of a skinned model handed to the body that
// dominates its vertices, its vertices re-expressed in that body's frame.
#ifndef FENWIX_MOTION_VASKINLOCALIZE_H
#define FENWIX_MOTION_VASKINLOCALIZE_H

#include "toolkit/VtArray.h"

class VaBody;
class VaModel;
class VaVertex;

// The id of the body with the strictly largest positive summed weight over
// the vertices of an element of body (ties to the lowest id), or -1; *sum
// receives that sum (0 for -1). A vertex without effects adds 1 to body; a
// flex effect pulls toward body's parent, a two-body flex toward its body.
int VaHighestWeightedBody(const VtArray<VaVertex>& vertices, const VaBody* body, float* sum);
// Removes and deletes the vertex's two-body flex effects toward bodyId.
void VaRemoveFlex2EffectsToBody(VaVertex& vertex, int bodyId);
// The operation of VaModel::localizeSkin, for a model whose class does not
// declare it.
void VaLocalizeSkin(VaModel& model);

#endif
