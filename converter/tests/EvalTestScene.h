// Small FBX scenes built in memory for the evaluation tests, and the import
// of shared sample files with the take set up as the run driver does.
#ifndef FENWIX_CONVERTER_TESTS_EVALTESTSCENE_H
#define FENWIX_CONVERTER_TESTS_EVALTESTSCENE_H

#include "converter/NodeTransform.h"
#include "fbx/fbxsdk.h"
#include "toolkit/VtMessage.h"

#include <string>

class EvalTestScene {
public:
    explicit EvalTestScene(const char* takeName = "Take 001")
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
        FbxAnimStack* stack = FbxAnimStack::Create(scene, takeName);
        layer = FbxAnimLayer::Create(scene, "Base Layer");
        stack->AddMember(layer);
        scene->SetCurrentAnimationStack(stack);
        SetTakeName(takeName);
        vtMessages.clear();
    }
    ~EvalTestScene()
    {
        manager->Destroy();
        vtMessages.clear();
    }
    EvalTestScene(const EvalTestScene&) = delete;
    EvalTestScene& operator=(const EvalTestScene&) = delete;

    // A node under the parent (the scene root when null) with an optional
    // attribute of the given kind.
    enum Kind { kNone, kNull, kSkeleton, kMesh, kCamera, kLight };
    FbxNode* node(const char* name, FbxNode* parent = nullptr, Kind kind = kNone)
    {
        FbxNode* n = FbxNode::Create(scene, name);
        (parent ? parent : scene->GetRootNode())->AddChild(n);
        switch (kind) {
        case kNull: n->SetNodeAttribute(FbxNull::Create(scene, name)); break;
        case kSkeleton: n->SetNodeAttribute(FbxSkeleton::Create(scene, name)); break;
        case kMesh: n->SetNodeAttribute(FbxMesh::Create(scene, name)); break;
        case kCamera: n->SetNodeAttribute(FbxCamera::Create(scene, name)); break;
        case kLight: n->SetNodeAttribute(FbxLight::Create(scene, name)); break;
        default: break;
        }
        return n;
    }

    // A linear key on a channel ("X", "Y", "Z", or null for a one-channel
    // property) of the take's layer.
    FbxAnimCurve* key(FbxProperty property, const char* channel, double seconds, double value)
    {
        FbxAnimCurve* curve = channel ? property.GetCurve(layer, channel, true) : property.GetCurve(layer, true);
        FbxTime t;
        t.SetSecondDouble(seconds);
        int k = curve->KeyAdd(t);
        curve->KeySetValue(k, float(value));
        curve->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
        return curve;
    }

    static FbxTime seconds(double s)
    {
        FbxTime t;
        t.SetSecondDouble(s);
        return t;
    }

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    FbxAnimLayer* layer = nullptr;
};

// A sample file imported with its current take as the run's take.
class ImportedScene {
public:
    explicit ImportedScene(const std::string& path)
    {
        manager = FbxManager::Create();
        scene = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        importer->SetEmbeddingExtractionFolder("/tmp");
        ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
        importer->Destroy();
        FbxAnimStack* stack = ok ? scene->GetCurrentAnimationStack() : nullptr;
        SetTakeName(stack ? stack->GetName() : "");
        vtMessages.clear();
    }
    ~ImportedScene()
    {
        manager->Destroy();
        vtMessages.clear();
    }
    ImportedScene(const ImportedScene&) = delete;
    ImportedScene& operator=(const ImportedScene&) = delete;

    FbxManager* manager = nullptr;
    FbxScene* scene = nullptr;
    bool ok = false;
};

#endif
