// The FBX writers: record trees to bytes (binary and ASCII), the
// conversion of a scene into a 7.x record tree, and the exporter.
#include "fbx/FbxExporter.h"

#include "fbx/FbxDocument.h"
#include "fbx/FbxObjectImpl.h"
#include "fbx/FbxAnimation.h"
#include "fbx/FbxCamera.h"
#include "fbx/FbxLight.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxSkin.h"

#include <map>
#include <set>

#include <zlib.h>

#include <charconv>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// ---- binary ----

const unsigned char kFileId[16] = {0x28, 0xB3, 0x2A, 0xEB, 0xB6, 0x24, 0xCC, 0xC2,
                                   0xBF, 0xC8, 0xB0, 0x2A, 0xA9, 0x2B, 0xFC, 0xF1};
const unsigned char kFooterId[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                     0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
const unsigned char kFooterEnd[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                      0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
const size_t kCompressAbove = 128;

// The binary form of an ASCII object name: "Class::Name" -> "Name\0\1Class".
std::string binaryName(const std::string& s)
{
    if (s.find(std::string("\0\1", 2)) != std::string::npos) return s;
    size_t sep = s.find("::");
    if (sep == std::string::npos) return s;
    return s.substr(sep + 2) + std::string("\0\1", 2) + s.substr(0, sep);
}

// The ASCII form of a binary object name.
std::string asciiName(const std::string& s)
{
    size_t sep = s.find(std::string("\0\1", 2));
    if (sep == std::string::npos) return s;
    return s.substr(sep + 2) + "::" + s.substr(0, sep);
}

// Whether value i of a record (with its parent's name) is an object name.
bool isObjectName(const std::string& parent, const FbxDocRecord& rec, size_t i)
{
    if (parent == "Objects") return i == 1;
    if (parent == "FBXHeaderExtension" && rec.name() == "SceneInfo") return i == 0;
    return false;
}

class BinaryWriter
{
public:
    BinaryWriter(std::string& out, int version) : mOut(out), mVersion(version), mWide(version >= 7500) {}

    void header()
    {
        const char magic[] = "Kaydara FBX Binary  ";
        mOut.append(magic, 20);
        mOut.push_back('\0');
        mOut.push_back('\x1A');
        mOut.push_back('\0');
        u32((uint32_t)mVersion);
    }

    void records(const FbxDocRecord& root)
    {
        for (const FbxDocRecord& r : root.children()) record(r, root.name(), false);
        nullRecord();
    }

    void footer()
    {
        mOut.append(reinterpret_cast<const char*>(kFooterId), 16);
        mOut.append(4, '\0');
        size_t pad = 16 - (mOut.size() % 16);
        mOut.append(pad, '\0');
        u32((uint32_t)mVersion);
        mOut.append(120, '\0');
        mOut.append(reinterpret_cast<const char*>(kFooterEnd), 16);
    }

private:
    void u8(uint8_t v) { mOut.push_back(char(v)); }
    void le(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) mOut.push_back(char((v >> (8 * i)) & 0xff));
    }
    void u32(uint32_t v) { le(v, 4); }
    void patch(size_t at, uint64_t v)
    {
        int bytes = mWide ? 8 : 4;
        for (int i = 0; i < bytes; ++i) mOut[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
    }
    void nullRecord() { mOut.append(mWide ? 25 : 13, '\0'); }

    void record(const FbxDocRecord& r, const std::string& parent, bool)
    {
        size_t start = mOut.size();
        int field = mWide ? 8 : 4;
        mOut.append(size_t(field) * 3, '\0');
        std::string name = r.name().substr(0, 255);
        u8(uint8_t(name.size()));
        mOut += name;
        size_t propsStart = mOut.size();
        for (size_t i = 0; i < r.values().size(); ++i) {
            const FbxDocValue& v = r.values()[i];
            if (v.type() == 'S' && isObjectName(parent, r, i)) {
                std::string s = binaryName(v.toString());
                u8('S');
                u32(uint32_t(s.size()));
                mOut += s;
            } else {
                value(v);
            }
        }
        size_t propsLength = mOut.size() - propsStart;
        if (!r.children().empty() || r.values().empty()) {
            for (const FbxDocRecord& c : r.children()) record(c, r.name(), false);
            nullRecord();
        }
        patch(start, mOut.size());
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
        if (bytes > kCompressAbove) {
            uLongf size = compressBound(uLong(bytes));
            std::string packed(size, '\0');
            if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                          uLong(bytes), Z_BEST_SPEED) == Z_OK) {
                u32(1);
                u32(uint32_t(size));
                mOut.append(packed.data(), size);
                return;
            }
        }
        u32(0);
        u32(uint32_t(bytes));
        mOut += raw;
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
            mOut += v.toString();
            break;
        case 'b': rawArray('b', v.bytes()); break;
        case 'c': rawArray('c', v.bytes()); break;
        case 'i': rawArray('i', v.int32s()); break;
        case 'l': rawArray('l', v.int64s()); break;
        case 'f': rawArray('f', v.floats()); break;
        case 'd': rawArray('d', v.doubles()); break;
        default: u8('I'); u32(0); break;
        }
    }

    std::string& mOut;
    int mVersion;
    bool mWide;
};

// ---- ASCII ----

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
    AsciiWriter(std::string& out, int version) : mOut(out), mVersion(version) {}

    void document(const FbxDocRecord& root)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "; FBX %d.%d.%d project file\n", mVersion / 1000, (mVersion / 100) % 10,
                      mVersion % 100);
        mOut += line;
        mOut += "; ----------------------------------------------------\n\n";
        for (const FbxDocRecord& r : root.children()) record(r, 0);
    }

private:
    void indent(int depth) { mOut.append(size_t(depth), '\t'); }

    void record(const FbxDocRecord& r, int depth)
    {
        indent(depth);
        mOut += r.name();
        mOut += ": ";
        bool keyBits = r.name() == "KeyAttrDataFloat" && mVersion >= 7200;
        for (size_t i = 0; i < r.values().size(); ++i) {
            if (i) mOut += ", ";
            value(r.values()[i], depth, keyBits);
        }
        if (!r.children().empty() || r.values().empty()) {
            mOut += r.values().empty() ? " {\n" : " {\n";
            for (const FbxDocRecord& c : r.children()) record(c, depth + 1);
            indent(depth);
            mOut += "}";
        }
        mOut += "\n";
    }

    template <class T, class F> void array(const std::vector<T>& data, int depth, F each)
    {
        mOut += "*";
        appendInt(mOut, (long long)data.size());
        mOut += " {\n";
        indent(depth + 1);
        mOut += "a: ";
        for (size_t i = 0; i < data.size(); ++i) {
            if (i) {
                mOut += ",";
                // Long arrays are wrapped after a comma.
                if (i % 64 == 0) mOut += "\n";
            }
            each(data[i]);
        }
        mOut += "\n";
        indent(depth);
        mOut += "} ";
    }

    void value(const FbxDocValue& v, int depth, bool keyBits)
    {
        switch (v.type()) {
        case 'C': {
            long long c = v.toInt64();
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) mOut.push_back(char(c));
            else appendInt(mOut, c);
            break;
        }
        case 'Y':
        case 'I':
        case 'L': appendInt(mOut, v.toInt64()); break;
        case 'F': appendFloat(mOut, float(v.toDouble())); break;
        case 'D': appendDouble(mOut, v.toDouble()); break;
        case 'S': appendQuoted(mOut, asciiName(v.toString())); break;
        case 'R': appendQuoted(mOut, base64(v.toString())); break;
        case 'b':
        case 'c': array(v.bytes(), depth, [&](uint8_t x) { appendInt(mOut, x); }); break;
        case 'i': array(v.int32s(), depth, [&](int32_t x) { appendInt(mOut, x); }); break;
        case 'l': array(v.int64s(), depth, [&](int64_t x) { appendInt(mOut, x); }); break;
        case 'd': array(v.doubles(), depth, [&](double x) { appendDouble(mOut, x); }); break;
        case 'f':
            if (keyBits) {
                array(v.floats(), depth, [&](float x) {
                    int32_t bits;
                    std::memcpy(&bits, &x, 4);
                    appendInt(mOut, bits);
                });
            } else {
                array(v.floats(), depth, [&](float x) { appendFloat(mOut, x); });
            }
            break;
        default: mOut += "0"; break;
        }
    }

    std::string& mOut;
    int mVersion;
};

} // namespace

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

// ---- scene to record tree ----

namespace {

FbxDocValue vS(const std::string& s) { return FbxDocValue::fromString(s); }
FbxDocValue vI(long long v) { return FbxDocValue::fromInt32(int32_t(v)); }
FbxDocValue vL(long long v) { return FbxDocValue::fromInt64(v); }
FbxDocValue vD(double v) { return FbxDocValue::fromDouble(v); }

FbxDocRecord& add(FbxDocRecord& parent, const char* name) { return parent.addChild(name); }

template <class... V> FbxDocRecord& add(FbxDocRecord& parent, const char* name, V... values)
{
    FbxDocRecord& r = parent.addChild(name);
    for (FbxDocValue v : {values...}) r.addValue(v);
    return r;
}

std::vector<double> matrixValues(const FbxAMatrix& m)
{
    std::vector<double> out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.push_back(m[r][c]);
    return out;
}

std::vector<double> matrixValues(const FbxMatrix& m)
{
    std::vector<double> out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.push_back(m[r][c]);
    return out;
}

const char* mappingText(FbxLayerElement::EMappingMode m)
{
    switch (m) {
    case FbxLayerElement::eByControlPoint: return "ByVertice";
    case FbxLayerElement::eByPolygonVertex: return "ByPolygonVertex";
    case FbxLayerElement::eByPolygon: return "ByPolygon";
    case FbxLayerElement::eByEdge: return "ByEdge";
    case FbxLayerElement::eAllSame: return "AllSame";
    default: return "NoMappingInformation";
    }
}

const char* referenceText(FbxLayerElement::EReferenceMode r)
{
    switch (r) {
    case FbxLayerElement::eDirect: return "Direct";
    case FbxLayerElement::eIndex: return "Index";
    default: return "IndexToDirect";
    }
}

class SceneWriter
{
public:
    SceneWriter(FbxScene* scene, FbxDocument& doc, int version, bool binary)
        : mScene(scene), mDoc(doc), mVersion(version), mBinary(binary)
    {
    }

    bool run()
    {
        mDoc.reset(mVersion, mBinary);
        collect();
        FbxDocRecord& root = mDoc.root();
        header(root);
        globalSettings(root);
        documents(root);
        add(root, "References");
        definitions(root);
        objects(root);
        connections(root);
        takes(root);
        return true;
    }

private:
    std::string name(const char* cls, const char* objectName) const
    {
        std::string n = objectName ? objectName : "";
        return mBinary ? n + std::string("\0\1", 2) + cls : std::string(cls) + "::" + n;
    }

    long long idOf(const FbxObject* o) const
    {
        if (o == mScene->GetRootNode()) return 0;
        auto it = mIds.find(o);
        return it == mIds.end() ? -1 : it->second;
    }

    void assign(const FbxObject* o)
    {
        if (!o || mIds.count(o) || o == mScene->GetRootNode()) return;
        long long id = o->GetUniqueID();
        if (id <= 0 || mUsedIds.count(id)) {
            while (mUsedIds.count(mNextId)) ++mNextId;
            id = mNextId++;
        }
        mUsedIds.insert(id);
        mIds[o] = id;
        mOrder.push_back(o);
    }

    // Every object to write, in the scene's member order.
    void collect()
    {
        for (int i = 0; i < mScene->GetMemberCount(); ++i) {
            FbxObject* o = mScene->GetMember(i);
            if (!o || o == mScene->GetRootNode() || FbxCast<FbxGlobalSettings>(o) || FbxCast<FbxDocumentInfo>(o) ||
                FbxCast<FbxScene>(o) || FbxCast<FbxImporter>(o) || FbxCast<FbxExporter>(o) || FbxCast<FbxIOSettings>(o))
                continue;
            assign(o);
        }
        // Objects reached only through connections (created on the manager).
        for (size_t i = 0; i < mOrder.size(); ++i) {
            const FbxObject* o = mOrder[i];
            for (int s = 0; s < o->GetSrcObjectCount(); ++s) {
                FbxObject* src = o->GetSrcObject(s);
                if (src && src->GetScene() == nullptr && writable(src)) assign(src);
            }
        }
    }

    bool writable(const FbxObject* o) const
    {
        return FbxCast<FbxNode>(o) || FbxCast<FbxNodeAttribute>(o) || FbxCast<FbxSurfaceMaterial>(o) ||
               FbxCast<FbxTexture>(o) || FbxCast<FbxVideo>(o) || FbxCast<FbxDeformer>(o) ||
               FbxCast<FbxSubDeformer>(o) || FbxCast<FbxPose>(o) || FbxCast<FbxAnimStack>(o) ||
               FbxCast<FbxAnimLayer>(o) || FbxCast<FbxAnimCurveNode>(o) || FbxCast<FbxAnimCurve>(o);
    }

    void header(FbxDocRecord& root)
    {
        FbxDocRecord& h = add(root, "FBXHeaderExtension");
        add(h, "FBXHeaderVersion", vI(1003));
        add(h, "FBXVersion", vI(mVersion));
        add(h, "EncryptionType", vI(0));
        FbxDocRecord& stamp = add(h, "CreationTimeStamp");
        add(stamp, "Version", vI(1000));
        add(stamp, "Year", vI(1970));
        add(stamp, "Month", vI(1));
        add(stamp, "Day", vI(1));
        add(stamp, "Hour", vI(10));
        add(stamp, "Minute", vI(0));
        add(stamp, "Second", vI(0));
        add(stamp, "Millisecond", vI(0));
        add(h, "Creator", vS(kCreator));
        root.addChild("FileId").addValue(FbxDocValue::fromRaw(std::string(reinterpret_cast<const char*>(kFileId), 16)));
        add(root, "CreationTime", vS("1970-01-01 10:00:00:000"));
        add(root, "Creator", vS(kCreator));
    }

    // One "P" record per property, with every value.
    void properties(FbxDocRecord& parent, const FbxObject* o)
    {
        FbxDocRecord& p70 = add(parent, "Properties70");
        for (int i = 0; i < o->GetPropertyCount(); ++i) {
            FbxPropertyData* d = o->GetPropertyAt(i).GetData();
            if (!d) continue;
            property(p70, *d);
        }
    }

    void property(FbxDocRecord& p70, const FbxPropertyData& d)
    {
        FbxDocRecord& p = add(p70, "P", vS(d.mName));
        std::string type = d.mTypeName.empty() ? d.mType->GetName() : d.mTypeName;
        std::string label = !d.mLabel.empty() ? d.mLabel : std::string(d.mType->GetLabel());
        p.addValue(vS(type));
        p.addValue(vS(label));
        p.addValue(vS(FbxPropertyFlags::ToText(d.mFlags)));
        int count = 0;  // numbers from mValue
        bool isInteger = false;
        switch (d.mType->GetType()) {
        case eFbxChar:
        case eFbxUChar:
        case eFbxShort:
        case eFbxUShort:
        case eFbxBool:
        case eFbxInt:
        case eFbxEnum:
        case eFbxEnumM:
        case eFbxUInt: count = 1; isInteger = true; break;
        case eFbxLongLong:
        case eFbxULongLong:
        case eFbxTime: p.addValue(vL(d.mLong)); break;
        case eFbxHalfFloat:
        case eFbxFloat:
        case eFbxDouble:
        case eFbxDistance: count = 1; break;
        case eFbxDouble2: count = 2; break;
        case eFbxDouble3: count = 3; break;
        case eFbxDouble4: count = 4; break;
        case eFbxString:
        case eFbxDateTime: p.addValue(vS(d.mString)); break;
        case eFbxBlob:
            // The byte count, then the bytes in a child ("Blob", 3 { BinaryData: ... }).
            p.addValue(vI(d.mString.empty() ? (long long)d.mValue[0] : (long long)d.mString.size()));
            if (!d.mString.empty()) p.addChild("BinaryData").addValue(FbxDocValue::fromRaw(d.mString));
            break;
        default: break;  // references and compounds carry no value
        }
        bool untyped = d.mType->GetType() == eFbxUndefined && d.mType != &FbxReferenceDT &&
                       d.mType != &FbxCompoundDT;
        if (untyped && !d.mString.empty()) p.addValue(vS(d.mString));
        else if (untyped) count = 1;
        if (count > 0) {
            // User properties carry their limits after the value ("int",
            // "Integer", "A+U", 2, 1, 10), and some colours an alpha.
            for (int i = count; i < 4; ++i)
                if (d.mValue[i] != 0.0) count = i + 1;
        }
        for (int c = 0; c < count; ++c) p.addValue(isInteger ? vI((long long)d.mValue[c]) : vD(d.mValue[c]));
        // An enum's choices, a distance's unit ("Distance", 100, "cm").
        if (count > 0 && !d.mString.empty()) p.addValue(vS(d.mString));
    }

    void globalSettings(FbxDocRecord& root)
    {
        FbxDocRecord& g = add(root, "GlobalSettings");
        add(g, "Version", vI(1000));
        properties(g, &mScene->GetGlobalSettings());
    }

    FbxAnimStack* currentStack() const
    {
        FbxAnimStack* s = mScene->GetCurrentAnimationStack();
        if (!s && mScene->GetMemberCount<FbxAnimStack>() > 0) s = mScene->GetMember<FbxAnimStack>(0);
        return s;
    }

    void documents(FbxDocRecord& root)
    {
        FbxDocRecord& docs = add(root, "Documents");
        add(docs, "Count", vI(1));
        FbxDocRecord& d = add(docs, "Document", vL(mNextId++), vS(""), vS("Scene"));
        FbxDocRecord& p70 = add(d, "Properties70");
        add(p70, "P", vS("SourceObject"), vS("object"), vS(""), vS(""));
        FbxAnimStack* s = currentStack();
        add(p70, "P", vS("ActiveAnimStackName"), vS("KString"), vS(""), vS(""), vS(s ? s->GetName() : ""));
        add(d, "RootNode", vL(0));
    }

    const char* fileClass(const FbxObject* o) const
    {
        if (FbxCast<FbxNode>(o)) return "Model";
        if (FbxCast<FbxGeometry>(o) || FbxCast<FbxShape>(o)) return "Geometry";
        if (FbxCast<FbxNodeAttribute>(o)) return "NodeAttribute";
        if (FbxCast<FbxSurfaceMaterial>(o)) return "Material";
        if (FbxCast<FbxLayeredTexture>(o)) return "LayeredTexture";
        if (FbxCast<FbxTexture>(o)) return "Texture";
        if (FbxCast<FbxVideo>(o)) return "Video";
        if (FbxCast<FbxDeformer>(o) || FbxCast<FbxSubDeformer>(o)) return "Deformer";
        if (FbxCast<FbxPose>(o)) return "Pose";
        if (FbxCast<FbxAnimStack>(o)) return "AnimationStack";
        if (FbxCast<FbxAnimLayer>(o)) return "AnimationLayer";
        if (FbxCast<FbxAnimCurveNode>(o)) return "AnimationCurveNode";
        if (FbxCast<FbxAnimCurve>(o)) return "AnimationCurve";
        return nullptr;
    }

    void definitions(FbxDocRecord& root)
    {
        std::map<std::string, int> counts;
        for (const FbxObject* o : mOrder)
            if (const char* c = fileClass(o)) ++counts[c];
        FbxDocRecord& defs = add(root, "Definitions");
        add(defs, "Version", vI(100));
        int total = 1;
        for (const auto& c : counts) total += c.second;
        add(defs, "Count", vI(total));
        add(add(defs, "ObjectType", vS("GlobalSettings")), "Count", vI(1));
        for (const auto& c : counts) add(add(defs, "ObjectType", vS(c.first)), "Count", vI(c.second));
    }

    std::string subType(const FbxObject* o) const
    {
        if (*o->GetTypeName()) return o->GetTypeName();
        if (const FbxNode* n = FbxCast<FbxNode>(o)) {
            const FbxNodeAttribute* a = n->GetNodeAttribute();
            if (!a) return "Null";
            switch (a->GetAttributeType()) {
            case FbxNodeAttribute::eMesh: return "Mesh";
            case FbxNodeAttribute::eSkeleton: {
                static const char* kinds[] = {"Root", "Limb", "LimbNode", "Effector"};
                int k = static_cast<const FbxSkeleton*>(a)->GetSkeletonType();
                return k >= 0 && k < 4 ? kinds[k] : "LimbNode";
            }
            case FbxNodeAttribute::eCamera: return "Camera";
            case FbxNodeAttribute::eLight: return "Light";
            case FbxNodeAttribute::eNurbsSurface:
            case FbxNodeAttribute::eNurbs: return "NurbsSurface";
            case FbxNodeAttribute::eNurbsCurve: return "NurbsCurve";
            case FbxNodeAttribute::eLine: return "Line";
            default: return "Null";
            }
        }
        if (FbxCast<FbxMesh>(o)) return "Mesh";
        if (FbxCast<FbxShape>(o)) return "Shape";
        if (FbxCast<FbxNurbs>(o)) return "NurbsSurface";
        if (FbxCast<FbxNurbsCurve>(o)) return "NurbsCurve";
        if (FbxCast<FbxLine>(o)) return "Line";
        if (FbxCast<FbxSkeleton>(o)) return "LimbNode";
        if (FbxCast<FbxNull>(o)) return "Null";
        if (FbxCast<FbxCamera>(o)) return "Camera";
        if (FbxCast<FbxLight>(o)) return "Light";
        if (FbxCast<FbxSkin>(o)) return "Skin";
        if (FbxCast<FbxCluster>(o)) return "Cluster";
        if (FbxCast<FbxBlendShape>(o)) return "BlendShape";
        if (FbxCast<FbxBlendShapeChannel>(o)) return "BlendShapeChannel";
        if (const FbxPose* p = FbxCast<FbxPose>(o)) return p->IsBindPose() ? "BindPose" : "RestPose";
        return "";
    }

    const char* nameClass(const FbxObject* o) const
    {
        if (FbxCast<FbxNode>(o)) return "Model";
        if (FbxCast<FbxGeometry>(o) || FbxCast<FbxShape>(o)) return "Geometry";
        if (FbxCast<FbxNodeAttribute>(o)) return "NodeAttribute";
        if (FbxCast<FbxSurfaceMaterial>(o)) return "Material";
        if (FbxCast<FbxTexture>(o)) return "Texture";
        if (FbxCast<FbxVideo>(o)) return "Video";
        if (FbxCast<FbxSubDeformer>(o)) return "SubDeformer";
        if (FbxCast<FbxDeformer>(o)) return "Deformer";
        if (FbxCast<FbxPose>(o)) return "Pose";
        if (FbxCast<FbxAnimStack>(o)) return "AnimStack";
        if (FbxCast<FbxAnimLayer>(o)) return "AnimLayer";
        if (FbxCast<FbxAnimCurveNode>(o)) return "AnimCurveNode";
        if (FbxCast<FbxAnimCurve>(o)) return "AnimCurve";
        return "Object";
    }

    void objects(FbxDocRecord& root)
    {
        FbxDocRecord& objs = add(root, "Objects");
        for (const FbxObject* o : mOrder) {
            const char* cls = fileClass(o);
            if (!cls) continue;
            FbxDocRecord& r = add(objs, cls, vL(idOf(o)), vS(name(nameClass(o), o->GetName())), vS(subType(o)));
            body(r, o);
        }
    }

    void body(FbxDocRecord& r, const FbxObject* o)
    {
        if (const FbxNode* n = FbxCast<FbxNode>(o)) {
            add(r, "Version", vI(232));
            properties(r, n);
            add(r, "Shading", FbxDocValue::fromChar('T'));
            add(r, "Culling", vS("CullingOff"));
        } else if (const FbxMesh* m = FbxCast<FbxMesh>(o)) {
            properties(r, m);
            mesh(r, m);
        } else if (const FbxShape* s = FbxCast<FbxShape>(o)) {
            add(r, "Version", vI(100));
            properties(r, s);
            shape(r, const_cast<FbxShape*>(s));
        } else if (const FbxGeometry* g = FbxCast<FbxGeometry>(o)) {
            properties(r, g);
            geometry(r, const_cast<FbxGeometry*>(g));
        } else if (const FbxNodeAttribute* a = FbxCast<FbxNodeAttribute>(o)) {
            properties(r, a);
            std::string kind = "Null";
            if (FbxCast<FbxSkeleton>(a)) kind = "Skeleton";
            else if (FbxCast<FbxCamera>(a)) kind = "Camera";
            else if (FbxCast<FbxLight>(a)) kind = "Light";
            else if (FbxCast<FbxMarker>(a)) kind = "Marker";
            else if (FbxCast<FbxCameraSwitcher>(a)) kind = "CameraSwitcher";
            else if (FbxCast<FbxLODGroup>(a)) kind = "LodGroup";
            add(r, "TypeFlags", vS(kind));
        } else if (FbxCast<FbxSurfaceMaterial>(o)) {
            add(r, "Version", vI(102));
            FbxProperty model = o->FindProperty("ShadingModel");
            std::string sm = model.IsValid() ? model.Get<std::string>()
                                             : std::string(FbxCast<FbxSurfacePhong>(o) ? "phong" : "lambert");
            add(r, "ShadingModel", vS(sm));
            add(r, "MultiLayer", vI(0));
            properties(r, o);
        } else if (const FbxFileTexture* t = FbxCast<FbxFileTexture>(o)) {
            add(r, "Type", vS("TextureVideoClip"));
            add(r, "Version", vI(202));
            add(r, "TextureName", vS(name("Texture", t->GetName())));
            properties(r, t);
            add(r, "Media", vS(name("Video", t->mMediaName.c_str())));
            add(r, "FileName", vS(*t->GetOriginalFileName() ? t->GetOriginalFileName() : t->GetFileName()));
            add(r, "RelativeFilename", vS(t->GetRelativeFileName()));
        } else if (const FbxLayeredTexture* lt = FbxCast<FbxLayeredTexture>(o)) {
            add(r, "LayeredTexture", vI(101));
            properties(r, lt);
            FbxLayeredTexture* l = const_cast<FbxLayeredTexture*>(lt);
            std::vector<int32_t> modes(l->BlendModeStorage().begin(), l->BlendModeStorage().end());
            r.addChild("BlendModes").addValue(FbxDocValue::fromInt32s(modes));
            r.addChild("Alphas").addValue(FbxDocValue::fromDoubles(l->AlphaStorage()));
        } else if (const FbxCluster* c = FbxCast<FbxCluster>(o)) {
            cluster(r, const_cast<FbxCluster*>(c));
        } else if (const FbxSkin* s = FbxCast<FbxSkin>(o)) {
            add(r, "Version", vI(101));
            add(r, "Link_DeformAcuracy", vD(s->GetDeformAccuracy()));
            static const char* types[] = {"Rigid", "Linear", "DualQuaternion", "Blend"};
            int t = s->GetSkinningType();
            add(r, "SkinningType", vS(t >= 0 && t < 4 ? types[t] : "Linear"));
            FbxSkin* skin = const_cast<FbxSkin*>(s);
            if (!skin->BlendIndexStorage().empty()) {
                std::vector<int32_t> idx(skin->BlendIndexStorage().begin(), skin->BlendIndexStorage().end());
                r.addChild("Indexes").addValue(FbxDocValue::fromInt32s(idx));
                r.addChild("BlendWeights").addValue(FbxDocValue::fromDoubles(skin->BlendWeightStorage()));
            }
        } else if (const FbxBlendShapeChannel* bc = FbxCast<FbxBlendShapeChannel>(o)) {
            add(r, "Version", vI(100));
            properties(r, bc);
            add(r, "DeformPercent", vD(bc->DeformPercent.Get()));
            r.addChild("FullWeights").addValue(FbxDocValue::fromDoubles(bc->FullWeightStorage()));
        } else if (const FbxVideo* video = FbxCast<FbxVideo>(o)) {
            add(r, "Type", vS("Clip"));
            properties(r, video);
            add(r, "UseMipMap", vI(video->ImageTextureGetMipMap() ? 1 : 0));
            add(r, "Filename", vS(*video->GetOriginalFileName() ? video->GetOriginalFileName() : video->GetFileName()));
            add(r, "RelativeFilename", vS(video->GetRelativeFileName()));
            if (!video->GetContent().empty()) r.addChild("Content").addValue(FbxDocValue::fromRaw(video->GetContent()));
        } else if (const FbxPose* p = FbxCast<FbxPose>(o)) {
            pose(r, p);
        } else if (const FbxAnimCurve* curve = FbxCast<FbxAnimCurve>(o)) {
            animCurve(r, curve);
        } else {
            properties(r, o);
        }
    }

    template <class T, class F>
    void element(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                 const char* dataName, const char* indexName, F flatten)
    {
        FbxDocRecord& le = add(g, record, vI(index));
        add(le, "Version", vI(101));
        add(le, "Name", vS(e->GetName()));
        add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
        add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
        if (dataName) {
            std::vector<double> data;
            for (const T& v : e->GetDirectArray().Storage()) flatten(v, data);
            le.addChild(dataName).addValue(FbxDocValue::fromDoubles(data));
        }
        if (indexName && e->UsesIndexArray()) {
            std::vector<int32_t> idx(e->GetIndexArray().Storage().begin(), e->GetIndexArray().Storage().end());
            le.addChild(indexName).addValue(FbxDocValue::fromInt32s(idx));
        }
    }

    void mesh(FbxDocRecord& g, const FbxMesh* cm)
    {
        FbxMesh* m = const_cast<FbxMesh*>(cm);
        add(g, "GeometryVersion", vI(124));
        std::vector<double> pts;
        pts.reserve(m->ControlPointStorage().size() * 3);
        for (const FbxVector4& p : m->ControlPointStorage())
            for (int c = 0; c < 3; ++c) pts.push_back(p[c]);
        g.addChild("Vertices").addValue(FbxDocValue::fromDoubles(pts));
        std::vector<int32_t> pvi;
        const std::vector<int>& starts = m->PolygonStarts();
        const std::vector<int>& pv = m->PolygonVertexStorage();
        pvi.reserve(pv.size());
        for (size_t p = 0; p + 1 < starts.size(); ++p)
            for (int k = starts[p]; k < starts[p + 1]; ++k)
                pvi.push_back(k + 1 == starts[p + 1] ? ~pv[size_t(k)] : pv[size_t(k)]);
        g.addChild("PolygonVertexIndex").addValue(FbxDocValue::fromInt32s(pvi));
        if (!m->EdgeStorage().empty()) {
            std::vector<int32_t> edges(m->EdgeStorage().begin(), m->EdgeStorage().end());
            g.addChild("Edges").addValue(FbxDocValue::fromInt32s(edges));
        }
        layers(g, m);
    }

    void layers(FbxDocRecord& g, FbxLayerContainer* m)
    {
        auto vec3 = [](const FbxVector4& v, std::vector<double>& out) {
            for (int c = 0; c < 3; ++c) out.push_back(v[c]);
        };
        auto vec2 = [](const FbxVector2& v, std::vector<double>& out) {
            out.push_back(v[0]);
            out.push_back(v[1]);
        };
        auto color = [](const FbxColor& c, std::vector<double>& out) {
            out.push_back(c.mRed);
            out.push_back(c.mGreen);
            out.push_back(c.mBlue);
            out.push_back(c.mAlpha);
        };
        auto scalar = [](auto v, std::vector<double>& out) { out.push_back(double(v)); };
        std::map<const void*, std::pair<std::string, int>> written;  // element -> record name, index
        std::map<std::string, int> counts;
        auto emit = [&](FbxLayerElement* e, const std::string& type, auto write) -> std::pair<std::string, int> {
            auto it = written.find(e);
            if (it != written.end()) return it->second;
            int index = counts[type]++;
            write(index);
            return written[e] = std::make_pair(type, index);
        };
        std::vector<std::vector<std::pair<std::string, int>>> layerContents(size_t(m->GetLayerCount()));
        for (int l = 0; l < m->GetLayerCount(); ++l) {
            FbxLayer* layer = m->GetLayer(l);
            if (!layer) continue;
            auto& contents = layerContents[size_t(l)];
            if (auto* e = layer->GetNormals())
                contents.push_back(emit(e, "LayerElementNormal", [&](int i) {
                    element(g, "LayerElementNormal", i, e, "Normals", "NormalsIndex", vec3);
                }));
            if (auto* e = layer->GetBinormals())
                contents.push_back(emit(e, "LayerElementBinormal", [&](int i) {
                    element(g, "LayerElementBinormal", i, e, "Binormals", "BinormalsIndex", vec3);
                }));
            if (auto* e = layer->GetTangents())
                contents.push_back(emit(e, "LayerElementTangent", [&](int i) {
                    element(g, "LayerElementTangent", i, e, "Tangents", "TangentsIndex", vec3);
                }));
            if (auto* e = layer->GetVertexColors())
                contents.push_back(emit(e, "LayerElementColor", [&](int i) {
                    element(g, "LayerElementColor", i, e, "Colors", "ColorIndex", color);
                }));
            for (int type = FbxLayerElement::sTypeTextureStartIndex; type <= FbxLayerElement::sTypeTextureEndIndex;
                 ++type) {
                // UV sets of other channels than the diffuse one (6.x files)
                // keep their channel: "LayerElementEmissiveUV".
                std::string channel = channelName(FbxLayerElement::EType(type));
                std::string uvName = type == FbxLayerElement::eTextureDiffuse ? "LayerElementUV"
                                                                              : "LayerElement" + channel + "UV";
                if (auto* e = layer->GetUVs(FbxLayerElement::EType(type)))
                    contents.push_back(emit(e, uvName, [&](int i) {
                        element(g, uvName.c_str(), i, e, "UV", "UVIndex", vec2);
                    }));
                std::string texName = type == FbxLayerElement::eTextureDiffuse
                                          ? "LayerElementTexture"
                                          : "LayerElement" + channel + "_Textures";
                if (auto* e = layer->GetTextures(FbxLayerElement::EType(type)))
                    contents.push_back(emit(e, texName, [&](int i) { textureElement(g, texName.c_str(), i, e); }));
            }
            if (auto* e = layer->GetSmoothing())
                contents.push_back(emit(e, "LayerElementSmoothing", [&](int i) {
                    integerElement(g, "LayerElementSmoothing", i, e, "Smoothing");
                }));
            if (auto* e = layer->GetEdgeCrease())
                contents.push_back(emit(e, "LayerElementEdgeCrease", [&](int i) {
                    element(g, "LayerElementEdgeCrease", i, e, "EdgeCrease", nullptr, scalar);
                }));
            if (auto* e = layer->GetVertexCrease())
                contents.push_back(emit(e, "LayerElementVertexCrease", [&](int i) {
                    element(g, "LayerElementVertexCrease", i, e, "VertexCrease", nullptr, scalar);
                }));
            if (auto* e = layer->GetVisibility())
                contents.push_back(emit(e, "LayerElementVisibility", [&](int i) {
                    integerElement(g, "LayerElementVisibility", i, e, "Visibility");
                }));
            if (auto* e = layer->GetHole())
                contents.push_back(emit(e, "LayerElementHole", [&](int i) {
                    integerElement(g, "LayerElementHole", i, e, "Hole");
                }));
            if (auto* e = layer->GetMaterials())
                contents.push_back(emit(e, "LayerElementMaterial", [&](int i) {
                    indexElement(g, "LayerElementMaterial", i, e, "Materials");
                }));
            if (auto* e = layer->GetPolygonGroups())
                contents.push_back(emit(e, "LayerElementPolygonGroup", [&](int i) {
                    integerElement(g, "LayerElementPolygonGroup", i, e, "PolygonGroup");
                }));
        }
        for (size_t l = 0; l < layerContents.size(); ++l) {
            FbxDocRecord& layer = add(g, "Layer", vI((long long)l));
            add(layer, "Version", vI(100));
            for (const auto& c : layerContents[l]) {
                FbxDocRecord& le = add(layer, "LayerElement");
                add(le, "Type", vS(c.first));
                add(le, "TypedIndex", vI(c.second));
            }
        }
    }

    // Elements whose direct values are integers (smoothing, visibility...).
    template <class T>
    void integerElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                        const char* dataName)
    {
        FbxDocRecord& le = add(g, record, vI(index));
        add(le, "Version", vI(102));
        add(le, "Name", vS(e->GetName()));
        add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
        add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
        std::vector<int32_t> data;
        if (e->UsesIndexArray()) {
            for (int v : e->GetIndexArray().Storage()) data.push_back(v);
        } else {
            for (const T& v : e->GetDirectArray().Storage()) data.push_back(int32_t(v));
        }
        le.addChild(dataName).addValue(FbxDocValue::fromInt32s(data));
    }

    static std::string channelName(FbxLayerElement::EType type)
    {
        static const char* names[] = {"Diffuse",     "DiffuseFactor",  "Emissive",     "EmissiveFactor",
                                      "Ambient",     "AmbientFactor",  "Specular",     "SpecularFactor",
                                      "Shininess",   "NormalMap",      "Bump",         "Transparent",
                                      "TransparencyFactor", "Reflection", "ReflectionFactor", "Displacement",
                                      "VectorDisplacement"};
        int i = int(type) - FbxLayerElement::sTypeTextureStartIndex;
        return i >= 0 && i < int(sizeof(names) / sizeof(names[0])) ? names[i] : "Diffuse";
    }

    // 6.x texture elements: indices into the node's textures.
    void textureElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTexture* e)
    {
        FbxDocRecord& le = add(g, record, vI(index));
        add(le, "Version", vI(101));
        add(le, "Name", vS(e->GetName()));
        add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
        add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
        add(le, "BlendMode", vS(e->mBlendMode == FbxLayerElementTexture::eAdd ? "Add" : "Translucent"));
        add(le, "TextureAlpha", vD(e->mAlpha));
        std::vector<int32_t> ids(e->GetIndexArray().Storage().begin(), e->GetIndexArray().Storage().end());
        le.addChild("TextureId").addValue(FbxDocValue::fromInt32s(ids));
    }

    // Material elements: only their index array.
    template <class T>
    void indexElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                      const char* dataName)
    {
        FbxDocRecord& le = add(g, record, vI(index));
        add(le, "Version", vI(101));
        add(le, "Name", vS(e->GetName()));
        add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
        add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
        std::vector<int32_t> data(e->GetIndexArray().Storage().begin(), e->GetIndexArray().Storage().end());
        le.addChild(dataName).addValue(FbxDocValue::fromInt32s(data));
    }

    // Geometry other than meshes: NURBS surfaces and curves, lines.
    void geometry(FbxDocRecord& r, FbxGeometry* g)
    {
        auto points = [&](int stride) {
            std::vector<double> pts;
            for (const FbxVector4& p : g->ControlPointStorage())
                for (int c = 0; c < stride; ++c) pts.push_back(p[c]);
            r.addChild("Points").addValue(FbxDocValue::fromDoubles(pts));
        };
        if (FbxNurbs* n = FbxCast<FbxNurbs>(g)) {
            add(r, "Type", vS("NurbsSurface"));
            add(r, "NurbsSurfaceVersion", vI(100));
            add(r, "NurbsSurfaceOrder", vI(n->GetUOrder()), vI(n->GetVOrder()));
            add(r, "Dimensions", vI(n->GetUCount()), vI(n->GetVCount()));
            add(r, "Step", vI(n->GetUStep()), vI(n->GetVStep()));
            add(r, "Form", vS(n->mFormU), vS(n->mFormV));
            points(4);
            r.addChild("KnotVectorU").addValue(FbxDocValue::fromDoubles(n->UKnots()));
            r.addChild("KnotVectorV").addValue(FbxDocValue::fromDoubles(n->VKnots()));
        } else if (FbxNurbsCurve* c = FbxCast<FbxNurbsCurve>(g)) {
            add(r, "Type", vS("NurbsCurve"));
            add(r, "NurbsCurveVersion", vI(100));
            add(r, "Order", vI(c->GetOrder()));
            add(r, "Dimension", vI(c->mDimension));
            add(r, "Form", vS(c->mForm));
            add(r, "Rational", vI(1));
            points(4);
            r.addChild("KnotVector").addValue(FbxDocValue::fromDoubles(c->Knots()));
        } else if (FbxLine* l = FbxCast<FbxLine>(g)) {
            add(r, "Type", vS("Line"));
            add(r, "LineVersion", vI(100));
            points(3);
            std::vector<int32_t> idx(l->PointIndices().begin(), l->PointIndices().end());
            r.addChild("PointsIndex").addValue(FbxDocValue::fromInt32s(idx));
            std::vector<int32_t> ends(l->EndPointIndices().begin(), l->EndPointIndices().end());
            r.addChild("EndPointsIndex").addValue(FbxDocValue::fromInt32s(ends));
        } else {
            points(4);
        }
        add(r, "GeometryVersion", vI(124));
        layers(r, g);
    }

    void shape(FbxDocRecord& g, FbxShape* s)
    {
        std::vector<int32_t> idx(s->IndexStorage().begin(), s->IndexStorage().end());
        g.addChild("Indexes").addValue(FbxDocValue::fromInt32s(idx));
        std::vector<double> offsets;
        for (const FbxVector4& v : s->OffsetStorage())
            for (int c = 0; c < 3; ++c) offsets.push_back(v[c]);
        g.addChild("Vertices").addValue(FbxDocValue::fromDoubles(offsets));
    }

    void cluster(FbxDocRecord& r, FbxCluster* c)
    {
        add(r, "Version", vI(100));
        add(r, "UserData", vS(c->mUserDataId), vS(c->mUserData));
        std::vector<int32_t> idx(c->IndexStorage().begin(), c->IndexStorage().end());
        r.addChild("Indexes").addValue(FbxDocValue::fromInt32s(idx));
        r.addChild("Weights").addValue(FbxDocValue::fromDoubles(c->WeightStorage()));
        if (c->HasTransformMatrix() || c->HasTransformLinkMatrix()) {
            r.addChild("Transform").addValue(FbxDocValue::fromDoubles(matrixValues(c->GetFileTransformMatrix())));
            FbxAMatrix link;
            c->GetTransformLinkMatrix(link);
            r.addChild("TransformLink").addValue(FbxDocValue::fromDoubles(matrixValues(link)));
        }
        if (c->HasTransformAssociateModelMatrix()) {
            FbxAMatrix a;
            c->GetTransformAssociateModelMatrix(a);
            r.addChild("TransformAssociateModel").addValue(FbxDocValue::fromDoubles(matrixValues(a)));
        }
        if (c->GetLinkMode() != FbxCluster::eNormalize) {
            static const char* modes[] = {"Normalize", "Additive", "TotalOne"};
            add(r, "Mode", vS(modes[c->GetLinkMode()]));
        }
    }

    void pose(FbxDocRecord& r, const FbxPose* p)
    {
        add(r, "Type", vS(p->IsBindPose() ? "BindPose" : "RestPose"));
        add(r, "Version", vI(100));
        int count = 0;
        for (int i = 0; i < p->GetCount(); ++i) count += idOf(p->GetNode(i)) >= 0;
        add(r, "NbPoseNodes", vI(count));
        for (int i = 0; i < p->GetCount(); ++i) {
            long long id = idOf(p->GetNode(i));
            if (id < 0) continue;
            FbxDocRecord& node = add(r, "PoseNode");
            add(node, "Node", vL(id));
            node.addChild("Matrix").addValue(FbxDocValue::fromDoubles(matrixValues(p->GetMatrix(i))));
            if (p->IsLocalMatrix(i)) add(node, "Local", vI(1));
        }
    }

    void animCurve(FbxDocRecord& r, const FbxAnimCurve* c)
    {
        const std::vector<FbxCurveKey>& keys = c->KeyStorage();
        add(r, "Default", vD(c->GetDefaultValue()));
        add(r, "KeyVer", vI(4008));
        std::vector<int64_t> times;
        std::vector<float> values;
        for (const FbxCurveKey& k : keys) {
            times.push_back(k.time);
            values.push_back(float(k.value));
        }
        r.addChild("KeyTime").addValue(FbxDocValue::fromInt64s(times));
        r.addChild("KeyValueFloat").addValue(FbxDocValue::fromFloats(values));
        std::vector<int32_t> flags, refs;
        std::vector<uint32_t> words;
        FbxCollectKeyAttributes(keys.data(), keys.size(), flags, words, refs);
        std::vector<float> data(words.size());
        std::memcpy(data.data(), words.data(), words.size() * sizeof(float));
        r.addChild("KeyAttrFlags").addValue(FbxDocValue::fromInt32s(flags));
        r.addChild("KeyAttrDataFloat").addValue(FbxDocValue::fromFloats(data));
        r.addChild("KeyAttrRefCount").addValue(FbxDocValue::fromInt32s(refs));
        const FbxCurveExtrapolation& ex = c->Extrapolation();
        if (ex.preType != FbxAnimCurveDef::eConstant || ex.preRepetition != -1) {
            FbxDocRecord& pre = add(r, "Pre-Extrapolation");
            add(pre, "Type", FbxDocValue::fromChar(FbxExtrapolationLetter(ex.preType)));
            add(pre, "Repetition", vI(ex.preRepetition));
        }
        if (ex.postType != FbxAnimCurveDef::eConstant || ex.postRepetition != -1) {
            FbxDocRecord& post = add(r, "Post-Extrapolation");
            add(post, "Type", FbxDocValue::fromChar(FbxExtrapolationLetter(ex.postType)));
            add(post, "Repetition", vI(ex.postRepetition));
        }
    }

    void connections(FbxDocRecord& root)
    {
        FbxDocRecord& conns = add(root, "Connections");
        std::vector<const FbxObject*> destinations(mOrder.begin(), mOrder.end());
        destinations.insert(destinations.begin(), mScene->GetRootNode());
        for (const FbxObject* dst : destinations) {
            long long d = idOf(dst);
            if (d < 0) continue;
            for (int i = 0; i < dst->GetSrcObjectCount(); ++i) {
                long long s = idOf(dst->GetSrcObject(i));
                if (s > 0) add(conns, "C", vS("OO"), vL(s), vL(d));
            }
            for (int p = 0; p < dst->GetPropertyCount(); ++p) {
                FbxProperty prop = dst->GetPropertyAt(p);
                for (int i = 0; i < prop.GetSrcObjectCount(); ++i) {
                    long long s = idOf(prop.GetSrcObject(i));
                    if (s > 0) add(conns, "C", vS("OP"), vL(s), vL(d), vS(prop.GetName()));
                }
            }
        }
    }

    void takes(FbxDocRecord& root)
    {
        FbxDocRecord& t = add(root, "Takes");
        FbxAnimStack* current = currentStack();
        add(t, "Current", vS(current ? current->GetName() : ""));
        for (int i = 0; i < mScene->GetMemberCount<FbxAnimStack>(); ++i) {
            FbxAnimStack* s = mScene->GetMember<FbxAnimStack>(i);
            FbxDocRecord& take = add(t, "Take", vS(s->GetName()));
            std::string file = s->GetName();
            for (char& ch : file)
                if (ch == ' ' || ch == '/' || ch == '\\' || ch == ':') ch = '_';
            add(take, "FileName", vS(file + ".tak"));
            FbxTimeSpan local = s->GetLocalTimeSpan(), ref = s->GetReferenceTimeSpan();
            add(take, "LocalTime", vL(local.GetStart().Get()), vL(local.GetStop().Get()));
            add(take, "ReferenceTime", vL(ref.GetStart().Get()), vL(ref.GetStop().Get()));
        }
    }

    static constexpr const char* kCreator = "fenwix FBX writer";
    FbxScene* mScene;
    FbxDocument& mDoc;
    int mVersion;
    bool mBinary;
    std::map<const FbxObject*, long long> mIds;
    std::set<long long> mUsedIds;
    std::vector<const FbxObject*> mOrder;
    long long mNextId = 1000000;
};

} // namespace

namespace {

// 1 converted, 0 not convertible, -1 out of memory (the document is then
// emptied).
int sceneToDocument(FbxScene* scene, FbxDocument& document, int version, bool binary)
{
    if (!scene || !scene->GetRootNode()) return 0;
    try {
        return SceneWriter(scene, document, version, binary).run() ? 1 : 0;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    document.reset(version, binary);
    return -1;
}

} // namespace

bool FbxSceneToDocument(FbxScene* scene, FbxDocument& document, int version, bool binary)
{
    return sceneToDocument(scene, document, version, binary) == 1;
}

// ---- the exporter ----

FBXSDK_OBJECT_IMPLEMENT(FbxExporter)

FbxExporter::FbxExporter(FbxManager* m, const char* n) : FbxObject(m, n) {}

FbxExporter::~FbxExporter() {}

bool FbxExporter::Initialize(const char* fileName, int fileFormat, FbxIOSettings* settings)
{
    mStatus.Clear();
    mInitialized = false;
    if (settings) mSettings = settings;
    if (!fileName || !*fileName) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "No file name given");
        return false;
    }
    if (fileFormat < -1 || fileFormat > 1) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "Unknown file format");
        return false;
    }
    mFileName = fileName;
    mAscii = fileFormat == 1;
    mInitialized = true;
    return true;
}

bool FbxExporter::SetFileExportVersion(const char* version)
{
    int file = FbxIOPluginRegistry::FileVersionOfWriterVersion(version);
    if (file < 7000) return false;
    mVersion = file;
    return true;
}

bool FbxExporter::Export(FbxScene* scene, bool)
{
    mStatus.Clear();
    if (!mInitialized) {
        mStatus.SetCode(FbxStatus::eFailure, "The exporter is not initialized");
        return false;
    }
    if (!scene) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "No scene to export");
        return false;
    }
    FbxDocument doc;
    int converted = sceneToDocument(scene, doc, mVersion, !mAscii);
    if (converted < 0) {
        mStatus.SetCode(FbxStatus::eInsufficientMemory, "Not enough memory to convert the scene for writing");
        return false;
    }
    if (converted == 0) {
        mStatus.SetCode(FbxStatus::eFailure, "The scene could not be converted");
        return false;
    }
    std::string error;
    bool memory = false;
    bool written = false;
    try {
        written = FbxWriteDocumentFile(doc, mVersion, !mAscii, mFileName, &error);
    } catch (const std::bad_alloc&) {
        memory = true;
    } catch (const std::length_error&) {
        memory = true;
    }
    if (memory) {
        error = "Not enough memory to write \"" + mFileName + "\"";
    }
    if (!written) {
        mStatus.SetCode(memory ? FbxStatus::eInsufficientMemory : FbxStatus::eFailure, error.c_str());
        return false;
    }
    return true;
}
