// OBJ point sets: the "v" points of OBJ text grouped by object, and the
// distances between two sets of points. The objdistance tool and the
// converter's program tests compare posed geometry with them. Header only,
// so that only the programs that include it carry it.
#ifndef FENWIX_CONVERTER_TOOLS_OBJPOINTSETS_H
#define FENWIX_CONVERTER_TOOLS_OBJPOINTSETS_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace obj_points {

typedef std::array<double, 3> Point;

// Object name to its points.
typedef std::map<std::string, std::vector<Point>> PointSets;

namespace detail {

inline std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The vertex index of a face corner ("7", "7/2", "7//3", "-1"): 0-based,
// -1 when it names no vertex read so far.
inline long cornerVertex(const std::string& corner, size_t vertexCount)
{
    char* end = nullptr;
    long index = std::strtol(corner.c_str(), &end, 10);
    if (end == corner.c_str()) return -1;
    long at = index < 0 ? long(vertexCount) + index : index - 1;
    return at >= 0 && at < long(vertexCount) ? at : -1;
}

}  // namespace detail

// The points of OBJ text by object. "o" and "g" lines name the objects. A
// point belongs to the object of the first face, line or point element that
// uses it; a point none uses (and every point of text without elements, such
// as "fbxdump --obj") belongs to the object named last before it. Maya writes
// a mesh's group path on its "g" line, leaf first or root first: such a line
// names its object by the name found on the fewest "g" lines of the text
// (the first of those on a tie), which is the leaf. Coordinates are read
// with strtod, so "nan" and "inf" stay what they are.
inline PointSets readObjPoints(const std::string& text)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    std::map<std::string, int> groupLines;  // name -> "g" lines it is on
    for (const std::string& line : lines)
        if (line.rfind("g ", 0) == 0) {
            std::vector<std::string> names = detail::words(line.substr(2));
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            for (const std::string& n : names) ++groupLines[n];
        }
    auto objectName = [&](const std::string& line) {
        if (line[0] == 'o') return line.size() > 2 ? line.substr(2) : std::string();
        std::vector<std::string> names = detail::words(line.substr(1));
        std::string best;
        int fewest = std::numeric_limits<int>::max();
        for (const std::string& n : names)
            if (groupLines[n] < fewest) {
                fewest = groupLines[n];
                best = n;
            }
        return best;
    };

    std::vector<Point> points;
    std::vector<std::string> declaredIn, usedBy;
    std::vector<bool> used;
    std::vector<std::string> objects;  // named by "o" lines
    std::string current;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        const bool naming = (line[0] == 'o' || line[0] == 'g') && (line.size() == 1 || line[1] == ' ');
        if (naming) {
            current = objectName(line);
            if (line[0] == 'o') objects.push_back(current);
        } else if (line.rfind("v ", 0) == 0) {
            Point p{};
            const char* at = line.c_str() + 2;
            for (double& c : p) {
                char* end = nullptr;
                c = std::strtod(at, &end);
                at = end;
            }
            points.push_back(p);
            declaredIn.push_back(current);
            usedBy.push_back("");
            used.push_back(false);
        } else if (line.rfind("f ", 0) == 0 || line.rfind("l ", 0) == 0 || line.rfind("p ", 0) == 0) {
            for (const std::string& corner : detail::words(line.substr(2))) {
                long v = detail::cornerVertex(corner, points.size());
                if (v >= 0 && !used[size_t(v)]) {
                    used[size_t(v)] = true;
                    usedBy[size_t(v)] = current;
                }
            }
        }
    }
    PointSets sets;
    // An "o" object is listed even without points; Maya's "g default",
    // which only declares the points, is not.
    for (const std::string& name : objects) sets[name];
    for (size_t i = 0; i < points.size(); ++i) sets[used[i] ? usedBy[i] : declaredIn[i]].push_back(points[i]);
    return sets;
}

inline double distance(const Point& a, const Point& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The largest distance from a point of `from` to the nearest point of `to`;
// infinite when `to` is empty and `from` is not, or when a point of `from`
// is not finite (no distance to it is a number).
inline double directedDistance(const std::vector<Point>& from, const std::vector<Point>& to)
{
    double worst = 0.0;
    for (const Point& p : from) {
        double best = std::numeric_limits<double>::infinity();
        for (const Point& q : to) best = std::min(best, distance(p, q));
        worst = std::max(worst, best);
    }
    return worst;
}

// The largest distance from a point of one set to the nearest point of
// the other set, both ways (a Hausdorff distance over all points); 0 for
// two empty sets.
inline double pointSetDistance(const std::vector<Point>& a, const std::vector<Point>& b)
{
    return std::max(directedDistance(a, b), directedDistance(b, a));
}

// All points of all sets in one list.
inline std::vector<Point> allPoints(const PointSets& sets)
{
    std::vector<Point> points;
    for (const auto& s : sets) points.insert(points.end(), s.second.begin(), s.second.end());
    return points;
}

// The diagonal of the points' bounding box (non-finite points left out).
inline double extent(const std::vector<Point>& points)
{
    bool any = false;
    Point lo{}, hi{};
    for (const Point& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        for (int i = 0; i < 3; ++i) {
            lo[i] = any ? std::min(lo[i], p[i]) : p[i];
            hi[i] = any ? std::max(hi[i], p[i]) : p[i];
        }
        any = true;
    }
    return distance(lo, hi);
}

// A node name as both the converter's bodies and the exporters' groups can
// spell it: "FBXASCnnn" (an exporter's escape of character nnn) decoded,
// then every character other than a letter, digit, '_' or '.' as '_'.
inline std::string comparableName(const std::string& name)
{
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 6, "FBXASC") == 0 && i + 9 <= name.size() && std::isdigit((unsigned char)name[i + 6]) &&
            std::isdigit((unsigned char)name[i + 7]) && std::isdigit((unsigned char)name[i + 8])) {
            decoded += char(std::atoi(name.substr(i + 6, 3).c_str()));
            i += 8;
        } else {
            decoded += name[i];
        }
    }
    for (char& c : decoded)
        if (!std::isalnum((unsigned char)c) && c != '_' && c != '.') c = '_';
    return decoded;
}

// The object of `sets` that a reference object stands for: the one with the
// same comparable name, else the longest whose comparable name and a '_'
// begin the reference's (Blender names its groups "<object>_<mesh>");
// null when none does.
inline const PointSets::value_type* matchingObject(const std::string& referenceName, const PointSets& sets)
{
    const std::string wanted = comparableName(referenceName);
    const PointSets::value_type* prefix = nullptr;
    size_t prefixLength = 0;
    for (const auto& s : sets) {
        const std::string name = comparableName(s.first);
        if (name == wanted) return &s;
        if (!name.empty() && name.size() > prefixLength && wanted.size() > name.size() &&
            wanted.compare(0, name.size(), name) == 0 && wanted[name.size()] == '_') {
            prefix = &s;
            prefixLength = name.size();
        }
    }
    return prefix;
}

}  // namespace obj_points

#endif
