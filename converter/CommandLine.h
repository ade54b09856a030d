// The program's command-line surface: the option parser that fills the run's
// settings, and the texts printed without doing any work (usage, version,
// rights notice, history of changes).
#ifndef FENWIX_CONVERTER_COMMANDLINE_H
#define FENWIX_CONVERTER_COMMANDLINE_H

#include "toolkit/VtStr.h"

// Everything a command line can set for one run, with the values the run
// starts from.
struct ConverterSettings {
    VtStr fbxFile;
    VtStr limitedDofsFile;
    float scaleFactor = 1.0f;
    float outputFrameRate = -1.0f;  // -1: not given, sample at the scene's rate

    bool verbose = false;
    bool debug = false;
    bool noGeometry = false;
    bool noRebind = false;
    bool ignoreHiddenGeometry = false;
    bool ignoreLights = false;
    bool noMotion = false;
    bool forceMotion = false;
    bool stripNamespaces = false;
    bool cameraTimecodeFromVcamSource = false;
    bool ignoreParentScalingErrors = false;
    bool singleAnim = false;
    bool linkNulls = false;
    bool bindZero = false;
    bool bakeModel = false;

    VtStr cameraTimecodeSiblingNode;
    int bakeFrame = -1;

    VtStr animDir;
    VtStr modelDir;
    VtStr mappingDir;
    VtStr motionDir;

    // The three files of -create_limited_dofs.
    VtStr limitedDofsModelFile;
    VtStr limitedDofsMappingFile;
    VtStr limitedDofsOutputFile;

    VtStr animOutputFile;
    VtStr bodyNamePrefix = VtStr("");
};

// Fills the settings from the arguments after the program name. Reports at
// most one usage error, as an error record on vtMessages; the caller tests
// the stack.
void ParseCommandLine(int argc, const char* const* argv, ConverterSettings& settings);

// True for an argument that is not an option: empty, not starting with '-',
// or a number such as "-5" or "-.5".
bool IsPositionalArgument(const VtStr& argument);

// True when the whole text reads as a finite float.
bool IsNumber(const VtStr& text);

// A directory option's value as an absolute path ending in '/'.
VtStr DirectoryOptionValue(const char* text);

void PrintUsage();
void PrintVersion();
void PrintNotice();
void PrintChanges();

#endif
