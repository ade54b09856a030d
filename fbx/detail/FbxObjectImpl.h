// Definitions shared by the sources of the scene classes. Internal to fbx/
// (not part of the public interface).
#ifndef FENWIX_FBX_DETAIL_FBXOBJECTIMPL_H
#define FENWIX_FBX_DETAIL_FBXOBJECTIMPL_H

#include "fbx/FbxObject.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

class FbxManager;
class FbxScene;

// The creation functions of FBXSDK_OBJECT_DECLARE.
#define FBXSDK_OBJECT_IMPLEMENT(Class)                                           \
    Class* Class::Create(FbxManager* manager, const char* name)                  \
    {                                                                            \
        if (!manager) return nullptr;                                            \
        static fbximpl::StandardTable& table = *new fbximpl::StandardTable;      \
        fbximpl::Making making(&table);                                          \
        Class* object = new Class(manager, name);                                \
        making.done();                                                           \
        fbximpl::RegisterObject(manager, object);                                \
        return object;                                                           \
    }                                                                            \
    Class* Class::Create(FbxScene* scene, const char* name)                      \
    {                                                                            \
        if (!scene) return nullptr;                                              \
        Class* object = Create(fbximpl::ManagerOf(scene), name);                 \
        if (object) fbximpl::AddMember(scene, object);                           \
        return object;                                                           \
    }

namespace fbximpl {

// The standard properties of one class, shared by all its objects: the
// first object's construction fills the records, and the constructors of
// the next objects find each record again by the order of their AddProp
// calls instead of building it. The records hold nothing of a manager (the
// names are the constructors' literals), so one table serves the process;
// once complete it is never written again, and threads may read it at once.
// A table is never destroyed: a manager that lives until the program's
// static objects are torn down must still find its objects' records.
struct StandardTable {
    FbxPropertyList records;
    std::vector<FbxPropertyData*> calls;  // the record of each AddProp call, in call order
    std::vector<const char*> literals;     // the name literal of each call
    std::atomic<bool> complete{false};
    std::atomic<bool> building{false};     // a construction fills it now
};

// A table kept as long as the manager (a class table with a file's
// template values).
const FbxPropertyList* KeepTable(FbxManager* manager, std::unique_ptr<FbxPropertyList> table);

// The construction of one object of a class with a table: the object's
// FbxObject constructor takes it up, AddProp follows it.
class Making
{
public:
    explicit Making(StandardTable* table);
    ~Making();
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
    // The constructor has returned: a table filled by it is complete.
    void done();
    // The construction the newest FbxObject constructor belongs to, if any.
    static Making* current() { return tCurrent; }
    void claim(FbxObject* object);
    // The record of the next AddProp call of a construction that follows
    // its table with nothing written yet (null otherwise: the long way).
    FbxPropertyData* next(const FbxObject* o, const char* literal)
    {
        if (!quick || o != object || call >= table->calls.size() || table->literals[call] != literal)
            return nullptr;
        return table->calls[call++];
    }

    StandardTable* table = nullptr;  // null: the object holds its own records
    FbxObject* object = nullptr;
    size_t call = 0;
    bool replay = false;  // the table is complete: follow it
    bool broken = false;  // the constructor left the table's order
    bool quick = false;   // replay, and the object holds no copy yet
    Making* previous = nullptr;

private:
    static inline thread_local Making* tCurrent = nullptr;
};

// For the scene reader: the class table of an object none of whose
// standard properties was written (null otherwise); a table with the
// object's present standard values; putting another table of the same
// class in place of a pristine object's (false, and nothing changes, when
// the object is not pristine or of another table).
const FbxPropertyList* PristineStandard(const FbxObject* object);
const FbxPropertyList* CopyStandard(FbxObject* object);
bool UseStandard(FbxObject* object, const FbxPropertyList* base, const FbxPropertyList* table);

// For the scene reader: the record FindProperty (case-sensitive) finds,
// with the name's NameHash known, as GetData gives it for writing (null
// when there is none); and AddProperty for a name that has just not been
// found (no second search; length is the name's strlen and hash its
// NameHash, which the manager's copy is filed by).
FbxPropertyData* WritableProperty(FbxObject* object, const char* name, unsigned hash);
FbxPropertyData& AddNewProperty(FbxObject* object, const char* name, size_t length, unsigned hash,
                                const FbxDataType& type);
// The same for a list of the manager's (shared defaults): the new record
// at the list's end, as AddNewProperty makes it.
FbxPropertyData& AddNewRecord(FbxManager* manager, FbxPropertyList& list, const char* name, size_t length,
                              unsigned hash, const FbxDataType& type);

// Whether the object's class table (not its own records) has a record of
// the name with its NameHash: every object of the class holds one.
bool HoldsStandard(const FbxObject* object, const char* name, unsigned hash);

// Moves the records of an object without class table into a list (the
// object is left without properties).
void TakeProperties(FbxObject* object, FbxPropertyList& into);

// What the creation functions need of the manager and the scene, kept out
// of line so that this header needs neither class.
void RegisterObject(FbxManager* manager, FbxObject* object);
FbxManager* ManagerOf(FbxScene* scene);
void AddMember(FbxScene* scene, FbxObject* object);

// A double as a 64-bit integer, saturated at the range's ends; NaN gives 0.
FbxLongLong SaturatedLong(double x);

// Adds a standard property with its default value to an object (the name
// must be a string literal).
FbxPropertyData* AddPropSlow(FbxObject* object, const char* name, const FbxDataType& type, double x,
                             double y, double z, int flags);
FbxPropertyData* AddStringPropSlow(FbxObject* object, const char* name, const FbxDataType& type,
                                   const char* value, int flags);
inline FbxPropertyData* AddProp(FbxObject* object, const char* name, const FbxDataType& type,
                                double x = 0.0, double y = 0.0, double z = 0.0, int flags = 0)
{
    Making* m = Making::current();
    if (FbxPropertyData* d = m ? m->next(object, name) : nullptr) return d;
    return AddPropSlow(object, name, type, x, y, z, flags);
}
inline FbxPropertyData* AddStringProp(FbxObject* object, const char* name, const FbxDataType& type,
                                      const char* value, int flags = 0)
{
    Making* m = Making::current();
    if (FbxPropertyData* d = m ? m->next(object, name) : nullptr) return d;
    return AddStringPropSlow(object, name, type, value, flags);
}
inline FbxProperty Prop(FbxObject* object, FbxPropertyData* data) { return FbxProperty(object, data); }

// The record a constructor writes a derived class's default into (a
// material's shading model, added by its base): while this construction
// fills its class table, the table's record itself, so that the objects of
// the class start untouched; null while it follows a complete table, which
// holds the value already; the object's own copy otherwise.
FbxPropertyData* ClassDefault(FbxObject* object, const FbxProperty& property);

// True while the manager deletes everything (objects then skip the
// unlinking of their connections).
bool ManagerIsDestroying(const FbxManager* manager);

// The manager's one copy of a text (names, type names and labels of
// properties, type names of objects): it lives as long as the manager. A
// null manager uses a copy that lives as long as the process; null text
// gives "".
const char* Intern(FbxManager* manager, const char* text);
const char* Intern(FbxManager* manager, const char* text, size_t length);
const char* Intern(const FbxObject* owner, const char* text);

// The hash of a text of n bytes: eight bytes a step (names are read by
// the thousand), mixed so that both the low bits (the indexes' slots) and
// the high bits are spread.
inline unsigned HashBytes(const char* s, size_t n)
{
    const uint64_t k = 0xff51afd7ed558ccdull;
    uint64_t h = 0x9e3779b97f4a7c15ull ^ uint64_t(n);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        h = (h ^ w) * k;
        h ^= h >> 32;
    }
    if (i < n) {
        uint64_t w = 0;
        if (n >= 8) {
            // The last eight bytes, overlapping the ones already taken.
            std::memcpy(&w, s + n - 8, 8);
        } else {
            for (size_t j = 0; j < n; ++j) w |= uint64_t(static_cast<unsigned char>(s[j])) << (8 * j);
        }
        h = (h ^ w) * k;
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return unsigned(h);
}

// The hash of a property name that the property lists index by.
inline unsigned NameHash(const char* s) { return HashBytes(s, std::strlen(s)); }

// NameHash, and the length of the name (the place of its NUL).
inline unsigned NameHash(const char* s, size_t& length)
{
    length = std::strlen(s);
    return HashBytes(s, length);
}

// Intern for a property name of that length (no NUL inside) with its
// NameHash known: the text is not hashed again.
const char* InternName(FbxManager* manager, const char* name, size_t length, unsigned hash);

// Intern for a string literal (text that never changes at that address),
// with its NameHash: found by the address after the first time.
const char* LiteralText(FbxManager* manager, const char* literal, unsigned& hash);

// ASCII case-insensitive equality.
bool EqualNoCase(const char* a, const char* b);

} // namespace fbximpl

#endif
