// Body matching and system-variable masses: which bodies a mapping drives,
// whether two models with mappings share their driven structure (and which
// body corresponds to which, by name), and how much mass each system
// variable moves (a body's mass is its bounding-box volume).
#ifndef FENWIX_MOTION_VABODYMATCH_H
#define FENWIX_MOTION_VABODYMATCH_H

#include "motion/VaMapping.h"
#include "toolkit/VtList.h"

#include <map>

class VaBody;
class VaBodyObj;
class VaModel;

struct VaBodyMass {
    int bodyId;
    float mass;
};

bool VaHasDrivenDescendant(const VaBody* body, const VaMapping& mapping);
void VaCollectDrivenBodies(VtList<VaBody*>& out, const VaBody* body, const VaMapping& mapping);
void VaCollectDrivenBodies(VtList<VaBody*>& out, const VaModel& model, const VaMapping& mapping);

// Rest rotations (nine elements) or translations equal within 0.001: the
// forms of VaBodyObj::sameRotation and sameTranslation.
bool VaSameRotation(const VaBodyObj& a, const VaBodyObj& b);
bool VaSameTranslation(const VaBodyObj& a, const VaBodyObj& b);

int VaMatchChildren(const VaBody* a, const VaBody* b, VaConvertMotionMapping& mappingA,
                    VaConvertMotionMapping& mappingB, std::map<VtStr, VtStr>& names, int ignoreTranslation);
int VaMatchModels(const VaModel& modelA, VaConvertMotionMapping& mappingA, const VaModel& modelB,
                  VaConvertMotionMapping& mappingB, std::map<VtStr, VtStr>* names, int ignoreTranslation);

float VaAccumulateSubtreeMass(VtDArray<VaBodyMass>& masses, const VaBody* body);
// Variable ids beyond the mapping's count are skipped.
void VaComputeVariableMasses(VtArray<float>& out, const VtDArray<VaBodyMass>& masses, const VaMapping& mapping);
void VaComputeModelVariableMasses(VtArray<float>& out, VaModel& model, const VaMapping& mapping);

#endif
