/*
 * Reads, writes, compares and edits model vertices, and manages the storage that lets many
 * vertices hold one list of effects. A list starts out shareable and copies merely add a
 * reference. The first access that could change it goes through own(), which replaces shared or
 * packed storage with separate clones, and a list whose pointers have gone out is cloned when
 * copied. A storage with several holders, or with packed effects, is therefore always still
 * shareable. Reading a vertex builds each effect, lets it parse itself and then appends it or
 * merges its weight; failures travel through the vtMessages stack, not through return values of
 * the effects.
 */
#include "model/VaVertex.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <utility>

int Va_VertexEffect::legacyKind() const
{
    // VaVertex::read() switches on these same numbers as literals, so a change here must be made
    // there too. A negative result makes VaVertex::write() leave the effect out.
    switch (kind) {
    case VaMorphEffectKind: return 1;
    case VaBulgeEffectKind: return 0;
    case VaFlexEffectKind: return 2;
    case VaFlex2EffectKind: return 3;
    default: return -1;
    }
}

// ---------------------------------------------------------------- effects

void VaVertexMorphL1V2Effect::read(std::istream& is)
{
    // read() returns nothing: the message raised here is what readPlainEffect() checks to learn
    // that the effect failed.
    if (!VaReadFloats(is, op.xPtr(), 3)) {
        VtGlobalError("Unable to read op x,y,z coords for morph effect.");
        return;
    }
    if (!(is >> vn) || !VaReadFloats(is, &lv, 1) || !VaReadFloats(is, &uv, 1))
        VtGlobalError("Unable to read vn, lv and uv for morph effect.");
}

void VaVertexMorphL1V2Effect::write(std::ostream& os) const
{
    os << op.x << "   " << op.y << "   " << op.z << "   " << vn << "   " << lv << "   " << uv << "\n";
    if (os.fail()) VtGlobalError("Unable to write morph effect data.");
}

void VaVertexBulgeEffect::read(std::istream& is)
{
    if (!VaReadFloats(is, bo.xPtr(), 3)) {
        VtGlobalError("Unable to read bo x,y,z coords for bulge effect.");
        return;
    }
    if (!VaReadFloats(is, bc.xPtr(), 3)) {
        VtGlobalError("Unable to read bc x,y,z coords for bulge effect.");
        return;
    }
    if (!VaReadFloats(is, &br, 1) || !(is >> vn) || !VaReadFloats(is, &fv, 1))
        VtGlobalError("Unable to read br, vn and fv for bulge effect.");
}

void VaVertexBulgeEffect::write(std::ostream& os) const
{
    os << bo.x << "   " << bo.y << "   " << bo.z << "   " << bc.x << "   " << bc.y << "   " << bc.z
       << "   " << br << "   " << vn << "   " << fv << "\n";
    if (os.fail()) VtGlobalError("Unable to write effect data.");
}

void VaVertexFlexEffect::read(std::istream& is)
{
    if (!VaReadFloats(is, &weight, 1)) VtGlobalError("Unable to read weight for flex effect.");
}

// No separator or newline is written here; VaVertex::write() adds a space after every effect.
void VaVertexFlexEffect::write(std::ostream& os) const { os << weight; }

void VaVertexFlex2Effect::read(std::istream& is)
{
    // The weight comes first and the body id second, the order write() uses.
    if (!VaReadFloats(is, &weightValue, 1)) {
        VtGlobalError("Unable to read weight for flex2 effect.");
        return;
    }
    if (!(is >> bodyId)) VtGlobalError("Unable to read body ID for flex2 effect.");
}

void VaVertexFlex2Effect::write(std::ostream& os) const { os << weightValue << " " << bodyId; }

// ---------------------------------------------------------------- effect list

// A vertex is stored by value in every polygon corner: keep it a point and
// one pointer.
static_assert(sizeof(VaVertex) <= sizeof(VtPoint) + 4 + sizeof(void*), "a vertex is a point and its effect list");
// And a skinned vertex has one or more of these.
static_assert(sizeof(VaVertexFlex2Effect) <= 3 * sizeof(void*),
              "a two-body flex effect is its table, kind and two numbers");

namespace {

std::size_t storeBytes(int capacity)
{
    // The 16 bytes are the Store record, checked in newStore(). With 8-byte pointers, a capacity
    // of 3 takes 16 + 3 * 8 = 40 bytes.
    return 16 + std::size_t(capacity) * sizeof(Va_VertexEffect*);
}

// Room for n pointers; past a few, for as many again, so that a long list
// built by adding one effect at a time is not copied at every one.
int capacityFor(int n)
{
    // Adding one at a time, the fifth effect asks for 5 and gets 5 + 2 = 7 places; the eighth asks
    // for 8 and gets 12.
    return n <= 4 ? n : n + n / 2;
}

}  // namespace

// Returns an empty, shareable storage with one reference, the caller's. The pointer places are
// left uninitialised, so whoever raises count must fill them first.
VaVertexEffects::Store* VaVertexEffects::newStore(int capacity)
{
    static_assert(sizeof(Store) == 16, "the pointers follow a 16-byte record");
    void* memory = VaElementAllocateObject(storeBytes(capacity));
    Store* s = static_cast<Store*>(memory);
    s->count = 0;
    s->capacity = capacity;
    // The memory is raw, so the atomic has to be constructed in place; freeStore() runs the
    // matching destructor.
    new (&s->references) std::atomic<int>(1);
    s->shareable = true;
    s->packed = false;
    return s;
}

namespace {

// A packed storage holds the effects themselves behind its pointers.
static_assert(alignof(VaVertexFlex2Effect) <= alignof(Va_VertexEffect*), "packed effects follow the pointers");

// Layout: the record, then capacity pointers, then room for capacity effects. For 2 effects of 24
// bytes and 8-byte pointers that is 16 + 16 + 48 = 80 bytes.
std::size_t packedBytes(int capacity)
{
    return storeBytes(capacity) + std::size_t(capacity) * sizeof(VaVertexFlex2Effect);
}

// Only effects of exactly that class are packed: a class derived from it
// may be larger.
bool packable(const Va_VertexEffect* e)
{
    // A null entry is not packable either, so one null sends the whole list down the
    // separate-clone path of clones().
    return e && e->kind == VaFlex2EffectKind && typeid(*e) == typeid(VaVertexFlex2Effect);
}

}  // namespace

// Frees the storage only; the effects must have been destroyed, moved or given up before. The size
// is worked out again from capacity and packed, so neither may change after allocation.
void VaVertexEffects::freeStore(Store* s)
{
    s->references.~atomic();
    VaElementFree(s, s->packed ? packedBytes(s->capacity) : storeBytes(s->capacity));
}

void VaVertexEffects::destroy(Store* s, Va_VertexEffect* effect)
{
    // A packed effect has no allocation of its own: only its destructor runs, and its memory goes
    // when freeStore() releases the whole block.
    if (!s->packed) delete effect;
    else static_cast<VaVertexFlex2Effect*>(effect)->~VaVertexFlex2Effect();
}

VaVertexEffects::Store* VaVertexEffects::clones(const Va_VertexEffect* const* effects, int n, const char* keep,
                                                int room)
{
    // The first pass counts the kept effects and finds out whether all of them can be packed,
    // because the size of the single block must be known before anything is copied.
    int kept = 0;
    bool pack = true;
    for (int i = 0; i < n; ++i) {
        if (keep && !keep[i]) continue;
        ++kept;
        pack = pack && packable(effects[i]);
    }
    if (!pack) {
        // room is not used here: separate clones get the usual growth capacity for the kept count.
        Store* s = newStore(capacityFor(kept));
        for (int i = 0; i < n; ++i)
            if (!keep || keep[i]) items(s)[s->count++] = effects[i] ? effects[i]->clone() : nullptr;
        return s;
    }
    const int capacity = std::max(kept, room);
    Store* s = static_cast<Store*>(VaElementAllocateObject(packedBytes(capacity)));
    s->count = 0;
    s->capacity = capacity;
    new (&s->references) std::atomic<int>(1);
    s->shareable = true;
    s->packed = true;
    // The effects start behind all capacity pointers, not behind the kept ones. With capacity 5
    // and 2 effects kept, three pointer places stay unused between them.
    VaVertexFlex2Effect* place = reinterpret_cast<VaVertexFlex2Effect*>(items(s) + capacity);
    for (int i = 0; i < n; ++i) {
        if (keep && !keep[i]) continue;
        items(s)[s->count++] = ::new (static_cast<void*>(place++))
            VaVertexFlex2Effect(*static_cast<const VaVertexFlex2Effect*>(effects[i]));
    }
    return s;
}

VaVertexEffects VaVertexEffects::clonesOf(const Va_VertexEffect* const* effects, int n)
{
    VaVertexEffects list;
    if (n > 0) list.store = clones(effects, n, nullptr);
    return list;
}

// Expects one flag per effect and a non-empty list; deleteIf() calls it only once it has found an
// effect to drop.
void VaVertexEffects::keepOnly(const char* keep)
{
    const int c = count();
    if (isShared()) {
        Store* shared = store;
        // As large as the list it is made from: that one is most often
        // freed soon after, and its place taken by the next such list.
        store = clones(items(shared), c, keep, c);
        unref(shared, true);
    } else {
        // Closing up in place works for packed storage too: only the pointers move, the effects
        // stay where they were built, and capacity still gives the right size to free.
        Va_VertexEffect** p = items(store);
        int n = 0;
        for (int i = 0; i < c; ++i) {
            if (keep[i]) p[n++] = p[i];
            else if (p[i]) destroy(store, p[i]);
        }
        store->count = n;
    }
    // Returns an emptied list to the null store that stands for empty.
    if (store->count == 0) clear();
}

VaVertexEffects::VaVertexEffects(const VaVertexEffects& other) : store(nullptr)
{
    shareFrom(other);
}

VaVertexEffects& VaVertexEffects::operator=(const VaVertexEffects& other)
{
    // Assigning a list to itself must stop here, since deleteAll() would destroy the effects about
    // to be copied. Lists already on one storage have nothing to do.
    if (this == &other || (store && store == other.store)) return *this;
    deleteAll();
    shareFrom(other);
    return *this;
}

VaVertexEffects& VaVertexEffects::operator=(VaVertexEffects&& other) noexcept
{
    if (this == &other) return *this;
    deleteAll();
    // The reference moves along with the pointer, so the count stays as it is.
    store = other.store;
    other.store = nullptr;
    return *this;
}

// Expects store to be null; both callers see to that. An empty source leaves it null, even if the
// source has reserved room.
void VaVertexEffects::shareFrom(const VaVertexEffects& other)
{
    const int n = other.count();
    if (n == 0) return;
    if (other.store->shareable) {
        // Relaxed order is enough: other holds a reference throughout, so the count cannot reach
        // zero during the increment.
        other.store->references.fetch_add(1, std::memory_order_relaxed);
        store = other.store;
        return;
    }
    // Its effects may be written through pointers handed out: clones.
    store = clones(items(other.store), n, nullptr);
}

// The new storage is never packed, so each effect in it can be deleted through its own pointer. It
// starts out shareable; callers about to hand out pointers clear that flag. For a list of 3,
// own(1, 1, 2) clones effects 0 and 2.
void VaVertexEffects::own(int index, int n, int capacity)
{
    Store* shared = store;
    // capacity must cover at least the effects outside the skipped range, as the loop below does
    // not check it.
    Store* mine = newStore(capacityFor(capacity));
    for (int i = 0; i < shared->count; ++i) {
        if (i >= index && i < index + n) continue;
        const Va_VertexEffect* e = items(shared)[i];
        items(mine)[mine->count++] = e ? e->clone() : nullptr;
    }
    store = mine;
    // The last holder of the old storage may have let go meanwhile.
    unref(shared, true);
}

// The list is made empty before the storage is let go.
void VaVertexEffects::drop(bool deleting)
{
    Store* s = store;
    store = nullptr;
    unref(s, deleting);
}

void VaVertexEffects::unref(Store* s, bool deleting)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes what other threads did with the effects complete before they are
    // destroyed.
    if (s->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Effects of a storage that stayed shareable were never handed out.
    if (deleting || s->shareable)
        for (int i = 0; i < s->count; ++i)
            if (items(s)[i]) destroy(s, items(s)[i]);
    // When the effects were not destroyed above, they live on with whoever took their pointers;
    // only the pointer storage goes.
    freeStore(s);
}

// Also serves add() and addClone() to make the list its own: shared or packed storage is replaced
// even when its capacity would do.
void VaVertexEffects::reserve(int n)
{
    if (store && fixed()) {
        own(count(), 0, std::max(n, count()));
        return;
    }
    if (store && store->capacity >= n) return;
    Store* grown = newStore(capacityFor(n));
    if (store) {
        grown->count = store->count;
        // The effects move over unchanged, so pointers handed out earlier still reach them and the
        // flag must move too.
        grown->shareable = store->shareable;
        for (int i = 0; i < store->count; ++i) items(grown)[i] = items(store)[i];
        // Frees the old pointer places only; the effects now belong to grown.
        freeStore(store);
    }
    store = grown;
}

void VaVertexEffects::add(Va_VertexEffect* effect)
{
    const int n = count();
    reserve(n + 1);
    items(store)[n] = effect;
    store->count = n + 1;
    // The caller still has the pointer it passed in, so a later copy of this list has to clone.
    store->shareable = false;
}

void VaVertexEffects::addClone(const Va_VertexEffect& effect)
{
    const int n = count();
    reserve(n + 1);
    // The clone's pointer is not given to anyone, so the shareable flag is left as it was.
    items(store)[n] = effect.clone();
    store->count = n + 1;
}

void VaVertexEffects::removeRange(int index, int n)
{
    const int c = count();
    // Written as index <= c - n rather than index + n <= c, so that a huge index and n cannot
    // overflow the sum. With assertions compiled out, an invalid range is ignored.
    bool valid = index >= 0 && n >= 0 && index <= c - n;
    assert(valid);
    if (!valid || n == 0) return;
    if (c == n) {
        clear();
        return;
    }
    if (fixed()) {
        // Clones of the effects kept only.
        own(index, n, c - n);
        store->shareable = false;
        return;
    }
    // Removing 1 effect at index 1 from a, b, c moves c to index 1 and leaves a, c.
    for (int i = index; i < c - n; ++i) items(store)[i] = items(store)[i + n];
    store->count = c - n;
    store->shareable = false;
}

void VaVertexEffects::setCount(int n)
{
    if (n <= 0) {
        clear();
        return;
    }
    const int c = count();
    // Shrinking 5 to 2 calls own(2, 3, 2), which clones the first two only. Growing 2 to 5 calls
    // own(2, 0, 5), which clones both and already makes room for five.
    if (store && fixed()) own(std::min(n, c), std::max(0, c - n), n);
    if (n > c) {
        reserve(n);
        // reserve() leaves new places uninitialised; they must be null before count covers them,
        // since loops over the list test for null.
        for (int i = c; i < n; ++i) items(store)[i] = nullptr;
    }
    store->count = n;
    store->shareable = false;
}

// ---------------------------------------------------------------- vertex

VaVertex& VaVertex::operator=(const VaVertex& other)
{
    if (this == &other) return *this;
    setPoint(other);
    effects = other.effects;
    return *this;
}

VaVertex& VaVertex::operator=(VaVertex&& other) noexcept
{
    if (this == &other) return *this;
    // The point is copied, so the moved-from vertex keeps its coordinates and loses only its
    // effects.
    setPoint(other);
    effects = std::move(other.effects);
    return *this;
}

// Multiplies the point as a row vector, with row 3 of the matrix as the translation. With identity
// in rows 0 to 2 and (10, 0, 0) in row 3, (1, 2, 3) becomes (11, 2, 3).
void VaVertex::transform(const VtCoordSystem& m)
{
    // All three results are computed before x, y and z are overwritten, because each one needs the
    // old values of all three.
    float nx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    float ny = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    float nz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    set(nx, ny, nz);
}

int VaVertex::addFlexEffect(VaVertexFlexEffect* effect)
{
    for (int i = 0; i < effects.count(); ++i) {
        // Indexing a non-const list makes it its own first, so the sum below does not reach other
        // vertices that shared the storage.
        Va_VertexEffect* e = effects[i];
        if (e && e->kind == VaFlexEffectKind) {
            static_cast<VaVertexFlexEffect*>(e)->weight += effect->weight;
            return 0;
        }
    }
    addEffect(effect);
    return 1;
}

int VaVertex::addFlex2Effect(VaVertexFlex2Effect* effect)
{
    for (int i = 0; i < effects.count(); ++i) {
        Va_VertexEffect* e = effects[i];
        if (e && e->kind == VaFlex2EffectKind) {
            VaVertexFlex2Effect* f = static_cast<VaVertexFlex2Effect*>(e);
            // Only effects toward the same body merge: a weight for body 7 leaves one for body 8
            // alone and is appended if no other effect names body 7.
            if (f->bodyId != effect->bodyId) continue;
            f->weightValue += effect->weightValue;
            return 0;
        }
    }
    addEffect(effect);
    return 1;
}

void VaVertex::removeEffect(Va_VertexEffect* effect)
{
    // The caller holds a writable pointer, so the list is its own already.
    const VaVertexEffects& read = effects;
    int n = read.count();
    for (int i = 0; i < n; ++i) {
        if (read[i] != effect) continue;
        // The last effect fills the gap, so order is not kept: removing b from a, b, c, d leaves
        // a, d, c. For the last effect itself this assigns it to its own place.
        effects[i] = effects[n - 1];
        effects.setCount(n - 1);
        return;
    }
}

// Whether one of the two-body flex effects goes toward id: a vertex's list
// is written (made its own) only then.
static bool hasFlex2Toward(const VaVertexEffects& effects, int id)
{
    for (const Va_VertexEffect* e : effects)
        if (e && e->kind == VaFlex2EffectKind && static_cast<const VaVertexFlex2Effect*>(e)->bodyId == id) return true;
    return false;
}

// Renumbers every matching effect but merges none: if the vertex already has an effect toward
// newId, both remain, and hasDistinctFlex2Bodies() then returns false.
void VaVertex::changeEffectBodyId(int oldId, int newId)
{
    if (!hasFlex2Toward(effects, oldId)) return;
    for (int i = 0; i < effects.count(); ++i) {
        Va_VertexEffect* e = effects[i];
        if (e && e->kind == VaFlex2EffectKind) {
            VaVertexFlex2Effect* f = static_cast<VaVertexFlex2Effect*>(e);
            if (f->bodyId == oldId) f->bodyId = newId;
        }
    }
}

// Only scales down: weights 0.75, 0.75 and 0.5 sum to 2 and become 0.375, 0.375 and 0.25, while a
// sum of 1 or less is left alone.
void VaVertex::normalizeFlex2Weights()
{
    // Summing through const access keeps the storage shared for vertices that need no scaling.
    const VaVertexEffects& read = effects;
    float sum = 0;
    for (const Va_VertexEffect* e : read)
        if (e && e->kind == VaFlex2EffectKind) sum += static_cast<const VaVertexFlex2Effect*>(e)->weightValue;
    // Written as a negation so that a NaN sum also returns here.
    if (!(sum > 1.0f)) return;
    float scale = 1.0f / sum;
    for (int i = 0; i < effects.count(); ++i)
        if (effects[i] && effects[i]->kind == VaFlex2EffectKind)
            static_cast<VaVertexFlex2Effect*>(effects[i])->weightValue *= scale;
}

static bool listHolds(const VtList<int>& ids, int id)
{
    VtListReadIterator<int> it(ids);
    while (!it.atEnd())
        if (*it.next() == id) return true;
    return false;
}

// Adds to what ids already holds, so calls on several vertices gather one list without duplicates.
void VaVertex::collectFlex2BodyIds(VtList<int>& ids) const
{
    for (int i = 0; i < effects.count(); ++i) {
        const Va_VertexEffect* e = effects[i];
        if (!e || e->kind != VaFlex2EffectKind) continue;
        int id = static_cast<const VaVertexFlex2Effect*>(e)->bodyId;
        if (!listHolds(ids, id)) ids.append(id);
    }
}

// True also for a vertex with no such effect or just one. Each pair is compared once, as j starts
// behind i.
bool VaVertex::hasDistinctFlex2Bodies() const
{
    for (int i = 0; i < effects.count(); ++i) {
        const Va_VertexEffect* a = effects[i];
        if (!a || a->kind != VaFlex2EffectKind) continue;
        for (int j = i + 1; j < effects.count(); ++j) {
            const Va_VertexEffect* b = effects[j];
            if (b && b->kind == VaFlex2EffectKind &&
                static_cast<const VaVertexFlex2Effect*>(a)->bodyId ==
                    static_cast<const VaVertexFlex2Effect*>(b)->bodyId)
                return false;
        }
    }
    return true;
}

void VaVertex::reset()
{
    set(0, 0, 0);
    // deleteAll() rather than clear(), which would leave the effects undeleted once their pointers
    // had been handed out.
    effects.deleteAll();
}

// Reads one effect of a kind that is simply appended; false on error.
static bool readPlainEffect(std::istream& is, std::unique_ptr<Va_VertexEffect> effect, const char* failure,
                            VaVertex& v)
{
    effect->read(is);
    if (vtMessages.topIsError()) {
        VtGlobalError(failure);
        return false;
    }
    // From here the vertex owns the effect; on the error path above, the unique_ptr deletes it.
    v.addEffect(effect.release());
    return true;
}

// Reads a flex or flex2 effect; one whose weight add() joins to an effect
// the vertex already has stays ours and is counted in mergedCount.
template <class E>
static bool readFlexEffect(std::istream& is, VaVertex& v, int (VaVertex::*add)(E*), const char* failure,
                           int* mergedCount)
{
    // E is deduced from the member function passed in, which also picks the addFlexEffect overload
    // taking a pointer.
    std::unique_ptr<E> e(new E);
    e->read(is);
    if (vtMessages.topIsError()) {
        VtGlobalError(failure);
        return false;
    }
    // A nonzero result means the vertex took the effect, so it is released. On 0 only its weight
    // was added, and the unique_ptr deletes it.
    if ((v.*add)(e.get()) != 0)
        e.release();
    else if (mergedCount)
        ++*mergedCount;
    return true;
}

// The text is the point, then a kind number and its data for each effect, then -1. "1 2 3 2 0.5 3
// 0.25 7 -1" gives point (1, 2, 3), a flex weight of 0.5 and a flex2 weight of 0.25 toward body 7.
// Effects are added to those already present, and those read before an error stay.
void VaVertex::read(std::istream& is, int* mergedCount)
{
    // Read into a local array first, so that a bad coordinate leaves the vertex's point unchanged.
    float p[3];
    if (!VaReadFloats(is, p, 3)) {
        VtGlobalError("Unable to read x,y and z.");
        return;
    }
    // A value past the float range reads as an infinity; no vertex is there.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        VtGlobalError("Invalid floating point value.");
        VtGlobalError("Unable to read x,y and z.");
        return;
    }
    set(p[0], p[1], p[2]);
    for (;;) {
        int kindNumber;
        // Text that ends without the closing -1 fails here.
        if (!(is >> kindNumber)) {
            VtGlobalError("Unable to read effect type.");
            return;
        }
        bool ok = true;
        switch (kindNumber) {
        case -1: return;
        case 0:
            ok = readPlainEffect(is, std::make_unique<VaVertexBulgeEffect>(), "Unable to read bulge effect.", *this);
            break;
        case 1:
            ok = readPlainEffect(is, std::make_unique<VaVertexMorphL1V2Effect>(), "Unable to read morph effect.",
                                 *this);
            break;
        case 2:
            ok = readFlexEffect(is, *this, &VaVertex::addFlexEffect, "Unable to read flex effect.", mergedCount);
            break;
        case 3:
            ok = readFlexEffect(is, *this, &VaVertex::addFlex2Effect, "Unable to read flex2 effect.", mergedCount);
            break;
        default: VtGlobalErrorF("Unknown vertex effect type - %d.", kindNumber); return;
        }
        if (!ok) return;
    }
}

void VaVertex::write(std::ostream& os) const
{
    os << x << "   " << y << "   " << z << "   ";
    if (os.fail()) {
        VtGlobalError("Unable to write x,y and z.");
        return;
    }
    for (int i = 0; i < effects.count(); ++i) {
        const Va_VertexEffect* e = effects[i];
        // A null entry has no record, so the vertex read back has a shorter list.
        if (!e) continue;
        int legacy = e->legacyKind();
        // The legacy text has no record for blends: leave them out so that
        // the vertex reads back, and let the file writer warn once.
        if (legacy < 0) {
            ++vaSkippedLegacyEffects;
            continue;
        }
        os << legacy << " ";
        e->write(os);
        // Without this space a flex weight of 0.5 followed by kind 3 would run together as 0.53.
        os << " ";
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to write effect.");
            return;
        }
    }
    // The -1 ends the loop in read(), so it is written even for a vertex without effects.
    os << -1 << "\n";
    os.flush();
}

void VaFlexibleVertex::read(std::istream& is)
{
    if (!(is >> mode)) {
        VtGlobalError("Unable to read mode.");
        return;
    }
    // Passing null means merged flex effects are still joined but not counted.
    VaVertex::read(is, nullptr);
}

void VaFlexibleVertex::write(std::ostream& os) const
{
    // The mode precedes the point, as read() expects.
    os << " " << mode << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write mode.");
        return;
    }
    VaVertex::write(os);
}

static bool effectEqual(const Va_VertexEffect* a, const Va_VertexEffect* b)
{
    // Two null entries are equal; a null and an effect are not.
    if (!a || !b) return a == b;
    if (a->kind != b->kind) return false;
    switch (a->kind) {
    case VaMorphEffectKind: {
        auto p = static_cast<const VaVertexMorphL1V2Effect*>(a);
        // Numbers are compared exactly, with no tolerance, so a weight that lost digits in the
        // text counts as different.
        auto q = static_cast<const VaVertexMorphL1V2Effect*>(b);
        return p->op == q->op && p->vn == q->vn && p->lv == q->lv && p->uv == q->uv;
    }
    case VaBulgeEffectKind: {
        auto p = static_cast<const VaVertexBulgeEffect*>(a);
        auto q = static_cast<const VaVertexBulgeEffect*>(b);
        return p->bo == q->bo && p->bc == q->bc && p->br == q->br && p->vn == q->vn && p->fv == q->fv;
    }
    case VaFlexEffectKind:
        return static_cast<const VaVertexFlexEffect*>(a)->weight ==
               static_cast<const VaVertexFlexEffect*>(b)->weight;
    case VaFlex2EffectKind: {
        auto p = static_cast<const VaVertexFlex2Effect*>(a);
        auto q = static_cast<const VaVertexFlex2Effect*>(b);
        return p->weightValue == q->weightValue && p->bodyId == q->bodyId;
    }
    // Anything not listed above is cast to a blend, so a new effect kind needs its own case before
    // this one.
    default: {
        auto p = static_cast<const VaVertexBlendEffect*>(a);
        auto q = static_cast<const VaVertexBlendEffect*>(b);
        return p->offset == q->offset && p->sliderGroupName == q->sliderGroupName &&
               p->sliderName == q->sliderName;
    }
    }
}

bool VaVertexEqual(const VaVertex& a, const VaVertex& b)
{
    // The cast selects the comparison of points alone. Comparing the counts here keeps the loop
    // below within both lists.
    if (!(static_cast<const VtPoint&>(a) == b) || a.effects.count() != b.effects.count()) return false;
    for (int i = 0; i < a.effects.count(); ++i)
        if (!effectEqual(a.effects[i], b.effects[i])) return false;
    return true;
}
