// animdump FILE.anm [--frame N] [--obj]: shows what a conversion produced.
//
// Loads the animation description with its models, mappings and motions
// through the libraries' own readers and prints, per description that names
// a model (the top one and every sub-animation, depth first): its name, the
// parent body, the three files, the frame range of its motion and its
// bodies. With --obj it writes instead, as OBJ text like "fbxdump --obj",
// the world-space points of every model posed at motion frame N (default:
// the first frame): "o <body name>" and one "v x y z" line per distinct
// vertex of the body, with the description lines as '#' comments. A
// sub-animation hung below PARENT_BODY is placed by that body's posed
// transform in the enclosing model. Points are printed with %.9g, every digit a float holds.
//
// Exit status 0, or 1 when a file cannot be read (the messages on stderr).
#include "geometry/VtCoordSystem.h"
#include "model/VaBody.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/VaAnimData.h"
#include "motion/VaCamera.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaPosedVertices.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Options {
    const char* file = nullptr;
    bool obj = false;
    bool hasFrame = false;
    long frame = 0;
};

// One loaded description with a model, posed at the chosen frame.
struct Posed {
    std::unique_ptr<VaModel> model;
    std::unique_ptr<VaMapping> mapping;
    std::unique_ptr<VaMotion> motion;
    const VaFrame* frame = nullptr;
    std::unique_ptr<VaBodyGlobalTransforms> globals;  // per body id, placement included
    VtCoordSystem placement{1.0f};                   // the parent body's transform
    bool cameraRig = false;                          // the built-in camera model
};

// Control characters in a name would start a line of their own.
std::string printable(const VtStr& text)
{
    std::string s = text.isNull() ? "" : text.c_str();
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return s;
}

std::string fileOf(const VtFileStamp& stamp)
{
    if (stamp.path.isNull()) return "";
    return VtStrWithPathEnvVarsExpanded(stamp.path).c_str();
}

bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--obj" && !options.obj) {
            options.obj = true;
        } else if (a == "--frame" && !options.hasFrame && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            options.frame = std::strtol(argv[++i], &end, 10);
            if (errno || end == argv[i] || *end) return false;
            options.hasFrame = true;
        } else if (!options.file && !a.empty() && a[0] != '-') {
            options.file = argv[i];
        } else {
            return false;
        }
    }
    return options.file != nullptr;
}

// The frame to pose: N when the motion has it, else the nearest end of the
// motion's range (a motion covers only its keyed frames); null without a
// motion.
const VaFrame* chooseFrame(const VaMotion* motion, const Options& options)
{
    if (!motion || motion->numFrames() == 0) return nullptr;
    const VaFrame* first = motion->frameAt(0);
    const VaFrame* last = motion->frameAt(motion->numFrames() - 1);
    if (!options.hasFrame) return first;
    if (const VaFrame* f = motion->findFrame(int(options.frame))) return f;
    return options.frame < first->id() ? first : last;
}

void say(const Options& options, const std::string& line)
{
    std::printf("%s%s\n", options.obj ? "# " : "", line.c_str());
}

// The enclosing posed description with a body of that name, innermost
// first; the identity when there is no parent body (a component at the
// scene root) and, with a warning, when no enclosing model has it.
VtCoordSystem parentPlacement(const std::vector<Posed*>& ancestors, const VtStr& parentBody)
{
    if (parentBody.isNull()) return VtCoordSystem(1.0f);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const Posed& p = **it;
        const VaBody* body = p.model->findBodyByName(parentBody.c_str());
        if (!body) continue;
        const VtCoordSystem* g = p.globals->slot(body->id());
        if (g) return *g;
    }
    VtGlobalWarningF("No enclosing model has the parent body \"%s\"; the animation is placed at the origin.",
                     printable(parentBody).c_str());
    return VtCoordSystem(1.0f);
}

// A camera's sub-animation names the built-in camera rig ("[camera]") for
// its model and mapping rather than files.
bool isCameraRig(const VtStr& path)
{
    return path == "[camera]";
}

bool load(const VaAnimData& anim, const Options& options, Posed& posed)
{
    posed.model.reset(new VaModel);
    posed.cameraRig = isCameraRig(anim.modelFile().path);
    if (posed.cameraRig)
        VaBuildCameraModel(*posed.model, false);
    else
        posed.model->load(fileOf(anim.modelFile()).c_str());
    if (VtGlobalErrorPending()) return false;
    if (!anim.mappingFile().path.isNull()) {
        posed.mapping.reset(new VaMapping);
        if (isCameraRig(anim.mappingFile().path))
            posed.mapping->addAllCameraBodyMaps(VtEulerZYX);
        else
            posed.mapping->load(VtStr(fileOf(anim.mappingFile()).c_str()), true);
        if (VtGlobalErrorPending()) return false;
    }
    if (!anim.motionFile().path.isNull()) {
        posed.motion.reset(new VaMotion);
        posed.motion->load(VtStr(fileOf(anim.motionFile()).c_str()));
        if (VtGlobalErrorPending()) return false;
    }
    posed.frame = posed.mapping ? chooseFrame(posed.motion.get(), options) : nullptr;
    return true;
}

void computeGlobals(Posed& posed)
{
    VaModel& model = *posed.model;
    posed.globals.reset(new VaBodyGlobalTransforms(model.maxBodyId() + 1));
    if (posed.frame)
        posed.globals->computePosedSubtree(model, *posed.mapping, *posed.frame, 0);
    else
        posed.globals->computeSubtree(model, 0);
    for (int id = 0; id < posed.globals->slots.count(); ++id)
        if (posed.globals->isSet[id])
            VtCoordSystemMultiplyAffine(posed.globals->slots[id], posed.placement);
}

void printSummary(const VaAnimData& anim, const Posed& posed, const Options& options)
{
    say(options, "anim \"" + printable(anim.name()) + "\" parent \"" + printable(anim.parentBodyName()) + "\"");
    say(options, "  model \"" + printable(VtStr(fileOf(anim.modelFile()).c_str())) + "\"");
    say(options, "  mapping \"" + printable(VtStr(fileOf(anim.mappingFile()).c_str())) + "\"");
    say(options, "  motion \"" + printable(VtStr(fileOf(anim.motionFile()).c_str())) + "\"");
    const VaMotion* motion = posed.motion.get();
    if (motion && motion->numFrames() > 0) {
        say(options, "  frames " + std::to_string(motion->frameAt(0)->id()) + " - " +
                         std::to_string(motion->frameAt(motion->numFrames() - 1)->id()) + " (" +
                         std::to_string(motion->numFrames()) + " frames, " +
                         std::to_string(motion->numVariables()) + " variables)");
    } else {
        say(options, "  frames none");
    }
    if (options.obj)
        say(options, "  posed at frame " + (posed.frame ? std::to_string(posed.frame->id()) : std::string("rest")));
    const VaModel& model = *posed.model;
    int count = 0;
    for (int id = 1; id <= model.maxBodyId(); ++id)
        if (model.body(id)) ++count;
    say(options, "  bodies " + std::to_string(count));
    for (int id = 1; id <= model.maxBodyId(); ++id) {
        const VaBody* body = model.body(id);
        if (!body) continue;
        const VaBody* parent = model.body(body->parentId());
        std::string line = "    " + std::to_string(id) + " \"" + printable(body->name()) + "\"";
        if (parent && body->parentId() > 0) line += " parent \"" + printable(parent->name()) + "\"";
        say(options, line);
    }
}

template <class Vertices>
void collectVertices(const Vertices& vertices, std::vector<VtPoint>& out,
                     std::set<std::tuple<float, float, float>>& seen)
{
    for (int i = 0; i < vertices.count(); ++i) {
        const auto& v = vertices[i];
        if (seen.insert(std::make_tuple(v.x, v.y, v.z)).second) out.push_back(VtPoint(v.x, v.y, v.z));
    }
}

void printPoints(Posed& posed)
{
    VaModel& model = *posed.model;
    // Skin vertices are stored in their bodies' frames; posing moves them
    // into the model's global frame at the chosen frame.
    if (posed.frame)
        model.poseVertices(posed.mapping.get(), *posed.frame);
    else
        model.poseVertices(nullptr, VaFrame(0, 0));
    for (int id = 1; id <= model.maxBodyId(); ++id) {
        const VaBody* body = model.body(id);
        if (!body) continue;
        std::vector<VtPoint> points;
        std::set<std::tuple<float, float, float>> seen;
        for (const VaPolygon* p : body->polygons()) collectVertices(p->vertices(), points, seen);
        for (const VaTexturedPolygon* p : body->texturedPolygons()) collectVertices(p->vertices(), points, seen);
        for (const VaFlexiblePolygon* p : body->flexiblePolygons()) collectVertices(p->vertices(), points, seen);
        if (points.empty()) continue;
        std::printf("o %s\n", printable(body->name()).c_str());
        for (VtPoint p : points) {
            VtCoordSystemTransformPointInPlace(p, posed.placement);
            std::printf("v %.9g %.9g %.9g\n", p.x, p.y, p.z);
        }
    }
}

bool dump(const VaAnimData& anim, const Options& options, std::vector<Posed*>& ancestors)
{
    std::unique_ptr<Posed> posed;
    if (!anim.modelFile().path.isNull()) {
        posed.reset(new Posed);
        if (!load(anim, options, *posed)) return false;
        posed->placement = parentPlacement(ancestors, anim.parentBodyName());
        computeGlobals(*posed);
        printSummary(anim, *posed, options);
        // The rig's display mesh is no geometry of the scene.
        if (options.obj && !posed->cameraRig) printPoints(*posed);
        ancestors.push_back(posed.get());
    }
    bool ok = true;
    const VtList<VaAnimData*>& subs = anim.subAnimations();
    for (int i = 0; i < subs.count() && ok; ++i) ok = dump(**subs[i], options, ancestors);
    if (posed) ancestors.pop_back();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The files name their folders below the data directory as
    // $ORVEL_DATA_DIR, also when the converter settled the default one.
    VtSettleDataDirectory();
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::fprintf(stderr, "usage: animdump FILE.anm [--frame N] [--obj]\n");
        return 1;
    }
    VaAnimData anim;
    anim.load(options.file);
    if (VtGlobalPrintMessages()) return 1;
    std::vector<Posed*> ancestors;
    bool ok = dump(anim, options, ancestors);
    if (VtGlobalPrintMessages()) ok = false;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "animdump: unable to write the output\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
