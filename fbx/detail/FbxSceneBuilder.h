// The builder of a scene from the record tree of an FBX file, shared by the
// sources of the scene reader (FbxSceneReader*.cpp). Internal to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXSCENEBUILDER_H
#define FENWIX_FBX_DETAIL_FBXSCENEBUILDER_H

#include "fbx/detail/FbxSceneReader.h"

#include "fbx/FbxAnimation.h"
#include "fbx/FbxCamera.h"
#include "fbx/FbxDocument.h"
#include "fbx/FbxLight.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace fbx_scene_detail {

constexpr const char* kRootName6 = "Model::Scene";

// The "Class::Name" form of a 6.x object name in either encoding: the text
// form is already that (or a name without a class), the binary form
// "Name\0\1Class" is turned round into tmp. No new string where none is
// needed: every object and connection of a 6.x scene asks for it.
inline const std::string& key6(const std::string& raw, std::string& tmp)
{
    size_t at = raw.find("\0\1", 0, 2);
    if (at == std::string::npos || at + 2 == raw.size()) return raw;
    tmp.assign(raw, at + 2, std::string::npos);
    tmp.append("::", 2);
    tmp.append(raw, 0, at);
    return tmp;
}

inline bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Whether s is the text of a string literal: its length is known when
// compiled, so that most strings are told apart by their length alone
// (comparing with a plain const char* measures it on every call).
template <size_t N>
inline bool isText(const std::string& s, const char (&text)[N])
{
    return s.size() == N - 1 && std::memcmp(s.data(), text, N - 1) == 0;
}

inline std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Value i of a record as a string, as stringAt gives it, without a copy.
inline const std::string& valueString(const FbxDocRecord& r, size_t i)
{
    static const std::string none;
    const FbxDocValue* v = r.value(i);
    return v ? v->toString() : none;
}

// A child record's single string value ("" when absent), without a copy.
inline const std::string& childString(const FbxDocRecord& r, const char* name)
{
    static const std::string none;
    const FbxDocRecord* c = r.child(name);
    return c ? valueString(*c, 0) : none;
}

// The numbers of a record (empty when it is absent or not numeric).
inline void recordDoubles(const FbxDocRecord* rec, std::vector<double>& out)
{
    out.clear();
    if (rec && !rec->toDoubles(out)) out.clear();
}

inline void recordInts(const FbxDocRecord* rec, std::vector<int32_t>& out)
{
    out.clear();
    if (rec && !rec->toInt32s(out)) out.clear();
}

// The same of a child record.
inline void childDoubles(const FbxDocRecord& r, const char* name, std::vector<double>& out)
{
    recordDoubles(r.child(name), out);
}

inline void childInts(const FbxDocRecord& r, const char* name, std::vector<int32_t>& out)
{
    recordInts(r.child(name), out);
}

// A file matrix (16 numbers, axis images first, translation last).
inline bool childMatrix(const FbxDocRecord& r, const char* name, FbxAMatrix& m)
{
    std::vector<double> v;
    childDoubles(r, name, v);
    if (v.size() < 16) return false;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[size_t(i)];
    return true;
}

// The numbers of an array record without a copy when the file stored them
// as one array of that type (the usual case), else converted into tmp.
inline const std::vector<double>& arrayDoubles(const FbxDocRecord& rec, std::vector<double>& tmp)
{
    const FbxDocValue* a = rec.value(0);
    if (a && a->type() == 'd' && rec.valueCount() == 1) return a->doubles();
    if (!rec.toDoubles(tmp)) tmp.clear();
    return tmp;
}

inline const std::vector<int32_t>& arrayInts(const FbxDocRecord& rec, std::vector<int32_t>& tmp)
{
    const FbxDocValue* a = rec.value(0);
    if (a && a->type() == 'i' && rec.valueCount() == 1) return a->int32s();
    if (!rec.toInt32s(tmp)) tmp.clear();
    return tmp;
}

// Frees an array record's values once the scene holds them, so that the
// file's copy and the scene's do not both stay in memory.
inline void releaseValues(const FbxDocRecord* rec)
{
    if (rec) FbxDocValueList().swap(const_cast<FbxDocRecord*>(rec)->values());
}

inline FbxMatrix toMatrix(const std::vector<double>& v)
{
    FbxMatrix m;
    for (int i = 0; v.size() >= 16 && i < 16; ++i) m[i / 4][i % 4] = v[size_t(i)];
    return m;
}

inline FbxAMatrix toAMatrix(const FbxMatrix& m)
{
    FbxAMatrix a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m[r][c];
    return a;
}

// A letter value: a one-character string or a 'C' value.
inline char letterOf(const FbxDocValue& v)
{
    if (v.isString()) return v.toString().empty() ? 0 : v.toString()[0];
    if (v.type() == 'C') return char(v.toInt64());
    return 0;
}

// A hash table of plain keys (ids, pointers) held in one array: a scene
// reader looks up every object and node several times, and a node per
// entry would cost an allocation each. Keys are mixed before use, so ids
// chosen to collide in a plain table spread out here.
template <class K, class V>
class FlatMap
{
public:
    void reserve(size_t n)
    {
        size_t cap = 16;
        while (cap < 2 * n) cap *= 2;
        if (cap > mSlots.size()) rehash(cap);
    }
    size_t size() const { return mSize; }
    // The value of a key, added with v when missing; second: added.
    std::pair<V*, bool> emplace(K key, V v)
    {
        if (2 * (mSize + 1) > mSlots.size()) rehash(mSlots.empty() ? 16 : 2 * mSlots.size());
        size_t mask = mSlots.size() - 1;
        for (size_t at = mix(key) & mask;; at = (at + 1) & mask) {
            Slot& s = mSlots[at];
            if (!s.used) {
                s.used = true;
                s.key = key;
                s.value = v;
                ++mSize;
                return {&s.value, true};
            }
            if (s.key == key) return {&s.value, false};
        }
    }
    V* find(K key) const
    {
        if (mSlots.empty()) return nullptr;
        size_t mask = mSlots.size() - 1;
        for (size_t at = mix(key) & mask;; at = (at + 1) & mask) {
            const Slot& s = mSlots[at];
            if (!s.used) return nullptr;
            if (s.key == key) return const_cast<V*>(&s.value);
        }
    }

private:
    struct Slot { K key; V value; bool used; };
    static size_t mix(K key)
    {
        uint64_t x;
        if constexpr (std::is_pointer<K>::value)
            x = uint64_t(reinterpret_cast<uintptr_t>(key));
        else
            x = uint64_t(key);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return size_t(x);
    }
    void rehash(size_t cap)
    {
        std::vector<Slot> old(cap, Slot{K(), V(), false});
        old.swap(mSlots);
        mSize = 0;
        for (const Slot& s : old)
            if (s.used) emplace(s.key, s.value);
    }
    std::vector<Slot> mSlots;
    size_t mSize = 0;
};

class Builder
{
public:
    Builder(FbxDocument& doc, FbxScene* scene, const std::string& path, const std::string& extract,
            bool force)
        : mDoc(doc), mScene(scene), mPath(path), mExtract(extract), mForceFolder(force), mVersion(doc.version()),
          m7(doc.version() >= 7000)
    {
    }

    FbxSceneReadResult run();

private:
    void warn(const std::string& text) { mScene->AddImportWarning(text); }

    // Properties.
    void applyProperties(FbxObject* object, const FbxDocRecord* props, bool fromTemplate,
                         bool onlyExisting = false);
    // "P" (7.x) or "Property" (6.x), without a call per record.
    static bool isPropertyRecord(const std::string& n)
    {
        return n.size() == 1 ? n[0] == 'P' : n.size() == 8 && std::memcmp(n.data(), "Property", 8) == 0;
    }
    // With a table: the record of the table is written (the object's
    // standard records are about to be that table), and only a property
    // of the table. True when a property was written.
    bool applyProperty(FbxObject* object, const FbxDocRecord& p, bool fromTemplate, bool onlyExisting,
                       FbxPropertyList* table = nullptr);
    // The words of a property record, read in place; false for a record
    // without a name. length and hash: of the name up to its first NUL.
    struct RecordWords {
        const std::string* name;
        const std::string* type;
        const std::string* label;
        const std::string* flags;
        size_t first;
        size_t length;
        unsigned hash;
    };
    static bool recordWords(const FbxDocRecord& p, RecordWords& w);
    // A record's flags and values into its property (owner: the name a
    // warning gives).
    void writeProperty(FbxPropertyData* d, const FbxDocRecord& p, const RecordWords& w, bool fromTemplate,
                       const char* owner);
    // A template record into a kind's shared defaults, as into an object
    // without class records.
    void applyDefault(FbxPropertyList& defaults, const FbxDocRecord& p, const RecordWords& w);
    const FbxDocRecord* propertiesOf(const FbxDocRecord& r) const
    {
        const FbxDocRecord* p = r.child("Properties70");
        return p ? p : r.child("Properties60");
    }

    // Objects.
    struct Kind;
    void readTemplates();
    std::shared_ptr<const FbxObject::SharedProperties> walkTemplate(const FbxDocRecord* props,
                                                                    const FbxObject* first, bool apply,
                                                                    FbxPropertyList* table = nullptr);
    bool mayWarn(const FbxDocRecord* props) const;
    void applyTemplate(FbxObject* object, Kind& kind);
    FbxObject* createObject(const FbxDocRecord& r, const std::string& name, const std::string& sub);
    FbxNodeAttribute* createAttribute(const std::string& sub, const std::string& name);
    FbxGeometry* createGeometry(const std::string& sub, const std::string& name);
    void readClassRecords(FbxObject* object, const FbxDocRecord& r);
    void readObjects7();
    void readObjects6();
    // key: the object's key6, worked out with its name.
    void readModel6(const FbxDocRecord& r, const std::string& key, const std::string& name, const std::string& sub);

    // Kinds.
    void readSkeletonType(FbxSkeleton* s, const std::string& sub, const FbxDocRecord& r);
    void readMaterial(FbxSurfaceMaterial* m, const FbxDocRecord& r);
    void readGeometry(FbxGeometry* g, const FbxDocRecord& r);
    void readMesh(FbxMesh* mesh, const FbxDocRecord& r);
    void readLayers(FbxGeometry* g, const FbxDocRecord& r);
    FbxLayerElement* readElement(FbxGeometry* g, const FbxDocRecord& e);
    void checkLength(FbxGeometry* g, const std::string& rn, FbxLayerElement* e, int have);
    void readSkin(FbxSkin* s, const FbxDocRecord& r);
    void readCluster(FbxCluster* c, const FbxDocRecord& r);
    void readVideo(FbxVideo* v, const FbxDocRecord& r);
    void readTexture(FbxFileTexture* t, const FbxDocRecord& r);
    void readCurve(FbxAnimCurve* c, const FbxDocRecord& r);
    void readCurveChannels(FbxAnimCurveNode* n, const FbxDocRecord& r);
    void readPose(FbxPose* p, const FbxDocRecord& r);

    // Connections.
    FbxObject* lookup7(long long id, bool& known) const;
    FbxObject* lookup6(const std::string& name, bool& known) const;
    // 6.x names need not be unique: every object of a name is kept, and the
    // n-th connection that starts from that name uses the n-th object.
    void remember6(const std::string& key, FbxObject* object);
    FbxObject* lookupSource6(const std::string& name, bool& known);
    bool replacesEmptyModelGeometry(FbxNode* node, FbxObject* src);
    void connect(const std::string& kind, FbxObject* src, FbxObject* dst, bool dstIsRoot,
                 const std::string& property);
    void readConnections();
    bool finishHierarchy();

    // Afterwards.
    void finishClusters();
    void finishMedia();
    void finishTextures6();
    void readGlobals();
    void readTakes6();
    void readTakeModel6(const FbxDocRecord& model, FbxAnimLayer* layer);
    void readChannel6(const FbxDocRecord& channel, FbxNode* node, FbxAnimLayer* layer, int depth);
    FbxProperty channelProperty(FbxNode* node, const std::string& name, int components);
    void readCurve6(FbxAnimCurve* curve, const FbxDocRecord& channel);
    void finishStacks();

    FbxDocument& mDoc;
    FbxScene* mScene;
    std::string mPath;
    std::string mExtract;
    bool mForceFolder;
    int mVersion;
    bool m7;
    // The templates of "Definitions" by object type and class, the first
    // of a pair with records.
    struct Template {
        const std::string* type;
        const std::string* cls;
        const FbxDocRecord* props;
    };
    std::vector<Template> mTemplates;
    // A template's effect on a fresh object of its kind: the class's
    // standard records, and the same records with the template's values
    // (see applyTemplate).
    struct AppliedTemplate {
        bool tried = false; const FbxPropertyList* base = nullptr; const FbxPropertyList* after = nullptr;
        bool walked = false;  // the kind's first object was walked
    };
    // Per kind (record name and class: "Model", "FbxNode"): its template
    // and shared defaults. A scene has a few kinds (the reader makes a
    // few dozen classes), each found once in the templates.
    struct Kind {
        std::string record;
        const char* cls = "";
        const FbxDocRecord* props = nullptr;
        AppliedTemplate applied;
        std::shared_ptr<const FbxObject::SharedProperties> shared;
    };
    Kind& kindOf(const std::string& record, const char* cls);
    std::vector<std::unique_ptr<Kind>> mKinds;
    Kind* mLastKind = nullptr;
    FlatMap<long long, FbxObject*> mById;
    std::unordered_map<std::string, FbxObject*> mByName;
    std::unordered_map<std::string, std::vector<FbxObject*>> mSameName;
    std::unordered_map<std::string, size_t> mSameNameUsed;
    struct Entry { FbxObject* object; const FbxDocRecord* record; };
    std::vector<Entry> mObjects;
    struct Link { FbxNode* child; FbxNode* parent; };  // parent null: the root
    std::vector<Link> mLinks;
    int mDanglingConnections = 0;
    FbxSceneReadResult mResult;
    std::vector<double> mTmpDoubles;
    // The type words of recent property records the object lacked, their
    // data type and the manager's copies of them, by a cheap mark of the
    // words (see applyProperty).
    struct Words {
        std::string type, label;
        const std::string* typeAt = nullptr;  // the strings last found here
        const std::string* labelAt = nullptr;
        const FbxDataType* dataType = nullptr;
        const char* typeKept = "";
        const char* labelKept = "";
    };
    const Words& wordsOf(const FbxManager* manager, const std::string& type, const std::string& label);
    const FbxManager* mWordsOf = nullptr;
    static const size_t kWords = 32;
    Words mWords[kWords];
};

} // namespace fbx_scene_detail

#endif
