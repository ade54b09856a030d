// The animation description tree and the saving of a conversion's files.
#include "converter/AnimDescription.h"

#include "converter/AnimComponent.h"
#include "converter/CameraExport.h"
#include "converter/IdentityBodies.h"
#include "converter/MaterialsLights.h"
#include "converter/ModelScaling.h"
#include "converter/NodeTransform.h"
#include "converter/OutputLocations.h"
#include "converter/SaveFileDetail.h"
#include "fbx/fbxsdk.h"
#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <cstring>
#include <iostream>
#include <set>
#include <unordered_map>
#include <vector>

// Stored in the copy table in place of a path, so CopyTexture has to test for it before it takes
// an entry as the name of a copy.
const char* const kTextureNotAccessible = "can't access file";

// Maps a texture's source name to the path of its copy, or to kTextureNotAccessible. The table
// lasts as long as the process, so models that share an image also share the first copy made of
// it, even when they are saved in different folders.
std::map<VtStr, VtStr>& textureCopyTable()
{
    static std::map<VtStr, VtStr> table;
    return table;
}

namespace {

VtStr TextOrEmpty(const VtStr& text)
{
    return text.isNull() ? VtStr("") : text;
}

// ---- the description tree ---------------------------------------------------

struct TreeSettings {
    bool singleAnim;
    VtList<AnimComponent>* components;
    VtStr fbxFile;
    // The components each node is a model root of, in the components'
    // order: found once, so that the walk does not ask every component about
    // every node (quadratic in a scene of many components).
    std::unordered_map<const FbxNode*, std::vector<AnimComponent*>> rootComponents;
};

void FindRootComponents(TreeSettings& settings)
{
    VtListIterator<AnimComponent> it(*settings.components);
    while (!it.atEnd()) {
        AnimComponent* component = it.next();
        VtList<FbxNode*> roots = ModelRootNodes(*component);
        for (VtListReadIterator<FbxNode*> root(roots); !root.atEnd();) {
            std::vector<AnimComponent*>& list = settings.rootComponents[*root.next()];
            // Components are handled one after another, so if this one is already listed for the
            // node it is the last entry, and comparing with back() is enough to avoid duplicates.
            if (list.empty() || list.back() != component) list.push_back(component);
        }
    }
}

// The description of the first component rooted at the node (null when it
// has none yet, or the node roots no component).
VaAnimData* RootAnimData(FbxNode* node, const TreeSettings& settings)
{
    auto found = settings.rootComponents.find(node);
    // A list is created only together with its first element, so front() always has something to
    // return.
    return found == settings.rootComponents.end() ? nullptr : found->second.front()->animData();
}

// The component's name (null for the whole scene with -single_anim) and the
// body its first root hangs from (null under the scene root).
void ComponentNames(const AnimComponent& component, bool singleAnim, VtStr& name, VtStr& parentBody)
{
    // This name stays when a component has no root nodes. Otherwise the body names of its roots
    // are joined without a separator, so roots whose body names are Hip and Hat give HipHat.
    name = "unknown";
    parentBody = VtStr();
    if (component.isScene()) {
        name = singleAnim ? VtStr() : VtStr("set");
        return;
    }
    VtList<FbxNode*> roots = ModelRootNodes(component);
    if (roots.isEmpty()) return;
    VtStr joined("");
    VtListReadIterator<FbxNode*> it(roots);
    while (!it.atEnd()) joined.append(MakeBodyName(VtStr((*it.next())->GetName())).c_str());
    name = joined;
    FbxNode* parent = (*roots.first())->GetParent();
    // The scene root has no parent of its own. A parent that does have one is therefore an
    // ordinary node, and its body can be named.
    if (parent && parent->GetParent()) parentBody = MakeBodyName(VtStr(parent->GetName()));
}

// A file name of the component; false (with the guard's line) when building
// it left an error.
bool ComponentFileName(VtStr (*maker)(const VtStr&), const VtStr& name, const char* kind, VtStr& file)
{
    file = maker(name);
    // Success is read from the top of the message stack, so an error already lying there would
    // count as a failure of this name too.
    if (vtMessages.topIsError() || file.isNull()) {
        VtGlobalErrorF("Couldn't create a file name for %s.", kind);
        return false;
    }
    return true;
}

// Describes one component below parent; false when a file name failed.
bool DescribeComponent(AnimComponent& component, VaAnimData& parent, const TreeSettings& settings)
{
    VtStr name, parentBody;
    ComponentNames(component, settings.singleAnim, name, parentBody);
    VtStr model, mapping, motion;
    // All three names are built before the description is added or changed, so a failure leaves
    // parent as it was. The motion name is required even when the component has no final motion.
    if (!ComponentFileName(ModelFileName, name, "mdl", model) ||
        !ComponentFileName(MappingFileName, name, "dof", mapping) ||
        !ComponentFileName(MotionFileName, name, "vmo", motion))
        return false;
    // With singleAnim the component is written into parent itself and no sub-animation is added.
    VaAnimData* d = settings.singleAnim ? &parent : parent.addSubAnimation();
    if (!parentBody.isNull()) d->setParentBody(parentBody);
    if (!name.isNull()) d->setName(name);
    d->setValue(VtStr("SOURCE_FBX"), TextOrEmpty(settings.fbxFile));
    // An import that gave no take name still leaves a value to write.
    d->setValue(VtStr("FBX_TAKE_NAME"), TextOrEmpty(takeState.takeName));
    d->setModelFile(model.c_str());
    d->setMappingFile(mapping.c_str());
    if (component.finalMotion()) d->setMotionFile(motion.c_str());
    // From here on RootAnimData finds this description, which is how the walk recognises a
    // component it meets again at another of its roots.
    component.setAnimData(d);
    return true;
}

// Walks the scene depth first and hangs descriptions below parent. Components sharing a root node
// are nested rather than placed side by side: with A and B at one node under P, A goes below P, B
// below A, and the node's children continue below B. When described is true nothing new is made,
// and existing descriptions only become the parent for what follows.
void BuildAnimDataNode(VaAnimData* parent, FbxNode* node, bool described, const TreeSettings& settings)
{
    auto found = settings.rootComponents.find(node);
    if (found != settings.rootComponents.end()) {
        for (AnimComponent* component : found->second) {
            // Leaves out the rest of this subtree. The siblings are still walked, and
            // BuildAnimData learns of the failure from the message stack.
            if (!described && !DescribeComponent(*component, *parent, settings)) return;
            if (component->animData()) parent = component->animData();
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        // The child is looked up just before it is entered, so descriptions made under earlier
        // siblings are taken into account.
        BuildAnimDataNode(parent, child, RootAnimData(child, settings) != nullptr, settings);
    }
}

// ---- saving -----------------------------------------------------------------

// A sub-animation hangs below a body of its parent description's model by
// that body's name: when the body is renamed, the name follows.
void FollowBodyRenames(VaAnimData& description, const std::map<VtStr, VtStr>& renamed)
{
    if (renamed.empty()) return;
    VtListReadIterator<VaAnimData*> it(description.subAnimations());
    while (!it.atEnd()) {
        VaAnimData* sub = *it.next();
        if (!sub || sub->parentBodyName().isNull()) continue;
        auto found = renamed.find(sub->parentBodyName());
        if (found != renamed.end()) sub->setParentBody(found->second);
    }
}

// Changes the final model in place before writing it: textures are pointed at their copies, bodies
// are renamed and, when baking, the pose is set. The description's sub-animations follow the
// renaming, so this has to run before the animation file is saved.
bool SaveModel(AnimComponent& component, const VtStr& file, FbxScene* scene, bool bake, int bakeFrame,
               const VtStr& prefix, bool verbose)
{
    VaModel* model = component.finalModel();
    if (!model) {
        VtGlobalErrorF("There is no model to save as \"%s\".", file.c_str());
        return false;
    }
    CreateFileDirectory(file);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to create directories.");
        return false;
    }
    VtStr directory = VtPathDirName(file);
    // The images go beside the model: out/a.mdl uses out/media/, and a file name without a
    // directory uses ./media/.
    VtStr media = (directory.isNull() ? VtStr(".") : directory) + "/media/";
    if (!CopyTextureImages(*model, media, verbose)) {
        VtGlobalError("Unable to copy texture images.");
        return false;
    }
    std::map<VtStr, VtStr> renamed;
    ApplyBodyNamePrefix(*model, prefix, &renamed);
    if (component.animData()) FollowBodyRenames(*component.animData(), renamed);
    if (verbose) std::cout << "saving model: " << file.c_str() << "\n";
    // Without a mapping or a motion the model is saved unbaked and no message is raised.
    if (bake && component.finalMapping() && component.finalMotion()) {
        if (component.finalMotion()->numFrames() == 0) {
            VtGlobalWarningF("The motion for \"%s\" has no frames; the model is saved in its rest pose.",
                             file.c_str());
        } else {
            if (!BakeModelPose(*model, *component.finalMapping(), *component.finalMotion(), scene, bakeFrame) ||
                vtMessages.topIsError())
                return false;
            RebuildBones(*model);
        }
    }
    // The callback must write to the path it is handed, not to file. The save call's outcome is
    // taken from the message stack.
    bool saved = SaveThroughTemporary(file, [&](const VtStr& path) {
        model->saveVersion2(path.c_str());
        return !vtMessages.topIsError();
    });
    if (!saved) VtGlobalError("Unable to save mdl.");
    return saved;
}

bool SaveMapping(const AnimComponent& component, const VtStr& file, bool verbose)
{
    if (verbose) std::cout << "saving dof: " << file.c_str() << "\n";
    CreateFileDirectory(file);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to save dof.");
        return false;
    }
    const VaMapping* mapping = component.finalMapping();
    if (!mapping) {
        VtGlobalErrorF("There is no mapping to save as \"%s\".", file.c_str());
        return false;
    }
    return SaveThroughTemporary(file, [&](const VtStr& path) {
        mapping->save(path.c_str());
        return !vtMessages.topIsError();
    });
}

bool SaveMotion(const AnimComponent& component, const VtStr& file, bool verbose)
{
    if (verbose) std::cout << "saving vmo: " << file.c_str() << "\n";
    CreateFileDirectory(file);
    if (vtMessages.topIsError()) return false;
    const VaMotion* motion = component.finalMotion();
    if (!motion) {
        VtGlobalErrorF("There is no motion to save as \"%s\".", file.c_str());
        return false;
    }
    return SaveThroughTemporary(file, [&](const VtStr& path) {
        // This save reports a result as well, and both it and the message stack must agree before
        // the file counts as saved.
        return motion->save(path, &vtMessages) && !vtMessages.topIsError();
    });
}

// Writes model, mapping and motion in that order and stops at the first failure, leaving files
// already written in place. A component without a description, or whose description uses no motion
// file, succeeds with nothing written, and a null path skips that one file.
bool SaveComponent(AnimComponent& component, FbxScene* scene, bool bake, int bakeFrame, const VtStr& prefix,
                   bool verbose)
{
    VaAnimData* d = component.animData();
    if (!d || !d->usesMotionFile()) return true;
    VtStr model = d->modelFile().path;
    if (!model.isNull() && !SaveModel(component, model, scene, bake, bakeFrame, prefix, verbose)) return false;
    VtStr mapping = d->mappingFile().path;
    if (!mapping.isNull() && !SaveMapping(component, mapping, verbose)) return false;
    VtStr motion = d->motionFile().path;
    if (motion.isNull()) return true;
    if (bake) {
        // The pose is in the model now, so no motion is written. Clearing the name keeps the
        // animation file, saved later from the same description, from referring to it.
        d->setMotionFile(nullptr);
        return true;
    }
    return SaveMotion(component, motion, verbose);
}

// ---- texture copies ---------------------------------------------------------

// Splits on '/' and '\\', leaving out empty and "." components; every other
// component becomes one safe file-name component.
void AppendSafeComponents(const VtStr& relative, std::vector<VtStr>& components)
{
    const char* text = relative.isNull() ? "" : relative.c_str();
    VtStr current("");
    // The terminator is handled inside the loop like a separator, so the last component is added
    // too. For example, a//./b\c.png is split into a, b and c.png.
    for (const char* p = text;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (current.length() > 0 && current != ".") components.push_back(SafePathComponent(SanitizeName(current)));
            current = "";
            if (*p == '\0') break;
        } else {
            char one[2] = {*p, '\0'};
            current.append(one);
        }
    }
}

// The part of the path below its ".fbm" media folder, or null when the path
// has none.
VtStr PathBelowMediaFolder(const VtStr& source)
{
    // The source must not be null here; MediaFilePath checks that first. For
    // /x/hero.fbm/skin/a.png the result is skin/a.png. A path ending in the separator gives an
    // empty text, not null.
    const char* text = source.c_str();
    for (const char* p = std::strstr(text, ".fbm"); p; p = std::strstr(p + 1, ".fbm")) {
        char next = p[4];
        if (next == '/' || next == '\\') return VtStr(p + 5);
        // Only a folder counts; "x.fbmap.png" is an ordinary name.
        if (next == '\0') return VtStr();
    }
    return VtStr();
}

// Another name for a copy whose first choice is taken by a different
// image this run: "_2", "_3", ... before the extension.
VtStr UnusedCopyName(const VtStr& destination, const VtStr& source)
{
    std::map<VtStr, VtStr>& table = textureCopyTable();
    std::set<VtStr> taken;
    // Names held by other sources count as taken, but not the name of this source itself. Only the
    // table is asked, not the disk, so files from an earlier run do not push the number up.
    for (const auto& entry : table)
        if (entry.first != source && !entry.second.isNull()) taken.insert(entry.second);
    if (!taken.count(destination)) return destination;
    VtStr directory = VtPathDirName(destination);
    VtStr base = VtPathBaseName(destination);
    int dot = 0;
    if (!base.findLastChar('.', &dot)) dot = 0;
    // The extension keeps its dot, so a taken a.png becomes a_2.png. A dot in first place does not
    // start an extension: .png becomes .png_2.
    VtStr stem = dot > 0 ? base.left(dot) : base;
    VtStr extension = dot > 0 ? base.dropLeft(dot) : VtStr("");
    for (int n = 2;; ++n) {
        VtStr name;
        name.format("%s/%s_%d%s", directory.c_str(), stem.c_str(), n, extension.c_str());
        if (!taken.count(name)) return name;
    }
}

// Copies one image; true when the texture can point at the copy.
bool CopyOneImage(const VtStr& source, const VtStr& destination, const VtStr& mediaDirectory, bool verbose)
{
    // A texture that cannot be copied is dropped; it does not fail the run.
    VtMessage* before = vtMessages.top();
    if (verbose)
        std::cout << "copying\n"
                  << "    \"" << source.c_str() << "\"\n"
                  << "    \"" << destination.c_str() << "\"\n";
    CreateFileDirectory(destination);
    if (vtMessages.topIsError()) {
        DemoteMessagesSince(before);
        return false;
    }
    // Tested before the copy, so a destination outside the media folder gives a warning and no
    // file. A warning needs no demoting.
    if (!PathStaysInside(VtPathDirName(destination), mediaDirectory)) {
        VtGlobalWarningF("The copy of \"%s\" would leave the media folder \"%s\"; the texture is dropped.",
                         source.c_str(), mediaDirectory.c_str());
        return false;
    }
    if (!CopyFileThroughTemporary(source, destination)) {
        DemoteMessagesSince(before);
        return false;
    }
    return true;
}

enum TextureOutcome { kTextureKept, kTextureDropped };

// Points the texture at a copy of its image, making that copy the first time the source is seen.
// Later textures with the same source take the path from the table without touching the file
// again.
TextureOutcome CopyTexture(VaTexture& texture, const VtStr& mediaDirectory, bool verbose)
{
    std::map<VtStr, VtStr>& table = textureCopyTable();
    VtStr source = TextOrEmpty(texture.fileName());
    auto found = table.find(source);
    // This test comes first because the marker is itself a non-empty text, which the next test
    // would set as the texture's file name.
    if (found != table.end() && found->second == kTextureNotAccessible) return kTextureDropped;
    if (found != table.end() && !found->second.isNull() && found->second.length() > 0) {
        texture.setFileName(found->second);
        return kTextureKept;
    }
    if (!IsReadableRegularFile(source)) {
        // An unreadable source is remembered and not tried again. A copy that fails further down
        // leaves no entry, so the next texture using that source makes another attempt.
        table[source] = kTextureNotAccessible;
        return kTextureDropped;
    }
    VtStr destination = UnusedCopyName(MediaFilePath(source, mediaDirectory), source);
    if (!CopyOneImage(source, destination, mediaDirectory, verbose)) return kTextureDropped;
    texture.setFileName(destination);
    table[source] = destination;
    return kTextureKept;
}

}  // namespace

// ---- public entries ---------------------------------------------------------

VaAnimData* AnimDataOfRootNode(FbxNode* node, VtList<AnimComponent>& components)
{
    VtListIterator<AnimComponent> it(components);
    while (!it.atEnd()) {
        AnimComponent* component = it.next();
        if (IsModelRootNode(*component, node)) return component->animData();
    }
    return nullptr;
}

// Starts at the children of the scene root, with top as their parent. The walk itself returns
// nothing, so the result comes from the message stack.
bool BuildAnimData(VaAnimData& top, FbxScene* scene, bool singleAnim, VtList<AnimComponent>& components,
                   const VtStr& fbxFile)
{
    if (!scene || !scene->GetRootNode()) {
        VtGlobalError("There is no scene to describe.");
        return false;
    }
    TreeSettings settings{singleAnim, &components, fbxFile, {}};
    FindRootComponents(settings);
    FbxNode* root = scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i) {
        FbxNode* child = root->GetChild(i);
        BuildAnimDataNode(&top, child, RootAnimData(child, settings) != nullptr, settings);
    }
    return !vtMessages.topIsError();
}

// The order matters. Saving the components changes their descriptions, through renamed parent
// bodies and cleared motion names, and light scaling changes them too, so the animation file that
// records them comes last. The first failure ends the run and leaves earlier files on disk.
bool SaveOutputs(FbxScene* scene, VtList<AnimComponent>& components, VaAnimData& top, const VtStr& animOutputFile,
                 bool bake, int bakeFrame, float scale, float outputFrameRate, bool cameraTcFromVcam,
                 const VtStr& cameraTcSibling, bool noMotion, const VtStr& bodyNamePrefix, bool verbose)
{
    VtStr prefix = TextOrEmpty(bodyNamePrefix);
    VtListIterator<AnimComponent> it(components);
    while (!it.atEnd()) {
        if (!SaveComponent(*it.next(), scene, bake, bakeFrame, prefix, verbose)) return false;
    }
    if (verbose) std::cout << "scaling lights\n";
    // Scales in place, so it must run once per tree; a second call would apply the factor again.
    ScaleLightPositions(top, scale);

    VtStr animFile = animOutputFile.isNull() ? AnimFileName() : animOutputFile;
    CreateFileDirectory(animFile);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to create animation directories.");
        return false;
    }
    // A baked model carries its pose in its rest shape, so no motion file is
    // written for anything, cameras included.
    if (!noMotion && !bake && !ExportCameras(top, scene, cameraTcFromVcam, cameraTcSibling, scale, outputFrameRate)) {
        VtGlobalError("Unable to export cameras.");
        return false;
    }
    std::cout << "saving anim: " << animFile.c_str() << "\n" << std::flush;
    bool saved = SaveThroughTemporary(animFile, [&](const VtStr& path) {
        top.save(path.c_str());
        return !vtMessages.topIsError();
    });
    if (!saved) VtGlobalError("Unable to save anim.");
    return saved;
}

// A dropped texture is not a failure: it is removed from its material and the result stays true.
// Textures with a nonzero sourceKind are left as they are.
bool CopyTextureImages(VaModel& model, const VtStr& mediaDirectory, bool verbose)
{
    VtMessage* before = vtMessages.top();
    VtListIterator<VaMaterial*> it(model.materials());
    while (!it.atEnd()) {
        VaMaterial* material = *it.next();
        if (!material) continue;
        VtDArray<VaTexture>& textures = material->textures();
        // Indices are collected first because removing inside the loop would move the next texture
        // into slot i and the loop would pass over it.
        std::vector<int> dropped;
        for (int i = 0; i < textures.count(); ++i) {
            if (textures[i].sourceKind() != 0) continue;
            if (CopyTexture(textures[i], mediaDirectory, verbose) == kTextureDropped) dropped.push_back(i);
        }
        // Highest index first, so the earlier indices stay valid.
        for (auto at = dropped.rbegin(); at != dropped.rend(); ++at) textures.remove(*at);
    }
    // Only an error raised during this call counts, not one that was already on top at the start.
    return !(vtMessages.top() != before && vtMessages.topIsError());
}

// Keeps the folders below a .fbm folder, otherwise just the file name: hero.fbm/skin/a.png becomes
// skin/a.png in the media folder, while C:\art\a.png becomes a.png. Different sources can
// therefore get the same path, which UnusedCopyName sorts out.
VtStr MediaFilePath(const VtStr& source, const VtStr& mediaDirectory)
{
    std::vector<VtStr> components;
    VtStr below = source.isNull() ? VtStr() : PathBelowMediaFolder(source);
    if (!below.isNull()) AppendSafeComponents(below, components);
    if (components.empty()) {
        // The file's own name only, whichever separator the path was written with.
        std::vector<VtStr> parts;
        AppendSafeComponents(TextOrEmpty(source), parts);
        if (!parts.empty()) components.push_back(parts.back());
    }
    // A name that gives no component at all still names a file inside.
    if (components.empty()) components.push_back(VtStr("_"));
    VtStr path = VtPathWithTrailingSlash(TextOrEmpty(mediaDirectory));
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) path.append("/");
        path.append(components[i].c_str());
    }
    return path;
}

// Touches only direct sub-animations that have a LIGHT entry. With a scale of 0.5, a light at 2,
// 4, 6 moves to 1, 2, 3.
void ScaleLightPositions(VaAnimData& top, float scale)
{
    VtListReadIterator<VaAnimData*> it(top.subAnimations());
    while (!it.atEnd()) {
        VaAnimData* sub = *it.next();
        if (!sub || !sub->hasEntry(VtStr("LIGHT"))) continue;
        VtPoint p;
        sub->translation(p);
        p.x *= scale;
        p.y *= scale;
        p.z *= scale;
        sub->setTranslation(p);
    }
}
