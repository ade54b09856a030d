// Sample listings and point-set measures shared by the FBX layer's tests.
#ifndef FENWIX_FBX_TESTS_SUPPORT_FBXTESTSAMPLES_H
#define FENWIX_FBX_TESTS_SUPPORT_FBXTESTSAMPLES_H

#include "fbx/FbxMath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <dirent.h>
#include <string>
#include <vector>

// Sorted names (without the folder) of the files in dir whose names end in
// ".fbx", in any case.
inline std::vector<std::string> FbxTestFilesIn(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".fbx") == 0) out.push_back(name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The diagonal of the points' bounding box, at least 1: the scale that
// point-set tolerances are taken relative to.
inline double FbxTestPointSetSize(const std::vector<FbxVector4>& points)
{
    FbxVector4 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    for (const FbxVector4& p : points)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
        }
    return points.empty() ? 1.0 : std::max(1.0, (hi - lo).Length());
}

#endif
