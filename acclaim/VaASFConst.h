// Named constants (numbers, strings, booleans) and attribute names of ASF
// roots and bones. Constants named "<name>.type" declare the value type of
// <name>; "<name>.overridable" says whether a motion may override it.
#ifndef FENWIX_ACCLAIM_VAASFCONST_H
#define FENWIX_ACCLAIM_VAASFCONST_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <iosfwd>

// Base of the constant kinds. Code tests isBoolean, isFloat and isString and then uses
// static_cast, so a class may answer true only if it is, or derives from, the class holding that
// value.
class VaASFConst {
public:
    explicit VaASFConst(const VtStr& n) : name(n), flag(false) {}
    virtual ~VaASFConst() {}
    // Returns a new heap object that the caller owns, with flag copied as well.
    virtual VaASFConst* clone() const = 0;
    virtual bool isBoolean() const { return false; }
    virtual bool isFloat() const { return false; }
    virtual bool isString() const { return false; }

    VtStr name;
    bool flag;
};

class VaASFBooleanConst : public VaASFConst {
public:
    VaASFBooleanConst(const VtStr& n, bool v) : VaASFConst(n), value(v) {}
    VaASFConst* clone() const override;
    bool isBoolean() const override { return true; }
    bool value;
};

// Adds no value and leaves clone abstract, so it cannot be instantiated; its three kind tests
// still answer false until a subclass overrides one.
class VaASFRealConst : public VaASFConst {
public:
    explicit VaASFRealConst(const VtStr& n) : VaASFConst(n) {}
};

class VaASFFloatConst : public VaASFRealConst {
public:
    VaASFFloatConst(const VtStr& n, float v) : VaASFRealConst(n), value(v) {}
    VaASFConst* clone() const override;
    bool isFloat() const override { return true; }
    float value;
};

class VaASFStrConst : public VaASFConst {
public:
    VaASFStrConst(const VtStr& n, const VtStr& v) : VaASFConst(n), value(v) {}
    VaASFConst* clone() const override;
    bool isString() const override { return true; }
    VtStr value;  // without quotes
};

// An attribute is a bare name with no value. Nodes hold it by pointer and delete it in
// deleteAttributes, which the virtual destructor keeps valid for subclasses.
class VaASFAttr {
public:
    explicit VaASFAttr(const VtStr& n) : name(n) {}
    virtual ~VaASFAttr() {}
    VtStr name;
};

bool VaIsTrueWord(const VtStr& word);
bool VaIsBooleanWord(const VtStr& word);
bool VaIsOverridableKey(const VtStr& name);

void VaASFWriteAttributes(std::ostream& os, const VtDArray<VaASFAttr*>& attributes);
void VaASFWriteConstants(std::ostream& os, const VtDArray<VaASFConst*>& constants);

#endif
