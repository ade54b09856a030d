// Materials with textures (record 'M'), lights (record 'I') and muscles
// (record 'm').
#include "model/VaLight.h"
#include "model/VaMaterial.h"
#include "model/VaMuscle.h"

#include "model/tests/support/ModelTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using model_test::texts;

// Works for any type with a const write to an ostream; here it serves materials, textures, lights
// and muscles, so that their text can be compared exactly.
template <class T>
std::string writeText(const T& e)
{
    std::ostringstream os;
    e.write(os);
    return os.str();
}

// The text starts after the record letter M, which is why callers strip it with substr(1). The
// version has to be set before read, because read consults it: with 1.0 a texture entry is an
// error, with 1.1 and 1.3 it is accepted.
VaMaterial readMaterial(const std::string& text, float version = 1.3f)
{
    VaMaterial m;
    m.fileVersion = version;
    std::istringstream in(text);
    m.read(in);
    return m;
}

class MaterialLightTest : public ::testing::Test {
protected:
    // vtMessages is shared by the whole program, so it is emptied around each test; otherwise an
    // earlier test's messages would spoil the exact comparisons made with texts().
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(MaterialLightTest, MaterialRoundTripKeepsOrderTextureAndFlag)
{
    const std::string text = "M   4  red plastic\n3   1.0 0 0\n1   0 0 0.5\n7   0.25\n5   12\n4 1 1 1\n2 0.5 0.5 0.5\n"
                             "100 1 \"C:\\\\maps\\\\a \\\"b\\\".png\" 4 9 -1\n101 1\n0\n";
    VaMaterial m = readMaterial(text.substr(1));
    ASSERT_FALSE(vtMessages.hasMessages()) << texts();
    // The blank inside the name is dropped on reading, so the written text also has "redplastic"
    // and differs from the input there.
    EXPECT_STREQ(m.name().c_str(), "redplastic");
    ASSERT_EQ(m.attributes.count(), 6);
    // The attributes stay in file order, not in order of their codes: code 3 (diffuse) comes first
    // and code 7 (alpha) third. The entries 100 and 101 do not count as attributes, hence six.
    EXPECT_EQ((*m.attributes[0])->kind, VaMatDiffuseKind);
    EXPECT_EQ((*m.attributes[2])->kind, VaMatAlphaKind);
    ASSERT_EQ(m.textures().count(), 1);
    // Reading undoes the escapes: a doubled backslash becomes one, and backslash quote becomes a
    // plain quote. Writing puts them back.
    EXPECT_STREQ(m.textures()[0].fileName().c_str(), "C:\\maps\\a \"b\".png");
    EXPECT_TRUE(m.flag);
    std::string out = writeText(m);
    // Numbers come out with six decimals. The 4 and 9 that followed the file name are not kept, so
    // just the closing -1 is written, on a line of its own.
    EXPECT_EQ(out, "M   4  redplastic\n3   1.000000   0.000000   0.000000\n1   0.000000   0.000000   0.500000\n"
                   "7   0.250000\n5   12.000000\n4   1.000000   1.000000   1.000000\n2   0.500000   0.500000   0.500000\n"
                   "100 1 \"C:\\\\maps\\\\a \\\"b\\\".png\"\n-1\n101 1\n0\n");
    VaMaterial back = readMaterial(out.substr(1));
    EXPECT_TRUE(VaMaterialEqual(m, back));
    VaMaterial copy(m), assigned;
    assigned = m;
    EXPECT_TRUE(VaMaterialEqual(copy, m));
    EXPECT_TRUE(VaMaterialEqual(assigned, m));
}

TEST_F(MaterialLightTest, MaterialReadCases)
{
    // messages holds the complete expected list in order, joined with a bar, with E: marking
    // errors. An empty string means that the read must log nothing.
    struct Case {
        const char* text;
        float version;
        const char* messages;
    } cases[] = {
        {" 7   \n0\n", 1.3f, ""},
        {" 2 t\n100 1 \"a.png\" -1\n0\n", 1.0f,
         "E:The data file version (1.00) does not support textures. Support for textures began with version 1.10."},
        {" 2 t\n100 1 \"a.png\n-1\n0\n", 1.1f, "E:Unterminated texture file name.|E:Unable to read texture data."},
        {" 2 t\n100 2\n[\n]\n-1\n0\n", 1.3f, "E:Explicit texture images not implemented.|E:Unable to read texture data."},
        {" 2 t\n6 1\n0\n", 1.3f, "E:Unknown material attribute 6."},
        {" 2 t\n3 1 1\n", 1.3f, "E:Unable to read material diffuse attribute."},
        {"x", 1.3f, "E:Unable to read id."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        VaMaterial m = readMaterial(c.text, c.version);
        EXPECT_EQ(texts(), c.messages) << c.text;
    }
    vtMessages.clear();
    // A record without a name gets one made from its id.
    EXPECT_STREQ(readMaterial(" 7   \n0\n").name().c_str(), "material_7");
    VaTexture explicitImage;
    explicitImage.setSourceKind(1);
    EXPECT_EQ(writeText(explicitImage), "100 2\n[\n  EXPLICIT IMAGE OUTPUT NOT IMPLEMENTED\n]\n-1\n");
}

TEST_F(MaterialLightTest, EqualMaterialsIgnoreNamesAndIds)
{
    VaMaterial a, b;
    a.setName("a");
    a.setId(1);
    b.setName("b");
    b.setId(2);
    a.addDiffuse()->setColor(1, 0, 0);
    b.addDiffuse()->setColor(1, 0, 0);
    VtList<VaMaterial*> list;
    list.append(&a);
    // The last argument decides whether textures take part. Once b has a texture that a lacks, 0
    // still finds a but 1 finds nothing. A differing flag rules out a match even with 0.
    EXPECT_EQ(VaFindEqualMaterial(list, b, 1), &a);
    VaTexture t;
    t.setFileName("x.png");
    b.addTexture(t);
    EXPECT_EQ(VaFindEqualMaterial(list, b, 0), &a);
    EXPECT_EQ(VaFindEqualMaterial(list, b, 1), nullptr);
    b.flag = true;
    EXPECT_EQ(VaFindEqualMaterial(list, b, 0), nullptr);
    float packed[4];
    // pack returns the position after the last float written. Diffuse takes four: first its kind
    // number 3, the same code as in the record, then three more.
    EXPECT_EQ((*a.attributes[0])->pack(packed) - packed, 4);
    EXPECT_FLOAT_EQ(packed[0], 3.0f);
    EXPECT_STREQ(VaBoneMaterialName().c_str(), "bone_material");
}

TEST_F(MaterialLightTest, LightRecord)
{
    VaLight l;
    // After the id 3 and the on switch 1 come attributes, each a code with its values; the code 0
    // ends the record.
    std::istringstream in("3 1 101 1 1 1 0");
    l.read(in);
    EXPECT_EQ(l.id, 3);
    EXPECT_TRUE(l.on);
    ASSERT_EQ(l.attributes.count(), 1);
    EXPECT_EQ(l.diffuseAttr()->kind, VaLightDiffuseKind);
    EXPECT_EQ(l.findAttribute(VaLightSpotDirectionKind), nullptr);

    vtMessages.clear();
    VaLight spot;
    // Two spot entries, one above and one below the exponent range. Each is clipped and gives a
    // warning of its own, and the lookup below returns the first one, clipped from 200 to 128.
    std::istringstream s("3 1 104 200 45 104 -5 10 0");
    spot.read(s);
    EXPECT_EQ(texts(), "W:Warning while reading light id 3.\nSpot light exponent (200.000000) should be between 0.0 and "
                       "128.0.  Value clipped to 128.000000.|W:Warning while reading light id 3.\nSpot light exponent "
                       "(-5.000000) should be between 0.0 and 128.0.  Value clipped to 0.000000.");
    EXPECT_FLOAT_EQ(static_cast<VaLightSpotLightAttr*>(spot.spotLightAttr())->exponent, 128.0f);
    vtMessages.clear();
    VaLight edge;
    // The limits 128 and 0 belong to the range, so neither is reported.
    std::istringstream e("1 0 104 128 1 104 0 1 0");
    edge.read(e);
    EXPECT_FALSE(vtMessages.hasMessages());

    std::istringstream bad("1 1 201 1 0");
    VaLight x;
    x.read(bad);
    EXPECT_EQ(texts(), "E:Invalid light attribute.");
}

TEST_F(MaterialLightTest, LightWriteCopyAndDefaults)
{
    VaLight l;
    l.id = 2;
    l.on = true;
    l.addAttribute(VaLightDiffuseAttr(1, 0.5f, 0));
    l.addAttribute(VaLightSpecularAttr(1, 1, 1));
    l.addAttribute(VaLightPosAttr(0, 0, 1, 1));
    l.addAttribute(VaLightAttenuationAttr(1, 0, 0));
    l.addAttribute(VaLightLocalViewerAttr(1));
    // Five calls leave four attributes. Of these, write puts out just the diffuse colour as 101
    // and the position as 102; the attenuation has no line in the text but must survive copying.
    EXPECT_EQ(l.attributes.count(), 4);
    EXPECT_EQ(writeText(l), "I   2   1\n101   1.000000   0.500000   0.000000\n102   0.000000   0.000000   1.000000   "
                            "1.000000\n0\n");
    VaLight copy(l);
    EXPECT_TRUE(VaLightAttrListEqual(copy.attributes, l.attributes));
    EXPECT_NE(copy.attenuationAttr(), nullptr);

    struct Case {
        void (VaLight::*add)();
        std::vector<int> kinds;
    } sets[] = {
        {&VaLight::addAmbientDefaults, {1, 0, 2}},
        {&VaLight::addSpotDefaults, {3, 6, 7, 1, 0, 2, 5}},
        {&VaLight::addDirectionalDefaults, {1, 0, 2, 5, 3}},
        {&VaLight::addPointDefaults, {3, 1, 0, 2, 5}},
    };
    // The defaults are compared by kind in their exact order, so moving an attribute within one of
    // the add functions fails here too.
    for (const Case& c : sets) {
        VaLight d;
        (d.*c.add)();
        ASSERT_EQ(d.attributes.count(), int(c.kinds.size()));
        for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ((*d.attributes[int(i)])->kind, c.kinds[i]);
    }
    VaLight spot;
    spot.addSpotDefaults();
    EXPECT_FLOAT_EQ(static_cast<VaLightSpotLightAttr*>(spot.spotLightAttr())->cutoff, 20.0f);
    float buffer[8];
    EXPECT_EQ(spot.attenuationAttr()->pack(buffer) - buffer, 3);
}

TEST_F(MaterialLightTest, MuscleRecord)
{
    VaMuscle m;
    // Material id and name share the first line, and the body ids fill the second.
    std::istringstream in(" 4 biceps\n  2  3\n");
    m.read(in);
    ASSERT_FALSE(vtMessages.hasMessages()) << texts();
    EXPECT_EQ(m.materialId, 4);
    EXPECT_STREQ(m.name.c_str(), "biceps");
    EXPECT_EQ(writeText(m), "m 4 biceps\n  2  3\n");

    VaMuscle crlf;
    // The carriage returns must neither cause an error nor count as a further body id.
    std::istringstream w(" 1 neck\r\n  5\r\n");
    crlf.read(w);
    EXPECT_FALSE(vtMessages.hasMessages()) << texts();
    EXPECT_EQ(crlf.bodyIds.count(), 1);

    VaMuscle none;
    std::istringstream e(" 1 n\n\n");
    none.read(e);
    EXPECT_EQ(none.bodyIds.count(), 0);

    VaMuscle longName;
    // A name of 100 letters is cut to 79, and the rest of its line is skipped: the 7 on the next
    // line is still read as a body id.
    std::istringstream l(" 1 " + std::string(100, 'a') + "\n 7\n");
    longName.read(l);
    EXPECT_EQ(longName.name.length(), 79);
    EXPECT_EQ(*longName.bodyIds.first(), 7);

    VaMuscle letter;
    std::istringstream b(" 1 n\n 2 x\n");
    letter.read(b);
    // The comparison covers the whole list, so it also shows that the empty id line and the
    // overlong name above logged nothing.
    EXPECT_EQ(texts(), "E:Error reading body id for muscle.");

    vtMessages.clear();
    VaMuscle ids;
    ids.bodyIds.append(2);
    ids.bodyIds.append(3);
    ids.bodyIds.append(2);
    // Each occurrence is replaced: 2, 3, 2 becomes 7, 3, 7.
    ids.changeBodyId(2, 7);
    EXPECT_FALSE(ids.usesBody(2));
    EXPECT_TRUE(ids.usesBody(7));
    EXPECT_EQ(*ids.bodyIds[2], 7);
}

} // namespace
