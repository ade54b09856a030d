// Where a conversion writes its files and what it calls them: the run-wide
// output locations, the file names of a component's model, mapping and
// motion, the directory check before a save, and the body-name rules
// (namespace stripping, the body-name prefix).
#ifndef FENWIX_CONVERTER_OUTPUTLOCATIONS_H
#define FENWIX_CONVERTER_OUTPUTLOCATIONS_H

#include "toolkit/VtStr.h"

#include <map>

class VaModel;

// The five locations of a run, filled once by SetOutputLocations. Each
// directory ends in '/'.
struct OutputLocations {
    VtStr animDirectory;
    VtStr modelDirectory;
    VtStr mappingDirectory;
    VtStr motionDirectory;
    VtStr baseName;
};

// The run-wide record (all null until SetOutputLocations).
extern OutputLocations outputLocations;

// A run starts with this: the locations null, namespace stripping off, and
// no empty body name reported yet.
void ResetOutputLocations();

// Fills outputLocations. The directories may be null (the data directory's
// default is used); so may the anim output file (the FBX file then names
// the files).
void SetOutputLocations(const VtStr& fbxFile, const VtStr& animDirectory,
                        const VtStr& modelDirectory, const VtStr& mappingDirectory,
                        const VtStr& motionDirectory, const VtStr& animOutputFile);

// The file name of a path without its directory and extension.
VtStr FileBaseName(const VtStr& path);

// directory/ + the FBX file's sanitized base name + "/".
VtStr DefaultOutputDirectory(const VtStr& directory, const VtStr& fbxFile);

// A name from the scene made into one file-name component: '/' and '\\'
// become "__", and "", "." and ".." (which would name no file or a parent
// directory) become "_". Every name the converter builds a path from goes
// through this, so no file lands outside the folders it was given.
VtStr SafePathComponent(const VtStr& name);

// "" for a null component name; else "_" + the name with '/' replaced by
// "__", made fit for a file name.
VtStr ComponentFileSuffix(const VtStr& componentName);

VtStr ModelFileName(const VtStr& componentName);
VtStr MappingFileName(const VtStr& componentName);
VtStr MotionFileName(const VtStr& componentName);
VtStr AnimFileName();

// Makes the directory of a file path (the current directory when it has
// none) and checks that it can be written and entered; errors on vtMessages.
void CreateFileDirectory(const VtStr& filePath);

void SetStripNamespaces(bool strip);
bool StripNamespaces();

// The body name of a node name: without its namespaces when stripping is
// on, blanks turned into '_'. Never empty for a name that is not null: a
// node named only by namespaces keeps its whole name, an unnamed node gives
// "body", each with a warning (once a run per name).
VtStr MakeBodyName(const VtStr& name);

// Renames the bodies (id >= 1) to prefix + MakeBodyName(name), with "_2",
// "_3"... added when the name is taken. renamed, when given, receives the
// old and new name of every body renamed, for the names elsewhere that
// refer to those bodies.
void ApplyBodyNamePrefix(VaModel& model, const VtStr& prefix, std::map<VtStr, VtStr>* renamed = nullptr);

#endif
