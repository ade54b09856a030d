// objdistance [--axes X,Y,Z] [--scale S] [--only-named] POSED.obj REFERENCE.obj
//
// Measures posed points (animdump --obj or fbxdump --obj output) against
// reference geometry (an authoring tool's OBJ export): the largest distance
// from a point of one to the nearest point of the other, both ways, over
// all points and per object where the names meet, and the size (bounding
// box diagonal) of the reference. Vertex order and count may differ; only
// positions count.
//
// The reference is brought into the posed points' axes and units first:
// --axes gives its new coordinates in terms of its own ("x,z,-y" turns a
// Z-up scene a quarter back about X, as the conversion does), then --scale
// multiplies them. --only-named leaves the posed objects that no reference
// object names out of the overall distance, for a reference that holds some
// of the scene's objects only.
//
// The last line reads "worst W relative R missing M nonfinite N": the
// largest distance (overall or of one object), that over the size, the
// named reference objects that no posed object names, and the points that
// are not finite (they count as infinitely far).
//
// Exit status 0, 1 when a file cannot be read, 2 for a bad command line.
#include "converter/tools/ObjPointSets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace obj_points;

namespace {

struct Options {
    const char* posed = nullptr;
    const char* reference = nullptr;
    int axes[3] = {1, 2, 3};  // +-(1 + source coordinate)
    double scale = 1.0;
    bool onlyNamed = false;
};

// "x,z,-y": three of x, y, z, each once, each with an optional sign.
bool parseAxes(const char* text, int axes[3])
{
    bool seen[3] = {false, false, false};
    const char* at = text;
    for (int i = 0; i < 3; ++i) {
        int sign = 1;
        if (*at == '-' || *at == '+') sign = *at++ == '-' ? -1 : 1;
        if (*at < 'x' || *at > 'z' || seen[*at - 'x']) return false;
        seen[*at - 'x'] = true;
        axes[i] = sign * (1 + *at++ - 'x');
        if (*at != (i < 2 ? ',' : '\0')) return false;
        ++at;
    }
    return true;
}

bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--axes") == 0 && i + 1 < argc) {
            if (!parseAxes(argv[++i], options.axes)) return false;
        } else if (std::strcmp(a, "--scale") == 0 && i + 1 < argc) {
            char* end = nullptr;
            options.scale = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end || !std::isfinite(options.scale) || options.scale == 0.0) return false;
        } else if (std::strcmp(a, "--only-named") == 0) {
            options.onlyNamed = true;
        } else if (a[0] == '-' && a[1]) {
            return false;
        } else if (!options.posed) {
            options.posed = a;
        } else if (!options.reference) {
            options.reference = a;
        } else {
            return false;
        }
    }
    return options.reference != nullptr;
}

bool readText(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

PointSets mapped(const PointSets& sets, const Options& options)
{
    PointSets out;
    for (const auto& s : sets) {
        std::vector<Point>& points = out[s.first];
        for (const Point& p : s.second) {
            Point q;
            for (int i = 0; i < 3; ++i) {
                const int from = std::abs(options.axes[i]) - 1;
                q[i] = (options.axes[i] < 0 ? -p[from] : p[from]) * options.scale;
            }
            points.push_back(q);
        }
    }
    return out;
}

size_t nonFinite(const std::vector<Point>& points)
{
    size_t count = 0;
    for (const Point& p : points)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::fprintf(stderr, "usage: objdistance [--axes X,Y,Z] [--scale S] [--only-named] POSED.obj REFERENCE.obj\n");
        return 2;
    }
    std::string posedText, referenceText;
    for (auto file : {std::make_pair(options.posed, &posedText), std::make_pair(options.reference, &referenceText)})
        if (!readText(file.first, *file.second)) {
            std::fprintf(stderr, "objdistance: cannot read %s\n", file.first);
            return 1;
        }
    const PointSets posed = readObjPoints(posedText);
    const PointSets reference = mapped(readObjPoints(referenceText), options);
    const std::vector<Point> referencePoints = allPoints(reference);
    const double size = extent(referencePoints);

    // The posed objects that some reference object names, and the pairs.
    std::vector<std::pair<const PointSets::value_type*, const PointSets::value_type*>> pairs;
    std::vector<const PointSets::value_type*> unmatched;
    PointSets named;
    for (const auto& r : reference) {
        if (r.second.empty()) continue;
        const PointSets::value_type* p = matchingObject(r.first, posed);
        if (p) {
            pairs.emplace_back(&r, p);
            named.insert(*p);
        } else if (!r.first.empty()) {
            unmatched.push_back(&r);
        }
    }
    const std::vector<Point> posedPoints = allPoints(options.onlyNamed && !pairs.empty() ? named : posed);

    std::printf("reference size %.6g points %zu objects %zu\n", size, referencePoints.size(), reference.size());
    std::printf("posed points %zu objects %zu\n", posedPoints.size(), posed.size());
    const double forward = directedDistance(posedPoints, referencePoints);
    const double backward = directedDistance(referencePoints, posedPoints);
    double worst = std::max(forward, backward);
    std::printf("all %.6g (posed to reference %.6g, reference to posed %.6g)\n", worst, forward, backward);
    for (const auto& pair : pairs) {
        const double d = pointSetDistance(pair.second->second, pair.first->second);
        worst = std::max(worst, d);
        std::printf("object \"%s\" as \"%s\": %.6g (%zu and %zu points)\n", pair.first->first.c_str(),
                    pair.second->first.c_str(), d, pair.first->second.size(), pair.second->second.size());
    }
    for (const auto* r : unmatched)
        std::printf("object \"%s\" unmatched: %.6g to the nearest posed point (%zu points)\n", r->first.c_str(),
                    directedDistance(r->second, posedPoints), r->second.size());
    for (const auto& p : posed)
        if (!p.second.empty() && !named.count(p.first))
            std::printf("posed object \"%s\" not in the reference (%zu points)\n", p.first.c_str(), p.second.size());
    const double relative = worst / (size > 0.0 ? size : 1.0);
    std::printf("worst %.6g relative %.6g missing %zu nonfinite %zu\n", worst, relative, unmatched.size(),
                nonFinite(posedPoints) + nonFinite(referencePoints));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "objdistance: unable to write the output\n");
        return 1;
    }
    return 0;
}
