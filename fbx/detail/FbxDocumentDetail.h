// Shared by the binary and text parsers of FbxDocument: the arrays whose
// binary type is known by name, and the gathering of a number list into one
// typed array value. Internal to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXDOCUMENTDETAIL_H
#define FENWIX_FBX_DETAIL_FBXDOCUMENTDETAIL_H

#include "fbx/FbxDocument.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

struct FbxDocPayloadBlock;

// Makes the string values of one parse, sharing one payload among the
// equal short strings (property names and types repeat endlessly).
class FbxDocStringPool {
public:
    FbxDocStringPool() = default;
    FbxDocStringPool(const FbxDocStringPool&) = delete;
    FbxDocStringPool& operator=(const FbxDocStringPool&) = delete;
    ~FbxDocStringPool();

    // An 'S' or 'R' value holding those bytes.
    FbxDocValue make(const char* bytes, size_t size, char type);

private:
    static const size_t kMaxShared = 48;  // longer strings are rarely repeated
    static const size_t kMaxProbes = 64;
    // An open-addressing table of the shared strings, by hash.
    struct Slot {
        uint64_t hash = 0;
        FbxDocValue::Payload* payload = nullptr;
    };
    void grow();
    FbxDocValue makeShared(const char* bytes, size_t size, char type);
    std::vector<Slot> slotTable;
    size_t usedSlots = 0;
    FbxDocValue::Payload* emptyPayload = nullptr;
    FbxDocPayloadBlock* currentBlock = nullptr;  // where shared payloads are made
};

struct FbxDocListBlock;

// While it lives, the record lists made on its thread come from its blocks
// (see FbxDocListAllocator): one for each read, for the time of the read.
class FbxDocListArena {
public:
    FbxDocListArena();
    ~FbxDocListArena();
    FbxDocListArena(const FbxDocListArena&) = delete;
    FbxDocListArena& operator=(const FbxDocListArena&) = delete;

    static const size_t kMaxInBlock = 1024;  // longer lists go to the heap
    // Room for `bytes` (at most kMaxInBlock) in a block.
    void* allocate(size_t bytes);
    // Keeps a list of a block, given up during the read, for reuse.
    void keep(void* list, size_t bytes);

private:
    static size_t sizeClass(size_t bytes) { return (bytes + 7) / 8; }
    FbxDocListArena* previous;
    FbxDocListBlock* currentBlock = nullptr;
    // The kept lists by size class, each holding the next one; each keeps
    // its share of its block until the arena goes.
    void* keptLists[kMaxInBlock / 8 + 1] = {};
};

namespace fbx_doc_detail {

// The FileId of binary files: the fixed bytes common exporters write, both
// in the binary writer's output and in the record tree of an exported scene.
inline constexpr const unsigned char kFileId[16] = {0x28, 0xB3, 0x2A, 0xEB, 0xB6, 0x24, 0xCC, 0xC2,
                                   0xBF, 0xC8, 0xB0, 0x2A, 0xA9, 0x2B, 0xFC, 0xF1};

inline bool fitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The binary type of the arrays whose name is known: 'b', 'd', 'f', 'i' or 'l'.
// These names also fold a 6.x plain number list into one array value.
inline char knownArrayType(const char* name, size_t len)
{
    struct Entry {
        const char* name;
        char type;
    };
    static const Entry kTable[] = {
        {"Vertices", 'd'}, {"Normals", 'd'}, {"NormalsW", 'd'}, {"Binormals", 'd'}, {"BinormalsW", 'd'},
        {"Tangents", 'd'}, {"TangentsW", 'd'}, {"UV", 'd'}, {"Colors", 'd'}, {"Weights", 'd'},
        {"Transform", 'd'}, {"TransformLink", 'd'}, {"TransformAssociateModel", 'd'}, {"Matrix", 'd'},
        {"KnotVector", 'd'}, {"KnotVectorU", 'd'}, {"KnotVectorV", 'd'}, {"Points", 'd'},
        {"FullWeights", 'd'}, {"EdgeCrease", 'd'}, {"VertexCrease", 'd'}, {"BlendWeights", 'd'},
        {"PolygonVertexIndex", 'i'}, {"Edges", 'i'}, {"Materials", 'i'}, {"UVIndex", 'i'},
        {"NormalsIndex", 'i'}, {"BinormalsIndex", 'i'}, {"TangentsIndex", 'i'}, {"ColorIndex", 'i'},
        {"Smoothing", 'i'}, {"Indexes", 'i'}, {"TextureId", 'i'}, {"PolygonGroup", 'i'},
        {"KeyAttrFlags", 'i'}, {"KeyAttrRefCount", 'i'},
        {"Visibility", 'b'},
        {"KeyTime", 'l'},
        {"KeyValueFloat", 'f'}, {"KeyAttrDataFloat", 'f'},
    };
    // Most records ("P", "C", "Version"...) are rejected by their length or
    // first letter before any comparison.
    if (len < 2 || len > 23) return 0;
    if (!std::strchr("VNBTUCWMKPFESIL", name[0])) return 0;
    for (const Entry& e : kTable)
        if (e.name[0] == name[0] && std::strlen(e.name) == len && std::memcmp(e.name, name, len) == 0) return e.type;
    return 0;
}

inline char knownArrayType(const std::string& name)
{
    return knownArrayType(name.data(), name.size());
}

// The numbers of one array while it is read: integers while every token is
// one, doubles from the first real number on.
struct NumberList {
    std::vector<int64_t> ints;
    std::vector<double> reals;
    bool real = false;

    void addInt(int64_t v)
    {
        if (real) reals.push_back(static_cast<double>(v));
        else ints.push_back(v);
    }
    void addReal(double v)
    {
        if (!real) {
            reals.reserve(ints.capacity());
            for (int64_t i : ints) reals.push_back(static_cast<double>(i));
            std::vector<int64_t>().swap(ints);
            real = true;
        }
        reals.push_back(v);
    }
    bool empty() const { return ints.empty() && reals.empty(); }
};

// Builds the array value of a record from its numbers, typed as a binary
// file would give it.
inline FbxDocValue makeArray(NumberList& n, char known, bool bitPatterns)
{
    if (known == 'f') {
        std::vector<float> out;
        if (!n.real && bitPatterns) {
            out.resize(n.ints.size());
            for (size_t i = 0; i < n.ints.size(); ++i) {
                uint32_t bits = static_cast<uint32_t>(n.ints[i]);
                std::memcpy(&out[i], &bits, 4);
            }
        } else if (n.real) {
            out.assign(n.reals.begin(), n.reals.end());
        } else {
            out.assign(n.ints.begin(), n.ints.end());
        }
        return FbxDocValue::fromFloats(std::move(out));
    }
    if (n.real) return FbxDocValue::fromDoubles(std::move(n.reals));
    if (known == 'b') {
        bool bits = true;
        for (size_t i = 0; bits && i < n.ints.size(); ++i) bits = n.ints[i] == 0 || n.ints[i] == 1;
        if (bits) return FbxDocValue::fromBools(std::vector<uint8_t>(n.ints.begin(), n.ints.end()));
    }
    if (known == 'd') return FbxDocValue::fromDoubles(std::vector<double>(n.ints.begin(), n.ints.end()));
    bool all32 = known != 'l';
    for (size_t i = 0; all32 && i < n.ints.size(); ++i) all32 = fitsInt32(n.ints[i]);
    if (!all32) return FbxDocValue::fromInt64s(std::move(n.ints));
    std::vector<int32_t> out(n.ints.begin(), n.ints.end());
    return FbxDocValue::fromInt32s(std::move(out));
}

// Folds a record's list of numeric scalars into one array value when its
// name is a known array name (6.x files write arrays as plain lists).
inline void foldKnownArray(FbxDocRecord& rec)
{
    char known = knownArrayType(rec.name());
    FbxDocValueList& vals = rec.values();
    if (!known || vals.empty()) return;
    NumberList n;
    for (const FbxDocValue& v : vals) {
        if (!v.isNumber()) return;
        if (v.isInteger()) n.addInt(v.toInt64());
        else n.addReal(v.toDouble());
    }
    vals.clear();
    rec.addValue(makeArray(n, known, false));
}

} // namespace fbx_doc_detail

#endif
