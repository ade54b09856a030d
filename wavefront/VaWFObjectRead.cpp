// The OBJ statement reader.
#include "toolkit/VtCompStream.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaWFObject.h"
#include "wavefront/VaWFReadDetail.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <unordered_set>
#include <vector>

using namespace vawf_detail;

namespace {

// Clamps to the int range so the index messages can print the value with %d. Where long has 64
// bits, 3000000000 is shown as 2147483647.
int narrow(long v)
{
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One index after p; false with its message.
bool parseIndex(const char*& p, int count, const char* unreadable, const char* invalid, int* out,
                VtMessageStack* stack)
{
    // strtol leaves end at p when it finds no digits, as for a lone "-", and that is the
    // unreadable case. Base 10 makes "010" ten, not an octal eight.
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p) {
        VtError(stack, unreadable);
        return false;
    }
    // Moves the caller's position past the number, so its scan goes on with whatever follows, such
    // as a slash.
    p = end;
    if (!resolveIndex(v, count, out)) {
        VtErrorF(stack, invalid, narrow(v));
        return false;
    }
    return true;
}

// Up to three coordinates of a v, vt or vn line; written receives them as
// the text gives them, before they are narrowed to float.
bool parseCoordinates(const std::string& line, float out[3], double written[3], VtMessageStack* stack)
{
    // Coordinates the line does not give stay 0, so "v 1 2" yields (1, 2, 0).
    out[0] = out[1] = out[2] = 0;
    written[0] = written[1] = written[2] = 0;
    const char* p = line.c_str();
    while (*p && std::isspace((unsigned char)*p)) ++p;
    double v = 0;
    const char* end = nullptr;
    // The first coordinate is required; the two after it may be missing.
    if (!*p || !parseFinite(p, &v, &end)) {
        VtError(stack, "Unable to read vertex coordinates.");
        return false;
    }
    out[0] = float(v);
    written[0] = v;
    // The loop ends after the third value, so further numbers on the line are not looked at.
    for (int i = 1; i < 3; ++i) {
        p = end;
        while (*p && std::isspace((unsigned char)*p)) ++p;
        if (!*p) break;
        if (!parseFinite(p, &v, &end)) {
            if (end != p) {  // a number, but not a finite one
                VtError(stack, "Unable to read vertex coordinates.");
                return false;
            }
            // Text that is not a number ends the list without an error: "1 2 abc" yields (1, 2,
            // 0).
            break;
        }
        out[i] = float(v);
        written[i] = v;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- element entries

bool VaWFElement::readIndices(const std::string& text, int nv, int nt, int nn, VtMessageStack* stack)
{
    const char* p = text.c_str();
    // The scan is bounded by the length and not by the terminator, so a null character inside the
    // text is met and reported instead of ending the element early.
    const char* stop = p + text.size();
    bool ok = true;
    while (p < stop && ok) {
        char c = *p;
        // Each entry is v, v/t, v//n or v/t/n. The vertex index is added first because
        // setTextureIndex and setNormalIndex work on the last vertex added. With 8 vertices read,
        // "3/1/2 -1//4" gives vertex 3 with texture 1 and normal 2, then vertex 8 with normal 4
        // and no texture.
        if (c == '-' || isDigit(c)) {
            int v = 0;
            ok = parseIndex(p, nv, "Unable to read vertex index for element.", "Invalid vertex index \"%d\".", &v,
                            stack);
            if (!ok) break;
            addVertexIndex(v);
            if (p >= stop || *p != '/') continue;
            ++p;
            bool normal = false;
            if (p < stop && (*p == '-' || isDigit(*p))) {
                int t = 0;
                ok = parseIndex(p, nt, "Unable to read texture coordinate index for element.",
                                "Invalid texture index \"%d\".", &t, stack);
                if (!ok) break;
                setTextureIndex(t);
                if (p < stop && *p == '/') {
                    // A second slash makes the normal index mandatory: text ending in "1/2/" fails
                    // in the normal parse below.
                    ++p;
                    normal = true;
                }
            } else if (p < stop && *p == '/') {
                ++p;
                normal = true;
            } else {
                // A slash must be followed by an index or by another slash, so "1/" and "1/ 2" end
                // up here.
                VtError(stack, "Error reading element");
                ok = false;
                break;
            }
            if (normal) {
                int n = 0;
                ok = parseIndex(p, nn, "Unable to read normal coordinate index for element.",
                                "Invalid normal index \"%d\".", &n, stack);
                if (ok) setNormalIndex(n);
            }
        } else if (std::isspace((unsigned char)c)) {
            ++p;
        } else if (c == '\0') {
            VtError(stack, "Illegal null character encountered in element entry.");
            ok = false;
        } else {
            VtErrorF(stack, "Illegal character '%c' encountered in element entry.", c);
            ok = false;
        }
    }
    // Runs on the failure paths as well, which is why they break out of the loop instead of
    // returning. addVertexIndex grows its list in steps of three, so spare slots may remain until
    // this cut.
    trimToCount();
    return ok;
}

// Gathers the statement, with its continuation lines, into one string and leaves the parsing to
// the text overload.
bool VaWFElement::readIndices(std::istream& is, int nv, int nt, int nn, VtMessageStack* stack)
{
    std::string text;
    bool tooLong = false;
    // Only an overlong statement fails here. After any other false result the text is still
    // parsed, and empty text gives an element without vertices and no error.
    if (!readStatement(is, text, Join::Stream, stack, &tooLong) && tooLong) return false;
    return readIndices(text, nv, nt, nn, stack);
}

// ---------------------------------------------------------------- statements

namespace {

// Reads through another buffer and knows the line of its read position, so
// that a message can say where in the file a statement stood. The last
// character before each refill stays readable, so a put-back right after a
// refill works.
class LineCountingBuffer : public std::streambuf {
public:
    // The first byte of storage is set aside for the put-back character, so blocks are read in
    // from the second. The get area starts empty, which makes the first read call underflow.
    explicit LineCountingBuffer(std::streambuf* from) : source(from), storage(65536)
    {
        char* start = storage.data() + 1;
        setg(start, start, start);
        counted = start;
    }

    // 1-based line of the next character to be read.
    int line()
    {
        // Only the stretch since the last mark is scanned, so asking often costs little. After two
        // newlines the answer is 3.
        countTo(gptr());
        return newlines >= INT_MAX ? INT_MAX : int(newlines + 1);
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // The newlines of the old block must be counted now, because the refill overwrites it.
        countTo(egptr());
        char* base = storage.data();
        if (!source) return traits_type::eof();
        // False only before the first refill, when there is no earlier character to save. At the
        // end of input the saved character is copied onto itself, so repeated calls keep it.
        bool keep = egptr() > eback();
        if (keep) base[0] = egptr()[-1];
        std::streamsize n = source->sgetn(base + 1, std::streamsize(storage.size() - 1));
        if (n < 0) n = 0;
        // The get area begins one byte early when a character was saved, and that byte is what a
        // put-back steps onto.
        setg(keep ? base : base + 1, base + 1, base + 1 + n);
        // The mark goes after the saved character, which was counted with its old block. If it is
        // a newline and is put back, countTo subtracts it, and reading it again adds it once more.
        counted = base + 1;
        return n > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    // Newlines between the counted mark and p (a put-back moves p before it).
    void countTo(char* p)
    {
        if (p >= counted) newlines += std::count(counted, p, '\n');
        else newlines -= std::count(p, counted, '\n');
        counted = p;
    }

    // Not owned; it has to outlive this buffer.
    std::streambuf* source;
    std::vector<char> storage;
    char* counted;
    long long newlines = 0;
};

// Reads one keyword at a time and hands the rest of the statement to a handler. Groups, material
// and free-form settings stay in force between statements and are applied to the records that
// follow. The document, stream and line counter are held by reference, so a reader must not
// outlive them.
class StatementReader {
public:
    StatementReader(VaWFObject& d, std::istream& s, LineCountingBuffer& l, VtMessageStack* st, bool ignore)
        : doc(d), is(s), lines(l), stack(st), ignoreNormals(ignore)
    {
    }

    void run();

private:
    enum Outcome { Next, Stop, EndLoop };

    Outcome statement(const std::string& kw);
    bool vertexLine(int kind);
    bool paramVertexLine();
    bool groupLine();
    bool objectLine();
    void forgetObjectGroups();
    bool materialLine();
    bool libraryLine();
    bool elementLine(int kind);
    bool curveLine(bool curv2);
    bool surfaceLine();
    void takeInForce(VaWFElement& e) const;
    // The group of that name joins the groups in force; false, with the
    // error, when memory ran out.
    bool addInForce(const char* name);
    void reportGroups(const char* kind) const;

    // The four counts are taken when a statement is read, so negative indices count back from the
    // records before it: with 8 vertices read, -1 means vertex 8 even if more follow.
    int nv() const { return int(doc.vertices.size()); }
    int nt() const { return int(doc.textureVertices.size()); }
    int nn() const { return int(doc.normals.size()); }
    int nvp() const { return int(doc.paramVertices.size()); }

    VaWFObject& doc;
    std::istream& is;
    // Has to be the buffer that the stream reads through, otherwise the line numbers would not
    // match the statements.
    LineCountingBuffer& lines;
    VtMessageStack* stack;
    bool ignoreNormals;
    // Points to groups owned by the document, so a group has to leave this list before the
    // document drops it.
    VaWFGroupList inForce;
    // Until the first g statement, o names stand in for groups; the groups
    // they made are dropped again when one comes.
    bool groupSeen = false;
    // Holds just the groups that o lines created, not those that existed already.
    std::vector<VaWFGroup*> objectGroups;
    VtStr material;
    // Gathers the cstype, deg, curv and surf settings, which arrive in separate statements.
    FreeFormState freeForm;
    // Scratch text shared by the handlers; each one overwrites it, so nothing in it lasts beyond a
    // statement.
    std::string line;
};

bool StatementReader::addInForce(const char* name)
{
    VaWFGroup* g = doc.findOrAddGroup(name);
    if (!g) {
        VtError(stack, "Memory allocation error.");
        return false;
    }
    inForce.add(g);
    return true;
}

void StatementReader::run()
{
    VaWFMemoryReserve.reset(new char[1024]);
    // run returns from several places, and the destructor gives the reserve back at each of them,
    // also when an exception passes through.
    struct ReleaseReserve {
        ~ReleaseReserve() { VaWFMemoryReserve.reset(); }
    } release;
    // The default group exists before the first statement, so early vertices and elements have a
    // group and forgetObjectGroups has one to fall back on.
    if (!addInForce("[ungrouped]")) return;
    long count = 0;
    std::string kw;
    for (;;) {
        if (!readKeyword(is, kw)) break;
        Outcome o = statement(kw);
        // The handler has already put its reason on the stack, so the check for an empty document
        // is left out.
        if (o == Stop) return;
        // Called after every statement, because the parts of a curve or surface come from several
        // of them. A failure leaves the loop but still passes the check for an empty document.
        if (!completeFreeForm(freeForm, doc, stack)) break;
        if (o == EndLoop) break;
        // Cancelling is polled at every 10000th statement only. A cancel keeps what was read so
        // far.
        if (++count % 10000 == 0 && VtCheckCancel()) break;
    }
    if (doc.isEmpty()) VtError(stack, "No supported OBJ format keywords encountered.");
}

StatementReader::Outcome StatementReader::statement(const std::string& kw)
{
    if (kw == "v") return vertexLine(0) ? Next : Stop;
    if (kw == "vn") return vertexLine(2) ? Next : Stop;
    if (kw == "vt") return vertexLine(1) ? Next : Stop;
    if (kw == "vp") return paramVertexLine() ? Next : Stop;
    if (kw == "g") return groupLine() ? Next : Stop;
    // Once a g statement was seen, o no longer matches here and its line is skipped at the bottom
    // like an unknown statement.
    if (kw == "o" && !groupSeen) return objectLine() ? Next : Stop;
    if (kw == "f" || kw == "fo") return elementLine(VaWFElement::Face) ? Next : Stop;
    if (kw == "usemtl") return materialLine() ? Next : Stop;
    if (kw == "mtllib") return libraryLine() ? Next : Stop;
    if (kw == "l") return elementLine(VaWFElement::Line) ? Next : Stop;
    if (kw == "cstype") return readCstype(is, freeForm, stack) ? Next : Stop;
    if (kw == "deg") return readDeg(is, freeForm, stack) ? Next : Stop;
    if (kw == "surf") return surfaceLine() ? Next : Stop;
    if (kw == "curv") return curveLine(false) ? Next : Stop;
    if (kw == "curv2") return curveLine(true) ? Next : Stop;
    // These belong to the body of a curve or surface, which its own read consumes. Met at this
    // level they have no curve or surface to belong to.
    if (kw == "parm" || kw == "end" || kw == "sp" || kw == "trim") {
        VtErrorF(stack, "Invalid keyword \"%s\" encountered.", kw.c_str());
        return Stop;
    }
    // Comments, the unused free-form techniques and unknown statements
    // (the empty keyword of an indented or blank line included): the whole
    // line, however long, is skipped.
    skipLine(is);
    return Next;
}

bool StatementReader::vertexLine(int kind)
{
    // Indexed by kind, with the numbers statement passes: 0 for v, 1 for vt, 2 for vn.
    static const char* const failures[] = {"Unable to read vertex.", "Unable to read texture coordinate.",
                                           "Unable to read normal."};
    if (kind == 2 && ignoreNormals) {
        skipLine(is);
        return true;
    }
    float c[3];
    double written[3];
    bool tooLong = false;
    // The detailed reason goes on the stack first and the general message on top of it.
    if ((!readLine(is, line, stack, &tooLong) && tooLong) || !parseCoordinates(line, c, written, stack)) {
        VtError(stack, failures[kind]);
        return false;
    }
    VaWFVertex v(c[0], c[1], c[2]);
    if (kind == 0) {
        v.groups = inForce;
        doc.vertices.push_back(v);
    } else if (kind == 1) {
        // Only the first two texture coordinates are limited, and the record is kept. "vt 25000
        // 0.5" warns with 25000, the number as written, and stores 10000 and 0.5.
        for (int i = 0; i < 2; ++i) {
            float& value = i == 0 ? v.x : v.y;
            float clamped = value < -10000.0f ? -10000.0f : (value > 10000.0f ? 10000.0f : value);
            if (clamped != value) {
                VtGlobalWarningF("Invalid value %g for vertex coordinate.", written[i]);
                value = clamped;
            }
        }
        doc.textureVertices.push_back(v);
    } else {
        doc.normals.push_back(v);
    }
    return true;
}

bool StatementReader::paramVertexLine()
{
    bool tooLong = false;
    readLine(is, line, stack, &tooLong);
    double values[3] = {0, 0, 0};
    int n = 0;
    const char* p = line.c_str();
    const char* end = p;
    // Reading stops at the first thing that is not a finite number, and one value is enough: "vp
    // 0.5 x" is accepted with a single value.
    while (!tooLong && n < 3 && parseFinite(p, &values[n], &end)) {
        ++n;
        p = end;
    }
    if (n == 0) {
        if (!tooLong) VtError(stack, "Unable to read vertex coordinates.");
        VtError(stack, "Unable to read parameter space vertex.");
        return false;
    }
    std::unique_ptr<VaWFParamVertex> pv(new VaWFParamVertex);
    pv->x = float(values[0]);
    pv->y = float(values[1]);
    pv->z = float(values[2]);
    // Keeps how many values were written, since a missing one is stored as 0 and could not be told
    // from a written 0.
    pv->valueCount = short(n);
    doc.paramVertices.push_back(std::move(pv));
    return true;
}

bool StatementReader::groupLine()
{
    bool tooLong = false;
    if (!readLine(is, line, stack, &tooLong) && tooLong) {
        VtError(stack, "Unable to read group names.");
        return false;
    }
    // Has to happen before the new names are added. After "o body", a "g body" would otherwise
    // find the object group that is about to be removed; this way it gets a new group of its own.
    if (!groupSeen) {
        groupSeen = true;
        forgetObjectGroups();
    }
    std::string rest = trim(line);
    inForce.clear();
    while (!rest.empty()) {
        std::string name;
        size_t space = rest.find(' ');
        if (space != std::string::npos) {
            name = trim(rest.substr(0, space));
            rest.erase(0, space + 1);
        } else {
            name = rest;
            rest.clear();
        }
        if (!addInForce(name.c_str())) return false;
    }
    // A g without names returns to the default group.
    return inForce.count() > 0 || addInForce("[ungrouped]");
}

// Blender and other exporters name their objects with o and write no g: the
// object names are then the only grouping the file has. The whole rest of
// the line is the one name.
bool StatementReader::objectLine()
{
    bool tooLong = false;
    if (!readLine(is, line, stack, &tooLong) && tooLong) {
        VtError(stack, "Unable to read object name.");
        return false;
    }
    std::string name = trim(line);
    inForce.clear();
    if (name.empty()) return addInForce("[ungrouped]");
    // Has to be asked before addInForce, after which the name exists in any case. It keeps the
    // default group and repeated object names out of objectGroups.
    bool known = doc.findGroup(name.c_str()) != nullptr;
    if (!addInForce(name.c_str())) return false;
    // addInForce appends, so the group just made is the last one in force.
    if (!known) objectGroups.push_back(inForce[inForce.count() - 1]);
    return true;
}

// A file with g statements reads as if its o lines were not there: what was
// read under an object name goes back to the default group.
void StatementReader::forgetObjectGroups()
{
    if (objectGroups.empty()) return;
    VaWFGroup* ungrouped = doc.findGroup("[ungrouped]");
    // A set, because every group reference of every record read so far is tested against it.
    std::unordered_set<const VaWFGroup*> objects(objectGroups.begin(), objectGroups.end());
    auto isObject = [&objects](const VaWFGroup* g) { return objects.count(g) > 0; };
    auto restore = [&](VaWFGroupList& groups) {
        for (int i = 0; i < groups.count(); ++i)
            if (isObject(groups[i])) groups[i] = ungrouped;
    };
    // Every list that may hold an object group is redirected before the groups are destroyed
    // below, including the curve and surface still being gathered. A list left out would keep
    // dangling pointers, so any new holder of groups has to be added here.
    for (VaWFVertex& v : doc.vertices) restore(v.groups);
    for (auto& e : doc.elements) restore(e->groups);
    for (auto& f : doc.surfaces) restore(f->controlPoints.groups);
    for (auto& c : doc.bezierCurves) restore(c->controlPoints.groups);
    for (auto& c : doc.bsplineCurves) restore(c->controlPoints.groups);
    restore(freeForm.curve.controlPoints.groups);
    restore(freeForm.surface.controlPoints.groups);
    restore(inForce);
    // Erasing the owning pointers destroys the groups.
    doc.groups.erase(std::remove_if(doc.groups.begin(), doc.groups.end(),
                                    [&](const std::unique_ptr<VaWFGroup>& g) { return isObject(g.get()); }),
                     doc.groups.end());
    objectGroups.clear();
}

bool StatementReader::materialLine()
{
    // The name comes from this line only: a usemtl without a name must not
    // take a word of the next statement.
    bool tooLong = false;
    readLine(is, line, stack, &tooLong);
    std::string word;
    int n = 0;
    // Only the first word counts, so "usemtl red shiny" selects red.
    if (!tooLong) splitWords(line, &word, 1, &n);
    if (tooLong) {
        VtError(stack, "Unable to read material name.");
        return false;
    }
    if (n == 0) {
        // Exporters write "usemtl" alone for "no material": the elements
        // after it have none, and the file stays readable.
        VtGlobalWarning("Unable to read material name.");
        material = VtStr();
        return true;
    }
    material = word.c_str();
    // Each name is listed once, in the order of first use.
    if (!doc.hasMaterialName(material)) doc.addMaterialName(material);
    return true;
}

bool StatementReader::libraryLine()
{
    bool tooLong = false;
    // Stricter than most handlers here: any failed readLine is an error, not just an overlong
    // line.
    if (!readLine(is, line, stack, &tooLong)) {
        VtError(stack, "Unable to read material library name.");
        return false;
    }
    std::string name = trim(line);
    // The whole rest of the line is one name, spaces included. A later mtllib replaces an earlier
    // one, but one without a name leaves it as it was.
    if (!name.empty()) doc.materialLibName = name.c_str();
    return true;
}

void StatementReader::takeInForce(VaWFElement& e) const
{
    if (inForce.count() > 0) e.setGroups(inForce);
    // With no material in force the element keeps its null name, which stands for none.
    if (!material.isNull()) e.material = material;
}

// Names the groups in force to help locate the element, for example "Unable to read face element
// from groups a b."
void StatementReader::reportGroups(const char* kind) const
{
    VtStr text("Unable to read ");
    text.append(kind);
    text.append(" element from group");
    if (inForce.count() > 1) text.append("s");
    for (int i = 0; i < inForce.count(); ++i) {
        text.append(" ");
        text.append(inForce[i]->name.c_str());
    }
    text.append(".");
    VtError(stack, text);
}

bool StatementReader::elementLine(int kind)
{
    bool tooLong = false;
    Join join = kind == VaWFElement::Face ? Join::Face : Join::Stream;
    if (!readStatement(is, line, join, stack, &tooLong) && tooLong) {
        VtError(stack, "Unable to read element.");
        return false;
    }
    // Held by a unique_ptr until the document takes it, so the early returns free it.
    std::unique_ptr<VaWFElement> e(new VaWFElement);
    if (!e->readIndices(line, nv(), nt(), nn(), stack)) {
        VtError(stack, "Unable to read element.");
        return false;
    }
    // The vn lines were skipped, so no normals were stored for these indices to name. They have to
    // go before checkIndices compares them with the normal count.
    if (ignoreNormals) e->normalIndices.clear();
    if (!checkIndices(*e, nv(), nt(), nn(), stack, nullptr)) {
        // Which element failed, on stderr beside the stacked error, for the
        // user hunting the bad line.
        std::cerr << "element with issue: " << doc.elements.size() << "\n";
        reportGroups(kind == VaWFElement::Face ? "face" : "line");
        return false;
    }
    e->kind = kind;
    takeInForce(*e);
    if (doc.appendElement(std::move(e))) return true;
    VtError(stack, "Memory allocation error.");
    return false;
}

bool StatementReader::curveLine(bool curv2)
{
    VaWFCurve& c = freeForm.curve;
    // Set before the read, which gets no other word on whether the control points index vertices
    // or paramVertices.
    c.isCurv2 = curv2;
    // Noted before the read moves on through the body lines, so a later warning can name the line
    // of the statement itself.
    freeForm.curveLine = lines.line();
    if (!c.read(is, nv(), nvp(), stack)) {
        VtError(stack, curv2 ? "Unable to read curv2." : "Unable to read curve.");
        return false;
    }
    // Fills in groups and material while the curve is still in freeForm; run calls
    // completeFreeForm right after this handler.
    takeInForce(c.controlPoints);
    return true;
}

bool StatementReader::surfaceLine()
{
    VaWFSurface& s = freeForm.surface;
    freeForm.surfaceLine = lines.line();
    if (!s.read(is, nv(), nt(), nn(), nvp(), stack)) {
        VtError(stack, "Unable to read surface.");
        return false;
    }
    takeInForce(s.controlPoints);
    return true;
}

}  // namespace

// Adds to whatever the document already holds; only read clears it first. A null stack means the
// global vtMessages.
void VaWFObject::readStream(std::istream& is, VtMessageStack* stack, bool ignoreNormals)
{
    if (!stack) stack = &vtMessages;
    LineCountingBuffer lines(is.rdbuf());
    // The counting buffer takes up to 65535 bytes at a time, so the caller's stream may stand well
    // beyond the last statement parsed.
    std::istream counted(&lines);
    StatementReader(*this, counted, lines, stack, ignoreNormals).run();
    // The wrapping stream has its own state, so reaching the end has to be passed on to the
    // caller's stream.
    if (counted.eof()) is.setstate(std::ios::eofbit);
}

void VaWFObject::read(const VtStr& path, VtMessageStack* stack, bool ignoreNormals)
{
    if (!stack) stack = &vtMessages;
    // The old contents go before the file is opened, so a failed open leaves the document empty.
    clear();
    VtCompIFStream in;
    in.open(path, stack, std::ios::in);
    // The stream state and the stack are both checked, because open is given the stack for its own
    // errors.
    if (!in.fail() && !stack->topIsError()) readStream(in, stack, ignoreNormals);
    bool closed = in.close();
    // A failed close on a compressed file is reported only when no error is on top already, so an
    // earlier reason is not buried under it.
    if (!closed && in.compressed && !stack->topIsError()) stack->pushError("Unable to decompress file.");
    // Pushed last, so the path is on top with the detailed reasons beneath it. The null test is
    // there because %s needs a string.
    if (stack->topIsError()) stack->pushErrorF("Unable to read '%s'.", path.isNull() ? "" : path.c_str());
}
