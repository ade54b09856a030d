// FbxDocValue, FbxDocRecord and the FbxDocument entry points: reading a file
// into memory, telling binary from text, and the checks that every document
// gets after parsing (version range, encryption). The two parsers are in
// FbxDocumentBinary.cpp and FbxDocumentText.cpp.
#include "fbx/FbxDocument.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/stat.h>

// ---------------------------------------------------------------- values

namespace {

const std::string kEmptyString;
const std::vector<uint8_t> kEmptyU8;
const std::vector<int32_t> kEmptyI32;
const std::vector<int64_t> kEmptyI64;
const std::vector<float> kEmptyF32;
const std::vector<double> kEmptyF64;

// Doubles convert to integers toward zero, saturating; NaN gives 0.
int64_t saturateToInt64(double v)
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
    return saturateToInt32(saturateToInt64(v));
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

FbxDocValue::FbxDocValue() : m_int(0) {}

FbxDocValue FbxDocValue::fromBool(bool v) { return fromChar(v ? 1 : 0); }

FbxDocValue FbxDocValue::fromChar(char v)
{
    FbxDocValue r;
    r.m_type = 'C';
    r.m_int = static_cast<unsigned char>(v);
    return r;
}

FbxDocValue FbxDocValue::fromInt16(int16_t v)
{
    FbxDocValue r;
    r.m_type = 'Y';
    r.m_int = v;
    return r;
}

FbxDocValue FbxDocValue::fromInt32(int32_t v)
{
    FbxDocValue r;
    r.m_int = v;
    return r;
}

FbxDocValue FbxDocValue::fromInt64(int64_t v)
{
    FbxDocValue r;
    r.m_type = 'L';
    r.m_int = v;
    return r;
}

FbxDocValue FbxDocValue::fromFloat(float v)
{
    FbxDocValue r;
    r.m_type = 'F';
    r.m_real = v;
    return r;
}

FbxDocValue FbxDocValue::fromDouble(double v)
{
    FbxDocValue r;
    r.m_type = 'D';
    r.m_real = v;
    return r;
}

FbxDocValue FbxDocValue::fromString(std::string v)
{
    FbxDocValue r;
    r.m_type = 'S';
    r.m_data = std::move(v);
    return r;
}

FbxDocValue FbxDocValue::fromRaw(std::string bytes)
{
    FbxDocValue r;
    r.m_type = 'R';
    r.m_data = std::move(bytes);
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

bool FbxDocValue::isNumber() const
{
    return std::strchr("CYILFD", m_type) != nullptr;
}

bool FbxDocValue::isInteger() const
{
    return std::strchr("CYIL", m_type) != nullptr;
}

bool FbxDocValue::isArray() const
{
    return std::strchr("bcilfd", m_type) != nullptr;
}

int64_t FbxDocValue::toInt64() const
{
    if (isInteger()) return m_int;
    if (m_type == 'F' || m_type == 'D') return saturateToInt64(m_real);
    return 0;
}

int32_t FbxDocValue::toInt32() const
{
    return saturateToInt32(toInt64());
}

double FbxDocValue::toDouble() const
{
    if (isInteger()) return static_cast<double>(m_int);
    if (m_type == 'F' || m_type == 'D') return m_real;
    return 0.0;
}

bool FbxDocValue::toBool() const
{
    if (m_type == 'C') return m_int != 0 && m_int != 'F' && m_int != 'N';
    if (m_type == 'F' || m_type == 'D') return m_real != 0.0;
    return isInteger() && m_int != 0;
}

const std::string& FbxDocValue::toString() const
{
    if (const std::string* s = std::get_if<std::string>(&m_data)) return *s;
    return kEmptyString;
}

size_t FbxDocValue::size() const
{
    switch (m_type) {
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
    switch (m_type) {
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
    switch (m_type) {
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
    switch (m_type) {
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
    switch (m_type) {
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
    const auto* v = std::get_if<std::vector<uint8_t>>(&m_data);
    return v ? *v : kEmptyU8;
}

const std::vector<int32_t>& FbxDocValue::int32s() const
{
    const auto* v = std::get_if<std::vector<int32_t>>(&m_data);
    return v ? *v : kEmptyI32;
}

const std::vector<int64_t>& FbxDocValue::int64s() const
{
    const auto* v = std::get_if<std::vector<int64_t>>(&m_data);
    return v ? *v : kEmptyI64;
}

const std::vector<float>& FbxDocValue::floats() const
{
    const auto* v = std::get_if<std::vector<float>>(&m_data);
    return v ? *v : kEmptyF32;
}

const std::vector<double>& FbxDocValue::doubles() const
{
    const auto* v = std::get_if<std::vector<double>>(&m_data);
    return v ? *v : kEmptyF64;
}

std::vector<uint8_t>& FbxDocValue::setBools()
{
    m_type = 'b';
    m_int = 0;
    return m_data.emplace<std::vector<uint8_t>>();
}

std::vector<uint8_t>& FbxDocValue::setBytes()
{
    m_type = 'c';
    m_int = 0;
    return m_data.emplace<std::vector<uint8_t>>();
}

std::vector<int32_t>& FbxDocValue::setInt32s()
{
    m_type = 'i';
    m_int = 0;
    return m_data.emplace<std::vector<int32_t>>();
}

std::vector<int64_t>& FbxDocValue::setInt64s()
{
    m_type = 'l';
    m_int = 0;
    return m_data.emplace<std::vector<int64_t>>();
}

std::vector<float>& FbxDocValue::setFloats()
{
    m_type = 'f';
    m_int = 0;
    return m_data.emplace<std::vector<float>>();
}

std::vector<double>& FbxDocValue::setDoubles()
{
    m_type = 'd';
    m_int = 0;
    return m_data.emplace<std::vector<double>>();
}

// --------------------------------------------------------------- records

const FbxDocValue* FbxDocRecord::value(size_t i) const
{
    return i < m_values.size() ? &m_values[i] : nullptr;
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
bool recordNumbers(const std::vector<FbxDocValue>& values, std::vector<T>& out,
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
    return recordNumbers(m_values, out,
                         [](const FbxDocValue& v, std::vector<double>& o) { return v.toDoubles(o); },
                         [](const FbxDocValue& v) { return v.toDouble(); });
}

bool FbxDocRecord::toFloats(std::vector<float>& out) const
{
    return recordNumbers(m_values, out,
                         [](const FbxDocValue& v, std::vector<float>& o) { return v.toFloats(o); },
                         [](const FbxDocValue& v) { return static_cast<float>(v.toDouble()); });
}

bool FbxDocRecord::toInt32s(std::vector<int32_t>& out) const
{
    return recordNumbers(m_values, out,
                         [](const FbxDocValue& v, std::vector<int32_t>& o) { return v.toInt32s(o); },
                         [](const FbxDocValue& v) { return v.toInt32(); });
}

bool FbxDocRecord::toInt64s(std::vector<int64_t>& out) const
{
    return recordNumbers(m_values, out,
                         [](const FbxDocValue& v, std::vector<int64_t>& o) { return v.toInt64s(o); },
                         [](const FbxDocValue& v) { return v.toInt64(); });
}

const FbxDocRecord* FbxDocRecord::child(const char* name) const
{
    for (const FbxDocRecord& c : m_children)
        if (c.m_name == name) return &c;
    return nullptr;
}

std::vector<const FbxDocRecord*> FbxDocRecord::childrenNamed(const char* name) const
{
    std::vector<const FbxDocRecord*> out;
    for (const FbxDocRecord& c : m_children)
        if (c.m_name == name) out.push_back(&c);
    return out;
}

size_t FbxDocRecord::countNamed(const char* name) const
{
    size_t n = 0;
    for (const FbxDocRecord& c : m_children)
        if (c.m_name == name) ++n;
    return n;
}

const FbxDocRecord* FbxDocRecord::find(const char* path) const
{
    const FbxDocRecord* at = this;
    std::string step;
    for (const char* p = path; at; ++p) {
        if (*p == '/' || *p == '\0') {
            if (!step.empty()) at = at->child(step.c_str());
            step.clear();
            if (*p == '\0') break;
        } else {
            step += *p;
        }
    }
    return at;
}

FbxDocRecord& FbxDocRecord::addChild(std::string name)
{
    m_children.emplace_back(std::move(name));
    return m_children.back();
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

bool FbxDocument::fail(ErrorKind kind, const std::string& text)
{
    m_root = FbxDocRecord();
    m_errorKind = kind;
    m_error = text;
    return false;
}

void FbxDocument::reset(int version, bool binary)
{
    m_root = FbxDocRecord();
    m_version = version;
    m_binary = binary;
    m_bigEndian = false;
    m_error.clear();
    m_errorKind = eNoError;
    m_decodedArrayBytes = 0;
}

bool FbxDocument::readFile(const std::string& path)
{
    reset(0, false);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(eOpenFailed, "cannot open the file " + path);
    struct stat st;
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return fail(eOpenFailed, "not a regular file: " + path);
    }
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = data.empty() ? 0 : std::fread(&data[0], 1, data.size(), f);
    std::fclose(f);
    if (got != data.size()) return fail(eOpenFailed, "cannot read the file " + path);
    return readMemory(data.data(), data.size());
}

bool FbxDocument::readMemory(const void* data, size_t size)
{
    reset(0, false);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (size >= 20 && std::memcmp(bytes, kBinaryMagic, 18) == 0) {
        // "Kaydara FBX Binary" with damaged padding (a file whose NUL bytes
        // were turned into spaces, say) is a broken binary file, not text.
        if (size < 27 || std::memcmp(bytes, kBinaryMagic, 21) != 0 || bytes[21] != 0x1A)
            return fail(eCorrupt, "damaged binary FBX header");
        m_binary = true;
        return readBinary(bytes, size) && checkHeader();
    }
    const char* text = static_cast<const char*>(data);
    size_t skip = (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
    int commentVersion = versionFromComment(text + skip, size - skip);
    if (commentVersion != 0 && commentVersion < kMinVersion) {
        m_version = commentVersion;
        return fail(eVersionTooOld, "unsupported FBX version " + std::to_string(commentVersion) +
                                        " (versions before 6000 are not read)");
    }
    if (!readText(text + skip, size - skip)) return false;
    const FbxDocRecord* v = m_root.find("FBXHeaderExtension/FBXVersion");
    int headerVersion = v ? v->int32At(0, 0) : 0;
    if (headerVersion == 0 && commentVersion == 0 && m_root.child("FBXHeaderExtension") == nullptr &&
        m_root.child("Objects") == nullptr)
        return fail(eNotFbx, "not an FBX file: no FBX header or objects");
    // The header's FBXVersion counts, but a first-line comment naming a
    // version out of range refuses the file as well (an old comment was
    // refused above, before parsing).
    m_version = headerVersion ? headerVersion : commentVersion;
    if (commentVersion > kMaxVersion) m_version = commentVersion;
    return checkHeader();
}

bool FbxDocument::checkHeader()
{
    int v = m_version;
    if ((v != 0 || m_binary) && v < kMinVersion)
        return fail(eVersionTooOld, "unsupported FBX version " + std::to_string(v) +
                                        " (versions before 6000 are not read)");
    if (v > kMaxVersion)
        return fail(eVersionTooNew, "unsupported FBX version " + std::to_string(v) +
                                        " (newer than " + std::to_string(kMaxVersion) + ")");
    const FbxDocRecord* enc = m_root.find("FBXHeaderExtension/EncryptionType");
    if (enc && enc->int64At(0, 0) != 0)
        return fail(eEncrypted, "the FBX file is encrypted (EncryptionType " +
                                    std::to_string(enc->int64At(0, 0)) + "), which is not supported");
    return true;
}

void FbxDocument::splitObjectName(const std::string& raw, std::string& name, std::string& cls)
{
    size_t at = raw.find(std::string("\0\1", 2));
    if (at != std::string::npos) {
        name = raw.substr(0, at);
        cls = raw.substr(at + 2);
        return;
    }
    at = raw.find("::");
    if (at != std::string::npos) {
        cls = raw.substr(0, at);
        name = raw.substr(at + 2);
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
