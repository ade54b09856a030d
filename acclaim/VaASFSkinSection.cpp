// The version 2.x :skin section: one begin/end block per skin file.
#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"

#include <cstring>
#include <memory>
#include <strings.h>

namespace {

bool is(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// Strips one surrounding pair of quotes. Three characters is the shortest token with text between
// quotes, so an empty pair of quotes comes back as it stands, while "ab" (length 4) gives the 2
// characters from token + 1. Backslashes are not decoded here; prefix and suffix use
// VtParseQuotedString instead.
VtStr withoutQuotes(const char* token)
{
    size_t n = std::strlen(token);
    if (n >= 3 && token[0] == '"' && token[n - 1] == '"') return VtStr(token + 1, int(n - 2));
    return VtStr(token);
}

// The skin being read and the keywords already seen in it. A null skin means the reader is between
// blocks; otherwise the unique_ptr frees a half-read skin on each early return.
struct SkinBlock {
    std::unique_ptr<VaASFSkin> skin;
    bool name = false, link = false, units = false, path = false, prefix = false, suffix = false;
};

} // namespace

// Loops over tokens in two states: outside a block only "begin" is accepted, inside one only the
// known keywords. An error stops the whole section, but skins whose "end" was already read stay in
// the array.
void VaASFTokenizer::readSkinSection(VtDArray<VaASFSkin*>& skins, const VtStr& baseDirectory, bool ownSkin)
{
    VtStr base = baseDirectory.isNull() ? VtCurrentDirectory(&vtMessages) : baseDirectory;
    SkinBlock block;
    char token[kVaASFTokenCapacity];
    char value[kVaASFTokenCapacity];
    // The message has to be posted first, because prefixLineNumber edits the newest message.
    auto fail = [&](const char* text) {
        VtGlobalError(text);
        prefixLineNumber(0);
    };
    // The value after a keyword on the same line; false at the line end.
    auto valueOnLine = [&](const char* missing) {
        // nextToken is used here, not nextSignificantToken, so that a line end shows up as a
        // marker. Otherwise the keyword on the next line would be taken as the value.
        nextToken(value, sizeof(value));
        if (VaASFIsLineEnd(value) || VaASFIsSectionEnd(value) || (value[0] == '\0' && atEnd())) {
            fail(missing);
            return false;
        }
        return true;
    };
    // Two quoted values (source, target) for prefix and suffix.
    auto quotedPair = [&](const char* kind, VtStr& source, VtStr& target) {
        VtStr* outs[2] = {&source, &target};
        const char* which[2] = {"source", "target"};
        for (int k = 0; k < 2; ++k) {
            VtStr missing;
            missing.format("No value specified for %s %s in :skin section.", which[k], kind);
            if (!valueOnLine(missing.c_str())) return false;
            VtStr text(value);
            if (value[0] != '"' || !VtParseQuotedString(text, *outs[k], nullptr)) {
                VtGlobalErrorF("Expecting double quoted value for %s.", kind);
                prefixLineNumber(0);
                return false;
            }
        }
        return true;
    };
    for (;;) {
        nextSignificantToken(token, sizeof(token));
        // atEnd() alone would lose a word: when the last line has no line end, its final word is
        // returned with the input already used up. Only an empty token at the end stops the loop.
        if (VaASFIsSectionEnd(token) || (token[0] == '\0' && atEnd())) break;
        if (!block.skin) {
            if (!is(token, "begin")) {
                VtGlobalErrorF("Unexpected '%s' in :skin section.", token);
                prefixLineNumber(0);
                return;
            }
            // Clears the flags left by the previous block; without this the second block's name
            // would count as a duplicate.
            block = SkinBlock();
            block.skin.reset(new VaASFSkin);
            continue;
        }
        VaASFSkin& s = *block.skin;
        if (is(token, "name")) {
            if (block.name) return fail("Multiple names specified in :skin section.");
            if (!valueOnLine("No value specified for name in :skin section.")) return;
            s.name = withoutQuotes(value);
            block.name = true;
        } else if (is(token, "link")) {
            if (block.link) return fail("Multiple links specified in :skin section.");
            if (!valueOnLine("No value specified for link in :skin section.")) return;
            // Unlike name and path, the link keeps its quotes if it has any.
            s.link = value;
            block.link = true;
        } else if (is(token, "units")) {
            if (block.units) return fail("Multiple units specified in :skin section.");
            VaAcclaimUnit unit(1.0f, true, 0);
            readLengthUnit(unit);
            // readLengthUnit returns nothing, so a failure is seen only as a pending error.
            if (VtGlobalErrorPending()) {
                VtGlobalError("Unable to read units from :skin section.");
                return;
            }
            s.units = unit.toLengthUnits();
            block.units = true;
        } else if (is(token, "path")) {
            if (block.path) return fail("Multiple paths specified in :skin section.");
            if (!valueOnLine("No value specified for path in :skin section.")) return;
            // Quotes go first, then variables are expanded, and only then is the result made
            // absolute, since a variable may itself supply the start of the path.
            VtStr expanded = VtStrWithPathEnvVarsExpanded(withoutQuotes(value));
            s.path = VtFileStamp(VtAbsolutePath(expanded, base, nullptr));
            s.path.update(true);
            block.path = true;
        } else if (is(token, "prefix")) {
            if (block.prefix) return fail("Multiple prefixes specified in :skin section.");
            if (!quotedPair("prefix", s.replacePrefix, s.withPrefix)) return;
            block.prefix = true;
        } else if (is(token, "suffix")) {
            if (block.suffix) return fail("Multiple suffixes specified in :skin section.");
            if (!quotedPair("suffix", s.replaceSuffix, s.withSuffix)) return;
            block.suffix = true;
        } else if (is(token, "end")) {
            if (!block.name) return fail("No 'name' specified for entry in :skin section.");
            if (!block.path) return fail("No 'path' specified for entry in :skin section.");
            s.asfFlag = ownSkin;
            // Ownership passes to the array, and the now null skin puts the loop back between
            // blocks.
            skins.append(block.skin.release());
        } else {
            VtGlobalErrorF("Unexpected '%s' in :skin section.", token);
            prefixLineNumber(0);
            return;
        }
    }
    if (block.skin) VtGlobalError("Missing \"end\" of skin definition.");
}
