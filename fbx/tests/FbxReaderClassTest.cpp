// The scene reader's table of its own classes against the chain of casts it
// stands for: every class the reader makes is in the table with the chain's
// answer, and a class outside it is left to the chain.
#include "fbx/fbxsdk.h"
#include "fbx/detail/FbxReaderClassDetail.h"

#include <gtest/gtest.h>

#include <vector>

using fbx_scene_detail::ReaderClass;
using fbx_scene_detail::ReaderClassOf;
using fbx_scene_detail::ClassRecords;
using fbx_scene_detail::ClassRecordsByCast;

TEST(FbxReaderClass, TableAgreesWithTheCasts)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* s = FbxScene::Create(manager, "");
    // Every class the reader creates for an object record.
    std::vector<FbxObject*> reader = {
        FbxNode::Create(s, ""), FbxAnimCurve::Create(s, ""), FbxAnimCurveNode::Create(s, ""), FbxAnimLayer::Create(s, ""),
        FbxAnimStack::Create(s, ""), FbxMesh::Create(s, ""), FbxNurbs::Create(s, ""),
        FbxNurbsCurve::Create(s, ""), FbxLine::Create(s, ""), FbxPatch::Create(s, ""),
        FbxTrimNurbsSurface::Create(s, ""), FbxBoundary::Create(s, ""), FbxShape::Create(s, ""),
        FbxSkeleton::Create(s, ""), FbxNull::Create(s, ""), FbxCamera::Create(s, ""),
        FbxLight::Create(s, ""), FbxCameraSwitcher::Create(s, ""), FbxLODGroup::Create(s, ""),
        FbxMarker::Create(s, ""), FbxNodeAttribute::Create(s, ""), FbxSurfacePhong::Create(s, ""),
        FbxSurfaceLambert::Create(s, ""), FbxFileTexture::Create(s, ""), FbxLayeredTexture::Create(s, ""),
        FbxVideo::Create(s, ""), FbxSkin::Create(s, ""), FbxCluster::Create(s, ""),
        FbxBlendShape::Create(s, ""), FbxBlendShapeChannel::Create(s, ""), FbxPose::Create(s, "")};
    for (FbxObject* o : reader) {
        SCOPED_TRACE(o->GetClassName());
        const ReaderClass* c = ReaderClassOf(o);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->records, ClassRecordsByCast(o));
        EXPECT_EQ(c->node, FbxCast<FbxNode>(o) != nullptr);
        // The kinds the connections and clusters take for their class.
        EXPECT_EQ(c->records == ClassRecords::curve, FbxCast<FbxAnimCurve>(o) != nullptr);
        EXPECT_EQ(c->records == ClassRecords::curveNode, FbxCast<FbxAnimCurveNode>(o) != nullptr);
        EXPECT_EQ(c->records == ClassRecords::pose, FbxCast<FbxPose>(o) != nullptr);
        EXPECT_EQ(c->records == ClassRecords::cluster, FbxCast<FbxCluster>(o) != nullptr);
        EXPECT_EQ(c->records == ClassRecords::video, FbxCast<FbxVideo>(o) != nullptr);
        EXPECT_EQ(c->records == ClassRecords::fileTexture, FbxCast<FbxFileTexture>(o) != nullptr);
    }
    // Classes outside the table take the chain (a texture of a class the
    // reader does not make, a plain object).
    std::vector<FbxObject*> others = {FbxProceduralTexture::Create(s, ""), FbxObject::Create(s, "")};
    for (FbxObject* o : others) {
        SCOPED_TRACE(o->GetClassName());
        EXPECT_EQ(ReaderClassOf(o), nullptr);
        EXPECT_EQ(ClassRecordsByCast(o), ClassRecords::none);
    }
    manager->Destroy();
}
