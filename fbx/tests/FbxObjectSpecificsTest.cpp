// The scene reader's table of its own classes against the chain of casts it
// stands for: every class the reader makes is in the table with the chain's
// answer, and a class outside it is left to the chain.
#include "fbx/fbxsdk.h"
#include "fbx/detail/FbxObjectSpecificsDetail.h"

#include <gtest/gtest.h>

#include <vector>

using fbx_scene_detail::Specifics;
using fbx_scene_detail::SpecificsByCast;
using fbx_scene_detail::SpecificsOfClass;

TEST(FbxObjectSpecifics, TableAgreesWithTheCasts)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* s = FbxScene::Create(manager, "");
    // Every class the reader creates for an object record.
    std::vector<FbxObject*> reader = {
        FbxAnimCurve::Create(s, ""), FbxAnimCurveNode::Create(s, ""), FbxAnimLayer::Create(s, ""),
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
        EXPECT_EQ(SpecificsOfClass(o), SpecificsByCast(o));
        // The reader's connections take a class of the table for no node.
        EXPECT_EQ(FbxCast<FbxNode>(o), nullptr);
    }
    // Classes outside the table take the chain (a node, a texture of a
    // class the reader does not make, a plain object).
    std::vector<FbxObject*> others = {FbxNode::Create(s, ""), FbxProceduralTexture::Create(s, ""),
                                      FbxObject::Create(s, "")};
    for (FbxObject* o : others) {
        SCOPED_TRACE(o->GetClassName());
        EXPECT_EQ(SpecificsOfClass(o), Specifics::unknown);
        EXPECT_EQ(SpecificsByCast(o), Specifics::none);
    }
    manager->Destroy();
}
