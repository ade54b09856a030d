// The AMC motion document: a header with everything before ":samples", a
// bone table that gives every root and bone of the samples a fixed
// position, and the samples.
#ifndef FENWIX_ACCLAIM_VAAMC_H
#define FENWIX_ACCLAIM_VAAMC_H

#include "acclaim/VaAMCRecords.h"
#include "acclaim/VaASF.h"
#include "acclaim/VaAcclaimUnit.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>

// Declares the parts of a motion document and how they hang together. The document owns a header,
// one bone table and a list of samples; each sample holds channel groups that follow the order of
// the bone table and timecodes that follow the order of the header's specs. Reading fills the
// header first, since the samples are interpreted with its help, and adds to the bone table as
// samples are read. Searches and sample removal need ascending sample numbers, though reading
// accepts any order. Positions and pointers tie the parts together, so changes to one often call
// for an update of the others.
class VaASFTokenizer;
class VtNameTranslator;
class VtTagValueList;

// Carries the frame range in and out of the header as one value. A start or end frame means
// something only while its unknown flag is false, and a new object has both ends unknown.
struct VaAMCRangeInfo {
    VaAMCRangeInfo() : startUnknown(true), startFrame(0), endUnknown(true), endFrame(0), framesPerSecond(0) {}
    VtStr documentation;
    bool startUnknown;
    float startFrame;
    bool endUnknown;
    float endFrame;
    float framesPerSecond;
};

// Units in force after a check against an ASF: length, angle, mass.
struct VaAMCEffectiveUnits {
    // Kept apart from the units stored in the header, so that a check against a skeleton does not
    // replace what the document itself says.
    VaAcclaimUnit length;
    VaAcclaimUnit angle;
    VaAcclaimUnit mass;
};

// Holds what applies to the whole document. It owns up to two skeletons, and the optional parts
// can be absent, so pointers need a test before use.
class VaAMCHeader {
public:
    enum Difference {
        Comments, Version, Name, Documentation, AsfPath, AsfReferenceText, SamplesPerSecond,
        SampleOffset, FrameRange, Units, DataFormat, TimecodeSpecs, AsfDocument, AsfReferenceDocument,
        BaseDirectory, AsfScales, TranslateOffsets, TranslateOffsetsZero, RotateOffsets,
        RotateOffsetsZero, Scales, ScalesIdentity, Constants, ConstantOverrides
    };

    VaAMCHeader();
    // Copying is written out because the skeletons and effective units are held by unique
    // pointers, which have no copy of their own.
    VaAMCHeader(const VaAMCHeader& other);
    VaAMCHeader& operator=(const VaAMCHeader& other);
    ~VaAMCHeader();

    void clear();
    void setAsf(const VaASF& doc);
    void setAsfReference(const VaASF& doc);
    // Destroys the skeleton at once, so pointers or references into it must not be used
    // afterwards.
    void deleteAsf() { asf.reset(); }
    void deleteAsfReference() { asfReference.reset(); }
    void loadAsfDocuments();
    void setRangeInfo(const VaAMCRangeInfo& info);
    void rangeInfo(VaAMCRangeInfo& info) const;
    void rename(const VtNameTranslator& translator);
    // The check against a skeleton calls this before anything else.
    void makeEffectiveUnits(const VaASF* doc);

    // Reading and writing.
    void parse(std::istream& in, const VtStr& amcDirectory, bool skipAsfLoading);
    void write(std::ostream& out, VtMessageStack* stack) const;
    // False, with an error on the stack naming the entry, when a number the
    // header would write is not finite (the reader refuses nan and inf).
    bool checkNumbers(VtMessageStack* stack) const;

    // Constants.
    VaAMCConstant* findConstant(const VtStr& constName, const VtStr& bone) const;
    VtStr declaredConstantType(const VtStr& constName, const VtStr& bone) const;
    VtStr constantValueType(const VtStr& constName, const VtStr& bone) const;
    bool validateConstantTypes() const;
    bool removeOverride(const VtStr& constName, const VtStr& bone);
    bool removeBoneOverrides();
    bool removeBoneConstants(const VtStr& bone);
    bool replaceBoneConstants(const VaAMCConstantList& list, const VtStr& bone);
    bool mergeConstants(const VaAMCConstantList& list, bool replace);
    bool deleteConstants();
    bool deleteOverrides();

    // :asf-scale records.
    VaAMCASFScale* findAsfScale(const VtStr& rootName);
    VaAMCASFScale* asfScaleWithGroup(const VtStr& boneName);
    const VaAMCASFScale* asfScaleWithGroup(const VtStr& boneName) const;
    bool anyAsfScaleMatters() const;
    bool hasAsfScaleGroups() const;
    bool removeAsfScale(const VtStr& rootName);

    // :scale and offsets.
    VaAMCScale* findScale(const VtStr& entryName);
    VaAMCTranslateOffset* findTranslateOffset(const VtStr& entryName);
    VaAMCRotateOffset* findRotateOffset(const VtStr& entryName);
    bool removeScale(const VtStr& entryName);
    bool removeTranslateOffset(const VtStr& entryName);
    bool removeRotateOffset(const VtStr& entryName);
    bool setGlobalScale(float f);
    bool setGlobalTranslateOffset(const VtPoint& inches);
    bool setGlobalRotateOffset(const VtPoint& radians, const VtArray<int>& order);

    // Timecode specifications.
    VaAMCTimecodeSpec* findTimecodeSpec(const VtStr& specName, int* index);
    bool removeTimecodeSpec(const VtStr& specName);

    // Comparison.
    void differences(VtArray<Difference>& out, const VaAMCHeader& other) const;
    bool equals(const VaAMCHeader& other) const;
    bool isEquivalent(const VaAMCHeader& other) const;
    static void allDifferences(VtArray<Difference>& out);

    std::int64_t typeTag;
    VtStr comments;  // null: absent (so for every optional text below)
    float version;
    VtStr name;
    VtStr documentation;
    VtStr asfPath;
    VtStr asfReferenceText;
    float samplesPerSecond;
    int sampleOffset;
    bool startUnknown;
    float startFrame;
    float endFrame;
    bool endUnknown;
    float framesPerSecond;
    VaAcclaimUnit massUnits;
    VaAcclaimUnit lengthUnits;
    VaAcclaimUnit angleUnits;
    // Null when no effective units are held, so test before use.
    std::unique_ptr<VaAMCEffectiveUnits> effectiveUnits;
    int dataFormat;
    // The order matters: entry i describes timecode i of each sample, so removing or moving a spec
    // here shifts the meaning of the sample values.
    VtDArray<VaAMCTimecodeSpec> timecodeSpecs;
    // Used for the channel check after reading only when there is no reference skeleton, and then
    // mismatches give warnings.
    std::unique_ptr<VaASF> asf;
    // Takes precedence over the other skeleton in the channel check and in attribute conversion; a
    // channel mismatch with it is an error.
    std::unique_ptr<VaASF> asfReference;
    int referenceWriteMode;
    VtStr baseDirectory;
    VtDArray<VaAMCScale> scales;
    VtDArray<VaAMCASFScale> asfScales;
    VtDArray<VaAMCTranslateOffset> translateOffsets;
    VtDArray<VaAMCRotateOffset> rotateOffsets;
    VaAMCConstantList constants;
    VaAMCConstantList constantOverrides;

};

constexpr std::int64_t kVaAMCHeaderTypeTag = 9546787;

// Maps bone names to positions that hold for all samples of the document. The names and the index
// must change together, so an edit made directly to the names has to be followed by a rebuild.
class VaAMCBoneTable {
public:
    int indexOf(const VtStr& boneName) const;
    int add(const VtStr& boneName);
    void clear();
    int count() const { return names.count(); }

    // Position i names group i of the samples, so reordering this list alone would give channel
    // values to the wrong bones.
    VtDArray<VtStr> names;  // null entries: absent names
    // Keys are upper-cased, which makes lookups independent of case.
    std::map<std::string, int> index;  // upper-cased name to position
};

// The channel values of one root or bone in one sample. Attribute conversion expects the degrees
// of freedom first and the attributes after them, in the skeleton's order.
class VaAMCDOFGroup {
public:
    void write(std::ostream& os, const VaAMCHeader& header, VtMessageStack* stack) const;
    void checkNumbers(const VaAMCHeader& header, VtMessageStack* stack) const;

    VtStr name;  // the bone table's name at this group's position
    VtDArray<VaAMCChannelValue> values;
};

class VaAMC;

// One numbered frame of motion. It owns its tags through a plain pointer, so copying, assigning
// and destroying are declared explicitly, but it only borrows the bone table.
class VaAMCSample {
public:
    VaAMCSample();
    VaAMCSample(const VaAMCSample& other);
    VaAMCSample& operator=(const VaAMCSample& other);
    ~VaAMCSample();

    // Call again after the document is copied or its bone table is rebuilt.
    int attachBoneTable(const VaAMCBoneTable* table);
    const VaAMCDOFGroup* findGroup(const char* boneName) const;
    VaAMCDOFGroup* findGroup(const char* boneName);
    void write(std::ostream& os, const VaAMCHeader& header, VtMessageStack* stack) const;
    void checkNumbers(const VaAMCHeader& header, VtMessageStack* stack) const;
    bool hasTimecodeFractions() const;
    void setGroupCount(int count);
    void setGroups(const VtArray<VaAMCDOFGroup>& from);
    // Fills the sample and may change the bone table. The next number comes back through the last
    // argument, and the document's reader takes 0 there as the end of the data.
    bool read(std::istream& in, const VaAMC& amc, VaAMCBoneTable* boneTable, bool* timecodeAdjusted,
              int number, int* nextNumber);
    bool read(std::istream& in, const VaAMC& amc, bool* timecodeAdjusted, int number, int* nextNumber);

    VtTagValueList* tags;  // owned; null: none
    // Not owned: it points into a document, which must outlive the sample or attach it to another
    // table.
    const VaAMCBoneTable* boneTable;
    int number;
    // May be shorter than the header's list of specs, so check the length before indexing by a
    // spec's position.
    VtDArray<VaAMCTimecode> timecodes;
    VtDArray<VaAMCDOFGroup> groups;
};

bool VaAMCIsInteger(const VtStr& text, int* value);
// Moves past one sample without storing it and reports the number of the one after, with 0 taken
// by the reader as the end.
void VaAMCSkipSample(std::istream& in, int number, int* nextNumber);
void VaAMCReadChannelValues(VaAMCDOFGroup& group, std::istream& in, const VaAMCHeader& header);
bool VaAMCReadHeader(std::istream& in, VaAMCHeader* header, const VtStr& amcDirectory, bool skipAsfLoading);
bool VaAMCReadHeaderFile(const char* path, VaAMCHeader* header, bool skipAsfLoading);
VtStr amcDirectoryOf(const VtStr& path);
VtDArray<VtStr> readLineWords(VaASFTokenizer& tok);

// Documents above this many samples or bones are refused while reading.
constexpr int kVaAMCMaxSamples = 10000000;
constexpr int kVaAMCMaxBones = 100000;

// Ties header, bone table and samples into one value that can be copied. The samples hold the
// address of the table member, so copying must attach them to the new object's own table.
class VaAMC {
public:
    VaAMC();
    VaAMC(const VaAMC& other);
    VaAMC& operator=(const VaAMC& other);
    ~VaAMC();

    void clear();
    void rename(const VtNameTranslator& translator);

    // Reading: into a cleared document.
    void read(std::istream& in, const VtStr& amcDirectory, int maxSamples, float skipFraction);
    // Reads with no sample limit; the fraction is the share of samples to leave out, from 0 for
    // none up to 1 for all but the first.
    void read(std::istream& in, const VtStr& amcDirectory, float skipFraction);
    void read(const char* path, float skipFraction);
    void readFirstSample(std::istream& in, const VtStr& amcDirectory);
    void readFirstSample(const char* path);
    bool fixDropFrameFlags(std::set<VtStr>& changedSpecs);
    // True (with a warning) when the sample numbers do not ascend.
    bool warnIfUnordered() const;
    bool samplesAscend() const;

    // Writing.
    void write(std::ostream& out, VtMessageStack* stack) const;
    // Returns false on any failure, with an error on the given stack or, when that is null, on the
    // global one.
    bool save(const char* path, VtMessageStack* stack) const;
    void checkNumbers(VtMessageStack* stack) const;

    // Searching (the numbers must ascend; otherwise an error and -1).
    int sampleIndex(int number) const;
    VaAMCSample* findSample(int number);
    int previousSample(int number, int count) const;
    int nextSample(int number, int count) const;
    int nearestSample(int number, int direction) const;

    // Checks against a skeleton.
    void checkChannels(const VaASF& doc, bool warnOnly);
    void checkAgainstAsf(const VaASF& doc);
    void convertAttributeValues(const VaASF& doc);

    // Sample lists.
    void appendSample(int number);
    // Pass the numbers in strictly ascending order; with renumbering, later samples move down by
    // the count of listed numbers before them.
    int removeSamples(const VtArray<int>& numbers, bool renumber);
    int keepSampleRange(int first, int last, bool renumber);
    void setSamples(const VtArray<VaAMCSample>& from);
    void setBoneNames(const VtArray<VtStr>& names);
    void fractionalTimecodeStreams(VtDArray<VtStr>& names) const;
    void clearTimecodeFractions(const VtStr& specName);
    void keepTimecodeFractions(const VtArray<VtStr>& specNames);
    // Public because the sample list and table are too: code that replaces either directly has to
    // call this afterwards.
    void repointSamples();

    VaAMCHeader header;
    VaAMCBoneTable boneTable;
    VtDArray<VaAMCSample> samples;

private:
    bool orderedForSearch() const;
};

#endif
