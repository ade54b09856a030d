// What the converter asks of the FBX layer before it walks the scene: the
// session (manager and scene), the import with its version report and
// password retry, the take and up-axis tests, triangulation, the constraint
// report, and small property routines.
#ifndef FENWIX_CONVERTER_FBXACCESS_H
#define FENWIX_CONVERTER_FBXACCESS_H

#include "fbx/fbxsdk.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <cstdio>
#include <ostream>

// Creates the manager and its scene (named ""). Without a manager an error
// is pushed and both stay null.
void CreateFbxSession(FbxManager*& manager, FbxScene*& scene);
// Destroys the manager (and with it the scene) when it is set; nulls it.
void DestroyFbxSession(FbxManager*& manager);

// Imports the file into the scene; the take name is set (to the active
// stack's name) only when the file is FBX. False on failure, with the
// reasons on vtMessages.
bool ImportFbxScene(FbxManager* manager, FbxScene* scene, const VtStr& path, VtStr& takeName);

// The import as the password retry sees it, so that the prompt can be
// exercised without an encrypted file.
class FbxPasswordImport
{
public:
    virtual ~FbxPasswordImport() {}
    // Runs the import; false on failure.
    virtual bool import() = 0;
    // The last import failed for want of the right password.
    virtual bool failedOnPassword() const = 0;
    // Hands the password over (and enables it) for the next import.
    virtual void setPassword(const char* word) = 0;
};

// Imports; on a password failure prompts on `out`, reads one word from `in`
// (at most 1023 characters, echo off while a terminal reads it) and tries
// once more. The word is wiped from memory before this returns.
bool ImportWithPassword(FbxPasswordImport& target, FILE* in, FILE* out);

// Reads one white-space delimited word of at most size - 1 characters into
// buffer (the rest of a longer word is consumed). Echo is off while a
// terminal reads it and restored on every path, SIGINT, SIGTERM and
// SIGHUP included. False when no word could be read.
bool ReadPasswordWord(FILE* in, FILE* out, char* buffer, size_t size);

// True when the take name is "" (not null) and the scene has no anim stack.
bool SceneHasNoTake(const FbxScene* scene, const VtStr& takeName);
// True when the scene's up axis is +Z.
bool SceneIsZUp(const FbxScene* scene);
// Replaces every geometry attribute by a triangulated mesh.
void TriangulateScene(FbxManager* manager, FbxScene* scene);

// Warns about constrained nodes (none are ever found: the collection is
// empty in this system).
void ReportConstraints(FbxScene* scene);
void CollectConstrainedNodes(FbxScene* scene, VtList<VtStr>& names);

// Property routines.
enum FbxPropertyKind {
    kPropertyDouble,
    kPropertyInt,
    kPropertyBool,
    kPropertyDouble3,
    kPropertyString,
    kPropertyList,
    kPropertyEnum,
    kPropertyColor,
    kPropertyUnidentified
};

FbxProperty FindPropertyByName(const FbxObject* object, const char* name, bool caseInsensitive);
bool HasCameraAttribute(const FbxNode* node);
FbxPropertyKind PropertyValueKind(const FbxProperty& property);
VtStr PropertyValueText(const FbxProperty& property);
void SetIntAsBoolProperty(FbxProperty& property, int value);
void SetBoolProperty(FbxProperty& property, bool value);
void SetDoubleProperty(FbxProperty& property, double value);
void SetDouble3Property(FbxProperty& property, double x, double y, double z);
void PrintProperties(std::ostream& out, const FbxObject* object);
int PropertyCount(const FbxObject* object);
FbxProperty PropertyAt(const FbxObject* object, int index);
FbxProperty CreateUserProperty(FbxObject* object, const FbxDataType& type, const char* name,
                               bool animatable);
bool IsValidProperty(const FbxProperty& property);

#endif
