// Motions: the frames of one take, sorted by frame id, all holding values
// for the same system variables, with motion-wide tags such as FRAME_RATE.
// Motion files (".vmo") come in a text form, a big-endian binary form and a
// read-only single-frame prediction form; a motion read from a binary file
// is saved binary again, every motion made in memory is saved as text.
#ifndef FENWIX_MOTION_VAMOTION_H
#define FENWIX_MOTION_VAMOTION_H

#include "motion/VaFrame.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class VtMessageStack;

// Motion tags, ordered by byte order of the keys.
typedef std::map<VtStr, VtStr> VaMotionTags;

// Header lines of the three file forms.
extern const char* const vaMotionFileHeaderId;        // "Vek System Variable File"
extern const char* const vaBinaryMotionFileHeaderId;  // "... File Binary"
extern const char* const vaPredictionFileHeaderId;    // "... Prediction File"
// The version written and accepted (whole-number part).
extern const float vaMotionFileVersion;
// The largest frame count and number of variables a file may state.
const int vaMaxFileFrameCount = 10000000;
const int vaMaxFileVariables = 10000000;

enum VaMotionFileForm { vaMotionTextForm = 1, vaMotionBinaryForm = 2 };

// A motion's frames in order. The list grows by doubling (or to a size
// reserved ahead), so that frames appended one after another, as a sampled
// take of millions of frames is, do not move the whole list each time.
class VaFrameList {
public:
    VaFrameList() = default;
    VaFrameList(int n, VaFrame* fill) : items(size_t(n > 0 ? n : 0), fill) {}

    int count() const { return int(items.size()); }
    VaFrame*& operator[](int i) { return items[size_t(i)]; }
    VaFrame* operator[](int i) const { return items[size_t(i)]; }
    VaFrame* const* data() const { return items.data(); }
    void append(VaFrame* frame) { items.push_back(frame); }
    // New places hold fill (setCount: null).
    void setLength(int n, VaFrame* fill) { items.resize(size_t(n > 0 ? n : 0), fill); }
    void setCount(int n) { items.resize(size_t(n > 0 ? n : 0), nullptr); }
    void initLength(int n, VaFrame* fill) { items.assign(size_t(n > 0 ? n : 0), fill); }
    void reserve(int n) { items.reserve(size_t(n > 0 ? n : 0)); }
    // Empties the list and gives its storage back.
    void clear() { std::vector<VaFrame*>().swap(items); }

private:
    std::vector<VaFrame*> items;
};

class VaMotion {
public:
    VaMotion();
    // numVariables values 0 in frames with ids 1..frameCount.
    VaMotion(int numVariables, int frameCount);
    explicit VaMotion(const VaAnalyzedFrame& frame);
    VaMotion(const VaMotion& other);
    VaMotion& operator=(const VaMotion& other);
    ~VaMotion();

    // Deletes the frames and sets 0 variables; tags and file form stay.
    void clear();
    bool isEmpty() const { return frames.count() == 0; }
    bool isValid() const;
    // Counts, rate tags (within 1e-4, or absent in both) and frames.
    bool operator==(const VaMotion& other) const;
    bool operator!=(const VaMotion& other) const { return !(*this == other); }
    int estimatedFrameSize() const { return 4 * numVars + 28; }
    long estimatedSize() const { return estimatedSize(numVars, frames.count()); }
    static long estimatedSize(int numVariables, int frameCount)
    {
        return long(numVariables + 7) * frameCount * 4;
    }

    int numFrames() const { return frames.count(); }
    // Room for n frames in all, for a motion about to take that many.
    void reserveFrames(int n) { frames.reserve(n); }
    VaFrame* frameAt(int position) { return frames[position]; }
    const VaFrame* frameAt(int position) const { return frames[position]; }
    int fileForm() const { return form; }

    // --- Variables ---
    int numVariables() const { return numVars; }
    void setNumVariables(int n);
    void reorderVariables(const VtArray<int>& ids);

    // --- Lookup (binary search; -1 or null when not found) ---
    VaFrame* findFrame(int id);
    const VaFrame* findConstFrame(int id) const;
    const VaFrame* findFrame(int id) const { return findConstFrame(id); }
    int lowerBoundIndex(int id) const;
    int previousFrameId(int id, int n = 1) const;
    int nextFrameId(int id, int n = 1) const;
    int stepFrameId(int id, int n) const;
    int stepBackFrameId(int id, int n) const;
    // Ties: direction 1 the earlier, 0 the later; anything else aborts.
    int nearestFrameId(int id, int direction) const;
    int countFramesInRange(int from, int to) const;
    // -1 when no frame has the id.
    int lastContiguousFrameId(int id) const;
    int nextFreeFrameId(int id) const;
    void missingFrameIds(VtDArray<int>& out, int from, int to) const;

    // --- Insertion (copies are stored, except by mergeFrames) ---
    VaFrame* appendFrame(const VaFrame& frame);
    VaFrame* addFrame(const VaFrame& frame);
    // The same, taking over a frame made with new instead of copying one.
    VaFrame* appendFrame(std::unique_ptr<VaFrame> frame);
    VaFrame* addFrame(std::unique_ptr<VaFrame> frame);
    VaFrame* replaceFrame(const VaFrame& frame);
    void addAnalyzedFrame(const VaAnalyzedFrame& frame);
    // The caller keeps the ids ascending: the new ids are not tested.
    void appendFrames(const VaMotion& other, int firstId);
    int appendMotion(const VaMotion& other);
    void copyFrameRange(VaMotion& target, int from, int to) const;
    void copyFramesInto(int from, int to, VaMotion& target) const;
    // Takes the other motion's frames over.
    void mergeFrames(VaMotion& other);
    // Hands the frame at the position over to the caller, leaving its place
    // empty; until dropReleasedFrames closes the places up, only frameAt
    // and releaseFrameAt may be used on the motion.
    std::unique_ptr<VaFrame> releaseFrameAt(int position)
    {
        std::unique_ptr<VaFrame> frame(frames[position]);
        frames[position] = nullptr;
        return frame;
    }
    void dropReleasedFrames();

    // --- Removal and renumbering ---
    // ids ascending without repeats; returns the number of listed ids not
    // above the last frame's id.
    int removeFrames(const VtArray<int>& ids, bool renumber);
    int removeFrame(int id, bool renumber);
    int removeFrameRange(int a, int b, int step, bool renumber);
    int cropToRange(int a, int b, bool renumber);
    int removeEvenFrames(int a, int b, bool renumber);
    int removeOddFrames(int a, int b, bool renumber);
    // These two do not re-sort: the caller keeps the ids ascending.
    void shiftFrameIds(int from, int to, int delta);
    void renumberFrames(int from, int to, const VtArray<int>& newIds, bool byPosition);
    void reverseFrames(int from, int to);
    void changeFrameId(int oldId, int newId);

    // --- Tags and rates ---
    VtStr tag(const VtStr& key) const;
    void setTag(const VtStr& key, const VtStr& value) { tags[key] = value; }
    void setTags(const VaMotionTags& newTags) { tags = newTags; }
    const VaMotionTags& allTags() const { return tags; }
    bool frameRate(float* rate) const;
    bool timecodeRate(float* rate) const;
    void setFrameRate(float rate);
    void setTimecodeRate(float rate);
    void removeFrameRate() { tags.erase(VtStr("FRAME_RATE")); }
    void removeTimecodeRate() { tags.erase(VtStr("TIMECODE_RATE")); }
    void removeFrameTag(const VtStr& tag);
    std::vector<VtStr> frameTagNames(bool excludeReserved) const;

    // --- Timecode ---
    bool hasTimecode(const VtStr& name) const;
    void timecodeNames(std::set<VtStr>& names) const;
    std::optional<std::pair<int, int>> frameRangeForTimecodes(int from, int to) const;
    void distributeTimecodeFractions(const VtStr& name);
    void distributeAllTimecodeFractions();
    bool restripeTimecode(int closeness, VtMessageStack* stack, float timecodeRate, float frameRate);

    // --- Writing (errors on the given stack; null: vtMessages) ---
    bool save(const VtStr& path, VtMessageStack* stack) const;
    bool write(std::ostream& os, VtMessageStack* stack) const;
    static bool writeHeader(std::ostream& os, int fileForm, VtMessageStack* stack);
    // True when every value of every frame is finite; otherwise false with
    // an error naming the first other one (no reader takes nan or inf back,
    // so writeBody and save write nothing then).
    bool checkFiniteValues(int fileForm, VtMessageStack* stack) const;
    bool writeBody(std::ostream& os, int fileForm, VtMessageStack* stack) const;
    bool writeTextBody(std::ostream& os, VtMessageStack* stack) const;
    bool writeBinaryBody(std::ostream& os, VtMessageStack* stack) const;
    // R of the binary form for the given timecode flag.
    int binaryRecordSize(bool timecodeFlag) const;

    // --- Reading (errors on vtMessages); skipFraction thins the frames ---
    bool load(const VtStr& path, float skipFraction = 0.0f);
    bool read(std::istream& is, float skipFraction = 0.0f);
    static bool readHeader(std::istream& is, float* version = nullptr, int* fileForm = nullptr);
    bool readBody(std::istream& is, int fileForm, float skipFraction);
    bool readTextBody(std::istream& is, float skipFraction);
    bool readBinaryBody(std::istream& is, float skipFraction);
    static bool readCounts(std::istream& is, int* frameCount, int* numVariables, int fileForm);
    bool readFrame(std::istream& is, int slot, bool timecodeFlag, int recordSize,
                   VtMessageStack* stack);
    static bool readExtraStats(std::istream& is, bool* timecodeFlag, int* recordSize,
                               VaMotionTags& tags);
    static bool readTags(std::istream& is, VaMotionTags& tags);

    bool loadPrediction(const VtStr& path);
    bool readPrediction(std::istream& is);
    static bool readPredictionHeader(std::istream& is, float* version = nullptr);
    bool readPredictionFrame(std::istream& is);

    static bool validateFile(const VtStr& path, float* version = nullptr, int* fileForm = nullptr);
    static bool validatePredictionFile(const VtStr& path);
    static bool readFileCounts(const VtStr& path, int* frameCount, int* numVariables);
    static bool fileHasFrame(const VtStr& path, int id);
    static bool readFrameIds(const VtStr& path, VtDArray<int>& ids);

private:
    // writeBody for values already checked.
    bool writeCheckedBody(std::ostream& os, int fileForm, VtMessageStack* stack) const;
    void deleteFrames();
    void insertAt(int position, VaFrame* frame);
    void compactFrames();
    bool readFramesThinned(std::istream& is, int fileFrameCount, bool binary, bool timecodeFlag,
                           int recordSize, float skipFraction);
    bool rateTag(const char* key, float* rate) const;

    std::uint64_t typeTag;
    int form;
    VaFrameList frames;
    int numVars;
    VaMotionTags tags;
};

// Every frame's text record followed by an empty line.
std::ostream& operator<<(std::ostream& os, const VaMotion& motion);

#endif
