// Motion conversion between models and mappings; see VaConvertMotion.h.
#include "motion/VaConvertMotion.h"

#include "model/VaModel.h"
#include "motion/VaFrameWorkers.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTagValueList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

// --- VaGlobalPoseTable ------------------------------------------------------------

VaGlobalPoseTable::VaGlobalPoseTable(int bodyCount) : positions(bodyCount > 0 ? bodyCount : 0, -1) {}

VtCoordSystem VaGlobalPoseTable::composeWithParent(const VaBody* body) const
{
    VtCoordSystem cs = body->transform;
    const VaBody* parent = body->parent();
    const VtCoordSystem* parentPose = parent ? pose(parent->id()) : nullptr;
    if (parentPose) VtCoordSystemMultiplyAffine(cs, *parentPose);
    return cs;
}

const VtCoordSystem* VaGlobalPoseTable::pose(int bodyId) const
{
    if (bodyId < 0 || bodyId >= positions.count() || positions[bodyId] < 0) return nullptr;
    return &poses[positions[bodyId]];
}

void VaGlobalPoseTable::addRestPoses(const VaBody* body)
{
    if (!body) return;
    poses.append(composeWithParent(body));
    if (body->id() >= 0 && body->id() < positions.count()) positions[body->id()] = poses.count() - 1;
    for (int i = 0; i < body->numChildren(); ++i) addRestPoses(body->childBody(i));
}

void VaGlobalPoseTable::addFramePoses(const VaBody* body, const VtDArray<const VaUnlockedBodyMap*>& mapsById,
                                      const VaFrame& frame)
{
    if (!body) return;
    VtCoordSystem composed = composeWithParent(body);
    int id = body->id();
    const VaUnlockedBodyMap* map = (id >= 0 && id < mapsById.count()) ? mapsById[id] : nullptr;
    if (map) {
        VtCoordSystem local = VaComputeLocalCoordSystem(frame, map);
        VtCoordSystemMultiplyAffine(local, composed);
        poses.append(local);
    } else {
        poses.append(composed);
    }
    if (id >= 0 && id < positions.count()) positions[id] = poses.count() - 1;
    for (int i = 0; i < body->numChildren(); ++i) addFramePoses(body->childBody(i), mapsById, frame);
}

// --- VaBodyHasMotion ---------------------------------------------------------------

bool VaBodyHasMotion(int bodyId, const VaMapping& mapping, const VaMotion& motion)
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map || motion.numFrames() == 0) return false;
    VtDArray<int> ids;
    map->variableIds(ids);
    const VaFrame* first = motion.frameAt(0);
    for (int k = 0; k < ids.count(); ++k) {
        int id = ids[k];
        if (id < 1) continue;
        for (int f = 1; f < motion.numFrames(); ++f) {
            const VaFrame* other = motion.frameAt(f);
            bool inFirst = id <= first->numVariables(), inOther = id <= other->numVariables();
            if (inFirst != inOther) return true;
            if (inFirst && !(first->value(id) == other->value(id))) return true;
        }
    }
    return false;
}

// --- VaConvertMotion ---------------------------------------------------------------

namespace {

struct ConversionTargets {
    VtDArray<const VaBody*> sourceByTargetId;
    VtDArray<VaUnlockedBodyMap*> targetBodyMaps;
    const VaHeldVariables* held;
    VaGlobalPoseTable targetRestPoses;

    explicit ConversionTargets(int count)
        : sourceByTargetId(count, nullptr), targetBodyMaps(count, nullptr), held(nullptr), targetRestPoses(count)
    {
    }
};

VtStr text(const std::string& s) { return VtStr(s.c_str()); }

bool bodyIsMapped(const VaMapping& mapping, const VaBody* body) { return mapping.bodyMap(body->id()) != nullptr; }

// Phase 1: every source body map must name a source body that the
// destination has (by name) and maps. False after pushing an error.
bool checkBodies(const VaModel& sourceModel, const VaMapping& sourceMapping, const VaMotion& sourceMotion,
                 const VaModel& destinationModel, const VaMapping& destinationMapping, float scale,
                 bool useRestOrientations, bool onlyMovingBodies, const VaConvertMotionOptions& options,
                 bool tolerateMissingBodies)
{
    const VtDArray<VaUnlockedBodyMap*>& maps = sourceMapping.bodyMaps();
    for (int i = 0; i < maps.count(); ++i) {
        int id = maps[i]->bodyId();
        if (id >= sourceModel.bodies().count()) {
            VtGlobalErrorF("The source dof specifies a body id (%d) that doesn't exist in the source model.", id);
            return false;
        }
        const VaBody* source = sourceModel.body(id);
        if (!source) continue;
        const VaBody* target = destinationModel.findBodyByName(source->name().c_str());
        bool moving = !onlyMovingBodies || VaBodyHasMotion(id, sourceMapping, sourceMotion);
        std::string name = source->name().c_str();
        if (!target) {
            if (!moving) continue;
            std::string message = "Body " + name +
                                  (onlyMovingBodies ? " has motion in the source " : " exists in the source ") +
                                  "but does not exist in the target.";
            if (tolerateMissingBodies) {
                VtGlobalWarning(text(message));
                continue;
            }
            VtGlobalError(text(message));
            return false;
        }
        if (!bodyIsMapped(destinationMapping, target) && moving) {
            std::string message = "Body " + name +
                                  (onlyMovingBodies ? " has motion in the source " : " is mapped in the source ") +
                                  "but is not mapped in the target.";
            VtGlobalError(text(message));
            return false;
        }
        if (!useRestOrientations) continue;
        VtPoint s = VtCoordSystemTranslation(VaComputeGlobalCoordSystem(source));
        s = VtPoint(s.x * scale, s.y * scale, s.z * scale);
        VtPoint d = VtCoordSystemTranslation(VaComputeGlobalCoordSystem(target));
        float dx = s.x - d.x, dy = s.y - d.y, dz = s.z - d.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > options.translationTolerance) {
            std::ostringstream os;
            os << "The source body has a global position of " << s << ", but the target body has a global position of "
               << d << "\n";
            VtGlobalError(text(os.str()));
            VtGlobalError(
                text("The origin of body " + name + " is not in the same position in the source and target models."));
            return false;
        }
    }
    return true;
}

// Phase 2: destination bodies matched by name, their writable maps and rest
// poses. False after pushing an error for a map naming no destination slot.
bool buildTargets(ConversionTargets& targets, const VaModel& sourceModel, const VaModel& destinationModel,
                  VaConvertMotionMapping& destinationMapping)
{
    int count = destinationModel.bodies().count();
    for (int i = 0; i < count; ++i) {
        const VaBody* target = destinationModel.body(i);
        if (target) targets.sourceByTargetId[i] = sourceModel.findBodyByName(target->name().c_str());
    }
    const VtDArray<VaUnlockedBodyMap*>& maps = destinationMapping.bodyMaps();
    for (int i = 0; i < maps.count(); ++i) {
        int id = maps[i]->bodyId();
        if (id < 0 || id >= count) {
            VtGlobalErrorF("The target dof specifies a body id (%d) that doesn't exist in the target model.",
                                  id);
            return false;
        }
        targets.targetBodyMaps[id] = maps[i];
    }
    targets.held = &destinationMapping.heldVariables;
    targets.targetRestPoses.addRestPoses(destinationModel.body(0));
    return true;
}

void dropStillLeaves(ConversionTargets& targets, const VaModel& destinationModel, const VaMapping& sourceMapping,
                     const VaMotion& sourceMotion)
{
    for (int i = 0; i < targets.targetBodyMaps.count(); ++i) {
        const VaBody* target = destinationModel.body(i);
        const VaBody* source = targets.sourceByTargetId[i];
        if (!targets.targetBodyMaps[i] || !target || target->numChildren() != 0 || !source) continue;
        if (!VaBodyHasMotion(source->id(), sourceMapping, sourceMotion)) targets.targetBodyMaps[i] = nullptr;
    }
}

// How far the reached local pose is from the wanted one: the angle of the
// rotation between them and the distance between their origins.
void poseMiss(const VtCoordSystem& wanted, const VtCoordSystem& reached, float& rotation, float& translation)
{
    VtMatrix3 w(wanted), r(reached), rT, diff;
    VtMatrix3Transpose(rT, r);
    VtMatrix3Multiply(diff, w, rT);
    VtPoint v;
    VtMatrix3ToRotationVector(diff, v);
    rotation = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float dx = wanted.m[3][0] - reached.m[3][0], dy = wanted.m[3][1] - reached.m[3][1],
          dz = wanted.m[3][2] - reached.m[3][2];
    translation = std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The source bodies in the order the frame table visits them (depth first
// from body 0), each with the entry of its parent's pose (-1: none) and its
// map, worked out once: every frame then fills the same entries with the
// same products as VaGlobalPoseTable::addFramePoses.
class SourceWalk {
public:
    SourceWalk(const VaBody* root, const VtDArray<const VaUnlockedBodyMap*>& mapsById, int bodyCount)
        : entries(size_t(bodyCount > 0 ? bodyCount : 0), -1)
    {
        add(root, mapsById);
    }

    size_t size() const { return steps.size(); }
    // The entry of a body's pose after the walk, -1 for a body not in it.
    int entryOf(int bodyId) const
    {
        return bodyId < 0 || size_t(bodyId) >= entries.size() ? -1 : entries[size_t(bodyId)];
    }
    // The global poses of the frame, one per entry (poses has size()).
    void run(const VaFrame& frame, std::vector<VtCoordSystem>& poses) const
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            VtCoordSystem composed = step.composedFixed ? step.composed : step.body->transform;
            if (!step.composedFixed && step.parentEntry >= 0)
                VtCoordSystemMultiplyAffine(composed, poses[size_t(step.parentEntry)]);
            if (step.map) {
                VtCoordSystem local = VaComputeLocalCoordSystem(frame, step.map);
                VtCoordSystemMultiplyAffine(local, composed);
                poses[i] = local;
            } else {
                poses[i] = composed;
            }
        }
    }

private:
    struct Step {
        const VaBody* body;
        int parentEntry;
        const VaUnlockedBodyMap* map;
        // The body's transform composed with its parent's pose, the same in
        // every frame where no body on the way up to the root is mapped:
        // worked out once then, by the same product.
        bool composedFixed;
        VtCoordSystem composed;
    };

    void add(const VaBody* body, const VtDArray<const VaUnlockedBodyMap*>& mapsById)
    {
        if (!body) return;
        const VaBody* parent = body->parent();
        int id = body->id();
        const VaUnlockedBodyMap* map = (id >= 0 && id < mapsById.count()) ? mapsById[id] : nullptr;
        Step step{body, parent ? entryOf(parent->id()) : -1, map, false, body->transform};
        const Step* above = step.parentEntry >= 0 ? &steps[size_t(step.parentEntry)] : nullptr;
        step.composedFixed = !above || (above->composedFixed && !above->map);
        if (above && step.composedFixed) VtCoordSystemMultiplyAffine(step.composed, above->composed);
        steps.push_back(step);
        if (id >= 0 && size_t(id) < entries.size()) entries[size_t(id)] = int(steps.size()) - 1;
        for (int i = 0; i < body->numChildren(); ++i) add(body->childBody(i), mapsById);
    }

    std::vector<Step> steps;
    std::vector<int> entries;  // by body id
};

// What the fit of one destination body takes from the source in every frame.
struct TargetFit {
    const VaBody* source = nullptr;
    VaUnlockedBodyMap* map = nullptr;
    int sourceEntry = -1;  // of the source body's pose in the walk; -1: not posed, not fitted
    // Takes the source's rest orientation to the destination's; the
    // identity without rest orientations.
    VtCoordSystem restTurn{1.0f};
    // Where no body above is mapped, the parent pose q is the same in every
    // frame, and so are what the fit takes from it and, for a body without
    // map, the pose it hands its children: worked out once then, by the
    // same products.
    bool parentFixed = false;
    VtCoordSystem dqInverse{1.0f};  // of the body's transform times q
    VtCoordSystem pose{1.0f};       // handed to the children (no map)
};

// A fit that missed its pose in a frame, for the shortfalls.
struct FitMiss {
    const VaBody* body;
    float rotation;
    float translation;
    bool rotationMissed;
    bool translationMissed;
};

// One frame's conversion: its values, its misses, and whether the silent
// walk got through (a frame it did not is done again, loudly, in order).
struct ConvertedFrame {
    std::unique_ptr<VaFrame> frame;
    std::vector<FitMiss> misses;
    bool silent = false;
    int id = 0;  // the source frame's, noted by the thread that read it
};

class FrameConversion {
public:
    FrameConversion(const SourceWalk& walk, const ConversionTargets& targets, const VaGlobalPoseTable& sourceRest,
                    float scale, bool useRestOrientations, const VaConvertMotionOptions& options, bool collectMisses,
                    const VaBody* root)
        : walk(walk), held(targets.held), scale(scale), options(options), collectMisses(collectMisses),
          fits(size_t(targets.targetBodyMaps.count()))
    {
        for (size_t id = 0; id < fits.size(); ++id) {
            TargetFit& fit = fits[id];
            fit.source = targets.sourceByTargetId[int(id)];
            fit.map = targets.targetBodyMaps[int(id)];
            if (!fit.source || !fit.map) continue;
            fit.sourceEntry = walk.entryOf(fit.source->id());
            const VtCoordSystem* sourceRestPose = sourceRest.pose(fit.source->id());
            const VtCoordSystem* targetRestPose = targets.targetRestPoses.pose(int(id));
            if (useRestOrientations && sourceRestPose && targetRestPose) {
                VtCoordSystem m, targetInverse;
                VtCoordSystemInvertRigid(targetInverse, *targetRestPose);
                VtCoordSystemMultiply(m, *sourceRestPose, targetInverse);
                for (int c = 0; c < 3; ++c) m.m[3][c] = 0.0f;
                VtCoordSystemInvertRigid(fit.restTurn, m);
            }
        }
        if (root) fixParentPoses(root, VtCoordSystem(1.0f));
    }

    // Fits the destination tree from root into out.frame (whose values are
    // set up). Silent: nothing is said, and false comes at the first fit
    // the loud walk would report. Loud: messages as they come, and false
    // when an error ends the frame.
    bool fit(ConvertedFrame& out, const VaFrame& source, const VaBody* root, std::vector<VtCoordSystem>& poses,
             bool loud) const
    {
        walk.run(source, poses);
        out.misses.clear();
        return fitTree(out, root, VtCoordSystem(1.0f), true, poses, loud);
    }

private:
    // The inverse of d's transform times q, the pose d takes from q.
    static void inverseOfPlaced(VtCoordSystem& dqInverse, const VaBody* d, const VtCoordSystem& q)
    {
        VtCoordSystem dq;
        VtCoordSystemMultiply(dq, d->transform, q);
        VtCoordSystemInvertRigid(dqInverse, dq);
    }

    // The pose a body without map hands its children from its parent pose.
    static VtCoordSystem unmappedPose(const VaBody* d, const VtCoordSystem& q)
    {
        VtCoordSystem pose(1.0f);
        VtCoordSystemMultiplyAffine(pose, d->transform);
        VtCoordSystemMultiplyAffine(pose, q);
        return pose;
    }

    // Marks the bodies under root whose parent pose q is the same in every
    // frame, with what their fits take from it.
    void fixParentPoses(const VaBody* d, const VtCoordSystem& q)
    {
        int id = d->id();
        if (id < 0 || size_t(id) >= fits.size()) return;
        TargetFit& fit = fits[size_t(id)];
        if (fit.parentFixed) {
            // Two bodies of one id: neither takes its fit from here.
            fit.parentFixed = false;
            return;
        }
        fit.parentFixed = true;
        inverseOfPlaced(fit.dqInverse, d, q);
        if (fit.map) return;
        fit.pose = unmappedPose(d, q);
        for (int i = 0; i < d->numChildren(); ++i) fixParentPoses(d->childBody(i), fit.pose);
    }

    // Wanted local pose of destination body d with parent pose q.
    void wantedLocalPose(VtCoordSystem& local, const TargetFit& fit, const VaBody* d, const VtCoordSystem& q,
                         bool qFixed, const std::vector<VtCoordSystem>& poses) const
    {
        VtCoordSystem g = poses[size_t(fit.sourceEntry)];
        for (int c = 0; c < 3; ++c) g.m[3][c] *= scale;
        VtCoordSystem dqInverse;
        if (qFixed) dqInverse = fit.dqInverse;
        else inverseOfPlaced(dqInverse, d, q);
        VtCoordSystemMultiply(local, fit.restTurn, g);
        VtCoordSystemMultiply(local, local, dqInverse);
    }

    // Fits without reports of its own, then notes a miss beyond the
    // tolerances.
    void fitAndNoteMiss(const VtCoordSystem& local, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                        const VaBody* d, std::vector<FitMiss>& misses) const
    {
        VaConvertMotionOptions quiet = options;
        quiet.verifyFit = false;
        VaFitBodyToCoordSystem(local, frame, wrapper, nullptr, quiet, options.translationTolerance);
        if (!options.verifyFit) return;
        float rotation = 0.0f, translation = 0.0f;
        poseMiss(local, VaComputeLocalCoordSystem(frame, wrapper.map), rotation, translation);
        bool rotationMissed = rotation > options.rotationTolerance;
        bool translationMissed = translation > options.translationTolerance;
        if (rotationMissed || translationMissed)
            misses.push_back(FitMiss{d, rotation, translation, rotationMissed, translationMissed});
    }

    // qFixed: q is the same in every frame (no body above d is mapped).
    bool fitTree(ConvertedFrame& out, const VaBody* d, const VtCoordSystem& q, bool qFixed,
                 const std::vector<VtCoordSystem>& poses, bool loud) const
    {
        int id = d->id();
        const TargetFit* fit = id >= 0 && size_t(id) < fits.size() ? &fits[size_t(id)] : nullptr;
        VaUnlockedBodyMap* map = fit ? fit->map : nullptr;
        qFixed = qFixed && fit && fit->parentFixed;
        if (map && fit->source && fit->sourceEntry >= 0) {
            VtCoordSystem local;
            wantedLocalPose(local, *fit, d, q, qFixed, poses);
            VaWritableBodyMapWrapper wrapper(map, held);
            if (collectMisses) {
                fitAndNoteMiss(local, *out.frame, wrapper, d, out.misses);
            } else if (!loud) {
                if (!VaFitBodyToCoordSystemSilently(local, *out.frame, wrapper, nullptr, options,
                                                    options.translationTolerance))
                    return false;
            } else if (!VaFitBodyToCoordSystem(local, *out.frame, wrapper, nullptr, options,
                                               options.translationTolerance)) {
                VtGlobalError(text(std::string("Couldn't accurately set the position of body ") + d->name().c_str()));
                if (options.failOnInaccurateFit) return false;
                vtMessages.top()->setWarning();
            }
        }
        // The pose reached is its children's parent pose: a leaf needs none.
        if (d->numChildren() == 0) return true;
        const bool poseFixed = qFixed && !map;
        VtCoordSystem pose(1.0f);
        if (poseFixed) {
            pose = fit->pose;
        } else if (!map) {
            pose = unmappedPose(d, q);
        } else {
            pose = VaComputeLocalCoordSystem(*out.frame, map);
            VtCoordSystemMultiplyAffine(pose, d->transform);
            VtCoordSystemMultiplyAffine(pose, q);
        }
        for (int i = 0; i < d->numChildren(); ++i) {
            if (!fitTree(out, d->childBody(i), pose, poseFixed, poses, loud)) return false;
            if (loud && vtMessages.topIsError()) return false;
        }
        return true;
    }

    const SourceWalk& walk;
    const VaHeldVariables* held;
    float scale;
    const VaConvertMotionOptions& options;
    bool collectMisses;
    std::vector<TargetFit> fits;  // by destination body id
};

// The frame's misses into the shortfalls, as they came: one entry per body
// in the order the bodies first missed, each with its largest misses.
void noteShortfalls(VaFitShortfalls& all, const std::vector<FitMiss>& misses, int frameId)
{
    for (const FitMiss& miss : misses) {
        const VaBody* d = miss.body;
        auto entry = std::find_if(all.begin(), all.end(), [&](const VaFitShortfall& s) { return s.bodyId == d->id(); });
        if (entry == all.end()) {
            VaFitShortfall added;
            added.bodyId = d->id();
            added.bodyName = d->name();
            all.push_back(added);
            entry = all.end() - 1;
        }
        if (miss.rotationMissed && miss.rotation > entry->rotationError) {
            entry->rotationError = miss.rotation;
            entry->rotationFrameId = frameId;
        }
        if (miss.translationMissed && miss.translation > entry->translationError) {
            entry->translationError = miss.translation;
            entry->translationFrameId = frameId;
        }
    }
}

// Frames ahead of the one being converted whose values a thread asks the
// memory for (and twice as far, the frames themselves).
const int prefetchDistance = 4;

// A new frame of the source's id with n values 0, to fit into; the
// source's tags, timecode and fraction are the caller's to give it.
std::unique_ptr<VaFrame> frameToFit(const VaFrame& source, int n)
{
    return std::unique_ptr<VaFrame>(new VaFrame(source.id(), n));
}

// The frame takes the source's tags, timecode and fraction: with its
// values, the source frame converted.
void takeFrameAttributes(VaFrame& frame, const VaFrame& source)
{
    if (source.tags) frame.tags = new VtTagValueList(*source.tags);
    frame.master = source.master;
    frame.masterFraction = source.masterFraction;
}

// A new frame with the source's id, tags, timecode and fraction and the
// given values.
std::unique_ptr<VaFrame> frameWithValues(const VaFrame& source, const VaFrame& values)
{
    std::unique_ptr<VaFrame> out(new VaFrame(source.id(), values.values));
    takeFrameAttributes(*out, source);
    return out;
}

// Both conversions: with taken (the source motion itself), each source
// frame once converted takes the converted values and goes over to the
// destination instead of a new frame being made for it.
void convertMotion(VaMotion& destination, const VaModel& sourceModel, VaConvertMotionMapping& sourceMapping,
                   const VaMotion& sourceMotion, VaMotion* taken, const VaModel& destinationModel,
                   VaConvertMotionMapping& destinationMapping, float scale, bool useRestOrientations,
                   bool onlyMovingBodies, VaConvertMotionOptions options, bool tolerateMissingBodies,
                   VaFitShortfalls* shortfalls)
{
    checkBodies(sourceModel, sourceMapping, sourceMotion, destinationModel, destinationMapping, scale,
                useRestOrientations, onlyMovingBodies, options, tolerateMissingBodies);
    if (vtMessages.topIsError()) return;

    int sourceCount = sourceModel.bodies().count();
    VaGlobalPoseTable sourceRest(sourceCount);
    sourceRest.addRestPoses(sourceModel.body(0));
    ConversionTargets targets(destinationModel.bodies().count());
    if (!buildTargets(targets, sourceModel, destinationModel, destinationMapping)) return;
    if (onlyMovingBodies) dropStillLeaves(targets, destinationModel, sourceMapping, sourceMotion);

    VtDArray<const VaUnlockedBodyMap*> sourceMaps(sourceCount, nullptr);
    for (int i = 0; i < sourceCount; ++i) sourceMaps[i] = sourceMapping.bodyMap(i);
    const VaBody* destinationRoot = destinationModel.body(0);
    if (!destinationRoot) return;

    const SourceWalk walk(sourceModel.body(0), sourceMaps, sourceCount);
    const FrameConversion conversion(walk, targets, sourceRest, scale, useRestOrientations, options,
                                     shortfalls != nullptr, destinationRoot);
    const int numVariables = destinationMapping.numVariables();

    // The frames are independent: they are converted silently, on a few
    // threads for a long motion, a block at a time, then taken in order.
    // A frame whose fit has something to say is done again here, loudly,
    // so that the messages come as one frame after the other gives them.
    const int frameCount = sourceMotion.numFrames();
    const long unitsPerFrame = long(walk.size() + size_t(destinationModel.bodies().count()));
    VaFrameWorkers workers(VaFrameWorkerCount(long(frameCount) * unitsPerFrame));
    const int blockSize = std::max(1, std::min(frameCount, VaFrameBlockSize(workers.count(), unitsPerFrame)));
    std::vector<std::vector<VtCoordSystem>> scratch(workers.count(), std::vector<VtCoordSystem>(walk.size()));

    // Into an empty motion the frames go in order as addFrame orders them; a
    // frame behind every other needs no search for its place.
    const bool startedEmpty = destination.numFrames() == 0;
    if (startedEmpty) destination.reserveFrames(frameCount);
    // A taken frame is fitted into a frame of its place in the block, kept
    // from block to block, as into a new frame of the source's id.
    auto fitInPlace = [&](ConvertedFrame& out, const VaFrame& source, std::vector<VtCoordSystem>& poses, bool loud) {
        if (!out.frame) out.frame = frameToFit(source, numVariables);
        out.frame->setId(source.id());
        out.frame->setAllValues(0.0f);
        return conversion.fit(out, source, destinationRoot, poses, loud);
    };
    // The largest id added so far: the last frame's of a motion that
    // started empty.
    int lastId = 0;
    bool added = false;
    const auto addToDestination = [&](std::unique_ptr<VaFrame> frame, int id) {
        if (startedEmpty && (!added || lastId <= id)) destination.appendFrame(std::move(frame));
        else destination.addFrame(std::move(frame));
        lastId = added ? std::max(lastId, id) : id;
        added = true;
    };
    // Two blocks: the helpers convert the next one while this thread takes
    // the frames of the last one.
    struct Block {
        int start = 0;
        int count = 0;
        std::vector<ConvertedFrame> frames;
        std::function<void(unsigned, int)> work;
    };
    Block blocks[2];
    for (Block& b : blocks) {
        b.frames.resize(size_t(blockSize));
        b.work = [&, block = &b](unsigned worker, int i) {
            const int at = block->start + i;
            // A long motion's frames lie all over memory: the frames a few
            // ahead in the block, and the values of nearer ones, are asked
            // for while this one is converted.
            if (i + 2 * prefetchDistance < block->count)
                __builtin_prefetch(sourceMotion.frameAt(at + 2 * prefetchDistance));
            if (i + prefetchDistance < block->count)
                __builtin_prefetch(sourceMotion.frameAt(at + prefetchDistance)->values.data());
            const VaFrame* source = sourceMotion.frameAt(at);
            ConvertedFrame& out = block->frames[size_t(i)];
            out.id = source->id();
            if (taken) {
                // The source frame itself takes the values (nothing else of
                // it changes): no new frame, and its tags stay its own.
                out.silent = fitInPlace(out, *source, scratch[worker], false);
                if (out.silent) taken->frameAt(at)->values = out.frame->values;
                return;
            }
            out.frame = frameToFit(*source, numVariables);
            out.silent = conversion.fit(out, *source, destinationRoot, scratch[worker], false);
            // Tags are copied on the calling thread: their strings may be
            // shared with other frames', and share counts not made for
            // threads.
            if (out.silent && !source->tags) takeFrameAttributes(*out.frame, *source);
        };
    }
    // The helpers' block is finished before the blocks go, whatever the way
    // out.
    struct Finish {
        VaFrameWorkers& workers;
        ~Finish() { workers.finish(); }
    } finishing{workers};
    auto launch = [&](Block& b, int start) {
        b.start = start;
        b.count = std::min(blockSize, frameCount - start);
        workers.start(0, b.count, b.work);
    };
    // A motion converted into itself grows as its frames are read: its next
    // block waits for the frames of this one to be in.
    const bool overlap = &destination != &sourceMotion;
    int current = 0;
    if (frameCount > 0) launch(blocks[0], 0);
    for (int start = 0; start < frameCount; start += blockSize, current = 1 - current) {
        workers.finish();
        Block& b = blocks[current];
        const bool more = start + blockSize < frameCount;
        if (more && overlap) launch(blocks[1 - current], start + blockSize);
        for (int i = 0; i < b.count; ++i) {
            const VaFrame* source = sourceMotion.frameAt(start + i);
            ConvertedFrame& out = b.frames[size_t(i)];
            if (!out.silent) {
                if (taken) fitInPlace(out, *source, scratch[0], true);
                else {
                    out.frame = frameToFit(*source, numVariables);
                    conversion.fit(out, *source, destinationRoot, scratch[0], true);
                }
                if (vtMessages.topIsError()) {
                    VtGlobalErrorF("Could not convert frame %d", source->id());
                    if (taken) {
                        // Later frames may hold their converted values
                        // already: none stays.
                        workers.finish();
                        for (int k = start + i; k < frameCount; ++k) taken->releaseFrameAt(k);
                        taken->dropReleasedFrames();
                    }
                    return;
                }
                if (taken) taken->frameAt(start + i)->values = out.frame->values;
            }
            if (shortfalls) noteShortfalls(*shortfalls, out.misses, out.id);
            if (taken) {
                addToDestination(taken->releaseFrameAt(start + i), out.id);
                continue;
            }
            if (!out.silent || source->tags) takeFrameAttributes(*out.frame, *source);
            addToDestination(std::move(out.frame), out.id);
        }
        if (more && !overlap) launch(blocks[1 - current], start + blockSize);
    }
    if (taken) taken->dropReleasedFrames();
}

}  // namespace

void VaConvertMotion(VaMotion& destination, const VaModel& sourceModel, VaConvertMotionMapping& sourceMapping,
                     const VaMotion& sourceMotion, const VaModel& destinationModel,
                     VaConvertMotionMapping& destinationMapping, float scale, bool useRestOrientations,
                     bool onlyMovingBodies, VaConvertMotionOptions options, bool tolerateMissingBodies,
                     VaFitShortfalls* shortfalls)
{
    convertMotion(destination, sourceModel, sourceMapping, sourceMotion, nullptr, destinationModel, destinationMapping,
                  scale, useRestOrientations, onlyMovingBodies, options, tolerateMissingBodies, shortfalls);
}

void VaConvertMotionTakingFrames(VaMotion& destination, const VaModel& sourceModel,
                                 VaConvertMotionMapping& sourceMapping, VaMotion& sourceMotion,
                                 const VaModel& destinationModel, VaConvertMotionMapping& destinationMapping,
                                 float scale, bool useRestOrientations, bool onlyMovingBodies,
                                 VaConvertMotionOptions options, bool tolerateMissingBodies,
                                 VaFitShortfalls* shortfalls)
{
    convertMotion(destination, sourceModel, sourceMapping, sourceMotion,
                  &destination == &sourceMotion ? nullptr : &sourceMotion, destinationModel, destinationMapping, scale,
                  useRestOrientations, onlyMovingBodies, options, tolerateMissingBodies, shortfalls);
}

// --- VaConvertMotionBetweenMappings ------------------------------------------------

namespace {

bool matchBodyMaps(VtDArray<VtDArray<int>>& sources, const VaUnlockedBodyMap& b, const VaUnlockedBodyMap& a,
                   const VaConvertMotionMapping& sourceMapping, const VaConvertMotionMapping& destinationMapping)
{
    for (int i = 0; i < a.count(); ++i) {
        if (i >= b.count()) return false;
        const VaUnlockedTransform* bt = b[i];
        const VaUnlockedTransform* at = a[i];
        if (!bt || bt->isCombination()) continue;
        int bid = bt->simpleVariableId();
        if (bid == 0 || destinationMapping.heldVariables.holds(bid)) continue;
        if (!at || !at->isSimple() || at->isRotation() != bt->isRotation()) return false;
        int aid = at->simpleVariableId();
        if (aid == 0 || sourceMapping.heldVariables.holds(aid)) return false;
        if (bid < 1 || bid > sources.count()) return false;
        sources[bid - 1].append(aid);
    }
    return true;
}

}  // namespace

void VaConvertMotionBetweenMappings(VaMotion& destination, const VaMotion& source,
                                    VaConvertMotionMapping& sourceMapping,
                                    VaConvertMotionMapping& destinationMapping)
{
    int count = destinationMapping.numVariables() > 0 ? destinationMapping.numVariables() : 0;
    VtDArray<VtDArray<int>> sources(count);
    const VtDArray<VaUnlockedBodyMap*>& maps = destinationMapping.bodyMaps();
    for (int i = 0; i < maps.count(); ++i) {
        const VaUnlockedBodyMap* a = sourceMapping.bodyMap(maps[i]->bodyId());
        if (!a) {
            VtGlobalErrorF("Could not find mapping for body id %d.", maps[i]->bodyId());
            break;
        }
        if (!matchBodyMaps(sources, *maps[i], *a, sourceMapping, destinationMapping)) {
            VtGlobalErrorF("The body maps for body %d do not match.", a->bodyId());
            break;
        }
    }
    if (vtMessages.topIsError()) {
        VtGlobalError("Body mappings are incompatible.");
        VtGlobalError("Unable to convert motion.");
        return;
    }
    for (int f = 0; f < source.numFrames(); ++f) {
        const VaFrame* from = source.frameAt(f);
        VaFrame values(from->id(), count);
        for (int v = 0; v < count; ++v) {
            const VtDArray<int>& ids = sources[v];
            double sum = 0.0;
            int used = 0;
            for (int k = 0; k < ids.count(); ++k) {
                if (ids[k] < 1 || ids[k] > from->numVariables()) continue;
                sum += from->value(ids[k]);
                ++used;
            }
            if (used > 0) values.values[v].value = float(sum / used);
        }
        destination.addFrame(frameWithValues(*from, values));
    }
}

// --- VaResampleMotion -----------------------------------------------------------------

void VaResampleMotion(VaMotion& destination, const VaMotion& source, float destinationRate, float sourceRate)
{
    if (!(destinationRate > 0.0f) || !(sourceRate > 0.0f)) {
        VtGlobalError("Frame rates for resampling must be positive.");
        return;
    }
    if (source.numFrames() == 0) return;
    float step = sourceRate / destinationRate;
    int lastId = source.frameAt(source.numFrames() - 1)->id();
    for (int n = 1; n < INT_MAX; ++n) {
        double k = std::floor(double(n) * double(step) + 0.5);
        if (k > double(lastId)) break;
        if (k <= 0.0) continue;
        const VaFrame* frame = source.findFrame(int(k));
        if (!frame) continue;
        VaFrame copy(*frame);
        copy.setId(n);
        destination.addFrame(copy);
    }
}
