// :asf-scale records on drawable models built from an ASF skeleton: the
// bodies re-posed by the records' scalings, the scaling dropped again, and
// records read back from the top-level bodies' uniform scales.
#include "acclaim/VaASFModel.h"
#include "support/AcclaimTestSupport.h"
#include "drawable/VagModel.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaScaling.h"

#include <string>
#include <vector>

using namespace acclaim_test;

namespace {

// Root r at (0, 0, 0) with the chain a, b, c (each one unit along y) and a
// second branch d (one unit along x).
const char* const kChain =
    ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:root\n name r\n axis xyz\n order tx\n"
    ":bonedata\n begin\n name a\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
    " begin\n name b\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
    " begin\n name c\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
    " begin\n name d\n direction 1 0 0\n length 1\n axis 0 0 0 xyz\n end\n"
    ":hierarchy\n begin\n r a d\n a b\n b c\n end\n";

// Three roots, each with one bone.
const char* const kThreeRoots =
    ":version 2.1\n:units\n mass kg\n length in\n angle deg\n"
    ":root\n name p\n axis xyz\n order tx\n:root\n name q\n axis xyz\n order tx\n"
    ":root\n name s\n axis xyz\n order tx\n"
    ":bonedata\n begin\n name pb\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
    " begin\n name qb\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
    " begin\n name sb\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
    ":hierarchy\n begin\n p pb\n q qb\n s sb\n end\n";

class ASFDrawableScalesTest : public MessageTest {
protected:
    // The skeleton as a model, optionally with a "stray_element_body" below
    // the reference body, then as a drawable model.
    void build(const char* text, bool addStray = false)
    {
        readAsf(asf, text);
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        VaModel model;
        VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, false);
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        if (addStray) model.addBody(model.maxBodyId() + 1, 0, "stray_element_body", VtCoordSystem(1.0f));
        drawable.loadFromModel(model);
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    }

    const VagBody& body(const char* name) const
    {
        const VagBody* b = drawable.bodyByName(name);
        EXPECT_NE(b, nullptr) << name;
        return b ? *b : *drawable.body(0);
    }

    // The body's rest transform composed with its parents' up to the root.
    static VtCoordSystem world(const VagBody& b)
    {
        VtCoordSystem w = b.restTransform;
        for (const VagBody* p = b.parentBody; p && p->id() != 0; p = p->parentBody)
            VtCoordSystemMultiply(w, w, p->restTransform);
        return w;
    }

    // Where the bone of the named body ends, in world space.
    VtPoint boneEnd(const char* name) const
    {
        const VagBody& b = body(name);
        EXPECT_FALSE(b.bones.empty()) << name;
        if (b.bones.empty()) return VtPoint();
        VtPoint out;
        VtCoordSystemTransformPoint(out, b.bones.back()->second, world(b));
        return out;
    }

    static void expectNear(const VtPoint& got, const VtPoint& want, const std::string& what)
    {
        EXPECT_NEAR(got.x, want.x, 1e-4) << what;
        EXPECT_NEAR(got.y, want.y, 1e-4) << what;
        EXPECT_NEAR(got.z, want.z, 1e-4) << what;
    }

    // One record whose only group scales the named bone uniformly.
    static VtDArray<VaAMCASFScale> scaleBone(const char* bone, float factor, int compensate)
    {
        VaAMCASFScale::BoneScale group;
        group.name = bone;
        group.scaleCompensate = compensate;
        group.operations.append(new VaAMCASFScale::UniformFactor(factor));
        VaAMCASFScale record;
        record.groups.append(group);
        VtDArray<VaAMCASFScale> out;
        out.append(record);
        return out;
    }

    VaASF asf;
    VagModel drawable;
};

TEST_F(ASFDrawableScalesTest, ScalingABoneReposesItAndItsDescendants)
{
    build(kChain);
    expectNear(boneEnd("c"), VtPoint(0, 3, 0), "c before");

    struct Case {
        int compensate;  // on b's group
        VtPoint bEnd, cOrigin, cEnd;
    } cases[] = {
        // b doubled: its end at 1 + 2; c starts there and, doubled too, ends at 5.
        {0, VtPoint(0, 3, 0), VtPoint(0, 3, 0), VtPoint(0, 5, 0)},
        // Compensated at b: c starts where the doubled b ends but keeps its length.
        {2, VtPoint(0, 3, 0), VtPoint(0, 3, 0), VtPoint(0, 4, 0)},
    };
    for (const Case& k : cases) {
        const std::string what = "compensate " + std::to_string(k.compensate);
        EXPECT_TRUE(VaApplyASFScalesToModel(drawable, scaleBone("b", 2.0f, k.compensate), asf)) << what;
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        ASSERT_NE(drawable.undoScaling, nullptr);
        expectNear(boneEnd("a"), VtPoint(0, 1, 0), what + ": a, the parent, keeps its size");
        expectNear(boneEnd("d"), VtPoint(1, 0, 0), what + ": d, another branch, keeps its size");
        expectNear(boneEnd("b"), k.bEnd, what + ": b");
        expectNear(VtCoordSystemTranslation(world(body("c"))), k.cOrigin, what + ": c's origin");
        expectNear(boneEnd("c"), k.cEnd, what + ": c");
    }

    // No records: the scaling is dropped and the skeleton is as built.
    EXPECT_TRUE(VaApplyASFScalesToModel(drawable, VtDArray<VaAMCASFScale>(), asf));
    EXPECT_EQ(drawable.undoScaling, nullptr);
    expectNear(boneEnd("b"), VtPoint(0, 2, 0), "b restored");
    expectNear(boneEnd("c"), VtPoint(0, 3, 0), "c restored");
    // Nothing held and nothing to set: nothing happens.
    EXPECT_FALSE(VaApplyASFScalesToModel(drawable, VtDArray<VaAMCASFScale>(), asf));
    EXPECT_EQ(drawable.undoScaling, nullptr);
    expectNear(boneEnd("c"), VtPoint(0, 3, 0), "c unchanged");
    EXPECT_FALSE(VtGlobalErrorPending()) << joined();
}

TEST_F(ASFDrawableScalesTest, ChildCompensatingItsParentKeepsTheIncomingScale)
{
    build(kChain);
    // a tripled, b doubled but compensating its parent: b takes a's incoming
    // (unit) scale and then its own 2; c follows b.
    VtDArray<VaAMCASFScale> scales = scaleBone("a", 3.0f, 0);
    VaAMCASFScale::BoneScale group;
    group.name = "b";
    group.scaleCompensate = 1;  // parent
    group.operations.append(new VaAMCASFScale::UniformFactor(2.0f));
    scales[0].groups.append(group);
    EXPECT_TRUE(VaApplyASFScalesToModel(drawable, scales, asf));
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    expectNear(boneEnd("a"), VtPoint(0, 3, 0), "a");
    expectNear(VtCoordSystemTranslation(world(body("b"))), VtPoint(0, 3, 0), "b's origin moves with a");
    expectNear(boneEnd("b"), VtPoint(0, 5, 0), "b");
    expectNear(boneEnd("c"), VtPoint(0, 7, 0), "c");
}

TEST_F(ASFDrawableScalesTest, RecordsFromTheTopLevelScales)
{
    build(kThreeRoots, true);
    struct Case {
        std::vector<VagNamedScale> set;
        std::vector<std::pair<const char*, float>> want;  // null name: the global record
    } cases[] = {
        {{}, {{nullptr, 1.0f}}},
        // Every skeleton root at 1.5; the stray body keeps 1 and is skipped.
        {{{VtStr(), 1.5f}}, {{nullptr, 1.5f}}},
        {{{VtStr("q"), 2.0f}}, {{"p", 1.0f}, {"q", 2.0f}, {"s", 1.0f}}},
    };
    for (const Case& k : cases) {
        drawable.applyTopLevelScales(k.set);
        VtDArray<VaAMCASFScale> out;
        VaASFScalesFromModel(out, drawable);
        ASSERT_EQ(out.count(), int(k.want.size()));
        for (int i = 0; i < out.count(); ++i) {
            const char* name = k.want[size_t(i)].first;
            if (name) EXPECT_EQ(out[i].name, VtStr(name)) << i;
            else EXPECT_TRUE(out[i].name.isNull()) << i;
            EXPECT_FLOAT_EQ(out[i].factor, k.want[size_t(i)].second) << i;
            EXPECT_EQ(out[i].groups.count(), 0) << i;
        }
    }
}

TEST_F(ASFDrawableScalesTest, NoTopLevelBodiesGiveNoRecords)
{
    VagModel empty;
    VtDArray<VaAMCASFScale> out;
    VaASFScalesFromModel(out, empty);
    EXPECT_EQ(out.count(), 0);
    empty.initDefaults();
    VaASFScalesFromModel(out, empty);
    EXPECT_EQ(out.count(), 0);
}

} // namespace
