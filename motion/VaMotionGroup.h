// Motion groups: a tree of optional motions, one group per animation and
// one child per sub-animation, used to snapshot and restore the motions of
// a whole animation tree.
//
// Ownership: a VaMotionGroupRef owns exactly one group; the child array
// owns its handles (shrinking or clearing it destroys the removed handles,
// and with them their subtrees, exactly once).
#ifndef FENWIX_MOTION_VAMOTIONGROUP_H
#define FENWIX_MOTION_VAMOTIONGROUP_H

#include "toolkit/VtArray.h"

class VaMotion;
class VaMotionGroup;

// Owning handle that always holds a group. One pointer: safe to move as raw
// bytes inside the toolkit arrays.
class VaMotionGroupRef {
public:
    VaMotionGroupRef();
    explicit VaMotionGroupRef(const VaMotionGroup& group);
    VaMotionGroupRef(const VaMotionGroupRef& other);
    // Both assignments copy first and replace afterwards, so the source may
    // be this handle's own group or lie inside it.
    VaMotionGroupRef& operator=(const VaMotionGroupRef& other);
    VaMotionGroupRef& operator=(const VaMotionGroup& group);
    ~VaMotionGroupRef();

    VaMotionGroup* operator->() const { return group; }
    VaMotionGroup& operator*() const { return *group; }
    VaMotionGroup* get() const { return group; }

private:
    VaMotionGroup* group;
};

class VaMotionGroup {
public:
    VaMotionGroup();
    VaMotionGroup(const VaMotionGroup& other);
    VaMotionGroup& operator=(const VaMotionGroup& other);
    ~VaMotionGroup();

    void setMotion(const VaMotion& motion);
    void deleteMotion();
    // Deletes the motion and every child group.
    void clear();
    // Copies other into this group, which holds no motion; reuses the child
    // handles position by position. other must not lie inside this group
    // (operator= takes care of that case).
    void assignCleared(const VaMotionGroup& other);
    // True when group is this group or lies anywhere below it.
    bool contains(const VaMotionGroup* group) const;

    // Groups alive in the process (for leak and ownership checks).
    static int liveCount();

    VaMotion* motion;  // owned, null when none
    VtDArray<VaMotionGroupRef> children;
};

#endif
