// The binary FBX parser: records with 32-bit (before 7500) or 64-bit
// headers, typed properties and plain or zlib-compressed arrays.
//
// The whole file is in memory. Every offset and length read from it is
// checked against the bytes that hold it before use, so a damaged file ends
// in an error text. A compressed array's decoded size is bounded by what its
// compressed bytes can hold and charged to the file's budget where the
// array is met; its bytes are inflated once the whole tree is read, straight
// into its typed vector and on a few threads for a large file (see
// detail/FbxInflateDetail.h). The outcome is that of inflating each array
// where it stands: the first failure in file order is the one reported.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxDocumentDetail.h"
#include "fbx/detail/FbxInflateDetail.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace {

const size_t kFirstRecord = 27;
// zlib's deflate cannot do better than about 1032:1; a claimed size beyond
// that is a lie, refused before anything is allocated.
const uint64_t kMaxInflateRatio = 1032;
const uint64_t kInflateSlack = 4096;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const bool kHostBigEndian = true;
#else
const bool kHostBigEndian = false;
#endif

template <class T>
T byteSwap(T v)
{
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    std::memcpy(&v, b, sizeof(T));
    return v;
}

size_t elementSize(char code)
{
    switch (code) {
    case 'b': case 'c': return 1;
    case 'i': case 'f': return 4;
    case 'l': case 'd': return 8;
    default: return 0;
    }
}

} // namespace

class FbxDocBinaryReader {
public:
    FbxDocBinaryReader(FbxDocument& doc, const unsigned char* data, size_t size)
        : document(doc), fileData(data), fileSize(size)
    {
    }

    bool run();
    const std::string& error() const { return errorMessage; }
    bool overBudget() const { return budgetExceeded; }
    bool outOfMemory() const { return memoryExhausted; }

private:
    bool fail(const std::string& what, uint64_t at)
    {
        if (errorMessage.empty())
            errorMessage = "corrupt binary FBX file: " + what + " at offset " + std::to_string(at);
        return false;
    }

    template <class T>
    T get(uint64_t at) const
    {
        T v;
        std::memcpy(&v, fileData + at, sizeof(T));
        return swapBytes ? byteSwap(v) : v;
    }

    struct Header {
        uint64_t end = 0, count = 0, propBytes = 0;
        unsigned nameLen = 0;
        bool isNull() const { return end == 0 && count == 0 && propBytes == 0 && nameLen == 0; }
    };
    bool parse();
    bool inflateArrays(bool parsed);
    bool readHeader(uint64_t at, Header& h) const;
    size_t countChildren(uint64_t at, uint64_t last) const;
    bool readRecord(uint64_t at, uint64_t limit, int depth, FbxDocRecord& rec, uint64_t& next);
    bool readChildren(uint64_t at, uint64_t end, int depth, FbxDocRecord& rec);
    bool readValue(uint64_t& at, uint64_t end, FbxDocRecord& rec);
    static void joinRawValues(FbxDocRecord& rec);
    bool readArray(char code, uint64_t& at, uint64_t end, const std::string& name, FbxDocValue& value);
    bool chargeBudget(const std::string& name, uint64_t bytes, uint64_t at);
    template <class T>
    bool fillArray(char code, std::vector<T>& out, uint64_t count, const unsigned char* src, uint64_t srcLen,
                   uint32_t encoding, uint64_t at);

    FbxDocument& document;
    const unsigned char* fileData;
    size_t fileSize;
    bool swapBytes = false;
    bool wideHeaders = false;  // 64-bit record headers (7500 and later)
    size_t recordHeaderSize = 13;
    // The compressed arrays met so far, in file order. Each points at the
    // vector inside its value's payload, which stays where it is while the
    // tree grows (records move, payloads do not).
    std::vector<fbx_doc_detail::InflateJob> inflationJobs;
    FbxDocStringPool stringPool;
    std::string errorMessage;
    bool budgetExceeded = false;
    bool memoryExhausted = false;
};

// A record that moved by copying would copy its arrays' payloads away from
// the inflation jobs that point into them.
static_assert(std::is_nothrow_move_constructible<FbxDocRecord>::value, "records must move without copying");

bool FbxDocBinaryReader::run()
{
    bool parsed = parse();
    return inflateArrays(parsed);
}

// Inflates the queued arrays. A failed one is reported in place of a later
// failure of the parse, as it would have been met first.
bool FbxDocBinaryReader::inflateArrays(bool parsed)
{
    fbx_doc_detail::InflateOutcome outcome = fbx_doc_detail::eInflateOk;
    size_t failed = fbx_doc_detail::inflateJobs(inflationJobs, swapBytes, document.discardableInput, outcome);
    if (outcome == fbx_doc_detail::eInflateOk) return parsed;
    const fbx_doc_detail::InflateJob& job = inflationJobs[failed];
    document.arrayBytesDecoded = job.totalBefore;
    errorMessage.clear();
    budgetExceeded = false;
    switch (outcome) {
    case fbx_doc_detail::eInflateNoDecompressor:
        return fail("cannot start zlib", job.at);
    case fbx_doc_detail::eInflateOutOfMemory:
        memoryExhausted = true;
        errorMessage = "not enough memory for the array at offset " + std::to_string(job.at);
        return false;
    default:
        return fail("compressed array does not inflate to its count", job.at);
    }
}

bool FbxDocBinaryReader::parse()
{
    if (fileSize < kFirstRecord) return fail("file too short", 0);
    document.bigEndianFile = fileData[22] != 0;
    if (fileData[22] > 1) return fail("unknown byte order", 22);
    swapBytes = document.bigEndianFile != kHostBigEndian;
    uint32_t version = get<uint32_t>(23);
    document.fileVersion = static_cast<int>(version > 1000000 ? 1000000 : version);
    if (version < static_cast<uint32_t>(FbxDocument::kMinVersion) ||
        version > static_cast<uint32_t>(FbxDocument::kMaxVersion))
        return true;  // the version check of the caller refuses it
    wideHeaders = version >= 7500;
    recordHeaderSize = wideHeaders ? 25 : 13;

    // Top-level records follow one another up to a null record; what comes
    // after it (the footer) is not read.
    uint64_t at = kFirstRecord;
    for (;;) {
        Header h;
        if (!readHeader(at, h)) return fail("missing end of the top-level records", at);
        if (h.isNull()) return true;
        FbxDocRecord& rec = document.rootRecord.addChild(std::string());
        uint64_t next = 0;
        if (!readRecord(at, fileSize, 1, rec, next)) return false;
        at = next;
    }
}

bool FbxDocBinaryReader::readHeader(uint64_t at, Header& h) const
{
    if (at > fileSize || fileSize - at < recordHeaderSize) return false;
    if (wideHeaders) {
        h.end = get<uint64_t>(at);
        h.count = get<uint64_t>(at + 8);
        h.propBytes = get<uint64_t>(at + 16);
    } else {
        h.end = get<uint32_t>(at);
        h.count = get<uint32_t>(at + 4);
        h.propBytes = get<uint32_t>(at + 8);
    }
    h.nameLen = fileData[at + recordHeaderSize - 1];
    return true;
}

// Reads the record at `at`, which must end by `limit`; `next` is its end.
bool FbxDocBinaryReader::readRecord(uint64_t at, uint64_t limit, int depth, FbxDocRecord& rec, uint64_t& next)
{
    if (depth > FbxDocument::kMaxDepth) return fail("records nested too deeply", at);
    Header h;
    if (!readHeader(at, h) || at + recordHeaderSize > limit) return fail("truncated record header", at);
    uint64_t nameAt = at + recordHeaderSize;
    if (h.nameLen > limit - nameAt) return fail("record name past its end", at);
    rec.setName(std::string(reinterpret_cast<const char*>(fileData + nameAt), h.nameLen));
    uint64_t propsAt = nameAt + h.nameLen;
    if (h.propBytes > limit - propsAt) return fail("property list past its end", at);
    uint64_t propsEnd = propsAt + h.propBytes;
    // An end offset of 0 on a named record was written by some exporters
    // (the Creator record of a header): the record then ends with its
    // properties.
    uint64_t end = h.end == 0 ? propsEnd : h.end;
    if (end < propsEnd || end > limit) return fail("bad record end offset", at);
    // Every property takes at least two bytes, which bounds the count.
    if (h.count > h.propBytes / 2) return fail("property count larger than the list", at);
    rec.values().reserve(static_cast<size_t>(h.count));
    uint64_t p = propsAt;
    for (uint64_t i = 0; i < h.count; ++i)
        if (!readValue(p, propsEnd, rec)) return false;
    if (p != propsEnd) return fail("property list length mismatch", at);
    if (h.count > 1 || (h.count == 1 && !rec.values()[0].isArray())) fbx_doc_detail::foldKnownArray(rec);
    if (h.count > 1 && (rec.name() == "Content" || rec.name() == "BinaryData")) joinRawValues(rec);
    next = end;
    return end == propsEnd || readChildren(propsEnd, end, depth, rec);
}

// The number of records in [at, last), found by hopping over their end
// offsets, so that the children are stored without reallocation. A damaged
// chain just stops the count; the parse that follows reports it.
size_t FbxDocBinaryReader::countChildren(uint64_t at, uint64_t last) const
{
    size_t n = 0;
    Header h;
    while (at < last && n < 1000000 && readHeader(at, h) && !h.isNull() && h.end > at && h.end <= last) {
        ++n;
        at = h.end;
    }
    return n;
}

// Children fill [at, end) and are closed by a null record that ends at `end`.
bool FbxDocBinaryReader::readChildren(uint64_t at, uint64_t end, int depth, FbxDocRecord& rec)
{
    if (end - at < recordHeaderSize) return fail("missing null record", at);
    uint64_t last = end - recordHeaderSize;
    rec.children().reserve(countChildren(at, last));
    while (at < last) {
        Header h;
        if (!readHeader(at, h) || h.isNull()) return fail("unexpected null record", at);
        FbxDocRecord& child = rec.addChild(std::string());
        uint64_t next = 0;
        if (!readRecord(at, last, depth + 1, child, next)) return false;
        at = next;
    }
    if (at != last) return fail("children overrun their record", at);
    for (uint64_t i = 0; i < recordHeaderSize; ++i)
        if (fileData[last + i] != 0) return fail("missing null record", last);
    return true;
}

bool FbxDocBinaryReader::readValue(uint64_t& at, uint64_t end, FbxDocRecord& rec)
{
    if (at >= end) return fail("property past the list", at);
    char code = static_cast<char>(fileData[at]);
    uint64_t p = at + 1;
    uint64_t left = end - p;
    FbxDocValueList& values = rec.values();
    size_t fixed = 0;
    switch (code) {
    case 'C': case 'B': case 'Z': fixed = 1; break;
    case 'Y': fixed = 2; break;
    case 'I': case 'F': fixed = 4; break;
    case 'L': case 'D': fixed = 8; break;
    default: break;
    }
    if (fixed) {
        if (left < fixed) return fail("truncated property", at);
        switch (code) {
        case 'Y': values.push_back(FbxDocValue::fromInt16(get<int16_t>(p))); break;
        case 'I': values.push_back(FbxDocValue::fromInt32(get<int32_t>(p))); break;
        case 'F': values.push_back(FbxDocValue::fromFloat(get<float>(p))); break;
        case 'L': values.push_back(FbxDocValue::fromInt64(get<int64_t>(p))); break;
        case 'D': values.push_back(FbxDocValue::fromDouble(get<double>(p))); break;
        default: values.push_back(FbxDocValue::fromChar(static_cast<char>(fileData[p]))); break;
        }
        at = p + fixed;
        return true;
    }
    if (code == 'S' || code == 'R') {
        if (left < 4) return fail("truncated property", at);
        uint32_t len = get<uint32_t>(p);
        if (len > left - 4) return fail("string past the property list", at);
        values.push_back(stringPool.make(reinterpret_cast<const char*>(fileData + p + 4), len, code));
        at = p + 4 + uint64_t(len);
        return true;
    }
    if (!elementSize(code))
        return fail("unknown property type code " + std::to_string(static_cast<unsigned char>(code)), at);
    values.emplace_back();
    if (!readArray(code, p, end, rec.name(), values.back())) return false;
    at = p;
    return true;
}

// Counts an array's decoded bytes against the whole file's budget before
// anything is allocated for it.
bool FbxDocBinaryReader::chargeBudget(const std::string& name, uint64_t bytes, uint64_t at)
{
    uint64_t limit = document.decodeLimit;
    uint64_t total = document.arrayBytesDecoded;
    if (bytes <= limit && total <= limit - bytes) return true;
    if (errorMessage.empty()) {
        std::string shown;
        for (char c : name.substr(0, 40)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
        errorMessage = "array \"" + shown + "\" at offset " + std::to_string(at) + " decodes to " +
                       std::to_string(bytes) + " bytes, which would bring the file's arrays to " +
                       std::to_string(total + bytes) + " bytes: over the decoding limit of " + std::to_string(limit) +
                       " bytes for a file of " + std::to_string(fileSize) + " bytes (" +
                       std::to_string(FbxDocument::kDecodeRatio) + " times its size, at least " +
                       std::to_string(FbxDocument::kDecodeFloor) + ", at most the cap of " +
                       std::to_string(document.decodeCapBytes) + ")";
        budgetExceeded = true;
    }
    return false;
}

bool FbxDocBinaryReader::readArray(char code, uint64_t& at, uint64_t end, const std::string& name,
                                   FbxDocValue& value)
{
    if (end - at < 12) return fail("truncated array header", at);
    uint64_t count = get<uint32_t>(at);
    uint32_t encoding = get<uint32_t>(at + 4);
    uint64_t stored = get<uint32_t>(at + 8);
    const unsigned char* src = fileData + at + 12;
    if (stored > end - at - 12) return fail("array data past the property list", at);
    uint64_t bytes = count * elementSize(code);
    if (bytes > FbxDocument::kMaxArrayBytes) return fail("array too large", at);
    if (encoding == 0) {
        if (stored != bytes) return fail("array size differs from its count", at);
    } else if (encoding == 1) {
        if (bytes > stored * kMaxInflateRatio + kInflateSlack) return fail("array count beyond its compressed data", at);
    } else {
        return fail("unknown array encoding " + std::to_string(encoding), at);
    }
    if (!chargeBudget(name, bytes, at)) return false;
    bool ok = false;
    switch (code) {
    case 'b': ok = fillArray(code, value.setBools(), count, src, stored, encoding, at); break;
    case 'c': ok = fillArray(code, value.setBytes(), count, src, stored, encoding, at); break;
    case 'i': ok = fillArray(code, value.setInt32s(), count, src, stored, encoding, at); break;
    case 'l': ok = fillArray(code, value.setInt64s(), count, src, stored, encoding, at); break;
    case 'f': ok = fillArray(code, value.setFloats(), count, src, stored, encoding, at); break;
    case 'd': ok = fillArray(code, value.setDoubles(), count, src, stored, encoding, at); break;
    default: break;
    }
    if (!ok) return false;
    document.arrayBytesDecoded += bytes;
    at += 12 + stored;
    return true;
}

// A plain array is copied here; a compressed one is queued for inflation
// (its vector is sized when it is inflated). An empty array is never
// inflated, whatever its compressed bytes hold.
template <class T>
bool FbxDocBinaryReader::fillArray(char code, std::vector<T>& out, uint64_t count, const unsigned char* src,
                                   uint64_t srcLen, uint32_t encoding, uint64_t at)
{
    if (count == 0) return true;
    if (encoding != 0) {
        fbx_doc_detail::InflateJob job;
        job.src = src;
        job.srcLen = static_cast<size_t>(srcLen);
        job.storage = &out;
        job.code = code;
        job.count = count;
        job.at = at;
        job.totalBefore = document.arrayBytesDecoded;
        inflationJobs.push_back(job);
        return true;
    }
    out.resize(static_cast<size_t>(count));
    std::memcpy(out.data(), src, static_cast<size_t>(count * sizeof(T)));
    if (swapBytes && sizeof(T) > 1)
        for (T& v : out) v = byteSwap(v);
    return true;
}

// Embedded bytes split over several 'R' values are one blob, as their
// joined base64 strings are in a text file.
void FbxDocBinaryReader::joinRawValues(FbxDocRecord& rec)
{
    std::string all;
    for (const FbxDocValue& v : rec.values()) {
        if (v.type() != 'R') return;
        all += v.toString();
    }
    rec.values().clear();
    rec.addValue(FbxDocValue::fromRaw(std::move(all)));
}

bool FbxDocument::readBinary(const unsigned char* data, size_t size)
{
    FbxDocBinaryReader reader(*this, data, size);
    if (reader.run()) return true;
    int version = fileVersion;
    fail(reader.outOfMemory() ? eOutOfMemory : reader.overBudget() ? eOverBudget : eCorrupt, reader.error());
    fileVersion = version;
    return false;
}
