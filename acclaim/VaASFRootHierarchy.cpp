// The :root and :hierarchy sections.
#include "acclaim/VaASF.h"
#include "acclaim/VaASFReadDetail.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <strings.h>

using namespace VaASFReadDetail;

namespace {

// Reads a root's data, and the links that join roots and bones into a tree. A RootReader fills a
// root of its own keyword by keyword, and it reaches doc.roots only after the closing checks, so a
// failed read leaves no half-filled root there. readHierarchy() creates no nodes: it looks up
// roots and bones already in the document and sets the bones' parent, root and firstChild
// pointers. Both answer with an Outcome that tells readSections() how to go on.
bool is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// State of one :root section: run() fetches tokens, keyword() consumes one keyword with its
// values, finish() checks and delivers. The flags record the keywords seen, for the duplicate,
// order and required-field tests. The unique_ptr owns the root until finish() releases it, so a
// failed read frees it.
class RootReader : private LineReader {
public:
    RootReader(VaASFTokenizer& t, VaASF& d) : LineReader(t), doc(d), root(new VaASFRoot) {}
    Outcome run();

private:
    // Stops at the first bad number with out partly filled; callers therefore read into a local
    // array, not into the root.
    bool three(float out[3], const char* message)
    {
        for (int i = 0; i < 3; ++i)
            if (!number(&out[i], message)) return false;
        return true;
    }
    // Three values as stored (after the unit conversion).
    bool finiteThree(float a, float b, float c, const char* format)
    {
        const char* node = root->name.c_str();
        return finite(a, format, node) && finite(b, format, node) && finite(c, format, node);
    }
    // The data that id and name must precede. The two masses are not counted, as they check
    // nameGiven() themselves.
    bool hasData() const { return axis || rotorder || order || position || orientation || scale; }
    // Version 1.1 does not accept a name keyword here, so the masses need no name before them.
    bool nameGiven() const { return name || doc.versionCode == 1; }
    bool keyword();
    Outcome finish();

    VaASF& doc;
    std::unique_ptr<VaASFRoot> root;
    bool id = false, name = false, axis = false, bodymass = false, cofmass = false, rotorder = false,
         order = false, position = false, orientation = false, scale = false;
    // True when token already holds the next token to handle, because order and attr may read one
    // token too far to find their end. run() then skips its own fetch.
    bool pending = false;
};

Outcome RootReader::run()
{
    if (doc.roots.count() >= kVaASFMaxNodes) {
        VtGlobalError("Too many roots.");
        return kFailed;
    }
    for (;;) {
        if (!pending) tok.nextSignificantToken(token, sizeof(token));
        pending = false;
        if (VaASFIsSectionEnd(token)) return finish();
        if (token[0] == '\0' && tok.atEnd()) {
            fail("Unexpected end of input.");
            return kFailed;
        }
        if (!keyword()) return kFailed;
    }
}

// Only axis and order are required. Name and id are compared with the roots already in the
// document, and a clash answers kFailedBare, so no wrapper is added. An id below 1 counts as not
// given and is left to assignAutomaticIds().
Outcome RootReader::finish()
{
    if (VaASFVersionAtLeast21(tok.version)) root->completeTypeDeclarations();
    if (!axis) {
        VtGlobalError("No 'axis' specified in :root section.");
        return kFailed;
    }
    if (!order) {
        VtGlobalError("No 'order' specified in :root section.");
        return kFailed;
    }
    if (doc.rootByName(root->name)) {
        VtGlobalErrorF("Duplicate root name \"%s\".", root->name.c_str());
        return kFailedBare;
    }
    if (root->id > 0 && doc.rootById(root->id)) {
        VtGlobalErrorF("Duplicate root id \"%d\".", root->id);
        return kFailedBare;
    }
    // The unique_ptr is empty from here on, so no further keyword may be handled.
    doc.roots.append(root.release());
    return kRead;
}

// True means go on, false that the section has failed. Keywords of later versions are tested
// together with the version, so "id" in a 1.1 file drops through to the 'Unexpected' message at
// the end.
bool RootReader::keyword()
{
    VaASFRoot& r = *root;
    float v = tok.version;
    bool v21 = VaASFVersionAtLeast21(v);
    if (v21 && is(token, "id")) {
        if (hasData()) return fail("The id must come before all other data except name in :root section.");
        if (id) return fail("Duplicate id specification in :root section.");
        tok.nextSignificantToken(token, sizeof(token));
        int value = 0;
        if (std::sscanf(token, "%d", &value) != 1) {
            VtGlobalError("Invalid number.");
            return fail("Invalid value for \"id\" in :root section.");
        }
        // Refused because assignAutomaticIds() takes an id below 1 as not given.
        if (value < 1) return fail("Invalid value for \"id\" in :root section.");
        r.id = value;
        id = true;
        return true;
    }
    if (v21 && is(token, "name")) {
        if (hasData()) return fail("Name must come before all other attributes except id in :root section.");
        if (name) return fail("Duplicate name specification in :root section.");
        tok.nextSignificantToken(token, sizeof(token));
        r.name = token;
        name = true;
        return true;
    }
    if (is(token, "axis")) {
        if (axis) return fail("Duplicate axis keyword in :root section.");
        tok.nextSignificantToken(token, sizeof(token));
        VtArray<int> codes = VaParseAxisOrder(token, "axis");
        if (codes.count() != 3) {
            tok.prefixLineNumber(0);
            return false;
        }
        r.axisOrder = codes;
        axis = true;
        return true;
    }
    if (is(token, "bodymass")) {
        if (!nameGiven()) return fail("Bodymass defined before name in :root section.");
        if (bodymass) return fail("Duplicate bodymass specification in :root section.");
        if (!number(&r.bodyMass, "Invalid value for bodymass in :root section.")) return false;
        if (!finite(r.bodyMass, "Non-finite bodymass for root \"%s\" in :root section.", r.name.c_str())) return false;
        bodymass = true;
        return true;
    }
    if (is(token, "cofmass")) {
        if (!nameGiven()) return fail("Cofmass defined before name in :root section.");
        if (cofmass) return fail("Duplicate cofmass specification in :root section.");
        VtStr rest;
        if (!tok.readRestOfLine(rest, false)) return fail("Unable to read value for cofmass in :root section.");
        if (!r.readCofMass(":root", rest)) {
            tok.prefixLineNumber(0);
            return false;
        }
        cofmass = true;
        return true;
    }
    if (v21 && is(token, "rotorder")) {
        if (order) return fail("The \"rotorder\" cannot be specified after \"order\" in :root section.");
        if (rotorder) return fail("Duplicate rotorder keyword in :root section.");
        tok.nextSignificantToken(token, sizeof(token));
        VtArray<int> codes = VaParseAxisOrder(token, "rotorder");
        if (codes.count() != 3) {
            tok.prefixLineNumber(0);
            return false;
        }
        r.rotationOrder.clear();
        for (int i = 0; i < 3; ++i) r.rotationOrder.append(codes[i]);
        rotorder = true;
        return true;
    }
    if (is(token, "order")) {
        if (order) return fail("Duplicate order keyword in :root section.");
        tok.readDofList(r.dofs, token);
        if (VtGlobalErrorPending()) return fail("Unable to read order in :root section.");
        // The rotations must appear in the sequence that rotorder gives, though some may be
        // absent. With rotorder x, y, z the rotations x, z pass (at goes 0, then 2), while z, x
        // fail: at is 2 after z and no x follows.
        if (r.rotationOrder.count() == 3) {
            VtDArray<int> rotations = r.dofs.rotationOrder();
            int at = 0;
            for (int i = 0; i < rotations.count(); ++i) {
                while (at < 3 && r.rotationOrder[at] != rotations[i]) ++at;
                if (at == 3) return fail("The \"order\" conflicts with \"rotorder\" in :root section.");
            }
        }
        order = true;
        // readDofList() leaves the token after the list in token, and run() must handle that one
        // next.
        pending = true;
        return true;
    }
    if (is(token, "position")) {
        if (position) return fail("Duplicate position keyword in :root section.");
        float p[3];
        if (!three(p, "Invalid value for position in :root section.")) return false;
        // The unit in force now; a :units section further on does not change a position already
        // stored in inches.
        VaAcclaimUnit unit = doc.effectiveLength();
        r.position.set(unit.lengthToInches(p[0]), unit.lengthToInches(p[1]), unit.lengthToInches(p[2]));
        if (!finiteThree(r.position.x, r.position.y, r.position.z,
                         "Non-finite position for root \"%s\" in :root section."))
            return false;
        position = true;
        return true;
    }
    if (is(token, "orientation")) {
        if (orientation) return fail("Duplicate orientation keyword in :root section.");
        float p[3];
        if (!three(p, "Invalid value for orientation in :root section.")) return false;
        for (int i = 0; i < 3; ++i) r.orientation[i] = doc.effectiveAngle().angleToRadians(p[i]);
        if (!finiteThree(r.orientation[0], r.orientation[1], r.orientation[2],
                         "Non-finite orientation for root \"%s\" in :root section."))
            return false;
        orientation = true;
        return true;
    }
    if (v21 && is(token, "const")) {
        tok.readConstants(r);
        return !VtGlobalErrorPending();
    }
    if (v21 && is(token, "attr")) {
        // The names run to the end of the line, hence nextToken(), which shows line ends. A
        // section end is kept for run() through pending. Each name is added at once, so a repeat
        // on the same line is caught too.
        for (;;) {
            tok.nextToken(token, sizeof(token));
            if (VaASFIsLineEnd(token) || (token[0] == '\0' && tok.atEnd())) return true;
            if (VaASFIsSectionEnd(token)) {
                pending = true;
                return true;
            }
            if (r.findAttribute(token)) return failF("Duplicate attribute name \"%s\".", token);
            r.addAttributeCopy(VaASFAttr(token));
        }
    }
    if (VaASFVersionAtLeast22(v) && is(token, "scale")) {
        if (scale) return fail("Duplicate scale keyword in :root section.");
        float p[3];
        if (!three(p, "Invalid value for scale in :root section.")) return false;
        for (int i = 0; i < 3; ++i) r.scale[i] = p[i];
        if (!finiteThree(r.scale[0], r.scale[1], r.scale[2], "Non-finite scale for root \"%s\" in :root section."))
            return false;
        scale = true;
        return true;
    }
    return failF("Unexpected '%s' encountered in :root section.", token);
}

} // namespace

Outcome VaASFReadDetail::readRoot(VaASFTokenizer& tok, VaASF& doc)
{
    RootReader reader(tok, doc);
    return reader.run();
}

// ------------------------------------------------------------- :hierarchy

namespace {

bool failLine(VaASFTokenizer& tok, const char* format, const char* arg)
{
    VtGlobalErrorF(format, arg);
    tok.prefixLineNumber(0);
    return false;
}

// True when linking child under parent would make the child its own
// ancestor. The walk is bounded by the bone count.
bool wouldCycle(const VaASF& doc, const VaASFBone* parent, const VaASFBone* child)
{
    // Climbs from parent, and meeting child means a loop; a bone put under itself is caught at the
    // first step. Example: with b under a, putting a under b climbs b, then a, and answers true.
    const VaASFBone* b = parent;
    for (int steps = 0; b && steps <= doc.bones.count(); ++steps, b = b->parent)
        if (b == child) return true;
    // Still on a bone after more steps than there are bones: the links above already loop.
    return b != nullptr;
}

// The deepest chain of parent links; the walks share what they found.
int deepestChain(const VaASF& doc)
{
    // Depth counts the bones from the top of a chain down to this one, itself included. The climb
    // stops at a bone already in the map, and it ends only if the links have no loop, which the
    // wouldCycle() test ensures while linking.
    std::map<const VaASFBone*, int> depth;
    int deepest = 0;
    std::vector<const VaASFBone*> chain;
    for (int i = 0; i < doc.bones.count(); ++i) {
        chain.clear();
        const VaASFBone* b = doc.bones[i];
        int base = 0;
        while (b) {
            auto it = depth.find(b);
            if (it != depth.end()) {
                base = it->second;
                break;
            }
            chain.push_back(b);
            b = b->parent;
        }
        // The chain was collected from the bottom up, so numbering runs backwards. For c under b
        // under a it holds c, b, a, which gives a = 1, b = 2, c = 3.
        for (size_t k = chain.size(); k-- > 0;) depth[chain[k]] = ++base;
        if (base > deepest) deepest = base;
    }
    return deepest;
}

} // namespace

// Each line between 'begin' and 'end' names a parent and then its children. Example: with a root
// named r, the lines "r a b" and "a c" give a and b the root r and no parent, and give c the
// parent a and the root r.
Outcome VaASFReadDetail::readHierarchy(VaASFTokenizer& tok, VaASF& doc)
{
    // Bones without a name are left out; if two share a name, the later one is found.
    std::map<std::string, VaASFBone*> byName;
    for (int i = 0; i < doc.bones.count(); ++i)
        if (!doc.bones[i]->name.isNull()) byName[doc.bones[i]->name.c_str()] = doc.bones[i];
    char token[kVaASFTokenCapacity];
    tok.nextSignificantToken(token, sizeof(token));
    if (!is(token, "begin")) {
        failLine(tok, "Expected 'begin' keyword in :hierarchy section, got '%s'.", token);
        return kFailed;
    }
    // Set by a root line and kept through the bone lines after it, so that their children get the
    // same root.
    VaASFRoot* currentRoot = nullptr;
    VaASFBone* currentParent = nullptr;
    bool firstOfLine = false;
    int linked = 0;
    bool lineStart = false;
    for (;;) {
        tok.nextToken(token, sizeof(token));
        if ((token[0] == '\0' && tok.atEnd()) || VaASFIsSectionEnd(token)) {
            VtGlobalError("Unexpected end of input.");
            tok.prefixLineNumber(0);
            return kFailed;
        }
        if (VaASFIsLineEnd(token)) {
            lineStart = true;
            continue;
        }
        if (lineStart) {
            lineStart = false;
            // 'end' and root names count only at the start of a line; later tokens must be bones.
            // Roots are tried before bones, so a root wins a shared name.
            if (is(token, "end")) break;
            VaASFRoot* r = nullptr;
            for (int i = 0; i < doc.roots.count() && !r; ++i)
                if (doc.roots[i]->name == token) r = doc.roots[i];
            if (r) {
                currentRoot = r;
                currentParent = nullptr;
                // A root line has no parent bone whose firstChild could be set.
                firstOfLine = false;
                continue;
            }
            auto it = byName.find(token);
            if (it == byName.end()) {
                failLine(tok, doc.versionCode == 1 ? "Unable to find bone named \"%s\"." :
                                                     "Unable to find bone or root named \"%s\".", token);
                return kFailed;
            }
            currentParent = it->second;
            firstOfLine = true;
            continue;
        }
        auto it = byName.find(token);
        if (it == byName.end()) {
            failLine(tok, "Unable to find bone named \"%s\".", token);
            return kFailed;
        }
        VaASFBone* child = it->second;
        if (child->parent || child->root) {
            failLine(tok, "Bone \"%s\" has been assigned multiple parents.", token);
            return kFailed;
        }
        // Tested before the link is made, so the links stay free of loops. A child on a root line
        // gets no parent bone and cannot close one.
        if (currentParent && wouldCycle(doc, currentParent, child)) {
            failLine(tok, "Bone \"%s\" cannot be its own ancestor.", token);
            return kFailed;
        }
        child->parent = currentParent;
        child->root = currentRoot;
        if (currentParent && firstOfLine) {
            currentParent->firstChild = child;
            firstOfLine = false;
        }
        // Looks for a cancel at every tenth link; it counts as a failure, so readSections() clears
        // the document.
        if (++linked % 10 == 0 && VtCheckCancel()) return kFailed;
    }
    tok.nextSignificantToken(token, sizeof(token));
    if (!VaASFIsSectionEnd(token) && !(token[0] == '\0' && tok.atEnd())) {
        failLine(tok, "Unexpected '%s' encountered after :hierarchy section.", token);
        return kFailed;
    }
    // Every walk over the links stays shallow.
    if (deepestChain(doc) > kVaASFMaxDepth) {
        // Measured after all links are set, because a later line can move a whole branch deeper.
        VtGlobalErrorF("The hierarchy is nested deeper than %d bones.", kVaASFMaxDepth);
        return kFailed;
    }
    VtStr missing("");
    for (int i = 0; i < doc.bones.count(); ++i) {
        const VaASFBone* b = doc.bones[i];
        // Either pointer is enough: a child on a root line has a root but no parent.
        if (b->parent || b->root) continue;
        if (missing.length() > 0) missing.append(", ");
        missing.append(b->name.isNull() ? "" : b->name.c_str());
        // Stops collecting here; the text is then cut to 900 characters and marked, which keeps
        // the message short for a large skeleton.
        if (missing.length() > 900) break;
    }
    if (missing.length() > 0) {
        if (missing.length() > 900) missing = missing.left(900) + "[...]";
        VtGlobalErrorF("The following bones are not specified in the :hierarchy section: %s", missing.c_str());
        // The links made so far are kept, since readSections() returns without clearing, but the
        // error stays reported.
        return kStopAsRead;
    }
    return kRead;
}
