// Tests of the FBX document reader: binary records (32- and 64-bit headers,
// every type code, plain and zlib arrays, big-endian), the ASCII grammar,
// version and encryption refusal, damaged input, and the real sample files.
#include "fbx/FbxDocument.h"

#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

// ------------------------------------------------------------ binary maker

// Builds binary FBX files in memory: records with typed properties, in
// little- or big-endian byte order, with 32- or 64-bit record headers.
class BinaryMaker {
public:
    // A record to be written. `props` holds property bytes already encoded, and `count` is kept
    // beside it rather than derived, so a test can make the two disagree. A forcedEnd of
    // UINT64_MAX means the true end offset is worked out when the record is written.
    struct Rec {
        std::string name;
        std::string props;
        uint64_t count = 0;
        std::vector<Rec> kids;
        uint64_t forcedEnd = UINT64_MAX;  // to write a damaged end offset
    };

    // The version goes into the file header and also picks the width of the record headers. The
    // FBXVersion record is separate and comes from header().
    BinaryMaker(uint32_t version = 7400, bool bigEndian = false) : fileVersion(version), writeBigEndian(bigEndian) {}

    // Takes the value's bytes as they lie in memory and reverses them for big-endian files, so it
    // counts on a little-endian host. Single bytes come out the same either way.
    template <class T>
    std::string num(T v) const
    {
        std::string s(sizeof(T), '\0');
        std::memcpy(&s[0], &v, sizeof(T));
        if (writeBigEndian) std::reverse(s.begin(), s.end());
        return s;
    }

    // Writes the type code and then the value at the width of T. Nothing checks that T suits the
    // code, so callers cast to the exact type: 'Y' needs int16_t, 'L' needs int64_t.
    template <class T>
    void scalar(Rec& r, char code, T v) const
    {
        r.props += code;
        r.props += num(v);
        ++r.count;
    }
    // A 32-bit length comes before the bytes, so embedded NULs are kept. Raw data ('R') has the
    // same layout as a string ('S').
    void str(Rec& r, const std::string& v, char code = 'S') const
    {
        r.props += code;
        r.props += num(static_cast<uint32_t>(v.size()));
        r.props += v;
        ++r.count;
    }
    // Each element is put in the file's byte order before compression, so the order applies to the
    // inflated data. The count written is in elements, not bytes.
    template <class T>
    void array(Rec& r, char code, const std::vector<T>& v, bool zip) const
    {
        std::string raw;
        for (const T& e : v) raw += num(e);
        std::string stored = raw;
        if (zip) {
            // compressBound gives the largest possible result. compress then sets `len` to the
            // real size, and the buffer is cut to it so that no padding is stored.
            uLongf len = compressBound(raw.size());
            stored.resize(len);
            compress(reinterpret_cast<Bytef*>(&stored[0]), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
            stored.resize(len);
        }
        rawArray(r, code, static_cast<uint32_t>(v.size()), zip ? 1 : 0, stored);
    }
    // Three 32-bit words (count, encoding, stored size) and then the data. They stay 32-bit even
    // in files with 64-bit record headers. Count and encoding are taken as given, which lets the
    // damage tests contradict the stored bytes.
    void rawArray(Rec& r, char code, uint32_t count, uint32_t encoding, const std::string& stored) const
    {
        r.props += code;
        r.props += num(count);
        r.props += num(encoding);
        r.props += num(static_cast<uint32_t>(stored.size()));
        r.props += stored;
        ++r.count;
    }

    // Writes the magic, byte order and version (27 bytes), then the records, an all-zero header
    // that ends the top level, and the footer. Records append to this same string, so its length
    // is the file offset they need.
    std::string file(const std::vector<Rec>& top) const
    {
        std::string out("Kaydara FBX Binary  ", 20);
        out += '\0';
        out += '\x1A';
        // This single byte comes before the version, so a reader knows the byte order before it
        // decodes the first number.
        out += writeBigEndian ? '\x01' : '\x00';
        out += num(fileVersion);
        for (const Rec& r : top) write(out, r);
        out += std::string(headerSize(), '\0');
        out += std::string(16, '\xFA');  // a footer, which the reader skips
        return out;
    }

    // Three words and one byte for the name length: 3 * 8 + 1 = 25 from version 7500 on, 3 * 4 + 1
    // = 13 before.
    size_t headerSize() const { return fileVersion >= 7500 ? 25 : 13; }

private:
    // The record header's three words are 64-bit from version 7500 on and 32-bit before it.
    void word(std::string& out, uint64_t v) const
    {
        if (fileVersion >= 7500) out += num(v);
        else out += num(static_cast<uint32_t>(v));
    }
    // Reserves the header, appends name, properties and children, and fills the header in last,
    // because the end offset is known only when all children are written. The header is patched by
    // position, since appending may move the string's buffer.
    void write(std::string& out, const Rec& r) const
    {
        size_t at = out.size();
        std::string body = r.name + r.props;
        out += std::string(headerSize() - 1, '\0');
        // The name length is one byte, so names must stay below 256 characters.
        out += static_cast<char>(r.name.size());
        out += body;
        for (const Rec& k : r.kids) write(out, k);
        // An all-zero header closes a list of children. A record with neither properties nor
        // children gets one too, while a record with properties only ends right after them.
        if (!r.kids.empty() || r.props.empty()) out += std::string(headerSize(), '\0');
        std::string head;
        // The end offset counts from the start of the file, not of the record, unless a test
        // forces another value.
        word(head, r.forcedEnd != UINT64_MAX ? r.forcedEnd : out.size());
        word(head, r.count);
        word(head, r.props.size());
        // Replaces only the three words: 12 of 13 bytes, or 24 of 25. The name length written
        // before stays.
        out.replace(at, head.size(), head);
    }

    uint32_t fileVersion;
    bool writeBigEndian;
};

using Rec = BinaryMaker::Rec;

Rec named(const std::string& name)
{
    Rec r;
    r.name = name;
    return r;
}

// A header that sets the FBX version the way exporters do.
Rec header(const BinaryMaker& m, int version, int encryption = 0)
{
    Rec h = named("FBXHeaderExtension");
    Rec v = named("FBXVersion");
    m.scalar(v, 'I', int32_t(version));
    Rec e = named("EncryptionType");
    m.scalar(e, 'I', int32_t(encryption));
    // The children are copied into the list, so both must be complete by now.
    h.kids = {v, e};
    return h;
}

// The size is passed along because the bytes contain NULs.
bool readBytes(FbxDocument& doc, const std::string& bytes)
{
    return doc.readMemory(bytes.data(), bytes.size());
}

// A file with one record of every type code.
std::string everyTypeFile(uint32_t version, bool big, bool zip)
{
    BinaryMaker m(version, big);
    Rec s = named("Scalars");
    m.scalar(s, 'C', char('T'));
    m.scalar(s, 'B', char(1));
    // A byte above 127, to show that it reads back as 200 and not as a negative number.
    m.scalar(s, 'Z', char(200));
    m.scalar(s, 'Y', int16_t(-12345));
    m.scalar(s, 'I', int32_t(-2000000000));
    // Too large for 32 bits, so a reader that cuts the value short would show.
    m.scalar(s, 'L', int64_t(-46186158000LL));
    m.scalar(s, 'F', 1.5f);
    m.scalar(s, 'D', -0.125);
    // The explicit length of 11 keeps the NUL in the middle; without it the string would end after
    // "Cube".
    m.str(s, std::string("Cube\0\1Model", 11));
    m.str(s, std::string("\x00\xFF\x10", 3), 'R');
    Rec a = named("Arrays");
    m.array(a, 'b', std::vector<uint8_t>{1, 0, 1}, zip);
    m.array(a, 'c', std::vector<uint8_t>{7, 8}, zip);
    m.array(a, 'i', std::vector<int32_t>{0, 1, 3, -3}, zip);
    m.array(a, 'l', std::vector<int64_t>{0, 46186158000LL}, zip);
    m.array(a, 'f', std::vector<float>{0.5f, -2.0f}, zip);
    std::vector<double> many(1000);
    // Multiples of a quarter are exact doubles, and a thousand of them make a payload of 8000
    // bytes before compression.
    for (size_t i = 0; i < many.size(); ++i) many[i] = double(i) * 0.25;
    m.array(a, 'd', many, zip);
    Rec parent = named("Objects");
    parent.kids = {s, a};
    return m.file({header(m, int(version)), parent});
}

// ------------------------------------------------------------ binary tests

class BinaryFormats : public ::testing::TestWithParam<std::tuple<uint32_t, bool, bool>> {};

// Runs for each mix of version, byte order and compression, 4 * 2 * 2 = 16 in all. The expected
// values are the same in each, so neither the header width nor the storage may show in the result.
TEST_P(BinaryFormats, EveryTypeCodeReadsBack)
{
    uint32_t version = std::get<0>(GetParam());
    bool big = std::get<1>(GetParam());
    bool zip = std::get<2>(GetParam());
    FbxDocument doc;
    ASSERT_TRUE(readBytes(doc, everyTypeFile(version, big, zip))) << doc.errorText();
    EXPECT_TRUE(doc.isBinary());
    EXPECT_EQ(doc.isBigEndian(), big);
    EXPECT_EQ(doc.version(), int(version));

    const FbxDocRecord* s = doc.root().find("Objects/Scalars");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->valueCount(), 10u);
    // The codes written were C, B, Z, Y, I, L, F, D, S, R. The three one-byte kinds all read back
    // as 'C'; the others keep their code.
    const char* types = "CCCYILFDSR";
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(s->value(i)->type(), types[i]) << i;
    // The letter 'T' counts as true, yet as a number it is still its character code.
    EXPECT_TRUE(s->value(0)->toBool());
    EXPECT_EQ(s->value(0)->toInt64(), 'T');
    EXPECT_EQ(s->value(2)->toInt64(), 200);
    EXPECT_EQ(s->value(3)->toInt64(), -12345);
    EXPECT_EQ(s->value(4)->toInt32(), -2000000000);
    EXPECT_EQ(s->value(5)->toInt64(), -46186158000LL);
    // 1.5 is exact as a float, so widening it to a double allows an exact comparison.
    EXPECT_EQ(s->value(6)->toDouble(), 1.5);
    EXPECT_EQ(s->value(7)->toDouble(), -0.125);
    EXPECT_EQ(s->value(8)->toString(), std::string("Cube\0\1Model", 11));
    EXPECT_EQ(s->value(9)->toString(), std::string("\x00\xFF\x10", 3));

    const FbxDocRecord* a = doc.root().find("Objects/Arrays");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->valueCount(), 6u);
    EXPECT_EQ(a->value(0)->bytes(), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(a->value(1)->type(), 'c');
    EXPECT_EQ(a->value(2)->int32s(), (std::vector<int32_t>{0, 1, 3, -3}));
    EXPECT_EQ(a->value(3)->int64s(), (std::vector<int64_t>{0, 46186158000LL}));
    EXPECT_EQ(a->value(4)->floats(), (std::vector<float>{0.5f, -2.0f}));
    ASSERT_EQ(a->value(5)->size(), 1000u);
    // The last element shows that the whole array was read, in order: 999 * 0.25 = 249.75.
    EXPECT_EQ(a->value(5)->doubles()[999], 999 * 0.25);
}

// 6100 and 7400 have the 13-byte record headers, 7500 and 7700 the 25-byte ones.
INSTANTIATE_TEST_SUITE_P(HeadersOrderAndEncoding, BinaryFormats,
                         ::testing::Combine(::testing::Values(6100u, 7400u, 7500u, 7700u), ::testing::Bool(),
                                            ::testing::Bool()));

TEST(FbxDocumentBinary, ChildrenNullRecordsAndZeroEndOffset)
{
    BinaryMaker m(7500);
    Rec creator = named("Creator");
    m.str(creator, "tool");
    creator.forcedEnd = 0;  // as some exporters wrote it: ends with its properties
    Rec scene = named("SceneInfo");
    m.str(scene, "GlobalInfo");
    Rec empty = named("Properties70");  // no properties: closed by a null record
    scene.kids = {empty};
    Rec h = header(m, 7500);
    h.kids.push_back(creator);
    h.kids.push_back(scene);
    FbxDocument doc;
    ASSERT_TRUE(readBytes(doc, m.file({h}))) << doc.errorText();
    const FbxDocRecord& top = *doc.root().child("FBXHeaderExtension");
    // FBXVersion, EncryptionType, Creator and SceneInfo. The last is found only if the reader goes
    // on in the right place after the zero end offset of Creator.
    ASSERT_EQ(top.children().size(), 4u);
    EXPECT_EQ(top.child("Creator")->stringAt(0), "tool");
    EXPECT_EQ(top.find("SceneInfo/Properties70")->valueCount(), 0u);
    EXPECT_EQ(top.countNamed("SceneInfo"), 1u);
}

TEST(FbxDocumentBinary, SixStyleScalarListsBecomeArrays)
{
    // 6.x binaries write some arrays as runs of scalars.
    BinaryMaker m(6100);
    Rec geo = named("Model");
    Rec v = named("Vertices");
    for (double d : {0.5, -1.0, 2.0}) m.scalar(v, 'D', d);
    // Negative numbers are normal here: the last corner of each polygon is stored as its bitwise
    // complement, so -3 stands for corner 2.
    Rec idx = named("PolygonVertexIndex");
    for (int32_t i : {0, 1, -3}) m.scalar(idx, 'I', i);
    Rec key = named("Key");  // not an array name: stays a list
    m.scalar(key, 'L', int64_t(0));
    m.scalar(key, 'D', 1.0);
    m.scalar(key, 'C', 'L');
    geo.kids = {v, idx, key};
    FbxDocument doc;
    ASSERT_TRUE(readBytes(doc, m.file({header(m, 6100), geo}))) << doc.errorText();
    const FbxDocRecord* model = doc.root().child("Model");
    // The three scalars have become one value that holds an array.
    ASSERT_EQ(model->child("Vertices")->valueCount(), 1u);
    EXPECT_EQ(model->child("Vertices")->value(0)->doubles(), (std::vector<double>{0.5, -1.0, 2.0}));
    EXPECT_EQ(model->child("PolygonVertexIndex")->value(0)->int32s(), (std::vector<int32_t>{0, 1, -3}));
    const FbxDocRecord* k = model->child("Key");
    // Mixed types under a name that isn't known as an array keep one value each, with their own
    // types.
    ASSERT_EQ(k->valueCount(), 3u);
    EXPECT_EQ(k->value(0)->type(), 'L');
    EXPECT_EQ(k->value(2)->type(), 'C');
}

// Each refusal must carry its own kind and a text that names the cause, while version() still
// tells what the file was. No part of the tree may remain.
TEST(FbxDocumentBinary, VersionsAndEncryptionAreRefused)
{
    struct Case {
        uint32_t headerVersion;
        int encryption;
        FbxDocument::ErrorKind kind;
        const char* text;
    } cases[] = {
        {3000, 0, FbxDocument::eVersionTooOld, "unsupported FBX version 3000"},
        {5800, 0, FbxDocument::eVersionTooOld, "unsupported FBX version 5800"},
        {8000, 0, FbxDocument::eVersionTooNew, "unsupported FBX version 8000"},
        {7500, 1, FbxDocument::eEncrypted, "encrypted"},
    };
    for (const Case& c : cases) {
        BinaryMaker m(c.headerVersion);
        FbxDocument doc;
        // The same number goes into the file header and the FBXVersion record, so the two can't
        // conflict in these cases.
        EXPECT_FALSE(readBytes(doc, m.file({header(m, int(c.headerVersion), c.encryption)}))) << c.headerVersion;
        EXPECT_EQ(doc.errorKind(), c.kind);
        EXPECT_NE(doc.errorText().find(c.text), std::string::npos) << doc.errorText();
        EXPECT_EQ(doc.version(), int(c.headerVersion));
        EXPECT_TRUE(doc.root().children().empty());
    }
}

// The count, the encoding and the stored bytes contradict each other in a different way in each
// case. The reader has to refuse with the text that fits, not just fail somewhere later.
TEST(FbxDocumentBinary, DamagedArraysAreRefusedBeforeAllocating)
{
    struct Case {
        const char* what;
        char code;
        // The largest count, 0xFFFFFFFF doubles, claims about 34 GB from a few stored bytes, so it
        // has to be judged before any memory is taken for it.
        uint32_t count, encoding;
        std::string stored;
        const char* error;
    };
    std::string zipped;
    {
        std::vector<double> four = {1, 2, 3, 4};
        // Four doubles are 32 bytes. The cases reuse this one stream with counts of 3 and 5, so
        // that it inflates to more or to less than was claimed.
        uLongf len = compressBound(32);
        zipped.resize(len);
        compress(reinterpret_cast<Bytef*>(&zipped[0]), &len, reinterpret_cast<const Bytef*>(four.data()), 32);
        zipped.resize(len);
    }
    // In the first case 24 plain bytes hold three doubles against a count of four. In the third,
    // 12,500,000 doubles are 100,000,000 bytes: under the size limit, but more than so short a
    // stream could inflate to.
    Case cases[] = {
        {"plain size differs", 'd', 4, 0, std::string(24, '\0'), "differs from its count"},
        {"zlib bomb claim", 'd', 0xFFFFFFFFu, 1, zipped, "array too large"},
        {"count beyond compressed data", 'd', 100000000 / 8, 1, zipped, "beyond its compressed data"},
        {"inflates short", 'd', 5, 1, zipped, "does not inflate to its count"},
        {"inflates long", 'd', 3, 1, zipped, "does not inflate to its count"},
        {"not zlib", 'd', 4, 1, std::string(20, 'x'), "does not inflate"},
        {"unknown encoding", 'i', 1, 2, std::string(4, '\0'), "unknown array encoding"},
    };
    for (const Case& c : cases) {
        BinaryMaker m(7400);
        Rec r = named("Vertices");
        m.rawArray(r, c.code, c.count, c.encoding, c.stored);
        FbxDocument doc;
        EXPECT_FALSE(readBytes(doc, m.file({r}))) << c.what;
        EXPECT_EQ(doc.errorKind(), FbxDocument::eCorrupt) << c.what;
        EXPECT_NE(doc.errorText().find(c.error), std::string::npos) << c.what << ": " << doc.errorText();
    }
}

// Each case starts from a well-formed file and breaks one thing, so the error text shows that the
// matching check caught it.
TEST(FbxDocumentBinary, DamagedStructureIsRefused)
{
    BinaryMaker m(7400);
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    std::vector<Case> cases;
    {
        Rec r = named("A");
        m.scalar(r, 'I', int32_t(1));
        // Offset 5 lies inside the 27-byte file header, before the record even begins.
        r.forcedEnd = 5;  // before its own properties end
        cases.push_back({"end offset inside the record", m.file({r}), "bad record end offset"});
        r.forcedEnd = 1u << 30;
        cases.push_back({"end offset past the file", m.file({r}), "bad record end offset"});
    }
    {
        Rec r = named("A");
        // 'X' is no known code; the error names it by its number, 88.
        r.props = "X1234";
        r.count = 1;
        cases.push_back({"unknown type code", m.file({r}), "unknown property type code 88"});
    }
    {
        Rec r = named("A");
        m.str(r, "abc");
        // The property list's own length is taken from `props` when it is written, so it stays
        // correct. Only the string's length points past the end.
        r.props.resize(r.props.size() - 2);  // length says 3, only 1 byte follows
        cases.push_back({"string past the list", m.file({r}), "string past the property list"});
    }
    {
        Rec r = named("A");
        m.scalar(r, 'I', int32_t(1));
        // The bytes hold one property, so reading the second has to stop at the end of the list.
        r.count = 2;
        cases.push_back({"more properties than bytes", m.file({r}), "property"});
    }
    {
        Rec r = named("A");
        m.scalar(r, 'D', 1.0);
        m.scalar(r, 'I', int32_t(1));
        // The property read is complete, but the integer after it is left over, so the list's
        // length and its count disagree.
        r.count = 1;  // the list holds more than the count says
        cases.push_back({"list longer than its count", m.file({r}), "property list length mismatch"});
    }
    {
        Rec parent = named("P");
        parent.kids = {named("K")};
        std::string bytes = m.file({parent});
        // Break the null record that closes P's children.
        size_t nullAt = bytes.size() - 16 - 13 - 13;
        // The file ends with P's closing record (13 bytes), the top-level one (13) and the footer
        // (16), so the first of these starts 42 bytes from the end. Byte 3 is part of its end
        // offset, which makes it nonzero while its name length stays zero.
        bytes[nullAt + 3] = 1;
        cases.push_back({"broken null record", bytes, "null record"});
    }
    {
        std::string bytes = m.file({named("A")});
        // Cuts off the footer and the top-level closing record, so the data stops right after a
        // complete record.
        bytes.resize(bytes.size() - 16 - 13);  // no top-level end
        cases.push_back({"no top-level end", bytes, "missing end of the top-level records"});
    }
    // 23 bytes hold the magic and the byte order but stop just before the version number.
    cases.push_back({"short header", std::string("Kaydara FBX Binary  \0\x1A\0", 23), "damaged binary FBX header"});
    {
        std::string bytes = m.file({named("A")});
        // Byte 20 is the NUL after the 20-character text. The file has to be called damaged, not
        // taken for a text file.
        bytes[20] = ' ';  // NUL bytes turned into spaces
        cases.push_back({"damaged magic", bytes, "damaged binary FBX header"});
    }
    for (const Case& c : cases) {
        FbxDocument doc;
        EXPECT_FALSE(readBytes(doc, c.bytes)) << c.what;
        EXPECT_EQ(doc.errorKind(), FbxDocument::eCorrupt) << c.what;
        EXPECT_NE(doc.errorText().find(c.error), std::string::npos) << c.what << ": " << doc.errorText();
        // No case leaves a partial tree, although some break only after records have been read.
        EXPECT_TRUE(doc.root().children().empty()) << c.what;
    }
}

TEST(FbxDocumentBinary, NestingDepthIsLimited)
{
    BinaryMaker m(7400);
    // Builds from the inside out: each round wraps the record so far in another one, so depth d
    // gives d + 1 records in a chain.
    auto nest = [](int depth) {
        Rec r = named("Channel");
        for (int i = 0; i < depth; ++i) {
            Rec outer = named("Channel");
            outer.kids = {r};
            r = outer;
        }
        return r;
    };
    FbxDocument doc;
    EXPECT_TRUE(readBytes(doc, m.file({nest(40)}))) << doc.errorText();
    // The limit keeps a small file from driving the reader arbitrarily deep. The document is
    // reused after a good read, so the failure has to replace the earlier state.
    EXPECT_FALSE(readBytes(doc, m.file({nest(FbxDocument::kMaxDepth + 5)})));
    EXPECT_NE(doc.errorText().find("nested too deeply"), std::string::npos);
}

// Every truncation and every single-byte change of a valid file either loads
// or fails with a text; the sanitizers check that nothing reads out of
// bounds.
TEST(FbxDocumentBinary, TruncatedAndMutatedFilesNeverCrash)
{
    // Both record header widths, because the offsets and lengths being damaged have different
    // sizes.
    for (uint32_t version : {7400u, 7500u}) {
        std::string good = everyTypeFile(version, false, true);
        for (size_t n = 0; n < good.size(); ++n) {
            FbxDocument doc;
            std::string cut = good.substr(0, n);
            // Success is allowed, since a cut inside the footer can leave all records whole. Only
            // a failure without a text is wrong.
            if (!readBytes(doc, cut)) {
                EXPECT_FALSE(doc.errorText().empty()) << n;
            }
        }
        for (size_t i = 0; i < good.size(); ++i) {
            // The flips change the lowest bit, the highest bit and all bits, so a length becomes
            // off by one, huge or quite different.
            for (unsigned char flip : {0x01, 0x80, 0xFF}) {
                std::string bad = good;
                bad[i] = static_cast<char>(bad[i] ^ flip);
                FbxDocument doc;
                if (!readBytes(doc, bad)) {
                    EXPECT_FALSE(doc.errorText().empty()) << i;
                }
            }
        }
    }
}

// -------------------------------------------------------------- text tests

bool readText(FbxDocument& doc, const std::string& text)
{
    return doc.readMemory(text.data(), text.size());
}

const char* kTextHead = "; FBX 7.5.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7500\n}\n";

// Text files carry no type codes. The reader gets the type from the record's name where it knows
// it and from the numbers where it doesn't, so later code can treat both encodings alike.
TEST(FbxDocumentText, ArraysGetTheirBinaryTypes)
{
    std::string text = std::string(kTextHead) +
                       "Objects:  {\n"
                       "\tGeometry: 2605135971488, \"Geometry::\", \"Mesh\" {\n"
                       "\t\tVertices: *6 {\n\t\t\ta: 1,-1,0, ; a comment\n\t\t\t2,3,4.5e-1\n\t\t} \n"
                       "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n"
                       "\t\tEdges: *0 {\n\t\t}\n"
                       "\t\tMystery: *2 {\n\t\t\ta: 1,5000000000\n\t\t}\n"
                       "\t\tOther: *2 {\n\t\t\ta: 1,2.5\n\t\t}\n"
                       "\t\tBlendModes: 2,4,1\n"
                       "\t}\n"
                       "\tAnimationCurve: 1, \"AnimCurve::\", \"\" {\n"
                       "\t\tKeyTime: *2 {\n\t\t\ta: 0,1924423250\n\t\t}\n"
                       "\t\tKeyValueFloat: *2 {\n\t\t\ta: 0.25,1\n\t\t}\n"
                       "\t\tKeyAttrDataFloat: *2 {\n\t\t\ta: -1036970907,0\n\t\t}\n"
                       "\t}\n"
                       "}\n";
    FbxDocument doc;
    ASSERT_TRUE(readText(doc, text)) << doc.errorText();
    EXPECT_FALSE(doc.isBinary());
    EXPECT_EQ(doc.version(), 7500);
    const FbxDocRecord* geo = doc.root().find("Objects/Geometry");
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->value(0)->type(), 'L') << "object ids are int64 as in binary files";
    EXPECT_EQ(geo->value(0)->toInt64(), 2605135971488LL);
    const FbxDocValue* v = geo->child("Vertices")->value(0);
    ASSERT_EQ(v->type(), 'd');
    // The comment and the line break inside the array are skipped, and numbers written as integers
    // become doubles.
    EXPECT_EQ(v->doubles(), (std::vector<double>{1, -1, 0, 2, 3, 0.45}));
    EXPECT_TRUE(geo->child("Vertices")->children().empty()) << "the `a` child is folded in";
    EXPECT_EQ(geo->child("PolygonVertexIndex")->value(0)->int32s(), (std::vector<int32_t>{0, 1, -3}));
    // Even with no numbers to judge by, the name gives the type.
    EXPECT_EQ(geo->child("Edges")->value(0)->type(), 'i');
    EXPECT_EQ(geo->child("Edges")->value(0)->size(), 0u);
    // For an unknown name the numbers decide: 5000000000 doesn't fit in 32 bits, so both elements
    // become int64.
    EXPECT_EQ(geo->child("Mystery")->value(0)->type(), 'l');
    // One fraction makes the whole array double.
    EXPECT_EQ(geo->child("Other")->value(0)->type(), 'd');
    std::vector<int32_t> modes;
    // A plain list without `*n` is read through the converting call, which works whether the
    // record holds scalars or an array.
    EXPECT_TRUE(geo->child("BlendModes")->toInt32s(modes));
    EXPECT_EQ(modes, (std::vector<int32_t>{2, 4, 1}));

    const FbxDocRecord* curve = doc.root().find("Objects/AnimationCurve");
    EXPECT_EQ(curve->child("KeyTime")->value(0)->int64s(), (std::vector<int64_t>{0, 1924423250}));
    EXPECT_EQ(curve->child("KeyValueFloat")->value(0)->floats(), (std::vector<float>{0.25f, 1.0f}));
    const FbxDocValue* data = curve->child("KeyAttrDataFloat")->value(0);
    ASSERT_EQ(data->type(), 'f');
    // -1036970907 has the bits 0xC2311465, which as a float is about -44.2699. Converting the
    // number itself would give about -1.04e9.
    EXPECT_NEAR(data->floats()[0], -44.2699, 1e-4) << "integers are the float bit patterns";
}

// In a property record the type named in its second string decides how the numbers after it are
// stored, and for ids the record's place decides. The digits alone don't.
TEST(FbxDocumentText, PropertyValuesIdsAndScalars)
{
    std::string text = std::string(kTextHead) +
                       "Objects:  {\n"
                       "\tModel: 478973,\"Model::First\",\"\"{\n"  // no blanks at all
                       "\t\tProperties70:  {\n"
                       "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",-1,2,3.5\n"
                       "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n"
                       "\t\t\tP: \"Show\", \"bool\", \"\", \"\",1\n"
                       "\t\t\tP: \"Intensity\", \"float\", \"\", \"\",0.5\n"
                       "\t\t\tP: \"Name\", \"KString\", \"\", \"\", \"say &quot;hi&quot;\"\n"
                       "\t\t}\n"
                       "\t\tShading: T\n"
                       "\t\tCulling: \"CullingOff\"\n"
                       "\t}\n"
                       "}\n"
                       "Connections:  {\n\tC: \"OO\",478973,0\n}\n";
    FbxDocument doc;
    ASSERT_TRUE(readText(doc, text)) << doc.errorText();
    const FbxDocRecord* model = doc.root().find("Objects/Model");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->value(0)->type(), 'L');
    EXPECT_EQ(model->stringAt(1), "Model::First");
    std::vector<const FbxDocRecord*> props = model->child("Properties70")->childrenNamed("P");
    ASSERT_EQ(props.size(), 5u);
    // This number is written as -1, without a fraction, but its property type makes it a double.
    EXPECT_EQ(props[0]->value(4)->type(), 'D');
    EXPECT_EQ(props[0]->doubleAt(6), 3.5);
    // The next three checks show the same rule: a KTime is int64, a bool int32 and a float a
    // float.
    EXPECT_EQ(props[1]->value(4)->type(), 'L');
    EXPECT_EQ(props[2]->value(4)->type(), 'I');
    EXPECT_EQ(props[3]->value(4)->type(), 'F');
    // Quotes inside a string are written as &quot; and must be turned back.
    EXPECT_EQ(props[4]->stringAt(4), "say \"hi\"");
    EXPECT_EQ(model->child("Shading")->value(0)->type(), 'C');
    EXPECT_TRUE(model->child("Shading")->value(0)->toBool());
    const FbxDocRecord* c = doc.root().find("Connections/C");
    // Ids in connections are int64 even when small, so the root's 0 compares with object ids of
    // the same type.
    EXPECT_EQ(c->value(1)->type(), 'L');
    EXPECT_EQ(c->value(2)->type(), 'L');
}

// Files of version 6 write arrays as bare comma lists that may run over several lines. A comma at
// the end of a line or at the start of the next continues the list, and so does a name with
// nothing after its colon.
TEST(FbxDocumentText, SixStyleListsAndContinuations)
{
    std::string text =
        "; FBX 6.1.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\n"
        "Objects:  {\n"
        "\tModel: \"Model::Cube\", \"Mesh\" {\n"
        "\t\tVertices: -0.5,-0.5,0.5,\n"            // trailing comma continues
        "0.5,-0.5,0.5\n"
        "\t\tPolygonVertexIndex: 0,1\n"
        "\t\t,2,-4\n"                                // a line starting with ','
        "\t\tMaterials: 0\n"
        "\t}\n"
        "}\n"
        "Takes:  {\n"
        "\tCurrent: \"Take 001\"\n"
        "\tTake: \"Take 001\" {\n"
        "\t\tLocalTime: 0,46186158000\n"
        "\t\tChannel: \"X\" {\n"
        "\t\t\tKey: \n"                              // numbers on the next line
        "\t\t\t\t0,1.5,U,s,0,0,n,1924423250,2,L\n"
        "\t\t}\n"
        "\t}\n"
        "}\n";
    FbxDocument doc;
    ASSERT_TRUE(readText(doc, text)) << doc.errorText();
    EXPECT_EQ(doc.version(), 6100);
    const FbxDocRecord* model = doc.root().find("Objects/Model");
    EXPECT_EQ(model->child("Vertices")->value(0)->doubles(), (std::vector<double>{-0.5, -0.5, 0.5, 0.5, -0.5, 0.5}));
    EXPECT_EQ(model->child("PolygonVertexIndex")->value(0)->int32s(), (std::vector<int32_t>{0, 1, 2, -4}));
    // One number under a known array name is still an array, of one element.
    EXPECT_EQ(model->child("Materials")->value(0)->int32s(), (std::vector<int32_t>{0}));
    const FbxDocRecord* take = doc.root().find("Takes/Take");
    EXPECT_EQ(take->value(0)->toString(), "Take 001");
    // LocalTime is no array name, so its two numbers remain separate values.
    EXPECT_EQ(take->child("LocalTime")->value(1)->toInt64(), 46186158000LL);
    const FbxDocRecord* key = take->find("Channel/Key");
    ASSERT_NE(key, nullptr);
    // Numbers and bare letters mix in a key list, so it stays ten values. The letters become 'C'
    // values, which number reads return as character codes.
    ASSERT_EQ(key->valueCount(), 10u);
    EXPECT_EQ(key->value(1)->toDouble(), 1.5);
    EXPECT_EQ(key->value(2)->type(), 'C');
    EXPECT_EQ(key->value(2)->toInt64(), 'U');
    EXPECT_EQ(key->value(7)->toInt64(), 1924423250);
}

TEST(FbxDocumentText, EmbeddedContentIsDecoded)
{
    std::string text = std::string(kTextHead) +
                       "Objects:  {\n"
                       "\tVideo: 1, \"Video::a\", \"Clip\" {\n"
                       "\t\tContent: ,\n\t\t\"SGVsbG8s\",\n\t\t\"IHdvcmxkIQ==\"\n"  // "Hello, world!" split in two
                       "\t}\n"
                       "\tVideo: 2, \"Video::b\", \"Clip\" {\n"
                       "\t\tContent: \"SGk=\",\"IQ==\"\n"  // each piece padded on its own
                       "\t}\n"
                       "\tVideo: 3, \"Video::c\", \"Clip\" {\n"
                       "\t\tContent: \"not base64!\"\n"
                       "\t}\n"
                       "}\n";
    FbxDocument doc;
    ASSERT_TRUE(readText(doc, text)) << doc.errorText();
    std::vector<const FbxDocRecord*> videos = doc.root().child("Objects")->childrenNamed("Video");
    ASSERT_EQ(videos.size(), 3u);
    // The comma right after the name adds no empty value: the joined data is value 0.
    const FbxDocValue* c0 = videos[0]->child("Content")->value(0);
    EXPECT_EQ(c0->type(), 'R');
    EXPECT_EQ(c0->toString(), "Hello, world!");
    // Padding in the first piece doesn't end the data, so each piece is decoded by itself and the
    // results are joined.
    EXPECT_EQ(videos[1]->child("Content")->value(0)->toString(), "Hi!");
    // Text that isn't base64 stays an ordinary string instead of failing the file.
    EXPECT_EQ(videos[2]->child("Content")->value(0)->type(), 'S');
}

// Covers the ways C libraries print infinities and NaNs, the old 1.#INF style among them, plus
// numbers too large or too long for simple digit reading.
TEST(FbxDocumentText, InfinityAndNanSpellings)
{
    std::string text = std::string(kTextHead) +
                       "Objects:  {\n\tGeometry: 1, \"Geometry::\", \"Mesh\" {\n\t\tVertices: *12 {\n"
                       "\t\t\ta: inf,-Infinity,1.#INF,-1.#INF,+1.#IND1234,nan(ind),-nan,snan,2.#NAN0000,infty,1e999,"
                       "123456789012345678901234567890123456789012345678901234567890123456789\n"
                       "\t\t}\n\t}\n}\n";
    FbxDocument doc;
    ASSERT_TRUE(readText(doc, text)) << doc.errorText();
    const std::vector<double>& v = doc.root().find("Objects/Geometry/Vertices")->value(0)->doubles();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_TRUE(std::isinf(v[0]) && v[0] > 0);
    EXPECT_TRUE(std::isinf(v[1]) && v[1] < 0);
    EXPECT_TRUE(std::isinf(v[2]) && v[2] > 0);
    EXPECT_TRUE(std::isinf(v[3]) && v[3] < 0);
    // Indices 4 to 8 are the NaN spellings, with signs, digits or a suffix in brackets. Only their
    // being NaN is checked, not sign or payload.
    for (int i = 4; i < 9; ++i) EXPECT_TRUE(std::isnan(v[i])) << i;
    EXPECT_TRUE(std::isinf(v[9]));
    // 1e999 is a well-formed number beyond double range, so it becomes infinity rather than an
    // error.
    EXPECT_TRUE(std::isinf(v[10]));
    // A 69-digit integer overflows any integer type and has to be read as a double. The tolerance
    // is a relative error of about 1e-14.
    EXPECT_NEAR(v[11], 1.2345678901234568e68, 1e54);
}

TEST(FbxDocumentText, DamageIsRefusedWithALine)
{
    struct Case {
        const char* what;
        // Added after the valid header, so the version is accepted and the error comes from this
        // text alone.
        std::string body;
        const char* error;
    } cases[] = {
        {"odd infinity", "A: 1.#NOPE\n", "bad number '1.#NOPE' on line 5"},
        {"odd indefinite", "A: 1,2,1.#INDIE\n", "bad number"},
        {"broken number", "A: 1.5.5\n", "bad number"},
        {"unterminated string", "A: \"abc\n", "unterminated string"},
        {"missing brace", "A: {\n B: 1\n", "missing '}'"},
        {"extra brace", "A: 1\n}\n", "unbalanced '}'"},
        {"stray colon", "A: 1, :\n", "unexpected ':'"},
        {"bad array length", "A: *x {\n}\n", "bad array length"},
    };
    for (const Case& c : cases) {
        FbxDocument doc;
        EXPECT_FALSE(readText(doc, std::string(kTextHead) + c.body)) << c.what;
        EXPECT_EQ(doc.errorKind(), FbxDocument::eCorrupt) << c.what;
        EXPECT_NE(doc.errorText().find(c.error), std::string::npos) << c.what << ": " << doc.errorText();
    }
    FbxDocument doc;
    // Text without any sign of FBX only has to fail with a message; for empty input the kind is
    // fixed too.
    EXPECT_FALSE(readText(doc, "hello world\n"));
    EXPECT_FALSE(doc.errorText().empty());
    EXPECT_FALSE(readText(doc, ""));
    EXPECT_EQ(doc.errorKind(), FbxDocument::eNotFbx);

    std::string deep = kTextHead;
    // None of these braces is closed, so the depth limit must stop the read before the end of the
    // text brings up the missing braces.
    for (int i = 0; i < FbxDocument::kMaxDepth + 2; ++i) deep += "C: {\n";
    EXPECT_FALSE(readText(doc, deep));
    EXPECT_NE(doc.errorText().find("nested too deeply"), std::string::npos);
}

// The version may come from the first comment, from FBXVersion or from both. Either alone is
// enough, and a refused file still reports the version that decided it.
TEST(FbxDocumentText, VersionsAndEncryption)
{
    struct Case {
        std::string text;
        bool ok;
        int version;
        FbxDocument::ErrorKind kind;
    } cases[] = {
        {"; FBX 7.7.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7700\n}\n", true, 7700,
         FbxDocument::eNoError},
        {"FBXHeaderExtension: {\n FBXVersion: 7100\n}\n", true, 7100, FbxDocument::eNoError},
        {"; FBX 6.1.0 project file\nObjects: {\n}\n", true, 6100, FbxDocument::eNoError},
        {"; FBX 5.8.0 project file\nFBXHeaderExtension: {\n FBXVersion: 5800\n}\n", false, 5800,
         FbxDocument::eVersionTooOld},
        {"; FBX 7.5.0 project file\nFBXHeaderExtension: {\n FBXVersion: 5000\n}\n", false, 5000,
         FbxDocument::eVersionTooOld},
        // The comment names a newer version than the header: the file is
        // treated as that version.
        {"; FBX 8.0.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7500\n}\n", false, 8000,
         FbxDocument::eVersionTooNew},
        {"; FBX 7.5.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7500\n EncryptionType: 2\n}\n", false, 7500,
         FbxDocument::eEncrypted},
    };
    for (const Case& c : cases) {
        FbxDocument doc;
        EXPECT_EQ(readText(doc, c.text), c.ok) << c.text << doc.errorText();
        EXPECT_EQ(doc.version(), c.version) << c.text;
        // An error kind is compared only for the refused files.
        if (c.kind != FbxDocument::eNoError) {
            EXPECT_EQ(doc.errorKind(), c.kind) << c.text;
        }
    }
}

TEST(FbxDocumentText, HandWrittenSixFile)
{
    FbxDocument doc;
    ASSERT_TRUE(doc.readFile(fenwix_test::testdataPath("quirks_6100_ascii.fbx"))) << doc.errorText();
    EXPECT_EQ(doc.version(), 6100);
    EXPECT_FALSE(doc.isBinary());
    const FbxDocRecord* model = doc.root().find("Objects/Model");
    ASSERT_NE(model, nullptr);
    std::string name, cls;
    // The quotes were already decoded by the reader, so the split gets plain text and returns the
    // class and the name separately.
    FbxDocument::splitObjectName(model->stringAt(0), name, cls);
    EXPECT_EQ(name, "Box \"one\"");
    EXPECT_EQ(cls, "Model");
    const FbxDocRecord* t = model->find("Properties60/Property");
    // A property in a version 6 file has three strings before its numbers, so these start at index
    // 3. In Properties70 they start at 4.
    ASSERT_EQ(t->valueCount(), 6u);
    EXPECT_EQ(t->value(3)->type(), 'D') << "a Lcl Translation number is a double";
    EXPECT_EQ(t->doubleAt(4), 2.5);
    EXPECT_EQ(model->find("Properties60")->childrenNamed("Property")[1]->value(3)->type(), 'I');
    EXPECT_EQ(model->child("Vertices")->value(0)->doubles(), (std::vector<double>{-1, -1, 1, 1, -1, 1, -1, 1, 1}));
    // An `Edges` with nothing after it has no value at all, unlike `*0` in a version 7 file, which
    // gives one empty array. Callers have to allow for both.
    EXPECT_EQ(model->child("Edges")->valueCount(), 0u);
    EXPECT_EQ(model->child("GeometryVersion")->int32At(0), 124);
    EXPECT_EQ(model->find("LayerElementUV/UVIndex")->value(0)->int32s(), (std::vector<int32_t>{0, 1, 2}));
    // The embedded content comes back as raw bytes, here just the eight-byte PNG signature.
    const FbxDocValue* png = doc.root().find("Objects/Video/Content")->value(0);
    EXPECT_EQ(png->type(), 'R');
    EXPECT_EQ(png->toString(), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(doc.root().find("Connections/Connect")->stringAt(1), "Model::Box \"one\"");
    // The path goes down through three nested channels; at each step find takes the first child of
    // that name.
    const FbxDocRecord* key = doc.root().find("Takes/Take/Model/Channel/Channel/Channel/Key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->valueCount(), 6u);
    EXPECT_EQ(key->value(3)->toInt64(), 46186158000LL);
    EXPECT_EQ(key->value(5)->toInt64(), 'L');
}

// Every truncation of a text file, and every byte replaced by a character
// that matters to the grammar, loads or fails with a text.
TEST(FbxDocumentText, TruncatedAndMutatedTextNeverCrashes)
{
    // Binary mode keeps the line ends as they are, so the mutations work on the file's true bytes.
    std::ifstream in(fenwix_test::testdataPath("quirks_6100_ascii.fbx"), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string good = buffer.str();
    // A missing file would give an empty string, and the loops below would then pass without
    // testing anything.
    ASSERT_GT(good.size(), 500u);
    for (size_t n = 0; n < good.size(); ++n) {
        FbxDocument doc;
        if (!readText(doc, good.substr(0, n))) {
            EXPECT_FALSE(doc.errorText().empty()) << n;
        }
    }
    for (size_t i = 0; i < good.size(); ++i) {
        // The length of 10 is needed because the set contains a NUL. Replacing a byte by one of
        // these can open or close a string, a block, a comment or a list anywhere.
        for (char c : std::string("{}\",:*;\n\0#", 10)) {
            std::string bad = good;
            bad[i] = c;
            FbxDocument doc;
            if (!readText(doc, bad)) {
                EXPECT_FALSE(doc.errorText().empty()) << i;
            }
        }
    }
}

TEST(FbxDocumentText, UnreadableFiles)
{
    FbxDocument doc;
    EXPECT_FALSE(doc.readFile(fenwix_test::testdataPath("no_such_file.fbx")));
    EXPECT_EQ(doc.errorKind(), FbxDocument::eOpenFailed);
    // The error names the file, so a user can tell which path failed.
    EXPECT_NE(doc.errorText().find("no_such_file.fbx"), std::string::npos);
    EXPECT_FALSE(doc.readFile(fenwix_test::testdataPath("")));
    EXPECT_EQ(doc.errorKind(), FbxDocument::eOpenFailed);
    // A failed read leaves nothing of an earlier one.
    ASSERT_TRUE(doc.readFile(fenwix_test::testdataPath("quirks_6100_ascii.fbx")));
    // Empty input fails as well, and it has to clear the tree and the version that the good read
    // just before it left.
    EXPECT_FALSE(doc.readMemory("", 0));
    EXPECT_TRUE(doc.root().children().empty());
    EXPECT_EQ(doc.version(), 0);
}

// ------------------------------------------------------- values and records

TEST(FbxDocumentValues, ConversionsSaturateAndKeepTypes)
{
    // Numbers beyond the target range stop at its limits, NaN becomes 0, and fractions are cut
    // toward zero, so -2.9 gives -2. A plain C++ cast would be undefined for the first two.
    EXPECT_EQ(FbxDocValue::fromDouble(1e30).toInt32(), INT32_MAX);
    EXPECT_EQ(FbxDocValue::fromDouble(-1e30).toInt64(), INT64_MIN);
    EXPECT_EQ(FbxDocValue::fromDouble(NAN).toInt64(), 0);
    EXPECT_EQ(FbxDocValue::fromDouble(-2.9).toInt32(), -2);
    EXPECT_EQ(FbxDocValue::fromInt64(5000000000LL).toInt32(), INT32_MAX);
    // The letters F and N mean false although their character codes aren't zero.
    EXPECT_FALSE(FbxDocValue::fromChar('F').toBool());
    EXPECT_FALSE(FbxDocValue::fromChar('N').toBool());
    EXPECT_TRUE(FbxDocValue::fromChar('Y').toBool());
    EXPECT_FALSE(FbxDocValue::fromString("1").isNumber());
    // Strings aren't parsed as numbers and numbers aren't printed as strings. The wrong kind gives
    // 0 or an empty string.
    EXPECT_EQ(FbxDocValue::fromString("1").toDouble(), 0.0);
    EXPECT_EQ(FbxDocValue::fromInt32(3).toString(), "");

    std::vector<int32_t> ints;
    // The saturating rules hold for each element: 1.9 gives 1 and -1e20 gives INT32_MIN.
    EXPECT_TRUE(FbxDocValue::fromDoubles({1.9, -1e20}).toInt32s(ints));
    EXPECT_EQ(ints, (std::vector<int32_t>{1, INT32_MIN}));
    std::vector<double> reals;
    EXPECT_TRUE(FbxDocValue::fromInt64s({1, -2}).toDoubles(reals));
    EXPECT_EQ(reals, (std::vector<double>{1, -2}));
    // A scalar fills the list with one element and replaces what an earlier call left there.
    EXPECT_TRUE(FbxDocValue::fromFloat(0.5f).toDoubles(reals));
    EXPECT_EQ(reals, (std::vector<double>{0.5}));
    EXPECT_FALSE(FbxDocValue::fromRaw("x").toDoubles(reals));
    // A failed conversion empties the output, so old numbers can't pass for a result.
    EXPECT_TRUE(reals.empty());
    EXPECT_TRUE(FbxDocValue::fromInt32s({7}).int64s().empty()) << "typed access only matches its own type";
}

TEST(FbxDocumentValues, CopiesAndMovesOwnTheirData)
{
    FbxDocValue text = FbxDocValue::fromString("Lcl Translation");
    FbxDocValue array = FbxDocValue::fromDoubles({1, 2, 3});
    FbxDocValue textCopy = text;
    FbxDocValue arrayCopy = array;
    // setDoubles gives write access to this value's own array, so the copy made above must not see
    // the change.
    array.setDoubles().assign({9});  // changing the original leaves the copy
    EXPECT_EQ(arrayCopy.doubles(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(array.doubles(), (std::vector<double>{9}));
    text = FbxDocValue::fromInt32(4);  // the shared string lives on in the copy
    EXPECT_EQ(textCopy.toString(), "Lcl Translation");
    FbxDocValue moved = std::move(textCopy);
    EXPECT_EQ(moved.toString(), "Lcl Translation");
    EXPECT_EQ(textCopy.type(), 'I');  // NOLINT: a moved-from value is an 'I' zero
    moved = moved;  // NOLINT: self-assignment keeps the value
    EXPECT_EQ(moved.toString(), "Lcl Translation");
    std::vector<FbxDocValue> many(100, moved);
    // Growing past the capacity moves the hundred strings and adds 900 copies of the array value,
    // so copies and moves of both kinds run in one step.
    many.resize(1000, arrayCopy);
    EXPECT_EQ(many[999].doubles().size(), 3u);

    // Values keep their strings after their document is gone.
    FbxDocValue kept;
    {
        FbxDocument doc;
        // The same text twice, which lets the reader share one string between two values.
        std::string file = std::string(kTextHead) + "A: \"shared\", \"shared\", \"\"\n";
        ASSERT_TRUE(doc.readMemory(file.data(), file.size()));
        // Copies one value out before the document is destroyed at the end of this block.
        kept = *doc.root().child("A")->value(1);
        EXPECT_EQ(doc.root().child("A")->stringAt(0), "shared");
    }
    EXPECT_EQ(kept.toString(), "shared");
}

TEST(FbxDocumentValues, RecordsFindAndConvert)
{
    FbxDocument doc;
    doc.reset(7500, true);
    // This reference stays valid because nothing more is added to the root after it.
    FbxDocRecord& objects = doc.root().addChild("Objects");
    objects.addChild("Model");
    objects.addChild("Model").addValue(FbxDocValue::fromInt64(2));
    objects.addChild("List");
    // References after the last addChild: adding moves the children.
    FbxDocRecord& a = objects.children()[0];
    a.addValue(FbxDocValue::fromInt64(1));
    a.addValue(FbxDocValue::fromString("Model::a"));
    FbxDocRecord& list = objects.children()[2];
    for (int i = 0; i < 3; ++i) list.addValue(FbxDocValue::fromInt32(i));
    // Two children are called Model; find and child take the first.
    EXPECT_EQ(doc.root().find("Objects/Model")->int64At(0), 1);
    EXPECT_EQ(doc.root().find("Objects/Missing"), nullptr);
    // A path that fails at its last step gives null, also when the steps before it exist.
    EXPECT_EQ(doc.root().find("Objects/Model/Deeper"), nullptr);
    EXPECT_EQ(objects.childrenNamed("Model").size(), 2u);
    EXPECT_EQ(objects.countNamed("Model"), 2u);
    // Names are whole: a prefix or a longer name is another name; empty
    // steps of a path are passed over.
    EXPECT_EQ(objects.child("Mode"), nullptr);
    EXPECT_EQ(objects.child("ModelX"), nullptr);
    EXPECT_EQ(objects.child(""), nullptr);
    EXPECT_EQ(objects.countNamed("Models"), 0u);
    EXPECT_EQ(doc.root().find("/Objects//Model/")->int64At(0), 1);
    // An empty path has no steps, so it gives the record it started from.
    EXPECT_EQ(doc.root().find(""), &doc.root());
    // An index past the values gives the caller's fallback. The checks below show that a value of
    // the wrong kind does too.
    EXPECT_EQ(a.int64At(5, -7), -7);
    EXPECT_EQ(a.doubleAt(1, 2.5), 2.5) << "a string is no number";
    EXPECT_EQ(a.stringAt(0, "none"), "none");
    std::vector<double> d;
    // Three scalar values are gathered into one list, as if they were an array.
    EXPECT_TRUE(list.toDoubles(d));
    EXPECT_EQ(d, (std::vector<double>{0, 1, 2}));
    // One of the values is a string, so the whole conversion fails rather than skipping it.
    EXPECT_FALSE(a.toDoubles(d));
}

TEST(FbxDocumentValues, ObjectNamesAndBase64)
{
    // Binary files write "name NUL 1 class", text files "class::name". Only the pair NUL, 1
    // separates: in "A NUL B::C" the lone NUL stays in the class, and in "A NUL NUL 1 B" the first
    // NUL stays in the name. Of several "::" the first one counts, and without a separator
    // everything is the name.
    struct Case {
        std::string raw, name, cls;
    } cases[] = {
        {std::string("Cube\0\1Model", 11), "Cube", "Model"},
        {"Model::Cube", "Cube", "Model"},
        {"Model::Cube::Model", "Cube::Model", "Model"},
        {"Geometry::", "", "Geometry"},
        {"plain", "plain", ""},
        {std::string("\0\1NodeAttribute", 15), "", "NodeAttribute"},
        {std::string("Cube\0\1", 6), "Cube", ""},
        {std::string("A\0B::C", 6), "C", std::string("A\0B", 3)},
        {std::string("A\0\0\1B", 5), std::string("A\0", 2), "B"},
        {std::string("Cube\0", 5), std::string("Cube\0", 5), ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string name, cls;
        FbxDocument::splitObjectName(c.raw, name, cls);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(cls, c.cls);
        // Outputs that held a longer earlier name, and an output that is
        // the input itself.
        std::string longName(40, 'n'), longClass(40, 'c');
        FbxDocument::splitObjectName(c.raw, longName, longClass);
        EXPECT_EQ(longName, c.name);
        EXPECT_EQ(longClass, c.cls);
        std::string same = c.raw, other;
        // Writing the name into the input would destroy the class before it is read, unless the
        // function allows for it. The second call below does the same with the class.
        FbxDocument::splitObjectName(same, same, other);
        EXPECT_EQ(same, c.name);
        EXPECT_EQ(other, c.cls);
        // The call above overwrote the input, so it is set again.
        same = c.raw;
        FbxDocument::splitObjectName(same, other, same);
        EXPECT_EQ(other, c.name);
        EXPECT_EQ(same, c.cls);
    }
    std::string out;
    EXPECT_TRUE(FbxDocument::decodeBase64("SGVsbG8=", out));
    EXPECT_EQ(out, "Hello");
    // Empty input is valid and yields empty output; it must also clear the earlier result.
    EXPECT_TRUE(FbxDocument::decodeBase64("", out));
    EXPECT_EQ(out, "");
    // Three ways to be invalid: a length that isn't a multiple of four, padding in the middle, and
    // a character outside the alphabet.
    EXPECT_FALSE(FbxDocument::decodeBase64("Yes", out));
    EXPECT_FALSE(FbxDocument::decodeBase64("SGVs=bG8", out));
    EXPECT_FALSE(FbxDocument::decodeBase64("SG!s", out));
}

// ------------------------------------------------------------ real samples

std::vector<std::string> fbxFilesIn(const std::string& dir) { return FbxTestFilesIn(dir); }

TEST(FbxDocumentSamples, EverySupportedSampleParses)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/README.md");
    std::string dir = fenwix_test::sharedPath("fbx-samples");
    // The files made to be refused, and why.
    const std::vector<std::pair<std::string, FbxDocument::ErrorKind>> refused = {
        {"max2009_cube_texture_5800_ascii.fbx", FbxDocument::eVersionTooOld},
        {"max2009_cube_texture_5800_binary.fbx", FbxDocument::eVersionTooOld},
        {"max6_teapot_3000_binary.fbx", FbxDocument::eVersionTooOld},
        {"max7_cube_normals_5000_binary.fbx", FbxDocument::eVersionTooOld},
        {"max7_skin_5000_binary.fbx", FbxDocument::eVersionTooOld},
        {"synthetic_legacy_nonzero_material_5800_ascii.fbx", FbxDocument::eVersionTooOld},
        {"synthetic_unsupported_cube_fail_2000_binary.fbx", FbxDocument::eVersionTooOld},
        {"synthetic_unsupported_cube_fail_8000_ascii.fbx", FbxDocument::eVersionTooNew},
        {"synthetic_bad_inf_nan_fail_7500_ascii.fbx", FbxDocument::eCorrupt},
        {"synthetic_bad_inf_nan_fail_7700_ascii.fbx", FbxDocument::eCorrupt},
    };
    std::vector<std::string> files = fbxFilesIn(dir);
    // A folder that is only partly there would make the loop nearly empty, so a minimum is
    // required.
    EXPECT_GT(files.size(), 300u);
    size_t loaded = 0;
    for (const std::string& name : files) {
        FbxDocument doc;
        bool ok = doc.readFile(dir + "/" + name);
        auto it = std::find_if(refused.begin(), refused.end(), [&](const auto& r) { return r.first == name; });
        if (it != refused.end()) {
            EXPECT_FALSE(ok) << name;
            // A refused sample must fail for the listed reason; failing in some other way doesn't
            // count.
            EXPECT_EQ(doc.errorKind(), it->second) << name << ": " << doc.errorText();
            continue;
        }
        EXPECT_TRUE(ok) << name << ": " << doc.errorText();
        if (!ok) continue;
        ++loaded;
        EXPECT_GE(doc.version(), 6100) << name;
        EXPECT_LE(doc.version(), 7700) << name;
        // The sample names end in their encoding, which gives an independent answer to compare
        // with.
        EXPECT_EQ(doc.isBinary(), name.find("_binary.fbx") != std::string::npos) << name;
        EXPECT_TRUE(doc.root().child("Objects") != nullptr) << name;
    }
    // Also fails when a file named in `refused` is absent, because the right side would then be
    // too small.
    EXPECT_EQ(loaded, files.size() - refused.size());
}

TEST(FbxDocumentSamples, BrokenFilesFailCleanly)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/broken");
    std::string dir = fenwix_test::sharedPath("fbx-samples/broken");
    std::vector<std::string> files = fbxFilesIn(dir);
    // The exact number, so that the minimum of refused files below keeps its meaning.
    EXPECT_EQ(files.size(), 120u);
    size_t refusedCount = 0;
    for (const std::string& name : files) {
        FbxDocument doc;
        if (doc.readFile(dir + "/" + name)) continue;  // damage only in the content
        ++refusedCount;
        EXPECT_FALSE(doc.errorText().empty()) << name;
        EXPECT_TRUE(doc.root().children().empty()) << name;
    }
    // At most six of the 120 may load. A drop below 114 means the reader began to accept damage it
    // used to refuse.
    EXPECT_GE(refusedCount, 114u);
}

TEST(FbxDocumentSamples, AssimpFilesParse)
{
    std::string dir = "/usr/share/assimp/models/FBX";
    // These models come from a system package, so the test is skipped where they aren't installed.
    if (!fenwix_test::pathExists(dir)) GTEST_SKIP() << "assimp-testmodels not installed";
    std::vector<std::string> files = fbxFilesIn(dir);
    // The subfolder is put before each name, so that the loop can join every entry to the same
    // base path.
    for (const std::string& sub : fbxFilesIn(dir + "/embedded_ascii")) files.push_back("embedded_ascii/" + sub);
    EXPECT_GT(files.size(), 10u);
    for (const std::string& name : files) {
        FbxDocument doc;
        bool ok = doc.readFile(dir + "/" + name);
        if (name == "transparentTest.fbx") {
            EXPECT_FALSE(ok) << "a damaged file";
            EXPECT_EQ(doc.errorKind(), FbxDocument::eCorrupt);
        } else {
            EXPECT_TRUE(ok) << name << ": " << doc.errorText();
        }
    }
    FbxDocument doc;
    ASSERT_TRUE(doc.readFile(dir + "/embedded_ascii/box_embedded_texture_fragmented.fbx"));
    const FbxDocRecord* video = doc.root().find("Objects/Video");
    ASSERT_NE(video, nullptr);
    // The image is split over many pieces in this file, so a correct start shows that value 0 is
    // the decoded data and not a leading piece of text.
    const FbxDocValue* content = video->child("Content")->value(0);
    EXPECT_EQ(content->type(), 'R');
    EXPECT_EQ(content->toString().compare(0, 8, "\x89PNG\r\n\x1A\n"), 0) << "the joined base64 is a PNG";
}

// The first record under `path` whose first value is `key` (a property
// name, say).
const FbxDocRecord* recordWithKey(const FbxDocRecord& root, const char* path, const char* name, const char* key)
{
    const FbxDocRecord* parent = root.find(path);
    // A missing parent gives the same null as a missing key, so callers need just one check.
    if (!parent) return nullptr;
    for (const FbxDocRecord* r : parent->childrenNamed(name))
        if (r->stringAt(0) == key) return r;
    return nullptr;
}

// Values read by hand from the files; the binary and ASCII copies of each
// scene give the same records.
TEST(FbxDocumentSamples, AsciiAndBinaryCopiesAgree)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_pivots_7500_ascii.fbx");
    for (const char* version : {"6100", "7500"}) {
        FbxDocument text, binary;
        std::string base = fenwix_test::sharedPath(std::string("fbx-samples/maya_pivots_") + version);
        ASSERT_TRUE(text.readFile(base + "_ascii.fbx")) << text.errorText();
        ASSERT_TRUE(binary.readFile(base + "_binary.fbx")) << binary.errorText();
        // Version 6 keeps the mesh data inside the Model record; version 7 has a Geometry record
        // of its own.
        const char* geometry = version[0] == '6' ? "Objects/Model" : "Objects/Geometry";
        for (const FbxDocument* doc : {&text, &binary}) {
            const FbxDocRecord* g = doc->root().find(geometry);
            ASSERT_NE(g, nullptr);
            const FbxDocValue* v = g->child("Vertices")->value(0);
            // Text has no type codes, so this checks that both files of a version give a double
            // array. Its 24 numbers are the x, y, z of a cube's eight corners.
            ASSERT_EQ(v->type(), 'd') << version;
            ASSERT_EQ(v->size(), 24u);
            EXPECT_EQ(v->doubles()[0], -0.5);
            EXPECT_EQ(v->doubles()[2], 0.5);
            const FbxDocValue* idx = g->child("PolygonVertexIndex")->value(0);
            ASSERT_EQ(idx->type(), 'i');
            // Six faces of four corners. The last corner of each is stored as its bitwise
            // complement: 0, 1, 3, -3 is the face 0, 1, 3, 2.
            EXPECT_EQ(idx->int32s(), (std::vector<int32_t>{0, 1, 3, -3, 2, 3, 5, -5, 4, 5, 7, -7, 6, 7, 1, -1, 1, 7,
                                                          5, -4, 6, 0, 2, -5}));
        }
    }
    // "RotationPivot" 1,2,3 and "Lcl Scaling" 0.3,0.4,0.5 on the second
    // model of the 7500 scene, as doubles in both encodings.
    FbxDocument text, binary;
    ASSERT_TRUE(text.readFile(fenwix_test::sharedPath("fbx-samples/maya_pivots_7500_ascii.fbx")));
    ASSERT_TRUE(binary.readFile(fenwix_test::sharedPath("fbx-samples/maya_pivots_7500_binary.fbx")));
    for (const FbxDocument* doc : {&text, &binary}) {
        std::vector<const FbxDocRecord*> models = doc->root().child("Objects")->childrenNamed("Model");
        bool found = false;
        for (const FbxDocRecord* m : models) {
            const FbxDocRecord* pivot = recordWithKey(*m, "Properties70", "P", "RotationPivot");
            // Not every model needs a pivot. `found` makes sure that at least one had it, or the
            // checks below might never run.
            if (!pivot) continue;
            found = true;
            // Four strings describe the property, and its three numbers follow at indices 4 to 6.
            ASSERT_EQ(pivot->valueCount(), 7u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(pivot->value(4 + i)->type(), 'D');
                EXPECT_EQ(pivot->doubleAt(4 + i), 1.0 + i);
            }
            const FbxDocRecord* scale = recordWithKey(*m, "Properties70", "P", "Lcl Scaling");
            ASSERT_NE(scale, nullptr);
            // Exact equality holds because the decimal text is read to the same double that the
            // compiler makes of 0.3.
            EXPECT_EQ(scale->doubleAt(4), 0.3);
            EXPECT_EQ(scale->doubleAt(6), 0.5);
            const FbxDocRecord* inherit = recordWithKey(*m, "Properties70", "P", "InheritType");
            ASSERT_NE(inherit, nullptr);
            EXPECT_EQ(inherit->value(4)->type(), 'I');
            EXPECT_EQ(inherit->int32At(4), 1);
        }
        EXPECT_TRUE(found);
    }
}

TEST(FbxDocumentSamples, CurveArraysAgreeAcrossEncodings)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_anim_interpolation_7700_ascii.fbx");
    FbxDocument text, binary;
    ASSERT_TRUE(text.readFile(fenwix_test::sharedPath("fbx-samples/maya_anim_interpolation_7700_ascii.fbx")));
    ASSERT_TRUE(binary.readFile(fenwix_test::sharedPath("fbx-samples/maya_anim_interpolation_7700_binary.fbx")));
    std::vector<const FbxDocRecord*> a = text.root().child("Objects")->childrenNamed("AnimationCurve");
    std::vector<const FbxDocRecord*> b = binary.root().child("Objects")->childrenNamed("AnimationCurve");
    ASSERT_FALSE(a.empty());
    // Curves are paired by their order in the two files, so the counts must be equal before any
    // are compared.
    ASSERT_EQ(a.size(), b.size());
    // The first curve's keys, by hand from the ASCII file.
    const FbxDocValue* times = a[0]->child("KeyTime")->value(0);
    ASSERT_EQ(times->type(), 'l');
    ASSERT_EQ(times->size(), 10u);
    // Eight frames at 24 per second: 8 * 1924423250 = 15395386000 ticks.
    EXPECT_EQ(times->int64s()[1], 15395386000LL);
    EXPECT_NEAR(a[0]->child("KeyAttrDataFloat")->value(0)->floats()[0], -44.2699f, 1e-4);
    for (size_t i = 0; i < a.size(); ++i) {
        for (const char* name : {"KeyTime", "KeyValueFloat", "KeyAttrFlags", "KeyAttrDataFloat", "KeyAttrRefCount"}) {
            const FbxDocValue* va = a[i]->child(name)->value(0);
            const FbxDocValue* vb = b[i]->child(name)->value(0);
            ASSERT_EQ(va->type(), vb->type()) << name;
            // Typed access returns an empty list for any other type. Of the int64, int32 and float
            // comparisons only the one that matches the array's type has data, and the type check
            // above rules out that all are empty because the types differ.
            EXPECT_EQ(va->int64s(), vb->int64s()) << name;
            EXPECT_EQ(va->int32s(), vb->int32s()) << name;
            // Bit for bit: the ASCII integers are the binary floats' bits.
            ASSERT_EQ(va->floats().size(), vb->floats().size()) << name;
            // An empty vector may give a null pointer, which memcmp must not get, even for zero
            // bytes.
            if (!va->floats().empty()) {
                EXPECT_EQ(std::memcmp(va->floats().data(), vb->floats().data(), va->floats().size() * 4), 0) << name;
            }
        }
    }
}

} // namespace
