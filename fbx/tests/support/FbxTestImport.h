// A scene imported from a file for the FBX layer's tests; embedded media go
// to the test's temporary folder, never beside the input.
#ifndef FENWIX_FBX_TESTS_SUPPORT_FBXTESTIMPORT_H
#define FENWIX_FBX_TESTS_SUPPORT_FBXTESTIMPORT_H

#include "fbx/fbxsdk.h"

#include <gtest/gtest.h>

#include <string>

struct FbxTestImport {
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    std::string error;

    FbxTestImport() = default;
    FbxTestImport(const FbxTestImport&) = delete;
    FbxTestImport& operator=(const FbxTestImport&) = delete;
    ~FbxTestImport() { manager->Destroy(); }

    bool load(const std::string& path)
    {
        FbxImporter* importer = FbxImporter::Create(manager, "");
        importer->SetEmbeddingExtractionFolder(::testing::TempDir().c_str());
        bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
        error = importer->GetStatus().GetErrorString();
        importer->Destroy();
        return ok;
    }
    FbxNode* node(const char* name) const { return scene->GetRootNode()->FindChild(name); }
    FbxMesh* mesh(const char* name) const
    {
        FbxNode* n = node(name);
        return n ? n->GetMesh() : nullptr;
    }
};

#endif
