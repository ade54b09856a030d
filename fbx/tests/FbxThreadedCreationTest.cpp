// Objects of one class made and destroyed on several threads at once, each
// thread with its own manager: the class tables of standard properties are
// shared by the whole process and filled by whichever construction comes
// first, so every object must still read its class defaults and keep its own
// writes, and one manager's teardown must not change how another's objects
// are torn down. This program makes no object before the threads start, so
// the tables are filled while the threads race.
#include "fbx/fbxsdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Makes nodes and phong materials, writes every other one, and counts the
// objects that do not read what they should.
int makeAndCheck(int thread, std::atomic<bool>& go)
{
    while (!go.load()) std::this_thread::yield();
    FbxManager* manager = FbxManager::Create();
    int wrong = 0;
    std::vector<FbxNode*> nodes;
    std::vector<FbxSurfacePhong*> materials;
    for (int i = 0; i < 300; ++i) {
        std::string name = "t" + std::to_string(thread) + "_" + std::to_string(i);
        FbxNode* node = FbxNode::Create(manager, name.c_str());
        FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager, name.c_str());
        if (i % 2) {
            node->LclTranslation.Set(FbxDouble3(thread, i, 0));
            phong->Shininess.Set(double(i));
        }
        // Connected, so that a destruction that unlinked some objects and
        // skipped others would touch freed ones.
        if (!nodes.empty()) nodes[0]->AddChild(node);
        node->AddMaterial(phong);
        nodes.push_back(node);
        materials.push_back(phong);
    }
    for (int i = 0; i < 300; ++i) {
        FbxDouble3 t = nodes[size_t(i)]->LclTranslation.Get();
        FbxDouble3 s = nodes[size_t(i)]->LclScaling.Get();
        bool written = i % 2 != 0;
        if (t[0] != (written ? thread : 0) || t[1] != (written ? i : 0) || s[0] != 1.0 || s[2] != 1.0) ++wrong;
        if (written && materials[size_t(i)]->Shininess.Get() != double(i)) ++wrong;
        if (nodes[size_t(i)]->GetPropertyCount() != nodes[0]->GetPropertyCount()) ++wrong;
        if (materials[size_t(i)]->GetPropertyCount() != materials[0]->GetPropertyCount()) ++wrong;
    }
    manager->Destroy();
    return wrong;
}

TEST(FbxThreadedCreation, ObjectsMadeOnSeveralThreadsReadTheirDefaults)
{
    const int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<int> wrong(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &go, &wrong] { wrong[size_t(t)] = makeAndCheck(t + 1, go); });
    go = true;
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t + 1;
}

} // namespace
