// The binary FBX writer: a record tree to bytes, with 32-bit (before 7500)
// or 64-bit record headers, zlib for arrays over 128 bytes, and the footer
// that other readers expect. The reader is in FbxDocumentBinary.cpp.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxDocumentDetail.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace {

using fbx_doc_detail::kFileId;

const unsigned char kFooterId[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                     0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
const unsigned char kFooterEnd[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                      0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
const size_t kCompressAbove = 128;

// The binary form of an ASCII object name: "Class::Name" -> "Name\0\1Class".
std::string binaryName(const std::string& s)
{
    // A name that already holds the two-byte separator passes through unchanged, so it is not
    // turned round twice. The explicit length 2 is needed because the literal starts with a zero
    // byte and would otherwise give an empty string.
    if (s.find(std::string("\0\1", 2)) != std::string::npos) return s;
    size_t sep = s.find("::");
    if (sep == std::string::npos) return s;
    // The first "::" splits the name, so "Model::A::B" becomes "A::B", the separator, then
    // "Model".
    return s.substr(sep + 2) + std::string("\0\1", 2) + s.substr(0, sep);
}

// Whether value i of a record (with its parent's name) is an object name.
bool isObjectName(const std::string& parent, const FbxDocRecord& rec, size_t i)
{
    if (parent == "Objects") return i == 1;
    if (parent == "FBXHeaderExtension" && rec.name() == "SceneInfo") return i == 0;
    return false;
}

// Appends a whole file to one string; the calls must come in the order header, records, footer.
// Record end offsets are taken from the string's size, so the string must be empty at the start.
class BinaryWriter
{
public:
    BinaryWriter(std::string& out, int version) : output(out), fileVersion(version), wideHeaders(version >= 7500) {}

    void header()
    {
        // Twenty characters, three single bytes and the version make 27 bytes, where the reader
        // expects the first record. The zero at offset 22 is the byte order flag and declares
        // little-endian numbers.
        const char magic[] = "Kaydara FBX Binary  ";
        output.append(magic, 20);
        output.push_back('\0');
        output.push_back('\x1A');
        output.push_back('\0');
        u32((uint32_t)fileVersion);
    }

    void records(const FbxDocRecord& root)
    {
        for (const FbxDocRecord& r : root.children()) record(r, root.name(), false);
        nullRecord();
    }

    void footer()
    {
        output.append(reinterpret_cast<const char*>(kFooterId), 16);
        output.append(4, '\0');
        // The padding is 1 to 16 bytes: a size already divisible by 16 gets 16 more, and a size of
        // 100 gets 12.
        size_t pad = 16 - (output.size() % 16);
        output.append(pad, '\0');
        u32((uint32_t)fileVersion);
        output.append(120, '\0');
        output.append(reinterpret_cast<const char*>(kFooterEnd), 16);
    }

private:
    void u8(uint8_t v) { output.push_back(char(v)); }
    // Writes the low bytes of v, lowest first, by shifting, so the host's byte order does not
    // matter. A negative number arrives in two's complement and keeps its sign when cut to its
    // width.
    void le(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) output.push_back(char((v >> (8 * i)) & 0xff));
    }
    void u32(uint32_t v) { le(v, 4); }
    void patch(size_t at, uint64_t v)
    {
        int bytes = wideHeaders ? 8 : 4;
        for (int i = 0; i < bytes; ++i) output[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
    }
    void nullRecord() { output.append(wideHeaders ? 25 : 13, '\0'); }

    // Reserves the three header numbers, writes name, values and children, then fills the numbers
    // in, since the end offset and property length are known only afterwards.
    void record(const FbxDocRecord& r, const std::string& parent, bool)
    {
        size_t start = output.size();
        int field = wideHeaders ? 8 : 4;
        output.append(size_t(field) * 3, '\0');
        // The name's length is stored in a single byte, so a longer name is cut to 255.
        std::string name = r.name().substr(0, 255);
        u8(uint8_t(name.size()));
        output += name;
        size_t propsStart = output.size();
        for (size_t i = 0; i < r.values().size(); ++i) {
            const FbxDocValue& v = r.values()[i];
            if (v.type() == 'S' && isObjectName(parent, r, i)) {
                std::string s = binaryName(v.toString());
                u8('S');
                u32(uint32_t(s.size()));
                output += s;
            } else {
                value(v);
            }
        }
        // Must be measured before the children are written, as the header counts the property
        // bytes alone.
        size_t propsLength = output.size() - propsStart;
        // A record with values but no children ends at its last property, which the reader takes
        // as having no children. One with neither still gets a null record.
        if (!r.children().empty() || r.values().empty()) {
            for (const FbxDocRecord& c : r.children()) record(c, r.name(), false);
            nullRecord();
        }
        patch(start, output.size());
        patch(start + size_t(field), r.values().size());
        patch(start + size_t(field) * 2, propsLength);
    }

    template <class T> void rawArray(char code, const std::vector<T>& data)
    {
        u8(uint8_t(code));
        u32(uint32_t(data.size()));
        size_t bytes = data.size() * sizeof(T);
        std::string raw(bytes, '\0');
        for (size_t i = 0; i < data.size(); ++i) {
            uint64_t bits = 0;
            std::memcpy(&bits, &data[i], sizeof(T));
            for (size_t b = 0; b < sizeof(T); ++b) raw[i * sizeof(T) + b] = char((bits >> (8 * b)) & 0xff);
        }
        // Sixteen doubles are 128 bytes and stay plain; seventeen are 136 and are compressed.
        if (bytes > kCompressAbove) {
            // Goes in as the buffer's capacity and comes back as the compressed length, so only
            // that many bytes of packed are used.
            uLongf size = compressBound(uLong(bytes));
            std::string packed(size, '\0');
            if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                          uLong(bytes), Z_BEST_SPEED) == Z_OK) {
                u32(1);
                u32(uint32_t(size));
                output.append(packed.data(), size);
                return;
            }
        }
        // Also reached when compression fails. The stored length must equal count times element
        // size, or the reader rejects a plain array.
        u32(0);
        u32(uint32_t(bytes));
        output += raw;
    }

    void value(const FbxDocValue& v)
    {
        switch (v.type()) {
        case 'C': u8('C'); u8(uint8_t(v.toInt64())); break;
        case 'Y': u8('Y'); le(uint64_t(v.toInt64()), 2); break;
        case 'I': u8('I'); le(uint64_t(v.toInt64()), 4); break;
        case 'L': u8('L'); le(uint64_t(v.toInt64()), 8); break;
        case 'F': {
            float f = float(v.toDouble());
            uint32_t bits;
            // Copies the bit pattern instead of converting the number: 1.5 is written as
            // 0x3FC00000, not as 1.
            std::memcpy(&bits, &f, 4);
            u8('F');
            u32(bits);
            break;
        }
        case 'D': {
            double d = v.toDouble();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            u8('D');
            le(bits, 8);
            break;
        }
        case 'S':
        case 'R':
            u8(uint8_t(v.type()));
            u32(uint32_t(v.toString().size()));
            output += v.toString();
            break;
        case 'b': rawArray('b', v.bytes()); break;
        case 'c': rawArray('c', v.bytes()); break;
        case 'i': rawArray('i', v.int32s()); break;
        case 'l': rawArray('l', v.int64s()); break;
        case 'f': rawArray('f', v.floats()); break;
        case 'd': rawArray('d', v.doubles()); break;
        // A value of another type becomes an integer 0, so the number of values written still
        // matches the count in the record header.
        default: u8('I'); u32(0); break;
        }
    }

    std::string& output;
    int fileVersion;
    bool wideHeaders;
};

} // namespace

// Returns false when memory runs out or the string would exceed its maximum length; out is then
// empty, never a partial file.
bool FbxWriteDocumentBinary(const FbxDocument& document, int version, std::string& out)
{
    try {
        out.clear();
        BinaryWriter w(out, version);
        w.header();
        w.records(document.root());
        w.footer();
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    } catch (const std::length_error&) {
        out.clear();
        return false;
    }
    return true;
}
