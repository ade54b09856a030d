// Unlocked transforms: one translation along or rotation about an axis whose
// amount comes from the system variables of a frame, either one variable
// (VaTranslation, VaRotation; id 0 = locked) or a constant plus a weighted
// sum of variables (VaCombTranslation, VaCombRotation). Also the type codes
// 1..6 (tx ty tz rx ry rz), the mapping-file entry text of one transform and
// the held-variable rule of motion conversion.
#ifndef FENWIX_MOTION_VAUNLOCKEDTRANSFORM_H
#define FENWIX_MOTION_VAUNLOCKEDTRANSFORM_H

#include "geometry/VtPoint.h"
#include "motion/VaFrame.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <iosfwd>
#include <set>

class VtCoordSystem;
class VaSysVarComb;

typedef VtDArray<VaVar> VaVarArray;

class VaUnlockedTransform {
public:
    enum Type_t { TranslationType = 0, CombTranslationType = 1, RotationType = 2, CombRotationType = 3 };

    VaUnlockedTransform(int type, VtAxis axis) : type(type), axis(axis) {}
    virtual ~VaUnlockedTransform() {}

    // Pre-multiplies cs by the transform (a locked simple one does nothing).
    virtual void apply(const VaVarArray& values, VtCoordSystem& cs) const = 0;
    virtual float value(const VaVarArray& values) const = 0;
    virtual void setValue(VaVarArray& values, float amount) const = 0;
    virtual void printOn(std::ostream& os) const = 0;
    // Same type and axis; the concrete kinds also compare what drives them.
    virtual bool equals(const VaUnlockedTransform& other) const;

    bool isSimple() const { return type == TranslationType || type == RotationType; }
    bool isCombination() const { return !isSimple(); }
    bool isRotation() const { return type == RotationType || type == CombRotationType; }
    bool isTranslation() const { return !isRotation(); }
    // Simple and with a variable id 0.
    bool isLocked() const;

    int transformationType() const;  // code 1..6
    int dofIndex() const;            // rx ry rz tx ty tz = 0..5
    VaUnlockedTransform* clone() const;
    void setVariableId(int id);      // simple transforms only
    int simpleVariableId() const;    // variable id of a simple transform, else 0
    VaSysVarComb* combination();     // the combination part, null for a simple one
    const VaSysVarComb* combination() const;

    VtStr typeName(bool abbreviated) const;
    VtStr axisName(bool shortForm) const;

    int type;
    VtAxis axis;
};

std::ostream& operator<<(std::ostream& os, const VaUnlockedTransform& t);

class VaTranslation : public VaUnlockedTransform {
public:
    explicit VaTranslation(VtAxis axis, int variableId = 0)
        : VaUnlockedTransform(TranslationType, axis), variableId(variableId) {}
    void apply(const VaVarArray& values, VtCoordSystem& cs) const override;
    float value(const VaVarArray& values) const override;
    void setValue(VaVarArray& values, float amount) const override;
    void printOn(std::ostream& os) const override;
    bool equals(const VaUnlockedTransform& other) const override;

    int variableId;
};

class VaRotation : public VaUnlockedTransform {
public:
    explicit VaRotation(VtAxis axis, int variableId = 0)
        : VaUnlockedTransform(RotationType, axis), variableId(variableId) {}
    void apply(const VaVarArray& values, VtCoordSystem& cs) const override;
    float value(const VaVarArray& values) const override;
    void setValue(VaVarArray& values, float amount) const override;
    void printOn(std::ostream& os) const override;
    bool equals(const VaUnlockedTransform& other) const override;

    int variableId;
};

// Asked of every transform of a body map in every frame of a conversion.
inline int VaUnlockedTransform::simpleVariableId() const
{
    if (type == TranslationType) return static_cast<const VaTranslation*>(this)->variableId;
    if (type == RotationType) return static_cast<const VaRotation*>(this)->variableId;
    return 0;
}

inline bool VaUnlockedTransform::isLocked() const
{
    return isSimple() && simpleVariableId() == 0;
}

class VaWritableTransformWrapper;

// offset + sum of coefficient * value[id - 1]; ids beyond the value array are
// skipped by value and setValue.
class VaSysVarComb {
public:
    VaSysVarComb() : offset(0.0f) {}
    VaSysVarComb(const VtDArray<float>& coefficients, const VtDArray<int>& variableIds, float offset);
    // The source with its held variables replaced by their current values
    // (folded into the offset); a held id beyond the values contributes 0.
    VaSysVarComb(const VaWritableTransformWrapper& wrapper, const VaSysVarComb& source,
                 const VaVarArray& values);

    float value(const VaVarArray& values) const;
    void setValue(VaVarArray& values, float amount) const;
    bool operator==(const VaSysVarComb& other) const;
    void printOn(std::ostream& os) const;

    int numTerms() const { return variableIds.count(); }
    void appendTerm(int variableId, float coefficient);
    // A position that names no term is ignored.
    void removeTerm(int position);
    // Rebuilds both arrays without the listed positions.
    void removeTerms(const VtArray<int>& positions);

    float offset;
    VtDArray<float> coefficients;
    VtDArray<int> variableIds;
};

class VaCombTranslation : public VaUnlockedTransform, public VaSysVarComb {
public:
    VaCombTranslation(VtAxis axis, const VtDArray<float>& coefficients, const VtDArray<int>& variableIds,
                      float offset)
        : VaUnlockedTransform(CombTranslationType, axis), VaSysVarComb(coefficients, variableIds, offset) {}
    VaCombTranslation(VtAxis axis, const VaSysVarComb& comb)
        : VaUnlockedTransform(CombTranslationType, axis), VaSysVarComb(comb) {}
    void apply(const VaVarArray& values, VtCoordSystem& cs) const override;
    float value(const VaVarArray& values) const override { return VaSysVarComb::value(values); }
    void setValue(VaVarArray& values, float amount) const override { VaSysVarComb::setValue(values, amount); }
    void printOn(std::ostream& os) const override;
    bool equals(const VaUnlockedTransform& other) const override;
};

class VaCombRotation : public VaUnlockedTransform, public VaSysVarComb {
public:
    VaCombRotation(VtAxis axis, const VtDArray<float>& coefficients, const VtDArray<int>& variableIds,
                   float offset)
        : VaUnlockedTransform(CombRotationType, axis), VaSysVarComb(coefficients, variableIds, offset) {}
    VaCombRotation(VtAxis axis, const VaSysVarComb& comb)
        : VaUnlockedTransform(CombRotationType, axis), VaSysVarComb(comb) {}
    void apply(const VaVarArray& values, VtCoordSystem& cs) const override;
    float value(const VaVarArray& values) const override { return VaSysVarComb::value(values); }
    void setValue(VaVarArray& values, float amount) const override { VaSysVarComb::setValue(values, amount); }
    void printOn(std::ostream& os) const override;
    bool equals(const VaUnlockedTransform& other) const override;
};

// --- Codes and names -------------------------------------------------------
VtStr VaUnlockedTransformTypeName(int type, bool abbreviated);
// Axis 0..2 and movement (1 translation, 2 rotation); nothing set outside 1..6.
void VaDecodeTransformType(int code, int* axis, int* movement);
int VaTransformTypeCodeFromText(const char* text);  // -1 when not tx..rz
VtStr VaTransformTypeCodeText(int code);            // null outside 1..6
VaUnlockedTransform* VaMakeSimpleTransform(int code, int variableId);
VaUnlockedTransform* VaMakeCombTransform(int code, const VtDArray<int>& variableIds,
                                         const VtDArray<float>& coefficients, float offset);

// New array of the ids a transform uses (repeats kept); the caller owns it.
VtDArray<int>* VaUnlockedTransformVariableIds(const VaUnlockedTransform& t);
void VaUnlockedTransformVariableIds(const VaUnlockedTransform& t, VtArray<int>& out);  // appends
bool VaUnlockedTransformUsesVariable(const VaUnlockedTransform& t, int variableId);

// --- Mapping-file entry text -----------------------------------------------
// A simple transform is its id; a combination of k terms is
// "-(k+1) offset id coef ... " with a space after every item.
void VaWriteUnlockedTransformEntry(std::ostream& os, const VaUnlockedTransform& t);
// Reads the entry of code `code` (entry number = code); errors on vtMessages
// name the entry and the body. Null on failure.
VaUnlockedTransform* VaReadUnlockedTransformEntry(std::istream& is, int code, int bodyId);

// --- Held variables ----------------------------------------------------------
struct VaHeldVariables {
    VaHeldVariables() : holdVariables(true) {}
    bool holds(int id) const { return holdVariables && heldVariableIds.count(id) != 0; }

    bool holdVariables;
    std::set<int> heldVariableIds;
};

class VaWritableTransformWrapper {
public:
    VaWritableTransformWrapper(VaUnlockedTransform* transform, const VaHeldVariables* held)
        : tag(0xFDCA9), transform(transform), heldVariables(held) {}

    bool isHeld(int id) const { return heldVariables && heldVariables->holds(id); }
    bool freeVariable(int* id) const;
    VtStr typeName(bool abbreviated) const;
    void freeVariableIds(VtArray<int>& out) const;  // appends
    bool usesFreeVariable(int id) const;

    int tag;
    VaUnlockedTransform* transform;
    const VaHeldVariables* heldVariables;
};

#endif
