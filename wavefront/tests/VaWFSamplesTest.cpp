// Real OBJ files written by authoring tools: every file reads completely,
// holds the records its text holds, and reads back equal once written.
#include "wavefront/tests/support/WFTestSupport.h"

#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaWFMaterialLib.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <fstream>

using wftest::topText;

namespace {

const std::string assimpDir = "/usr/share/assimp/models";

// Gives the full paths of names ending in lower case ".obj", without descending into subfolders. A
// folder that can't be opened gives an empty list, which callers turn into a skip or a failed
// count check. A name that is only ".obj" is left out by the length test.
std::vector<std::string> objFiles(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".obj") == 0) out.push_back(dir + "/" + n);
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the order of reading and of failure output the
    // same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

struct Counts {
    size_t v = 0, vt = 0, vn = 0, f = 0;
};

// The statements as the text holds them, one per line (these files have
// no continuations).
Counts countStatements(const std::string& path)
{
    Counts c;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // getline drops only the line feed. In files with CRLF endings the carriage return stays on
    // the line, which is why an f without arguments is matched both as "f" and as "f\r".
    while (std::getline(in, line)) {
        // The blank is part of the match: without it, vt and vn lines would be counted as v. Empty
        // lines are harmless, since compare at position 0 is valid for them.
        if (line.compare(0, 2, "v ") == 0) ++c.v;
        else if (line.compare(0, 3, "vt ") == 0) ++c.vt;
        else if (line.compare(0, 3, "vn ") == 0) ++c.vn;
        else if (line.compare(0, 2, "f ") == 0 || line == "f" || line == "f\r") ++c.f;
    }
    return c;
}

// A failing ASSERT leaves only this helper, so the calling loop goes on to the next file.
// SCOPED_TRACE puts the path into every failure reported from here.
void readCompletelyAndRoundTrip(const std::string& path, const wftest::TempDir& dir)
{
    SCOPED_TRACE(path);
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    doc.read(path.c_str(), &stack, false);
    ASSERT_FALSE(stack.topIsError()) << topText(stack);
    Counts c = countStatements(path);
    EXPECT_EQ(doc.vertices.size(), c.v);
    EXPECT_EQ(doc.textureVertices.size(), c.vt);
    EXPECT_EQ(doc.normals.size(), c.vn);
    size_t faces = 0;
    // Each comparison adds 1 or 0. The size of elements is not used, because only those of kind
    // Face have an f line to match.
    for (const auto& e : doc.elements) faces += e->kind == VaWFElement::Face;
    EXPECT_EQ(faces, c.f);
    // A library that was found resolves the document's materials (some
    // test files name a material on purpose that their library lacks).
    if (doc.materialLib.materials.count() > 0 && doc.materialNames.count() > 0) {
        int resolved = 0;
        // A null result is a name the library lacks. One hit is enough: with three names and one
        // missing, resolved is 2 and the check passes.
        for (int i = 0; i < doc.materialNames.count(); ++i) resolved += doc.materialLib.findMaterial(doc.materialNames[i]) != nullptr;
        EXPECT_GT(resolved, 0);
    }

    // Every sample handled with the same dir uses this one name, so the copy has to be read back
    // before the next call writes its own.
    std::string out = dir.file("copy.obj");
    doc.write(out.c_str(), &stack);
    ASSERT_FALSE(stack.topIsError()) << topText(stack);
    // The plain type is enough here, since sameDocument compares the material names held by the
    // elements and not the library.
    VaWFObject back;
    back.read(out.c_str(), &stack, false);
    ASSERT_FALSE(stack.topIsError()) << topText(stack);
    std::string why;
    EXPECT_TRUE(wftest::sameDocument(doc, back, &why)) << why;
}

TEST(RealObjFiles, AuthoringToolExports)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    std::vector<std::string> files = objFiles(fenwix_test::sharedPath("fbx-samples"));
    // objFiles reports an unreadable folder as an empty list, and the loop below would then pass
    // without testing anything. The lower bound rules that out.
    ASSERT_GE(files.size(), 50u);
    wftest::TempDir dir;
    for (const std::string& f : files) readCompletelyAndRoundTrip(f, dir);
    // Messages go to a local stack in the helper, but vtMessages outlives this test. Clearing it
    // keeps anything left there from reaching later tests.
    vtMessages.clear();
}

// Blender 3.x and 4.x name their objects with o and write no g; 3ds Max
// writes both, and its vertices before the first g stay ungrouped.
TEST(RealObjFiles, ObjectNamesOfBlenderExportsAreTheirGroups)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_340_mirrored_normals.obj");
    struct Case {
        const char* file;
        std::vector<std::string> groups;
    } cases[] = {
        {"blender_340_mirrored_normals.obj", {"[ungrouped]", "Suzanne", "Suzanne_Flipped"}},
        {"max_cache_box_44.obj", {"[ungrouped]", "Box001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VaWFObject doc;
        VtMessageStack stack;
        doc.read(fenwix_test::sharedPath(std::string("fbx-samples/") + c.file).c_str(), &stack, false);
        ASSERT_FALSE(stack.topIsError()) << topText(stack);
        std::vector<std::string> names;
        for (const auto& g : doc.groups) names.push_back(g->name.c_str());
        // Vector equality checks number, names and order, so "[ungrouped]" has to come first even
        // when no element uses it.
        EXPECT_EQ(names, c.groups);
        // Rejects elements whose sole group is "[ungrouped]". The group may exist in the document,
        // but the faces have to be under the named objects.
        for (const auto& e : doc.elements) EXPECT_NE(wftest::groupNames(e->groups), "[ungrouped]");
    }
}

TEST(RealObjFiles, ZBrushFileWithMaterialsAndLongComments)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/zbrush_vertex_color.obj");
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    doc.read(fenwix_test::sharedPath("fbx-samples/zbrush_vertex_color.obj").c_str(), &stack, false);
    // Stricter than the topIsError checks elsewhere: a mere warning fails too, so this file has to
    // read without any message.
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    EXPECT_EQ(doc.vertices.size(), 6u);
    EXPECT_EQ(doc.elements.size(), 8u);
    // Has to stay an ASSERT, because the next check indexes the first material.
    ASSERT_EQ(doc.materialLib.materials.count(), 1);
    EXPECT_STREQ(doc.materialLib.materials[0]->textureMap.c_str(), "zbrush_vertex_color.bmp");
    EXPECT_STREQ(doc.elements[0]->material.c_str(), "defaultMat");
}

TEST(RealObjFiles, AssimpTestModels)
{
    std::vector<std::string> files = objFiles(assimpDir + "/OBJ");
    if (files.empty()) GTEST_SKIP() << "assimp-testmodels not installed";
    wftest::TempDir dir;
    for (const std::string& f : files) {
        // The big-endian one of these is read in DamagedFilesGiveErrorsNotCrashes, where an error
        // is the expected outcome.
        if (f.find("UTF16") != std::string::npos) continue;  // not an 8-bit text file
        readCompletelyAndRoundTrip(f, dir);
    }
    vtMessages.clear();

    // The round trip is content with one resolved material and never compares the group lists
    // themselves, so this model pins both totals.
    VaWFObjectWithMaterials spider;
    VtMessageStack stack;
    spider.read((assimpDir + "/OBJ/spider.obj").c_str(), &stack, false);
    EXPECT_EQ(spider.materialLib.materials.count(), 5);
    EXPECT_EQ(spider.groups.size(), 20u);
}

TEST(RealObjFiles, DamagedFilesGiveErrorsNotCrashes)
{
    std::vector<std::string> files = objFiles(assimpDir + "/invalid");
    if (files.empty()) GTEST_SKIP() << "assimp-testmodels not installed";
    for (const std::string& f : files) {
        VaWFObjectWithMaterials doc;
        VtMessageStack stack;
        doc.read(f.c_str(), &stack, false);
        // Only these two names must end in an error; for the others it is enough that read
        // returns. The leading slash ties the match to the whole file name, so "notempty.obj"
        // would not count.
        bool broken = f.find("/malformed.obj") != std::string::npos || f.find("/empty.obj") != std::string::npos;
        if (broken) {
            EXPECT_TRUE(stack.topIsError()) << f;
        }
    }
    VaWFObject doc;
    VtMessageStack stack;
    // In UTF-16BE a zero byte precedes each ASCII character, so no line begins with a statement
    // word when read as 8-bit text.
    doc.read((assimpDir + "/OBJ/box_UTF16BE.obj").c_str(), &stack, false);
    EXPECT_TRUE(stack.topIsError());
    vtMessages.clear();
}

TEST(RealObjFiles, TruncatedCopiesOfARealFile)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/max6_teapot.obj");
    std::ifstream in(fenwix_test::sharedPath("fbx-samples/max6_teapot.obj"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(text.size(), 1000u);
    // More than 1000 characters make the step at least 10, so it can't be zero and loop forever.
    // With 1001 characters the step is 10 and the cuts run 1, 11, 21 up to 991, which is 100
    // copies, many ending in mid-line.
    for (size_t cut = 1; cut < text.size(); cut += text.size() / 97) {
        VaWFObject doc;
        VtMessageStack stack;
        // No check on the stack follows, since a cut may fall where the remaining text is still
        // valid. Only the indices of the kept elements matter.
        wftest::readText(text.substr(0, cut), doc, stack);
        // Whatever was kept refers only to records that exist.
        for (const auto& e : doc.elements)
            for (int i = 0; i < e->vertexCount; ++i) {
                // Indices are kept 1-based as in the file, so the vertex count itself is still
                // valid: with 3 vertices, 1 to 3 pass and 0 or 4 fail.
                ASSERT_GE(e->vertexIndices[i], 1);
                ASSERT_LE(e->vertexIndices[i], int(doc.vertices.size()));
            }
    }
}

}  // namespace
