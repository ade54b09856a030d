// fbxbench FILE...: how fast the FBX document reader loads each file,
// against the floor of reading the file and inflating its compressed arrays
// with zlib alone, and the peak memory of the load against the decoded size.
//
// Each measurement is repeated until it has run for about a quarter of a
// second and the fastest run is kept. The load is FbxDocument::readFile
// (freeing the document is not timed); the floor reads the file into memory
// and inflates every compressed array into one reused buffer. Peak memory is the growth of the
// process's resident high-water mark during one load (Linux /proc).
#include "fbx/FbxDocument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fbxbench FILE...\n");
        return 2;
    }
    Totals totals;
    for (int i = 1; i < argc; ++i) benchFile(argv[i], totals);
    if (totals.files > 1)
        std::printf("binary files: %d, load %.3f ms, floor %.3f ms, ratio %.2f\n", totals.files, totals.load,
                    totals.floor, totals.load / totals.floor);
    return 0;
}
