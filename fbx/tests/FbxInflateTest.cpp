// Tests of the record readers' parallel work: the compressed arrays of a
// binary file and the big arrays of a text file read on the thread pool give
// the very tree, the very error text and the very decoded size that reading
// them one after another in file order gives (FBX_THREADS=1), for good
// files and for files damaged in one or several places.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxInflateDetail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets FBX_THREADS for its lifetime.
class ThreadsSetting {
public:
    explicit ThreadsSetting(const char* value)
    {
        const char* old = std::getenv("FBX_THREADS");
        hadThreads = old != nullptr;
        if (old) oldThreads = old;
        if (value) setenv("FBX_THREADS", value, 1);
        else unsetenv("FBX_THREADS");
    }
    ~ThreadsSetting()
    {
        if (hadThreads) setenv("FBX_THREADS", oldThreads.c_str(), 1);
        else unsetenv("FBX_THREADS");
    }

private:
    bool hadThreads = false;
    std::string oldThreads;
};

bool parallelPossible()
{
    return std::thread::hardware_concurrency() > 1;
}

// A document with `arrays` records "Array<k>" under Objects, each holding
// one array of about 128 KB of every element type in turn, so that the
// whole passes the size from which the arrays are read in parallel.
FbxDocument makeDocument(int arrays, bool binary)
{
    FbxDocument doc;
    doc.reset(7500, binary);
    FbxDocRecord& header = doc.root().addChild("FBXHeaderExtension");
    header.addChild("FBXVersion").addValue(FbxDocValue::fromInt32(7500));
    FbxDocRecord& objects = doc.root().addChild("Objects");
    const size_t n = 16384;
    for (int k = 0; k < arrays; ++k) {
        FbxDocRecord& rec = objects.addChild("Array" + std::to_string(k));
        switch (k % 6) {
        case 0: {
            std::vector<double> v(n);
            for (size_t i = 0; i < n; ++i) v[i] = std::sin(double(i) * 0.37 + k) * 1e3;
            rec.addValue(FbxDocValue::fromDoubles(std::move(v)));
            break;
        }
        case 1: {
            std::vector<int32_t> v(n * 2);
            for (size_t i = 0; i < v.size(); ++i) v[i] = int32_t(i * 2654435761u) >> (k % 7);
            rec.addValue(FbxDocValue::fromInt32s(std::move(v)));
            break;
        }
        case 2: {
            std::vector<int64_t> v(n);
            for (size_t i = 0; i < n; ++i) v[i] = int64_t(i) * 1924423250 + k;
            rec.addValue(FbxDocValue::fromInt64s(std::move(v)));
            break;
        }
        case 3: {
            std::vector<float> v(n * 2);
            for (size_t i = 0; i < v.size(); ++i) v[i] = float(std::cos(double(i) * 0.01 * (k + 1)));
            rec.addValue(FbxDocValue::fromFloats(std::move(v)));
            break;
        }
        case 4: {
            std::vector<uint8_t> v(n * 8);
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 7 + size_t(k)) % 2);
            rec.addValue(FbxDocValue::fromBools(std::move(v)));
            break;
        }
        default: {
            std::vector<uint8_t> v(n * 8);
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * i + size_t(k)) & 0xFF);
            rec.addValue(FbxDocValue::fromBytes(std::move(v)));
            break;
        }
        }
    }
    return doc;
}

// Two trees are equal when every name, type and byte of every value is.
void expectSameTree(const FbxDocRecord& a, const FbxDocRecord& b, const std::string& where)
{
    ASSERT_EQ(a.name(), b.name()) << where;
    ASSERT_EQ(a.values().size(), b.values().size()) << where << "/" << a.name();
    for (size_t i = 0; i < a.values().size(); ++i) {
        const FbxDocValue& x = a.values()[i];
        const FbxDocValue& y = b.values()[i];
        ASSERT_EQ(x.type(), y.type()) << where << "/" << a.name() << " value " << i;
        EXPECT_EQ(x.toString(), y.toString());
        EXPECT_EQ(x.bytes(), y.bytes());
        EXPECT_EQ(x.int32s(), y.int32s());
        EXPECT_EQ(x.int64s(), y.int64s());
        ASSERT_EQ(x.floats().size(), y.floats().size());
        if (!x.floats().empty()) {
            EXPECT_EQ(std::memcmp(x.floats().data(), y.floats().data(), x.floats().size() * 4), 0);
        }
        ASSERT_EQ(x.doubles().size(), y.doubles().size());
        if (!x.doubles().empty()) {
            EXPECT_EQ(std::memcmp(x.doubles().data(), y.doubles().data(), x.doubles().size() * 8), 0);
        }
        double dx = x.toDouble(), dy = y.toDouble();
        EXPECT_EQ(std::memcmp(&dx, &dy, 8), 0);
    }
    ASSERT_EQ(a.children().size(), b.children().size()) << where << "/" << a.name();
    for (size_t i = 0; i < a.children().size(); ++i) expectSameTree(a.children()[i], b.children()[i], where + "/" + a.name());
}

struct ReadResult {
    bool ok = false;
    FbxDocument doc;
    std::string error;
    FbxDocument::ErrorKind kind = FbxDocument::eNoError;
    uint64_t decoded = 0;
};

void readWith(const char* threads, const std::string& bytes, ReadResult& r)
{
    ThreadsSetting setting(threads);
    r.ok = r.doc.readMemory(bytes.data(), bytes.size());
    r.error = r.doc.errorText();
    r.kind = r.doc.errorKind();
    r.decoded = r.doc.decodedArrayBytes();
}

// Reads `bytes` on the thread pool and in order; both must agree in every
// respect. Returns the error text.
std::string readBothWays(const std::string& bytes)
{
    ReadResult parallel, ordered;
    readWith(nullptr, bytes, parallel);
    readWith("1", bytes, ordered);
    EXPECT_EQ(parallel.ok, ordered.ok);
    EXPECT_EQ(parallel.error, ordered.error);
    EXPECT_EQ(parallel.kind, ordered.kind);
    EXPECT_EQ(parallel.decoded, ordered.decoded);
    expectSameTree(parallel.doc.root(), ordered.doc.root(), "");
    return parallel.error;
}

// The offset of the array header (just past its type code) of record `name`
// in a binary file.
size_t arrayOffset(const std::string& bytes, const std::string& name)
{
    size_t at = bytes.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    return at + name.size() + 1;
}

uint32_t word(const std::string& bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

std::string inflateError(size_t at)
{
    return "corrupt binary FBX file: compressed array does not inflate to its count at offset " + std::to_string(at);
}

} // namespace

TEST(FbxInflate, ParallelArraysEqualTheOrderedRead)
{
    FbxDocument built = makeDocument(48, true);
    std::string bytes;
    ASSERT_TRUE(FbxWriteDocumentBinary(built, 7500, bytes));
    EXPECT_EQ(readBothWays(bytes), "");

    ReadResult r;
    readWith(nullptr, bytes, r);
    ASSERT_TRUE(r.ok) << r.error;
    expectSameTree(r.doc.root().children()[1], built.root().children()[1], "");
    uint64_t expected = 0;
    for (const FbxDocRecord& rec : built.root().children()[1].children()) {
        const FbxDocValue& v = rec.values()[0];
        expected += v.size() * (v.type() == 'd' || v.type() == 'l' ? 8 : v.type() == 'i' || v.type() == 'f' ? 4 : 1);
    }
    EXPECT_EQ(r.decoded, expected);

    // The 32-bit record headers of 7400 take the same road.
    ASSERT_TRUE(FbxWriteDocumentBinary(built, 7400, bytes));
    EXPECT_EQ(readBothWays(bytes), "");
}

TEST(FbxInflate, TheFirstDamagedArrayInFileOrderIsReported)
{
    FbxDocument built = makeDocument(48, true);
    std::string good;
    ASSERT_TRUE(FbxWriteDocumentBinary(built, 7500, good));
    // Damage: a wrong checksum (last byte of the stream), a stream cut short
    // (a count larger than it holds), a damaged stream body, a count smaller
    // than the stream gives.
    struct Damage {
        int array;
        int kind;
    };
    const std::vector<std::vector<Damage>> cases = {
        {{40, 0}},
        {{3, 1}},
        {{30, 2}, {7, 0}},      // the earlier array in file order counts
        {{12, 3}, {45, 1}, {46, 2}},
        {{0, 0}},
    };
    for (const std::vector<Damage>& damages : cases) {
        std::string bytes = good;
        size_t first = std::string::npos;
        for (const Damage& d : damages) {
            size_t at = arrayOffset(bytes, "Array" + std::to_string(d.array));
            uint32_t count = word(bytes, at), stored = word(bytes, at + 8);
            ASSERT_EQ(word(bytes, at + 4), 1u) << "compressed";
            size_t data = at + 12;
            switch (d.kind) {
            case 0: bytes[data + stored - 1] ^= 0x5A; break;
            case 1: count += 1; std::memcpy(&bytes[at], &count, 4); break;
            case 2: for (size_t i = 8; i < 24; ++i) bytes[data + stored / 2 + i] ^= char(0xA5); break;
            default: count -= 1; std::memcpy(&bytes[at], &count, 4); break;
            }
            first = std::min(first, at);
        }
        SCOPED_TRACE("first damage at " + std::to_string(first));
        EXPECT_EQ(readBothWays(bytes), inflateError(first));
    }
}

TEST(FbxInflate, ADamagedArrayOutranksLaterDamage)
{
    FbxDocument built = makeDocument(36, true);
    std::string bytes;
    ASSERT_TRUE(FbxWriteDocumentBinary(built, 7500, bytes));
    size_t at = arrayOffset(bytes, "Array20");
    bytes[at + 12 + word(bytes, at + 8) - 1] ^= 0x01;
    // The structure after it is damaged too: an unknown type code in a
    // later array.
    size_t later = arrayOffset(bytes, "Array30");
    bytes[later - 1] = 'q';
    EXPECT_EQ(readBothWays(bytes), inflateError(at));
    // Without the damaged array, the later damage is what is reported.
    std::string structural = bytes;
    structural[at + 12 + word(structural, at + 8) - 1] ^= 0x01;
    std::string error = readBothWays(structural);
    EXPECT_NE(error.find("unknown property type code"), std::string::npos) << error;
}

TEST(FbxInflate, OverBudgetAfterADamagedArrayIsTheArraysError)
{
    FbxDocument built = makeDocument(40, true);
    std::string bytes;
    ASSERT_TRUE(FbxWriteDocumentBinary(built, 7500, bytes));
    size_t at = arrayOffset(bytes, "Array2");
    bytes[at + 12 + word(bytes, at + 8) - 1] ^= 0x01;
    // A cap that the arrays pass well after the damaged one.
    for (const char* threads : {static_cast<const char*>(nullptr), "1"}) {
        ThreadsSetting setting(threads);
        FbxDocument doc;
        doc.setDecodeCap(uint64_t(3) << 20);
        EXPECT_FALSE(doc.readMemory(bytes.data(), bytes.size()));
        EXPECT_EQ(doc.errorKind(), FbxDocument::eCorrupt);
        EXPECT_EQ(doc.errorText(), inflateError(at));
    }
}

// A file large enough to be read into its own mapping, whose pages are
// given back as its arrays are inflated: the tree and errors are those of
// the same bytes read from memory.
TEST(FbxInflate, LargeFilesReadAsTheirBytes)
{
    FbxDocument built = makeDocument(12, true);
    std::vector<uint8_t> noise(size_t(9) << 20);
    uint64_t x = 88172645463325252ull;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = uint8_t(x);
    }
    built.root().children()[1].addChild("Noise").addValue(FbxDocValue::fromBytes(std::move(noise)));
    built.root().children()[1].addChild("After").addValue(FbxDocValue::fromDoubles(std::vector<double>(70000, 0.5)));
    std::string good;
    ASSERT_TRUE(FbxWriteDocumentBinary(built, 7500, good));
    ASSERT_GT(good.size(), size_t(9) << 20);
    std::string bad = good;
    size_t at = arrayOffset(bad, "After");
    bad[at + 12 + word(bad, at + 8) - 1] ^= 0x01;
    for (const std::string* bytes : {&good, &bad}) {
        std::string path = ::testing::TempDir() + "fbx-inflate-large.fbx";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(bytes->data(), std::streamsize(bytes->size()));
        }
        for (const char* threads : {static_cast<const char*>(nullptr), "1"}) {
            ThreadsSetting setting(threads);
            FbxDocument fromFile, fromMemory;
            bool fileOk = fromFile.readFile(path);
            bool memoryOk = fromMemory.readMemory(bytes->data(), bytes->size());
            EXPECT_EQ(fileOk, bytes == &good) << fromFile.errorText();
            EXPECT_EQ(fileOk, memoryOk);
            EXPECT_EQ(fromFile.errorText(), fromMemory.errorText());
            EXPECT_EQ(fromFile.decodedArrayBytes(), fromMemory.decodedArrayBytes());
            expectSameTree(fromFile.root(), fromMemory.root(), "");
        }
        std::remove(path.c_str());
    }
    EXPECT_EQ(readBothWays(bad), inflateError(at));
}

TEST(FbxInflate, ThreadCountFollowsSizeAndSetting)
{
    using fbx_doc_detail::inflateThreadCount;
    const uint64_t big = uint64_t(256) << 20;
    {
        ThreadsSetting setting("1");
        EXPECT_EQ(inflateThreadCount(big, 1000), 1u);
    }
    {
        ThreadsSetting setting(nullptr);
        EXPECT_EQ(inflateThreadCount(1 << 20, 1000), 1u) << "small files stay on one thread";
        EXPECT_EQ(inflateThreadCount(big, 1), 1u) << "one array, one thread";
        unsigned n = inflateThreadCount(big, 1000);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 8u);
        if (parallelPossible()) {
            EXPECT_GT(n, 1u);
        }
    }
    unsigned byDefault = 0;
    {
        ThreadsSetting setting(nullptr);
        byDefault = inflateThreadCount(big, 1000);
    }
    for (const char* odd : {"0", "-3", "two", "", "4x"}) {
        ThreadsSetting setting(odd);
        EXPECT_EQ(inflateThreadCount(big, 1000), byDefault) << "'" << odd << "' is no thread count";
    }
    if (parallelPossible()) {
        ThreadsSetting setting("2");
        EXPECT_EQ(inflateThreadCount(big, 1000), 2u);
    }
}

TEST(FbxInflate, TasksReportTheFirstFailureInOrder)
{
    using fbx_doc_detail::runTasks;
    std::vector<uint64_t> weights(500);
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = (i * 7919) % 1000;
    for (unsigned threads : {1u, 4u}) {
        std::vector<std::atomic<int>> runs(weights.size());
        EXPECT_EQ(runTasks(weights, threads, [&](size_t i, unsigned worker) {
                      EXPECT_LT(worker, threads);
                      ++runs[i];
                      return true;
                  }),
                  weights.size());
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
        // Failures at 123, 321 and 499: 123 whatever order they ran in, and
        // every task before it has run.
        std::vector<std::atomic<int>> ran(weights.size());
        EXPECT_EQ(runTasks(weights, threads, [&](size_t i, unsigned) {
                      ++ran[i];
                      return i != 123 && i != 321 && i != 499;
                  }),
                  123u);
        for (size_t i = 0; i <= 123; ++i) EXPECT_EQ(ran[i].load(), 1) << i;
    }
    EXPECT_EQ(runTasks({}, 4, [](size_t, unsigned) { return false; }), 0u);
}

// ------------------------------------------------------------------- text

namespace {

// Enough arrays for a text past the size read on the thread pool.
const int kTextArrays = 14;

std::string asciiOf(const FbxDocument& doc)
{
    std::string text;
    EXPECT_TRUE(FbxWriteDocumentAscii(doc, 7500, text));
    return text;
}

// The position just past "a: " of the array of record `name`.
size_t textArray(const std::string& text, const std::string& name)
{
    size_t at = text.find("\t" + name + ": *");
    EXPECT_NE(at, std::string::npos) << name;
    at = text.find("a: ", at);
    return at + 3;
}

} // namespace

TEST(FbxTextArrays, ParallelArraysEqualTheOrderedRead)
{
    std::string text = asciiOf(makeDocument(kTextArrays, false));
    ASSERT_GT(text.size(), size_t(17) << 18) << "large enough for the thread pool";
    EXPECT_EQ(readBothWays(text), "");
    ReadResult r;
    readWith(nullptr, text, r);
    ASSERT_TRUE(r.ok) << r.error;
    const FbxDocRecord* a0 = r.doc.root().find("Objects/Array0");
    ASSERT_TRUE(a0 && a0->valueCount() == 1);
    EXPECT_EQ(a0->value(0)->type(), 'd');
    EXPECT_EQ(a0->value(0)->size(), 16384u);
    EXPECT_TRUE(a0->children().empty()) << "the `a` child is folded into its record";
    EXPECT_EQ(r.doc.root().find("Objects/Array1")->value(0)->type(), 'i');
    EXPECT_EQ(r.doc.root().find("Objects/Array2")->value(0)->type(), 'l');
}

// Text that the thread pool must not read as a plain list, and damage in
// the big arrays: the result must be the ordered read's, tree and error.
TEST(FbxTextArrays, UnusualArraysReadAsInOrder)
{
    const std::string good = asciiOf(makeDocument(kTextArrays, false));
    struct Edit {
        const char* what;
        const char* array;
        size_t skip;  // insert after the first comma this far past "a: "
        std::string insert;
        int fails;    // 1 refused, 0 read, -1 either
    };
    const Edit edits[] = {
        {"a comment hiding a brace", "Array6", 40, "; a comment } with a brace\n", 0},
        {"a string among the numbers", "Array12", 0, "\"text\",", 0},
        {"a letter among the numbers", "Array7", 0, "T,", 0},
        {"a word among the numbers", "Array13", 0, "nan,", 0},
        {"infinity spellings", "Array8", 0, "1.#INF,-1.#IND,", 0},
        {"an overflowing integer", "Array9", 90, "99999999999999999999,", 0},
        {"a NUL between numbers", "Array10", 0, std::string("\0 ", 2), -1},
        {"a nested record", "Array11", 0, "x: 1\n", -1},
        {"a bad number", "Array5", 0, "1.2.3,", 1},
        {"a bad number after a comment", "Array3", 0, "; note\n1-2,", 1},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        std::string text = good;
        size_t at = textArray(text, e.array);
        if (e.skip) at = text.find(',', at + e.skip) + 1;
        text.insert(at, e.insert);
        std::string error = readBothWays(text);
        if (e.fails >= 0) {
            EXPECT_EQ(!error.empty(), e.fails == 1) << error;
        }
        if (e.fails == 1) {
            EXPECT_EQ(error.find("corrupt FBX text: bad number '"), 0u) << error;
        }
    }
    // Two bad numbers: the one earlier in the file counts, wherever the
    // threads met them.
    std::string text = good;
    text.insert(textArray(text, "Array12"), "7e,");
    text.insert(textArray(text, "Array3"), "3.4.5,");
    EXPECT_EQ(readBothWays(text).find("corrupt FBX text: bad number '3.4.5' on line "), 0u);
    // A bad number in a big array before structural damage further on.
    text = good;
    text.insert(textArray(text, "Array4"), "1..0,");
    text.insert(textArray(text, "Array13") - 3, "}}");
    EXPECT_EQ(readBothWays(text).find("corrupt FBX text: bad number '1..0'"), 0u);
}
