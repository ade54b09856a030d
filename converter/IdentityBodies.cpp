/*
 * Walks the FBX node tree from the scene root's children and turns each node it keeps into a body,
 * recording the pairing of body and node in a component's node map. The walk carries a current
 * model, its set of taken names and its component, and switches all three when a node starts an
 * animation. BuildIdentityBodies has to run first, since BuildIdentityMappings numbers variables
 * from the node maps it fills, and the lookups and dumps read the finished components. Errors
 * travel through the pending global error, which is tested after each recursive step. Models and
 * mappings are handed to the components as raw pointers and stay allocated until
 * ReleaseIdentityObjects deletes them.
 */
#include "converter/IdentityBodies.h"

#include "converter/ConverterMath.h"
#include "converter/NodeKeys.h"
#include "converter/NodeTransform.h"
#include "converter/OutputLocations.h"
#include "geometry/VtGeoObj.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtMessage.h"

#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>

// The reference body becomes body(0), the parent under which the walk hangs the top bodies and
// from which the later lookups start.
std::unique_ptr<VaModel> NewIdentityModel()
{
    std::unique_ptr<VaModel> model(new VaModel());
    model->addReferenceBody();
    model->addDefaultMaterialWithId(1);
    return model;
}

namespace {

// Depth-first search that stops at the first mesh. The node itself is not tested, just what lies
// below it.
bool CarriesMesh(FbxNode* node)
{
    for (int i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        if (IsMeshNode(child) || CarriesMesh(child)) return true;
    }
    return false;
}

}  // namespace

// The subtree search comes last in the chain, so it runs just for lights and when the option is
// on. A null node is not ignored.
bool IsIgnoredLight(FbxNode* node, bool ignoreLights)
{
    return ignoreLights && node && IsLightNode(node) && !CarriesMesh(node);
}

namespace {

// The names of a model's bodies, so that the test for a taken name does not
// search the model once per node.
class BodyNames {
public:
    // Takes a snapshot of the names at construction. Bodies added to the model later must also be
    // passed to add(), or has() will miss them.
    explicit BodyNames(const VaModel& model)
    {
        const VtDArray<VaBody*>& bodies = model.bodies();
        for (int i = 0; i < bodies.count(); ++i)
            if (bodies[i]) add(*bodies[i]);
    }
    // As VaModel::findBodyByName finds one.
    bool has(const char* name) const { return name && names.count(name) > 0; }
    // A body with a null name is left out, so it does not make any name count as taken.
    void add(const VaBody& body)
    {
        if (!body.name().isNull()) names.insert(body.name().c_str());
    }

private:
    std::unordered_set<std::string> names;
};

// What the recursive walk shares.
struct IdentityWalk {
    // The caller's list; finished components are appended to it during the walk.
    VtList<AnimComponent>& components;
    bool ignoreLights;
    bool singleAnim;
    VtList<FbxNode*> nonUniform;  // RSrs nodes under non-uniform parent scaling
    VtList<FbxNode*> uniform;     // collected only
    VtList<FbxNode*> uncarried;   // Rrs nodes under a mirrored or zero parent scale
};

bool Skipped(const IdentityWalk& walk, FbxNode* node)
{
    return IsIgnoredLight(node, walk.ignoreLights);
}

// Looks at the immediate parent alone: an animated skeleton node under a plain group starts a
// component, while its skeleton child does not. A mesh under a plain group starts one even if a
// skeleton sits above that group, so components can nest. With singleAnim everything stays in the
// scene component.
bool StartsAnimation(const IdentityWalk& walk, FbxNode* node)
{
    if (walk.singleAnim) return false;
    if (!IsSkeletonNode(node) && !IsMeshNode(node)) return false;
    FbxNode* parent = node->GetParent();
    if (parent && (IsSkeletonNode(parent) || IsMeshNode(parent))) return false;
    return IsAnimatedNode(node);
}

// Refuses a node whose FBX name, or the body name it becomes, is taken in
// the model: two nodes that end up as one body name cannot be told apart.
bool CheckDuplicate(const BodyNames& names, FbxNode* node, const VtStr& bodyName)
{
    // The error raised here is also what stops the walk, because the callers test for a pending
    // error instead of a return value.
    if (names.has(node->GetName()) || names.has(bodyName.c_str())) {
        VtGlobalErrorF("Duplicate node name \"%s\".", node->GetName());
        return false;
    }
    return true;
}

// Adds the node's body and those below it to the model, whose body names
// are `names`; a node that starts an animation starts a model of its own.
void AddIdentityBodies(IdentityWalk& walk, VaModel* model, BodyNames* names, VaBody* parentBody, AnimComponent* current,
                       FbxNode* node, const FbxTime& time, const VtPoint& parentScale)
{
    // These locals own a new component's parts while its subtree is being built. The recursion
    // receives raw pointers to them, and an early return on an error frees the unfinished model.
    AnimComponent started;
    std::unique_ptr<VaModel> startedModel;
    std::unique_ptr<BodyNames> startedNames;

    FbxTransform::EInheritType inherit = FbxTransform::eInheritRrSs;
    node->GetTransformationInheritType(inherit);
    // A parent scale of (2, 1, 1) puts the node on the list that is reported later, while (2, 2,
    // 2) puts it on the other one.
    if (inherit == FbxTransform::eInheritRSrs) {
        if (parentScale.isNonUniform())
            walk.nonUniform.append(node);
        else
            walk.uniform.append(node);
    }
    if (inherit == FbxTransform::eInheritRrs && !CompensationCarried(parentScale)) walk.uncarried.append(node);

    // The assignments below change this call's own parameters, so the subtree goes into the new
    // model while the node's siblings continue in the old one. Names are checked per model, so the
    // same name may occur in two components.
    if (StartsAnimation(walk, node)) {
        // Progress lines of the converter go straight to stderr.
        std::cerr << "Will create anim for " << node->GetName() << "\n";
        startedModel = NewIdentityModel();
        model = startedModel.get();
        startedNames.reset(new BodyNames(*model));
        names = startedNames.get();
        parentBody = model->body(0);
        current = &started;
    }

    VtStr bodyName = MakeBodyName(ObjectNameStr(node));
    if (!CheckDuplicate(*names, node, bodyName)) return;

    // The scale accumulated down to this node, which the children receive as their parent scale
    // for the inheritance tests above.
    VtPoint childScale = NodeGlobalScale(node, time, parentScale);
    VaBody* body = model->addBodyWithGeoObj(model->maxBodyId() + 1, parentBody->id(), bodyName.c_str(),
                                            VtCoordSystemIdentity, 1, VtBox());
    // An error already raised by the model is kept, as it says more than the general message.
    if (!body) {
        if (!VtGlobalErrorPending()) VtGlobalErrorF("Unable to add a body for node \"%s\".", node->GetName());
        return;
    }
    // Must follow each added body, or a later node with the same name would pass the duplicate
    // check.
    names->add(*body);
    current->nodeMap().insert(body, IdentityBodyInfo{node, false});

    for (int i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        // Leaves out the child's whole subtree, which is then not checked for names or scaling
        // either.
        if (Skipped(walk, child)) continue;
        AddIdentityBodies(walk, model, names, body, current, child, time, childScale);
        if (VtGlobalErrorPending()) return;
    }

    // Runs after the children are done, which is why inner components precede outer ones in the
    // list. The body is found in the component's own map because current was redirected to it
    // before the insert. The model is set before the append, since the local component ends with
    // this call.
    if (startedModel) {
        started.nodeMap().find(body)->isAnimRoot = true;
        started.setIdentityModel(startedModel.release());
        walk.components.append(started);
    }
}

// One message for the nodes whose scaling inheritance the bodies cannot
// carry: an error (false), or a warning when the errors are ignored.
bool ReportScaling(const VtList<FbxNode*>& nodes, const char* type, const char* reason, bool ignore)
{
    // An empty list counts as success and prints nothing.
    if (nodes.count() == 0) return true;
    VtStr text = VtStr("The following nodes are using ") + type + " scaling inheritance, which is not supported.\n";
    for (VtListReadIterator<FbxNode*> it(nodes); !it.atEnd();)
        text = text + "  " + (*it.next())->GetName() + " (" + reason + ")\n";
    if (!ignore) {
        VtGlobalError(text);
        return false;
    }
    VtGlobalWarning(text);
    return true;
}

}  // namespace

bool BuildIdentityBodies(VtList<AnimComponent>& components, FbxScene* scene, bool ignoreLights,
                         bool ignoreParentScalingErrors, bool singleAnim)
{
    std::unique_ptr<VaModel> sceneModel = NewIdentityModel();
    AnimComponent sceneComponent;
    sceneComponent.setScene(true);
    IdentityWalk walk{components, ignoreLights, singleAnim, {}, {}, {}};
    BodyNames sceneNames(*sceneModel);

    // The root node itself gets no body. Without a scene or root the loop is skipped and a scene
    // component with just the reference body is still appended.
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    for (int i = 0; root && i < root->GetChildCount(); ++i) {
        FbxNode* child = root->GetChild(i);
        if (Skipped(walk, child)) continue;
        AddIdentityBodies(walk, sceneModel.get(), &sceneNames, sceneModel->body(0), &sceneComponent, child, FbxTime(0),
                          VtPoint(1.0f, 1.0f, 1.0f));
        // Components appended before the error stay in the list with their models, so the caller
        // still has to release them.
        if (VtGlobalErrorPending()) return false;
    }

    // If the first report fails, the second is not made. When errors are ignored, both lists can
    // give a warning and the build goes on.
    if (!ReportScaling(walk.nonUniform, "parent (RSrs)", "non-uniform parent scaling", ignoreParentScalingErrors) ||
        !ReportScaling(walk.uncarried, "compensated (Rrs)", "mirrored or zero parent scaling",
                       ignoreParentScalingErrors))
        return false;

    sceneComponent.setIdentityModel(sceneModel.release());
    components.append(sceneComponent);
    return true;
}

// Variables are numbered from 1 across the bodies in node map order, and 0 marks a locked one. If
// the first body has translations and the second has not, the first gets 1 to 6 and the second
// gets 0, 0, 0, 7, 8, 9. The ids are stored by type, while typeOrder sets the order of
// application, so rz of the first body is applied before ry but uses variable 6.
void IdentityMapping(VaMapping& mapping, const VaModel&, const IdentityNodeMap& nodeMap, bool allTranslations)
{
    static const int typeOrder[6] = {1, 2, 3, 6, 5, 4};  // tx ty tz rz ry rx
    VtList<int> order;
    for (int code : typeOrder) order.append(code);
    int v = 1;
    for (const IdentityNodeMap::Entry& entry : nodeMap) {
        int ids[6] = {0, 0, 0, 0, 0, 0};  // by type: tx ty tz rx ry rz
        FbxNode* node = entry.info.node;
        if (allTranslations || IsAnimRoot(node) || TranslationHasKeys(node)) {
            for (int i = 0; i < 3; ++i) ids[i] = v++;
        }
        for (int i = 3; i < 6; ++i) ids[i] = v++;
        VtList<int> table;
        for (int id : ids) table.append(id);
        VaUnlockedBodyMap map(entry.body->id());
        map.setSimpleTransforms(order, table);
        // The variable count is taken once, when every map is in.
        mapping.addBodyMap(new VaUnlockedBodyMap(map));
    }
    mapping.updateNumVariables();
}

bool BuildIdentityMappings(VtList<AnimComponent>& components, bool, bool allTranslations)
{
    // The iterator gives pointers to the list's own elements, so the mapping is set on the stored
    // component. On an error the current mapping is freed, and those set earlier remain with their
    // components.
    for (VtListIterator<AnimComponent> it(components); !it.atEnd();) {
        AnimComponent* component = it.next();
        if (!component->identityModel()) continue;
        std::unique_ptr<VaMapping> mapping(new VaMapping());
        IdentityMapping(*mapping, *component->identityModel(), component->nodeMap(), allTranslations);
        if (VtGlobalErrorPending()) return false;
        component->setIdentityMapping(mapping.release());
    }
    return true;
}

// Without a model the result is an empty list. The nodes come from the direct children of the
// reference body.
VtList<FbxNode*> ModelRootNodes(const AnimComponent& component)
{
    VtList<FbxNode*> nodes;
    const VaModel* model = component.identityModel();
    const VaBody* top = model ? model->body(0) : nullptr;
    for (int i = 0; top && i < top->numChildren(); ++i) {
        const VaBody* body = top->childBody(i);
        const IdentityBodyInfo* info = component.nodeMap().find(body);
        if (!info) {
            // A converter notice: printed on stderr, not stacked.
            std::cerr << "no body info for identity body " << body->name().c_str() << "\n";
            continue;
        }
        nodes.append(info->node);
    }
    return nodes;
}

// Collects the root list anew on each call, so the notice about a body without an entry is printed
// again each time.
bool IsModelRootNode(const AnimComponent& component, FbxNode* node)
{
    VtList<FbxNode*> roots = ModelRootNodes(component);
    for (VtListReadIterator<FbxNode*> it(roots); !it.atEnd();)
        if (*it.next() == node) return true;
    return false;
}

void PrintModelRootNodes(std::ostream& os, const AnimComponent& component)
{
    os << "model root nodes:";
    VtList<FbxNode*> roots = ModelRootNodes(component);
    for (VtListReadIterator<FbxNode*> it(roots); !it.atEnd();) os << " \"" << (*it.next())->GetName() << "\"";
    os << "\n";
}

// Tests a body before its children and returns the first match. A body without an entry, such as
// the reference body, is passed over but still searched below.
static VaBody* FindIdentityBodyBelow(VaBody* body, const IdentityNodeMap& nodeMap, const FbxNode* node)
{
    if (!body) return nullptr;
    const IdentityBodyInfo* info = nodeMap.find(body);
    if (info && info->node == node) return body;
    for (int i = 0; i < body->numChildren(); ++i)
        if (VaBody* found = FindIdentityBodyBelow(body->childBody(i), nodeMap, node)) return found;
    return nullptr;
}

VaBody* FindIdentityBody(const AnimComponent& component, const FbxNode* node)
{
    const VaModel* model = component.identityModel();
    if (!model || !node) return nullptr;
    return FindIdentityBodyBelow(model->body(0), component.nodeMap(), node);
}

void PrintAllModelRootNodes(std::ostream& os, const VtList<AnimComponent>& components)
{
    for (VtListReadIterator<AnimComponent> it(components); !it.atEnd();) PrintModelRootNodes(os, *it.next());
}

void DumpIdentityComponents(const VtList<AnimComponent>& components)
{
    int n = 0;
    // The heading counts from 1 and the file names from 0: the first component prints "IBM Anim 1"
    // and is saved as ibm_0.mdl.
    for (VtListReadIterator<AnimComponent> it(components); !it.atEnd(); ++n) {
        const AnimComponent* c = it.next();
        // A debugging dump on stderr.
        std::cerr << "IBM Anim " << n + 1 << ":\n";
        VtStr name;
        if (const VaModel* model = c->identityModel()) {
            // The prefix call works on a copy, so the component's model keeps its body names.
            VaModel copy(*model);
            ApplyBodyNamePrefix(copy, VtStr(""));
            name.format("ibm_%d.mdl", n);
            std::cerr << "  Saving " << name.c_str() << "\n";
            copy.saveVersion2(name.c_str());
        } else {
            std::cerr << "  No model\n";
        }
        if (VtGlobalErrorPending()) return;
        if (const VaMapping* mapping = c->identityMapping()) {
            name.format("ibm_%d.dof", n);
            std::cerr << "  Saving " << name.c_str() << "\n";
            mapping->save(name.c_str());
        } else {
            std::cerr << "  No mapping\n";
        }
        if (VtGlobalErrorPending()) return;
        if (const VaMotion* motion = c->identityMotion()) {
            name.format("ibm_%d.vmo", n);
            std::cerr << "  Saving " << name.c_str() << "\n";
            motion->save(name, &vtMessages);
        } else {
            std::cerr << "  No motion\n";
        }
        if (VtGlobalErrorPending()) return;
    }
}

// The components stay in the list and their motions are not touched. Clearing the pointers makes a
// second call harmless, as deleting null does nothing. The node maps are not cleared, so their
// body keys must not be followed afterwards.
void ReleaseIdentityObjects(VtList<AnimComponent>& components)
{
    for (VtListIterator<AnimComponent> it(components); !it.atEnd();) {
        AnimComponent* component = it.next();
        delete component->identityModel();
        delete component->identityMapping();
        component->setIdentityModel(nullptr);
        component->setIdentityMapping(nullptr);
    }
}
