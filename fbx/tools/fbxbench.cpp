// fbxbench [--generated] [--keep PATH] FILE...: how fast the FBX layer reads
// each file, every figure a ratio to a floor measured in the same run.
//
// Floors: a binary file's is reading it into memory plus one inflation of
// every compressed array with libdeflate on one thread (into one reused
// buffer); a text file's is reading it plus std::from_chars over every
// number in it. Per file the benchmark reports the record tree
// (FbxDocument::readFile) and the whole import (FbxImporter::Initialize and
// Import into a new scene: record tree and scene), each against the floor,
// the import also against the record tree, and the peak memory of each
// against the decoded size (the file with its arrays inflated). Each time is
// the fastest of repeated runs; the floor, the record tree and the import of
// a file take turns, round after round, for about three quarters of a second
// (at least three rounds), so that each ratio compares runs made under the
// same conditions; freeing the document or the scene is not timed. Peak memory is the
// growth of the process's resident high-water mark during one run (Linux
// /proc).
//
// --generated adds a large scene built in memory: a grid mesh of a million
// control points and 200 animated nodes (10 chains 20 deep, three rotation
// curves of 10,000 keys each per node), written by our writer as binary 7500
// and as ASCII, both measured as above. The binary copy is imported again and
// its nodes' global transforms evaluated: the per-node call on the animated
// nodes, and the whole-scene call (every node at once) where the scene layer
// has one; both in microseconds per node per frame, each the fastest of
// three passes over every frame, the two calls taking turns. A 200-deep chain
// evaluated at its leaf shows the cost of one global transform on a deep
// hierarchy. --keep PATH keeps the binary scene at PATH and the ASCII copy
// beside it (PATH with "_ascii" before ".fbx"); when both files are already
// there they are measured as they are instead of being generated again.
#include "fbx/FbxDocument.h"
#include "fbx/fbxsdk.h"
#include "fbx/tools/BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Span {
    size_t at = 0;       // offset of the compressed bytes
    size_t stored = 0;   // their length
    size_t decoded = 0;  // bytes after inflating
};

// A lean walk over a binary file that only notes where the compressed
// arrays are. It trusts the file's structure no further than its bounds.
class ArrayScanner {
public:
    ArrayScanner(const unsigned char* data, size_t size) : fileData(data), fileSize(size) {}

    bool scan(std::vector<Span>& out)
    {
        if (fileSize < 27 || std::memcmp(fileData, "Kaydara FBX Binary", 18) != 0) return false;
        uint32_t version = read32(23);
        wideHeaders = version >= 7500;
        recordHeaderSize = wideHeaders ? 25 : 13;
        return list(27, fileSize, out, 0);
    }

private:
    uint32_t read32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, fileData + at, 4);
        return v;
    }
    uint64_t readWord(size_t at) const
    {
        if (!wideHeaders) return read32(at);
        uint64_t v;
        std::memcpy(&v, fileData + at, 8);
        return v;
    }

    bool list(size_t at, size_t end, std::vector<Span>& out, int depth)
    {
        if (depth > 256) return false;
        while (at + recordHeaderSize <= end) {
            size_t w = wideHeaders ? 8 : 4;
            uint64_t recEnd = readWord(at), count = readWord(at + w), bytes = readWord(at + 2 * w);
            unsigned nameLen = fileData[at + 3 * w];
            if (recEnd == 0 && count == 0 && bytes == 0 && nameLen == 0) return true;
            size_t p = at + recordHeaderSize + nameLen;
            if (p > end || bytes > end - p) return false;
            size_t propsEnd = p + static_cast<size_t>(bytes);
            if (recEnd == 0) recEnd = propsEnd;
            if (recEnd < propsEnd || recEnd > end) return false;
            for (uint64_t i = 0; i < count && p < propsEnd; ++i)
                if (!property(p, propsEnd, out)) return false;
            if (recEnd > propsEnd && !list(propsEnd, static_cast<size_t>(recEnd), out, depth + 1)) return false;
            at = static_cast<size_t>(recEnd);
        }
        return true;
    }

    bool property(size_t& p, size_t end, std::vector<Span>& out)
    {
        char code = static_cast<char>(fileData[p++]);
        size_t fixed = std::string("CBZ").find(code) != std::string::npos ? 1
                     : code == 'Y' ? 2 : (code == 'I' || code == 'F') ? 4 : (code == 'L' || code == 'D') ? 8 : 0;
        if (fixed) {
            p += fixed;
            return p <= end;
        }
        if (code == 'S' || code == 'R') {
            if (end - p < 4) return false;
            p += 4 + size_t(read32(p));
            return p <= end;
        }
        size_t elem = (code == 'b' || code == 'c') ? 1 : (code == 'i' || code == 'f') ? 4 : (code == 'l' || code == 'd') ? 8 : 0;
        if (!elem || end - p < 12) return false;
        uint32_t count = read32(p), encoding = read32(p + 4), stored = read32(p + 8);
        p += 12;
        if (stored > end - p) return false;
        if (encoding == 1) out.push_back({p, stored, size_t(count) * elem});
        p += stored;
        return true;
    }

    const unsigned char* fileData;
    size_t fileSize;
    bool wideHeaders = false;
    size_t recordHeaderSize = 13;
};

// The whole file in an uninitialised buffer, as the document reader holds it.
struct FileBytes {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.get()); }
};

bool readWhole(const std::string& path, FileBytes& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out.size = static_cast<size_t>(st.st_size);
    out.bytes.reset(new char[out.size ? out.size : 1]);
    size_t got = 0;
    while (got < out.size) {
        ssize_t n = ::read(fd, out.bytes.get() + got, out.size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == out.size;
}

using Clock = std::chrono::steady_clock;

double millis(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The fastest of repeated runs of each of several measures, in
// milliseconds; each run returns its own time (negative on failure). The
// measures take turns, round after round, for about three quarters of a
// second (at least three rounds), so that the ratios between them compare
// runs made under the same conditions on a machine whose speed drifts.
std::vector<double> fastestTogether(const std::vector<std::function<double()>>& runs)
{
    std::vector<double> best(runs.size(), 1e30);
    double total = 0;
    for (int round = 0; round < 1000 && (round < 3 || total < 750.0); ++round) {
        for (size_t k = 0; k < runs.size(); ++k) {
            double ms = runs[k]();
            if (ms < 0) return std::vector<double>(runs.size(), -1.0);
            best[k] = std::min(best[k], ms);
            total += ms;
        }
    }
    return best;
}

// The growth of the resident high-water mark while `run` runs.
long peakOf(const std::function<void()>& run)
{
    long base = BenchStartPeak();
    run();
    return BenchProcStatus("VmHWM:") - base;
}

// Every number of an FBX text through std::from_chars (integers as int64,
// the rest as double), skipping strings, comments and words; returns the
// count and adds the values to `sink`.
size_t scanNumbers(const char* p, const char* e, double& sink)
{
    size_t count = 0;
    while (p < e) {
        char c = *p;
        if (c == '"') {
            const void* q = std::memchr(p + 1, '"', static_cast<size_t>(e - p - 1));
            p = q ? static_cast<const char*>(q) + 1 : e;
        } else if (c == ';') {
            const void* q = std::memchr(p, '\n', static_cast<size_t>(e - p));
            p = q ? static_cast<const char*>(q) : e;
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            int64_t i = 0;
            auto ri = std::from_chars(p, e, i);
            if (ri.ec == std::errc() && (ri.ptr == e || (*ri.ptr != '.' && *ri.ptr != 'e' && *ri.ptr != 'E'))) {
                sink += static_cast<double>(i);
                p = ri.ptr;
                ++count;
                continue;
            }
            double d = 0;
            auto rd = std::from_chars(p, e, d);
            if (rd.ptr == p) {
                ++p;
                continue;
            }
            sink += d;
            p = rd.ptr;
            ++count;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            while (p < e && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
                             *p == '_'))
                ++p;
        } else {
            ++p;
        }
    }
    return count;
}

// The whole-scene evaluation, where the scene layer has it.
template <class Scene, class = void>
struct HasSceneEvaluation : std::false_type {};
template <class Scene>
struct HasSceneEvaluation<Scene, std::void_t<decltype(std::declval<Scene&>().EvaluateGlobalTransforms(
                                     FbxTime(), std::declval<std::vector<FbxAMatrix>&>()))>> : std::true_type {};

template <class Scene>
bool evaluateScene(Scene* scene, FbxTime time, std::vector<FbxAMatrix>& globals)
{
    if constexpr (HasSceneEvaluation<Scene>::value) {
        scene->EvaluateGlobalTransforms(time, globals);
        return true;
    } else {
        (void)scene, (void)time, (void)globals;
        return false;
    }
}

FbxScene* importInto(FbxManager* manager, const std::string& path, std::string* error = nullptr)
{
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    importer->SetEmbeddingExtractionFolder("/tmp");
    bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
    if (!ok && error) *error = importer->GetStatus().GetErrorString();
    importer->Destroy();
    return ok ? scene : nullptr;
}

struct Totals {
    double floor = 0, tree = 0, import = 0;
    int files = 0;
    void add(double f, double t, double i)
    {
        floor += f;
        tree += t;
        import += i;
        ++files;
    }
    void print(const char* kind) const
    {
        if (files < 2) return;
        std::printf("%s files: %d, floor %.3f ms, record tree %.3f ms (%.2fx), whole import %.3f ms (%.2fx floor, "
                    "%.2fx record tree)\n",
                    kind, files, floor, tree, tree / floor, import, import / floor, import / tree);
    }
};

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

void benchFile(const std::string& path, Totals& binaryTotals, Totals& textTotals)
{
    FileBytes data;
    if (!readWhole(path, data)) {
        std::printf("%s: cannot read\n", path.c_str());
        return;
    }
    std::vector<Span> spans;
    bool binary = ArrayScanner(data.data(), data.size).scan(spans);
    size_t stored = 0, decoded = 0, largest = 0;
    for (const Span& s : spans) {
        stored += s.stored;
        decoded += s.decoded;
        largest = std::max(largest, s.decoded);
    }

    // One read first, for its result and its peak memory.
    bool ok = false;
    int version = 0;
    std::string error;
    long treePeak = peakOf([&] {
        FbxDocument doc;
        ok = doc.readFile(path);
        version = doc.version();
        error = doc.errorText();
    });
    if (!ok) {
        std::printf("%s: refused: %s\n", path.c_str(), error.c_str());
        return;
    }
    long importPeak = peakOf([&] {
        FbxManager* manager = FbxManager::Create();
        if (!importInto(manager, path, &error)) ok = false;
        manager->Destroy();
    });
    if (!ok) {
        std::printf("%s: import failed: %s\n", path.c_str(), error.c_str());
        return;
    }

    std::function<double()> treeRun = [&] {
        FbxDocument doc;
        Clock::time_point t0 = Clock::now();
        bool read = doc.readFile(path);
        Clock::time_point t1 = Clock::now();
        return read ? millis(t0, t1) : -1.0;
    };
    std::function<double()> importRun = [&] {
        FbxManager* manager = FbxManager::Create();
        Clock::time_point t0 = Clock::now();
        bool read = importInto(manager, path) != nullptr;
        Clock::time_point t1 = Clock::now();
        manager->Destroy();
        return read ? millis(t0, t1) : -1.0;
    };
    size_t numbers = 0;
    double sink = 0;
    std::vector<unsigned char> out(binary ? largest + 1 : 0);
    libdeflate_decompressor* inflater = binary ? libdeflate_alloc_decompressor() : nullptr;
    std::function<double()> floorRun = [&] {
        Clock::time_point t0 = Clock::now();
        FileBytes bytes;
        if (!readWhole(path, bytes)) return -1.0;
        if (binary) {
            for (const Span& s : spans)
                if (libdeflate_zlib_decompress(inflater, bytes.data() + s.at, s.stored, out.data(), s.decoded,
                                               nullptr) != LIBDEFLATE_SUCCESS)
                    return -1.0;
        } else {
            numbers = scanNumbers(bytes.bytes.get(), bytes.bytes.get() + bytes.size, sink);
        }
        return millis(t0, Clock::now());
    };
    std::vector<double> times = fastestTogether({floorRun, treeRun, importRun});
    if (inflater) libdeflate_free_decompressor(inflater);
    if (sink == 12345.678) std::printf(" \n");  // keeps the sum alive
    double floor = times[0], tree = times[1], import = times[2];

    double decodedSize = double(data.size - stored + decoded);
    if (binary)
        std::printf("%s: binary %d, %.1f KB, arrays %zu (%.1f KB inflated)\n", path.c_str(), version,
                    data.size / 1024.0, spans.size(), decoded / 1024.0);
    else
        std::printf("%s: text %d, %.1f KB, %zu numbers\n", path.c_str(), version, data.size / 1024.0, numbers);
    std::printf("  floor %.3f ms (%s)\n", floor, binary ? "read + libdeflate, one thread" : "read + from_chars");
    std::printf("  record tree %.3f ms = %.2fx floor; peak %.1f KB = %.2fx decoded %.1f KB\n", tree,
                ratio(tree, floor), treePeak / 1024.0, ratio(treePeak, decodedSize), decodedSize / 1024.0);
    std::printf("  whole import %.3f ms = %.2fx floor = %.2fx record tree; peak %.1f KB = %.2fx decoded\n", import,
                ratio(import, floor), ratio(import, tree), importPeak / 1024.0, ratio(importPeak, decodedSize));
    if (floor > 0) (binary ? binaryTotals : textTotals).add(floor, tree, import);
}

void benchDeepChain(double& sink)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    FbxNode* parent = scene->GetRootNode();
    for (int d = 0; d < 200; ++d) {
        FbxNode* n = FbxNode::Create(scene, ("chain_" + std::to_string(d)).c_str());
        n->LclTranslation.Set(FbxDouble3(0, 1, 0));
        parent->AddChild(n);
        FbxAnimCurve* curve = n->LclRotation.GetCurve(layer, "Z", true);
        for (int f = 0; f < 100; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            curve->KeySetValue(curve->KeyAdd(t), float(f % 7));
        }
        parent = n;
    }
    int calls = 0;
    double ms = fastestTogether({[&] {
        Clock::time_point t0 = Clock::now();
        for (int f = 0; f < 100; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            sink += parent->EvaluateGlobalTransform(t).GetT()[1];
        }
        calls = 100;
        return millis(t0, Clock::now());
    }})[0];
    std::printf("200-deep chain: %.1f us per leaf global transform\n", ms * 1000.0 / calls);
    manager->Destroy();
}

// Writes the generated scene as binary 7500 at `binary` and as ASCII at
// `ascii`.
bool writeGenerated(const std::string& binary, const std::string& ascii)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    Clock::time_point t0 = Clock::now();
    std::vector<FbxNode*> nodes = BuildBenchGridScene(scene);
    Clock::time_point t1 = Clock::now();
    bool written = true;
    for (int format = 0; format < 2 && written; ++format) {
        std::string error;
        written = ExportBenchScene(manager, scene, format ? ascii : binary, format == 1, &error);
        if (!written) std::printf("generated scene: export failed: %s\n", error.c_str());
    }
    Clock::time_point t2 = Clock::now();
    if (written)
        std::printf("generated scene: %d control points, %zu animated nodes, 3 curves x %d keys each; built %.0f ms, "
                    "written (binary and ASCII) %.0f ms\n",
                    kBenchGridSide * kBenchGridSide, nodes.size(), kBenchGridFrames, millis(t0, t1), millis(t1, t2));
    manager->Destroy();
    return written;
}

// Global transforms of the generated scene read back from `path`.
void benchEvaluation(const std::string& path, double& sink)
{
    const int frames = 1000;
    FbxManager* manager = FbxManager::Create();
    std::string error;
    FbxScene* scene = importInto(manager, path, &error);
    if (!scene) {
        std::printf("  import failed: %s\n", error.c_str());
        manager->Destroy();
        return;
    }
    FbxAnimLayer* layer = scene->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0);
    std::vector<FbxNode*> animated;
    for (int i = 0; i < scene->GetNodeCount(); ++i)
        if (scene->GetNode(i)->LclRotation.GetCurve(layer, "X", false)) animated.push_back(scene->GetNode(i));
    // Each pass evaluates every frame once; the two calls take turns and
    // each keeps its fastest pass.
    std::vector<FbxAMatrix> globals;
    bool available = true;
    std::function<double()> perNode = [&] {
        Clock::time_point t0 = Clock::now();
        for (int f = 0; f < frames; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            for (FbxNode* n : animated) sink += n->EvaluateGlobalTransform(t).GetT()[0];
        }
        return millis(t0, Clock::now());
    };
    std::function<double()> wholeScene = [&] {
        Clock::time_point t0 = Clock::now();
        for (int f = 0; f < frames && available; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            available = evaluateScene(scene, t, globals);
            for (const FbxAMatrix& m : globals) sink += m.GetT()[0];
        }
        return millis(t0, Clock::now());
    };
    std::vector<double> times = fastestTogether({perNode, wholeScene});
    double ms = times[0];
    std::printf("  per-node global transform: %zu animated nodes x %d frames in %.0f ms (%.3f us per node per "
                "frame)\n",
                animated.size(), frames, ms, ms * 1000.0 / (double(animated.size()) * frames));
    ms = times[1];
    if (available)
        std::printf("  whole-scene evaluation: %zu nodes x %d frames in %.0f ms (%.3f us per node per frame)\n",
                    globals.size(), frames, ms, ms * 1000.0 / (double(globals.size()) * frames));
    else
        std::printf("  whole-scene evaluation: not in this build\n");
    manager->Destroy();
}

void benchGenerated(const std::string& keep, Totals& binaryTotals, Totals& textTotals)
{
    double sink = 0;
    benchDeepChain(sink);
    std::string binary = keep.empty() ? BenchTemporaryFile("fbxbench") : keep;
    std::string ascii = keep.empty() ? BenchTemporaryFile("fbxbench") : BenchPathWithSuffix(keep, "_ascii");
    if (binary.empty() || ascii.empty()) {
        std::printf("generated scene: no temporary file\n");
        return;
    }
    bool ready = !keep.empty() && BenchFileExists(binary) && BenchFileExists(ascii);
    if (ready) std::printf("generated scene: measured as kept at %s and %s\n", binary.c_str(), ascii.c_str());
    else ready = writeGenerated(binary, ascii);
    if (ready) {
        benchFile(binary, binaryTotals, textTotals);
        benchFile(ascii, binaryTotals, textTotals);
        benchEvaluation(binary, sink);
    }
    if (keep.empty()) {
        std::remove(binary.c_str());
        std::remove(ascii.c_str());
    }
    if (sink == 12345.678) std::printf(" \n");  // keeps the sums alive
}

} // namespace

int main(int argc, char** argv)
{
    bool generated = false;
    std::string keep;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--generated") generated = true;
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else files.push_back(a);
    }
    if (!keep.empty()) generated = true;
    if (!generated && files.empty()) {
        std::fprintf(stderr, "usage: fbxbench [--generated] [--keep PATH] FILE...\n");
        return 2;
    }
    Totals binaryTotals, textTotals;
    if (generated) benchGenerated(keep, binaryTotals, textTotals);
    for (const std::string& f : files) benchFile(f, binaryTotals, textTotals);
    binaryTotals.print("binary");
    textTotals.print("text");
    // A report that could not be written is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fbxbench: cannot write the report\n");
        return 1;
    }
    return 0;
}
