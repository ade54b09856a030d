// Picking bodies with OpenGL selection: every body drawn during a pick
// gets a record whose index is its selection name; the hits name the
// records under the pick box. Needs a current OpenGL context.
#ifndef FENWIX_DRAWABLE_VAGPICKER_H
#define FENWIX_DRAWABLE_VAGPICKER_H

#include "geometry/VtCoordSystem.h"

#include <cfloat>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class VagAnim;
class VagBody;

// Entries of the selection buffer of one pick.
const int VagPickBufferSize = 50000;

struct VagPickAnimBody {
    VagAnim* anim = nullptr;
    VagBody* body = nullptr;
    float depth = FLT_MAX;  // 0..1 once hit
};

class VagPicker {
public:
    VagPicker();

    void setPickBox(float width, float height);
    // x, y in window coordinates. A pick already running is left alone.
    void beginPick(float x, float y);
    // The selection name to load for the body; -1 outside a pick.
    int addBody(VagBody* body);
    // Without a running pick nothing happens.
    void endPick();
    // The records the last pick hit, in record order.
    std::vector<VagPickAnimBody> hits() const;
    bool picking() const { return buffer != nullptr; }

    float boxWidth = 4.0f;
    float boxHeight = 4.0f;
    // The animations being drawn, the current one at the front; a null
    // entry marks the drawables' own drawing.
    std::list<VagAnim*> drawing;
    std::vector<VagPickAnimBody> records;
    std::vector<int> hitFlags;
    int recordCount = 0;
    int hitCount = 0;

private:
    VtCoordSystem savedProjection = VtCoordSystem(1.0f);
    std::unique_ptr<std::uint32_t[]> buffer;
};

extern VagPicker vagPicker;

// The colour (0..1 each) as a flat colour; alpha is clamped to 0..1 first.
void VagSetFlatColorRGBA(float r, float g, float b, float a);

#endif
