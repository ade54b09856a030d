// The mapping file (".dof"): header, version "v1.0", variable and body
// counts, one record per body map, then tagged sections for texture index
// maps, blend-effect maps and included mapping files.
#include "motion/VaMapping.h"

#include "model/VaNonFinite.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtDataFileHeader.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

// Turns a mapping into text and back. Writing first checks that the numbers can be read again,
// then emits counts, body records and tagged sections in the order the reader accepts. Reading
// goes from load through read to one small reader per record or section, then recounts the
// variables and, on request, merges the included mappings, each loaded through the same path.
// Failure travels on the shared vtMessages stack: steps push errors there, and their callers test
// its top before going on.
const VtStr vaMappingFileHeader("Vek Graphic Mapping File");

namespace {

const double mappingFileVersion = 1.0;

// Files whose loading is in progress, so that an include cycle ends with an
// error instead of recursing without bound.
std::vector<std::string>& filesInProgress()
{
    // One list for the whole process, since nested loads run through different VaMapping objects
    // and share nothing else. It works as a stack: load pushes a name just before reading and pops
    // it just after. If A includes B and C, which both include D, D loads twice without error,
    // because it was popped when B's copy was done; if A includes B and B includes A, the second A
    // is refused.
    static std::vector<std::string> files;
    return files;
}

std::string canonicalName(const VtStr& path)
{
    // Resolves links and relative parts, so that two spellings of one file compare equal in the
    // cycle check. A path that cannot be resolved, such as that of a missing file, is compared as
    // given.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string(path.c_str());
    std::string name(real);
    // With a null second argument realpath allocates its result with malloc, so it is freed here
    // once copied.
    std::free(real);
    return name;
}

// Whole token as a decimal int; anything else reads as 0.
int tokenToInt(const std::string& token)
{
    char* end = nullptr;
    long v = std::strtol(token.c_str(), &end, 10);
    // A token that starts with no number, or holds one outside the range of int, gives 0, which
    // readTextureIndexMaps refuses as an id.
    if (end == token.c_str() || v < INT_MIN || v > INT_MAX) return 0;
    return int(v);
}

bool keyIs(const VtStr& key, const char* name)
{
    // Keys inside the BLEND_EFFECT_MAP and INCLUDE sections match in upper or lower case. The null
    // test comes first because strcasecmp needs two real strings.
    return !key.isNull() && strcasecmp(key.c_str(), name) == 0;
}

}  // namespace

// --- Writing ----------------------------------------------------------------------

namespace {

// When several transforms share a code, the last one is written.
const VaUnlockedTransform* writtenTransform(const VaUnlockedBodyMap& map, int code)
{
    // Stays null when the map has no transform of this code. The scan does not stop at a match,
    // which is what lets a later one win.
    const VaUnlockedTransform* entry = nullptr;
    for (int i = 0; i < map.count(); ++i)
        if (map[i]->transformationType() == code) entry = map[i];
    return entry;
}

}  // namespace

bool VaMapping::checkFiniteNumbers(VtMessageStack* stack) const
{
    for (int i = 0; i < bodyMapList.count(); ++i) {
        const VaUnlockedBodyMap& map = *bodyMapList[i];
        // Goes through writtenTransform just as writeBodyMap does, so the check covers what would
        // reach the file: a bad number in a transform hidden by a later one of the same code does
        // not block a save.
        for (int code = 1; code <= 6; ++code) {
            const VaUnlockedTransform* entry = writtenTransform(map, code);
            const VaSysVarComb* comb = entry ? entry->combination() : nullptr;
            if (!comb) continue;
            VtStr codeText = VaTransformTypeCodeText(code);
            const char* name = codeText.c_str();
            int body = map.bodyId();
            if (!std::isfinite(comb->offset)) {
                VaPushNonFiniteValue(stack, comb->offset,
                                     VtStr().format("the constant of the %s combination of body %d", name, body));
                return false;
            }
            // A zero-based index, negative when all coefficients are finite. The message counts
            // from 1, so index 2 is reported as coefficient 3.
            int bad = VaFirstNonFinite(comb->coefficients.data(), comb->numTerms());
            if (bad >= 0) {
                VaPushNonFiniteValue(
                    stack, comb->coefficients[bad],
                    VtStr().format("coefficient %d of the %s combination of body %d", bad + 1, name, body));
                return false;
            }
        }
    }
    return true;
}

// A record is the body id, a line of codes in the map's own order, then six entry lines in code
// order 1 to 6. VaReadBodyMapRecord relies on this split: the code line restores the order, and
// the position of an entry line tells its code.
void VaMapping::writeBodyMap(std::ostream& os, const VaUnlockedBodyMap& map)
{
    os << map.bodyId() << '\n';
    for (int i = 0; i < map.count(); ++i) {
        if (i > 0) os << ' ';
        os << map[i]->transformationType();
    }
    os << '\n';
    for (int code = 1; code <= 6; ++code) {
        const VaUnlockedTransform* entry = writtenTransform(map, code);
        if (entry) VaWriteUnlockedTransformEntry(os, *entry);
        else os << 0;  // a missing code is written locked
        os << '\n';
    }
}

// operator<< comes here without passing through save, so the check is made here as well. On a
// refusal the stream receives nothing.
void VaMapping::write(std::ostream& os) const
{
    // Nothing is written of a mapping that holds a number no reader takes.
    if (!checkFiniteNumbers(&vtMessages)) return;
    char version[32];
    std::snprintf(version, sizeof version, "v%.1f\n", mappingFileVersion);
    os << vaMappingFileHeader.c_str() << '\n' << version;
    // The body count has to equal the number of records that follow: read loops by it and takes
    // whatever comes next for a tag.
    os << variableCount << '\n' << bodyMapList.count() << '\n';
    for (int i = 0; i < bodyMapList.count(); ++i) writeBodyMap(os, *bodyMapList[i]);
    // An empty list writes no section. The texture and blend sections must precede the includes,
    // because read refuses either of them after an INCLUDE.
    if (textureMaps.count() > 0) {
        os << "MATERIAL_TEXTURE_INDEX_MAPS {\n";
        for (int i = 0; i < textureMaps.count(); ++i)
            os << "  " << textureMaps[i].materialId << ' ' << textureMaps[i].variableId << '\n';
        os << "}\n";
    }
    for (int g = 0; g < sliderGroupList.count(); ++g) {
        const SliderGroup& group = sliderGroupList[g];
        os << "BLEND_EFFECT_MAP {\n";
        os << "  SLIDER_GROUP: " << (group.name.isNull() ? "" : group.name.c_str()) << '\n';
        os << "  SLIDERS {\n";
        for (int s = 0; s < group.sliders.count(); ++s) {
            const Slider& slider = group.sliders[s];
            os << "    " << (slider.name.isNull() ? "" : slider.name.c_str()) << ' ' << slider.variableId << '\n';
        }
        os << "  }\n}\n";
    }
    for (int i = 0; i < includeList.count(); ++i) {
        const Include& inc = includeList[i];
        // The data directory is folded back into its environment variable, so that the file does
        // not depend on where that directory lies; readInclude expands the variable again.
        VtStr name = inc.fileName.isNull() ? VtStr("") : VtStrWithEnvVarCollapsed(inc.fileName, VtDataDirVarName());
        os << "INCLUDE {\n";
        os << "  FILE_NAME: " << name.c_str() << '\n';
        os << "  BODY_ID_OFFSET: " << inc.bodyIdOffset << '\n';
        // The value -1 can be left out because readInclude starts from an Include that already
        // holds it, so a missing line reads back as -1.
        if (inc.variableIdOffset != -1) os << "  SYSTEM_VARIABLE_ID_OFFSET: " << inc.variableIdOffset << '\n';
        os << "}\n";
    }
    os.flush();
}

std::ostream& operator<<(std::ostream& os, const VaMapping& mapping)
{
    mapping.write(os);
    return os;
}

void VaMapping::save(const char* path) const
{
    // Checked before the file is opened, so a refused save leaves an
    // existing file as it was.
    if (!checkFiniteNumbers(&vtMessages)) {
        VtGlobalErrorF("Unable to write '%s'.", path);
        return;
    }
    if (!VtCheckWritable(VtStr(path), &vtMessages)) return;
    VtOFStream os(path);
    if (!os.good()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        return;
    }
    write(os);
    // A failed write (disk full, I/O error) must not look like success: the
    // stream is tested after writing and again after closing.
    bool failed = vtMessages.topIsError() || !os.good();
    os.close();
    // Closing may flush the last buffered data, so an error can first show up here.
    if (failed || os.fail()) VtGlobalErrorF("Unable to write '%s'.", path);
}

// --- Reading ----------------------------------------------------------------------

bool VaReadMappingFileHeader(std::istream& is)
{
    return VtReadDatafileHeader(is, VtSkippedMarkHeaderRules(vaMappingFileHeader.c_str(), mappingFileVersion),
                                nullptr);
}

// Returns a map that the caller owns, or null with an error on vtMessages; on failure the entries
// read so far are freed.
VaUnlockedBodyMap* VaReadBodyMapRecord(std::istream& is)
{
    int bodyId = -1;
    if (!(is >> bodyId)) {
        VtGlobalError("Error reading body id\n");
        return nullptr;
    }
    // The same range that addBodyMap demands, so a map built here is not refused for its body id
    // when read adds it.
    if (bodyId < 0 || bodyId > vaMaxMappingBodyId) {
        VtGlobalErrorF("Invalid body id (%d).", bodyId);
        return nullptr;
    }
    int codes[6];
    // Six codes within 1..6 and no repeat mean that each code occurs exactly once. The last loop
    // depends on this: each entry is appended once, and none is lost or added twice.
    bool seen[7] = {false, false, false, false, false, false, false};
    for (int i = 0; i < 6; ++i) {
        if (!(is >> codes[i])) {
            VtGlobalErrorF("Cannot read transformation type for body id %d.", bodyId);
            return nullptr;
        }
        if (codes[i] < 1 || codes[i] > 6) {
            VtGlobalErrorF("Invalid transformation type (%d) for body id %d.", codes[i], bodyId);
            return nullptr;
        }
        // A record names each movement once; a repeat would leave one out.
        if (seen[codes[i]]) {
            VtGlobalErrorF("Transformation type %d is repeated for body id %d.", codes[i], bodyId);
            return nullptr;
        }
        seen[codes[i]] = true;
    }
    VaUnlockedTransform* byCode[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int code = 1; code <= 6; ++code) {
        byCode[code] = VaReadUnlockedTransformEntry(is, code, bodyId);
        if (!byCode[code]) {
            // No map owns the entries yet. If the entry for code 4 fails, those for codes 1 to 3
            // are deleted here.
            for (int c = 1; c < code; ++c) delete byCode[c];
            return nullptr;
        }
    }
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(bodyId);
    // Entries were read in code order but are appended in the order of the code line. With the
    // line "3 1 2 4 5 6" the first entry line describes code 1, while the map's first transform is
    // the one with code 3.
    for (int i = 0; i < 6; ++i) map->append(byCode[codes[i]]);
    map->orderLockedTransforms();
    return map;
}

// Reads pairs of material and variable id to the end of the section's text. Pairs before a bad one
// stay in textureMaps; the caller learns of the failure from the error on vtMessages.
void VaMapping::readTextureIndexMaps(std::istream& is)
{
    for (;;) {
        std::string first, second;
        if (!(is >> first)) return;
        is >> second;  // a missing id reads as 0 and is refused below
        int materialId = tokenToInt(first);
        int variableId = tokenToInt(second);
        if (materialId <= 0) {
            VtGlobalErrorF("Invalid material id '%d' specified.", materialId);
            return;
        }
        if (variableId <= 0) {
            VtGlobalErrorF("Invalid sysvar id '%d' specified.", variableId);
            return;
        }
        textureMaps.append(TextureIndexMap(materialId, variableId));
    }
}

namespace {

// Sliders of one SLIDERS item; false with an error on vtMessages.
bool readSliders(const VtStr& content, VtDArray<VaMapping::Slider>& sliders)
{
    VtISStream is(content.isNull() ? "" : content.c_str());
    for (;;) {
        VtStr name;
        name.readWord(is);
        // An empty word means that the text is used up, which is the normal way out of the loop.
        if (name.isNull() || name.length() == 0) break;
        int id = 0;
        if (!(is >> id)) {
            VtGlobalError("Unable to read sysvar id from SLIDERS section.");
            return false;
        }
        if (id <= 0) {
            VtGlobalErrorF("Invalid sysvar id '%d' specified.", id);
            return false;
        }
        sliders.append(VaMapping::Slider(name, id));
    }
    // The whole list is searched before reporting, so that the message names the duplicate that
    // sorts first. For b, a, b, a the second b is found first, then the second a replaces it
    // because it sorts lower.
    std::set<std::string> names;
    std::string duplicate;
    bool found = false;
    for (int i = 0; i < sliders.count(); ++i) {
        std::string n(sliders[i].name.c_str());
        if (names.insert(n).second) continue;
        if (!found || n < duplicate) duplicate = n;
        found = true;
    }
    if (found) {
        VtGlobalError(VtStr("Slider ") + duplicate.c_str() + " appears multiple times with different mappings.");
        return false;
    }
    return true;
}

}  // namespace

void VaMapping::readBlendEffectMap(std::istream& is)
{
    // Kept from one SLIDERS item to the next: two such items after one SLIDER_GROUP give two
    // groups of the same name. A SLIDERS item with no group name before it is refused.
    VtStr groupName;
    for (;;) {
        VtStr key, value;
        bool isValue = false;
        if (!VtReadTag(is, key, value, &isValue, &vtMessages) || key.isNull()) return;
        if (keyIs(key, "SLIDER_GROUP")) {
            if (!isValue) {
                VtGlobalError("Invalid value for SLIDER_GROUP in BLEND_EFFECT_MAP section.");
                return;
            }
            if (value.findChar(' ') || value.findChar('\t')) {
                VtGlobalError("Slider group names cannot contain spaces.");
                VtGlobalError("Invalid value for SLIDER_GROUP in BLEND_EFFECT_MAP section.");
            }
            groupName = value;
        } else if (keyIs(key, "SLIDERS")) {
            SliderGroup group(groupName);
            // Sliders go into a local group, so a faulty item adds nothing to the mapping.
            if (!readSliders(value, group.sliders)) return;
            if (groupName.isNull()) {
                VtGlobalError("No SLIDER_GROUP specified in BLEND_EFFECT_MAP section.");
                return;
            }
            sliderGroupList.append(group);
        } else {
            VtGlobalError(VtStr("Unrecognized key word \"") + key + "\" in BLEND_EFFECT_MAP section.");
            return;
        }
    }
}

void VaMapping::readInclude(std::istream& is)
{
    // The defaults stand for keys the section leaves out: body offset 0 and variable offset -1.
    // The file name has no usable default and is checked after the loop.
    Include inc;
    for (;;) {
        VtStr key, value;
        bool isValue = false;
        if (!VtReadTag(is, key, value, &isValue, &vtMessages)) return;
        if (key.isNull()) break;
        if (keyIs(key, "FILE_NAME")) {
            inc.fileName = VtStrWithPathEnvVarsExpanded(value);
        } else if (keyIs(key, "BODY_ID_OFFSET") || keyIs(key, "SYSTEM_VARIABLE_ID_OFFSET")) {
            int v = 0;
            VtStr text = value;
            if (!VtParseInt(text, &v, &vtMessages)) {
                VtGlobalErrorF("Invalid value for %s.", key.c_str());
                return;
            }
            (keyIs(key, "BODY_ID_OFFSET") ? inc.bodyIdOffset : inc.variableIdOffset) = v;
        } else {
            VtGlobalError(VtStr("Unrecognized key word \"") + key + "\".");
            return;
        }
    }
    if (inc.fileName.isNull()) {
        VtGlobalError("No FILE_NAME specified.");
        return;
    }
    // The include is just recorded here; resolveIncludes loads and merges it, so a mapping read
    // without resolving keeps its list.
    includeList.append(inc);
}

namespace {

// Reads one section's content with the given reader; false when it left an error.
template <class Reader>
bool readSection(VaMapping& mapping, const VtStr& content, Reader reader)
{
    // The section's text gets a stream of its own, so a reader can run to the end of input without
    // eating into the next tag. The readers return nothing, hence the look at the message stack.
    VtISStream is(content.isNull() ? "" : content.c_str());
    (mapping.*reader)(is);
    return !vtMessages.topIsError();
}

}  // namespace

void VaMapping::read(std::istream& is, bool resolve)
{
    if (!is.good()) {
        VtGlobalError("Unable to open file.");
        return;
    }
    if (!VaReadMappingFileHeader(is)) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Invalid datafile.");
        VtGlobalError("Unable to read file.");
        return;
    }
    // Cleared once the header is accepted, so a file of another kind leaves the mapping as it was.
    clear();
    if (!(is >> variableCount)) {
        // A failed extraction can still store a value, such as the int limit for a number that is
        // too large.
        variableCount = 0;
        VtGlobalError("Error reading number of variables\n");
        return;
    }
    int bodyCount = 0;
    if (!(is >> bodyCount)) {
        VtGlobalError("Error reading number of bodies\n");
        return;
    }
    std::set<int> seen;
    // Serves the error message; it is still 0 when the first record already fails.
    int lastId = 0;
    for (int i = 0; i < bodyCount; ++i) {
        VaUnlockedBodyMap* map = VaReadBodyMapRecord(is);
        if (!map) {
            // After a broken record the position in the text is unreliable, so the maps read
            // before it are dropped too.
            clear();
            VtGlobalErrorF("Unable to read Body Map.  Last successfully read body map was for body %d.", lastId);
            VtGlobalError("Unable to read file.");
            return;
        }
        if (!seen.insert(map->bodyId()).second) {
            VtGlobalErrorF("The mapping for body %d is specified multiple times.", map->bodyId());
            // addBodyMap has not taken this map yet, so it is still owned here.
            delete map;
            return;
        }
        lastId = map->bodyId();
        addBodyMap(map);
    }
    bool sawInclude = false;
    for (;;) {
        VtStr key, value;
        bool isValue = false;
        // Leaves the loop rather than the method, so that a tag error still gets the closing
        // message from the test after the loop.
        if (!VtReadTag(is, key, value, &isValue, &vtMessages) || key.isNull()) break;
        if (key == "MATERIAL_TEXTURE_INDEX_MAPS" || key == "BLEND_EFFECT_MAP") {
            if (sawInclude) {
                VtGlobalErrorF("%s must be specified before IMPORT.", key.c_str());
                return;
            }
            bool textures = key == "MATERIAL_TEXTURE_INDEX_MAPS";
            if (!readSection(*this, value, textures ? &VaMapping::readTextureIndexMaps
                                                    : &VaMapping::readBlendEffectMap)) {
                VtGlobalError(textures ? "Unable to read material texture index maps." : "Unable to blend effect map.");
                return;
            }
        } else if (key == "INCLUDE") {
            if (!readSection(*this, value, &VaMapping::readInclude)) {
                VtGlobalError("Unable to read include.");
                return;
            }
            sawInclude = true;
        } else if (key == "END") {
            break;
        } else {
            VtGlobalError(VtStr("Invalid tag '") + key + "' in mapping file.");
            break;
        }
    }
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to read file.");
        return;
    }
    // The declared number gives way to the one in use, and a difference is just a warning: a file
    // that declares 30 but uses 28 loads with 28. The recount must come before the includes,
    // because an include with offset -1 is placed after this mapping's variables.
    int declared = variableCount;
    updateNumVariables();
    if (declared != variableCount)
        VtGlobalWarningF("Mapping file specifies %d variables, but actually uses %d variables.", declared,
                         variableCount);
    if (resolve) resolveIncludes();
}

bool VaMapping::load(const VtStr& path, bool resolve)
{
    if (path.isNull()) {
        VtGlobalError("Unable to open file ''.");
        return false;
    }
    std::string name = canonicalName(path);
    std::vector<std::string>& active = filesInProgress();
    for (size_t i = 0; i < active.size(); ++i) {
        if (active[i] == name) {
            VtGlobalErrorF("The mapping file '%s' includes itself.", path.c_str());
            return false;
        }
    }
    VtCompIFStream is;
    is.open(path, &vtMessages);
    if (vtMessages.topIsError()) {
        is.close();
        return false;
    }
    if (!is.good()) {
        VtGlobalErrorF("Unable to open file '%s'.", path.c_str());
        is.close();
        return false;
    }
    // Pushed after the last early return and popped whatever read's outcome, so a failed load does
    // not leave its name behind and block later ones.
    active.push_back(name);
    read(is, resolve);
    active.pop_back();
    bool ok = !vtMessages.topIsError();
    if (!ok) VtGlobalErrorF("Unable to read file '%s'.", path.c_str());
    // Closing can raise an error of its own. It is looked at when reading went well, so that a
    // failure is not reported twice.
    if (!is.close() && ok) {
        ok = !vtMessages.topIsError();
        if (!ok) VtGlobalErrorF("Unable to read file '%s'.", path.c_str());
    }
    return ok;
}

void VaMapping::resolveIncludes()
{
    if (includeList.count() == 0) return;
    // Works in two passes, loading all includes before merging any. If one cannot be loaded, no
    // body map has been merged and the include list is still complete.
    VtDArray<VaMapping*> loaded;
    for (int i = 0; i < includeList.count(); ++i) {
        VaMapping* sub = new VaMapping;
        loaded.append(sub);
        // Nested includes are resolved within the sub-mapping first, so it is already whole when
        // it is merged here. The outcome is taken from the message stack, not from the return
        // value.
        sub->load(includeList[i].fileName, true);
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to include sub-mapping.");
            for (int k = 0; k < loaded.count(); ++k) delete loaded[k];
            return;
        }
    }
    for (int i = 0; i < loaded.count(); ++i) {
        addMapping(*loaded[i], includeList[i].bodyIdOffset, includeList[i].variableIdOffset);
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to include sub-mapping.");
            for (int k = 0; k < loaded.count(); ++k) delete loaded[k];
            return;
        }
    }
    for (int k = 0; k < loaded.count(); ++k) delete loaded[k];
    // The content now belongs to this mapping. Entries left in the list would be merged again by
    // the next call and written to the file beside the merged maps.
    includeList.clear();
    updateNumVariables();
}

// Looks at the header line and the version and leaves the records unread, so true does not promise
// that load will succeed.
bool VaValidateMappingFile(const char* path)
{
    FILE* f = VtFOpen(path, "r");
    if (!f) {
        VtGlobalErrorF("Unable to open file '%s'.", path);
        return false;
    }
    bool ok = false;
    // fgets takes at most 30 characters, enough for the 24 of the header and the line end; the
    // version line stays for fscanf.
    char line[31];
    // The format skips one character, the "v", before the number, so "v1.0" gives 1.0. Only the
    // whole part is compared: 1.9 would pass, 2.0 is refused.
    float version = 0.0f;
    if (!std::fgets(line, sizeof line, f) || std::ferror(f)) {
        VtGlobalError("Unable to read file.");
    } else if (std::strncmp(line, vaMappingFileHeader.c_str(), vaMappingFileHeader.length()) != 0) {
        VtGlobalError("Invalid datafile header id.");
    } else if (std::fscanf(f, "%*c%f", &version) != 1 || std::ferror(f)) {
        VtGlobalError("Unable to read datafile version number.");
    } else if (std::floor(version) != 1.0) {
        VtGlobalErrorF("Unsupported datafile version %.2f. Application uses version %.2f.", double(version),
                       mappingFileVersion);
    } else {
        ok = true;
    }
    if (!ok) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Invalid datafile.");
    }
    std::fclose(f);
    return ok;
}
