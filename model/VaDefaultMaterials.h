// The two built-in materials ("default_material" for elements without a
// material of their own, "bone_material" for generated bones) and the bones
// generated from each body toward its children.
//
// VaBoneMaterialName() is declared with the materials (model/VaMaterial.h);
// VaModel::addDefaultMaterial (and addDefaultMaterialWithId) build the
// default material in the model.
#ifndef FENWIX_MODEL_VADEFAULTMATERIALS_H
#define FENWIX_MODEL_VADEFAULTMATERIALS_H

#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "toolkit/VtStr.h"

VtStr VaDefaultMaterialName();

// Append the six attributes (emission, ambient, diffuse, specular,
// shininess, alpha) of the built-in material to m, which is expected to be
// freshly constructed, and set its id and name.
void VaMaterialMakeDefault(VaMaterial& m, int id);
void VaMaterialMakeBoneMaterial(VaMaterial& m, int id);

// Adds a copy of the bone material with the given id to the model.
void VaModelAddBoneMaterial(VaModel& model, int id);

// Adds the keyword material "default_material" with all six values given.
void VaModelDataAddDefaultMaterial(VaModelData& data);

// Regenerates the bones of the bodies whose parent id is parentId and of
// all their descendants, in slot order, depth first. A body with children
// gets one bone from its origin to the mean of the children's origins and,
// with two or more children, a bone from that mean to each child origin not
// at it. A leaf gets, when leafBones is not 0, one bone from its origin to
// (0, 0, 0) (zeroLeaf not 0) or to its own translation; otherwise it keeps
// its bones. Bones carry the given material id.
void VaModelCreateBonesToChildrenOf(VaModel& model, int parentId, int materialId, int leafBones, int zeroLeaf);
// The whole model: the bodies below the reference body.
void VaModelCreateBonesToChildren(VaModel& model, int materialId, int leafBones, int zeroLeaf);

#endif
