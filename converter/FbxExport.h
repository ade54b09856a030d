// Writing a scene back to an FBX file, and the lookups of the FBX writers
// by kind, version and format name. No step of a conversion writes FBX;
// these serve programs that keep a converted scene as FBX.
#ifndef FENWIX_CONVERTER_FBXEXPORT_H
#define FENWIX_CONVERTER_FBXEXPORT_H

#include "fbx/fbxsdk.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

// Writes the scene to path with the writer that formatName ("FBX201400"...)
// names in the ascii or binary kind, with materials, textures, shapes,
// gobos, animation and global settings, media embedded when asked. False
// with the reasons on vtMessages.
bool ExportFbxScene(FbxManager* manager, FbxScene* scene, const VtStr& path, bool ascii, bool embed,
                    const VtStr& formatName);

// "ascii" or "binary", as the writers' descriptions say.
const char* FbxWriterKind(bool ascii);
// Writer format i of the registry is an FBX writer of that kind.
bool IsFbxWriterOfKind(const FbxIOPluginRegistry* registry, const char* kind, int i);
// The first writer of the kind with a writable version whose text after
// its "FBX" prefix starts with `version` ("2014" finds "FBX201400"): its
// index and full version text. Index -1 and a null name when none.
bool FindFbxWriter(FbxManager* manager, const VtStr& version, bool ascii, int& index, VtStr& name);
// A format name "FBX" + year...: the year's four digits looked up.
bool FindFbxWriterForFormatName(FbxManager* manager, const VtStr& formatName, bool ascii, int& index, VtStr& name);
// A version text, with "7.5" standing for "2006".
bool FindFbxWriterForVersion(FbxManager* manager, const VtStr& version, bool ascii, int& index, VtStr& name);
// The binary writer's full version text for a version, null when none.
VtStr FbxBinaryWriterName(FbxManager* manager, const VtStr& version);
// Every writable version of the binary FBX writers, without "FBX".
VtDArray<VtStr> FbxBinaryWriterVersions(FbxManager* manager);

// The node and its descendants that carry a camera, depth first.
void CollectCameraNodes(FbxNode* node, VtList<FbxNode*>& cameras);

#endif
