/*
 * Keeps the description of one animation: stamps for the files it is built from, values paired
 * with an "unset" flag, timecode streams, a tree of keyword entries and a list of sub-animations
 * it owns. Keyword setters go through setValue(), which checks the text, stores it in the tree and
 * calls setModified() when something changed; the file setters reach setModified() through
 * setStampPath(). setModified() in turn tells the registered clients. Keyword getters parse the
 * stored text again on each call. Copying is deep for sub-animations but leaves the clients
 * behind.
 */
#include "motion/VaAnimData.h"

#include "geometry/VtPointParse.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// The values a missing entry stands for: zero for translation and rotation, one for scale.
// setPointEntry() stores a point equal to its default as no entry.
const VtPoint kZeroPoint(0.0f, 0.0f, 0.0f);
const VtPoint kUnitPoint(1.0f, 1.0f, 1.0f);

// Compares without a tolerance, so even the smallest change to a point counts as a change.
bool samePoint(const VtPoint& a, const VtPoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Without exact, two stamps with the same path are equal even if their modification times differ.
bool stampsEqual(const VtFileStamp& a, const VtFileStamp& b, bool exact)
{
    if (a.path != b.path) return false;
    return !exact || a.modificationTime == b.modificationTime;
}

// When both sides are unset the values are ignored, since a leftover number may still sit behind
// the flag: clear() raises frameRateUnset but does not touch frameRate.
bool unsetValuesEqual(bool unsetA, bool unsetB, bool valuesEqual)
{
    if (unsetA != unsetB) return false;
    return unsetA || valuesEqual;
}

void resetStamp(VtFileStamp& stamp)
{
    stamp.path = VtStr();
    stamp.modificationTime = 0;
}

// A null pointer becomes a default VtStr, the same state resetStamp() leaves for "no file".
VtStr pathOrNull(const char* path)
{
    return path ? VtStr(path) : VtStr();
}

// Every file stamp of an animation, for clearing, copying and comparing.
VtFileStamp VaAnimData::* const kStamps[] = {
    &VaAnimData::wavefrontObjStamp, &VaAnimData::modelStamp,   &VaAnimData::mappingStamp, &VaAnimData::motionStamp,
    &VaAnimData::scalingStamp,      &VaAnimData::emgMapStamp,  &VaAnimData::emgDataStamp, &VaAnimData::asfStamp,
    &VaAnimData::amcStamp,          &VaAnimData::htrStamp,     &VaAnimData::bvhStamp,     &VaAnimData::skinStamp,
    &VaAnimData::audioStamp};

// A value with an "unset" flag: the value is copied only when it is set.
template <class T>
void copyUnsetValue(T& to, bool& toUnset, const T& from, bool fromUnset)
{
    // When the source is unset, the target keeps its old value behind the raised flag, so readers
    // have to look at the flag first.
    if (!fromUnset) to = from;
    toUnset = fromUnset;
}

}  // namespace

const VtStr vaAnimFileHeaderId("Vek Animation File");
const bool vaNativeElementsEnabled = true;

// ---------------------------------------------------------------------------
// Construction, copying, clearing

VaAnimData::VaAnimData()
{
    initDefaults();
}

VaAnimData::VaAnimData(const VaAnimData& other)
{
    // The defaults must come first: copyFrom() ends up in setModified(), which writes through
    // audioModifiedFlag, and that pointer is set only here. No clients are copied, so the new
    // object starts with nobody to notify.
    initDefaults();
    modified = other.modified;
    copyFrom(other);
}

void VaAnimData::initDefaults()
{
    typeTag = 0xFF11AACC;
    source = vaMotionSourceNative;
    modified = false;
    frameRate = 0.0f;
    frameRateUnset = true;
    skinUnits = vaSkeletonUnits;
    skinUnitsUnset = true;
    replaceTransformsWithAmcValues = false;
    replaceFrameOffsetWithAmcValue = false;
    enabledSkinsSet = false;
    linearUnits = vaInches;
    audioOffset = 0;
    audioOffsetUnset = true;
    audioEnabled = true;
    audioTimecodeRate = 3;
    audioModified = false;
    // Points at this object's own flag. copyFieldsTo() does not copy the pointer; if it did,
    // clearing the copy's modified state would clear the flag of the source.
    audioModifiedFlag = &audioModified;
    resetTimecodeStreams();
}

VaAnimData::~VaAnimData()
{
    // Clients are told before clear(), while the fields and sub-animations are still there to be
    // read.
    for (int i = 0; i < clients.count(); ++i) clients[i]->animDataDeleted(this);
    clear();
}

void VaAnimData::deleteSubAnimations()
{
    // The list hands back the cell that holds the pointer, so both the cell and the animation have
    // to be deleted, with the pointer read out first. Each deleted animation clears its own list
    // in its destructor, which brings down the whole tree below it.
    while (!subAnimationList.isEmpty()) {
        VaAnimData** cell = subAnimationList.removeLast();
        VaAnimData* sub = *cell;
        delete cell;
        delete sub;
    }
}

// Resets the contents without notifying anyone: the modified flags, the source and the client list
// stay as they are. Frame rate, skin units and audio offset are only marked unset. Every pointer
// to a sub-animation is invalid afterwards.
void VaAnimData::clear()
{
    fileName = VtStr();
    parentBody = VtStr();
    for (VtFileStamp VaAnimData::*s : kStamps) resetStamp(this->*s);
    frameRateUnset = true;
    skinUnitsUnset = true;
    audioOffsetUnset = true;
    linearUnits = vaInches;
    resetTimecodeStreams();
    entries.name = VtStr();
    entries.value = VtStr();
    entries.children.clear();
    deleteSubAnimations();
    notes = VtStr();
}

void VaAnimData::copyFieldsTo(VaAnimData* target) const
{
    if (target) copyFieldsTo(*target);
}

void VaAnimData::copyFieldsTo(VaAnimData& t) const
{
    // Needed because t.clear() comes next and would wipe the very fields about to be copied.
    if (&t == this) return;
    // This also deletes the target's sub-animations. They are not replaced here; copyFrom()
    // appends copies of the source's own afterwards.
    t.clear();
    t.fileName = fileName;
    t.parentBody = parentBody;
    t.source = source;
    for (VtFileStamp VaAnimData::*s : kStamps) t.*s = this->*s;
    copyUnsetValue(t.frameRate, t.frameRateUnset, frameRate, frameRateUnset);
    copyUnsetValue(t.skinUnits, t.skinUnitsUnset, skinUnits, skinUnitsUnset);
    copyUnsetValue(t.audioOffset, t.audioOffsetUnset, audioOffset, audioOffsetUnset);
    t.additionalSkins = additionalSkins;
    t.replaceTransformsWithAmcValues = replaceTransformsWithAmcValues;
    t.replaceFrameOffsetWithAmcValue = replaceFrameOffsetWithAmcValue;
    t.enabledSkinsSet = enabledSkinsSet;
    t.enabledSkins = enabledSkins;
    t.linearUnits = linearUnits;
    t.audioEnabled = audioEnabled;
    t.audioTimecodeRate = audioTimecodeRate;
    t.audioModified = audioModified;
    t.notes = notes;
    t.timecodeStreams = timecodeStreams;
    t.entries.name = entries.name;
    t.entries.value = entries.value;
    t.entries.children = entries.children;
    // Comes after the field copies, so the target's clients are called back when these values are
    // already in place.
    t.setModified(modified);
}

// The copy constructor used for each sub-animation calls back into this method, so the whole tree
// is duplicated and shares no sub-animation with src. src must not be a descendant of this object,
// because clearing the target would delete it before its list is read.
void VaAnimData::copyFrom(const VaAnimData& src)
{
    if (&src == this) return;
    src.copyFieldsTo(*this);
    VtListReadIterator<VaAnimData*> it(src.subAnimationList);
    while (!it.atEnd()) subAnimationList.append(new VaAnimData(**it.next()));
}

// ---------------------------------------------------------------------------
// Modified state and clients

void VaAnimData::setModified(bool m)
{
    // The state clients see is the two flags combined, so it is taken before and after the change.
    // Passing false clears both flags; passing true leaves the audio flag alone.
    bool was = modified || audioModified;
    modified = m;
    if (!m) *audioModifiedFlag = false;
    bool now = modified || audioModified;
    notifyClients(was, now);
}

void VaAnimData::notifyClients(bool was, bool now)
{
    // Going from unmodified to modified sends animDataModified and then animDataChanged. A further
    // change while modified sends only animDataChanged, going back sends animDataUnmodified and
    // then animDataChanged, and staying unmodified sends nothing.
    if (!was && !now) return;
    for (int i = 0; i < clients.count(); ++i) {
        Client* c = clients[i];
        if (now && !was) c->animDataModified(this);
        if (was && !now) c->animDataUnmodified(this);
        c->animDataChanged(this);
    }
}

// The pointer is not owned: the destructor calls the client but does not delete it, so a client
// that dies first has to remove itself. Duplicates are not filtered out; a client added twice is
// called twice and needs two removals.
void VaAnimData::addClient(Client* client)
{
    clients.append(client);
}

void VaAnimData::removeClient(Client* client)
{
    for (int i = 0; i < clients.count(); ++i) {
        if (clients[i] == client) {
            clients.remove(i);
            return;
        }
    }
}

bool VaAnimData::hasClient(Client* client) const
{
    for (int i = 0; i < clients.count(); ++i)
        if (clients[i] == client) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Files

void VaAnimData::setStampPath(VtFileStamp& stamp, const char* path)
{
    VtStr p = pathOrNull(path);
    if (p != stamp.path) setModified(true);
    stamp.path = p;
    stamp.modificationTime = 0;
}

void VaAnimData::setModelFile(const char* path) { setStampPath(modelStamp, path); }
void VaAnimData::setMappingFile(const char* path) { setStampPath(mappingStamp, path); }
void VaAnimData::setMotionFile(const char* path) { setStampPath(motionStamp, path); }

void VaAnimData::setParentBody(const VtStr& body)
{
    if (body == parentBody) return;
    parentBody = body;
    setModified(true);
}

VtStr VaAnimData::motionSourceFile() const
{
    // The ASF source takes its motion from the AMC file, and the default branch serves HTR along
    // with any other value. setMotionSourceFile() has to keep the same mapping, or a path set
    // there would not be read back here.
    switch (source) {
    case vaMotionSourceNative: return motionStamp.path;
    case vaMotionSourceAsf: return amcStamp.path;
    case vaMotionSourceBvh: return bvhStamp.path;
    default: return htrStamp.path;
    }
}

void VaAnimData::setMotionSourceFile(const char* path)
{
    switch (source) {
    case vaMotionSourceNative: setStampPath(motionStamp, path); break;
    case vaMotionSourceAsf: setStampPath(amcStamp, path); break;
    case vaMotionSourceBvh: setStampPath(bvhStamp, path); break;
    default: setStampPath(htrStamp, path); break;
    }
}

bool VaAnimData::hasNativeFiles() const
{
    return !modelStamp.path.isNull() || !mappingStamp.path.isNull() || !motionStamp.path.isNull() ||
           !scalingStamp.path.isNull() || !emgMapStamp.path.isNull() || !emgDataStamp.path.isNull();
}

bool VaAnimData::hasAsfFiles() const { return !asfStamp.path.isNull() || !amcStamp.path.isNull(); }
// A skin file counts for both HTR and BVH, so a skin stamp alone makes this method and
// hasBvhFiles() true whatever the source is.
bool VaAnimData::hasHtrFiles() const { return !htrStamp.path.isNull() || !skinStamp.path.isNull(); }
bool VaAnimData::hasBvhFiles() const { return !bvhStamp.path.isNull() || !skinStamp.path.isNull(); }

void VaAnimData::updateFileStamps()
{
    // Pairs each stamp with the flag its update() call receives. The audio stamp is not in the
    // list, so its time is not refreshed here.
    struct Entry {
        VtFileStamp* stamp;
        bool compressed;
    } list[] = {{&wavefrontObjStamp, false}, {&modelStamp, true}, {&mappingStamp, false},
                {&motionStamp, true},        {&scalingStamp, false}, {&emgDataStamp, false},
                {&emgMapStamp, false},       {&asfStamp, false},  {&amcStamp, true},
                {&htrStamp, true},           {&bvhStamp, true},   {&skinStamp, true}};
    for (Entry& e : list)
        if (!e.stamp->path.isNull()) e.stamp->update(e.compressed);
}

// Files of a format count only when that format is the current source: with a native source, an
// animation that has nothing but a BVH path is empty. Frame rate, EMG files, audio and keyword
// entries count for every source. Notes, parent body and sub-animations are not looked at.
bool VaAnimData::isEmpty() const
{
    if (source == vaMotionSourceNative &&
        (!modelStamp.path.isNull() || !mappingStamp.path.isNull() || !motionStamp.path.isNull() ||
         !scalingStamp.path.isNull()))
        return false;
    if (!frameRateUnset || !emgDataStamp.path.isNull() || !emgMapStamp.path.isNull()) return false;
    if (source == vaMotionSourceAsf && hasAsfFiles()) return false;
    if (source == vaMotionSourceHtr && hasHtrFiles()) return false;
    if (source == vaMotionSourceBvh && hasBvhFiles()) return false;
    if (!audioStamp.path.isNull() || !audioOffsetUnset) return false;
    return entries.children.empty();
}

// Centimetres are turned into inches, 1 / 2.54, so 2.54 becomes 1. Skeleton units undo the
// skeleton's scale: 0.5 gives a factor of 2, and a scale of 0 gives 1 instead of a division by
// zero. Any other unit gives 1.
float VaSkinUnitsFactor(int units, float skeletonScale)
{
    if (units == vaSkeletonUnits) return skeletonScale != 0.0f ? 1.0f / skeletonScale : 1.0f;
    if (units == vaCentimeters) return 0.39370078f;
    return 1.0f;
}

float VaAnimData::skinUnitsFactor(float skeletonScale) const
{
    switch (source) {
    case vaMotionSourceAsf:
        // The flag is tested because clear() leaves the old skinUnits behind. After centimetres
        // and a clear(), an ASF animation is back to 1 / skeletonScale.
        if (skinUnitsUnset) return VaSkinUnitsFactor(vaSkeletonUnits, skeletonScale);
        return VaSkinUnitsFactor(skinUnits, skeletonScale);
    case vaMotionSourceHtr: return VaSkinUnitsFactor(skinUnits, skeletonScale);
    // BVH ignores the skeleton scale, so here skeleton units give 1.
    case vaMotionSourceBvh: return skinUnits == vaCentimeters ? 0.39370078f : 1.0f;
    default: return 1.0f;
    }
}

// ---------------------------------------------------------------------------
// Keyword entries

VtTagTree* VaAnimData::findEntry(const VtStr& key)
{
    VtTagTree* node = entries.find(key);
    // A node with neither value nor children counts as missing, so callers need only one null
    // check for both cases. A node that is returned can still have a null value if it has
    // children.
    if (!node || (node->value.isNull() && node->children.empty())) return nullptr;
    return node;
}

const VtTagTree* VaAnimData::findEntry(const VtStr& key) const
{
    return const_cast<VaAnimData*>(this)->findEntry(key);
}

void VaAnimData::setValue(const VtStr& key, const VtStr& rawValue)
{
    // A null value is taken as the empty one: it removes the entry.
    VtStr value = rawValue.isNull() ? VtStr("") : rawValue;
    bool empty = value.length() == 0;
    const char* pointKeys[] = {"TRANSLATION", "ROTATION", "SCALE"};
    // The three point keywords are checked before anything is stored, so a refused value leaves
    // the tree as it was. An empty value skips the checks because it removes the entry.
    for (const char* pk : pointKeys) {
        if (empty || key != pk) continue;
        VtStr text = value;
        VtPoint p;
        bool ok = VtParsePoint(text, &p);
        if (ok) {
            // Whatever follows the three numbers must be blank: "1 2 3 " passes, "1 2 3 x" is
            // reported as invalid.
            text.trimLeft();
            ok = text.length() == 0;
        }
        if (!ok)
            VtGlobalErrorF("Invalid value \"%s\" for %s.", value.c_str(), pk);
        else if (key == "SCALE" && (p.x <= 0.0f || p.y <= 0.0f || p.z <= 0.0f))
            VtGlobalError("Animation SCALE components must be greater than zero.");
        if (vtMessages.topIsError()) return;
    }
    // This keyword lives in two places: the tree keeps the text as given, while the stamp keeps
    // the path with its environment variables expanded. Both have to change together, and a new
    // path drops the old modification time.
    if (key == "WAVEFRONT_OBJ") {
        if (!empty) {
            VtStr expanded = VtStrWithPathEnvVarsExpanded(value);
            if (expanded != wavefrontObjStamp.path) {
                wavefrontObjStamp.path = expanded;
                wavefrontObjStamp.modificationTime = 0;
                setModified(true);
            }
        } else if (!wavefrontObjStamp.path.isNull()) {
            resetStamp(wavefrontObjStamp);
            setModified(true);
        }
    }
    // The tree is copied so that the result can be compared with it: storing a value that is
    // already there does not mark the animation modified.
    VtTagTree before(entries);
    entries.setValue(key, value);
    if (entries != before) setModified(true);
}

void VaAnimData::setValueF(const VtStr& key, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VtStr value = VtFormatV(format, args);
    va_end(args);
    setValue(key, value);
}

// Works on the tree directly. Unlike setValue() with an empty value, it neither calls
// setModified() nor resets the WAVEFRONT_OBJ stamp.
void VaAnimData::removeEntry(const VtStr& key)
{
    entries.setValue(key, VtStr(""));
}

VtStr VaAnimData::name() const
{
    const VtTagTree* node = findEntry("NAME");
    return node ? node->value : VtStr();
}

void VaAnimData::setName(const VtStr& n)
{
    setValue("NAME", n);
}

// p starts as the default, so a missing entry succeeds with def. Text that cannot be parsed
// reports an error and leaves def in p. Trailing text or a scale component that is not above zero
// also returns false, but p then holds the numbers read: "2 2 2 x" gives (2, 2, 2) and false.
bool VaAnimData::pointEntry(const char* key, const VtPoint& def, VtPoint& p) const
{
    p = def;
    const VtTagTree* node = findEntry(key);
    if (!node || node->value.isNull()) return true;
    VtStr text = node->value;
    VtPoint read;
    bool ok = VtParsePoint(text, &read);
    if (ok) {
        p = read;
        text.trimLeft();
        ok = text.length() == 0;
    }
    if (!ok) {
        VtGlobalErrorF("Invalid value \"%s\" for %s.", node->value.c_str(), key);
        return false;
    }
    if (std::strcmp(key, "SCALE") == 0 && (p.x <= 0.0f || p.y <= 0.0f || p.z <= 0.0f)) {
        VtGlobalError("Animation SCALE components must be greater than zero.");
        return false;
    }
    return true;
}

// These getters drop the result of pointEntry(), so a bad entry shows up only as a message on
// vtMessages.
void VaAnimData::translation(VtPoint& p) const { pointEntry("TRANSLATION", kZeroPoint, p); }
void VaAnimData::rotation(VtPoint& p) const { pointEntry("ROTATION", kZeroPoint, p); }
void VaAnimData::scale(VtPoint& p) const { pointEntry("SCALE", kUnitPoint, p); }

void VaAnimData::setPointEntry(const char* key, const VtPoint& def, const VtPoint& p)
{
    VtStr text("");
    // A point equal to the default leaves the text empty, which makes setValue() remove the entry.
    // Nine significant digits are enough for any float to read back unchanged.
    if (!samePoint(p, def)) text.format("%.9g %.9g %.9g", double(p.x), double(p.y), double(p.z));
    VtPoint old;
    // Has to be read before setValue() replaces the entry, or the comparison at the end would look
    // at the new point.
    pointEntry(key, def, old);
    setValue(key, text);
    if (!samePoint(old, p)) setModified(true);
}

void VaAnimData::setTranslation(const VtPoint& p) { setPointEntry("TRANSLATION", kZeroPoint, p); }
void VaAnimData::setRotation(const VtPoint& p) { setPointEntry("ROTATION", kZeroPoint, p); }
void VaAnimData::setScale(const VtPoint& p) { setPointEntry("SCALE", kUnitPoint, p); }

void VaAnimData::setWavefrontObj(const char* path)
{
    VtStr value("");
    // The stored entry names the data directory by its variable rather than by its full path;
    // setValue() expands it again for the stamp. A null path removes the entry.
    if (path) value = VtStrWithEnvVarCollapsed(VtStr(path), VtDataDirVarName());
    setValue("WAVEFRONT_OBJ", value);
}

void VaAnimData::setWavefrontObjUnits(const char* units)
{
    setValue("WAVEFRONT_OBJ_UNITS", units ? VtStr(units) : VtStr(""));
}

VtStr VaAnimData::wavefrontObjUnits() const
{
    const VtTagTree* node = findEntry("WAVEFRONT_OBJ_UNITS");
    return node ? node->value : VtStr();
}

// A missing entry and one that is not an integer both read as 0, which is why setFrameOffset() can
// store 0 by removing the entry.
int VaAnimData::frameOffset() const
{
    const VtTagTree* node = findEntry("FRAME_OFFSET");
    int n = 0;
    if (!node || node->value.isNull() || !node->value.toInt(&n)) return 0;
    return n;
}

void VaAnimData::setFrameOffset(int n)
{
    if (n == frameOffset()) return;
    if (n != 0)
        setValueF("FRAME_OFFSET", "%d", n);
    else
        setValue("FRAME_OFFSET", VtStr(""));
    setModified(true);
}

void VaAnimData::setFrameRateOverride(float rate)
{
    // Written with six decimals, so 29.97f is stored as 29.969999.
    setValueF("FRAME_RATE_OVERRIDE", "%f", double(rate));
}

// Tells only that some text is stored, not that it is a number; frameRateOverride() reports that
// through invalid.
bool VaAnimData::hasFrameRateOverride() const
{
    const VtTagTree* node = findEntry("FRAME_RATE_OVERRIDE");
    return node && !node->value.isNull();
}

// Returns 1 both for no override and for text that is not a number. Only the second sets invalid,
// so a caller that must tell them apart has to pass the pointer; it may be null otherwise.
float VaAnimData::frameRateOverride(bool* invalid) const
{
    if (invalid) *invalid = false;
    const VtTagTree* node = findEntry("FRAME_RATE_OVERRIDE");
    if (!node || node->value.isNull()) return 1.0f;
    float f = 0.0f;
    if (node->value.toFloat(&f)) return f;
    if (invalid) *invalid = true;
    return 1.0f;
}

void VaAnimData::clearFrameRateOverride()
{
    if (hasFrameRateOverride()) setValue("FRAME_RATE_OVERRIDE", VtStr(""));
}

// ---------------------------------------------------------------------------
// Timecode streams

VtTimecodeStream* VaAnimData::timecodeStream(const VtStr& n)
{
    for (int i = 0; i < timecodeStreams.count(); ++i)
        if (timecodeStreams[i].name == n) return &timecodeStreams[i];
    return nullptr;
}

const VtTimecodeStream* VaAnimData::timecodeStream(const VtStr& n) const
{
    return const_cast<VaAnimData*>(this)->timecodeStream(n);
}

// Leaves exactly one stream, the default master at index 0. setTimecodeStreams() relies on that
// position when it overwrites the master.
void VaAnimData::resetTimecodeStreams()
{
    timecodeStreams.clear();
    timecodeStreams.append(VtTimecodeStream::defaultMaster());
}

bool VaAnimData::hasDefaultTimecodeStreams() const
{
    return timecodeStreams.count() == 1 && timecodeStreams[0] == VtTimecodeStream::defaultMaster();
}

void VaAnimData::setTimecodeStreams(const VtDArray<VtTimecodeStream>& streams)
{
    if (VaTimecodeStreamsEqual(streams, timecodeStreams)) return;
    // An empty list asks for the default state, so nothing has changed if that is already in
    // place.
    if (streams.count() == 0 && hasDefaultTimecodeStreams()) return;
    setModified(true);
    resetTimecodeStreams();
    for (int i = 0; i < streams.count(); ++i) {
        // The master always ends up first: "a", "master", "b" is stored as master, a, b. Without a
        // master in the list the default one stays, and if there are several the last one wins.
        if (streams[i].name == "master")
            timecodeStreams[0] = streams[i];
        else
            timecodeStreams.append(streams[i]);
    }
}

// The value is stored even when flag is false, so readers must check userValueSet. Does not call
// setModified() itself.
bool VaAnimData::setMasterStreamValue(bool flag, float value)
{
    VtTimecodeStream* master = timecodeStream("master");
    if (!master) return false;
    master->userValue = value;
    master->userValueSet = flag;
    return true;
}

// ---------------------------------------------------------------------------
// Sub-animations and comparison

VaAnimData* VaAnimData::addSubAnimation()
{
    VaAnimData* sub = new VaAnimData;
    subAnimationList.append(sub);
    return sub;
}

// Counts this animation too, so the result is at least 1: two sub-animations, one of which has one
// of its own, give 4.
int VaAnimData::animationCount() const
{
    int n = 1;
    VtListReadIterator<VaAnimData*> it(subAnimationList);
    while (!it.atEnd()) n += (*it.next())->animationCount();
    return n;
}

// The switches apply to this level only. Sub-animations are compared pairwise in list order with
// every switch on, so a differing file name or modified flag below makes the trees unequal even if
// the caller asked to ignore it here.
bool VaAnimData::equals(const VaAnimData& o, bool subs, bool names, bool compareEntries, bool exact,
                        bool compareModified) const
{
    if (this == &o) return true;
    if (names && fileName != o.fileName) return false;
    if (parentBody != o.parentBody || source != o.source) return false;
    if (compareModified && modified != o.modified) return false;
    if (subs) {
        // The counts must match first, because the loop below tests only the first iterator for
        // its end.
        if (subAnimationList.count() != o.subAnimationList.count()) return false;
        VtListReadIterator<VaAnimData*> a(subAnimationList);
        VtListReadIterator<VaAnimData*> b(o.subAnimationList);
        while (!a.atEnd())
            if (!(*a.next())->equals(**b.next(), true, true, true, true, true)) return false;
    }
    // The audio file's time always counts.
    for (VtFileStamp VaAnimData::*s : kStamps)
        if (!stampsEqual(this->*s, o.*s, exact || s == &VaAnimData::audioStamp)) return false;
    if (!unsetValuesEqual(frameRateUnset, o.frameRateUnset, frameRate == o.frameRate)) return false;
    if (!unsetValuesEqual(skinUnitsUnset, o.skinUnitsUnset, skinUnits == o.skinUnits)) return false;
    if (linearUnits != o.linearUnits || notes != o.notes) return false;
    if (!unsetValuesEqual(audioOffsetUnset, o.audioOffsetUnset, audioOffset == o.audioOffset)) return false;
    if (audioEnabled != o.audioEnabled || audioTimecodeRate != o.audioTimecodeRate) return false;
    if (!VaTimecodeStreamsEqual(timecodeStreams, o.timecodeStreams)) return false;
    if (enabledSkinsSet != o.enabledSkinsSet || enabledSkins.count() != o.enabledSkins.count()) return false;
    for (int i = 0; i < enabledSkins.count(); ++i)
        if (enabledSkins[i] != o.enabledSkins[i]) return false;
    if (compareEntries) {
        // Entries are compared position by position, so the same keywords in another order are
        // unequal. Checking the sizes first keeps the index within both lists.
        if (entries.children.size() != o.entries.children.size()) return false;
        for (size_t i = 0; i < entries.children.size(); ++i)
            if (entries.children[i] != o.entries.children[i]) return false;
    }
    return true;
}
