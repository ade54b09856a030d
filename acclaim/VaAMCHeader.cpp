// The AMC header record: life cycle, the ASF documents it names, units,
// documentation and frame range, renaming and comparison.
#include "acclaim/VaAMC.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtStrUtil.h"

#include <cstring>

// Manages the AMC header record from construction through copying to comparison. The strings,
// offsets and units are plain members, the ASF documents and effective units are held through
// owning pointers, and the constants are raw pointers that the record deletes itself, which is why
// copying and clearing are written out by hand. Loading uses the path, reference text, base
// directory and version already in the record, so these have to be set before loadAsfDocuments is
// called. Comparison produces a list of difference codes, and both equality tests are built on
// that list.
VaAMCHeader::VaAMCHeader() : typeTag(kVaAMCHeaderTypeTag), referenceWriteMode(0) { clear(); }

// The default constructor runs first, because the assignment deletes the old constants and needs
// valid, empty lists to start from.
VaAMCHeader::VaAMCHeader(const VaAMCHeader& other) : VaAMCHeader() { *this = other; }

// The constants are raw pointers, so clear() has to delete them; the owning pointers would release
// their objects anyway.
VaAMCHeader::~VaAMCHeader() { clear(); }

// Returns the record to the state that parse starts from, with version 1.1 and both frame limits
// unknown. referenceWriteMode is not touched and so keeps its setting across a parse.
void VaAMCHeader::clear()
{
    comments = VtStr();
    version = 1.1f;
    name = VtStr();
    documentation = VtStr();
    asfPath = VtStr();
    asfReferenceText = VtStr();
    samplesPerSecond = -1.0f;
    sampleOffset = 0;
    startUnknown = true;
    startFrame = 0;
    endFrame = 0;
    endUnknown = true;
    framesPerSecond = 0;
    // Type 0 means that the unit was not given; makeEffectiveUnits then looks elsewhere.
    massUnits = lengthUnits = angleUnits = VaAcclaimUnit(1.0f, true, 0);
    effectiveUnits.reset();
    dataFormat = 0;
    timecodeSpecs.clear();
    asf.reset();
    asfReference.reset();
    baseDirectory = VtStr();
    scales.clear();
    asfScales.clear();
    translateOffsets.clear();
    rotateOffsets.clear();
    VaAMCDeleteConstants(constants);
    VaAMCDeleteConstants(constantOverrides);
}

VaAMCHeader& VaAMCHeader::operator=(const VaAMCHeader& o)
{
    // Without this test a self-assignment would lose the constants, since VaAMCCloneConstants
    // empties its target before it reads the source.
    if (this == &o) return *this;
    comments = o.comments;
    version = o.version;
    name = o.name;
    documentation = o.documentation;
    asfPath = o.asfPath;
    asfReferenceText = o.asfReferenceText;
    samplesPerSecond = o.samplesPerSecond;
    sampleOffset = o.sampleOffset;
    startUnknown = o.startUnknown;
    startFrame = o.startFrame;
    endFrame = o.endFrame;
    endUnknown = o.endUnknown;
    framesPerSecond = o.framesPerSecond;
    massUnits = o.massUnits;
    lengthUnits = o.lengthUnits;
    angleUnits = o.angleUnits;
    dataFormat = o.dataFormat;
    scales = o.scales;
    asfScales = o.asfScales;
    translateOffsets = o.translateOffsets;
    rotateOffsets = o.rotateOffsets;
    timecodeSpecs = o.timecodeSpecs;
    // Documents are copied in full, so the two headers share nothing and either may be changed or
    // destroyed first.
    asf.reset(o.asf ? new VaASF(*o.asf) : nullptr);
    asfReference.reset(o.asfReference ? new VaASF(*o.asfReference) : nullptr);
    referenceWriteMode = o.referenceWriteMode;
    baseDirectory = o.baseDirectory;
    effectiveUnits.reset(o.effectiveUnits ? new VaAMCEffectiveUnits(*o.effectiveUnits) : nullptr);
    VaAMCCloneConstants(constants, o.constants);
    VaAMCCloneConstants(constantOverrides, o.constantOverrides);
    return *this;
}

void VaAMCHeader::setAsf(const VaASF& doc) { asf.reset(new VaASF(doc)); }
void VaAMCHeader::setAsfReference(const VaASF& doc) { asfReference.reset(new VaASF(doc)); }

// Replaces both documents by what asfPath and asfReferenceText name. A document is stored only
// after it was read without error, so a failure leaves its pointer null. If the file fails, the
// embedded reference is not tried.
void VaAMCHeader::loadAsfDocuments()
{
    asf.reset();
    asfReference.reset();
    // The older version has neither keyword, so its documents simply stay empty.
    if (version < 2.1f) return;
    if (!asfPath.isNull()) {
        std::unique_ptr<VaASF> doc(new VaASF);
        doc->read(asfPath.c_str());
        if (VtGlobalErrorPending()) {
            VtGlobalError("Unable to read the ASF file specified in the AMC.");
            return;
        }
        asf = std::move(doc);
    }
    if (asfReferenceText.isNull()) return;
    VtISStream in(asfReferenceText.c_str());
    std::unique_ptr<VaASF> doc(new VaASF);
    // The embedded text has no location of its own, so baseDirectory is handed over with it.
    doc->read(in, baseDirectory);
    if (VtGlobalErrorPending()) {
        VtGlobalError("Unable to read ASF reference specified in the AMC.");
        return;
    }
    asfReference = std::move(doc);
}

// Chooses each unit separately: the header's own if its type is set, else the one of doc if it has
// one, else inches, kilograms or degrees. doc may be null. With only a length given in the header
// and no document, the mass becomes kilograms and the angle degrees.
void VaAMCHeader::makeEffectiveUnits(const VaASF* doc)
{
    std::unique_ptr<VaAMCEffectiveUnits> u(new VaAMCEffectiveUnits);
    u->length = lengthUnits.type ? lengthUnits :
                doc && !doc->lengthUnset ? doc->lengthUnit : VaAcclaimUnit::inches();
    u->mass = massUnits.type ? massUnits : doc && !doc->massUnset ? doc->massUnit : VaAcclaimUnit::kilograms();
    u->angle = angleUnits.type ? angleUnits : doc && !doc->angleUnset ? doc->angleUnit : VaAcclaimUnit::degrees();
    effectiveUnits = std::move(u);
}

void VaAMCHeader::setRangeInfo(const VaAMCRangeInfo& info)
{
    documentation = info.documentation;
    // With both ends unknown the whole range is reset, including the frame rate.
    if (info.startUnknown && info.endUnknown) {
        startUnknown = endUnknown = true;
        startFrame = endFrame = framesPerSecond = 0;
        return;
    }
    startUnknown = info.startUnknown;
    // For a single unknown end the old frame number stays stored, but rangeInfo hides it behind
    // the flag and returns 0.
    if (!info.startUnknown) startFrame = info.startFrame;
    endUnknown = info.endUnknown;
    if (!info.endUnknown) endFrame = info.endFrame;
    framesPerSecond = info.framesPerSecond;
}

void VaAMCHeader::rangeInfo(VaAMCRangeInfo& info) const
{
    info.documentation = documentation;
    info.startUnknown = startUnknown;
    info.startFrame = startUnknown ? 0.0f : startFrame;
    info.endUnknown = endUnknown;
    info.endFrame = endUnknown ? 0.0f : endFrame;
    // Anything that is not above zero, a NaN included, is returned as 0.
    info.framesPerSecond = framesPerSecond > 0.0f ? framesPerSecond : 0.0f;
}

// Passes the names stored in timecode specifications, scales and offsets through the translator,
// in place.
void VaAMCHeader::rename(const VtNameTranslator& t)
{
    for (int i = 0; i < timecodeSpecs.count(); ++i)
        for (int k = 0; k < timecodeSpecs[i].words.count(); ++k)
            timecodeSpecs[i].words[k] = t.translate(timecodeSpecs[i].words[k]);
    // A null name marks an entry that belongs to no particular name, so there is nothing to
    // translate.
    for (int i = 0; i < scales.count(); ++i)
        if (!scales[i].name.isNull()) scales[i].name = t.translate(scales[i].name);
    for (int i = 0; i < translateOffsets.count(); ++i)
        if (!translateOffsets[i].name.isNull()) translateOffsets[i].name = t.translate(translateOffsets[i].name);
    for (int i = 0; i < rotateOffsets.count(); ++i)
        if (!rotateOffsets[i].name.isNull()) rotateOffsets[i].name = t.translate(rotateOffsets[i].name);
    for (int i = 0; i < asfScales.count(); ++i) {
        if (!asfScales[i].name.isNull()) asfScales[i].name = t.translate(asfScales[i].name);
        for (int g = 0; g < asfScales[i].groups.count(); ++g)
            asfScales[i].groups[g].name = t.translate(asfScales[i].groups[g].name);
    }
}

// The pointer leads into timecodeSpecs and is good only until that array changes. index may be
// null; it receives -1 when nothing is found.
VaAMCTimecodeSpec* VaAMCHeader::findTimecodeSpec(const VtStr& specName, int* index)
{
    for (int i = 0; i < timecodeSpecs.count(); ++i)
        if (timecodeSpecs[i].name == specName) {
            if (index) *index = i;
            return &timecodeSpecs[i];
        }
    if (index) *index = -1;
    return nullptr;
}

bool VaAMCHeader::removeTimecodeSpec(const VtStr& specName)
{
    int index;
    if (!findTimecodeSpec(specName, &index)) return false;
    timecodeSpecs.remove(index);
    return true;
}

// ------------------------------------------------------------ comparison

static bool textDiffers(const VtStr& a, const VtStr& b) { return a != b; }
// Written as a negated equality so that a NaN counts as different, even from itself.
static bool floatDiffers(float a, float b) { return !(a == b); }
static bool unitDiffers(const VaAcclaimUnit& a, const VaAcclaimUnit& b)
{
    return floatDiffers(a.factor, b.factor) || a.multiply != b.multiply || a.type != b.type;
}

// Compares position by position, so the same constants in another order count as a difference.
static bool constantsDiffer(const VaAMCConstantList& a, const VaAMCConstantList& b)
{
    if (a.count() != b.count()) return true;
    for (int i = 0; i < a.count(); ++i)
        if (a[i]->name != b[i]->name || a[i]->bone != b[i]->bone) return true;
    return false;
}

// Clears out and then adds one code for each aspect that differs, in a fixed order. Groups of
// fields share a code, such as the five that make up FrameRange.
void VaAMCHeader::differences(VtArray<Difference>& out, const VaAMCHeader& o) const
{
    out.clear();
    auto add = [&](bool differs, Difference code) {
        if (differs) out.append(code);
    };
    add(textDiffers(comments, o.comments), Comments);
    add(floatDiffers(version, o.version), Version);
    add(textDiffers(name, o.name), Name);
    add(textDiffers(documentation, o.documentation), Documentation);
    add(textDiffers(asfPath, o.asfPath), AsfPath);
    add(textDiffers(asfReferenceText, o.asfReferenceText), AsfReferenceText);
    add(floatDiffers(samplesPerSecond, o.samplesPerSecond), SamplesPerSecond);
    add(sampleOffset != o.sampleOffset, SampleOffset);
    add(startUnknown != o.startUnknown || floatDiffers(startFrame, o.startFrame) || floatDiffers(endFrame, o.endFrame) ||
            endUnknown != o.endUnknown || floatDiffers(framesPerSecond, o.framesPerSecond),
        FrameRange);
    add(unitDiffers(massUnits, o.massUnits) || unitDiffers(lengthUnits, o.lengthUnits) ||
            unitDiffers(angleUnits, o.angleUnits),
        Units);
    add(dataFormat != o.dataFormat, DataFormat);
    bool specs = timecodeSpecs.count() != o.timecodeSpecs.count();
    // A difference in count already sets specs, which keeps the loop from indexing past the
    // shorter list.
    for (int i = 0; !specs && i < timecodeSpecs.count(); ++i) specs = !(timecodeSpecs[i] == o.timecodeSpecs[i]);
    add(specs, TimecodeSpecs);
    // For both documents only their presence is compared, not their contents.
    add(bool(asf) != bool(o.asf), AsfDocument);
    add(bool(asfReference) != bool(o.asfReference), AsfReferenceDocument);
    add(textDiffers(baseDirectory, o.baseDirectory), BaseDirectory);
    add(!VaAMCASFScaleListsEqual(asfScales, o.asfScales), AsfScales);
    bool differ = false, zero = false;
    // The comparison runs once in each direction, with both calls sharing the two flags. That is
    // why the flags are reset before the next kind of entry.
    VaAMCCompareTranslateOffsets(differ, zero, translateOffsets, o.translateOffsets);
    VaAMCCompareTranslateOffsets(differ, zero, o.translateOffsets, translateOffsets);
    add(differ, TranslateOffsets);
    add(zero, TranslateOffsetsZero);
    differ = zero = false;
    VaAMCCompareRotateOffsets(differ, zero, rotateOffsets, o.rotateOffsets);
    VaAMCCompareRotateOffsets(differ, zero, o.rotateOffsets, rotateOffsets);
    add(differ, RotateOffsets);
    add(zero, RotateOffsetsZero);
    differ = zero = false;
    VaAMCCompareScales(differ, zero, scales, o.scales);
    VaAMCCompareScales(differ, zero, o.scales, scales);
    add(differ, Scales);
    add(zero, ScalesIdentity);
    add(constantsDiffer(constants, o.constants), Constants);
    add(constantsDiffer(constantOverrides, o.constantOverrides), ConstantOverrides);
}

bool VaAMCHeader::equals(const VaAMCHeader& other) const
{
    VtArray<Difference> d;
    differences(d, other);
    return d.count() == 0;
}

// Tolerates the three codes that come from the zero flags of the offset and scale comparisons; one
// code of another kind makes the headers unequal.
bool VaAMCHeader::isEquivalent(const VaAMCHeader& other) const
{
    VtArray<Difference> d;
    differences(d, other);
    for (int i = 0; i < d.count(); ++i)
        if (d[i] != TranslateOffsetsZero && d[i] != RotateOffsetsZero && d[i] != ScalesIdentity) return false;
    return true;
}

// Relies on the codes being consecutive from Comments to ConstantOverrides. Unlike differences, it
// appends without clearing out.
void VaAMCHeader::allDifferences(VtArray<Difference>& out)
{
    for (int i = Comments; i <= ConstantOverrides; ++i) out.append(Difference(i));
}

VtStr amcDirectoryOf(const VtStr& path)
{
    // Messages of the path functions go to this local stack and vanish with it, so a failure shows
    // in the returned string alone.
    VtMessageStack dropped;
    VtStr dir = VtPathDirName(path);
    // A bare file name has no directory part and is taken to lie in the current directory.
    if (dir.isNull()) return VtCurrentDirectory(&dropped);
    return VtAbsolutePath(dir, &dropped);
}
