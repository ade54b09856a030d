// Writing keyword model files: two blanks of indentation per nesting level,
// numbers in the stream's default format.
#include "model/VaModelData.h"

#include "model/VaNonFinite.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"
#include "toolkit/VtStreamText.h"

#include <functional>
#include <locale>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers the stream, so that a line can go on in the same expression: ind(os, 2) << "UNIT: "
// starts with four blanks.
std::ostream& ind(std::ostream& os, int level)
{
    for (int i = 0; i < level; ++i) os << "  ";
    return os;
}

// The sections of many numbers go through a buffer: the same text. A
// stream of its own format gets each level's blanks by insertion.
VtStreamText& ind(VtStreamText& t, int level)
{
    static const char blanks[] = "        ";  // the deepest level, 4
    // A level past 4 needs more blanks than the array holds, so it takes the loop.
    if (t.isDirect() || level > 4) {
        for (int i = 0; i < level; ++i) t << "  ";
        return t;
    }
    // Level 3 takes 6 of the 8 blanks. The test keeps a level of zero or less from being turned
    // into a length.
    return level > 0 ? t.write(blanks, std::size_t(2 * level)) : t;
}

// A zero angle is written "0", never "-0".
float noNegativeZero(float v)
{
    // -0.0f compares equal to 0, so both zeros come out as the positive one; other values, NaN
    // included, pass unchanged.
    return v == 0 ? 0.0f : v;
}

VtStr collapsedPath(const VtStr& path)
{
    // A null path is handed back as it is and does not reach the collapsing call.
    if (path.isNull()) return path;
    return VtStrWithEnvVarCollapsed(path, VtDataDirVarName());
}

// Shared by the direct writing and by the sections made ahead, so that a failed stream gets the
// same message either way.
const char* const materialGroupError = "Unable to write MATERIAL_GROUP section.";
const char* const effectsError = "Unable to write EFFECTS section.";

// A stream stays failed until it is cleared, so one check after a section catches a failure
// anywhere in it.
bool streamCheck(std::ostream& os)
{
    if (os.fail()) {
        VtGlobalError("Unable to write file.");
        return false;
    }
    return true;
}

// Axis codes count from 1; a code outside 1 to 3 is written as "?".
const char* axisName(int a)
{
    return a == 1 ? "X" : a == 2 ? "Y" : a == 3 ? "Z" : "?";
}

// Writes three components. A material's alpha has a line of its own.
void writeColour(std::ostream& os, const char* key, const float* c)
{
    ind(os, 1) << key << ": " << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
}

}  // namespace

void VaModelData::writeUnits(std::ostream& os) const
{
    os << "UNITS {\n";
    // The scale is followed by a blank and the unit name; with a null name the line ends after
    // that blank.
    ind(os, 1) << "LENGTH: " << lengthScale << ' ' << (lengthUnits.isNull() ? "" : lengthUnits.c_str()) << '\n';
    ind(os, 1) << "ANGLE: " << angleScale << ' ' << (angleUnits.isNull() ? "" : angleUnits.c_str()) << '\n';
    os << "}\n";
}

// level is the nesting of the block itself, and its contents go one deeper; VaMDBody::write passes
// 1.
void VaMDCoordinateSystem::write(std::ostream& os, int level) const
{
    ind(os, level) << "COORDINATE_SYSTEM {\n";
    ind(os, level + 1) << "TRANSLATION: " << translation.x << ' ' << translation.y << ' ' << translation.z << '\n';
    ind(os, level + 1) << "ROTATION: " << noNegativeZero(rotation.x) << ' ' << noNegativeZero(rotation.y) << ' '
                       << noNegativeZero(rotation.z);
    // The axis order follows the angles on the same line: the order 3, 1, 2 with angles 0 0 90
    // gives "ROTATION: 0 0 90 Z X Y". An empty order adds nothing.
    for (int i = 0; i < rotationOrder.count(); ++i) os << ' ' << axisName(rotationOrder[i]);
    os << '\n';
    ind(os, level) << "}\n";
    if (os.fail()) VtGlobalError("Error writing file.");
}

void VaMDBody::write(std::ostream& os) const
{
    os << "BODY {\n";
    ind(os, 1) << "NAME: " << name.c_str() << '\n';
    // Written only for a body that has an id, so the value of the id field does not matter while
    // noId is set.
    if (!noId) ind(os, 1) << "ID: " << id << '\n';
    coordinateSystem.write(os, 1);
    // VaMDCoordinateSystem::write returns nothing and reports through vtMessages, hence the look
    // at its top. The body is left without its closing brace; writeCheckedSections then stops as
    // well.
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to write COORDINATE_SYSTEM section.");
        return;
    }
    ind(os, 1) << "PARENT_NAME: " << parentName.c_str() << '\n';
    os << "}\n";
}

void VaMDTexture::write(std::ostream& os) const
{
    ind(os, 1) << "TEXTURE {\n";
    ind(os, 2) << "NAME: " << collapsedPath(name).c_str() << '\n';
    if (!alphaOverrideImage.isNull())
        ind(os, 2) << "ALPHA_OVERRIDE_IMAGE: " << collapsedPath(alphaOverrideImage).c_str() << '\n';
    // Unit 0 gets no line, and neither does a type other than 1 or 2.
    if (unit > 0) ind(os, 2) << "UNIT: " << unit << '\n';
    if (type == 1) ind(os, 2) << "TYPE: 2D_ENV\n";
    if (type == 2) ind(os, 2) << "TYPE: CUBE_ENV\n";
    ind(os, 1) << "}\n";
}

void VaMDMaterial::write(std::ostream& os) const
{
    os << "MATERIAL {\n";
    ind(os, 1) << "NAME: " << name.c_str() << '\n';
    // An attribute marked as not given gets no line, whatever its field holds. checkFiniteNumbers
    // leaves out the same ones.
    if (!noEmission) writeColour(os, "EMISSION", emission);
    if (!noAmbient) writeColour(os, "AMBIENT", ambient);
    if (!noDiffuse) writeColour(os, "DIFFUSE", diffuse);
    if (!noSpecular) writeColour(os, "SPECULAR", specular);
    if (!noShininess) ind(os, 1) << "SHININESS: " << shininess << '\n';
    if (!noAlpha) ind(os, 1) << "ALPHA: " << alpha << '\n';
    for (int i = 0; i < textures.count(); ++i) textures[i].write(os);
    os << "}\n";
}

void VaMDSliderGroupWrite(const VaMDSliderGroup& group, std::ostream& os)
{
    os << "SLIDER_GROUP {\n";
    if (!group.name.isNull()) ind(os, 1) << "NAME: " << group.name.c_str() << '\n';
    // The SLIDERS block is written even when it is empty, one name per line in the group's own
    // order.
    ind(os, 1) << "SLIDERS {\n";
    for (int i = 0; i < group.sliders.count(); ++i) ind(os, 2) << group.sliders[i].c_str() << '\n';
    ind(os, 1) << "}\n";
    os << "}\n";
}

// Writes one BLEND block, or warns, writes nothing and answers false if the slider can no longer
// be named.
bool VaMDBlendVEffects::write(std::ostream& os, const VtDArray<VaMDSliderGroup*>& groups) const
{
    const VaMDSliderGroup* group = VaMDFindSliderGroup(groups, sliderGroupName);
    // The effect holds the slider's index, while the file needs the name. This is settled before
    // any output, so that a missing slider cannot leave half a block behind.
    VtStr slider = group ? VaMDSliderGroupSliderAt(*group, sliderIndex) : VtStr();
    if (slider.isNull()) {
        VtGlobalWarningF("A BLEND effect of the slider group '%s' was left out: the group or its slider "
                                "is missing.",
                                sliderGroupName.isNull() ? "" : sliderGroupName.c_str());
        return false;
    }
    VtStreamText t(os);
    ind(t, 2) << "BLEND {\n";
    ind(t, 3) << "SLIDER_GROUP: " << sliderGroupName.c_str() << '\n';
    ind(t, 3) << "SLIDER_NAME: " << slider.c_str() << '\n';
    ind(t, 3) << "VECTORS {\n";
    // The callback writes items first to last - 1 into the text it is handed, not into t. Long
    // lists may be split over threads, so it must do no more than read the shared data.
    VtWriteItems(t, std::size_t(vectors.count()), [this](std::size_t first, std::size_t last, VtStreamText& to) {
        for (std::size_t i = first; i < last; ++i) {
            const Vector& v = vectors[int(i)];
            // The vertex index comes last, as parseVectors expects it.
            ind(to, 4) << v.x << ' ' << v.y << ' ' << v.z << ' ' << v.vertexIndex << '\n';
        }
    });
    ind(t, 3) << "}\n";
    ind(t, 2) << "}\n";
    return true;
}

void VaMDFlexVEffects::write(std::ostream& os) const
{
    VtStreamText t(os);
    ind(t, 2) << "FLEX {\n";
    if (!bodyName.isNull()) ind(t, 3) << "BODY: " << bodyName.c_str() << '\n';
    ind(t, 3) << "WEIGHTS {\n";
    // Here the weight comes before the index, the order in which VaMDFlexVEffects::read takes the
    // pairs.
    VtWriteItems(t, std::size_t(weights.count()), [this](std::size_t first, std::size_t last, VtStreamText& to) {
        for (std::size_t i = first; i < last; ++i)
            ind(to, 4) << weights[int(i)].weight << ' ' << weights[int(i)].vertexIndex << '\n';
    });
    ind(t, 3) << "}\n";
    ind(t, 2) << "}\n";
}

// Blend effects go before flex effects, whatever their order in the file that was read; within
// each kind the order is kept.
void VaMDVertexEffects::write(std::ostream& os, const VtDArray<VaMDSliderGroup*>& groups) const
{
    ind(os, 1) << "EFFECTS {\n";
    for (int i = 0; i < blendEffects.count(); ++i)
        if (blendEffects[i]) blendEffects[i]->write(os, groups);
    for (int i = 0; i < flexEffects.count(); ++i)
        if (flexEffects[i]) flexEffects[i]->write(os);
    ind(os, 1) << "}\n";
    if (os.fail()) VtGlobalError(effectsError);
}

namespace {

// Writes the opening line, name and coordinates and leaves the section open. VaMDVertices::write
// and makeSection add the effects and the closing brace.
void writeVerticesHead(std::ostream& os, const VaMDVertices& v)
{
    const VtStr& name = v.name;
    const VtDArray<VtPoint>& coordinates = v.coordinates;
    {
        // The text held in t must be in os before the caller inserts into os itself, so t may not
        // outlive this function.
        VtStreamText t(os);
        t << "VERTICES {\n";
        if (!name.isNull()) ind(t, 1) << "NAME: " << name.c_str() << '\n';
        // An empty set gets no COORDINATES block at all.
        if (coordinates.count() > 0) {
            ind(t, 1) << "COORDINATES {\n";
            VtWriteItems(t, std::size_t(coordinates.count()),
                         [&coordinates](std::size_t first, std::size_t last, VtStreamText& to) {
                             for (std::size_t i = first; i < last; ++i) {
                                 const VtPoint& c = coordinates[int(i)];
                                 ind(to, 2) << c.x << ' ' << c.y << ' ' << c.z << '\n';
                             }
                         });
            ind(t, 1) << "}\n";
        }
    }
}

}  // namespace

void VaMDVertices::write(std::ostream& os, const VtDArray<VaMDSliderGroup*>& groups) const
{
    writeVerticesHead(os, *this);
    if (!effects.isEmpty()) effects.write(os, groups);
    os << "}\n";
}

namespace {

// Writes one run per line, or nothing for an empty list.
void writeRuns(VtStreamText& t, const char* key, const VaMDIndexList& list)
{
    if (list.isEmpty()) return;
    ind(t, 2) << key << " {\n";
    // The items shared out are whole runs, so a line is never split between two pieces.
    VtWriteItems(t, std::size_t(list.numRuns()), [&list](std::size_t first, std::size_t last, VtStreamText& to) {
        for (std::size_t k = first; k < last; ++k) {
            ind(to, 3);
            const int* run = list.run(int(k));
            const int n = list.runLength(int(k));
            for (int i = 0; i < n; ++i) {
                // The separator goes before each index but the first, so the run 4 5 6 is written
                // "4 5 6" without a trailing blank.
                if (i) to << ' ';
                to << run[i];
            }
            to << '\n';
        }
    });
    ind(t, 2) << "}\n";
}

// As above for vertex and texture pairs: "4/1 5/2 6/3". readTexturedRuns accepts the slash as the
// delimiter.
void writeRuns(VtStreamText& t, const char* key, const VaMDTIndexList& list)
{
    if (list.isEmpty()) return;
    ind(t, 2) << key << " {\n";
    VtWriteItems(t, std::size_t(list.numRuns()), [&list](std::size_t first, std::size_t last, VtStreamText& to) {
        for (std::size_t k = first; k < last; ++k) {
            ind(to, 3);
            const VaMDTVertexIndex* run = list.run(int(k));
            const int n = list.runLength(int(k));
            for (int i = 0; i < n; ++i) {
                if (i) to << ' ';
                to << run[i].vertexIndex << '/' << run[i].textureIndex;
            }
            to << '\n';
        }
    });
    ind(t, 2) << "}\n";
}

}  // namespace

namespace {

// The text of a material group; the caller checks the stream.
void writeMaterialGroupText(std::ostream& os, const VaMDMaterialGroup& g, bool withBones)
{
    const VtStr& materialName = g.materialName;
    const VtDArray<VaMDBone>& bones = g.bones;
    VtStreamText t(os);
    ind(t, 1) << "MATERIAL_GROUP {\n";
    ind(t, 2) << "MATERIAL: " << (materialName.isNull() ? "" : materialName.c_str()) << '\n';
    // withBones is false when the bodies are external; the bones are then left out and the rest of
    // the group is written.
    if (withBones && bones.count() > 0) {
        ind(t, 2) << "BONES {\n";
        for (int i = 0; i < bones.count(); ++i) {
            const VaMDBone& b = bones[i];
            ind(t, 3) << b.first.x << ' ' << b.first.y << ' ' << b.first.z << ' ' << b.second.x << ' ' << b.second.y
                      << ' ' << b.second.z << '\n';
        }
        ind(t, 2) << "}\n";
    }
    writeRuns(t, "POLYGONS", g.polygons);
    writeRuns(t, "TEXTURED_POLYGONS", g.texturedPolygons);
    writeRuns(t, "TRIANGLE_STRIPS", g.triangleStrips);
    writeRuns(t, "TEXTURED_TRIANGLE_STRIPS", g.texturedTriangleStrips);
    writeRuns(t, "LINES", g.lines);
    ind(t, 1) << "}\n";
}

}  // namespace

void VaMDMaterialGroup::write(std::ostream& os, bool withBones) const
{
    writeMaterialGroupText(os, *this, withBones);
    // The check stands here and not in writeMaterialGroupText, because that function also runs on
    // threads, where the message is put off until the text is written.
    if (os.fail()) VtGlobalError(materialGroupError);
}

namespace {

// Leaves the GEOMETRY section open for its material groups. BODY is written even without a name,
// VERTICES only with one.
void writeGeometryHead(std::ostream& os, const VaMDGeometry& g)
{
    const VtStr &bodyName = g.bodyName, &verticesName = g.verticesName;
    const VtDArray<VaTextureCoords>& textureCoordinates = g.textureCoordinates;
    {
        VtStreamText t(os);
        t << "GEOMETRY {\n";
        ind(t, 1) << "BODY: " << (bodyName.isNull() ? "" : bodyName.c_str()) << '\n';
        if (!verticesName.isNull()) ind(t, 1) << "VERTICES: " << verticesName.c_str() << '\n';
        if (textureCoordinates.count() > 0) {
            ind(t, 1) << "TEXTURE_COORDINATES {\n";
            VtWriteItems(t, std::size_t(textureCoordinates.count()),
                         [&textureCoordinates](std::size_t first, std::size_t last, VtStreamText& to) {
                             for (std::size_t i = first; i < last; ++i)
                                 ind(to, 2)
                                     << textureCoordinates[int(i)].s << ' ' << textureCoordinates[int(i)].t << '\n';
                         });
            ind(t, 1) << "}\n";
        }
    }
}

}  // namespace

void VaMDGeometry::write(std::ostream& os, bool withBones) const
{
    writeGeometryHead(os, *this);
    for (int i = 0; i < materialGroups.count(); ++i) {
        const VaMDMaterialGroup* g = materialGroups[i];
        // Without bones, a group that has nothing else is dropped whole, so no empty
        // MATERIAL_GROUP appears. makeSection applies the same test, and the two have to agree.
        if (!g || (!withBones && !g->hasNonBoneElements())) continue;
        g->write(os, withBones);
    }
    os << "}\n";
}

// The form nested one level deep. writeCheckedSections writes the file's own includes itself, at
// the outermost level.
void VaMDInclude::write(std::ostream& os) const
{
    ind(os, 1) << "INCLUDE {\n";
    ind(os, 2) << "FILE_NAME: " << collapsedPath(fileName).c_str() << '\n';
    if (bodyIdOffset != 0) ind(os, 2) << "BODY_ID_OFFSET: " << bodyIdOffset << '\n';
    if (!bodyNameSuffix.isNull() && bodyNameSuffix.length() > 0)
        ind(os, 2) << "BODY_NAME_SUFFIX: " << bodyNameSuffix.c_str() << '\n';
    ind(os, 1) << "}\n";
}

// ---------------------------------------------------------------- numbers

namespace {

// The names go through "%s" formats, which need a character pointer, so a null string is turned
// into an empty one.
const char* text(const VtStr& s)
{
    return s.isNull() ? "" : s.c_str();
}

// Refuses the first value of n that is not finite: its error names the item
// (formatted from itemFormat and the names), then the section's write error.
template <class... Names>
bool finite(VtMessageStack& s, const float* values, int n, const char* section, const char* itemFormat, Names... names)
{
    // A negative answer means that all n values are finite; otherwise it is the position of the
    // first one that is not.
    int bad = VaFirstNonFinite(values, n);
    if (bad < 0) return true;
    VaPushNonFiniteValue(&s, values[bad], VtStr().format(itemFormat, names...));
    s.pushErrorF("Unable to write %s section.", section);
    return false;
}

}  // namespace

// Goes through the numbers of the sections to be written before any output, so a model refused
// here leaves the stream untouched. Its conditions for what is left out must follow those of
// writeCheckedSections. A null stack stands for vtMessages.
bool VaModelData::checkFiniteNumbers(VtMessageStack* stack) const
{
    VtMessageStack& s = stack ? *stack : vtMessages;
    if (!finite(s, &lengthScale, 1, "UNITS", "%s of UNITS", "LENGTH") ||
        !finite(s, &angleScale, 1, "UNITS", "%s of UNITS", "ANGLE"))
        return false;
    // External bodies are not written, so their numbers are not checked; the same holds for
    // external materials below.
    for (int i = 0; i < bodies.count() && !bodiesExternal; ++i) {
        const VaMDBody& b = *bodies[i];
        const VaMDCoordinateSystem& cs = b.coordinateSystem;
        if (!finite(s, cs.translation.xPtr(), 3, "BODY", "TRANSLATION of body \"%s\"", text(b.name)) ||
            !finite(s, cs.rotation.xPtr(), 3, "BODY", "ROTATION of body \"%s\"", text(b.name)))
            return false;
    }
    for (int i = 0; i < materials.count() && !materialsExternal; ++i) {
        const VaMDMaterial& m = *materials[i];
        // One row per attribute, with the flag that decides whether it is written. A value that is
        // not given may be anything and is passed over.
        const struct {
            bool given;
            const float* values;
            int n;
            const char* key;
        } attributes[] = {{!m.noEmission, m.emission, 3, "EMISSION"},     {!m.noAmbient, m.ambient, 3, "AMBIENT"},
                          {!m.noDiffuse, m.diffuse, 3, "DIFFUSE"},        {!m.noSpecular, m.specular, 3, "SPECULAR"},
                          {!m.noShininess, &m.shininess, 1, "SHININESS"}, {!m.noAlpha, &m.alpha, 1, "ALPHA"}};
        for (const auto& a : attributes)
            if (a.given && !finite(s, a.values, a.n, "MATERIAL", "%s of material \"%s\"", a.key, text(m.name)))
                return false;
    }
    for (int i = 0; i < vertexSets.count(); ++i) {
        const VaMDVertices& v = *vertexSets[i];
        // Messages count entries from 1, so k = 0 is reported as entry 1.
        for (int k = 0; k < v.coordinates.count(); ++k)
            if (!finite(s, v.coordinates[k].xPtr(), 3, "VERTICES", "COORDINATES entry %d of vertices \"%s\"", k + 1,
                        text(v.name)))
                return false;
        for (const VaMDBlendVEffects* e : v.effects.blendEffects) {
            for (int k = 0; e && k < e->vectors.count(); ++k) {
                const VaMDBlendVEffects::Vector& d = e->vectors[k];
                // The helper takes consecutive floats, so the separate members are gathered into
                // an array. The same is done for texture coordinates and bone ends.
                const float xyz[3] = {d.x, d.y, d.z};
                if (!finite(s, xyz, 3, "VERTICES", "BLEND vector of vertex %d of vertices \"%s\"", d.vertexIndex,
                            text(v.name)))
                    return false;
            }
        }
        for (const VaMDFlexVEffects* e : v.effects.flexEffects) {
            for (int k = 0; e && k < e->weights.count(); ++k)
                if (!finite(s, &e->weights[k].weight, 1, "VERTICES", "FLEX weight of vertex %d of vertices \"%s\"",
                            e->weights[k].vertexIndex, text(v.name)))
                    return false;
        }
    }
    for (int i = 0; i < geometries.count(); ++i) {
        const VaMDGeometry& g = *geometries[i];
        // The same condition as skipped in writeCheckedSections: a geometry of bones alone is not
        // written when the bodies are external.
        if (bodiesExternal && !g.hasNonBoneElements()) continue;
        for (int k = 0; k < g.textureCoordinates.count(); ++k) {
            const float st[2] = {g.textureCoordinates[k].s, g.textureCoordinates[k].t};
            if (!finite(s, st, 2, "GEOMETRY", "TEXTURE_COORDINATES entry %d of the geometry of body \"%s\"", k + 1,
                        text(g.bodyName)))
                return false;
        }
        // Bones are written only with the bodies in the file, so otherwise their end points do not
        // count.
        for (int j = 0; j < g.materialGroups.count() && !bodiesExternal; ++j) {
            const VaMDMaterialGroup* group = g.materialGroups[j];
            for (int k = 0; group && k < group->bones.count(); ++k) {
                const VaMDBone& b = group->bones[k];
                const float ends[6] = {b.first.x, b.first.y, b.first.z, b.second.x, b.second.y, b.second.z};
                if (!finite(s, ends, 6, "GEOMETRY", "BONES entry %d of the geometry of body \"%s\"", k + 1,
                            text(g.bodyName)))
                    return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- sections

namespace {

// A section's text made in memory ahead of its writing, with the places
// where writing it straight into the stream checks the stream: the text
// before a place is written, then a failed stream gets its error.
struct MadeSection {
    std::string text;
    // Offsets into text in ascending order, each with the error to push if the stream has failed
    // by then.
    std::vector<std::pair<std::size_t, const char*>> checks;
    // Stays false when the text could not be made; the section is then written directly.
    bool made = false;
};

// Sections of fewer items than this (points, weights, coordinates, runs)
// are made several at once on a few threads, a batch of at most
// batchSections and batchItems at a time; larger ones spread their own
// lists over the threads as they are written.
const std::size_t smallSection = 32768, batchSections = 64, batchItems = 1 << 18;
// A batch of fewer items is written as it goes: starting the threads would
// cost more than the batch (a scene of many small meshes has hundreds).
const std::size_t threadedBatchItems = 4096;

// A stream buffer gathering a text, taken without a copy.
class TextBuffer : public std::streambuf {
public:
    std::string text;

protected:
    // The buffer sets up no put area, so single characters arrive here. not_eof makes the answer
    // differ from eof, which the stream would take for a failure.
    int overflow(int c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Whole pieces are appended in one step, and answering n says that everything was taken.
        text.append(s, std::size_t(n));
        return n;
    }
};

// A stream for a section's text: the format VtStreamText writes for a
// stream of the default one at this precision.
struct SectionStream : std::ostream {
    // The base class is built before the buffer member exists, so it starts with a null buffer,
    // which sets the stream's bad state. rdbuf then puts the real buffer in and clears that state.
    explicit SectionStream(std::streamsize precision) : std::ostream(nullptr)
    {
        rdbuf(&buffer);
        // A new stream takes the global locale, which might group digits or use another decimal
        // sign; the classic one keeps numbers in the plain form.
        imbue(std::locale::classic());
        this->precision(precision);
    }
    // The length so far, used as the offset of a check. It has to be taken after the helpers have
    // returned, when their buffered text has arrived.
    std::size_t size() const { return buffer.text.size(); }
    TextBuffer buffer;
};

// The vertex sets a thread may make: no blend effect (its writing may warn).
std::size_t itemsOf(const VaMDVertices& v)
{
    // Answering smallSection keeps the set out of the batches, since only counts below it are
    // taken. It is then written directly, in order, where a warning may be pushed.
    for (const VaMDBlendVEffects* b : v.effects.blendEffects)
        if (b) return smallSection;
    std::size_t n = std::size_t(v.coordinates.count());
    for (const VaMDFlexVEffects* f : v.effects.flexEffects)
        if (f) n += std::size_t(f->weights.count());
    return n;
}

std::size_t itemsOf(const VaMDGeometry& g)
{
    // Runs are counted, not their vertices: one polygon of 20 corners counts as 1.
    std::size_t n = std::size_t(g.textureCoordinates.count());
    for (const VaMDMaterialGroup* m : g.materialGroups)
        if (m)
            n += std::size_t(m->bones.count() + m->polygons.numRuns() + m->texturedPolygons.numRuns() +
                             m->triangleStrips.numRuns() + m->texturedTriangleStrips.numRuns() + m->lines.numRuns());
    return n;
}

// The text VaMDVertices::write gives a set without blend effects.
void makeSection(const VaMDVertices& v, std::streamsize precision, MadeSection& m)
{
    // Follows VaMDVertices::write and VaMDVertexEffects::write step by step; a change to the text
    // there must be repeated here.
    SectionStream os(precision);
    writeVerticesHead(os, v);
    if (!v.effects.isEmpty()) {
        ind(os, 1) << "EFFECTS {\n";
        for (const VaMDFlexVEffects* f : v.effects.flexEffects)
            if (f) f->write(os);
        ind(os, 1) << "}\n";
        // The offset just behind the closing brace of EFFECTS, the place where
        // VaMDVertexEffects::write looks at the stream.
        m.checks.emplace_back(os.size(), effectsError);
    }
    os << "}\n";
    m.made = !os.fail();
    // The text is moved, not copied; os is finished at this point.
    if (m.made) m.text = std::move(os.buffer.text);
}

// The text VaMDGeometry::write gives.
void makeSection(const VaMDGeometry& g, bool withBones, std::streamsize precision, MadeSection& m)
{
    SectionStream os(precision);
    writeGeometryHead(os, g);
    for (const VaMDMaterialGroup* group : g.materialGroups) {
        if (!group || (!withBones && !group->hasNonBoneElements())) continue;
        // Calls the text function and not group->write, which would push an error from the worker
        // thread. The check is noted for later instead.
        writeMaterialGroupText(os, *group, withBones);
        m.checks.emplace_back(os.size(), materialGroupError);
    }
    os << "}\n";
    m.made = !os.fail();
    if (m.made) m.text = std::move(os.buffer.text);
}

// Replays the text in pieces cut at the checks. With checks at 100 and 250 in a text of 252
// characters it writes 0 to 99, looks at the stream, writes 100 to 249, looks again and writes the
// last two.
void writeMade(std::ostream& os, const MadeSection& m)
{
    std::size_t at = 0;
    for (const auto& c : m.checks) {
        os.write(m.text.data() + at, std::streamsize(c.first - at));
        at = c.first;
        if (os.fail()) VtGlobalError(c.second);
    }
    os.write(m.text.data() + at, std::streamsize(m.text.size() - at));
}

// Writes sections [0, n) in order with write(i, made), made being the text
// of section i made ahead or null (written as it goes). With ahead, runs of
// small sections (items(i) below smallSection) are made in batches on a few
// threads by make(i, made) before they are written. False when write says
// to stop.
bool writeSectionsInOrder(std::size_t n, bool ahead, const std::function<std::size_t(std::size_t)>& items,
                          const std::function<void(std::size_t, MadeSection&)>& make,
                          const std::function<bool(std::size_t, const MadeSection*)>& write)
{
    // With one thread the gathering loop below never runs, and the sections are written one by
    // one.
    const unsigned threads = ahead ? VtThreadsAtMost(4) : 1;
    std::vector<MadeSection> batch;
    for (std::size_t i = 0; i < n;) {
        std::size_t end = i, total = 0;
        // total is tested before the next section is added, so a batch can pass batchItems by up
        // to one small section: eight of 32767 items make 262136, still below 262144, and a ninth
        // is taken.
        while (threads > 1 && end < n && end - i < batchSections && total < batchItems) {
            const std::size_t k = items(end);
            // A large section ends the batch. It is not part of it and is met again as the first
            // one of the next round.
            if (k >= smallSection) break;
            total += k;
            ++end;
        }
        if (end - i < 2 || total < threadedBatchItems) {  // too little to start threads for
            // When section i is itself large, end equals i; the maximum makes sure that at least
            // this one is written and the outer loop moves on. Ten sections of 50 items make 500,
            // below the threshold, and are written directly here.
            for (const std::size_t last = std::max(end, i + 1); i < last; ++i)
                if (!write(i, nullptr)) return false;
            continue;
        }
        const std::size_t first = i;
        // Fresh entries each time, so that no text or made flag of the previous batch is left
        // over.
        batch.assign(end - first, MadeSection());
        // Each call fills its own entry of batch and reads the model only, so the calls need no
        // lock.
        VtForEachInParallel(batch.size(), threads, [&](std::size_t k) { make(first + k, batch[k]); });
        // Back on the calling thread the texts go out by index, whichever was finished first.
        for (; i < end; ++i) {
            const MadeSection& m = batch[i - first];
            if (!write(i, m.made ? &m : nullptr)) return false;
        }
    }
    return true;
}

}  // namespace

void VaModelData::writeSections(std::ostream& os, VtMessageStack* stack) const
{
    VtMessageStack& s = stack ? *stack : vtMessages;
    // The whole model is checked first; if a number is refused, nothing is written.
    if (checkFiniteNumbers(&s)) writeCheckedSections(os, s);
}

// Expects checkFiniteNumbers to have passed. Writes the sections in a fixed order and returns at
// the first failure, so an error can leave a partial text in the stream.
void VaModelData::writeCheckedSections(std::ostream& os, VtMessageStack& s) const
{
    if (bodiesExternal) os << "BODIES: EXTERNAL\n";
    if (materialsExternal) os << "MATERIALS: EXTERNAL\n";
    // Written only for false; a model with the flag set gets no line.
    if (!combineVertexNormals) os << "COMBINE_VERTEX_NORMALS: false\n";
    writeUnits(os);
    if (!bodiesExternal)
        for (int i = 0; i < bodies.count(); ++i) {
            bodies[i]->write(os);
            // Both tests are needed. The write methods push on vtMessages, which s need not be,
            // and streamCheck looks at the stream itself.
            if (s.topIsError() || !streamCheck(os)) {
                s.pushError("Unable to write BODY section.");
                return;
            }
        }
    if (!materialsExternal)
        for (int i = 0; i < materials.count(); ++i) {
            materials[i]->write(os);
            if (!streamCheck(os)) {
                s.pushError("Unable to write MATERIAL section.");
                return;
            }
        }
    // Slider groups must precede the vertex sets, because a BLEND looks up its group while it is
    // being read.
    for (int i = 0; i < sliderGroups.count(); ++i) {
        VaMDSliderGroupWrite(*sliderGroups[i], os);
        if (!streamCheck(os)) {
            s.pushError("Unable to write SLIDER_GROUP section.");
            return;
        }
    }
    // Small sections are made ahead on threads where the stream takes the
    // default format (the one a text made apart has); the same text, and
    // the same checks of the stream at the same places.
    const std::streamsize precision = os.precision();
    // A direct stream has a format of its own that a text made apart would not follow, so nothing
    // is made ahead for it.
    const bool ahead = !VtStreamText(os).isDirect();
    // Runs after each vertex set and geometry; answering false ends writeSectionsInOrder and with
    // it the whole writing.
    auto wrote = [&](const char* error) {
        if (s.topIsError() || !streamCheck(os)) {
            s.pushError(error);
            return false;
        }
        return true;
    };
    if (!writeSectionsInOrder(
            std::size_t(vertexSets.count()), ahead, [&](std::size_t i) { return itemsOf(*vertexSets[int(i)]); },
            [&](std::size_t i, MadeSection& m) { makeSection(*vertexSets[int(i)], precision, m); },
            [&](std::size_t i, const MadeSection* m) {
                // m is null for a section that was not made ahead; both ways have to give the same
                // text.
                if (m) writeMade(os, *m);
                else vertexSets[int(i)]->write(os, sliderGroups);
                return wrote("Unable to write VERTICES section.");
            }))
        return;
    // Geometries that hold nothing but bones are left out when the bodies are external. The test
    // is made in all three callbacks so that counting, making and writing agree.
    auto skipped = [&](std::size_t i) { return bodiesExternal && !geometries[int(i)]->hasNonBoneElements(); };
    if (!writeSectionsInOrder(
            std::size_t(geometries.count()), ahead,
            [&](std::size_t i) { return skipped(i) ? 0 : itemsOf(*geometries[int(i)]); },
            [&](std::size_t i, MadeSection& m) {
                // A skipped geometry keeps made at false and comes to the write callback with a
                // null m, which returns before it could be written directly.
                if (!skipped(i)) makeSection(*geometries[int(i)], !bodiesExternal, precision, m);
            },
            [&](std::size_t i, const MadeSection* m) {
                if (skipped(i)) return true;
                if (m) writeMade(os, *m);
                else geometries[int(i)]->write(os, !bodiesExternal);
                return wrote("Unable to write GEOMETRY section.");
            }))
        return;
    for (int i = 0; i < includes.count(); ++i) {
        const VaMDInclude& inc = *includes[i];
        os << "INCLUDE {\n";
        ind(os, 1) << "FILE_NAME: " << collapsedPath(inc.fileName).c_str() << '\n';
        // An offset of zero and an empty suffix get no line.
        if (inc.bodyIdOffset != 0) ind(os, 1) << "BODY_ID_OFFSET: " << inc.bodyIdOffset << '\n';
        if (!inc.bodyNameSuffix.isNull() && inc.bodyNameSuffix.length() > 0)
            ind(os, 1) << "BODY_NAME_SUFFIX: " << inc.bodyNameSuffix.c_str() << '\n';
        os << "}\n";
    }
    // The includes are not checked one by one, so this catches a failure in any of them.
    streamCheck(os);
}

void VaModelData::write(std::ostream& os) const
{
    // The check comes before the header too, so a refused model leaves the stream empty of this
    // model's text.
    if (checkFiniteNumbers(&vtMessages)) writeChecked(os);
}

// For callers that have already run checkFiniteNumbers, as write does. Header and version go
// first, then the sections with their errors on vtMessages.
void VaModelData::writeChecked(std::ostream& os) const
{
    os << vaModelFileHeaderText << '\n' << "v2.00\n";
    writeCheckedSections(os, vtMessages);
}
