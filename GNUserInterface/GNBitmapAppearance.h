#pragma once

#include "GNUserInterface/GNAppearance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class GNDictionary;
class GNFilePath;
class GNImage;
class GNList;

// Stretching flags of a skin image: the autoresizing names and values of
// views ("GNViewWidthSizable", or a skin's "stretchWidth").
enum : int32_t {
    GNStretchLeft = 1,
    GNStretchWidth = 2,
    GNStretchRight = 4,
    GNStretchTop = 8,
    GNStretchHeight = 16,
    GNStretchBottom = 32,
};

// Margins of a skin image, in pixels: the area the image is laid out in
// is wider by both, so that an image that keeps to one side keeps its
// distance from the target's edge.
struct GNSkinMargins {
    int32_t left = 0;
    int32_t right = 0;
};

// A look read from an appearance bundle ("<name>.appearance": an
// "Info.plist", its "Info_W32.plist" variant and image files). The
// property list gives the title and identifier, fonts, colours, a window
// background image and, per control type, the images that draw the
// control's bezel and knob; they are laid over the control's rectangle and
// stretched by repeating their middle row and column. Whatever the skin
// leaves out is drawn as the Simple look draws it, in the skin's colours
// and fonts. Reading errors raise "GNAppearanceException"; the registry
// names them in its alert and skips the skin. User-interface thread only.
class GNBitmapAppearance : public GNAppearance {
    GN_DECLARE_CLASS(GNBitmapAppearance)
public:
    // Draws the image over the target so that the image's `bounds` cover
    // it: the image's halves stay unscaled at the corners and its middle
    // column and row repeat (each a repeating pattern) as far as the
    // stretching lets the image grow.
    static void drawImageStretched(GNImage* image, GNRect bounds, int32_t stretching, const GNSkinMargins* margins,
        GNRect target);
    // The stretching flags of the words found in the text (18 for null).
    static int32_t getStretchingFromString(GNString* words);

    // Three hexadecimal pairs when the text is six hexadecimal digits, else
    // three or four comma-separated fractions (red, green, blue, alpha).
    // Autoreleased; raises "GNAppearanceException" for anything else or a
    // component outside 0 to 255.
    virtual GNColor* createColorFromString(GNString* text);
    // The colour of a key of the skin's "colors", or null.
    virtual GNColor* getSkinColorWithName(GNString* name);

    // Lists the bundle and reads the property list; raises.
    void loadFromBundle(GNFilePath* infoPath) override;
    // Reads the property list again; a failure is shown in an alert and the
    // skin keeps what was read up to it.
    void activate() override;
    GNString* getTitle() override;
    GNString* getIdentifier() override;
    GNFont* getSystemFont() override;
    GNFont* getSmallSystemFont() override;
    GNFont* getUserFont() override;
    GNFont* getFixedWidthFont() override;
    GNColor* getBlackColor() override;
    GNColor* getWhiteColor() override;
    GNColor* getDarkGrayColor() override;
    GNColor* getLightGrayColor() override;
    GNColor* getColorWithName(GNString* name) override;
    GNColor* getControlBackgroundColor(int32_t controlType, bool enabled, bool highlighted) override;
    GNColor* getTextColor(int32_t controlType, bool enabled, bool highlighted) override;
    GNColor* getSelectedTextBackgroundColor(int32_t controlType, bool enabled) override;
    GNColor* getSelectedTextColor(int32_t controlType, bool enabled) override;
    GNColor* getDraggingDestinationIndicatorColor() override;
    GNColor* getTableBackgroundColor() override;
    // The bundle's image of the name (cached), or null; never raises.
    GNImage* getImageNamed(GNString* name) override;
    void drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect) override;
    void drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect, int32_t borderStyle,
        int32_t state, bool enabled, int32_t highlighted, bool focused) override;
    void drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value, float proportion,
        bool enabled, int32_t highlighted, bool spare) override;
    GNRect getFocusRingRect(int32_t controlType, GNRect rect) override;
    GNRect getPartRect(int32_t controlType, GNRect rect, float value, float proportion) override;
    bool hasScrollerArrowButtons() override;
    GNSize getControlImageOffset() override;
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect) override;
    GNSize getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu) override;
    bool cachesWindowBackground() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // What draws one control type: its images, the control's rectangle
    // inside them and how they stretch; `sub` is drawn over it.
    struct Entry {
        GNRef<GNImage> image;
        GNRef<GNImage> alternateImage;
        GNRef<GNImage> disabledImage;
        GNRef<GNImage> pressedImage;
        GNRect bounds {};
        bool defined = false;
        int32_t stretching = GNStretchWidth | GNStretchHeight;
        bool hasMargins = false;
        GNSkinMargins margins;
        std::unique_ptr<Entry> sub;
    };
    static constexpr int32_t kEntryCount = GNControlTypeFontWell + 1;
    using Entries = std::array<Entry, kEntryCount>;

    void readInfo();
    GNDictionary* readMergedInfo();
    void readFonts(GNDictionary* fonts);
    void readColors(GNDictionary* colors);
    void readControls(GNObject* controls);
    void parseEntry(Entry& entry, GNDictionary* description);
    // The bundle image, else the resource image; raises when the bundle has
    // files of the name and none of them loads.
    GNImage* resolveImage(GNObject* name);
    GNImage* findBundleImage(GNString* name, bool raises);
    void drawEntry(const Entry& entry, GNRect rect, GNImage* image);
    const Entry* knobEntryOf(int32_t controlType) const;

    GNRef<GNString> _title;
    GNRef<GNString> _identifier;
    GNRef<GNFilePath> _infoPath;
    GNRef<GNList> _bundleFiles;
    // Each file name of the bundle, with and without its extension, to the
    // indexes in _bundleFiles of the files carrying it, in their order: an
    // image is found by name without walking the folder each time.
    std::unordered_map<std::string, std::vector<int32_t>> _bundleFileIndex;
    GNRef<GNColor> _blackColor;
    GNRef<GNColor> _whiteColor;
    GNRef<GNColor> _lightGrayColor;
    GNRef<GNColor> _darkGrayColor;
    std::unique_ptr<Entries> _controls;
    std::unique_ptr<Entries> _knobs;
    GNRef<GNImage> _windowImage;
    GNRef<GNFont> _systemFont;
    GNRef<GNFont> _smallSystemFont;
    GNRef<GNFont> _userFont;
    GNRef<GNFont> _fixedWidthFont;
    GNRef<GNDictionary> _skinColors;
    GNRef<GNDictionary> _imageCache;
    // The last images laid out at a control's size, each with the image it
    // was made of; replaced in turn.
    struct LaidOutImage {
        GNRef<GNImage> source;
        GNRef<GNImage> image;
    };
    static constexpr int32_t kLaidOutImageCount = 48;
    static constexpr float kLargestCachedArea = 256 * 256;
    std::array<LaidOutImage, kLaidOutImageCount> _laidOutImages;
    int32_t _nextLaidOutImage = 0;
};
