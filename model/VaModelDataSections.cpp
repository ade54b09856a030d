// The top level of a keyword model file: one reader per section (BODIES,
// MATERIALS, COMBINE_VERTEX_NORMALS, UNITS, BODY, SLIDER_GROUP, MATERIAL,
// VERTICES, GEOMETRY, INCLUDE, COMMENT, END) found through one table.
#include "model/VaModelData.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"

#include <sstream>

namespace {

// One top-level section as read, and where its reader reports.
struct Section {
    // The references are bound to readSections' arguments and locals, so a Section is good only
    // for the one reader call it is built for.
    VaModelData& data;
    const VtStr& directory;
    VtMessageStack* stack;             // null: vtMessages
    const VtMessageStack& reported;    // the stack a reader's errors are tested on
    const VtStr& tag;
    const VtStr& value;
    bool isValue;
    // Turns a null value into an empty string, so parsers and streams are never handed a null
    // pointer.
    const char* text() const { return value.isNull() ? "" : value.c_str(); }
};

// A section reader answers false once it reported the error that ends the
// reading.
typedef bool (*SectionReader)(const Section& s);

// How a section stands to INCLUDE: every other section must come before
// the first INCLUDE.
enum IncludeOrder { beforeIncludes, anywhere, isInclude };

// One row of the section table: how to find a section, how to read it, where it may stand and
// whether it closes the file.
struct SectionRule {
    const char* name;  // compared without regard to case
    SectionReader read;
    IncludeOrder order;
    bool ends;  // the reading stops after it
};

// GLOBAL is the one parent that needs no BODY section of its own. A null name is not global.
bool isGlobal(const VtStr& name)
{
    return !name.isNull() && name.compareNoCase("GLOBAL") == 0;
}

template <class T>
void streamRead(T& record, const VtStr& text)
{
    std::istringstream in(text.isNull() ? "" : text.c_str());
    record.read(in);
}

bool readNothing(const Section&)
{
    return true;
}

// EXTERNAL is the only value accepted, and it must have been read as a value. The flag is only
// ever switched on, so repeating the section changes nothing.
bool readExternal(const Section& s, bool& flag, const char* invalid)
{
    if (!s.isValue || s.value != "EXTERNAL") {
        VtError(s.stack, invalid);
        return false;
    }
    flag = true;
    return true;
}

bool readBodies(const Section& s)
{
    return readExternal(s, s.data.bodiesExternal, "Invalid value for BODIES section.");
}

bool readMaterials(const Section& s)
{
    return readExternal(s, s.data.materialsExternal, "Invalid value for MATERIALS section.");
}

bool readCombine(const Section& s)
{
    VtStr v(s.value);
    if (VtParseBool(v, &s.data.combineVertexNormals, s.stack)) return true;
    VtError(s.stack, "Invalid value for COMBINE_VERTEX_NORMALS.");
    return false;
}

bool readUnitsSection(const Section& s)
{
    std::istringstream in(s.text());
    s.data.readUnits(in);
    // readUnits gives no result that is used here, so success is judged by the top of the message
    // stack. The test sees the stack and not this one read, so an error already on top would fail
    // the section too.
    if (!s.reported.topIsError()) return true;
    VtError(s.stack, "Unable to read UNITS section.");
    return false;
}

// Checks everything before addBody, so a rejected body never enters the data. Names and ids must
// be unique among the bodies read so far.
bool readBody(const Section& s)
{
    VaModelData& d = s.data;
    VaMDBody b;
    streamRead(b, s.value);
    if (s.reported.topIsError()) {
        VtError(s.stack, "Unable to read BODY section.");
        return false;
    }
    if (b.parentName.isNull()) {
        VtStr m("No parent specified for body ");
        m.append(b.name);
        m.append(".");
        VtError(s.stack, m);
        return false;
    }
    // Parents must come earlier in the file than their children. The new body is not in the data
    // yet, so one naming itself as parent is refused as well, and the parent links cannot form a
    // loop.
    if (!isGlobal(b.parentName) && !d.findBody(b.parentName)) {
        VtErrorF(s.stack, "Body \"%s\" specifies an undefined parent body \"%s\".", b.name.c_str(),
                 b.parentName.c_str());
        return false;
    }
    if (d.findBody(b.name)) {
        VtErrorF(s.stack, "Multiple bodies have name \"%s\".", b.name.c_str());
        return false;
    }
    // Ids are compared only for bodies that have one, so any number of bodies may go without.
    if (!b.noId && d.findBodyById(b.id)) {
        VtErrorF(s.stack, "Multiple bodies have id %d.", b.id);
        return false;
    }
    d.addBody(b);
    return true;
}

bool readSliderGroup(const Section& s)
{
    VaMDSliderGroup g;
    // This parser reports failure through its return value, so the message stack is not consulted.
    if (!VaMDSliderGroupParse(g, s.text(), s.stack)) {
        VtError(s.stack, "Unable to read SLIDER_GROUP section.");
        return false;
    }
    s.data.addSliderGroup(g);
    return true;
}

bool readMaterial(const Section& s)
{
    VaMDMaterial m;
    std::istringstream in(s.text());
    m.read(in, s.directory);
    if (s.reported.topIsError()) {
        VtError(s.stack, "Unable to read MATERIAL section.");
        return false;
    }
    // The name is known only once the section has been read, so the duplicate test follows the
    // read. A repeated name is an error here, whereas mergeMaterials picks a new one.
    if (s.data.findMaterial(m.name)) {
        VtErrorF(s.stack, "Multiple materials have name \"%s\".", m.name.c_str());
        return false;
    }
    s.data.addMaterial(m);
    return true;
}

// A scanned section that could not be read, named by what it read of its
// name (named holds one %s).
bool unreadable(const Section& s, const VtStr& name, const char* plain, const char* named)
{
    // A null name means the parse failed before reaching the name, so the plain message is used
    // instead of the one with %s.
    if (name.isNull())
        VtError(s.stack, plain);
    else
        VtErrorF(s.stack, named, name.c_str());
    return false;
}

bool readVertices(const Section& s)
{
    VaMDVertices v;
    // The parser is given the slider groups read so far, so a group defined further down the file
    // is not visible to it. Either a false result or an error on the stack rejects the section.
    if (!v.parse(s.text(), s.data.sliderGroups, s.stack) || s.reported.topIsError())
        return unreadable(s, v.name, "Unable to read VERTICES section.", "Unable to read \"%s\" VERTICES section.");
    s.data.addVertices(v);
    return true;
}

bool readGeometry(const Section& s)
{
    VaMDGeometry g;
    // With external materials the parser gets null in place of a list. The flag is read at this
    // moment, so MATERIALS has to precede the geometry to have this effect. Otherwise the list
    // holds just the materials read so far.
    const VtDArray<VaMDMaterial*>* materials = s.data.materialsExternal ? nullptr : &s.data.materials;
    if (!g.parse(s.text(), materials, s.stack) || s.reported.topIsError())
        return unreadable(s, g.bodyName, "Unable to read GEOMETRY section.", "Unable to read GEOMETRY section \"%s\".");
    s.data.addGeometry(g);
    return true;
}

bool readInclude(const Section& s)
{
    VaMDInclude inc;
    streamRead(inc, s.value);
    if (s.reported.topIsError()) {
        VtErrorF(s.stack, "Unable to read %s section.", s.tag.c_str());
        return false;
    }
    s.data.addInclude(inc);
    return true;
}

// Supporting another section takes a reader and a row here, since the lookup loops over the whole
// table. COMMENT and END share the reader that does nothing; what sets END apart is its last
// column.
const SectionRule kSections[] = {
    {"COMMENT", readNothing, anywhere, false},
    {"BODIES", readBodies, beforeIncludes, false},
    {"MATERIALS", readMaterials, beforeIncludes, false},
    {"COMBINE_VERTEX_NORMALS", readCombine, beforeIncludes, false},
    {"UNITS", readUnitsSection, beforeIncludes, false},
    {"BODY", readBody, beforeIncludes, false},
    {"SLIDER_GROUP", readSliderGroup, beforeIncludes, false},
    {"MATERIAL", readMaterial, beforeIncludes, false},
    {"VERTICES", readVertices, beforeIncludes, false},
    {"GEOMETRY", readGeometry, beforeIncludes, false},
    {"INCLUDE", readInclude, isInclude, false},
    {"END", readNothing, anywhere, true},
};

// Returns a pointer into the static table, or null for an unknown keyword, which the caller
// reports.
const SectionRule* findSection(const VtStr& tag)
{
    for (const SectionRule& r : kSections)
        if (tag.compareNoCase(r.name) == 0) return &r;
    return nullptr;
}

}  // namespace

// Reads tag after tag, hands each to its table reader and validates the geometries at the end.
// Nothing is returned: callers learn of failure from the message stack, and sections stored before
// an error stay in the data.
void VaModelData::readSections(std::istream& is, const VtStr& directory, VtMessageStack* stack)
{
    // Messages are still sent with the original pointer, null included; this reference only gives
    // the readers a real stack to test.
    const VtMessageStack& reported = stack ? *stack : vtMessages;
    bool afterInclude = false;
    int items = 0;
    for (;;) {
        // Cancelling is polled at every 40th tag, that is at 40, 80 and so on. A cancelled read
        // returns without validating.
        if (++items % 40 == 0 && VtCheckCancel()) return;
        VtStr tag, value;
        bool isValue = false;
        if (!VtReadTag(is, tag, value, &isValue, stack)) return;
        // A null tag after a successful read ends the loop just as END does, so a file without END
        // is still validated.
        if (tag.isNull()) break;
        const SectionRule* rule = findSection(tag);
        if (!rule) {
            VtStr m("Unrecognized key word \"");
            m.append(tag);
            m.append("\".");
            VtError(stack, m);
            return;
        }
        // The braces fill Section in the order its members are declared, so the two must be
        // changed together. A false result means the reader has already reported the error.
        if (!rule->read({*this, directory, stack, reported, tag, value, isValue})) return;
        // Further INCLUDE sections are accepted after the first, as are COMMENT and END, because
        // only beforeIncludes rows are tested against the flag.
        if (rule->order == isInclude) afterInclude = true;
        if (afterInclude && rule->order == beforeIncludes) {
            VtErrorF(stack, "%s cannot occur after an INCLUDE section.", tag.c_str());
            return;
        }
        if (rule->ends) break;
    }
    // Reached only when the loop ends by break, never after an error or a cancel. Running it last
    // lets it see every section, whatever order they came in.
    validateGeometries(stack);
}
