// Builders of small meshes, skins and materials for the final-model tests,
// on top of the evaluation tests' in-memory scene.
#ifndef FENWIX_CONVERTER_TESTS_MODELTESTSCENE_H
#define FENWIX_CONVERTER_TESTS_MODELTESTSCENE_H

#include "EvalTestScene.h"
#include "converter/ConverterUtils.h"
#include "converter/FinalModel.h"
#include "converter/MeshLinks.h"
#include "fbx/fbxsdk.h"
#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "testing/FenwixTest.h"

#include <initializer_list>
#include <vector>

// A mesh attribute on the node with the points and polygons given.
inline FbxMesh* BuildMesh(FbxScene* scene, FbxNode* node, const std::vector<FbxVector4>& points,
                          const std::vector<std::vector<int>>& polygons)
{
    FbxMesh* mesh = FbxMesh::Create(scene, node->GetName());
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) mesh->SetControlPointAt(points[i], int(i));
    mesh->CreateLayer();
    for (const std::vector<int>& polygon : polygons) {
        mesh->BeginPolygon();
        for (int c : polygon) mesh->AddPolygon(c);
        mesh->EndPolygon();
    }
    return mesh;
}

inline FbxSkin* AddSkin(FbxScene* scene, FbxMesh* mesh)
{
    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    mesh->AddDeformer(skin);
    return skin;
}

// A cluster of the skin linked to the node (none: no link), with the mesh
// and link standing at the given global matrices when the skin was bound.
inline FbxCluster* AddCluster(FbxScene* scene, FbxSkin* skin, FbxNode* link,
                              std::initializer_list<std::pair<int, double>> weights,
                              FbxCluster::ELinkMode mode = FbxCluster::eNormalize,
                              const FbxAMatrix& linkBind = FbxAMatrix(),
                              const FbxAMatrix& meshBind = FbxAMatrix())
{
    FbxCluster* cluster = FbxCluster::Create(scene, link ? link->GetName() : "unlinked");
    if (link) cluster->SetLink(link);
    cluster->SetLinkMode(mode);
    for (const auto& w : weights) cluster->AddControlPointIndex(w.first, w.second);
    cluster->SetTransformLinkMatrix(linkBind);
    cluster->SetTransformMatrix(meshBind);
    skin->AddCluster(cluster);
    return cluster;
}

inline FbxAMatrix TranslationMatrix(double x, double y, double z)
{
    FbxAMatrix m;
    m.SetT(FbxVector4(x, y, z));
    return m;
}

// The run-wide node tables start empty in every test.
inline void ClearNodeTables()
{
    nodeBodyIds().clear();
    bodyNodes().clear();
}

// A shared sample file imported (after the node tables are cleared) and
// built into a final model bound at frame zero, as the conversion does;
// built is false when the import or the build failed.
struct SampleFinalModel {
    ImportedScene in;
    VaModel model;
    VaAnimData anim;
    MeshLinkTransforms links;
    bool built = false;

    SampleFinalModel(const char* file, bool addMeshes) : in((ClearNodeTables(), fenwix_test::sharedPath(file)))
    {
        built = in.ok && BuildFinalModel(model, anim, in.scene, links, addMeshes, false, false, false, true);
    }
};

#endif
