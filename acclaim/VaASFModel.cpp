/*
 * Converts ASF skeletons to body models and back, and derives per-body scalings from a skeleton.
 * Towards a model, ids are checked, each root becomes a child of body 0 and bones follow
 * recursively, after which skin files may be imported. Towards a skeleton, the body tree is walked
 * from each root, and dummy bones bridge the gaps where a child does not start at its parent's
 * end. Both directions must agree on the reversed Euler order and on bone directions being held in
 * global axes. Failures are reported through the pending global error, which the loops and
 * recursions test before going on.
 */
#include "acclaim/VaASFModel.h"

#include "acclaim/VaASFTokenizer.h"
#include "geometry/VtEuler.h"
#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaModel.h"
#include "motion/VaMapping.h"
#include "motion/VaScaling.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaSkinImport.h"

#include <map>
#include <memory>
#include <set>

// ---------------------------------------------------------- skeleton to model

void VaASFRootFrame(VtCoordSystem& out, const VaASFRoot& root)
{
    // The axis order is reversed before composing, so 1, 2, 3 becomes 3, 2, 1. That is the order
    // eulerZYX decomposes with, which keeps both directions consistent.
    VtArray<int> reversed;
    for (int i = root.axisOrder.count() - 1; i >= 0; --i) reversed.append(root.axisOrder[i]);
    VtMatrix3 r(1.0f);
    VtMatrix3FromEulerArray(r, root.orientation, reversed);
    VtCoordSystemSetIdentity(out, 1.0f);
    VtCoordSystemSetRotation(out, r);
    VtCoordSystemSetTranslation(out, root.position);
}

namespace {

// Shared by the whole recursion: children maps a parent bone to its child bones, and built records
// the bones already turned into bodies.
struct BuildState {
    VaModel& model;
    const VaASF& asf;
    int materialId;
    std::multimap<const VaASFBone*, const VaASFBone*> children;
    std::set<const VaASFBone*> built;
};

// Adds the body and bone element for one ASF bone, then its descendants. The reference argument is
// an inverted frame: that of the root body for the first bones, and the parent's inverseAxis
// further down.
void addBoneBodies(BuildState& state, const VaASFBone& bone, const VtCoordSystem& reference)
{
    if (!state.built.insert(&bone).second) return;  // a bone is built once, whatever its links
    VtCoordSystem axisFrame, local;
    bone.frames(axisFrame, local, reference);
    int parentId = bone.parent ? bone.parent->id : bone.root ? bone.root->id : 0;
    // The parent body is already in the model at this point, because children are visited after
    // their parent has been added.
    state.model.addBody(bone.id, parentId, bone.name.isNull() ? nullptr : bone.name.c_str(), local);
    if (VtGlobalErrorPending()) return;
    VtCoordSystem inverseAxis;
    VtCoordSystemInvertRigid(inverseAxis, axisFrame);
    VtPoint end;
    // direction is held in global axes, so the end point is brought into the body's own axes
    // before it is stored in the element.
    VtCoordSystemTransformPoint(end, bone.direction * bone.length, inverseAxis);
    VaBone element;
    element.setBodyId(bone.id);
    element.setMaterialId(state.materialId);
    element.setSecondPoint(end);
    state.model.addBone(element);
    auto range = state.children.equal_range(&bone);
    for (auto it = range.first; it != range.second && !VtGlobalErrorPending(); ++it)
        addBoneBodies(state, *it->second, inverseAxis);
}

// Ids become body ids: they must be distinct, positive and bounded.
bool checkIds(const VaASF& asf)
{
    std::set<int> used;
    // One set serves roots and bones together, so a bone cannot share an id with a root either.
    auto check = [&](int id) {
        if (id < 1 || id > kVaASFMaxBodyId) {
            VtGlobalErrorF("Invalid body id %d in ASF skeleton.", id);
            return false;
        }
        if (!used.insert(id).second) {
            VtGlobalErrorF("Duplicate body id %d in ASF skeleton.", id);
            return false;
        }
        return true;
    };
    for (int i = 0; i < asf.roots.count(); ++i)
        if (!check(asf.roots[i]->id)) return false;
    for (int i = 0; i < asf.bones.count(); ++i)
        if (!check(asf.bones[i]->id)) return false;
    return true;
}

} // namespace

bool VaASFBuildModelBodies(VaModel& model, const VaASF& asf)
{
    // Ids are checked before the model is touched, so a bad skeleton adds nothing to it.
    if (!checkIds(asf)) return false;
    // Roots are added with parent id 0, so the reference body has to exist before them.
    model.addReferenceBody();
    BuildState state{model, asf, model.freeMaterialId(), {}, {}};
    model.addBoneMaterial(state.materialId);
    for (int i = 0; i < asf.bones.count(); ++i)
        if (asf.bones[i]->parent) state.children.emplace(asf.bones[i]->parent, asf.bones[i]);
    for (int r = 0; r < asf.roots.count() && !VtGlobalErrorPending(); ++r) {
        const VaASFRoot& root = *asf.roots[r];
        VtCoordSystem frame;
        VaASFRootFrame(frame, root);
        VaBody* body = model.addBody(root.id, 0, root.name.isNull() ? nullptr : root.name.c_str(), frame);
        if (!body || VtGlobalErrorPending()) return false;
        VaBone element;
        element.setBodyId(root.id);
        element.setMaterialId(state.materialId);
        model.addBone(element);
        VtCoordSystem stored, reference;
        // The transform is read back from the body, so bones are placed relative to what the model
        // actually holds rather than to the computed frame.
        body->transformation(stored);
        VtCoordSystemInvertRigid(reference, stored);
        for (int i = 0; i < asf.bones.count() && !VtGlobalErrorPending(); ++i) {
            const VaASFBone& b = *asf.bones[i];
            // Bones without a parent start a recursion here; those with one are reached through
            // state.children.
            if (!b.parent && b.root && b.root->name == root.name) addBoneBodies(state, b, reference);
        }
    }
    if (VtGlobalErrorPending()) return false;
    VtStr left("");
    // Bones whose links lead to no root, such as a closed ring of parents, are reported but do not
    // make the build fail. The list of names is cut to 900 characters.
    for (int i = 0; i < asf.bones.count(); ++i) {
        if (state.built.count(asf.bones[i])) continue;
        if (left.length() > 0) left.append(", ");
        left.append(asf.bones[i]->name.isNull() ? "" : asf.bones[i]->name.c_str());
    }
    if (left.length() > 0)
        VtGlobalWarningF("The following bones are not reached from a root and were left out of the model: %s",
                         left.left(900).c_str());
    return true;
}

void VaSkinFileParamsSetFromSkin(VaSkinFileParams& params, const VaASFSkin& skin)
{
    params.fileName = skin.path.path;
    params.link = skin.link;
    // A replacement pair is passed on when its search text is set; otherwise params keeps the
    // values it had.
    if (!skin.replacePrefix.isNull()) {
        params.replacePrefix = skin.replacePrefix;
        params.withPrefix = skin.withPrefix.isNull() ? VtStr("") : skin.withPrefix;
    }
    if (!skin.replaceSuffix.isNull()) {
        params.replaceSuffix = skin.replaceSuffix;
        params.withSuffix = skin.withSuffix.isNull() ? VtStr("") : skin.withSuffix;
    }
    VaAcclaimUnit unit(skin.units);
    // A skin without a unit type is taken to be in centimetres. The resulting scale is the number
    // of inches in one skin unit.
    if (unit.type == 0) unit = VaAcclaimUnit(1.0f, true, vaLengthUnitCentimetre);
    params.scale = unit.lengthToInches(1.0f);
}

void VaASFCollectSkinParams(VtDArray<VaSkinFileParams>& out, const VaASF& asf, const VtStr& skinPath,
                            const VtArray<VaASFSkin>* extraSkins, const VtArray<bool>* selection, float skinScale)
{
    // Without a selection all positions are taken; with one, positions past its end are not.
    auto taken = [&](int position) {
        return !selection || (position < selection->count() && (*selection)[position]);
    };
    if (asf.versionCode != 1) {
        int i = 0;
        for (; i < asf.skins.count(); ++i)
            if (taken(i)) {
                VaSkinFileParams e;
                VaSkinFileParamsSetFromSkin(e, *asf.skins[i]);
                out.append(e);
            }
        // Positions run on from the document's skins into the extra ones, since i is now the skin
        // count. With two document skins, a selection of true, false, true takes the first
        // document skin and the first extra one.
        for (int j = 0; extraSkins && j < extraSkins->count(); ++j)
            if (taken(i + j)) {
                VaSkinFileParams e;
                VaSkinFileParamsSetFromSkin(e, (*extraSkins)[j]);
                out.append(e);
            }
        return;
    }
    // In version 1 a given path replaces the document's own skin files and counts as position 0.
    // Scale comes from skinScale here, whereas the branch above derives it from each skin's units.
    if (!skinPath.isNull()) {
        if (!taken(0)) return;
        VaSkinFileParams e;
        e.fileName = skinPath;
        e.scale = skinScale;
        out.append(e);
        return;
    }
    for (int i = 0; i < asf.skinFiles.count(); ++i)
        if (taken(i)) {
            VaSkinFileParams e;
            e.fileName = asf.skinFiles[i].path;
            e.scale = skinScale;
            out.append(e);
        }
}

void VaASFBuildModel(VaModel& model, const VaASF& asf, const VtStr& skinPath, const VtArray<VaASFSkin>* extraSkins,
                     const VtArray<bool>* selection, float skinScale, bool forceStrayBody)
{
    // Skins are imported after the bodies are complete, and a failed build gets one closing
    // message on top of the specific one.
    if (!VaASFBuildModelBodies(model, asf) || VtGlobalErrorPending()) {
        VtGlobalError("Unable to build model.");
        return;
    }
    VtDArray<VaSkinFileParams> entries;
    VaASFCollectSkinParams(entries, asf, skinPath, extraSkins, selection, skinScale);
    if (entries.count() > 0) VaImportSkinFiles(model, entries, nullptr, true, false, forceStrayBody);
}

void VaASFBuildModelFromFile(VaModel& model, const char* path, bool forceStrayBody, float skinScale)
{
    VaASF asf;
    asf.read(path);
    if (VtGlobalErrorPending()) return;
    // The null path and extra skins leave the document's own skins as the source, with no
    // selection applied.
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, skinScale, forceStrayBody);
}

// ---------------------------------------------------------- model to skeleton

namespace {

// Points closer than this, in model length units, count as the same place. It decides both whether
// a dummy bone is needed and whether a bone's end is moved.
const float kSame = 0.0001f;

VtMatrix3 rotationOf(const VtCoordSystem& m)
{
    VtMatrix3 r;
    VtCoordSystemGetRotation(m, r);
    return r;
}

VtArray<float> eulerZYX(const VtCoordSystem& m)
{
    // The decomposition order is the reverse of axisXYZ, which is stored beside these angles;
    // VaASFRootFrame reverses it again when rebuilding.
    static const int order[3] = {3, 2, 1};
    float angles[3] = {0, 0, 0};
    VtCoordSystemToEulerAngles(m, angles, order);
    VtArray<float> out;
    for (int i = 0; i < 3; ++i) out.append(angles[i]);
    return out;
}

VtArray<int> axisXYZ()
{
    VtArray<int> a;
    for (int i = 1; i <= 3; ++i) a.append(i);
    return a;
}

bool nameTaken(const VaASF& asf, const VaModel& model, const VtStr& n)
{
    // The model is searched too, because a body not yet converted will bring its own name into the
    // skeleton later.
    return asf.boneByName(n) != nullptr || model.findBodyByName(n) != nullptr;
}

struct ChildBonesContext {
    VaASF& asf;
    const VaModel& model;
    const VaMapping& mapping;
    VaASFRoot* root;
};

// Turns the children of parentBody into ASF bones, depth first. parentEnd is in parentBody's
// coordinates, and parentBone is null when the parent is the root.
void addChildBones(ChildBonesContext& cx, const VaBody& parentBody, const VtCoordSystem& parentGlobal,
                   const VtPoint& parentEnd, VaASFBone* parentBone, int depth)
{
    if (depth > cx.model.maxBodyId() + 1) return;  // a body chain longer than the table is a cycle
    VtDArray<VaBody*> kids = parentBody.children();
    for (int k = 0; k < kids.count(); ++k) {
        const VaBody& child = *kids[k];
        if (child.name() == "stray_element_body") continue;
        VtCoordSystem childTransform;
        child.transformation(childTransform);
        VtPoint origin = VtCoordSystemTranslation(childTransform);
        VtPoint d(origin.x - parentEnd.x, origin.y - parentEnd.y, origin.z - parentEnd.z);
        VaASFBone* linkTo = parentBone;
        // An ASF bone starts where its parent ends, so a gap is filled by a dummy. With parentEnd
        // (5,0,0) and a child origin of (5,2,0), the dummy has length 2 and local direction
        // (0,1,0), which is then turned into global axes.
        if (d.length() >= kSame) {
            std::unique_ptr<VaASFBone> dummy(new VaASFBone);
            // The negated id is provisional: it cannot clash with a real body id, and
            // VaASFFromModelRoots replaces it at the end.
            dummy->id = -child.id();
            VtStr base = child.name().isNull() ? VtStr("") : child.name();
            VtStr dummyName = base + "_dummy";
            for (int n = 1; nameTaken(cx.asf, cx.model, dummyName); ++n) dummyName.format("%s_dummy%d", base.c_str(), n);
            dummy->name = dummyName;
            dummy->length = d.length();
            VtPoint unit = d * (1.0f / d.length());
            VtMatrix3TransformVector(dummy->direction, unit, rotationOf(parentGlobal));
            // A dummy takes the axis of its parent, or of the root if there is none, so it adds no
            // rotation of its own.
            if (parentBone) {
                dummy->axis = parentBone->axis;
                dummy->axisOrder = parentBone->axisOrder;
            } else {
                dummy->axis = cx.root->orientation;
                dummy->axisOrder = cx.root->axisOrder;
            }
            VaASFBone* stored = cx.asf.addBoneCopy(*dummy);
            stored->parent = parentBone;
            stored->root = cx.root;
            if (parentBone && !parentBone->firstChild) parentBone->firstChild = stored;
            VtGlobalWarningF("The dummy bone \"%s\" was added because body \"%s\" has multiple children that do not "
                             "have the same origin.", dummyName.c_str(),
                             parentBody.name().isNull() ? "" : parentBody.name().c_str());
            // The real bone is linked below the dummy instead of directly below the parent.
            linkTo = stored;
        }
        const std::vector<VaBone*>& elements = child.bones();
        VtDArray<VaBody*> grandChildren = child.children();
        VaBone g;
        bool haveBone = false;
        if (elements.empty()) {
            // An end body may lack a bone and still becomes an ASF bone, built from the default g.
            // A body in the middle of a chain may not, since its end point would be unknown.
            if (grandChildren.count() == 0) {
                haveBone = true;
            } else {
                VtGlobalError("Bodies that are not root or end bodies must contain at least one bone.");
            }
        } else {
            // The first bone starting at the body's origin is used, because an ASF bone has no
            // separate start offset.
            for (size_t i = 0; i < elements.size() && !haveBone; ++i)
                if (elements[i]->first == VtPoint(0, 0, 0)) {
                    g = *elements[i];
                    haveBone = true;
                }
            if (elements.size() > 1)
                VtGlobalWarningF("Body \"%s\" contains more than one bone.  Disregarding bones not starting at (0,0,0).",
                                 child.name().isNull() ? "" : child.name().c_str());
            if (!haveBone) {
                VtStr text("No bone begins at (0,0,0) on body ");
                text.append(child.name().isNull() ? "" : child.name().c_str());
                text.append(".");
                VtGlobalError(text);
            }
        }
        if (haveBone) {
            VtCoordSystem global;
            VtCoordSystemMultiply(global, childTransform, parentGlobal);
            VtPoint e = g.second;
            // If all children start at one point away from the bone's end, the end is moved there,
            // which saves a dummy per child. With e at (4,0,0) and two children at (4,1,0), e
            // becomes (4,1,0). With children at (4,1,0) and (4,-1,0), each lies 1 from the
            // average, so e stays and both get dummies.
            if (grandChildren.count() > 0) {
                VtPoint average;
                for (int i = 0; i < grandChildren.count(); ++i) {
                    VtCoordSystem t;
                    grandChildren[i]->transformation(t);
                    VtPoint o = VtCoordSystemTranslation(t);
                    average.set(average.x + o.x, average.y + o.y, average.z + o.z);
                }
                average = average * (1.0f / float(grandChildren.count()));
                bool together = true;
                for (int i = 0; i < grandChildren.count(); ++i) {
                    VtCoordSystem t;
                    grandChildren[i]->transformation(t);
                    VtPoint o = VtCoordSystemTranslation(t);
                    VtPoint diff(o.x - average.x, o.y - average.y, o.z - average.z);
                    if (diff.length() >= kSame) together = false;
                }
                VtPoint off(e.x - average.x, e.y - average.y, e.z - average.z);
                if (together && off.length() >= kSame) {
                    e = average;
                    VtGlobalWarningF("The endpoint of the bone for body '%s' has been moved to prevent extra dummy bones "
                                     "from being created.", child.name().isNull() ? "" : child.name().c_str());
                }
            }
            VaASFBone bone;
            bone.id = child.id();
            bone.name = child.name();
            float len = e.length();
            // A zero-length bone has no direction to normalise, so a fixed unit vector avoids
            // dividing by zero.
            if (len == 0.0f) {
                bone.direction = VtPoint(1, 0, 0);
                bone.length = 0;
            } else {
                bone.length = len;
                // Rotation alone is applied, since a direction must not pick up the body's
                // position.
                VtMatrix3TransformVector(bone.direction, e, rotationOf(global));
                bone.direction = bone.direction * (1.0f / bone.direction.length());
            }
            bone.axisOrder = axisXYZ();
            bone.axis = eulerZYX(global);
            VaASFDofsFromBodyMap(bone.dofs, cx.mapping, child);
            VaASFBone* stored = cx.asf.addBoneCopy(bone);
            // Links are cleared before the recursion: firstChild has to be null so that the first
            // child handled below can claim it. parent and root are set after the recursion
            // returns.
            stored->parent = nullptr;
            stored->root = nullptr;
            stored->firstChild = nullptr;
            addChildBones(cx, child, global, e, stored, depth + 1);
        }
        if (VtGlobalErrorPending()) return;
        VaASFBone* stored = cx.asf.boneById(child.id());
        if (stored) {
            stored->parent = linkTo;
            stored->root = cx.root;
            // The first child handled wins, so firstChild follows the order of the body's
            // children.
            if (linkTo && !linkTo->firstChild) linkTo->firstChild = stored;
        }
    }
}

} // namespace

void VaASFDofsFromBodyMap(VaASFDofList& out, const VaMapping& mapping, const VaBody& body)
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(body.id());
    if (!map) return;
    // A transform counts as free if it is a combination or is driven by a nonzero variable id. A
    // body without a map yields no DOFs at all.
    auto unlocked = [](const VaUnlockedTransform* t) { return t->isCombination() || t->simpleVariableId() != 0; };
    for (int i = 0; i < map->count(); ++i) {
        const VaUnlockedTransform* t = (*map)[i];
        // The axis, counted from 0, is added to the first code of its kind: axis 1 gives 1 + 1 =
        // 2, which is vaDofTy.
        if (t && t->isTranslation() && unlocked(t)) out.append(vaDofTx + int(t->axis));
    }
    // Rotations are collected backwards: a map listing z, y, x gives vaDofRx, vaDofRy, vaDofRz, in
    // line with the x, y, z axis order stored on the bones.
    for (int i = map->count() - 1; i >= 0; --i) {
        const VaUnlockedTransform* t = (*map)[i];
        if (t && t->isRotation() && unlocked(t)) out.append(vaDofRx + int(t->axis));
    }
    for (int a = 0; a < 3; ++a)
        if (map->scaleVariableIds[a] > 0) out.append(vaDofSx + a);
}

void VaASFFromModelRoots(VaASF& target, const VtStr& name, const VaModel& model, const VaMapping& mapping,
                         const VtArray<int>& rootIds, int versionCode)
{
    VaASF fresh;
    fresh.versionCode = versionCode;
    fresh.name = name;
    fresh.lengthUnit = VaAcclaimUnit::inches();
    fresh.lengthUnset = false;
    fresh.angleUnit = VaAcclaimUnit::degrees();
    fresh.angleUnset = false;
    target.copyHeader(fresh);
    // Checked before any root is converted: a body with children but no bone cannot be expressed.
    // Children of body 0 are exempt, as they become roots, which need no bone.
    for (int id = 1; id <= model.maxBodyId(); ++id) {
        const VaBody* b = model.body(id);
        if (!b || !b->bones().empty() || b->name() == "stray_element_body" || b->parentId() == 0) continue;
        if (b->children().count() > 0) {
            VtGlobalErrorF("Body '%s' does not have an associated bone.", b->name().isNull() ? "" : b->name().c_str());
            return;
        }
    }
    for (int r = 0; r < rootIds.count(); ++r) {
        const VaBody* body = model.body(rootIds[r]);
        if (!body) {
            VtGlobalError("Cannot locate root body in model.");
            return;
        }
        VtCoordSystem t;
        body->transformation(t);
        VaASFRoot root;
        if (versionCode == 2 || versionCode == 3) root.name = body->name();
        root.axisOrder = axisXYZ();
        root.position = VtCoordSystemTranslation(t);
        root.id = body->id();
        root.orientation = eulerZYX(t);
        VaASFDofsFromBodyMap(root.dofs, mapping, *body);
        std::unique_ptr<VaASFRoot> copy(new VaASFRoot(root));
        // The raw pointer stays valid after release because the roots array stores pointers, and
        // the bones added below link to it.
        VaASFRoot* stored = copy.get();
        target.roots.append(copy.release());
        ChildBonesContext cx{target, model, mapping, stored};
        // The root has no length, so its children are measured from its origin.
        addChildBones(cx, *body, t, VtPoint(), nullptr, 0);
    }
    // Dummies get final ids once all roots are done and the real ids are known. The maximum is
    // recomputed each time, so with a largest id of 12 two dummies become 13 and 14.
    for (int i = 0; i < target.bones.count(); ++i)
        if (target.bones[i]->id < 0) {
            int top = target.largestRootId() > target.largestBoneId() ? target.largestRootId() : target.largestBoneId();
            target.bones[i]->id = top + 1;
        }
}

void VaASFFromModelRoot(VaASF& target, const VtStr& name, const VaModel& model, const VaMapping& mapping, int rootId,
                        int versionCode)
{
    VtArray<int> ids;
    ids.append(rootId);
    VaASFFromModelRoots(target, name, model, mapping, ids, versionCode);
}

// Brings out to exactly n documents, which the array owns. Surplus ones are deleted from the end,
// and those that remain keep their contents.
static void sizeDocuments(VtDArray<VaASF*>& out, int n)
{
    while (out.count() > n) {
        delete out[out.count() - 1];
        out.remove(out.count() - 1);
    }
    while (out.count() < n) {
        std::unique_ptr<VaASF> doc(new VaASF);
        out.append(doc.release());
    }
}

void VaASFFromModel(const VaModel& model, const VaMapping& mapping, const VtStr& name, const VtStr& rootBodyName,
                    int versionCode, VtDArray<VaASF*>& out, VtArray<int>* rootIds)
{
    if (versionCode == 0) {
        VtGlobalError("Invalid case.");
        return;
    }
    // A named root yields a single document and leaves rootIds untouched.
    if (!rootBodyName.isNull()) {
        const VaBody* body = model.findBodyByName(rootBodyName);
        if (!body) {
            VtGlobalErrorF("Root body name '%s' not found in model file.", rootBodyName.c_str());
            return;
        }
        sizeDocuments(out, 1);
        VaASFFromModelRoot(*out[0], name, model, mapping, body->id(), versionCode);
        return;
    }
    VtArray<int> roots;
    const VaBody* reference = model.body(0);
    if (reference) {
        VtDArray<VaBody*> kids = reference->children();
        for (int i = 0; i < kids.count(); ++i)
            if (kids[i]) roots.append(kids[i]->id());
    }
    if (roots.count() == 0) {
        VtGlobalError("There are no root bodies in the given mdl/dof data.");
        return;
    }
    // Versions 2 and 3 hold all roots in one document. The others get one document per root, with
    // out[k] built from roots[k].
    if (versionCode == 2 || versionCode == 3) {
        sizeDocuments(out, 1);
        VaASFFromModelRoots(*out[0], name, model, mapping, roots, versionCode);
    } else {
        sizeDocuments(out, roots.count());
        for (int k = 0; k < roots.count(); ++k) {
            VaASFFromModelRoot(*out[k], name, model, mapping, roots[k], versionCode);
            if (VtGlobalErrorPending()) break;
        }
    }
    if (rootIds) *rootIds = roots;
}

// ---------------------------------------------------------------- scalings

void VaAddASFBodyScaling(VaScaling& out, const VaBody& body, const VtPoint& origin,
                         const VtDArray<VaAMCASFScale>& scales, const VtMatrix3& inherited)
{
    // Recurses from a body to its children. inherited is the scale handed down from above, and
    // origin is the body's position after its parent's scaling, stored as the correction.
    VtCoordSystem m;
    body.transformation(m);
    VtMatrix3 r = rotationOf(m), rt = r, s;
    VtMatrix3TransposeInPlace(rt);
    // Computes r * inherited * transposed r, which expresses the inherited scale in this body's
    // own axes before its own scale is applied.
    VtMatrix3Multiply(s, r, inherited);
    VtMatrix3Multiply(s, s, rt);
    const VaAMCASFScale* record = nullptr;
    const VaAMCASFScale::BoneScale* own = nullptr;
    // The first record with a group for this body is used, and the children's groups are looked up
    // in that same record.
    for (int i = 0; i < scales.count() && !record; ++i)
        if ((own = scales[i].findGroup(body.name()))) record = &scales[i];
    if (own) own->applyTo(s);
    VaBodyScaling scaling;
    scaling.bodyId = body.id();
    scaling.setMatrix(s);
    scaling.correction = origin;
    out.addBodyScaling(scaling, &vtMessages);
    VtDArray<VaBody*> kids = body.children();
    for (int k = 0; k < kids.count(); ++k) {
        const VaBody& child = *kids[k];
        const VaAMCASFScale::BoneScale* childGroup = record ? record->findGroup(child.name()) : nullptr;
        // The child's own setting decides when it has a group (1 or 3); otherwise this body's
        // setting does (2 or 3).
        bool compensate = childGroup ? (childGroup->scaleCompensate == 1 || childGroup->scaleCompensate == 3) :
                          own && (own->scaleCompensate == 2 || own->scaleCompensate == 3);
        VtCoordSystem ct;
        child.transformation(ct);
        VtPoint childOrigin;
        // The child's position follows this body's scale even when compensating. If s is a uniform
        // 2, an origin of (0,3,0) moves to (0,6,0), while a compensated child starts its matrix
        // from inherited instead of s.
        VtMatrix3TransformVector(childOrigin, VtCoordSystemTranslation(ct), s);
        VaAddASFBodyScaling(out, child, childOrigin, scales, compensate ? inherited : s);
    }
}

void VaBuildASFScaling(VaScaling& out, const VtDArray<VaAMCASFScale>& scales, const VaASF& asf)
{
    // No scales means a reset result. Otherwise scalings are added to what out already holds, and
    // out is left alone if the bodies cannot be built.
    if (scales.count() == 0) {
        out = VaScaling();
        return;
    }
    VaModel model;
    if (!VaASFBuildModelBodies(model, asf)) return;
    const VaBody* reference = model.body(0);
    if (!reference) return;
    VtDArray<VaBody*> kids = reference->children();
    for (int k = 0; k < kids.count(); ++k) {
        VtCoordSystem t;
        kids[k]->transformation(t);
        // Roots start from the identity scale, and their own translation is used unscaled.
        VaAddASFBodyScaling(out, *kids[k], VtCoordSystemTranslation(t), scales, VtMatrix3(1.0f));
    }
}
