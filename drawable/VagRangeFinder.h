// Frame searches over an animation and its descendants. A frame is valid
// for an animation when its own motion keys it, or a child holds it valid
// after adding the child's offset, and it is not below the first frame
// number. The searches reach the keyed frames only through the virtual
// primitives, so a derived finder changes what "keyed" means for all.
#ifndef FENWIX_DRAWABLE_VAGRANGEFINDER_H
#define FENWIX_DRAWABLE_VAGRANGEFINDER_H

#include <map>
#include <utility>

class VagAnim;

class VagRangeFinder {
public:
    virtual ~VagRangeFinder() {}
    virtual int firstFrame(const VagAnim* anim) const = 0;
    virtual int lastFrame(const VagAnim* anim) const = 0;
    virtual bool hasMotion(const VagAnim* anim) const = 0;
    virtual int previousFrame(const VagAnim* anim, int n) const = 0;
    virtual int nextFrame(const VagAnim* anim, int n) const = 0;
    virtual int frameLimitOf(const VagAnim* anim) const = 0;

    int nextValidFrame(const VagAnim* anim, int n) const;
    int previousValidFrame(const VagAnim* anim, int n) const;
    int firstValidFrame(const VagAnim* anim) const;
    int lastValidFrame(const VagAnim* anim) const;
    bool isValidFrame(const VagAnim* anim, int n) const;
    bool isKeyedFrame(const VagAnim* anim, int n) const;
    int stepValidFrames(const VagAnim* anim, int n, int count) const;
    int stepKeyedFrames(const VagAnim* anim, int n, int count) const;
    int countValidFrames(const VagAnim* anim, int from, int to) const;
    // direction breaks ties only: 0 the later frame, 1 the earlier; any
    // other direction is refused with "Invalid search direction." on
    // standard error and -1.
    int nearestValidFrame(const VagAnim* anim, int n, int direction) const;
    int nearestKeyedFrame(const VagAnim* anim, int n, int direction) const;
    // Children before their parent; an animation already in the map keeps
    // its pair.
    void collectFrameRanges(std::map<const VagAnim*, std::pair<int, int>>& ranges, const VagAnim* anim) const;
};

// Answers the primitives from the animation's frame-number map.
class VagDefaultRangeFinder : public VagRangeFinder {
public:
    int firstFrame(const VagAnim* anim) const override;
    int lastFrame(const VagAnim* anim) const override;
    bool hasMotion(const VagAnim* anim) const override;
    int previousFrame(const VagAnim* anim, int n) const override;
    int nextFrame(const VagAnim* anim, int n) const override;
    int frameLimitOf(const VagAnim* anim) const override;
};

#endif
