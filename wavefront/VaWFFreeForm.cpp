// The OBJ free-form statements: cstype, deg, curv, curv2 and surf with their
// body lines, and the step that stores a finished curve or surface.
#include "toolkit/VtMessage.h"
#include "wavefront/VaWFObject.h"
#include "wavefront/VaWFReadDetail.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

using namespace vawf_detail;

// Highest degree accepted: the evaluation cost grows with its square.
static const int maxFreeFormDegree = 32;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Numbers at the front of a statement (the curve and surface ranges).
bool readRanges(const char*& p, float* out, int n, const char* const* failures, VtMessageStack* stack)
{
    // The caller's pointer moves past each number read, so after success it stands at the control
    // point list.
    for (int i = 0; i < n; ++i) {
        double v = 0;
        const char* end = nullptr;
        if (!parseFinite(p, &v, &end)) {
            // Each position has its own message, which tells the user which bound of the range is
            // wrong.
            VtError(stack, failures[i]);
            return false;
        }
        out[i] = float(v);
        p = end;
    }
    return true;
}

// The values of a parm or sp line after its type letter.
template <class T, class Parse>
bool readValues(const std::string& text, size_t from, std::vector<T>& values, Parse parse, VtMessageStack* stack)
{
    const char* p = text.c_str() + from;
    const char* stop = text.c_str() + text.size();
    while (p < stop) {
        char c = *p;
        // A number must begin with a digit, '-' or '.'; a leading '+' is reported as an illegal
        // character.
        if (c == '-' || c == '.' || isDigit(c)) {
            T v;
            const char* end = nullptr;
            if (!parse(p, &v, &end)) {
                VtError(stack, "Unable to read value.");
                return false;
            }
            // Values read before an error stay in the vector; it is up to the caller whether to
            // use them.
            values.push_back(v);
            p = end;
        } else if (std::isspace((unsigned char)c)) {
            ++p;
        } else {
            VtErrorF(stack, "Illegal character '%c' encountered.", c);
            return false;
        }
    }
    return true;
}

// Replaces the old content completely, so an empty vector leaves an empty array.
template <class T>
void assignArray(VtDArray<T>& to, const std::vector<T>& from)
{
    to.clear();
    to.setLength(int(from.size()));
    for (size_t i = 0; i < from.size(); ++i) to[int(i)] = from[i];
}

// Blank, indented and comment lines inside a body are skipped; true when
// the keyword was one of them.
bool skippableBodyLine(std::istream& is, const std::string& kw)
{
    // When this returns false, the stream still stands behind the keyword and the caller reads the
    // rest of the line.
    if (!kw.empty() && kw[0] != '#') return false;
    skipLine(is);
    return true;
}

}  // namespace

// Splits a line such as "u 0 0 1 1" into the letter 'u' and the values 0, 0, 1, 1. After a bad
// value it returns false, with the values before it already stored.
bool VaWFReadParm(std::istream& is, char* type, VtDArray<float>& values, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    readStatement(is, text, Join::Stream, stack, &tooLong);
    size_t i = 0;
    while (i < text.size() && std::isspace((unsigned char)text[i])) ++i;
    // A statement with nothing but blanks has no type letter and is an error.
    if (tooLong || i >= text.size()) {
        VtError(stack, "Unable to read parm type.");
        return false;
    }
    *type = text[i];
    std::vector<float> list;
    list.reserve(50);
    auto parse = [](const char* p, float* v, const char** end) {
        double d = 0;
        if (!parseFinite(p, &d, end)) return false;
        *v = float(d);
        return true;
    };
    // Reading starts right behind the type letter, so the letter itself is not taken for an
    // illegal character.
    bool ok = readValues(text, i + 1, list, parse, stack);
    assignArray(values, list);
    return ok;
}

bool VaWFReadIndexList(std::istream& is, int count, VtDArray<int>& values, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    // Cleared first, so that a failure leaves an empty list and not the one from an earlier
    // statement.
    values.clear();
    readStatement(is, text, Join::Stream, stack, &tooLong);
    if (tooLong) return false;
    std::vector<int> list;
    auto parse = [](const char* p, int* v, const char** end) {
        char* stop = nullptr;
        // Whole numbers only: in "1.5" the 1 is read, then ".5" gives no digits and the line
        // fails.
        long l = std::strtol(p, &stop, 10);
        *end = stop;
        if (stop == p) return false;
        *v = l > INT_MAX ? INT_MAX : (l < INT_MIN ? INT_MIN : int(l));
        return true;
    };
    if (!readValues(text, 0, list, parse, stack)) return false;
    // Turns each index into a positive one, counting negative ones back from the latest vertex.
    // Nothing is stored in values until all of them have passed.
    for (int& v : list) {
        int r = 0;
        // An index beyond the vertices read so far is refused, so a statement cannot point forward
        // in the file.
        if (!resolveIndex(v, count, &r) || r > count) {
            // The message counts from 0: with 8 vertices, index 12 is reported as 11 and index -10
            // as -2.
            VtErrorF(stack, "Element references coordinate index %d, which does not exist.", v < 0 ? count + v : v - 1);
            return false;
        }
        v = r;
    }
    assignArray(values, list);
    return true;
}

// ---------------------------------------------------------------- curv, curv2, surf

bool VaWFCurve::read(std::istream& is, int nv, int nvp, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    readStatement(is, text, Join::Stream, stack, &tooLong);
    if (tooLong) return false;
    const char* p = text.c_str();
    // A curv2 line has no parameter range; its control points begin right after the keyword.
    if (!isCurv2) {
        static const char* const failures[] = {"Unable to read start u direction.", "Unable to read end u direction."};
        float range[2];
        if (!readRanges(p, range, 2, failures, stack)) return false;
        startU = range[0];
        endU = range[1];
    }
    // A curv2 indexes the parameter space vertices, a curv the ordinary ones. The sp lines below
    // use the same count.
    int count = isCurv2 ? nvp : nv;
    // A bad control point list shows when the statement ends.
    bool ok = controlPoints.readIndices(std::string(p), count, 0, 0, stack) &&
              checkIndices(controlPoints, count, 0, 0, stack, nullptr);
    std::string kw;
    for (;;) {
        // The end of the input closes the curve like "end" does, with the result of the control
        // point check.
        if (!readKeyword(is, kw)) return ok;
        if (skippableBodyLine(is, kw)) continue;
        if (kw == "end") {
            skipLine(is);
            return ok;
        }
        if (kw == "sp") {
            if (!VaWFReadIndexList(is, count, specialPoints, stack)) {
                VtError(stack, "Unable to read special geometric points.");
                return false;
            }
        } else if (kw == "parm") {
            char type = 0;
            VtDArray<float> values;
            if (!VaWFReadParm(is, &type, values, stack)) {
                VtError(stack, "Unable to read parm type.");
                return false;
            }
            // A curve has one direction, so any letter but 'u' fails the statement.
            if (type != 'u') {
                VtError(stack, "Invalid parm type.");
                return false;
            }
            // A further parm line replaces the knots; it does not extend them.
            knotsU = values;
        } else {
            // A keyword that does not belong in the body ends the reading with an error, so a
            // forgotten "end" shows at the next statement.
            VtErrorF(stack, "Unexpected keyword \"%s\".", kw.c_str());
            return false;
        }
    }
}

// Follows the same course as the curve: ranges, control points, then body lines up to "end". The
// surface has four range values, and its control points may carry texture and normal indices too.
bool VaWFSurface::read(std::istream& is, int nv, int nt, int nn, int nvp, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    readStatement(is, text, Join::Stream, stack, &tooLong);
    if (tooLong) return false;
    const char* p = text.c_str();
    static const char* const failures[] = {"Unable to read start u direction.", "Unable to read end u direction.",
                                           "Unable to read start v direction.", "Unable to read end v direction."};
    float range[4];
    if (!readRanges(p, range, 4, failures, stack)) return false;
    startU = range[0];
    endU = range[1];
    startV = range[2];
    endV = range[3];
    // The result is kept and not returned at once, so the body lines are still consumed after a
    // bad control point list.
    bool ok = controlPoints.readIndices(std::string(p), nv, nt, nn, stack) &&
              checkIndices(controlPoints, nv, nt, nn, stack, nullptr);
    std::string kw;
    for (;;) {
        if (!readKeyword(is, kw)) return ok;
        if (skippableBodyLine(is, kw)) continue;
        if (kw == "end") {
            skipLine(is);
            return ok;
        }
        // Trim lines are accepted but their content is not kept.
        if (kw == "trim") {
            skipLine(is);
        } else if (kw == "sp") {
            // Special points are counted against the parameter space vertices, whereas the control
            // points above use the ordinary ones.
            if (!VaWFReadIndexList(is, nvp, specialPoints, stack)) {
                VtError(stack, "Unable to read special geometric points.");
                return false;
            }
        } else if (kw == "parm") {
            char type = 0;
            VtDArray<float> values;
            if (!VaWFReadParm(is, &type, values, stack)) {
                VtError(stack, "Unable to read parm type.");
                return false;
            }
            // Knots go to the direction named by the letter. Lines with another letter are read
            // and dropped, where a curve would fail.
            if (type == 'u') knotsU = values;
            else if (type == 'v') knotsV = values;
        } else {
            VtErrorF(stack, "Unexpected keyword \"%s\".", kw.c_str());
            return false;
        }
    }
}

// ---------------------------------------------------------------- cstype, deg

namespace vawf_detail {

bool readCstype(std::istream& is, FreeFormState& state, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    if (!readLine(is, text, stack, &tooLong)) {
        VtError(stack, "Unable to read cstype params.");
        return false;
    }
    std::string words[2];
    int n = 0;
    // "rat bspline" gives two words, rational and type; "bspline" alone gives the type and not
    // rational.
    splitWords(text, words, 2, &n);
    // Each cstype line says for itself whether its curves are rational.
    state.rational = n > 0 && words[0] == "rat";
    int at = state.rational ? 1 : 0;
    // A line with no type word leaves the type null, which completeCurve and completeSurface then
    // report as a missing cstype.
    state.curveType = at < n ? VtStr(words[at].c_str()) : VtStr();
    return true;
}

bool readDeg(std::istream& is, FreeFormState& state, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    // Only an overlong line fails here. An empty one passes without adding a degree, and the lack
    // shows when the curve or surface is completed.
    if (!readLine(is, text, stack, &tooLong) && tooLong) {
        VtError(stack, "Unable to read deg value.");
        return false;
    }
    const char* p = text.c_str();
    for (;;) {
        while (*p && std::isspace((unsigned char)*p)) ++p;
        if (!*p) return true;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // The whole word must be a number from 0 to 32: "3.5" stops at the point and is refused,
        // as are "-1" and "33". A number too large for long comes back as the largest long and is
        // refused as well.
        if (end == p || (*end && !std::isspace((unsigned char)*end)) || v < 0 || v > maxFreeFormDegree) {
            VtError(stack, "Unable to read deg value.");
            return false;
        }
        // Values are appended, so two deg lines before one statement add up. Completion empties
        // the list and then checks for one value for a curve, two for a surface.
        state.degrees.push_back(int(v));
        p = end;
    }
}

// ---------------------------------------------------------------- completion

namespace {

bool nonDecreasing(const VtDArray<float>& knots)
{
    // Equal neighbours pass, since repeated knots are normal in B-splines.
    for (int i = 1; i < knots.count(); ++i)
        if (knots[i] < knots[i - 1]) return false;
    return true;
}

// "curv on line 12", with the groups it was read in when it has any
// besides the default one: what a user needs to find it in the file.
std::string describe(const char* what, int line, const VaWFElement& e)
{
    std::string text = std::string(what) + " on line " + std::to_string(line);
    std::string names;
    int n = 0;
    for (int i = 0; i < e.groups.count(); ++i) {
        if (!e.groups[i] || e.groups[i]->name == "[ungrouped]") continue;
        // The counter is raised while the comma is chosen, so the first name gets none and n ends
        // as the number of names.
        names += std::string(n++ ? ", " : "") + "\"" + e.groups[i]->name.c_str() + "\"";
    }
    if (n > 0) text += (n == 1 ? " in group " : " in groups ") + names;
    return text;
}

// A B-spline direction: enough knots for its order, in order. The warning
// names the statement; the caller leaves it out.
bool checkDirection(const VtDArray<float>& knots, int degree, const std::string& what, int* count,
                    VtMessageStack* stack)
{
    int order = degree + 1;
    *count = knots.count() - order;
    // At degree 3 the order is 4: 4 knots leave no control point and are refused, 5 knots leave
    // one. Too few knots make the count negative, which this test also catches.
    if (*count < 1) {
        VtWarningF(stack, "The %s has %d knots; its degree %d needs more than %d. It is left out.", what.c_str(),
                   knots.count(), degree, order);
        return false;
    }
    if (!nonDecreasing(knots)) {
        VtWarningF(stack, "The knots of the %s decrease. It is left out.", what.c_str());
        return false;
    }
    return true;
}

// A curve of degree 3 with 8 knots must have exactly 4 control points; more are refused just like
// fewer.
bool checkControlCount(const VaWFElement& e, long long expected, const std::string& what, VtMessageStack* stack)
{
    if (e.vertexCount == expected) return true;
    VtWarningF(stack, "The %s has %d control points; its degree and knots need %lld. It is left out.", what.c_str(),
               e.vertexCount, expected);
    return false;
}

// Exporters write B-splines whose knots miss or exceed what the degree and
// control points need (Blender 3.4 writes one knot too many or too few);
// such a curve cannot be evaluated, but the rest of the file is sound, so
// only the curve is left out.
bool fitsItsKnots(const VaWFCurve& c, int degree, const std::string& what, VtMessageStack* stack)
{
    int count = 0;
    // The order matters: checkDirection sets count, and the second check runs only if the first
    // passed, so a curve gets one warning at most.
    return checkDirection(c.knotsU, degree, what, &count, stack) &&
           checkControlCount(c.controlPoints, count, what, stack);
}

bool fitsItsKnots(const VaWFSurface& s, int degreeU, int degreeV, const std::string& what, VtMessageStack* stack)
{
    int countU = 0, countV = 0;
    // The product is formed in long long, since two large int counts could overflow an int.
    return checkDirection(s.knotsU, degreeU, what, &countU, stack) &&
           checkDirection(s.knotsV, degreeV, what, &countV, stack) &&
           checkControlCount(s.controlPoints, (long long)countU * countV, what, stack);
}

// Returns false for a file that is out of order, such as a missing cstype or deg. A B-spline that
// merely does not fit its knots gives a warning and true, so reading goes on.
bool completeCurve(FreeFormState& state, VaWFObject& doc, VtMessageStack* stack)
{
    VaWFCurve& c = state.curve;
    const char* what = c.isCurv2 ? "curv2" : "curv";
    if (state.curveType.isNull()) {
        VtErrorF(stack, "A %s is specified before cstype defined.", what);
        return false;
    }
    if (state.degrees.empty()) {
        VtErrorF(stack, "No deg specified for %s.", what);
        return false;
    }
    if (state.degrees.size() > 1) {
        VtErrorF(stack, "Expecting 1 deg value for %s.", what);
        return false;
    }
    bool bspline = state.curveType == "bspline";
    // The knot check is made for B-splines only; a Bezier curve is stored without it, and any
    // other type is dropped without a message.
    bool kept = !bspline || fitsItsKnots(c, state.degrees[0], describe(what, state.curveLine, c.controlPoints), stack);
    if (kept && (bspline || state.curveType == "bezier")) {
        // A copy is stored, because the curve in the state is reset below and reused for the next
        // statement.
        std::unique_ptr<VaWFCurve> stored(new VaWFCurve(c));
        stored->degree = state.degrees[0];
        stored->rational = state.rational;
        (bspline ? doc.bsplineCurves : doc.bezierCurves).push_back(std::move(stored));
    }
    // Type and degrees are used up here, so the next curve or surface needs its own cstype and deg
    // lines.
    state.curveType = VtStr();
    state.degrees.clear();
    c.reset();
    return true;
}

// Works as completeCurve does, but keeps B-splines only and needs two degrees, the first for u and
// the second for v.
bool completeSurface(FreeFormState& state, VaWFObject& doc, VtMessageStack* stack)
{
    VaWFSurface& s = state.surface;
    if (state.curveType.isNull()) {
        VtError(stack, "A surf is specified before cstype defined.");
        return false;
    }
    if (state.degrees.empty()) {
        VtError(stack, "No deg specified for surf.");
        return false;
    }
    if (state.degrees.size() != 2) {
        VtError(stack, "Expecting 2 deg values for surf.");
        return false;
    }
    // The knot check is reached for B-splines only. If it fails, the surface is left out with a
    // warning, and the state is still cleared below.
    if (state.curveType == "bspline" && fitsItsKnots(s, state.degrees[0], state.degrees[1],
                                                     describe("surf", state.surfaceLine, s.controlPoints), stack)) {
        std::unique_ptr<VaWFSurface> stored(new VaWFSurface(s));
        stored->rational = state.rational;
        stored->degreeU = state.degrees[0];
        stored->degreeV = state.degrees[1];
        doc.surfaces.push_back(std::move(stored));
    }
    state.curveType = VtStr();
    state.degrees.clear();
    s.reset();
    state.rational = false;
    return true;
}

}  // namespace

// Does nothing when neither a curve nor a surface has knots or points. On an error the pending
// state is not reset.
bool completeFreeForm(FreeFormState& state, VaWFObject& doc, VtMessageStack* stack)
{
    if (state.curve.hasKnotsOrPoints() && !completeCurve(state, doc, stack)) return false;
    if (state.surface.hasKnotsOrPoints() && !completeSurface(state, doc, stack)) return false;
    return true;
}

}  // namespace vawf_detail
