// System-variable assignment: a motion carried from one model to another
// with the same body ids but other rest transforms, under a fresh uniform
// mapping (tx ty tz, then rz ry rx per moving body, numbered body by body).
#ifndef FENWIX_MOTION_VASYSVARASSIGN_H
#define FENWIX_MOTION_VASYSVARASSIGN_H

#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"

class VaModel;

// Slot t-1 gets the map's transform of type code t when a variable drives
// it, else null; a null map gives six nulls.
void VaCollectDrivenTransforms(VaUnlockedTransform* out[6], const VaUnlockedBodyMap* map);

// A source body that the target model lacks is skipped with an error.
void VaAssignSystemVariables(VaMapping& outMapping, VaMotion& outMotion, const VaModel& sourceModel,
                             const VaModel& targetModel, const VaMapping& sourceMapping, const VaMotion& sourceMotion);

#endif
