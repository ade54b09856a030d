// Body maps: the transforms that move one body, in application order, with
// its scale variables and named extra variables (attributes).
#ifndef FENWIX_MOTION_VABODYMAP_H
#define FENWIX_MOTION_VABODYMAP_H

#include "motion/VaUnlockedTransform.h"
#include "toolkit/VtList.h"

class VaFrame;

// Owns nothing itself: VaUnlockedBodyMap deletes the transforms.
class VaUnlockedTransformList : public VtDArray<VaUnlockedTransform*> {
public:
    VaUnlockedTransformList() {}
    VaUnlockedTransformList(const VaUnlockedTransformList& other);
    VaUnlockedTransformList& operator=(const VaUnlockedTransformList& other);
    ~VaUnlockedTransformList() override {}

    void deleteTransforms();  // last first, storage freed

    void appendSimpleTransform(int code, int variableId);
    void appendCombTransform(int code, const VtDArray<int>& variableIds, const VtDArray<float>& coefficients,
                             float offset);
    void appendClone(const VaUnlockedTransform& t);
    void appendClones(const VaUnlockedTransformList& other);
    // Before position; a position outside the list appends. Takes ownership.
    void insertTransform(int position, VaUnlockedTransform* t);
    void insertSimpleTransform(int position, int code, int variableId);
    void insertCombTransform(int position, int code, const VtDArray<int>& variableIds,
                             const VtDArray<float>& coefficients, float offset);
    // After the first transform of that dof index; nothing (and t deleted)
    // when there is none. Answers whether it was inserted.
    bool insertAfterDofIndex(int dofIndex, VaUnlockedTransform* t);
    void replaceTransform(int position, const VaUnlockedTransform& t);

    VaUnlockedTransform* findByTypeAndAxis(int type, VtAxis axis) const;
    VaUnlockedTransform* findByDofIndex(int dofIndex) const;
    int typeCodeAt(int position) const;
    void typeCodes(VtList<int>& codes) const;
    // Axis numbers (1..3) of the rotation codes among positions 0..5,
    // written into out's storage, never past its count.
    void rotationAxisNumbers(VtArray<int>& out) const;
    void renumberVariables(const VtArray<int>& table);

    // Puts the locked simple transforms at the places a file record has.
    void orderLockedTransforms();
    // Appends a locked transform for every missing code, then orders.
    void completeTransforms();
};

struct VaBodyMapAttribute {
    enum Type_t { NoType = 0, FloatType = 1, DoubleType = 2, IntType = 3, BoolType = 4, StringType = 5 };

    VaBodyMapAttribute() : tag(0xAAFF123), variableId(0), type(NoType) {}
    VaBodyMapAttribute(const VtStr& name, int variableId, Type_t type)
        : tag(0xAAFF123), name(name), variableId(variableId), type(type) {}
    VaBodyMapAttribute(const VaBodyMapAttribute& o)
        : tag(0xAAFF123), name(o.name), variableId(o.variableId), type(o.type) {}
    VaBodyMapAttribute& operator=(const VaBodyMapAttribute& o)
    {
        tag = 0xAAFF123;
        name = o.name;
        variableId = o.variableId;
        type = o.type;
        return *this;
    }

    VtStr tagName(int bodyId) const;  // "body%d.%s"
    bool value(double* out, int bodyId, const VaFrame& frame) const;
    void setValue(VaFrame& frame, int bodyId, double value) const;

    int tag;
    VtStr name;
    int variableId;  // 1-based; 0 or below: the value lives in a frame tag
    Type_t type;
};

class VaUnlockedBodyMap : public VaUnlockedTransformList {
public:
    explicit VaUnlockedBodyMap(int bodyId = 0);
    VaUnlockedBodyMap(int bodyId, const VtList<int>& order, const VtList<int>& ids);
    VaUnlockedBodyMap(const VaUnlockedBodyMap& other);
    // Scale variable ids are not assigned.
    VaUnlockedBodyMap& operator=(const VaUnlockedBodyMap& other);
    ~VaUnlockedBodyMap() override;

    int bodyId() const { return id; }
    void setBodyId(int bodyId) { id = bodyId; }

    void clearTransforms();  // also resets the scale variable ids
    // Code order[i] gets the id table[order[i] - 1]; codes outside 1..6 skipped.
    void setSimpleTransforms(const VtList<int>& order, const VtList<int>& table);

    VaUnlockedTransform* findTransform(int code) const;
    VaUnlockedTransform* txTransform() const { return findByTypeAndAxis(0, VtXAxis); }
    VaUnlockedTransform* tyTransform() const { return findByTypeAndAxis(0, VtYAxis); }
    VaUnlockedTransform* tzTransform() const { return findByTypeAndAxis(0, VtZAxis); }
    VaUnlockedTransform* rxTransform() const { return findByTypeAndAxis(2, VtXAxis); }
    VaUnlockedTransform* ryTransform() const { return findByTypeAndAxis(2, VtYAxis); }
    VaUnlockedTransform* rzTransform() const { return findByTypeAndAxis(2, VtZAxis); }
    // 0 when the map has no such simple transform.
    int txVariableId() const { return idOf(txTransform()); }
    int tyVariableId() const { return idOf(tyTransform()); }
    int tzVariableId() const { return idOf(tzTransform()); }
    int rxVariableId() const { return idOf(rxTransform()); }
    int ryVariableId() const { return idOf(ryTransform()); }
    int rzVariableId() const { return idOf(rzTransform()); }

    bool hasUnlockedRx() const { return unlocked(true, VtXAxis); }
    bool hasUnlockedRy() const { return unlocked(true, VtYAxis); }
    bool hasUnlockedRz() const { return unlocked(true, VtZAxis); }
    bool hasUnlockedRotation() const { return hasUnlockedRx() || hasUnlockedRy() || hasUnlockedRz(); }
    bool hasUnlockedTx() const { return unlocked(false, VtXAxis); }
    bool hasUnlockedTy() const { return unlocked(false, VtYAxis); }
    bool hasUnlockedTz() const { return unlocked(false, VtZAxis); }
    bool hasUnlockedTranslation() const { return hasUnlockedTx() || hasUnlockedTy() || hasUnlockedTz(); }

    // Axis numbers (1 x, 2 y, 3 z) of the rotations in list order, at most
    // bufferCount entries; answers the number written.
    int rotationOrder(int* buffer, int bufferCount = 3) const;
    int rotationOrder(VtArray<int>& out) const;  // bounded by out's count
    void unlockedRotationOrder(VtArray<int>& out) const;

    void variableIds(VtArray<int>& out) const;  // appends
    void translationVariableIds(VtArray<int>& out) const;
    void rotationVariableIds(VtArray<int>& out) const;
    bool usesVariable(int variableId) const;
    void transformsUsingVariable(VtList<VaUnlockedTransform*>& out, int variableId) const;

    VaBodyMapAttribute* findAttribute(const char* name, int* index = nullptr) const;
    bool hasNumericAttribute() const;
    void addAttribute(const VaBodyMapAttribute& a) { attributes.append(a); }

    bool operator==(const VaUnlockedBodyMap& other) const;
    bool operator!=(const VaUnlockedBodyMap& other) const { return !(*this == other); }
    bool equalsIncludingBodyId(const VaUnlockedBodyMap& other) const;
    void printOn(std::ostream& os) const;

    int scaleVariableIds[3];
    VtDArray<VaBodyMapAttribute> attributes;

private:
    static int idOf(const VaUnlockedTransform* t) { return t ? t->simpleVariableId() : 0; }
    bool unlocked(bool rotation, VtAxis axis) const;

    int id;
};

std::ostream& operator<<(std::ostream& os, const VaUnlockedBodyMap& map);

class VaExtBodyMap : public VaUnlockedBodyMap {
public:
    VaExtBodyMap() : VaUnlockedBodyMap(-1) {}
    ~VaExtBodyMap() override {}
};

// Views of one body map; the writable one also sees its mapping's held variables.
class VaReadOnlyBodyMapWrapper {
public:
    explicit VaReadOnlyBodyMapWrapper(const VaUnlockedBodyMap* map) : map(map) {}
    const VaUnlockedBodyMap* map;
};

class VaWritableBodyMapWrapper {
public:
    VaWritableBodyMapWrapper(VaUnlockedBodyMap* map, const VaHeldVariables* held)
        : map(map), heldVariables(held) {}

    void freeVariableIds(VtArray<int>& out) const;
    void freeTranslationVariableIds(VtArray<int>& out) const;
    void freeRotationVariableIds(VtArray<int>& out) const;
    bool sameHeldVariables(const VaWritableBodyMapWrapper& other) const;

    VaUnlockedBodyMap* map;
    const VaHeldVariables* heldVariables;
};

#endif
