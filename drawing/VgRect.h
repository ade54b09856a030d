// Pixel rectangles: blocks of frame-buffer pixels held in memory, read from
// the frame buffer, drawn back at their place or elsewhere, copied, edited
// and merged through a key colour. Pixels are 32-bit words whose bytes in
// memory are A, B, G, R, rows bottom-up with no gaps.
#ifndef FENWIX_DRAWING_VGRECT_H
#define FENWIX_DRAWING_VGRECT_H

#include <cstdint>

class Vg_Rect {
public:
    virtual ~Vg_Rect() {}
    virtual bool isEmpty() const = 0;
    virtual void freePixels() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool read(int x0, int y0, int x1, int y1) = 0;
    virtual void draw() const = 0;
    virtual void drawAt(int x, int y) const = 0;
};

class VgLRect : public Vg_Rect {
public:
    typedef uint32_t* (*AllocateFn)(unsigned int count, intptr_t userData);
    typedef void (*ReleaseFn)(uint32_t* pixels, intptr_t userData);

    VgLRect();
    VgLRect(AllocateFn allocate, ReleaseFn release, intptr_t userData);
    // Takes the other's functions, not its user data.
    VgLRect(const VgLRect& other);
    // Note the bound order: x0, x1, y0, y1.
    VgLRect(const void* data, int x0, int x1, int y0, int y1);
    ~VgLRect() override;

    bool isEmpty() const override { return pixels == nullptr; }
    void freePixels() override;
    int width() const override { return x1 - x0 + 1; }
    int height() const override { return y1 - y0 + 1; }
    // Bounds x0, y0, x1, y1; inverted or oversized bounds are refused.
    bool read(int x0, int y0, int x1, int y1) override;
    void draw() const override;
    void drawAt(int x, int y) const override;

    bool allocatePixels();
    bool resize(int x0, int y0, int x1, int y1);
    // An empty other makes this rectangle empty.
    void copyFrom(const VgLRect& other);
    VgLRect& operator=(const VgLRect& other);
    // Unchecked: the caller keeps column and row inside the rectangle.
    uint32_t pixel(int column, int row) const { return pixels[column + row * width()]; }
    void setPixel(int column, int row, uint32_t value) { pixels[column + row * width()] = value; }
    // Where this rectangle's pixel equals key, takes the other's pixel, over
    // the overlap of the two sizes.
    void copyKeyed(const VgLRect& other, uint32_t key);
    int64_t pixelCount() const { return int64_t(width()) * height(); }

    uint32_t* pixels;
    AllocateFn allocatePixelsFn;
    ReleaseFn releasePixelsFn;
    int x0;
    int y0;
    int x1;
    int y1;
    intptr_t userData;

private:
    bool setBounds(int ax0, int ay0, int ax1, int ay1);
};

// The largest pixel count a rectangle holds: its byte size fits an int.
enum : int64_t { VgMaxRectPixels = (int64_t(1) << 29) - 1 };

// Draws pixels (bytes A, B, G, R) with their lower-left corner at window
// pixel (x, y), at a scene depth (FLT_MAX: none) and an opacity, whatever
// the current matrices.
void VgDrawPixelsAt(const uint32_t* pixels, int x, int y, int width, int height, bool unused,
                    float depth, float opacity);

#endif
