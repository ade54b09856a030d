// The ASCII FBX writer: a record tree in the 7.x text form. The reader is
// in FbxDocumentText.cpp.
#include "fbx/FbxDocument.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The ASCII form of a binary object name.
std::string asciiName(const std::string& s)
{
    size_t sep = s.find(std::string("\0\1", 2));
    if (sep == std::string::npos) return s;
    return s.substr(sep + 2) + "::" + s.substr(0, sep);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t((unsigned char)bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t((unsigned char)bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= uint32_t((unsigned char)bytes[i + 2]);
        out.push_back(kBase64[(n >> 18) & 63]);
        out.push_back(kBase64[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kBase64[n & 63] : '=');
    }
    return out;
}

// The shortest text that reads back as the same number.
void appendDouble(std::string& out, double d)
{
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    char buf[40];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), d);
    out.append(buf, r.ptr);
}

void appendFloat(std::string& out, float f)
{
    if (std::isnan(f) || std::isinf(f)) {
        appendDouble(out, f);
        return;
    }
    char buf[32];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), f);
    out.append(buf, r.ptr);
}

void appendInt(std::string& out, long long v)
{
    char buf[24];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

void appendQuoted(std::string& out, const std::string& s)
{
    out.push_back('"');
    for (char c : s) {
        if (c == '"') out += "&quot;";
        else out.push_back(c);
    }
    out.push_back('"');
}

class AsciiWriter
{
public:
    AsciiWriter(std::string& out, int version) : output(out), fileVersion(version) {}

    void document(const FbxDocRecord& root)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "; FBX %d.%d.%d project file\n", fileVersion / 1000, (fileVersion / 100) % 10,
                      fileVersion % 100);
        output += line;
        output += "; ----------------------------------------------------\n\n";
        for (const FbxDocRecord& r : root.children()) record(r, 0);
    }

private:
    void indent(int depth) { output.append(size_t(depth), '\t'); }

    void record(const FbxDocRecord& r, int depth)
    {
        indent(depth);
        output += r.name();
        output += ": ";
        bool keyBits = r.name() == "KeyAttrDataFloat" && fileVersion >= 7200;
        for (size_t i = 0; i < r.values().size(); ++i) {
            if (i) output += ", ";
            value(r.values()[i], depth, keyBits);
        }
        if (!r.children().empty() || r.values().empty()) {
            output += r.values().empty() ? " {\n" : " {\n";
            for (const FbxDocRecord& c : r.children()) record(c, depth + 1);
            indent(depth);
            output += "}";
        }
        output += "\n";
    }

    template <class T, class F> void array(const std::vector<T>& data, int depth, F each)
    {
        output += "*";
        appendInt(output, (long long)data.size());
        output += " {\n";
        indent(depth + 1);
        output += "a: ";
        for (size_t i = 0; i < data.size(); ++i) {
            if (i) {
                output += ",";
                // Long arrays are wrapped after a comma.
                if (i % 64 == 0) output += "\n";
            }
            each(data[i]);
        }
        output += "\n";
        indent(depth);
        output += "} ";
    }

    void value(const FbxDocValue& v, int depth, bool keyBits)
    {
        switch (v.type()) {
        case 'C': {
            long long c = v.toInt64();
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) output.push_back(char(c));
            else appendInt(output, c);
            break;
        }
        case 'Y':
        case 'I':
        case 'L': appendInt(output, v.toInt64()); break;
        case 'F': appendFloat(output, float(v.toDouble())); break;
        case 'D': appendDouble(output, v.toDouble()); break;
        case 'S': appendQuoted(output, asciiName(v.toString())); break;
        case 'R': appendQuoted(output, base64(v.toString())); break;
        case 'b':
        case 'c': array(v.bytes(), depth, [&](uint8_t x) { appendInt(output, x); }); break;
        case 'i': array(v.int32s(), depth, [&](int32_t x) { appendInt(output, x); }); break;
        case 'l': array(v.int64s(), depth, [&](int64_t x) { appendInt(output, x); }); break;
        case 'd': array(v.doubles(), depth, [&](double x) { appendDouble(output, x); }); break;
        case 'f':
            if (keyBits) {
                array(v.floats(), depth, [&](float x) {
                    int32_t bits;
                    std::memcpy(&bits, &x, 4);
                    appendInt(output, bits);
                });
            } else {
                array(v.floats(), depth, [&](float x) { appendFloat(output, x); });
            }
            break;
        default: output += "0"; break;
        }
    }

    std::string& output;
    int fileVersion;
};

} // namespace

bool FbxWriteDocumentAscii(const FbxDocument& document, int version, std::string& out)
{
    try {
        out.clear();
        AsciiWriter w(out, version);
        w.document(document.root());
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    } catch (const std::length_error&) {
        out.clear();
        return false;
    }
    return true;
}
