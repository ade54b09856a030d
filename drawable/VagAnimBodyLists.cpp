// Body lists of an animation tree: driven and top bodies, body groups,
// pairs across the tree, common ancestors and enabling groups of bodies.
#include "drawable/VagAnim.h"

#include <algorithm>

namespace {

// Picks bodies out of an animation's model and switches groups of them on or off. Two walks below
// the root body carry most of the work: one gathers the uppermost driven bodies, the other falls
// back to a child itself where nothing under it is driven. Group lookups search such a list for
// the entry at or above a given body and add its descendants. Tree-wide variants go on into the
// child animations, and common ancestors come from comparing paths down from the top. The enabling
// operations apply one call to each listed body and finish with recomputeAllBodiesEnabled.
template <class T>
void appendAll(VtList<T>& to, const VtList<T>& from)
{
    VtListReadIterator<T> it(from);
    while (!it.atEnd()) to.append(*it.next());
}

VagBody* rootBodyOf(const VagModel* model)
{
    return model ? model->body(0) : nullptr;
}

}  // namespace

// --- the sets ----------------------------------------------------------------------

VagAnimBodySet& VagAnimBodySet::operator=(const VtArray<VagAnimBody_t>& pairs)
{
    sets.clear();
    for (int i = 0; i < pairs.count(); ++i) add(pairs[i].animation, pairs[i].body);
    return *this;
}

bool VagAnimBodySet::contains(VagAnim* animation, VagBody* body) const
{
    // The index operator would create an empty set for an animation that was merely asked about;
    // find does not.
    auto it = sets.find(animation);
    return it != sets.end() && it->second.count(body) != 0;
}

bool VagAnimBodySet::hasBodies() const
{
    return std::any_of(sets.begin(), sets.end(), [](const Map::value_type& e) { return !e.second.empty(); });
}

int VagAnimBodySet::bodyCount() const
{
    // A body listed under two animations counts twice: x and y under a plus x under b gives 3.
    size_t n = 0;
    for (const auto& e : sets) n += e.second.size();
    return int(n);
}

void VagAnimSet::insertAll(const VtArray<VagAnim*>& animations)
{
    for (int i = 0; i < animations.count(); ++i) members.insert(animations[i]);
}

void VagAnimSet::appendTo(VtList<VagAnim*>& out) const
{
    for (VagAnim* a : members) out.append(a);
}

void VagAnimSet::insertInto(VagAnimSet& other) const
{
    if (&other == this) return;
    for (VagAnim* a : members) other.insert(a);
}

// --- within one animation ------------------------------------------------------------

bool VagAnim::collectDrivenBodies(VagBody* body, VtList<VagBody*>& list, bool passEnabled)
{
    // Searches below body, not body itself, and returns whether anything was appended;
    // collectTopBodies needs that answer for its fallback. A driven body ends its branch: in the
    // chain root, A, B, C with B and C driven, only B is listed.
    if (!body) return false;
    bool found = false;
    for (VagBody* c : body->children) {
        if (!c) continue;
        const VagAnimBodyData_t* r = bodyData(c->id());
        // An enabled body is passed over even when driven, and its children are searched instead.
        // A body without a record counts as not enabled.
        if (passEnabled && r && r->enabled) {
            found |= collectDrivenBodies(c, list, passEnabled);
        } else if (isBodyDriven(c)) {
            list.append(c);
            found = true;
        } else {
            found |= collectDrivenBodies(c, list, passEnabled);
        }
    }
    return found;
}

// Each child contributes itself when it is driven or there is no mapping, else the driven bodies
// beneath it, else itself after all. Children A (driven), B (only its child D driven) and C
// (nothing driven) give A, D, C. With passEnabled, an enabled child is replaced by the tops among
// its own children, so an enabled leaf adds nothing.
void VagAnim::collectTopBodies(VagBody* body, VtList<VagBody*>& list, bool passEnabled)
{
    if (!body) return;
    for (VagBody* c : body->children) {
        if (!c) continue;
        const VagAnimBodyData_t* r = bodyData(c->id());
        if (passEnabled && r && r->enabled) collectTopBodies(c, list, true);
        else if (!mappingPtr) list.append(c);
        else if (isBodyDriven(c)) list.append(c);
        // The driven bodies found below c are appended to the same list.
        else if (!collectDrivenBodies(c, list, passEnabled)) list.append(c);
    }
}

VtList<VagBody*> VagAnim::topBodies(bool passEnabled)
{
    VtList<VagBody*> list;
    collectTopBodies(rootBodyOf(modelPtr), list, passEnabled);
    return list;
}

// Unlike in topBodies, a branch without a driven body is left out, and without a mapping the list
// is empty.
VtList<VagBody*> VagAnim::topDrivenBodies()
{
    VtList<VagBody*> list;
    if (modelPtr && mappingPtr) collectDrivenBodies(rootBodyOf(modelPtr), list, false);
    return list;
}

int VagAnim::countTopDrivenBodies()
{
    return mappingPtr ? topDrivenBodies().count() : 0;
}

VagBody* VagAnim::firstTopBody()
{
    VtList<VagBody*> list = topBodies(false);
    return list.isEmpty() ? nullptr : *list.first();
}

namespace {

VagBody* firstAbove(const VtList<VagBody*>& tops, const VagBody* body)
{
    if (!body) return nullptr;
    VtListReadIterator<VagBody*> it(tops);
    // The body itself qualifies, by its id. The root lies above all the tops and so yields null.
    while (!it.atEnd()) {
        VagBody* t = *it.next();
        if (t && (t->id() == body->id() || body->isDescendantOf(t))) return t;
    }
    return nullptr;
}

}  // namespace

VagBody* VagAnim::topBodyAbove(const VagBody* body)
{
    return firstAbove(topBodies(false), body);
}

VagBody* VagAnim::drivenBodyAbove(const VagBody* body)
{
    return firstAbove(topDrivenBodies(), body);
}

VtList<VagBody*> VagAnim::bodyGroupOf(int bodyId)
{
    VtList<VagBody*> list;
    VagBody* body = modelPtr ? modelPtr->body(bodyId) : nullptr;
    if (!body) return list;
    VagBody* t = topBodyAbove(body);
    // A body under no top stands for itself, so the root's id gives the whole tree.
    if (!t) t = body;
    list = descendantBodies(t);
    list.append(t);
    return list;
}

VtList<VagBody*> VagAnim::drivenBodyGroup(const VagBody* body)
{
    VtList<VagBody*> list;
    VagBody* t = drivenBodyAbove(body);
    // No fallback to body here, unlike bodyGroupOf: without a driven body at or above it the group
    // is empty.
    if (!t) return list;
    list.append(t);
    appendAll(list, descendantBodies(t));
    return list;
}

// Depth first, children in order; an explicit stack keeps deep trees off
// the call stack.
VtList<VagBody*> VagAnim::descendantBodies(const VagBody* body) const
{
    VtList<VagBody*> list;
    if (!body) return list;
    // Pushed last to first so that the first child is popped first. With children A and B, and C
    // under A, the stack holds B, A; A is taken and C pushed, which gives A, C, B. The starting
    // body is not part of the result.
    std::vector<VagBody*> stack(body->children.rbegin(), body->children.rend());
    while (!stack.empty()) {
        VagBody* b = stack.back();
        stack.pop_back();
        if (!b) continue;
        list.append(b);
        stack.insert(stack.end(), b->children.rbegin(), b->children.rend());
    }
    return list;
}

VtList<VagBody*> VagAnim::bodyAndAncestors(VagBody* body) const
{
    VtList<VagBody*> list;
    // Stops before the body with id 0, so the root is never listed, and asking for the root gives
    // an empty list.
    for (VagBody* b = body; b && b->id() != 0; b = b->parentBody) list.append(b);
    return list;
}

void VagAnim::selectedBodies(VtArray<VagBody*>& out) const
{
    std::vector<VagBody*> found;
    if (modelPtr)
        for (const VagAnimBodyData_t& r : bodies)
            if (r.selected)
                if (VagBody* b = modelPtr->body(r.bodyId)) found.push_back(b);
    out.setLength(int(found.size()));
    for (size_t i = 0; i < found.size(); ++i) out[int(i)] = found[i];
}

// Fills parallel arrays: anims[i] hangs at the body with id bodyIds[i]. Animations c and d at body
// 3 give c, d and 3, 3.
void VagAnim::childAnimationsByBody(VtArray<VagAnim*>& anims, VtDArray<int>& bodyIds) const
{
    std::vector<std::pair<VagAnim*, int>> found;
    for (const VagAnimBodyData_t& r : bodies)
        for (VagAnim* c : r.childAnimations) found.emplace_back(c, r.bodyId);
    anims.setLength(int(found.size()));
    bodyIds.setLength(int(found.size()));
    for (size_t i = 0; i < found.size(); ++i) {
        anims[int(i)] = found[i].first;
        bodyIds[int(i)] = found[i].second;
    }
}

// --- across the tree ------------------------------------------------------------------

bool VagAnim::hasTopBodies()
{
    if (VagBody* root = rootBodyOf(modelPtr)) {
        if (mappingPtr ? !topBodies(false).isEmpty() : !root->children.empty()) return true;
    }
    return std::any_of(childList.begin(), childList.end(), [](VagAnim* c) { return c && c->hasTopBodies(); });
}

// Appends to both lists in step, so entry i of one belongs to entry i of the other. An animation
// without a mapping adds nothing, but its children are still visited.
void VagAnim::collectMappedTopBodyPairs(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut)
{
    if (rootBodyOf(modelPtr) && mappingPtr) {
        VtList<VagBody*> tops = topBodies(false);
        VtListReadIterator<VagBody*> it(tops);
        while (!it.atEnd()) {
            bodiesOut.append(*it.next());
            animsOut.append(this);
        }
    }
    for (VagAnim* c : childList)
        if (c) c->collectMappedTopBodyPairs(bodiesOut, animsOut);
}

int VagAnim::countMappedTopBodyPairs()
{
    VtList<VagBody*> b;
    VtList<VagAnim*> a;
    collectMappedTopBodyPairs(b, a);
    return b.count();
}

void VagAnim::collectTopBodyPairs(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut, bool passEnabled)
{
    if (VagBody* root = rootBodyOf(modelPtr)) {
        if (mappingPtr) {
            VtList<VagBody*> tops = topBodies(passEnabled);
            VtListReadIterator<VagBody*> it(tops);
            while (!it.atEnd()) {
                bodiesOut.append(*it.next());
                animsOut.append(this);
            }
        } else {
            // passEnabled has no effect on an animation without a mapping: the root's children are
            // taken as they are.
            for (VagBody* c : root->children) {
                if (!c) continue;
                bodiesOut.append(c);
                animsOut.append(this);
            }
        }
    }
    for (VagAnim* c : childList)
        if (c) c->collectTopBodyPairs(bodiesOut, animsOut, passEnabled);
}

int VagAnim::countTopBodyPairs()
{
    VtList<VagBody*> b;
    VtList<VagAnim*> a;
    collectTopBodyPairs(b, a, false);
    return b.count();
}

void VagAnim::findFirstTopBody(VagAnim*& animOut, VagBody*& bodyOut)
{
    animOut = nullptr;
    bodyOut = nullptr;
    if (modelPtr) {
        if (VagBody* b = firstTopBody()) {
            animOut = this;
            bodyOut = b;
            return;
        }
    }
    for (VagAnim* c : childList) {
        if (!c) continue;
        c->findFirstTopBody(animOut, bodyOut);
        // Both outputs are set together, and each call clears them first, so animOut alone tells
        // whether the search is over.
        if (animOut) return;
    }
}

void VagAnim::shownBodyPairs(VtDArray<VagAnimBody_t>& out, bool recursive, const std::vector<VtStr>& names)
{
    if (hidden) {
        out.setLength(0);
        return;
    }
    VtList<VagBody*> b;
    VtList<VagAnim*> a;
    collectShownBodies(b, a, recursive, names);
    const int n = std::min(b.count(), a.count());
    out.setLength(n);
    VtListReadIterator<VagBody*> ib(b);
    VtListReadIterator<VagAnim*> ia(a);
    for (int i = 0; i < n; ++i) {
        VagBody* body = *ib.next();
        out[i] = VagAnimBody_t(*ia.next(), body);
    }
}

// --- common ancestors -------------------------------------------------------------------

void VagAnim::collectPath(VtList<VagAnimBody_t>& list, const VagAnim* x)
{
    // Built from the bottom up by prepending. For x at body B of the top animation p the list is
    // (null, p's parent body), (p, B), (x, null), so the path opens with a null animation.
    list.deleteAll();
    list.append(VagAnimBody_t(const_cast<VagAnim*>(x), nullptr));
    for (const VagAnim* y = x; y; y = y->parentAnimation()) {
        list.prepend(new VagAnimBody_t(y->parentAnimation(), y->parentBody()));
    }
}

namespace {

// The paths of all animations walked side by side: the deepest animation
// they share, with the body when every path continues under the same one.
VagAnimBody_t commonPrefix(const std::vector<const VagAnim*>& animations)
{
    // With P at the top, two children at body B share (P, B), while children at bodies B and C
    // share (P, null), as do P and a descendant of it. Animations of separate trees agree only on
    // the opening null entry, so the result names no animation.
    VagAnimBody_t result;
    if (animations.empty()) return result;
    std::vector<std::vector<VagAnimBody_t>> paths;
    for (const VagAnim* a : animations) {
        VtList<VagAnimBody_t> list;
        VagAnim::collectPath(list, a);
        std::vector<VagAnimBody_t> path;
        VtListReadIterator<VagAnimBody_t> it(list);
        while (!it.atEnd()) path.push_back(*it.next());
        paths.push_back(path);
    }
    for (size_t step = 0;; ++step) {
        for (const auto& p : paths)
            if (step >= p.size()) return result;
        const VagAnimBody_t& first = paths[0][step];
        for (const auto& p : paths)
            if (p[step].animation != first.animation) return result;
        result.animation = first.animation;
        for (const auto& p : paths) {
            if (p[step].body != first.body) {
                result.body = nullptr;
                return result;
            }
        }
        result.body = first.body;
    }
}

}  // namespace

VagAnimBody_t VagAnim::commonAncestor(VagAnim* a, VagAnim* b)
{
    return commonPrefix({a, b});
}

// All paths at once rather than a pairwise fold: folding loses the body
// under which every member hangs, since the path of an animation itself
// ends without a body.
VagAnimBody_t VagAnim::commonAncestorOf(const VtList<VagAnim*>& animations)
{
    std::vector<const VagAnim*> all;
    VtListReadIterator<VagAnim*> it(animations);
    while (!it.atEnd()) all.push_back(*it.next());
    return commonPrefix(all);
}

VagAnimBody_t VagAnim::commonAncestorOf(const VagAnimSet& animations)
{
    return commonPrefix(std::vector<const VagAnim*>(animations.entries().begin(), animations.entries().end()));
}

// --- enabling groups of bodies ------------------------------------------------------------

namespace {

// The list is complete before the first op runs, so changing the state of bodies cannot disturb
// the walk that gathered them.
void forEachBody(const VtList<VagBody*>& list, VagAnim& anim, void (VagAnim::*op)(int))
{
    VtListReadIterator<VagBody*> it(list);
    while (!it.atEnd())
        if (VagBody* b = *it.next()) (anim.*op)(b->id());
}

}  // namespace

void VagAnim::enableBodySubtree(int bodyId)
{
    // Stands outside the model check, so the id is passed on even when the model has no such body.
    enableBody(bodyId);
    if (VagBody* b = modelPtr ? modelPtr->body(bodyId) : nullptr)
        forEachBody(descendantBodies(b), *this, &VagAnim::enableBody);
    recomputeAllBodiesEnabled();
}

void VagAnim::disableBodySubtree(int bodyId)
{
    disableBody(bodyId);
    if (VagBody* b = modelPtr ? modelPtr->body(bodyId) : nullptr)
        forEachBody(descendantBodies(b), *this, &VagAnim::disableBody);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableBodyAndAncestors(int bodyId)
{
    if (VagBody* b = modelPtr ? modelPtr->body(bodyId) : nullptr)
        forEachBody(bodyAndAncestors(b), *this, &VagAnim::enableBody);
    // The ancestor list leaves out the root, so this call is what enables body 0. It also passes
    // on an id the model lacks; for other ids it repeats the first entry.
    enableBody(bodyId);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableBodyGroup(int bodyId)
{
    forEachBody(bodyGroupOf(bodyId), *this, &VagAnim::enableBody);
    recomputeAllBodiesEnabled();
}

void VagAnim::disableBodyGroup(int bodyId)
{
    forEachBody(bodyGroupOf(bodyId), *this, &VagAnim::disableBody);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableSelectedDescendants()
{
    VtArray<VagBody*> selected;
    selectedBodies(selected);
    // A selected body is not enabled itself, unless it lies below another selected one, since
    // descendantBodies leaves out its starting body.
    for (int i = 0; i < selected.count(); ++i) forEachBody(descendantBodies(selected[i]), *this, &VagAnim::enableBody);
    recomputeAllBodiesEnabled();
}

// The children are handled once after each selected body of this
// animation, and not at all when it has none.
void VagAnim::enableSelectedDrivenGroups()
{
    VtArray<VagBody*> selected;
    selectedBodies(selected);
    for (int i = 0; i < selected.count(); ++i) {
        // The group starts at the driven body at or above the selected one, so selecting a leaf
        // takes in the whole driven branch.
        forEachBody(drivenBodyGroup(selected[i]), *this, &VagAnim::enableBody);
        for (VagAnim* c : childList)
            if (c) c->enableSelectedDrivenGroups();
    }
    recomputeAllBodiesEnabled();
}
