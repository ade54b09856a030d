/*
 * Owns objects by raw pointer from RegisterObject until DestroyObject or the manager's destructor
 * deletes them, and keeps shared texts and property tables for as long as the manager lives. The
 * Intern functions lead a text to the manager's pool, or to one static pool when there is no
 * manager. The destructor deletes the objects in its body, so the pool and the tables, which are
 * members, are still there while the objects go. Status texts, a store of named IO options and
 * fixed tables of formats and versions stand beside this and share no state with it.
 */
#include "fbx/FbxManager.h"

#include "fbx/detail/FbxObjectImpl.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <strings.h>
#include <unordered_map>

namespace fbximpl {
bool ManagerIsDestroying(const FbxManager* manager);
}

// ---------------------------------------------------------------------------
// FbxStatus

const char* FbxStatus::GetErrorString() const
{
    // A text given to SetCode wins over the fixed text of the code. The pointer leads into mText,
    // so it is good only until the next SetCode or Clear.
    if (!mText.empty()) return mText.c_str();
    switch (mCode) {
    case eSuccess: return "No error";
    case eFailure: return "Failure";
    case eInsufficientMemory: return "Out of memory";
    case eInvalidParameter: return "Invalid parameter";
    case eIndexOutOfRange: return "Index out of range";
    case ePasswordError: return "Wrong or missing password";
    case eInvalidFileVersion: return "Unsupported file version";
    case eInvalidFile: return "Invalid file";
    case eSceneCheckFail: return "Scene check failed";
    }
    // Reached only by a value outside the enum, since the switch returns for each listed code.
    return "Failure";
}

void FbxStatus::SetCode(EStatusCode code, const char* text)
{
    mCode = code;
    // A null text also drops the text of an earlier error, so that GetErrorString falls back to
    // the fixed text of the new code.
    mText = text ? text : "";
}

// ---------------------------------------------------------------------------
// FbxManager

// The manager whose destructor runs on this thread (managers of other
// threads are destroyed at the same time, each with its own objects).
static thread_local const FbxManager* gDestroyingManager = nullptr;

// True only on the thread that runs the destructor, and only for the manager being destroyed
// there; null gives false.
bool fbximpl::ManagerIsDestroying(const FbxManager* manager)
{
    return manager && manager == gDestroyingManager;
}

FbxManager* FbxManager::Create()
{
    // With nothrow, a failed allocation of the manager itself gives null instead of an exception.
    // The destructor is private, so callers end a manager through Destroy.
    return new (std::nothrow) FbxManager();
}

namespace fbximpl {

// Texts in blocks that never move, found through an open-addressing table.
class TextPool
{
public:
    const char* intern(const char* text, size_t length)
    {
        return length == 0 ? "" : internHashed(text, length, hashOf(text, length));
    }

    // A text whose NameHash (the plain hash before its last mixing step)
    // is known.
    const char* internName(const char* text, size_t length, unsigned nameHash)
    {
        return length == 0 ? "" : internHashed(text, length, mixed(nameHash));
    }

    // Caches by address, not by content: a second call with the same pointer skips strlen and the
    // hashing of the text. The characters behind a pointer must therefore stay the same while the
    // pool lives, or the old text comes back. Equal texts at two addresses get two entries here
    // but share one kept copy. The hash handed out is the plain NameHash, which internName takes.
    const char* literal(const char* text, unsigned& hash)
    {
        auto it = mLiterals.find(text);
        if (it != mLiterals.end()) {
            hash = it->second.hash;
            return it->second.kept;
        }
        Literal l{intern(text, std::strlen(text)), NameHash(text)};
        mLiterals.emplace(text, l);
        hash = l.hash;
        return l.kept;
    }

private:
    const char* internHashed(const char* text, size_t length, uint32_t hash)
    {
        // Keeps the table at most half full, so the probe below always meets an empty slot and
        // ends. It must run before the mask is taken, as the table starts with no slots. With 512
        // slots the 257th text triggers growth, since 2 * 257 > 512.
        if (2 * (mCount + 1) > mSlots.size()) grow();
        size_t mask = mSlots.size() - 1;
        size_t at = hash & mask;
        for (;; at = (at + 1) & mask) {
            const Slot& s = mSlots[at];
            // Texts are never removed, so the first empty slot proves that the text is absent, and
            // it is also the place for the new one.
            if (!s.text) break;
            if (s.hash == hash && s.length == length && std::memcmp(s.text, text, length) == 0) return s.text;
        }
        char* copy = allocate(length + 1);
        std::memcpy(copy, text, length);
        copy[length] = 0;
        mSlots[at] = Slot{copy, length, hash};
        ++mCount;
        return copy;
    }

    // The texts are found through an open-addressing table of their
    // places: a scene's property records intern thousands of words, and a
    // node per entry would cost an allocation each.
    struct Slot { const char* text; size_t length; uint32_t hash; };
    // Folds high bits into the low ones, which are the bits the mask keeps. Both ways into
    // internHashed must use it, or one text would be stored twice under two hashes.
    static uint32_t mixed(uint32_t h) { return h ^ (h >> 15); }
    static uint32_t hashOf(const char* s, size_t n) { return mixed(HashBytes(s, n)); }
    void grow()
    {
        // Sizes run 512, 1024, 2048 and so on: hash & mask reaches every slot only with a power of
        // two.
        std::vector<Slot> old(mSlots.empty() ? 512 : 2 * mSlots.size(), Slot{nullptr, 0, 0});
        old.swap(mSlots);
        size_t mask = mSlots.size() - 1;
        for (const Slot& s : old) {
            if (!s.text) continue;
            size_t at = s.hash & mask;
            while (mSlots[at].text) at = (at + 1) & mask;
            // Only the slot moves. The characters stay in their block, so pointers already handed
            // out remain good.
            mSlots[at] = s;
        }
    }

    char* allocate(size_t n)
    {
        // More than 4096 bytes, the closing zero included, get an array of their own. A long text
        // thus neither overflows a block nor wastes the free rest of the current one.
        if (n > kBlock / 4) {
            mLarge.emplace_back(new char[n]);
            return mLarge.back().get();
        }
        // mUsed counts the bytes taken in the last block only. With 16000 used, a request for 500
        // opens a new block and the remaining 384 bytes stay unused.
        if (mBlocks.empty() || mUsed + n > kBlock) {
            mBlocks.emplace_back(new char[kBlock]);
            mUsed = 0;
        }
        char* p = mBlocks.back().get() + mUsed;
        mUsed += n;
        return p;
    }

    static const size_t kBlock = 16384;
    std::vector<Slot> mSlots;
    size_t mCount = 0;
    struct Literal { const char* kept; unsigned hash; };
    std::unordered_map<const char*, Literal> mLiterals;
    std::vector<std::unique_ptr<char[]>> mBlocks;
    std::vector<std::unique_ptr<char[]>> mLarge;
    size_t mUsed = 0;
};

// Each table sits behind its own unique_ptr, so its address stays fixed when the vector grows and
// KeepTable can hand out plain pointers.
class ClassTables
{
public:
    std::vector<std::unique_ptr<FbxPropertyList>> kept;
};

// Takes over the table and returns a pointer that is good until the manager is destroyed. Without
// a manager the table is freed on return and the result is null.
const FbxPropertyList* KeepTable(FbxManager* manager, std::unique_ptr<FbxPropertyList> table)
{
    if (!manager || !table) return nullptr;
    manager->mTables->kept.push_back(std::move(table));
    return manager->mTables->kept.back().get();
}

const char* Intern(FbxManager* manager, const char* text, size_t length)
{
    if (!text || length == 0) return "";
    if (manager) return manager->InternText(text, length);
    // Objects always have a manager; this only guards against misuse.
    static TextPool orphans;
    return orphans.intern(text, length);
}

const char* LiteralText(FbxManager* manager, const char* literal, unsigned& hash)
{
    if (!manager) {
        // The caller gets the hash on this path too, but nothing is cached by address.
        hash = NameHash(literal);
        return Intern(manager, literal);
    }
    return manager->mTexts->literal(literal, hash);
}

const char* InternName(FbxManager* manager, const char* name, size_t length, unsigned hash)
{
    // The given hash is not used here; the pool works it out again from the bytes.
    if (!manager) return Intern(manager, name, length);
    return name ? manager->mTexts->internName(name, length, hash) : "";
}

const char* Intern(FbxManager* manager, const char* text)
{
    return text ? Intern(manager, text, std::strlen(text)) : "";
}

const char* Intern(const FbxObject* owner, const char* text)
{
    return Intern(owner ? owner->GetFbxManager() : nullptr, text);
}

} // namespace fbximpl

FbxManager::FbxManager()
    : mRegistry(new FbxIOPluginRegistry()), mTexts(new fbximpl::TextPool()), mTables(new fbximpl::ClassTables())
{
}

const char* FbxManager::InternText(const char* text, size_t length)
{
    return text ? mTexts->intern(text, length) : "";
}

FbxManager::~FbxManager()
{
    // Every object goes at once: connections between them are not undone
    // one by one (that would cost the square of the object count).
    const FbxManager* previous = gDestroyingManager;
    // Lets code that runs inside the object destructors ask ManagerIsDestroying. The former value
    // is put back at the end, so one manager's destruction may run inside another's on the same
    // thread.
    gDestroyingManager = this;
    mDestroying = true;
    std::vector<FbxObject*> objects;
    // The list is emptied before the first delete, so no object destructor can change the vector
    // being walked. With mDestroying set, DestroyObject returns at once and no object is deleted
    // twice.
    objects.swap(mObjects);
    for (FbxObject* o : objects) delete o;
    gDestroyingManager = previous;
}

void FbxManager::Destroy() { delete this; }

void FbxManager::GetFileFormatVersion(int& major, int& minor, int& revision)
{
    major = 7;
    minor = 7;
    revision = 0;
}

const char* FbxManager::GetVersion(bool full)
{
    return full ? "FBX layer " FBXSDK_VERSION_STRING " (reads FBX 6.0 to 7.7)" : FBXSDK_VERSION_STRING;
}

void FbxManager::RegisterObject(FbxObject* object)
{
    if (!object) return;
    // A manager nearly always gets a scene's worth of objects: one block
    // of a few hundred entries at once saves the first regrowths.
    if (mObjects.capacity() == 0) mObjects.reserve(256);
    mObjects.push_back(object);
}

// Deletes only objects found in this manager's list; an unknown pointer is left alone.
void FbxManager::DestroyObject(FbxObject* object)
{
    if (!object || mDestroying) return;
    // Newest objects are destroyed most often (importers, temporaries), so
    // search from the back.
    for (size_t i = mObjects.size(); i-- > 0;) {
        if (mObjects[i] != object) continue;
        // The last entry fills the gap, which avoids shifting the rest but changes the order:
        // removing B from A, B, C, D leaves A, D, C. The entry goes before the delete, so the list
        // never holds a dead object.
        mObjects[i] = mObjects.back();
        mObjects.pop_back();
        // Otherwise GetIOSettings would return a pointer to a deleted object.
        if (mIOSettings == object) mIOSettings = nullptr;
        delete object;
        return;
    }
}

// ---------------------------------------------------------------------------
// FbxIOSettings

FBXSDK_OBJECT_IMPLEMENT(FbxIOSettings)

FbxIOSettings::FbxIOSettings(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

FbxIOSettings::~FbxIOSettings()
{
    // Wipes texts such as the password before the memory is released.
    for (auto& entry : mValues) {
        std::string& text = entry.second.text;
        // Writes through a volatile pointer are kept by the compiler, which could otherwise drop
        // them as writes to memory about to be freed.
        volatile char* p = text.empty() ? nullptr : &text[0];
        for (size_t i = 0; p && i < text.size(); ++i) p[i] = 0;
    }
}

void FbxIOSettings::SetBoolProp(const char* name, bool value)
{
    // Kinds are 0 for bool, 1 for int, 2 for double and 3 for string. The first three share the
    // field number, so a value set as one of them can be read as another: true reads as 1.
    if (name) mValues[name] = Value{0, value ? 1.0 : 0.0, std::string()};
}

bool FbxIOSettings::GetBoolProp(const char* name, bool defaultValue) const
{
    auto it = name ? mValues.find(name) : mValues.end();
    // The default serves only a missing name. A string entry has number 0 and so reads as false.
    return it == mValues.end() ? defaultValue : it->second.number != 0.0;
}

void FbxIOSettings::SetIntProp(const char* name, int value)
{
    if (name) mValues[name] = Value{1, double(value), std::string()};
}

int FbxIOSettings::GetIntProp(const char* name, int defaultValue) const
{
    auto it = name ? mValues.find(name) : mValues.end();
    if (it == mValues.end()) return defaultValue;
    // A double property read as an int: saturated, NaN gives the default.
    double v = it->second.number;
    // NaN is the only value unequal to itself. This and the range tests must come before the cast,
    // which is undefined for values an int can't hold. 3e9 gives 2147483647, and 2.9 is cut to 2.
    if (!(v == v)) return defaultValue;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}

void FbxIOSettings::SetDoubleProp(const char* name, double value)
{
    if (name) mValues[name] = Value{2, value, std::string()};
}

double FbxIOSettings::GetDoubleProp(const char* name, double defaultValue) const
{
    auto it = name ? mValues.find(name) : mValues.end();
    return it == mValues.end() ? defaultValue : it->second.number;
}

void FbxIOSettings::SetStringProp(const char* name, const char* value)
{
    if (!name) return;
    // Creates the entry when the name is new, so a null value still leaves an empty text that
    // HasProp reports.
    Value& v = mValues[name];
    // Overwrite in place so that an earlier text leaves no copy behind.
    for (char& c : v.text) c = 0;
    v.kind = 3;
    v.number = 0;
    v.text = value ? value : "";
}

FbxString FbxIOSettings::GetStringProp(const char* name, const char* defaultValue) const
{
    auto it = name ? mValues.find(name) : mValues.end();
    // An entry set as a number has an empty text, and that is returned rather than the default.
    return it == mValues.end() ? FbxString(defaultValue) : FbxString(it->second.text);
}

bool FbxIOSettings::HasProp(const char* name) const
{
    return name && mValues.count(name) != 0;
}

// ---------------------------------------------------------------------------
// FbxIOPluginRegistry

static const char* const kDescriptions[2] = {"FBX binary (*.fbx)", "FBX ascii (*.fbx)"};
// Callers walk this list up to the closing null, so it must stay last.
static const char* const kVersions[] = {"FBX201900", "FBX201800", "FBX201600", "FBX201400",
                                        "FBX201300", "FBX201200", "FBX201100", nullptr};

const char* FbxIOPluginRegistry::GetReaderFormatDescription(int index) const
{
    return index == 0 || index == 1 ? kDescriptions[index] : nullptr;
}

const char* FbxIOPluginRegistry::GetWriterFormatDescription(int index) const
{
    return GetReaderFormatDescription(index);
}

const char* FbxIOPluginRegistry::GetReaderFormatExtension(int index) const
{
    return index == 0 || index == 1 ? "fbx" : nullptr;
}

const char* FbxIOPluginRegistry::GetWriterFormatExtension(int index) const
{
    return GetReaderFormatExtension(index);
}

char const* const* FbxIOPluginRegistry::GetWritableVersions(int index) const
{
    return index == 0 || index == 1 ? kVersions : nullptr;
}

int FbxIOPluginRegistry::FindReaderIDByExtension(const char* extension) const
{
    // Case is ignored but a dot is not skipped: "FBX" gives 0, ".fbx" gives -1. Both formats share
    // the extension, so format 1 is never found this way, only by its description.
    return extension && ::strcasecmp(extension, "fbx") == 0 ? 0 : -1;
}

int FbxIOPluginRegistry::FindWriterIDByExtension(const char* extension) const
{
    return FindReaderIDByExtension(extension);
}

int FbxIOPluginRegistry::FindWriterIDByDescription(const char* description) const
{
    for (int i = 0; i < 2; ++i)
        if (description && std::strcmp(description, kDescriptions[i]) == 0) return i;
    return -1;
}

// Matches the whole text with case. The table also takes versions that GetWritableVersions does
// not list, such as "FBX201000", and several texts may share one file version.
int FbxIOPluginRegistry::FileVersionOfWriterVersion(const char* version)
{
    struct Entry { const char* text; int file; };
    static const Entry table[] = {{"FBX201900", 7700}, {"FBX202000", 7700}, {"FBX201800", 7500},
                                  {"FBX201600", 7500}, {"FBX201400", 7400}, {"FBX201300", 7300},
                                  {"FBX201200", 7200}, {"FBX201100", 7100}, {"FBX201000", 7000},
                                  {"FBX200611", 6100}};
    if (!version) return 0;
    for (const Entry& e : table)
        if (std::strcmp(e.text, version) == 0) return e.file;
    return 0;
}
