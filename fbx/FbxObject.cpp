/*
 * Implements an object's properties, its connections and its lifetime. A construction running
 * under a Making either fills its class's table of standard properties or, once that table is
 * complete, follows it call by call. The object reads the table through mStandard and copies a
 * record into mOwnStandard only when it is to be written. Other properties live in mProperties,
 * and mShared defaults are copied there when looked up or enumerated. Links between objects are
 * recorded at both ends, and typed queries read cached lists in mFilters that connecting and
 * disconnecting objects keep current. Records keep their address once made, so handles and
 * connections can hold plain pointers.
 */
#include "fbx/FbxObject.h"

#include "fbx/FbxManager.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxScene.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

namespace fbximpl {

void RegisterObject(FbxManager* manager, FbxObject* object) { manager->RegisterObject(object); }

FbxManager* ManagerOf(FbxScene* scene) { return scene->GetFbxManager(); }

void AddMember(FbxScene* scene, FbxObject* object) { scene->AddMember(object); }

bool EqualNoCase(const char* a, const char* b)
{
    // With at least one null pointer the comparison is true only when both are null, so null
    // differs from an empty string and strcasecmp is not reached with null.
    if (!a || !b) return a == b;
    return ::strcasecmp(a, b) == 0;
}

FbxLongLong SaturatedLong(double x)
{
    // Values come from files: 1e308, infinity and NaN must not reach a
    // plain conversion. 2^63 is the first double past the range.
    if (!(x == x)) return 0;
    // The upper test includes equality because 2^63 itself does not fit; the largest double below
    // it does. An x of 1e308 or infinity gives FBXSDK_TC_INFINITY.
    if (x >= 9223372036854775808.0) return FBXSDK_TC_INFINITY;
    // The lower test is strict: -2^63 is exactly representable in both types, so it passes to the
    // plain conversion, which truncates toward zero (2.7 gives 2, -2.7 gives -2).
    if (x < -9223372036854775808.0) return FBXSDK_TC_MINFINITY;
    return FbxLongLong(x);
}

// ---------------------------------------------------------------------------
// Constructions that follow a class table

Making::Making(StandardTable* t) : previous(tCurrent)
{
    // Constructions nest: each Making puts itself on top and its destructor restores the previous
    // one, so an object made inside another's constructor does not disturb the outer table
    // position.
    tCurrent = this;
    // The acquire load pairs with the release store in done(): a thread that sees the table
    // complete also sees its records, calls and index as they were written before.
    if (t->complete.load(std::memory_order_acquire)) {
        table = t;
        replay = quick = true;
        return;
    }
    // An object of the same class made while the table is being filled (in
    // this constructor or on another thread) holds its own records.
    bool idle = false;
    if (t->building.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) table = t;
}

Making::~Making()
{
    if (table && !replay) {
        // A construction that did not finish (out of memory) leaves no half
        // table behind for the next one to follow.
        if (!table->complete.load(std::memory_order_relaxed)) {
            // Swapping with a temporary destroys the records at once. The calls and literals go
            // with them, because the calls point into those records.
            FbxPropertyList().swap(table->records);
            table->calls.clear();
            table->literals.clear();
        }
        table->building.store(false, std::memory_order_release);
    }
    tCurrent = previous;
}

// Called when a construction has succeeded. The index must be built before complete is published,
// since from then on other constructions read the table without claiming it.
void Making::done()
{
    if (table && !replay && object) {
        table->records.indexAll();
        table->complete.store(true, std::memory_order_release);
    }
}

void Making::claim(FbxObject* o)
{
    // The first object to reach the FbxObject constructor is the one being made. Its base
    // constructor runs before the derived class adds properties, so mStandard is set in time, and
    // objects constructed later under the same Making are ignored.
    if (object) return;
    object = o;
    // The object points at the table even while it is being filled, so properties added so far can
    // be found by the rest of the constructor.
    if (table) o->mStandard = &table->records;
}

// What AddProp needs of an object beyond its public interface.
struct PropertyAccess {
    // Sets up a fresh record with its type, label and flags. A four-component value starts with w
    // at 1, and AddPropSlow leaves it so because it writes only the first three.
    static FbxPropertyData& blank(FbxPropertyData& d, const FbxDataType& type, int flags)
    {
        d.mType = &type;
        d.mLabel = type.GetLabel();
        d.mFlags = flags;
        if (type.GetType() == eFbxDouble4) d.mValue[3] = 1.0;
        return d;
    }

    // The record an AddProp call names, and whether the call's values are
    // to be written into it (not into a complete class table: it holds
    // them already).
    static FbxPropertyData* addLiteral(FbxObject* object, const char* name, const FbxDataType& type, int flags,
                                       bool& write)
    {
        write = true;
        Making* m = Making::current();
        // The table is followed only for the object this Making claimed. Adding properties to
        // another object from within the constructor takes the path at the bottom.
        if (m && m->object == object && m->table && !m->broken) {
            StandardTable& t = *m->table;
            if (m->replay) {
                size_t k = m->call++;
                // The position in the call sequence selects the record, and the literal is
                // compared by address, not by text. If calls A, B, C filled the table, the second
                // call of a replay must pass the very pointer B; a different pointer, or a fourth
                // call, ends the replay.
                if (k < t.calls.size() && t.literals[k] == name) {
                    FbxPropertyData* d = t.calls[k];
                    // A copy exists when the constructor has already written this property. The
                    // call's values then go into that copy; otherwise the table record is returned
                    // unwritten.
                    FbxPropertyData* own = ownAt(object, d->mIndex);
                    write = own != nullptr;
                    return own ? own : d;
                }
                // Once the sequence has diverged, later positions mean nothing, so this and the
                // remaining calls of the construction fall through to records held by the object.
                m->broken = true;
                m->quick = false;
            } else {
                // The literal itself names the record: it outlives every manager.
                const char* kept = name;
                unsigned hash = NameHash(name);
                FbxPropertyData* d = t.records.find(kept, hash);
                // A name added twice reuses its first record, but the call is still appended
                // below, so that positions in calls and literals match the constructor's calls
                // during a replay.
                if (!d) d = &blank(t.records.emplace_back(kept, hash), type, flags);
                d->mStandard = FbxPropertyData::eShared;
                t.calls.push_back(d);
                t.literals.push_back(name);
                FbxPropertyData* own = ownAt(object, d->mIndex);
                return own ? own : d;
            }
        }
        // The object holds its own records.
        unsigned hash = 0;
        // LiteralText also fills in the hash, so it has to run before the lookups that use it.
        const char* kept = LiteralText(object->mManager, name, hash);
        if (FbxPropertyData* p = object->findHeld(kept, hash))
            return p->mStandard == FbxPropertyData::eShared ? object->ownStandard(p) : p;
        // A default with this name is taken over with its own type and flags; the ones passed in
        // matter only for a new record.
        if (FbxPropertyData* p = object->takeShared(kept, true)) return p;
        return &blank(object->mProperties.emplace_back(kept, hash), type, flags);
    }

    static FbxPropertyData* ownAt(FbxObject* object, size_t i)
    {
        const std::vector<FbxPropertyData*>& own = object->mOwnStandard.list;
        return i < own.size() ? own[i] : nullptr;
    }

    static const FbxPropertyList* pristine(const FbxObject* o)
    {
        // The own list is resized only when a copy is about to be made, so an empty list means
        // that every standard value is still the table's.
        return o->mOwnStandard.list.empty() ? o->mStandard : nullptr;
    }

    // Makes a new table from the object's current standard values, copies included, and hands it
    // to the manager to keep. Walking by index preserves the record order, so positions in the new
    // table equal those in the old one.
    static const FbxPropertyList* copy(FbxObject* o)
    {
        std::unique_ptr<FbxPropertyList> t(new FbxPropertyList);
        for (size_t i = 0; i < o->standardCount(); ++i) {
            FbxPropertyData& d = t->push_back(*o->standardAt(i));
            d.mStandard = FbxPropertyData::eShared;
        }
        t->indexAll();
        return KeepTable(o->mManager, std::move(t));
    }

    static void take(FbxObject* o, FbxPropertyList& into)
    {
        // Does nothing for an object with a class table or own copies. For others the defaults are
        // pulled in first, so the list handed over is complete; the swap leaves the object with
        // the previous contents of the target list.
        if (o->mStandard || !o->mOwnStandard.list.empty()) return;
        o->takeSharedProperties();
        into.swap(o->mProperties);
    }

    // findHashed and GetData in one.
    static FbxPropertyData* writable(FbxObject* o, const char* name, unsigned hash)
    {
        // The order is class table, own list, shared defaults. A hit in the table is turned into
        // an own copy, so writing through the result does not change other objects.
        if (o->mStandard)
            if (const FbxPropertyData* d = o->mStandard->find(name, hash)) {
                FbxPropertyData* own = ownAt(o, d->mIndex);
                return own ? own : o->ownStandard(d);
            }
        if (FbxPropertyData* p = o->mProperties.find(name, hash)) return p;
        if (!o->mShared) return nullptr;
        const FbxPropertyData* found = o->mShared->find(name, hash);
        // The own list was searched first, so this default is not held yet.
        return found ? &o->mProperties.push_back(*found) : nullptr;
    }

    static bool holds(const FbxObject* o, const char* name, unsigned hash)
    {
        return o->mStandard && o->mStandard->find(name, hash);
    }

    static FbxPropertyData& add(FbxObject* o, const char* name, size_t length, unsigned hash, const FbxDataType& type)
    {
        return addTo(o->mManager, o->mProperties, name, length, hash, type);
    }

    static FbxPropertyData& addTo(FbxManager* manager, FbxPropertyList& list, const char* name, size_t length,
                                  unsigned hash, const FbxDataType& type)
    {
        return blank(list.emplace_back(InternName(manager, name, length, hash), hash), type, 0);
    }

    // Chooses where a constructor's write to a property goes. While the table is being filled it
    // goes into the shared record and becomes the class default; during a replay null says there
    // is nothing to write, as the table has the value already. In other cases it goes to the
    // object's own data.
    static FbxPropertyData* classDefault(FbxObject* o, const FbxProperty& property)
    {
        FbxPropertyData* d = const_cast<FbxPropertyData*>(property.read());
        Making* m = Making::current();
        if (d && d->mStandard == FbxPropertyData::eShared && m && m->object == o && m->table && !m->broken &&
            o->mStandard == &m->table->records)
            return m->replay ? nullptr : d;
        return property.GetData();
    }

    static bool use(FbxObject* o, const FbxPropertyList* base, const FbxPropertyList* table)
    {
        // The swap is allowed only while the object has no copies and still uses the expected
        // base. Equal sizes are required because own copies and property handles address records
        // by their index.
        if (!base || !table || pristine(o) != base || base->size() != table->size()) return false;
        o->mStandard = table;
        return true;
    }
};

const FbxPropertyList* PristineStandard(const FbxObject* object) { return PropertyAccess::pristine(object); }
const FbxPropertyList* CopyStandard(FbxObject* object) { return PropertyAccess::copy(object); }
bool UseStandard(FbxObject* object, const FbxPropertyList* base, const FbxPropertyList* table)
{
    return PropertyAccess::use(object, base, table);
}

void TakeProperties(FbxObject* object, FbxPropertyList& into) { PropertyAccess::take(object, into); }

FbxPropertyData* ClassDefault(FbxObject* object, const FbxProperty& property)
{
    return PropertyAccess::classDefault(object, property);
}

FbxPropertyData* WritableProperty(FbxObject* object, const char* name, unsigned hash)
{
    return PropertyAccess::writable(object, name, hash);
}

bool HoldsStandard(const FbxObject* object, const char* name, unsigned hash)
{
    return PropertyAccess::holds(object, name, hash);
}

FbxPropertyData& AddNewProperty(FbxObject* object, const char* name, size_t length, unsigned hash,
                                const FbxDataType& type)
{
    return PropertyAccess::add(object, name, length, hash, type);
}

FbxPropertyData& AddNewRecord(FbxManager* manager, FbxPropertyList& list, const char* name, size_t length,
                              unsigned hash, const FbxDataType& type)
{
    return PropertyAccess::addTo(manager, list, name, length, hash, type);
}

FbxPropertyData* AddPropSlow(FbxObject* object, const char* name, const FbxDataType& type, double x,
                             double y, double z, int flags)
{
    bool write = true;
    FbxPropertyData* d = PropertyAccess::addLiteral(object, name, type, flags, write);
    if (!write) return d;
    // The value is stored as doubles and also as an integer taken from x alone. For example x =
    // 2.7 stores 2.7 in mValue[0] and 2 in mLong.
    d->mValue[0] = x;
    d->mValue[1] = y;
    d->mValue[2] = z;
    d->mLong = SaturatedLong(x);
    return d;
}

FbxPropertyData* AddStringPropSlow(FbxObject* object, const char* name, const FbxDataType& type,
                                   const char* value, int flags)
{
    bool write = true;
    FbxPropertyData* d = PropertyAccess::addLiteral(object, name, type, flags, write);
    if (write) d->mString = value ? value : "";
    return d;
}


} // namespace fbximpl

FbxObject* FbxObject::Create(FbxManager* manager, const char* name)
{
    if (!manager) return nullptr;
    FbxObject* object = new FbxObject(manager, name);
    // Registration follows construction, so a constructor that throws leaves no entry for the
    // object with the manager.
    manager->RegisterObject(object);
    return object;
}

FbxObject* FbxObject::Create(FbxScene* scene, const char* name)
{
    if (!scene) return nullptr;
    FbxObject* object = Create(scene->GetFbxManager(), name);
    scene->AddMember(object);
    return object;
}

FbxObject::FbxObject(FbxManager* manager, const char* name)
    : mManager(manager), mName(name ? name : "")
{
    if (fbximpl::Making* m = fbximpl::Making::current()) m->claim(this);
}

// A block of own copies: its size and the block before it, then the records.
struct FbxObject::OwnCopies::Block {
    Block* previous;
    size_t size;
    FbxPropertyData* records() { return reinterpret_cast<FbxPropertyData*>(this + 1); }
};

// The records were built by placement new in raw blocks, so their destructors are called one by
// one before the memory is released. Empty entries in the list are properties that were not
// copied.
FbxObject::OwnCopies::~OwnCopies()
{
    for (FbxPropertyData* d : list)
        if (d) d->~FbxPropertyData();
    while (last) {
        Block* previous = last->previous;
        ::operator delete(static_cast<void*>(last));
        last = previous;
    }
}

FbxPropertyData* FbxObject::OwnCopies::make(const FbxPropertyData& from)
{
    static_assert(sizeof(Block) % alignof(FbxPropertyData) == 0, "records follow the block header");
    // A new block is started only when the last is full; existing copies are not moved, so
    // pointers to them stay valid. The growth means 13 copies use blocks of 4, 8 and 16.
    if (left == 0) {
        // 4, 8, 16, then 32 records a block.
        size_t n = last ? (last->size < 32 ? 2 * last->size : 32) : 4;
        void* raw = ::operator new(sizeof(Block) + n * sizeof(FbxPropertyData));
        last = new (raw) Block{last, n};
        left = n;
    }
    // left counts down while slots are used from the front: in a block of 4, left = 4 gives slot 0
    // and left = 1 gives slot 3. It is lowered only after the copy succeeds, so a throwing copy
    // does not use up the slot.
    FbxPropertyData* slot = last->records() + (last->size - left);
    new (slot) FbxPropertyData(from);
    --left;
    return slot;
}

FbxObject::~FbxObject()
{
    // While the manager is being destroyed, links are not undone: the objects at their other ends
    // may be gone already.
    if (fbximpl::ManagerIsDestroying(mManager)) return;
    DisconnectAllSrcObject();
    DisconnectAllDstObject();
    while (!mDstProps.empty()) {
        DstProp d = mDstProps.back();
        DisconnectDstProperty(FbxProperty(d.object, d.property));
    }
    // Objects connected to this object's properties (only own records
    // have connections).
    auto disconnect = [this](FbxPropertyData& p) {
        // The list is copied first because each disconnection below erases an entry from the
        // original.
        std::vector<FbxObject*> sources = p.mSrcObjects.copy();
        for (FbxObject* s : sources) s->DisconnectDstProperty(FbxProperty(this, &p));
    };
    for (FbxPropertyData* p : mOwnStandard.list)
        if (p) disconnect(*p);
    for (size_t i = 0; i < mProperties.size(); ++i) disconnect(mProperties[i]);
}

void FbxObject::Destroy()
{
    if (mManager)
        mManager->DestroyObject(this);
    else
        delete this;
}

static unsigned nameHash(const char* s) { return fbximpl::NameHash(s); }

// ---------------------------------------------------------------------------
// FbxPropertyList

FbxPropertyList::~FbxPropertyList()
{
    for (size_t i = 0; i < mSize; ++i) (*this)[i].~FbxPropertyData();
    // The blocks are raw memory, freed only after the first mSize slots have been destroyed; slots
    // beyond that hold no records.
    for (FbxPropertyData* b : mBlocks) ::operator delete(static_cast<void*>(b));
}

// Returns raw memory for the next record without counting it; added() does that after
// construction. Storage grows by whole blocks, so earlier records are not moved as they would be
// in a plain vector.
FbxPropertyData* FbxPropertyList::nextSlot()
{
    if (mSize == mBlocks.size() * kBlock) {
        // Most objects hold a few dozen properties: room for four blocks
        // at once saves the first regrowths.
        if (mBlocks.empty()) mBlocks.reserve(4);
        mBlocks.push_back(static_cast<FbxPropertyData*>(::operator new(kBlock * sizeof(FbxPropertyData))));
    }
    return &mBlocks.back()[mSize % kBlock];
}

FbxPropertyData& FbxPropertyList::push_back(const FbxPropertyData& d)
{
    FbxPropertyData* slot = nextSlot();
    new (slot) FbxPropertyData(d);
    // Connections belong to the source record and are not carried to the copy. The objects
    // connected there list only the original record in their mDstProps.
    slot->mSrcObjects.clear();
    return added(slot);
}

FbxPropertyData& FbxPropertyList::emplace_back(const char* name, unsigned hash)
{
    FbxPropertyData* slot = nextSlot();
    new (slot) FbxPropertyData();
    slot->mName = name;
    slot->mNameHash = hash;
    return added(slot);
}

FbxPropertyData& FbxPropertyList::added(FbxPropertyData* slot)
{
    slot->mIndex = unsigned(mSize);
    ++mSize;
    mSeen |= seenBit(slot->mNameHash);
    // Short lists are scanned directly. Past kLinear an index is kept, with at least two places
    // per record, so probing reaches an empty place and stops.
    if (mSize > kLinear || !mIndex.empty()) {
        if (mIndex.size() < 2 * mSize) rebuildIndex();
        else indexInsert(mSize - 1);
    }
    return *slot;
}

void FbxPropertyList::indexInsert(size_t i)
{
    size_t mask = mIndex.size() - 1;
    // Collisions move to the next place and wrap around through the mask, which needs a
    // power-of-two size. Entries are stored as position plus one, leaving 0 to mean empty.
    for (size_t at = (*this)[i].mNameHash & mask;; at = (at + 1) & mask)
        if (mIndex[at] == 0) {
            mIndex[at] = uint32_t(i + 1);
            return;
        }
}

void FbxPropertyList::rebuildIndex()
{
    // The size starts at 64 and doubles to at least four times the record count: 20 records give
    // 128 places. The next rebuild then comes when the 65th record needs more than 128.
    size_t n = 64;
    while (n < 4 * mSize) n *= 2;
    mIndex.assign(n, 0);
    for (size_t i = 0; i < mSize; ++i) indexInsert(i);
}

FbxPropertyData* FbxPropertyList::find(const char* name, unsigned hash) const
{
    FbxPropertyList* self = const_cast<FbxPropertyList*>(this);
    if (mIndex.empty()) {
        // mSeen holds one bit per group of hashes. A clear bit proves the name absent without a
        // scan; a set bit may come from another name and proves nothing.
        if (!(mSeen & seenBit(hash))) return nullptr;
        for (size_t b = 0, i = 0; i < mSize; ++b, i += kBlock) {
            FbxPropertyData* block = mBlocks[b];
            size_t n = mSize - i < kBlock ? mSize - i : kBlock;
            for (size_t k = 0; k < n; ++k)
                if (block[k].mNameHash == hash && std::strcmp(block[k].mName, name) == 0) return &block[k];
        }
        return nullptr;
    }
    size_t mask = mIndex.size() - 1;
    // Probing starts where indexInsert would have started and ends at the first empty place. Equal
    // hashes are confirmed by comparing the text, since different names can share one.
    for (size_t at = hash & mask; mIndex[at] != 0; at = (at + 1) & mask) {
        FbxPropertyData& p = (*self)[mIndex[at] - 1];
        if (p.mNameHash == hash && std::strcmp(p.mName, name) == 0) return &p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Properties of an object

void FbxObject::SetTypeName(const char* name) { mTypeName = fbximpl::Intern(mManager, name); }

FbxPropertyData* FbxObject::standardAt(size_t i) const
{
    if (i < mOwnStandard.list.size() && mOwnStandard.list[i]) return mOwnStandard.list[i];
    // The const is cast away for reading through a handle. A record that is still shared must go
    // through ownStandard before it is written.
    return const_cast<FbxPropertyData*>(&(*mStandard)[i]);
}

FbxPropertyData* FbxObject::ownStandard(const FbxPropertyData* shared)
{
    size_t i = shared->mIndex;
    // Checks that the record belongs to this object's table by position and name pointer. Any
    // other record, such as one from mProperties, is returned as it is.
    if (!mStandard || i >= mStandard->size() || (*mStandard)[i].mName != shared->mName)
        return const_cast<FbxPropertyData*>(shared);
    std::vector<FbxPropertyData*>& own = mOwnStandard.list;
    // The list is sized for the whole table at the first copy. The table can still be growing
    // while its first object is constructed, so a later copy may have to extend the list.
    if (own.size() <= i) own.resize(std::max(i + 1, mStandard->size()), nullptr);
    if (!own[i]) {
        // The copy is taken from the current table rather than from the argument, as UseStandard
        // may have switched tables since the handle was made.
        own[i] = mOwnStandard.make((*mStandard)[i]);
        own[i]->mStandard = FbxPropertyData::eCopied;
        // A constructor that writes a property before adding the next ones:
        // those calls take the long way, which knows of the copy.
        fbximpl::Making* m = fbximpl::Making::current();
        if (m && m->object == this) m->quick = false;
    }
    return own[i];
}

FbxPropertyData* FbxObject::findHeld(const char* name, unsigned hash) const
{
    if (mStandard)
        if (const FbxPropertyData* d = mStandard->find(name, hash)) return standardAt(d->mIndex);
    return mProperties.find(name, hash);
}

FbxProperty FbxObject::findHashed(const char* name, unsigned hash) const
{
    FbxObject* self = const_cast<FbxObject*>(this);
    if (FbxPropertyData* p = findHeld(name, hash)) return FbxProperty(self, p);
    if (!mShared) return FbxProperty();
    // Finding a default copies it into the object, so even this const lookup can add a property.
    // Later lookups then find the object's own record.
    const FbxPropertyData* found = mShared->find(name, hash);
    // The own list was searched first, so this default is not held yet.
    return found ? FbxProperty(self, &self->mProperties.push_back(*found)) : FbxProperty();
}

FbxProperty FbxObject::FindProperty(const char* name, bool caseSensitive) const
{
    if (!name) return FbxProperty();
    FbxObject* self = const_cast<FbxObject*>(this);
    if (caseSensitive) return findHashed(name, nameHash(name));
    // Without case sensitivity the hash is of no use, so names are compared one by one in the
    // usual order of precedence: standard, own, then shared defaults.
    for (size_t i = 0; i < standardCount(); ++i)
        if (fbximpl::EqualNoCase((*mStandard)[i].mName, name)) return FbxProperty(self, standardAt(i));
    for (size_t i = 0; i < mProperties.size(); ++i)
        if (fbximpl::EqualNoCase(self->mProperties[i].mName, name)) return FbxProperty(self, &self->mProperties[i]);
    FbxPropertyData* shared = takeShared(name, false);
    return shared ? FbxProperty(self, shared) : FbxProperty();
}

void FbxObject::SetSharedProperties(std::shared_ptr<const SharedProperties> defaults)
{
    mShared = std::move(defaults);
}

FbxPropertyData* FbxObject::takeShared(const char* name, bool caseSensitive) const
{
    if (!mShared) return nullptr;
    FbxObject* self = const_cast<FbxObject*>(this);
    const FbxPropertyData* found = nullptr;
    if (caseSensitive) {
        found = mShared->find(name, nameHash(name));
    } else {
        for (size_t i = 0; i < mShared->size() && !found; ++i)
            if (fbximpl::EqualNoCase((*mShared)[i].mName, name)) found = &(*mShared)[i];
    }
    // The own list was searched first, so this default is not held yet.
    return found ? &self->mProperties.push_back(*found) : nullptr;
}

void FbxObject::takeSharedProperties() const
{
    if (!mShared) return;
    // The local pointer keeps the defaults alive after the member is reset. Defaults whose names
    // the object already holds are skipped, so its own values win.
    std::shared_ptr<const SharedProperties> shared = mShared;
    mShared.reset();
    FbxObject* self = const_cast<FbxObject*>(this);
    for (size_t i = 0; i < shared->size(); ++i) {
        const FbxPropertyData& p = (*shared)[i];
        if (!findHeld(p.mName, p.mNameHash)) self->mProperties.push_back(p);
    }
}

FbxProperty FbxObject::GetFirstProperty() const
{
    takeSharedProperties();
    return GetPropertyAt(0);
}

int FbxObject::GetPropertyCount() const
{
    // Defaults not yet copied are brought in before counting; otherwise a lookup during an
    // enumeration could add a property and change the count.
    takeSharedProperties();
    return int(standardCount() + mProperties.size());
}

FbxProperty FbxObject::GetNextProperty(const FbxProperty& property) const
{
    if (property.GetFbxObject() != this) return FbxProperty();
    const FbxPropertyData* d = property.read();
    if (!d) return FbxProperty();
    size_t i = d->mIndex;
    if (d->mStandard == FbxPropertyData::eOwn) {
        // Own properties are numbered after the standard ones: with 30 standard properties,
        // mProperties[2] is number 32 and its successor is 33. The address check rejects a handle
        // whose record is not in this list.
        if (i < mProperties.size() && &mProperties[i] == d) return GetPropertyAt(int(standardCount() + i) + 1);
        return FbxProperty();
    }
    // A standard property is matched by name rather than address, since a handle may refer to the
    // shared record while the object has its own copy by now.
    if (i < standardCount() && (*mStandard)[i].mName == d->mName) return GetPropertyAt(int(i) + 1);
    return FbxProperty();
}

FbxProperty FbxObject::GetPropertyAt(int index) const
{
    takeSharedProperties();
    if (index < 0) return FbxProperty();
    FbxObject* self = const_cast<FbxObject*>(this);
    size_t i = size_t(index), n = standardCount();
    if (i < n) return FbxProperty(self, standardAt(i));
    if (i - n >= mProperties.size()) return FbxProperty();
    return FbxProperty(self, &self->mProperties[i - n]);
}

FbxProperty FbxObject::AddProperty(const char* name, const FbxDataType& type, int flags)
{
    if (!name) return FbxProperty();
    FbxProperty existing = FindProperty(name, true);
    // An existing property is returned unchanged, whatever type and flags were asked for.
    if (existing.IsValid()) return existing;
    // The name is interned because the record keeps only a pointer, and the caller's string may
    // not outlive the call.
    FbxPropertyData& d = mProperties.emplace_back(fbximpl::Intern(mManager, name), nameHash(name));
    d.mType = &type;
    d.mLabel = type.GetLabel();
    d.mFlags = flags;
    if (type.GetType() == eFbxDouble4) d.mValue[3] = 1.0;
    return FbxProperty(this, &d);
}

FbxObject* FbxObject::GetSrcObject(int index) const
{
    if (index < 0 || index >= int(mSrc.size())) return nullptr;
    return mSrc[size_t(index)];
}

FbxObject* FbxObject::GetDstObject(int index) const
{
    if (index < 0 || index >= int(mDst.size())) return nullptr;
    return mDst[size_t(index)];
}

bool FbxObject::IsConnectedSrcObject(const FbxObject* object) const
{
    // The source's destination list is the short one (an object has few
    // destinations, while a scene or a root node has many sources).
    return object && std::find(object->mDst.begin(), object->mDst.end(), this) != object->mDst.end();
}

bool FbxObject::ConnectSrcObject(FbxObject* object)
{
    // Refusing duplicates keeps a pair of objects to one link in this direction, which the single
    // erase on disconnection and the cached lists depend on.
    if (!object || object == this || IsConnectedSrcObject(object)) return false;
    mSrc.push_back(object);
    object->mDst.push_back(this);
    // Both ends update their cached lists: the new source is added to this object's source
    // filters, and this object to the source's destination filters.
    linkAdded(object, true);
    object->linkAdded(this, false);
    // An object joined to a scene object belongs to that scene.
    if (mScene && !object->mScene && static_cast<FbxObject*>(mScene) != object)
        mScene->AddMember(object);
    return true;
}

static bool eraseOne(FbxConnectionList<FbxObject*, 2>& list, const FbxObject* object)
{
    auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

bool FbxObject::DisconnectSrcObject(FbxObject* object)
{
    // Removal from mSrc decides the result; when the link is absent, the other end and the cached
    // lists are left alone.
    if (!object || !eraseOne(mSrc, object)) return false;
    eraseOne(object->mDst, this);
    linkRemoved(object, true);
    object->linkRemoved(this, false);
    return true;
}

void FbxObject::DisconnectAllSrcObject()
{
    while (!mSrc.empty()) DisconnectSrcObject(mSrc.back());
}

void FbxObject::DisconnectAllDstObject()
{
    while (!mDst.empty()) mDst.back()->DisconnectSrcObject(this);
}

FbxProperty FbxObject::GetDstProperty(int index) const
{
    if (index < 0 || index >= int(mDstProps.size())) return FbxProperty();
    return FbxProperty(mDstProps[size_t(index)].object, mDstProps[size_t(index)].property);
}

bool FbxObject::ConnectDstProperty(const FbxProperty& property)
{
    // The connection is stored in the property's record, so GetData is used here to get one
    // belonging to the owner, where disconnecting uses read().
    FbxPropertyData* d = property.GetData();
    FbxObject* owner = property.GetFbxObject();
    if (!d || !owner || owner == this) return false;
    // Connections are identified by the record's address, so connecting to the same property again
    // is refused.
    for (const DstProp& p : mDstProps)
        if (p.property == d) return false;
    mDstProps.push_back({owner, d});
    d->mSrcObjects.push_back(this);
    if (owner->mScene && !mScene) owner->mScene->AddMember(this);
    return true;
}

bool FbxObject::DisconnectDstProperty(const FbxProperty& property)
{
    // A property that is still shared has no connections: no copy is made.
    const FbxPropertyData* d = property.read();
    for (size_t i = 0; i < mDstProps.size(); ++i) {
        if (mDstProps[i].property != d) continue;
        // The stored pointer is used because read() gives only const access; both name the same
        // record.
        FbxPropertyData* own = mDstProps[i].property;
        mDstProps.erase(mDstProps.begin() + long(i));
        own->mSrcObjects.erase(this);
        return true;
    }
    return false;
}

// Drops the cached lists; the next typed query rebuilds the one it needs from mSrc or mDst.
void FbxObject::ConnectionsChanged() const { mFilters.clear(); }

void FbxObject::linkAdded(FbxObject* object, bool src) const
{
    for (Filter& f : mFilters)
        if (f.src == src && f.match(object)) f.list.push_back(object);
}

void FbxObject::linkRemoved(const FbxObject* object, bool src) const
{
    // A link is held once, so it is in a filtered list at most once. The
    // lists are searched rather than matched: an object leaves them while
    // it is destroyed, when it no longer is of its class.
    for (Filter& f : mFilters) {
        if (f.src != src) continue;
        auto at = std::find(f.list.begin(), f.list.end(), object);
        if (at != f.list.end()) f.list.erase(at);
    }
}

const std::vector<FbxObject*>& FbxObject::filtered(const Links& list, Match match,
                                                   const std::type_info& type, bool src) const
{
    for (const Filter& f : mFilters)
        if (f.src == src && *f.type == type) return f.list;
    mFilters.push_back({&type, match, src, {}});
    std::vector<FbxObject*>& out = mFilters.back().list;
    // Whether an object matches depends on its class alone, and lists hold
    // long runs of one class (a scene's nodes): the last answer is reused.
    const std::type_info* lastClass = nullptr;
    bool lastMatch = false;
    for (FbxObject* o : list) {
        const std::type_info* c = &typeid(*o);
        // Comparing addresses is enough here: if one class had two type_info objects, the only
        // cost would be another call of match.
        if (c != lastClass) {
            lastClass = c;
            lastMatch = match(o);
        }
        if (lastMatch) out.push_back(o);
    }
    return out;
}

int FbxObject::CountSrc(Match match, const std::type_info& type) const
{
    // The first count for a type walks all sources; later ones take the size of the cached list.
    return int(filtered(mSrc, match, type, true).size());
}

FbxObject* FbxObject::SrcAt(Match match, const std::type_info& type, int index) const
{
    const std::vector<FbxObject*>& list = filtered(mSrc, match, type, true);
    // The index counts only sources of the requested type, so with a mesh, a light and a mesh
    // connected, mesh number 1 is the third source. Out of range gives null.
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : nullptr;
}

int FbxObject::CountDst(Match match, const std::type_info& type) const
{
    return int(filtered(mDst, match, type, false).size());
}

FbxObject* FbxObject::DstAt(Match match, const std::type_info& type, int index) const
{
    // Works like SrcAt on the destination side; the false keeps its list apart from a source list
    // of the same type.
    const std::vector<FbxObject*>& list = filtered(mDst, match, type, false);
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : nullptr;
}
