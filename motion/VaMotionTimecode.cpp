// Motion-wide timecode operations: queries over all frames, spreading the
// fractions of a timecode frame over the motion frames that share one value,
// and restriping the master timecodes along a fitted straight line.
#include "motion/VaMotion.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTimecode.h"

#include <cmath>
#include <cstdlib>

namespace {

// Built on first call and kept for the life of the process, so the returned reference stays valid.
const VtStr& masterName()
{
    static const VtStr name("master");
    return name;
}

}  // namespace

// Stops at the first frame that carries the timecode. Null frames are skipped, so an empty motion
// gives false.
bool VaMotion::hasTimecode(const VtStr& name) const
{
    bool master = name == "master";
    for (int i = 0; i < frames.count(); ++i) {
        const VaFrame* f = frames[i];
        if (!f) continue;
        if (master) {
            if (f->hasMasterTimecode()) return true;
            continue;
        }
        std::set<VtStr> names;
        f->timecodeNames(names);
        if (names.count(name)) return true;
    }
    return false;
}

// Adds to the set without clearing it, so names the caller already put there remain.
void VaMotion::timecodeNames(std::set<VtStr>& names) const
{
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[i]->timecodeNames(names);
}

// Both ends are frame ids, not array indices, and are searched independently: the first frame at
// or after from, and the last frame at or before to. With frames 1 and 2 at timecodes 10 and 20,
// the range 12 to 15 gives (2, 1), so first can exceed last.
std::optional<std::pair<int, int>> VaMotion::frameRangeForTimecodes(int from, int to) const
{
    bool haveFirst = false, haveLast = false;
    int first = 0, last = 0;
    for (int i = 0; i < frames.count(); ++i) {
        const VaFrame* f = frames[i];
        if (!f || !f->hasMasterTimecode()) continue;
        int tc = f->master.value();
        if (!haveFirst && VtComparePackedTimecodes(tc, from) >= 0) {
            first = f->id();
            haveFirst = true;
        }
        if (VtComparePackedTimecodes(tc, to) <= 0) {
            last = f->id();
            haveLast = true;
        }
    }
    if (!haveFirst || !haveLast) return std::nullopt;
    return std::make_pair(first, last);
}

void VaMotion::distributeTimecodeFractions(const VtStr& name)
{
    // 1. The average run length of one timecode value, in frames. The first
    // run ended by a change of value and the run still open at the end are
    // left out (they may be cut); a run ended by a frame without the
    // timecode counts.
    int count = frames.count();
    // Index where the open run began, or -1 when no run is open.
    int start = -1;
    int runs = 0;
    long total = 0;
    bool skipFirst = true;
    for (int i = 0; i < count; ++i) {
        const VaFrame* f = frames[i];
        if (!f || !f->hasTimecode(name)) {
            if (start >= 0) {
                total += i - start;
                ++runs;
                start = -1;
            }
            continue;
        }
        if (start < 0) {
            start = i;
            continue;
        }
        if (f->timecode(name) != frames[start]->timecode(name)) {
            if (skipFirst) skipFirst = false;
            else {
                total += i - start;
                ++runs;
            }
            start = i;
        }
    }
    // Also guards the division below. A motion with just two values and no gaps ends here: its
    // first run is skipped and its last is still open, so its fractions stay as they were.
    if (runs == 0) return;

    // 2. Walk the frames, a fraction step per frame, one whole timecode
    // frame back at each change; the clamps adjust the step where a run is
    // longer or shorter than the average.
    float step = 1.0f / (float(total) / float(runs));
    // Starting half a step in centres the samples. Runs averaging 4 frames give step 0.25 and
    // fractions 0.125, 0.375, 0.625, 0.875; the next change brings 1.125 back to 0.125.
    float fraction = step / 2.0f;
    int previous = VtPackTimecode(0, 0, 0, 0, 0);
    bool first = true;
    for (int i = 0; i < count; ++i) {
        VaFrame* f = frames[i];
        if (!f || !f->hasTimecode(name)) continue;
        int tc = f->timecode(name);
        // One is subtracted per change, however far the value jumps. The first flag keeps the
        // placeholder in previous from counting as a change.
        if (!first && tc != previous) fraction -= 1.0f;
        // The run was shorter than expected, so the step grows. With step 0.25 and a run of 3, the
        // next fraction is -0.125 and the step becomes 0.3125 for the frames that follow.
        if (fraction <= 0.0f) {
            step -= fraction / 2.0f;
            fraction = 0.01f;
        } else if (fraction >= 1.0f) {
            // The run is longer than expected, so the step shrinks: a fifth frame at 1.125 lowers
            // 0.25 to 0.1875.
            step -= (fraction - 1.0f) / 2.0f;
            fraction = 0.99f;
        }
        previous = tc;
        f->setTimecode(name, tc, fraction);
        fraction += step;
        first = false;
    }
}

void VaMotion::distributeAllTimecodeFractions()
{
    if (frames.count() == 0) return;
    std::set<VtStr> names;
    timecodeNames(names);
    for (const VtStr& name : names) distributeTimecodeFractions(name);
}

// All failure returns come before the first write, so a failed call leaves the frames unchanged. A
// negative closeness skips the comparison, and frames that had no master timecode then receive one
// too.
bool VaMotion::restripeTimecode(int closeness, VtMessageStack* stack, float timecodeRate,
                                float frameRate)
{
    if (frameRate == 0.0f && !this->frameRate(&frameRate)) {
        VtError(stack, "Unable to determine the frame rate of the motion.");
        return false;
    }
    VtDArray<VtTimecodeFrame> samples;
    for (int i = 0; i < frames.count(); ++i) {
        const VaFrame* f = frames[i];
        if (f && f->hasMasterTimecode()) samples.add(VtTimecodeFrame(f->master.value(), f->id()));
    }
    if (samples.count() == 0) {
        VtError(stack, "At least one frame of the motion must have timecode.");
        return false;
    }
    VtFractionalTimecode base = VtBestTimecodeFit(samples, timecodeRate, frameRate);
    // Rounds to a whole counting rate, for example 29.97 to 30.
    int rate = int(std::floor(timecodeRate + 0.5f));
    VtSetPackedTimecodeFps(base.timecode, rate);
    VtTimecodeMapper mapper(base, 1, timecodeRate, frameRate);

    if (closeness >= 0) {
        for (int i = 0; i < frames.count(); ++i) {
            const VaFrame* f = frames[i];
            if (!f) continue;
            if (!f->hasMasterTimecode()) {
                VtErrorF(stack, "Frame %d must already have timecode.", f->id());
                VtErrorF(stack, "Restripe timecode failed closeness requirement of %d timecode frame(s).",
                         closeness);
                return false;
            }
            VtTimecodeParts have;
            VtUnpackTimecode(f->master.value(), have);
            have.framesPerSecond = rate;
            VtTimecodeParts want;
            VtUnpackTimecode(mapper.timecodeAt(f->id()).timecode, want);
            long a = have.frameCount(rate, false);
            long b = want.frameCount(want.framesPerSecond, false);
            // Compares whole timecode frames, ignoring fractions. A difference equal to closeness
            // passes, so 0 demands an exact match.
            if (std::labs(a - b) > closeness) {
                VtErrorF(stack, "Restripe timecode failed closeness requirement of %d timecode frame(s).",
                         closeness);
                return false;
            }
        }
    }
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[i]->setTimecode(mapper.timecodeAt(frames[i]->id()).timecode);
    // Must follow the loop above, because the run lengths are measured on the new values.
    distributeTimecodeFractions(masterName());
    return true;
}
