// What the benchmarks share: the scenes they generate, built in memory with
// the FBX layer and written by its writer, the files they are kept in
// (fbxbench reads them back, convbench converts them), and the process's
// resident memory figures.
#ifndef FENWIX_FBX_TOOLS_BENCHSUPPORT_H
#define FENWIX_FBX_TOOLS_BENCHSUPPORT_H

#include <string>
#include <vector>

class FbxManager;
class FbxNode;
class FbxScene;

// The large scene. Frames are at the scene's 30 fps; every node's rotation
// keys sit on every frame, so evaluation between keys is as common as on.
const int kBenchGridSide = 1000;  // control points: kBenchGridSide squared
const int kBenchChains = 10, kBenchChainDepth = 20;
const int kBenchGridFrames = 10000;

// A grid mesh of kBenchGridSide squared control points in quads, then
// kBenchChains chains kBenchChainDepth deep under the root, each node with
// three rotation curves of kBenchGridFrames keys. Nodes under the root: the
// grid first, then the chains; returns the animated nodes.
std::vector<FbxNode*> BuildBenchGridScene(FbxScene* scene);

// The skinned character: a tube of kBenchCharacterPoints control points in
// quads around a skeleton of kBenchJoints joints (a spine and four limbs
// from the hips), every point bound to at most four joints, rotation keys on
// every joint (and translation keys on the hips) on each of
// kBenchCharacterFrames frames, a material, an animated camera and a light.
const int kBenchJoints = 100;
const int kBenchCharacterPoints = 100000;
const int kBenchCharacterFrames = 1000;
void BuildBenchSkinnedCharacter(FbxScene* scene);

// Writes the scene as FBX 7500, binary or ASCII; false with the writer's
// reason in *error.
bool ExportBenchScene(FbxManager* manager, FbxScene* scene, const std::string& path, bool ascii,
                      std::string* error = nullptr);

// A new empty file below $TMPDIR (else /tmp) whose name starts with stem;
// "" when none could be made.
std::string BenchTemporaryFile(const char* stem);

// PATH with suffix before its ".fbx" (or at its end): "a.fbx", "_ascii"
// gives "a_ascii.fbx".
std::string BenchPathWithSuffix(const std::string& path, const char* suffix);

bool BenchFileExists(const std::string& path);

// A resident memory figure of the process from /proc/self/status ("VmRSS:",
// "VmHWM:"), in bytes; -1 when it is not there.
long BenchProcStatus(const char* key);

// Resets the resident high-water mark to the present size (Linux /proc).
void BenchResetPeak();

// Returns freed memory to the system, resets the resident high-water mark
// to the present size (Linux /proc) and answers that size: a peak measured
// from here is BenchProcStatus("VmHWM:") minus the answer.
long BenchStartPeak();

#endif
