// AMC constants and constant overrides.
#include "acclaim/VaAMC.h"
#include "acclaim/VaAMCReadDetail.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <string>

// Keeps the named constants of an AMC header as lists of owned pointers, in which a name and a
// bone together identify an entry. Text enters through VaAMCReadConstants, which turns a line into
// string or float constants and updates or appends them. VaAMCGroupConstants and
// VaAMCWriteConstantLine go the other way and fold equal values of several bones back into one
// line. The VaAMCHeader methods at the end apply the same helpers to the header's two lists,
// constants and constantOverrides. An attribute such as "speed.type" is an ordinary entry with a
// dot in its name, and the type checks find it by building that name.
bool VaAMCConstant::isAttribute() const
{
    int dot;
    if (name.isNull() || !name.findChar('.', &dot)) return false;
    // The dot must have text on both sides: "speed.type" is an attribute, while ".type" and
    // "speed." are plain names.
    return dot > 0 && dot < name.length() - 1;
}

// Gives the part behind the dot, or a null string for a plain name. For "speed.type" the dot is at
// 5, so six characters are dropped and "type" remains.
VtStr VaAMCConstant::attribute() const
{
    int dot;
    if (!isAttribute() || !name.findChar('.', &dot)) return VtStr();
    return name.dropLeft(dot + 1);
}

// Gives the part before the dot. A plain name comes back whole, so callers need not test
// isAttribute first.
VtStr VaAMCConstant::baseName() const
{
    int dot;
    if (!isAttribute() || !name.findChar('.', &dot)) return name;
    return name.left(dot);
}

// A null text is the mark for a numeric constant; with a text given, number is ignored. The caller
// owns the returned object.
VaAMCConstant* VaAMCMakeConstant(const VtStr& name, const VtStr& text, const VtStr& bone, float number)
{
    if (!text.isNull()) return new VaAMCStrConstant(name, bone, text);
    return new VaAMCFloatConstant(name, bone, number);
}

// Both name and bone must match, so the same name may occur once without a bone and again for
// several bones as separate entries.
static int findIndex(const VaAMCConstantList& list, const VtStr& name, const VtStr& bone)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i]->name == name && list[i]->bone == bone) return i;
    return -1;
}

// Changes an existing entry and returns false, without adding anything, when there is none.
// VaAMCReadConstants relies on that result to decide whether to append.
bool VaAMCSetConstant(VaAMCConstantList& list, const VtStr& name, const VtStr& text, const VtStr& bone,
                      float number)
{
    int i = findIndex(list, name, bone);
    if (i < 0) return false;
    VaAMCConstant* c = list[i];
    bool wantNumber = text.isNull();
    // With the kind unchanged the object is edited in place, so pointers to it stay valid. A
    // change between number and string needs an object of the other class, and old pointers to the
    // entry then dangle.
    if (wantNumber && c->isFloat()) {
        static_cast<VaAMCFloatConstant*>(c)->value = number;
    } else if (!wantNumber && c->isString()) {
        static_cast<VaAMCStrConstant*>(c)->text = text;
    } else {
        // The replacement is built before the old object is deleted, because name and bone are
        // references and may refer to the strings inside that very object.
        std::unique_ptr<VaAMCConstant> fresh(VaAMCMakeConstant(name, text, bone, number));
        delete c;
        list[i] = fresh.release();
    }
    return true;
}

// Reads one quoted value and returns it raw, with both quotes and all backslashes still in it.
// VaAMCReadConstants needs this form, since its length tells how much of the line the value took
// up. Without an opening quote, result is left untouched.
void VaAMCReadQuotedText(std::istream& in, VtStr& result)
{
    int c;
    while ((c = in.peek()) != EOF && std::isspace(c)) in.get();
    if (in.peek() != '"') {
        VtGlobalError("Expected beginning double quote for string value.");
        return;
    }
    std::string text(1, char(in.get()));
    bool closed = false;
    while ((c = in.get()) != EOF) {
        text += char(c);
        // The character after a backslash is taken along unseen, so an escaped quote does not end
        // the value.
        if (c == '\\') {
            int next = in.get();
            if (next == EOF) break;
            text += char(next);
            continue;
        }
        if (c == '"') {
            closed = true;
            break;
        }
    }
    // After this error result still receives the text read so far, so callers have to test for a
    // pending error before using it.
    if (!closed) VtGlobalError("Expected ending double quote for string value.");
    result = text.c_str();
}

// Resolves the escapes of a quoted value: each backslash takes the next
// character literally.
static VtStr unescaped(const std::string& quoted)
{
    std::string out;
    // The loop starts at 1 and stops before the last character, which leaves out the enclosing
    // quotes. The test on i + 2 keeps a backslash from swallowing the closing quote.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
        out += quoted[i];
    }
    return VtStr(out.c_str());
}

using VaAMCReadDetail::wholeFloat;

// Reads lines of the form name, value, optional bone names, until a section end or the end of
// input. A problem is reported as a global error and ends the reading at once; entries made until
// then stay in list, and the caller has to delete them.
void VaAMCReadConstants(std::istream& in, VaAMCConstantList& list, bool overrides)
{
    VaASFTokenizer tok(in);
    tok.quiet = true;
    tok.sectionPending = true;
    char token[81];
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if ((token[0] == '\0' && tok.atEnd()) || VaASFIsSectionEnd(token)) return;
        VtStr constName(token);
        VtStr rest;
        bool gotRest = tok.readRestOfLine(rest, false);
        // Input that stops right after a name is an error, but a last line that has a value and
        // merely lacks a line end is accepted.
        if (tok.atEnd() && !gotRest) {
            VtGlobalError("Unexpected end of input.");
            return;
        }
        // For overrides a dot anywhere in the name is refused, which is stricter than isAttribute.
        if (overrides && constName.findChar('.')) {
            VtGlobalErrorF("Override \"%s\" is an attribute of a constant. Constant attribute values cannot be "
                           "overridden.", token);
            return;
        }
        if (!gotRest) rest = "";
        VtStr trimmed = rest;
        trimmed.trimLeft();
        if (trimmed.length() == 0) {
            VtGlobalErrorF("Expected value for constant \"%s\".", token);
            return;
        }
        // text stays null unless a quoted value is found, and that null later selects a float
        // constant.
        VtStr text;
        float number = 0.0f;
        VtStr remaining;
        if (trimmed.c_str()[0] == '"') {
            VtISStream quotedIn(trimmed.c_str());
            VtStr quoted;
            VaAMCReadQuotedText(quotedIn, quoted);
            if (VtGlobalErrorPending()) return;
            text = unescaped(quoted.c_str());
            // Works because quoted is the raw text and trimmed starts at its opening quote. What
            // remains behind the value is the list of bones.
            remaining = trimmed.dropLeft(quoted.length());
        } else {
            remaining = trimmed;
            // Takes the first word off remaining, so for "1.5 hips spine" the number is read from
            // "1.5" and the two bones are left over.
            VtStr word = remaining.popToken(" \t\n\r");
            if (!wholeFloat(word, &number)) {
                VtGlobalErrorF("Unquoted value for :const \"%s\" must be numeric.", token);
                return;
            }
        }
        VtDArray<VtStr> bones;
        if (!remaining.isNull() && remaining.length() > 0) {
            // The rest of the line gets a tokenizer of its own over a string stream, so reading
            // bone names cannot run on into the next line of the section.
            VtISStream boneIn(remaining.c_str());
            VaASFTokenizer boneTok(boneIn);
            boneTok.quiet = true;
            boneTok.sectionPending = true;
            char boneName[256];
            for (;;) {
                boneTok.nextSignificantToken(boneName, sizeof(boneName));
                if (boneName[0] == '\0' && boneTok.atEnd()) break;
                if (VaASFIsSectionEnd(boneName)) break;
                if (boneName[0] != '\0') bones.append(VtStr(boneName));
            }
        }
        if (bones.count() == 0) {
            // An override has to name a bone; a plain constant without one is stored with a null
            // bone.
            if (overrides) {
                VtGlobalErrorF("No bone name is specified for constant override \"%s\".", token);
                return;
            }
            // A repeated name updates the earlier entry, so "speed 1" followed by "speed 2" leaves
            // one constant with the value 2 at the first one's position.
            if (!VaAMCSetConstant(list, constName, text, VtStr(), number))
                list.append(VaAMCMakeConstant(constName, text, VtStr(), number));
            continue;
        }
        // The line makes a separate constant for each bone: "speed 1.5 hips spine" gives two
        // entries with the value 1.5. A bone named twice on the line still ends up with one entry.
        for (int i = 0; i < bones.count(); ++i)
            if (!VaAMCSetConstant(list, constName, text, bones[i], number))
                list.append(VaAMCMakeConstant(constName, text, bones[i], number));
    }
}

bool VaAMCRemoveConstant(VaAMCConstantList& list, const VtStr& name, const VtStr& bone)
{
    int i = findIndex(list, name, bone);
    if (i < 0) return false;
    delete list[i];
    list.remove(i);
    return true;
}

// Removes the constant and at most one of its attributes for the same bone. The result is true if
// either was there.
bool VaAMCRemoveConstantWithAttribute(VaAMCConstantList& list, const VtStr& name, const VtStr& bone)
{
    bool removed = false;
    // The dot belongs to the prefix, so removing "speed" does not touch "speedy.type".
    VtStr prefix = name + ".";
    for (int i = 0; i < list.count(); ++i) {
        if (list[i]->bone == bone && !list[i]->name.isNull() && list[i]->name.comparePrefix(prefix) == 0) {
            delete list[i];
            list.remove(i);
            removed = true;
            break;
        }
    }
    // The call stands left of the || on purpose: the other way round, a removed attribute would
    // short-circuit it and leave the constant itself in the list.
    return VaAMCRemoveConstant(list, name, bone) || removed;
}

// Deletes the object even if list does not hold it, and sets the caller's pointer to null. The
// backward loop takes out repeated entries without skipping one as indexes shift.
void VaAMCRemoveConstant(VaAMCConstantList& list, VaAMCConstant*& constant)
{
    for (int i = list.count() - 1; i >= 0; --i)
        if (list[i] == constant) list.remove(i);
    delete constant;
    constant = nullptr;
}

// Deletes the constants named by remove, takes them out of list and leaves remove empty. The two
// must be different lists, because list shrinks while remove is being walked.
void VaAMCRemoveConstants(VaAMCConstantList& list, VaAMCConstantList& remove)
{
    for (int i = 0; i < remove.count(); ++i) {
        VaAMCConstant* c = remove[i];
        // The same pointer listed twice is deleted once.
        for (int k = i + 1; k < remove.count(); ++k)
            if (remove[k] == c) remove[k] = nullptr;
        if (c) VaAMCRemoveConstant(list, c);
    }
    remove.clear();
}

void VaAMCDeleteConstants(VaAMCConstantList& list)
{
    for (int i = list.count() - 1; i >= 0; --i) delete list[i];
    list.clear();
}

// Makes deep copies that to then owns. Its old contents are deleted first, so from must not be the
// same list.
void VaAMCCloneConstants(VaAMCConstantList& to, const VaAMCConstantList& from)
{
    VaAMCDeleteConstants(to);
    for (int i = 0; i < from.count(); ++i) to.append(from[i]->clone());
}

// The set drops duplicates and sorts the names. They are appended to out, whose earlier contents
// stay.
void VaAMCBoneNamesOf(const VaAMCConstantList& list, VtDArray<VtStr>& out)
{
    std::set<VtStr> names;
    for (int i = 0; i < list.count(); ++i)
        if (!list[i]->bone.isNull()) names.insert(list[i]->bone);
    for (const VtStr& n : names) out.append(n);
}

static bool sameValue(const VaAMCConstant& a, const VaAMCConstant& b)
{
    // The kinds must agree before the casts below, which take b to be of the same class as a.
    if (a.isString() != b.isString()) return false;
    if (a.isString()) return static_cast<const VaAMCStrConstant&>(a).text == static_cast<const VaAMCStrConstant&>(b).text;
    return static_cast<const VaAMCFloatConstant&>(a).value == static_cast<const VaAMCFloatConstant&>(b).value;
}

// Gathers constants that share name and value so that they can be written as one line. With speed
// 1 on hips and spine and speed 2 on head, the groups are "speed 1 hips spine" and "speed 2 head".
// A group's value points at the first constant and does not own it, so the constants must outlive
// the groups.
void VaAMCGroupConstants(VtDArray<VaAMCConstantGroup>& groups, const VaAMCConstantList& constants)
{
    for (int i = 0; i < constants.count(); ++i) {
        const VaAMCConstant* c = constants[i];
        bool joined = false;
        if (!c->bone.isNull()) {
            for (int g = 0; g < groups.count() && !joined; ++g) {
                VaAMCConstantGroup& group = groups[g];
                // The test for existing bones keeps a bone out of the group of a constant without
                // one; joining it would turn a general value into one for that bone alone.
                if (group.name == c->name && group.bones.count() > 0 && sameValue(*group.value, *c)) {
                    group.bones.append(c->bone);
                    joined = true;
                }
            }
        }
        if (joined) continue;
        VaAMCConstantGroup group;
        group.name = c->name;
        group.value = c;
        if (!c->bone.isNull()) group.bones.append(c->bone);
        groups.append(group);
    }
}

// Writes the form that VaAMCReadConstants reads: name, value, then the bones, if there are some.
void VaAMCWriteConstantLine(std::ostream& os, const VaAMCConstantGroup& group)
{
    os << "  " << (group.name.isNull() ? "" : group.name.c_str()) << ' ';
    const VaAMCConstant* c = group.value;
    if (c->isString()) {
        const VtStr& t = static_cast<const VaAMCStrConstant*>(c)->text;
        os << '"';
        for (const char* p = t.isNull() ? "" : t.c_str(); *p; ++p) {
            // Backslash and quote are the two characters that would end or alter the value when it
            // is read back.
            if (*p == '\\' || *p == '"') os << '\\';
            os << *p;
        }
        os << '"';
    } else {
        float v = static_cast<const VaAMCFloatConstant*>(c)->value;
        double d = v;
        // Whole numbers are written without a fraction, so 3.0 becomes "3" while 2.5 goes to
        // VtWriteDoubleExact. The finite and range tests come before the cast, which would be
        // undefined for infinity and could overflow a 32-bit long.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 2147483648.0) os << static_cast<long>(d);
        else VtWriteDoubleExact(os, d);
    }
    for (int i = 0; i < group.bones.count(); ++i) os << ' ' << group.bones[i].c_str();
    os << '\n';
}

// ------------------------------------------------------- header constants

VaAMCConstant* VaAMCHeader::findConstant(const VtStr& constName, const VtStr& bone) const
{
    // The header keeps ownership of the constant that is returned.
    int i = findIndex(constants, constName, bone);
    return i < 0 ? nullptr : constants[i];
}

// The type is declared by a string constant named constName plus ".type" for the same bone. A
// declaration without a bone is not consulted for a constant that has one.
VtStr VaAMCHeader::declaredConstantType(const VtStr& constName, const VtStr& bone) const
{
    const VaAMCConstant* c = findConstant(constName + ".type", bone);
    if (!c || !c->isString()) return VtStr();
    return static_cast<const VaAMCStrConstant*>(c)->text;
}

// An unknown name gives a null string. Otherwise a declared type wins over the stored kind:
// "double" is reported as "float", and a declaration that is not recognized counts as "string".
VtStr VaAMCHeader::constantValueType(const VtStr& constName, const VtStr& bone) const
{
    const VaAMCConstant* c = findConstant(constName, bone);
    if (!c) return VtStr();
    if (c->isAttribute() && c->attribute() == "type") return c->isString() ? "string" : "float";
    VtStr declared = declaredConstantType(constName, bone);
    if (!declared.isNull()) {
        if (declared == "float" || declared == "double") return "float";
        if (declared == "boolean") return "boolean";
        if (declared == "int") return "int";
        return "string";
    }
    return c->isString() ? "string" : "float";
}

// Returns true when a declaration is violated, after reporting the error, and false when all is
// well. Reading a :const section uses it that way round.
bool VaAMCHeader::validateConstantTypes() const
{
    for (int i = 0; i < constants.count(); ++i) {
        const VaAMCConstant* c = constants[i];
        if (!c->isAttribute() || c->attribute() != "type") continue;
        if (!c->isString()) {
            VtGlobalErrorF("Value for \"%s\" must be a double quoted string.", c->name.c_str());
            return true;
        }
        const VtStr& type = static_cast<const VaAMCStrConstant*>(c)->text;
        if (type.isNull() || type.length() == 0) continue;
        VtStr base = c->baseName();
        const VaAMCConstant* b = findConstant(base, c->bone);
        // A declaration without its constant is allowed, and a numeric value needs no further
        // check.
        if (!b || !b->isString()) continue;
        const VtStr& text = static_cast<const VaAMCStrConstant*>(b)->text;
        // The value is known to be a string here, so a numeric type is violated whatever the text
        // says.
        if (type == "int" || type == "float" || type == "double") {
            if (c->bone.isNull()) VtGlobalErrorF("Expecting numeric value for constant \"%s\".", base.c_str());
            else VtGlobalErrorF("Expecting numeric value for \"%s\" constant \"%s\".", c->bone.c_str(), base.c_str());
            return true;
        }
        if (type == "boolean" && !(text == "true" || text == "false" || text == "yes" || text == "no")) {
            const char* shown = text.isNull() ? "" : text.c_str();
            if (c->bone.isNull())
                VtGlobalErrorF("Invalid boolean value \"%s\" for constant \"%s\".", shown, base.c_str());
            else
                VtGlobalErrorF("Invalid boolean value \"%s\" for \"%s\" constant \"%s\".", shown, c->bone.c_str(),
                               base.c_str());
            return true;
        }
    }
    return false;
}

bool VaAMCHeader::removeOverride(const VtStr& constName, const VtStr& bone)
{
    bool removed = false;
    while (VaAMCRemoveConstant(constantOverrides, constName, bone)) removed = true;
    return removed;
}

// Overrides without a bone stay. Walking backward keeps the remaining indexes valid after a
// removal.
bool VaAMCHeader::removeBoneOverrides()
{
    bool removed = false;
    for (int i = constantOverrides.count() - 1; i >= 0; --i) {
        if (constantOverrides[i]->bone.isNull()) continue;
        delete constantOverrides[i];
        constantOverrides.remove(i);
        removed = true;
    }
    return removed;
}

bool VaAMCHeader::removeBoneConstants(const VtStr& bone)
{
    bool removed = false;
    for (int i = constants.count() - 1; i >= 0; --i) {
        if (constants[i]->bone != bone) continue;
        delete constants[i];
        constants.remove(i);
        removed = true;
    }
    return removed;
}

// The clones keep the bones they carry in list; bone only selects what is removed beforehand.
bool VaAMCHeader::replaceBoneConstants(const VaAMCConstantList& list, const VtStr& bone)
{
    bool removed = removeBoneConstants(bone);
    for (int i = 0; i < list.count(); ++i) constants.append(list[i]->clone());
    return list.count() > 0 ? true : removed;
}

// Adds clones of the constants that are not present yet. For those present in both, only string
// against string is considered; with replace the new text takes over, otherwise it is joined to
// the old one with "|".
bool VaAMCHeader::mergeConstants(const VaAMCConstantList& list, bool replace)
{
    bool changed = false;
    for (int i = 0; i < list.count(); ++i) {
        const VaAMCConstant* given = list[i];
        VaAMCConstant* found = findConstant(given->name, given->bone);
        if (!found) {
            constants.append(given->clone());
            changed = true;
            continue;
        }
        if (!found->isString() || !given->isString()) continue;
        VtStr& oldText = static_cast<VaAMCStrConstant*>(found)->text;
        const VtStr& newText = static_cast<const VaAMCStrConstant*>(given)->text;
        // Must be computed before the assignments below, because oldText refers to the stored text
        // itself.
        bool differ = oldText != newText;
        if (replace) {
            oldText = newText;
            if (differ) changed = true;
            continue;
        }
        if (found->isAttribute() && found->attribute() == "type") continue;
        VtStr declared = declaredConstantType(found->name, found->bone);
        // Joining would spoil a value with a declared type such as "int" or "boolean", so only
        // undeclared or "string" constants are extended.
        if (!declared.isNull() && declared != "string") continue;
        oldText = (oldText.isNull() ? VtStr("") : oldText) + "|" + (newText.isNull() ? VtStr("") : newText);
        if (differ) changed = true;
    }
    return changed;
}

bool VaAMCHeader::deleteConstants()
{
    if (constants.count() == 0) return false;
    VaAMCDeleteConstants(constants);
    return true;
}

bool VaAMCHeader::deleteOverrides()
{
    if (constantOverrides.count() == 0) return false;
    VaAMCDeleteConstants(constantOverrides);
    return true;
}
