// The scene writer's skin clusters and bind poses.
#include "fbx/detail/FbxSceneWriter.h"

namespace fbx_writer_detail {

// Writes a skin cluster as parallel index and weight lists with its matrices, and a pose as one
// child record per node that has an id. body() calls both with the record already open, after
// collect() has given out the ids that pose() looks up. Matrices pass through matrixValues() to
// become flat lists of doubles.
void SceneWriter::cluster(FbxDocRecord& r, FbxCluster* c)
{
    add(r, "Version", vI(100));
    add(r, "UserData", vS(c->mUserDataId), vS(c->mUserData));
    std::vector<int32_t> idx(c->IndexStorage().begin(), c->IndexStorage().end());
    r.addChild("Indexes").addValue(FbxDocValue::fromInt32s(idx));
    r.addChild("Weights").addValue(FbxDocValue::fromDoubles(c->WeightStorage()));
    // One of the two matrices being set is enough for both to be written, so they appear as a
    // pair.
    if (c->HasTransformMatrix() || c->HasTransformLinkMatrix()) {
        r.addChild("Transform").addValue(FbxDocValue::fromDoubles(matrixValues(c->GetFileTransformMatrix())));
        FbxAMatrix link;
        c->GetTransformLinkMatrix(link);
        r.addChild("TransformLink").addValue(FbxDocValue::fromDoubles(matrixValues(link)));
    }
    if (c->HasTransformAssociateModelMatrix()) {
        FbxAMatrix a;
        c->GetTransformAssociateModelMatrix(a);
        r.addChild("TransformAssociateModel").addValue(FbxDocValue::fromDoubles(matrixValues(a)));
    }
    if (c->GetLinkMode() != FbxCluster::eNormalize) {
        static const char* modes[] = {"Normalize", "Additive", "TotalOne"};
        add(r, "Mode", vS(modes[c->GetLinkMode()]));
    }
}

void SceneWriter::pose(FbxDocRecord& r, const FbxPose* p)
{
    add(r, "Type", vS(p->IsBindPose() ? "BindPose" : "RestPose"));
    add(r, "Version", vI(100));
    int count = 0;
    // Counts with the same id test as the loop below, so NbPoseNodes matches the records: five
    // entries, two without an id, give 3.
    for (int i = 0; i < p->GetCount(); ++i) count += idOf(p->GetNode(i)) >= 0;
    add(r, "NbPoseNodes", vI(count));
    for (int i = 0; i < p->GetCount(); ++i) {
        long long id = idOf(p->GetNode(i));
        if (id < 0) continue;
        FbxDocRecord& node = add(r, "PoseNode");
        add(node, "Node", vL(id));
        node.addChild("Matrix").addValue(FbxDocValue::fromDoubles(matrixValues(p->GetMatrix(i))));
        if (p->IsLocalMatrix(i)) add(node, "Local", vI(1));
    }
}

} // namespace fbx_writer_detail
