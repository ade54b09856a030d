// Materials, textures, file names and embedded media.
#include "fbx/fbxsdk.h"

#include "fbx/tests/support/FbxTestFiles.h"
#include "testing/FenwixTest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bundles a manager, a scene and the last error text so that a test needs one object per import.
// The manager must stay declared before the scene: members are initialised in declaration order,
// and the scene is created from the manager. Objects taken out of the scene are usable only while
// this struct is alive.
struct Import {
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    std::string error;
    // Runs one import into the scene and returns whether both steps succeeded; Import is not tried
    // when Initialize fails. An empty media argument skips the folder setting, so the importer
    // chooses the extraction place itself, which EmbeddedImagesGoIntoTheFbmFolder depends on.
    bool load(const std::string& path, const std::string& media = ::testing::TempDir())
    {
        FbxImporter* importer = FbxImporter::Create(manager, "");
        if (!media.empty()) importer->SetEmbeddingExtractionFolder(media.c_str());
        bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
        // The text is copied into a std::string while the importer still exists, because it is
        // destroyed on the next line. It is stored on success too, so the return value decides the
        // outcome, not this string.
        error = importer->GetStatus().GetErrorString();
        importer->Destroy();
        return ok;
    }
    // Searches the scene's materials in order by exact, case-sensitive name. The first match wins,
    // and nullptr means no material has that name.
    FbxSurfaceMaterial* material(const char* name) const
    {
        for (int i = 0; i < scene->GetSrcObjectCount<FbxSurfaceMaterial>(); ++i)
            if (std::string(scene->GetSrcObject<FbxSurfaceMaterial>(i)->GetName()) == name)
                return scene->GetSrcObject<FbxSurfaceMaterial>(i);
        return nullptr;
    }
    // Destroying the manager also destroys the scene created through it, so the scene needs no
    // call of its own.
    ~Import() { manager->Destroy(); }
};

using fbx_test::sample;

// Uses lstat so that the link itself is examined. With stat, a link to a missing target, as in
// LinksAreNotFollowed, would fail and look like no link. A missing path gives false.
bool isLink(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A material with a texture on "DiffuseColor" whose image is embedded under
// the given name ("UE5HREFUQQ==" is "PNGDATA").
std::string embeddedScene(const std::string& name)
{
    // The name goes unescaped into four places, two in the texture and two in the video.
    // Connection order matters: materials 2, 5 and 6 become the model's materials 0, 1 and 2, and
    // textures 3 and 8 become layers 0 and 1 of the layered texture 7. Texture 3 also sits
    // directly on material 2. The content is split over two strings, so a reader must join them to
    // get the whole image. DifferentImagesOfOneNameGetTheirOwnFiles inserts text by searching for
    // the brace before "Connections" and for the last brace, so keep both.
    return "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "Objects:  {\n"
           "\tModel: 1, \"Model::m\", \"Mesh\" {\n\t}\n"
           "\tMaterial: 2, \"Material::skin shader\", \"\" {\n\t\tShadingModel: \"phong\"\n"
           "\t\tProperties70:  {\n\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",1,0.5,0\n"
           "\t\t\tP: \"Shininess\", \"double\", \"Number\", \"\",50\n\t\t}\n\t}\n"
           "\tTexture: 3, \"Texture::t\", \"\" {\n\t\tFileName: \"" + name + "\"\n"
           "\t\tRelativeFilename: \"" + name + "\"\n"
           "\t\tProperties70:  {\n\t\t\tP: \"Translation\", \"Vector\", \"\", \"A\",0.25,0,0\n"
           "\t\t\tP: \"Scaling\", \"Vector\", \"\", \"A\",4,1,1\n"
           "\t\t\tP: \"WrapModeU\", \"enum\", \"\", \"\",1\n"
           "\t\t\tP: \"UVSwap\", \"bool\", \"\", \"\",1\n"
           "\t\t\tP: \"TextureTypeUse\", \"enum\", \"\", \"\",5\n\t\t}\n\t}\n"
           "\tVideo: 4, \"Video::v\", \"Clip\" {\n\t\tType: \"Clip\"\n"
           "\t\tFilename: \"" + name + "\"\n\t\tRelativeFilename: \"" + name + "\"\n"
           "\t\tContent: \"UE5H\", \"REFUQQ==\"\n\t}\n"
           "\tMaterial: 5, \"Material::plain\", \"\" {\n\t\tShadingModel: \"Lambert\"\n\t}\n"
           "\tMaterial: 6, \"Material::pbr\", \"\" {\n\t\tShadingModel: \"unknown\"\n\t}\n"
           "\tLayeredTexture: 7, \"LayeredTexture::stack\", \"\" {\n\t\tBlendModes: 2,4\n\t\tAlphas: 1,0.5\n\t}\n"
           "\tTexture: 8, \"Texture::under\", \"\" {\n\t\tFileName: \"\"\n\t}\n"
           "}\n"
           "Connections:  {\n"
           "\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n\tC: \"OO\",5,1\n\tC: \"OO\",6,1\n"
           "\tC: \"OP\",3,2, \"DiffuseColor\"\n\tC: \"OO\",4,3\n"
           "\tC: \"OP\",7,5, \"DiffuseColor\"\n\tC: \"OO\",3,7\n\tC: \"OO\",8,7\n"
           "}\n";
}

} // namespace

TEST(FbxMaterialFile, ClassesColoursAndTextures)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_textured_cube_6100_ascii.fbx");
    for (const char* file : {"maya_textured_cube_6100_ascii.fbx", "maya_textured_cube_7500_ascii.fbx"}) {
        // A new Import for each file keeps the two scenes apart; a shared scene would let material
        // "phong1" of the first file answer for the second.
        Import in;
        ASSERT_TRUE(in.load(sample(file))) << file << ": " << in.error;
        FbxSurfaceMaterial* m = in.material("phong1");
        ASSERT_NE(m, nullptr) << file;
        FbxSurfacePhong* phong = FbxCast<FbxSurfacePhong>(m);
        ASSERT_NE(phong, nullptr) << file;
        // Lowercased before comparing, so the capitals used in the file do not matter.
        EXPECT_STREQ(m->GetShadingModelName().Lower().Buffer(), "phong");
        EXPECT_NEAR(phong->Shininess.Get(), 20.0, 1e-9);
        FbxProperty diffuse = m->FindProperty("DiffuseColor");
        ASSERT_TRUE(diffuse.IsValid());
        ASSERT_EQ(diffuse.GetSrcObjectCount<FbxTexture>(), 1) << file;
        FbxFileTexture* t = FbxCast<FbxFileTexture>(diffuse.GetSrcObject<FbxTexture>(0));
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->GetName(), "file1");
        // The file name resolves to an existing file (relative name or extracted media).
        std::string name = t->GetFileName();
        EXPECT_NE(name.find("checkerboard_diffuse.png"), std::string::npos) << name;
        EXPECT_TRUE(fenwix_test::pathExists(name)) << name;
        EXPECT_EQ(t->GetTextureUse(), FbxTexture::eStandard);
        EXPECT_EQ(m->FindProperty("EmissiveColor").GetSrcObjectCount<FbxTexture>(), 1) << file;
    }
}

TEST(FbxMaterialFile, RelativeNameWhenTheAbsoluteOneIsMissing)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_textured_cube_6100_ascii.fbx");
    Import in;
    // FileName "D:\\..." does not exist here; RelativeFilename "textures\\..." does.
    ASSERT_TRUE(in.load(sample("maya_textured_cube_6100_ascii.fbx"))) << in.error;
    int found = 0;
    for (int i = 0; i < in.scene->GetSrcObjectCount<FbxFileTexture>(); ++i) {
        FbxFileTexture* t = in.scene->GetSrcObject<FbxFileTexture>(i);
        std::string name = t->GetFileName();
        // Textures without a file name have nothing to resolve, so they are left out of the count
        // as well.
        if (name.empty()) continue;
        EXPECT_TRUE(fenwix_test::pathExists(name)) << name;
        // The relative name is written with backslashes, so finding "/textures/" shows that they
        // were turned into forward slashes.
        EXPECT_NE(name.find("/textures/"), std::string::npos) << name;
        ++found;
    }
    // Without this check a scene with no named textures would pass, since the loop would have
    // tested nothing.
    EXPECT_GE(found, 1);
}

TEST(FbxMaterialFixture, ModelsPropertiesLayersAndPlacement)
{
    std::string dir = fbx_test::freshDir("materials");
    std::string path = dir + "/scene.fbx";
    std::ofstream(path) << embeddedScene("pic.png");
    std::string media = fbx_test::freshDir("materials-media");
    Import in;
    ASSERT_TRUE(in.load(path, media)) << in.error;
    FbxNode* node = in.scene->GetRootNode()->GetChild(0);
    ASSERT_EQ(node->GetMaterialCount(), 3);
    EXPECT_NE(FbxCast<FbxSurfacePhong>(node->GetMaterial(0)), nullptr);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "skin shader");
    EXPECT_EQ(FbxCast<FbxSurfacePhong>(node->GetMaterial(1)), nullptr);
    // Phong derives from Lambert, so this cast alone would also accept a Phong material. The null
    // Phong cast just before it is what pins the class down.
    EXPECT_NE(FbxCast<FbxSurfaceLambert>(node->GetMaterial(1)), nullptr);
    // A shading model name that is neither Phong nor Lambert keeps its text, while the object
    // still has to be usable as a Lambert.
    EXPECT_STREQ(node->GetMaterial(2)->GetShadingModelName().Buffer(), "unknown");
    EXPECT_NE(FbxCast<FbxSurfaceLambert>(node->GetMaterial(2)), nullptr);
    FbxSurfacePhong* phong = FbxCast<FbxSurfacePhong>(node->GetMaterial(0));
    // The colour in the fixture is 1, 0.5, 0. It is read here through the class member and below
    // by property name, so both ways must reach the same value.
    FbxDouble3 d = phong->Diffuse.Get();
    EXPECT_EQ(d[1], 0.5);
    EXPECT_EQ(phong->FindProperty("DiffuseColor").Get<FbxDouble3>()[0], 1.0);
    EXPECT_EQ(phong->Shininess.Get(), 50.0);  // older files: "Shininess"
    // The fixture writes no ambient colour for this material, so the value has to come from the
    // class.
    FbxDouble3 ambient = phong->Ambient.Get();
    EXPECT_NEAR(ambient[0], 0.2, 1e-12);  // default
    FbxTexture* t = phong->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetTranslationU(), 0.25);
    EXPECT_EQ(t->GetScaleU(), 4.0);
    EXPECT_EQ(t->GetScaleV(), 1.0);
    // The fixture stores 1 for WrapModeU, which must read as eClamp. It stores nothing for
    // WrapModeV, so eRepeat is the default.
    EXPECT_EQ(t->GetWrapModeU(), FbxTexture::eClamp);
    EXPECT_EQ(t->GetWrapModeV(), FbxTexture::eRepeat);
    EXPECT_TRUE(t->GetSwapUV());
    // The fixture's TextureTypeUse of 5 must map to this enumerator.
    EXPECT_EQ(t->GetTextureUse(), FbxTexture::eBumpNormalMap);
    // A layered texture gives its layers in order, and no file name.
    FbxTexture* stack = node->GetMaterial(1)->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0);
    FbxLayeredTexture* layered = FbxCast<FbxLayeredTexture>(stack);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(FbxCast<FbxFileTexture>(stack), nullptr);
    ASSERT_EQ(layered->GetTextureCount(), 2);
    EXPECT_STREQ(layered->GetTexture(0)->GetName(), "t");
    FbxLayeredTexture::EBlendMode mode;
    // Index 1 is the second layer. From "BlendModes: 2,4" it takes 4, which is eOver, and from
    // "Alphas: 1,0.5" it takes 0.5.
    ASSERT_TRUE(layered->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, FbxLayeredTexture::eOver);
    double alpha = 0;
    ASSERT_TRUE(layered->GetTextureAlpha(1, alpha));
    EXPECT_EQ(alpha, 0.5);
}

TEST(FbxMaterialMedia, EmbeddedImagesGoIntoTheFbmFolder)
{
    std::string dir = fbx_test::freshDir("media-beside");
    std::string path = dir + "/scene.fbx";
    // Of the Windows path only the last part, pic.png, may survive. The folder name comes from the
    // scene file instead: scene.fbx gives scene.fbm.
    std::ofstream(path) << embeddedScene("C:\\art\\pic.png");
    Import in;
    ASSERT_TRUE(in.load(path, "")) << in.error;  // beside the input: the folder is writable
    // The checks rely on index 0 being texture "t", the first one in the fixture; "under" has no
    // file name and no video.
    FbxFileTexture* t = in.scene->GetSrcObject<FbxFileTexture>(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->GetFileName()), dir + "/scene.fbm/pic.png");
    EXPECT_EQ(fbx_test::fileBytes(dir + "/scene.fbm/pic.png"), "PNGDATA");
    ASSERT_NE(t->GetVideo(), nullptr);
    // The decoded bytes stay available from the video after they have been written to disk.
    EXPECT_EQ(t->GetVideo()->GetContent(), "PNGDATA");
}

TEST(FbxMaterialMedia, DifferentImagesOfOneNameGetTheirOwnFiles)
{
    std::string dir = fbx_test::freshDir("media-twice");
    std::string text = embeddedScene("pic.png");
    // A second video of the same name with other bytes ("T1RIRVI=" is "OTHER").
    std::string extra = "\tVideo: 9, \"Video::w\", \"Clip\" {\n\t\tFilename: \"pic.png\"\n"
                        "\t\tContent: \"T1RIRVI=\"\n\t}\n\tTexture: 10, \"Texture::u\", \"\" {\n\t\tFileName: \"pic.png\"\n\t}\n";
    // The position found is the brace that closes Objects, so the new video and texture land
    // inside that section. The last brace of the text closes Connections, and the line joining
    // video 9 to texture 10 goes in front of it.
    text.insert(text.find("}\nConnections"), extra);
    text.insert(text.rfind("}"), "\tC: \"OO\",9,10\n");
    std::ofstream(dir + "/scene.fbx") << text;
    Import in;
    ASSERT_TRUE(in.load(dir + "/scene.fbx", dir)) << in.error;
    EXPECT_EQ(fbx_test::fileBytes(dir + "/scene.fbm/pic.png"), "PNGDATA");
    // The second image must not overwrite the first, so its name gets "_2" before the extension.
    EXPECT_EQ(fbx_test::fileBytes(dir + "/scene.fbm/pic_2.png"), "OTHER");
    for (int i = 0; i < in.scene->GetSrcObjectCount<FbxFileTexture>(); ++i) {
        FbxFileTexture* t = in.scene->GetSrcObject<FbxFileTexture>(i);
        // Each texture must follow its own video: "u" is joined to the one holding "OTHER", "t" to
        // the one holding "PNGDATA". The texture "under" is skipped because it names no file.
        std::string expected = std::string(t->GetName()) == "u" ? "/scene.fbm/pic_2.png" : "/scene.fbm/pic.png";
        if (std::string(t->GetName()) != "under") {
            EXPECT_EQ(std::string(t->GetFileName()), dir + expected) << t->GetName();
        }
    }
}

TEST(FbxMaterialMedia, NamesFromTheFileNeverLeaveTheFolder)
{
    // The cases cover parent steps, an absolute path, backslashes and a parent step in the middle.
    // Each ends in escape.png, so each must give the same file inside the media folder;
    // "sub/../escape.png", for example, creates no "sub" there.
    for (const char* name : {"../../escape.png", "/tmp/abs/escape.png", "..\\\\..\\\\escape.png", "sub/../escape.png"}) {
        std::string dir = fbx_test::freshDir("media-confined");
        std::string media = fbx_test::freshDir("media-confined-out");
        std::string path = dir + "/scene.fbx";
        std::ofstream(path) << embeddedScene(name);
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
        FbxFileTexture* t = in.scene->GetSrcObject<FbxFileTexture>(0);
        EXPECT_EQ(std::string(t->GetFileName()), media + "/scene.fbm/escape.png") << name;
        EXPECT_EQ(fbx_test::fileBytes(media + "/scene.fbm/escape.png"), "PNGDATA") << name;
        EXPECT_FALSE(fenwix_test::pathExists(std::string(::testing::TempDir()) + "escape.png")) << name;
        EXPECT_FALSE(fenwix_test::pathExists("/tmp/abs/escape.png")) << name;
    }
    // Nothing usable left of the name: nothing is written.
    std::string dir = fbx_test::freshDir("media-noname");
    std::ofstream(dir + "/scene.fbx") << embeddedScene("..");
    Import in;
    ASSERT_TRUE(in.load(dir + "/scene.fbx", dir)) << in.error;
    // An image that cannot be named does not fail the import; the only sign of it is a warning on
    // the scene.
    EXPECT_FALSE(in.scene->GetImportWarnings().empty());
}

TEST(FbxMaterialMedia, LinksAreNotFollowed)
{
    std::string media = fbx_test::freshDir("media-links");
    std::string elsewhere = fbx_test::freshDir("media-elsewhere");
    std::string path = media + "/scene.fbx";
    std::ofstream(path) << embeddedScene("pic.png");
    // The media folder is a link: nothing is written through it.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (media + "/scene.fbm").c_str()), 0);
    {
        // The inner scope ends this import before the folder link is removed and the second half
        // is set up.
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
        EXPECT_FALSE(fenwix_test::pathExists(elsewhere + "/pic.png"));
        EXPECT_FALSE(in.scene->GetImportWarnings().empty());
    }
    // The file itself is a link: it is not followed either.
    ASSERT_EQ(::unlink((media + "/scene.fbm").c_str()), 0);
    // The folder is now real and has mode 0755. A folder open to other writers would be refused
    // for that reason alone, and the link inside it would never be tested.
    ASSERT_EQ(::mkdir((media + "/scene.fbm").c_str(), 0755), 0);
    // The target does not exist, so if target.png appears later, the import must have written
    // through the link.
    ASSERT_EQ(::symlink((elsewhere + "/target.png").c_str(), (media + "/scene.fbm/pic.png").c_str()), 0);
    Import in;
    ASSERT_TRUE(in.load(path, media)) << in.error;
    EXPECT_FALSE(fenwix_test::pathExists(elsewhere + "/target.png"));
    // The link has to be still in place: it is neither followed nor replaced by a regular file.
    EXPECT_TRUE(isLink(media + "/scene.fbm/pic.png"));
}

TEST(FbxMaterialMedia, RealEmbeddedTextures)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_293_embedded_textures_7400_binary.fbx");
    std::string media = fbx_test::freshDir("media-blender");
    Import in;
    ASSERT_TRUE(in.load(sample("blender_293_embedded_textures_7400_binary.fbx"), media)) << in.error;
    int extracted = 0;
    for (int i = 0; i < in.scene->GetSrcObjectCount<FbxFileTexture>(); ++i) {
        std::string name = in.scene->GetSrcObject<FbxFileTexture>(i)->GetFileName();
        // Position 0 means that the name starts with the media folder, so this is a prefix test
        // and not a search anywhere in the path.
        EXPECT_EQ(name.find(media + "/blender_293_embedded_textures_7400_binary.fbm/"), 0u) << name;
        std::string bytes = fbx_test::fileBytes(name);
        // Adds 1 for each file with "PNG" at bytes 1 to 3, where the PNG signature has it. The
        // size test must come first, because compare throws on an empty string when asked to start
        // at 1.
        extracted += bytes.size() > 8 && bytes.compare(1, 3, "PNG") == 0;
    }
    EXPECT_EQ(extracted, 5);
}

// A media folder made in advance by someone else is not written into: one
// that others may write to, and (when the test can give it away) one that
// belongs to another user. The file in it stays as it was.
TEST(FbxMaterialMedia, AForeignMediaFolderIsRefused)
{
    std::string media = fbx_test::freshDir("media-foreign");
    std::string path = media + "/scene.fbx";
    std::ofstream(path) << embeddedScene("pic.png");
    std::string folder = media + "/scene.fbm";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The mode given to mkdir is reduced by the process umask, so chmod is needed to make the
    // folder really writable by others. The same holds for the file's 0666 below.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    std::ofstream(folder + "/pic.png") << "PLANTED";
    ASSERT_EQ(::chmod((folder + "/pic.png").c_str(), 0666), 0);
    {
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
        EXPECT_EQ(fbx_test::fileBytes(folder + "/pic.png"), "PLANTED");
        // Keeping the old file is not enough: the texture must not point at it either, or its
        // foreign bytes would pass for the embedded image.
        EXPECT_NE(std::string(in.scene->GetSrcObject<FbxFileTexture>(0)->GetFileName()), folder + "/pic.png");
        bool told = false;
        for (const std::string& w : in.scene->GetImportWarnings()) told = told || w.find("refused") != std::string::npos;
        EXPECT_TRUE(told);
    }
    // Giving a folder to another user needs root, so this half is skipped for other users.
    if (::geteuid() == 0) {
        // Mode 0755 removes the first reason for refusal, leaving the owner as the only one under
        // test.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
        EXPECT_EQ(fbx_test::fileBytes(folder + "/pic.png"), "PLANTED");
    }
}

// An existing file of the media's name is replaced by a new file, never
// written through: a second name of the old file keeps the old bytes.
TEST(FbxMaterialMedia, AnExistingFileIsReplacedNotRewritten)
{
    std::string media = fbx_test::freshDir("media-replace");
    std::string path = media + "/scene.fbx";
    std::ofstream(path) << embeddedScene("pic.png");
    ASSERT_EQ(::mkdir((media + "/scene.fbm").c_str(), 0755), 0);
    std::ofstream(media + "/victim") << "KEEP";
    // A hard link makes both names one file. Writing into pic.png in place would change "victim"
    // as well, while putting a new file under the name leaves "victim" alone.
    ASSERT_EQ(::link((media + "/victim").c_str(), (media + "/scene.fbm/pic.png").c_str()), 0);
    Import in;
    ASSERT_TRUE(in.load(path, media)) << in.error;
    EXPECT_EQ(fbx_test::fileBytes(media + "/scene.fbm/pic.png"), "PNGDATA");
    EXPECT_EQ(fbx_test::fileBytes(media + "/victim"), "KEEP");
    // No temporary file is left behind.
    std::string listing;
    // The -A option lists dot files too, so a hidden temporary file would show up. If the command
    // cannot be started, the listing stays empty and the comparison below fails.
    if (FILE* p = ::popen(("ls -A '" + media + "/scene.fbm'").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) listing += buf;
        ::pclose(p);
    }
    EXPECT_EQ(listing, "pic.png\n");
}

// Gives a file's inode number as its identity, or 0 when the path cannot be read. It follows
// links, unlike isLink.
static ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Importing a scene again leaves media it extracted before in place when
// the bytes are the same, and replaces it when they differ or when the file
// has a second name (someone could write through that one).
TEST(FbxMaterialMedia, IdenticalExtractedMediaIsKept)
{
    std::string media = fbx_test::freshDir("media-keep");
    std::string path = media + "/scene.fbx";
    std::string pic = media + "/scene.fbm/pic.png";
    std::ofstream(path) << embeddedScene("pic.png");
    {
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
    }
    ino_t first = inodeOf(pic);
    // Needed for the later comparison: if the file were missing both times, 0 would equal 0 and
    // the test would pass wrongly.
    ASSERT_NE(first, ino_t(0));
    {
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
        EXPECT_EQ(std::string(in.scene->GetSrcObject<FbxFileTexture>(0)->GetFileName()), pic);
    }
    // The bytes would be the same after a rewrite, so only the unchanged inode shows that the file
    // was left in place.
    EXPECT_EQ(inodeOf(pic), first);

    // Same size, other bytes: written anew.
    std::ofstream(pic, std::ios::trunc) << "PNGDATX";
    {
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
    }
    EXPECT_EQ(fbx_test::fileBytes(pic), "PNGDATA");

    // The right bytes under two names: replaced, the other name untouched.
    ASSERT_EQ(::link(pic.c_str(), (media + "/second").c_str()), 0);
    {
        Import in;
        ASSERT_TRUE(in.load(path, media)) << in.error;
    }
    // Both names hold equal bytes, so the inodes have to show that they are now separate files.
    // The content checks below also prove that both still exist, since a missing one would give 0
    // and differ as well.
    EXPECT_NE(inodeOf(pic), inodeOf(media + "/second"));
    EXPECT_EQ(fbx_test::fileBytes(pic), "PNGDATA");
    EXPECT_EQ(fbx_test::fileBytes(media + "/second"), "PNGDATA");
}
