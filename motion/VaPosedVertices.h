// Posed vertices: a model's vertices moved out of their bodies' frames into
// the global frame of the rest pose, or of the pose at one frame of a motion
// with the flex effects blending each vertex toward its parent's or another
// body's motion.
#ifndef FENWIX_MOTION_VAPOSEDVERTICES_H
#define FENWIX_MOTION_VAPOSEDVERTICES_H

#include "geometry/VtCoordSystem.h"
#include "toolkit/VtArray.h"

class VaFrame;
class VaMapping;
class VaModel;

// Global transforms by body id; slots a walk does not reach stay unset.
class VaBodyGlobalTransforms {
public:
    explicit VaBodyGlobalTransforms(int count);

    void computeSubtree(const VaModel& model, int bodyIndex);
    void computePosedSubtree(const VaModel& model, const VaMapping& mapping, const VaFrame& frame, int bodyIndex);
    // Null for an id outside the array or a slot never set.
    const VtCoordSystem* slot(int bodyId) const;

    VtDArray<VtCoordSystem> slots;
    VtDArray<char> isSet;

private:
    void store(int bodyId, const VtCoordSystem& cs);
};

// (p - translation) times the transposed rotation: the inverse of a rigid m.
void VaUntransformRigid(VtPoint& p, const VtCoordSystem& m);

// The operation of VaModel::poseVertices: mapping null gives the rest pose.
void VaPoseVertices(VaModel& model, const VaMapping* mapping, const VaFrame& frame);

#endif
