// Helpers of the image tests: a scratch folder and hand-written image files.
#ifndef FENWIX_DRAWING_TESTS_IMAGETESTSUPPORT_H
#define FENWIX_DRAWING_TESTS_IMAGETESTSUPPORT_H

#include "drawing/VgImageFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace drawing_test {

// A fresh folder below the build tree, removed with its files at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = std::string(FENWIX_BINARY_DIR) + "/drawing-scratch-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        dir = made ? made : "";
    }
    ~ScratchDir()
    {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

inline void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Binary PNM: P5 (grey) or P6 (RGB), 8 bits, rows top first.
inline std::string pnm(bool colour, int width, int height, const std::vector<unsigned char>& data)
{
    return std::string(colour ? "P6\n" : "P5\n") + std::to_string(width) + " " +
           std::to_string(height) + "\n255\n" + std::string(data.begin(), data.end());
}

// PAM with any tuple type, rows top first.
inline std::string pam(int width, int height, int depth, const char* tupleType,
                       const std::vector<unsigned char>& data)
{
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           "\nDEPTH " + std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + tupleType +
           "\nENDHDR\n" + std::string(data.begin(), data.end());
}

struct Loaded {
    unsigned int* pixels = nullptr;
    int width = -1;
    int height = -1;
    int channels = -1;
    ~Loaded() { VgFreePixels(pixels); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(pixels); }
    const unsigned char* at(int x, int y) const
    {
        return bytes() + y * VgPackedRowBytes(width, channels) + x * channels;
    }
};

inline void load(Loaded& out, const std::string& path, const VgImageLoadOptions& options)
{
    out.pixels = VgLoadImageFile(path.c_str(), &out.width, &out.height, &out.channels, options);
}

} // namespace drawing_test

#endif
