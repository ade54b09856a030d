// fbxbench [--generated] FILE...: how fast the FBX document reader loads each file,
// against the floor of reading the file and inflating its compressed arrays
// with zlib alone, and the peak memory of the load against the decoded size.
//
// Each measurement is repeated until it has run for about a quarter of a
// second and the fastest run is kept. The load is FbxDocument::readFile
// (freeing the document is not timed); the floor reads the file into memory
// and inflates every compressed array into one reused buffer. Peak memory is the growth of the
// process's resident high-water mark during one load (Linux /proc).
//
// --generated adds a large scene built in memory: a grid mesh of a million
// control points and 200 animated nodes (10 chains 20 deep, three rotation
// curves of 10,000 keys each per node), written by our writer to a temporary
// file and measured as above, then imported, and every node's global
// transform evaluated at every frame. A 200-deep chain evaluated at its leaf
// shows the cost of one global transform on a deep hierarchy.
#include "fbx/FbxDocument.h"
#include "fbx/FbxExporter.h"
#include "fbx/fbxsdk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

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
    ArrayScanner(const std::string& data) : m_d(reinterpret_cast<const unsigned char*>(data.data())), m_n(data.size()) {}

    bool scan(std::vector<Span>& out)
    {
        if (m_n < 27 || std::memcmp(m_d, "Kaydara FBX Binary", 18) != 0) return false;
        uint32_t version = read32(23);
        m_wide = version >= 7500;
        m_header = m_wide ? 25 : 13;
        return list(27, m_n, out, 0);
    }

private:
    uint32_t read32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, m_d + at, 4);
        return v;
    }
    uint64_t readWord(size_t at) const
    {
        if (!m_wide) return read32(at);
        uint64_t v;
        std::memcpy(&v, m_d + at, 8);
        return v;
    }

    bool list(size_t at, size_t end, std::vector<Span>& out, int depth)
    {
        if (depth > 256) return false;
        while (at + m_header <= end) {
            size_t w = m_wide ? 8 : 4;
            uint64_t recEnd = readWord(at), count = readWord(at + w), bytes = readWord(at + 2 * w);
            unsigned nameLen = m_d[at + 3 * w];
            if (recEnd == 0 && count == 0 && bytes == 0 && nameLen == 0) return true;
            size_t p = at + m_header + nameLen;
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
        char code = static_cast<char>(m_d[p++]);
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

    const unsigned char* m_d;
    size_t m_n;
    bool m_wide = false;
    size_t m_header = 13;
};

bool readWhole(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff size = in.tellg();
    if (size < 0) return false;
    data.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(&data[0], size));
}

using Clock = std::chrono::steady_clock;

double millis(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The fastest of repeated runs, in milliseconds; each run returns its own
// time (negative on failure).
double fastest(const std::function<double()>& run)
{
    double best = 1e30, total = 0;
    for (int i = 0; i < 1000 && (i < 3 || total < 250.0); ++i) {
        double ms = run();
        if (ms < 0) return -1;
        best = std::min(best, ms);
        total += ms;
    }
    return best;
}

// Resident memory figures of the process from /proc/self/status, in bytes.
long procStatus(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t len = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0) return std::atol(line.c_str() + len + 1) * 1024;
    return -1;
}

void resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

struct Totals {
    double load = 0, floor = 0;
    int files = 0;
};

void benchFile(const std::string& path, Totals& binaryTotals)
{
    std::string data;
    if (!readWhole(path, data)) {
        std::printf("%s: cannot read\n", path.c_str());
        return;
    }
    std::vector<Span> spans;
    bool binary = ArrayScanner(data).scan(spans);
    size_t stored = 0, decoded = 0, largest = 0;
    for (const Span& s : spans) {
        stored += s.stored;
        decoded += s.decoded;
        largest = std::max(largest, s.decoded);
    }

    // One load first, for its result and its peak memory.
    malloc_trim(0);
    resetPeak();
    long base = procStatus("VmRSS:");
    FbxDocument* probe = new FbxDocument;
    bool ok = probe->readFile(path);
    long peak = procStatus("VmHWM:") - base;
    int version = probe->version();
    std::string error = probe->errorText();
    delete probe;
    if (!ok) {
        std::printf("%s: refused: %s\n", path.c_str(), error.c_str());
        return;
    }

    // The load is readFile; freeing the document afterwards is not timed.
    double load = fastest([&] {
        FbxDocument doc;
        Clock::time_point t0 = Clock::now();
        bool read = doc.readFile(path);
        Clock::time_point t1 = Clock::now();
        return read ? millis(t0, t1) : -1.0;
    });
    std::vector<unsigned char> out(largest + 1);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    inflateInit(&z);
    double floor = fastest([&] {
        Clock::time_point t0 = Clock::now();
        std::string bytes;
        if (!readWhole(path, bytes)) return -1.0;
        for (const Span& s : spans) {
            inflateReset(&z);
            z.next_in = reinterpret_cast<unsigned char*>(&bytes[s.at]);
            z.avail_in = static_cast<uInt>(s.stored);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(s.decoded);
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) return -1.0;
        }
        return millis(t0, Clock::now());
    });
    inflateEnd(&z);

    double decodedSize = double(data.size() - stored + decoded);
    std::printf("%s: %s %d, %.1f KB, arrays %zu (%.1f KB inflated)\n", path.c_str(), binary ? "binary" : "text",
                version, data.size() / 1024.0, spans.size(), decoded / 1024.0);
    std::printf("  load %.3f ms  floor %.3f ms  ratio %.2f\n", load, floor, floor > 0 ? load / floor : 0.0);
    std::printf("  peak %.1f KB  decoded %.1f KB  memory ratio %.2f\n", peak / 1024.0, decodedSize / 1024.0,
                decodedSize > 0 ? peak / decodedSize : 0.0);
    if (binary && floor > 0) {
        binaryTotals.load += load;
        binaryTotals.floor += floor;
        ++binaryTotals.files;
    }
}

// The large scene. Frames are at the scene's 30 fps; every node's rotation
// keys sit on every frame, so evaluation between keys is as common as on.
const int kGridSide = 1000;  // control points: kGridSide squared
const int kChains = 10, kChainDepth = 20;
const int kFrames = 10000;

FbxMesh* gridMesh(FbxScene* scene)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "grid");
    mesh->InitControlPoints(kGridSide * kGridSide);
    for (int j = 0; j < kGridSide; ++j)
        for (int i = 0; i < kGridSide; ++i)
            mesh->SetControlPointAt(FbxVector4(i * 0.01, std::sin(i * 0.05) * std::cos(j * 0.05), j * 0.01),
                                    j * kGridSide + i);
    // Quads as the file stores them: the last index of a polygon negated - 1.
    std::vector<int> indices;
    indices.reserve(size_t(kGridSide - 1) * (kGridSide - 1) * 4);
    for (int j = 0; j + 1 < kGridSide; ++j)
        for (int i = 0; i + 1 < kGridSide; ++i) {
            int a = j * kGridSide + i;
            indices.insert(indices.end(), {a, a + 1, a + kGridSide + 1, -(a + kGridSide) - 1});
        }
    mesh->SetPolygonsFromFileIndices(indices.data(), indices.size());
    return mesh;
}

void animate(FbxNode* node, FbxAnimLayer* layer, int seed)
{
    const char* channels[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        FbxAnimCurve* curve = node->LclRotation.GetCurve(layer, channels[c], true);
        curve->KeyModifyBegin();
        int last = 0;
        for (int f = 0; f < kFrames; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            int k = curve->KeyAdd(t, &last);
            curve->KeySetValue(k, float(20.0 * std::sin(0.01 * f + seed * 0.7 + c)));
        }
        curve->KeyModifyEnd();
    }
}

// Nodes under the root: the grid first, then the chains; returns the
// animated nodes.
std::vector<FbxNode*> buildLargeScene(FbxScene* scene)
{
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    FbxTime stop;
    stop.SetFrame(kFrames - 1, FbxTime::eFrames30);
    stack->SetLocalTimeSpan(FbxTimeSpan(FbxTime(0), stop));

    FbxNode* grid = FbxNode::Create(scene, "grid");
    grid->SetNodeAttribute(gridMesh(scene));
    scene->GetRootNode()->AddChild(grid);
    std::vector<FbxNode*> nodes;
    for (int c = 0; c < kChains; ++c) {
        FbxNode* parent = scene->GetRootNode();
        for (int d = 0; d < kChainDepth; ++d) {
            FbxNode* n = FbxNode::Create(scene, ("joint_" + std::to_string(c) + "_" + std::to_string(d)).c_str());
            n->LclTranslation.Set(FbxDouble3(d == 0 ? c : 0.0, 1.0, 0.0));
            parent->AddChild(n);
            animate(n, layer, c * kChainDepth + d);
            nodes.push_back(n);
            parent = n;
        }
    }
    return nodes;
}

std::string temporaryFile()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/fbxbench-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0) return "";
    close(fd);
    return path;
}

FbxScene* importScene(FbxManager* manager, const std::string& path)
{
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    importer->SetEmbeddingExtractionFolder("/tmp");
    bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
    if (!ok) std::printf("  import failed: %s\n", importer->GetStatus().GetErrorString());
    importer->Destroy();
    return ok ? scene : nullptr;
}

// Sums a coordinate of every result so that no evaluation can be dropped.
double evaluateAll(const std::vector<FbxNode*>& nodes, int frames, double& sink)
{
    Clock::time_point t0 = Clock::now();
    for (int f = 0; f < frames; ++f) {
        FbxTime t;
        t.SetFrame(f, FbxTime::eFrames30);
        for (FbxNode* n : nodes) sink += n->EvaluateGlobalTransform(t).GetT()[0];
    }
    return millis(t0, Clock::now());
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
    double ms = fastest([&] {
        Clock::time_point t0 = Clock::now();
        for (int f = 0; f < 100; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            sink += parent->EvaluateGlobalTransform(t).GetT()[1];
        }
        calls = 100;
        return millis(t0, Clock::now());
    });
    std::printf("200-deep chain: %.1f us per leaf global transform\n", ms * 1000.0 / calls);
    manager->Destroy();
}

void benchGenerated(Totals& totals)
{
    double sink = 0;
    benchDeepChain(sink);
    std::string path = temporaryFile();
    if (path.empty()) {
        std::printf("generated scene: no temporary file\n");
        return;
    }
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    Clock::time_point t0 = Clock::now();
    std::vector<FbxNode*> nodes = buildLargeScene(scene);
    Clock::time_point t1 = Clock::now();
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    bool written = exporter->Initialize(path.c_str(), 0, nullptr) && exporter->SetFileExportVersion("FBX201600") &&
                   exporter->Export(scene);
    Clock::time_point t2 = Clock::now();
    if (!written) std::printf("generated scene: export failed: %s\n", exporter->GetStatus().GetErrorString());
    exporter->Destroy();
    manager->Destroy();
    if (written) {
        std::printf("generated scene: %d control points, %zu animated nodes, 3 curves x %d keys each; built %.0f ms, "
                    "written %.0f ms\n",
                    kGridSide * kGridSide, nodes.size(), kFrames, millis(t0, t1), millis(t1, t2));
        benchFile(path, totals);
        manager = FbxManager::Create();
        Clock::time_point t3 = Clock::now();
        FbxScene* back = importScene(manager, path);
        Clock::time_point t4 = Clock::now();
        if (back) {
            std::vector<FbxNode*> animated;
            for (int i = 0; i < back->GetNodeCount(); ++i)
                if (back->GetNode(i)->LclRotation.GetCurve(back->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0),
                                                           "X", false))
                    animated.push_back(back->GetNode(i));
            std::printf("  scene import %.0f ms; %zu animated nodes read back\n", millis(t3, t4), animated.size());
            double ms = evaluateAll(animated, kFrames, sink);
            std::printf("  global transforms: %zu nodes x %d frames in %.0f ms (%.2f us each)\n", animated.size(),
                        kFrames, ms, ms * 1000.0 / (double(animated.size()) * kFrames));
        }
        manager->Destroy();
    }
    std::remove(path.c_str());
    if (sink == 12345.678) std::printf(" \n");  // keeps the sums alive
}

} // namespace

int main(int argc, char** argv)
{
    bool generated = argc > 1 && std::string(argv[1]) == "--generated";
    if (argc < 2) {
        std::fprintf(stderr, "usage: fbxbench [--generated] FILE...\n");
        return 2;
    }
    Totals totals;
    if (generated) benchGenerated(totals);
    for (int i = generated ? 2 : 1; i < argc; ++i) benchFile(argv[i], totals);
    if (totals.files > 1)
        std::printf("binary files: %d, load %.3f ms, floor %.3f ms, ratio %.2f\n", totals.files, totals.load,
                    totals.floor, totals.load / totals.floor);
    // A report that could not be written is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fbxbench: cannot write the report\n");
        return 1;
    }
    return 0;
}
