#include "converter/MeshLinks.h"

#include "converter/ConverterMath.h"
#include "converter/ConverterUtils.h"
#include "converter/NodeKeys.h"
#include "converter/NodeTransform.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

bool IsNodeCamera(FbxNode* node) { return NodeAttributeType(node) == kCameraNodeType; }

void CollectSkinLinks(MeshLinkTransforms& links, FbxScene* scene, FbxNode* node, FbxMesh* mesh,
                      bool linkNulls)
{
    for (int s = 0; s < mesh->GetDeformerCount(FbxDeformer::eSkin); ++s) {
        FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(s, FbxDeformer::eSkin));
        if (!skin || skin->GetClusterCount() == 0 || !skin->GetCluster(0)) continue;
        int mode = skin->GetCluster(0)->GetLinkMode();
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            FbxCluster* cluster = skin->GetCluster(c);
            if (cluster && ClusterUsable(cluster))
                AddClusterLink(scene, mode, cluster, mesh, cluster->GetLink(), linkNulls, node, links);
        }
    }
}

// The scale the walks hand the node: the product of its ancestors'
// scalings, less those that an Rrs node below leaves out.
VtPoint AncestorScale(FbxNode* node, FbxTime time)
{
    return NodeParentScale(node, time);
}

// The rigid Q · M of a node's composed rest placement (row vectors), as an
// FBX matrix of translation and XYZ rotation. The final bodies take Q from
// the residual as the node's walk sees it, scaled by the ancestors' scale:
// the key uses that residual, so that the body frame recovered from the key
// is the node's own joint frame.
bool ComposedLocal(FbxNode* node, FbxTime time, FbxAMatrix& local)
{
    NodeTransformResult r;
    if (!ComposeNodeTransform(node, time, false, true, VtPoint(0, 0, 0), VtMatrix3(1.0f),
                              VtPoint(1, 1, 1), r))
        return false;
    VtMatrix3 rotation = Matrix3Product(r.residualRotation, r.rotation);
    const VtPoint scale = AncestorScale(node, time);
    const VtPoint residual(r.residualTranslation.x * scale.x, r.residualTranslation.y * scale.y,
                           r.residualTranslation.z * scale.z);
    VtPoint t = r.position;
    for (int c = 0; c < 3; ++c)
        (&t.x)[c] += residual.x * r.rotation.m[0][c] + residual.y * r.rotation.m[1][c] +
                     residual.z * r.rotation.m[2][c];
    static const int order[3] = {3, 2, 1};
    VtPoint angles;
    EulerAnglesPoint(angles, order, rotation);
    angles = angles * kRadiansToDegrees;
    local.SetIdentity();
    local.SetT(FbxVector4(t.x, t.y, t.z));
    local.SetR(FbxVector4(angles.x, angles.y, angles.z));
    return true;
}

bool ComponentsDiffer(const FbxVector4& a, const FbxVector4& b)
{
    for (int i = 0; i < 3; ++i)
        if (!NearlyEqual(a[i], b[i])) return true;
    return false;
}

void SetSingleKey(FbxAnimCurve* curve, FbxTime time, double value)
{
    if (!curve) return;
    curve->KeyClear();
    int index = curve->KeyAdd(time);
    curve->KeySetValue(index, float(value));
}

void RekeyNode(FbxNode* node, FbxTime time, const FbxVector4& t, const FbxVector4& r)
{
    NodeCurveAccess access(node);
    if (!access.layer()) {
        // Without the take's layer there is nothing to key: the static
        // values stand for the channels.
        node->LclTranslation.Set(FbxDouble3(t[0], t[1], t[2]));
        node->LclRotation.Set(FbxDouble3(r[0], r[1], r[2]));
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        SetSingleKey(access.translationCurve(axis), time, t[axis]);
        SetSingleKey(access.rotationCurve(axis), time, r[axis]);
    }
}

// Sets the rotation pivot to 0. The pivot moves into the rotation and
// scaling offsets (Ro + Rp, So - Rp): the pivot's translations on either
// side of the rotation cancel, so the node's joint position and the residual
// that places its geometry stay what they were when its key was computed.
// Dropping the pivot alone would shift every body and mesh under a node with
// a rotation pivot.
void ClearRotationPivot(FbxNode* node)
{
    const FbxNode::EPivotSet set = FbxNode::eSourcePivot;
    FbxVector4 rp = node->GetRotationPivot(set);
    if (rp[0] == 0.0 && rp[1] == 0.0 && rp[2] == 0.0) return;
    FbxVector4 ro = node->GetRotationOffset(set), so = node->GetScalingOffset(set);
    node->SetRotationOffset(set, FbxVector4(ro[0] + rp[0], ro[1] + rp[1], ro[2] + rp[2]));
    node->SetScalingOffset(set, FbxVector4(so[0] - rp[0], so[1] - rp[1], so[2] - rp[2]));
    node->SetRotationPivot(set, FbxVector4(0, 0, 0));
}

const NodeKeyFlagSet* FlagsOf(const NodeKeyFlags& flags, const FbxNode* node)
{
    return node ? flags.find(node) : nullptr;
}

bool Flag(const NodeKeyFlagSet* f, int i) { return f && (*f)[size_t(i)]; }

// Some node above this one has its scaling keyed.
bool ScalingKeyedAbove(const NodeKeyFlags& flags, FbxNode* node)
{
    for (FbxNode* p = node ? node->GetParent() : nullptr; p; p = p->GetParent())
        if (Flag(FlagsOf(flags, p), 2)) return true;
    return false;
}

// The six DOF flags of a node from its keys and links; false: no body map.
bool DefaultDofs(FbxNode* node, const MeshLinkTransforms& links, const NodeKeyFlags& flags,
                 bool dofs[6])
{
    const MeshLinkRecord* record = LinkRecordOf(links, node);
    const NodeKeyFlagSet* own = FlagsOf(flags, node);
    const NodeKeyFlagSet* parent = FlagsOf(flags, node->GetParent());
    bool all = (record && record->translationDiffers) || IsAnimRoot(node) || Flag(own, 0) ||
               Flag(own, 3) || Flag(parent, 3) || Flag(parent, 2);
    // A keyed scale moves every node below it, not only its children: each
    // offset down the chain grows with the scale.
    all = all || ScalingKeyedAbove(flags, node->GetParent());
    if (all) {
        std::fill(dofs, dofs + 6, true);
        return true;
    }
    int type = NodeAttributeType(node);
    bool rotations = (record && record->rotationDiffers) ||
                     (type != kNoAttributeType &&
                      (Flag(own, 0) || Flag(own, 1) || type == kSkeletonNodeType ||
                       type == kCameraNodeType));
    if (!rotations) return false;
    std::fill(dofs, dofs + 3, false);
    std::fill(dofs + 3, dofs + 6, true);
    return true;
}

// A keyed scale whose key values change; keys that all hold one value
// (as many exporters write on every joint) animate nothing.
bool ScalingVaries(FbxNode* node)
{
    NodeCurveAccess access(node);
    for (int axis = 0; axis < 3; ++axis) {
        FbxAnimCurve* curve = access.scalingCurve(axis);
        int count = curve ? curve->KeyGetCount() : 0;
        for (int k = 1; k < count; ++k) {
            const double first = curve->KeyGetValue(0), value = curve->KeyGetValue(k);
            const double size = std::max(std::fabs(first), std::fabs(value));
            if (!FloatsMatch(nullptr, value, first, kUniformScaleTolerance * size)) return true;
        }
    }
    return false;
}

// Motions carry translations and rotations only: a body whose own scale is
// animated keeps its scale at time 0, which the user should hear of.
void WarnAnimatedScale(FbxNode* node, const NodeKeyFlags& flags)
{
    if (Flag(FlagsOf(flags, node), 2) && ScalingVaries(node))
        VtGlobalWarningF("Node \"%s\" has an animated scale, which the motion does not carry: its "
                         "body keeps its scale at time 0.",
                         node->GetName());
}

void AddNodeBodyMap(VaMapping& mapping, FbxNode* node, int bodyId, const bool dofs[6], int& next)
{
    VtList<int> table;
    for (int i = 0; i < 6; ++i) table.append(dofs[i] ? next++ : 0);
    VtList<int> order;
    order.append(1);
    order.append(2);
    order.append(3);
    VtArray<int> rotationOrder(3, 0);
    if (!NodeRotationOrder(node, rotationOrder)) {
        rotationOrder[0] = 3;
        rotationOrder[1] = 2;
        rotationOrder[2] = 1;
    }
    for (int i = 0; i < 3; ++i) order.append(rotationOrder[i] + 3);
    VaExtBodyMap map;
    map.setBodyId(bodyId);
    map.setSimpleTransforms(order, table);
    mapping.addBodyMapCopy(map);
}

}  // namespace

void CollectMeshLinks(MeshLinkTransforms& links, NodeKeyFlags& flags, FbxScene* scene,
                      bool linkNulls)
{
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) return;
    for (int i = 0; i < root->GetChildCount(); ++i)
        CollectNodeLinks(links, flags, scene, root->GetChild(i), linkNulls);
}

void CollectNodeLinks(MeshLinkTransforms& links, NodeKeyFlags& flags, FbxScene* scene,
                      FbxNode* node, bool linkNulls)
{
    if (!node) return;
    if (!flags.contains(node))
        flags[node] = NodeKeyFlagSet{{TranslationKeyed(node), RotationKeyed(node),
                                      ScalingKeyed(node), false}};
    FbxMesh* mesh = node->GetMesh();
    if (!IsNodeCamera(node) && mesh) CollectSkinLinks(links, scene, node, mesh, linkNulls);
    for (int i = 0; i < node->GetChildCount(); ++i)
        CollectNodeLinks(links, flags, scene, node->GetChild(i), linkNulls);
}

bool ClusterUsable(FbxCluster* cluster)
{
    if (!cluster->GetLink()) {
        // A converter notice: printed on stderr, not stacked.
        std::cerr << "Cluster " << cluster->GetName() << " had no link\n";
        return false;
    }
    const std::vector<int>& indices = cluster->IndexStorage();
    if (indices.empty()) return false;
    for (double w : cluster->WeightStorage())
        if (w != 0.0) return true;  // NaN counts as non-zero
    return false;
}

void AddClusterLink(FbxScene*, int linkMode, FbxCluster* cluster, FbxMesh*, FbxNode* linkNode,
                    bool linkNulls, FbxNode* meshNode, MeshLinkTransforms& links)
{
    FbxAMatrix meshBind;
    if (linkMode == FbxCluster::eAdditive && cluster->GetAssociateModel()) {
        cluster->GetTransformAssociateModelMatrix(meshBind);
    } else {
        cluster->GetTransformMatrix(meshBind);
        meshBind = meshBind * GeometricOffsetMatrix(meshNode);
    }
    if (!IsSkeletonNode(linkNode) && !linkNulls) {
        VtGlobalWarning(VtStr("Non-joint node ") + linkNode->GetName() + " is linked to mesh " +
                        meshNode->GetName() + ", but -link_nulls has not been specified.");
        return;
    }
    std::unique_ptr<MeshLinkRecord> record(new MeshLinkRecord);
    cluster->GetTransformLinkMatrix(record->linkBind);
    record->meshBind = meshBind;
    FbxAMatrix meshGlobal = meshNode->EvaluateGlobalTransform(FbxTime(0));
    if (!links.meshBinds.contains(meshNode)) links.meshBinds[meshNode] = meshBind;
    FbxAMatrix rel = meshBind.Inverse() * record->linkBind;
    AddLink(links, meshNode, linkNode, rel, meshGlobal, std::move(record));
}

bool AddLink(MeshLinkTransforms& links, FbxNode* meshNode, FbxNode* linkNode,
             const FbxAMatrix& rel, const FbxAMatrix& meshGlobal,
             std::unique_ptr<MeshLinkRecord> record)
{
    if (!links.groupMatrix.contains(meshNode)) links.groupMatrix[meshNode] = meshGlobal;
    std::vector<FbxNode*>& meshes = links.linkMeshes[linkNode];
    NodeOrderedMap<FbxAMatrix>& offsets = links.linkOffsets[linkNode];
    const FbxAMatrix relInverse = rel.Inverse();
    for (FbxNode* x : std::vector<FbxNode*>(meshes))
        UniteMeshes(links, meshNode, x, *offsets.find(x) * relInverse);
    offsets[meshNode] = rel;
    if (std::find(meshes.begin(), meshes.end(), meshNode) == meshes.end()) meshes.push_back(meshNode);
    std::unique_ptr<MeshLinkRecord>& owned = links.linkRecords[linkNode];
    if (owned) return false;
    owned = std::move(record);
    return true;
}

MeshLinkRecord* LinkRecordOf(const MeshLinkTransforms& links, const FbxNode* node)
{
    const std::unique_ptr<MeshLinkRecord>* record = links.linkRecords.find(node);
    return record ? record->get() : nullptr;
}

FbxNode* GroupChain(const MeshLinkTransforms& links, FbxNode* mesh, FbxAMatrix& chain)
{
    FbxNode* const* parent = links.groupParent.find(mesh);
    if (!parent || !*parent) {
        chain.SetIdentity();
        return mesh;
    }
    FbxNode* root = GroupChain(links, *parent, chain);
    const FbxAMatrix* own = links.groupMatrix.find(mesh);
    if (own) chain = chain * *own;
    return root;
}

void UniteMeshes(MeshLinkTransforms& links, FbxNode* m, FbxNode* x, const FbxAMatrix& M)
{
    FbxAMatrix cx, cm;
    FbxNode* rx = GroupChain(links, x, cx);
    FbxNode* rm = GroupChain(links, m, cm);
    if (rx == rm) return;
    links.groupParent[rm] = rx;
    links.groupMatrix[rm] = cx * M * cm.Inverse();
}

FbxAMatrix LinkGlobal(const MeshLinkTransforms& links, FbxNode* linkNode)
{
    const std::vector<FbxNode*>* meshes = links.linkMeshes.find(linkNode);
    const NodeOrderedMap<FbxAMatrix>* offsets = links.linkOffsets.find(linkNode);
    if (!meshes || meshes->empty() || !offsets) return FbxAMatrix();
    FbxNode* first = meshes->front();
    FbxAMatrix chain;
    FbxNode* root = GroupChain(links, first, chain);
    const FbxAMatrix* offset = offsets->find(first);
    // The group's chain is relative to its root mesh's bind frame; the root's
    // bind placement takes it into the world, where the cluster link
    // matrices put the joints. The skin's points at rest come out in the
    // world too, and the sampled motions move the joints in the world, so
    // both agree at rest and in every pose wherever the mesh stands now
    // (moved, instanced or bound at an offset). Left in the bind frame, the
    // rest model would be off by the bind placement, and a scaled bind frame
    // would give link placements that the rigid keys cannot hold, tearing
    // the blended vertices apart.
    const FbxAMatrix* bind = links.meshBinds.find(root);
    if (bind) chain = *bind * chain;
    return offset ? chain * *offset : chain;
}

bool ApplyMeshLinks(FbxScene* scene, MeshLinkTransforms& links, NodeKeyFlags& flags)
{
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) return true;
    FbxAMatrix identity;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        if (!ApplyNodeLink(root->GetChild(i), FbxTime(0), identity, links, flags)) return false;
        if (VtGlobalErrorPending()) return false;
    }
    return true;
}

bool ApplyNodeLink(FbxNode* node, FbxTime time, const FbxAMatrix& parentGlobal,
                   MeshLinkTransforms& links, NodeKeyFlags& flags)
{
    FbxAMatrix global = NodeGlobalTRSMatrix(node, time);
    if (!IsNodeCamera(node)) {
        MeshLinkRecord* record = LinkRecordOf(links, node);
        FbxAMatrix local;
        if (record) {
            local = NodeLocalFromGlobal(node, parentGlobal, LinkGlobal(links, node));
        } else if (!ComposedLocal(node, time, local)) {
            VtGlobalErrorF("Unable to calculate position for node \"%s\".", node->GetName());
            return false;
        }
        FbxVector4 t = local.GetT(), r = local.GetR();
        if (record) {
            FbxAMatrix old = NodeLocalTRSMatrix(node, time);
            record->translationDiffers = ComponentsDiffer(t, old.GetT());
            record->rotationDiffers = ComponentsDiffer(r, old.GetR());
        }
        ClearRotationPivot(node);
        if (ComponentsDiffer(node->GetRotationPivot(FbxNode::eSourcePivot), FbxVector4(0, 0, 0)))
            flags[node][3] = true;
        RekeyNode(node, time, t, r);
        global = NodeGlobalTRSMatrix(node, time);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (!ApplyNodeLink(node->GetChild(i), time, global, links, flags)) return false;
        if (VtGlobalErrorPending()) return false;
    }
    return true;
}

void LinkTransformedMapping(VaMapping& mapping, const MeshLinkTransforms& links,
                            const NodeKeyFlags& flags, const LimitedDofsList* limitedDofs)
{
    int next = 1;
    for (const auto& entry : nodeBodyIds().entries()) {
        FbxNode* node = entry.first;
        WarnAnimatedScale(node, flags);
        bool dofs[6] = {false, false, false, false, false, false};
        if (limitedDofs) {
            const VtArray<bool>* kept = FindLimitedDofs(limitedDofs, VtStr(node->GetName()));
            if (!kept) continue;
            for (int i = 0; i < 6 && i < kept->count(); ++i) dofs[i] = (*kept)[i];
        } else if (!DefaultDofs(node, links, flags, dofs)) {
            continue;
        }
        AddNodeBodyMap(mapping, node, entry.second, dofs, next);
    }
    mapping.updateNumVariables();
}
