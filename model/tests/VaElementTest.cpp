// Element records: polygons, textured polygons, triangle meshes, bones,
// flexible polygons, lines and lighting models.
#include "model/VaBone.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaLightingModel.h"
#include "model/VaLine.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"

#include "model/tests/support/ModelTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using model_test::texts;

// Fixed notation with the stream's default precision of six gives the "0.000000" form that the
// expected texts spell out.
template <class T>
std::string writeText(const T& e)
{
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    e.write(os);
    return os.str();
}

// vtMessages is shared by the whole process, so it is emptied on both sides of each test:
// leftovers would break the exact message comparisons here or in a later test.
class ElementTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(ElementTest, PolygonDuplicateRemoval)
{
    // The points text is a vertex count, then x y z for each vertex and a -1 that closes its
    // effect list.
    struct Case {
        const char* points;
        int count;
        const char* messages;
    } cases[] = {
        {"4 0 0 0 -1 0 0 0 -1 1 0 0 -1 0 1 0 -1", 3, "W:Duplicate vertex removed in polygon."},
        {"4 0 0 0 -1 1 0 0 -1 0 1 0 -1 0 0 0 -1", 3, "W:Duplicate vertex removed in polygon."},
        {"3 0 0 0 -1 1 0 0 -1 0 0 0 -1", 2,
         "W:Duplicate vertex removed in polygon.|W:Degnerate polygon in model."},
        {"4 0 0 0 -1 0 0 0 -1 0 0 0 -1 1 0 0 -1", 2,
         "W:Duplicate vertex removed in polygon.|W:Duplicate vertex removed in polygon.|W:Degnerate polygon in model."},
        {"3 0 0 0 -1 1 0 0 -1 0 1 0 -1", 3, ""},
    };
    // The prefix supplies the two ids that precede the count. The last vertex is also compared
    // with the first: in the second row the closing (0, 0, 0) goes, 4 to 3. Every removal warns
    // once, and fewer than three vertices left adds the degenerate warning.
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream in(std::string("1 2 ") + c.points);
        VaPolygon p;
        p.read(in);
        EXPECT_EQ(p.vertices().count(), c.count) << c.points;
        // The stored count has to follow the array when reading drops vertices.
        EXPECT_EQ(p.numVertices, c.count) << c.points;
        EXPECT_EQ(texts(), c.messages) << c.points;
    }
}

TEST_F(ElementTest, PolygonWriteAndErrors)
{
    std::istringstream in("1 2 3 0 0 0 -1 1 0 0 -1 0 1 0 -1");
    VaPolygon p;
    p.flag = 1;
    p.read(in);
    EXPECT_EQ(writeText(p), "SF   1   2   3\n0.000000   0.000000   0.000000   -1\n1.000000   0.000000   0.000000   -1\n"
                            "0.000000   1.000000   0.000000   -1\n");
    // The inputs fail at successive places: the first id, the second id, a negative count, and a
    // second vertex that ends after its x.
    for (const char* bad : {"x", "1 x", "1 2 -3", "1 2 3 0 0 0 -1 1"}) {
        vtMessages.clear();
        std::istringstream b(bad);
        VaPolygon q;
        q.read(b);
        EXPECT_TRUE(vtMessages.topIsError()) << bad;
    }
    p.reverse();
    EXPECT_FLOAT_EQ(p.vertices()[0].y, 1.0f);
}

TEST_F(ElementTest, TexturedPolygonKeepsPairsAligned)
{
    // The first two vertices share a position but not their texture coordinates. Position alone
    // decides, so (0.3, 0.4) leaves with its vertex and the pairs starting 0.1, 0.5 and 0.7
    // remain.
    std::istringstream in("1 2 4 0.1 0.2 0 0 0 -1 0.3 0.4 0 0 0 -1 0.5 0.6 1 0 0 -1 0.7 0.8 0 1 0 -1");
    VaTexturedPolygon p;
    p.read(in);
    ASSERT_EQ(p.vertices().count(), 3);
    ASSERT_EQ(p.textureCoords.count(), 3);
    EXPECT_FLOAT_EQ(p.textureCoords[0].s, 0.1f);
    EXPECT_FLOAT_EQ(p.textureCoords[1].s, 0.5f);
    EXPECT_FLOAT_EQ(p.textureCoords[2].t, 0.8f);
    // 47 characters cover the header and the first three numbers: the count is the reduced 3, and
    // the texture pair comes before the position.
    EXPECT_EQ(writeText(p).substr(0, 47), "P   1   2   3\n0.100000   0.200000   0.000000   ");
    // Both arrays must be reversed together, or coordinates would end up on other vertices.
    p.reverse();
    EXPECT_FLOAT_EQ(p.textureCoords[0].s, 0.7f);
    EXPECT_FLOAT_EQ(p.vertices()[0].y, 1.0f);
}

TEST_F(ElementTest, MeshAndBoneRecordsRoundTripExactly)
{
    // Every vertex line opens with an integer of its own. The second vertex also carries one
    // effect, "3 0.500000 6", ahead of the closing -1.
    const std::string tmesh = "T  1  2  2\n0  0.000000   1.000000   2.000000   -1\n1  3.000000   4.000000   5.000000   "
                              "3 0.500000 6 -1\n";
    const std::string tex = "t  1  2  2\n0.250000  0.500000  0  0.000000   0.000000   0.000000   -1\n"
                            "0.750000  1.000000  1  1.000000   0.000000   0.000000   -1\n";
    const std::string bone = "B  3  4\n1.000000  2.000000  3.000000  4.000000  5.000000  6.000000\n";
    VaTMesh m;
    // Reading starts after the keyword, so its letter is cut off here, while write puts it back.
    std::istringstream a(tmesh.substr(1));
    m.read(a);
    EXPECT_EQ(writeText(m), tmesh);
    VaTexturedTMesh t;
    std::istringstream b(tex.substr(1));
    t.read(b);
    EXPECT_EQ(writeText(t), tex);
    VaTexturedTMesh copy(t);
    EXPECT_TRUE(VaTexturedTMeshEqual(copy, t));
    VaBone bn;
    std::istringstream c(bone.substr(1));
    bn.read(c);
    EXPECT_EQ(writeText(bn), bone);
    EXPECT_FALSE(vtMessages.hasMessages()) << texts();
    m.setBodyId(6);
    EXPECT_EQ(m.bodyId, 6);
    // A negative count, a vertex whose leading integer is not a number, and a vertex that ends
    // after its y.
    for (const char* bad : {"1 2 -1", "1 2 1 x", "1 2 1 0 0 0"}) {
        vtMessages.clear();
        std::istringstream in(bad);
        VaTMesh x;
        x.read(in);
        EXPECT_TRUE(vtMessages.topIsError()) << bad;
    }
}

TEST_F(ElementTest, BoneTubePoints)
{
    VtArray<VtPoint> out;
    // Both ends lie at one point, yet the tube keeps an extent: radius 2 yields two rings of four
    // points, each 3 from the z axis, at z -3 and 3. The first ring fills out[0] to out[3], the
    // second the rest.
    VaBoneTubePoints(out, VtPoint(0, 0, 0), VtPoint(0, 0, 0), 4, 2.0f);
    ASSERT_EQ(out.count(), 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::hypot(out[i].x, out[i].y), 3.0f, 1e-5);
        EXPECT_FLOAT_EQ(out[i].z, -3.0f);
        EXPECT_FLOAT_EQ(out[4 + i].z, 3.0f);
    }
    float b[6];
    VaBone bone;
    bone.second.set(0, 0, 10);
    // For a bone with length the z bounds, b[4] and b[5], are exactly its ends, 0 and 10, with
    // nothing added beyond them.
    VaBoneBounds(bone, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], 1.0f, 8);
    EXPECT_FLOAT_EQ(b[4], 0.0f);
    EXPECT_FLOAT_EQ(b[5], 10.0f);
    EXPECT_LE(b[1], 1.0f);
}

TEST_F(ElementTest, RemoveRepeatedVertices)
{
    // Three vertices sit at the origin and one at x = 1, so 4 become 2. The coordinates must
    // shrink in step: the 9 moves from index 3 to index 1.
    VtDArray<VaVertex> v(4);
    v[3].x = 1;
    VtDArray<VaTextureCoords> c(4);
    c[3].s = 9;
    EXPECT_TRUE(VaRemoveRepeatedVertices(v, &c));
    ASSERT_EQ(v.count(), 2);
    EXPECT_FLOAT_EQ(c[1].s, 9.0f);
    // With no neighbours alike the result is false, meaning nothing was removed; a null second
    // argument stands for no texture coordinates.
    VtDArray<VaVertex> w(3);
    w[1].x = 1;
    w[2].y = 1;
    EXPECT_FALSE(VaRemoveRepeatedVertices(w, nullptr));
    // A lone vertex counts as repeated and is removed, so callers must be ready for an empty
    // array.
    VtDArray<VaVertex> one(1);
    EXPECT_TRUE(VaRemoveRepeatedVertices(one, nullptr));
    EXPECT_EQ(one.count(), 0);
}

TEST_F(ElementTest, FlexiblePolygonRecord)
{
    VaFlexiblePolygon p;
    p.bodyId = 2;
    p.materialId = 5;
    p.otherBodyId = 3;
    p.vertices().setLength(3);
    p.vertices()[1].x = 1;
    p.vertices()[2].set(1, 1, 0);
    p.vertices()[2].mode = 4;
    const std::string text = "f   2   5   3   3\n 0\n0.000000   0.000000   0.000000   -1\n 0\n1.000000   0.000000   "
                             "0.000000   -1\n 4\n1.000000   1.000000   0.000000   -1\n";
    EXPECT_EQ(writeText(p), text);
    VaFlexiblePolygon q;
    std::istringstream in(text.substr(1));
    q.read(in);
    EXPECT_TRUE(VaFlexiblePolygonEqual(p, q));
    // Declared first and assigned after, so that assignment is exercised and not the copy
    // constructor.
    VaFlexiblePolygon copy;
    copy = q;
    EXPECT_TRUE(VaFlexiblePolygonEqual(copy, q));
    // These rows fix the field order that the two equal 3s above hide: the vertex count is third
    // and the other body id fourth. So -1 is rejected as a count, and "2 5 1" lacks the other
    // body. A bad mode reports twice, for the mode and then for its vertex.
    struct Case {
        const char* text;
        const char* messages;
    } bad[] = {
        {"2 5 -1 3", "E:Unable to read number of vertices."},
        {"2 5 1", "E:Unable to read other body id."},
        {"2 5 1 3 x", "E:Unable to read mode.|E:Unable to read flexible vertex."},
    };
    for (const Case& c : bad) {
        vtMessages.clear();
        std::istringstream b(c.text);
        VaFlexiblePolygon f;
        f.read(b);
        EXPECT_EQ(texts(), c.messages) << c.text;
    }
}

TEST_F(ElementTest, FlexiblePolygonNormal)
{
    // The corners run counterclockwise in the xy plane seen from +z, so the normal points to +z.
    VaFlexiblePolygon p;
    p.vertices().setLength(4);
    p.vertices()[1].set(1, 0, 0);
    p.vertices()[2].set(1, 1, 0);
    p.vertices()[3].set(0, 1, 0);
    VtPoint n = p.normal();
    EXPECT_FLOAT_EQ(n.z, 1.0f);
    // Three coinciding vertices span no area; the normal must come out as zero, not as NaN from
    // dividing by its length.
    VaFlexiblePolygon flat;
    flat.vertices().setLength(3);
    EXPECT_FLOAT_EQ(flat.normal().length(), 0.0f);
}

TEST_F(ElementTest, LineReverseClearAndCopy)
{
    VtDArray<VaVertex> v(5);
    for (int i = 0; i < 5; ++i) v[i].x = float(i);
    // The effect goes on the first vertex and must travel with it: after the reversal it is found
    // at index 4, while index 2, the middle, keeps its x.
    v[0].addEffect(new VaVertexFlex2Effect(1, 3));
    VaLine l;
    l.setVertices(v);
    EXPECT_EQ(l.numVertices, 5);
    l.reverse();
    EXPECT_FLOAT_EQ(l.vertices()[0].x, 4.0f);
    EXPECT_FLOAT_EQ(l.vertices()[2].x, 2.0f);
    EXPECT_EQ(l.vertices()[4].effects.count(), 1);
    // Set to the same 3 as the effect's body, so that one change has to reach both the line and
    // the effects on its vertices.
    l.bodyId = 3;
    l.changeBodyId(3, 8);
    EXPECT_EQ(l.bodyId, 8);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(l.vertices()[4].effects[0])->bodyId, 8);
    VaLine copy(l);
    EXPECT_TRUE(VaLineEqual(copy, l));
    l.clear();
    EXPECT_EQ(l.numVertices, 0);
    EXPECT_EQ(l.vertices().count(), 0);
}

TEST_F(ElementTest, LightingModelRecord)
{
    VaLightingModel empty;
    // An empty model still writes the 0 that ends the attribute list.
    EXPECT_EQ(writeText(empty), "G   0   0\n0\n");
    VaLightingModel lm;
    lm.id = 2;
    lm.on = true;
    // Four attributes are added, but the diffuse one appears neither in the record nor in the
    // copy, which is why three are expected below.
    lm.addAttribute(VaLightDiffuseAttr(1, 1, 1));
    lm.addAttribute(VaLightAmbientAttr(0.25f, 0.5f, 0.75f));
    lm.addAttribute(VaLightAttenuationAttr(1, 0.5f, 0.25f));
    lm.addAttribute(VaLightLocalViewerAttr(1));
    const std::string text = "G   2   1\n2   0.250000   0.500000   0.750000\n202   1.000000   0.500000\n201   1.000000\n0\n";
    EXPECT_EQ(writeText(lm), text);
    VaLightingModel back;
    std::istringstream in(text.substr(1));
    back.read(in);
    ASSERT_EQ(back.attributes.count(), 3);
    // The record holds only two attenuation factors, so the third, 0.25 before writing, reads back
    // as 0.
    EXPECT_FLOAT_EQ(static_cast<VaLightAttenuationAttr*>(*back.attributes[1])->factors[2], 0.0f);
    VaLightingModel copy(lm);
    EXPECT_EQ(copy.attributes.count(), 3);
    EXPECT_EQ(copy.ambient()->kind, VaLightAmbientKind);
    vtMessages.clear();
    // After the id and the on flag comes attribute type 7, and the error has to name that number.
    std::istringstream bad("1 1 7 0");
    VaLightingModel x;
    x.read(bad);
    EXPECT_EQ(texts(), "E:Unknown lighting model attribute type 7.");
}

} // namespace
