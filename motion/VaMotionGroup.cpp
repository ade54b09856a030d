#include "motion/VaMotionGroup.h"

#include "motion/VaMotion.h"

#include <atomic>

namespace {
std::atomic<int> liveGroups(0);
}

// --- Handles -----------------------------------------------------------------

VaMotionGroupRef::VaMotionGroupRef() : group(new VaMotionGroup) {}

VaMotionGroupRef::VaMotionGroupRef(const VaMotionGroup& g) : group(new VaMotionGroup(g)) {}

VaMotionGroupRef::VaMotionGroupRef(const VaMotionGroupRef& other)
    : group(new VaMotionGroup(*other.group))
{
}

VaMotionGroupRef& VaMotionGroupRef::operator=(const VaMotionGroupRef& other)
{
    if (this == &other || group == other.group) return *this;
    // The other group may lie inside ours: copy it before ours is cleared.
    // The held group object itself is kept, so pointers to it stay valid.
    VaMotionGroup copy(*other.group);
    group->clear();
    group->assignCleared(copy);
    return *this;
}

VaMotionGroupRef& VaMotionGroupRef::operator=(const VaMotionGroup& g)
{
    // g may be our own group or lie inside it: copy first, then replace.
    VaMotionGroup* copy = new VaMotionGroup(g);
    delete group;
    group = copy;
    return *this;
}

VaMotionGroupRef::~VaMotionGroupRef() { delete group; }

// --- Groups ------------------------------------------------------------------

VaMotionGroup::VaMotionGroup() : motion(nullptr) { ++liveGroups; }

VaMotionGroup::VaMotionGroup(const VaMotionGroup& other) : motion(nullptr)
{
    ++liveGroups;
    assignCleared(other);
}

VaMotionGroup& VaMotionGroup::operator=(const VaMotionGroup& other)
{
    if (this == &other) return *this;
    if (contains(&other)) {
        VaMotionGroup copy(other);
        clear();
        assignCleared(copy);
        return *this;
    }
    clear();
    assignCleared(other);
    return *this;
}

VaMotionGroup::~VaMotionGroup()
{
    clear();
    --liveGroups;
}

int VaMotionGroup::liveCount() { return liveGroups.load(); }

void VaMotionGroup::setMotion(const VaMotion& m)
{
    // m may be our own motion: copy before deleting.
    VaMotion* copy = new VaMotion(m);
    delete motion;
    motion = copy;
}

void VaMotionGroup::deleteMotion()
{
    delete motion;
    motion = nullptr;
}

void VaMotionGroup::clear()
{
    deleteMotion();
    children.setCount(0);
}

bool VaMotionGroup::contains(const VaMotionGroup* g) const
{
    if (g == this) return true;
    for (int i = 0; i < children.count(); ++i)
        if (children[i]->contains(g)) return true;
    return false;
}

void VaMotionGroup::assignCleared(const VaMotionGroup& other)
{
    if (other.motion) {
        delete motion;
        motion = new VaMotion(*other.motion);
    }
    int m = other.children.count();
    if (children.count() < m) {
        children.setCount(0);
        children.setLength(m);  // default handles, filled below
    } else if (children.count() > m) {
        children.setCount(m);   // destroys the extra subtrees
    }
    for (int i = 0; i < m; ++i) {
        if (children[i].get() == other.children[i].get()) continue;
        children[i]->clear();
        children[i]->assignCleared(*other.children[i]);
    }
}
