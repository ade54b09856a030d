// Drawing one body: its pixels in every draw style, the vertex-array
// passes, boxes, outlines and axes, in an off-screen OpenGL context; and
// the bounding-box rules, which need none.
#include "drawable/VagModel.h"

#include "drawable/VagRenderElement.h"
#include "drawing/VgGL.h"
#include "model/VaModelData.h"
#include "testing/GLContext.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

const Rgb kBlack = {0, 0, 0};
const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};
const Rgb kBlue = {0, 0, 255};
const Rgb kYellow = {255, 255, 0};
const Rgb kWhite = {255, 255, 255};

// A material that glows in its colour whatever the lights; the diffuse is
// there for the draws that use it as a flat colour.
VaMDMaterial glowing(const char* name, float r, float g, float b, float alpha = 1, Rgb diffuse = kBlack)
{
    VaMDMaterial m;
    m.name = name;
    m.emission[0] = r;
    m.emission[1] = g;
    m.emission[2] = b;
    for (int i = 0; i < 3; ++i) {
        m.ambient[i] = 0;
        m.diffuse[i] = float(diffuse[size_t(i)]) / 255;
        m.specular[i] = 0;
    }
    m.noEmission = m.noAmbient = m.noDiffuse = m.noSpecular = false;
    if (alpha < 1) {
        m.alpha = alpha;
        m.noAlpha = false;
    }
    return m;
}

struct Face {
    std::vector<VtPoint> corners;
    const char* material;
};

// One body "b" (id 1) under the reference body, with the given faces.
void buildModel(VagModel& model, const std::vector<VaMDMaterial>& materials, const std::vector<Face>& faces)
{
    VaModelData data;
    VaMDBody body;
    body.name = "b";
    body.parentName = "GLOBAL";
    data.addBody(body);
    for (const VaMDMaterial& m : materials) data.addMaterial(m);
    VaMDVertices set;
    set.name = "b_vertices";
    VaMDGeometry g;
    g.bodyName = "b";
    g.verticesName = "b_vertices";
    int next = 1;
    for (const Face& f : faces) {
        VaMDMaterialGroup mg;
        mg.materialName = f.material;
        std::vector<int> run;
        for (const VtPoint& p : f.corners) {
            set.coordinates.add(p);
            run.push_back(next++);
        }
        mg.polygons.addRun(run.data(), int(run.size()));
        g.addMaterialGroup(mg);
    }
    data.addVertices(set);
    data.addGeometry(g);
    model.loadFromModelData(data);
}

// The unit cube about the origin, every face wound counter-clockwise seen
// from outside, all in one material.
std::vector<Face> cubeFaces(const char* material)
{
    auto c = [](int i) { return VtPoint((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f); };
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4}};
    std::vector<Face> out;
    for (const auto& f : faces) out.push_back({{c(f[0]), c(f[1]), c(f[2]), c(f[3])}, material});
    return out;
}

// The requests the animation would make of body 1 for one draw.
struct Requests {
    bool geometry = true;
    bool styleA = false;
    bool styleB = false;
    bool wire = false;
    bool outline = false;
    bool pass = false;
    int axes = 0;
};

bool setRequests(VagBody* b, VagDrawContext&, VtCoordSystem&, void* user)
{
    if (b->id() != 1) return false;
    const Requests& r = *static_cast<const Requests*>(user);
    b->drawGeometry = r.geometry;
    b->drawStyleA = r.styleA;
    b->drawStyleB = r.styleB;
    b->wireOverlay = r.wire;
    b->outline = r.outline;
    b->passFlag = r.pass;
    b->axesMode = r.axes;
    return false;
}

class VagBodyDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FENWIX_REQUIRE_GL(gl, 64, 64);
        glViewport(0, 0, 64, 64);
        view(2.1f);
        const float black[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        VgEnableDepthTest();
    }
    void TearDown() override
    {
        VagReleaseCurrentMaterial();
        vtMessages.clear();
        vagUseVertexArrays = true;
        vagMaterialMode = 1;
    }

    // An orthographic view of -h..h on x and y, looking down -z.
    static void view(float h)
    {
        VgSetMatrixMode(VgProjectionMode);
        VgLoadIdentity();
        VgSetOrtho(-h, h, -h, h, -10, 10);
        VgSetMatrixMode(VgModelViewMode);
        VgLoadIdentity();
    }

    static void draw(VagModel& model, Requests& r, bool transparentPass = false, bool enabledPass = false)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model.compileMaterials();
        VagDrawContext context;
        context.beforeBody = setRequests;
        context.userData = &r;
        context.transparentPass = transparentPass;
        context.enabledPass = enabledPass;
        model.drawBodies(context);
        glFinish();
    }

    static Rgb pixel(int x, int y)
    {
        unsigned char p[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    // Some pixel of row y between columns x0 and x1 has the colour.
    static bool rowHas(int y, int x0, int x1, const Rgb& colour)
    {
        for (int x = x0; x <= x1; ++x)
            if (pixel(x, y) == colour) return true;
        return false;
    }

    static void expectNoClientArrays()
    {
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    }

    fenwix_test::GLContext gl;
};

TEST_F(VagBodyDrawTest, UnitCubeInEveryDrawStyle)
{
    struct Row {
        const char* name;
        std::function<void(VagModel&, Requests&)> setUp;
        Rgb centre;  // at (36, 28): inside the face, off the diagonal of its triangles
    };
    const std::vector<Row> rows = {
        {"smooth through vertex arrays", [](VagModel&, Requests&) {}, kRed},
        {"flat through vertex arrays", [](VagModel&, Requests& r) { r.styleB = true; }, kRed},
        {"smooth element by element",
         [](VagModel&, Requests&) { vagUseVertexArrays = false; }, kRed},
        {"flat element by element",
         [](VagModel&, Requests& r) {
             vagUseVertexArrays = false;
             r.styleB = true;
         },
         kRed},
        {"override applied as a material",
         [](VagModel& m, Requests&) { m.body(1)->setBoneMaterial(m.materials[1], false, false); }, kGreen},
        {"override applied as its diffuse colour",
         [](VagModel& m, Requests&) {
             vagMaterialMode = 0;
             m.body(1)->setBoneMaterial(m.materials[1], false, false);
         },
         kBlue},
        {"override, flat",
         [](VagModel& m, Requests& r) {
             r.styleB = true;
             m.body(1)->setBoneMaterial(m.materials[1], false, false);
         },
         kGreen},
        {"opaque flat colour", [](VagModel& m, Requests&) { m.body(1)->setBoneColor(0xFF00FFFFu); }, kYellow},
        {"opaque flat colour, flat",
         [](VagModel& m, Requests& r) {
             r.styleB = true;
             m.body(1)->setBoneColor(0xFF00FFFFu);
         },
         kYellow},
        {"translucent flat colour waits for the transparent pass",
         [](VagModel& m, Requests&) { m.body(1)->setBoneColor(0x8000FFFFu); }, kBlack},
        {"box display", [](VagModel&, Requests& r) { r.styleA = true; }, kRed},
        {"box display in the flat colour",
         [](VagModel& m, Requests& r) {
             r.styleA = true;
             m.body(1)->setBoneColor(0xFF00FFFFu);
         },
         kYellow},
        {"wire overlay leaves the inside empty", [](VagModel&, Requests& r) { r.wire = true; }, kBlack},
        {"geometry not requested", [](VagModel&, Requests& r) { r.geometry = false; }, kBlack},
        {"body not in the pass", [](VagModel&, Requests& r) { r.pass = true; }, kBlack},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VagModel model;
        buildModel(model, {glowing("red", 1, 0, 0), glowing("green", 0, 1, 0, 1, kBlue)}, cubeFaces("red"));
        ASSERT_FALSE(vtMessages.topIsError());
        ASSERT_EQ(model.materials.size(), 2u);
        Requests r;
        row.setUp(model, r);
        draw(model, r);
        EXPECT_EQ(pixel(36, 28), row.centre);
        EXPECT_EQ(pixel(3, 3), kBlack);
        expectNoClientArrays();
        EXPECT_FALSE(VgHasGLError());
        vagUseVertexArrays = true;
        vagMaterialMode = 1;
        VagReleaseCurrentMaterial();
    }
}

TEST_F(VagBodyDrawTest, WireOverlayDrawsTheEdges)
{
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)}, cubeFaces("red"));
    Requests r;
    r.wire = true;
    draw(model, r);
    // The face's right edge, x = 0.5, falls in column 39; (36, 28) lies
    // inside, off the diagonal the triangles share.
    EXPECT_TRUE(rowHas(28, 38, 40, kRed));
    EXPECT_EQ(pixel(36, 28), kBlack);
    // The polygon mode is back to fill for whatever is drawn next.
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
}

TEST_F(VagBodyDrawTest, HighlightOutlineLiesOneMarginOutside)
{
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)}, cubeFaces("red"));
    Requests r;
    r.outline = true;
    draw(model, r);
    EXPECT_EQ(pixel(32, 32), kRed);
    // The cube ends at 0.5, the outline stands at 1.0 (column 47).
    EXPECT_TRUE(rowHas(32, 46, 48, kWhite));
    EXPECT_FALSE(rowHas(32, 41, 44, kWhite));
    // No outline in a transparent pass.
    draw(model, r, true, false);
    EXPECT_FALSE(rowHas(32, 46, 48, kWhite));
}

TEST_F(VagBodyDrawTest, BoxDisplayFillsTheBoundingBox)
{
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)},
               {{{VtPoint(-0.5f, -0.5f, 0), VtPoint(0.5f, -0.5f, 0), VtPoint(-0.5f, 0.5f, 0)}, "red"}});
    Requests r;
    // (0.3, 0.3) lies outside the triangle but inside its box.
    const int x = 32 + int(0.3f / 2.1f * 32);
    draw(model, r);
    EXPECT_EQ(pixel(x, x), kBlack);
    EXPECT_EQ(pixel(28, 28), kRed);
    r.styleA = true;
    draw(model, r);
    EXPECT_EQ(pixel(x, x), kRed);
    // The material's textures are switched back on afterwards.
    EXPECT_TRUE(model.materials[0]->texturesOn);
}

TEST_F(VagBodyDrawTest, TransparentPassDrawsFarToNear)
{
    // The near green quad comes first in the element order; only the sort
    // puts the far red one under it.
    VagModel model;
    auto quad = [](float z) {
        return std::vector<VtPoint>{VtPoint(-1, -1, z), VtPoint(1, -1, z), VtPoint(1, 1, z), VtPoint(-1, 1, z)};
    };
    buildModel(model, {glowing("red", 1, 0, 0, 0.5f), glowing("green", 0, 1, 0, 0.5f)},
               {{quad(0.5f), "green"}, {quad(-0.5f), "red"}});
    VagBody* b = model.body(1);
    ASSERT_EQ(b->transparentList.size(), 2u);
    ASSERT_TRUE(b->opaqueList.empty());
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    VgDisableDepthTest();
    Requests r;
    draw(model, r);  // the ordinary pass leaves transparent elements alone
    EXPECT_EQ(pixel(32, 32), kBlack);
    draw(model, r, true, false);
    const Rgb p = pixel(32, 32);
    EXPECT_NEAR(p[0], 64, 2);  // red under green: 0.5 * 0.5
    EXPECT_NEAR(p[1], 128, 2);
    expectNoClientArrays();
}

TEST_F(VagBodyDrawTest, EnabledTransparentPassDrawsTheOpaqueListToo)
{
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)}, cubeFaces("red"));
    Requests r;
    draw(model, r, true, false);
    EXPECT_EQ(pixel(32, 32), kBlack);
    r.pass = true;
    draw(model, r, true, true);
    EXPECT_EQ(pixel(32, 32), kRed);
}

TEST_F(VagBodyDrawTest, SmoothPassSkipsTransparentRenderElementsOnlyWhenBinding)
{
    VagModel model;
    auto quad = [](float x0, float x1) {
        return std::vector<VtPoint>{VtPoint(x0, -1, 0), VtPoint(x1, -1, 0), VtPoint(x1, 1, 0), VtPoint(x0, 1, 0)};
    };
    buildModel(model, {glowing("red", 1, 0, 0), glowing("clear", 0, 1, 0, 0.5f)},
               {{quad(-1, 0), "red"}, {quad(0, 1), "clear"}});
    VagBody* b = model.body(1);
    model.compileMaterials();
    auto drawPass = [&](bool bind) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model.materials[0]->apply();
        b->drawRenderElementsSmooth(bind);
        glFinish();
    };
    drawPass(true);
    EXPECT_EQ(pixel(20, 32), kRed);
    EXPECT_EQ(pixel(44, 32), kBlack);
    expectNoClientArrays();
    // Not binding draws every render element in the current material.
    drawPass(false);
    EXPECT_EQ(pixel(20, 32), kRed);
    EXPECT_EQ(pixel(44, 32), kRed);
    expectNoClientArrays();
    glClear(GL_COLOR_BUFFER_BIT);
    b->drawRenderElementsFlat(true);
    glFinish();
    EXPECT_EQ(pixel(44, 32), kBlack);
    expectNoClientArrays();
}

// A render element that notes the client arrays it is drawn with.
class ArrayStateRecorder : public Vag_BodyRenderElement {
public:
    ArrayStateRecorder(bool indexed, bool textured, bool transparent, std::vector<std::string>& log)
        : Vag_BodyRenderElement(VagBasicRenderKind, transparent), indexed(indexed), textured(textured), log(log)
    {
    }
    bool isTextured() const override { return textured; }
    bool isIndexed() const override { return indexed; }
    void drawSmooth(bool) override { note(); }
    void drawFlat() override { note(); }
    VagMaterial* material() const override { return nullptr; }

private:
    void note()
    {
        std::string s;
        s += glIsEnabled(GL_VERTEX_ARRAY) ? 'v' : '-';
        s += glIsEnabled(GL_NORMAL_ARRAY) ? 'n' : '-';
        s += glIsEnabled(GL_TEXTURE_COORD_ARRAY) ? 't' : '-';
        log.push_back(s);
    }
    bool indexed, textured;
    std::vector<std::string>& log;
};

TEST_F(VagBodyDrawTest, PassesToggleTheClientArraysPerRenderElement)
{
    // A mesh, a line drawn in immediate mode (textured here, to see that
    // array switched too), another mesh and a transparent mesh.
    VagBody body;
    std::vector<std::string> log;
    VagBodyRenderData& d = body.renderDataRecord();
    d.arrays.resize(3);
    d.elements.emplace_back(new ArrayStateRecorder(true, false, false, log));
    d.elements.emplace_back(new ArrayStateRecorder(false, true, false, log));
    d.elements.emplace_back(new ArrayStateRecorder(true, false, false, log));
    d.elements.emplace_back(new ArrayStateRecorder(true, true, true, log));
    body.drawRenderElementsFlat(true);
    EXPECT_EQ(log, (std::vector<std::string>{"vn-", "v-t", "vn-"}));
    expectNoClientArrays();
    log.clear();
    body.drawRenderElementsFlat(false);
    EXPECT_EQ(log, (std::vector<std::string>{"vn-", "v-t", "vn-", "vnt"}));
    expectNoClientArrays();
    log.clear();
    body.drawRenderElementsSmooth(true);  // binding: the transparent one is left out
    EXPECT_EQ(log, (std::vector<std::string>{"vn-", "vnt", "vn-"}));
    expectNoClientArrays();
    log.clear();
    body.drawRenderElementsSmooth(false);
    EXPECT_EQ(log, (std::vector<std::string>{"vn-", "vnt", "vn-", "vnt"}));
    expectNoClientArrays();
    // Without positions nothing is enabled, and the elements still draw.
    d.arrays.clear();
    log.clear();
    body.drawRenderElementsFlat(false);
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "-n-");
    expectNoClientArrays();
    // The draw* forms need a vertex.
    log.clear();
    body.drawSmoothVertexArrays(false);
    EXPECT_TRUE(log.empty());
}

TEST_F(VagBodyDrawTest, DiffuseAsFlatColourIsTruncatedAndClamped)
{
    struct Row {
        float r, g, b;
        bool withDiffuse;
        std::array<float, 3> expected;
    };
    const Row rows[] = {
        {1, 0.5f, 0, true, {1, 127.0f / 255, 0}},
        {2, -1, 0.5f, true, {1, 0, 127.0f / 255}},  // clamped, not spilled into the next channel
        {0.3f, 0.3f, 0.3f, false, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        VagMaterial m;
        if (row.withDiffuse) m.addDiffuseAttr()->setColor(row.r, row.g, row.b);
        VagApplyMaterialOrDiffuse(&m, false);
        float c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], row.expected[size_t(i)], 1e-3f);
        EXPECT_NEAR(c[3], 1, 1e-6f);
        EXPECT_EQ(vagCurrentMaterial, nullptr);
    }
}

// Vertices sent while drawing, in window coordinates, segment by segment
// for lines (polygons give their corners).
struct Feedback {
    std::vector<std::array<float, 3>> polygonCorners;
    std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> lines;
};

template <class Draw>
Feedback feedback(Draw draw)
{
    std::vector<GLfloat> buffer(65536);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const int n = glRenderMode(GL_RENDER);
    Feedback out;
    auto vertex = [&](int& i) {
        std::array<float, 3> v = {buffer[size_t(i)], buffer[size_t(i + 1)], buffer[size_t(i + 2)]};
        i += 3;
        return v;
    };
    for (int i = 0; i < n;) {
        const int token = int(buffer[size_t(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            const int corners = int(buffer[size_t(i++)]);
            for (int k = 0; k < corners; ++k) out.polygonCorners.push_back(vertex(i));
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            auto a = vertex(i);
            auto b = vertex(i);
            out.lines.emplace_back(a, b);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            i += 3;
        }
    }
    return out;
}

TEST_F(VagBodyDrawTest, AxesArrowLengths)
{
    // 64 pixels over -20..20: a length L along x ends at 32 + 1.6 L.
    view(20);
    auto reach = [](const Feedback& f, int axis) {
        float most = -1e9f;
        for (const auto& v : f.polygonCorners) most = std::max(most, v[size_t(axis)]);
        return (most - 32) / 1.6f;
    };
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)},
               {{{VtPoint(-3, 1, -2), VtPoint(5, 1, -2), VtPoint(5, 4, 2), VtPoint(-3, 4, 2)}, "red"}});
    VagBody* b = model.body(1);
    // Box x -3..5, y 1..4, z -2..2: e = 3, 4, 2, so d = 2 and the arrows
    // are (2 + 8) * S / 100 long.
    b->gizmoScale = 100;
    Feedback f = feedback([&] { b->drawAxes(false); });
    EXPECT_NEAR(reach(f, 0), 10, 0.05f);
    EXPECT_NEAR(reach(f, 1), 10, 0.05f);
    b->gizmoScale = 50;
    f = feedback([&] { b->drawAxes(false); });
    EXPECT_NEAR(reach(f, 0), 5, 0.05f);
    // Without elements: sized by the gizmo scale alone; the reference body
    // always by 100.
    VagBody empty;
    empty.bodyId = 7;
    empty.gizmoScale = 50;
    f = feedback([&] { empty.drawAxes(false); });
    EXPECT_NEAR(reach(f, 0), 5, 0.05f);
    f = feedback([&] { model.body(0)->drawAxes(false); });
    EXPECT_NEAR(reach(f, 0), 10, 0.05f);
    EXPECT_NEAR(reach(f, 1), 10, 0.05f);
}

TEST_F(VagBodyDrawTest, AxesFollowTheAxesModeAndThePass)
{
    view(20);
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)}, cubeFaces("red"));
    VagBody* b = model.body(1);
    auto corners = [&](int axes, bool pass, bool transparent, bool drawingSwitch2) {
        b->axesMode = axes;
        b->passFlag = pass;
        b->drawGeometry = false;
        VagDrawContext c;
        c.transparentPass = transparent;
        c.enabledPass = pass;
        c.drawingSwitch2 = drawingSwitch2;
        return feedback([&] { b->draw(c); }).polygonCorners.size();
    };
    EXPECT_EQ(corners(0, false, false, false), 0u);
    EXPECT_GT(corners(1, false, false, false), 0u);
    EXPECT_EQ(corners(1, false, true, false), 0u);   // nothing in a transparent pass
    EXPECT_EQ(corners(1, true, false, false), 0u);   // an enabled body shows its outline only
    EXPECT_GT(corners(1, true, false, true), 0u);
}

TEST_F(VagBodyDrawTest, OutlineFollowsTheCornerOrder)
{
    // Identity matrices: window x = 32 (x + 1), depth = (z + 1) / 2.
    VgSetMatrixMode(VgProjectionMode);
    VgLoadIdentity();
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)}, cubeFaces("red"));
    VagBody* b = model.body(1);
    const Feedback f = feedback([&] { b->drawBoxWire(); });
    auto cornerOf = [](const std::array<float, 3>& v) {
        const float x = v[0] / 32 - 1, y = v[1] / 32 - 1, z = 2 * v[2] - 1;
        EXPECT_NEAR(std::fabs(x), 0.5f, 1e-3f);
        EXPECT_NEAR(std::fabs(y), 0.5f, 1e-3f);
        EXPECT_NEAR(std::fabs(z), 0.5f, 1e-3f);
        return (x > 0 ? 1 : 0) | (y > 0 ? 2 : 0) | (z > 0 ? 4 : 0);
    };
    std::vector<std::pair<int, int>> got;
    for (const auto& l : f.lines) got.emplace_back(cornerOf(l.first), cornerOf(l.second));
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {7, 6}, {6, 4},
                                                       {4, 5}, {5, 7}, {0, 4}, {2, 6}, {3, 7}, {1, 5}};
    EXPECT_EQ(got, expected);
}

TEST_F(VagBodyDrawTest, SolidBoxHasSixOutwardFaces)
{
    VgSetMatrixMode(VgProjectionMode);
    VgLoadIdentity();
    VgSetMatrixMode(VgModelViewMode);
    VgLoadIdentity();
    VagModel model;
    buildModel(model, {glowing("red", 1, 0, 0)}, cubeFaces("red"));
    // With back faces culled only the three faces turned to the viewer of a
    // tilted box remain: the winding of every face is outward.
    VgRotateX(0.5f);
    VgRotateY(0.6f);
    VgSetBackFaceCulling(true);
    const Feedback culled = feedback([&] { model.body(1)->drawBoundingBoxSolid(); });
    VgSetBackFaceCulling(false);
    const Feedback all = feedback([&] { model.body(1)->drawBoundingBoxSolid(); });
    // Feedback gives each quad as two triangles.
    EXPECT_EQ(all.polygonCorners.size(), 6u * 2 * 3);
    EXPECT_EQ(culled.polygonCorners.size(), 3u * 2 * 3);
}

// --- without a context ---------------------------------------------------------------

TEST(VagBodyBox, BoundingBoxRules)
{
    VagBody empty;
    empty.updateBoundingBox();
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(empty.box[i], (i % 2) ? 1.0f : -1.0f);
    EXPECT_FLOAT_EQ(empty.boundingRadius(), 0);  // still an empty body
    VagBoxCorners c;
    c.build(empty, 0.5f);  // -2..2 whatever the margin
    EXPECT_FLOAT_EQ(c.corner[0].x, -2);
    EXPECT_FLOAT_EQ(c.corner[7].z, 2);

    VagBody boned;
    VagBone* bone = boned.addBone(VagBone(VtPoint(0, 0, 0), VtPoint(0, 2, 0)));
    ASSERT_NE(bone, nullptr);
    boned.updateBoundingBox();
    EXPECT_NEAR(boned.box[0], bone->minX() - 0.06f, 1e-6f);
    EXPECT_NEAR(boned.box[3], bone->maxY() + 0.06f, 1e-6f);
    EXPECT_NEAR(boned.box[5], bone->maxZ() + 0.06f, 1e-6f);

    // Corners by their bits, normals from the centre.
    c.build(boned, 0);
    EXPECT_NEAR(c.corner[5].x, boned.box[1], 1e-6f);
    EXPECT_NEAR(c.corner[5].y, boned.box[2], 1e-6f);
    EXPECT_NEAR(c.corner[5].z, boned.box[5], 1e-6f);
    const VtPoint& n = c.cornerNormal[5];
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1, 1e-5f);
    EXPECT_GT(n.x, 0);
    EXPECT_LT(n.y, 0);
}

}  // namespace
