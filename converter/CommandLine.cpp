/*
 * Turns the argument list into a filled ConverterSettings, and prints the fixed texts for usage,
 * version, notice and changes. ParseCommandLine walks the words with one ArgumentWalker: leading
 * option words go to parseOption, which writes straight into the settings, and the first
 * positional word hands control to runFinalChecks, which tests the combination and takes the file
 * names. The first error goes to the toolkit's message functions and ends the parse, so settings
 * written before it stay written. -create_limited_dofs is a separate route that ends the parse
 * without the final checks.
 */
#include "converter/CommandLine.h"

#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The version of the FBX reading layer reported by -v.
const int kFbxSdkVersion = 201601;

// Walks the arguments; each take* member reports its own error and answers
// false when the parse must stop.
class ArgumentWalker {
public:
    // The index starts at 1 so that the program name is never parsed. With argc of 0 or 1 the
    // walker is at its end from the start.
    ArgumentWalker(int argc, const char* const* argv) : argumentCount(argc), argumentValues(argv) {}

    bool atEnd() const { return currentIndex >= argumentCount; }
    // Needs atEnd() to be false; there is no bounds test here, so callers check first.
    const char* current() const { return argumentValues[currentIndex]; }
    void advance() { ++currentIndex; }

    // How many of the arguments from the current one on are not options.
    int positionalRemaining() const
    {
        int count = 0;
        // Scans to the very end without moving the walker and without stopping at an option word:
        // for the remaining words "a.fbx -debug b" the count is 2.
        for (int i = currentIndex; i < argumentCount; ++i)
            if (IsPositionalArgument(VtStr(argumentValues[i]))) ++count;
        return count;
    }

    // Takes the argument after the current option as its value.
    bool takeValue(const char* missingMessage, VtStr* value)
    {
        // The last word has nothing after it, so the option lacks its value; the walker stays on
        // the option and the target is left as it was.
        if (currentIndex + 1 >= argumentCount) {
            VtGlobalError(missingMessage);
            return false;
        }
        // The walker ends on the value, not past it; the caller's advance() then steps to the next
        // word. The value is taken whatever it looks like, which is what lets "-bake_mdl -5" pass
        // a negative frame.
        ++currentIndex;
        *value = argumentValues[currentIndex];
        return true;
    }

private:
    int argumentCount;
    const char* const* argumentValues;
    int currentIndex = 1;
};

// Shared by -scale_factor and -output_frame_rate, which both need a finite number above zero. The
// format must hold exactly one %s, filled with the refused text. The target is written only on
// success, so a refused value leaves the setting's default.
bool parseScaleLike(const VtStr& text, const char* invalidFormat, float* out)
{
    float value = 0.0f;
    // A double that is finite may still overflow the float it narrows to.
    if (!text.toFloat(&value) || !std::isfinite(value) || !(value > 0.0f)) {
        VtGlobalErrorF(invalidFormat, text.c_str());
        return false;
    }
    *out = value;
    return true;
}

// Reads a whole frame number, negative ones included. The range test matters where long is wider
// than int: 3000000000 fits a 64-bit long but would be changed by the cast, so it is refused.
bool parseBakeFrame(const VtStr& text, int* out)
{
    long value = 0;
    if (!text.toLong(&value) || value < INT_MIN || value > INT_MAX) {
        VtGlobalErrorF("Invalid value for -bake_mdl (%s).", text.c_str());
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// -create_limited_dofs takes three files and ends the parse.
void parseCreateLimitedDofs(ArgumentWalker& args, ConverterSettings& settings)
{
    // Each file name is stored as soon as it is taken, so when the second is missing the first is
    // already in the settings.
    if (!args.takeValue("Expecting model file name.", &settings.limitedDofsModelFile)) return;
    if (!args.takeValue("Expecting dof file name.", &settings.limitedDofsMappingFile)) return;
    if (!args.takeValue("Expecting limited dofs file name.", &settings.limitedDofsOutputFile)) return;
    // Steps past the third file name; a word still standing there is one too many and is reported.
    args.advance();
    if (!args.atEnd()) VtGlobalErrorF("Unexpected parameter \"%s\".", args.current());
}

// Ties an option word to the bool member it switches on. The pointer to member lets one loop in
// parseOption serve every row, so a new plain flag needs a settings member and a table row, but no
// new branch.
struct FlagOption {
    const char* name;
    bool ConverterSettings::*flag;
};

// Flag options in the order the parser compares them.
const FlagOption kFlagOptions[] = {
    {"-verbose", &ConverterSettings::verbose},
    {"-debug", &ConverterSettings::debug},
    {"-ignore_parent_scaling_inheritance_errors", &ConverterSettings::ignoreParentScalingErrors},
    {"-single_anim", &ConverterSettings::singleAnim},
    {"-link_nulls", &ConverterSettings::linkNulls},
    {"-bind_zero", &ConverterSettings::bindZero},
    {"-no_geo", &ConverterSettings::noGeometry},
    {"-no_rebind", &ConverterSettings::noRebind},
    {"-ignore_hidden_geo", &ConverterSettings::ignoreHiddenGeometry},
    {"-ignore_lights", &ConverterSettings::ignoreLights},
    {"-no_vmo", &ConverterSettings::noMotion},
    {"-force_vmo", &ConverterSettings::forceMotion},
    {"-strip_namespaces", &ConverterSettings::stripNamespaces},
    {"-camera_tc_from_vcam:Source", &ConverterSettings::cameraTimecodeFromVcamSource},
};

// Like FlagOption, but for options that take a directory. Each row carries its own message for a
// missing value, since takeValue prints the text it is given.
struct DirectoryOption {
    const char* name;
    const char* missingMessage;
    VtStr ConverterSettings::*dir;
};

const DirectoryOption kDirectoryOptions[] = {
    {"-anim_dir", "Expecting value for -anim_dir.", &ConverterSettings::animDir},
    {"-mdl_dir", "Expecting value for -mdl_dir.", &ConverterSettings::modelDir},
    {"-dof_dir", "Expecting value for -dof_dir.", &ConverterSettings::mappingDir},
    {"-vmo_dir", "Expecting value for -vmo_dir.", &ConverterSettings::motionDir},
};

// Facts about the parse that the settings cannot show. The scale factor starts at 1.0, so
// "-scale_factor 1" and no option at all leave the same value; only this flag tells them apart.
struct ParseState {
    bool scaleFactorGiven = false;
};

// Handles one option word; answers false when the parse must stop.
bool parseOption(ArgumentWalker& args, ConverterSettings& settings, ParseState& state)
{
    // On success the walker is left on the last word used: the option itself for a flag, its value
    // otherwise. ParseCommandLine relies on this when it advances by one.
    const char* option = args.current();
    for (const FlagOption& flag : kFlagOptions) {
        // Whole words are compared with case, so "-Verbose" or a shortened "-verb" does not match
        // and falls through to the error at the end.
        if (std::strcmp(option, flag.name) == 0) {
            settings.*flag.flag = true;
            return true;
        }
    }
    VtStr value;
    if (std::strcmp(option, "-bake_mdl") == 0) {
        if (!args.takeValue("Expecting value for -bake_mdl.", &value)) return false;
        if (!parseBakeFrame(value, &settings.bakeFrame)) return false;
        // Set only once the frame has been read. The flag is needed because bakeFrame starts at -1
        // and "-bake_mdl -1" stores that same number.
        settings.bakeModel = true;
        return true;
    }
    if (std::strcmp(option, "-limited_dofs") == 0)
        return args.takeValue("Expecting limited dofs file name.", &settings.limitedDofsFile);
    if (std::strcmp(option, "-scale_factor") == 0) {
        if (!args.takeValue("Expecting value for -scale_factor.", &value)) return false;
        if (!parseScaleLike(value, "Invalid value for scale factor (%s).", &settings.scaleFactor))
            return false;
        state.scaleFactorGiven = true;
        return true;
    }
    if (std::strcmp(option, "-output_frame_rate") == 0) {
        if (!args.takeValue("Expecting value for -output_frame_rate.", &value)) return false;
        // A refused rate leaves outputFrameRate at -1, the mark for sampling at the scene's rate;
        // since zero and negative values are refused, no given rate can be mistaken for that mark.
        return parseScaleLike(value, "Invalid value for frame rate (%s).", &settings.outputFrameRate);
    }
    if (std::strcmp(option, "-camera_tc_from_sibling_node") == 0)
        return args.takeValue("Expecting value for -camera_tc_from_sibling_node.",
                              &settings.cameraTimecodeSiblingNode);
    for (const DirectoryOption& dir : kDirectoryOptions) {
        if (std::strcmp(option, dir.name) == 0) {
            if (!args.takeValue(dir.missingMessage, &value)) return false;
            // The raw word is held in a local first, so the setting receives only the finished
            // absolute path with its slash. When an option is repeated, the later value replaces
            // the earlier one.
            settings.*dir.dir = DirectoryOptionValue(value.c_str());
            return true;
        }
    }
    if (std::strcmp(option, "-add_body_name_prefix") == 0)
        return args.takeValue("Expecting prefix.", &settings.bodyNamePrefix);
    // Reached when neither table nor any branch knows the word. The false answer stops the parse
    // before the final checks, so this error is not followed by a second one.
    VtGlobalErrorF("Unexpected option \"%s\".", option);
    return false;
}

// Runs once the option loop has stopped, so the walker is either at its end or on a positional
// word. The tests return at the first failure, and their order decides which error is shown: with
// no arguments at all, the missing scale factor is reported and not the missing FBX file.
void runFinalChecks(ArgumentWalker& args, ConverterSettings& settings, const ParseState& state)
{
    // An option word after the FBX file is no anim output file: it is
    // refused below as an unexpected parameter.
    int positional = args.positionalRemaining();
    // Two or more positional words mean an output file was given besides the FBX file, as in
    // "-anim_dir out a.fbx b". Tested before any file name is stored.
    if (!settings.animDir.isNull() && positional >= 2) {
        VtGlobalError("An anim output file cannot be specified if the -anim_dir option is used.");
        return;
    }
    if (!state.scaleFactorGiven) {
        VtGlobalError("-scale_factor must be specified.");
        return;
    }
    // Checked here rather than in parseOption because the two flags may come in either order.
    if (settings.noMotion && settings.forceMotion) {
        VtGlobalError("-no_vmo and -force_vmo cannot both be specified.");
        return;
    }
    // A count of zero here means the walker is at its end, because any word that stops the option
    // loop is itself positional. Past this test current() can be read.
    if (positional == 0) {
        VtGlobalError("Expecting fbx file name.");
        return;
    }
    settings.fbxFile = args.current();
    args.advance();
    if (args.atEnd()) return;
    // Options must stand before the files: an option word here is refused
    // rather than taken for the anim output file.
    if (IsPositionalArgument(VtStr(args.current()))) {
        settings.animOutputFile = args.current();
        args.advance();
        if (args.atEnd()) return;
    }
    // Reports the first word that could not be placed: for "a.fbx b c" that is c, for "a.fbx
    // -debug" it is -debug.
    VtGlobalErrorF("Unexpected parameter \"%s\".", args.current());
}

void printLines(const char* const* lines, size_t count)
{
    // fputs adds no line break and does not interpret percent signs, so each string carries its
    // own "\n" and is printed exactly as written.
    for (size_t i = 0; i < count; ++i) std::fputs(lines[i], stdout);
    std::fflush(stdout);
}

} // namespace

// Infinity and NaN do not count as numbers, so with a leading dash such a word is treated as an
// option by IsPositionalArgument.
bool IsNumber(const VtStr& text)
{
    float value = 0.0f;
    return text.toFloat(&value) && std::isfinite(value);
}

bool IsPositionalArgument(const VtStr& argument)
{
    const char* text = argument.c_str();
    // The null test must come first, before the text is indexed. An empty argument counts as
    // positional, so it ends the option loop.
    if (text == nullptr || text[0] == '\0' || text[0] != '-') return true;
    // Only words with a leading dash get here: "-5" is a number and so positional, while a lone
    // "-" is not and is handled as an option.
    return IsNumber(argument);
}

VtStr DirectoryOptionValue(const char* text)
{
    // The slash is added last, so the result ends in one whatever form the absolute path has.
    return VtPathWithTrailingSlash(VtAbsolutePath(VtStr(text)));
}

// For "fenwix -scale_factor 2 a.fbx" the walker starts at 1, takeValue moves it to 2, advance() to
// 3, and a.fbx ends the loop. runFinalChecks stores it and moves to 4, which equals argc, so the
// parse ends without an error.
void ParseCommandLine(int argc, const char* const* argv, ConverterSettings& settings)
{
    ArgumentWalker args(argc, argv);
    ParseState state;
    while (!args.atEnd() && !IsPositionalArgument(VtStr(args.current()))) {
        // Tested here and not in parseOption because it must skip runFinalChecks, which would
        // demand a scale factor and an FBX file. It is recognised after other options too, and
        // what those set is kept.
        if (std::strcmp(args.current(), "-create_limited_dofs") == 0) {
            parseCreateLimitedDofs(args, settings);
            return;
        }
        if (!parseOption(args, settings, state)) return;
        args.advance();
    }
    runFinalChecks(args, settings, state);
}

void PrintUsage()
{
    static const char* const lines[] = {
        "\n",
        "USAGE\n",
        "  fenwix <options> <fbx file> [<anim output file>]\n",
        "\n",
        "  fenwix -create_limited_dofs <mdl file> <dof file> <output dofs file>\n",
        "\n",
        "  fenwix -v\n",
        "\n",
        "OPTIONS\n",
        "  -scale_factor <factor>\n", "\n",
        "    This option is required. Scales the resulting animations by the given\n",
        "    factor.\n", "\n",
        "  -verbose\n", "\n",
        "    Produces detailed output to the terminal.\n", "\n",
        "  -anim_dir <dir>\n", "\n",
        "    Overrides the output directory for the animation file.  This option\n",
        "    cannot be used when the anim output file is specified.\n", "\n",
        "  -mdl_dir <dir>\n", "\n",
        "    Overrides the output directory for model files.\n", "\n",
        "  -dof_dir <dir>\n", "\n",
        "    Overrides the output directory for dof files.\n", "\n",
        "  -vmo_dir <dir>\n", "\n",
        "    Overrides the output directory for vmo files.\n", "\n",
        "  -limited_dofs <dofs file>\n", "\n",
        "    Uses a file created by the -create_limited_dofs option to limit the\n",
        "    degrees of freedom used in the resulting animations.\n", "\n",
        "  -ignore_parent_scaling_inheritance_errors\n", "\n",
        "    It is an error if a node uses parent scaling inheritance and has\n",
        "    non-uniform scaling. Using this option converts these errors to warnings.\n", "\n",
        "  -no_vmo\n", "\n",
        "    The generated anims will not contain motion.\n", "\n",
        "  -force_vmo\n", "\n",
        "    A motion will be created even if there are no keys.\n", "\n",
        "  -strip_namespaces\n", "\n",
        "    Namespace identifiers will be removed from body names in the resulting\n",
        "    models.\n", "\n",
        "  -no_geo\n", "\n",
        "    The resulting models will not contain geometry.\n", "\n",
        "  -ignore_lights\n", "\n",
        "    The lights will not be transfered to the resulting animation.\n", "\n",
        "  -no_rebind\n", "\n",
        "    The geometry will not be rebound to the highest weighted bodies.\n", "\n",
        "  -ignore_hidden_geo\n", "\n",
        "    Hidden geometry will not be transfered to the resulting animation.\n", "\n",
        "  -output_frame_rate <frame rate>\n", "\n",
        "    Normally the resulting motion is sampled at the rate specified in the\n",
        "    FBX. Use this option to override the sampling rate.\n", "\n",
        "  -single_anim\n", "\n",
        "    The fbx will be converted to a single animation.\n", "\n",
        "  -link_nulls\n", "\n",
        "    Allow skin to be weighted to non-joint nodes.\n", "\n",
        "  -bind_zero\n", "\n",
        "    Use time zero as the pose for the .mdl file.\n", "\n",
        "  -v\n", "\n",
        "    Prints the version.\n", "\n",
        "  -camera_tc_from_sibling_node <node name>\n", "\n",
        "    Converted camera motion will contain timecode that exists on a sibling\n",
        "    node named <node name>. Specifying the namespace of the node name is\n",
        "    optional.\n", "\n",
        "  -camera_tc_from_vcam:Source\n", "\n",
        "    THIS OPTION IS DEPRECATED. Converted camera motion will contain timecode\n",
        "    that exists on a sibling node named \"vcam:Source\".\n", "\n",
        "  -add_body_name_prefix <prefix>\n", "\n",
        "    All bodies in the resulting model will have <prefix> added to the\n",
        "    beginning of their names.\n", "\n",
        "  -bake_mdl <fbx frame number>\n", "\n",
        "    The position of objects on the given fbx frame number will be reflected\n",
        "    in the resulting mdl files that are generated.  No vmo files will be\n",
        "    produced when using this option.\n", "\n",
        "  -create_limited_dofs <mdl file> <dof file> <output dofs file>\n", "\n",
        "    This special mode of fenwix allows the customization of which degrees of\n",
        "    freedom will be converted while using fenwix with the -limited_dofs\n",
        "    option.\n",
        "\n",
        "    For example, fenwix can be used on the fbx to convert to the animations\n",
        "    then a DOF file of the animation can be modified removing certain degrees of\n",
        "    freedom.  Using -create_limited_dofs with the model and modified DOF file\n",
        "    will create a dofs file.  This dofs file is then used when re-converting the\n",
        "    fbx scene with the -limited_dofs option.  The degrees of freedom in the\n",
        "    final converted animations (DOFs and VMOs) will now be reduced to those\n",
        "    remaining in the edited DOF.\n", "\n",
    };
    // The count comes from the array itself, so lines can be added or removed without touching a
    // number.
    printLines(lines, sizeof lines / sizeof lines[0]);
}

void PrintVersion()
{
    // The version in this text is separate from the newest entry in PrintChanges; both read 0.14.6
    // and have to be changed together.
    std::printf("\nVERSION\n  0.14.6\n\nRELEASED\n  June 15, 2026\n\nFBX SDK VERSION\n  %d\n\n",
                kFbxSdkVersion);
    std::fflush(stdout);
}

void PrintNotice()
{
    std::fputs("Copyright (c) 2016-2026 the fenwix developers. All rights reserved.\n", stdout);
    std::fflush(stdout);
}

void PrintChanges()
{
    // Entries run from newest to oldest, and continuation lines are indented to line up with the
    // text column.
    static const char* const lines[] = {
        "\n",
        "2026-06-15 0.14.6  Now handles unlinked skin clusters.\n",
        "2025-02-13 0.14.5  Exported cameras were getting 0 values for\n",
        "                   CameraImageScale.\n",
        "2023-10-26 0.14.4  Support for Z-up axis system.\n",
        "2023-03-17 0.14.3  Fix for relative paths with -anim_dir, -mdl_dir,\n",
        "                   -dof_dir, and -vmo_dir options.\n",
        "2023-02-21 0.14.2  Fix for incorrect meshes when not using -bind_zero.\n",
        "2021-07-09 0.14.1  Fix for skins with duplicate vertex weights.\n",
        "                   Fixed a bug with -bind_zero.\n",
        "2021-05-07 0.14.0  Now allows materials with unknown shading models.\n",
        "                   Added -bind_zero option.\n",
        "                   Added -changes option.\n",
        "2016-04-12 0.13.0  Added support for fbxsdk2016.\n",
        "\n",
    };
    printLines(lines, sizeof lines / sizeof lines[0]);
}
