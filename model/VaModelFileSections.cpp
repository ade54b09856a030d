// The scanned sections of a keyword model file: SLIDER_GROUP, VERTICES with
// its EFFECTS, BLEND and FLEX blocks, GEOMETRY and MATERIAL_GROUP, and the
// checks run once the whole file has been read.
#include "model/VaModelData.h"
#include "model/VaModelFileScan.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

using namespace vakw;

namespace {

// Runs a nested scanned block: the content parser, then the close check.
template <class F>
bool scannedBlock(const char*& p, const char* key, VtMessageStack* stack, F content)
{
    // content starts at the block's body and answers where it stopped, or null after an error. p
    // is moved on success alone, so a failed block leaves the caller's position at the start of
    // the body.
    const char* q = content(p);
    if (!q) {
        // Pushed after the content parser's own message, so the stack leads from the cause
        // outwards: first the bad number, then VECTORS, then BLEND, then EFFECTS.
        VtErrorF(stack, "Unable to read %s section.", key);
        return false;
    }
    p = q;
    // The content parsers stop at '}' and at the NUL alike, so it is here that a block cut off by
    // the end of the text is refused.
    return closeBlock(p, key, stack);
}

// Skips an item nobody asked for; the item loop's default.
bool skipUnknown(const char*& p, const Item& item, VtMessageStack* stack)
{
    // An unknown key is no error in itself: its value or whole block is stepped over, and the
    // section fails only if skipItem finds something wrong in it.
    return skipItem(p, item, stack);
}

}  // namespace

// ---------------------------------------------------------------- SLIDER_GROUP

static const char* parseSliderNames(const char* p, VtDArray<VtStr>& names, VtMessageStack* stack)
{
    for (;;) {
        const char* q = skipSpaces(p);
        // Neither character is consumed. The closing line is left to closeBlock, which refuses the
        // NUL.
        if (*q == '}' || *q == '\0') return q;
        const char* start = p;
        while (!isLineEnd(*p)) ++p;
        const char* end = p;
        while (end > start && end[-1] == ' ') --end;
        for (const char* c = start; c < end; ++c) {
            if (*c == ' ' || *c == '\t') {
                VtError(stack, "Invalid slider name.");
                return nullptr;
            }
        }
        // A last name without a line end is kept as well.
        names.add(VtStr(start, int(end - start)));
        // skipLine stops at the NUL, so after a last line without an end the loop comes back to
        // the test above and finishes there.
        p = skipLine(p);
    }
}

// Fills group from the items up to the closing '}' and answers the position there, or null once an
// error is pushed. NAME and SLIDERS may come in either order; a key in the wrong form, such as
// "NAME {", counts as unknown and is skipped.
const char* VaMDSliderGroupParse(VaMDSliderGroup& group, const char* p, VtMessageStack* stack)
{
    Item item;
    for (;;) {
        ItemResult r = nextItem(p, item, stack);
        if (r == SectionEnd) return p;
        if (r == ItemError) return nullptr;
        if (item.isValue && item.key == "NAME") {
            p = item.p;
            if (!parseName(p, "NAME", group.name, stack)) return nullptr;
        } else if (!item.isValue && item.key == "SLIDERS") {
            p = item.p;
            // Gathered apart from the group, so a SLIDERS block that fails leaves the group's
            // slider list as it was.
            VtDArray<VtStr> names;
            if (!scannedBlock(p, "SLIDERS", stack,
                              [&](const char* q) { return parseSliderNames(q, names, stack); }))
                return nullptr;
            std::vector<VtStr> sorted;
            for (int i = 0; i < names.count(); ++i) sorted.push_back(names[i]);
            // The order is strcmp's byte order, with capitals before small letters: "b", "A", "b"
            // becomes "A", "b", "b".
            std::sort(sorted.begin(), sorted.end(),
                      [](const VtStr& a, const VtStr& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
            // std::unique drops equal neighbours only and so depends on the sort above; "A", "b",
            // "b" ends as "A", "b".
            sorted.erase(std::unique(sorted.begin(), sorted.end(),
                                     [](const VtStr& a, const VtStr& b) { return a == b; }),
                         sorted.end());
            VtArray<VtStr> unique;
            for (const VtStr& s : sorted) unique.append(s);
            // setSortedSliders gets a list already in order and without repeats. BLEND effects
            // refer to a slider by its index in the group, so a change to the ordering also
            // changes what those indices mean.
            group.setSortedSliders(unique);
        } else if (!skipUnknown(p, item, stack)) {
            return nullptr;
        }
    }
}

// ---------------------------------------------------------------- VERTICES

// The number reader takes "inf", "nan" and values past the float range (as
// infinities); no vertex or displacement can be there. what names the item,
// index counts from 1.
static bool finite(const float* v, int axis, const char* what, int index, VtMessageStack* stack)
{
    // Two messages are pushed on failure, the general one and then the place. Axis 1 of
    // "coordinate of vertex" with index 3 reads "Invalid Y coordinate of vertex 3."
    if (std::isfinite(v[axis])) return true;
    VtError(stack, "Invalid floating point value.");
    VtErrorF(stack, "Invalid %s %s %d.", axis == 0 ? "X" : axis == 1 ? "Y" : "Z", what, index);
    return false;
}

// Reads one point per line. The points are collected locally and stored when the end of the block
// is met, so an error half way leaves out unchanged.
static const char* parseCoordinates(const char* p, VtDArray<VtPoint>& out, VtMessageStack* stack)
{
    std::vector<VtPoint> points;
    // A starting capacity, not a limit; longer lists grow the vector as usual.
    points.reserve(100);
    for (;;) {
        const char* q = skipSpaces(p);
        if (*q == '}' || *q == '\0') {
            storeAll(out, points);
            return q;
        }
        float v[3];
        // parseFloat moves p past the number it reads, and the value is then tested at once. The
        // vertex number in a message is the count of points already stored plus one: with two
        // stored, the error names vertex 3.
        for (int i = 0; i < 3; ++i)
            if (!parseFloat(p, &v[i], stack) || !finite(v, i, "coordinate of vertex", int(points.size()) + 1, stack))
                return nullptr;
        points.push_back(VtPoint(v[0], v[1], v[2]));
        // Whatever follows the third number on the line is passed over unread.
        p = skipLine(p);
    }
}

// Reads lines of three displacement components and a vertex index, the order in which
// VaMDBlendVEffects::write puts them. As with the coordinates, out is replaced only when the whole
// block has been read.
static const char* parseVectors(const char* p, VtDArray<VaMDBlendVEffects::Vector>& out, VtMessageStack* stack)
{
    std::vector<VaMDBlendVEffects::Vector> vectors;
    for (;;) {
        const char* q = skipSpaces(p);
        if (*q == '}' || *q == '\0') {
            storeAll(out, vectors);
            return q;
        }
        VaMDBlendVEffects::Vector v;
        float d[3];
        for (int i = 0; i < 3; ++i)
            if (!parseFloat(p, &d[i], stack) || !finite(d, i, "component of vector", int(vectors.size()) + 1, stack))
                return nullptr;
        // The index cannot be compared with the number of vertices yet, because COORDINATES may
        // follow EFFECTS in the section. checkEffectIndices does that once the file is complete.
        if (!parseVertexIndex(p, &v.vertexIndex, stack)) return nullptr;
        v.x = d[0];
        v.y = d[1];
        v.z = d[2];
        vectors.push_back(v);
        p = skipLine(p);
    }
}

// Reads one BLEND block and resolves its slider. groupName belongs to the caller and carries over
// from one BLEND to the next, so a block without SLIDER_GROUP uses the group named before it. The
// slider name is local and has to be given in each block.
const char* VaMDBlendVEffects::parse(const char* p, VtStr& groupName, const VtDArray<VaMDSliderGroup*>& groups,
                                     VtMessageStack* stack)
{
    VtStr sliderName;
    Item item;
    for (;;) {
        ItemResult r = nextItem(p, item, stack);
        if (r == ItemError) return nullptr;
        if (r == SectionEnd) break;
        if (item.isValue && item.key == "SLIDER_GROUP") {
            p = item.p;
            if (!parseName(p, "SLIDER_GROUP", groupName, stack)) return nullptr;
        } else if (item.isValue && item.key == "SLIDER_NAME") {
            p = item.p;
            if (!parseName(p, "SLIDER_NAME", sliderName, stack)) return nullptr;
        } else if (!item.isValue && item.key == "VECTORS") {
            p = item.p;
            // A repeated VECTORS block replaces the earlier one instead of adding to it.
            vectors.clear();
            if (!scannedBlock(p, "VECTORS", stack, [&](const char* q) { return parseVectors(q, vectors, stack); }))
                return nullptr;
        } else if (!skipUnknown(p, item, stack)) {
            return nullptr;
        }
    }
    // Tested after the loop since the keys may come in any order. The name is null here only if
    // neither this BLEND nor an earlier one in the same EFFECTS block gave a group.
    if (groupName.isNull()) {
        VtError(stack, "No SLIDER_GROUP specified in BLEND section.");
        return nullptr;
    }
    if (sliderName.isNull()) {
        VtError(stack, "No SLIDER_NAME specified in BLEND section.");
        return nullptr;
    }
    // The group is looked up now and not at the end of the file, so its SLIDER_GROUP must already
    // be in groups when the effect is read.
    const VaMDSliderGroup* group = VaMDFindSliderGroup(groups, groupName);
    if (!group) {
        VtStr m("Invalid SLIDER_GROUP '");
        m.append(groupName);
        m.append("' specified.");
        VtError(stack, m);
        return nullptr;
    }
    sliderGroupName = groupName;
    // The group is remembered by name but the slider by its index, which stays right only while
    // the group's slider list keeps its order. write turns the index back into a name.
    sliderIndex = VaMDSliderGroupIndexOf(*group, sliderName);
    if (sliderIndex < 0) {
        VtStr m("Invalid SLIDER_NAME '");
        m.append(sliderName);
        m.append("' specified.");
        VtError(stack, m);
        return nullptr;
    }
    // p is still on the '}' of the BLEND block, where scannedBlock expects it.
    return p;
}

// Reads the body of a FLEX block from a stream. Nothing is returned: errors go to vtMessages and
// the caller looks there. Unlike in the scanned sections, keys match without regard to case, and
// an unknown key is an error.
void VaMDFlexVEffects::read(std::istream& is)
{
    VtStr tag, value;
    bool isValue = false;
    for (;;) {
        // Cleared on each round, so that a tag left from the previous item cannot be taken for a
        // new one; a tag still null after the read ends the loop.
        tag = VtStr();
        if (!VtReadTag(is, tag, value, &isValue)) return;
        if (tag.isNull()) return;
        if (tag.compareNoCase("BODY") == 0) {
            if (!isValue) {
                VtGlobalError("Invalid value for BODY in FLEX section.");
                return;
            }
            if (value.findChar(' ') || value.findChar('\t')) {
                VtGlobalError("Body names cannot contain spaces.");
                return;
            }
            bodyName = value;
        } else if (tag.compareNoCase("WEIGHTS") == 0) {
            // The value is a flat list of weight and vertex index pairs: "0.5 3 0.25 4" gives
            // weight 0.5 for vertex 3 and 0.25 for vertex 4. A null value reads as an empty list.
            std::vector<Weight> list;
            std::istringstream in(value.isNull() ? "" : value.c_str());
            for (;;) {
                Weight w;
                if (!(in >> w.weight)) {
                    // Running out of text before a weight is the ordinary end of the list. Before
                    // an index it is an error, so "0.5 3 0.25" fails.
                    if (in.eof()) break;
                    VtGlobalError("Unable to read weighting in WEIGHTS section.");
                    return;
                }
                if (!(in >> w.vertexIndex)) {
                    VtGlobalError("Unable to read vertex index in WEIGHTS section.");
                    return;
                }
                // Vertices count from 1. The upper bound depends on the set's coordinates, which
                // this method does not have; checkEffectIndices tests it later.
                if (w.vertexIndex < 1) {
                    VtGlobalErrorF("Invalid vertex index (%d) in WEIGHTS section.", w.vertexIndex);
                    return;
                }
                list.push_back(w);
            }
            // Replaces the weights as a whole, and only after the complete list has been read.
            storeAll(weights, list);
        } else {
            VtStr m("Unrecognized key word \"");
            m.append(tag);
            m.append("\".");
            VtGlobalError(m);
            return;
        }
    }
}

static const char* parseEffectsBody(const char* p, VaMDVertexEffects& effects,
                                    const VtDArray<VaMDSliderGroup*>& groups, VtMessageStack* stack)
{
    // Lives as long as the EFFECTS block, which is what lets later BLEND blocks leave out
    // SLIDER_GROUP. A new EFFECTS block starts without a group.
    VtStr groupName;
    Item item;
    for (;;) {
        ItemResult r = nextItem(p, item, stack);
        if (r == SectionEnd) return p;
        if (r == ItemError) return nullptr;
        if (!item.isValue && item.key == "FLEX") {
            p = item.p;
            VtStr text;
            // cutBlock has already moved p past the closing line, so this branch needs no
            // closeBlock, unlike the BLEND branch with its scannedBlock.
            if (!cutBlock(p, "FLEX", text, stack)) return nullptr;
            VaMDFlexVEffects flex;
            std::istringstream in(text.c_str());
            flex.read(in);
            // read returns nothing, so the top of vtMessages decides whether the effect is added.
            if (vtMessages.topIsError()) {
                VtError(stack, "Unable to read FLEX effect.");
                return nullptr;
            }
            effects.addFlex(flex);
        } else if (!item.isValue && item.key == "BLEND") {
            p = item.p;
            VaMDBlendVEffects blend;
            if (!scannedBlock(p, "BLEND", stack,
                              [&](const char* q) { return blend.parse(q, groupName, groups, stack); }))
                return nullptr;
            // Added only when the block and its closing line are in order; a BLEND that fails
            // never reaches the list.
            effects.addBlend(blend);
        } else if (!skipUnknown(p, item, stack)) {
            return nullptr;
        }
    }
}

// Adds to the effects already held. A caller that wants to replace them clears first, as
// VaMDVertices::parse does.
const char* VaMDVertexEffects::parse(const char* p, const VtDArray<VaMDSliderGroup*>& groups, VtMessageStack* stack)
{
    return parseEffectsBody(p, *this, groups, stack);
}

// Reads the items of one VERTICES section in whatever order they come. Repeated blocks replace
// what was there: COORDINATES through storeAll, EFFECTS through the clear below.
const char* VaMDVertices::parse(const char* p, const VtDArray<VaMDSliderGroup*>& groups, VtMessageStack* stack)
{
    Item item;
    for (;;) {
        ItemResult r = nextItem(p, item, stack);
        if (r == SectionEnd) return p;
        if (r == ItemError) return nullptr;
        if (item.isValue && item.key == "NAME") {
            p = item.p;
            if (!parseName(p, "NAME", name, stack)) return nullptr;
        } else if (!item.isValue && item.key == "COORDINATES") {
            p = item.p;
            if (!scannedBlock(p, "COORDINATES", stack,
                              [&](const char* q) { return parseCoordinates(q, coordinates, stack); }))
                return nullptr;
        } else if (!item.isValue && item.key == "EFFECTS") {
            p = item.p;
            // VaMDVertexEffects::parse appends, so without this a second EFFECTS block would add
            // to the first.
            effects.clear();
            if (!scannedBlock(p, "EFFECTS", stack, [&](const char* q) { return effects.parse(q, groups, stack); }))
                return nullptr;
        } else if (!skipUnknown(p, item, stack)) {
            return nullptr;
        }
    }
}

void VaMDVertices::read(std::istream& is, const VtDArray<VaMDSliderGroup*>& groups)
{
    // The scanner walks pointers over text that ends in a NUL, so the stream is first read whole.
    // text has to outlive the parse call.
    VtStr text = readAll(is);
    parse(text.isNull() ? "" : text.c_str(), groups, nullptr);
}

// Reads bare triples up to the end of the stream, without keywords, braces or regard for line
// ends.
void VaMDVertices::readCoordinates(std::istream& is)
{
    static const char* const names[3] = {"X", "Y", "Z"};
    std::vector<VtPoint> points;
    for (;;) {
        float v[3];
        for (int i = 0; i < 3; ++i) {
            if (!(is >> v[i])) {
                // The end of the stream is normal before an X and an error inside a triple. "1 2 3
                // 4 5" stores one point and reports the Z coordinate.
                if (i != 0 || !is.eof()) VtGlobalErrorF("Error reading %s coordinate.", names[i]);
                // The complete points read so far are stored even after an error.
                storeAll(coordinates, points);
                return;
            }
        }
        points.push_back(VtPoint(v[0], v[1], v[2]));
    }
}

// ---------------------------------------------------------------- MATERIAL_GROUP

namespace {

// Drops adjacent and (for closed kinds) closing duplicates, then degenerate
// runs; answers whether the run is kept.
template <class T, class V>
bool cleanRun(std::vector<T>& run, const char* word, bool closed, size_t minimum, V vertexOf)
{
    // Each vertex is compared with the last one kept, so a stretch of equal ones shrinks to its
    // first. A closed run 1 1 2 3 1 becomes 1 2 3 1 and then, without its closing repeat, 1 2 3,
    // which just meets a minimum of 3.
    std::vector<T> out;
    for (const T& v : run) {
        // For textured runs the vertex index alone is compared: "7/1 7/2" keeps 7/1, and the
        // second texture index is lost.
        if (!out.empty() && vertexOf(out.back()) == vertexOf(v)) {
            VtGlobalWarningF("Duplicate vertex in %s removed.", word);
            continue;
        }
        out.push_back(v);
    }
    // One removal is enough. Neighbours already differ, so the vertex that becomes last cannot
    // equal the first one again.
    if (closed && !out.empty() && vertexOf(out.back()) == vertexOf(out.front())) {
        VtGlobalWarningF("Duplicate vertex in %s removed.", word);
        out.pop_back();
    }
    run.swap(out);
    // Counted after the duplicates are gone: a polygon 4 4 5 has three entries but two vertices
    // and is dropped. That is a warning and the reading goes on.
    if (run.size() < minimum) {
        VtGlobalWarningF("Degenerate %s removed.", word);
        return false;
    }
    return true;
}

// These two let cleanRun and checkRuns work on plain indices and on vertex and texture pairs
// alike.
int plainVertex(int v) { return v; }
int texturedVertex(const VaMDTVertexIndex& v) { return v.vertexIndex; }

// Reads one run per line and adds those that cleanRun keeps to list. Runs of earlier lines stay in
// the list when a later line fails.
const char* parseIndexRuns(const char* p, VaMDIndexList& list, const char* word, bool closed, size_t minimum,
                           VtMessageStack* stack)
{
    for (;;) {
        const char* q = skipSpaces(p);
        if (*q == '}' || *q == '\0') return q;
        std::vector<int> run;
        p = q;
        // The blanks are skipped before the test, so trailing spaces end the run instead of being
        // taken for a bad index.
        while (!isLineEnd(*(p = skipSpaces(p)))) {
            int v;
            if (!parseVertexIndex(p, &v, stack)) return nullptr;
            run.push_back(v);
        }
        p = skipLine(p);
        // A blank line is no run and is passed over without the warning for a degenerate one.
        if (run.empty()) continue;
        if (cleanRun(run, word, closed, minimum, plainVertex)) list.addRun(run.data(), int(run.size()));
    }
}

// Lines of "v<c>t" pairs read with stream extraction.
bool readTexturedRuns(const VtStr& text, VaMDTIndexList& list, const char* word, bool closed)
{
    std::istringstream all(text.isNull() ? "" : text.c_str());
    std::string line;
    // The text is split into lines first, because extraction with >> would run across line ends
    // and join separate runs.
    while (std::getline(all, line)) {
        std::istringstream in(line);
        std::vector<VaMDTVertexIndex> run;
        for (;;) {
            in >> std::ws;
            // Tested after the white space is eaten, so blanks at the end of a line finish the run
            // and do not fail as a missing number.
            if (in.eof()) break;
            VaMDTVertexIndex pair;
            if (!(in >> pair.vertexIndex)) {
                VtGlobalError("Unable to read vertex index.");
                return false;
            }
            char c;
            // The delimiter must stand right behind the vertex index, and any character but a
            // space or tab will do: "3/7" and "3:7" give the same pair.
            if (!in.get(c) || c == ' ' || c == '\t') {
                VtGlobalError("Unable to read delimiter.");
                return false;
            }
            if (!(in >> pair.textureIndex)) {
                VtGlobalError("Unable to read texture coordinate index.");
                return false;
            }
            run.push_back(pair);
        }
        if (run.empty()) continue;
        if (cleanRun(run, word, closed, 3, texturedVertex)) list.addRun(run.data(), int(run.size()));
    }
    return true;
}

// Reads six numbers per bone, the first end and then the second; line ends do not matter. result
// changes only when the whole block has been read.
bool readBones(const VtStr& text, VtDArray<VaMDBone>& result)
{
    std::istringstream in(text.isNull() ? "" : text.c_str());
    // Starts from the bones already held, so several BONES blocks in one group add up.
    std::vector<VaMDBone> bones(result.data(), result.data() + result.count());
    static const char* const names[3] = {"X", "Y", "Z"};
    for (;;) {
        float v[6];
        for (int i = 0; i < 6; ++i) {
            if (!(in >> v[i])) {
                // The text may end only between bones. If the fifth number is missing, i is 4 and
                // 4 % 3 picks "Y", the Y of the second end.
                if (i == 0 && in.eof()) {
                    storeAll(result, bones);
                    return true;
                }
                VtGlobalErrorF("Error reading %s coordinate.", names[i % 3]);
                VtGlobalError("Unable to read BONE coordinates.");
                return false;
            }
        }
        VaMDBone b;
        b.first.set(v[0], v[1], v[2]);
        b.second.set(v[3], v[4], v[5]);
        bones.push_back(b);
    }
}

}  // namespace

// Reads the items of one MATERIAL_GROUP. Repeated blocks of indices or bones add to the group,
// while a repeated MATERIAL or LINE_WIDTH replaces the earlier value.
const char* VaMDMaterialGroup::parse(const char* p, const VtDArray<VaMDMaterial*>* materials, VtMessageStack* stack)
{
    Item item;
    for (;;) {
        ItemResult r = nextItem(p, item, stack);
        if (r == SectionEnd) return p;
        if (r == ItemError) return nullptr;
        p = item.p;
        const VtStr& k = item.key;
        if (item.isValue && k == "MATERIAL") {
            if (!parseName(p, "MATERIAL", materialName, stack)) return nullptr;
            // Without a material list every name is accepted. With one, the loop stops at the
            // first entry of that name and passes over null entries.
            bool known = !materials;
            for (int i = 0; materials && i < materials->count() && !known; ++i)
                known = (*materials)[i] && (*materials)[i]->name == materialName;
            if (!known) {
                VtStr m("Non-existant material '");
                m.append(materialName);
                m.append("' specified in MATERIAL_GROUP section.");
                VtError(stack, m);
                return nullptr;
            }
        } else if (!item.isValue && k == "BONES") {
            VtStr text;
            if (!cutBlock(p, "BONES", text, stack) || !readBones(text, bones)) return nullptr;
        } else if (!item.isValue && (k == "POLYGONS" || k == "TRIANGLE_STRIPS" || k == "LINES")) {
            bool poly = k == "POLYGONS", line = k == "LINES";
            // The three keywords share one parser and differ in the list they fill, the word used
            // in warnings and the minimum length: 2 vertices for a line, 3 for the others.
            VaMDIndexList& list = poly ? polygons : line ? lines : triangleStrips;
            const char* word = poly ? "polygon" : line ? "line" : "triangle strip";
            VtStr key(k);
            if (!scannedBlock(p, key.c_str(), stack, [&](const char* q) {
                    return parseIndexRuns(q, list, word, !(!poly && !line), line ? 2 : 3, stack);
                }))
                return nullptr;
        } else if (!item.isValue && (k == "TEXTURED_POLYGONS" || k == "TEXTURED_TRIANGLE_STRIPS")) {
            bool poly = k == "TEXTURED_POLYGONS";
            VtStr text, key(k);
            if (!cutBlock(p, key.c_str(), text, stack)) return nullptr;
            // Only polygons are treated as closed here, so a textured strip may come back to its
            // first vertex without losing it.
            if (!readTexturedRuns(text, poly ? texturedPolygons : texturedTriangleStrips,
                                  poly ? "textured polygon" : "textured triangle strip", poly))
                return nullptr;
        } else if (item.isValue && k == "LINE_WIDTH") {
            char* end = nullptr;
            // strtol sets errno on a range error but never clears it, so an old ERANGE would
            // otherwise be taken for this number's.
            errno = 0;
            long v = std::strtol(p, &end, 10);
            // end equals p when there are no digits. The explicit bounds matter where long is
            // wider than int; where both have 32 bits, ERANGE catches the overflow.
            if (end == p || errno == ERANGE || v > 2147483647L || v < -2147483647L - 1) {
                VtError(stack, "Invalid int value.");
                VtError(stack, "Unable to read LINE_WIDTH.");
                return nullptr;
            }
            // Widths below 1 are raised without a warning: 0 and -3 both become 1.
            lineWidth = v < 1 ? 1 : int(v);
            p = skipLine(end);
        } else if (!skipItem(p, item, stack)) {
            return nullptr;
        }
    }
}

// ---------------------------------------------------------------- GEOMETRY

static bool readTextureCoordinates(const VtStr& text, VtDArray<VaTextureCoords>& result)
{
    std::istringstream in(text.isNull() ? "" : text.c_str());
    std::vector<VaTextureCoords> out;
    for (;;) {
        float v[2];
        for (int i = 0; i < 2; ++i) {
            // Read as a word and converted by strtof, because >> refuses "nan" and "inf", which
            // are to be replaced with a warning below.
            std::string word;
            if (!(in >> word)) {
                if (i == 0) {
                    storeAll(result, out);
                    return true;
                }
                VtGlobalError("Error reading texture coordinate.");
                return false;
            }
            char* end = nullptr;
            v[i] = std::strtof(word.c_str(), &end);
            // The whole word has to be a number: "0.5x" stops at the x and is an error.
            if (end == word.c_str() || *end) {
                VtGlobalError("Error reading texture coordinate.");
                return false;
            }
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is caught as well. 20000 becomes 10000 and -inf becomes -10000.
            if (!(v[i] >= -10000 && v[i] <= 10000)) {
                VtGlobalWarningF("Bad value of %g specified for texture coordinate.", double(v[i]));
                v[i] = v[i] < -10000 ? -10000 : 10000;  // NaN too becomes 10000
            }
        }
        out.push_back(VaTextureCoords(v[0], v[1]));
    }
}

// Texture indices count from 1, so with 4 coordinates 1 to 4 are allowed. Without coordinates any
// textured element fails, while an empty list passes.
static bool texturedInRange(const VaMDTIndexList& list, int count)
{
    for (int i = 0; i < list.numElements(); ++i)
        if (list.elements[i].textureIndex < 1 || list.elements[i].textureIndex > count) return false;
    return true;
}

const char* VaMDGeometry::parse(const char* p, const VtDArray<VaMDMaterial*>* materials, VtMessageStack* stack)
{
    Item item;
    for (;;) {
        ItemResult r = nextItem(p, item, stack);
        if (r == ItemError) return nullptr;
        if (r == SectionEnd) break;
        p = item.p;
        if (item.isValue && item.key == "BODY") {
            if (!parseName(p, "BODY", bodyName, stack)) return nullptr;
        } else if (item.isValue && item.key == "VERTICES") {
            if (!parseName(p, "VERTICES", verticesName, stack)) return nullptr;
        } else if (!item.isValue && item.key == "TEXTURE_COORDINATES") {
            VtStr text;
            if (!cutBlock(p, "TEXTURE_COORDINATES", text, stack)) return nullptr;
            // A second TEXTURE_COORDINATES block replaces the first. Indices count from the start
            // of the one list that remains.
            textureCoordinates.clear();
            if (!readTextureCoordinates(text, textureCoordinates)) return nullptr;
        } else if (!item.isValue && item.key == "MATERIAL_GROUP") {
            VaMDMaterialGroup group;
            if (!scannedBlock(p, "MATERIAL_GROUP", stack,
                              [&](const char* q) { return group.parse(q, materials, stack); }))
                return nullptr;
            if (!vtMessages.topIsError()) addMaterialGroup(group);
        } else if (!skipItem(p, item, stack)) {
            return nullptr;
        }
    }
    // Checked after the loop, since VERTICES may come after the material groups. Bones carry their
    // own end points, so a geometry of bones alone needs no vertex set.
    if (hasNonBoneElements() && verticesName.isNull()) {
        VtError(stack, "GEOMETRY contains non-bone elements but has no VERTICES specification.");
        return nullptr;
    }
    // This also waits for the end of the section: a MATERIAL_GROUP may precede the
    // TEXTURE_COORDINATES it refers to.
    for (int i = 0; i < materialGroups.count(); ++i) {
        const VaMDMaterialGroup* g = materialGroups[i];
        // Strips are checked like polygons: both index the coordinates.
        if (!texturedInRange(g->texturedPolygons, textureCoordinates.count()) ||
            !texturedInRange(g->texturedTriangleStrips, textureCoordinates.count())) {
            VtError(stack, "Invalid texture coordinate index.");
            return nullptr;
        }
    }
    return p;
}

// ---------------------------------------------------------------- end-of-file checks

namespace {

// Walks the elements of all runs as one sequence, since the bounds do not depend on where a run
// starts. With count 8 the indices 1 to 8 pass; 0 and 9 fail with different messages.
template <class T, class V>
bool checkRuns(const VaMDRunList<T>& list, int count, const char* word, V vertexOf, VtMessageStack* stack)
{
    for (int i = 0; i < list.numElements(); ++i) {
        int v = vertexOf(list.elements[i]);
        if (v <= 0) {
            VtErrorF(stack, "A %s references a vertex using an invalid index (%d).", word, v);
            return false;
        }
        if (v > count) {
            VtErrorF(stack, "A %s references a vertex (%d) that does not exist.", word, v);
            return false;
        }
    }
    return true;
}

}  // namespace

// n is the number of coordinates in the vertex set. The chain stops at the first bad list, so a
// single reference is reported.
bool VaMDMaterialGroup::checkVertexIndices(int n, VtMessageStack* stack) const
{
    return checkRuns(polygons, n, "POLYGON", plainVertex, stack) &&
           checkRuns(texturedPolygons, n, "TEXTURED_POLYGON", texturedVertex, stack) &&
           checkRuns(triangleStrips, n, "TRIANGLE_STRIP", plainVertex, stack) &&
           checkRuns(texturedTriangleStrips, n, "TEXTURED_TRIANGLE_STRIP", texturedVertex, stack) &&
           checkRuns(lines, n, "LINE", plainVertex, stack);
}

// Finds the vertex set by name and checks the groups' indices against its size. It needs the
// vertex sets of the whole file, so it runs from validateGeometries and not while the section is
// read.
bool VaMDGeometry::checkVertices(const VtDArray<VaMDVertices*>& sets, VtMessageStack* stack) const
{
    for (int i = 0; i < materialGroups.count(); ++i) {
        const VaMDVertices* set = nullptr;
        for (int k = 0; k < sets.count() && !set; ++k) {
            if (!sets[k]) continue;
            // A geometry without a VERTICES name matches an unnamed set, never a named one. The
            // first match is used.
            bool match = verticesName.isNull() ? sets[k]->name.isNull()
                                               : (!sets[k]->name.isNull() && sets[k]->name == verticesName);
            if (match) set = sets[k];
        }
        if (!set) {
            // parse accepts a geometry without a VERTICES name only if it has nothing but bones,
            // so without a set there are no indices to check.
            if (verticesName.isNull()) return true;
            VtErrorF(stack, "GEOMETRY for body \"%s\" specifies a VERTICES set (%s) that does not exist.",
                     bodyName.isNull() ? "" : bodyName.c_str(), verticesName.c_str());
            return false;
        }
        if (!materialGroups[i]->checkVertexIndices(set->coordinates.count(), stack)) {
            VtErrorF(stack, "Invlalid vertex in GEOMETRY for body %s.", bodyName.isNull() ? "" : bodyName.c_str());
            return false;
        }
    }
    return true;
}

// Effect indices file effects into per-coordinate lists later, so they must
// lie inside their set.
static bool checkEffectIndices(const VaMDVertices& set, VtMessageStack* stack)
{
    // The bound for both kinds of effect: in a set of 10 coordinates a weight or vector for vertex
    // 11 is refused.
    int n = set.coordinates.count();
    for (int i = 0; i < set.effects.flexEffects.count(); ++i) {
        const VaMDFlexVEffects* f = set.effects.flexEffects[i];
        for (int k = 0; f && k < f->weights.count(); ++k)
            if (f->weights[k].vertexIndex < 1 || f->weights[k].vertexIndex > n) {
                VtErrorF(stack, "Invalid vertex index (%d) in WEIGHTS section.", f->weights[k].vertexIndex);
                return false;
            }
    }
    for (int i = 0; i < set.effects.blendEffects.count(); ++i) {
        const VaMDBlendVEffects* b = set.effects.blendEffects[i];
        for (int k = 0; b && k < b->vectors.count(); ++k)
            if (b->vectors[k].vertexIndex < 1 || b->vectors[k].vertexIndex > n) {
                VtErrorF(stack, "Invalid vertex index (%d) in VECTORS section.", b->vectors[k].vertexIndex);
                return false;
            }
    }
    return true;
}

// Runs the checks that need the complete file: first the effects against their own sets, then for
// each geometry its body and its vertex indices. Stops at the first problem.
bool VaModelData::validateGeometries(VtMessageStack* stack) const
{
    for (int i = 0; i < vertexSets.count(); ++i) {
        if (vertexSets[i] && !checkEffectIndices(*vertexSets[i], stack)) {
            VtErrorF(stack, "Unable to read \"%s\" VERTICES section.",
                     vertexSets[i]->name.isNull() ? "" : vertexSets[i]->name.c_str());
            return false;
        }
    }
    for (int i = 0; i < geometries.count(); ++i) {
        const VaMDGeometry* g = geometries[i];
        if (!g) continue;
        // With external bodies the file does not define them, so their names cannot be checked.
        if (!bodiesExternal && !findBody(g->bodyName)) {
            VtErrorF(stack, "A GEOMETRY section specifies an undefined body name (%s).",
                     g->bodyName.isNull() ? "" : g->bodyName.c_str());
            return false;
        }
        // checkVertices has already pushed its errors, so nothing is added here.
        if (!g->checkVertices(vertexSets, stack)) return false;
    }
    return true;
}
