// fbxdump FILE: prints what the FBX layer reads from a file, one item a
// line: the file's version and take, the global settings, the node tree with
// each node's attribute and static transform, then meshes, skins,
// materials and textures, cameras, lights and animation stacks.
// The output is plain text meant for reading and for tests: numbers are
// printed with %.6g, names in double quotes, objects in scene order.
// Embedded media are extracted below $TMPDIR (or /tmp), not beside the file.
//
// Past a depth of 8 a node's lines say their depth ("[12] node ...") instead
// of being indented further. Errors go to standard error; the exit status
// is 0 on success, 1 when the file cannot be read or the output cannot be
// written, 2 for a bad command line.
//
// fbxdump --obj FILE [--frame N]: writes the world-space positions of every
// mesh's control points at frame N (default 0) of the file's time mode, as
// OBJ "v" lines after "o <node name>" per mesh (global and geometric
// transform, no deformers).
#include "fbx/fbxsdk.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The table is indexed by the attribute's type number, so its order must stay that of the type
// enumeration, 0 to 21. A node without an attribute gives "none"; a number outside the table gives
// "invalid" instead of reading past its end.
const char* attributeKind(const FbxNodeAttribute* a)
{
    static const char* const names[] = {
        "unknown", "null", "marker", "skeleton", "mesh", "nurbs", "patch", "camera",
        "camera-stereo", "camera-switcher", "light", "optical-reference", "optical-marker",
        "nurbs-curve", "trim-nurbs-surface", "boundary", "nurbs-surface", "shape", "lod-group",
        "subdiv", "cached-effect", "line"};
    if (!a) return "none";
    int t = a->GetAttributeType();
    // The bound 21 is the last index of the 22 names above; a name added to the table needs this
    // bound raised with it, or it will never be printed.
    return t >= 0 && t <= 21 ? names[t] : "invalid";
}

// Indexed by the enumeration's value, 0 to 5; any other value read from a file prints "?".
const char* mappingName(FbxLayerElement::EMappingMode m)
{
    static const char* const names[] = {"None", "ByControlPoint", "ByPolygonVertex", "ByPolygon",
                                        "ByEdge", "AllSame"};
    return int(m) >= 0 && int(m) <= 5 ? names[m] : "?";
}

// Works like mappingName, with a valid range of 0 to 2.
const char* referenceName(FbxLayerElement::EReferenceMode r)
{
    static const char* const names[] = {"Direct", "Index", "IndexToDirect"};
    return int(r) >= 0 && int(r) <= 2 ? names[r] : "?";
}

// Formats numbers for the whole dump, so that equal values give equal text: six significant
// digits, for example 0.1234567 becomes "0.123457" and 1500000 becomes "1.5e+06".
std::string num(double v)
{
    char buf[64];
    // Negative zero compares equal to 0.0 and is replaced by plain zero; otherwise %g would print
    // "-0" and two dumps could differ by a sign that means nothing.
    std::snprintf(buf, sizeof buf, "%.6g", v == 0.0 ? 0.0 : v);
    return buf;
}

// The fourth component is left out; only x, y and z are printed.
std::string vec3(const FbxVector4& v) { return num(v[0]) + " " + num(v[1]) + " " + num(v[2]); }
std::string vec3(const FbxDouble3& v) { return num(v[0]) + " " + num(v[1]) + " " + num(v[2]); }

// A null name prints as an empty pair of quotes, since building a std::string from a null pointer
// is undefined.
std::string quoted(const char* s) { return std::string("\"") + (s ? s : "") + "\""; }

// Two blanks a level up to kMaxIndent levels; deeper lines keep that
// indentation and say their depth as "[depth] ", so that the output of a
// deep hierarchy grows with its size, not with the square of its depth.
const int kMaxIndent = 8;

// Every indented line of the dump passes through here. The text is printed through %s and is never
// itself a format, so a percent sign in an object's name comes out unchanged.
void line(int depth, const std::string& text)
{
    // The width argument pads an empty string, which yields depth * 2 blanks. Depth 8 gives 16
    // blanks and no mark; depth 9 gives the same 16 blanks followed by "[9] ".
    if (depth <= kMaxIndent) std::printf("%*s%s\n", depth * 2, "", text.c_str());
    else std::printf("%*s[%d] %s\n", kMaxIndent * 2, "", depth, text.c_str());
}

// Standard output flushed and checked: a dump that could not be written
// (a full disk, a closed pipe) must not end with status 0.
int finish(int status)
{
    // Both tests are needed: the flush reports a failure to write what is still buffered, while
    // the stream's error flag remembers a failure of an earlier write whose data is already gone.
    // Either one replaces the caller's status with 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fbxdump: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

// Prints one node and nothing below it; dumpNode supplies the order and the depth. The details
// stand one level deeper than the node's own line, so those of a node at depth 8 already carry the
// "[9]" mark.
void dumpOneNode(FbxNode* node, int depth)
{
    line(depth, "node " + quoted(node->GetName()) + " " + attributeKind(node->GetNodeAttribute()));
    int d = depth + 1;
    // Pivots, offsets and the rotation order are all read from the source pivot set; the
    // destination set is not printed.
    FbxNode::EPivotSet p = FbxNode::eSourcePivot;
    line(d, "T " + vec3(node->LclTranslation.Get()));
    line(d, "R " + vec3(node->LclRotation.Get()));
    line(d, "S " + vec3(node->LclScaling.Get()));
    auto optional = [&](const char* label, const FbxVector4& v, double normal) {
        if (v[0] != normal || v[1] != normal || v[2] != normal) line(d, std::string(label) + " " + vec3(v));
    };
    // Unlike T, R and S, which are printed for each node, these values appear only when a
    // component differs exactly from its neutral value, so a missing line means "neutral". That
    // value is 0 except for the geometric scaling below, where it is 1: a GS of 1 1 1 prints
    // nothing, 1 1 2 prints "GS 1 1 2".
    optional("Roff", node->GetRotationOffset(p), 0);
    optional("Rp", node->GetRotationPivot(p), 0);
    optional("Soff", node->GetScalingOffset(p), 0);
    optional("Sp", node->GetScalingPivot(p), 0);
    optional("Rpre", node->GetPreRotation(p), 0);
    optional("Rpost", node->GetPostRotation(p), 0);
    optional("GT", node->GetGeometricTranslation(p), 0);
    optional("GR", node->GetGeometricRotation(p), 0);
    optional("GS", node->GetGeometricScaling(p), 1);
    EFbxRotationOrder order;
    node->GetRotationOrder(p, order);
    FbxTransform::EInheritType inherit;
    node->GetTransformationInheritType(inherit);
    // Enumerations are printed as their integer values and flags as 0 or 1, so renumbering an
    // enumeration changes the dump.
    line(d, "order " + std::to_string(int(order)) + " active " + std::to_string(node->GetRotationActive()) +
                " inherit " + std::to_string(int(inherit)));
    line(d, "visibility " + num(node->Visibility.Get()) + " show " + std::to_string(node->Show.Get()));
    if (FbxSkeleton* s = node->GetSkeleton())
        line(d, "skeleton type " + std::to_string(int(s->GetSkeletonType())) + " set " +
                    std::to_string(s->GetSkeletonTypeIsSet()));
    for (int i = 0; i < node->GetMaterialCount(); ++i)
        line(d, "material " + std::to_string(i) + " " + quoted(node->GetMaterial(i)->GetName()));
}

// Depth first, children in order; iterative because hierarchies can be
// thousands of levels deep.
void dumpNode(FbxNode* root)
{
    // Holds the nodes still to be printed, each with its depth, in place of the call stack.
    std::vector<std::pair<FbxNode*, int>> stack{{root, 0}};
    while (!stack.empty()) {
        // The entry is copied before the pop, because pop_back destroys it and the pushes below
        // may move the vector's storage.
        std::pair<FbxNode*, int> top = stack.back();
        stack.pop_back();
        dumpOneNode(top.first, top.second);
        // Children are pushed last to first so that the first is popped first. With children A and
        // B, B is pushed, then A; A is popped next and its own children land above B, so the whole
        // subtree of A is printed before B.
        for (int i = top.first->GetChildCount(); i-- > 0;) stack.push_back({top.first->GetChild(i), top.second + 1});
    }
}

// One template serves all kinds of layer element, as they share these accessors. An absent element
// prints nothing, which lets dumpGeometry ask for each kind without testing. The counts show the
// sizes of the two arrays, not their contents.
template <class T> void dumpElement(const char* kind, const T* e)
{
    if (!e) return;
    line(2, std::string(kind) + " " + quoted(e->GetName()) + " " + mappingName(e->GetMappingMode()) + " " +
                referenceName(e->GetReferenceMode()) + " direct " + std::to_string(e->GetDirectArray().GetCount()) +
                " index " + std::to_string(e->GetIndexArray().GetCount()));
}

// Takes any geometry, not just meshes: the polygon, vertex and edge counts are added only when the
// cast to a mesh succeeds. Deformers are merely counted here; skins get their own lines from
// dumpSkin.
void dumpGeometry(FbxGeometry* g)
{
    std::string head = std::string(attributeKind(g)) + " " + quoted(g->GetName()) + " points " +
                       std::to_string(g->GetControlPointsCount());
    if (FbxMesh* m = FbxCast<FbxMesh>(g))
        head += " polygons " + std::to_string(m->GetPolygonCount()) + " vertices " +
                std::to_string(m->GetPolygonVertexCount()) + " edges " + std::to_string(m->GetMeshEdgeCount());
    head += " layers " + std::to_string(g->GetLayerCount()) + " deformers " + std::to_string(g->GetDeformerCount());
    line(0, head);
    for (int i = 0; i < g->GetLayerCount(); ++i) {
        FbxLayer* l = g->GetLayer(i);
        line(1, "layer " + std::to_string(i));
        dumpElement("normals", l->GetNormals());
        dumpElement("binormals", l->GetBinormals());
        dumpElement("tangents", l->GetTangents());
        // The end index is itself a channel, hence the <=. Each channel can have its own UV set
        // and its own textures, so the channel's name is put into the label to tell the lines
        // apart.
        for (int c = FbxLayerElement::sTypeTextureStartIndex; c <= FbxLayerElement::sTypeTextureEndIndex; ++c) {
            FbxLayerElement::EType t = FbxLayerElement::EType(c);
            std::string channel = FbxLayerElement::TextureChannelPropertyName(t);
            dumpElement(("uv " + channel).c_str(), l->GetUVs(t));
            dumpElement(("textures " + channel).c_str(), l->GetTextures(t));
        }
        dumpElement("colors", l->GetVertexColors());
        dumpElement("materials", l->GetMaterials());
        dumpElement("smoothing", l->GetSmoothing());
        dumpElement("groups", l->GetPolygonGroups());
        dumpElement("visibility", l->GetVisibility());
        dumpElement("edge-crease", l->GetEdgeCrease());
        dumpElement("vertex-crease", l->GetVertexCrease());
        dumpElement("hole", l->GetHole());
    }
}

// Prints one line for the skin and one for each cluster. Single weights are not listed; their
// count and sum stand for them.
void dumpSkin(FbxSkin* s)
{
    line(0, "skin " + quoted(s->GetName()) + " type " + std::to_string(int(s->GetSkinningType())) + " clusters " +
                std::to_string(s->GetClusterCount()));
    for (int i = 0; i < s->GetClusterCount(); ++i) {
        FbxCluster* c = s->GetCluster(i);
        double sum = 0;
        // Summed in double and in stored order; a cluster with no indices never touches the weight
        // array and reports 0.
        for (int k = 0; k < c->GetControlPointIndicesCount(); ++k) sum += c->GetControlPointWeights()[k];
        FbxAMatrix link;
        c->GetTransformLinkMatrix(link);
        // A cluster may have no link node, in which case the link's name is printed as "". Of the
        // link matrix only the translation is shown.
        line(1, "cluster " + quoted(c->GetName()) + " link " + quoted(c->GetLink() ? c->GetLink()->GetName() : "") +
                    " mode " + std::to_string(int(c->GetLinkMode())) + " indices " +
                    std::to_string(c->GetControlPointIndicesCount()) + " weight-sum " + num(sum) + " link-T " +
                    vec3(link.GetT()));
    }
}

// The channel is the name of the material property the texture hangs on, or "layer" for a texture
// inside a layered one. The file name is added only for file textures.
void dumpTexture(int depth, const char* channel, FbxTexture* t)
{
    std::string text = std::string("texture ") + channel + " " + quoted(t->GetName()) + " " + t->GetClassName();
    if (FbxFileTexture* f = FbxCast<FbxFileTexture>(t)) text += " file " + quoted(f->GetFileName());
    text += " use " + std::to_string(int(t->GetTextureUse())) + " uv-t " + num(t->GetTranslationU()) + " " +
            num(t->GetTranslationV()) + " uv-s " + num(t->GetScaleU()) + " " + num(t->GetScaleV()) + " swap " +
            std::to_string(t->GetSwapUV()) + " wrap " + std::to_string(int(t->GetWrapModeU())) + " " +
            std::to_string(int(t->GetWrapModeV()));
    line(depth, text);
    // Each layer is printed one level below its layered texture, and since a layer may itself be
    // layered, the recursion goes as deep as the nesting.
    if (FbxLayeredTexture* l = FbxCast<FbxLayeredTexture>(t))
        for (int i = 0; i < l->GetTextureCount(); ++i) dumpTexture(depth + 1, "layer", l->GetTexture(i));
}

void dumpMaterial(FbxSurfaceMaterial* m)
{
    std::string text = "material " + quoted(m->GetName()) + " " + m->GetClassName() + " model " +
                       quoted(m->GetShadingModelName());
    // This test and the next are not alternatives: a phong material derives from lambert in the
    // FBX class tree, so it prints both groups of values. A material that is neither keeps only
    // its name, class and shading model.
    if (FbxSurfaceLambert* l = FbxCast<FbxSurfaceLambert>(m))
        text += " ambient " + vec3(l->Ambient.Get()) + " diffuse " + vec3(l->Diffuse.Get()) + " emissive " +
                vec3(l->Emissive.Get());
    if (FbxSurfacePhong* p = FbxCast<FbxSurfacePhong>(m))
        text += " specular " + vec3(p->Specular.Get()) + " shininess " + num(p->Shininess.Get());
    line(0, text);
    // Walks every property rather than a fixed list of channels, so textures on custom properties
    // are found too. A texture connected to two properties is printed under each.
    for (FbxProperty p = m->GetFirstProperty(); p.IsValid(); p = m->GetNextProperty(p))
        for (int i = 0; i < p.GetSrcObjectCount<FbxTexture>(); ++i) dumpTexture(1, p.GetName(), p.GetSrcObject<FbxTexture>(i));
}

void dumpStack(FbxAnimStack* s)
{
    // Start and stop are printed in seconds, not frames, so they do not depend on the file's time
    // mode.
    FbxTimeSpan span = s->GetLocalTimeSpan();
    line(0, "stack " + quoted(s->GetName()) + " layers " + std::to_string(s->GetMemberCount<FbxAnimLayer>()) +
                " start " + num(span.GetStart().GetSecondDouble()) + " stop " + num(span.GetStop().GetSecondDouble()));
    for (int i = 0; i < s->GetMemberCount<FbxAnimLayer>(); ++i) {
        FbxAnimLayer* l = s->GetMember<FbxAnimLayer>(i);
        // Totals for this layer alone. A curve node with three channels of one curve each, 100
        // keys to a curve, adds 3 to the curves and 300 to the keys.
        int curves = 0, keys = 0;
        for (int n = 0; n < l->GetMemberCount(); ++n) {
            FbxAnimCurveNode* cn = l->GetMember(n);
            for (unsigned c = 0; c < cn->GetChannelsCount(); ++c)
                for (int k = 0; k < cn->GetCurveCount(c); ++k) {
                    ++curves;
                    keys += cn->GetCurve(c, unsigned(k))->KeyGetCount();
                }
        }
        line(1, "layer " + quoted(l->GetName()) + " curve-nodes " + std::to_string(l->GetMemberCount()) + " curves " +
                    std::to_string(curves) + " keys " + std::to_string(keys));
    }
}

// Accepts a whole decimal number, negative ones included, and sets the frame only on success, so a
// refused text leaves the caller's value as it was.
bool parseFrame(const char* text, FbxLongLong& frame)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // Refuses a number out of range, a text with no digits, and anything after the digits: "12"
    // passes, "" and "12x" do not.
    if (errno != 0 || end == text || *end != '\0') return false;
    frame = v;
    return true;
}

// fbxdump --obj FILE [--frame N], the options in any order.
int dumpObj(int argc, char** argv)
{
    const char* file = nullptr;
    bool atFrame = false;
    FbxLongLong frame = 0;
    bool obj = false;
    // Each argument must fit one of the first three cases once. A repeated option, a second file
    // name, an unknown option or a bad frame number falls through to the last case.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--obj" && !obj) {
            // The order of the tests above matters: the bound on i is checked before argv[i + 1]
            // is read, and the frame is parsed last.
            obj = true;
        } else if (a == "--frame" && !atFrame && i + 1 < argc && parseFrame(argv[i + 1], frame)) {
            atFrame = true;
            // Steps over the frame number, which would otherwise be taken for the file name or,
            // when negative, for an unknown option.
            ++i;
        } else if (!file && (a.empty() || a[0] != '-')) {
            // Keeps the pointer from argv, which lives as long as the program; the string a is
            // gone at the end of this pass.
            file = argv[i];
        } else {
            // Clearing the name makes the check after the loop fail, so every bad command line
            // ends in the same usage message and status 2.
            file = nullptr;
            break;
        }
    }
    if (!file || !obj) {
        std::fprintf(stderr, "usage: fbxdump FILE | fbxdump --obj FILE [--frame N]\n");
        return 2;
    }
    std::string error;
    // atFrame goes along with the frame, so a frame given as 0 can be told from none given.
    bool ok = FbxDumpWorldPointsObj(file, atFrame, frame, nullptr, std::cout, &error);
    // This output goes through std::cout, not printf, so the stream is flushed and its state
    // tested here before finish does the same for stdout.
    std::cout.flush();
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    if (!std::cout) {
        std::fprintf(stderr, "fbxdump: cannot write the output\n");
        return 1;
    }
    // A failed read ends with 1 even when the output was written; finish can turn a 0 into 1 but
    // never the reverse.
    return finish(ok ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    // --obj may stand anywhere among the arguments, so all are searched before the count is
    // checked; dumpObj then parses them again from the start.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--obj") return dumpObj(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fbxdump FILE | fbxdump --obj FILE [--frame N]\n");
        return 2;
    }
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    // Embedded media go to the temporary folder, never beside the input.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The folder has to be set before the import, which is when
    // media are extracted.
    importer->SetEmbeddingExtractionFolder(tmp && *tmp ? tmp : "/tmp");
    // Import runs only if Initialize succeeded, and the status of either is read from the
    // importer, so the message must be printed before the manager is destroyed.
    if (!importer->Initialize(argv[1], -1, nullptr) || !importer->Import(scene)) {
        std::fprintf(stderr, "error %d %s\n", int(importer->GetStatus().GetCode()),
                     importer->GetStatus().GetErrorString());
        manager->Destroy();
        return finish(1);
    }
    int major, minor, revision;
    importer->GetFileVersion(major, minor, revision);
    std::printf("fbx %d.%d.%d %s\n", major, minor, revision, importer->IsBinary() ? "binary" : "ascii");
    std::printf("take %s\n", quoted(importer->GetActiveAnimStackName()).c_str());
    // The version, format and take are the importer's, so they are printed first; everything after
    // this point comes from the scene.
    importer->Destroy();

    FbxGlobalSettings& gs = scene->GetGlobalSettings();
    FbxAxisSystem axes = gs.GetAxisSystem();
    const char* names = "XYZ";
    // Each axis is a sign and a letter, the axis number 0, 1 or 2 picking X, Y or Z: number 1 with
    // a positive sign prints "+Y".
    std::printf("axes up %c%c front %c%c coord %c%c\n", axes.UpSign() < 0 ? '-' : '+', names[axes.UpAxis()],
                axes.FrontSign() < 0 ? '-' : '+', names[axes.FrontAxis()], axes.CoordSign() < 0 ? '-' : '+',
                names[axes.CoordAxis()]);
    std::printf("unit %s\n", num(gs.GetSystemUnit().GetScaleFactor()).c_str());
    std::printf("time-mode %d rate %s\n", int(gs.GetTimeMode()), num(gs.GetFrameRate()).c_str());

    dumpNode(scene->GetRootNode());
    // From here on, objects are taken from the scene's own list by type, one type after another,
    // and not from the node tree, so their lines start again at depth 0.
    for (int i = 0; i < scene->GetSrcObjectCount<FbxGeometry>(); ++i) dumpGeometry(scene->GetSrcObject<FbxGeometry>(i));
    for (int i = 0; i < scene->GetSrcObjectCount<FbxSkin>(); ++i) dumpSkin(scene->GetSrcObject<FbxSkin>(i));
    for (int i = 0; i < scene->GetSrcObjectCount<FbxSurfaceMaterial>(); ++i)
        dumpMaterial(scene->GetSrcObject<FbxSurfaceMaterial>(i));
    for (int i = 0; i < scene->GetSrcObjectCount<FbxCamera>(); ++i) {
        FbxCamera* c = scene->GetSrcObject<FbxCamera>(i);
        line(0, "camera " + quoted(c->GetName()) + " projection " + std::to_string(int(c->GetProjectionType())) +
                    " aperture-mode " + std::to_string(int(c->GetApertureMode())) + " film " +
                    num(c->GetApertureWidth()) + " " + num(c->GetApertureHeight()) + " fov " + num(c->FieldOfView.Get()) +
                    " focal " + num(c->FocalLength.Get()));
    }
    for (int i = 0; i < scene->GetSrcObjectCount<FbxLight>(); ++i) {
        FbxLight* l = scene->GetSrcObject<FbxLight>(i);
        line(0, "light " + quoted(l->GetName()) + " type " + std::to_string(int(l->LightType.Get())) + " color " +
                    vec3(l->Color.Get()) + " intensity " + num(l->Intensity.Get()) + " outer " + num(l->OuterAngle.Get()));
    }
    for (int i = 0; i < scene->GetSrcObjectCount<FbxPose>(); ++i) {
        FbxPose* p = scene->GetSrcObject<FbxPose>(i);
        line(0, "pose " + quoted(p->GetName()) + (p->IsBindPose() ? " bind" : " rest") + " nodes " +
                    std::to_string(p->GetCount()));
    }
    for (int i = 0; i < scene->GetSrcObjectCount<FbxAnimStack>(); ++i) dumpStack(scene->GetSrcObject<FbxAnimStack>(i));
    // Import warnings are part of the dump on standard output and leave the exit status at 0. They
    // are read from the scene, so the manager is destroyed only afterwards.
    for (const std::string& w : scene->GetImportWarnings()) line(0, "warning " + w);
    manager->Destroy();
    return finish(0);
}
