/*
 * Drives the image plug-in manager against folders of fake plug-ins and compares three traces: the
 * pixels of a loaded image, the records in vtMessages and the log that the fakes write. The
 * fixture gives each test its own scratch folder and log. A test names a fake folder through
 * use(), which unloads, switches the directory and loads again, then loads images through the
 * normal image path. The manager and vtMessages are global, so set-up and tear-down have to put
 * them back to a neutral state.
 */
#include "drawing/VgImagePlugin.h"

#include "drawing/VgImageFile.h"
#include "support/ImageTestSupport.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtDirectory.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using drawing_test::Loaded;

namespace {

// Walks the message chain from its top. The texts are copied into strings, so a result stays valid
// after a test clears vtMessages.
std::vector<std::pair<bool, std::string>> records()
{
    std::vector<std::pair<bool, std::string>> all; // newest first: (isError, text)
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) all.push_back({m->isError(), m->text().c_str()});
    return all;
}

// Shared state is the global manager and message list, plus a log file whose path reaches the
// fakes through the environment.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vtMessages.clear();
        logPath = scratch.path("log.txt");
        // Has to be set before use() loads a plug-in; the last argument, 1, replaces a value left
        // in the environment.
        setenv("FAKE_PLUGIN_LOG", logPath.c_str(), 1);
    }
    void TearDown() override
    {
        // Unloads while the variable and the scratch folder still exist, because releasing a
        // plug-in writes to the log.
        VgImagePluginManager::instance().unloadAll();
        // No test creates "none", so the manager is not left pointing at a folder of fakes.
        VtSetPluginDirectory(VtStr(scratch.path("none").c_str()));
        unsetenv("FAKE_PLUGIN_LOG");
        vtMessages.clear();
    }
    // Makes folder the plug-in directory and loads it afresh.
    std::string use(const std::string& folder)
    {
        std::string dir = std::string(FENWIX_FAKE_PLUGIN_DIR) + "/" + folder;
        // Plug-ins of the previous folder are released here, which adds their release lines to the
        // log before the new folder is read.
        VgImagePluginManager::instance().unloadAll();
        VtSetPluginDirectory(VtStr(dir.c_str()));
        VgImagePluginManager::instance().loadPlugins(&vtMessages);
        return dir;
    }
    std::string log() const
    {
        // If nothing was logged the file may not exist; the failed read then leaves the stream
        // empty, and the result is "".
        std::ifstream in(logPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A failed load is not reported here: the caller has to look at pixels, which is null then.
    Loaded loadFake(const std::string& name)
    {
        Loaded img;
        drawing_test::load(img, scratch.path(name), VgImageLoadOptions());
        return img;
    }

    drawing_test::ScratchDir scratch;
    std::string logPath;
};

} // namespace

TEST_F(PluginTest, GoodPluginReadsItsFilesFirst)
{
    use("good");
    EXPECT_TRUE(VgImagePluginManager::instance().isLoaded());
    EXPECT_EQ(1, VgImagePluginManager::instance().pluginCount());
    EXPECT_FALSE(vtMessages.hasMessages());
    {
        Loaded img;
        drawing_test::load(img, scratch.path("a.fake"), VgImageLoadOptions());
        ASSERT_NE(nullptr, img.pixels);
        EXPECT_EQ(2, img.width);
        EXPECT_EQ(2, img.height);
        EXPECT_EQ(4, img.channels);
        // Source pixel 0 (bytes A B G R = 255 30 20 10) is the bottom-left one.
        EXPECT_EQ(10, img.at(0, 0)[0]);
        EXPECT_EQ(20, img.at(0, 0)[1]);
        EXPECT_EQ(30, img.at(0, 0)[2]);
        EXPECT_EQ(255, img.at(0, 0)[3]);
        // Pixel (1, 1) has index 1 * 2 + 1 = 3, and its red value is 10 + 3.
        EXPECT_EQ(13, img.at(1, 1)[0]);
    }
    EXPECT_EQ("close 7\n", log());
    // The test writes no a.fake to disk, so this time can only come from the plug-in.
    EXPECT_EQ(424242, VgImageFileTimestamp(scratch.path("a.fake").c_str()));

    // The check adds two records: the plug-in's cause first, then the general one, which is
    // therefore the newest.
    EXPECT_FALSE(VgCheckImageReadable(scratch.path("a.fake").c_str(), &vtMessages));
    auto r = records();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ("Unable to open \"" + scratch.path("a.fake") + "\".", r[0].second);
    EXPECT_EQ("fake reader cannot read the file", r[1].second);
    vtMessages.clear();

    // Other files still go to the other readers.
    drawing_test::writeFile(scratch.path("b.ppm"), drawing_test::pnm(true, 1, 1, {1, 2, 3}));
    Loaded other;
    drawing_test::load(other, scratch.path("b.ppm"), VgImageLoadOptions());
    EXPECT_NE(nullptr, other.pixels);

    VgImagePluginManager::instance().unloadAll();
    // One close line in all: reading b.ppm added none.
    EXPECT_EQ("close 7\nrelease\n", log());
    EXPECT_FALSE(VgImagePluginManager::instance().isLoaded());
}

TEST_F(PluginTest, EmptyMissingAndBrokenDirectoriesLoadNothingSilently)
{
    for (const char* folder : {"empty", "does-not-exist", "broken"}) {
        use(folder);
        // isLoaded() tells that loading has run, not that it found a plug-in.
        EXPECT_TRUE(VgImagePluginManager::instance().isLoaded()) << folder;
        EXPECT_EQ(0, VgImagePluginManager::instance().pluginCount()) << folder;
        EXPECT_FALSE(vtMessages.hasMessages()) << folder;
    }
}

TEST_F(PluginTest, FailedLoadsLeaveWarningsAndAreNotUsed)
{
    struct Case {
        const char* folder;
        const char* cause;
    } cases[] = {
        {"initfails", "Failure status received from orvel_init_image_reader_plugin."},
        {"noclose", "Plugin does not contain the function: orvel_image_reader_close_image."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::string dir = use(c.folder);
        EXPECT_EQ(0, VgImagePluginManager::instance().pluginCount());
        auto r = records();
        ASSERT_EQ(2u, r.size()) << c.folder;
        EXPECT_FALSE(r[0].first) << "the newest record is a warning";
        // rfind from position 0 makes this a prefix test, as the plug-in's file name follows the
        // slash.
        EXPECT_EQ(0, r[0].second.rfind("Error loading image reading plugin: " + dir + "/", 0)) << r[0].second;
        EXPECT_TRUE(r[1].first);
        EXPECT_EQ(c.cause, r[1].second);
    }
    EXPECT_EQ("", log()); // no release entry ran for a half-loaded plug-in
}

TEST_F(PluginTest, ClaimedFilesThatFailAreNotTriedElsewhere)
{
    // The file is a real PPM: only the plug-in's claim stops ImageMagick.
    drawing_test::writeFile(scratch.path("real.fake"), drawing_test::pnm(true, 1, 1, {1, 2, 3}));
    use("openfails");
    Loaded a = loadFake("real.fake");
    EXPECT_EQ(nullptr, a.pixels);
    auto r = records();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("(no message)", r[0].second);
    EXPECT_EQ("", log()); // never opened: nothing to close

    vtMessages.clear();
    // Unloads the "openfails" plug-in first, hence the release line ahead of "close 7" in the log
    // below.
    use("widthzero");
    Loaded b = loadFake("real.fake");
    EXPECT_EQ(nullptr, b.pixels);
    r = records();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("fake reader: %s%s%n no width", r[0].second); // text, not a format
    // The first plug-in was released when the directory changed.
    EXPECT_EQ("release\nclose 7\n", log());
}

TEST_F(PluginTest, FirstListedPluginWins)
{
    std::string dir = use("twoclaim");
    ASSERT_EQ(2, VgImagePluginManager::instance().pluginCount());
    VtDArray<VtStr> listing;
    // Unsorted, so the order is the file system's own and the expected winner has to be worked out
    // at run time.
    VtListDirectory(listing, VtStr(dir.c_str()), VtDirFilesOnly, VtDirSortNone, VtStr("*.so"));
    ASSERT_EQ(2, listing.count());
    int expectedId = std::string(listing[0].c_str()) == "fake_first.so" ? 1 : 2;
    Loaded img = loadFake("x.fake");
    ASSERT_NE(nullptr, img.pixels);
    // The red value carries the plug-in's number: 110 for fake_first.so, 210 for the other.
    EXPECT_EQ(10 + 100 * expectedId, img.at(0, 0)[0]);
}

TEST(VgPluginPixelAllocator, ReusesResizesAndFrees)
{
    VtArray<unsigned int> array;
    unsigned int* a = VgPluginPixelAllocator(4, &array);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(4, array.count());
    // An unchanged count hands back the same storage; a count of 0 below gives null and empties
    // the array.
    EXPECT_EQ(a, VgPluginPixelAllocator(4, &array));
    VgPluginPixelAllocator(9, &array);
    EXPECT_EQ(9, array.count());
    EXPECT_EQ(nullptr, VgPluginPixelAllocator(0, &array));
    EXPECT_EQ(0, array.count());
}
