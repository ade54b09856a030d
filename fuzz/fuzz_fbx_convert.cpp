// A whole conversion of an FBX input: RunFenwix called as the program
// would be, its files written into a fresh folder (removed afterwards with
// the input and its embedded media). Option bits: 0 "-bake_mdl 2",
// 1 "-single_anim", 2 "-bind_zero", 3 "-no_rebind", 4 "-strip_namespaces",
// 5 "-link_nulls", 6 a scale factor of 2.54. Run with -close_fd_mask=3:
// the conversion prints its progress and messages.
//
// A scene keyed over a long span is skipped: the conversion samples every
// frame of the key range (up to the ten million a motion file holds) for
// every node, which is sound but takes minutes under the sanitizers (the
// frame list grows by one element at a time, which AddressSanitizer's
// realloc copies each time), and would be reported as a hang.
#include "converter/RunDriver.h"
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxSceneReader.h"
#include "fbx/fbxsdk.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Frames (the widest key span of the scene's curves at its frame rate)
// and node-frames the conversion may sample at most.
const double kFrameBudget = 20000;
const double kNodeFrameBudget = 2000000;

bool withinBudget(const uint8_t* data, size_t size, const std::string& folder)
{
    FbxDocument doc;
    if (!doc.readMemory(data, size)) return true;  // refused at once by the import
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    bool within = true;
    if (FbxReadScene(doc, scene, folder + "/budget.fbx", folder + "/budget.fbm", true).ok) {
        double first = HUGE_VAL, last = -HUGE_VAL;
        for (int i = 0; i < scene->GetSrcObjectCount<FbxAnimCurve>(); ++i) {
            FbxAnimCurve* curve = scene->GetSrcObject<FbxAnimCurve>(i);
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                double t = curve->KeyGetTime(k).GetSecondDouble();
                first = std::min(first, t);
                last = std::max(last, t);
            }
        }
        double rate = scene->GetGlobalSettings().GetFrameRate();
        double frames = last >= first ? (last - first) * (std::isfinite(rate) ? rate : 1e9) + 1 : 1;
        within = frames <= kFrameBudget && frames * (scene->GetNodeCount() + 1) <= kNodeFrameBudget;
    }
    manager->Destroy();
    return within;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    const std::string folder = FuzzScratchFolder() + "/convert";
    FuzzRemove(folder);
    std::filesystem::create_directories(folder);
    const std::string fbx = folder + "/scene.fbx", out = folder + "/out";
    if (!withinBudget(data, size, folder) || !FuzzWriteFile(fbx, data, size)) {
        FuzzRemove(folder);
        return 0;
    }
    vtMessages.clear();
    const unsigned bits = FuzzOptionBits(data, size);

    std::vector<std::string> args = {"fenwix",     "-scale_factor", (bits & 64) ? "2.54" : "1",
                                     "-anim_dir",  out + "/anim",   "-mdl_dir",
                                     out + "/mdl", "-dof_dir",      out + "/dof",
                                     "-vmo_dir",   out + "/vmo"};
    if (bits & 1) args.insert(args.end(), {"-bake_mdl", "2"});
    if (bits & 2) args.push_back("-single_anim");
    if (bits & 4) args.push_back("-bind_zero");
    if (bits & 8) args.push_back("-no_rebind");
    if (bits & 16) args.push_back("-strip_namespaces");
    if (bits & 32) args.push_back("-link_nulls");
    args.push_back(fbx);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    RunFenwix(int(argv.size()), argv.data());
    FuzzRemove(folder);
    return 0;
}
