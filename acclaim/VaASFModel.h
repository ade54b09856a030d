// An ASF skeleton as a model (one body per root and bone, with bone
// elements, and the skin files the skeleton names) and back, and the body
// scalings that :asf-scale records give over that body hierarchy.
#ifndef FENWIX_ACCLAIM_VAASFMODEL_H
#define FENWIX_ACCLAIM_VAASFMODEL_H

#include "acclaim/VaAMCRecords.h"
#include "acclaim/VaASF.h"
#include "geometry/VtCoordSystem.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

class VaModel;
class VaMapping;
class VaBody;
class VaScaling;
class VaSkinFileParams;
class VagModel;

// Body ids above this are refused: the model's body table is sized by id.
constexpr int kVaASFMaxBodyId = 100000;

// The skin entry of the skin import filled from an ASF skin block: its
// file, link, renaming rules and the inches in one of its length units.
void VaSkinFileParamsSetFromSkin(VaSkinFileParams& params, const VaASFSkin& skin);

void VaASFRootFrame(VtCoordSystem& out, const VaASFRoot& root);
// Bodies and bone elements only; false (with errors) when the skeleton's ids
// cannot become body ids.
bool VaASFBuildModelBodies(VaModel& model, const VaASF& asf);
void VaASFCollectSkinParams(VtDArray<VaSkinFileParams>& out, const VaASF& asf, const VtStr& skinPath,
                            const VtArray<VaASFSkin>* extraSkins, const VtArray<bool>* selection, float skinScale);
// The bodies, then the skeleton's skin files imported onto them; the skin
// import's failures are warnings, so a missing skin file still gives the
// skeleton.
void VaASFBuildModel(VaModel& model, const VaASF& asf, const VtStr& skinPath, const VtArray<VaASFSkin>* extraSkins,
                     const VtArray<bool>* selection, float skinScale, bool forceStrayBody);
void VaASFBuildModelFromFile(VaModel& model, const char* path, bool forceStrayBody, float skinScale);

void VaASFDofsFromBodyMap(VaASFDofList& out, const VaMapping& mapping, const VaBody& body);
void VaASFFromModelRoots(VaASF& target, const VtStr& name, const VaModel& model, const VaMapping& mapping,
                         const VtArray<int>& rootIds, int versionCode);
void VaASFFromModelRoot(VaASF& target, const VtStr& name, const VaModel& model, const VaMapping& mapping,
                        int rootId, int versionCode);
void VaASFFromModel(const VaModel& model, const VaMapping& mapping, const VtStr& name, const VtStr& rootBodyName,
                    int versionCode, VtDArray<VaASF*>& out, VtArray<int>* rootIds);

// :asf-scale records as body scalings over the skeleton's bodies.
void VaBuildASFScaling(VaScaling& out, const VtDArray<VaAMCASFScale>& scales, const VaASF& asf);
void VaAddASFBodyScaling(VaScaling& out, const VaBody& body, const VtPoint& origin,
                         const VtDArray<VaAMCASFScale>& scales, const VtMatrix3& inherited);
// The records' scaling installed on a drawable model built from the
// skeleton (its bodies re-posed); records that give no body scaling drop the
// model's current scaling instead. True when the model's scaling was set or
// dropped.
bool VaApplyASFScalesToModel(VagModel& model, const VtDArray<VaAMCASFScale>& scales, const VaASF& asf);
// Appends one record per top-level body (named after it, with its uniform
// scale) or, when those scales are all equal, a single global record.
// "stray_element_body" is no skeleton body and is skipped.
void VaASFScalesFromModel(VtDArray<VaAMCASFScale>& out, const VagModel& model);

#endif
