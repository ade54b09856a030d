// Motion conversion between models and mappings; see VaConvertMotion.h.
#include "motion/VaConvertMotion.h"

#include "model/VaModel.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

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

struct ConversionInputs {
    const VaModel* sourceModel;
    const VaGlobalPoseTable* frameTable;
    const VaGlobalPoseTable* sourceRest;
    ConversionTargets* targets;
    float scale;
    bool useRestOrientations;
    const VaConvertMotionOptions* options;
    VaFitShortfalls* shortfalls;  // null: an inaccurate fit is reported as the options say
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

// Wanted local pose of destination body d with parent pose q.
bool wantedLocalPose(VtCoordSystem& local, const ConversionInputs& in, const VaBody* d, const VaBody* s,
                     const VtCoordSystem& q)
{
    const VtCoordSystem* frameGlobal = in.frameTable->pose(s->id());
    if (!frameGlobal) return false;
    VtCoordSystem g = *frameGlobal;
    for (int c = 0; c < 3; ++c) g.m[3][c] *= in.scale;
    VtCoordSystem inverseM(1.0f);
    const VtCoordSystem* sourceRest = in.sourceRest->pose(s->id());
    const VtCoordSystem* targetRest = in.targets->targetRestPoses.pose(d->id());
    if (in.useRestOrientations && sourceRest && targetRest) {
        VtCoordSystem m, targetInverse;
        VtCoordSystemInvertRigid(targetInverse, *targetRest);
        VtCoordSystemMultiply(m, *sourceRest, targetInverse);
        for (int c = 0; c < 3; ++c) m.m[3][c] = 0.0f;
        VtCoordSystemInvertRigid(inverseM, m);
    }
    VtCoordSystem dq, dqInverse;
    VtCoordSystemMultiply(dq, d->transform, q);
    VtCoordSystemInvertRigid(dqInverse, dq);
    VtCoordSystemMultiply(local, inverseM, g);
    VtCoordSystemMultiply(local, local, dqInverse);
    return true;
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

// Fits without reports of its own, then records a miss beyond the
// tolerances as the body's shortfall.
void fitAndCollectShortfall(const VtCoordSystem& local, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                            const VaBody* d, const ConversionInputs& in)
{
    VaConvertMotionOptions quiet = *in.options;
    quiet.verifyFit = false;
    VaFitBodyToCoordSystem(local, frame, wrapper, nullptr, quiet, in.options->translationTolerance);
    if (!in.options->verifyFit) return;
    float rotation = 0.0f, translation = 0.0f;
    poseMiss(local, VaComputeLocalCoordSystem(frame, wrapper.map), rotation, translation);
    bool rotationMissed = rotation > in.options->rotationTolerance;
    bool translationMissed = translation > in.options->translationTolerance;
    if (!rotationMissed && !translationMissed) return;
    VaFitShortfalls& all = *in.shortfalls;
    auto entry = std::find_if(all.begin(), all.end(), [&](const VaFitShortfall& s) { return s.bodyId == d->id(); });
    if (entry == all.end()) {
        VaFitShortfall added;
        added.bodyId = d->id();
        added.bodyName = d->name();
        all.push_back(added);
        entry = all.end() - 1;
    }
    if (rotationMissed && rotation > entry->rotationError) {
        entry->rotationError = rotation;
        entry->rotationFrameId = frame.id();
    }
    if (translationMissed && translation > entry->translationError) {
        entry->translationError = translation;
        entry->translationFrameId = frame.id();
    }
}

void fitBodyTreeToPoses(VaFrame& frame, const VaBody* d, const VtCoordSystem& q, const ConversionInputs& in)
{
    int id = d->id();
    bool inRange = id >= 0 && id < in.targets->targetBodyMaps.count();
    const VaBody* s = inRange ? in.targets->sourceByTargetId[id] : nullptr;
    VaUnlockedBodyMap* map = inRange ? in.targets->targetBodyMaps[id] : nullptr;
    VtCoordSystem local;
    if (map && s && wantedLocalPose(local, in, d, s, q)) {
        VaWritableBodyMapWrapper wrapper(map, in.targets->held);
        if (in.shortfalls) {
            fitAndCollectShortfall(local, frame, wrapper, d, in);
        } else if (!VaFitBodyToCoordSystem(local, frame, wrapper, nullptr, *in.options,
                                           in.options->translationTolerance)) {
            VtGlobalError(text(std::string("Couldn't accurately set the position of body ") + d->name().c_str()));
            if (in.options->failOnInaccurateFit) return;
            vtMessages.top()->setWarning();
        }
    }
    VtCoordSystem pose = map ? VaComputeLocalCoordSystem(frame, map) : VtCoordSystem(1.0f);
    VtCoordSystemMultiplyAffine(pose, d->transform);
    VtCoordSystemMultiplyAffine(pose, q);
    for (int i = 0; i < d->numChildren(); ++i) {
        fitBodyTreeToPoses(frame, d->childBody(i), pose, in);
        if (vtMessages.topIsError()) return;
    }
}

// The frame's tags, timecode and fraction with the given values.
VaFrame frameWithValues(const VaFrame& source, const VaFrame& values)
{
    VaFrame out(source);
    out.values = values.values;
    return out;
}

}  // namespace

void VaConvertMotion(VaMotion& destination, const VaModel& sourceModel, VaConvertMotionMapping& sourceMapping,
                     const VaMotion& sourceMotion, const VaModel& destinationModel,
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

    // Into an empty motion the frames go in order as addFrame orders them; a
    // frame behind every other needs no search for its place.
    const bool startedEmpty = destination.numFrames() == 0;
    for (int f = 0; f < sourceMotion.numFrames(); ++f) {
        const VaFrame* source = sourceMotion.frameAt(f);
        VaFrame frame(source->id(), destinationMapping.numVariables());
        VaGlobalPoseTable frameTable(sourceCount);
        frameTable.addFramePoses(sourceModel.body(0), sourceMaps, *source);
        ConversionInputs in = {&sourceModel, &frameTable,         &sourceRest, &targets,
                               scale,        useRestOrientations, &options,    shortfalls};
        fitBodyTreeToPoses(frame, destinationRoot, VtCoordSystem(1.0f), in);
        if (vtMessages.topIsError()) {
            VtGlobalErrorF("Could not convert frame %d", source->id());
            return;
        }
        const int count = destination.numFrames();
        if (startedEmpty && (count == 0 || destination.frameAt(count - 1)->id() <= source->id()))
            destination.appendFrame(frameWithValues(*source, frame));
        else destination.addFrame(frameWithValues(*source, frame));
    }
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
