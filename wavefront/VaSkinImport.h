// The skin import: Wavefront OBJ files (groups matched to bodies by name)
// and keyword model files put into a model or into keyword model data as
// the visible surface of its bodies. Failures end as warnings on vtMessages
// so that the next skin file still imports.
#ifndef FENWIX_WAVEFRONT_VASKINIMPORT_H
#define FENWIX_WAVEFRONT_VASKINIMPORT_H

#include "geometry/VtCoordSystem.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtStr.h"
#include "wavefront/VaWFMaterialLib.h"

#include <set>
#include <vector>

class VaModel;
class VaModelData;
class VaBody;
class VaSkinGeometryBuilder;

// One skin file entry. The rename fields hold "" when not wanted.
class VaSkinFileParams {
public:
    VtStr fileName;       // may hold $VARIABLES, expanded before reading
    VtStr link;           // body whose subtree receives the skin; null: the whole model
    VtStr replacePrefix;
    VtStr withPrefix;
    VtStr replaceSuffix;
    VtStr withSuffix;
    float scale;

    VaSkinFileParams() : replacePrefix(""), withPrefix(""), replaceSuffix(""), withSuffix(""), scale(1) {}
    // The file name with its environment variables expanded.
    VtStr expandedFileName() const;
    // True when the (expanded) file opens as a model file with a readable
    // version; its messages are dropped.
    bool isModelFile() const;
};

// Wavefront entries first, the model localized once, then the model files.
void VaImportSkinFiles(VaModel& model, const VtDArray<VaSkinFileParams>& entries, VtDArray<VtFileStamp>* stamps,
                       bool cleanUp, bool report, bool forceStrayBody);
void VaImportSkinFile(VaModel& model, const VtStr& fileName, const VtStr& link, const VtStr& replacePrefix,
                      const VtStr& withPrefix, const VtStr& replaceSuffix, float scale, const VtStr& withSuffix,
                      VtFileStamp* stamp, bool removeDuplicates, bool report);
// With cleanUp off the faces reach the model as the skin gives them: the
// conversion into the model removes no repeated corners.
void VaImportSkinFileIntoModel(VaModel& model, const VaSkinFileParams& params, VtFileStamp* stamp,
                               bool removeDuplicates, bool report, bool forceStrayBody, bool cleanUp = true);
void VaImportSkinFileIntoModelData(VaModelData& data, const VaSkinFileParams& params, VtFileStamp* stamp,
                                   bool removeDuplicates, bool report, bool forceStrayBody);
// The name itself when the data has no material of that name, else the
// name followed by 2, 3, ... (the first that is free).
VtStr VaUniqueMaterialName(const VaModelData& data, const VtStr& name);

// ---------------------------------------------------------------- groups to bodies

// A group name changed by the skin file's prefix and suffix rules.
VtStr VaSkinRenameGroup(const VtStr& name, const VtStr& replacePrefix, const VtStr& withPrefix,
                        const VtStr& replaceSuffix, const VtStr& withSuffix);

// The core: groups matched to bodies of the model, their geometry built in
// the data (whose bodies are the model's); unmatched elements go to
// "stray_element_body".
void VaAddWFSkin(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc, const VtStr& link,
                 const VtStr& replacePrefix, const VtStr& withPrefix, float scale, const VtStr& replaceSuffix,
                 const VtStr& withSuffix, bool bodyLocal, bool removeDuplicates, bool report, bool forceStrayBody);
// Through keyword data built from the model; the model is rebuilt from it,
// without removing repeated corners when cleanUp is off.
void VaAddWFSkinToModel(VaModel& model, const VaWFObjectWithMaterials& doc, const VtStr& link,
                        const VtStr& replacePrefix, const VtStr& withPrefix, float scale, const VtStr& replaceSuffix,
                        const VtStr& withSuffix, bool bodyLocal, bool removeDuplicates, bool report,
                        bool forceStrayBody, bool cleanUp = true);
void VaAddWFSkinToModelData(VaModelData& data, const VaWFObjectWithMaterials& doc, const VtStr& link,
                            const VtStr& replacePrefix, const VtStr& withPrefix, float scale,
                            const VtStr& replaceSuffix, const VtStr& withSuffix, bool bodyLocal,
                            bool removeDuplicates, bool report, bool forceStrayBody);

// One group (the whole document when group is null) into one body; the
// number of faces converted, 0 when the body does not exist.
int VaAddWFGroupToBody(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc, int bodyId,
                       const VaWFGroup* group, bool bodyLocal, float scale, bool removeDuplicates, bool report);
int VaAddWFGroupToBody(VaModel& model, const VaWFObjectWithMaterials& doc, int bodyId, const VaWFGroup* group,
                       bool bodyLocal, float scale, bool removeDuplicates, bool report);
int VaAddWFGroupToBody(VaModelData& data, const VaWFObjectWithMaterials& doc, int bodyId, const VaWFGroup* group,
                       bool bodyLocal, float scale, bool removeDuplicates, bool report);
void VaAddWFObjectToBody(VaModel& model, VaModelData& data, int bodyId, const VaWFObjectWithMaterials& doc,
                         bool removeDuplicates, bool report, float scale);
void VaAddWFObjectToBody(VaModel& model, int bodyId, const VaWFObjectWithMaterials& doc, bool removeDuplicates,
                         bool report, float scale);
void VaAddWFObjectToBody(VaModelData& data, int bodyId, const VaWFObjectWithMaterials& doc, bool removeDuplicates,
                         bool report, float scale);

// What belongs to the group (everything when null) into the builder's
// body; used flags (each may be null) are set for what was taken.
int VaSkinAddGroupElements(VaModel& model, VaSkinGeometryBuilder& builder, const VaWFObjectWithMaterials& doc,
                           int bodyId, const VaWFGroup* group, bool bodyLocal, float scale,
                           std::vector<char>* usedElements, std::vector<char>* usedSurfaces,
                           std::vector<char>* usedCurves, bool removeDuplicates, bool report);

// The name of the body at an index of the body table; null when there is none.
VtStr VaModelBodyName(const VaModel& model, int index);
// The body's transformation composed with those of its ancestors.
void VaBodyGlobalTransform(const VaBody& body, VtCoordSystem& out);

#endif
