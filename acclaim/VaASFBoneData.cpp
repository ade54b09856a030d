// The :bonedata section: one begin/end block per bone.
#include "acclaim/VaASF.h"
#include "acclaim/VaASFReadDetail.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"

#include <cfloat>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Parses begin/end blocks from a token stream into bones that are appended to the document. The
// run loop fetches a token and hands it to keyword or finishBlock; a step that reads one token too
// far leaves it in the shared buffer and sets pending, so the loop handles it instead of reading
// on. A bone is built inside a BoneBlock, whose flags enforce order and uniqueness, and joins the
// document only at its end keyword. Lengths and angles are converted while reading, so the
// document must already have its units, and also the roots that names and ids are checked against.
bool is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// One bone under construction. A flag records that its keyword was seen, which is how duplicates
// and wrong order are detected. Assigning a fresh BoneBlock at each begin resets them together.
struct BoneBlock {
    std::unique_ptr<VaASFBone> bone;
    bool id = false, name = false, direction = false, length = false, axis = false, bodymass = false,
         cofmass = false, rotorder = false, dof = false, limits = false, psc = false;
    // Id and name are left out, so those two may come in either order, but neither is accepted
    // once a keyword listed here has been seen.
    bool hasData() const
    {
        return direction || length || axis || bodymass || cofmass || rotorder || dof || limits;
    }
};

// The handlers return false to stop the whole section; there is no resuming at the next bone. The
// sets names and ids hold what finished blocks used, so a duplicate is found without searching
// doc.bones.
class BoneDataReader : private VaASFReadDetail::LineReader {
public:
    BoneDataReader(VaASFTokenizer& t, VaASF& d) : LineReader(t), doc(d) {}
    void run();

private:
    bool keyword();
    bool finishBlock();
    bool readId();
    bool readName();
    bool readLimits();
    bool finiteLimit(float bound, bool isLower);
    bool readAttributes();
    bool readParentScaleCompensate();
    bool dofsFollowRotationOrder() const;

    VaASF& doc;
    BoneBlock block;
    bool open = false;
    // True when token already holds the next token to handle. The dof, limits and attr steps set
    // it, and run clears it before using the token.
    bool pending = false;
    int blocks = 0;
    std::set<std::string> names;
    std::set<int> ids;
};

void BoneDataReader::run()
{
    for (;;) {
        if (!pending) tok.nextSignificantToken(token, sizeof(token));
        pending = false;
        if (!open) {
            if (VaASFIsSectionEnd(token)) return;
            if (is(token, "begin")) {
                // The count covers bones already in the document as well as this section's. With
                // 10000 present, the next begin is refused before a bone is allocated.
                if (doc.bones.count() >= kVaASFMaxNodes) {
                    fail("Too many bones in :bonedata section.");
                    return;
                }
                block = BoneBlock();
                block.bone.reset(new VaASFBone);
                open = true;
                continue;
            }
            if (is(token, "end")) fail("Unexpected 'end' encountered in :bonedata section.");
            else fail("Data specified outside of begin/end pair in :bonedata section.");
            return;
        }
        // Reached only with a block open, so a second begin or the section's end means the end
        // keyword did not come. The unfinished bone still belongs to block and is freed with the
        // reader.
        if (is(token, "begin") || VaASFIsSectionEnd(token)) {
            fail("Expected 'end' keyword in :bonedata section.");
            return;
        }
        bool ok = is(token, "end") ? finishBlock() : keyword();
        if (!ok) return;
    }
}

// Name, direction, length and axis are mandatory; an id is not, and a bone without one keeps the
// id its constructor gave it.
bool BoneDataReader::finishBlock()
{
    if (!block.name) return fail("Name undefined in :bonedata section.");
    if (!block.direction) return fail("Direction undefined in :bonedata section.");
    if (!block.length) return fail("Length undefined in :bonedata section.");
    if (!block.axis) return fail("Axis undefined in :bonedata section.");
    ++blocks;
    // Cancelling is polled on every tenth block. The bone is still owned by block at this point,
    // so a cancelled read does not append it.
    if (blocks % 10 == 0 && VtCheckCancel()) return false;
    if (VaASFVersionAtLeast21(tok.version)) block.bone->completeTypeDeclarations();
    // The document's list holds plain pointers, so ownership passes from the block to the document
    // here. Nothing may fail between the release and the append.
    VaASFBone* bone = block.bone.release();
    doc.bones.append(bone);
    names.insert(bone->name.c_str());
    // Ids above 0 are the ones lookups can find, so only those need to be unique.
    if (bone->id > 0) ids.insert(bone->id);
    open = false;
    return true;
}

bool BoneDataReader::readId()
{
    if (block.hasData()) return fail("The id must come before all other data except name in :bonedata section.");
    if (block.id) return fail("Duplicate id specification in :bonedata section.");
    tok.nextSignificantToken(token, sizeof(token));
    int value = 0;
    if (std::sscanf(token, "%d", &value) != 1) {
        VtGlobalError("Invalid number.");
        return fail("Invalid value for 'id' in :bonedata section.");
    }
    if (value < 1) return fail("Invalid value for 'id' in :bonedata section.");
    // The set knows bones finished in this section; roots are checked separately below, because
    // roots and bones share one range of ids.
    if (ids.count(value)) {
        VtGlobalErrorF("Multiple bones have id %d.", value);
        tok.prefixLineNumber(0);
        return false;
    }
    if (doc.rootById(value)) {
        VtGlobalErrorF("A root uses id %d.", value);
        tok.prefixLineNumber(0);
        return false;
    }
    block.bone->id = value;
    block.id = true;
    return true;
}

bool BoneDataReader::readName()
{
    if (block.hasData())
        return fail("Name must come before all other attributes except id in the :bonedata section.");
    if (block.name) return fail("Duplicate name specification in :bonedata section.");
    tok.nextSignificantToken(token, sizeof(token));
    if (doc.rootByName(token)) return failF("A bone cannot have the same name, \"%s\", as a root.", token);
    if (names.count(token)) return failF("More than one bone is named \"%s\".", token);
    block.bone->name = token;
    block.name = true;
    return true;
}

// Tells whether the rotations in the dof list appear in the same relative order as in rotorder.
// With an order a, b, c, the list a, c passes (at goes 0, 2), while c, a fails because at runs
// from 2 to 3 without finding a. Leaving rotations out is fine, and without a full order of three
// there is nothing to compare.
bool BoneDataReader::dofsFollowRotationOrder() const
{
    const VtDArray<int>& order = block.bone->rotationOrder;
    if (order.count() != 3) return true;
    VtDArray<int> rotations = block.bone->dofs.rotationOrder();
    int at = 0;
    for (int i = 0; i < rotations.count(); ++i) {
        while (at < 3 && order[at] != rotations[i]) ++at;
        if (at == 3) return false;
    }
    return true;
}

// "inf" and "-inf" stand for no limit; a bound that reads as, or converts
// to, a number that is not finite is refused.
bool BoneDataReader::finiteLimit(float bound, bool isLower)
{
    return finite(bound,
                  isLower ? "Non-finite lower limit for bone \"%s\" in :bonedata section."
                          : "Non-finite upper limit for bone \"%s\" in :bonedata section.",
                  block.bone->name.c_str());
}

// Reads lower and upper bounds in pairs and gives each pair to the next dof that is not a group
// entry. The list has no end mark: it ends at the first token in the lower position that is not a
// number. For "-90 90 0 45 bodymass", two dofs get limits and bodymass becomes the pending
// keyword. Fewer pairs than dofs are accepted, and the remaining dofs are left as they were.
bool BoneDataReader::readLimits()
{
    VaASFDofList& dofs = block.bone->dofs;
    int next = 0;
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        // Parse errors go to a local stack, since failing here is the normal way out and must not
        // leave a global error. A bad upper bound is different: its pair has begun, so it is
        // reported.
        VtMessageStack local;
        float lower = VaASFParseLimit(token, &local);
        if (local.topIsError()) {
            pending = true;  // not a number: the next keyword
            return true;
        }
        if (!finiteLimit(lower, true)) return false;
        tok.nextSignificantToken(token, sizeof(token));
        VtMessageStack localUpper;
        float upper = VaASFParseLimit(token, &localUpper);
        if (localUpper.topIsError()) {
            VtGlobalError("Invalid number.");
            return fail("Invalid value for upper limit in :bonedata section.");
        }
        if (!finiteLimit(upper, false)) return false;
        // Compared while both are still in the file's units. Equal bounds are allowed.
        if (lower > upper) return fail("Lower limit greater than upper limit in :bonedata section.");
        while (next < dofs.count() && dofs.entry(next)->group) ++next;
        if (next >= dofs.count()) return fail("Too many limits specified in :bonedata section.");
        VaASFDof* dof = dofs.entry(next++);
        float* bounds[2] = {&lower, &upper};
        for (float* b : bounds) {
            // A bound of plus or minus FLT_MAX means no limit and must keep that exact value;
            // converting it from degrees would turn it into an ordinary, smaller number. Other
            // bounds are converted by kind: -90 degrees on a rotation becomes about -1.571, a
            // scale stays as read, and the rest are taken as lengths.
            if (*b == FLT_MAX || *b == -FLT_MAX) continue;
            if (VaASFDofIsRotation(dof->code)) *b = doc.effectiveAngle().angleToRadians(*b);
            else if (!VaASFDofIsScale(dof->code)) *b = doc.effectiveLength().lengthToInches(*b);
            // Checked a second time because a bound that was finite in the file can overflow in
            // the conversion.
            if (!finiteLimit(*b, b == &lower)) return false;
        }
        dof->lower = lower;
        dof->upper = upper;
    }
}

// Attribute names run to the end of the line, so this uses nextToken, which reports line ends. An
// empty token counts as the end only when the input is exhausted.
bool BoneDataReader::readAttributes()
{
    for (;;) {
        tok.nextToken(token, sizeof(token));
        if (VaASFIsLineEnd(token) || (token[0] == '\0' && tok.atEnd())) return true;
        if (VaASFIsSectionEnd(token)) {
            // Handing the section end back lets run report that the block's end keyword did not
            // come.
            pending = true;
            return true;
        }
        if (block.bone->findAttribute(token)) return failF("Duplicate attribute name \"%s\".", token);
        block.bone->addAttributeCopy(VaASFAttr(token));
    }
}

// Takes exactly one boolean, on the same line as the keyword. A missing value and a second word
// are both errors, and the bone is changed only after both checks pass.
bool BoneDataReader::readParentScaleCompensate()
{
    tok.nextToken(token, sizeof(token));
    if (VaASFIsLineEnd(token) || VaASFIsSectionEnd(token) || (token[0] == '\0' && tok.atEnd()))
        return fail("No value given for parent-scale-compensate.");
    bool value = false;
    if (!VtStr(token).toBool(&value)) return failF("Invalid value '%s' for parent-scale-compensate.", token);
    tok.nextToken(token, sizeof(token));
    if (!VaASFIsLineEnd(token) && !(token[0] == '\0' && tok.atEnd()))
        return failF("Unexpected '%s' after value for parent-scale-compensate.", token);
    block.bone->parentScaleCompensate = value;
    block.bone->parentScaleCompensateUnset = false;
    block.psc = true;
    return true;
}

bool BoneDataReader::keyword()
{
    VaASFBone& bone = *block.bone;
    float v = tok.version;
    if (is(token, "id")) return readId();
    if (is(token, "name")) return readName();
    if (is(token, "direction")) {
        // The messages below quote the bone's name, so it has to be set before any value is read.
        if (!block.name) return fail("Direction specification defined before name in :bonedata section.");
        if (block.direction) return fail("Duplicate direction specification in :bonedata section.");
        float* c[3] = {&bone.direction.x, &bone.direction.y, &bone.direction.z};
        for (float* p : c) {
            if (!number(p, "Invalid value for direction in :bonedata section.")) return false;
            if (!finite(*p, "Non-finite direction for bone \"%s\" in :bonedata section.", bone.name.c_str()))
                return false;
        }
        block.direction = true;
        return true;
    }
    if (is(token, "length")) {
        if (!block.name) return fail("Length specification defined before name in :bonedata section.");
        if (block.length) return fail("Duplicate length specification in :bonedata section.");
        float x;
        if (!number(&x, "Invalid value for length in :bonedata section.")) return false;
        bone.length = doc.effectiveLength().lengthToInches(x);
        // Tested after the conversion, so that an overflow caused by the unit factor is caught
        // along with a bad value in the file.
        if (!finite(bone.length, "Non-finite length for bone \"%s\" in :bonedata section.", bone.name.c_str()))
            return false;
        block.length = true;
        return true;
    }
    if (is(token, "axis")) {
        if (!block.name) return fail("Axis defined before name in :bonedata section.");
        if (block.axis) return fail("Duplicate axis specification in :bonedata section.");
        for (int i = 0; i < 3; ++i) {
            float x;
            if (!number(&x, "Invalid value for axis in :bonedata section.")) return false;
            bone.axis[i] = doc.effectiveAngle().angleToRadians(x);
            if (!finite(bone.axis[i], "Non-finite axis for bone \"%s\" in :bonedata section.", bone.name.c_str()))
                return false;
        }
        tok.nextSignificantToken(token, sizeof(token));
        VtArray<int> order = VaParseAxisOrder(token, "axis orient order");
        // A result without exactly three axes is how a failed parse shows. The same test guards
        // rotorder.
        if (order.count() != 3) {
            tok.prefixLineNumber(0);
            return false;
        }
        bone.axisOrder = order;
        block.axis = true;
        return true;
    }
    if (is(token, "bodymass")) {
        if (!block.name) return fail("Bodymass defined before name in :bonedata section.");
        if (block.bodymass) return fail("Duplicate bodymass specification in :bonedata section.");
        if (!number(&bone.bodyMass, "Invalid value for bodymass in :bonedata section.")) return false;
        if (!finite(bone.bodyMass, "Non-finite bodymass for bone \"%s\" in :bonedata section.", bone.name.c_str()))
            return false;
        block.bodymass = true;
        return true;
    }
    if (is(token, "cofmass")) {
        if (!block.name) return fail("Cofmass defined before name in :bonedata section.");
        if (block.cofmass) return fail("Duplicate cofmass specification in :bonedata section.");
        VtStr rest;
        // Takes the rest of the line as text because the value may be one number or three.
        if (!tok.readRestOfLine(rest, false)) return fail("Unable to read value for cofmass in :bonedata section.");
        if (!bone.readCofMass(":bonedata", rest)) {
            tok.prefixLineNumber(0);
            return false;
        }
        block.cofmass = true;
        return true;
    }
    if (VaASFVersionAtLeast21(v) && is(token, "rotorder")) {
        if (block.dof) return fail("The \"rotorder\" cannot be specified after \"dof\" in :bonedata section.");
        if (block.rotorder) return fail("Duplicate rotorder keyword in :bonedata section.");
        tok.nextSignificantToken(token, sizeof(token));
        VtArray<int> order = VaParseAxisOrder(token, "rotorder");
        if (order.count() != 3) {
            tok.prefixLineNumber(0);
            return false;
        }
        // Cleared first so that the order has exactly three entries; dofsFollowRotationOrder skips
        // its check for any other count.
        bone.rotationOrder.clear();
        for (int i = 0; i < 3; ++i) bone.rotationOrder.append(order[i]);
        block.rotorder = true;
        return true;
    }
    if (is(token, "dof")) {
        if (block.limits) return fail("Limits defined before dof in :bonedata section.");
        if (!block.name) return fail("Dof defined before name in :bonedata section.");
        if (block.dof) return fail("Duplicate dof specification in :bonedata section.");
        // The dof list also ends at the first token that does not belong to it. That token is left
        // in the buffer, which is why pending is set below.
        tok.readDofList(bone.dofs, token);
        if (VtGlobalErrorPending()) return fail("Unable to read dof in :bonedata section.");
        // This check needs the rotation order, which is why rotorder is refused once dof has been
        // read.
        if (!dofsFollowRotationOrder())
            return fail("The \"dof\" order conflicts with \"rotorder\" in :bonedata section.");
        block.dof = true;
        pending = true;
        return true;
    }
    if (is(token, "limits")) {
        // Limits are matched to dofs by position, so the dof list must be complete first.
        if (!block.dof) return fail("Limits defined without the definition of dof in :bonedata section.");
        if (!block.name) return fail("Limits defined before name in :bonedata section.");
        if (block.limits) return fail("Duplicate limits specification in :bonedata section.");
        block.limits = true;
        return readLimits();
    }
    if (VaASFVersionAtLeast21(v) && is(token, "const")) {
        tok.readConstants(bone);
        return !VtGlobalErrorPending();
    }
    if (VaASFVersionAtLeast21(v) && is(token, "attr")) return readAttributes();
    if (VaASFVersionAtLeast22(v) && is(token, "parent-scale-compensate")) {
        if (block.psc) return fail("Duplicate parent-scale-compensate specification in :bonedata section.");
        return readParentScaleCompensate();
    }
    return failF("Unexpected '%s' encountered in :bonedata section.", token);
}

} // namespace

// Returns nothing, so a caller learns of a failure from the global error. Bones finished before
// the failure stay in the document.
void VaASFReadBoneData(VaASFTokenizer& tok, VaASF& doc)
{
    BoneDataReader reader(tok, doc);
    reader.run();
}
