#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <memory>

class GNColor;
class GNFileType;
class GNFilePath;
class GNGraphicsContext;
class GNList;
class GNString;
class PlatformSurface;

// How an image is put onto the current context.
enum GNCompositingOperation : int32_t {
    GNCompositeCopy = 1,                   // the image's pixels, alpha included, replace the target's
    GNCompositeSourceOver = 2,             // alpha blending
    GNCompositeSourceOverHalfAlpha = 3,    // alpha blending at half the image's alpha
    GNCompositeSourceOverHalfAlpha2 = 4,   // the same as 3
};

// A bitmap with a natural size, an optional drawn size and an optional
// colour key (a colour drawn as transparent). Offscreen images have a
// graphics context of their own and are drawn into between lockFocus and
// unlockFocus; every image is drawn onto the current context with a
// compositing operation. Images also come from files (PNG, JPEG, GIF, BMP,
// TIFF, ICO and our own QBF), by name from the current look and the
// application's resources, and by number from the built-in images the
// resource packet's manifest "BuiltInImages.plist" names; those loaded by
// name or number are cached and shared. User-interface thread only.
class GNImage : public GNObject {
    GN_DECLARE_CLASS(GNImage)
public:
    GNImage();
    ~GNImage() override;

    // --- Images by name, file and number --------------------------------------
    // The current look's image of the name, else getImageWithResourceName.
    static GNImage* getImageNamed(GNString* name);
    // The cached image of the name, else a new one loaded by
    // initWithResourceNamed and cached; null (and nothing cached) for a null
    // name or when loading raises. A second lookup allocates nothing.
    static GNImage* getImageWithResourceName(GNString* name);
    // Autoreleased; null when loading raises.
    static GNImage* getImageWithContentsOfFile(GNFilePath* path);
    // A built-in image by number with the transparent colour of the number.
    static GNImage* getImageWithResourceId(int32_t resourceId);
    // The cached image of the number; else the image of its built-in name
    // (the look's, then the resources'), else the built-in image itself, made
    // with the colour key. Null, logged "Cannot load resource with id %i",
    // when there is none; an image without pixels is answered but not cached.
    static GNImage* getImageWithResourceIdAndColorKey(int32_t resourceId, GNColor* colorKey);
    // getImageWithResourceId, null when it raises.
    static GNImage* loadImageWithResourceId(int32_t resourceId);
    // Autoreleased offscreen image with alpha; null when making it raises.
    static GNImage* getImageWithSize(GNSize size);
    // The transparent colour of built-in images: white from 1000 on, pure
    // green from 150 on (except 159) and for 102, none otherwise. Shared.
    static GNColor* getColorKeyForResourceId(int32_t resourceId);
    // The name a built-in number is looked up by first ("Play" for 150), or null.
    static GNString* getBuiltInNameForResourceId(int32_t resourceId);
    // Images alive in the process.
    static int32_t getLiveImageCount();
    // Empties the caches of names and numbers and forgets the candidate
    // files and the manifest: the exit handler the first image installs
    // calls it, and tests that change the resources.
    static void releaseImageCaches();

    // Loads the image of the name: the application's resource of that name
    // with an image type, else a file of that name among the language and
    // resource folders, else an embedded QBF block of that name. Raises
    // "GNResourceException" with "Resource named %@ cannot be loaded" when
    // the image found cannot be read, "Resource named %@ not found" when
    // nothing has the name.
    void initWithResourceNamed(GNString* name);
    // QBF by the file's type, everything else by its content. Raises
    // "GNResourceException" when the file cannot be read or decoded.
    void initWithContentsOfFilePath(GNFilePath* path);
    // Reads our own bitmap format: a big-endian header of the pixel offset
    // less 4, the width and the height (unsigned 16-bit each, after two
    // unread bytes), then the pixels as little-endian straight ARGB, bottom
    // row first. A width or height of 0 or above 10000 x 5000, or data
    // shorter than the header promises, raises "GNResourceException": sizes
    // read from files never end the process.
    void initWithQBFData(const void* bytes, int64_t length);
    // The built-in image of the number (raises "GNResourceException" when
    // there is none), drawn with the colour key.
    void initWithResourceId(int32_t resourceId, GNColor* colorKey);
    // The number under which the image is cached; otherwise logged and 0.
    int32_t getResourceId();
    GNString* getResourceName() const { return _resourceName; }

    // Makes the image an offscreen image of the size, cleared; the depth is
    // not used. A size above 10000 x 5000, or below one pixel, ends the
    // process; a size that is not positive raises "GNAssertionException".
    void initOffscreenWithSize(GNSize size, int32_t depth, bool hasAlpha);
    // The same without the clearing: every pixel is 0, which is transparent,
    // or black when the image is opaque. For an owner that paints every
    // pixel over at once, to which the clearing would be a second pass over
    // all of them.
    void initOffscreenWithSizeUncleared(GNSize size, bool hasAlpha);
    void initWithSize(GNSize size);
    void initOpaqueWithSize(GNSize size);
    void initWithSizeAndClear(GNSize size, int32_t depth, bool hasAlpha);
    // An opaque copy of what the current context shows in the rectangle
    // (user space); raises "GNNotImplementedException" without a context that
    // draws into an image or a window.
    void initWithFocusedRect(GNRect rect);

    GNSize getSize() const { return _size; }
    GNRect getBounds() const { return GNRect { { 0, 0 }, _size }; }
    // (0, 0) stands for the natural size.
    GNSize getDrawnSize() const { return _drawnSize; }
    void setSize(GNSize size);
    void resetDrawnSize();
    // Sets the drawn size so that the image fits the box, keeping its shape.
    void scaleToFit(float maximumWidth, float maximumHeight);
    // A size shrunk whole (the smaller ratio of the sides that exceed the
    // box, whole pixels) to fit the box; a size that fits is answered as it is.
    static GNSize getSizeScaledDownToFit(GNSize size, float maximumWidth, float maximumHeight);
    // Retained.
    void setColorKey(GNColor* color);
    GNColor* getColorKey() const { return _colorKey; }
    void setOpaque(bool opaque);
    bool isOpaque() const { return _isOpaque; }
    bool isDrawable() const { return _isDrawable; }

    // Drawing into an offscreen image; logged and ignored for others.
    void lockFocus();
    void unlockFocus();
    // Clears the whole current context: transparent for an image with
    // alpha, else to the colour key or opaque white.
    void clearRect(GNRect rect);

    void compositeFromRectToPoint(GNRect fromRect, GNPoint point, int32_t operation);
    void compositeToPoint(GNPoint point, int32_t operation);
    // The part of the image scaled over the rectangle; the drawn size is
    // neither used nor changed.
    void compositeFromRectToRect(GNRect fromRect, GNRect toRect, int32_t operation);
    // The part of the image repeated unscaled over the rectangle from its
    // origin (a repeating pattern, whatever the rectangle's size).
    void tileFromRectInRect(GNRect fromRect, GNRect toRect, int32_t operation);
    void drawFromRectToPoint(GNRect fromRect, GNPoint point);
    void drawAtPoint(GNPoint point);
    // The image itself for depth -2, -1 or 32; otherwise an autoreleased copy.
    GNImage* getCopyWithDepth(int32_t depth);

    GNGraphicsContext* getGraphicsContext() const { return _graphicsContext; }
    // The pixels; null before the image is made.
    PlatformSurface* getSurface();
    const std::shared_ptr<PlatformSurface>& getSharedSurface() const { return _surface; }
    // The pixels as they are drawn: with a colour key, a copy in which the
    // key's pixels are transparent, made once and kept until the image
    // changes. Null before the image is made.
    std::shared_ptr<PlatformSurface> getDrawingSurface();

    GNString* getObjectDescription() override;

    // Archives: an image is stored by its resource name and loaded again by
    // it; the binary coder refuses an image without one
    // ("GNNotImplementedException"), the key-value coder writes it as a
    // plain object. A name that no longer loads decodes as an empty image,
    // logged.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromUnarchiver(GNObject* unarchiver) override;
    bool supportsKeyValueCoding() override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;
    void initWithKeyValueCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void becomeDecodedImage(std::shared_ptr<PlatformSurface> surface);
    void loadNamedForDecoding(GNString* name);

    bool _isDrawable = false;
    bool _isOpaque = false;
    GNSize _size { 0, 0 };
    GNSize _drawnSize { 0, 0 };
    GNRef<GNColor> _colorKey;
    GNRef<GNGraphicsContext> _graphicsContext;
    GNRef<GNString> _resourceName;
    std::shared_ptr<PlatformSurface> _surface;
    // The keyed copy of the pixels, the key it was made for and the
    // surface's change count then; dropped when drawing into the image begins.
    std::shared_ptr<PlatformSurface> _keyedSurface;
    uint32_t _keyedSurfaceKey = 0;
    uint64_t _keyedSurfaceChangeCount = 0;
};

// The eight image file types, each made on first request and kept.
GNFileType* GNGetTIFFFileType();
GNFileType* GNGetPNGFileType();
GNFileType* GNGetGIFFileType();
GNFileType* GNGetICOFileType();
GNFileType* GNGetBMPFileType();
GNFileType* GNGetTGAFileType();
GNFileType* GNGetJPEGFileType();
GNFileType* GNGetQBFFileType();
// TIFF, PNG, GIF, BMP, JPEG, QBF, ICO, TGA; made once.
GNList* GNGetImageFileTypes();
// Whether the path's file type is one of the image types (TGA included:
// such a file is found, and then refused by the decoder).
bool GNCanOpenImageFile(GNFilePath* path);
// Registers the eight types with the file-type registry; the application's
// start-up does.
void GNRegisterImageFileTypes();
