// Camera export: one motion over the camera rig's mapping per camera node.
#include "converter/CameraExport.h"

#include "converter/ConverterMath.h"
#include "converter/FinalComponents.h"
#include "converter/MaterialsLights.h"
#include "converter/ModelScaling.h"
#include "converter/NodeKeys.h"
#include "converter/NodeTransform.h"
#include "converter/OutputLocations.h"
#include "converter/SaveFileDetail.h"
#include "converter/TimecodeProperties.h"
#include "geometry/VtEuler.h"
#include "motion/VaAnimData.h"
#include "motion/VaCamera.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <unordered_map>
#include <vector>

namespace {

// Camera-specific once-per-run report of a value that is not a number.
bool invalidCameraValueReported = false;

// The one axis order used both to read angles from a matrix and to build a matrix from angles. The
// two directions must agree, or the angles taken from a combined rotation would rebuild a
// different orientation.
const int kOrder321[3] = {3, 2, 1};

// Passes a finite value through and replaces NaN or infinity by the fallback. The flag is shared
// by all cameras and channels, so only the first bad value of a run is named; later ones are
// replaced silently until ResetCameraRunState clears it.
double Checked(double value, double fallback, FbxNode* node, const char* what, const FbxTime& time)
{
    if (std::isfinite(value)) return value;
    if (!invalidCameraValueReported) {
        invalidCameraValueReported = true;
        VtGlobalWarningF("Camera \"%s\" has an invalid %s at time %g; %g is used instead.  Suppressing "
                         "warnings for subsequent invalid camera values.",
                         node->GetName(), what, time.GetSecondDouble(), fallback);
    }
    return fallback;
}

// A curve's value, or the property's own value when there is no curve.
double CurveValue(FbxAnimCurve* curve, double staticValue, const FbxTime& time)
{
    return curve ? double(curve->Evaluate(time)) : staticValue;
}

// The camera's own channels at one frame, still local and unscaled: CameraOrientation,
// PlaceInParent and the scale of the export are applied to them afterwards in SampleFrames.
struct CameraSample {
    VtPoint translation;
    VtPoint rotation;  // degrees
    double fov = 0, fovX = 0, fovY = 0, focalLength = 0;
};

// Reads every channel at the time, from its curve or else from the static property, and passes
// each through Checked with 0, so no NaN reaches the matrices. All four lens values are read
// whatever the aperture mode; CameraFilmBack picks those it needs.
CameraSample SampleCamera(FbxNode* node, FbxCamera* camera, const NodeCurveAccess& curves, const FbxTime& t)
{
    CameraSample s;
    static const char* const tNames[3] = {"tx", "ty", "tz"};
    static const char* const rNames[3] = {"rx", "ry", "rz"};
    FbxDouble3 lt = node->LclTranslation.Get();
    FbxDouble3 lr = node->LclRotation.Get();
    // Pointers to the point members let the loop address x, y and z by the same axis index as the
    // curves and the names.
    float* tr[3] = {&s.translation.x, &s.translation.y, &s.translation.z};
    float* ro[3] = {&s.rotation.x, &s.rotation.y, &s.rotation.z};
    for (int axis = 0; axis < 3; ++axis) {
        *tr[axis] = float(Checked(CurveValue(curves.translationCurve(axis), lt[axis], t), 0, node, tNames[axis], t));
        *ro[axis] = float(Checked(CurveValue(curves.rotationCurve(axis), lr[axis], t), 0, node, rNames[axis], t));
    }
    s.fov = Checked(CurveValue(curves.cameraCurve(0), camera->FieldOfView.Get(), t), 0, node, "field of view", t);
    s.fovX = Checked(CurveValue(curves.cameraCurve(1), camera->FieldOfViewX.Get(), t), 0, node,
                     "horizontal field of view", t);
    s.fovY = Checked(CurveValue(curves.cameraCurve(2), camera->FieldOfViewY.Get(), t), 0, node,
                     "vertical field of view", t);
    s.focalLength =
        Checked(CurveValue(curves.cameraCurve(3), camera->FocalLength.Get(), t), 0, node, "focal length", t);
    return s;
}

// The camera rig's orientation from the camera's local rotation: pre- and
// post-rotation when active, then the quarter turn that takes the FBX
// camera's viewing axis (+X) to the rig's.
bool CameraOrientation(FbxNode* node, const VtPoint& degrees, VtMatrix3& w)
{
    VtPoint radians(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
    // Without active rotation settings the local angles are taken directly in the order 3, 2, 1.
    // Otherwise the node's own order and its pre- and post-rotation have to be folded in first.
    if (NodeRotationActive(node)) {
        VtArray<int> order;
        if (!NodeRotationOrder(node, order)) return false;
        VtMatrix3 r(1.0f);
        VtMatrix3FromEulerPoint(r, radians, order);
        // The left factor acts first: the inverse post-rotation, then the animated rotation, then
        // the pre-rotation. Swapping factors would give another orientation whenever more than one
        // of them is not the identity.
        VtMatrix3 v = Matrix3Product(Matrix3Product(PostRotationInverseMatrix(node), r), PreRotationMatrix(node));
        float extracted[3];
        // Reduces the combined rotation to angles in the common order, so that both cases go
        // through the same rebuilding and quarter turn below.
        VtMatrix3ToEulerAngles(extracted, kOrder321, v);
        radians = VtPoint(extracted[0], extracted[1], extracted[2]);
    }
    w = VtMatrix3(1.0f);
    VtMatrix3FromEulerPoint(w, radians, kOrder321);
    VtMatrix3PreRotateY(w, -1.5707964f);
    return true;
}

// The rig's angles (radians by axis, order 3, 2, 1) of an orientation.
void CameraAngles(const VtMatrix3& w, float angles[3])
{
    VtMatrix3ToEulerAngles(angles, kOrder321, w);
    // An angle that cannot be extracted becomes 0 without a warning, unlike a bad channel value,
    // which goes through Checked.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(angles[i])) angles[i] = 0.0f;
}

// Motion file names already in the description tree, so that no camera
// motion replaces a component's.
void CollectMotionFiles(const VaAnimData& anim, std::set<VtStr>& names)
{
    // Walks the whole tree and gathers the exact path strings. CameraMotionFileName compares
    // against them, so this has to run before the first camera gets its file name.
    if (!anim.motionFile().path.isNull()) names.insert(anim.motionFile().path);
    VtListReadIterator<VaAnimData*> it(anim.subAnimations());
    while (!it.atEnd()) {
        const VaAnimData* sub = *it.next();
        if (sub) CollectMotionFiles(*sub, names);
    }
}

// A span of key times. The times mean something only while keyed is true, so test it before using
// them.
struct CameraRange {
    bool keyed = false;
    FbxTime start, stop;
};

// A camera below another node moves with it, not with its own channels
// alone.
bool BelowAParent(FbxNode* node)
{
    // A parent that has no parent itself is the scene root, which does not count as moving the
    // camera. A camera directly below the root therefore gives false.
    FbxNode* parent = node->GetParent();
    return parent && parent->GetParent();
}

// The keys of the nodes above the camera (the scene root left out).
CameraRange AncestorKeyRange(FbxNode* node)
{
    CameraRange range;
    // Starts from an empty range so that the first keyed ancestor sets both ends and the later
    // ones can only widen it.
    EmptyKeyRange(range.start, range.stop);
    for (FbxNode* p = node->GetParent(); p && p->GetParent(); p = p->GetParent())
        if (NodeKeyRange(p, range.start, range.stop)) range.keyed = true;
    return range;
}

// Joins the key times of the timecode node, the camera itself and its ancestors. Keys on any one
// of them are enough to have the camera exported, even when its own channels hold none.
CameraRange KeyRangeOf(FbxNode* node, FbxNode* timecodeNode, const CameraRange& ancestors)
{
    CameraRange range;
    EmptyKeyRange(range.start, range.stop);
    if (timecodeNode) range.keyed = TimecodeKeyRange(timecodeNode, range.start, range.stop);
    if (NodeKeyRange(node, range.start, range.stop)) range.keyed = true;
    // An unkeyed ancestor range is skipped because its times are no key times; a default-built one
    // holds time zero and could stretch the range to the start of the scene.
    if (ancestors.keyed) {
        if (ancestors.start < range.start) range.start = ancestors.start;
        if (ancestors.stop > range.stop) range.stop = ancestors.stop;
        range.keyed = true;
    }
    return range;
}

// Frames count from 1, so frame 1 lies at time 0 and, at a rate of 30, frame 31 at one second. The
// rate must not be 0; the callers test for a rate above 0 first.
FbxTime FrameTime(int frame, double rate)
{
    FbxTime t;
    t.SetSecondDouble(double(frame - 1) / rate);
    return t;
}

// The parent's global placement on the take, as the fbx layer evaluates it.
VtCoordSystem LiveParentGlobal(FbxNode* node, const FbxTime& t)
{
    return FbxMatrixToCoordSystem(node->GetParent()->EvaluateGlobalTransform(t));
}

// The mesh links rekey every node but the cameras to one rest key before
// the cameras are exported, so what moves a camera from above (its
// ancestors' keys and its parent's placement in each of its frames) is
// recorded before that, for the scene's cameras below a parent.
struct ParentPlacement {
    // Checked together with the node pointer on lookup, so that another node which came to lie at
    // the same address does not take over this record.
    FbxLongLong cameraId = 0;
    CameraRange ancestors;
    int first = 1;
    double rate = 0;
    std::vector<VtCoordSystem> globals;  // frames first, first + 1, ...
};
// The scene tells which export the record belongs to; RecordedPlacement ignores the record for any
// other scene.
struct PlacementRecord {
    FbxScene* scene = nullptr;
    std::unordered_map<const FbxNode*, ParentPlacement> cameras;
};
// Filled by RecordCameraParentPlacements, read during ExportCameras and emptied at its end or by
// ResetCameraRunState. It holds bare node pointers, so it must not be kept longer than the scene.
PlacementRecord placementRecord;

void RecordPlacements(FbxScene* scene, FbxNode* node, bool vcamSource, const VtStr& siblingName, float outputFrameRate)
{
    if (IsCameraNode(node) && node->GetCamera() && BelowAParent(node)) {
        // The entry is made even when nothing turns out to be keyed. Its ancestor range then still
        // says so at export time, when the ancestors may carry the rest key instead of their own
        // keys.
        ParentPlacement& p = placementRecord.cameras[node];
        p.cameraId = node->GetUniqueID();
        p.ancestors = AncestorKeyRange(node);
        CameraRange range = KeyRangeOf(node, CameraTimecodeNode(node, vcamSource, siblingName), p.ancestors);
        int last = 0;
        // A range too long for a motion is the export's to report.
        VtMessageStack before(vtMessages);
        if (range.keyed && FrameRange(range.start, range.stop, scene, outputFrameRate, p.first, last, p.rate)) {
            // The same lower limit as in ExportCameraNode, so that the first stored placement
            // belongs to the first frame exported.
            p.first = std::max(p.first, 1);
            for (int j = p.first; j <= last && p.rate > 0; ++j)
                p.globals.push_back(LiveParentGlobal(node, FrameTime(j, p.rate)));
        }
        // Puts the messages back as they were, so that an error from FrameRange does not stay
        // behind. The placements stay empty in that case, and the export meets the same range
        // again.
        vtMessages = before;
    }
    for (int i = 0; i < node->GetChildCount(); ++i)
        RecordPlacements(scene, node->GetChild(i), vcamSource, siblingName, outputFrameRate);
}

const ParentPlacement* RecordedPlacement(const CameraExportContext& context, FbxNode* node)
{
    if (placementRecord.scene != context.scene) return nullptr;
    auto it = placementRecord.cameras.find(node);
    if (it == placementRecord.cameras.end() || it->second.cameraId != node->GetUniqueID()) return nullptr;
    return &it->second;
}

VtCoordSystem ParentGlobal(const ParentPlacement* recorded, FbxNode* node, int frame, double rate, const FbxTime& t)
{
    // Uses the record only at the same rate, since a frame number means another time at another
    // rate. With first 10 and 21 placements, frame 12 reads index 2, while frame 31 lies outside
    // and is evaluated live.
    if (recorded && recorded->rate == rate && frame >= recorded->first &&
        frame - recorded->first < int(recorded->globals.size()))
        return recorded->globals[size_t(frame - recorded->first)];
    return LiveParentGlobal(node, t);
}

// The rig's pose in the parent's frame taken into the scene's: the position
// through the parent's whole placement, the orientation through its
// rotation (a scale of the parent, such as a centimetre rig's, leaves the
// camera's view as it is).
void PlaceInParent(VtMatrix3& orientation, VtPoint& position, const VtCoordSystem& parentGlobal)
{
    position *= parentGlobal;
    VtMatrix3 rotation(parentGlobal);
    // Bringing each row to length 1 removes the parent's scale: a row (0.01, 0, 0) becomes (1, 0,
    // 0). A row of length 0 is left alone, as it has no direction to keep.
    for (int r = 0; r < 3; ++r) {
        VtPoint row = Matrix3Row(rotation, r);
        if (row.length() > 0.0f) row.normalize();
        rotation.m[r][0] = row.x;
        rotation.m[r][1] = row.y;
        rotation.m[r][2] = row.z;
    }
    // The camera's own orientation is the left factor and so acts before the parent's rotation.
    orientation = Matrix3Product(orientation, rotation);
}

// Fills the motion over the frames; false with an error pending. A camera
// of a Z-up scene moves and looks in the frame of the turned model
// (SceneUpTurn), so that it sees the converted model as the scene's camera
// sees the scene.
bool SampleFrames(CameraExportContext& context, FbxNode* node, FbxNode* timecodeNode, int first, int last, double rate,
                  const ParentPlacement* recorded, VaMotion& motion)
{
    FbxCamera* camera = node->GetCamera();
    NodeCurveAccess curves(node);
    FrameTimecodeReader timecode(timecodeNode);
    VaMapping rig;
    rig.addAllCameraBodyMaps(VtEulerZYX);
    VaConvertMotionMapping mapping(rig);
    double apertureWidth = camera->GetApertureWidth();
    double apertureHeight = camera->GetApertureHeight();
    int mode = int(camera->GetApertureMode());
    double ratio = apertureWidth / apertureHeight;
    // Only modes 1 and 2 use the ratio. The NaN is passed just to raise the shared warning, once
    // before the frames; the result is dropped because CameraFilmBack puts in the ratio 1 itself.
    if ((mode == 1 || mode == 2) && (!std::isfinite(ratio) || ratio == 0.0))
        Checked(std::nan(""), 1.0, node, "film aspect ratio", FbxTime(0));
    const bool placed = BelowAParent(node);
    VtMatrix3 turn;
    const bool turned = SceneUpTurn(context.scene, turn);
    for (int j = first; j <= last; ++j) {
        FbxTime t = FrameTime(j, rate);
        CameraSample s = SampleCamera(node, camera, curves, t);
        CameraLens lens = CameraFilmBack(mode, s.fov, s.fovX, s.fovY, s.focalLength, apertureWidth, apertureHeight);
        VtMatrix3 orientation;
        if (!CameraOrientation(node, s.rotation, orientation)) return false;
        VtPoint place = s.translation;
        // The order matters: first the parent's placement, in scene units and scene axes, then the
        // turn of a Z-up scene, and last the scale, which applies to the position alone.
        if (placed) PlaceInParent(orientation, place, ParentGlobal(recorded, node, j, rate, t));
        if (turned) {
            orientation = Matrix3Product(orientation, turn);
            VtMatrix3TransformVectorInPlace(place, turn);
        }
        float angles[3];
        CameraAngles(orientation, angles);
        VtPoint position(place.x * context.scale, place.y * context.scale, place.z * context.scale);
        VaFrame frame(j, motion.numVariables());
        VaCameraSetPose(frame, mapping, position, angles);
        VaCameraSetFilmBack(frame, mapping, lens.width, lens.height);
        VaCameraSetFocalLength(frame, mapping, lens.focal);
        VaCameraSetImageScale(frame, mapping, 1.0f, 1.0f);
        int packed = 0;
        // A frame whose timecode cannot be read is still added, only without a stamp.
        if (timecodeNode && timecode.read(t, rate, packed)) frame.setTimecode(packed);
        // The frames come in order into an empty motion: each goes last.
        motion.appendFrame(frame);
    }
    // The calls in the loop may have left an error without returning one, so the message stack
    // decides the result.
    return !vtMessages.topIsError();
}

// Writes the camera's motion; false (children not visited) on failure.
bool SaveCameraMotion(CameraExportContext& context, FbxNode* node, const VaMotion& motion, VtStr& path)
{
    // Choosing the name also reserves it in usedFileNames, so a later camera of the same name gets
    // a numbered file.
    path = CameraMotionFileName(context.motionDirectory, VtStr(node->GetName()), context.usedFileNames);
    CreateFileDirectory(path);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to create directories.");
        return false;
    }
    std::cout << "saving camera motion: " << path.c_str() << "\n" << std::flush;
    // The temporary file counts as complete only when the save succeeded and no error lies on top
    // of the messages; a mere warning does not stop it.
    return SaveThroughTemporary(path, [&](const VtStr& temporary) {
        return motion.save(temporary, &vtMessages) && !vtMessages.topIsError();
    });
}

bool ExportCameraNode(CameraExportContext& context, FbxNode* node)
{
    FbxNode* timecodeNode = CameraTimecodeNode(node, context.vcamSource, context.siblingName);
    const ParentPlacement* recorded = RecordedPlacement(context, node);
    const bool placed = BelowAParent(node);
    // Recorded ancestor keys take precedence over live ones, which may have been replaced by then.
    // A camera directly below the root gets an unkeyed range.
    CameraRange ancestors = recorded ? recorded->ancestors : placed ? AncestorKeyRange(node) : CameraRange();
    CameraRange range = KeyRangeOf(node, timecodeNode, ancestors);
    // An unkeyed camera is no failure: it gets neither a motion nor a sub-animation, and the walk
    // goes on to its children.
    if (!range.keyed) {
        std::cout << "Camera " << node->GetName() << " is not keyed.\n";
        return true;
    }
    int first = 1, last = 0;
    double rate = 0;
    if (!FrameRange(range.start, range.stop, context.scene, context.outputFrameRate, first, last, rate))
        return false;
    // With a start at -0.5 seconds and a rate of 30, first is -15 + 1 = -14 and is raised to 1. If
    // last is below 1 too, no frame is sampled and the motion stays empty.
    bool negativeTime = first < 1;
    if (first < 1) first = 1;

    VaMotion motion;
    // Must come before the sampling, since each frame is created with the motion's number of
    // variables.
    motion.setNumVariables(VaCameraMappingNumVariables());
    if (rate > 0 && !SampleFrames(context, node, timecodeNode, first, last, rate, recorded, motion)) return false;
    if (negativeTime) VtGlobalWarning("Keys in negative time are being ignored.");

    VtStr path;
    if (motion.numFrames() > 0 && !SaveCameraMotion(context, node, motion, path)) return false;
    // Added only after the motion has been saved, so a failed save leaves no entry. An empty
    // motion still gives an entry, but one without a motion file.
    VaAnimData* sub = context.anim->addSubAnimation();
    sub->setName(VtStr(node->GetName()));
    sub->setModelFile("[camera]");
    sub->setMappingFile("[camera]");
    if (!path.isNull()) sub->setMotionFile(path.c_str());
    return true;
}

}  // namespace

bool ExportCameras(VaAnimData& anim, FbxScene* scene, bool vcamSource, const VtStr& siblingName, float scale,
                   float outputFrameRate)
{
    if (!scene || !scene->GetRootNode()) {
        VtGlobalError("There is no scene to export cameras from.");
        return false;
    }
    CameraExportContext context;
    context.anim = &anim;
    context.scene = scene;
    context.vcamSource = vcamSource;
    context.siblingName = siblingName;
    context.scale = scale;
    context.outputFrameRate = outputFrameRate;
    context.motionDirectory = outputLocations.motionDirectory.isNull() ? VtStr("./") : outputLocations.motionDirectory;
    CollectMotionFiles(anim, context.usedFileNames);
    FbxNode* root = scene->GetRootNode();
    bool exported = true;
    // The walk starts at the root's children and ends at the first one that fails.
    for (int i = 0; i < root->GetChildCount() && exported; ++i) exported = ExportCamera(context, root->GetChild(i));
    // The record served this export; none outlives it.
    placementRecord = PlacementRecord();
    return exported && !vtMessages.topIsError();
}

void RecordCameraParentPlacements(FbxScene* scene, bool vcamSource, const VtStr& siblingName, float outputFrameRate)
{
    // Dropped before the scene is tested, so that a call without a scene leaves no earlier record
    // behind.
    placementRecord = PlacementRecord();
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) return;
    placementRecord.scene = scene;
    for (int i = 0; i < root->GetChildCount(); ++i)
        RecordPlacements(scene, root->GetChild(i), vcamSource, siblingName, outputFrameRate);
}

void ResetCameraRunState()
{
    invalidCameraValueReported = false;
    placementRecord = PlacementRecord();
}

bool ExportCamera(CameraExportContext& context, FbxNode* node)
{
    if (IsCameraNode(node) && node->GetCamera() && !ExportCameraNode(context, node)) return false;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (!ExportCamera(context, node->GetChild(i))) return false;
    return true;
}

bool FrameRange(FbxTime start, FbxTime stop, FbxScene* scene, float outputFrameRate, int& first, int& last,
                double& rate)
{
    // The scene's time mode is consulted only when no output rate is given. At 30 frames a second,
    // keys from 0.5 to 1.01 seconds give first = 15 + 1 = 16 and last = 31 + 1 = 32.
    rate = outputFrameRate != -1.0f ? double(outputFrameRate) : FbxTime::GetFrameRate(SetSceneTimeMode(scene));
    return KeyedFrameRange(start.GetSecondDouble(), stop.GetSecondDouble(), rate, first, last);
}

FbxNode* CameraTimecodeNode(FbxNode* camera, bool vcamSource, const VtStr& siblingName)
{
    bool bySibling = !siblingName.isNull();
    if (!vcamSource && !bySibling) return camera;
    // A given sibling name wins over vcamSource when both are set.
    VtStr sought = bySibling ? siblingName : VtStr("vcam:Source");
    FbxNode* parent = camera->GetParent();
    if (!parent) return nullptr;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        FbxNode* child = parent->GetChild(i);
        // The camera is skipped so that it cannot be found as its own sibling when it bears the
        // sought name.
        if (child == camera) continue;
        VtStr name(child->GetName());
        if (name == sought) return child;
        int colon = 0;
        // A sibling name given by option also matches behind the last colon: "TC" finds "rigA:TC".
        // The fixed name has to match in full. The first child that passes either test is taken.
        if (bySibling && name.findLastChar(':', &colon) && VtStr(name.c_str() + colon + 1) == sought) return child;
    }
    return nullptr;
}

CameraLens CameraFilmBack(int apertureMode, double fov, double fovX, double fovY, double focalLength,
                          double apertureWidth, double apertureHeight)
{
    // A film side of 0 makes the ratio meaningless; a square one is assumed.
    double ratio = apertureWidth / apertureHeight;
    if (!std::isfinite(ratio) || ratio == 0.0) ratio = 1.0;
    // The width seen at distance 1 under the angle: 90 degrees give 2 * tan(45 degrees) = 2.
    auto span = [](double degrees) { return 2.0f * std::tan(float(degrees) * kDegreesToRadians / 2.0f); };
    CameraLens lens;
    switch (apertureMode) {
    case 0:
        // Both angles are given, so the film is measured at a focal value of 1 and the focal
        // length and aperture play no part.
        lens.width = span(fovX);
        lens.height = span(fovY);
        lens.focal = 1.0f;
        break;
    case 1:
        // The angle spans the width and the ratio gives the height: 90 degrees, focal length 35
        // and ratio 1.5 make a width of 70 and a height of about 46.7.
        lens.width = span(fov) * float(focalLength);
        lens.height = float(lens.width / ratio);
        lens.focal = float(focalLength);
        break;
    case 2:
        // The angle spans the height here: the same numbers make a height of 70 and a width of
        // 105.
        lens.height = span(fov) * float(focalLength);
        lens.width = float(lens.height * ratio);
        lens.focal = float(focalLength);
        break;
    default:
        // The film size itself, inches to millimetres.
        lens.width = float(2.54 * apertureWidth * 10);
        lens.height = float(2.54 * apertureHeight * 10);
        lens.focal = float(focalLength);
        break;
    }
    // The aperture sides do not pass through Checked, so this is what keeps a non-finite size out
    // of the motion; it becomes 0 without a warning.
    if (!std::isfinite(lens.width)) lens.width = 0.0f;
    if (!std::isfinite(lens.height)) lens.height = 0.0f;
    if (!std::isfinite(lens.focal)) lens.focal = 0.0f;
    return lens;
}

VtStr CameraMotionFileName(const VtStr& directory, const VtStr& cameraName, std::set<VtStr>& used)
{
    VtStr component = SafePathComponent(SanitizeName(cameraName.isNull() ? VtStr("") : cameraName));
    VtStr folder = VtPathWithTrailingSlash(directory.isNull() ? VtStr(".") : directory);
    VtStr path = folder + component.c_str() + ".vmo";
    // Names are compared with the set alone, not with files on disk. Two cameras named "cam" give
    // "cam.vmo" and "cam_2.vmo", and the count goes up until a path is free.
    for (int n = 2; used.count(path); ++n) path.format("%s%s_%d.vmo", folder.c_str(), component.c_str(), n);
    used.insert(path);
    return path;
}
