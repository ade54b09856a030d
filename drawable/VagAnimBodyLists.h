// Naming bodies across a tree of animations: the (animation, body) pair,
// ordered sets of pairs and of animations, the record of a motion splice,
// and the progress and easing hooks of the motion-editing operations.
#ifndef FENWIX_DRAWABLE_VAGANIMBODYLISTS_H
#define FENWIX_DRAWABLE_VAGANIMBODYLISTS_H

#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"

#include <map>
#include <set>

class VagAnim;
class VagBody;

// One body of one animation of a tree.
struct VagAnimBody_t {
    VagAnim* animation = nullptr;
    VagBody* body = nullptr;

    VagAnimBody_t() {}
    VagAnimBody_t(VagAnim* a, VagBody* b) : animation(a), body(b) {}
    bool operator==(const VagAnimBody_t& o) const { return animation == o.animation && body == o.body; }
    bool operator!=(const VagAnimBody_t& o) const { return !(*this == o); }
};

// Which bodies of which animations take part, ordered by pointer value.
class VagAnimBodySet {
public:
    typedef std::map<VagAnim*, std::set<VagBody*>> Map;

    // Creates the animation's set when missing; a body inserted twice is kept once.
    void add(VagAnim* animation, VagBody* body) { sets[animation].insert(body); }
    // Empties the set, then adds every pair in order.
    VagAnimBodySet& operator=(const VtArray<VagAnimBody_t>& pairs);
    bool contains(VagAnim* animation, VagBody* body) const;
    // Some animation's set is not empty.
    bool hasBodies() const;
    int bodyCount() const;
    const Map& entries() const { return sets; }

private:
    Map sets;
};

// An ordered set of animations.
class VagAnimSet {
public:
    void insert(VagAnim* animation) { members.insert(animation); }
    void insertAll(const VtArray<VagAnim*>& animations);
    bool contains(VagAnim* animation) const { return members.count(animation) != 0; }
    // Appends the members in order.
    void appendTo(VtList<VagAnim*>& out) const;
    void insertInto(VagAnimSet& other) const;
    int count() const { return int(members.size()); }
    const std::set<VagAnim*>& entries() const { return members; }

private:
    std::set<VagAnim*> members;
};

// What one cross-fade splice did: the frames of the first motion between
// which the fade runs, where the second motion's part starts and where it
// stands at the end of the fade, and who received the result.
struct VagSpliceRecord {
    VagAnim* firstAnimation = nullptr;
    int firstFrom = 0;
    int firstTo = 0;
    bool firstHasMasterTimecode = false;
    VagAnim* secondAnimation = nullptr;
    int secondFrom = 0;
    int secondTo = 0;
    bool secondHasMasterTimecode = false;
    VagAnim* resultAnimation = nullptr;
};

class VaMotion;
// Called with the frame about to be written; false stops the operation,
// which then answers false.
typedef bool (*VagMotionProgress)(VagAnim* animation, VaMotion* target, void* data, int frame);

// Reshapes a blend weight t in 0..1 over a range of the given span.
class VagMotionCurve {
public:
    virtual ~VagMotionCurve() {}
    virtual float ease(float t, float span) const = 0;
};

// t eased by the curve, t itself without one.
inline float VagEase(const VagMotionCurve* curve, float t, float span)
{
    return curve ? curve->ease(t, span) : t;
}

#endif
