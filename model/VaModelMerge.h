// Copying one model into another: keyword model data merged section by
// section (the INCLUDE blocks of keyword model files), and in-memory models
// appended body subtree by body subtree. Copied bodies are renumbered by a
// body-id offset and renamed with a suffix; materials the target already
// holds in the same form and under the same name are shared, the others get
// a name that is free in the target.
//
// Failures are error records on vtMessages. Partial work is never undone:
// materials (and, when appending, the bodies before the failing one) stay in
// the target.
#ifndef FENWIX_MODEL_VAMODELMERGE_H
#define FENWIX_MODEL_VAMODELMERGE_H

#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

// Merges a copy of source into target: its materials (shared or renamed),
// then, unless a body id or name would clash ("Duplicate body id N.",
// "Duplicate body name X."), its bodies, geometries, vertex sets and slider
// groups. Given body ids are raised by bodyIdOffset and every body name gets
// the suffix (null or empty: none). The source is not changed.
void VaMergeModelData(VaModelData& target, const VaModelData& source, int bodyIdOffset, const char* suffix);

// Appends the bodies below source's reference body, with their bones,
// polygons, textured polygons and triangle meshes (not their flexible
// polygons and lines), the materials they may use and, when every body went
// in, the slider groups.
void VaAppendModel(VaModel& target, const VaModel& source, int bodyIdOffset, const char* suffix);

// Appends body and, recursively, its children (the reference body itself is
// not copied, only its children). materialIdMap gives the target's material
// id for each source material id; ids outside it become 0.
void VaAppendBodySubtree(VaModel& target, const VaBody& body, int bodyIdOffset, const char* suffix,
                         const VtArray<int>& materialIdMap);

// Two keyword materials alike: the same present flags, the same values where
// present and, when compareTextures is not 0, the same textures in order.
// Names are not compared.
bool VaMDMaterialEquivalent(const VaMDMaterial& a, const VaMDMaterial& b, int compareTextures);

// The name of data's first material equivalent to m, or the null string.
VtStr VaModelDataFindEquivalentMaterialName(const VaModelData& data, const VaMDMaterial& m, int compareTextures);

#endif
