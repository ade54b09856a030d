/*
 * Copies, looks up, writes and reads the named constants and attribute names held by a node.
 * readConstants turns name and value tokens into typed constants: a name it finds again gets a new
 * value in place, and a new name goes through addConstantCopy, which leaves the node owning a
 * clone. Value types and overridability are themselves constants, stored under the same name plus
 * ".type" or ".overridable", so the type queries are name lookups in the same array.
 * VaASFWriteConstants emits the quoting that readConstants uses to tell strings from numbers.
 */
#include "acclaim/VaASFConst.h"

#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <strings.h>

VaASFConst* VaASFBooleanConst::clone() const
{
    // The constructor starts flag at false, so it has to be carried over separately here and in
    // the other clone methods.
    VaASFBooleanConst* c = new VaASFBooleanConst(name, value);
    c->flag = flag;
    return c;
}

VaASFConst* VaASFFloatConst::clone() const
{
    VaASFFloatConst* c = new VaASFFloatConst(name, value);
    c->flag = flag;
    return c;
}

VaASFConst* VaASFStrConst::clone() const
{
    VaASFStrConst* c = new VaASFStrConst(name, value);
    c->flag = flag;
    return c;
}

bool VaIsTrueWord(const VtStr& w)
{
    return !w.isNull() && (w == "true" || w == "yes" || w == "on");
}

// Use this to validate a word before VaIsTrueWord, which answers false both for "off" and for a
// word that is not boolean at all.
bool VaIsBooleanWord(const VtStr& w)
{
    return VaIsTrueWord(w) || (!w.isNull() && (w == "false" || w == "no" || w == "off"));
}

bool VaIsOverridableKey(const VtStr& n)
{
    return !n.isNull() && n.endsWith(".overridable");
}

static bool isTypeKey(const VtStr& n) { return !n.isNull() && n.endsWith(".type"); }

// Null entries are skipped, and no line end is written, so the caller has to finish the line.
void VaASFWriteAttributes(std::ostream& os, const VtDArray<VaASFAttr*>& attributes)
{
    os << "attr";
    for (int i = 0; i < attributes.count(); ++i)
        if (attributes[i]) os << ' ' << attributes[i]->name.c_str();
}

void VaASFWriteConstants(std::ostream& os, const VtDArray<VaASFConst*>& constants)
{
    os << "const";
    for (int i = 0; i < constants.count(); ++i) {
        const VaASFConst* c = constants[i];
        os << ' ' << c->name.c_str() << ' ';
        if (c->isString()) {
            const VtStr& v = static_cast<const VaASFStrConst*>(c)->value;
            os << '"' << (v.isNull() ? "" : v.c_str()) << '"';
        } else if (c->isBoolean()) {
            // Booleans go out as quoted words because readConstants accepts a quoted word for an
            // ".overridable" key and turns it back into a boolean.
            os << (static_cast<const VaASFBooleanConst*>(c)->value ? "\"true\"" : "\"false\"");
        } else {
            // A constant that is neither string nor boolean is cast to VaASFFloatConst, so a new
            // kind of constant needs its own branch before this one.
            VtWriteFixed(os, 9, static_cast<const VaASFFloatConst*>(c)->value);
        }
    }
}

// ------------------------------------------------------------ node queries

VaASFConst* VaASFNode::findConstant(const char* constName) const
{
    // Returns the first match, still owned by the node, or null. Entries are dereferenced
    // unchecked, so the constants array must not hold null, unlike attributes.
    for (int i = 0; i < constants.count(); ++i)
        if (constants[i]->name == constName) return constants[i];
    return nullptr;
}

VaASFAttr* VaASFNode::findAttribute(const char* attrName) const
{
    for (int i = 0; i < attributes.count(); ++i)
        if (attributes[i] && attributes[i]->name == attrName) return attributes[i];
    return nullptr;
}

// Appends without looking for an equal name. Callers check first, because findConstant would keep
// returning the earlier entry and hide the new one.
void VaASFNode::addConstantCopy(const VaASFConst& c)
{
    std::unique_ptr<VaASFConst> copy(c.clone());
    constants.append(copy.release());
}

void VaASFNode::addAttributeCopy(const VaASFAttr& a)
{
    std::unique_ptr<VaASFAttr> copy(new VaASFAttr(a.name));
    attributes.append(copy.release());
}

void VaASFNode::deleteConstants()
{
    // The array holds raw owning pointers, so the objects are deleted before the array is cleared.
    for (int i = constants.count() - 1; i >= 0; --i) delete constants[i];
    constants.clear();
}

void VaASFNode::deleteAttributes()
{
    for (int i = attributes.count() - 1; i >= 0; --i) delete attributes[i];
    attributes.clear();
}

bool VaASFNode::isOverridable(const char* constName) const
{
    // The constant itself must exist, and a dotted name is refused, so "mass.type" cannot be
    // overridable. For "mass" the answer is the boolean stored under "mass.overridable", and a
    // missing entry means false.
    if (!findConstant(constName) || std::strchr(constName, '.')) return false;
    VtStr key = VtStr(constName) + ".overridable";
    const VaASFConst* c = findConstant(key);
    return c && c->isBoolean() && static_cast<const VaASFBooleanConst*>(c)->value;
}

bool VaASFNode::hasTypeDeclaration(const char* constName) const
{
    return findConstant(VtStr(constName) + ".type") != nullptr;
}

bool VaASFNode::declaredTypeIs(const char* constName, const char* type) const
{
    // A missing or non-string declaration matches no type. The comparison ignores case, so "Float"
    // counts as "float".
    const VaASFConst* c = findConstant(VtStr(constName) + ".type");
    if (!c || !c->isString()) return false;
    const VtStr& v = static_cast<const VaASFStrConst*>(c)->value;
    return !v.isNull() && strcasecmp(v.c_str(), type) == 0;
}

// A constant without a declaration counts as float here, whereas typeIsFloatDeclared insists on an
// explicit one.
bool VaASFNode::typeIsFloat(const char* n) const
{
    return !hasTypeDeclaration(n) || declaredTypeIs(n, "float");
}
bool VaASFNode::typeIsFloatDeclared(const char* n) const { return declaredTypeIs(n, "float"); }
bool VaASFNode::typeIsDouble(const char* n) const { return declaredTypeIs(n, "double"); }
bool VaASFNode::typeIsString(const char* n) const { return declaredTypeIs(n, "string"); }
bool VaASFNode::typeIsInt(const char* n) const { return declaredTypeIs(n, "int"); }
bool VaASFNode::typeIsBoolean(const char* n) const { return declaredTypeIs(n, "boolean"); }

void VaASFNode::completeTypeDeclarations()
{
    // The count is taken before the loop because addConstantCopy grows the same array; the
    // declarations added here need no visit.
    int n = constants.count();
    for (int i = 0; i < n; ++i) {
        const VaASFConst* c = constants[i];
        if (c->name.findChar('.')) continue;
        if (hasTypeDeclaration(c->name)) continue;
        // Whatever is not a string is declared "float", which includes boolean constants.
        VaASFStrConst decl(c->name + ".type", c->isString() ? "string" : "float");
        addConstantCopy(decl);
    }
}

// Names are added to whatever out already holds; it is not cleared first.
void VaASFNode::overridableConstantNames(VtDArray<VtStr>& out) const
{
    for (int i = 0; i < constants.count(); ++i)
        if (isOverridable(constants[i]->name)) out.append(constants[i]->name);
}

// ------------------------------------------------------------------ reader

static bool toFloatValue(const char* text, float* out)
{
    char* end = nullptr;
    float v = std::strtof(text, &end);
    // The whole token must be a number: "1.5" passes, while "1.5x" and an empty token fail and
    // leave out untouched.
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

void VaASFTokenizer::readConstants(VaASFNode& node)
{
    char nameBuf[kVaASFTokenCapacity];
    char value[kVaASFTokenCapacity];
    // Each pass takes one name and one value until the line, section or input ends. An error
    // leaves the loop at once, and pairs stored before it stay in the node.
    for (;;) {
        nextToken(nameBuf, sizeof(nameBuf));
        if (VaASFIsLineEnd(nameBuf) || VaASFIsSectionEnd(nameBuf) || (nameBuf[0] == '\0' && atEnd()))
            return;
        VtStr constName(nameBuf);
        nextToken(value, sizeof(value));
        if (VaASFIsLineEnd(value) || VaASFIsSectionEnd(value) || (value[0] == '\0' && atEnd())) {
            VtGlobalErrorF("No value given for constant \"%s\".", nameBuf);
            prefixLineNumber(0);
            return;
        }
        VaASFConst* existing = node.findConstant(constName);
        size_t len = std::strlen(value);
        if (value[0] == '"') {
            // The length test rejects a lone quote character, which would otherwise serve as both
            // opening and closing quote. For a seven-character token such as "float" with its
            // quotes, the five characters between them are kept.
            if (len < 2 || value[len - 1] != '"') {
                VtGlobalError("Expected closing '\"'.");
                prefixLineNumber(0);
                return;
            }
            VtStr text(value + 1, int(len - 2));
            // A known name keeps its kind: a string takes the text, a boolean needs a boolean
            // word, and a float refuses quoted text.
            if (existing) {
                if (existing->isString()) {
                    static_cast<VaASFStrConst*>(existing)->value = text;
                } else if (existing->isBoolean()) {
                    if (!VaIsBooleanWord(text)) {
                        VtGlobalErrorF("Invalid boolean value \"%s\" for \"%s\".", text.c_str(), nameBuf);
                        prefixLineNumber(0);
                        return;
                    }
                    static_cast<VaASFBooleanConst*>(existing)->value = VaIsTrueWord(text);
                } else {
                    VtGlobalErrorF("Constant \"%s\" is given two different types of values.", nameBuf);
                    prefixLineNumber(0);
                    return;
                }
            } else if (VaIsOverridableKey(constName)) {
                if (!VaIsBooleanWord(text)) {
                    VtGlobalErrorF("Invalid boolean value \"%s\" for \"%s\".", text.c_str(), nameBuf);
                    prefixLineNumber(0);
                    return;
                }
                node.addConstantCopy(VaASFBooleanConst(constName, VaIsTrueWord(text)));
            } else {
                node.addConstantCopy(VaASFStrConst(constName, text));
            }
            continue;
        }
        // Type declarations must be strings, since declaredTypeIs ignores other kinds. This has to
        // come before the number is parsed and stored.
        if (isTypeKey(constName)) {
            VtGlobalErrorF("Expected double quoted string value for constant \"%s\".", nameBuf);
            prefixLineNumber(0);
            return;
        }
        float number = 0.0f;
        if (!toFloatValue(value, &number)) {
            VtGlobalErrorF("Invalid floating point value given for constant \"%s\".", nameBuf);
            prefixLineNumber(0);
            return;
        }
        if (existing) {
            // A bare number is also accepted for booleans, with nonzero meaning true. An existing
            // string constant refuses it.
            if (existing->isBoolean()) {
                static_cast<VaASFBooleanConst*>(existing)->value = number != 0.0f;
            } else if (existing->isFloat()) {
                static_cast<VaASFFloatConst*>(existing)->value = number;
            } else {
                VtGlobalErrorF("Constant \"%s\" is given two different types of values.", nameBuf);
                prefixLineNumber(0);
                return;
            }
        } else if (VaIsOverridableKey(constName)) {
            node.addConstantCopy(VaASFBooleanConst(constName, number != 0.0f));
        } else {
            node.addConstantCopy(VaASFFloatConst(constName, number));
        }
    }
}
