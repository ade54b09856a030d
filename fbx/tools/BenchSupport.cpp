/*
 * Generates two animated scenes in memory, exports scenes to FBX, and supplies file and resident
 * memory helpers for measuring. Both builders first create the take, whose layer then receives
 * every curve, and both hand their polygons to the mesh in the file's signed index form. The
 * character is built in a fixed order: skeleton, skin mesh, clusters bound to the resting joints,
 * and only then the keys. The memory helpers read and reset the process's own /proc entries.
 */
#include "fbx/tools/BenchSupport.h"

#include "fbx/FbxExporter.h"
#include "fbx/fbxsdk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points are laid out row by row, so point (i, j) has index j * kBenchGridSide + i, which the
// quads below rely on. A side of 1000 gives 1,000,000 points and 999 * 999 = 998,001 quads.
FbxMesh* gridMesh(FbxScene* scene)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "grid");
    mesh->InitControlPoints(kBenchGridSide * kBenchGridSide);
    for (int j = 0; j < kBenchGridSide; ++j)
        for (int i = 0; i < kBenchGridSide; ++i)
            mesh->SetControlPointAt(FbxVector4(i * 0.01, std::sin(i * 0.05) * std::cos(j * 0.05), j * 0.01),
                                    j * kBenchGridSide + i);
    // Quads as the file stores them: the last index of a polygon negated - 1.
    std::vector<int> indices;
    indices.reserve(size_t(kBenchGridSide - 1) * (kBenchGridSide - 1) * 4);
    for (int j = 0; j + 1 < kBenchGridSide; ++j)
        for (int i = 0; i + 1 < kBenchGridSide; ++i) {
            // The first quad is 0, 1, 1001, -1001: its last corner, 1000, is stored as -1000 - 1.
            // The extra 1 lets index 0 be marked as a last corner too.
            int a = j * kBenchGridSide + i;
            indices.insert(indices.end(), {a, a + 1, a + kBenchGridSide + 1, -(a + kBenchGridSide) - 1});
        }
    mesh->SetPolygonsFromFileIndices(indices.data(), indices.size());
    return mesh;
}

// Keys on every frame of 0..frames-1 at 30 fps: amplitude * sin(0.01 f +
// phase + c) on each channel c of the property.
void keyEveryFrame(FbxPropertyT<FbxDouble3>& property, FbxAnimLayer* layer, int frames, double amplitude, double phase)
{
    const char* channels[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        // The final true creates the curve when the property has none on this layer.
        FbxAnimCurve* curve = property.GetCurve(layer, channels[c], true);
        curve->KeyModifyBegin();
        // KeyAdd uses and updates this as a search hint; keys arrive in rising time order, so each
        // is placed next to the one before. It restarts at 0 for every curve.
        int last = 0;
        for (int f = 0; f < frames; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            int k = curve->KeyAdd(t, &last);
            // Adding c keeps the channels out of step: with amplitude 20 and phase 0, frame 0 has
            // X 0, Y about 16.8 and Z about 18.2.
            curve->KeySetValue(k, float(amplitude * std::sin(0.01 * f + phase + c)));
        }
        curve->KeyModifyEnd();
    }
}

// The take "Take 001" with its "Base Layer", frames 0..frames-1 at 30 fps.
FbxAnimLayer* addTake(FbxScene* scene, int frames)
{
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    FbxTime stop;
    // Frames count from 0, so 1000 frames end at frame 999, exactly on the last key.
    stop.SetFrame(frames - 1, FbxTime::eFrames30);
    stack->SetLocalTimeSpan(FbxTimeSpan(FbxTime(0), stop));
    return layer;
}

// The character's limbs: the spine from the hips up, then two arms and two
// legs from the hips, each chain kChainJoints long with kRingsPerJoint rings
// of kRingPoints points per joint.
const int kLimbs = 5;
const int kChainJoints = kBenchJoints / kLimbs;
const int kRingPoints = 100;
// With the present constants: 100 / 5 = 20 joints a chain, 100000 / (100 * 100) = 10 rings a
// joint, 200 rings a chain, and 5 * 200 * 100 = 100,000 points. These are integer divisions, so
// new values must divide evenly or the mesh gets fewer points than kBenchCharacterPoints.
const int kRingsPerJoint = kBenchCharacterPoints / (kBenchJoints * kRingPoints);
const int kChainRings = kChainJoints * kRingsPerJoint;
const double kSegment = 0.5, kRadius = 0.2;

// In each table row direction, side and across are unit vectors at right angles, so a ring is a
// true circle square to its chain.
struct Limb {
    FbxVector4 offset;        // the first joint from the hips (the spine's is the hips)
    FbxVector4 direction;     // along the chain
    FbxVector4 side, across;  // the ring's plane
};

// Rows run parallel to kLimbNames. The spine must stay first with a zero offset, because the
// character builder reuses the hips as joint 0 of limb 0.
const Limb kLimbShapes[kLimbs] = {
    {FbxVector4(0, 0, 0), FbxVector4(0, 1, 0), FbxVector4(1, 0, 0), FbxVector4(0, 0, 1)},
    {FbxVector4(0.4, 0.3, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0), FbxVector4(0, 0, 1)},
    {FbxVector4(-0.4, 0.3, 0), FbxVector4(-1, 0, 0), FbxVector4(0, 1, 0), FbxVector4(0, 0, 1)},
    {FbxVector4(0.3, -0.2, 0), FbxVector4(0, -1, 0), FbxVector4(1, 0, 0), FbxVector4(0, 0, 1)},
    {FbxVector4(-0.3, -0.2, 0), FbxVector4(0, -1, 0), FbxVector4(1, 0, 0), FbxVector4(0, 0, 1)},
};
const char* const kLimbNames[kLimbs] = {"spine", "arm_l", "arm_r", "leg_l", "leg_r"};

// The translation is relative to the parent, not a world position.
FbxNode* addJoint(FbxScene* scene, FbxNode* parent, const std::string& name, const FbxVector4& translation, bool root)
{
    FbxNode* node = FbxNode::Create(scene, name.c_str());
    FbxSkeleton* skeleton = FbxSkeleton::Create(scene, name.c_str());
    skeleton->SetSkeletonType(root ? FbxSkeleton::eRoot : FbxSkeleton::eLimbNode);
    node->SetNodeAttribute(skeleton);
    node->LclTranslation.Set(FbxDouble3(translation[0], translation[1], translation[2]));
    parent->AddChild(node);
    return node;
}

// Returns a + d * s over the first three components; a scale of 1 makes it a plain sum.
FbxVector4 along(const FbxVector4& a, const FbxVector4& d, double s)
{
    return FbxVector4(a[0] + d[0] * s, a[1] + d[1] * s, a[2] + d[2] * s);
}

}  // namespace

std::vector<FbxNode*> BuildBenchGridScene(FbxScene* scene)
{
    FbxAnimLayer* layer = addTake(scene, kBenchGridFrames);
    FbxNode* grid = FbxNode::Create(scene, "grid");
    grid->SetNodeAttribute(gridMesh(scene));
    scene->GetRootNode()->AddChild(grid);
    std::vector<FbxNode*> nodes;
    for (int c = 0; c < kBenchChains; ++c) {
        FbxNode* parent = scene->GetRootNode();
        for (int d = 0; d < kBenchChainDepth; ++d) {
            FbxNode* n = FbxNode::Create(scene, ("joint_" + std::to_string(c) + "_" + std::to_string(d)).c_str());
            // The first joint of chain c stands at (c, 1, 0), and each further joint one unit
            // above its parent.
            n->LclTranslation.Set(FbxDouble3(d == 0 ? c : 0.0, 1.0, 0.0));
            parent->AddChild(n);
            // The phase differs for each joint: chain 1, depth 2 gets (20 + 2) * 0.7 = 15.4.
            keyEveryFrame(n->LclRotation, layer, kBenchGridFrames, 20.0, (c * kBenchChainDepth + d) * 0.7);
            nodes.push_back(n);
            parent = n;
        }
    }
    return nodes;
}

void BuildBenchSkinnedCharacter(FbxScene* scene)
{
    FbxAnimLayer* layer = addTake(scene, kBenchCharacterFrames);
    FbxNode* root = scene->GetRootNode();
    const FbxVector4 hipsAt(0, 10, 0);

    // The skeleton, at rest before any key is set: its globals are the bind.
    std::vector<std::vector<FbxNode*>> chains(kLimbs);
    FbxNode* hips = addJoint(scene, root, "hips", hipsAt, true);
    for (int l = 0; l < kLimbs; ++l) {
        const Limb& limb = kLimbShapes[l];
        FbxNode* parent = hips;
        for (int k = 0; k < kChainJoints; ++k) {
            // The hips double as the spine's first joint, which keeps the total at kBenchJoints:
            // the hips, 19 more in the spine and 4 * 20 in the limbs.
            if (l == 0 && k == 0) {
                chains[0].push_back(hips);
                continue;
            }
            // arm_l_0 sits at the limb's offset from the hips, world (0.4, 10.3, 0); arm_l_1 is
            // one segment further, at (0.9, 10.3, 0).
            FbxVector4 step = k == 0 ? limb.offset : along(FbxVector4(0, 0, 0), limb.direction, kSegment);
            parent = addJoint(scene, parent, std::string(kLimbNames[l]) + "_" + std::to_string(k), step, false);
            chains[size_t(l)].push_back(parent);
        }
    }

    // The skin: rings along each chain, quads between neighbouring rings.
    FbxNode* body = FbxNode::Create(scene, "body");
    root->AddChild(body);
    FbxMesh* mesh = FbxMesh::Create(scene, "body");
    body->SetNodeAttribute(mesh);
    mesh->InitControlPoints(kLimbs * kChainRings * kRingPoints);
    // The remainder closes the tube: a = 100 wraps to the ring's point 0, so callers may pass a +
    // 1 unchecked. For limb 1, ring 2, that is (200 + 2) * 100 = 20200.
    auto pointIndex = [](int l, int ring, int a) { return (l * kChainRings + ring) * kRingPoints + a % kRingPoints; };
    const double pi = 3.14159265358979323846;
    for (int l = 0; l < kLimbs; ++l) {
        const Limb& limb = kLimbShapes[l];
        FbxVector4 start = along(hipsAt, limb.offset, 1.0);
        for (int ring = 0; ring < kChainRings; ++ring) {
            // Ring 15 lies 0.5 * 15 / 10 = 0.75 along, halfway between joints 1 and 2. kSegment
            // comes first so that the division is done in double.
            FbxVector4 centre = along(start, limb.direction, kSegment * ring / kRingsPerJoint);
            for (int a = 0; a < kRingPoints; ++a) {
                double angle = 2 * pi * a / kRingPoints;
                FbxVector4 p =
                    along(along(centre, limb.side, kRadius * std::cos(angle)), limb.across, kRadius * std::sin(angle));
                mesh->SetControlPointAt(p, pointIndex(l, ring, a));
            }
        }
    }
    std::vector<int> indices;
    indices.reserve(size_t(kLimbs) * (kChainRings - 1) * kRingPoints * 4);
    // Rings are joined only within a limb, so the limbs stay separate tubes with open ends: 5 *
    // 199 * 100 = 99,500 quads.
    for (int l = 0; l < kLimbs; ++l)
        for (int ring = 0; ring + 1 < kChainRings; ++ring)
            for (int a = 0; a < kRingPoints; ++a)
                indices.insert(indices.end(), {pointIndex(l, ring, a), pointIndex(l, ring, a + 1),
                                               pointIndex(l, ring + 1, a + 1), -pointIndex(l, ring + 1, a) - 1});
    mesh->SetPolygonsFromFileIndices(indices.data(), indices.size());
    // SetUVs below needs layer 0 to exist.
    if (!mesh->GetLayer(0)) mesh->CreateLayer();
    FbxLayerElementUV* uvs = FbxLayerElementUV::Create(mesh, "map1");
    uvs->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    // One UV per control point, added in pointIndex order, so a control point's index is also its
    // UV's index. Each limb takes its own fifth of v: limb 1, ring 100 gets (1 + 0.5) / 5 = 0.3.
    for (int l = 0; l < kLimbs; ++l)
        for (int ring = 0; ring < kChainRings; ++ring)
            for (int a = 0; a < kRingPoints; ++a)
                uvs->GetDirectArray().Add(
                    FbxVector2(double(a) / kRingPoints, (l + double(ring) / kChainRings) / kLimbs));
    // One entry per polygon corner, as eByPolygonVertex requires; the marked last corners are
    // decoded first, so -101 becomes 100.
    for (int i : indices) uvs->GetIndexArray().Add(i < 0 ? -i - 1 : i);
    mesh->GetLayer(0)->SetUVs(uvs);
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(scene, "skin_material");
    material->ShadingModel.Set(FbxString("Lambert"));
    material->Diffuse.Set(FbxDouble3(0.8, 0.6, 0.5));
    body->AddMaterial(material);

    // Each point follows the joints whose middles lie within two segments
    // of it along its chain: at most four.
    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    mesh->AddDeformer(skin);
    std::vector<std::vector<FbxCluster*>> clusters(kLimbs);
    for (int l = 0; l < kLimbs; ++l)
        for (FbxNode* joint : chains[size_t(l)]) {
            FbxCluster* cluster = FbxCluster::Create(scene, joint->GetName());
            cluster->SetLink(joint);
            cluster->SetLinkMode(FbxCluster::eNormalize);
            // The bind pose is whatever the joint evaluates to now, so this must run before any
            // joint is keyed; afterwards the animated pose would be recorded instead.
            cluster->SetTransformLinkMatrix(joint->EvaluateGlobalTransform());
            cluster->SetTransformMatrix(body->EvaluateGlobalTransform());
            skin->AddCluster(cluster);
            // clusters[l][k] belongs to chains[l][k]; the weighting below finds clusters by that
            // joint number.
            clusters[size_t(l)].push_back(cluster);
        }
    for (int l = 0; l < kLimbs; ++l)
        for (int ring = 0; ring < kChainRings; ++ring) {
            // s is the ring's place in segments and k the joint whose segment holds it. Candidates
            // are joints k - 1 to k + 2, each weighted 2 minus its middle's distance. Ring 15 has
            // s = 1.5, k = 1 and weights 1, 2, 1, 0, which become 0.25, 0.5 and 0.25.
            double s = double(ring) / kRingsPerJoint;
            int k = int(s);
            double weights[4] = {}, total = 0;
            for (int i = 0; i < 4; ++i) {
                int j = k - 1 + i;
                // Joints past either end keep weight 0. Ring 0 is left with 1.5 and 0.5, that is
                // 0.75 and 0.25. Joint k itself is in range and weighs at least 1.5, so total is
                // never 0.
                if (j < 0 || j >= kChainJoints) continue;
                weights[i] = std::max(0.0, 2.0 - std::fabs(s - (j + 0.5)));
                total += weights[i];
            }
            for (int i = 0; i < 4; ++i) {
                if (weights[i] <= 0) continue;
                // A positive weight means the range test above passed, so this index is valid.
                FbxCluster* cluster = clusters[size_t(l)][size_t(k - 1 + i)];
                for (int a = 0; a < kRingPoints; ++a)
                    cluster->AddControlPointIndex(pointIndex(l, ring, a), weights[i] / total);
            }
        }

    // The motion: every joint turns on every frame, the hips also move.
    int seed = 0;
    for (const std::vector<FbxNode*>& chain : chains)
        for (FbxNode* joint : chain)
            keyEveryFrame(joint->LclRotation, layer, kBenchCharacterFrames, 15.0, 0.7 * seed++);
    keyEveryFrame(hips->LclTranslation, layer, kBenchCharacterFrames, 0.5, 0.0);

    FbxNode* camera = FbxNode::Create(scene, "camera");
    camera->SetNodeAttribute(FbxCamera::Create(scene, "camera"));
    camera->LclTranslation.Set(FbxDouble3(0, 10, 30));
    root->AddChild(camera);
    keyEveryFrame(camera->LclRotation, layer, kBenchCharacterFrames, 5.0, 1.0);

    FbxNode* light = FbxNode::Create(scene, "light");
    FbxLight* lamp = FbxLight::Create(scene, "light");
    lamp->LightType.Set(FbxLight::ePoint);
    light->SetNodeAttribute(lamp);
    light->LclTranslation.Set(FbxDouble3(5, 20, 10));
    root->AddChild(light);
}

bool ExportBenchScene(FbxManager* manager, FbxScene* scene, const std::string& path, bool ascii, std::string* error)
{
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    // The chain stops at the first step that fails. The reason must be copied before Destroy, and
    // *error is left untouched on success.
    bool written = exporter->Initialize(path.c_str(), ascii ? 1 : 0, nullptr) &&
                   exporter->SetFileExportVersion("FBX201600") && exporter->Export(scene);
    if (!written && error) *error = exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    return written;
}

std::string BenchTemporaryFile(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp replaces the six X's in place, which is why it gets
    // the string's own buffer.
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0) return "";
    // The empty file stays on disk to hold the name; removing it is up to the caller.
    close(fd);
    return path;
}

std::string BenchPathWithSuffix(const std::string& path, const char* suffix)
{
    size_t n = path.size();
    // The match is case sensitive: "a.FBX" with "_ascii" becomes "a.FBX_ascii".
    if (n >= 4 && path.compare(n - 4, 4, ".fbx") == 0) return path.substr(0, n - 4) + suffix + ".fbx";
    return path + suffix;
}

bool BenchFileExists(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a path
    // that cannot be examined does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long BenchProcStatus(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t len = std::strlen(key);
    // The key must include its colon; the + 1 steps over the tab after it. The figure is in kB, so
    // "VmRSS:" followed by 2048 kB returns 2097152.
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0) return std::atol(line.c_str() + len + 1) * 1024;
    return -1;
}

void BenchResetPeak()
{
    // Writing 5 to clear_refs resets the peak resident size. The stream is flushed when it goes
    // out of scope, so the reset has been sent by the time this returns.
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

long BenchStartPeak()
{
    // The order matters: trimming first lets freed heap pages leave the resident set, so neither
    // the new peak nor the size returned includes them.
    malloc_trim(0);
    BenchResetPeak();
    return BenchProcStatus("VmRSS:");
}
