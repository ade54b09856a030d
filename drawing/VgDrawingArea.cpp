/*
 * Keeps track of which area is being drawn into, and clears an area together with its background
 * images. beginDrawing and endDrawing share one nesting count and the current-area pointer across
 * all areas, and follow one of two schemes chosen by VgDrawingAreaStacking. clear() wipes the
 * buffers, then draws the images in passes sorted by depth, and each image goes through
 * drawBackgroundImage so that its data can be printed after a crash.
 */
#include "drawing/VgDrawingArea.h"

#include "drawing/VgGL.h"
#include "drawing/VgRect.h"
#include "toolkit/VtCrashInfoStack.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>

#include <cmath>
#include <ostream>

VgDrawingArea* VgCurrentDrawingArea = nullptr;
// Read by both beginDrawing and endDrawing, so it must keep its value between a begin and its
// matching end.
bool VgDrawingAreaStacking = true;

namespace {

// Counts open begins over all areas together, not for each area.
int nestingCount = 0;

// The context is the image list that drawBackgroundImage pushes, so the cast holds only for
// entries pushed with that type.
void printImagesEntry(const VtCrashInfoStack::Entry& entry, std::ostream& os)
{
    if (!entry.context) VtCrashInfoStackFail("_printEntryOn: invalid arg_ptr");
    VgPrintBackgroundImages(
        *static_cast<const VtDArray<VgDrawingArea::BackgroundImage>*>(entry.context), os);
}

// Image indices ordered by depth, largest first; equal depths keep their
// list order.
VtArray<int> indicesByDepth(const VtDArray<VgDrawingArea::BackgroundImage>& images)
{
    // An insertion sort: the strict comparison stops at equal depths, which keeps ties in list
    // order. Depths 1, 5, 5 give the order 1, 2, 0. Images without a depth hold FLT_MAX and so
    // come first.
    VtArray<int> order(images.count());
    for (int i = 0; i < images.count(); ++i) {
        int j = i;
        while (j > 0 && images[order[j - 1]].depth < images[i].depth) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    return order;
}

} // namespace

int VgDrawingNestingCount() { return nestingCount; }

VgDrawingArea::BackgroundImage::BackgroundImage()
    : pixels(nullptr), width(0), height(0), drawOpaque(false), xOffset(0), yOffset(0), zoom(1.0f),
      xScale(1.0f), yScale(1.0f), depth(FLT_MAX), opacity(1.0f)
{
}

void VgDrawingArea::BackgroundImage::draw(int x1, int y1) const
{
    if (!pixels) return;
    float zoomX = xScale * zoom;
    float zoomY = yScale * zoom;
    VgSetPixelZoom(zoomX, zoomY);
    // Centres the zoomed image, then adds the offset. For x1 = 639, a width of 100 and a zoom of
    // 2, x is (640 - 200) / 2 = 220. An image larger than the area starts at a negative position,
    // where floor still rounds down: -2.5 becomes -3, while a plain cast would give -2.
    int x = int(std::floor((float(x1 + 1) - float(width) * zoomX) * 0.5f + float(xOffset)));
    int y = int(std::floor((float(y1 + 1) - float(height) * zoomY) * 0.5f + float(yOffset)));
    VgDrawPixelsAt(pixels, x, y, width, height, false, depth, opacity);
    // The pixel zoom is GL state and would otherwise scale later pixel drawing too.
    VgSetPixelZoom(1.0f, 1.0f);
}

VgDrawingArea::VgDrawingArea()
    : previousArea(nullptr), projectionCallback(nullptr), projectionUserData(0), lineWidth(0),
      width(-1), height(-1), rgbaMode(false), clearDepth(false), depthBits(-1),
      drawFrontBackgrounds(true), clearColor(0), backgroundsHidden(false)
{
}

VgDrawingArea::~VgDrawingArea()
{
    // Keeps the global pointer from outliving the area it names.
    if (VgCurrentDrawingArea == this) VgCurrentDrawingArea = nullptr;
}

// Records the line width in force at this moment, then lets the callback, if set, replace the
// default projection entirely. The default puts integer coordinates on pixel centres and leaves
// modelview mode selected.
void VgDrawingArea::setProjection()
{
    lineWidth = VgGetLineWidth();
    if (projectionCallback)
        projectionCallback(this, projectionUserData);
    else
        VgSetOrtho2D(-0.5f, float(width) - 1.0f + 0.5f, -0.5f, float(height) - 1.0f + 0.5f);
}

void VgDrawingArea::beginDrawing()
{
    if (VgDrawingAreaStacking) {
        // Remembers the area to return to. When this area is already current, the context switch
        // is skipped and previousArea is the area itself, so the matching end does not switch
        // either.
        previousArea = VgCurrentDrawingArea;
        if (previousArea != this) {
            makeCurrent();
            VgCurrentDrawingArea = this;
        }
    } else {
        // Only the outermost begin prepares the context; nested ones just make it current.
        if (nestingCount == 0) prepareContext();
        makeCurrent();
        VgCurrentDrawingArea = this;
    }
    ++nestingCount;
}

int VgDrawingArea::endDrawing()
{
    // An end without a begin has nothing to release.
    if (nestingCount <= 0) return 0;
    --nestingCount;
    if (VgDrawingAreaStacking) {
        // Hands drawing back to the enclosing area. If A begins, then B, B's end leaves the count
        // at 1 and makes A current again; A's end then brings the count to 0 and clears the
        // pointer.
        if (nestingCount > 0 && previousArea && previousArea != VgCurrentDrawingArea) {
            beforeRelease();
            previousArea->makeCurrent();
            VgCurrentDrawingArea = previousArea;
        }
        if (nestingCount == 0) VgCurrentDrawingArea = nullptr;
        return nestingCount;
    }
    int result = nestingCount;
    // Only the outermost end can finish the area, and finish's answer then replaces the count of
    // 0. If needsFinish declines, the area stays current.
    if (nestingCount == 0 && needsFinish()) {
        beforeRelease();
        result = finish();
        VgCurrentDrawingArea = nullptr;
    }
    return result;
}

// Switches to this area without touching the nesting count, so it needs no matching endDrawing.
void VgDrawingArea::activate()
{
    makeCurrent();
    VgCurrentDrawingArea = this;
}

void VgDrawingArea::clear()
{
    // The colour has red in its lowest byte, so 0x0000FF clears to red; the top byte is ignored
    // and alpha is cleared to 0. Without rgbaMode the same field is a palette index.
    if (rgbaMode)
        glClearColor(float((clearColor & 0xFF) / 255.0), float(((clearColor >> 8) & 0xFF) / 255.0),
                     float(((clearColor >> 16) & 0xFF) / 255.0), 0.0f);
    else
        glClearIndex(float(clearColor));
    glClear(GL_COLOR_BUFFER_BIT | (clearDepth ? GL_DEPTH_BUFFER_BIT : 0));
    drawBackgroundImages(false);
    if (drawFrontBackgrounds) drawBackgroundImages(true);
}

bool VgDrawingArea::drawBackgroundImage(int index) const
{
    if (index < 0 || index >= backgroundImages.count()) {
        VtGlobalErrorF("drawingArea: underflow=%d", index < 0 ? 1 : 0);
        return false;
    }
    VtCrashInfoStack& crash = VtCrashInfoStack::instance();
    // While the image is drawn, the crash stack can print the whole list. The pop must follow on
    // this path, or the entry would stay behind.
    crash.push(printImagesEntry, &backgroundImages, nullptr);
    backgroundImages[index].draw(width - 1, height - 1);
    crash.pop();
    return true;
}

void VgDrawingArea::drawBackgroundImages(bool frontPass)
{
    if (backgroundsHidden) return;
    VtArray<int> order = indicesByDepth(backgroundImages);
    // Draws the images that pass the test in depth order, and stops the pass at the first failure.
    // An index outside the list skips the test so that drawBackgroundImage can report it.
    auto drawWhere = [&](bool (*wanted)(const BackgroundImage&)) {
        for (int k = 0; k < order.count(); ++k) {
            const int i = order[k];
            const bool inList = i >= 0 && i < backgroundImages.count();
            if ((!inList || wanted(backgroundImages[i])) && !drawBackgroundImage(i)) return;
        }
    };
    if (frontPass) {
        drawWhere([](const BackgroundImage& b) { return !b.drawOpaque && b.hasDepth(); });
        return;
    }
    // Opaque images are laid down first without writing depth, so they cannot hide what is drawn
    // later.
    VgSetDepthMask(false);
    drawWhere([](const BackgroundImage& b) { return b.drawOpaque; });
    VgSetDepthMask(true);
    VgSetBlendFunc(VgBlendSrcAlpha, VgBlendOneMinusSrcAlpha);
    VgSetDepthMask(false);
    drawWhere([](const BackgroundImage& b) { return !b.drawOpaque && !b.hasDepth(); });
    VgSetDepthMask(true);
    VgSetBlendFunc(VgBlendOne, VgBlendZero);
    // Opaque images that have a depth are drawn a second time, now with depth writes on, so that
    // the scene can be tested against them.
    drawWhere([](const BackgroundImage& b) { return b.drawOpaque && b.hasDepth(); });
}

// Replaces the whole list, not just its first image.
void VgDrawingArea::setBackgroundImage(const BackgroundImage& image)
{
    backgroundImages.clear();
    backgroundImages.append(image);
}

void VgDrawingArea::setBackgroundImage(const uint32_t* pixels, int w, int h, bool drawOpaque,
                                       float depth)
{
    // Starts from a copy of the first image, so its offsets, zoom, scales and opacity survive the
    // change of pixels. The copy is needed because the list is cleared before the new image is
    // appended.
    BackgroundImage image = backgroundImages.count() > 0 ? backgroundImages[0] : BackgroundImage();
    image.pixels = pixels;
    image.width = w;
    image.height = h;
    image.drawOpaque = drawOpaque;
    image.depth = depth;
    setBackgroundImage(image);
}

// Matches by pointer, not by content, and removes only the first match.
void VgDrawingArea::removeBackgroundImage(const uint32_t* pixels)
{
    for (int i = 0; i < backgroundImages.count(); ++i) {
        if (backgroundImages[i].pixels == pixels) {
            backgroundImages.remove(i);
            return;
        }
    }
}

// An index outside the list yields the offset 0, 0 without an error message.
void VgDrawingArea::backgroundImageOffset(int* x, int* y, int index) const
{
    bool valid = index >= 0 && index < backgroundImages.count();
    *x = valid ? backgroundImages[index].xOffset : 0;
    *y = valid ? backgroundImages[index].yOffset : 0;
}

void VgPrintBackgroundImages(const VtDArray<VgDrawingArea::BackgroundImage>& images,
                             std::ostream& os)
{
    for (int i = 0; i < images.count(); ++i) {
        const VgDrawingArea::BackgroundImage& b = images[i];
        os << "\nbkg image index: " << i << "\n  pixels: " << std::hex
           << reinterpret_cast<uintptr_t>(b.pixels) << std::dec << "\n  width: " << b.width
           << "\n  height: " << b.height << "\n  draw opaque: " << (b.drawOpaque ? 1 : 0)
           << "\n  x offset: " << b.xOffset << "\n  y offset: " << b.yOffset
           << "\n  zoom: " << b.zoom << "\n  x scale: " << b.xScale << "\n  y scale: " << b.yScale
           << "\n  depth: " << b.depth << "\n  opacity: " << b.opacity;
    }
    os << "\n";
}
