#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A rectangle of whole pixels; the surfaces and windows of the display layer
// are measured in these.
struct PlatformPixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A block of 32-bit pixels in memory that drawing goes into: a window's
// backing store or the pixels of an offscreen image. Pixels are read and
// written as unpremultiplied ARGB (alpha << 24 | red << 16 | green << 8 |
// blue); a surface without alpha reads every pixel as opaque. Surfaces are
// shared (a window and the canvas drawing into it hold the same one) and
// belong to the user-interface thread.
class PlatformSurface {
public:
    // Null when the size is not positive or the memory cannot be had.
    static std::shared_ptr<PlatformSurface> create(int32_t width, int32_t height, bool hasAlpha);
    // Reads a PNG file; null when it cannot be read.
    static std::shared_ptr<PlatformSurface> createFromPNG(const char* path);

    ~PlatformSurface();
    PlatformSurface(const PlatformSurface&) = delete;
    PlatformSurface& operator=(const PlatformSurface&) = delete;

    int32_t getWidth() const { return _width; }
    int32_t getHeight() const { return _height; }
    bool hasAlpha() const { return _hasAlpha; }

    // Outside the surface: 0.
    uint32_t getPixel(int32_t x, int32_t y);
    void setPixel(int32_t x, int32_t y, uint32_t argb);
    // A whole row at once: `argb` holds getWidth() pixels. Rows outside the
    // surface are left alone (reading one gives zeros).
    void getPixelRow(int32_t y, uint32_t* argb);
    void setPixelRow(int32_t y, const uint32_t* argb);
    // A copy with alpha in which the pixels whose red, green and blue equal
    // the key's are transparent: what a colour key draws.
    std::shared_ptr<PlatformSurface> createKeyedCopy(uint32_t keyArgb);
    // Counts the changes made through this interface (not those a canvas
    // draws), so that copies made from the pixels can tell they are stale.
    uint64_t getChangeCount() const { return _changeCount; }
    // Every pixel becomes the colour (a surface without alpha keeps it opaque).
    void fill(uint32_t argb);
    // Copies the pixels of `source` inside `rect` (clipped to both surfaces)
    // to the same place of this surface.
    void copyFrom(PlatformSurface& source, PlatformPixelRect rect);
    // Moves the pixels inside `rect` by (dx, dy); what moves out of the
    // rectangle is lost, what it uncovers keeps its old pixels. Answers the
    // uncovered parts (inside the surface): none without a move, the whole
    // rectangle when nothing stays in it, else a strip for each axis that
    // moved (at most two, not overlapping).
    std::vector<PlatformPixelRect> scroll(PlatformPixelRect rect, int32_t dx, int32_t dy);
    // False when the file cannot be written.
    bool writePNG(const char* path);

    // The Cairo image surface, for the layer's own drawing and display code.
    void* getNativeSurface() const { return _surface; }

private:
    PlatformSurface(void* surface, int32_t width, int32_t height, bool hasAlpha);

    void* _surface;
    int32_t _width;
    int32_t _height;
    bool _hasAlpha;
    uint64_t _changeCount = 0;
};
