/*
 * Turns the mesh control points of a scene into world-space positions and prints them as OBJ text.
 * FbxDumpWorldPointsObj drives the whole path: it loads a file into a scene, converts the frame
 * number to a time, collects one point set per mesh node and writes the sets. The sets keep raw
 * node pointers, so those are usable only while the scene exists.
 */
#include "fbx/FbxWorldPoints.h"

#include "fbx/FbxImporter.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

namespace {

void collect(FbxNode* node, FbxTime time, std::set<FbxNode*>& visited, std::vector<FbxWorldPointSet>& out)
{
    // An explicit stack: hierarchies can be thousands of nodes deep.
    std::vector<FbxNode*> stack{node};
    while (!stack.empty()) {
        FbxNode* n = stack.back();
        stack.pop_back();
        // A node reached by a second path, or through a cycle, fails the insert and is skipped, so
        // the walk ends and no mesh appears twice.
        if (!n || !visited.insert(n).second) continue;
        if (FbxMesh* mesh = n->GetMesh()) {
            FbxWorldPointSet set;
            set.node = n;
            set.nodeName = n->GetName();
            // The geometric matrix acts on a point first, then the node's global one; children are
            // evaluated without it.
            FbxAMatrix world = n->EvaluateGlobalTransform(time) * n->GetGeometricMatrix();
            const std::vector<FbxVector4>& cps = mesh->ControlPointStorage();
            set.points.reserve(cps.size());
            for (const FbxVector4& p : cps) {
                FbxVector4 q = world.MultT(FbxVector4(p[0], p[1], p[2], 1.0));
                q[3] = 1.0;
                set.points.push_back(q);
            }
            out.push_back(std::move(set));
        }
        // Pushed last to first, so that child 0 is popped next and its whole subtree is finished
        // before child 1.
        for (int c = n->GetChildCount() - 1; c >= 0; --c) stack.push_back(n->GetChild(c));
    }
}

} // namespace

std::vector<FbxWorldPointSet> FbxWorldControlPoints(FbxScene* scene, FbxTime time)
{
    std::vector<FbxWorldPointSet> out;
    if (!scene || !scene->GetRootNode()) return out;
    std::set<FbxNode*> visited;
    collect(scene->GetRootNode(), time, visited, out);
    return out;
}

FbxTime FbxSceneFrameTime(FbxScene* scene, FbxLongLong frame)
{
    FbxTime::EMode mode = scene ? scene->GetGlobalSettings().GetTimeMode() : FbxTime::eDefaultMode;
    // The eCustom rate is process-wide, so it must be set before SetFrame reads it, and it stays
    // set after the return.
    if (mode == FbxTime::eCustom && scene) FbxTime::SetGlobalCustomFrameRate(scene->GetGlobalSettings().GetCustomFrameRate());
    FbxTime t;
    t.SetFrame(frame, mode);
    return t;
}

void FbxWriteWorldPointsObj(const std::vector<FbxWorldPointSet>& sets, std::ostream& out)
{
    // A %.10g number takes at most 17 characters (-1.234567891e+308), so a line needs at most 56
    // and the terminator.
    char line[128];
    for (const FbxWorldPointSet& set : sets) {
        std::string name = set.nodeName;
        // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative where char is signed.
        for (char& c : name)
            if ((unsigned char)c < 0x20 || c == 0x7f) c = '_';
        out << "o " << name << "\n";
        for (const FbxVector4& p : set.points) {
            std::snprintf(line, sizeof(line), "v %.10g %.10g %.10g\n", p[0], p[1], p[2]);
            out << line;
        }
    }
}

bool FbxDumpWorldPointsObj(const char* fileName, bool atFrame, FbxLongLong frame, const char* extractFolder,
                           std::ostream& out, std::string* error)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (!extractFolder || !*extractFolder) {
        const char* tmp = std::getenv("TMPDIR");
        extractFolder = tmp && *tmp ? tmp : "/tmp";
    }
    importer->SetEmbeddingExtractionFolder(extractFolder);
    bool ok = importer->Initialize(fileName, -1, nullptr) && importer->Import(scene);
    // The status belongs to the importer, so it is read before Destroy.
    if (!ok && error)
        *error = "error " + std::to_string(int(importer->GetStatus().GetCode())) + " " +
                 importer->GetStatus().GetErrorString();
    importer->Destroy();
    if (ok) {
        // Points are all collected before the first write, so running out of memory while
        // collecting leaves out untouched; the catch lets the manager still be destroyed.
        try {
            FbxWriteWorldPointsObj(FbxWorldControlPoints(scene, FbxSceneFrameTime(scene, atFrame ? frame : 0)), out);
        } catch (const std::bad_alloc&) {
            ok = false;
            if (error) *error = "error " + std::to_string(int(FbxStatus::eInsufficientMemory)) +
                                " Not enough memory for the world points of " + fileName;
        }
    }
    manager->Destroy();
    return ok;
}
