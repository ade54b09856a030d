/*
 * Builds FBX documents and scenes, or reads them from samples, writes them as binary and ASCII,
 * reads the result back and compares both sides. The document tests compare raw record trees,
 * recursing from the root. The scene tests export and import through a temporary file, then walk
 * both node hierarchies in step and hand each pair down to checks of properties, geometry, skins,
 * materials and curves. A fatal assertion in a helper leaves just that helper, so the walk asks
 * the test itself whether it should stop. The scene comparisons add to one shared set of counters,
 * which one test checks at its end.
 */
#include "fbx/FbxDocument.h"
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The process id keeps test processes running at the same time from overwriting each other's
// files. Within one process the same leaf gives the same path, so a file has to be read and
// removed before its leaf is used again.
std::string tempPath(const std::string& leaf)
{
    return std::string(FENWIX_BINARY_DIR) + "/fbxexporter_" + std::to_string(getpid()) + "_" + leaf;
}

// Exact comparison without a tolerance, except that two NaNs count as equal. Plain == would report
// a NaN that survived the round trip as a difference.
bool numbersEqual(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Names as ASCII files can hold them: a literal "&quot;" in a name reads
// back as '"' (the format has no escape for '&').
std::string asAscii(const char* name)
{
    // A null name is treated as an empty one.
    std::string s = name ? name : "";
    // Each pass shortens the string by five characters and the inserted quote cannot form a new
    // match, so the loop ends. For example "a&quot;b&quot;" becomes a"b" after two passes.
    for (size_t at; (at = s.find("&quot;")) != std::string::npos;) s.replace(at, 6, "\"");
    return s;
}

// Record trees equal up to the encodings' differences: numbers by value,
// object names in either form.
void expectSameValue(const FbxDocValue& a, const FbxDocValue& b, const std::string& where)
{
    // One array side is enough to choose this branch, and both sides are converted to doubles, so
    // arrays with different element types still match if their numbers do. The sizes are asserted
    // before the loop indexes y by x's length.
    if (a.isArray() || b.isArray()) {
        std::vector<double> x, y;
        ASSERT_TRUE(a.toDoubles(x) && b.toDoubles(y)) << where;
        ASSERT_EQ(x.size(), y.size()) << where;
        for (size_t i = 0; i < x.size(); ++i)
            if (!numbersEqual(x[i], y[i])) {
                // Reports the first differing element and gives up on the array, so a large
                // damaged array yields one message instead of thousands.
                ADD_FAILURE() << where << " element " << i << ": " << x[i] << " vs " << y[i];
                return;
            }
        return;
    }
    // Chosen when exactly one side is raw data ('R') and the other is text. Two raw values fall
    // through to the string comparison below.
    if ((a.type() == 'R') != (b.type() == 'R') && a.isString() && b.isString()) {
        // ASCII keeps undecodable base64 as text.
        std::string decoded;
        // Either argument may be the raw one, so the text side is picked here, decoded, and
        // compared with the bytes of the other side.
        const FbxDocValue& text = a.type() == 'R' ? b : a;
        EXPECT_TRUE(FbxDocument::decodeBase64(text.toString(), decoded)) << where;
        EXPECT_EQ(decoded, (a.type() == 'R' ? a : b).toString()) << where;
        return;
    }
    // Splitting both strings makes the two name forms comparable: "Model::cube" and "cube", 0, 1,
    // "Model" both give the name "cube" and the class "Model". Strings that are not object names
    // take the same path, and are equal when both their parts are.
    if (a.isString() || b.isString()) {
        std::string an, ac, bn, bc;
        FbxDocument::splitObjectName(a.toString(), an, ac);
        FbxDocument::splitObjectName(b.toString(), bn, bc);
        EXPECT_EQ(an, bn) << where;
        EXPECT_EQ(ac, bc) << where;
        return;
    }
    // A 'C' value on one side may meet another integer type on the other, so the two are compared
    // as integers.
    if (a.type() == 'C' || b.type() == 'C') {
        EXPECT_EQ(a.toInt64(), b.toInt64()) << where;
        return;
    }
    // The stored type is not compared, so an integer 1 matches a double 1.0.
    EXPECT_TRUE(numbersEqual(a.toDouble(), b.toDouble())) << where << ": " << a.toDouble() << " vs " << b.toDouble();
}

// Children are paired by position, so their order is part of the comparison. The counts are
// asserted before the loops that index both sides. A fatal failure in a child ends the work on
// that child only, and its siblings are still compared. The path grows with the depth, so that a
// message can say which record differs.
void expectSameRecord(const FbxDocRecord& a, const FbxDocRecord& b, const std::string& path)
{
    std::string where = path + "/" + a.name();
    ASSERT_EQ(a.name(), b.name()) << path;
    ASSERT_EQ(a.valueCount(), b.valueCount()) << where;
    for (size_t i = 0; i < a.valueCount(); ++i) expectSameValue(a.values()[i], b.values()[i], where);
    ASSERT_EQ(a.children().size(), b.children().size()) << where;
    for (size_t i = 0; i < a.children().size(); ++i) expectSameRecord(a.children()[i], b.children()[i], where);
}

// Takes either encoding, as the callers pass both binary and ASCII output. On failure the reason
// is left in doc.errorText().
bool readBytes(const std::string& bytes, FbxDocument& doc)
{
    return doc.readMemory(bytes.data(), bytes.size());
}

// One tree is written as binary 7400, binary 7500 and ASCII, and each result is compared with the
// same source tree. The tree holds a name in "Class::name" form, an array, a record with no values
// or children, and a string containing quotes.
TEST(FbxDocumentWriter, BinaryLayoutFooterAndCompression)
{
    FbxDocument doc;
    doc.reset(7400, true);
    FbxDocRecord& objects = doc.root().addChild("Objects");
    FbxDocRecord& model = objects.addChild("Model");
    model.addValue(FbxDocValue::fromInt64(42));
    model.addValue(FbxDocValue::fromString("Model::cube"));
    model.addValue(FbxDocValue::fromString("Mesh"));
    std::vector<double> big(100, 0.5);
    model.addChild("Vertices").addValue(FbxDocValue::fromDoubles(big));
    model.addChild("Empty");
    doc.root().addChild("Takes").addChild("Current").addValue(FbxDocValue::fromString("a \"b\""));

    for (int version : {7400, 7500}) {
        std::string bytes;
        ASSERT_TRUE(FbxWriteDocumentBinary(doc, version, bytes));
        // Fatal, because the checks below read up to 140 bytes back from the end of the buffer.
        ASSERT_GT(bytes.size(), 27u + 160u);
        // The 23 bytes are 20 of text followed by 0, 0x1a and 0. The zeros are why this is memcmp
        // and not a string comparison.
        EXPECT_EQ(std::memcmp(bytes.data(), "Kaydara FBX Binary  \0\x1a\0", 23), 0);
        const unsigned char end[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                       0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
        EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 16, end, 16), 0);
        uint32_t stored;
        // The version is repeated before the closing bytes: 16 for those, 120 for the block ahead
        // of them and 4 for the number itself put it 140 bytes from the end. It is copied out
        // because that offset need not be aligned for a uint32_t.
        std::memcpy(&stored, bytes.data() + bytes.size() - 16 - 120 - 4, 4);
        EXPECT_EQ(stored, uint32_t(version));
        // 800 bytes of doubles compress to far less.
        EXPECT_LT(bytes.size(), 600u);

        FbxDocument back;
        ASSERT_TRUE(readBytes(bytes, back)) << back.errorText();
        EXPECT_EQ(back.version(), version);
        const FbxDocRecord* m = back.root().find("Objects/Model");
        ASSERT_NE(m, nullptr);
        // The explicit length 11 is 4 for "cube", 2 for the separator bytes and 5 for "Model".
        // Without it the expected string would end at the zero byte.
        EXPECT_EQ(m->stringAt(1), std::string("cube\0\1Model", 11));  // the binary name form
        expectSameRecord(doc.root(), back.root(), "");
    }
    std::string text;
    ASSERT_TRUE(FbxWriteDocumentAscii(doc, 7500, text));
    // The quotes inside the value have to be written as &quot;, since a bare one would end the
    // ASCII string early.
    EXPECT_NE(text.find("\"a &quot;b&quot;\""), std::string::npos);
    EXPECT_NE(text.find("Vertices: *100 {"), std::string::npos);
    FbxDocument back;
    ASSERT_TRUE(readBytes(text, back)) << back.errorText() << "\n" << text;
    expectSameRecord(doc.root(), back.root(), "");
}

// Works on records without building a scene, so it also covers records that a scene import might
// not use.
TEST(FbxDocumentWriter, SampleFilesReadWriteReadInBothEncodings)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_279_sausage_7400_binary.fbx");
    const char* files[] = {"blender_279_sausage_7400_binary.fbx", "maya_anim_interpolation_7700_ascii.fbx",
                           "maya_pivots_7500_binary.fbx",         "maya_auto_clamp_6100_binary.fbx",
                           "max_quote_7500_ascii.fbx",            "blender_293_embedded_textures_7400_binary.fbx",
                           "maya_user_props_7700_binary.fbx",     "synthetic_inf_nan_7700_ascii.fbx"};
    for (const char* file : files) {
        FbxDocument doc;
        ASSERT_TRUE(doc.readFile(fenwix_test::sharedPath(std::string("fbx-samples/") + file))) << file;
        for (bool binary : {true, false}) {
            std::string bytes;
            // Sources older than 7000, such as the 6100 sample, are written as 7400. The others
            // keep their own version, so a 7700 file is written as 7700.
            int version = doc.version() < 7000 ? 7400 : doc.version();
            ASSERT_TRUE(binary ? FbxWriteDocumentBinary(doc, version, bytes) : FbxWriteDocumentAscii(doc, version, bytes));
            FbxDocument back;
            ASSERT_TRUE(readBytes(bytes, back)) << file << (binary ? " binary: " : " ascii: ") << back.errorText();
            // The messages of the helpers carry only the record path, so the trace adds which file
            // and encoding it belongs to.
            SCOPED_TRACE(std::string(file) + (binary ? " as binary" : " as ascii"));
            expectSameRecord(doc.root(), back.root(), "");
        }
    }
}

// ---- scenes ----

// What the comparisons looked at, so that a test cannot pass by comparing nothing.
struct Compared {
    // These totals belong to the whole process and are not reset between tests. An item is counted
    // again each time another exported form of it is compared.
    int properties = 0, meshes = 0, clusters = 0, keys = 0, materials = 0;
} gCompared;

// Compares the stored data directly and not through typed getters, so one function serves
// properties of different types. All four numbers are compared whatever the type, including those
// that the type may not use.
void expectSameProperty(const FbxProperty& p, const FbxProperty& q, const std::string& where)
{
    FbxPropertyData* d = p.GetData();
    FbxPropertyData* e = q.GetData();
    EXPECT_STREQ(p.GetPropertyDataType().GetName(), q.GetPropertyDataType().GetName()) << where;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(numbersEqual(d->mValue[i], e->mValue[i])) << where << " value " << i << ": " << d->mValue[i]
                                                               << " vs " << e->mValue[i];
    EXPECT_EQ(d->mString, e->mString) << where;
    // 64-bit integers are compared in their own field because a double holds integers exactly only
    // up to 2^53, so nearby large values could look equal in mValue.
    EFbxType type = p.GetPropertyDataType().GetType();
    if (type == eFbxTime || type == eFbxLongLong || type == eFbxULongLong) {
        EXPECT_EQ(d->mLong, e->mLong) << where;
    }
    EXPECT_EQ(p.GetFlag(FbxPropertyFlags::eUserDefined), q.GetFlag(FbxPropertyFlags::eUserDefined)) << where;
}

// Looks up each property of a in b by name, so their order may differ. The check goes one way: a
// property that exists only in b is not reported. A missing one ends the comparison of this
// object.
void expectSameProperties(const FbxObject* a, const FbxObject* b, const std::string& where)
{
    for (int i = 0; i < a->GetPropertyCount(); ++i) {
        FbxProperty p = a->GetPropertyAt(i);
        FbxProperty q = b->FindProperty(p.GetName());
        ASSERT_TRUE(q.IsValid()) << where << " property " << p.GetName();
        expectSameProperty(p, q, where + " property " + p.GetName());
        ++gCompared.properties;
    }
}

// Both meshes must have the element or both must lack it, and lacking it on both sides counts as
// equal. The index array is compared only if a uses one.
template <class T>
void expectSameElement(const FbxLayerElementTemplate<T>* a, const FbxLayerElementTemplate<T>* b,
                       const std::string& where)
{
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (!a) return;
    EXPECT_EQ(a->GetMappingMode(), b->GetMappingMode()) << where;
    EXPECT_EQ(a->GetReferenceMode(), b->GetReferenceMode()) << where;
    EXPECT_TRUE(a->GetDirectArray().Storage() == b->GetDirectArray().Storage()) << where;
    if (a->UsesIndexArray()) {
        EXPECT_EQ(a->GetIndexArray().Storage(), b->GetIndexArray().Storage()) << where;
    }
}

// Geometry has to match exactly, all four components of each control point included. The counts
// are fatal assertions because the loops after them index both meshes with a's count.
void expectSameMesh(FbxMesh* a, FbxMesh* b, const std::string& where)
{
    ASSERT_EQ(a->ControlPointStorage().size(), b->ControlPointStorage().size()) << where;
    for (size_t i = 0; i < a->ControlPointStorage().size(); ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_TRUE(numbersEqual(a->ControlPointStorage()[i][c], b->ControlPointStorage()[i][c])) << where << " " << i;
    EXPECT_EQ(a->PolygonVertexStorage(), b->PolygonVertexStorage()) << where;
    EXPECT_EQ(a->PolygonStarts(), b->PolygonStarts()) << where;
    EXPECT_EQ(a->EdgeStorage(), b->EdgeStorage()) << where;
    ASSERT_EQ(a->GetLayerCount(), b->GetLayerCount()) << where;
    for (int l = 0; l < a->GetLayerCount(); ++l) {
        FbxLayer* x = a->GetLayer(l);
        FbxLayer* y = b->GetLayer(l);
        std::string w = where + " layer " + std::to_string(l);
        expectSameElement(x->GetNormals(), y->GetNormals(), w + " normals");
        expectSameElement(x->GetMaterials(), y->GetMaterials(), w + " materials");
        expectSameElement(x->GetUVs(), y->GetUVs(), w + " uvs");
        expectSameElement(x->GetVertexColors(), y->GetVertexColors(), w + " colors");
        expectSameElement(x->GetSmoothing(), y->GetSmoothing(), w + " smoothing");
        expectSameElement(x->GetPolygonGroups(), y->GetPolygonGroups(), w + " groups");
    }
    // Only skin deformers are counted and compared. Skins and their clusters are paired by
    // position.
    ASSERT_EQ(a->GetDeformerCount(FbxDeformer::eSkin), b->GetDeformerCount(FbxDeformer::eSkin)) << where;
    for (int s = 0; s < a->GetDeformerCount(FbxDeformer::eSkin); ++s) {
        FbxSkin* x = static_cast<FbxSkin*>(a->GetDeformer(s, FbxDeformer::eSkin));
        FbxSkin* y = static_cast<FbxSkin*>(b->GetDeformer(s, FbxDeformer::eSkin));
        ASSERT_EQ(x->GetClusterCount(), y->GetClusterCount()) << where;
        for (int c = 0; c < x->GetClusterCount(); ++c) {
            FbxCluster* p = x->GetCluster(c);
            FbxCluster* q = y->GetCluster(c);
            std::string w = where + " cluster " + p->GetName();
            ++gCompared.clusters;
            EXPECT_STREQ(p->GetName(), q->GetName()) << w;
            // The linked nodes belong to different scenes, so their pointers cannot match and the
            // names are compared instead. The "-" stands for a missing link, so that one missing
            // link fails and two pass.
            EXPECT_STREQ(p->GetLink() ? p->GetLink()->GetName() : "-", q->GetLink() ? q->GetLink()->GetName() : "-") << w;
            EXPECT_EQ(p->IndexStorage(), q->IndexStorage()) << w;
            EXPECT_EQ(p->WeightStorage(), q->WeightStorage()) << w;
            EXPECT_EQ(p->GetLinkMode(), q->GetLinkMode()) << w;
            // Two matrices are needed because both results are in use during one comparison. The
            // transforms get a small tolerance, while the indices and weights above must be equal.
            FbxAMatrix m1, m2;
            EXPECT_TRUE(p->GetTransformMatrix(m1).IsNear(q->GetTransformMatrix(m2), 1e-9)) << w;
            EXPECT_TRUE(p->GetTransformLinkMatrix(m1).IsNear(q->GetTransformLinkMatrix(m2), 1e-9)) << w;
        }
    }
}

// Pairs the animation stacks by position and looks at the first layer of each. Three transform
// properties with three channels make up to nine curves per stack for a node.
void expectSameCurves(FbxNode* a, FbxNode* b, FbxScene* sa, FbxScene* sb, const std::string& where)
{
    ASSERT_EQ(sa->GetMemberCount<FbxAnimStack>(), sb->GetMemberCount<FbxAnimStack>());
    for (int s = 0; s < sa->GetMemberCount<FbxAnimStack>(); ++s) {
        FbxAnimLayer* la = sa->GetMember<FbxAnimStack>(s)->GetMember<FbxAnimLayer>(0);
        FbxAnimLayer* lb = sb->GetMember<FbxAnimStack>(s)->GetMember<FbxAnimLayer>(0);
        ASSERT_EQ(la == nullptr, lb == nullptr);
        if (!la) continue;
        for (const char* prop : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"})
            for (const char* channel : {"X", "Y", "Z"}) {
                // The false asks for an existing curve only. Creating missing ones here would make
                // both sides non-null and hide a lost curve.
                FbxAnimCurve* ca = a->FindProperty(prop).GetCurve(la, channel, false);
                FbxAnimCurve* cb = b->FindProperty(prop).GetCurve(lb, channel, false);
                std::string w = where + " " + prop + " " + channel;
                ASSERT_EQ(ca == nullptr, cb == nullptr) << w;
                if (!ca) continue;
                ASSERT_EQ(ca->KeyGetCount(), cb->KeyGetCount()) << w;
                for (int k = 0; k < ca->KeyGetCount(); ++k) {
                    const FbxCurveKey x = ca->KeyGet(k);
                    const FbxCurveKey y = cb->KeyGet(k);
                    ++gCompared.keys;
                    EXPECT_EQ(x.time, y.time) << w;
                    // Values are compared at float precision, so doubles that round to the same
                    // float pass.
                    EXPECT_EQ(float(x.value), float(y.value)) << w;
                    EXPECT_EQ(x.flags, y.flags) << w;
                    // The remaining key data must match bit for bit, with no tolerance.
                    EXPECT_EQ(std::memcmp(x.data, y.data, sizeof(x.data)), 0) << w;
                }
            }
    }
}

// Compares one pair of nodes without descending into the children, which is left to
// expectSameNodes. The scenes are passed along because the curve comparison finds the animation
// stacks through them.
void expectSameNode(FbxNode* a, FbxNode* b, FbxScene* sa, FbxScene* sb)
{
    std::string where = std::string("node ") + a->GetName();
    // Both names go through asAscii because an ASCII round trip turns a literal "&quot;" into a
    // quote. Converting only one side would make such names differ.
    EXPECT_EQ(asAscii(a->GetName()), asAscii(b->GetName()));
    expectSameProperties(a, b, where);
    FbxNodeAttribute* x = a->GetNodeAttribute();
    FbxNodeAttribute* y = b->GetNodeAttribute();
    ASSERT_EQ(x == nullptr, y == nullptr) << where;
    if (x) {
        EXPECT_EQ(x->GetAttributeType(), y->GetAttributeType()) << where;
        expectSameProperties(x, y, where + " attribute");
        // FbxCast gives null for an attribute of another class, so each block below runs only for
        // its own kind. The other side is cast and asserted separately, since the type check above
        // does not stop the function.
        if (FbxNurbs* u = FbxCast<FbxNurbs>(x)) {
            FbxNurbs* v = FbxCast<FbxNurbs>(y);
            ASSERT_NE(v, nullptr) << where;
            EXPECT_EQ(u->GetUOrder(), v->GetUOrder()) << where;
            EXPECT_EQ(u->GetVOrder(), v->GetVOrder()) << where;
            EXPECT_EQ(u->GetUCount(), v->GetUCount()) << where;
            EXPECT_EQ(u->GetVCount(), v->GetVCount()) << where;
            EXPECT_EQ(u->UKnots(), v->UKnots()) << where;
            EXPECT_EQ(u->VKnots(), v->VKnots()) << where;
            EXPECT_EQ(u->mFormU, v->mFormU) << where;
            EXPECT_TRUE(u->ControlPointStorage() == v->ControlPointStorage()) << where;
        }
        if (FbxLine* u = FbxCast<FbxLine>(x)) {
            FbxLine* v = FbxCast<FbxLine>(y);
            ASSERT_NE(v, nullptr) << where;
            EXPECT_EQ(u->PointIndices(), v->PointIndices()) << where;
            EXPECT_EQ(u->EndPointIndices(), v->EndPointIndices()) << where;
            EXPECT_TRUE(u->ControlPointStorage() == v->ControlPointStorage()) << where;
        }
        if (FbxMesh* m = FbxCast<FbxMesh>(x)) {
            FbxMesh* n = FbxCast<FbxMesh>(y);
            ASSERT_NE(n, nullptr);
            expectSameMesh(m, n, where);
            ++gCompared.meshes;
        }
    }
    // Materials are paired by their slot on the node, so a changed order shows up as a difference.
    ASSERT_EQ(a->GetMaterialCount(), b->GetMaterialCount()) << where;
    for (int i = 0; i < a->GetMaterialCount(); ++i) {
        EXPECT_EQ(asAscii(a->GetMaterial(i)->GetName()), asAscii(b->GetMaterial(i)->GetName())) << where;
        expectSameProperties(a->GetMaterial(i), b->GetMaterial(i), where + " material");
        ++gCompared.materials;
    }
    expectSameCurves(a, b, sa, sb, where);
    // Comes last so that the node's own differences are reported first. As a fatal failure it also
    // makes expectSameNodes stop before it pairs up the wrong children.
    ASSERT_EQ(a->GetChildCount(), b->GetChildCount()) << where;
}

// The hierarchies side by side (iterative: sample scenes nest 10 000 deep).
void expectSameNodes(FbxNode* a, FbxNode* b, FbxScene* sa, FbxScene* sb)
{
    std::vector<std::pair<FbxNode*, FbxNode*>> stack{{a, b}};
    while (!stack.empty()) {
        auto top = stack.back();
        stack.pop_back();
        expectSameNode(top.first, top.second, sa, sb);
        // Asks about the whole running test, so a fatal failure in any nested helper stops the
        // walk here, before one mismatch repeats itself through the subtree.
        if (::testing::Test::HasFatalFailure()) return;
        int n = std::min(top.first->GetChildCount(), top.second->GetChildCount());
        // Pushed in reverse so that the first child is popped first. With three children the
        // pushes are 2, 1, 0 and the visits 0, 1, 2, each with its subtree before the next
        // sibling.
        for (int i = n - 1; i >= 0; --i) stack.push_back({top.first->GetChild(i), top.second->GetChild(i)});
    }
}

// Returns null after recording a non-fatal failure, so callers have to assert on the result before
// using it. The scene is created under the manager and stays alive until the manager is destroyed.
FbxScene* importFile(FbxManager* manager, const std::string& path)
{
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
    // The status belongs to the importer, so it has to be read before Destroy.
    EXPECT_TRUE(ok) << path << ": " << importer->GetStatus().GetErrorString();
    importer->Destroy();
    return ok ? scene : nullptr;
}

// Format 1 selects ASCII and 0 binary. The version is set between Initialize and Export, and the
// chained && skips the later steps once one has failed, which leaves the status describing that
// step.
bool exportFile(FbxManager* manager, FbxScene* scene, const std::string& path, bool ascii, const char* version)
{
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    bool ok = exporter->Initialize(path.c_str(), ascii ? 1 : 0, nullptr) && exporter->SetFileExportVersion(version) &&
              exporter->Export(scene);
    EXPECT_TRUE(ok) << path << ": " << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    return ok;
}

// Each sample is imported once and exported in four forms, binary and ASCII at two versions, which
// makes 40 round trips for the ten files. Every result is compared with the same original, so
// differences do not build up from one form to the next.
TEST(FbxExporter, SampleScenesSaveAndReadBackEqual)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_279_sausage_7400_binary.fbx");
    const char* files[] = {"blender_279_sausage_7400_binary.fbx", "maya_anim_interpolation_7700_ascii.fbx",
                           "maya_pivots_7500_binary.fbx",         "maya_auto_clamp_6100_ascii.fbx",
                           "max_quote_7500_ascii.fbx",            "maya_user_props_7700_ascii.fbx",
                           "maya_uv_sets_7500_binary.fbx",        "synthetic_geometry_transform_inherit_mode_7700_ascii.fbx",
                           "blender_279_unicode_7400_binary.fbx", "maya_cone_6100_binary.fbx"};
    struct Form {
        bool ascii;
        const char* version;
    } forms[] = {{false, "FBX201400"}, {false, "FBX201600"}, {true, "FBX201400"}, {true, "FBX201600"}};
    for (const char* file : files) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* original = importFile(manager, fenwix_test::sharedPath(std::string("fbx-samples/") + file));
        ASSERT_NE(original, nullptr);
        for (const Form& form : forms) {
            std::string path = tempPath(std::string(form.ascii ? "a_" : "b_") + form.version + ".fbx");
            SCOPED_TRACE(std::string(file) + (form.ascii ? " ascii " : " binary ") + form.version);
            ASSERT_TRUE(exportFile(manager, original, path, form.ascii, form.version));
            FbxScene* back = importFile(manager, path);
            // Removed before the assertion, so that a failed import does not leave the file
            // behind.
            std::remove(path.c_str());
            ASSERT_NE(back, nullptr);
            expectSameNodes(original->GetRootNode(), back->GetRootNode(), original, back);
            FbxAnimStack* a = original->GetCurrentAnimationStack();
            FbxAnimStack* b = back->GetCurrentAnimationStack();
            // A scene without a current stack counts as having an empty name, so two such scenes
            // match.
            EXPECT_STREQ(a ? a->GetName() : "", b ? b->GetName() : "");
            EXPECT_EQ(original->GetGlobalSettings().GetTimeMode(), back->GetGlobalSettings().GetTimeMode());
            // GetUpVector returns the axis and writes its sign through the argument, so the signs
            // can be compared only after both calls.
            int sign1, sign2;
            EXPECT_EQ(original->GetGlobalSettings().GetAxisSystem().GetUpVector(sign1),
                      back->GetGlobalSettings().GetAxisSystem().GetUpVector(sign2));
            EXPECT_EQ(sign1, sign2);
        }
        manager->Destroy();
    }
    // With four forms per file an item counts four times: getting above 20 meshes takes at least
    // six in the samples, as 5 * 4 is only 20. Samples that lost their meshes or keys on import
    // would fail here although both sides agree.
    EXPECT_GT(gCompared.properties, 1000);
    EXPECT_GT(gCompared.meshes, 20);
    EXPECT_GT(gCompared.clusters, 8);
    EXPECT_GT(gCompared.keys, 100);
    EXPECT_GT(gCompared.materials, 8);
    std::printf("compared %d properties, %d meshes, %d clusters, %d keys, %d materials\n", gCompared.properties,
                gCompared.meshes, gCompared.clusters, gCompared.keys, gCompared.materials);
}

// Covers a scene that never came from a file: a node with quotes in its name and a curve with two
// edited keys, 2.5 at one second and -1 at two seconds.
TEST(FbxExporter, SceneBuiltInCodeWithEditedKeys)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxNode* node = FbxNode::Create(scene, "cam \"one\"");
    scene->GetRootNode()->AddChild(node);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    // The true creates the curve on this layer, so the layer has to exist first.
    FbxAnimCurve* curve = node->LclTranslation.GetCurve(layer, "X", true);
    ASSERT_NE(curve, nullptr);
    curve->KeyClear();
    FbxTime t;
    t.SetSecondDouble(1.0);
    int k = curve->KeyAdd(t);
    curve->KeySetValue(k, 2.5f);
    // The interpolation of a key governs the span up to the next key, so setting it on the first
    // key makes the whole stretch from one to two seconds linear.
    curve->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
    t.SetSecondDouble(2.0);
    k = curve->KeyAdd(t);
    curve->KeySetValue(k, -1.0f);

    for (bool ascii : {false, true}) {
        std::string path = tempPath(ascii ? "code_a.fbx" : "code_b.fbx");
        ASSERT_TRUE(exportFile(manager, scene, path, ascii, "FBX201600"));
        FbxScene* back = importFile(manager, path);
        std::remove(path.c_str());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetRootNode()->GetChildCount(), 1);
        FbxNode* n = back->GetRootNode()->GetChild(0);
        EXPECT_STREQ(n->GetName(), "cam \"one\"");
        FbxAnimStack* s = back->FindAnimStack("Take 001");
        ASSERT_NE(s, nullptr);
        FbxAnimCurve* c = n->LclTranslation.GetCurve(s->GetMember<FbxAnimLayer>(0), "X", false);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->KeyGetCount(), 2);
        FbxTime half;
        half.SetSecondDouble(1.5);
        // Halfway along the linear span the value is 2.5 + 0.5 * (-1 - 2.5) = 0.75. Another
        // interpolation or a shifted key would generally give a different number, so this checks
        // times, values and interpolation together.
        EXPECT_NEAR(c->Evaluate(half), 0.75, 1e-6);
    }
    manager->Destroy();
}

// The steps build on each other: the two refused Initialize calls are followed by one that
// succeeds, and the version and export checks use the state it leaves.
TEST(FbxExporter, RefusesBadArguments)
{
    FbxManager* manager = FbxManager::Create();
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    EXPECT_FALSE(exporter->Initialize("", 0, nullptr));
    EXPECT_FALSE(exporter->Initialize("x.fbx", 7, nullptr));
    // Succeeds although the directory does not exist. The failure shows up only in Export below,
    // whose error text has to name the path.
    ASSERT_TRUE(exporter->Initialize("/nonexistent-dir/x.fbx", 0, nullptr));
    EXPECT_FALSE(exporter->SetFileExportVersion("FBX200611"));  // 6.1 is not written
    EXPECT_FALSE(exporter->SetFileExportVersion("nonsense"));
    // The refused versions leave the setting as it was after Initialize.
    EXPECT_EQ(exporter->GetFileVersion(), 7400);
    EXPECT_FALSE(exporter->Export(nullptr));
    FbxScene* scene = FbxScene::Create(manager, "");
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_NE(std::string(exporter->GetStatus().GetErrorString()).find("nonexistent-dir"), std::string::npos);
    manager->Destroy();
}


// Every sample file that imports saves and reads back equal, in both
// encodings.
TEST(FbxExporter, EverySampleSceneRoundTrips)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_279_sausage_7400_binary.fbx");
    std::string dir = fenwix_test::sharedPath("fbx-samples");
    std::vector<std::string> files = FbxTestFilesIn(dir);
    ASSERT_FALSE(files.empty());
    int roundTrips = 0;
    for (const std::string& file : files) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* original = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        // Does not use importFile, which would record a test failure. Here a sample that cannot be
        // imported is skipped.
        bool ok = importer->Initialize((dir + "/" + file).c_str(), -1, nullptr) && importer->Import(original);
        importer->Destroy();
        if (ok) {
            for (bool ascii : {false, true}) {
                std::string path = tempPath(ascii ? "all_a.fbx" : "all_b.fbx");
                SCOPED_TRACE(file + (ascii ? " ascii" : " binary"));
                ASSERT_TRUE(exportFile(manager, original, path, ascii, "FBX201600"));
                FbxScene* back = importFile(manager, path);
                std::remove(path.c_str());
                ASSERT_NE(back, nullptr);
                expectSameNodes(original->GetRootNode(), back->GetRootNode(), original, back);
                ++roundTrips;
            }
        }
        // A new manager for each file releases the original and both re-imported scenes before the
        // next file is loaded.
        manager->Destroy();
    }
    // Guards against the silent skips above. Each imported file adds two round trips, so at least
    // 251 files have to import: 250 would give exactly 500, which is not enough.
    EXPECT_GT(roundTrips, 500);
}

} // namespace
