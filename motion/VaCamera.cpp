// The camera rig, its mapping, display model and frame accessors; see VaCamera.h.
#include "motion/VaCamera.h"

#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "model/VaPolygon.h"

namespace {

// One row of the rig. VaBuildCameraModel creates bodies from these rows and VaMatchCameraModel
// recognises them by the same rows, so a change here alters both together. A parent of 0 is the
// reference body; any other parent is taken by rigBodyMatches to mean the pose body.
struct RigBody {
    int id;
    const char* name;
    int parent;
};

// The order of the rows counts. The pose comes first because the others hang from it and are
// checked against its id, and the first three rows by themselves make up the pose form, so loops
// stop at 3 or 5.
const RigBody rig[5] = {{1, "CameraPose", 0},
                        {2, "CameraFilmBack", 1},
                        {3, "CameraFocalLength", 1},
                        {4, "CameraImageOffset", 1},
                        {5, "CameraImageScale", 1}};

const char* const attributeNames[6] = {"focus", "f_stop", "shutter_angle", "shutter_time", "near_clip", "far_clip"};

const float cameraVertices[20][3] = {
    {-2.99378f, -2.00471f, -3.99089f},    {2.99378f, -2.00471f, -3.99089f},    {-2.99378f, 2.00471f, -3.99089f},
    {2.99378f, 2.00471f, -3.99089f},      {-1.65275f, -1.27f, -2.25904f},      {1.65275f, -1.27f, -2.25904f},
    {-1.65275f, 1.27f, -2.25904f},        {1.65275f, 1.27f, -2.25904f},        {-2.38021f, -2.21916f, -0.00481838f},
    {2.38021f, -2.21916f, -0.00481838f},  {-1.65275f, -1.27f, -0.00481838f},   {1.65275f, -1.27f, -0.00481838f},
    {-1.65275f, 1.27f, -0.00481838f},     {1.65275f, 1.27f, -0.00481838f},     {-2.38021f, 3.92378f, -0.00481838f},
    {2.38021f, 3.92378f, -0.00481838f},   {-2.38021f, -2.21916f, 8.35096f},    {2.38021f, -2.21916f, 8.35096f},
    {-2.38021f, 3.92378f, 8.35096f},      {2.38021f, 3.92378f, 8.35096f}};

// Corner numbers start at 1, not 0: they run from 1 to 20 over the rows of cameraVertices, so 13
// is the vertex (-1.65275, 1.27, -0.00481838). Moving a vertex row means renumbering the quads
// that use it.
const int cameraQuads[17][4] = {{13, 14, 8, 7},  {5, 6, 12, 11},   {12, 6, 8, 14},   {5, 11, 13, 7},  {7, 8, 4, 3},
                                {8, 6, 2, 4},    {6, 5, 1, 2},     {5, 7, 3, 1},     {19, 15, 9, 17}, {10, 16, 20, 18},
                                {18, 17, 9, 10}, {18, 20, 19, 17}, {20, 16, 15, 19}, {9, 15, 13, 11}, {15, 16, 14, 13},
                                {16, 10, 12, 14}, {10, 9, 11, 12}};

const float defaultFilmWidth = 23.495f;
const float defaultFilmHeight = 15.0899f;
const float defaultFocalLength = 35.0f;

// The parent is compared with the id the model really gives the pose body, not with the id in the
// row. With checkIds off, a model whose "CameraPose" has id 12 still matches as long as the other
// bodies have parent 12.
bool rigBodyMatches(const VaModel& model, const RigBody& b, bool checkIds, int poseId)
{
    const VaBody* body = model.findBodyByName(b.name);
    if (!body) return false;
    if (checkIds && body->id() != b.id) return false;
    return body->parentId() == (b.parent == 0 ? 0 : poseId);
}

VtList<int> listOf(const int* values, int n)
{
    VtList<int> list;
    for (int i = 0; i < n; ++i) list.append(values[i]);
    return list;
}

// The wrapper gets the address of the mapping's own held variables, not of a copy, so use it only
// while the mapping lives.
VaWritableBodyMapWrapper rigMap(VaConvertMotionMapping& mapping, int id)
{
    return VaWritableBodyMapWrapper(mapping.bodyMap(id), &mapping.heldVariables);
}

bool sameConvertMappings(const VaConvertMotionMapping& a, const VaConvertMotionMapping& b)
{
    // The cast selects the comparison of plain mappings, which knows nothing of held variables;
    // those are compared field by field after it.
    return a == static_cast<const VaMapping&>(b) && a.heldVariables.heldVariableIds == b.heldVariables.heldVariableIds &&
           a.heldVariables.holdVariables == b.heldVariables.holdVariables;
}

void setVariable(VaFrame& frame, int id, float value)
{
    // Variable ids count from 1. An id of 0, or one past the end, is dropped without a message,
    // which lets the same setters work on shorter frames: on a pose frame of 9 variables, a write
    // to 12 does nothing.
    if (id >= 1 && id <= frame.numVariables()) frame.setValue(id, value);
}

float getVariable(const VaFrame& frame, int id, float fallback)
{
    return (id >= 1 && id <= frame.numVariables()) ? frame.value(id) : fallback;
}

void setPair(VaFrame& frame, VaConvertMotionMapping& mapping, int bodyId, float x, float y)
{
    // Two-valued camera settings travel as the x and y translations of their rig body, so the map
    // decides which variables are written.
    const VaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map) return;
    setVariable(frame, map->txVariableId(), x);
    setVariable(frame, map->tyVariableId(), y);
}

void getPair(const VaFrame& frame, VaConvertMotionMapping& mapping, int bodyId, float fallback, float* x, float* y)
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    // Each output pointer may be null when the caller wants just the other value. The fallback
    // stands in both for a missing body map and for a variable the frame lacks.
    if (x) *x = map ? getVariable(frame, map->txVariableId(), fallback) : fallback;
    if (y) *y = map ? getVariable(frame, map->tyVariableId(), fallback) : fallback;
}

// The keyword conversion numbers materials from the first free id; the
// camera material keeps its own id 2, and the mesh follows it.
void keepCameraMaterialId(VaModel& model)
{
    VaMaterial* material = model.findMaterialByName("camera");
    // If another material already has id 2, nothing is changed, since two materials would then
    // share the id and the polygons could not tell them apart.
    if (!material || material->id() == 2 || model.findMaterialById(2)) return;
    // The old id is kept before it is overwritten, as it is the only way to find the polygons that
    // still refer to it.
    int old = material->id();
    material->setId(2);
    for (VaBody* body : model.bodies()) {
        if (!body) continue;
        for (int i = 0; i < body->polygonList.count; ++i)
            if (body->polygons()[i]->materialId == old) body->polygons()[i]->materialId = 2;
    }
}

}  // namespace

// --- Models -----------------------------------------------------------------------

bool VaMatchCameraModel(const VaModel* model, bool checkIds, bool poseOnly)
{
    if (!model) return false;
    // Strict matching wants exactly the rig's number of bodies. Loose matching lets further bodies
    // pass, so a full camera rig also counts as a pose model.
    if (checkIds && model->numBodies() != (poseOnly ? 3 : 5)) return false;
    // This may be null, but rigBodyMatches looks up the same name on the next line and returns
    // false then, before the id of the pose is read.
    const VaBody* pose = model->findBodyByName(rig[0].name);
    if (!rigBodyMatches(*model, rig[0], checkIds, 0)) return false;
    int last = poseOnly ? 3 : 5;
    for (int i = 1; i < last; ++i)
        if (!rigBodyMatches(*model, rig[i], checkIds, pose->id())) return false;
    return true;
}

bool VaIsCameraModel(const VaModel* model) { return VaMatchCameraModel(model, false, false); }
bool VaIsCameraPoseModel(const VaModel* model) { return VaMatchCameraModel(model, false, true); }
bool VaIsStrictCameraModel(const VaModel* model) { return VaMatchCameraModel(model, true, false); }
bool VaIsStrictCameraPoseModel(const VaModel* model) { return VaMatchCameraModel(model, true, true); }

// Builds in two stages: bodies and material go straight into the model, which is then turned into
// VaModelData so that the mesh can be attached by body, vertex and material name, and finally
// converted back.
void VaBuildCameraModel(VaModel& model, bool poseOnly)
{
    // The model is rebuilt from the rig alone: nothing it held stays.
    model.clear();
    model.addReferenceBody();
    int count = poseOnly ? 3 : 5;
    for (int i = 0; i < count; ++i) {
        VaBodyObj body;
        body.bodyName = rig[i].name;
        body.bodyId = rig[i].id;
        body.transform = VtCoordSystem(1.0f);
        body.parentBodyId = rig[i].parent;
        model.insertBody(body);
    }
    VaMaterial material;
    material.setId(2);
    material.setName("camera");
    material.addEmission()->setColor(0.0f, 0.0f, 0.0f);
    material.addAmbient()->setColor(0.082353f, 0.082353f, 0.082353f);
    material.addDiffuse()->setColor(0.082353f, 0.082353f, 0.082353f);
    material.addSpecular()->setColor(0.082353f, 0.082353f, 0.082353f);
    material.addShininess()->setValue(8.43f);
    model.addMaterial(material);

    VaModelData data;
    // Taken only after the bodies and the material are in place, because the geometry added below
    // refers to "CameraPose" and "camera" by name.
    data.fromModel(model, true);
    VaMDVertices vertices;
    vertices.name = "camera_vertices";
    for (const auto& v : cameraVertices) vertices.coordinates.append(VtPoint(v[0], v[1], v[2]));
    data.addVertices(vertices);
    VaMDGeometry geometry;
    geometry.bodyName = "CameraPose";
    geometry.verticesName = "camera_vertices";
    VaMDMaterialGroup group;
    group.materialName = "camera";
    group.lineWidth = 1;
    for (const auto& q : cameraQuads) group.polygons.addRun(q, 4);
    geometry.addMaterialGroup(group);
    data.addGeometry(geometry);
    // The bodies and material now live in data; the model is emptied so that the conversion back
    // does not meet the first set.
    model.clear();
    data.toModel(model);
    // Has to come last: the conversion just above is what renumbers the material.
    keepCameraMaterialId(model);
}

void VaMakeCameraModel(VaModel& model) { VaBuildCameraModel(model, false); }
void VaMakeCameraPoseModel(VaModel& model) { VaBuildCameraModel(model, true); }

// --- Mappings ----------------------------------------------------------------------

void VaAddCameraBodyMaps(VaMapping& mapping, bool poseOnly, VtEulerOrder order)
{
    int axes[3];
    VtEulerOrderToAxes(order, axes);
    // Codes 1 to 3 are translations and 4 to 6 rotations about x, y and z, hence the offset of 3.
    // Axes 3, 2, 1 give the order 1 2 3 6 5 4, the one bodies 2 to 5 use.
    const int poseOrder[6] = {1, 2, 3, 3 + axes[0], 3 + axes[1], 3 + axes[2]};
    const int poseIds[6] = {1, 2, 3, 4, 5, 6};
    VaUnlockedBodyMap pose(1, listOf(poseOrder, 6), listOf(poseIds, 6));
    for (const char* name : attributeNames)
        if (!pose.findAttribute(name))
            pose.addAttribute(VaBodyMapAttribute(name, -1, VaBodyMapAttribute::DoubleType));
    mapping.addBodyMapCopy(pose);

    const int otherOrder[6] = {1, 2, 3, 6, 5, 4};
    // Row id - 2 belongs to body id, and 0 marks an axis without a variable. Body 4 reads row 2
    // and gets variables 10 and 11. The ids follow on from the pose's 1 to 6, so the pose form
    // ends at 9 and the full rig at 13.
    const int otherIds[4][6] = {{7, 8, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 0}, {10, 11, 0, 0, 0, 0}, {12, 13, 0, 0, 0, 0}};
    int last = poseOnly ? 3 : 5;
    for (int id = 2; id <= last; ++id)
        mapping.addBodyMapCopy(VaUnlockedBodyMap(id, listOf(otherOrder, 6), listOf(otherIds[id - 2], 6)));
}

void VaAddAllCameraBodyMaps(VaMapping& mapping, VtEulerOrder order) { VaAddCameraBodyMaps(mapping, false, order); }
void VaAddCameraPoseBodyMaps(VaMapping& mapping) { VaAddCameraBodyMaps(mapping, true, VtEulerZYX); }

VaUnlockedBodyMap* VaMappingCameraPoseMap(VaMapping& mapping)
{
    // Body 1 sits at index 1, so the index needs two entries, 0 and 1, before it can be asked for.
    return mapping.bodyMapIndexCount() < 2 ? nullptr : mapping.bodyMap(1);
}

int VaCameraMappingNumVariables()
{
    // Counted from a freshly built mapping, so the number follows the tables in
    // VaAddCameraBodyMaps. The Euler order does not affect it.
    VaMapping mapping;
    VaAddAllCameraBodyMaps(mapping, VtEulerZYX);
    return mapping.numVariables();
}

bool VaIsCameraMapping(const VaMapping* mapping)
{
    if (!mapping || mapping->bodyMapIndexCount() < 2) return false;
    const VaUnlockedBodyMap* pose = mapping->bodyMap(1);
    if (!pose) return false;
    int axes[3] = {0, 0, 0};
    pose->rotationOrder(axes, 3);
    VaMapping standard;
    // The standard mapping is built in the candidate's own rotation order, so a camera mapping is
    // recognised whichever Euler order its pose uses, while everything else must equal the
    // standard.
    VaAddAllCameraBodyMaps(standard, VtEulerOrderFromAxes(axes));
    return standard == *mapping;
}

void VaSetCameraMapping(VaConvertMotionMapping& mapping, VtEulerOrder order)
{
    VaMapping standard;
    VaAddAllCameraBodyMaps(standard, order);
    // Assigns just the plain mapping part; the held variables are untouched by it and are reset
    // separately below.
    static_cast<VaMapping&>(mapping) = standard;
    mapping.heldVariables.holdVariables = true;
    mapping.heldVariables.heldVariableIds.clear();
}

// Every caller gets the same object. Treat it as read-only: the pose variable count and the pose
// mapping tests read it, so a change made through the reference would shift their results.
VaConvertMotionMapping& VaCameraPoseMapping()
{
    static VaConvertMotionMapping* shared = nullptr;
    if (!shared) {
        VaMapping pose;
        VaAddCameraPoseBodyMaps(pose);
        shared = new VaConvertMotionMapping(pose);
    }
    return *shared;
}

int VaCameraPoseMappingNumVariables() { return VaCameraPoseMapping().numVariables(); }

bool VaIsCameraPoseConvertMapping(const VaConvertMotionMapping* mapping)
{
    return mapping && sameConvertMappings(VaCameraPoseMapping(), *mapping);
}

bool VaIsCameraPoseMapping(const VaMapping* mapping)
{
    if (!mapping) return false;
    // Wrapping gives the plain mapping the same initial held state as the shared one, which was
    // also constructed from a plain mapping, so the comparison comes down to the body maps.
    VaConvertMotionMapping wrapped(*mapping);
    return VaIsCameraPoseConvertMapping(&wrapped);
}

VaWritableBodyMapWrapper VaCameraPoseMap(VaConvertMotionMapping& mapping) { return rigMap(mapping, 1); }
VaWritableBodyMapWrapper VaCameraFilmBackMap(VaConvertMotionMapping& mapping) { return rigMap(mapping, 2); }
VaWritableBodyMapWrapper VaCameraFocalLengthMap(VaConvertMotionMapping& mapping) { return rigMap(mapping, 3); }
VaWritableBodyMapWrapper VaCameraImageOffsetMap(VaConvertMotionMapping& mapping) { return rigMap(mapping, 4); }
VaWritableBodyMapWrapper VaCameraImageScaleMap(VaConvertMotionMapping& mapping) { return rigMap(mapping, 5); }

// --- Motions -------------------------------------------------------------------------

bool VaIsCameraMotion(const VaMotion* motion)
{
    // Only the variable count is compared, so a caller that depends on the layout must check the
    // mapping as well.
    return motion && motion->numVariables() == VaCameraMappingNumVariables();
}

bool VaIsCameraPoseMotion(const VaMotion* motion)
{
    return motion && motion->numVariables() == VaCameraPoseMappingNumVariables();
}

// Keeps the frames the motion has. Unlike VaResetCameraMotion it gives no defaults to film back or
// focal length.
void VaMakeCameraMotion(VaMotion& motion)
{
    motion.setNumVariables(VaCameraMappingNumVariables());
    for (int i = 0; i < motion.numFrames(); ++i) {
        setVariable(*motion.frameAt(i), 12, 1.0f);
        setVariable(*motion.frameAt(i), 13, 1.0f);
    }
}

void VaResetCameraMotion(VaMotion& motion, int first, int last)
{
    // Both ends are included: first 10 and last 14 give 5 frames.
    long count = long(last) - long(first) + 1;
    if (count < 0) count = 0;
    motion = VaMotion(VaCameraMappingNumVariables(), int(count));
    // Listed in the order of variables 7 to 13: film width and height, focal length, image offset
    // x and y, image scale x and y. The pose variables 1 to 6 are not written here.
    const float defaults[7] = {defaultFilmWidth, defaultFilmHeight, defaultFocalLength, 0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < motion.numFrames(); ++i)
        for (int v = 0; v < 7; ++v) setVariable(*motion.frameAt(i), 7 + v, defaults[v]);
    // The new frames are numbered from 1, so they are moved up by first - 1: for 10 to 14, ids 1
    // to 5 move by 9.
    if (first > 1 && count > 0) motion.shiftFrameIds(1, int(count), first - 1);
}

// --- Frame values ----------------------------------------------------------------------

void VaCameraSetPose(VaFrame& frame, VaConvertMotionMapping& mapping, const VtPoint& position,
                     const float rotation[3])
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(1);
    if (!map) return;
    setVariable(frame, map->txVariableId(), position.x);
    setVariable(frame, map->tyVariableId(), position.y);
    setVariable(frame, map->tzVariableId(), position.z);
    // The rotation array is indexed by axis, x, y, z, whatever the Euler order of the map; the map
    // finds the variable for each axis.
    setVariable(frame, map->rxVariableId(), rotation[0]);
    setVariable(frame, map->ryVariableId(), rotation[1]);
    setVariable(frame, map->rzVariableId(), rotation[2]);
}

void VaCameraSetPose(VaFrame& frame, VaConvertMotionMapping& mapping, const VtPoint& position, float rx, float ry,
                     float rz)
{
    const float rotation[3] = {rx, ry, rz};
    VaCameraSetPose(frame, mapping, position, rotation);
}

void VaCameraSetFilmBack(VaFrame& frame, VaConvertMotionMapping& mapping, float width, float height)
{
    setPair(frame, mapping, 2, width, height);
}

void VaCameraGetFilmBack(const VaFrame& frame, VaConvertMotionMapping& mapping, float* width, float* height)
{
    // A missing film back reads as 0, not as the default size used by VaResetCameraMotion.
    getPair(frame, mapping, 2, 0.0f, width, height);
}

void VaCameraSetFocalLength(VaFrame& frame, VaConvertMotionMapping& mapping, float focalLength)
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(3);
    // Writes the x translation alone, where setPair would also write a y variable if the map had
    // one.
    if (map) setVariable(frame, map->txVariableId(), focalLength);
}

void VaCameraGetFocalLength(const VaFrame& frame, VaConvertMotionMapping& mapping, float* focalLength)
{
    getPair(frame, mapping, 3, 0.0f, focalLength, nullptr);
}

void VaCameraSetImageOffset(VaFrame& frame, VaConvertMotionMapping& mapping, float x, float y)
{
    setPair(frame, mapping, 4, x, y);
}

void VaCameraGetImageOffset(const VaFrame& frame, VaConvertMotionMapping& mapping, float* x, float* y)
{
    getPair(frame, mapping, 4, 0.0f, x, y);
}

void VaCameraSetImageScale(VaFrame& frame, VaConvertMotionMapping& mapping, float x, float y)
{
    setPair(frame, mapping, 5, x, y);
}

void VaCameraGetImageScale(const VaFrame& frame, VaConvertMotionMapping& mapping, float* x, float* y)
{
    // The fallback is 1 here, not 0 as in the other getters, so a frame without scale variables,
    // such as one of the 9-variable pose form, reads as unscaled.
    getPair(frame, mapping, 5, 1.0f, x, y);
}

// Members of the mapping, kept beside the rig they build.
void VaMapping::addCameraBodyMaps(bool poseOnly, int eulerOrder)
{
    VaAddCameraBodyMaps(*this, poseOnly, eulerOrder);
}

void VaMapping::addAllCameraBodyMaps(int eulerOrder) { VaAddAllCameraBodyMaps(*this, eulerOrder); }
void VaMapping::addCameraPoseBodyMaps() { VaAddCameraPoseBodyMaps(*this); }
VaUnlockedBodyMap* VaMapping::cameraPoseMap() { return VaMappingCameraPoseMap(*this); }
