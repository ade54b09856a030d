// The abstract window or off-screen area the layer draws into: its size and
// depth bits, the clear colour, a projection callback and the background
// images drawn behind (and, when translucent with a depth, in front of) the
// scene. A concrete area supplies the context operations.
#ifndef FENWIX_DRAWING_VGDRAWINGAREA_H
#define FENWIX_DRAWING_VGDRAWINGAREA_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cfloat>
#include <cstdint>
#include <iosfwd>

class VgDrawingArea {
public:
    typedef void (*ProjectionCallback)(VgDrawingArea* area, intptr_t userData);

    struct BackgroundImage {
        BackgroundImage();
        // x1, y1: the area's width - 1 and height - 1.
        void draw(int x1, int y1) const;
        bool hasDepth() const { return depth != FLT_MAX; }

        const uint32_t* pixels; // bytes A, B, G, R; not owned
        int width;
        int height;
        bool drawOpaque;
        int xOffset;
        int yOffset;
        float zoom;
        float xScale;
        float yScale;
        float depth; // FLT_MAX: no depth
        float opacity;
    };

    VgDrawingArea();
    virtual ~VgDrawingArea();

    // Creates whatever the concrete area draws with; the layer never calls it.
    virtual bool createContext() = 0;
    virtual bool needsFinish() = 0;
    virtual void prepareContext() = 0;
    virtual void makeCurrent() = 0;
    virtual void beforeRelease() {}
    virtual int finish() = 0;
    virtual void setProjection();

    void beginDrawing();
    // The new nesting count, or what finish answers in the non-stacking mode.
    int endDrawing();
    void activate();
    void clear();
    void drawBackgroundImages(bool frontPass);
    // One image of the list; an index outside it is an error on the message
    // stack ("drawingArea: underflow=" 1 below the list, 0 past its end) and
    // draws nothing (false).
    bool drawBackgroundImage(int index) const;
    void setBackgroundImage(const BackgroundImage& image);
    void setBackgroundImage(const uint32_t* pixels, int width, int height, bool drawOpaque,
                            float depth);
    void removeBackgroundImage(const uint32_t* pixels);
    void backgroundImageOffset(int* x, int* y, int index) const;

    VtStr name;
    VgDrawingArea* previousArea;
    ProjectionCallback projectionCallback;
    intptr_t projectionUserData;
    int64_t lineWidth;
    int width;
    int height;
    bool rgbaMode;
    bool clearDepth;
    int depthBits;
    bool drawFrontBackgrounds;
    uint32_t clearColor;
    VtDArray<BackgroundImage> backgroundImages;
    bool backgroundsHidden;

    VgDrawingArea(const VgDrawingArea&) = delete;
    VgDrawingArea& operator=(const VgDrawingArea&) = delete;
};

extern VgDrawingArea* VgCurrentDrawingArea;
extern bool VgDrawingAreaStacking;
// The nesting count of beginDrawing and endDrawing.
int VgDrawingNestingCount();

// The crash-information printer of an image list.
void VgPrintBackgroundImages(const VtDArray<VgDrawingArea::BackgroundImage>& images,
                             std::ostream& os);

#endif
