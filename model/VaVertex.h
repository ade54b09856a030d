// Model vertices and the effects that deform them (morph, bulge, flex toward
// the parent body, flex toward another body, slider blend), with the text a
// vertex occupies inside the element records of the legacy model file.
#ifndef FENWIX_MODEL_VAVERTEX_H
#define FENWIX_MODEL_VAVERTEX_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaElementPool.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <atomic>
#include <istream>
#include <memory>
#include <ostream>

// Internal effect kinds; the legacy file swaps the numbers of morph and bulge.
enum VaVertexEffectKind {
    VaMorphEffectKind = 0,
    VaBulgeEffectKind = 1,
    VaFlexEffectKind = 2,
    VaFlex2EffectKind = 3,
    VaBlendEffectKind = 4
};

// Effects live in the element pools (a model holds one or more per skinned
// vertex): a two-body flex effect takes 24 bytes.
class Va_VertexEffect : public VaPooledElement {
public:
    int kind;

    explicit Va_VertexEffect(int k) : kind(k) {}
    virtual ~Va_VertexEffect() {}
    virtual void read(std::istream& is) = 0;
    virtual void write(std::ostream& os) const = 0;
    virtual Va_VertexEffect* clone() const = 0;
    // The number of this kind in the legacy file, -1 when it has none.
    int legacyKind() const;
};

class VaVertexMorphL1V2Effect : public Va_VertexEffect {
public:
    VtPoint op;
    int vn;
    float lv;
    float uv;

    VaVertexMorphL1V2Effect() : Va_VertexEffect(VaMorphEffectKind), vn(0), lv(0), uv(0) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexMorphL1V2Effect(*this); }
};

class VaVertexBulgeEffect : public Va_VertexEffect {
public:
    VtPoint bo;
    VtPoint bc;
    float br;
    int vn;
    float fv;

    VaVertexBulgeEffect() : Va_VertexEffect(VaBulgeEffectKind), br(0), vn(0), fv(0) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexBulgeEffect(*this); }
};

class VaVertexFlexEffect : public Va_VertexEffect {
public:
    float weight;

    explicit VaVertexFlexEffect(float w = 0) : Va_VertexEffect(VaFlexEffectKind), weight(w) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexFlexEffect(*this); }
};

class VaVertexFlex2Effect : public Va_VertexEffect {
public:
    float weightValue;
    int bodyId;

    VaVertexFlex2Effect(float w = 0, int body = 0)
        : Va_VertexEffect(VaFlex2EffectKind), weightValue(w), bodyId(body) {}
    void setWeight(float w) { weightValue = w; }
    void setBodyId(int id) { bodyId = id; }
    float weight() const { return weightValue; }
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexFlex2Effect(*this); }
};

// Only keyword model files carry blends; the legacy text has no record.
class VaVertexBlendEffect : public Va_VertexEffect {
public:
    VtPoint offset;
    VtStr sliderGroupName;
    VtStr sliderName;

    VaVertexBlendEffect() : Va_VertexEffect(VaBlendEffectKind) {}
    void read(std::istream&) override {}
    void write(std::ostream&) const override {}
    Va_VertexEffect* clone() const override { return new VaVertexBlendEffect(*this); }
};

// The effects of one vertex: a list of effect pointers. The destructor
// frees only the pointer storage, because the vertex holding the list
// deletes effects (deleteAll).
//
// A model holds a list per vertex, most of them empty: the list is one
// pointer, null when empty, else to a count, a capacity, a reference count
// and the pointers (in the element pools up to their largest size). A
// shareable list of two-body flex effects made of clones (a control point's,
// what skin localisation leaves of one) holds them in the same storage: one
// allocation per list rather than one per effect, where a skinned model
// holds millions.
//
// Every corner of a skinned control point carries the same effects, so
// lists share their storage and effects while no one can change them: a
// copy of a list whose storage is shareable holds the same storage (the
// count is atomic: several threads read one model). Anything that can
// change a list or its effects first makes the list its own (clones of the
// storage and effects when shared): the non-const data(), operator[],
// begin() and end(), add, remove, setCount... A list whose writable
// pointers were handed out that way is no longer shareable: its copies hold
// clones, as a writable pointer kept by the caller must never reach a
// second vertex. Read through const access (std::as_const) wherever the
// vertex is not changed, or every corner gets clones again.
class VaVertexEffects {
public:
    VaVertexEffects() : store(nullptr) {}
    VaVertexEffects(const VaVertexEffects& other);
    VaVertexEffects(VaVertexEffects&& other) noexcept : store(other.store) { other.store = nullptr; }
    VaVertexEffects& operator=(const VaVertexEffects& other);
    VaVertexEffects& operator=(VaVertexEffects&& other) noexcept;
    ~VaVertexEffects() { clear(); }

    int count() const { return store ? store->count : 0; }
    bool isEmpty() const { return count() == 0; }
    Va_VertexEffect** data()
    {
        if (!store) return nullptr;
        handOut();
        return items(store);
    }
    const Va_VertexEffect* const* data() const { return store ? items(store) : nullptr; }
    Va_VertexEffect*& operator[](int i) { return data()[i]; }
    const Va_VertexEffect* operator[](int i) const { return items(store)[i]; }
    Va_VertexEffect** begin() { return data(); }
    Va_VertexEffect** end() { return data() + count(); }
    const Va_VertexEffect* const* begin() const { return data(); }
    const Va_VertexEffect* const* end() const { return data() + count(); }

    // The list keeps the effect (and the caller its pointer: the list is no
    // longer shareable).
    void add(Va_VertexEffect* effect);
    void append(Va_VertexEffect* effect) { add(effect); }
    // Appends a clone of effect; the list stays shareable.
    void addClone(const Va_VertexEffect& effect);
    // Room for n pointers without growing.
    void reserve(int n);
    // Shifts the pointers behind the range down; the removed effects are
    // not deleted (unless the list shared them: its clones of them are).
    // Requires 0 <= index and index + n <= count.
    void removeRange(int index, int n);
    void remove(int index) { removeRange(index, 1); }
    // The count becomes n: pointers past it are dropped (not deleted, unless
    // shared as above), new ones are null.
    void setCount(int n);
    void setLength(int n) { setCount(n); }
    // Frees the pointer storage; the effects are not deleted, unless no one
    // could have taken them (the storage was shareable and this list was its
    // last holder). A shared storage just loses this holder.
    void clear()
    {
        if (store) drop(false);
    }
    // Deletes every effect and frees the storage (a shared storage just
    // loses this holder).
    void deleteAll()
    {
        if (store) drop(true);
    }
    // Removes and deletes the effects for which shouldDrop(const effect)
    // holds, the others closing up in order; false when none did. The list
    // stays shareable (a shared one takes clones of the kept effects).
    template <class Drop>
    bool deleteIf(Drop shouldDrop);
    // A shareable list of clones of the effects.
    static VaVertexEffects clonesOf(const Va_VertexEffect* const* effects, int n);

    // The same for lists that share their storage; null when empty.
    const void* storeId() const { return store; }
    // Whether copies of this list share its storage.
    bool isShareable() const { return store && store->shareable; }
    // Whether other lists hold this list's storage.
    bool isShared() const { return store && store->references.load(std::memory_order_acquire) != 1; }

private:
    struct Store {
        int count;
        int capacity;
        std::atomic<int> references;
        bool shareable;
        // The effects, all two-body flex effects, stand in the storage
        // behind its capacity pointers (see pack).
        bool packed;
    };
    static Va_VertexEffect** items(Store* s) { return reinterpret_cast<Va_VertexEffect**>(s + 1); }
    static Va_VertexEffect* const* items(const Store* s) { return reinterpret_cast<Va_VertexEffect* const*>(s + 1); }
    static Store* newStore(int capacity);
    static void freeStore(Store* s);
    // Whether the list must take storage of its own before it changes.
    bool fixed() const { return store->packed || isShared(); }
    // Makes the list its own and no longer shareable.
    void handOut()
    {
        if (fixed()) own(count(), 0, count());
        store->shareable = false;
    }
    // Makes a fixed list its own: a storage for at least capacity pointers
    // with clones of the effects outside [index, index + n), in order.
    void own(int index, int n, int capacity);
    // A shareable storage of clones of the effects whose keep flag is set
    // (all when keep is null), packed when it can be (with room for at
    // least room effects).
    static Store* clones(const Va_VertexEffect* const* effects, int n, const char* keep, int room = 0);
    // Drops the effects whose keep flag is clear (see deleteIf).
    void keepOnly(const char* keep);
    static void destroy(Store* s, Va_VertexEffect* effect);
    void shareFrom(const VaVertexEffects& other);
    void drop(bool deleting);
    // Lets go of s: the last holder deletes its effects when deleting (or
    // when s stayed shareable) and frees it.
    static void unref(Store* s, bool deleting);

    Store* store;
};

template <class Drop>
bool VaVertexEffects::deleteIf(Drop shouldDrop)
{
    const int c = count();
    const VaVertexEffects& read = *this;
    int first = 0;
    while (first < c && !shouldDrop(read[first])) ++first;
    if (first == c) return false;
    char few[16] = {};
    std::unique_ptr<char[]> many(c > 16 ? new char[std::size_t(c)] : nullptr);
    char* keep = many ? many.get() : few;
    for (int i = 0; i < c; ++i) keep[i] = i < first || (i > first && !shouldDrop(read[i]));
    keepOnly(keep);
    return true;
}

// A model vertex: a point and its effects. It has no virtual members and
// no tag: a model holds one per polygon corner, so its size is the model's.
class VaVertex : public VtPoint {
public:
    VaVertexEffects effects;

    VaVertex() {}
    VaVertex(float ax, float ay, float az) : VtPoint(ax, ay, az) {}
    explicit VaVertex(const VtPoint& p) : VtPoint(p) {}
    VaVertex(const VaVertex& other) = default;
    VaVertex(VaVertex&& other) noexcept = default;
    VaVertex& operator=(const VaVertex& other);
    VaVertex& operator=(VaVertex&& other) noexcept;
    ~VaVertex() { effects.deleteAll(); }

    void setPoint(const VtPoint& p) { x = p.x; y = p.y; z = p.z; }
    void transform(const VtCoordSystem& m);
    void addEffect(Va_VertexEffect* effect) { effects.add(effect); }
    // 0 when merged into an existing effect (the caller keeps the argument),
    // 1 when appended (the vertex owns it).
    int addFlexEffect(VaVertexFlexEffect* effect);
    void addFlexEffect(int otherBodyId, int parentBodyId, float weight);
    int addFlex2Effect(VaVertexFlex2Effect* effect);
    // Swap-with-last; the effect is not deleted.
    void removeEffect(Va_VertexEffect* effect);
    void changeEffectBodyId(int oldId, int newId);
    void normalizeFlex2Weights();
    void collectFlex2BodyIds(VtList<int>& ids) const;
    bool hasDistinctFlex2Bodies() const;
    void reset();
    void read(std::istream& is, int* mergedCount = nullptr);
    void write(std::ostream& os) const;
};

// The vertex arrays of polygons and lines, a few vertices each, live in the
// element pools (larger ones on the general heap): one per polygon of a
// model, they are taken and freed by the million.
template <>
struct VtArrayStorage<VaVertex> : VaPooledArrayStorage {
};

// A vertex of a flexible polygon: a vertex and its mode.
class VaFlexibleVertex : public VaVertex {
public:
    int mode;

    VaFlexibleVertex() : mode(0) {}
    VaFlexibleVertex(const VaFlexibleVertex& other) : VaVertex(other), mode(other.mode) {}
    VaFlexibleVertex& operator=(const VaFlexibleVertex& other)
    {
        VaVertex::operator=(other);
        mode = other.mode;
        return *this;
    }
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

// True when the text of a vertex written for the legacy file reads back
// exactly: equal points and equal effects, in order.
bool VaVertexEqual(const VaVertex& a, const VaVertex& b);

#endif
