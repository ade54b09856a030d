// MTL libraries: statement tables, the writer, and the search for the
// library of an OBJ file (beside it, default, WF_MTL_LIB, no escapes).
#include "wavefront/tests/support/WFTestSupport.h"

#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaWFMaterialLib.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

using wftest::topText;

namespace {

// Checks how MTL text becomes materials, how materials are written back, and which library file an
// OBJ read picks up. The reader tests feed text through a stream into a fresh library and message
// stack, then compare the materials with the top message. The writer test compares exact output
// and then makes a round trip through a temporary file. The search tests run in a fixture that
// redirects HOME, WF_MTL_LIB and the current directory, which belong to the whole process and so
// must be put back after each test.
void readMtl(const std::string& text, VaWFMaterialLib& lib, VtMessageStack& stack)
{
    std::istringstream in(text);
    lib.readStream(in, &stack);
}

// Characters one at a time with no way to put one back, as a pipe from a
// decompressor may be.
class PipeBuffer : public std::streambuf {
public:
    explicit PipeBuffer(std::string text) : text(std::move(text)) {}

protected:
    // Peeking returns the current character without moving, while uflow below returns it and steps
    // on. No get area is ever set, so the stream has nothing to step back into and putback or
    // unget fails. to_int_type keeps a character with the high bit set from looking like end of
    // file.
    int_type underflow() override { return at < text.size() ? traits_type::to_int_type(text[at]) : traits_type::eof(); }
    int_type uflow() override
    {
        return at < text.size() ? traits_type::to_int_type(text[at++]) : traits_type::eof();
    }

private:
    std::string text;
    size_t at = 0;
};

// One colour line and its expected outcome. The r, g and b values are compared only when set is
// true, so the zeros in the other rows mean nothing.
struct ColorCase {
    const char* line;
    bool set;
    float r, g, b;
    const char* top;  // message, or null
};

TEST(MtlReader, ColourLines)
{
    // A single number fills all three channels, so "Ka 0.5" gives 0.5 0.5 0.5, but two numbers are
    // an error. The spectral and XYZ forms are accepted without a message and leave the colour
    // unset. A first word that is not a number, "nan" included, is reported as an unknown keyword;
    // a bad later value is reported as unreadable data.
    const ColorCase cases[] = {
        {"Ka 0.1 0.2 0.3", true, 0.1f, 0.2f, 0.3f, nullptr},
        {"Ka 0.5", true, 0.5f, 0.5f, 0.5f, nullptr},
        {"Ka   0.1\t0.2 0.3  ", true, 0.1f, 0.2f, 0.3f, nullptr},
        {"Ka spectral file.rfl 1.0", false, 0, 0, 0, nullptr},
        {"Ka XYZ 1 1 1", false, 0, 0, 0, nullptr},
        {"Ka red", false, 0, 0, 0, "Unknown keyword 'red' in the ambient attribute section."},
        {"Ka nan 1 1", false, 0, 0, 0, "Unknown keyword 'nan' in the ambient attribute section."},
        {"Ka 0.1 0.2", false, 0, 0, 0, "Unable to read data from ambient attribute section."},
        {"Ka 0.1 x 0.3", false, 0, 0, 0, "Unable to read data from ambient attribute section."},
        {"Ka", false, 0, 0, 0, "Unable to read data from ambient attribute section."},
    };
    for (const ColorCase& c : cases) {
        VaWFMaterialLib lib;
        VtMessageStack stack;
        // The Kd line after the tested one shows whether reading went on: diffuse is set only if
        // the reader got past the Ka line.
        readMtl(std::string("newmtl m\n") + c.line + "\nKd 1 0 0\n", lib, stack);
        // The material exists even in the failing rows, because newmtl has added it before the bad
        // line is reached and a failed stream read does not empty the library.
        ASSERT_EQ(lib.materials.count(), 1) << c.line;
        const VaWFMaterial& m = *lib.materials[0];
        EXPECT_EQ(m.ambient.isSet(), c.set) << c.line;
        if (c.set) {
            EXPECT_FLOAT_EQ(m.ambient.color().r, c.r);
            EXPECT_FLOAT_EQ(m.ambient.color().g, c.g);
            EXPECT_FLOAT_EQ(m.ambient.color().b, c.b);
        }
        if (c.top) {
            EXPECT_EQ(topText(stack), c.top) << c.line;
            EXPECT_FALSE(m.diffuse.isSet()) << "the read stops at the bad line";
        } else {
            EXPECT_FALSE(stack.hasMessages()) << c.line << ": " << topText(stack);
            EXPECT_TRUE(m.diffuse.isSet()) << c.line;
        }
    }
}

TEST(MtlReader, MapAndReflectionLines)
{
    // A null map name means that map must stay null, and a null top means no message. The rows
    // show that options before the name are skipped with their arguments, even when -s has one
    // number instead of three, and that a name may contain blanks, as "my wood.png" does. For
    // refl, trailing blanks are dropped, and a tab after the keyword is refused.
    struct Case {
        const char* line;
        const char* texture;
        const char* dissolve;
        const char* reflection;
        const char* top;
    } cases[] = {
        {"map_Kd wood.png", "wood.png", nullptr, nullptr, nullptr},
        {"map_Kd -o 1 2 3 wood.png", "wood.png", nullptr, nullptr, nullptr},
        {"map_Kd -s 1 1 1 wood.png", "wood.png", nullptr, nullptr, nullptr},
        {"map_Kd -s 2 wood.png", "wood.png", nullptr, nullptr, nullptr},
        {"map_Kd -clamp on -bm 0.5 -mm 0 1 my wood.png", "my wood.png", nullptr, nullptr, nullptr},
        {"map_Kd -imfchan r -blendu off tex.tga", "tex.tga", nullptr, nullptr, nullptr},
        {"map_d -texres 512 alpha.png", nullptr, "alpha.png", nullptr, nullptr},
        {"map_Kd", nullptr, nullptr, nullptr, "Unable to read texture attribute."},
        {"map_d -o 1 2", nullptr, nullptr, nullptr, "Unable to read dissolve attribute."},
        {"refl -type sphere chrome.rfl", nullptr, nullptr, "chrome.rfl", nullptr},
        {"refl chrome.rfl  ", nullptr, nullptr, "chrome.rfl", nullptr},
        {"refl", nullptr, nullptr, nullptr, "Invalid reflection parameters."},
        {"refl\tchrome.rfl", nullptr, nullptr, nullptr, "Invalid reflection parameters."},
    };
    for (const Case& c : cases) {
        VaWFMaterialLib lib;
        VtMessageStack stack;
        readMtl(std::string("newmtl m\n") + c.line + "\n", lib, stack);
        ASSERT_EQ(lib.materials.count(), 1);
        const VaWFMaterial& m = *lib.materials[0];
        EXPECT_EQ(topText(stack), c.top ? c.top : "") << c.line;
        // An expected null is checked with isNull, so an empty but non-null string would not pass,
        // and a null pointer is never handed to the string comparison.
        auto same = [](const VtStr& s, const char* want) { return want ? s == want : s.isNull(); };
        EXPECT_TRUE(same(m.textureMap, c.texture)) << c.line;
        EXPECT_TRUE(same(m.dissolveMap, c.dissolve)) << c.line;
        EXPECT_TRUE(same(m.reflectionMap, c.reflection)) << c.line;
    }
    // A pipe that cannot give the blank after the keyword back, and then
    // ends: there is no line to read.
    PipeBuffer pipe("newmtl m\nrefl ");
    std::istream in(&pipe);
    VaWFMaterialLib lib;
    VtMessageStack stack;
    lib.readStream(in, &stack);
    // This message differs from the "Invalid reflection parameters." that a bare refl line gives
    // in the table, so the two failures stay distinguishable.
    EXPECT_EQ(topText(stack), "Unable to read reflection attribute.");
}

TEST(MtlReader, MaterialsInOrderAndASecondReadReplacesThem)
{
    VaWFMaterialLib lib;
    VtMessageStack stack;
    // Leading tabs and blanks are allowed, and illum, Tf and Ni pass without a message. The -halo
    // option of d is skipped, so material b gets alpha 0.25.
    readMtl("# comment\nKd 1 1 1\nnewmtl a\n\tNs 96\n\td 0.5\nillum 2\nTf 1 1 1\nNi 1.5\n"
            "newmtl b\n  Kd 0.8 0 0\nd -halo 0.25\n",
            lib, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(lib.materials.count(), 2);
    EXPECT_STREQ(lib.materials[0]->name.c_str(), "a");
    EXPECT_FALSE(lib.materials[0]->diffuse.isSet());  // the Kd before any newmtl went nowhere
    EXPECT_FLOAT_EQ(lib.materials[0]->shininess.value(), 96);
    EXPECT_FLOAT_EQ(lib.materials[0]->alpha.value(), 0.5f);
    EXPECT_TRUE(lib.materials[1]->diffuse.isSet());
    EXPECT_FLOAT_EQ(lib.materials[1]->alpha.value(), 0.25f);
    // The lookup returns the library's own entry, not a copy, so the pointers are equal.
    EXPECT_EQ(lib.findMaterial("b"), lib.materials[1]);

    // The same library is read again without being cleared, and holds one material afterwards
    // rather than three.
    readMtl("newmtl c\n", lib, stack);
    ASSERT_EQ(lib.materials.count(), 1);
    EXPECT_STREQ(lib.materials[0]->name.c_str(), "c");

    VaWFMaterialLib copy(lib);
    // Copying a library duplicates its materials, so the two do not share pointers.
    EXPECT_NE(copy.materials[0], lib.materials[0]);
    EXPECT_STREQ(copy.materials[0]->name.c_str(), "c");

    stack.clear();
    readMtl("newmtl d\nNs x\n", lib, stack);
    EXPECT_EQ(topText(stack), "Unable to read shininess attribute.");
    stack.clear();
    readMtl("newmtl\n", lib, stack);
    EXPECT_EQ(topText(stack), "Unable to read material name.");
}

TEST(MtlWriter, ColoursAndScalarsOnly)
{
    VaWFMaterialLib lib;
    VaWFMaterial m("skin");
    m.diffuse.set(0.5f, 0.25f, 1);
    lib.appendMaterial(m);
    std::ostringstream one;
    lib.writeStream(one);
    // Attributes that were never set produce no line, and numbers are written without padding
    // zeros.
    EXPECT_EQ(one.str(), "newmtl skin\nKd 0.5 0.25 1\n");

    VaWFMaterial full("all");
    full.ambient.set(0.1f, 0.1f, 0.1f);
    full.specular.set(1, 1, 1);
    full.shininess = 60;
    full.alpha = 0.5f;
    // The writer leaves texture maps out: the expected text below has no map_Kd line.
    full.textureMap = "ignored.png";
    lib.appendMaterial(full);
    std::ostringstream two;
    lib.writeStream(two);
    // A blank line separates materials, with none before the first or after the last.
    EXPECT_EQ(two.str(), "newmtl skin\nKd 0.5 0.25 1\n\nnewmtl all\nKa 0.1 0.1 0.1\nKs 1 1 1\nNs 60\nd 0.5\n");

    wftest::TempDir dir;
    VtMessageStack stack;
    lib.write(dir.file("out.mtl").c_str(), &stack);
    ASSERT_FALSE(stack.hasMessages());
    VaWFMaterialLib back;
    back.read(dir.file("out.mtl").c_str(), &stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(back.materials.count(), 2);
    EXPECT_FLOAT_EQ(back.materials[1]->shininess.value(), 60);
    EXPECT_STREQ(back.path.path.c_str(), dir.file("out.mtl").c_str());
    EXPECT_NE(back.path.modificationTime, 0);

    // On Linux this device can be opened but refuses written data as if the disk were full, so the
    // error has to be noticed from the write itself and not from the open.
    lib.write("/dev/full", &stack);
    EXPECT_EQ(topText(stack), "Unable to write '/dev/full'.");
}

// ---------------------------------------------------------------- search

// HOME and WF_MTL_LIB for one test, restored after it.
class LibrarySearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values are copied into strings before setenv is called, since changing the
        // environment may invalidate the pointers getenv returned.
        const char* h = getenv("HOME");
        oldHome = h ? h : "";
        const char* w = getenv("WF_MTL_LIB");
        // Remembers whether the variable existed at all, so that TearDown can tell unset from
        // empty.
        hadLib = w != nullptr;
        oldLib = w ? w : "";
        // With HOME in a temporary folder, a default.mtl in the real home of whoever runs the
        // tests cannot affect the results.
        setenv("HOME", home.path.c_str(), 1);
        unsetenv("WF_MTL_LIB");
        char buffer[4096];
        oldCwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
        vtMessages.clear();
    }
    void TearDown() override
    {
        setenv("HOME", oldHome.c_str(), 1);
        if (hadLib) setenv("WF_MTL_LIB", oldLib.c_str(), 1);
        else unsetenv("WF_MTL_LIB");
        // The tests may have moved into home or work, so the process leaves them before those
        // members are destroyed after TearDown.
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        vtMessages.clear();
    }
    wftest::TempDir home, work;
    std::string oldHome, oldLib, oldCwd;
    bool hadLib = false;
};

// One triangle using material red, without an mtllib line; tests that need one put it in front.
const char* const cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";

TEST_F(LibrarySearch, TheLibraryBesideTheObjFileFromAnotherDirectory)
{
    work.write("cube.obj", std::string("mtllib cube.mtl\n") + cube);
    work.write("cube.mtl", "newmtl red\nKd 1 0 0\n");
    // The current directory has no cube.mtl, so the library can be found only through the OBJ
    // file's own folder.
    ASSERT_EQ(chdir(home.path.c_str()), 0);
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    doc.read(work.file("cube.obj").c_str(), &stack, false);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(doc.materialLib.materials.count(), 1);
    EXPECT_STREQ(doc.materialLib.directory.c_str(), work.path.c_str());
    EXPECT_STREQ(doc.materialLib.path.path.c_str(), work.file("cube.mtl").c_str());
}

TEST_F(LibrarySearch, DefaultLibraries)
{
    // With no mtllib line and no cube.mtl beside the file, the search falls through to the default
    // library.
    work.write("cube.obj", cube);
    home.write("default.mtl", "newmtl red\nnewmtl blue\n");
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    doc.read(work.file("cube.obj").c_str(), &stack, false);
    EXPECT_EQ(doc.materialLib.materials.count(), 2);
    EXPECT_STREQ(VaWFDefaultMaterialLibPath().c_str(), home.file("default.mtl").c_str());

    home.write("mine.mtl", "newmtl green\n");
    // A relative WF_MTL_LIB is resolved against HOME and takes precedence over default.mtl.
    setenv("WF_MTL_LIB", "mine.mtl", 1);
    EXPECT_STREQ(VaWFDefaultMaterialLibPath().c_str(), home.file("mine.mtl").c_str());
    doc.read(work.file("cube.obj").c_str(), &stack, false);
    ASSERT_EQ(doc.materialLib.materials.count(), 1);
    EXPECT_STREQ(doc.materialLib.materials[0]->name.c_str(), "green");
    // A WF_MTL_LIB naming a missing file gives an empty library silently; default.mtl still exists
    // in HOME but is not used instead.
    setenv("WF_MTL_LIB", work.file("none.mtl").c_str(), 1);
    doc.read(work.file("cube.obj").c_str(), &stack, false);
    EXPECT_EQ(doc.materialLib.materials.count(), 0);
    EXPECT_FALSE(stack.hasMessages());
}

TEST_F(LibrarySearch, MissingBadAndEscapingLibraries)
{
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    work.write("missing.obj", std::string("mtllib nowhere.mtl\n") + cube);
    doc.read(work.file("missing.obj").c_str(), &stack, false);
    EXPECT_FALSE(stack.hasMessages());
    EXPECT_EQ(doc.materialLib.materials.count(), 0);

    work.write("bad.obj", std::string("mtllib bad.mtl\n") + cube);
    // "Ka 1" is valid and "Ka x" is not, so the read fails partway through the library.
    work.write("bad.mtl", "newmtl red\nKa 1\nKa x\n");
    doc.read(work.file("bad.obj").c_str(), &stack, false);
    EXPECT_EQ(topText(stack), "Unable to read material library '" + work.file("bad.mtl") + "'.");
    EXPECT_TRUE(stack.topIsWarning());
    // Unlike a direct stream read, a failed library read leaves the document with no materials,
    // while the geometry is still loaded and the problem is only a warning.
    EXPECT_EQ(doc.materialLib.materials.count(), 0);
    EXPECT_EQ(doc.elements.size(), 1u);

    // A name from the file cannot reach outside the OBJ file's folder: the
    // library of an escaping name is looked for by its last component there.
    ASSERT_EQ(mkdir(work.file("sub").c_str(), 0755), 0);
    // This file lies one level above the OBJ files in sub, exactly where "../secret.mtl" and the
    // absolute name point, so following either name would load one material.
    work.write("secret.mtl", "newmtl secret\n");
    work.write("sub/up.obj", std::string("mtllib ../secret.mtl\n") + cube);
    stack.clear();
    doc.read(work.file("sub/up.obj").c_str(), &stack, false);
    EXPECT_FALSE(stack.hasMessages());
    EXPECT_EQ(doc.materialLib.materials.count(), 0);
    work.write("sub/abs.obj", "mtllib " + work.file("secret.mtl") + "\n" + cube);
    doc.read(work.file("sub/abs.obj").c_str(), &stack, false);
    EXPECT_EQ(doc.materialLib.materials.count(), 0);
    // Now the last component does exist beside the OBJ file, and the unchanged abs.obj picks up
    // "local" instead of "secret".
    work.write("sub/secret.mtl", "newmtl local\n");
    doc.read(work.file("sub/abs.obj").c_str(), &stack, false);
    ASSERT_EQ(doc.materialLib.materials.count(), 1);
    EXPECT_STREQ(doc.materialLib.materials[0]->name.c_str(), "local");

    // "mtllib a.mtl b.mtl" reads the first.
    work.write("two.obj", std::string("mtllib cube.mtl other.mtl\n") + cube);
    // Only the first of the two named libraries is created, and its single material is the one
    // counted.
    work.write("cube.mtl", "newmtl red\n");
    doc.read(work.file("two.obj").c_str(), &stack, false);
    EXPECT_EQ(doc.materialLib.materials.count(), 1);
}

TEST_F(LibrarySearch, PathsOfLibrariesBesideFiles)
{
    // Paths from VaWFMaterialLibPathBeside are absolute and start from the current directory, so
    // it is fixed first.
    ASSERT_EQ(chdir(work.path.c_str()), 0);
    // This form drops the folder and swaps the extension, so dir/skin.obj gives skin.mtl, while
    // the next one keeps the folder. None of these files exist; only the names are worked out.
    EXPECT_STREQ(VaWFMaterialLibPathFor("dir/skin.obj").c_str(), "skin.mtl");
    EXPECT_STREQ(VaWFMaterialLibPathBeside("models/skin.obj").c_str(), (work.path + "/models/skin.mtl").c_str());
    EXPECT_STREQ(VaWFMaterialLibPathBeside("skin.obj").c_str(), (work.path + "/skin.mtl").c_str());
}

}  // namespace
