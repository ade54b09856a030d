// The animation description: which files make up an animated character
// (model, mapping and motion; an ASF skeleton with an AMC motion; an HTR or
// BVH motion with a skin), their units and frame rate, an audio track,
// timecode streams, notes, a tree of keyword entries and sub-animations,
// inline or by reference to other ".anm" files. The file form is read and
// written in VaAnimFile.cpp, the body's keywords in VaAnimItems.cpp.
#ifndef FENWIX_MOTION_VAANIMDATA_H
#define FENWIX_MOTION_VAANIMDATA_H

#include "geometry/VtPoint.h"
#include "motion/VaTimecodeStream.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"
#include "toolkit/VtTagTree.h"

#include <cstdint>
#include <iosfwd>

// Which family of files drives the animation; -1 only while reading.
typedef int VaMotionSource;
enum {
    vaMotionSourceUndetermined = -1,
    vaMotionSourceNative = 0,
    vaMotionSourceAsf = 1,
    vaMotionSourceHtr = 2,
    vaMotionSourceBvh = 3
};

// The families of elements an animation may not mix (checkElementMixing);
// vaNoElementFamily: an element that mixes with all.
enum VaElementFamily { vaNoElementFamily = -1, vaNativeElementFamily = 0, vaAsfElementFamily = 1 };

// Length units of skin geometry and of BVH data.
typedef int VaSkinUnits;
enum { vaSkeletonUnits = 0, vaCentimeters = 1, vaInches = 2 };

// "Vek Animation File"
extern const VtStr vaAnimFileHeaderId;
// Native MODEL/MAPPING/... keywords are recognised while this is on.
extern const bool vaNativeElementsEnabled;

// Inline sub-animations nested deeper than this are refused on reading.
constexpr int kVaAnimMaxInlineDepth = 64;

class VaAnimData {
public:
    // Observers of the modified state; registered, never owned.
    class Client {
    public:
        virtual ~Client() {}
        virtual void animDataDeleted(VaAnimData* anim) = 0;
        virtual void animDataModified(VaAnimData* anim) = 0;
        virtual void animDataUnmodified(VaAnimData* anim) = 0;
        virtual void animDataChanged(VaAnimData* anim) = 0;
    };

    VaAnimData();
    VaAnimData(const VaAnimData& other);
    virtual ~VaAnimData();
    VaAnimData& operator=(const VaAnimData&) = delete;

    void clear();
    void reset() { clear(); }
    void copyFieldsTo(VaAnimData& target) const;
    void copyFieldsTo(VaAnimData* target) const;
    void copyFrom(const VaAnimData& source);

    // Modified state and clients.
    void setModified(bool m);
    bool isModified() const { return modified || audioModified; }
    void addClient(Client* client);
    void removeClient(Client* client);
    bool hasClient(Client* client) const;

    // Files.
    void setModelFile(const char* path);
    void setMappingFile(const char* path);
    void setMotionFile(const char* path);
    const VtFileStamp& modelFile() const { return modelStamp; }
    const VtFileStamp& mappingFile() const { return mappingStamp; }
    const VtFileStamp& motionFile() const { return motionStamp; }
    void setParentBody(const VtStr& body);
    const VtStr& parentBodyName() const { return parentBody; }
    VaMotionSource motionSource() const { return source; }
    bool usesMotionFile() const { return source == vaMotionSourceNative; }
    VtStr motionSourceFile() const;
    void setMotionSourceFile(const char* path);
    bool hasNativeFiles() const;
    bool hasAsfFiles() const;
    bool hasHtrFiles() const;
    bool hasBvhFiles() const;
    void updateFileStamps();
    bool isEmpty() const;
    float skinUnitsFactor(float skeletonScale) const;

    // Keyword entries, addressed by dotted paths.
    VtTagTree* findEntry(const VtStr& key);
    const VtTagTree* findEntry(const VtStr& key) const;
    bool hasEntry(const VtStr& key) const { return findEntry(key) != nullptr; }
    void setValue(const VtStr& key, const VtStr& value);
    void setValueF(const VtStr& key, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void removeEntry(const VtStr& key);
    VtStr name() const;
    void setName(const VtStr& name);
    void translation(VtPoint& p) const;
    void rotation(VtPoint& p) const;
    void scale(VtPoint& p) const;
    void setTranslation(const VtPoint& p);
    void setRotation(const VtPoint& p);
    void setScale(const VtPoint& p);
    void setWavefrontObj(const char* path);
    void setWavefrontObjUnits(const char* units);
    VtStr wavefrontObjUnits() const;
    int frameOffset() const;
    void setFrameOffset(int n);
    void setFrameRateOverride(float rate);
    bool hasFrameRateOverride() const;
    float frameRateOverride(bool* invalid) const;
    void clearFrameRateOverride();

    // Timecode streams.
    VtTimecodeStream* timecodeStream(const VtStr& name);
    const VtTimecodeStream* timecodeStream(const VtStr& name) const;
    void resetTimecodeStreams();
    bool hasDefaultTimecodeStreams() const;
    void setTimecodeStreams(const VtDArray<VtTimecodeStream>& streams);
    bool setMasterStreamValue(bool flag, float value);

    // Sub-animations, owned.
    const VtList<VaAnimData*>& subAnimations() const { return subAnimationList; }
    VaAnimData* subAnimation(int i) const { return *subAnimationList[i]; }
    VaAnimData* addSubAnimation();
    int animationCount() const;

    bool equals(const VaAnimData& other, bool compareSubAnimations, bool compareFileNames,
                bool compareEntries, bool exactStamps, bool compareModified) const;

    // The file form (VaAnimFile.cpp; the keywords in VaAnimItems.cpp).
    void load(const char* path);
    void read(std::istream& in);
    void readBody(std::istream& in);
    void readItem(const VtStr& keyword, const VtStr& value, bool isValue);
    void save(const char* path);
    void save();
    void write(std::ostream& out);
    void writeBody(std::ostream& out, int level);
    void loadSubAnimations(const VtList<VtStr>& ancestors);
    void loadSubAnimations();
    bool checkFiles(bool motionMayBeMissing) const;
    // Refuses (with an error) an element of the family when the other
    // family is already in use.
    bool checkElementMixing(int family);
    void readAudioBlock(const VtStr& text);
    void readUserEntry(const VtStr& keyword, const VtStr& value, bool isValue);

    // Fields.
    std::uint64_t typeTag;
    VtStr fileName;
    VtStr parentBody;
    VaMotionSource source;
    bool modified;
    VtList<VaAnimData*> subAnimationList;
    VtFileStamp wavefrontObjStamp;
    VtFileStamp modelStamp;
    VtFileStamp mappingStamp;
    VtFileStamp motionStamp;
    VtFileStamp scalingStamp;
    float frameRate;
    bool frameRateUnset;
    VtFileStamp emgMapStamp;
    VtFileStamp emgDataStamp;
    VtFileStamp asfStamp;
    VtFileStamp amcStamp;
    VaSkinUnits skinUnits;
    bool skinUnitsUnset;
    VtFileStamp htrStamp;
    VtFileStamp bvhStamp;
    VtFileStamp skinStamp;
    bool replaceTransformsWithAmcValues;
    bool replaceFrameOffsetWithAmcValue;
    VtDArray<VaASFSkin> additionalSkins;
    bool enabledSkinsSet;
    VtDArray<int> enabledSkins;
    VaSkinUnits linearUnits;
    VtStr notes;
    VtFileStamp audioStamp;
    int audioOffset;
    bool audioOffsetUnset;
    bool audioEnabled;
    int audioTimecodeRate;
    bool audioModified;
    bool* audioModifiedFlag;
    VtDArray<VtTimecodeStream> timecodeStreams;
    VtTagTree entries;
    VtDArray<Client*> clients;

private:
    friend struct VaAnimItemReader;
    void initDefaults();
    void deleteSubAnimations();
    void notifyClients(bool was, bool now);
    bool pointEntry(const char* key, const VtPoint& def, VtPoint& p) const;
    void setPointEntry(const char* key, const VtPoint& def, const VtPoint& p);
    void setStampPath(VtFileStamp& stamp, const char* path);
    void readBodyAt(std::istream& in, int depth);
    void readItemAt(const VtStr& keyword, const VtStr& value, bool isValue, int depth);
    bool readTimecodeStream(const VtStr& text);
    bool readAdditionalSkins(const VtStr& keyword, const VtStr& text);
};

// Skin units 0: 1 / skeleton scale (1 for a zero scale); 1: 1/2.54; else 1.
float VaSkinUnitsFactor(int skinUnits, float skeletonScale);

// The header of an animation description file; stores the version.
bool VaReadAnimDataHeader(std::istream& in, float* version);
// "SkeletonUnits", "Centimeters", "Inches"; anything else pushes
// "Invalid value for <keyword>." and gives 0.
VaSkinUnits VaParseUnitsKeyword(const VtStr& text, const char* keyword);
void VaWriteUnitsKeyword(std::ostream& out, VaSkinUnits units);
// The path with the data-directory variable collapsed.
void VaWriteFilePath(std::ostream& out, const VtStr& path);
// Expands the path's environment variables and sets the time to 0.
void VaNormalizeFileStamp(VtFileStamp& stamp);
// The file itself or its ".gz" / ".Z" variant must be readable.
bool VaCheckFileReadable(const VtFileStamp& stamp);

#endif
