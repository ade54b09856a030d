// Motion conversion: a motion recorded for one model and mapping re-expressed
// for another, so that every destination body takes, frame by frame, the
// global pose of the source body with the same name (translations times a
// scale factor). Also conversion between two mappings of the same bodies,
// resampling to another frame rate and the test whether a body moves.
#ifndef FENWIX_MOTION_VACONVERTMOTION_H
#define FENWIX_MOTION_VACONVERTMOTION_H

#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"

#include <vector>

class VaModel;

// Global coordinate systems of a body tree in depth-first pre-order, with
// each visited body's position by id (-1 for bodies not visited).
class VaGlobalPoseTable {
public:
    explicit VaGlobalPoseTable(int bodyCount);

    // The body's transformation times its parent's entry.
    VtCoordSystem composeWithParent(const VaBody* body) const;
    void addRestPoses(const VaBody* body);
    void addFramePoses(const VaBody* body, const VtDArray<const VaUnlockedBodyMap*>& mapsById, const VaFrame& frame);
    // Null for a body not in the table.
    const VtCoordSystem* pose(int bodyId) const;

    VtDArray<VtCoordSystem> poses;
    VtDArray<int> positions;
};

// The largest misses of one destination body's fits over a conversion,
// each with the id of the frame it happened in. A miss within its tolerance
// is not a miss: an error stays 0 (and its frame 0) while every fit reached
// that part of the pose.
struct VaFitShortfall {
    int bodyId = 0;
    VtStr bodyName;
    float rotationError = 0.0f;  // radians
    int rotationFrameId = 0;
    float translationError = 0.0f;  // model length units
    int translationFrameId = 0;
};
typedef std::vector<VaFitShortfall> VaFitShortfalls;

// Errors and warnings on vtMessages; the caller tests the top record. The
// frames converted before an error stay in destination.
//
// With shortfalls (and options.verifyFit), a fit that misses its wanted
// pose by more than the tolerances is not reported on vtMessages and does
// not stop the conversion: the body's largest misses are collected in
// shortfalls instead, one entry per body in the order the bodies first
// missed, so that the caller can say once per body how far off it is. The
// miss is measured between the local pose wanted and the one reached.
void VaConvertMotion(VaMotion& destination, const VaModel& sourceModel, VaConvertMotionMapping& sourceMapping,
                     const VaMotion& sourceMotion, const VaModel& destinationModel,
                     VaConvertMotionMapping& destinationMapping, float scale, bool useRestOrientations,
                     bool onlyMovingBodies, VaConvertMotionOptions options, bool tolerateMissingBodies,
                     VaFitShortfalls* shortfalls = nullptr);

// The same, the source motion's frames taken over instead of copied: each
// source frame, once converted, takes the converted values (its id, tags,
// timecode and fraction stay) and goes to the destination, so that a long
// motion is not held twice. The source is left without frames: after an
// error those not converted are deleted. Its tags and number of variables
// stay.
void VaConvertMotionTakingFrames(VaMotion& destination, const VaModel& sourceModel,
                                 VaConvertMotionMapping& sourceMapping, VaMotion& sourceMotion,
                                 const VaModel& destinationModel, VaConvertMotionMapping& destinationMapping,
                                 float scale, bool useRestOrientations, bool onlyMovingBodies,
                                 VaConvertMotionOptions options, bool tolerateMissingBodies,
                                 VaFitShortfalls* shortfalls = nullptr);

// Whether any variable of the body's map differs between the first frame
// and a later one.
bool VaBodyHasMotion(int bodyId, const VaMapping& mapping, const VaMotion& motion);

void VaConvertMotionBetweenMappings(VaMotion& destination, const VaMotion& source,
                                    VaConvertMotionMapping& sourceMapping,
                                    VaConvertMotionMapping& destinationMapping);

// Frame n of destination is the source frame trunc(n * source / destination
// rate + 0.5); missing source frames leave gaps. Non-positive rates or an
// empty source add nothing (an error for the rates).
void VaResampleMotion(VaMotion& destination, const VaMotion& source, float destinationRate, float sourceRate);

#endif
