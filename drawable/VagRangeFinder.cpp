// Frame searches across an animation tree.
#include "drawable/VagRangeFinder.h"

#include "drawable/VagAnim.h"

#include <algorithm>
#include <iostream>

namespace {

bool validDirection(int direction)
{
    if (direction == 0 || direction == 1) return true;
    // A programming error of the caller, told on stderr; the search answers
    // nothing found.
    std::cerr << "Invalid search direction." << std::endl;
    return false;
}

}  // namespace

int VagRangeFinder::nextValidFrame(const VagAnim* anim, int n) const
{
    const int first = anim->firstFrameNumber();
    // A start below the first frame is raised to just before it, so the search can still answer
    // the first frame itself.
    const int m = n < first ? first - 1 : n;
    int answer = nextFrame(anim, m);
    for (const VagAnim* c : anim->children()) {
        // Each child is searched in its own numbering. With n = 10 and an offset of 4 the child is
        // asked for a frame after 6; its answer 8 comes back as 12. The -1 test must come before
        // the offset is added, or "none" would turn into a frame number.
        int e = nextValidFrame(c, m - c->frameOffset());
        if (e == -1) continue;
        e += c->frameOffset();
        if (e >= first && (answer == -1 || e < answer)) answer = e;
    }
    return answer;
}

int VagRangeFinder::previousValidFrame(const VagAnim* anim, int n) const
{
    int answer = previousFrame(anim, n);
    for (const VagAnim* c : anim->children()) {
        int e = previousValidFrame(c, n - c->frameOffset());
        if (e == -1) continue;
        e += c->frameOffset();
        // The largest candidate wins here. A child's frame that lands below this animation's first
        // frame is dropped, and nothing is lost by that, as the child's earlier frames lie lower
        // still.
        if (e >= anim->firstFrameNumber() && (answer == -1 || e > answer)) answer = e;
    }
    return answer;
}

int VagRangeFinder::firstValidFrame(const VagAnim* anim) const
{
    return nextValidFrame(anim, anim->firstFrameNumber() - 1);
}

int VagRangeFinder::lastValidFrame(const VagAnim* anim) const
{
    if (firstValidFrame(anim) == -1) return -1;
    int answer = hasMotion(anim) ? frameLimitOf(anim) : 0;
    // Children without a valid frame are left out, because their -1 plus the offset could pass for
    // a real frame.
    for (const VagAnim* c : anim->children())
        if (firstValidFrame(c) != -1) answer = std::max(answer, lastValidFrame(c) + c->frameOffset());
    return answer;
}

// -1 is the "none" answer of the searches: it must never compare equal to a
// frame, so nothing below the first frame number is valid or keyed.
bool VagRangeFinder::isValidFrame(const VagAnim* anim, int n) const
{
    return n >= anim->firstFrameNumber() && nextValidFrame(anim, n - 1) == n;
}

bool VagRangeFinder::isKeyedFrame(const VagAnim* anim, int n) const
{
    return n >= anim->firstFrameNumber() && nextFrame(anim, n - 1) == n;
}

int VagRangeFinder::stepValidFrames(const VagAnim* anim, int n, int count) const
{
    // "None" is passed on as it is; searching from -1 could answer the first valid frame instead.
    if (n == -1) return -1;
    if (count > 0) {
        int r = n;
        for (int i = 0; i < count; ++i) r = nextValidFrame(anim, r);
        if (r != n) return r;
    }
    return isKeyedFrame(anim, n) ? n : -1;
}

int VagRangeFinder::stepKeyedFrames(const VagAnim* anim, int n, int count) const
{
    if (n == -1) return -1;
    for (int i = 0; i < count; ++i) n = nextFrame(anim, n);
    return n;
}

int VagRangeFinder::countValidFrames(const VagAnim* anim, int from, int to) const
{
    if (from == -1 || to == -1 || firstValidFrame(anim) == -1) return 0;
    // Both ends of the range count. With valid frames 3, 7 and 12, from 3 and to 7, c starts at 2,
    // the searches give 3 and 7, and the count is 2.
    int c = std::max(from, anim->firstFrameNumber()) - 1;
    if (to <= c) return 0;
    int count = 0;
    for (;;) {
        c = nextValidFrame(anim, c);
        if (c == -1 || c > to) break;
        ++count;
        if (c >= to) break;
    }
    return count;
}

namespace {

// p is the candidate before n and q the one after, either of which may be -1. For n = 10, p = 8
// and q = 13 the distances are 2 and 3, so 8 wins; with q = 12 they tie and direction decides. A
// bad direction is therefore noticed only on a tie.
int nearer(int n, int p, int q, int direction)
{
    if (p == -1) return q;
    if (q == -1) return p;
    if (n - p != q - n) return n - p < q - n ? p : q;
    if (!validDirection(direction)) return -1;
    return direction == 0 ? q : p;
}

}  // namespace

int VagRangeFinder::nearestValidFrame(const VagAnim* anim, int n, int direction) const
{
    if (isValidFrame(anim, n)) return n;
    return nearer(n, previousValidFrame(anim, n), nextValidFrame(anim, n), direction);
}

int VagRangeFinder::nearestKeyedFrame(const VagAnim* anim, int n, int direction) const
{
    if (isKeyedFrame(anim, n)) return n;
    return nearer(n, previousFrame(anim, n), nextFrame(anim, n), direction);
}

void VagRangeFinder::collectFrameRanges(std::map<const VagAnim*, std::pair<int, int>>& ranges,
                                        const VagAnim* anim) const
{
    int first = nextFrame(anim, anim->firstFrameNumber() - 1);
    int last = frameLimitOf(anim);
    for (const VagAnim* c : anim->children()) {
        collectFrameRanges(ranges, c);
        // This is a copy, so the shift by the offset below leaves the child's stored pair in the
        // child's own numbering.
        std::pair<int, int> r = ranges[c];
        if (r.first == -1) continue;
        r.first += c->frameOffset();
        r.second += c->frameOffset();
        // Without a keyed frame of its own, the animation takes over the child's range whole.
        // Otherwise the two are joined: an own range of 5 to 10 and a child's 2 to 9 at offset 4,
        // that is 6 to 13, give 5 to 13.
        if (first == -1) {
            first = r.first;
            last = r.second;
        } else {
            first = std::min(first, r.first);
            last = std::max(last, r.second);
        }
    }
    ranges.emplace(anim, std::make_pair(first, last));
}

int VagDefaultRangeFinder::firstFrame(const VagAnim* anim) const { return anim->firstFrame(); }
int VagDefaultRangeFinder::lastFrame(const VagAnim* anim) const { return anim->lastFrame(); }
bool VagDefaultRangeFinder::hasMotion(const VagAnim* anim) const { return anim->hasMotion(); }
int VagDefaultRangeFinder::previousFrame(const VagAnim* anim, int n) const { return anim->previousKeyedFrame(n); }
int VagDefaultRangeFinder::nextFrame(const VagAnim* anim, int n) const { return anim->nextKeyedFrame(n); }
int VagDefaultRangeFinder::frameLimitOf(const VagAnim* anim) const { return anim->frameLimit(); }
