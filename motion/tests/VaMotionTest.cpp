// Motions: lookups, insertion, removal and renumbering, tags and rates.
#include "motion/VaMotion.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagValueList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Empties the shared message stack around each test, so a check of the top message sees only what
// that test caused.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// A motion of one variable whose value records the frame's original id.
VaMotion motionWithIds(std::initializer_list<int> ids)
{
    // The default motion has no variables; the first frame added sets their number to 1. Value 1
    // keeps the starting id, so after renumbering ids() shows the new number and origins() which
    // frame it was.
    VaMotion m;
    for (int id : ids) {
        VaFrame f(id, 1);
        f.setValue(1, float(id));
        m.addFrame(f);
    }
    return m;
}

std::vector<int> ids(const VaMotion& m)
{
    std::vector<int> out;
    for (int i = 0; i < m.numFrames(); ++i) out.push_back(m.frameAt(i)->id());
    return out;
}

std::vector<int> origins(const VaMotion& m)
{
    std::vector<int> out;
    for (int i = 0; i < m.numFrames(); ++i) out.push_back(int(m.frameAt(i)->value(1)));
    return out;
}

VtDArray<int> list(std::initializer_list<int> values)
{
    VtDArray<int> out;
    for (int v : values) out.add(v);
    return out;
}

TEST_F(MotionTest, ConstructionAndCopies)
{
    // The arguments are variables, then frames: 3 values in each of 4 frames.
    VaMotion sized(3, 4);
    EXPECT_EQ(3, sized.numVariables());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids(sized));
    EXPECT_EQ(3, sized.frameAt(3)->numVariables());
    EXPECT_EQ(vaMotionTextForm, sized.fileForm());

    // The number of variables is kept even when there are no frames yet.
    VaMotion camera(13, 0);
    EXPECT_TRUE(camera.isEmpty());
    EXPECT_EQ(13, camera.numVariables());

    VaAnalyzedFrame af;
    af.id = 9;
    af.entries.add(VaAnalyzedEntry(1.5f));
    af.entries.add(VaAnalyzedEntry(2.5f));
    // Entries count from 0 and variables from 1, so the second entry becomes variable 2.
    VaMotion analysed(af);
    EXPECT_EQ(2, analysed.numVariables());
    EXPECT_EQ(2.5f, analysed.findFrame(9)->value(2));

    VaMotion copy(sized);
    copy.frameAt(0)->setValue(1, 5);
    EXPECT_EQ(0.0f, sized.frameAt(0)->value(1)) << "deep copy";
    copy = copy;
    EXPECT_EQ(4, copy.numFrames());
    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
    // clear() forgets the number of variables along with the frames, unlike a motion built with 13
    // variables and no frames.
    EXPECT_EQ(0, copy.numVariables());
    // 4 bytes for each of 3 values plus 28 make 40 a frame; the line below is the same 40 for 4
    // frames, 160.
    EXPECT_EQ(4 * 3 + 28, sized.estimatedFrameSize());
    EXPECT_EQ((3 + 7) * 4 * 4, sized.estimatedSize());
}

TEST_F(MotionTest, LookupTable)
{
    VaMotion m = motionWithIds({10, 20, 30});
    struct Case {
        const char* what;
        int got;
        int want;
    };
    // Steps count existing frames, not ids: from 5 by 2 passes 10 and arrives at 20. Running off
    // either end gives -1. A step of 0 returns the id as given, even 17, which has no frame. A
    // lower bound past the last id is the frame count, 3.
    const Case cases[] = {
        {"next 15", m.nextFrameId(15, 1), 20},
        {"next 20", m.nextFrameId(20, 1), 30},
        {"next 30", m.nextFrameId(30, 1), -1},
        {"next 5 by 2", m.nextFrameId(5, 2), 20},
        {"next 35", m.nextFrameId(35, 1), -1},
        {"previous 15", m.previousFrameId(15, 1), 10},
        {"previous 10", m.previousFrameId(10, 1), -1},
        {"previous 30 by 2", m.previousFrameId(30, 2), 10},
        {"step 0", m.stepFrameId(17, 0), 17},
        {"step back 0", m.stepBackFrameId(17, 0), 17},
        {"lower bound 20", m.lowerBoundIndex(20), 1},
        {"lower bound 31", m.lowerBoundIndex(31), 3},
        {"count 10..25", m.countFramesInRange(10, 25), 2},
        {"count 25..10", m.countFramesInRange(25, 10), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
    EXPECT_EQ(nullptr, m.findFrame(15));
    EXPECT_EQ(20, m.findFrame(20)->id());

    VaMotion two = motionWithIds({10, 20});
    // The direction matters only on a tie: 15 is 5 away from both, and 1 picks the lower id while
    // 0 picks the higher. 12 and 19 have one nearest frame whatever the direction.
    EXPECT_EQ(10, two.nearestFrameId(15, 1));
    EXPECT_EQ(20, two.nearestFrameId(15, 0));
    EXPECT_EQ(10, two.nearestFrameId(12, 0));
    EXPECT_EQ(20, two.nearestFrameId(19, 1));
    EXPECT_EQ(20, two.nearestFrameId(99, 1));
    EXPECT_EQ(-1, VaMotion().nearestFrameId(5, 1));
    // Any direction other than 0 or 1 ends the process, so this is checked in a child process.
    EXPECT_DEATH(two.nearestFrameId(15, 2), "Invalid search direction.");
}

TEST_F(MotionTest, ContiguousAndMissingIds)
{
    VaMotion m = motionWithIds({1, 2, 3, 5, 6, 9});
    EXPECT_EQ(3, m.lastContiguousFrameId(1));
    EXPECT_EQ(6, m.lastContiguousFrameId(5));
    EXPECT_EQ(-1, m.lastContiguousFrameId(4));
    EXPECT_EQ(4, m.nextFreeFrameId(1));
    EXPECT_EQ(4, m.nextFreeFrameId(3));
    // The search begins after the given id: 4 itself is free, but 5 and 6 are taken, so the answer
    // is 7.
    EXPECT_EQ(7, m.nextFreeFrameId(4));
    EXPECT_EQ(10, m.nextFreeFrameId(9));
    VtDArray<int> missing;
    m.missingFrameIds(missing, 2, 9);
    EXPECT_EQ((std::vector<int>{4, 7, 8}), std::vector<int>(missing.begin(), missing.end()));
    VtDArray<int> none;
    // Neither call adds anything: the first range runs backwards, and the second starts at 4,
    // which has no frame, although 7 and 8 are missing further on.
    m.missingFrameIds(none, 9, 2);
    m.missingFrameIds(none, 4, 9);
    EXPECT_EQ(0, none.count());
}

TEST_F(MotionTest, InsertionPlacesDuplicatesAfter)
{
    VaMotion m = motionWithIds({1, 2, 3});
    VaFrame dup(2, 1);
    dup.setValue(1, 99);
    // addFrame keeps equal ids side by side, with the newcomer behind the one already there, so
    // index 2 holds the 99.
    m.addFrame(dup);
    EXPECT_EQ((std::vector<int>{1, 2, 2, 3}), ids(m));
    EXPECT_EQ(99.0f, m.frameAt(2)->value(1));

    VaFrame early(0, 1);
    m.addFrame(early);
    EXPECT_EQ(0, m.frameAt(0)->id());

    VaFrame replacement(3, 1);
    replacement.setValue(1, 7);
    EXPECT_NE(nullptr, m.replaceFrame(replacement));
    EXPECT_EQ(7.0f, m.findFrame(3)->value(1));
    // replaceFrame needs a frame with the same id and returns null when there is none.
    EXPECT_EQ(nullptr, m.replaceFrame(VaFrame(42, 1)));

    // The first frame into an empty motion sets the number of variables.
    VaMotion fresh;
    fresh.appendFrame(VaFrame(5, 4));
    EXPECT_EQ(4, fresh.numVariables());
}

TEST_F(MotionTest, AnalysedFrames)
{
    VaMotion m;
    VaAnalyzedFrame af;
    af.id = 4;
    af.entries.add(VaAnalyzedEntry(1));
    af.entries.add(VaAnalyzedEntry(2));
    m.addAnalyzedFrame(af);
    af.id = 2;
    m.addAnalyzedFrame(af);
    af.entries[0].value = 8;
    // Id 2 exists by now, so its frame is replaced and not doubled, unlike with addFrame.
    m.addAnalyzedFrame(af);
    EXPECT_EQ((std::vector<int>{2, 4}), ids(m));
    EXPECT_EQ(8.0f, m.findFrame(2)->value(1));
    // A third entry no longer fits the two variables of the motion: the frame is refused with an
    // error and the motion stays as it was.
    af.entries.add(VaAnalyzedEntry(3));
    m.addAnalyzedFrame(af);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ("The shipped analyzed frame's number of system variables (3) does not match the current "
                 "motion's number of system variables (2).",
                 vtMessages.top()->text().c_str());
    EXPECT_EQ(2, m.numFrames());
}

TEST_F(MotionTest, AppendCopyAndMerge)
{
    VaMotion a = motionWithIds({1, 2});
    VaMotion b = motionWithIds({5, 7});
    // The result is the id given to the first appended frame, one past the last. The others move
    // by the same offset, 5 to 3 and 7 to 5, so gaps survive. An empty motion starts at 1.
    EXPECT_EQ(3, a.appendMotion(b));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 5}), ids(a));
    EXPECT_EQ(1, VaMotion().appendMotion(b));

    VaMotion target = motionWithIds({100});
    // The target's old content goes: frame 100 is not kept. Id 4 of the range has no frame and is
    // passed over.
    a.copyFrameRange(target, 2, 4);
    EXPECT_EQ((std::vector<int>{2, 3}), ids(target));
    a.copyFrameRange(a, 2, 3);
    EXPECT_EQ((std::vector<int>{2, 3}), ids(a)) << "copying a range into the motion itself";

    VaMotion into = motionWithIds({3, 9});
    VaMotion source = motionWithIds({1, 3, 5, 9});
    source.frameAt(1)->setValue(1, 33);
    // Unlike copyFrameRange this keeps the target's frames: 3 is replaced, 5 is added, and 9 lies
    // outside the range and stays.
    source.copyFramesInto(2, 5, into);
    EXPECT_EQ((std::vector<int>{3, 5, 9}), ids(into));
    EXPECT_EQ(33.0f, into.findFrame(3)->value(1));

    VaMotion left = motionWithIds({1, 3});
    VaMotion right = motionWithIds({2, 3});
    right.frameAt(1)->setValue(1, 30);
    // The frames are moved, which empties the other motion. Equal ids are both kept, and here the
    // incoming frame goes in front, the opposite of addFrame.
    left.mergeFrames(right);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 3}), ids(left));
    EXPECT_EQ(30.0f, left.frameAt(2)->value(1)) << "the other's frame comes first";
    EXPECT_TRUE(right.isEmpty());
}

TEST_F(MotionTest, RemoveFramesCutsTheTimeline)
{
    VaMotion m = motionWithIds({1, 2, 3, 4, 5});
    // With true the later frames close up: 1, 3 and 5 remain and become 1, 2 and 3.
    EXPECT_EQ(2, m.removeFrames(list({2, 4}), true));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(m));
    EXPECT_EQ((std::vector<int>{1, 3, 5}), origins(m));

    VaMotion gap = motionWithIds({1, 3});
    // Id 2 has no frame, but its place on the timeline is cut all the same: the result is 1 and
    // frame 3 moves down to 2. With false, the absent id 8 below is not counted.
    EXPECT_EQ(1, gap.removeFrame(2, true));
    EXPECT_EQ((std::vector<int>{1, 2}), ids(gap));
    EXPECT_EQ((std::vector<int>{1, 3}), origins(gap));

    VaMotion keep = motionWithIds({1, 2, 3, 4, 5});
    EXPECT_EQ(1, keep.removeFrames(list({3, 8}), false));
    EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), ids(keep));
    EXPECT_EQ(0, keep.removeFrames(VtDArray<int>(), true));
    EXPECT_EQ(0, VaMotion().removeFrame(1, true));

    VaMotion crop = motionWithIds({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The bounds may come in either order. Frames 3 to 5 stay and are renumbered from 1.
    crop.cropToRange(5, 3, true);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(crop));
    EXPECT_EQ((std::vector<int>{3, 4, 5}), origins(crop));

    VaMotion even = motionWithIds({1, 2, 3, 4, 5, 6});
    even.removeEvenFrames(1, 5, false);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 6}), ids(even));
    VaMotion odd = motionWithIds({1, 2, 3, 4, 5, 6});
    // Odd and even go by the id, and only inside the range: 3 and 5 are removed, 1 lies outside
    // it. The rest then close up.
    odd.removeOddFrames(2, 6, true);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids(odd));
    EXPECT_EQ((std::vector<int>{1, 2, 4, 6}), origins(odd));

    VaMotion range = motionWithIds({1, 2, 3, 4, 5, 6, 7});
    // Bounds in reverse order with a step of 3 remove 1, 4 and 7.
    range.removeFrameRange(7, 1, 3, false);
    EXPECT_EQ((std::vector<int>{2, 3, 5, 6}), ids(range));
}

TEST_F(MotionTest, RenumberingAndReversing)
{
    VaMotion r = motionWithIds({2, 5});
    // Mirrors ids within the range, new id = 1 + 10 - old: 2 becomes 9 and 5 becomes 6. The frames
    // change places too, so ids still rise.
    r.reverseFrames(1, 10);
    EXPECT_EQ((std::vector<int>{6, 9}), ids(r));
    EXPECT_EQ((std::vector<int>{5, 2}), origins(r));
    VaMotion single = motionWithIds({4});
    single.reverseFrames(1, 10);
    EXPECT_EQ((std::vector<int>{7}), ids(single));

    VaMotion s = motionWithIds({1, 2, 3, 4});
    // Only the ids change and the frames stay where they are. The result 1, 12, 13, 4 is no longer
    // sorted, which the id lookups rely on.
    s.shiftFrameIds(2, 3, 10);
    EXPECT_EQ((std::vector<int>{1, 12, 13, 4}), ids(s)) << "the caller keeps the order";
    s.shiftFrameIds(3, 2, 10);
    EXPECT_EQ((std::vector<int>{1, 12, 13, 4}), ids(s));

    VaMotion p = motionWithIds({1, 2, 3, 4});
    // With true the new ids are handed out in turn: 2 takes 20, 3 takes 30, and 4 finds none left.
    p.renumberFrames(2, 4, list({20, 30}), true);
    EXPECT_EQ((std::vector<int>{1, 20, 30, 4}), ids(p)) << "stops at the end of the new ids";

    VaMotion o = motionWithIds({10, 12, 14});
    // With false the offset from the first id picks the entry: 10 uses index 0, 12 uses index 2.
    // The 0 at index 1 belongs to the absent id 11 and is not used.
    o.renumberFrames(10, 14, list({100, 0, 102}), false);
    EXPECT_EQ((std::vector<int>{100, 102, 14}), ids(o)) << "offset 4 lies past the array";

    VaMotion c = motionWithIds({1, 2, 3});
    // The frame is moved to its new place, so the order holds without help from the caller. An
    // absent id, as with 42 below, changes nothing.
    c.changeFrameId(1, 8);
    EXPECT_EQ((std::vector<int>{2, 3, 8}), ids(c));
    c.changeFrameId(42, 1);
    EXPECT_EQ(3, c.numFrames());
}

TEST_F(MotionTest, RateTagsAndEquality)
{
    VaMotion m = motionWithIds({1, 2});
    m.setFrameRate(25);
    EXPECT_EQ(VtStr("25.000000"), m.tag("FRAME_RATE"));
    float rate = 0;
    EXPECT_TRUE(m.frameRate(&rate));
    EXPECT_FLOAT_EQ(25, rate);
    // A rate of 0 takes the tag away, so asking for the rate fails afterwards.
    m.setFrameRate(0);
    EXPECT_EQ(VtStr(""), m.tag("FRAME_RATE"));
    EXPECT_FALSE(m.frameRate(&rate));

    m.setTag("FRAME_RATE", "0.0005");
    EXPECT_FALSE(m.frameRate(&rate));
    EXPECT_FLOAT_EQ(0.0005f, rate) << "the parsed number is given all the same";
    // The whole tag has to be a number; trailing text makes it invalid.
    m.setTag("FRAME_RATE", "25 fps");
    EXPECT_FALSE(m.frameRate(&rate));

    VaMotion a = motionWithIds({1, 2});
    VaMotion b = motionWithIds({1, 2});
    a.setFrameRate(25);
    EXPECT_FALSE(a == b);
    // The rates differ by 0.00005 and still count as equal, while a rate on one side only does
    // not. Other motion tags are not compared.
    b.setTag("FRAME_RATE", "25.00005");
    EXPECT_TRUE(a == b);
    b.setTag("OTHER", "ignored");
    a.setTimecodeRate(30);
    b.setTimecodeRate(30);
    EXPECT_TRUE(a == b);
    b.frameAt(1)->setValue(1, 3);
    EXPECT_FALSE(a == b);
}

TEST_F(MotionTest, FrameTagsAndVariables)
{
    VaMotion m = motionWithIds({1, 2});
    m.frameAt(0)->setTag("b", "1");
    m.frameAt(1)->setTag("a", "2");
    m.frameAt(1)->setTimecode(VtStr("cam"), 5, -1);
    // Named timecodes are stored as frame tags with the prefix $$tc_; true leaves them out. The
    // names come from all frames together, in sorted order.
    EXPECT_EQ((std::vector<VtStr>{"$$tc_cam", "a", "b"}), m.frameTagNames(false));
    EXPECT_EQ((std::vector<VtStr>{"a", "b"}), m.frameTagNames(true));
    m.removeFrameTag("b");
    // Removing the last tag of a frame also drops its tag list, leaving a null pointer.
    EXPECT_EQ(nullptr, m.frameAt(0)->tags);

    m.setNumVariables(3);
    EXPECT_EQ(3, m.frameAt(1)->numVariables());
    // Variable numbers in the list count from 1, and its length becomes the new number of
    // variables: just the old first one remains.
    m.reorderVariables(list({1}));
    EXPECT_EQ(1, m.numVariables());
    EXPECT_EQ(2.0f, m.frameAt(1)->value(1));
}

// A long motion's frames are freed on several threads, those with tags on
// the calling thread (their strings are shared with other frames'): every
// way a motion lets go of its frames frees each once, whatever places are
// empty and whatever frames share the tags.
TEST_F(MotionTest, LongMotionsFreeEveryFrameOnce)
{
    const int piece = 1 << 16;
    struct Case {
        int frames;
        int tagEvery;  // 0: no tags
        int released;  // a place left empty, -1: none
    };
    // The lengths are a multiple of 65536, one past it and seven short of it. They cover no tags,
    // a tag on every third frame and tags throughout, and the places left empty are near the start
    // and at a multiple of 65536.
    const Case cases[] = {{2 * piece, 0, -1}, {2 * piece + 1, 3, 5}, {3 * piece - 7, 1, 2 * piece}};
    const char* const value = "a value the long motion's tagged frames share";
    for (const Case& c : cases) {
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(testing::Message() << c.frames << " frames, way " << way);
            // Outlives the motion and is the source its tagged frames are copied from, so its tag
            // shows afterwards whether shared strings survived the release.
            VaFrame kept(1, 2);
            kept.setTag("shared", value);
            std::unique_ptr<VaMotion> m(new VaMotion());
            m->reserveFrames(c.frames);
            for (int i = 1; i <= c.frames; ++i) {
                std::unique_ptr<VaFrame> f(c.tagEvery && i % c.tagEvery == 0 ? new VaFrame(kept) : new VaFrame(i, 2));
                // Needed for the copies of kept, which come with id 1.
                f->setId(i);
                f->setValue(2, float(i));
                m->appendFrame(std::move(f));
            }
            std::unique_ptr<VaFrame> taken;
            // Ownership passes to the caller and the place in the motion stays empty, so releasing
            // the frames must cope with a null there.
            if (c.released >= 0) taken = m->releaseFrameAt(c.released);
            // The three ways are destroying the motion, clearing it and assigning another motion
            // over it.
            if (way == 0) {
                m.reset();
            } else if (way == 1) {
                m->clear();
                EXPECT_EQ(0, m->numFrames());
            } else {
                *m = motionWithIds({4});
                EXPECT_EQ(std::vector<int>{4}, ids(*m));
            }
            EXPECT_STREQ(value, kept.tagValue("shared").c_str());
            if (taken) {
                // Index 5 held the frame with value 6. The frame must still be readable after its
                // former motion has let go of the others.
                EXPECT_EQ(float(c.released + 1), taken->value(2));
            }
        }
    }
}

}  // namespace
