/*
 * Draws controls and windows from the images, colours and fonts of a skin bundle, with
 * GNAppearance standing in for much of what the skin leaves out. loadFromBundle indexes the
 * bundle's files, then readInfo turns the merged property list into fonts, colours, a window image
 * and entries by control type; the index must be ready before images are resolved. Drawing picks
 * an entry, works out where its image lies, cuts the image into up to nine slices and keeps the
 * result in a small cache. Activation reads the property list again and turns a failure into an
 * alert.
 */
#include "GNUserInterface/GNBitmapAppearance.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>

GN_DEFINE_CLASS(GNBitmapAppearance, GNAppearance) { }

namespace {

constexpr const char* kException = "GNAppearanceException";

// Callers pass only literals, directly or through the constant tables here. Keep it so, since a
// static string may go on pointing at the text it was given.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// The substitutions of a missing font already shown ("Verdana->Arial"),
// once per run whatever skin asks.
std::set<std::string>& reportedFontSubstitutions()
{
    static std::set<std::string> reported;
    return reported;
}

struct StretchWord {
    const char* word;
    int32_t flag;
};

// Each flag has two spellings. getStretchingFromString searches for substrings, so a word added
// here must not be contained in a word of another flag.
const StretchWord kStretchWords[] = {
    { "GNViewMinXMargin", GNStretchLeft },
    { "stretchLeft", GNStretchLeft },
    { "GNViewWidthSizable", GNStretchWidth },
    { "stretchWidth", GNStretchWidth },
    { "GNViewMaxXMargin", GNStretchRight },
    { "stretchRight", GNStretchRight },
    { "GNViewMinYMargin", GNStretchTop },
    { "stretchTop", GNStretchTop },
    { "GNViewHeightSizable", GNStretchHeight },
    { "stretchHeight", GNStretchHeight },
    { "GNViewMaxYMargin", GNStretchBottom },
    { "stretchBottom", GNStretchBottom },
};

// One axis of the frame inside its area after the area grew by `growth`:
// the new start and length. `flags` are the axis's three bits as left
// (1), size (2) and right (4).
void growAxis(float& start, float& length, float areaLength, float growth, int32_t flags)
{
    // The size bit wins over the margin bits: a length of 20 with a growth of 30 becomes 50 and
    // the start stays.
    if (flags & 2) {
        length += growth;
        return;
    }
    // Both margins may grow. Start 2 and length 10 in an area of 20 leave 2 before and 8 after, so
    // a growth of 10 moves the start by floor(10 * 2 / 10) = 2. Equal margins are tested first,
    // which keeps two zero margins away from the division.
    if ((flags & 1) && (flags & 4)) {
        float before = start;
        float after = areaLength - start - length;
        if (before == after)
            start += std::floor(growth / 2);
        else if (before == 0)
            return;
        else if (after == 0)
            start += growth;
        else  // unequal margins share the growth in their proportion
            start += std::floor(growth * before / (before + after));
        return;
    }
    // With the left bit alone the near margin takes the whole growth. With the right bit alone, or
    // no bit, the start stays and the growth falls behind the frame.
    if (flags & 1)
        start += growth;
}

// A run of pixels of the image along one axis drawn at a place: `count`
// pixels from `from`, repeated to `length` when it is the middle.
struct Slice {
    float from;
    float count;
    float at;
    float length;
};

// The first, middle and last slices of an axis of image size `size` laid
// over `length` pixels from `at`; a slice of no length is left out.
int32_t sliceAxis(float size, float length, float at, Slice slices[3])
{
    int32_t count = 0;
    // Too short for the whole image: the middle goes and both ends keep their outer pixels. Size
    // 10 over length 7 gives 3 pixels from 0 and 4 pixels from 6. In this branch a length of zero
    // or less gives no slices.
    if (length < size) {
        float first = std::floor(length / 2);
        float last = length - first;
        if (first > 0)
            slices[count++] = Slice { 0, first, at, first };
        if (last > 0)
            slices[count++] = Slice { size - last, last, at + first, last };
        return count;
    }
    // One pixel is set aside as the middle to repeat, so first + 1 + last is the image size. Size
    // 10 gives 4 + 1 + 5 and size 9 gives 4 + 1 + 4. Size 10 over length 30 repeats pixel 4 across
    // 21 pixels.
    float half = std::floor(size / 2);
    float first = std::fmod(size, 2) == 0 ? half - 1 : half;
    float last = half;
    float middle = length - first - last;
    if (first > 0)
        slices[count++] = Slice { 0, first, at, first };
    if (middle > 0)
        slices[count++] = Slice { first, 1, at + first, middle };
    if (last > 0)
        slices[count++] = Slice { size - last, last, at + first + middle, last };
    return count;
}

// A number, or a string holding one; false for anything else.
bool numberOf(GNObject* value, float& number)
{
    // On false the number is left as it was, so a value the caller set beforehand stands. For a
    // string, true tells only that the type fits; the text itself is not checked.
    if (auto* asNumber = dynamic_cast<GNNumber*>(value)) {
        number = asNumber->getFloatValue();
        return true;
    }
    if (auto* asString = dynamic_cast<GNString*>(value)) {
        number = asString->getFloatValue();
        return true;
    }
    return false;
}

bool isHexDigits(const std::string& text)
{
    // Taken as unsigned char because isxdigit is undefined for negative values other than EOF. A
    // text without characters passes too, so the caller tests the length as well.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

int32_t hexPair(const std::string& text, size_t at)
{
    // The digits must have been checked before, since stoi throws on text it cannot read. For
    // "FF8000" at 2 the answer is 128.
    return static_cast<int32_t>(std::stoi(text.substr(at, 2), nullptr, 16));
}

GNDictionary* dictionaryOrRaise(GNObject* value, const char* reason)
{
    // The cast also fails for null, so callers test an optional key for presence before they come
    // here.
    auto* dictionary = dynamic_cast<GNDictionary*>(value);
    if (!dictionary)
        GNException::raiseWithFormat(kException, "%s", reason);
    return dictionary;
}

// The variant's keys over the main dictionary's: dictionaries in both are
// merged key by key, every other value of the variant replaces the main one.
void mergeDictionary(GNDictionary* into, GNDictionary* variant)
{
    GNList* keys = variant->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        GNObject* key = keys->getObjectAtIndex(i);
        GNObject* value = variant->getObjectForKey(key);
        auto* mine = dynamic_cast<GNDictionary*>(into->getObjectForKey(key));
        auto* theirs = dynamic_cast<GNDictionary*>(value);
        if (mine && theirs) {
            // Merged into a copy, so the nested dictionary that came from the main file is not
            // changed itself. Main values a = 1, b = 2 and variant b = 3 give a = 1, b = 3.
            GNDictionary* merged = GNDictionary::createWithDictionary(mine);
            mergeDictionary(merged, theirs);
            into->setObjectForKey(merged, key);
        } else {
            into->setObjectForKey(value, key);
        }
    }
}

} // namespace

// --- Life ----------------------------------------------------------------------------------

void GNBitmapAppearance::initObject()
{
    GNAppearance::initObject();
    _bundleFiles = GNList::allocAndInit();
    _skinColors = GNDictionary::allocAndInit();
    _imageCache = GNDictionary::allocAndInit();
    // Made here as well as in readInfo, because drawing dereferences both tables without a null
    // test, even before a bundle is loaded.
    _controls = std::make_unique<Entries>();
    _knobs = std::make_unique<Entries>();
}

void GNBitmapAppearance::releaseObjects()
{
    _title.reset();
    _identifier.reset();
    _infoPath.reset();
    _bundleFiles.reset();
    _bundleFileIndex.clear();
    _blackColor.reset();
    _whiteColor.reset();
    _lightGrayColor.reset();
    _darkGrayColor.reset();
    _controls.reset();
    _knobs.reset();
    _windowImage.reset();
    _systemFont.reset();
    _smallSystemFont.reset();
    _userFont.reset();
    _fixedWidthFont.reset();
    _skinColors.reset();
    _imageCache.reset();
    for (LaidOutImage& kept : _laidOutImages)
        kept = LaidOutImage();
    GNAppearance::releaseObjects();
}

// --- Reading the bundle --------------------------------------------------------------------

void GNBitmapAppearance::loadFromBundle(GNFilePath* infoPath)
{
    GN_ASSERT_TEXT(infoPath, "infoPath");
    // What reading leaves behind (listing, property lists, file contents)
    // goes at once: the skin keeps only what it holds.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Set before anything can raise: readInfo finds the property list through it, and after a
    // failed load activate can try again.
    _infoPath = infoPath;
    _bundleFiles->removeAllObjects();
    _bundleFileIndex.clear();
    GNFilePath* bundle = infoPath->getDirectory();
    // A path without a directory gives an empty listing and no failure here; readInfo decides
    // whether the property list can be read.
    if (GNList* contents = bundle && bundle->isDirectory() ? bundle->getDirectoryContent() : nullptr)
        _bundleFiles->addObjectsFromList(contents);
    for (int32_t i = 0; i < _bundleFiles->getCount(); ++i) {
        auto* file = static_cast<GNFilePath*>(_bundleFiles->getObjectAtIndex(i));
        GNString* whole = file->getLastPathComponent();
        GNString* stem = file->getLastPathComponentWithoutExtension();
        // A file is indexed by its stem and, where that differs, by its whole name, so
        // "Button.png" is found as "Button" too. The index holds positions in _bundleFiles, so
        // that list must not be reordered without rebuilding it. Files sharing a stem keep the
        // listing's order, which is the order in which findBundleImage tries them.
        if (stem)
            _bundleFileIndex[stem->getCString()].push_back(i);
        // A name without an extension equals its stem and would otherwise be listed twice under
        // one key.
        if (whole && !(stem && whole->isEqual(stem)))
            _bundleFileIndex[whole->getCString()].push_back(i);
    }
    readInfo();
}

void GNBitmapAppearance::activate()
{
    GNAppearance::activate();
    // Before the first loadFromBundle there is nothing to read again.
    if (!_infoPath)
        return;
    // An exception from reading stops here, so a property list damaged since loading does not
    // break activation. Values that readInfo had replaced by then stay replaced.
    GN_DURING
        readInfo();
    GN_HANDLER
        GNString* title = getTitle();
        GNString* reason = localException->getReason();
        GNString* name = localException->getName();
        // Title, reason and name may each be null, and %s needs a real string.
        GNString* message = GNString::createWithFormatString(GNGetLocalizedString("Cannot update %s: %s (%s)"),
            title ? title->getCString() : "", reason ? reason->getCString() : "", name ? name->getCString() : "");
        GNApplication::runAlertPanel(GNGetLocalizedString("Appearance"), message, nullptr, nullptr, nullptr);
    GN_ENDHANDLER
}

GNDictionary* GNBitmapAppearance::readMergedInfo()
{
    GNDictionary* info = _infoPath->isFile() ? GNDictionary::createWithContentsOfFile(_infoPath) : nullptr;
    if (!info)
        GNException::raiseWithFormat(kException, "Info dictionary cannot be read.");
    // A dictionary of its own, because mergeDictionary writes into it.
    info = GNDictionary::createWithDictionary(info);
    GNFilePath* bundle = _infoPath->getDirectory();
    // The variant is optional: without the file, or when it yields no dictionary, the main values
    // stand alone.
    GNFilePath* variantPath = bundle ? bundle->getPathToFileWithName(str("Info_W32.plist")) : nullptr;
    if (variantPath && variantPath->isFile()) {
        if (GNDictionary* variant = GNDictionary::createWithContentsOfFile(variantPath))
            mergeDictionary(info, variant);
    }
    return info;
}

void GNBitmapAppearance::readInfo()
{
    // Autoreleased results of the reading go when this method ends, so whatever must last has to
    // be held by a member before then.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNDictionary* info = readMergedInfo();
    // Both required values are checked before a member changes, so a property list that lacks one
    // leaves the former reading whole.
    auto* title = dynamic_cast<GNString*>(info->getObjectForKey(str("title")));
    if (!title)
        GNException::raiseWithFormat(kException, "'title' is required.");
    auto* identifier = dynamic_cast<GNString*>(info->getObjectForKey(str("identifier")));
    if (!identifier)
        GNException::raiseWithFormat(kException, "'identifier' is required.");
    _title = title;
    _identifier = identifier;

    // The sections are optional. Without 'fonts', 'colors' or 'window' the values of the former
    // reading stay, whereas the control tables further down are made anew each time.
    if (GNObject* fonts = info->getObjectForKey(str("fonts")))
        readFonts(dictionaryOrRaise(fonts, "type mismatch: 'fonts' should be a dictionary"));
    if (GNObject* colors = info->getObjectForKey(str("colors")))
        readColors(dictionaryOrRaise(colors, "type mismatch: 'colors' should be a dictionary"));
    if (GNObject* window = info->getObjectForKey(str("window"))) {
        GNDictionary* description = dictionaryOrRaise(window, "type mismatch: 'window' should be a dictionary");
        // A window description that names no image clears the member, and drawWindowBackground
        // then uses the inherited drawing.
        _windowImage = resolveImage(description->getObjectForKey(str("image")));
    }
    // New tables drop the entries the property list no longer names. If readControls raises
    // midway, the entries read up to that point stay.
    _controls = std::make_unique<Entries>();
    _knobs = std::make_unique<Entries>();
    if (GNObject* controls = info->getObjectForKey(str("controls")))
        readControls(controls);
}

void GNBitmapAppearance::readFonts(GNDictionary* fonts)
{
    // Pairs a key with the member to set and the getter that tells which font would be used
    // without it, so one loop serves all four kinds.
    struct Kind {
        const char* key;
        GNRef<GNFont> GNBitmapAppearance::*slot;
        GNFont* (GNBitmapAppearance::*current)();
    };
    // The system font comes first because the small and user fonts fall back to it: a replacement
    // chosen for them already sees the skin's new system font.
    const Kind kinds[] = {
        { "system", &GNBitmapAppearance::_systemFont, &GNBitmapAppearance::getSystemFont },
        { "smallSystem", &GNBitmapAppearance::_smallSystemFont, &GNBitmapAppearance::getSmallSystemFont },
        { "user", &GNBitmapAppearance::_userFont, &GNBitmapAppearance::getUserFont },
        { "fixedWidth", &GNBitmapAppearance::_fixedWidthFont, &GNBitmapAppearance::getFixedWidthFont },
    };
    for (const Kind& kind : kinds) {
        GNObject* value = fonts->getObjectForKey(str(kind.key));
        if (!value)
            continue;
        GNDictionary* description = dictionaryOrRaise(value, "type mismatch: entries in 'fonts' should be dictionaries");
        GNObject* nameValue = description->getObjectForKey(str("name"));
        if (!nameValue)
            GNException::raiseWithFormat(kException, "fonts require a 'name'");
        auto* name = dynamic_cast<GNString*>(nameValue);
        if (!name)
            GNException::raiseWithFormat(kException, "type mismatch: a font name should be a string");
        GNObject* heightValue = description->getObjectForKey(str("height"));
        if (!heightValue)
            GNException::raiseWithFormat(kException, "fonts require a 'height'");
        float height = 0;
        if (!numberOf(heightValue, height))
            GNException::raiseWithFormat(kException, "type mismatch: a font height should be a number or a string");

        GNFont* font = GNFont::getFontWithName(name, 0, height);
        // The font configuration answers a stand-in for a family it does not
        // know; a stand-in is a missing font.
        GNString* family = font ? font->getFamilyName() : nullptr;
        // The names are compared exactly, so a family that differs only in case counts as missing.
        // The slot is emptied before the getter is asked; otherwise the getter would answer this
        // slot's font from an earlier reading instead of the fallback.
        if (!family || family->getUTF8String() != name->getUTF8String()) {
            (this->*(kind.slot)).reset();
            GNFont* used = (this->*(kind.current))();
            // The replacement takes the height the skin asked for: a fallback of height 12 is used
            // at 9 when the skin says 9.
            if (used && used->getHeight() != height)
                used = used->getFontWithHeight(height);
            GNString* usedName = used ? used->getFamilyName() : str("");
            std::string pair = name->getUTF8String() + "->" + usedName->getUTF8String();
            // The second value of insert is true only for a new pair, so the repeated reading on
            // activation stays quiet, while the same missing font with another replacement is
            // reported again.
            if (reportedFontSubstitutions().insert(pair).second) {
                GNString* message = GNString::createWithFormatString(
                    GNGetLocalizedString("Font '%s' not found. It's highly recommended to have this font installed. "
                                         "For now we are using '%s' instead."),
                    name->getCString(), usedName->getCString());
                GNApplication::runAlertPanel(nullptr, message, GNGetLocalizedString("OK"), nullptr, nullptr);
            }
            font = used;
        }
        this->*(kind.slot) = font;
    }
}

void GNBitmapAppearance::readColors(GNDictionary* colors)
{
    // Named colours dropped from the property list must not linger. The four base colours live in
    // members and are not cleared: one that is absent keeps its former value.
    _skinColors->removeAllObjects();
    struct Base {
        const char* key;
        GNRef<GNColor> GNBitmapAppearance::*slot;
    };
    const Base bases[] = {
        { "blackColor", &GNBitmapAppearance::_blackColor },
        { "whiteColor", &GNBitmapAppearance::_whiteColor },
        { "darkGrayColor", &GNBitmapAppearance::_darkGrayColor },
        { "lightGrayColor", &GNBitmapAppearance::_lightGrayColor },
    };
    for (const Base& base : bases) {
        if (GNObject* value = colors->getObjectForKey(str(base.key)))
            this->*(base.slot) = createColorFromString(dynamic_cast<GNString*>(value));
    }
    // This pass covers the base colours too, so they can also be found by name. A value that is
    // not a string becomes null in the cast and makes createColorFromString raise.
    GNList* keys = colors->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        GNObject* key = keys->getObjectAtIndex(i);
        _skinColors->setObjectForKey(createColorFromString(dynamic_cast<GNString*>(colors->getObjectForKey(key))), key);
    }
}

void GNBitmapAppearance::readControls(GNObject* controls)
{
    auto* list = dynamic_cast<GNList*>(controls);
    if (!list)
        GNException::raiseWithFormat(kException, "type mismatch: 'control' should be a list of dictionaries");
    for (int32_t i = 0; i < list->getCount(); ++i) {
        GNDictionary* description
            = dictionaryOrRaise(list->getObjectAtIndex(i), "type mismatch: 'control' should be a list of dictionaries");
        auto* type = dynamic_cast<GNString*>(description->getObjectForKey(str("type")));
        std::string name = type ? type->getUTF8String() : "";
        // The control types' names, made once.
        static const std::vector<std::string> kTypeNames = [] {
            std::vector<std::string> names;
            for (int32_t t = 0; t < kEntryCount; ++t)
                names.push_back(GNGetControlTypeName(t)->getUTF8String());
            return names;
        }();
        Entries* entries = nullptr;
        int32_t index = -1;
        // Whole names are tried before the suffix, so a control type whose own name ended in
        // "Knob" would be taken as that control and not as the knob of another.
        for (int32_t t = 0; t < kEntryCount && index < 0; ++t) {
            if (name == kTypeNames[static_cast<size_t>(t)]) {
                index = t;
                entries = _controls.get();
            }
        }
        const std::string suffix = "Knob";
        // The size test leaves at least one character in front of the suffix. What remains after
        // cutting off the 4 characters must be the name of a control type, and the entry then goes
        // to the knobs.
        if (index < 0 && name.size() > suffix.size() && name.ends_with(suffix)) {
            std::string base = name.substr(0, name.size() - suffix.size());
            for (int32_t t = 0; t < kEntryCount && index < 0; ++t) {
                if (base == kTypeNames[static_cast<size_t>(t)]) {
                    index = t;
                    entries = _knobs.get();
                }
            }
        }
        if (index < 0)
            GNException::raiseWithFormat(kException, "type '%s' undefined.", name.c_str());
        // Parsed into a local entry and moved in when complete, so an exception midway leaves the
        // table's entry as it was. A later description of the same type replaces an earlier one.
        Entry entry;
        parseEntry(entry, description);
        (*entries)[index] = std::move(entry);
    }
}

void GNBitmapAppearance::parseEntry(Entry& entry, GNDictionary* description)
{
    entry.defined = true;
    // A name that is absent or finds no image leaves null; drawing then uses the plain image in
    // place of the pressed, alternate or disabled one.
    entry.image = resolveImage(description->getObjectForKey(str("image")));
    entry.alternateImage = resolveImage(description->getObjectForKey(str("alternateImage")));
    entry.pressedImage = resolveImage(description->getObjectForKey(str("pressedImage")));
    entry.disabledImage = resolveImage(description->getObjectForKey(str("disabledImage")));

    // Bounds mark the part of the image that covers the control; pixels outside them, such as a
    // shadow, reach beyond it. Without the key the whole image is the control.
    entry.bounds = entry.image ? entry.image->getBounds() : GNRect {};
    if (auto* bounds = dynamic_cast<GNString*>(description->getObjectForKey(str("bounds")))) {
        GNList* parts = bounds->getComponentsSeparatedByString(str(","));
        entry.bounds = GNRect {};
        // The four numbers are x, y, width and height. With another count the rectangle stays
        // zero.
        if (parts && parts->getCount() == 4) {
            auto part = [parts](int32_t i) { return static_cast<GNString*>(parts->getObjectAtIndex(i))->getFloatValue(); };
            entry.bounds = rectOf(part(0), part(1), part(2), part(3));
        }
    }
    // Without the key the entry keeps its initial stretching. A value that is not a string arrives
    // as null, which means both width and height.
    if (GNObject* stretching = description->getObjectForKey(str("stretching")))
        entry.stretching = getStretchingFromString(dynamic_cast<GNString*>(stretching));
    if (GNObject* sub = description->getObjectForKey(str("sub"))) {
        entry.sub = std::make_unique<Entry>();
        // A sub-entry may hold a further one. drawControlBezel draws them in this order, each over
        // the one before.
        parseEntry(*entry.sub, dictionaryOrRaise(sub, "type mismatch: 'sub' should be a dictionary"));
    }
    if (GNObject* margins = description->getObjectForKey(str("margins"))) {
        GNDictionary* sides = dictionaryOrRaise(margins, "type mismatch: 'margins' should a dictionaries");
        float left = 0;
        float right = 0;
        // A side that is missing keeps the zero from above. Fractions are cut off below: 3.7
        // becomes 3.
        numberOf(sides->getObjectForKey(str("left")), left);
        numberOf(sides->getObjectForKey(str("right")), right);
        entry.hasMargins = true;
        entry.margins = GNSkinMargins { static_cast<int32_t>(left), static_cast<int32_t>(right) };
    }
}

int32_t GNBitmapAppearance::getStretchingFromString(GNString* words)
{
    if (!words)
        return GNStretchWidth | GNStretchHeight;
    // Words found are combined and unknown ones passed over: "stretchLeft,stretchWidth" sets two
    // flags. A text with no known word gives 0, and growAxis then changes neither start nor
    // length.
    int32_t flags = 0;
    for (const StretchWord& word : kStretchWords) {
        if (words->containsString(str(word.word)))
            flags |= word.flag;
    }
    return flags;
}

GNColor* GNBitmapAppearance::createColorFromString(GNString* text)
{
    if (!text)
        GNException::raiseWithFormat(kException, "color format mistmatch");
    std::string chars = text->getUTF8String();
    // Alpha starts at 255, so a colour given without it is opaque.
    int32_t components[4] = { 0, 0, 0, 255 };
    GNList* parts = text->getComponentsSeparatedByString(str(","));
    int32_t partCount = parts ? parts->getCount() : 0;
    // Two notations are read: six hex digits, where "FF8000" gives 255, 128, 0, and
    // comma-separated fractions, where "1,0.5,0" gives 255, 127, 0 because 127.5 is cut.
    if (chars.size() == 6 && isHexDigits(chars)) {
        for (int32_t i = 0; i < 3; ++i)
            components[i] = hexPair(chars, static_cast<size_t>(2 * i));
    } else if (partCount >= 3) {
        // Alpha is read only when there are exactly four parts; with more, everything after the
        // third is passed over.
        int32_t used = partCount == 4 ? 4 : 3;
        for (int32_t i = 0; i < used; ++i) {
            float fraction = static_cast<GNString*>(parts->getObjectAtIndex(i))->getFloatValue();
            components[i] = static_cast<int32_t>(std::trunc(fraction * 255));
        }
    } else {
        GNException::raiseWithFormat(kException, "color format mistmatch %s", chars.c_str());
    }
    // Checked after the conversion, which lets fractions beyond the range through: 1.5 becomes 382
    // and raises here.
    for (int32_t component : components) {
        if (component < 0 || component > 255)
            GNException::raiseWithFormat(kException, "color range mistmatch %s", chars.c_str());
    }
    // The cut to whole steps remains in the result: a fraction of 0.5 comes out as 127 / 255,
    // about 0.498.
    return GNColor::getColorWithRGBA(components[0] / 255.0f, components[1] / 255.0f, components[2] / 255.0f,
        components[3] / 255.0f);
}

GNColor* GNBitmapAppearance::getSkinColorWithName(GNString* name)
{
    return name ? static_cast<GNColor*>(_skinColors->getObjectForKey(name)) : nullptr;
}

// --- Images ----------------------------------------------------------------------------

GNImage* GNBitmapAppearance::resolveImage(GNObject* value)
{
    // A value that is missing or not a string means no image and does not raise.
    auto* name = dynamic_cast<GNString*>(value);
    if (!name)
        return nullptr;
    // The skin's own image wins over a resource of the same name. One that is there but unreadable
    // raises here and is not covered up by the resource.
    if (GNImage* image = findBundleImage(name, true))
        return image;
    return GNImage::getImageWithResourceName(name);
}

GNImage* GNBitmapAppearance::findBundleImage(GNString* name, bool raises)
{
    if (!name || !_imageCache)
        return nullptr;
    // Kept under the name as asked, so "Button" and "Button.png" may hold two images of one file.
    // Failures are not kept, and the next call tries the files again.
    if (auto* cached = static_cast<GNImage*>(_imageCache->getObjectForKey(name)))
        return cached;
    // The reason of the latest failure; it counts only when no later file of that name loads.
    GNRef<GNString> failure;
    auto named = _bundleFileIndex.find(name->getCString());
    const std::vector<int32_t> noFiles;
    for (int32_t i : named == _bundleFileIndex.end() ? noFiles : named->second) {
        auto* file = static_cast<GNFilePath*>(_bundleFiles->getObjectAtIndex(i));
        GNRef<GNImage> image = GNImage::allocAndInit();
        // Set as the last step of the guarded block, so it tells success from an exit through the
        // handler. After a failure the loop goes on to the next file of the name.
        bool loaded = false;
        GN_DURING
            image->initWithContentsOfFilePath(file);
            loaded = true;
        GN_HANDLER
            failure = localException->getReason();
        GN_ENDHANDLER
        if (!loaded)
            continue;
        // The returned pointer relies on the cache's reference, since the local one ends with this
        // block.
        _imageCache->setObjectForKey(image.get(), name);
        return image.get();
    }
    // An image the skin names that is there but cannot be read (damaged,
    // or larger than images may be) is a broken skin, not a missing image.
    if (raises && failure)
        GNException::raiseWithFormat(kException, "image '%s' cannot be loaded: %s", name->getCString(),
            failure->getCString());
    return nullptr;
}

GNImage* GNBitmapAppearance::getImageNamed(GNString* name)
{
    // A damaged image gives null here, unlike during the reading of the skin, where it raises.
    return findBundleImage(name, false);
}

// --- Identity, fonts and colours ---------------------------------------------------------

GNString* GNBitmapAppearance::getTitle()
{
    return _title;
}

GNString* GNBitmapAppearance::getIdentifier()
{
    return _identifier;
}

GNFont* GNBitmapAppearance::getSystemFont()
{
    return _systemFont ? _systemFont.get() : GNAppearance::getSystemFont();
}

GNFont* GNBitmapAppearance::getSmallSystemFont()
{
    // Falls back to this skin's system font and not to the inherited small font, so a skin that
    // names only 'system' changes this one too. The user font does the same.
    return _smallSystemFont ? _smallSystemFont.get() : getSystemFont();
}

GNFont* GNBitmapAppearance::getUserFont()
{
    return _userFont ? _userFont.get() : getSystemFont();
}

GNFont* GNBitmapAppearance::getFixedWidthFont()
{
    // Goes straight to the inherited font, because the skin's system font need not be fixed-width.
    return _fixedWidthFont ? _fixedWidthFont.get() : GNAppearance::getFixedWidthFont();
}

GNColor* GNBitmapAppearance::getBlackColor()
{
    return _blackColor ? _blackColor.get() : GNAppearance::getBlackColor();
}

GNColor* GNBitmapAppearance::getWhiteColor()
{
    return _whiteColor ? _whiteColor.get() : GNAppearance::getWhiteColor();
}

GNColor* GNBitmapAppearance::getDarkGrayColor()
{
    return _darkGrayColor ? _darkGrayColor.get() : GNAppearance::getDarkGrayColor();
}

GNColor* GNBitmapAppearance::getLightGrayColor()
{
    return _lightGrayColor ? _lightGrayColor.get() : GNAppearance::getLightGrayColor();
}

GNColor* GNBitmapAppearance::getColorWithName(GNString* name)
{
    // Inherited names come first: a skin colour is found here only where the base class answers
    // null.
    if (GNColor* color = GNAppearance::getColorWithName(name))
        return color;
    return getSkinColorWithName(name);
}

GNColor* GNBitmapAppearance::getControlBackgroundColor(int32_t controlType, bool enabled, bool highlighted)
{
    if (controlType == GNControlTypeDataField)
        return nullptr;
    return GNAppearance::getControlBackgroundColor(controlType, enabled, highlighted);
}

GNColor* GNBitmapAppearance::getTextColor(int32_t controlType, bool enabled, bool highlighted)
{
    // The skin alone decides for a data field: if it does not name the colour, the answer is null
    // and not the inherited colour. The two selection colours below follow the same rule, for text
    // fields as well, so callers must be ready for null.
    if (controlType == GNControlTypeDataField)
        return getSkinColorWithName(str("dataFieldTextColor"));
    return GNAppearance::getTextColor(controlType, enabled, highlighted);
}

GNColor* GNBitmapAppearance::getSelectedTextBackgroundColor(int32_t controlType, bool enabled)
{
    if (controlType == GNControlTypeDataField)
        return getSkinColorWithName(str("dataFieldSelectedTextBackgroundColor"));
    if (controlType == GNControlTypeTextField)
        return getSkinColorWithName(str("textFieldSelectedTextBackgroundColor"));
    return GNAppearance::getSelectedTextBackgroundColor(controlType, enabled);
}

GNColor* GNBitmapAppearance::getSelectedTextColor(int32_t controlType, bool enabled)
{
    if (controlType == GNControlTypeDataField)
        return getSkinColorWithName(str("dataFieldSelectedTextColor"));
    if (controlType == GNControlTypeTextField)
        return getSkinColorWithName(str("textFieldSelectedTextColor"));
    return GNAppearance::getSelectedTextColor(controlType, enabled);
}

GNColor* GNBitmapAppearance::getDraggingDestinationIndicatorColor()
{
    if (GNColor* color = getSkinColorWithName(str("draggingDestinationIndicatorColor")))
        return color;
    return GNAppearance::getDraggingDestinationIndicatorColor();
}

GNColor* GNBitmapAppearance::getTableBackgroundColor()
{
    return nullptr;
}

// --- Drawing --------------------------------------------------------------------------

namespace {

// Where the image's frame lies, from the target's origin (taken down to
// whole pixels), once the image's bounds cover a target of the size.
GNRect stretchedFrame(GNSize size, GNRect bounds, int32_t stretching, const GNSkinMargins* margins, GNSize target)
{
    float left = margins ? static_cast<float>(margins->left) : 0;
    float right = margins ? static_cast<float>(margins->right) : 0;
    // The image's frame inside its area; the area grows to the target's
    // size plus what the image holds beyond its bounds.
    float x = left;
    float width = size.width;
    float areaWidth = size.width + left + right;
    float y = 0;
    float height = size.height;
    float areaHeight = size.height;
    // An image 20 wide with bounds 16 wide from x 2, on a target of 50 without margins, gives 20 -
    // 16 + 50 - 20 = 34. With width stretching the frame becomes 54 wide and starts at -2, so the
    // bounds cover the target and 2 pixels reach out on each side.
    float growX = size.width - bounds.size.width + std::floor(target.width) - areaWidth;
    float growY = size.height - bounds.size.height + std::floor(target.height) - areaHeight;
    // The low three bits of the flags belong to the horizontal axis and the next three to the
    // vertical one; the shift brings those down to the 1, 2 and 4 that growAxis tests.
    growAxis(x, width, areaWidth, growX, stretching & 7);
    growAxis(y, height, areaHeight, growY, (stretching >> 3) & 7);
    // Taking off the bounds' origin puts the corner of the bounds, not that of the image, on the
    // target's origin.
    return rectOf(x - bounds.origin.x, y - bounds.origin.y, width, height);
}

// The image's halves at the frame's corners and its middle column and row
// repeated between them.
void drawSlices(GNImage* image, GNRect frame)
{
    GNSize size = image->getSize();
    Slice columns[3];
    Slice rows[3];
    int32_t columnCount = sliceAxis(size.width, frame.size.width, frame.origin.x, columns);
    int32_t rowCount = sliceAxis(size.height, frame.size.height, frame.origin.y, rows);
    for (int32_t r = 0; r < rowCount; ++r) {
        for (int32_t c = 0; c < columnCount; ++c) {
            GNRect from = rectOf(columns[c].from, rows[r].from, columns[c].count, rows[r].count);
            GNRect to = rectOf(columns[c].at, rows[r].at, columns[c].length, rows[r].length);
            // End slices keep their size, so corners are copied and only slices that grow are
            // tiled. A 10 by 10 image in a 30 by 10 frame gives nine pieces, of which the three in
            // the middle column are repeated across 21 pixels.
            if (to.size.width == from.size.width && to.size.height == from.size.height)
                image->compositeFromRectToRect(from, to, GNCompositeSourceOver);
            else
                image->tileFromRectInRect(from, to, GNCompositeSourceOver);
        }
    }
}

} // namespace

void GNBitmapAppearance::drawImageStretched(GNImage* image, GNRect bounds, int32_t stretching,
    const GNSkinMargins* margins, GNRect target)
{
    if (!image)
        return;
    GNRect frame = stretchedFrame(image->getSize(), bounds, stretching, margins, target.size);
    // Floored like the target's size in stretchedFrame, so the frame is placed from whole pixels:
    // a target at 10.6 counts as 10.
    frame.origin.x += std::floor(target.origin.x);
    frame.origin.y += std::floor(target.origin.y);
    drawSlices(image, frame);
}

void GNBitmapAppearance::drawEntry(const Entry& entry, GNRect rect, GNImage* image)
{
    if (!image)
        return;
    const GNSkinMargins* margins = entry.hasMargins ? &entry.margins : nullptr;
    GNRect frame = stretchedFrame(image->getSize(), entry.bounds, entry.stretching, margins, rect.size);
    frame.origin.x += std::floor(rect.origin.x);
    frame.origin.y += std::floor(rect.origin.y);
    // A frame without area would pass the size test below and ask for an image of no size.
    if (frame.size.width <= 0 || frame.size.height <= 0)
        return;
    // A control is drawn many times at one size: its image laid out at that
    // size is kept and drawn at once. Large frames are drawn directly.
    if (frame.size.width * frame.size.height > kLargestCachedArea) {
        drawSlices(image, frame);
        return;
    }
    GNImage* laidOut = nullptr;
    // Source and size are enough for a match. Bounds, stretching and margins act only through the
    // frame already worked out, and the position is left out because images are laid out from 0,
    // 0.
    for (const LaidOutImage& kept : _laidOutImages) {
        if (kept.source.get() == image && kept.image->getSize().width == frame.size.width
            && kept.image->getSize().height == frame.size.height) {
            laidOut = kept.image;
            break;
        }
    }
    if (!laidOut) {
        // The slots are reused in a ring, so the one filled longest ago goes next, however
        // recently it was drawn. The slot is written only after the new image is finished, so a
        // failure to make one leaves its old content usable.
        LaidOutImage& slot = _laidOutImages[_nextLaidOutImage];
        _nextLaidOutImage = (_nextLaidOutImage + 1) % kLaidOutImageCount;
        GNImage* made = GNImage::getImageWithSize(frame.size);
        if (!made) {
            drawSlices(image, frame);
            return;
        }
        // Drawing goes into the new image until unlockFocus, so the two calls must stay paired.
        // The frame's position is left out here and applied when the result is composited below.
        made->lockFocus();
        drawSlices(image, rectOf(0, 0, frame.size.width, frame.size.height));
        made->unlockFocus();
        slot.source = image;
        slot.image = made;
        laidOut = made;
    }
    laidOut->compositeFromRectToRect(laidOut->getBounds(), frame, GNCompositeSourceOver);
}

void GNBitmapAppearance::drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect)
{
    if (borderType != 11) {
        GNAppearance::drawBorder(context, borderType, rect);
        return;
    }
    // Both lines lie outside the rectangle, at y - 2 and y - 1, so clipping to it would hide them.
    // The last pixel is included in the line: x 5 and width 10 end at 14.
    float x = rect.origin.x;
    float end = rect.origin.x + rect.size.width - 1;
    context->setColor(getWhiteColor());
    context->drawLine(x, rect.origin.y - 2, end, rect.origin.y - 2);
    context->setColor(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f));
    context->drawLine(x, rect.origin.y - 1, end, rect.origin.y - 1);
}

void GNBitmapAppearance::drawControlBezel(GNGraphicsContext* context, int32_t controlType, GNRect rect,
    int32_t borderStyle, int32_t state, bool enabled, int32_t highlighted, bool focused)
{
    if (controlType == GNControlTypeScroller)
        return;
    // The range test must come before the table is indexed. Types outside the table or without an
    // entry go on to the drawing below.
    if (controlType >= 0 && controlType < kEntryCount && (*_controls)[controlType].defined) {
        // An entry and its sub-entries each choose their own image: pressed wins over alternate,
        // and the plain one serves where the wanted one is missing.
        for (const Entry* entry = &(*_controls)[controlType]; entry; entry = entry->sub.get()) {
            GNImage* image = entry->image;
            if (highlighted && entry->pressedImage)
                image = entry->pressedImage;
            else if (state == 1 && entry->alternateImage)
                image = entry->alternateImage;
            drawEntry(*entry, rect, image);
        }
        return;
    }
    if (controlType == GNControlTypeCircularSlider) {
        // Both centre coordinates use half the height, so in a wider rectangle the circle sits at
        // the left end. A height of 30 gives a centre 15 in and r = 13. Three discs are drawn over
        // one another; the grey one is shifted by a pixel and shows as a thin crescent beside the
        // fill.
        float cx = rect.origin.x + rect.size.height / 2;
        float cy = rect.origin.y + rect.size.height / 2;
        float r = std::trunc(rect.size.height / 2) - 2;
        context->setColor(getBlackColor());
        context->fillCircle(cx, cy, r + 1);
        context->setColor(getDarkGrayColor());
        context->fillCircle(cx, cy - 1, r);
        context->setColor(getControlFillColor(controlType, enabled, highlighted != 0));
        context->fillCircle(cx, cy, r);
        return;
    }
    GNAppearance::drawControlBezel(context, controlType, rect, borderStyle, state, enabled, highlighted, focused);
}

const GNBitmapAppearance::Entry* GNBitmapAppearance::knobEntryOf(int32_t controlType) const
{
    // Null stands both for a type outside the table and for one without a knob, so callers need a
    // single test.
    if (controlType < 0 || controlType >= kEntryCount || !(*_knobs)[controlType].defined)
        return nullptr;
    return &(*_knobs)[controlType];
}

void GNBitmapAppearance::drawControlKnob(GNGraphicsContext* context, int32_t controlType, GNRect rect, float value,
    float proportion, bool enabled, int32_t highlighted, bool spare)
{
    // Wider than high means horizontal, and a square counts as vertical. getPartRect chooses in
    // the same way; the two must agree, or the knob would be placed along the wrong axis.
    if (controlType == GNControlTypeScroller)
        controlType = rect.size.width > rect.size.height ? GNControlTypeHorizontalScroller : GNControlTypeVerticalScroller;
    if (const Entry* entry = knobEntryOf(controlType)) {
        GNRect knob;
        if (controlType == GNControlTypeHorizontalScroller || controlType == GNControlTypeVerticalScroller) {
            knob = getPartRect(controlType, rect, value, proportion);
        } else {
            // Other knobs are squares of the shorter side that travel along the longer one, with
            // the value expected from 0 to 1. In 100 by 20 a value of 0.5 moves the knob by
            // floor(0.5 * 80) = 40.
            float side = std::min(rect.size.width, rect.size.height);
            knob = rectOf(rect.origin.x, rect.origin.y, side, side);
            if (rect.size.width >= rect.size.height)
                knob.origin.x += std::floor(value * (rect.size.width - side));
            else
                knob.origin.y += std::floor(value * (rect.size.height - side));
        }
        // Only the disabled state changes a knob's image, and only if the skin has one for it;
        // highlighting makes no difference here.
        GNImage* image = !enabled && entry->disabledImage ? entry->disabledImage.get() : entry->image.get();
        drawEntry(*entry, knob, image);
        return;
    }
    if (controlType != GNControlTypeCircularSlider) {
        GNAppearance::drawControlKnob(context, controlType, rect, value, proportion, enabled, highlighted, spare);
        return;
    }
    // A pie of the value, clockwise with angles measured from the x axis.
    constexpr float kDegree = 3.14159265f / 180;
    float cx = rect.origin.x + rect.size.height / 2;
    float cy = rect.origin.y + rect.size.height / 2;
    // One pixel more than the fill in drawControlBezel, so the pie reaches the edge of the black
    // disc there: at height 30 both have radius 14.
    float r = std::trunc(rect.size.height / 2) - 1;
    float from;
    float to;
    // At a proportion of exactly 1 the pie fills from the start of a 270-degree scale: value 0.5
    // ends at -90 and value 1 at 45. The lower limit of 0.01 keeps a sliver of 2.7 degrees visible
    // at zero.
    if (proportion == 1) {
        from = -225;
        to = std::max(value, 0.01f) * 270 - 225;
    } else {
        // Otherwise the pie opens from the middle at -90 to either side: value 0.75 runs from -90
        // to -22.5 and value 0.25 from -157.5 to -90. Close to 0.5 the swing is held at 0.01, so a
        // thin mark remains; exactly 0.5 leans to the positive side.
        float swing = value - 0.5f;
        if (std::fabs(swing) < 0.01f)
            swing = swing < 0 ? -0.01f : 0.01f;
        from = std::min(-90.0f, swing * 270 - 90);
        to = std::max(-90.0f, swing * 270 - 90);
    }
    context->setColor(GNColor::getColorWithRGB(0.3f, 0.3f, 0.3f));
    context->beginPath();
    context->moveTo(cx, cy);
    context->appendArc(cx, cy, r, from * kDegree, to * kDegree, false);
    context->lineTo(cx, cy);
    context->closePath();
    context->fillPath();
}

GNRect GNBitmapAppearance::getFocusRingRect(int32_t controlType, GNRect rect)
{
    // The direction is not taken from the rectangle here: a scroller without one uses the vertical
    // scroller's entries.
    if (controlType == GNControlTypeScroller)
        controlType = GNControlTypeVerticalScroller;
    if (controlType < 0 || controlType >= kEntryCount)
        return GNAppearance::getFocusRingRect(controlType, rect);
    const Entry* control = &(*_controls)[controlType];
    // The control's overhang and the knob's are added one after the other, so a skin with both
    // widens the rectangle by both.
    for (const Entry* entry : { control, knobEntryOf(controlType) }) {
        if (!entry || !entry->defined)
            continue;
        GNSize size = entry->image ? entry->image->getSize() : GNSize { 0, 0 };
        // The ring follows the image, not the bounds. Bounds 16 wide from x 2 in an image 20 wide
        // turn a rectangle at 100 with width 50 into one at 98 with width 54.
        rect.origin.x -= entry->bounds.origin.x;
        rect.origin.y -= entry->bounds.origin.y;
        rect.size.width += size.width - entry->bounds.size.width;
        rect.size.height += size.height - entry->bounds.size.height;
    }
    return rect;
}

GNRect GNBitmapAppearance::getPartRect(int32_t controlType, GNRect rect, float value, float proportion)
{
    int32_t type = controlType;
    if (type == GNControlTypeScroller)
        type = rect.size.width > rect.size.height ? GNControlTypeHorizontalScroller : GNControlTypeVerticalScroller;
    const Entry* entry = type == GNControlTypeHorizontalScroller || type == GNControlTypeVerticalScroller
        ? knobEntryOf(type)
        : nullptr;
    // Only scrollers whose knob has an image are laid out here. The base class gets the type as it
    // was passed in, not the direction worked out above.
    if (!entry || !entry->image)
        return GNAppearance::getPartRect(controlType, rect, value, proportion);
    // Skins have no arrow buttons: the track is the scroller inside its
    // one-pixel border, and the knob is as long as its image.
    GNRect track = rectOf(rect.origin.x + 1, rect.origin.y + 1, rect.size.width - 2, rect.size.height - 2);
    GNSize knob = entry->image->getSize();
    // The knob travels over what its image leaves free. A scroller 100 wide has a track of 98;
    // with a knob of 20 and a value of 0.5 it starts floor(0.5 * 78) = 39 pixels into the track.
    if (type == GNControlTypeHorizontalScroller)
        return rectOf(track.origin.x + std::floor(value * (track.size.width - knob.width)), track.origin.y, knob.width,
            track.size.height);
    return rectOf(track.origin.x, track.origin.y + std::floor(value * (track.size.height - knob.height)),
        track.size.width, knob.height);
}

bool GNBitmapAppearance::hasScrollerArrowButtons()
{
    return false;
}

GNSize GNBitmapAppearance::getControlImageOffset()
{
    return GNSize { 0, 0 };
}

void GNBitmapAppearance::drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect dirtyRect)
{
    if (!_windowImage) {
        GNAppearance::drawWindowBackground(context, bounds, dirtyRect);
        return;
    }
    // The target is the full window size from 0, 0, whatever part is dirty, so neither dirtyRect
    // nor the origin of bounds plays a part.
    _windowImage->compositeFromRectToRect(_windowImage->getBounds(), rectOf(0, 0, bounds.size.width, bounds.size.height),
        GNCompositeSourceOver);
}

GNSize GNBitmapAppearance::getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu)
{
    GNSize size = GNAppearance::getMenuItemSize(title, font, hasSubmenu);
    // Only the height has a lower limit: 12 becomes 16, while 20 stays.
    size.height = std::max(size.height, 16.0f);
    return size;
}

bool GNBitmapAppearance::cachesWindowBackground()
{
    return true;
}
