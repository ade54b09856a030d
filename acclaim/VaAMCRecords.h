// The small records of an AMC motion header and its samples: constants,
// :asf-scale records with their scale operations, :scale and offset entries,
// timecode specifications and values, and channel values.
#ifndef FENWIX_ACCLAIM_VAAMCRECORDS_H
#define FENWIX_ACCLAIM_VAAMCRECORDS_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <iosfwd>
#include <set>

// Declares the data an AMC motion header and its samples are built from, with the functions that
// read, compare, group and write it. Constants and scale operations are class families handled
// through base pointers, so code asks an object for its kind before using its own fields and
// duplicates it through clone(). Scales, offsets, timecodes and channel values are plain records
// instead. A timecode value is read against a VaAMCTimecodeSpec, and the sample reader pairs the
// two by position.
class VtMessageStack;
class VaAMCHeader;

// ------------------------------------------------------------- constants

class VaAMCConstant {
public:
    VaAMCConstant(const VtStr& n, const VtStr& b) : name(n), bone(b) {}
    virtual ~VaAMCConstant() {}
    // Both tests answer false here and each subclass overrides one of them, so a caller can check
    // the kind before casting down to reach value or text.
    virtual bool isFloat() const { return false; }
    virtual bool isString() const { return false; }
    // Copying through a base pointer needs this, because the base class cannot know which subclass
    // it is. Both overrides return an object made with new, which the caller must delete.
    virtual VaAMCConstant* clone() const = 0;
    // "a.b" with the '.' neither first nor last.
    bool isAttribute() const;
    VtStr attribute() const;
    VtStr baseName() const;

    VtStr name;
    VtStr bone;  // null: global
};

class VaAMCFloatConstant : public VaAMCConstant {
public:
    VaAMCFloatConstant(const VtStr& n, const VtStr& b, float v) : VaAMCConstant(n, b), value(v) {}
    bool isFloat() const override { return true; }
    VaAMCConstant* clone() const override { return new VaAMCFloatConstant(*this); }
    float value;
};

class VaAMCStrConstant : public VaAMCConstant {
public:
    VaAMCStrConstant(const VtStr& n, const VtStr& b, const VtStr& t) : VaAMCConstant(n, b), text(t) {}
    bool isString() const override { return true; }
    // The copy constructor carries over name and bone along with the text, so the clone differs
    // from its source in address alone.
    VaAMCConstant* clone() const override { return new VaAMCStrConstant(*this); }
    VtStr text;
};

// The elements are base pointers, so float and string constants can share one list and keep their
// relative order.
typedef VtDArray<VaAMCConstant*> VaAMCConstantList;

// One line of a written section: a name, a value and the bones sharing it.
struct VaAMCConstantGroup {
    VtStr name;
    // Points at an existing constant and is not deleted by the group, which has no destructor of
    // its own. The constant has to outlive the group.
    const VaAMCConstant* value;
    VtDArray<VtStr> bones;
};

VaAMCConstant* VaAMCMakeConstant(const VtStr& name, const VtStr& text, const VtStr& bone, float number);
bool VaAMCSetConstant(VaAMCConstantList& list, const VtStr& name, const VtStr& text, const VtStr& bone,
                      float number);
void VaAMCReadConstants(std::istream& in, VaAMCConstantList& list, bool overrides);
// One double-quoted text, quotes and backslashes kept; a backslash takes
// the next character literally, so a text ending in '\' still closes.
void VaAMCReadQuotedText(std::istream& in, VtStr& result);
bool VaAMCRemoveConstant(VaAMCConstantList& list, const VtStr& name, const VtStr& bone);
bool VaAMCRemoveConstantWithAttribute(VaAMCConstantList& list, const VtStr& name, const VtStr& bone);
// Takes the pointer by reference, so the call can change the caller's variable as well as the
// list.
void VaAMCRemoveConstant(VaAMCConstantList& list, VaAMCConstant*& constant);
void VaAMCRemoveConstants(VaAMCConstantList& list, VaAMCConstantList& remove);
void VaAMCDeleteConstants(VaAMCConstantList& list);
void VaAMCCloneConstants(VaAMCConstantList& to, const VaAMCConstantList& from);
void VaAMCBoneNamesOf(const VaAMCConstantList& list, VtDArray<VtStr>& out);
void VaAMCGroupConstants(VtDArray<VaAMCConstantGroup>& groups, const VaAMCConstantList& constants);
void VaAMCWriteConstantLine(std::ostream& os, const VaAMCConstantGroup& group);

// ------------------------------------------------------------ :asf-scale

class VaAMCASFScale {
public:
    // One step of a bone's scaling. The three kind tests all answer false here, and each subclass
    // turns exactly one of them to true.
    class ScaleOperation {
    public:
        // Has to be virtual because operations are held as base pointers, and deleting a subclass
        // object through such a pointer is undefined otherwise.
        virtual ~ScaleOperation() {}
        virtual bool isUniformFactor() const { return false; }
        virtual bool isNonUniformFactor() const { return false; }
        virtual bool isDirection() const { return false; }
        virtual ScaleOperation* clone() const = 0;
        // The parameter is the base type, so an override can be handed another kind of operation
        // and must not assume that it has the same fields.
        virtual bool differs(const ScaleOperation& other) const = 0;
    };
    class UniformFactor : public ScaleOperation {
    public:
        explicit UniformFactor(float f) : factor(f) {}
        bool isUniformFactor() const override { return true; }
        ScaleOperation* clone() const override { return new UniformFactor(*this); }
        bool differs(const ScaleOperation& other) const override;
        float factor;
    };
    class NonUniformFactor : public ScaleOperation {
    public:
        NonUniformFactor(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
        bool isNonUniformFactor() const override { return true; }
        ScaleOperation* clone() const override { return new NonUniformFactor(*this); }
        bool differs(const ScaleOperation& other) const override;
        float x, y, z;
    };
    // Holds the same three floats as NonUniformFactor, so the numbers alone do not tell the two
    // apart; isDirection() does.
    class Direction : public ScaleOperation {
    public:
        Direction(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
        bool isDirection() const override { return true; }
        ScaleOperation* clone() const override { return new Direction(*this); }
        bool differs(const ScaleOperation& other) const override;
        float x, y, z;
    };
    class BoneScale {
    public:
        BoneScale() : scaleCompensate(0) {}
        // Copy, assignment and destructor are declared together because operations holds raw
        // pointers. Memberwise copying would leave two records pointing at the same operation
        // objects.
        BoneScale(const BoneScale& other);
        BoneScale& operator=(const BoneScale& other);
        ~BoneScale();
        void applyTo(VtMatrix3& m) const;
        bool hasEffect() const;
        bool matters() const;

        VtStr name;
        // The values combine like two flags: 1 for parent plus 2 for child gives 3 for both.
        int scaleCompensate;  // 0 none, 1 parent, 2 child, 3 both
        VtDArray<ScaleOperation*> operations;
    };

    // A factor of 1 is the neutral multiplier, so a fresh record changes no size until a value is
    // read into it.
    VaAMCASFScale() : factor(1.0f) {}
    bool anyGroupMatters() const;
    bool matters() const;
    const BoneScale* findGroup(const VtStr& boneName) const;
    BoneScale* findGroup(const VtStr& boneName);
    bool removeGroup(const VtStr& boneName);
    void write(std::ostream& os) const;
    static void deleteOperations(VtDArray<ScaleOperation*>& operations);

    float factor;
    VtStr name;  // null: the global record
    // Held by value, so each element brings its own operations and looks after them through
    // BoneScale's copy and destructor.
    VtDArray<BoneScale> groups;
};

bool VaAMCASFScaleListsEqual(const VtDArray<VaAMCASFScale>& a, const VtDArray<VaAMCASFScale>& b);
float VaAMCReadScaleNumber(const char* text, const char* item, const char* section);

// ------------------------------------------------ :scale and the offsets

struct VaAMCScale {
    // Starts at 1, the neutral value for a multiplier, where the two offset records below start at
    // 0, the neutral value for a sum.
    VaAMCScale() : factor(1.0f) {}
    float factor;
    VtStr name;
};

struct VaAMCTranslateOffset {
    VaAMCTranslateOffset() : x(0), y(0), z(0) {}
    float x, y, z;
    VtStr name;
};

struct VaAMCRotateOffset {
    VaAMCRotateOffset() : x(0), y(0), z(0) {}
    float x, y, z;
    VtStr name;
    VtArray<int> order;
};

void VaAMCReadFactorAndName(float& factor, VtStr& name, const VtStr& text, const char* keyword);
void VaAMCReadScaleEntry(VaAMCScale& entry, const VtStr& text, const char* keyword,
                         const VtDArray<VaAMCScale>& list);
// Takes three numbers off the front of text.
bool VaAMCReadXYZ(VtStr& text, float& x, float& y, float& z);
void VaAMCCompareScales(bool& differ, bool& zeroOnly, const VtDArray<VaAMCScale>& a,
                        const VtDArray<VaAMCScale>& b);
void VaAMCCompareTranslateOffsets(bool& differ, bool& zeroOnly, const VtDArray<VaAMCTranslateOffset>& a,
                                  const VtDArray<VaAMCTranslateOffset>& b);
void VaAMCCompareRotateOffsets(bool& differ, bool& zeroOnly, const VtDArray<VaAMCRotateOffset>& a,
                               const VtDArray<VaAMCRotateOffset>& b);

// -------------------------------------------------------------- timecode

struct VaAMCTimecodeSpec {
    VaAMCTimecodeSpec() : unknownRate(false), rate(0), noDropFrameMark(false), dropFrame(false) {}
    void write(std::ostream& os) const;
    bool operator==(const VaAMCTimecodeSpec& o) const;

    VtStr name;
    bool unknownRate;
    float rate;
    bool noDropFrameMark;  // "--"
    bool dropFrame;        // "df"
    VtDArray<VtStr> words;
};

struct VaAMCTimecode {
    // Starts as unknown, so a value that was never read cannot be mistaken for a real timecode
    // whose packed form is 0.
    VaAMCTimecode() : unknown(true), packed(0), fraction(-1.0f), dropFrame(false) {}
    void toText(VtStr& out) const;
    void write(std::ostream& os) const;

    bool unknown;
    int packed;
    // The marker for none is negative because 0 is itself a possible fraction.
    // VaAMCSample::hasTimecodeFractions() tests for more than 0 and so passes over both.
    float fraction;  // -1: none
    bool dropFrame;
};

// Reads one white-space-delimited word from in.
void VaAMCReadTimecode(VaAMCTimecode& value, std::istream& in, const VaAMCTimecodeSpec& spec,
                       bool* adjusted, VtMessageStack* stack);
// The same from a word already taken.
void VaAMCReadTimecodeWord(VaAMCTimecode& value, const VtStr& word, const VaAMCTimecodeSpec& spec,
                           bool* adjusted);

// ---------------------------------------------------------- channel values

class VaAMCChannelValue {
public:
    enum Kind { Float = 0, Double = 1, Int = 2, Bool = 3, String = 4, Word = 5 };

    VaAMCChannelValue() : kind(Double), unknown(false), number(0.0) {}
    virtual ~VaAMCChannelValue() {}

    void write(std::ostream& os, VtMessageStack* stack) const;
    void writeChecked(std::ostream& os) const;
    bool isInvalidNumber() const;
    // The text writeChecked gives, for messages.
    VtStr shown() const;

    VtStr channel;  // null: none
    // One of the Kind values, stored as a plain int. A new value starts as Double with number 0.
    int kind;
    bool unknown;
    VtStr text;
    // The single numeric field, shared by the numeric kinds. A double holds every 32-bit integer
    // exactly, so an Int loses nothing here.
    double number;
};

// The sample reader runs the rest of a sample number's line through this before splitting it into
// timecodes.
VtStr VaAMCStripComment(const VtStr& text);
// The set hands over its names sorted and without duplicates, whatever order they were inserted
// in.
VtStr VaAMCJoinNames(const std::set<VtStr>& names);
void VaAMCWarnMissingAttributes(const char* typeName, const std::set<VtStr>& names);

#endif
