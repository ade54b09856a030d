// Frames: one sample of a motion, the values of all system variables at one
// frame number, with an optional own ("master") timecode, named timecodes
// and free tag/value annotations. Frames are written as text records or as
// fixed-size big-endian binary records inside motion files (VaMotion).
#ifndef FENWIX_MOTION_VAFRAME_H
#define FENWIX_MOTION_VAFRAME_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <iosfwd>
#include <set>
#include <vector>

class VaMapping;
class VtMessageStack;
class VtTagValueList;

// The largest frame id that a motion file record accepts (the smallest is 1).
const int vaMaxFileFrameId = 10000000;

// One system-variable value.
class VaVar {
public:
    VaVar() : value(0.0f) {}
    VaVar(float v) : value(v) {}
    operator float() const { return value; }

    // "    " + value (%g, precision 8, width 9) + " " + id (width 3) + "\n";
    // false after pushing the reason on stack (null: vtMessages).
    bool write(std::ostream& os, int variableId, VtMessageStack* stack) const;
    // Reads "value id" and the rest of the line; errors on vtMessages. The
    // value is stored even when the id differs (that is reported).
    void read(std::istream& is, int expectedId);
    // Reads past one value line; "Error reading file" on failure.
    static void skip(std::istream& is);

    float value;
};

// One entry of an analysed frame: the value of one system variable.
struct VaAnalyzedEntry {
    float value;
    VaAnalyzedEntry() : value(0.0f) {}
    VaAnalyzedEntry(float v) : value(v) {}
};

// A frame id and one entry per system variable, in variable order.
struct VaAnalyzedFrame {
    int id;
    VtDArray<VaAnalyzedEntry> entries;
    VaAnalyzedFrame() : id(0) {}
};

class VaFrame {
public:
    VaFrame();
    VaFrame(int id, int numVariables);
    VaFrame(int id, const VtDArray<VaVar>& values);
    VaFrame(int id, const VtArray<float>& values);
    VaFrame(const VaFrame& other);
    VaFrame& operator=(const VaFrame& other);
    ~VaFrame();

    // Frames owned by motions are made and released through these.
    static VaFrame* allocate(const VaFrame& other) { return new VaFrame(other); }
    static void release(VaFrame* frame) { delete frame; }

    // Ids, tag lists, master timecode presence and value (not the fraction)
    // and every value as floats (NaN never equals).
    bool operator==(const VaFrame& other) const;
    bool operator!=(const VaFrame& other) const { return !(*this == other); }
    bool isValid() const { return true; }
    bool isEmpty() const;

    // --- Values ---
    int id() const { return frameId; }
    void setId(int id) { frameId = id; }
    int numVariables() const { return values.count(); }
    // 1-based variable id; not bounds-checked.
    float value(int variableId) const { return values[variableId - 1].value; }
    void setValue(int variableId, float v) { values[variableId - 1].value = v; }
    void setValues(const VtDArray<VaVar>& newValues) { values = newValues; }
    void setAllValues(float v);
    void setNumVariables(int n);
    // New value i = old value ids[i]-1; ids must lie in 1..old count.
    void reorderValues(const VtArray<int>& ids);
    void setValuesFromEntries(const VaAnalyzedFrame& frame);
    void setValuesFromEntries(const VtArray<VaAnalyzedEntry>& entries);
    // Empties the values and drops the master timecode; keeps id, tags and
    // fraction.
    void reset();

    // --- Timecodes: "master" is the frame's own, any other name N the tag
    // "$$tc_N" holding "HH:MM:SS:FF[.dddd]". ---
    bool hasTimecode(const VtStr& name) const;
    bool hasMasterTimecode() const { return !master.isEmpty(); }
    // Only for a timecode the frame has.
    int timecode(const VtStr& name) const;
    bool timecodeAndFraction(const VtStr& name, int* packed, float* fraction) const;
    float timecodeFraction(const VtStr& name) const;
    void setTimecode(const int& packed);
    void setTimecode(const VtStr& name, const int& packed, float fraction);
    void removeTimecode(const VtStr& name);
    void timecodeNames(std::set<VtStr>& names) const;
    // This frame becomes the frame between a and b at t (t = 0 gives a),
    // every body map of the mapping blended as a body. Values a or b lack
    // count as 0. Without keepTags the nearer frame (b from t = 0.5) gives
    // tags, timecode and fraction; with it the tags of a and then b are
    // merged in, body attribute tags excepted. Defined with the frame
    // interpolation (VaFrameInterp.cpp).
    void interpolate(const VaFrame& a, const VaFrame& b, const VaMapping& mapping, float t, bool keepTags);
    static void interpolateTimecode(int* packed, float* fraction, const VaFrame& a,
                                    const VaFrame& b, float t);

    // --- Tags ---
    // The value of a tag, the null string when absent.
    VtStr tagValue(const VtStr& tag) const;
    // Sets a tag, or removes it for a null value; an emptied list is deleted.
    void setTag(const VtStr& tag, const VtStr& value);
    // Adds other's pairs; a clashing tag T is stored as T2, T3, ...
    void mergeTags(const VaFrame& other, const std::set<VtStr>* excluded = nullptr);

    // --- Records ---
    // Text record; errors on stack (null: vtMessages). False on failure.
    bool printOn(std::ostream& os, VtMessageStack* stack) const;
    bool readText(std::istream& is, int numVariables);
    // Prediction files: value lines run to the end of the input.
    bool readUnsizedText(std::istream& is);
    static bool skipText(std::istream& is, int numVariables);

    // Bytes of the tag block content (pair count byte excluded), that is
    // the sum of tag length + 1 + value length + 1 over the pairs.
    int tagBlockBytes() const;
    // One record of recordSize bytes. Refuses (error on stack, nothing
    // written) a record that cannot hold the frame, more than 255 tag pairs
    // or a tag block over 65,535 bytes. The caller tests the stream.
    bool writeBinary(std::ostream& os, int recordSize, bool timecodeFlag,
                     VtMessageStack* stack = nullptr) const;
    // The same record into record (recordSize bytes, zero on entry), for
    // writers that put many records out at once; false, with the error on
    // stack and the record not to be written, where writeBinary refuses.
    bool binaryRecord(unsigned char* record, int recordSize, bool timecodeFlag, VtMessageStack* stack = nullptr) const;
    bool readBinary(std::istream& is, int numVariables, bool timecodeFlag, int recordSize);
    static bool skipBinary(std::istream& is, int numVariables, bool timecodeFlag, int recordSize);

    // Fields, reached directly by the motion code.
    VtDArray<VaVar> values;
    int frameId;
    VtTagValueList* tags;       // null when there are no pairs
    VtOptional<int> master;     // packed master timecode
    float masterFraction;

private:
    // The checks of writeBinary (error on stack), and the record itself.
    bool recordHolds(int recordSize, bool timecodeFlag, VtMessageStack* stack) const;
    void fillRecord(unsigned char* record, bool timecodeFlag) const;
    void dropEmptyTags();
    bool parseBinary(const unsigned char* data, int size, int numVariables, bool timecodeFlag);
};

// Reads exactly n bytes into out, growing it as the bytes arrive so that a
// corrupt size never allocates more than the input holds. False on a short
// read (out then holds what was read).
bool VaReadBytes(std::istream& is, unsigned long n, std::vector<unsigned char>& out);

#endif
