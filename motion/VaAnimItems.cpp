// The keywords of an animation description's body: one reader per keyword
// (or family of keywords) found through one table, and the check that
// keeps ASF elements apart from native ones.
#include "motion/VaAnimData.h"
#include "motion/VaAnimFileDetail.h"

#include "toolkit/VtCompStream.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"

#include <memory>

namespace {

// Several calls here return no status and report failure only by leaving an error on top of
// vtMessages, so the readers ask this right after such a call and before they store anything.
bool topIsError()
{
    return vtMessages.topIsError();
}

VtStr expandedPath(const VtStr& value)
{
    return VtStrWithPathEnvVarsExpanded(value);
}

}  // namespace

// Returns true when the element must be refused, after posting the error, so callers simply
// return. The source field alone is not enough to decide: EMGMAP and EMGDATA pass as native
// elements without setting it, so the files already named are asked about too. Any family other
// than the native one is treated as ASF here, hence items without a family must not call this.
bool VaAnimData::checkElementMixing(int family)
{
    bool refused = family == vaNativeElementFamily ? (source == vaMotionSourceAsf || hasAsfFiles())
                                                   : (source == vaMotionSourceNative || hasNativeFiles());
    if (!refused) return false;
    if (vaNativeElementsEnabled)
        VtGlobalError("Invalid mixing of ASF, Orvel, HTR, or BVH elements.");
    else
        VtGlobalError("Invalid mixing of ASF, HTR, or BVH elements.");
    return true;
}

// Items of an outermost body start at depth 0; readItemAt takes the depth explicitly so that
// inlined sub animations can count their nesting.
void VaAnimData::readItem(const VtStr& keyword, const VtStr& value, bool isValue)
{
    readItemAt(keyword, value, isValue, 0);
}

namespace {

// How a path item sets its stamp.
enum StampRule {
    stripAndUpdate,       // MODEL, MOTION, AMC, SKIN
    updateIfExists,       // MAPPING, SCALING, EMGMAP, EMGDATA, ASF
    updateIfExistsPacked  // HTR, BVH: compressed variants count
};

// A path item that does not decide the motion source.
enum : int { sourceLeftAlone = -2 };

// Stores the path first, since normalizing and the existence test both work on the stamp itself.
// With stripAndUpdate the path loses its compression suffix and the stamp is updated
// unconditionally. With the other two rules a file that is not found keeps its path but its stamp
// is not updated.
void readStamp(VtFileStamp& stamp, const VtStr& value, StampRule rule)
{
    stamp.path = rule == stripAndUpdate ? VtStripCompressionSuffix(value) : value;
    VaNormalizeFileStamp(stamp);
    if (rule == stripAndUpdate)
        stamp.update(true);
    else if (rule == updateIfExists ? VtFileExists(stamp.path) : VtFileExists(stamp.path, true))
        stamp.update(rule == updateIfExistsPacked);
}

// The first item that decides the source wins; later ones leave it as it is. With HTR followed by
// BVH, for example, the source stays vaMotionSourceHtr although both stamps are filled.
void fixSource(VaMotionSource& source, VaMotionSource value)
{
    if (source == vaMotionSourceUndetermined) source = value;
}

}  // namespace

// The readers of the body's keywords, one per keyword (or family of
// keywords), found through one table. A keyword the table does not know is
// kept as a user entry.
struct VaAnimItemReader {
    // One keyword with its value as handed to a reader. The references are not copies, so an Item
    // must not outlive the call it was made for. isValue is false when the value is the text of an
    // inline block, which matters to AUDIO and ANIMATION.
    struct Item {
        const VtStr& keyword;
        const VtStr& value;
        bool isValue;
        int depth;
        const char* text() const { return value.isNull() ? "" : value.c_str(); }
        bool empty() const { return value.isNull() || value.length() == 0; }
    };
    // What a path item sets and how.
    struct Path {
        VtFileStamp VaAnimData::*stamp;
        StampRule rule;
        int family;            // VaElementFamily checked for mixing
        VaMotionSource fixes;  // or sourceLeftAlone
        bool readsEmpty;       // an empty value is read too (EMGMAP, EMGDATA)
        bool keptIfRefused;    // the path is stored even when the mixing check refuses it (SCALING)
    };
    struct Rule;
    // A reader also receives the table row that led to it. That lets path and amcSwitch serve many
    // keywords, with everything that differs between them held in the row.
    typedef void (*Read)(VaAnimData& a, const Item& item, const Rule& rule);
    struct Rule {
        const char* keyword;
        bool native;  // recognised only while native elements are on
        Read read;
        Path path;                   // path items
        bool VaAnimData::*flag;      // the REPLACE_..._WITH_AMC_VALUE(S) switches
    };

    static const Rule* find(const VtStr& keyword);

    static void path(VaAnimData& a, const Item& item, const Rule& rule)
    {
        const Path& p = rule.path;
        // An empty value leaves the stamp from an earlier item untouched, unless the row asks for
        // empty values to be read.
        if (item.empty() && !p.readsEmpty) return;
        VtFileStamp& stamp = a.*p.stamp;
        // This has to come before the mixing check, which may return. Only the raw path is stored
        // then; the stamp is neither normalized nor updated.
        if (p.keptIfRefused) stamp.path = item.value;
        // Rows without a family (HTR, BVH, SKIN) skip the check, because checkElementMixing would
        // judge them as ASF elements and refuse them in a native animation.
        if (p.family != vaNoElementFamily && a.checkElementMixing(p.family)) return;
        readStamp(stamp, item.value, p.rule);
        if (p.fixes != sourceLeftAlone) fixSource(a.source, p.fixes);
    }

    static void frameRate(VaAnimData& a, const Item& item, const Rule&)
    {
        float f = 0.0f;
        // Parsed into a local, so a bad or missing number reports an error and keeps the previous
        // rate and its unset mark.
        if (!item.value.isNull() && item.value.toFloat(&f)) {
            a.frameRate = f;
            a.frameRateUnset = false;
        } else {
            VtGlobalErrorF("Invalid value \"%s\" for FRAME_RATE.", item.text());
        }
    }

    static void notes(VaAnimData& a, const Item& item, const Rule&)
    {
        // An empty NOTES is not skipped as an empty path would be: it is checked for mixing and
        // marks the animation as native just the same.
        if (a.checkElementMixing(vaNativeElementFamily)) return;
        a.notes = item.value;
        a.source = vaMotionSourceNative;
    }

    static void parentBody(VaAnimData& a, const Item& item, const Rule&)
    {
        a.parentBody = item.value.isNull() ? VtStr("") : item.value;
    }

    static void audio(VaAnimData& a, const Item& item, const Rule&)
    {
        // Without a plain value the item is a block with its own contents, which has its own
        // reader.
        if (!item.isValue) return a.readAudioBlock(item.value);
        VtStr p = expandedPath(item.value);
        // Compared after expansion, so naming the same file again does not mark the audio as
        // modified or reset its time.
        if (p == a.audioStamp.path) return;
        a.audioStamp.path = p;
        a.audioStamp.modificationTime = 0;
        a.audioModified = true;
    }

    // A sub-animation by reference (read later by loadSubAnimations) or
    // inline; the list takes it once it was read without an error.
    static void animation(VaAnimData& a, const Item& item, const Rule&)
    {
        // Held by the unique_ptr until the list takes it, so every path that ends in an error
        // frees it.
        std::unique_ptr<VaAnimData> sub(new VaAnimData);
        if (item.isValue) {
            // Only the name is recorded; the referenced file is not opened at this point.
            sub->fileName = expandedPath(item.value);
        } else if (item.depth >= kVaAnimMaxInlineDepth) {
            VtGlobalErrorF("Inlined sub animations are nested deeper than %d levels.", kVaAnimMaxInlineDepth);
        } else {
            VtISStream in(item.value.c_str());
            sub->readBodyAt(in, item.depth + 1);
        }
        // Catches both the depth error above and errors left by reading the inline body, so a
        // partly read sub animation does not enter the list.
        if (!topIsError()) {
            a.subAnimationList.append(sub.release());
            return;
        }
        if (!item.isValue) VtGlobalError("Unable to read inlined sub animation.");
    }

    static void skinUnits(VaAnimData& a, const Item& item, const Rule&)
    {
        // The parser reports a bad word through vtMessages, so the result may be stored only after
        // the check. Clearing skinUnitsUnset records that the units were given explicitly, which
        // the BVH check in readItemAt depends on.
        VaSkinUnits u = VaParseUnitsKeyword(item.value, "SKIN_UNITS");
        if (topIsError()) return;
        a.skinUnits = u;
        a.skinUnitsUnset = false;
    }

    static void linearUnits(VaAnimData& a, const Item& item, const Rule&)
    {
        VaSkinUnits u = VaParseUnitsKeyword(item.value, "LINEAR_UNITS");
        if (topIsError()) return;
        // The parser accepts this word because SKIN_UNITS shares it, so it has to be turned down
        // separately here.
        if (u == vaSkeletonUnits)
            VtGlobalError("Invalid value for LINEAR_UNITS.");
        else
            a.linearUnits = u;
    }

    static void enabledSkins(VaAnimData& a, const Item& item, const Rule&)
    {
        // Each ENABLED_SKINS item replaces the earlier list rather than adding to it. Words that
        // are not whole numbers of 0 or more are skipped without an error: "0 2 x -1 5" gives 0,
        // 2, 5.
        a.enabledSkins.clear();
        VtDArray<VtStr> words = VaAnimWordsOf(item.value);
        for (int i = 0; i < words.count(); ++i) {
            int n = 0;
            if (words[i].toInt(&n) && n >= 0) a.enabledSkins.append(n);
        }
        // Set even if no number was found, so that an empty list can be told apart from a keyword
        // that was not given.
        a.enabledSkinsSet = true;
    }

    // The row's member pointer says which switch to set, so a row using this reader must fill in
    // flag. A value that does not parse leaves the switch as it was.
    static void amcSwitch(VaAnimData& a, const Item& item, const Rule& rule)
    {
        VtStr text = item.value.isNull() ? VtStr("") : item.value;
        bool b = false;
        if (VtParseBool(text, &b, &vtMessages))
            a.*rule.flag = b;
        else
            VtGlobalErrorF("Invalid value for %s.", item.keyword.c_str());
    }

    static void timecodeStream(VaAnimData& a, const Item& item, const Rule&) { a.readTimecodeStream(item.value); }

    static void additionalSkins(VaAnimData& a, const Item& item, const Rule&)
    {
        a.readAdditionalSkins(item.keyword, item.value);
    }
};

const VaAnimItemReader::Rule* VaAnimItemReader::find(const VtStr& keyword)
{
    typedef VaAnimData A;
    constexpr int native = vaNativeElementFamily, asf = vaAsfElementFamily, none = vaNoElementFamily;
    constexpr VaMotionSource kept = sourceLeftAlone;
    // A path row lists, in order: stamp, stamp rule, family to check, source to fix, whether empty
    // values are read, and whether a refused path is kept. EMGMAP and EMGDATA are checked as
    // native but leave the source alone, while HTR and BVH fix the source without a check.
    static const Rule rules[] = {
        {"MODEL", true, path, {&A::modelStamp, stripAndUpdate, native, vaMotionSourceNative, false, false}, nullptr},
        {"MAPPING", true, path, {&A::mappingStamp, updateIfExists, native, vaMotionSourceNative, false, false},
         nullptr},
        {"MOTION", true, path, {&A::motionStamp, stripAndUpdate, native, vaMotionSourceNative, false, false},
         nullptr},
        {"SCALING", true, path, {&A::scalingStamp, updateIfExists, native, vaMotionSourceNative, false, true},
         nullptr},
        {"EMGMAP", true, path, {&A::emgMapStamp, updateIfExists, native, kept, true, false}, nullptr},
        {"EMGDATA", true, path, {&A::emgDataStamp, updateIfExists, native, kept, true, false}, nullptr},
        {"ASF", false, path, {&A::asfStamp, updateIfExists, asf, vaMotionSourceAsf, false, false}, nullptr},
        {"AMC", false, path, {&A::amcStamp, stripAndUpdate, asf, vaMotionSourceAsf, false, false}, nullptr},
        {"HTR", false, path, {&A::htrStamp, updateIfExistsPacked, none, vaMotionSourceHtr, false, false}, nullptr},
        {"BVH", false, path, {&A::bvhStamp, updateIfExistsPacked, none, vaMotionSourceBvh, false, false}, nullptr},
        {"SKIN", false, path, {&A::skinStamp, stripAndUpdate, none, kept, false, false}, nullptr},
        {"FRAME_RATE", true, frameRate, {}, nullptr},
        {"NOTES", true, notes, {}, nullptr},
        {"PARENT_BODY", false, parentBody, {}, nullptr},
        {"AUDIO", false, audio, {}, nullptr},
        {"ANIMATION", false, animation, {}, nullptr},
        {"SKIN_UNITS", false, skinUnits, {}, nullptr},
        {"LINEAR_UNITS", false, linearUnits, {}, nullptr},
        {"ENABLED_SKINS", false, enabledSkins, {}, nullptr},
        {"REPLACE_TRANSFORMS_WITH_AMC_VALUES", false, amcSwitch, {}, &A::replaceTransformsWithAmcValues},
        {"REPLACE_FRAME_OFFSET_WITH_AMC_VALUE", false, amcSwitch, {}, &A::replaceFrameOffsetWithAmcValue},
        {"TIMECODE_STREAM", false, timecodeStream, {}, nullptr},
        {"ADDITIONAL_SKINS", false, additionalSkins, {}, nullptr},
    };
    // A native keyword met while native elements are off counts as unknown, so readItemAt keeps it
    // as a user entry instead of reporting an error.
    for (const Rule& r : rules)
        if (keyword == r.keyword) return r.native && !vaNativeElementsEnabled ? nullptr : &r;
    return nullptr;
}

void VaAnimData::readItemAt(const VtStr& kw, const VtStr& value, bool isValue, int depth)
{
    const VaAnimItemReader::Rule* rule = VaAnimItemReader::find(kw);
    if (rule)
        rule->read(*this, {kw, value, isValue, depth}, *rule);
    else
        readUserEntry(kw, value, isValue);
    // Tested after every item, as the two keywords may come in either order: whichever of BVH and
    // SKIN_UNITS is read second triggers the error. Skipped if an error is already on top, so that
    // one stays the message seen.
    if (!topIsError() && source == vaMotionSourceBvh && !skinUnitsUnset && skinUnits == vaSkeletonUnits)
        VtGlobalError("BVH animations can not have SKIN_UNITS set to SkeletonUnits.");
}
