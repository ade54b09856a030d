/*
 * Evaluates the movable axes of a body: each transform turns variable values of a frame into one
 * translation or rotation along an axis, and can write an amount back into those variables. A
 * simple transform is tied to one variable id, a combination to an offset plus weighted variables.
 * Ids count from 1, so id n lives in values[n - 1], and a simple id of 0 means locked. The type
 * field selects the concrete class for casts and copies, so it must agree with the object's real
 * class. Further down, transforms are built from codes 1 to 6, written to and read from text
 * entries, and viewed with some variables held constant.
 */
#include "motion/VaUnlockedTransform.h"

#include "geometry/VtCoordSystem.h"
#include "toolkit/VtMessage.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <ostream>
#include <istream>

namespace {

// Value of a simple transform's variable; 0 for a locked id or one beyond the array.
float simpleValue(const VaVarArray& values, int id)
{
    return (id >= 1 && id <= values.count()) ? values[id - 1].value : 0.0f;
}

// Writes to a locked id or to one beyond the array are dropped silently, mirroring the 0 that
// simpleValue returns for them.
void setSimpleValue(VaVarArray& values, int id, float amount)
{
    if (id >= 1 && id <= values.count()) values[id - 1].value = amount;
}

// An axis other than X or Y is handled as Z.
void preTranslate(VtCoordSystem& cs, VtAxis axis, float d)
{
    switch (axis) {
    case VtXAxis: VtCoordSystemPreTranslateX(cs, d); break;
    case VtYAxis: VtCoordSystemPreTranslateY(cs, d); break;
    default: VtCoordSystemPreTranslateZ(cs, d); break;
    }
}

void preRotate(VtCoordSystem& cs, VtAxis axis, float d)
{
    switch (axis) {
    case VtXAxis: VtCoordSystemPreRotateX(cs, d); break;
    case VtYAxis: VtCoordSystemPreRotateY(cs, d); break;
    default: VtCoordSystemPreRotateZ(cs, d); break;
    }
}

// The base comparison of type and axis goes first: once the types match, b is a combination just
// as a is, so neither dereferenced pointer is null.
bool sameComb(const VaUnlockedTransform& a, const VaUnlockedTransform& b)
{
    return a.VaUnlockedTransform::equals(b) && *a.combination() == *b.combination();
}

}  // namespace

// --- VaUnlockedTransform -------------------------------------------------------

bool VaUnlockedTransform::equals(const VaUnlockedTransform& other) const
{
    return type == other.type && axis == other.axis;
}

// Translations give 1 to 3 and rotations 4 to 6; a rotation about Y gives 1 + 1 + 3 = 5.
// VaDecodeTransformType is the inverse.
int VaUnlockedTransform::transformationType() const
{
    return int(axis) + 1 + (isRotation() ? 3 : 0);
}

// Rotations come first here, unlike in the type code: translation along X has index 3 but code 1.
int VaUnlockedTransform::dofIndex() const
{
    return isRotation() ? int(axis) : 3 + int(axis);
}

// The caller owns the copy. Copying through the concrete class keeps the variable id or the terms;
// an unknown type gives null.
VaUnlockedTransform* VaUnlockedTransform::clone() const
{
    switch (type) {
    case TranslationType: return new VaTranslation(*static_cast<const VaTranslation*>(this));
    case CombTranslationType: return new VaCombTranslation(*static_cast<const VaCombTranslation*>(this));
    case RotationType: return new VaRotation(*static_cast<const VaRotation*>(this));
    case CombRotationType: return new VaCombRotation(*static_cast<const VaCombRotation*>(this));
    default: return nullptr;
    }
}

// Does nothing on a combination, whose ids live in its term list.
void VaUnlockedTransform::setVariableId(int id)
{
    if (type == TranslationType) static_cast<VaTranslation*>(this)->variableId = id;
    else if (type == RotationType) static_cast<VaRotation*>(this)->variableId = id;
}

// The cast goes to the concrete class first, so that the conversion to the VaSysVarComb base can
// adjust the pointer; a direct reinterpretation of this would point at the wrong subobject.
VaSysVarComb* VaUnlockedTransform::combination()
{
    if (type == CombTranslationType) return static_cast<VaCombTranslation*>(this);
    if (type == CombRotationType) return static_cast<VaCombRotation*>(this);
    return nullptr;
}

const VaSysVarComb* VaUnlockedTransform::combination() const
{
    return const_cast<VaUnlockedTransform*>(this)->combination();
}

VtStr VaUnlockedTransform::typeName(bool abbreviated) const
{
    return VaUnlockedTransformTypeName(type, abbreviated);
}

VtStr VaUnlockedTransform::axisName(bool shortForm) const
{
    static const char* const names[3] = {"X", "Y", "Z"};
    // An axis outside 0 to 2 is named Z, in line with the default branches of preTranslate and
    // preRotate.
    VtStr name(names[int(axis) >= 0 && int(axis) <= 2 ? int(axis) : 2]);
    if (!shortForm) name.append("Axis");
    return name;
}

std::ostream& operator<<(std::ostream& os, const VaUnlockedTransform& t)
{
    t.printOn(os);
    return os;
}

// --- Simple transforms ------------------------------------------------------

void VaTranslation::apply(const VaVarArray& values, VtCoordSystem& cs) const
{
    // A locked transform leaves cs untouched; an id beyond the array still gets here but moves by
    // 0.
    if (variableId != 0) preTranslate(cs, axis, value(values));
}

float VaTranslation::value(const VaVarArray& values) const { return simpleValue(values, variableId); }

void VaTranslation::setValue(VaVarArray& values, float amount) const
{
    setSimpleValue(values, variableId, amount);
}

void VaTranslation::printOn(std::ostream& os) const
{
    os << "Translation  " << axis << "  " << variableId;
}

bool VaTranslation::equals(const VaUnlockedTransform& other) const
{
    return VaUnlockedTransform::equals(other) && other.simpleVariableId() == variableId;
}

void VaRotation::apply(const VaVarArray& values, VtCoordSystem& cs) const
{
    if (variableId != 0) preRotate(cs, axis, value(values));
}

float VaRotation::value(const VaVarArray& values) const { return simpleValue(values, variableId); }

void VaRotation::setValue(VaVarArray& values, float amount) const
{
    setSimpleValue(values, variableId, amount);
}

void VaRotation::printOn(std::ostream& os) const
{
    os << "Rotation  " << axis << "  " << variableId;
}

bool VaRotation::equals(const VaUnlockedTransform& other) const
{
    return VaUnlockedTransform::equals(other) && other.simpleVariableId() == variableId;
}

// --- Combinations ---------------------------------------------------------------

VaSysVarComb::VaSysVarComb(const VtDArray<float>& coefficients, const VtDArray<int>& variableIds, float offset)
    : offset(offset), coefficients(coefficients), variableIds(variableIds)
{
}

// Folds the held variables into the offset at their present values and keeps the free terms in
// order. With offset 1, terms 2*v1 + 3*v2 and v1 held at 4, the result has offset 2*4 + 1 = 9 and
// the single term 3*v2.
VaSysVarComb::VaSysVarComb(const VaWritableTransformWrapper& wrapper, const VaSysVarComb& source,
                           const VaVarArray& values)
    : offset(0.0f)
{
    float sum = 0.0f;
    for (int i = 0; i < source.numTerms(); ++i) {
        int id = source.variableIds[i];
        if (wrapper.isHeld(id)) sum = source.coefficients[i] * simpleValue(values, id) + sum;
        else appendTerm(id, source.coefficients[i]);
    }
    offset = sum + source.offset;
}

// Ids outside the array add nothing, so a combination without usable terms evaluates to its
// offset.
float VaSysVarComb::value(const VaVarArray& values) const
{
    float sum = offset;
    for (int i = 0; i < numTerms(); ++i) {
        int id = variableIds[i];
        if (id >= 1 && id <= values.count()) sum += values[id - 1].value * coefficients[i];
    }
    return sum;
}

// Spreads the needed change over the variables in proportion to their coefficients, the smallest
// joint move that reaches amount when the ids are distinct. With offset 1, coefficients 1 and 2
// and both variables at 1, the value is 4; asking for 9 gives change 5 and s = 5, so the variables
// become 2 and 3, and 1 + 2 + 6 = 9.
void VaSysVarComb::setValue(VaVarArray& values, float amount) const
{
    // Read before anything is written, so that each term below works from the same change.
    float current = value(values);
    float s = 0.0f;
    for (int i = 0; i < numTerms(); ++i) {
        int id = variableIds[i];
        if (id >= 1 && id <= values.count()) s += coefficients[i] * coefficients[i];
    }
    // No terms, no id inside the array or all coefficients zero: nothing can move the value, and
    // dividing by s would fail. The negated test also stops a NaN.
    if (!(s > 0.0f)) return;
    for (int i = 0; i < numTerms(); ++i) {
        int id = variableIds[i];
        if (id < 1 || id > values.count()) continue;
        float change = (amount - offset) - (current - offset);
        values[id - 1].value = change * coefficients[i] / s + values[id - 1].value;
    }
}

// Terms are compared in order and floats exactly, so the same terms listed in another order count
// as different.
bool VaSysVarComb::operator==(const VaSysVarComb& other) const
{
    if (!(offset == other.offset)) return false;
    if (coefficients.count() != other.coefficients.count()) return false;
    for (int i = 0; i < coefficients.count(); ++i)
        if (!(coefficients[i] == other.coefficients[i])) return false;
    if (variableIds.count() != other.variableIds.count()) return false;
    for (int i = 0; i < variableIds.count(); ++i)
        if (variableIds[i] != other.variableIds[i]) return false;
    return true;
}

void VaSysVarComb::printOn(std::ostream& os) const
{
    os << "  System Variables:" << std::endl;
    for (int i = 0; i < numTerms(); ++i) os << "  " << variableIds[i] << std::endl;
    os << "  Coefficients:" << std::endl;
    for (int i = 0; i < numTerms(); ++i) {
        if (i > 0) os << std::endl;
        os << "  " << coefficients[i];
    }
}

void VaSysVarComb::appendTerm(int variableId, float coefficient)
{
    variableIds.append(variableId);
    coefficients.append(coefficient);
}

void VaSysVarComb::removeTerm(int position)
{
    if (position < 0 || position >= numTerms()) return;
    VtDArray<int> positions;
    positions.append(position);
    removeTerms(positions);
}

// Positions refer to the list as it is before the call, so several can go at once without shifting
// each other; repeated or out-of-range ones do no harm. Both arrays are rebuilt together because a
// term is the pair at one index.
void VaSysVarComb::removeTerms(const VtArray<int>& positions)
{
    VtDArray<float> keptCoefficients;
    VtDArray<int> keptIds;
    for (int i = 0; i < numTerms(); ++i) {
        bool removed = false;
        for (int j = 0; j < positions.count() && !removed; ++j) removed = positions[j] == i;
        if (removed) continue;
        keptIds.append(variableIds[i]);
        keptCoefficients.append(coefficients[i]);
    }
    variableIds = keptIds;
    coefficients = keptCoefficients;
}

void VaCombTranslation::apply(const VaVarArray& values, VtCoordSystem& cs) const
{
    // There is no locked case as in VaTranslation: a combination without terms still moves by its
    // offset.
    preTranslate(cs, axis, value(values));
}

void VaCombTranslation::printOn(std::ostream& os) const
{
    os << "CombTranslation  " << axis << "  " << std::endl;
    VaSysVarComb::printOn(os);
}

bool VaCombTranslation::equals(const VaUnlockedTransform& other) const { return sameComb(*this, other); }

void VaCombRotation::apply(const VaVarArray& values, VtCoordSystem& cs) const
{
    preRotate(cs, axis, value(values));
}

void VaCombRotation::printOn(std::ostream& os) const
{
    os << "CombRotation  " << axis << "  " << std::endl;
    VaSysVarComb::printOn(os);
}

bool VaCombRotation::equals(const VaUnlockedTransform& other) const { return sameComb(*this, other); }

// --- Codes and names ------------------------------------------------------------

VtStr VaUnlockedTransformTypeName(int type, bool abbreviated)
{
    // Both tables are indexed by the type value, with each combination right after its simple
    // form; the type += 1 in VaWritableTransformWrapper::typeName relies on that order.
    static const char* const full[4] = {"Translation", "Combination Translation", "Rotation",
                                        "Combination Rotation"};
    static const char* const shortNames[4] = {"T", "CT", "R", "CR"};
    if (type < 0 || type > 3) return VtStr();
    return VtStr(abbreviated ? shortNames[type] : full[type]);
}

// Code 5 gives axis 4 % 3 = 1 and movement 2, a rotation. Either pointer may be null, and an
// invalid code leaves both outputs as they were, so callers should set them beforehand.
void VaDecodeTransformType(int code, int* axis, int* movement)
{
    if (code < 1 || code > 6) return;
    if (axis) *axis = (code - 1) % 3;
    if (movement) *movement = code <= 3 ? 1 : 2;
}

// Indexed by code - 1 for both parsing and printing, so the order fixes the meaning of the codes.
static const char* const codeTexts[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};

int VaTransformTypeCodeFromText(const char* text)
{
    if (!text) return -1;
    for (int i = 0; i < 6; ++i)
        if (strcasecmp(text, codeTexts[i]) == 0) return i + 1;
    return -1;
}

VtStr VaTransformTypeCodeText(int code)
{
    if (code < 1 || code > 6) return VtStr();
    return VtStr(codeTexts[code - 1]);
}

// The caller owns the result, which is null for a code outside 1 to 6. A variableId of 0 makes a
// locked transform.
VaUnlockedTransform* VaMakeSimpleTransform(int code, int variableId)
{
    if (code < 1 || code > 6) return nullptr;
    VtAxis axis = VtAxis((code - 1) % 3);
    if (code <= 3) return new VaTranslation(axis, variableId);
    return new VaRotation(axis, variableId);
}

// Ids come before coefficients here, while the constructors take the coefficients first.
VaUnlockedTransform* VaMakeCombTransform(int code, const VtDArray<int>& variableIds,
                                         const VtDArray<float>& coefficients, float offset)
{
    if (code < 1 || code > 6) return nullptr;
    VtAxis axis = VtAxis((code - 1) % 3);
    if (code <= 3) return new VaCombTranslation(axis, coefficients, variableIds, offset);
    return new VaCombRotation(axis, coefficients, variableIds, offset);
}

// Appends to out without clearing it. A locked simple transform adds nothing; a combination adds
// its ids as stored, repeats included.
void VaUnlockedTransformVariableIds(const VaUnlockedTransform& t, VtArray<int>& out)
{
    if (const VaSysVarComb* comb = t.combination()) {
        for (int i = 0; i < comb->numTerms(); ++i) out.append(comb->variableIds[i]);
    } else if (t.simpleVariableId() > 0) {
        out.append(t.simpleVariableId());
    }
}

// The caller must delete the list, which is empty rather than null when there are no ids.
VtDArray<int>* VaUnlockedTransformVariableIds(const VaUnlockedTransform& t)
{
    VtDArray<int>* ids = new VtDArray<int>;
    VaUnlockedTransformVariableIds(t, *ids);
    return ids;
}

bool VaUnlockedTransformUsesVariable(const VaUnlockedTransform& t, int variableId)
{
    if (const VaSysVarComb* comb = t.combination()) {
        for (int i = 0; i < comb->numTerms(); ++i)
            if (comb->variableIds[i] == variableId) return true;
        return false;
    }
    // The test for a positive id keeps a query for 0 from matching a locked transform.
    return t.simpleVariableId() > 0 && t.simpleVariableId() == variableId;
}

// --- Entry text ---------------------------------------------------------------------

void VaWriteUnlockedTransformEntry(std::ostream& os, const VaUnlockedTransform& t)
{
    // A simple transform is written as its id, which is 0 or more. A combination starts with minus
    // (terms + 1), then the offset and the id and coefficient pairs, so two terms start with -3.
    // The extra 1 lets a combination without terms be written as -1, distinct from the locked 0.
    const VaSysVarComb* comb = t.combination();
    if (!comb) {
        os << t.simpleVariableId();
        return;
    }
    os << -(comb->numTerms() + 1) << ' ' << comb->offset << ' ';
    for (int i = 0; i < comb->numTerms(); ++i) os << comb->variableIds[i] << ' ' << comb->coefficients[i] << ' ';
}

// Reads what VaWriteUnlockedTransformEntry writes. The caller owns the result; null means a failed
// read or a bad code, and the stream may then have been partly consumed.
VaUnlockedTransform* VaReadUnlockedTransformEntry(std::istream& is, int code, int bodyId)
{
    int n = 0;
    if (!(is >> n)) {
        VtGlobalErrorF("Unable to read system variable id for transform #%d, body %d.", code, bodyId);
        return nullptr;
    }
    if (n >= 0) return VaMakeSimpleTransform(code, n);
    double offset = 0.0;
    if (!(is >> offset)) {
        VtGlobalErrorF("Unable to read constant for linear combination for transform #%d, body %d.", code,
                       bodyId);
        return nullptr;
    }
    // The term count comes from the file: terms are appended as they are
    // read, so a huge count in a short file ends with an error, not a huge
    // allocation.
    long k = -(long(n) + 1);
    VtDArray<int> ids;
    VtDArray<float> coefficients;
    for (long i = 0; i < k; ++i) {
        int id = 0;
        double coefficient = 0.0;
        if (!(is >> id) || !(is >> coefficient)) {
            VtGlobalErrorF("Cannot read sysvar/coefficent pair for transform #%d, body id %d.", code, bodyId);
            return nullptr;
        }
        // A term needs a real variable, so 0 is refused here although it is valid for a simple
        // transform.
        if (id < 1) {
            VtGlobalErrorF("Invalid system variable id in linear combination for transform #%d, body id %d.",
                           code, bodyId);
            return nullptr;
        }
        ids.append(id);
        coefficients.append(float(coefficient));
    }
    return VaMakeCombTransform(code, ids, coefficients, float(offset));
}

// --- Held variables ---------------------------------------------------------------------

bool VaWritableTransformWrapper::freeVariable(int* id) const
{
    // A combination fails even if it has just one free term. *id is written only on success.
    if (!transform || !transform->isSimple()) return false;
    int v = transform->simpleVariableId();
    if (v <= 0 || isHeld(v)) return false;
    if (id) *id = v;
    return true;
}

VtStr VaWritableTransformWrapper::typeName(bool abbreviated) const
{
    if (!transform) return VtStr();
    int type = transform->type;
    int v = transform->simpleVariableId();
    // A held simple transform behaves as a constant combination.
    if (transform->isSimple() && v > 0 && isHeld(v)) type += 1;
    return VaUnlockedTransformTypeName(type, abbreviated);
}

// Appends the ids that are not held, without clearing out or dropping repeats; a null transform
// adds none.
void VaWritableTransformWrapper::freeVariableIds(VtArray<int>& out) const
{
    if (!transform) return;
    VtDArray<int> ids;
    VaUnlockedTransformVariableIds(*transform, ids);
    for (int i = 0; i < ids.count(); ++i)
        if (!isHeld(ids[i])) out.append(ids[i]);
}

bool VaWritableTransformWrapper::usesFreeVariable(int id) const
{
    VtDArray<int> ids;
    freeVariableIds(ids);
    for (int i = 0; i < ids.count(); ++i)
        if (ids[i] == id) return true;
    return false;
}
