// Changing a body's motion: the motion of a source body (tree), recorded
// with a source mapping, put on a destination body (tree) of a destination
// motion over a range of frames, by copying matched variables or by fitting
// whole poses, optionally composed with a reference motion.
#ifndef FENWIX_MOTION_VABODYMOTIONCHANGE_H
#define FENWIX_MOTION_VABODYMOTIONCHANGE_H

#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"
#include "toolkit/VtList.h"

#include <map>

// One use of a system variable by a transform.
struct VaVariableUsage {
    int variableId;
    int kindAndAxis;
    float coefficient;
    int bodyId;
};

typedef std::map<int, VtList<VaVariableUsage>> VaVariableUsageTable;

void VaCollectVariableUsages(VaVariableUsageTable& table, const VaBody* body, VaConvertMotionMapping& mapping,
                             bool recurse, const VtArray<int>& transformCodes);
bool VaPairBodyTrees(std::map<int, int>& pairing, const VaBody* destination, const VaBody* source, bool recurse);
bool VaCheckChildCounts(const VaBody* a, const VaBody* b, bool recurse);
void VaMatchBodyMapVariables(VtDArray<int>& sourceIds, VtDArray<VtDArray<int>>& destinationIds,
                             const VaBody* destination, VaConvertMotionMapping& destinationMapping,
                             const VaBody* source, const VaMapping& sourceMapping, bool recurse,
                             const VtArray<int>& transformCodes);

void VaChangeBodyMotion(const VaBody* destinationBody, VaConvertMotionMapping& destinationMapping,
                        VaMotion& destinationMotion, const VaBody* sourceBody, const VaMapping& sourceMapping,
                        const VaMotion& sourceMotion, int destinationStart, int destinationEnd, int sourceStart,
                        bool withDescendants, const VaMotion* referenceMotion, int mode,
                        const VtArray<int>* transformCodes);

#endif
