#include "converter/RunDriver.h"

#include "converter/AnimDescription.h"
#include "converter/CameraExport.h"
#include "converter/CommandLine.h"
#include "converter/ConverterUtils.h"
#include "converter/FbxAccess.h"
#include "converter/FinalComponents.h"
#include "converter/FinalModel.h"
#include "converter/IdentityBodies.h"
#include "converter/LimitedDofs.h"
#include "converter/MaterialsLights.h"
#include "converter/MeshLinks.h"
#include "converter/ModelScaling.h"
#include "converter/NodeTransform.h"
#include "converter/OutputLocations.h"
#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtMessage.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

namespace {

bool isSingleArgument(int argc, const char* const* argv, const char* text)
{
    return argc == 2 && std::strcmp(argv[1], text) == 0;
}

void say(const char* text)
{
    std::fputs(text, stdout);
}

void say(const VtStr& a, const VtStr& b)
{
    std::fputs(a.c_str(), stdout);
    std::fputs(b.isNull() ? "" : b.c_str(), stdout);
    std::fputs("\n", stdout);
}

ConversionPhaseObserver phaseObserver = nullptr;

// Prints and clears the message stack; true when the newest record was an
// error, which ends the run.
bool checkFailed()
{
    std::fflush(stdout);
    return VtGlobalPrintMessages();
}

// Nothing reads the scene's geometry once the final model is built: the
// later phases read its nodes, curves, cameras and lights. Its control
// points, polygons, layers, shape offsets and skin weights are freed then,
// not at the end, so that they do not add to what the saving holds.
void dropSceneGeometry(FbxScene* scene)
{
    if (!scene) return;
    for (int i = 0; i < scene->GetMemberCount(); ++i) {
        FbxObject* object = scene->GetMember(i);
        if (FbxGeometryBase* geometry = FbxCast<FbxGeometryBase>(object)) {
            std::vector<FbxVector4>().swap(geometry->ControlPointStorage());
            geometry->ClearLayers();
        }
        if (FbxMesh* mesh = FbxCast<FbxMesh>(object)) {
            std::vector<int>().swap(mesh->PolygonVertexStorage());
            std::vector<int>(1, 0).swap(mesh->PolygonStartStorage());
            std::vector<int>().swap(mesh->EdgeStorage());
        } else if (FbxShape* shape = FbxCast<FbxShape>(object)) {
            std::vector<int>().swap(shape->IndexStorage());
            std::vector<FbxVector4>().swap(shape->OffsetStorage());
        } else if (FbxCluster* cluster = FbxCast<FbxCluster>(object)) {
            std::vector<int>().swap(cluster->IndexStorage());
            std::vector<double>().swap(cluster->WeightStorage());
        }
    }
}

// Everything one conversion holds, released on every way out (the FBX
// manager first, as each return after the session starts must).
class Conversion
{
public:
    explicit Conversion(const ConverterSettings& settings) : s(settings) {}
    ~Conversion() { release(); }
    int run();

private:
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    bool load();
    bool buildIdentityComponents();
    bool buildFinalModel();
    void transformFinalModel();
    bool buildLinkMapping();
    bool buildComponents();
    bool save();
    bool saveDebugModel();
    void release();
    void phase(const char* name)
    {
        if (phaseObserver) phaseObserver(name, components);
    }

    const ConverterSettings& s;
    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    std::unique_ptr<LimitedDofsList> limitedDofs;
    VtList<AnimComponent> components;
    std::unique_ptr<VaAnimData> top;
    std::unique_ptr<VaModel> finalModel;
    std::unique_ptr<VaMapping> finalMapping;
    std::unique_ptr<MeshLinkTransforms> links;
    std::unique_ptr<NodeKeyFlags> keyFlags;
};

int Conversion::run()
{
    if (!load()) return kExitFailure;
    if (!buildIdentityComponents()) return kExitFailure;
    if (!buildFinalModel()) return kExitFailure;
    transformFinalModel();
    if (!buildLinkMapping()) return kExitFailure;
    if (!buildComponents()) return kExitFailure;
    return save() ? kExitSuccess : kExitFailure;
}

// Phases 1-8: the limited DOFs, the session, the import and its tests.
bool Conversion::load()
{
    phase("import");
    if (!s.limitedDofsFile.isNull()) {
        limitedDofs.reset(new LimitedDofsList);
        ReadLimitedDofsFile(*limitedDofs, s.limitedDofsFile);
        if (checkFailed()) return false;
    }
    CreateFbxSession(manager, scene);
    if (checkFailed()) return false;
    if (!scene) {
        std::fputs("Unable to create scene.\n", stderr);
        return false;
    }
    say(VtStr("loading "), s.fbxFile);
    VtStr takeName;
    if (!ImportFbxScene(manager, scene, s.fbxFile, takeName)) {
        VtGlobalError("An error occured while loading the scene.");
        checkFailed();
        return false;
    }
    if (SceneHasNoTake(scene, takeName)) {
        VtGlobalError("The FBX does not contain a take.  Import the FBX into MotionBuilder and resave.");
        checkFailed();
        return false;
    }
    SetTakeName(takeName);
    say("done loading\n");
    phase("triangulate");
    if (s.verbose) say("converting nurbs/patches to polygons\n");
    TriangulateScene(manager, scene);
    ReportConstraints(scene);
    return true;
}

// Phases 9-11: the components with their identity models, mappings and
// motions.
bool Conversion::buildIdentityComponents()
{
    phase("identity bodies");
    if (s.verbose) say("creating identity bodies models");
    BuildIdentityBodies(components, scene, s.ignoreLights, s.ignoreParentScalingErrors, s.singleAnim);
    if (s.verbose) say("\n");
    if (checkFailed()) return false;

    if (s.verbose) say("creating identity bodies dofs");
    BuildIdentityMappings(components, s.ignoreLights, true);
    if (s.verbose) say("\n");
    if (checkFailed()) return false;

    phase("motion sampling");
    if (s.verbose && !s.noMotion) say("creating identity bodies vmos\n");
    CreateIdentityMotions(components, scene, s.ignoreLights, s.noMotion, s.forceMotion, s.verbose, s.outputFrameRate,
                          !s.bindZero, s.linkNulls);
    return !checkFailed();
}

// Phases 12-14: the mesh links and the final model; the scene's geometry is
// freed once the model is built.
bool Conversion::buildFinalModel()
{
    phase("mesh links");
    top.reset(new VaAnimData);
    finalModel.reset(new VaModel);
    finalMapping.reset(new VaMapping);
    if (s.verbose) say("calculating mesh link global transformations.\n");
    links.reset(new MeshLinkTransforms);
    keyFlags.reset(new NodeKeyFlags);
    CollectMeshLinks(*links, *keyFlags, scene, s.linkNulls);
    if (checkFailed()) return false;

    if (s.verbose) say("applying mesh link transformations to scene\n");
    if (!s.bindZero) {
        // The cameras are exported from the rekeyed scene: what moves them
        // from above is taken while the take is still there.
        if (!s.noMotion)
            RecordCameraParentPlacements(scene, s.cameraTimecodeFromVcamSource, s.cameraTimecodeSiblingNode,
                                         s.outputFrameRate);
        ApplyMeshLinks(scene, *links, *keyFlags);
        if (checkFailed()) return false;
    }

    phase("final model");
    if (s.verbose) say("creating final models\n");
    BuildFinalModel(*finalModel, *top, scene, *links, !s.noGeometry, s.ignoreHiddenGeometry,
                    s.ignoreLights, s.verbose, s.bindZero);
    if (checkFailed()) return false;
    dropSceneGeometry(scene);
    return true;
}

// Phases 15-18: skin localisation, scaling, the up-axis turn, the debug copy.
void Conversion::transformFinalModel()
{
    phase("skins");
    if (!s.noGeometry && !s.noRebind) {
        say("converting from single skin to localized skin\n");
        finalModel->localizeSkin();
    }
    phase("scale, turn, link mapping");
    // Exactly 1 means "not given": any other value scales.
    if (s.scaleFactor != 1.0f) {
        if (s.verbose) say("scaling model\n");
        ScaleModel(*finalModel, s.scaleFactor);
    }
    // The identity motions were sampled in the same turned frame, so the
    // converted motions keep the model upright in every frame.
    VtMatrix3 turn;
    if (SceneUpTurn(scene, turn)) RotateModel(*finalModel, turn);
}

// Phase 18, the -debug copy of the final model: false when the renaming
// failed; a failed save does not stop the run.
bool Conversion::saveDebugModel()
{
    VaModel copy(*finalModel);
    ApplyBodyNamePrefix(copy, VtStr(""));
    if (checkFailed()) return false;
    std::fputs("Saving link_transformed.mdl\n", stderr);
    copy.saveVersion2("link_transformed.mdl");
    checkFailed();
    return true;
}

// Phases 18-21: the link-transformed mapping.
bool Conversion::buildLinkMapping()
{
    if (s.debug && !saveDebugModel()) return false;
    if (s.verbose) say("creating link transformed mapping\n");
    LinkTransformedMapping(*finalMapping, *links, *keyFlags, limitedDofs.get());
    if (checkFailed()) return false;
    if (s.debug) {
        std::fputs("Saving link_transformed.dof\n", stderr);
        finalMapping->save("link_transformed.dof");
        checkFailed();
    }
    keyFlags.reset();
    links.reset();
    return true;
}

// Phases 22-23: the final components and the description tree.
bool Conversion::buildComponents()
{
    phase("motion conversion");
    if (s.verbose) say("creating final anim components\n");
    CreateFinalComponents(components, *finalModel, *finalMapping, s.debug, s.verbose, s.scaleFactor,
                          limitedDofs != nullptr);
    if (checkFailed()) return false;
    phase("description");
    BuildAnimData(*top, scene, s.singleAnim, components, s.fbxFile);
    return !checkFailed();
}

// Phases 24-26. A save that reported an error fails the run: a script must
// not take a missing file for a good conversion.
bool Conversion::save()
{
    phase("save");
    if (s.verbose) say("saving files\n");
    checkFailed();
    bool saved = SaveOutputs(scene, components, *top, s.animOutputFile, s.bakeModel, s.bakeFrame,
                             s.scaleFactor, s.outputFrameRate, s.cameraTimecodeFromVcamSource,
                             s.cameraTimecodeSiblingNode, s.noMotion, s.bodyNamePrefix, s.verbose);
    if (checkFailed()) saved = false;
    if (!saved) return false;
    if (s.verbose) say("done saving files\n");
    checkFailed();
    return true;
}

void Conversion::release()
{
    phase("release");
    DestroyFbxSession(manager);
    scene = nullptr;
    keyFlags.reset();
    links.reset();
    // The records point at what the run made; each object is freed once
    // even where two records share it.
    std::set<const void*> freed;
    VtListIterator<AnimComponent> it(components);
    while (!it.atEnd()) {
        AnimComponent* c = it.next();
        VaModel* model = c->finalModel();
        VaMapping* mapping = c->finalMapping();
        VaMotion* motion = c->finalMotion();
        VaMotion* idMotion = c->identityMotion();
        if (model && freed.insert(model).second) delete model;
        if (mapping && freed.insert(mapping).second) delete mapping;
        if (motion && freed.insert(motion).second) delete motion;
        if (idMotion && freed.insert(idMotion).second) delete idMotion;
        c->setFinalModel(nullptr);
        c->setFinalMapping(nullptr);
        c->setFinalMotion(nullptr);
        c->setIdentityMotion(nullptr);
    }
    ReleaseIdentityObjects(components);
    components.deleteAll();
    // Freed here rather than by the members' destructors, so that the
    // release is one phase to its observer.
    finalMapping.reset();
    finalModel.reset();
    top.reset();
    limitedDofs.reset();
    phase(nullptr);
}

} // namespace

int RunLimitedDofsMode(const ConverterSettings& s)
{
    say(VtStr("reading mdl: "), s.limitedDofsModelFile);
    VaModel model;
    model.load(s.limitedDofsModelFile.c_str());
    if (checkFailed()) return kExitFailure;

    say(VtStr("reading dof: "), s.limitedDofsMappingFile);
    VaMapping mapping;
    mapping.load(s.limitedDofsMappingFile, true);
    if (checkFailed()) return kExitFailure;

    LimitedDofsList list;
    CollectLimitedDofs(list, model, mapping);
    if (checkFailed()) return kExitFailure;

    say(VtStr("saving limited dofs file: "), s.limitedDofsOutputFile);
    SaveLimitedDofsFile(list, s.limitedDofsOutputFile);
    if (checkFailed()) return kExitFailure;
    return kExitSuccess;
}

void SetConversionPhaseObserver(ConversionPhaseObserver observer)
{
    phaseObserver = observer;
}

int RunConversion(const ConverterSettings& settings)
{
    Conversion conversion(settings);
    return conversion.run();
}

namespace {

// Everything the converter keeps for the length of a run, back to what a
// new process starts with, so that one process can run many conversions:
// the node tables (which point at the last run's freed FBX nodes), the
// texture copies (made into the last run's folders), the take, the output
// locations and namespace setting, every once-a-run warning, the camera
// placements recorded for an export, and the FBX time mode the last scene
// set.
void resetRunState()
{
    nodeBodyIds().clear();
    bodyNodes().clear();
    textureCopyTable().clear();
    takeState = TakeState();
    ResetOutputLocations();
    ResetPolygonMaterialWarnings();
    ResetCameraRunState();
    FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
    FbxTime::SetGlobalCustomFrameRate(30.0);
}

int dispatch(int argc, const char* const* argv)
{
    if (argc <= 1) {
        PrintUsage();
        return kExitSuccess;
    }
    if (isSingleArgument(argc, argv, "-v")) {
        PrintVersion();
        PrintNotice();
        return kExitSuccess;
    }
    if (isSingleArgument(argc, argv, "-changes")) {
        PrintChanges();
        return kExitSuccess;
    }

    ConverterSettings settings;
    ParseCommandLine(argc, argv, settings);
    if (checkFailed()) return kExitFailure;

    if (!settings.fbxFile.isNull())
        SetOutputLocations(settings.fbxFile, settings.animDir, settings.modelDir,
                           settings.mappingDir, settings.motionDir, settings.animOutputFile);
    SetStripNamespaces(settings.stripNamespaces);
    if (!settings.limitedDofsModelFile.isNull()) return RunLimitedDofsMode(settings);
    return RunConversion(settings);
}

} // namespace

int RunFenwix(int argc, const char* const* argv)
{
    resetRunState();
    int status = dispatch(argc, argv);
    // What was printed must have reached its reader: output into a full
    // disk or a closed pipe is a failed run, not a silent success.
    std::cout.flush();
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout) && !std::cout.fail();
    if (!written) {
        VtGlobalError("Unable to write to standard output.");
        VtGlobalPrintMessages();
        status = kExitFailure;
    }
    return status;
}
