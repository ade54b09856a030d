// Camera export: one motion over the camera rig's mapping per camera node.
#include "converter/CameraExport.h"

#include "converter/ConverterMath.h"
#include "converter/FinalComponents.h"
#include "converter/MaterialsLights.h"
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

#include <cmath>
#include <iostream>

namespace {

// Camera-specific once-per-run report of a value that is not a number.
bool invalidCameraValueReported = false;

const int kOrder321[3] = {3, 2, 1};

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

struct CameraSample {
    VtPoint translation;
    VtPoint rotation;  // degrees
    double fov = 0, fovX = 0, fovY = 0, focalLength = 0;
};

CameraSample SampleCamera(FbxNode* node, FbxCamera* camera, const NodeCurveAccess& curves, const FbxTime& t)
{
    CameraSample s;
    static const char* const tNames[3] = {"tx", "ty", "tz"};
    static const char* const rNames[3] = {"rx", "ry", "rz"};
    FbxDouble3 lt = node->LclTranslation.Get();
    FbxDouble3 lr = node->LclRotation.Get();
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

// The camera's orientation (radians by axis, order 3, 2, 1) from its local
// rotation: pre- and post-rotation when active, then the quarter turn that
// takes the FBX camera's viewing axis (+X) to the rig's.
bool CameraAngles(FbxNode* node, const VtPoint& degrees, float angles[3])
{
    VtPoint radians(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
    if (NodeRotationActive(node)) {
        VtArray<int> order;
        if (!NodeRotationOrder(node, order)) return false;
        VtMatrix3 r(1.0f);
        VtMatrix3FromEulerPoint(r, radians, order);
        VtMatrix3 v = Matrix3Product(Matrix3Product(PostRotationInverseMatrix(node), r), PreRotationMatrix(node));
        float extracted[3];
        VtMatrix3ToEulerAngles(extracted, kOrder321, v);
        radians = VtPoint(extracted[0], extracted[1], extracted[2]);
    }
    VtMatrix3 w(1.0f);
    VtMatrix3FromEulerPoint(w, radians, kOrder321);
    VtMatrix3PreRotateY(w, -1.5707964f);
    VtMatrix3ToEulerAngles(angles, kOrder321, w);
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(angles[i])) angles[i] = 0.0f;
    return true;
}

// Motion file names already in the description tree, so that no camera
// motion replaces a component's.
void CollectMotionFiles(const VaAnimData& anim, std::set<VtStr>& names)
{
    if (!anim.motionFile().path.isNull()) names.insert(anim.motionFile().path);
    VtListReadIterator<VaAnimData*> it(anim.subAnimations());
    while (!it.atEnd()) {
        const VaAnimData* sub = *it.next();
        if (sub) CollectMotionFiles(*sub, names);
    }
}

struct CameraRange {
    bool keyed = false;
    FbxTime start, stop;
};

CameraRange KeyRangeOf(FbxNode* node, FbxNode* timecodeNode)
{
    CameraRange range;
    EmptyKeyRange(range.start, range.stop);
    if (timecodeNode) range.keyed = TimecodeKeyRange(timecodeNode, range.start, range.stop);
    if (NodeKeyRange(node, range.start, range.stop)) range.keyed = true;
    return range;
}

// Fills the motion over the frames; false with an error pending.
bool SampleFrames(CameraExportContext& context, FbxNode* node, FbxNode* timecodeNode, int first, int last,
                  double rate, VaMotion& motion)
{
    FbxCamera* camera = node->GetCamera();
    NodeCurveAccess curves(node);
    VaMapping rig;
    rig.addAllCameraBodyMaps(VtEulerZYX);
    VaConvertMotionMapping mapping(rig);
    double apertureWidth = camera->GetApertureWidth();
    double apertureHeight = camera->GetApertureHeight();
    int mode = int(camera->GetApertureMode());
    double ratio = apertureWidth / apertureHeight;
    if ((mode == 1 || mode == 2) && (!std::isfinite(ratio) || ratio == 0.0))
        Checked(std::nan(""), 1.0, node, "film aspect ratio", FbxTime(0));
    for (int j = first; j <= last; ++j) {
        FbxTime t;
        t.SetSecondDouble(double(j - 1) / rate);
        CameraSample s = SampleCamera(node, camera, curves, t);
        CameraLens lens = CameraFilmBack(mode, s.fov, s.fovX, s.fovY, s.focalLength, apertureWidth, apertureHeight);
        float angles[3];
        if (!CameraAngles(node, s.rotation, angles)) return false;
        VtPoint position(s.translation.x * context.scale, s.translation.y * context.scale,
                         s.translation.z * context.scale);
        VaFrame frame(j, motion.numVariables());
        VaCameraSetPose(frame, mapping, position, angles);
        VaCameraSetFilmBack(frame, mapping, lens.width, lens.height);
        VaCameraSetFocalLength(frame, mapping, lens.focal);
        VaCameraSetImageScale(frame, mapping, 1.0f, 1.0f);
        int packed = 0;
        if (timecodeNode && FrameTimecode(timecodeNode, t, rate, packed)) frame.setTimecode(packed);
        motion.addFrame(frame);
    }
    return !vtMessages.topIsError();
}

// Writes the camera's motion; false (children not visited) on failure.
bool SaveCameraMotion(CameraExportContext& context, FbxNode* node, const VaMotion& motion, VtStr& path)
{
    path = CameraMotionFileName(context.motionDirectory, VtStr(node->GetName()), context.usedFileNames);
    CreateFileDirectory(path);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to create directories.");
        return false;
    }
    std::cout << "saving camera motion: " << path.c_str() << "\n" << std::flush;
    return SaveThroughTemporary(path, [&](const VtStr& temporary) {
        return motion.save(temporary, &vtMessages) && !vtMessages.topIsError();
    });
}

bool ExportCameraNode(CameraExportContext& context, FbxNode* node)
{
    FbxNode* timecodeNode = CameraTimecodeNode(node, context.vcamSource, context.siblingName);
    CameraRange range = KeyRangeOf(node, timecodeNode);
    if (!range.keyed) {
        std::cout << "Camera " << node->GetName() << " is not keyed.\n";
        return true;
    }
    int first = 1, last = 0;
    double rate = 0;
    if (!FrameRange(range.start, range.stop, context.scene, context.outputFrameRate, first, last, rate))
        return false;
    bool negativeTime = first < 1;
    if (first < 1) first = 1;

    VaMotion motion;
    motion.setNumVariables(VaCameraMappingNumVariables());
    if (rate > 0 && !SampleFrames(context, node, timecodeNode, first, last, rate, motion)) return false;
    if (negativeTime) VtGlobalWarning("Keys in negative time are being ignored.");

    VtStr path;
    if (motion.numFrames() > 0 && !SaveCameraMotion(context, node, motion, path)) return false;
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
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (!ExportCamera(context, root->GetChild(i))) return false;
    return !vtMessages.topIsError();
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
    rate = outputFrameRate != -1.0f ? double(outputFrameRate) : FbxTime::GetFrameRate(SetSceneTimeMode(scene));
    return KeyedFrameRange(start.GetSecondDouble(), stop.GetSecondDouble(), rate, first, last);
}

FbxNode* CameraTimecodeNode(FbxNode* camera, bool vcamSource, const VtStr& siblingName)
{
    bool bySibling = !siblingName.isNull();
    if (!vcamSource && !bySibling) return camera;
    VtStr sought = bySibling ? siblingName : VtStr("vcam:Source");
    FbxNode* parent = camera->GetParent();
    if (!parent) return nullptr;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        FbxNode* child = parent->GetChild(i);
        if (child == camera) continue;
        VtStr name(child->GetName());
        if (name == sought) return child;
        int colon = 0;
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
    auto span = [](double degrees) { return 2.0f * std::tan(float(degrees) * kDegreesToRadians / 2.0f); };
    CameraLens lens;
    switch (apertureMode) {
    case 0:
        lens.width = span(fovX);
        lens.height = span(fovY);
        lens.focal = 1.0f;
        break;
    case 1:
        lens.width = span(fov) * float(focalLength);
        lens.height = float(lens.width / ratio);
        lens.focal = float(focalLength);
        break;
    case 2:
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
    for (int n = 2; used.count(path); ++n) path.format("%s%s_%d.vmo", folder.c_str(), component.c_str(), n);
    used.insert(path);
    return path;
}
