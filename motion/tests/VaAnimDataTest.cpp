// Animation data in memory: defaults, the modified state and its client
// notifications, keyword entries and their checks, copying and comparison.
#include "motion/VaAnimData.h"

#include "motion/tests/support/MotionTestText.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using motion_test::messages;

// Writes down one letter for each notification in the order of arrival, so that a whole call
// sequence can be compared as a short string.
class Recorder : public VaAnimData::Client {
public:
    std::string calls;
    void animDataDeleted(VaAnimData*) override { calls += "D"; }
    void animDataModified(VaAnimData*) override { calls += "M"; }
    void animDataUnmodified(VaAnimData*) override { calls += "U"; }
    void animDataChanged(VaAnimData*) override { calls += "C"; }
};

class AnimDataTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// Output arguments start with values other than the defaults, so a call that leaves them untouched
// is noticed: the point starts at 9 and the invalid flag at true.
TEST_F(AnimDataTest, DefaultAnimation)
{
    VaAnimData a;
    EXPECT_TRUE(a.isEmpty());
    // The count includes the animation itself, so it is 1 with no sub-animations.
    EXPECT_EQ(a.animationCount(), 1);
    EXPECT_TRUE(a.hasDefaultTimecodeStreams());
    EXPECT_FALSE(a.isModified());
    EXPECT_EQ(a.motionSource(), 0);
    VtPoint p(9, 9, 9);
    a.translation(p);
    EXPECT_EQ(p.x, 0.0f);
    a.scale(p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 1.0f);
    bool invalid = true;
    EXPECT_EQ(a.frameRateOverride(&invalid), 1.0f);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(a.frameOffset(), 0);
    EXPECT_TRUE(a.name().isNull());
    EXPECT_EQ(a.linearUnits, vaInches);
    EXPECT_EQ(a.audioTimecodeRate, 3);
    EXPECT_FALSE(vtMessages.hasMessages());
}

// Call sequences and the notifications each client gets.
TEST_F(AnimDataTest, NotificationsFollowTheModifiedState)
{
    // M and U come only when the state really changes, while C follows each accepted call that
    // marks or clears. Marking twice thus gives M C and then C alone. In the audio case the flag
    // already counts as modified, so marking gives just C and clearing gives U C. A refused value,
    // an unchanged one or the removal of an absent entry tells nobody.
    struct Case {
        const char* name;
        void (*run)(VaAnimData&);
        const char* expected;
    } cases[] = {
        {"mark twice", [](VaAnimData& a) { a.setModified(true); a.setModified(true); }, "MCC"},
        {"clear unmodified", [](VaAnimData& a) { a.setModified(false); }, ""},
        {"mark then clear", [](VaAnimData& a) { a.setModified(true); a.setModified(false); }, "MCUC"},
        {"audio flag", [](VaAnimData& a) { a.audioModified = true; a.setModified(true); a.setModified(false); },
         "CUC"},
        {"same model path", [](VaAnimData& a) { a.setModelFile("m.mdl"); a.setModelFile("m.mdl"); }, "MC"},
        {"parent body", [](VaAnimData& a) { a.setParentBody("root"); a.setParentBody("root"); }, "MC"},
        {"refused scale", [](VaAnimData& a) { a.setValue("SCALE", "1 0 1"); }, ""},
        {"frame offset zero", [](VaAnimData& a) { a.setFrameOffset(0); }, ""},
        {"entry unchanged", [](VaAnimData& a) { a.setValue("NAME", "x"); a.setValue("NAME", "x"); }, "MC"},
        {"sub-animation", [](VaAnimData& a) { a.addSubAnimation(); a.removeEntry("NAME"); }, ""},
    };
    for (const Case& c : cases) {
        VaAnimData a;
        // Two clients are registered to show that each of them gets the full sequence.
        Recorder r1, r2;
        a.addClient(&r1);
        a.addClient(&r2);
        c.run(a);
        EXPECT_EQ(r1.calls, c.expected) << c.name;
        EXPECT_EQ(r2.calls, c.expected) << c.name;
        // The recorders are declared after the animation and so are destroyed before it. If they
        // stayed registered, its destructor would call animDataDeleted on objects that no longer
        // exist.
        a.removeClient(&r1);
        a.removeClient(&r2);
        vtMessages.clear();
    }
}

TEST_F(AnimDataTest, DestructionTellsClientsAndCopyTellsTarget)
{
    Recorder r;
    {
        // The inner scope ends the animation while the recorder still lives, so here the client
        // may stay registered and receives the D.
        VaAnimData a;
        a.addClient(&r);
        EXPECT_TRUE(a.hasClient(&r));
    }
    EXPECT_EQ(r.calls, "D");

    VaAnimData source;
    source.setName("x");
    VaAnimData target;
    Recorder t;
    target.addClient(&t);
    // The copy counts as a change of the target, which is marked and notifies its own clients.
    source.copyFieldsTo(target);
    EXPECT_TRUE(target.modified);
    EXPECT_EQ(t.calls, "MC");
    target.removeClient(&t);
}

TEST_F(AnimDataTest, PointEntriesAreCheckedAndFormatted)
{
    VaAnimData a;
    a.setTranslation(VtPoint(1, 2.5f, -3));
    EXPECT_STREQ(a.findEntry("TRANSLATION")->value.c_str(), "1 2.5 -3");
    // A point equal to the default is not stored: zero removes TRANSLATION, and all ones remove
    // SCALE below.
    a.setTranslation(VtPoint(0, 0, 0));
    EXPECT_FALSE(a.hasEntry("TRANSLATION"));
    a.setScale(VtPoint(2, 2, 2));
    a.setScale(VtPoint(1, 1, 1));
    EXPECT_FALSE(a.hasEntry("SCALE"));

    a.setValue("SCALE", "1 0 1");
    EXPECT_EQ(messages(), std::vector<std::string>{"Animation SCALE components must be greater than zero."});
    EXPECT_FALSE(a.hasEntry("SCALE"));
    vtMessages.clear();

    // A surplus component gives just the message about the whole value. A missing one, as in "1 2"
    // below, first gives two messages about the Z component.
    a.setValue("TRANSLATION", "1 2 3 4");
    EXPECT_EQ(messages(), std::vector<std::string>{"Invalid value \"1 2 3 4\" for TRANSLATION."});
    vtMessages.clear();

    a.setValue("TRANSLATION", "1 2");
    std::vector<std::string> expected{"No value given.", "Invalid Z component",
                                      "Invalid value \"1 2\" for TRANSLATION."};
    EXPECT_EQ(messages(), expected);
    vtMessages.clear();

    // The refused point still marks the animation when its value differed.
    a.setModified(false);
    a.setScale(VtPoint(1, 0, 1));
    EXPECT_TRUE(a.modified);
    EXPECT_FALSE(a.hasEntry("SCALE"));
    vtMessages.clear();

    // A null value is the empty one: it removes the entry.
    a.setValue("NAME", "hero");
    // Removal needs an entry to act on, which the line before supplies.
    a.setValue("NAME", VtStr());
    EXPECT_FALSE(a.hasEntry("NAME"));
}

TEST_F(AnimDataTest, EntriesOffsetsAndOverrides)
{
    VaAnimData a;
    a.setValue("LIGHT.TYPE", "POINT");
    // Setting LIGHT.TYPE also creates the enclosing LIGHT entry, which can be found by its own
    // name.
    ASSERT_NE(a.findEntry("LIGHT"), nullptr);
    EXPECT_STREQ(a.findEntry("LIGHT.TYPE")->value.c_str(), "POINT");

    a.setFrameOffset(12);
    EXPECT_EQ(a.frameOffset(), 12);
    // Cleared so that the mark checked below can come only from setFrameOffset. Zero removes the
    // stored 12 and so is a change; without an entry, zero changes nothing.
    a.setModified(false);
    a.setFrameOffset(0);
    EXPECT_FALSE(a.hasEntry("FRAME_OFFSET"));
    EXPECT_TRUE(a.modified);
    // setValue stores this text unchecked, and the fallback to 0 happens when the offset is read.
    a.setValue("FRAME_OFFSET", "twelve");
    EXPECT_EQ(a.frameOffset(), 0);

    a.setFrameRateOverride(30);
    // The rate is stored with six decimals, unlike the components of a point, which are written as
    // briefly as "2.5".
    EXPECT_STREQ(a.findEntry("FRAME_RATE_OVERRIDE")->value.c_str(), "30.000000");
    a.setValue("FRAME_RATE_OVERRIDE", "fast");
    // Starts as false so that the call has to set it. An unreadable override gives the rate 1
    // together with this flag, which is what tells it apart from a real 1.
    bool invalid = false;
    EXPECT_EQ(a.frameRateOverride(&invalid), 1.0f);
    EXPECT_TRUE(invalid);
    a.clearFrameRateOverride();
    EXPECT_FALSE(a.hasFrameRateOverride());
}

TEST_F(AnimDataTest, StreamsClearAndSkinFactor)
{
    VaAnimData a;
    VtDArray<VtTimecodeStream> streams;
    // An empty list counts as no change from the default streams, so the animation stays unmarked.
    a.setTimecodeStreams(streams);
    EXPECT_FALSE(a.modified);
    VtTimecodeStream master = VtTimecodeStream::defaultMaster();
    // Changing the rate makes the stream differ from the default master, so the list is kept and
    // marks the animation.
    master.framesPerSecond = 24;
    streams.append(master);
    a.setTimecodeStreams(streams);
    EXPECT_TRUE(a.modified);
    ASSERT_EQ(a.timecodeStreams.count(), 1);
    EXPECT_EQ(a.timecodeStreams[0].framesPerSecond, 24.0f);

    a.source = vaMotionSourceAsf;
    a.enabledSkinsSet = true;
    a.enabledSkins.append(2);
    a.additionalSkins.append(VaASFSkin());
    // Clearing resets the timecode streams but keeps the motion source, the enabled skins and the
    // additional skins.
    a.clear();
    EXPECT_EQ(a.source, vaMotionSourceAsf);
    EXPECT_EQ(a.enabledSkins.count(), 1);
    EXPECT_EQ(a.additionalSkins.count(), 1);
    EXPECT_TRUE(a.hasDefaultTimecodeStreams());

    // The factor converts to inches: 1 / 2.54 is 0.39370078. For skeleton units it is one divided
    // by the second argument, 1 / 4 = 0.25, and a zero there gives 1 in place of a division by
    // zero.
    EXPECT_FLOAT_EQ(VaSkinUnitsFactor(vaCentimeters, 1.0f), 0.39370078f);
    EXPECT_EQ(VaSkinUnitsFactor(vaSkeletonUnits, 4.0f), 0.25f);
    EXPECT_EQ(VaSkinUnitsFactor(vaSkeletonUnits, 0.0f), 1.0f);  // guarded
}

TEST_F(AnimDataTest, CopiesAreIndependentAndEqual)
{
    // Allocated with new so that it can be deleted before the copy is read. A copy that shared its
    // sub-animations would then point at destroyed objects.
    VaAnimData* a = new VaAnimData;
    a->setModelFile("m.mdl");
    a->addSubAnimation()->setName("one");
    a->addSubAnimation()->setName("two");
    VaAnimData copy(*a);
    EXPECT_EQ(copy.animationCount(), 3);
    EXPECT_TRUE(copy.equals(*a, true, true, true, true, true));
    EXPECT_NE(copy.subAnimation(0), a->subAnimation(0));
    delete a;
    EXPECT_STREQ(copy.subAnimation(1)->name().c_str(), "two");

    // With every switch off the files still count; the entries do not.
    VaAnimData other;
    other.copyFrom(copy);
    other.setName("renamed");
    // Clears the mark left by setName, so that the name is the one difference put to equals.
    other.setModified(false);
    EXPECT_TRUE(other.equals(copy, false, false, false, false, false));
    other.setMappingFile("x.dof");
    EXPECT_FALSE(other.equals(copy, false, false, false, false, false));
}

}  // namespace
