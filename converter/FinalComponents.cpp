// The identity motions of the components and their final form.
#include "converter/FinalComponents.h"

#include "converter/AnimComponent.h"
#include "converter/BindPlacement.h"
#include "converter/ConverterUtils.h"
#include "converter/MotionSampling.h"
#include "converter/OutputLocations.h"
#include "converter/TimecodeProperties.h"
#include "fbx/fbxsdk.h"
#include "model/VaModel.h"
#include "motion/VaConvertMotion.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

// The scene's frame rate: one over the length of one frame of its time mode.
double SceneFrameRate(FbxTime::EMode mode)
{
    FbxTime oneFrame;
    oneFrame.SetTime(0, 0, 0, 1, 0, mode);
    double seconds = oneFrame.GetSecondDouble();
    return seconds > 0.0 ? 1.0 / seconds : 0.0;
}

void PrintKeyedRange(int first, int last, FbxNode* startNode, FbxNode* stopNode, double rate)
{
    std::cout << "keyed frame range is: " << first << " ";
    if (startNode) std::cout << "(" << startNode->GetName() << ") ";
    std::cout << "- " << last;
    if (stopNode) std::cout << " (" << stopNode->GetName() << ") ";
    std::cout << "\n"
              << "frame rate: " << rate << "\n";
}

// Whether a skin link of the unkeyed component stands, at time 0 (where
// the identity bodies are taken), away from the bind pose the final model
// is built in: only a motion then shows the scene's own deformed geometry.
bool StandsAwayFromBind(const AnimComponent& component, FbxScene* scene, bool linkNulls, bool verbose)
{
    std::set<const FbxNode*> nodes;
    for (const IdentityNodeMap::Entry& entry : component.nodeMap())
        if (entry.info.node) nodes.insert(entry.info.node);
    LinkAwayFromBind away;
    if (!FindLinkAwayFromBind(scene, nodes, FbxTime(0), linkNulls, away)) return false;
    if (verbose)
        std::cout << "unkeyed \"" << away.link->GetName() << "\" stands away from its bind pose on mesh \""
                  << away.mesh->GetName() << "\": its pose is written as a one-frame motion\n";
    return true;
}

// One component's identity motion; false with an error pending.
bool CreateIdentityMotion(AnimComponent& component, FbxScene* scene, bool ignoreLights, bool noMotion, bool forceMotion,
                          bool verbose, float outputFrameRate, bool bindPoseModel, bool linkNulls)
{
    FbxTime::EMode timeMode = SetSceneTimeMode(scene);
    double rate = SceneFrameRate(timeMode);
    VtStr overrideText;
    if (outputFrameRate != -1.0f && double(outputFrameRate) != rate) {
        overrideText.format("WARNING: The frame rate of the exported motion is being overridden.\n"
                            "         The FBX specifies %g. Using a frame rate of %g instead.\n",
                            rate, double(outputFrameRate));
        rate = double(outputFrameRate);
    }

    FbxTime start, stop;
    FbxNode* startNode = nullptr;
    FbxNode* stopNode = nullptr;
    bool keyed = ComponentKeyRange(component.nodeMap(), start, startNode, stop, stopNode);
    int first = 1, last = 1;
    if (keyed) {
        if (!KeyedFrameRange(start.GetSecondDouble(), stop.GetSecondDouble(), rate, first, last)) return false;
        if (!noMotion) PrintKeyedRange(first, last, startNode, stopNode, rate);
    } else if (forceMotion) {
        keyed = true;
    } else if (bindPoseModel && !noMotion) {
        // The one-frame motion -force_vmo gives: the scene's pose at time 0.
        keyed = StandsAwayFromBind(component, scene, linkNulls, verbose);
    }
    if (!keyed) return true;

    if (noMotion) last = first;
    // Progress lines of the converter go straight to stderr.
    if (verbose && !overrideText.isNull()) std::cerr << overrideText.c_str();
    std::cout << "creating motion" << std::flush;
    return SampleIdentityMotion(component, scene, ignoreLights, first, last, timeMode, rate) &&
           !vtMessages.topIsError();
}

// Moves the component's branches out of the final model into `model`. A root
// body the final model lacks is skipped with a warning: its branch cannot be
// converted, the others still can.
bool ExtractBranches(const VaModel& identityModel, VaModel& finalModel, VaModel& model, bool verbose)
{
    const VaBody* reference = identityModel.body(0);
    if (!reference) return true;
    VtDArray<VaBody*> roots = reference->children();
    for (int i = 0; i < roots.count(); ++i) {
        const VtStr& name = roots[i]->name();
        VaBody* branch = finalModel.findBodyByName(name.c_str());
        if (!branch || branch->id() == 0) {
            VtGlobalWarningF("The final model has no body \"%s\"; its branch is left out of the animation.",
                             name.c_str());
            continue;
        }
        if (verbose) std::cerr << "Extracting branch " << branch->name().c_str() << "\n";
        finalModel.moveSubtreeTo(model, branch->id(), false);
        if (vtMessages.topIsError()) return false;
    }
    return true;
}

// Copies of the link-transformed mapping's maps of the bodies in the model,
// in the mapping's order.
void CopyBranchBodyMaps(const VaMapping& linkMapping, const VaModel& model, VaMapping& mapping)
{
    const VtDArray<VaUnlockedBodyMap*>& maps = linkMapping.bodyMaps();
    for (int i = 0; i < maps.count(); ++i) {
        const VaUnlockedBodyMap* map = maps[i];
        int id = map->bodyId();
        // Only the map the mapping indexes speaks for its body.
        if (id <= 0 || linkMapping.bodyMap(id) != map || !model.body(id)) continue;
        mapping.addBodyMapCopy(*map);
    }
}

// A copy of the model with body names as they will be saved.
// The debugging saves say on stderr what they write.
bool SaveDebugModel(const VaModel& model, const char* path, bool printBodies)
{
    VaModel copy(model);
    ApplyBodyNamePrefix(copy, VtStr(""));
    if (vtMessages.topIsError()) return false;
    std::cerr << "Saving " << path << "\n";
    if (printBodies) PrintModelBodies(std::cerr, copy);
    copy.saveVersion2(path);
    return !vtMessages.topIsError();
}

bool SaveDebugMapping(const VaMapping& mapping, const char* path)
{
    std::cerr << "Saving " << path << "\n";
    mapping.save(path);
    return !vtMessages.topIsError();
}

bool SaveDebugMotion(const VaMotion& motion, const char* path)
{
    std::cerr << "Saving " << path << "\n";
    motion.save(VtStr(path), &vtMessages);
    return !vtMessages.topIsError();
}

bool DumpConversionInputs(const AnimComponent& component, const VaModel& model, const VaMapping& mapping)
{
    return SaveDebugModel(*component.identityModel(), "./idbm_convmotion.mdl", true) &&
           SaveDebugMapping(*component.identityMapping(), "./idbm_convmotion.dof") &&
           SaveDebugMotion(*component.identityMotion(), "./idbm_convmotion.vmo") &&
           SaveDebugModel(model, "./final_convmotion.mdl", false) &&
           SaveDebugMapping(mapping, "./final_convmotion.dof");
}

// With limited DOFs a body may be unable to follow the motion it had: that
// is what the user asked for, so it is said once per body, with its largest
// miss, and the conversion goes on.
void WarnLimitedDofsShortfalls(const VaFitShortfalls& shortfalls)
{
    for (const VaFitShortfall& s : shortfalls) {
        std::ostringstream text;
        text << "With the limited dofs, body " << s.bodyName.c_str()
             << " cannot follow its motion: it is off by up to ";
        if (s.translationError > 0.0f) text << s.translationError << " inches (frame " << s.translationFrameId << ")";
        if (s.translationError > 0.0f && s.rotationError > 0.0f) text << " and ";
        if (s.rotationError > 0.0f) text << s.rotationError << " radians (frame " << s.rotationFrameId << ")";
        text << ".";
        VtGlobalWarning(text.str().c_str());
    }
}

// The identity motion re-expressed on the component's final bodies.
bool ConvertComponentMotion(AnimComponent& component, bool debug, float scale, bool limitedDofs)
{
    const VaModel& model = *component.finalModel();
    const VaMapping& mapping = *component.finalMapping();
    if (debug && !DumpConversionInputs(component, model, mapping)) return false;

    VaConvertMotionMapping sourceMapping(*component.identityMapping());
    VaConvertMotionMapping destinationMapping(mapping);
    std::unique_ptr<VaMotion> motion(new VaMotion());
    VaFitShortfalls shortfalls;
    // The identity motion's frames become the final motion's as they are
    // converted: a long take is not held twice.
    VaConvertMotionTakingFrames(*motion, *component.identityModel(), sourceMapping, *component.identityMotion(), model,
                                destinationMapping, scale, false, false, VaConvertMotionOptions(false), false,
                                limitedDofs ? &shortfalls : nullptr);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to convert motion.");
        return false;
    }
    WarnLimitedDofsShortfalls(shortfalls);
    if (debug && !SaveDebugMotion(*motion, "./final_convmotion.vmo")) return false;
    component.setFinalMotion(motion.release());
    delete component.identityMotion();
    component.setIdentityMotion(nullptr);
    return true;
}

bool CreateFinalComponent(AnimComponent& component, VaModel& finalModel, const VaMapping& linkMapping, bool debug,
                          bool verbose, float scale, bool limitedDofs)
{
    if (!component.identityModel()) return true;
    std::unique_ptr<VaModel> model(new VaModel());
    model->addReferenceBody();
    bool extracted = ExtractBranches(*component.identityModel(), finalModel, *model, verbose);
    component.setFinalModel(model.release());
    if (!extracted) return false;
    VaModel& branch = *component.finalModel();

    std::unique_ptr<VaMapping> mapping(new VaMapping());
    CopyBranchBodyMaps(linkMapping, branch, *mapping);
    AddLockedBodyMaps(*mapping, branch.body(0));
    mapping->updateNumVariables();
    component.setFinalMapping(mapping.release());

    CompactBodyIds(branch, *component.finalMapping());
    CompactVariableIds(branch, *component.finalMapping());
    if (vtMessages.topIsError()) return false;

    if (!component.identityMotion() || !component.identityMapping()) return true;
    return ConvertComponentMotion(component, debug, scale, limitedDofs);
}

// Body tree walk, parent before children, children in order.
template <class Visit>
void WalkBodyTree(const VaBody* body, Visit&& visit)
{
    if (!body) return;
    visit(body);
    for (int i = 0; i < body->numChildren(); ++i) WalkBodyTree(body->childBody(i), visit);
}

}  // namespace

bool PruneUnkeyedLeaves(VaModel& model, VaBody* body, const IdentityNodeMap& nodeMap)
{
    if (!body) return false;
    // The child list changes as leaves go: walk a copy of it.
    const VtDArray<VaBody*> children = body->children();
    bool childLeft = false;
    for (int i = 0; i < children.count(); ++i)
        if (!PruneUnkeyedLeaves(model, children[i], nodeMap)) childLeft = true;
    if (childLeft) return false;
    const FbxNode* node = NodeOfBody(body->id());
    for (const IdentityNodeMap::Entry& e : nodeMap)
        if (node && e.info.node == node) return false;
    const int id = body->id();
    model.removeBodyPolygons(id);
    model.removeBodyTexturedPolygons(id);
    model.removeBodyFlexiblePolygons(id);
    model.removeBodyBones(id);
    model.removeBody(body);
    return true;
}

bool KeyedFrameRange(double startSeconds, double stopSeconds, double rate, int& first, int& last)
{
    // Key times are whole ticks; ticks over ticks per second, times the rate,
    // can land a hair past the frame number, which must not add a frame.
    const double tolerance = 1e-6;
    double a = 1.0 + std::floor(startSeconds * rate + tolerance);
    double b = 1.0 + std::ceil(stopSeconds * rate - tolerance);
    // Frames before 1 are dropped; what is left must fit a motion file.
    double limit = double(vaMaxFileFrameCount);
    if (!std::isfinite(a) || !std::isfinite(b) || b - std::max(a, 1.0) + 1.0 > limit || a > limit || b < -limit) {
        VtGlobalErrorF("The keyed range from %g s to %g s at %g frames per second holds more frames than a "
                       "motion can (%d).",
                       startSeconds, stopSeconds, rate, vaMaxFileFrameCount);
        return false;
    }
    first = int(std::max(a, -limit));
    last = int(b);
    return true;
}

bool CreateIdentityMotions(VtList<AnimComponent>& components, FbxScene* scene, bool ignoreLights, bool noMotion,
                           bool forceMotion, bool verbose, float outputFrameRate, bool bindPoseModel, bool linkNulls)
{
    if (!scene) {
        VtGlobalError("There is no scene to sample motions from.");
        return false;
    }
    VtListIterator<AnimComponent> it(components);
    while (!it.atEnd()) {
        AnimComponent* component = it.next();
        if (!CreateIdentityMotion(*component, scene, ignoreLights, noMotion, forceMotion, verbose, outputFrameRate,
                                  bindPoseModel, linkNulls))
            return false;
    }
    return true;
}

bool CreateFinalComponents(VtList<AnimComponent>& components, VaModel& finalModel, const VaMapping& linkMapping,
                           bool debug, bool verbose, float scale, bool limitedDofs)
{
    VtListIterator<AnimComponent> it(components);
    while (!it.atEnd()) {
        AnimComponent* component = it.next();
        if (!CreateFinalComponent(*component, finalModel, linkMapping, debug, verbose, scale, limitedDofs))
            return false;
    }
    return true;
}

void PrintModelBodies(std::ostream& os, const VaModel& model)
{
    os << "model contains these bodies:\n";
    for (int id = 0; id <= model.maxBodyId(); ++id) {
        const VaBody* body = model.body(id);
        if (body) os << "  " << body->name().c_str() << "\n";
    }
}

void AddLockedBodyMaps(VaMapping& mapping, const VaBody* body)
{
    if (!body) return;
    if (body->id() != 0 && !mapping.bodyMap(body->id())) {
        VaExtBodyMap map;
        map.setBodyId(body->id());
        VtList<int> order;
        VtList<int> table;
        for (int code : {1, 2, 3, 6, 5, 4}) order.append(code);
        for (int i = 0; i < 6; ++i) table.append(0);
        map.setSimpleTransforms(order, table);
        mapping.addBodyMapCopy(map);
    }
    for (int i = 0; i < body->numChildren(); ++i) AddLockedBodyMaps(mapping, body->childBody(i));
}

void CompactBodyIds(VaModel& model, VaMapping& mapping)
{
    std::vector<VaBody*> bodies;
    for (int id = 1; id <= model.maxBodyId(); ++id)
        if (model.body(id)) bodies.push_back(model.body(id));
    for (size_t i = 0; i < bodies.size(); ++i) {
        VaBody* body = bodies[i];
        int oldId = body->id();
        int newId = int(i) + 1;
        if (oldId == newId) continue;
        model.changeBodyId(body, newId);
        // The children name their parent by id too.
        for (int c = 0; c < body->numChildren(); ++c) body->childBody(c)->setParentId(newId);
        mapping.moveBodyMap(oldId, newId);
    }
}

void CompactVariableIds(const VaModel& model, VaMapping& mapping)
{
    std::map<int, int> renumbered;
    int largestOld = 0;
    auto number = [&](const VtArray<int>& ids) {
        for (int i = 0; i < ids.count(); ++i) {
            int id = ids[i];
            if (id <= 0 || renumbered.count(id)) continue;
            int next = int(renumbered.size()) + 1;
            renumbered[id] = next;
            if (id > largestOld) largestOld = id;
        }
    };
    WalkBodyTree(model.body(0), [&](const VaBody* body) {
        const VaUnlockedBodyMap* map = mapping.bodyMap(body->id());
        if (!map) return;
        VtArray<int> translations, rotations;
        map->translationVariableIds(translations);
        map->rotationVariableIds(rotations);
        number(translations);
        number(rotations);
    });
    if (renumbered.empty()) return;
    VtArray<int> table;
    for (int old = 1; old <= largestOld; ++old) {
        auto found = renumbered.find(old);
        table.append(found != renumbered.end() ? found->second : old);
    }
    mapping.renumberVariables(table);
    mapping.updateNumVariables();
}
