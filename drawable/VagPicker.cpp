// Picking with OpenGL selection; see VagPicker.h.
#include "drawable/VagPicker.h"

#include "drawable/VagDisplayList.h"
#include "drawing/VgGL.h"
#include "toolkit/VtColor.h"

#include <GL/gl.h>

#include <algorithm>

VagPicker vagPicker;

namespace {

const std::uint32_t noName = 0xFFFFFFFFu;
const int initialRecords = 250;
const int recordGrowth = 25;

}  // namespace

VagPicker::VagPicker() : records(size_t(initialRecords)) {}

void VagPicker::setPickBox(float width, float height)
{
    boxWidth = width;
    boxHeight = height;
}

void VagPicker::beginPick(float x, float y)
{
    if (buffer) return;
    // Every pick names its bodies from 0: names never pile up over a run.
    recordCount = 0;
    VgSetMatrixMode(1);
    float saved[16];
    VgGetMatrix(saved);
    std::copy(saved, saved + 16, &savedProjection.m[0][0]);
    buffer.reset(new std::uint32_t[size_t(VagPickBufferSize)]);
    glSelectBuffer(VagPickBufferSize, buffer.get());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(noName);
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pick matrix: the box around (x, y) fills the clip volume.
    VtCoordSystem pick(1.0f);
    if (boxWidth > 0 && boxHeight > 0) {
        const float sx = float(viewport[2]) / boxWidth, sy = float(viewport[3]) / boxHeight;
        const float tx = (float(viewport[2]) - 2.0f * (x - float(viewport[0]))) / boxWidth;
        const float ty = (float(viewport[3]) - 2.0f * (y - float(viewport[1]))) / boxHeight;
        pick.m[0][0] = sx;
        pick.m[1][1] = sy;
        pick.m[3][0] = tx;
        pick.m[3][1] = ty;
    }
    VgLoadMatrix(pick);
    VgMultMatrix(savedProjection);
    VgSetMatrixMode(0);
}

int VagPicker::addBody(VagBody* body)
{
    if (!buffer) return -1;
    if (recordCount >= int(records.size())) records.resize(records.size() + size_t(recordGrowth));
    VagPickAnimBody& r = records[size_t(recordCount)];
    r.anim = drawing.empty() ? nullptr : drawing.front();
    r.body = body;
    r.depth = FLT_MAX;
    return recordCount++;
}

void VagPicker::endPick()
{
    if (!buffer) return;
    const GLint n = glRenderMode(GL_RENDER);
    VgSetMatrixMode(1);
    VgLoadMatrix(savedProjection);
    VgSetMatrixMode(0);
    records.resize(size_t(recordCount));
    hitFlags.assign(size_t(recordCount), 0);
    hitCount = 0;
    // Names that are not records of this pick (a stray or stale name) and
    // anything past the buffer are passed over.
    size_t at = 0;
    const size_t end = size_t(VagPickBufferSize);
    for (GLint h = 0; h < n && at + 3 <= end; ++h) {
        const std::uint32_t names = buffer[at];
        const float depth = float(buffer[at + 1]) * 2.3283064e-10f;
        at += 3;
        for (std::uint32_t k = 0; k < names && at < end; ++k, ++at) {
            const std::uint32_t name = buffer[at];
            if (name == noName || name >= std::uint32_t(recordCount)) continue;
            ++hitCount;
            hitFlags[name] = 1;
            records[name].depth = depth;
        }
    }
    buffer.reset();
}

// Exactly the flagged records: a body named twice is listed once.
std::vector<VagPickAnimBody> VagPicker::hits() const
{
    std::vector<VagPickAnimBody> out;
    for (size_t i = 0; i < hitFlags.size() && i < records.size(); ++i)
        if (hitFlags[i]) out.push_back(records[i]);
    return out;
}

void VagSetFlatColorRGBA(float r, float g, float b, float a)
{
    const float clamped = a > 1.0f ? 1.0f : (a >= 0.0f ? a : 0.0f);  // NaN becomes 0
    const int alpha = int(double(clamped * 255.0f) + 0.5) & 0xFF;
    VagSetFlatColor(std::uint32_t(VtColorToPacked(r, g, b)), alpha);
}
