// Bounds of posed converted scenes: a shared FBX sample is converted with
// the built fenwix program, its model, mapping and motion are loaded into a
// drawable model and an animation, and the box around all bodies at a frame
// must hold every vertex of the model posed at that frame by the motion
// library.
#include "drawable/VagAnim.h"

#include "model/VaBody.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/VaAnimData.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy of
// the pattern. An empty string means that no folder could be made, and the caller has to test for
// it.
std::string makeScratch()
{
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/fenwix_bounds_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

// Owns one temporary folder from construction to the end of its scope, so the folder also goes
// when a failed ASSERT leaves the test early.
struct Scratch {
    std::string dir = makeScratch();
    ~Scratch()
    {
        // The empty check keeps rm from running on an empty path. Negating the result before the
        // void cast keeps compilers quiet that warn about an unused return value in spite of a
        // plain cast.
        if (!dir.empty()) (void)!std::system(("rm -rf '" + dir + "'").c_str());
    }
};

// Gives the full path of a file in the folder that ends in .anm, or an empty string if the folder
// cannot be opened or has none. With several matches the one readdir returns last is kept, and
// that order is not sorted.
std::string firstAnimFile(const std::string& dir)
{
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The size test comes first because name.size() - 4 would wrap around for a shorter
            // name. It also passes over a file called just ".anm".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".anm") == 0) found = dir + "/" + name;
        }
        closedir(d);
    }
    return found;
}

// Turns a stamp into a path with its environment variables expanded in this process, so the data
// folder variables must be set before. A null path gives an empty string, which checkDescription
// takes as no file.
std::string fileOf(const VtFileStamp& stamp)
{
    return stamp.path.isNull() ? "" : VtStrWithPathEnvVarsExpanded(stamp.path).c_str();
}

// A template because the plain, textured and flexible polygons need not share a vertex list type;
// count(), indexing and x, y, z members are enough.
template <class Vertices>
void addPoints(const Vertices& vertices, std::vector<VtPoint>& out)
{
    for (int i = 0; i < vertices.count(); ++i) out.push_back(VtPoint(vertices[i].x, vertices[i].y, vertices[i].z));
}

// Every description with a model file, posed at its middle keyed frame.
int checkDescription(const VaAnimData& data)
{
    // Counts the descriptions that were really compared, this one and those below it. One that
    // lacks a model, mapping or motion file, or whose motion has no frames, adds nothing itself,
    // but its sub-animations are still visited.
    int checked = 0;
    const std::string modelFile = fileOf(data.modelFile());
    if (!modelFile.empty() && !data.mappingFile().path.isNull() && !data.motionFile().path.isNull()) {
        // The file is loaded twice so that the two ways of posing stay independent: model feeds
        // the drawable model, while posed is moved by the motion library and gives the reference
        // points.
        VaModel model, posed;
        model.load(modelFile.c_str());
        posed.load(modelFile.c_str());
        VaMapping mapping;
        mapping.load(VtStr(fileOf(data.mappingFile()).c_str()), true);
        VaMotion motion;
        motion.load(VtStr(fileOf(data.motionFile()).c_str()));
        EXPECT_FALSE(VtGlobalErrorPending()) << modelFile;
        if (motion.numFrames() > 0) {
            // Integer division picks the middle by index: 5 frames give index 2, 2 frames give
            // index 1, and a single frame gives index 0. The frame number used from here on is the
            // frame's id, which can differ from its index.
            const VaFrame* frame = motion.frameAt(motion.numFrames() / 2);
            const int n = frame->id();

            VagModel drawable;
            drawable.loadFromModel(model);
            // The animation takes the converted form of the mapping, while poseVertices below
            // takes the mapping as loaded. Both must come from the same file for the two poses to
            // agree.
            VaConvertMotionMapping converted(mapping);
            VagAnim anim;
            anim.setModel(&drawable);
            anim.setMapping(&converted);
            anim.setMotion(&motion);
            anim.setFrame(n);
            // Must run before the boxes are asked for: they are measured from the vertices as this
            // call leaves them. Frame n is a keyed frame, so frameData finds its data.
            anim.deformModelVertices(anim.frameData(n));
            VtArray<VagAnimBody_t> pairs;
            // The body list can have empty places, hence the null check.
            for (VagBody* b : drawable.bodies)
                if (b) {
                    b->boxValid = false;  // the deformed vertices give the boxes
                    pairs.append(VagAnimBody_t(&anim, b));
                }
            VtArray<VtPoint> box;
            EXPECT_TRUE(anim.boundingBoxCornersAtFrame(box, pairs, &anim, n)) << modelFile;

            posed.poseVertices(&mapping, *frame);
            std::vector<VtPoint> points;
            // Body ids may have gaps, so the loop runs up to and including the largest id and
            // skips those without a body.
            for (int id = 0; id <= posed.maxBodyId(); ++id) {
                const VaBody* body = posed.body(id);
                if (!body) continue;
                for (const VaPolygon* p : body->polygons()) addPoints(p->vertices(), points);
                for (const VaTexturedPolygon* p : body->texturedPolygons()) addPoints(p->vertices(), points);
                for (const VaFlexiblePolygon* p : body->flexiblePolygons()) addPoints(p->vertices(), points);
            }
            // Without this check a model with no polygons would pass, since no point could then
            // lie outside.
            EXPECT_FALSE(points.empty()) << modelFile;
            // Corner 0 is used as the minimum and corner 7 as the maximum. The size is the longest
            // side, but at least 1, so that a flat or tiny scene still gets a usable slack.
            const float size = std::max({box[7].x - box[0].x, box[7].y - box[0].y, box[7].z - box[0].z, 1.0f});
            // Rounding allowance relative to the scene: a longest side of 200 allows 0.02, and
            // anything up to 1 allows 0.0001.
            const float slack = 1e-4f * size;
            int outside = 0;
            // Points outside are counted rather than expected one by one, so a bad box gives one
            // message and not thousands.
            for (const VtPoint& p : points) {
                const bool inside = p.x >= box[0].x - slack && p.x <= box[7].x + slack && p.y >= box[0].y - slack &&
                                    p.y <= box[7].y + slack && p.z >= box[0].z - slack && p.z <= box[7].z + slack;
                if (!inside) ++outside;
            }
            EXPECT_EQ(outside, 0) << modelFile << " at frame " << n << " of " << points.size() << " points";
            // Boxes of turned bodies are looser than the points, but not by much.
            float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            // Finds the tight box of the points, starting from reversed extremes so that the first
            // point sets both ends.
            for (const VtPoint& p : points) {
                const float c[3] = {p.x, p.y, p.z};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
            }
            const float pointsSize = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
            // Containment alone would also accept an enormous box, so its size is limited too.
            // Points 10 across allow a box of up to 32; the added 2 keeps the limit above the
            // minimum size of 1 when the points nearly coincide.
            EXPECT_LE(size, 3.0f * pointsSize + 2.0f) << modelFile;
            ++checked;
        }
    }
    const VtList<VaAnimData*>& subs = data.subAnimations();
    // Indexing the list yields a pointer to the stored pointer, hence the double dereference.
    for (int i = 0; i < subs.count(); ++i) checked += checkDescription(**subs[i]);
    return checked;
}

TEST(AnimSampleBounds, PosedConvertedScenesLieInsideTheirBounds)
{
    const std::string fenwix = std::string(FENWIX_BINARY_DIR) + "/converter/fenwix";
    // The converter is a separate program, so a build without it skips the test instead of
    // failing.
    if (!fenwix_test::pathExists(fenwix)) GTEST_SKIP() << "the converter is not built: " << fenwix;
    for (const char* sample : {"blender_279_sausage_6100_ascii.fbx", "maya_transform_animation_6100_ascii.fbx"}) {
        SCOPED_TRACE(sample);
        const std::string relative = std::string("fbx-samples/") + sample;
        if (!fenwix_test::pathExists(fenwix_test::sharedPath(relative))) GTEST_SKIP() << "no sample " << relative;
        // Declared inside the loop, so each sample gets a fresh folder and firstAnimFile cannot
        // pick up the output of the sample before.
        Scratch scratch;
        ASSERT_FALSE(scratch.dir.empty());
        const std::string data = scratch.dir + "/data";
        // The shell enters the scratch folder first, so out.txt and err.txt are removed with it.
        // The two variables set here reach the converter process alone, and the quotes keep paths
        // with spaces whole.
        const std::string command = "cd '" + scratch.dir + "' && ORVEL_DATA_DIR='" + data + "' VEK_DATA_DIR='" + data +
                                    "' '" + fenwix + "' -scale_factor 1 -anim_dir '" + scratch.dir + "/anim/' '" +
                                    fenwix_test::sharedPath(relative) + "' > out.txt 2> err.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The description names its files below the data folder.
        setenv("ORVEL_DATA_DIR", data.c_str(), 1);
        // Set in this process too, because fileOf expands the variables here. The last argument
        // asks for overwriting, which the second sample needs since its folder differs from the
        // first one's.
        setenv("VEK_DATA_DIR", data.c_str(), 1);
        const std::string anm = firstAnimFile(scratch.dir + "/anim");
        ASSERT_FALSE(anm.empty());
        vtMessages.clear();
        VaAnimData anim;
        anim.load(anm.c_str());
        ASSERT_FALSE(VtGlobalErrorPending());
        // At least one description must have been compared; otherwise a scene without usable files
        // would pass unchecked.
        EXPECT_GE(checkDescription(anim), 1);
        vtMessages.clear();
    }
}

}  // namespace
