// FbxObject: the base of every scene object (nodes, attributes, geometry,
// materials, deformers, animation objects...), with its name, properties and
// connections.
//
// Ownership: every object is created by and belongs to an FbxManager, which
// deletes whatever is left when it is destroyed. Objects created on a scene
// (Create(scene, name)) are also members of that scene; destroying the scene
// destroys them.
//
// Connections follow the file's model: "OO" connections join a source object
// to a destination object (a child node to its parent, a material to its
// node, a cluster to its skin); "OP" connections join a source object to a
// destination property (a texture to "DiffuseColor", a curve node to
// "Lcl Translation"). Both lists keep the order of the file's connections,
// which is meaningful (material order, child order, layered texture order).
#ifndef FENWIX_FBX_FBXOBJECT_H
#define FENWIX_FBX_FBXOBJECT_H

#include "fbx/FbxProperty.h"
#include "fbx/FbxString.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class FbxManager;
class FbxScene;
namespace fbximpl { struct PropertyAccess; struct StandardTable; class Making; }

// Declares the creation functions and class name of an object class.
#define FBXSDK_OBJECT_DECLARE(Class, Parent)                                     \
public:                                                                          \
    static Class* Create(FbxManager* manager, const char* name);                 \
    static Class* Create(FbxScene* scene, const char* name);                     \
    const char* GetClassName() const override { return #Class; }                 \
    typedef Parent ParentClass;                                                  \
                                                                                 \
protected:                                                                       \
    Class(FbxManager* manager, const char* name);                                \
    ~Class() override;                                                           \
    friend class FbxManager;                                                     \
                                                                                 \
public:

// The property records of one object, in creation order. Handles point at
// the records, so a record never moves: the list grows by blocks of a few
// records. A long list (objects with many user properties) also keeps a
// hash index of the names, so that finding a property costs the same for
// the first and the ten-thousandth.
class FbxPropertyList
{
public:
    FbxPropertyList() = default;
    FbxPropertyList(const FbxPropertyList&) = delete;
    FbxPropertyList& operator=(const FbxPropertyList&) = delete;
    ~FbxPropertyList();

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    FbxPropertyData& operator[](size_t i) { return mBlocks[i / kBlock][i % kBlock]; }
    const FbxPropertyData& operator[](size_t i) const { return mBlocks[i / kBlock][i % kBlock]; }
    // Appends a copy (its connections are not copied), or a blank record
    // of a name (kept by the manager) and its hash.
    FbxPropertyData& push_back(const FbxPropertyData& d);
    FbxPropertyData& emplace_back(const char* name, unsigned hash);
    // The record of a name (compared exactly) with its hash, or null.
    FbxPropertyData* find(const char* name, unsigned hash) const;
    // Indexes the list whatever its length (lists shared by many objects).
    void indexAll() { rebuildIndex(); }
    void swap(FbxPropertyList& o)
    {
        mBlocks.swap(o.mBlocks);
        mIndex.swap(o.mIndex);
        std::swap(mSize, o.mSize);
        std::swap(mSeen, o.mSeen);
    }

private:
    static const size_t kBlock = 8;
    static const size_t kLinear = 32;  // longer lists are indexed
    FbxPropertyData* nextSlot();
    FbxPropertyData& added(FbxPropertyData* slot);
    void indexInsert(size_t i);
    void rebuildIndex();
    // One bit of a name hash: a short list answers most searches for a
    // name it lacks (a file's extra properties) without scanning.
    static uint64_t seenBit(unsigned hash) { return uint64_t(1) << (hash >> 26); }

    std::vector<FbxPropertyData*> mBlocks;  // raw storage of kBlock records each
    std::vector<uint32_t> mIndex;            // open addressing: record index + 1, 0 empty
    size_t mSize = 0;
    uint64_t mSeen = 0;                      // the seenBit of every record's hash
};

// An object's connection list: most objects have one or two sources and
// destinations, so the first entries live in the list itself and only a
// longer list takes a block (which doubles as it grows). Entries are plain
// values (pointers, pairs of pointers); the list keeps their order.
template <class T, size_t N>
class FbxConnectionList
{
public:
    FbxConnectionList() {}
    FbxConnectionList(const FbxConnectionList&) = delete;
    FbxConnectionList& operator=(const FbxConnectionList&) = delete;
    ~FbxConnectionList()
    {
        if (onHeap()) ::operator delete(static_cast<void*>(mHeap));
    }

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T* begin() { return data(); }
    T* end() { return data() + mSize; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + mSize; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& back() { return data()[mSize - 1]; }
    void push_back(const T& value)
    {
        T copy = value;  // the value may be an entry of this list
        if (mSize == mCapacity) grow();
        data()[mSize++] = copy;
    }
    // Takes the entry out; the ones after it move up.
    T* erase(T* at)
    {
        std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1), size_t(end() - at - 1) * sizeof(T));
        --mSize;
        return at;
    }
    void clear() { mSize = 0; }

private:
    static_assert(std::is_trivially_copyable<T>::value, "entries are moved as bytes");
    bool onHeap() const { return mCapacity > N; }
    T* data() { return onHeap() ? mHeap : mInline; }
    const T* data() const { return onHeap() ? mHeap : mInline; }
    void grow()
    {
        // The count is 32 bits: a list of two billion entries is out of
        // room as an exhausted allocator would be.
        if (mCapacity > 0x7fffffffu) throw std::bad_alloc();
        uint32_t capacity = mCapacity < 4 ? 4 : 2 * mCapacity;
        T* block = static_cast<T*>(::operator new(size_t(capacity) * sizeof(T)));
        std::memcpy(static_cast<void*>(block), static_cast<const void*>(data()), size_t(mSize) * sizeof(T));
        if (onHeap()) ::operator delete(static_cast<void*>(mHeap));
        mHeap = block;
        mCapacity = capacity;
    }

    union {
        T mInline[N];
        T* mHeap;
    };
    uint32_t mSize = 0;
    uint32_t mCapacity = N;
};

class FbxObject
{
public:
    static FbxObject* Create(FbxManager* manager, const char* name);
    static FbxObject* Create(FbxScene* scene, const char* name);
    // The SDK-like class name ("FbxNode", "FbxMesh"...).
    virtual const char* GetClassName() const { return "FbxObject"; }

    // Disconnects and deletes the object (FbxManager and FbxScene destroy
    // what they own as well).
    virtual void Destroy();

    const char* GetName() const { return mName.c_str(); }
    const char* GetNameOnly() const { return mName.c_str(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    // The id from the file (0 for objects created in code and 6.x objects).
    FbxLongLong GetUniqueID() const { return mUniqueID; }
    void SetUniqueID(FbxLongLong id) { mUniqueID = id; }
    // The record's sub-type string from the file ("Mesh", "LimbNode"...).
    const char* GetTypeName() const { return mTypeName; }
    void SetTypeName(const char* name);

    FbxManager* GetFbxManager() const { return mManager; }
    FbxScene* GetScene() const { return mScene; }

    // Properties, in creation order.
    FbxProperty FindProperty(const char* name, bool caseSensitive = true) const;
    FbxProperty GetFirstProperty() const;
    FbxProperty GetNextProperty(const FbxProperty& property) const;
    int GetPropertyCount() const;
    FbxProperty GetPropertyAt(int index) const;
    // Adds a property (or returns the existing one of that name).
    FbxProperty AddProperty(const char* name, const FbxDataType& type, int flags = 0);
    // Default properties shared by many objects (a file's PropertyTemplate):
    // they are found and walked like the object's own properties, and an
    // object gets its own copy of one when it is first asked for, so that
    // thousands of objects do not each hold every default.
    typedef FbxPropertyList SharedProperties;
    void SetSharedProperties(std::shared_ptr<const SharedProperties> defaults);

    // Object-to-object connections.
    int GetSrcObjectCount() const { return int(mSrc.size()); }
    FbxObject* GetSrcObject(int index = 0) const;
    int GetDstObjectCount() const { return int(mDst.size()); }
    FbxObject* GetDstObject(int index = 0) const;
    template <class T> int GetSrcObjectCount() const;
    template <class T> T* GetSrcObject(int index = 0) const;
    template <class T> int GetDstObjectCount() const;
    template <class T> T* GetDstObject(int index = 0) const;
    // False (and nothing changes) for a null object, the object itself or a
    // connection that exists already.
    bool ConnectSrcObject(FbxObject* object);
    bool ConnectDstObject(FbxObject* object) { return object && object->ConnectSrcObject(this); }
    bool DisconnectSrcObject(FbxObject* object);
    bool DisconnectDstObject(FbxObject* object) { return object && object->DisconnectSrcObject(this); }
    bool IsConnectedSrcObject(const FbxObject* object) const;
    void DisconnectAllSrcObject();
    void DisconnectAllDstObject();

    // Object-to-property connections of which this object is the source.
    int GetDstPropertyCount() const { return int(mDstProps.size()); }
    FbxProperty GetDstProperty(int index = 0) const;
    bool ConnectDstProperty(const FbxProperty& property);
    bool DisconnectDstProperty(const FbxProperty& property);

    // Filtered views of the connection lists (the templates use them).
    typedef bool (*Match)(const FbxObject*);
    int CountSrc(Match match, const std::type_info& type) const;
    FbxObject* SrcAt(Match match, const std::type_info& type, int index) const;
    int CountDst(Match match, const std::type_info& type) const;
    FbxObject* DstAt(Match match, const std::type_info& type, int index) const;

    // Scene membership (set by FbxScene; objects joined to a scene object
    // through a connection become members of its scene).
    void SetScene(FbxScene* scene) { mScene = scene; }

protected:
    FbxObject(FbxManager* manager, const char* name);
    virtual ~FbxObject();
    // Called when a connection of this object changes.
    void ConnectionsChanged() const;
    // The filtered lists kept up to date for one connection added at the end
    // of a list, or one taken out (a scene gains a member per object made,
    // and rebuilding every filter of a large scene after each would make a
    // conversion that creates curves quadratic in the scene's objects).
    void linkAdded(FbxObject* object, bool src) const;
    void linkRemoved(const FbxObject* object, bool src) const;
    friend class FbxManager;
    friend class FbxScene;
    friend class FbxProperty;
    friend struct fbximpl::PropertyAccess;
    friend class fbximpl::Making;

private:
    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;
    // Copies the shared defaults this object does not hold yet.
    void takeSharedProperties() const;
    FbxPropertyData* takeShared(const char* name, bool caseSensitive) const;
    // Standard properties: the record a shared one reads from now (the own
    // copy once there is one), and the own copy, made on first need.
    size_t standardCount() const { return mStandard ? mStandard->size() : 0; }
    FbxPropertyData* standardAt(size_t i) const;
    FbxPropertyData* ownStandard(const FbxPropertyData* shared);
    // A property of a name among the standard ones and the own ones.
    FbxPropertyData* findHeld(const char* name, unsigned hash) const;
    FbxProperty findHashed(const char* name, unsigned hash) const;
    // Sources and destinations: two of each in place.
    typedef FbxConnectionList<FbxObject*, 2> Links;
    const std::vector<FbxObject*>& filtered(const Links& list, Match match,
                                            const std::type_info& type, bool src) const;

    FbxManager* mManager;
    FbxScene* mScene = nullptr;
    std::string mName;
    const char* mTypeName = "";  // kept by the manager
    FbxLongLong mUniqueID = 0;
    // The class's standard records (null for objects without a class
    // table: they hold every property in mProperties), the own copies of
    // those that were written, by place, and every other property.
    const FbxPropertyList* mStandard = nullptr;
    // The copies live in a few blocks of growing size rather than one
    // allocation each (an imported node writes a dozen of them).
    struct OwnCopies {
        OwnCopies() = default;
        OwnCopies(const OwnCopies&) = delete;
        OwnCopies& operator=(const OwnCopies&) = delete;
        ~OwnCopies();
        FbxPropertyData* make(const FbxPropertyData& from);
        std::vector<FbxPropertyData*> list;
        struct Block;
        Block* last = nullptr;  // the newest block, which links to the one before
        size_t left = 0;        // free records at the end of the last block
    } mOwnStandard;
    FbxPropertyList mProperties;
    Links mSrc;
    Links mDst;
    struct DstProp { FbxObject* object; FbxPropertyData* property; };
    FbxConnectionList<DstProp, 1> mDstProps;  // one in place
    // Per-type filtered lists, made on first use and kept up to date as
    // connections are added and removed.
    struct Filter {
        const std::type_info* type;
        Match match;
        bool src;
        std::vector<FbxObject*> list;
    };
    mutable std::vector<Filter> mFilters;
    mutable std::shared_ptr<const SharedProperties> mShared;
};

template <class T> inline bool FbxObjectIsA(const FbxObject* object)
{
    return dynamic_cast<const T*>(object) != nullptr;
}

// Down-cast: null when the object is not of that class.
template <class T> inline T* FbxCast(FbxObject* object) { return dynamic_cast<T*>(object); }
template <class T> inline const T* FbxCast(const FbxObject* object) { return dynamic_cast<const T*>(object); }

template <class T> int FbxObject::GetSrcObjectCount() const
{
    return CountSrc(&FbxObjectIsA<T>, typeid(T));
}
template <class T> T* FbxObject::GetSrcObject(int index) const
{
    return static_cast<T*>(SrcAt(&FbxObjectIsA<T>, typeid(T), index));
}
template <class T> int FbxObject::GetDstObjectCount() const
{
    return CountDst(&FbxObjectIsA<T>, typeid(T));
}
template <class T> T* FbxObject::GetDstObject(int index) const
{
    return static_cast<T*>(DstAt(&FbxObjectIsA<T>, typeid(T), index));
}

template <class T> int FbxProperty::GetSrcObjectCount() const
{
    int n = 0;
    if (mData)
        for (FbxObject* o : read()->mSrcObjects) n += dynamic_cast<T*>(o) != nullptr;
    return n;
}
template <class T> T* FbxProperty::GetSrcObject(int index) const
{
    if (!mData || index < 0) return nullptr;
    for (FbxObject* o : read()->mSrcObjects)
        if (T* t = dynamic_cast<T*>(o)) {
            if (index == 0) return t;
            --index;
        }
    return nullptr;
}

#endif
