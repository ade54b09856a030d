// FbxDocValue, FbxDocRecord and the FbxDocument entry points: reading a file
// into memory, telling binary from text, and the checks that every document
// gets after parsing (version range, encryption), and the writing of a
// document to a file. The two parsers are in FbxDocumentBinary.cpp and
// FbxDocumentText.cpp, the two writers beside them in
// FbxDocumentBinaryWriter.cpp and FbxDocumentTextWriter.cpp, the storage of
// the records' lists in FbxDocumentLists.cpp.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxDocumentDetail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <variant>

#include <cerrno>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- values

namespace {

const std::string kEmptyString;
const std::vector<uint8_t> kEmptyU8;
const std::vector<int32_t> kEmptyI32;
const std::vector<int64_t> kEmptyI64;
const std::vector<float> kEmptyF32;
const std::vector<double> kEmptyF64;

// Doubles convert to integers toward zero, saturating; NaN gives 0.
int64_t saturateDouble(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t saturateToInt32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t saturateToInt32(double v)
{
    return saturateToInt32(saturateDouble(v));
}

// Copies a stored array into another element type with a per-element
// conversion.
template <class Out, class In, class Conv>
void convertArray(const std::vector<In>& in, std::vector<Out>& out, Conv conv)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = conv(in[i]);
}

} // namespace

// ------------------------------------------------------- value payloads

// The shared strings of a parse are made side by side in blocks rather than
// one heap object each: a document's thousand-odd distinct names and types
// then cost a few allocations to make and to free, and the reference counts
// its values give up when it goes lie together. A block goes when the last
// payload made in it does (a copied value may keep its block beyond the
// document) and not before the pool that fills it lets go of it.
struct FbxDocPayloadBlock {
    static const size_t kPayloads = 64;
    using Payload = FbxDocValue::Payload;
    int live = 1;  // the payloads alive in it, and the pool's hold while it fills it
    size_t used = 0;
    alignas(Payload) unsigned char storage[kPayloads * sizeof(Payload)];

    static void letGo(FbxDocPayloadBlock* b)
    {
        if (--b->live == 0) delete b;
    }
};

void FbxDocValue::freePayload(Payload* p)
{
    if (FbxDocPayloadBlock* b = p->block) {
        p->~Payload();
        FbxDocPayloadBlock::letGo(b);
    } else {
        delete p;
    }
}


FbxDocValue::FbxDocValue() : intValue(0) {}

FbxDocValue::FbxDocValue(const FbxDocValue& other) : typeCode(other.typeCode), intValue(other.intValue)
{
    if (!holdsPayload(typeCode)) return;
    if (isString()) {
        ++storedPayload->refs;
    } else {
        Payload* copy = new Payload;
        copy->data = other.storedPayload->data;
        storedPayload = copy;
    }
}

FbxDocValue::FbxDocValue(FbxDocValue&& other) noexcept : typeCode(other.typeCode), intValue(other.intValue)
{
    other.typeCode = 'I';
    other.intValue = 0;
}

FbxDocValue& FbxDocValue::operator=(const FbxDocValue& other)
{
    if (this != &other) {
        FbxDocValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FbxDocValue& FbxDocValue::operator=(FbxDocValue&& other) noexcept
{
    if (this != &other) {
        release();
        typeCode = other.typeCode;
        intValue = other.intValue;
        other.typeCode = 'I';
        other.intValue = 0;
    }
    return *this;
}

void FbxDocValue::release()
{
    if (holdsPayload(typeCode)) dropPayload();
    typeCode = 'I';
    intValue = 0;
}

std::string FbxDocValue::takeString()
{
    if (!isString()) return std::string();
    std::string& bytes = *std::get_if<std::string>(&storedPayload->data);
    if (storedPayload->refs != 1) return bytes;
    std::string taken = std::move(bytes);
    bytes.clear();
    return taken;
}

FbxDocValue::Payload& FbxDocValue::setPayload(char type)
{
    Payload* p = new Payload;
    release();
    typeCode = type;
    storedPayload = p;
    return *p;
}

namespace {

// A quick hash of a short string, eight bytes at a time.
uint64_t hashBytes(const char* p, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

} // namespace

FbxDocStringPool::~FbxDocStringPool()
{
    if (emptyPayload && --emptyPayload->refs == 0) FbxDocValue::freePayload(emptyPayload);
    for (Slot& slot : slotTable)
        if (slot.payload && --slot.payload->refs == 0) FbxDocValue::freePayload(slot.payload);
    if (currentBlock) FbxDocPayloadBlock::letGo(currentBlock);
}

// A string value whose payload is made in the current block, with the
// pool's own reference to it.
FbxDocValue FbxDocStringPool::makeShared(const char* bytes, size_t size, char type)
{
    if (!currentBlock || currentBlock->used == FbxDocPayloadBlock::kPayloads) {
        FbxDocPayloadBlock* fresh = new FbxDocPayloadBlock;
        if (currentBlock) FbxDocPayloadBlock::letGo(currentBlock);
        currentBlock = fresh;
    }
    void* at = currentBlock->storage + currentBlock->used * sizeof(FbxDocValue::Payload);
    FbxDocValue::Payload* p = new (at) FbxDocValue::Payload;
    ++currentBlock->used;
    ++currentBlock->live;
    p->block = currentBlock;
    // Owned by v from here: should the copy of the bytes run out of memory,
    // v gives the payload back as the exception leaves.
    FbxDocValue v;
    v.typeCode = type;
    v.storedPayload = p;
    if (size) std::get<std::string>(p->data).assign(bytes, size);
    ++p->refs;  // the pool's own reference
    return v;
}

void FbxDocStringPool::grow()
{
    std::vector<Slot> old;
    old.swap(slotTable);
    slotTable.resize(old.empty() ? 1024 : old.size() * 2);
    size_t mask = slotTable.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.payload) continue;
        size_t i = slot.hash & mask;
        while (slotTable[i].payload) i = (i + 1) & mask;
        slotTable[i] = slot;
    }
}

FbxDocValue FbxDocStringPool::make(const char* bytes, size_t size, char type)
{
    FbxDocValue v;
    if (size > kMaxShared) {
        std::get<std::string>(v.setPayload(type).data).assign(bytes, size);
        return v;
    }
    if (size == 0) {
        // The commonest string of all gets its own slot.
        if (!emptyPayload) {
            v = makeShared(bytes, 0, type);
            emptyPayload = v.storedPayload;
            return v;
        }
        ++emptyPayload->refs;
        v.typeCode = type;
        v.storedPayload = emptyPayload;
        return v;
    }
    if (2 * (usedSlots + 1) > slotTable.size()) grow();
    uint64_t hash = hashBytes(bytes, size);
    size_t mask = slotTable.size() - 1;
    size_t i = hash & mask;
    for (size_t probes = 0; slotTable[i].payload; i = (i + 1) & mask) {
        // Strings made to collide (the hash is no secret) must not make the
        // table slow: past a short probe the string is just not shared.
        if (++probes > kMaxProbes) {
            std::get<std::string>(v.setPayload(type).data).assign(bytes, size);
            return v;
        }
        const Slot& slot = slotTable[i];
        if (slot.hash != hash) continue;
        const std::string& text = std::get<std::string>(slot.payload->data);
        if (text.size() == size && std::memcmp(text.data(), bytes, size) == 0) {
            ++slot.payload->refs;
            v.typeCode = type;
            v.storedPayload = slot.payload;
            return v;
        }
    }
    v = makeShared(bytes, size, type);
    slotTable[i].hash = hash;
    slotTable[i].payload = v.storedPayload;
    ++usedSlots;
    return v;
}

// --------------------------------------------------------------- values

FbxDocValue FbxDocValue::fromBool(bool v) { return fromChar(v ? 1 : 0); }

FbxDocValue FbxDocValue::fromChar(char v)
{
    FbxDocValue r;
    r.typeCode = 'C';
    r.intValue = static_cast<unsigned char>(v);
    return r;
}

FbxDocValue FbxDocValue::fromInt16(int16_t v)
{
    FbxDocValue r;
    r.typeCode = 'Y';
    r.intValue = v;
    return r;
}

FbxDocValue FbxDocValue::fromInt32(int32_t v)
{
    FbxDocValue r;
    r.intValue = v;
    return r;
}

FbxDocValue FbxDocValue::fromInt64(int64_t v)
{
    FbxDocValue r;
    r.typeCode = 'L';
    r.intValue = v;
    return r;
}

FbxDocValue FbxDocValue::fromFloat(float v)
{
    FbxDocValue r;
    r.typeCode = 'F';
    r.realValue = v;
    return r;
}

FbxDocValue FbxDocValue::fromDouble(double v)
{
    FbxDocValue r;
    r.typeCode = 'D';
    r.realValue = v;
    return r;
}

FbxDocValue FbxDocValue::fromString(std::string v)
{
    FbxDocValue r;
    std::get<std::string>(r.setPayload('S').data) = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromRaw(std::string bytes)
{
    FbxDocValue r;
    std::get<std::string>(r.setPayload('R').data) = std::move(bytes);
    return r;
}

FbxDocValue FbxDocValue::fromBools(std::vector<uint8_t> v)
{
    FbxDocValue r;
    r.setBools() = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromBytes(std::vector<uint8_t> v)
{
    FbxDocValue r;
    r.setBytes() = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromInt32s(std::vector<int32_t> v)
{
    FbxDocValue r;
    r.setInt32s() = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromInt64s(std::vector<int64_t> v)
{
    FbxDocValue r;
    r.setInt64s() = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromFloats(std::vector<float> v)
{
    FbxDocValue r;
    r.setFloats() = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromDoubles(std::vector<double> v)
{
    FbxDocValue r;
    r.setDoubles() = std::move(v);
    return r;
}

bool FbxDocValue::isArray() const
{
    switch (typeCode) {
    case 'b': case 'c': case 'i': case 'l': case 'f': case 'd': case '\0': return true;
    default: return false;
    }
}

int64_t FbxDocValue::saturateToInt64(double v)
{
    return saturateDouble(v);
}

const std::string& FbxDocValue::emptyString()
{
    return kEmptyString;
}

int32_t FbxDocValue::toInt32() const
{
    return saturateToInt32(toInt64());
}

size_t FbxDocValue::size() const
{
    switch (typeCode) {
    case 'b': case 'c': return bytes().size();
    case 'i': return int32s().size();
    case 'l': return int64s().size();
    case 'f': return floats().size();
    case 'd': return doubles().size();
    default: return 0;
    }
}

bool FbxDocValue::toDoubles(std::vector<double>& out) const
{
    auto conv = [](auto v) { return static_cast<double>(v); };
    switch (typeCode) {
    case 'b': case 'c': convertArray(bytes(), out, conv); return true;
    case 'i': convertArray(int32s(), out, conv); return true;
    case 'l': convertArray(int64s(), out, conv); return true;
    case 'f': convertArray(floats(), out, conv); return true;
    case 'd': out = doubles(); return true;
    default: break;
    }
    out.clear();
    if (!isNumber()) return false;
    out.push_back(toDouble());
    return true;
}

bool FbxDocValue::toFloats(std::vector<float>& out) const
{
    auto conv = [](auto v) { return static_cast<float>(v); };
    switch (typeCode) {
    case 'b': case 'c': convertArray(bytes(), out, conv); return true;
    case 'i': convertArray(int32s(), out, conv); return true;
    case 'l': convertArray(int64s(), out, conv); return true;
    case 'f': out = floats(); return true;
    case 'd': convertArray(doubles(), out, conv); return true;
    default: break;
    }
    out.clear();
    if (!isNumber()) return false;
    out.push_back(static_cast<float>(toDouble()));
    return true;
}

bool FbxDocValue::toInt32s(std::vector<int32_t>& out) const
{
    switch (typeCode) {
    case 'b': case 'c': convertArray(bytes(), out, [](uint8_t v) { return int32_t(v); }); return true;
    case 'i': out = int32s(); return true;
    case 'l': convertArray(int64s(), out, [](int64_t v) { return saturateToInt32(v); }); return true;
    case 'f': convertArray(floats(), out, [](float v) { return saturateToInt32(double(v)); }); return true;
    case 'd': convertArray(doubles(), out, [](double v) { return saturateToInt32(v); }); return true;
    default: break;
    }
    out.clear();
    if (!isNumber()) return false;
    out.push_back(toInt32());
    return true;
}

bool FbxDocValue::toInt64s(std::vector<int64_t>& out) const
{
    switch (typeCode) {
    case 'b': case 'c': convertArray(bytes(), out, [](uint8_t v) { return int64_t(v); }); return true;
    case 'i': convertArray(int32s(), out, [](int32_t v) { return int64_t(v); }); return true;
    case 'l': out = int64s(); return true;
    case 'f': convertArray(floats(), out, [](float v) { return saturateToInt64(double(v)); }); return true;
    case 'd': convertArray(doubles(), out, [](double v) { return saturateToInt64(v); }); return true;
    default: break;
    }
    out.clear();
    if (!isNumber()) return false;
    out.push_back(toInt64());
    return true;
}

const std::vector<uint8_t>& FbxDocValue::bytes() const
{
    return typeCode == 'b' || typeCode == 'c' ? std::get<std::vector<uint8_t>>(storedPayload->data) : kEmptyU8;
}

const std::vector<int32_t>& FbxDocValue::int32s() const
{
    return typeCode == 'i' ? std::get<std::vector<int32_t>>(storedPayload->data) : kEmptyI32;
}

const std::vector<int64_t>& FbxDocValue::int64s() const
{
    return typeCode == 'l' ? std::get<std::vector<int64_t>>(storedPayload->data) : kEmptyI64;
}

const std::vector<float>& FbxDocValue::floats() const
{
    return typeCode == 'f' ? std::get<std::vector<float>>(storedPayload->data) : kEmptyF32;
}

const std::vector<double>& FbxDocValue::doubles() const
{
    return typeCode == 'd' ? std::get<std::vector<double>>(storedPayload->data) : kEmptyF64;
}

std::vector<uint8_t>& FbxDocValue::setBools()
{
    return setPayload('b').data.emplace<std::vector<uint8_t>>();
}

std::vector<uint8_t>& FbxDocValue::setBytes()
{
    return setPayload('c').data.emplace<std::vector<uint8_t>>();
}

std::vector<int32_t>& FbxDocValue::setInt32s()
{
    return setPayload('i').data.emplace<std::vector<int32_t>>();
}

std::vector<int64_t>& FbxDocValue::setInt64s()
{
    return setPayload('l').data.emplace<std::vector<int64_t>>();
}

std::vector<float>& FbxDocValue::setFloats()
{
    return setPayload('f').data.emplace<std::vector<float>>();
}

std::vector<double>& FbxDocValue::setDoubles()
{
    return setPayload('d').data.emplace<std::vector<double>>();
}

// --------------------------------------------------------------- records

const FbxDocValue* FbxDocRecord::value(size_t i) const
{
    return i < valueList.size() ? &valueList[i] : nullptr;
}

int64_t FbxDocRecord::int64At(size_t i, int64_t fallback) const
{
    const FbxDocValue* v = value(i);
    return v && v->isNumber() ? v->toInt64() : fallback;
}

int32_t FbxDocRecord::int32At(size_t i, int32_t fallback) const
{
    const FbxDocValue* v = value(i);
    return v && v->isNumber() ? v->toInt32() : fallback;
}

double FbxDocRecord::doubleAt(size_t i, double fallback) const
{
    const FbxDocValue* v = value(i);
    return v && v->isNumber() ? v->toDouble() : fallback;
}

std::string FbxDocRecord::stringAt(size_t i, const std::string& fallback) const
{
    const FbxDocValue* v = value(i);
    return v && v->isString() ? v->toString() : fallback;
}

namespace {

// The record's numbers as one array of T: its single array value, or all of
// its scalar numbers in order.
template <class T, class ArrayConv, class ScalarConv>
bool recordNumbers(const FbxDocValueList& values, std::vector<T>& out,
                   ArrayConv arrayConv, ScalarConv scalarConv)
{
    out.clear();
    if (values.size() == 1 && values[0].isArray()) return arrayConv(values[0], out);
    out.reserve(values.size());
    for (const FbxDocValue& v : values) {
        if (!v.isNumber()) {
            out.clear();
            return false;
        }
        out.push_back(scalarConv(v));
    }
    return true;
}

} // namespace

bool FbxDocRecord::toDoubles(std::vector<double>& out) const
{
    return recordNumbers(valueList, out,
                         [](const FbxDocValue& v, std::vector<double>& o) { return v.toDoubles(o); },
                         [](const FbxDocValue& v) { return v.toDouble(); });
}

bool FbxDocRecord::toFloats(std::vector<float>& out) const
{
    return recordNumbers(valueList, out,
                         [](const FbxDocValue& v, std::vector<float>& o) { return v.toFloats(o); },
                         [](const FbxDocValue& v) { return static_cast<float>(v.toDouble()); });
}

bool FbxDocRecord::toInt32s(std::vector<int32_t>& out) const
{
    return recordNumbers(valueList, out,
                         [](const FbxDocValue& v, std::vector<int32_t>& o) { return v.toInt32s(o); },
                         [](const FbxDocValue& v) { return v.toInt32(); });
}

bool FbxDocRecord::toInt64s(std::vector<int64_t>& out) const
{
    return recordNumbers(valueList, out,
                         [](const FbxDocValue& v, std::vector<int64_t>& o) { return v.toInt64s(o); },
                         [](const FbxDocValue& v) { return v.toInt64(); });
}

namespace {

// Whether a record's name is the name of n bytes: the lengths first, so
// that most records are passed over without looking at their bytes (the
// scene reader asks for names among dozens of children).
inline bool sameName(const std::string& recordName, const char* name, size_t n)
{
    return recordName.size() == n && std::memcmp(recordName.data(), name, n) == 0;
}

const FbxDocRecord* firstNamed(const FbxDocRecordList& list, const char* name, size_t n)
{
    for (const FbxDocRecord& c : list)
        if (sameName(c.name(), name, n)) return &c;
    return nullptr;
}

}  // namespace

const FbxDocRecord* FbxDocRecord::child(const char* name) const
{
    return firstNamed(childRecords, name, std::strlen(name));
}

std::vector<const FbxDocRecord*> FbxDocRecord::childrenNamed(const char* name) const
{
    std::vector<const FbxDocRecord*> out;
    size_t n = std::strlen(name);
    for (const FbxDocRecord& c : childRecords)
        if (sameName(c.recordName, name, n)) out.push_back(&c);
    return out;
}

size_t FbxDocRecord::countNamed(const char* name) const
{
    size_t count = 0;
    size_t n = std::strlen(name);
    for (const FbxDocRecord& c : childRecords)
        if (sameName(c.recordName, name, n)) ++count;
    return count;
}

const FbxDocRecord* FbxDocRecord::find(const char* path) const
{
    // Each step is compared in place in the path: no copy of it is made.
    const FbxDocRecord* at = this;
    const char* step = path;
    for (const char* p = path; at; ++p) {
        if (*p == '/' || *p == '\0') {
            if (p != step) at = firstNamed(at->childRecords, step, size_t(p - step));
            step = p + 1;
            if (*p == '\0') break;
        }
    }
    return at;
}

FbxDocRecord& FbxDocRecord::addChild(std::string name)
{
    childRecords.emplace_back(std::move(name));
    return childRecords.back();
}

// -------------------------------------------------------------- document

namespace {

const char kBinaryMagic[] = "Kaydara FBX Binary  ";  // 20 bytes, then NUL

// "; FBX 7.5.0 project file" on the first line gives 7500; 0 when absent.
int versionFromComment(const char* data, size_t size)
{
    size_t end = 0;
    while (end < size && end < 256 && data[end] != '\n') ++end;
    std::string line(data, end);
    size_t at = line.find("FBX ");
    if (line.empty() || line[0] != ';' || at == std::string::npos) return 0;
    int major = 0, minor = 0, revision = 0;
    if (std::sscanf(line.c_str() + at + 4, "%d.%d.%d", &major, &minor, &revision) < 2) return 0;
    if (major < 0 || major > 99 || minor < 0 || minor > 9 || revision < 0 || revision > 99) return 0;
    return major * 1000 + minor * 100 + revision;
}

} // namespace

FbxDocument::FbxDocument() {}

namespace {

// Files from this size on are read into a mapping of their own, whose pages
// the binary reader gives back to the system as it inflates the arrays they
// hold: the compressed file and the decoded arrays are then not both in
// memory at the end of the read.
const size_t kMappedFileBytes = size_t(8) << 20;

} // namespace

// readFile's copy of a file: heap memory, or a private mapping for a large
// file.
class FbxDocument::FileCopy {
public:
    explicit FileCopy(size_t size) : copySize(size)
    {
        if (size >= kMappedFileBytes) {
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                copyBuffer = static_cast<char*>(p);
                copyMapped = true;
            }
            return;
        }
        copyBuffer = new (std::nothrow) char[size ? size : 1];
    }
    ~FileCopy()
    {
        if (copyMapped) ::munmap(copyBuffer, copySize);
        else delete[] copyBuffer;
    }
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    char* bytes() const { return copyBuffer; }
    bool mapped() const { return copyMapped; }

private:
    char* copyBuffer = nullptr;
    size_t copySize;
    bool copyMapped = false;
};

bool FbxDocument::fail(ErrorKind kind, const std::string& text)
{
    rootRecord = FbxDocRecord();
    errorCategory = kind;
    errorMessage = text;
    return false;
}

void FbxDocument::reset(int version, bool binary)
{
    rootRecord = FbxDocRecord();
    fileVersion = version;
    binaryEncoding = binary;
    bigEndianFile = false;
    errorMessage.clear();
    errorCategory = eNoError;
    arrayBytesDecoded = 0;
}

bool FbxDocument::readFile(const std::string& path)
{
    reset(0, false);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(eOpenFailed, "cannot open the file " + path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(eOpenFailed, "not a regular file: " + path);
    }
    // Read into an uninitialised buffer: the file is the one big copy a load
    // makes, so it is not zero-filled first.
    size_t size = static_cast<size_t>(st.st_size);
    FileCopy data(size);
    if (!data.bytes()) {
        ::close(fd);
        return fail(eOutOfMemory, "not enough memory to read " + path);
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, data.bytes() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != size) return fail(eOpenFailed, "cannot read the file " + path);
    // Only for this read, even when it ends in an exception: bytes that a
    // caller passes to readMemory are never given back.
    struct Discardable {
        bool& flag;
        ~Discardable() { flag = false; }
    } discardable{discardableInput};
    discardableInput = data.mapped();
    return readMemory(data.bytes(), size);
}

uint64_t FbxDocument::decodeLimitFor(uint64_t fileSize, uint64_t cap)
{
    uint64_t proportional = fileSize > UINT64_MAX / kDecodeRatio ? UINT64_MAX : fileSize * kDecodeRatio;
    return std::min(cap, std::max(kDecodeFloor, proportional));
}

bool FbxDocument::readMemory(const void* data, size_t size)
{
    reset(0, false);
    FbxDocListArena lists;
    decodeLimit = decodeLimitFor(size, decodeCapBytes);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (size >= 20 && std::memcmp(bytes, kBinaryMagic, 18) == 0) {
        // "Kaydara FBX Binary" with damaged padding (a file whose NUL bytes
        // were turned into spaces, say) is a broken binary file, not text.
        binaryEncoding = true;
        if (size < 27 || std::memcmp(bytes, kBinaryMagic, 21) != 0 || bytes[21] != 0x1A)
            return fail(eCorrupt, "damaged binary FBX header");
        return readBinary(bytes, size) && checkHeader();
    }
    const char* text = static_cast<const char*>(data);
    size_t skip = (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
    int commentVersion = versionFromComment(text + skip, size - skip);
    if (commentVersion != 0 && commentVersion < kMinVersion) {
        fileVersion = commentVersion;
        return fail(eVersionTooOld, "unsupported FBX version " + std::to_string(commentVersion) +
                                        " (versions before 6000 are not read)");
    }
    if (!readText(text + skip, size - skip)) return false;
    const FbxDocRecord* v = rootRecord.find("FBXHeaderExtension/FBXVersion");
    int headerVersion = v ? v->int32At(0, 0) : 0;
    if (headerVersion == 0 && commentVersion == 0 && rootRecord.child("FBXHeaderExtension") == nullptr &&
        rootRecord.child("Objects") == nullptr)
        return fail(eNotFbx, "not an FBX file: no FBX header or objects");
    // The header's FBXVersion counts, but a first-line comment naming a
    // version out of range refuses the file as well (an old comment was
    // refused above, before parsing).
    fileVersion = headerVersion ? headerVersion : commentVersion;
    if (commentVersion > kMaxVersion) fileVersion = commentVersion;
    return checkHeader();
}

bool FbxDocument::checkHeader()
{
    int v = fileVersion;
    if ((v != 0 || binaryEncoding) && v < kMinVersion)
        return fail(eVersionTooOld, "unsupported FBX version " + std::to_string(v) +
                                        " (versions before 6000 are not read)");
    if (v > kMaxVersion)
        return fail(eVersionTooNew, "unsupported FBX version " + std::to_string(v) +
                                        " (newer than " + std::to_string(kMaxVersion) + ")");
    const FbxDocRecord* enc = rootRecord.find("FBXHeaderExtension/EncryptionType");
    if (enc && enc->int64At(0, 0) != 0)
        return fail(eEncrypted, "the FBX file is encrypted (EncryptionType " +
                                    std::to_string(enc->int64At(0, 0)) + "), which is not supported");
    return true;
}

void FbxDocument::splitObjectName(const std::string& raw, std::string& name, std::string& cls)
{
    // The parts are written into the callers' strings in place (a 6.x scene
    // splits the name of every object and connection); an output that is
    // the input itself is split from a copy.
    if (&name == &raw || &cls == &raw) {
        const std::string copy(raw);
        splitObjectName(copy, name, cls);
        return;
    }
    const char* s = raw.data();
    const size_t n = raw.size();
    size_t at = raw.find("\0\1", 0, 2);
    if (at != std::string::npos) {
        name.assign(s, at);
        cls.assign(s + at + 2, n - at - 2);
        return;
    }
    at = raw.find("::");
    if (at != std::string::npos) {
        cls.assign(s, at);
        name.assign(s + at + 2, n - at - 2);
        return;
    }
    name = raw;
    cls.clear();
}

bool FbxDocument::decodeBase64(const std::string& text, std::string& out)
{
    struct Table {
        signed char digit[256];
        Table()
        {
            std::memset(digit, -1, sizeof digit);
            const char* set = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i) digit[static_cast<unsigned char>(set[i])] = static_cast<signed char>(i);
        }
    };
    static const Table kTable;
    const signed char* table = kTable.digit;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0, digits = 0;
    for (unsigned char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (padding || table[c] < 0) return false;
        acc = (acc << 6) | static_cast<uint32_t>(table[c]);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // A whole number of 4-digit groups once the padding is counted, and at
    // most two '=' at the end.
    return padding <= 2 && (digits + padding) % 4 == 0 && digits % 4 != 1;
}

// ---- writing ----

bool FbxWriteDocumentFile(const FbxDocument& document, int version, bool binary, const std::string& path,
                          std::string* errorText)
{
    std::string bytes;
    bool ok = binary ? FbxWriteDocumentBinary(document, version, bytes)
                     : FbxWriteDocumentAscii(document, version, bytes);
    if (!ok) {
        if (errorText) *errorText = "Out of memory while writing the file";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (errorText) *errorText = "Unable to open \"" + path + "\" for writing";
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    written = (std::fclose(f) == 0) && written;
    if (!written) {
        std::remove(path.c_str());
        if (errorText) *errorText = "Unable to write \"" + path + "\"";
        return false;
    }
    return true;
}
