// The animation description tree and the saving of a conversion: the tree
// read back from the written ".anm" with the models, mappings and motions it
// names, the texture copies into "media", and the failures of saving.
#include "converter/AnimDescription.h"

#include "EvalTestScene.h"
#include "converter/AnimComponent.h"
#include "converter/OutputLocations.h"
#include "converter/SaveFileDetail.h"
#include "converter/tests/support/ConverterTestSupport.h"
#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtFile.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// mkdtemp replaces the X's in place and needs a writable, null-terminated buffer, which a
// std::string's c_str() is not. An empty answer means failure; SetUp stops the test on it.
std::string MakeTempDir()
{
    std::string templ = ::testing::TempDir() + "/animdesc-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

void RemoveTree(const std::string& path)
{
    // TearDown runs even when SetUp failed, and root is empty then. The quotes below keep a path
    // with spaces in one piece.
    if (path.empty()) return;
    std::string command = "rm -rf '" + path + "'";
    (void)!std::system(command.c_str());
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary: it closes at the end of the statement, so the next line can
    // already read the text. A folder that does not exist makes the write fail without a word.
    std::ofstream(path) << text;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, so comparing two reads also succeeds when both
    // files are missing.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below the folder (relative paths), sorted.
void ListTree(const std::string& root, const std::string& relative, std::set<std::string>& out)
{
    DIR* dir = ::opendir((root + "/" + relative).c_str());
    // Entries are listed without asking their type: opendir fails on a plain file, which ends the
    // recursion there.
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        out.insert(rel);
        ListTree(root, rel, out);
    }
    ::closedir(dir);
}

// A missing folder and an empty one both give the empty set, so the failure tests can use this
// whether or not the folder was made.
std::set<std::string> Tree(const std::string& root)
{
    std::set<std::string> out;
    ListTree(root, "", out);
    return out;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string TopText()
{
    return vtMessages.top() ? std::string(vtMessages.top()->text().c_str()) : std::string();
}

// The textures go in in the order of images, which the tests rely on when they compare the lists
// that remain.
VaMaterial TexturedMaterial(int id, const std::vector<std::string>& images)
{
    VaMaterial m;
    m.makeDefault(id);
    for (const std::string& image : images) {
        VaTexture t;
        t.setFileName(VtStr(image.c_str()));
        m.addTexture(t);
    }
    return m;
}

std::vector<std::string> TextureNames(const VaMaterial& m)
{
    std::vector<std::string> out;
    for (int i = 0; i < m.textures().count(); ++i) out.push_back(m.textures()[i].fileName().c_str());
    return out;
}

// Gives each test a fresh folder under root and empty process-wide state. The message stack and
// the texture copy table outlive a test, so both are emptied before and after; otherwise an image
// entered by one test could be taken as copied in the next.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vtMessages.clear();
        textureCopyTable().clear();
        root = MakeTempDir();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override
    {
        vtMessages.clear();
        textureCopyTable().clear();
        ::chmod(root.c_str(), 0755);
        // Comes after the chmod, as a folder without write permission could not be emptied.
        RemoveTree(root);
    }
    std::string root;
};

// ---- texture copies ----------------------------------------------------------

TEST_F(SaveTest, MediaPathsStayInsideTheMediaFolder)
{
    // What the cases pin down: the part behind a folder ending in ".fbm" is kept as subfolders, of
    // other paths the last name alone; backslashes separate like slashes; spaces, quotes and
    // colons become underscores; ".." becomes "_", where "." and empty parts vanish. So
    // "/scenes/shot.fbm/../../../.bashrc" turns into three folders named "_" below media. In
    // "my.fbmap.png" the ".fbm" does not end a folder name and has no effect.
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"/scenes/shot.fbm/tex/a b's:1.png", "/m/media/tex/a_b_s_1.png"},
        {"C:\\scenes\\shot.fbm\\tex\\wood.png", "/m/media/tex/wood.png"},
        {"/scenes/shot.fbm/../../../.bashrc", "/m/media/_/_/_/.bashrc"},
        {"/scenes/x.fbm/./a//b.png", "/m/media/a/b.png"},
        {"/images/plain name.png", "/m/media/plain_name.png"},
        {"/images/..", "/m/media/_"},
        {"relative.tga", "/m/media/relative.tga"},
        {"/mnt/C:\\maps\\stone.jpg", "/m/media/stone.jpg"},
        {"/images/my.fbmap.png", "/m/media/my.fbmap.png"},
        {"", "/m/media/_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(MediaFilePath(VtStr(c.source), VtStr("/m/media/")).c_str()), c.expected) << c.source;
}

TEST_F(SaveTest, ImagesAreCopiedOnceAndUnusableOnesDroppedEverywhere)
{
    std::string src = root + "/src";
    ::mkdir(src.c_str(), 0755);
    ::mkdir((src + "/shot.fbm").c_str(), 0755);
    ::mkdir((src + "/shot.fbm/tex").c_str(), 0755);
    ::mkdir((src + "/a").c_str(), 0755);
    ::mkdir((src + "/b").c_str(), 0755);
    // Two pairs of files share a name but not their contents, with and without an extension, to
    // bring out the numbered names; evil.png lies beside shot.fbm and is reached through it by
    // "..".
    WriteFile(src + "/shared image.png", "shared");
    WriteFile(src + "/shot.fbm/tex/wood grain.png", "wood");
    WriteFile(src + "/evil.png", "evil");
    WriteFile(src + "/a/tex.png", "first");
    WriteFile(src + "/b/tex.png", "second");
    WriteFile(src + "/a/README", "first readme");
    WriteFile(src + "/b/README", "second readme");
    // A pipe with no writer: opening it to read would block, so a copy that tried it would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo((src + "/pipe.png").c_str(), 0644), 0);
    std::string media = root + "/model/media/";

    VaModel first;
    first.addReferenceBody();
    first.addMaterial(TexturedMaterial(1, {src + "/shared image.png", src + "/missing.png",
                                           src + "/shot.fbm/tex/wood grain.png"}));
    first.addMaterial(TexturedMaterial(2, {src + "/pipe.png", src + "/shared image.png", "/dev/zero",
                                           src + "/shot.fbm/../evil.png", src + "/a/tex.png", src + "/b/tex.png",
                                           src + "/a/README", src + "/b/README"}));
    // The material step enters every texture with an empty value.
    textureCopyTable()[VtStr((src + "/shared image.png").c_str())] = VtStr("");

    ASSERT_TRUE(CopyTextureImages(first, VtStr(media.c_str()), false)) << TopText();
    EXPECT_TRUE(vtMessages.topIsWarning());
    // Three images go in and the missing one is taken out, the others keeping their order.
    EXPECT_EQ(TextureNames(*first.materials()[0][0]),
              (std::vector<std::string>{media + "shared_image.png", media + "tex/wood_grain.png"}));
    // Eight go in and six stay: the pipe and the device are dropped. "a/tex.png" came first and
    // keeps the plain name; "b/tex.png" gets "_2", which stands before the extension, or at the
    // end for README.
    EXPECT_EQ(TextureNames(*first.materials()[1][0]),
              (std::vector<std::string>{media + "shared_image.png", media + "_/evil.png", media + "tex.png",
                                        media + "tex_2.png", media + "README", media + "README_2"}));
    // Seven files and the two folders holding two of them; the exact set also rules out a leftover
    // temporary.
    EXPECT_EQ(Tree(root + "/model/media"),
              (std::set<std::string>{"_", "_/evil.png", "shared_image.png", "tex", "tex/wood_grain.png", "tex.png",
                                     "tex_2.png", "README", "README_2"}));
    EXPECT_EQ(ReadFile(media + "tex.png"), "first");
    EXPECT_EQ(ReadFile(media + "tex_2.png"), "second");
    // The mark is stored under the source path, which is how the second model below learns of it.
    EXPECT_EQ(std::string(textureCopyTable()[VtStr((src + "/missing.png").c_str())].c_str()), kTextureNotAccessible);
    EXPECT_EQ(std::string(textureCopyTable()[VtStr((src + "/pipe.png").c_str())].c_str()), kTextureNotAccessible);

    // A second component's model: the copy is reused, the unreadable image
    // dropped again without a new message.
    vtMessages.clear();
    ::unlink((media + "shared_image.png").c_str());
    // Different contents under the copy's name: a second copy would bring back "shared".
    WriteFile(media + "shared_image.png", "kept");
    VaModel second;
    second.addReferenceBody();
    second.addMaterial(TexturedMaterial(1, {src + "/missing.png", src + "/shared image.png"}));
    ASSERT_TRUE(CopyTextureImages(second, VtStr(media.c_str()), false));
    EXPECT_FALSE(vtMessages.hasMessages()) << TopText();
    EXPECT_EQ(TextureNames(*second.materials()[0][0]), (std::vector<std::string>{media + "shared_image.png"}));
    EXPECT_EQ(ReadFile(media + "shared_image.png"), "kept");  // not copied twice
}

// The images a file embeds are extracted into its ".fbm" folder on import;
// their copies keep the names they have there.
TEST_F(SaveTest, EmbeddedMediaOfASampleLandInTheModelsMediaFolder)
{
    const char* file = "fbx-samples/blender_293_embedded_textures_7400_binary.fbx";
    FENWIX_REQUIRE_SHARED(file);
    std::string input = root + "/in/scene.fbx";
    ::mkdir((root + "/in").c_str(), 0755);
    ::mkdir((root + "/extract").c_str(), 0755);
    // The import runs on a copy in the test's own folder, with extraction sent to another folder
    // there, so nothing is written beside the shared sample.
    ASSERT_TRUE(VtCopyFile(VtStr(fenwix_test::sharedPath(file).c_str()), VtStr(input.c_str()), &vtMessages));
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    // Set ahead of Import, which is when the embedded images are written out.
    importer->SetEmbeddingExtractionFolder((root + "/extract").c_str());
    ASSERT_TRUE(importer->Initialize(input.c_str(), -1, nullptr) && importer->Import(scene));
    importer->Destroy();
    // Taken as std::string because the manager's Destroy takes the textures with it; the extracted
    // files stay on disk.
    std::vector<std::string> images;
    for (int i = 0; i < scene->GetSrcObjectCount<FbxFileTexture>(); ++i)
        images.push_back(scene->GetSrcObject<FbxFileTexture>(i)->GetFileName());
    manager->Destroy();
    ASSERT_FALSE(images.empty());

    VaModel model;
    model.addReferenceBody();
    model.addMaterial(TexturedMaterial(1, images));
    std::string media = root + "/model/media/";
    ASSERT_TRUE(CopyTextureImages(model, VtStr(media.c_str()), false)) << TopText();
    std::vector<std::string> copies = TextureNames(*model.materials()[0][0]);
    // Equal counts mean that no image was dropped as unreadable, so the loop may pair them by
    // position.
    ASSERT_EQ(copies.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_NE(images[i].find(".fbm/"), std::string::npos) << images[i];
        std::string name = images[i].substr(images[i].rfind('/') + 1);
        EXPECT_EQ(copies[i], media + name);
        // Needed beside the comparison below, since two files that cannot be read would both give
        // "" and compare equal.
        EXPECT_FALSE(ReadFile(copies[i]).empty());
        EXPECT_EQ(ReadFile(copies[i]), ReadFile(images[i]));
    }
}

TEST_F(SaveTest, AFailedCopyIsNotMarkedSoTheNextUseRetries)
{
    std::string image = root + "/image.png";
    WriteFile(image, "pixels");
    // A file where the media folder should be: the copy cannot be made.
    WriteFile(root + "/media", "in the way");
    VaModel model;
    model.addReferenceBody();
    model.addMaterial(TexturedMaterial(1, {image}));
    // The failed copy is a warning and the call still answers true; the model merely loses the
    // texture.
    EXPECT_TRUE(CopyTextureImages(model, VtStr((root + "/media/").c_str()), false));
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_TRUE(model.materials()[0][0]->textures().count() == 0);
    // Absent or empty both stand for not copied yet; kTextureNotAccessible here would keep the
    // image from being tried again.
    auto entry = textureCopyTable().find(VtStr(image.c_str()));
    EXPECT_TRUE(entry == textureCopyTable().end() || entry->second.length() == 0);

    vtMessages.clear();
    VaModel again;
    again.addReferenceBody();
    again.addMaterial(TexturedMaterial(1, {image}));
    // A different folder, one that can be made. The file arriving there shows that the first
    // failure was not held against the image.
    std::string media2 = root + "/other/media/";
    EXPECT_TRUE(CopyTextureImages(again, VtStr(media2.c_str()), false));
    EXPECT_EQ(TextureNames(*again.materials()[0][0]), (std::vector<std::string>{media2 + "image.png"}));
    EXPECT_EQ(ReadFile(media2 + "image.png"), "pixels");
}

TEST_F(SaveTest, AFailedWriteLeavesNoFileUnderTheFinalName)
{
    // The target exists beforehand, so the test sees both that the old contents survive a failed
    // write and that a later good one replaces them.
    std::string target = root + "/kept.txt";
    WriteFile(target, "old contents");
    bool ok = SaveThroughTemporary(VtStr(target.c_str()), [](const VtStr& path) {
        WriteFile(path.c_str(), "half");
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(vtMessages.topIsError());
    // The error must name the final file, not the temporary name the writer was given.
    EXPECT_NE(TopText().find(target), std::string::npos);
    EXPECT_EQ(ReadFile(target), "old contents");
    // The exact tree shows that the temporary file holding "half" is gone.
    EXPECT_EQ(Tree(root), (std::set<std::string>{"kept.txt"}));

    vtMessages.clear();
    EXPECT_TRUE(SaveThroughTemporary(VtStr(target.c_str()), [](const VtStr& path) {
        WriteFile(path.c_str(), "new contents");
        return true;
    }));
    EXPECT_EQ(ReadFile(target), "new contents");
    EXPECT_EQ(Tree(root), (std::set<std::string>{"kept.txt"}));
}

TEST_F(SaveTest, OnlyDirectLightSubAnimationsAreScaled)
{
    // Three animations are set apart: a light directly below top, a plain one beside it, and a
    // light below that one. With factor 2 the first goes from (1, 2, 3) to (2, 4, 6); the other
    // two stay.
    VaAnimData top;
    VaAnimData* light = top.addSubAnimation();
    light->setValue(VtStr("LIGHT.TYPE"), VtStr("POINT"));
    light->setTranslation(VtPoint(1, 2, 3));
    VaAnimData* other = top.addSubAnimation();
    other->setTranslation(VtPoint(1, 2, 3));
    VaAnimData* nested = other->addSubAnimation();
    nested->setValue(VtStr("LIGHT.TYPE"), VtStr("SPOT"));
    nested->setTranslation(VtPoint(1, 2, 3));
    ScaleLightPositions(top, 2.0f);
    VtPoint p;
    light->translation(p);
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.z, 6.0f);
    other->translation(p);
    EXPECT_EQ(p.x, 1.0f);
    nested->translation(p);
    EXPECT_EQ(p.y, 2.0f);
}

// ---- the tree and the files --------------------------------------------------

VaUnlockedBodyMap SixVariables(int bodyId, int first)
{
    VtList<int> order, ids;
    for (int c : {1, 2, 3, 6, 5, 4}) order.append(c);
    // Consecutive ids from first: a call with 7 takes 7 to 12.
    for (int i = 0; i < 6; ++i) ids.append(first + i);
    VaUnlockedBodyMap map(bodyId);
    map.setSimpleTransforms(order, ids);
    return map;
}

// A scene "Scene" (null) > "Hips" (skeleton) > "Spine", and "Prop" beside
// "Scene"; the component of "Hips" and the whole-scene one, as the earlier
// steps leave them (final models, mappings, a motion for "Hips").
class SavedSceneTest : public SaveTest {
protected:
    void SetUp() override
    {
        // Runs first, as it makes root, which the paths below are built on.
        SaveTest::SetUp();
        sceneNode = scene.node("Scene", nullptr, EvalTestScene::kNull);
        hipsNode = scene.node("Hips", sceneNode, EvalTestScene::kSkeleton);
        spineNode = scene.node("Spine", hipsNode, EvalTestScene::kSkeleton);
        propNode = scene.node("Prop", nullptr, EvalTestScene::kNull);
        // No file is made at this path: the scene is built in memory and the name alone is used.
        // Its space shows up as an underscore in the output names, "my_shot".
        fbxFile = root + "/in/my shot.fbx";
        SetOutputLocations(VtStr(fbxFile.c_str()), VtStr((root + "/anim/").c_str()),
                           VtStr((root + "/model/").c_str()), VtStr((root + "/dof/").c_str()),
                           VtStr((root + "/motion/").c_str()), VtStr());
        WriteFile(root + "/skin.png", "skin");
    }
    void TearDown() override
    {
        // The components hold raw pointers and do not free what addComponent allocated, so the
        // four objects are deleted here.
        for (VtListIterator<AnimComponent> it(components); !it.atEnd();) {
            AnimComponent* c = it.next();
            delete c->identityModel();
            delete c->finalModel();
            delete c->finalMapping();
            delete c->finalMotion();
        }
        SaveTest::TearDown();
    }

    // A component whose identity roots are the nodes, with a final model
    // of one body per node (in the given order) and its mapping.
    void addComponent(bool isScene, const std::vector<FbxNode*>& roots, const std::vector<FbxNode*>& bodies,
                      bool withMotion)
    {
        // The identity model carries the link from body to node through nodeMap; the final model
        // and mapping are built apart from it, from bodies, which may hold more nodes than roots.
        AnimComponent c;
        c.setScene(isScene);
        VaModel* identity = new VaModel();
        identity->addReferenceBody();
        int id = 0;
        for (FbxNode* n : roots) {
            VaBody* b = identity->addBody(++id, 0, n->GetName(), At(0, 0, 0));
            c.nodeMap().insert(b, IdentityBodyInfo{n, false});
        }
        c.setIdentityModel(identity);
        VaModel* model = new VaModel();
        model->addReferenceBody();
        VaMapping* mapping = new VaMapping();
        id = 0;
        for (FbxNode* n : bodies) {
            ++id;
            FbxNode* parent = n->GetParent();
            // The parent's id is its place in bodies plus one, or 0 when it is not among them. For
            // {Hips, Spine} Hips gets 0, as Scene is not listed, and Spine gets 1.
            int parentId = 0;
            for (size_t k = 0; k < bodies.size(); ++k)
                if (bodies[k] == parent) parentId = int(k) + 1;
            model->addBody(id, parentId, n->GetName(), At(0, 1, 0));
            // Six variables per body without overlap: body 1 has 1 to 6, body 2 has 7 to 12.
            mapping->addBodyMapCopy(SixVariables(id, 6 * (id - 1) + 1));
        }
        model->addMaterial(TexturedMaterial(1, {root + "/skin.png"}));
        // Has to precede the motion, whose frames are sized by this count.
        mapping->updateNumVariables();
        c.setFinalModel(model);
        c.setFinalMapping(mapping);
        if (withMotion) {
            VaMotion* motion = new VaMotion();
            motion->setNumVariables(mapping->numVariables());
            // Variable 1 is 0.5 in frame 1 and 1.0 in frame 2, the value the read-back test looks
            // for.
            for (int f = 1; f <= 2; ++f) {
                VaFrame frame(f, mapping->numVariables());
                frame.setValue(1, 0.5f * f);
                motion->addFrame(frame);
            }
            c.setFinalMotion(motion);
        }
        components.append(c);
    }

    void addBothComponents()
    {
        // Hips comes first, and tests depend on it: those where a later step fails expect its
        // model to be on disk already.
        addComponent(false, {hipsNode}, {hipsNode, spineNode}, true);
        addComponent(true, {sceneNode, propNode}, {sceneNode, propNode}, false);
    }

    // Needs top filled by BuildAnimData beforehand. The result is held until the capture has
    // ended, so a failed save does not leave stdout captured for what follows.
    bool save(bool bake = false, bool noMotion = false, bool verbose = false)
    {
        testing::internal::CaptureStdout();
        bool ok = SaveOutputs(scene.scene, components, top, VtStr(), bake, -1, 1.0f, -1.0f, false, VtStr(),
                              noMotion, VtStr(""), verbose);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }

    EvalTestScene scene;
    FbxNode* sceneNode = nullptr;
    FbxNode* hipsNode = nullptr;
    FbxNode* spineNode = nullptr;
    FbxNode* propNode = nullptr;
    std::string fbxFile;
    VtList<AnimComponent> components;
    VaAnimData top;
    std::string out;
};

std::string Str(const VtStr& s)
{
    // Tells a null string from an empty one in a failed comparison.
    return s.isNull() ? std::string("(null)") : std::string(s.c_str());
}

TEST_F(SavedSceneTest, TheTreeFollowsTheNodesAndEverythingReadsBack)
{
    addBothComponents();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str()))) << TopText();
    ASSERT_TRUE(save()) << TopText();
    EXPECT_NE(out.find("saving anim: " + root + "/anim/my_shot.anm\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("saving model: "), std::string::npos);  // verbose only

    VaAnimData loaded;
    loaded.load((root + "/anim/my_shot.anm").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << TopText();
    // The whole-scene component "set" is the one entry below top; Hips hangs below set, as its
    // node's parent Scene is a body of that model.
    ASSERT_EQ(loaded.subAnimations().count(), 1);
    VaAnimData* set = loaded.subAnimation(0);
    EXPECT_EQ(Str(set->name()), "set");
    EXPECT_TRUE(set->parentBodyName().isNull() || set->parentBodyName().length() == 0);
    EXPECT_EQ(Str(set->modelFile().path), root + "/model/my_shot_set.mdl");
    EXPECT_EQ(Str(set->mappingFile().path), root + "/dof/my_shot_set.dof");
    EXPECT_TRUE(set->motionFile().path.isNull());
    const VtTagTree* source = set->findEntry(VtStr("SOURCE_FBX"));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(set->subAnimations().count(), 1);
    VaAnimData* hips = set->subAnimation(0);
    EXPECT_EQ(Str(hips->name()), "Hips");
    EXPECT_EQ(Str(hips->parentBodyName()), "Scene");
    EXPECT_EQ(Str(hips->motionFile().path), root + "/motion/my_shot_Hips.vmo");
    EXPECT_TRUE(hips->hasEntry(VtStr("FBX_TAKE_NAME")));

    // The files it names.
    VaModel model;
    // The path comes from the loaded description, not from the fixture, so this follows the chain
    // a reader of the ".anm" would.
    model.load(Str(hips->modelFile().path).c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << TopText();
    ASSERT_NE(model.findBodyByName("Spine"), nullptr);
    ASSERT_EQ(model.materials().count(), 1);
    const VaMaterial* material = *model.materials()[0];
    ASSERT_EQ(material->textures().count(), 1);
    std::string copy = Str(material->textures()[0].fileName());
    EXPECT_EQ(copy, root + "/model/media/skin.png");
    EXPECT_EQ(ReadFile(copy), "skin");
    VaMapping mapping;
    ASSERT_TRUE(mapping.load(hips->mappingFile().path, true)) << TopText();
    EXPECT_EQ(mapping.numVariables(), 12);
    VaMotion motion;
    ASSERT_TRUE(motion.load(hips->motionFile().path)) << TopText();
    ASSERT_EQ(motion.numFrames(), 2);
    EXPECT_FLOAT_EQ(motion.findFrame(2)->value(1), 1.0f);

    // Nothing else was written, and no temporary file is left anywhere.
    EXPECT_EQ(Tree(root + "/model"), (std::set<std::string>{"media", "media/skin.png", "my_shot_Hips.mdl",
                                                            "my_shot_set.mdl"}));
    EXPECT_EQ(Tree(root + "/motion"), (std::set<std::string>{"my_shot_Hips.vmo"}));
    EXPECT_EQ(Tree(root + "/anim"), (std::set<std::string>{"my_shot.anm"}));
}

// The prefix renames the bodies of every model; the sub-animation hung below
// one of them names it by its new name, "_2" included.
TEST_F(SavedSceneTest, PrefixedBodyNamesReachTheParentBodyOfNestedAnimations)
{
    // A body that already bears the name Scene is about to get. With "p_" in front, Scene would
    // become p_Scene, which is taken, and ends as p_Scene_2; p_Scene itself becomes p_p_Scene.
    FbxNode* taken = scene.node("p_Scene", nullptr, EvalTestScene::kNull);
    addComponent(false, {hipsNode}, {hipsNode, spineNode}, true);
    addComponent(true, {sceneNode, propNode}, {sceneNode, taken, propNode}, false);
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str()))) << TopText();
    // save() passes an empty prefix, so the call is spelled out here.
    testing::internal::CaptureStdout();
    const bool saved = SaveOutputs(scene.scene, components, top, VtStr(), false, -1, 1.0f, -1.0f, false, VtStr(), false,
                                   VtStr("p_"), false);
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(saved) << TopText();

    VaAnimData loaded;
    loaded.load((root + "/anim/my_shot.anm").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << TopText();
    ASSERT_EQ(loaded.subAnimations().count(), 1);
    VaAnimData* set = loaded.subAnimation(0);
    ASSERT_EQ(set->subAnimations().count(), 1);
    EXPECT_EQ(Str(set->subAnimation(0)->parentBodyName()), "p_Scene_2");
    VaModel model;
    model.load(Str(set->modelFile().path).c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << TopText();
    EXPECT_NE(model.findBodyByName("p_Scene_2"), nullptr);
    EXPECT_NE(model.findBodyByName("p_p_Scene"), nullptr);
    EXPECT_EQ(model.findBodyByName("Scene"), nullptr);
}

TEST_F(SavedSceneTest, SingleAnimDescribesTheSceneInTheTopDescription)
{
    // One component holds all four nodes; with the third argument of BuildAnimData true its files
    // are named without a component suffix and put in top itself. Nothing is saved here, the
    // description alone is checked.
    addComponent(true, {sceneNode, propNode}, {sceneNode, hipsNode, spineNode, propNode}, true);
    ASSERT_TRUE(BuildAnimData(top, scene.scene, true, components, VtStr(fbxFile.c_str())));
    EXPECT_EQ(top.subAnimations().count(), 0);
    EXPECT_EQ(Str(top.modelFile().path), root + "/model/my_shot.mdl");
    EXPECT_EQ(Str(top.motionFile().path), root + "/motion/my_shot.vmo");
    EXPECT_TRUE(top.hasEntry(VtStr("SOURCE_FBX")));
    EXPECT_TRUE(top.hasEntry(VtStr("FBX_TAKE_NAME")));
    EXPECT_TRUE(top.name().isNull() || top.name().length() == 0);
}

TEST_F(SavedSceneTest, NoVmoStillWritesTheComponentMotionButNoCameras)
{
    FbxNode* camera = scene.node("Cam", nullptr, EvalTestScene::kCamera);
    // Two keys with different values make the camera move, so a camera left out is not left out
    // for lack of animation.
    scene.key(camera->LclTranslation, "X", 0.0, 0.0);
    scene.key(camera->LclTranslation, "X", 1.0, 1.0);
    addBothComponents();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str())));
    ASSERT_TRUE(save(false, true)) << TopText();
    EXPECT_EQ(Tree(root + "/motion"), (std::set<std::string>{"my_shot_Hips.vmo"}));
    // The one entry is "set"; the camera added none.
    EXPECT_EQ(top.subAnimations().count(), 1);
}

TEST_F(SavedSceneTest, VerboseSavingNamesEveryFileAndCopy)
{
    addBothComponents();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str())));
    ASSERT_TRUE(save(false, false, true)) << TopText();
    std::string expected = "saving model: " + root + "/model/my_shot_Hips.mdl\n";
    EXPECT_NE(out.find("copying\n    \"" + root + "/skin.png\"\n    \"" + root + "/model/media/skin.png\"\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_NE(out.find("saving dof: " + root + "/dof/my_shot_Hips.dof\n"), std::string::npos);
    EXPECT_NE(out.find("saving vmo: " + root + "/motion/my_shot_Hips.vmo\n"), std::string::npos);
    EXPECT_NE(out.find("scaling lights\n"), std::string::npos);
    // The image is copied for the first model only.
    EXPECT_EQ(out.find("copying"), out.rfind("copying"));
}

// -bake_mdl writes no component motion and drops MOTION from the
// description; a motion without frames leaves the model in its rest pose.
TEST_F(SavedSceneTest, BakingWithAnEmptyMotionSavesNoMotion)
{
    addComponent(false, {hipsNode}, {hipsNode, spineNode}, true);
    // The frames are removed but the motion object stays, so the component still has a motion to
    // name.
    components.first()->finalMotion()->clear();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str())));
    // The description names a motion file before the save; the null path after loading is
    // therefore the work of saving.
    ASSERT_FALSE(components.first()->animData()->motionFile().path.isNull());
    ASSERT_TRUE(save(true)) << TopText();
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_TRUE(Exists(root + "/model/my_shot_Hips.mdl"));
    EXPECT_FALSE(Exists(root + "/motion"));
    VaAnimData loaded;
    loaded.load((root + "/anim/my_shot.anm").c_str());
    ASSERT_EQ(loaded.subAnimations().count(), 1);
    EXPECT_TRUE(loaded.subAnimation(0)->motionFile().path.isNull());
}

TEST_F(SavedSceneTest, AnUnwritableFolderStopsTheSavingWithTheFileNamed)
{
    addBothComponents();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str())));
    // The mapping folder cannot be made: a file stands in its place.
    WriteFile(root + "/dof", "not a folder");
    EXPECT_FALSE(save());
    EXPECT_TRUE(vtMessages.topIsError());
    // The last message names the step; the path is further down the stack, which is why the whole
    // stack is gathered.
    EXPECT_EQ(TopText(), "Unable to save dof.");
    std::string all;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) all += std::string(m->text().c_str()) + "\n";
    EXPECT_NE(all.find(root + "/dof"), std::string::npos) << all;
    // The model came first and is complete; nothing after the failure was
    // written.
    EXPECT_TRUE(Exists(root + "/model/my_shot_Hips.mdl"));
    EXPECT_EQ(Tree(root + "/motion"), std::set<std::string>{});
    EXPECT_EQ(Tree(root + "/anim"), std::set<std::string>{});
}

TEST_F(SavedSceneTest, AMotionFolderBelowAFileReportsTheFailingPath)
{
    // The motion folder's place holds a regular file, so the folder cannot
    // be made; unlike a read-only folder this binds the superuser too.
    addBothComponents();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str())));
    WriteFile(root + "/motion", "not a folder");
    EXPECT_FALSE(save());
    EXPECT_TRUE(vtMessages.topIsError());
    std::string all;
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) all += std::string(m->text().c_str()) + "\n";
    // Here the top message itself carries the path, without its closing slash.
    EXPECT_EQ(TopText(), "Unable to create \"" + root + "/motion\".") << all;
    // What came before the motion is complete; the file in the way is
    // untouched and nothing after the failure was written.
    EXPECT_TRUE(Exists(root + "/model/my_shot_Hips.mdl"));
    EXPECT_TRUE(Exists(root + "/dof/my_shot_Hips.dof"));
    EXPECT_EQ(ReadFile(root + "/motion"), "not a folder");
    EXPECT_EQ(Tree(root + "/anim"), std::set<std::string>{});
}

TEST_F(SavedSceneTest, AFileThatCannotBeReplacedLeavesNoTemporaryBehind)
{
    addBothComponents();
    ASSERT_TRUE(BuildAnimData(top, scene.scene, false, components, VtStr(fbxFile.c_str())));
    // A folder where the motion file goes: the new file cannot take its name.
    ::mkdir((root + "/motion").c_str(), 0755);
    ::mkdir((root + "/motion/my_shot_Hips.vmo").c_str(), 0755);
    // A file cannot be renamed onto a directory, not even by the superuser, so the failure comes
    // at the last step, after the temporary was written.
    EXPECT_FALSE(save());
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_NE(TopText().find(root + "/motion/my_shot_Hips.vmo"), std::string::npos) << TopText();
    // The set holds the folder alone: a temporary left beside it would show up as a second entry.
    EXPECT_EQ(Tree(root + "/motion"), (std::set<std::string>{"my_shot_Hips.vmo"}));
    EXPECT_EQ(Tree(root + "/anim"), std::set<std::string>{});
}

}  // namespace
