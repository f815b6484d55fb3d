/*
 * Keeps the registry of looks with the current one among them, and supplies the plain look: its
 * colours, measures and drawing. getCurrentAppearance loads the looks on first use and picks one
 * by the stored title; setCurrentAppearance switches, and a change of that preference leads there
 * through handleNotification. A control is painted in steps: drawControlBezel for the body,
 * drawControlKnob for the moving part and drawControlTitle for the text. These take their places
 * from getContentRect and getPartRect and their colours from the colour getters, so drawing and
 * geometry have to change together. Basic colours, fonts and the badge image sit in file-level
 * slots shared by all looks.
 */
#include "GNUserInterface/GNAppearance.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMetalAppearance.h"
#include "GNUserInterface/GNVectorAppearance.h"
#include "GNUserInterface/GNWindowsAppearance.h"
#include "Platform/PlatformPath.h"

#include <array>
#include <cmath>

GN_DEFINE_CLASS(GNAppearance, GNObject) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// --- Class-wide state ----------------------------------------------------------------
// The registry retains its looks; the current look is always one of them
// (or null) and is not retained apart.
GNList* gRegistry = nullptr;
GNAppearance* gCurrentAppearance = nullptr;
// Kept apart from gRegistry, because a registry can exist and hold looks added by hand before
// anything was loaded.
bool gLoaded = false;
bool gExitHandlerInstalled = false;
int32_t gLiveAppearances = 0;

constexpr const char* kTitlePreference = "GNAppearanceTitle";

// Indexed by the control type's number, so the names must stand in the order of the enumeration,
// with FontWell last; GNGetControlTypeName uses that type as its upper bound.
const char* const kControlTypeNames[] = { "Generic", "PushButton", "SwitchButton", "RadioButton", "PopUpButton",
    "PullDownButton", "ColorWell", "Label", "ProgressBar", "Scroller", "ScrollerLeftButton", "ScrollerRightButton",
    "ScrollerUpButton", "ScrollerDownButton", "Slider", "CircularSlider", "VolumeSlider", "TextField",
    "TextFieldArrowUp", "TextFieldArrowDown", "Triangle", "Separator", "HeaderField", "DataField", "ComboBox",
    "ComboBoxButton", "HorizontalScrollerButton", "VerticalScrollerButton", "HorizontalSliderButton",
    "VerticalSliderButton", "HorizontalProgressBar", "VerticalProgressBar", "SquareButton", "HorizontalSlider",
    "VerticalSlider", "HorizontalScroller", "VerticalScroller", "HorizontalVolumeSlider", "VerticalVolumeSlider",
    "LevelMeter", "SplitViewDevider", "Tab", "FontWell" };

void removeAllAtExit(void*)
{
    GNAppearance::removeAllAppearances();
}

// Creates the list on the first request and keeps its one reference in gRegistry until
// removeAllAppearances releases it. Code that uses gRegistry directly must have come through here
// first or test for null.
GNList* registry()
{
    if (!gRegistry)
        gRegistry = GNList::allocAndInit().detach();
    return gRegistry;
}

// The first look with that identifier or title, without a word in the log.
GNAppearance* findAppearance(GNString* identifier, GNString* title)
{
    // A null argument switches its test off, so callers search by identifier or by title alone. A
    // registry not yet made simply finds nothing.
    for (int32_t i = 0; gRegistry && i < gRegistry->getCount(); ++i) {
        auto* appearance = static_cast<GNAppearance*>(gRegistry->getObjectAtIndex(i));
        if ((identifier && identifier->isEqual(appearance->getIdentifier()))
            || (title && title->isEqual(appearance->getTitle())))
            return appearance;
    }
    return nullptr;
}

// A stored value that is no string counts as no preference, because the cast then gives null.
GNString* preferredTitle()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences ? dynamic_cast<GNString*>(preferences->getObjectForKey(str(kTitlePreference))) : nullptr;
}

// Made once and kept for the whole run.
GNColor* keptColor(GNColor*& slot, float red, float green, float blue)
{
    // The components count only on the first call for a slot; afterwards the stored colour comes
    // back whatever is passed. Each slot must therefore be used with one colour.
    if (!slot)
        slot = GNColor::createColorWithRGB(red, green, blue).detach();
    return slot;
}

GNColor* gBlack = nullptr;
GNColor* gWhite = nullptr;
GNColor* gDarkGray = nullptr;
GNColor* gLightGray = nullptr;
GNColor* gOverload = nullptr;
GNColor* gResizeHandleGray = nullptr;

GNFont* keptFont(GNFont*& slot, const char* family, float height)
{
    // The slot holds its own reference to the font. When no font is found it stays null, and the
    // next call looks again. As with the colours, family and height matter only until the slot is
    // filled.
    if (!slot) {
        slot = GNFont::getFontWithName(str(family), 0, height);
        if (slot)
            slot->retain();
    }
    return slot;
}

GNFont* gSystemFont = nullptr;
GNFont* gSmallSystemFont = nullptr;
GNFont* gUserFont = nullptr;
GNFont* gFixedWidthFont = nullptr;

GNImage* gBadgeImage = nullptr;

// Shorthand for the nested braces of a rectangle, in the order x, y, width, height.
GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Grown by d on every side; a negative d shrinks.
GNRect grown(GNRect rect, float d)
{
    return rectOf(rect.origin.x - d, rect.origin.y - d, rect.size.width + 2 * d, rect.size.height + 2 * d);
}

// The last column inside the rectangle, not the edge after it: x 10 with width 20 gives 29. bottom
// does the same for rows. Lines drawn to these ends stay within the rectangle.
float right(GNRect rect)
{
    return rect.origin.x + rect.size.width - 1;
}

float bottom(GNRect rect)
{
    return rect.origin.y + rect.size.height - 1;
}

// A look without a colour for a part (a skin's data field) draws no fill.
void fill(GNGraphicsContext* context, GNColor* color, GNRect rect)
{
    if (!color)
        return;
    context->setColor(color);
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void disc(GNGraphicsContext* context, GNColor* color, float x, float y, float radius)
{
    context->setColor(color);
    context->fillCircle(x, y, radius);
}

// Holds only while the left, right, up and down buttons follow each other in the enumeration.
bool isScrollerButton(int32_t type)
{
    return type >= GNControlTypeScrollerLeftButton && type <= GNControlTypeScrollerDownButton;
}

} // namespace

GNString* GNGetControlTypeName(int32_t controlType)
{
    // The upper bound is the last entry of the name table; types beyond it, like negative ones,
    // have no name and give null.
    if (controlType < 0 || controlType > GNControlTypeFontWell)
        return nullptr;
    return str(kControlTypeNames[controlType]);
}

// --- Life ----------------------------------------------------------------------------------

GNAppearance::GNAppearance()
{
    ++gLiveAppearances;
}

GNAppearance::~GNAppearance()
{
    --gLiveAppearances;
}

void GNAppearance::initObject()
{
    GNObject::initObject();
    _namedColors = GNDictionary::allocAndInit();
    // The first look made installs the exit handler, and the flag keeps later looks from adding it
    // again until removeAllAppearances clears it.
    if (!gExitHandlerInstalled) {
        gExitHandlerInstalled = true;
        GNTask::getCurrentTask()->addExitHandler(&removeAllAtExit, nullptr);
    }
}

void GNAppearance::releaseObjects()
{
    // addAppearance may have registered this look for preference changes, and the center must not
    // go on notifying an object that is being taken apart.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _titleColor.reset();
    _namedColors.reset();
    // Drops the cached mixtures; an entry without a result is passed over by mixed().
    for (MixedColor& entry : _mixedColors)
        entry = MixedColor();
    GNObject::releaseObjects();
}

// --- The registry ------------------------------------------------------------------------

GNList* GNAppearance::getAppearances()
{
    return registry();
}

void GNAppearance::addAppearance(GNAppearance* appearance)
{
    GN_ASSERT_TEXT(appearance, "appearance");
    // Only the first look of an empty registry listens to the preferences. handleNotification
    // works on the whole registry, so one listener is enough, and with more of them each change
    // would switch the look several times. The call to registry() also makes sure that gRegistry
    // exists for the line below.
    if (registry()->getCount() == 0)
        GNNotificationCenter::getDefaultCenter()->addObserver(appearance, GNPreferences::getDidChangeNotificationName(),
            nullptr);
    gRegistry->addObject(appearance);
}

void GNAppearance::loadAppearances()
{
    // Loading appends: a second load would list every look twice.
    if (gLoaded)
        return;
    // Set before the looks are made, so that a call that comes back here during loading returns at
    // once instead of loading again.
    gLoaded = true;
    // The temporary gives up its reference at the end of the statement; the look lives on because
    // the registry retains it. The order matters too: the first look in the list is the last
    // resort of getCurrentAppearance.
    addAppearance(GNAppearance::allocAndInit().get());
    addAppearance(GNMetalAppearance::allocAndInit().get());
    addAppearance(GNWindowsAppearance::allocAndInit().get());
    // Bundles name the class of their look: skins and vector looks are made
    // by name.
    GNBitmapAppearance::classDescription();
    GNVectorAppearance::classDescription();

    GNList* bundles = getAppearanceBundlePaths();
    for (int32_t i = 0; i < bundles->getCount(); ++i) {
        auto* bundle = static_cast<GNFilePath*>(bundles->getObjectAtIndex(i));
        GNFilePath* infoPath = bundle->getPathToFileWithName(str("Info.plist"));
        // A bundle without the file, without a string under the key, or with an unknown class name
        // leaves description null and is skipped without a message.
        GNDictionary* info = infoPath && infoPath->isFile() ? GNDictionary::createWithContentsOfFile(infoPath) : nullptr;
        auto* className = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("classname"))) : nullptr;
        GNClassDescription* description = className ? getClassDescriptionWithName(className) : nullptr;
        // A bundle names a look, never some other class.
        bool isLook = false;
        // Climbs from the named class towards the root and stops at the first class called
        // GNAppearance. Checking before anything is created means that no object of an unrelated
        // class is made just because a bundle names it.
        for (GNClassDescription* kind = description; kind && !isLook; kind = kind->getSuperclassDescription())
            isLook = kind->getClassname() && kind->getClassname()->isEqualToCString("GNAppearance");
        if (!isLook)
            continue;
        // Holds the new object for this pass only. A look that was added survives through the
        // registry; one that failed to load goes away here.
        GNOwned<GNObject> made(createObjectWithClassName(className->getCString()));
        auto* appearance = dynamic_cast<GNAppearance*>(made.get());
        if (!appearance)
            continue;
        // The look is added only after it has loaded, so an exception leaves the registry without
        // a half-loaded look. The failure is shown in an alert, and the loop goes on with the next
        // bundle.
        GN_DURING
            appearance->loadFromBundle(infoPath);
            addAppearance(appearance);
        GN_HANDLER
            GNString* path = bundle->getPosixPath();
            // Each part that may be missing is replaced by an empty string, because the format
            // takes C strings.
            GNString* message = GNString::createWithFormatString(GNGetLocalizedString("Cannot load %s: %s (%s)", "Application"),
                path ? path->getCString() : "", localException->getReason() ? localException->getReason()->getCString() : "",
                localException->getName() ? localException->getName()->getCString() : "");
            GNApplication::runAlertPanel(GNGetLocalizedString("Appearance"), message, nullptr, nullptr, nullptr);
        GN_ENDHANDLER
    }
}

// Returns the look already chosen, or chooses one in steps: the Windows look, then in its place
// the one with the preferred title, and the first registered look if neither exists. Null comes
// back only for an empty registry. Choosing here neither activates the look nor posts the change
// notification; setCurrentAppearance does both.
GNAppearance* GNAppearance::getCurrentAppearance()
{
    if (gCurrentAppearance)
        return gCurrentAppearance;
    loadAppearances();
    // Without the native look (a registry filled by hand) the first look
    // stands in for it, without the log of a missing identifier.
    gCurrentAppearance = findAppearance(str("WindowsAppearance"), nullptr);
    // A title that matches no registered look, such as one whose bundle is gone, leaves the choice
    // made above.
    if (GNString* title = preferredTitle()) {
        if (GNAppearance* preferred = findAppearance(nullptr, title))
            gCurrentAppearance = preferred;
    }
    if (!gCurrentAppearance && gRegistry->getCount() > 0)
        gCurrentAppearance = static_cast<GNAppearance*>(gRegistry->getObjectAtIndex(0));
    return gCurrentAppearance;
}

// The old look is deactivated before the new one is activated, so the two are not active at once.
// Setting the current look again activates it a second time without deactivating it. Null leaves
// no current look and posts nothing; the next getCurrentAppearance then chooses again.
void GNAppearance::setCurrentAppearance(GNAppearance* appearance)
{
    if (gCurrentAppearance && gCurrentAppearance != appearance)
        gCurrentAppearance->deactivate();
    if (appearance)
        appearance->activate();
    gCurrentAppearance = appearance;
    if (appearance)
        GNNotificationCenter::getDefaultCenter()->postNotification(str("GNAppearanceChangedNotification"), appearance,
            nullptr, GNPostWhenIdle, GNCoalesceOnName);
}

GNAppearance* GNAppearance::getAppearanceWithIdentifier(GNString* identifier)
{
    // Loads only when there is no registry at all. One that was filled by hand is searched as it
    // stands, unlike in getCurrentAppearance, which loads the standard looks in addition.
    if (!gRegistry)
        loadAppearances();
    if (GNAppearance* found = findAppearance(identifier, nullptr))
        return found;
    GNLog("Appearance with identifer %s not found. Available idnetifiers are:", identifier ? identifier->getCString() : "");
    for (int32_t i = 0; i < registry()->getCount(); ++i)
        GNLog("%s", static_cast<GNAppearance*>(gRegistry->getObjectAtIndex(i))->getIdentifier()->getCString());
    return nullptr;
}

void GNAppearance::removeAllAppearances()
{
    // Deactivated while the registry still holds it. The current pointer owns nothing, so it has
    // to be cleared before the looks are released, or it would dangle.
    if (gCurrentAppearance)
        gCurrentAppearance->deactivate();
    gCurrentAppearance = nullptr;
    // Lets the next loadAppearances fill a new registry.
    gLoaded = false;
    if (GNList* looks = gRegistry) {
        // The global is cleared before the list is emptied, so that code running while the looks
        // are destroyed finds no registry rather than one half emptied.
        gRegistry = nullptr;
        // The look at index 0 is the one addAppearance registered as the listener, so it is taken
        // off before its reference goes.
        if (looks->getCount() > 0)
            GNNotificationCenter::getDefaultCenter()->removeObserver(looks->getObjectAtIndex(0), nullptr, nullptr);
        looks->removeAllObjects();
        looks->release();
    }
    // The next look that is made will install the exit handler again.
    gExitHandlerInstalled = false;
}

GNFileType* GNAppearance::getAppearanceFileType()
{
    static GNFileType* type = [] {
        GNFileType* made = GNFileType::allocAndInit().detach();  // kept for the life of the process
        made->setName(str("GN Appearance"));
        made->setIdentifier(str("com.tolvark.appearance"));
        made->addExtension(str("appearance"));
        return made;
    }();
    return type;
}

GNList* GNAppearance::getAppearanceSearchDirectories()
{
    // The list may be empty, as it is without an application, but a list is always returned;
    // getAppearanceBundlePaths walks it without a null check.
    GNList* directories = GNList::create();
    GNApplication* application = GNApplication::getApplication();
    if (GNFilePath* resources = application ? application->getResourceFilePath() : nullptr)
        directories->addObject(resources);
    return directories;
}

GNList* GNAppearance::getAppearanceBundlePaths()
{
    GNList* bundles = GNList::create();
    GNList* directories = getAppearanceSearchDirectories();
    for (int32_t i = 0; i < directories->getCount(); ++i) {
        auto* directory = static_cast<GNFilePath*>(directories->getObjectAtIndex(i));
        // A search directory that does not exist contributes nothing. Only its direct entries are
        // looked at, not deeper folders.
        GNList* contents = directory->isDirectory() ? directory->getDirectoryContent() : nullptr;
        for (int32_t j = 0; contents && j < contents->getCount(); ++j) {
            auto* entry = static_cast<GNFilePath*>(contents->getObjectAtIndex(j));
            GNString* extension = entry->getPosixPath() ? entry->getFileExtension() : nullptr;
            // A bundle is a folder with the extension; a plain file with the same extension is
            // ignored.
            if (entry->isDirectory() && extension && extension->isEqualToCString("appearance"))
                bundles->addObject(entry);
        }
    }
    return bundles;
}

// Reacts to a preference change only when the changed key is that of the title, and reads the new
// title from the preferences rather than from the notification. The switch affects the whole
// program, although just one look receives the message. A title that no look has leaves the
// current one in place.
void GNAppearance::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNDictionary* info = notification->getUserInfo();
        auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("key"))) : nullptr;
        if (key && key->isEqualToCString(kTitlePreference)) {
            if (GNString* title = preferredTitle()) {
                if (GNAppearance* look = findAppearance(nullptr, title))
                    setCurrentAppearance(look);
            }
        }
    }
    GNObject::handleNotification(notification);
}

// While set, this colour replaces black and grey in drawControlTitle, for disabled controls as
// well; null brings the usual ones back.
void GNAppearance::setTitleColor(GNColor* color)
{
    _titleColor = color;
}

// --- Helpers of every look ---------------------------------------------------------------

void GNAppearance::fillArrowInContext(GNGraphicsContext* context, int32_t direction, GNPoint centre, float size)
{
    // The centre is rounded to whole units: 7.5 becomes 8 and 7.4 becomes 7. The triangle is
    // filled with the colour the caller has set. Direction 0 points up, 1 down, 2 left, and other
    // values right.
    float x = std::trunc(centre.x + 0.5f);
    float y = std::trunc(centre.y + 0.5f);
    float s = size;
    context->beginPath();
    switch (direction) {
    // The upward arrow is one unit larger than the others: size 3 reaches 4 to each side and 4 up,
    // where the downward one has 3 and 3.
    case 0: {
        float e = s + 1;
        context->moveTo(x - e, y);
        context->lineTo(x + e, y);
        context->lineTo(x, y - e);
        break;
    }
    case 1:
        context->moveTo(x - s, y);
        context->lineTo(x + s, y);
        context->lineTo(x, y + s);
        break;
    case 2:
        context->moveTo(x, y - s);
        context->lineTo(x, y + s);
        context->lineTo(x - s, y);
        break;
    default:
        context->moveTo(x, y - s);
        context->lineTo(x, y + s);
        context->lineTo(x + s, y);
        break;
    }
    context->closePath();
    context->fillPath();
}

GNRect GNAppearance::getTitleLineRect(GNRect rect, GNFont* font, int32_t alignment)
{
    // The line is the font's height plus 2. In a rectangle 21 high with a font of 12 the line
    // takes 14, so it starts 3 down when centred and 7 down at the bottom. The top flag wins when
    // both are set. A line taller than the rectangle starts above it.
    float lineHeight = (font ? font->getHeight() : 12) + 2;
    float y = rect.origin.y;
    if (!(alignment & GNTextAlignmentTop)) {
        if (alignment & GNTextAlignmentBottom)
            y += std::floor(rect.size.height - lineHeight);
        else
            y += std::floor((rect.size.height - lineHeight) / 2);
    }
    return rectOf(rect.origin.x, y, rect.size.width, lineHeight);
}

// --- Identity, fonts and colours ---------------------------------------------------------

bool GNAppearance::hasScrollerArrowsTogether()
{
    return false;
}

// The plain look has nothing to set up or take down. setCurrentAppearance calls these two around a
// switch, and removeAllAppearances calls deactivate on the look that is current.
void GNAppearance::deactivate() { }

void GNAppearance::activate() { }

void GNAppearance::loadFromBundle(GNFilePath*) { }

// Preferences name a look by this title while code asks for it by identifier, so a changed title
// makes a stored choice go unfound.
GNString* GNAppearance::getTitle()
{
    return str("Simple Appearance");
}

GNString* GNAppearance::getIdentifier()
{
    return str("SimpleAppearance");
}

void GNAppearance::setUserValue(int32_t value)
{
    _userValue = value;
}

int32_t GNAppearance::getUserValue()
{
    return _userValue;
}

// The font slots belong to the file and not to the look, so looks that come through this method
// share one font object.
GNFont* GNAppearance::getSystemFont()
{
    return keptFont(gSystemFont, "MS Sans Serif", 12);
}

GNFont* GNAppearance::getSmallSystemFont()
{
    return keptFont(gSmallSystemFont, "MS Sans Serif", 10);
}

GNFont* GNAppearance::getUserFont()
{
    return keptFont(gUserFont, "MS Sans Serif", 12);
}

GNFont* GNAppearance::getFixedWidthFont()
{
    return keptFont(gFixedWidthFont, "Courier", 12);
}

GNFont* GNAppearance::getTitleFont()
{
    return nullptr;
}

GNColor* GNAppearance::getBlackColor()
{
    return keptColor(gBlack, 0, 0, 0);
}

GNColor* GNAppearance::getWhiteColor()
{
    return keptColor(gWhite, 1, 1, 1);
}

GNColor* GNAppearance::getDarkGrayColor()
{
    return keptColor(gDarkGray, 0.6f, 0.625f, 0.65f);
}

GNColor* GNAppearance::getLightGrayColor()
{
    return keptColor(gLightGray, 0.825f, 0.85f, 0.8f);
}

GNColor* GNAppearance::getColorWithName(GNString* name)
{
    return name ? static_cast<GNColor*>(_namedColors->getObjectForKey(name)) : nullptr;
}

void GNAppearance::setColorWithName(GNColor* color, GNString* name)
{
    GN_ASSERT_TEXT(color, "color");
    GN_ASSERT_TEXT(name, "identifier");
    _namedColors->setObjectForKey(color, name);
}

GNColor* GNAppearance::mixed(GNColor* a, GNColor* b)
{
    // A look may lack a colour (one taken away by key): what is left stands
    // for the mixture, and with neither there is nothing to draw with.
    if (!a || !b)
        return a ? a : b;
    // Colours of the same values again give the colour mixed before: a look
    // paints with its few mixtures, made once.
    const std::array<float, 8> values { a->getRed(), a->getGreen(), a->getBlue(), a->getAlpha(), b->getRed(),
        b->getGreen(), b->getBlue(), b->getAlpha() };
    // The result is tested first, so that an entry not yet filled cannot match by its initial
    // values. The order of the two colours counts: the same pair swapped takes an entry of its
    // own.
    for (MixedColor& entry : _mixedColors) {
        if (entry.result && entry.values == values)
            return entry.result;
    }
    MixedColor& entry = _mixedColors[_nextMixedColor];
    // The entries are reused in a ring. After kMixedColorCount new mixtures the oldest is
    // overwritten, and asking for it again interpolates anew.
    _nextMixedColor = (_nextMixedColor + 1) % kMixedColorCount;
    entry.values = values;
    entry.result = GNColor::getColorByInterpolating(a, b, 0.5f);
    return entry.result;
}

GNColor* GNAppearance::getBackgroundColor()
{
    return getLightGrayColor();
}

GNColor* GNAppearance::getFrameColor()
{
    return getBlackColor();
}

// The order of the tests decides. A level meter looks the same in every state, a pressed scroller
// button turns dark even when disabled, and other disabled controls are flat light grey. Pressing
// changes no other type here; drawButtonBezel shows it through the edges instead.
GNColor* GNAppearance::getControlBackgroundColor(int32_t type, bool enabled, bool highlighted)
{
    if (type == GNControlTypeLevelMeter)
        return mixed(getLightGrayColor(), getDarkGrayColor());
    if (highlighted && isScrollerButton(type))
        return getDarkGrayColor();
    if (!enabled)
        return getLightGrayColor();
    switch (type) {
    case GNControlTypePushButton:
    case GNControlTypePopUpButton:
    case GNControlTypePullDownButton:
    case GNControlTypeScrollerLeftButton:
    case GNControlTypeScrollerRightButton:
    case GNControlTypeScrollerUpButton:
    case GNControlTypeScrollerDownButton:
    case GNControlTypeComboBoxButton:
        return mixed(getLightGrayColor(), getWhiteColor());
    case GNControlTypeScroller:
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider:
        return mixed(getLightGrayColor(), getDarkGrayColor());
    case GNControlTypeTextField:
    case GNControlTypeDataField:
    case GNControlTypeComboBox:
        return getWhiteColor();
    default:
        return getLightGrayColor();
    }
}

// For the level meter, highlighted does not mean pressed: drawLevelMeterKnob passes true to get
// the colour of the peak mark and false for the level itself.
GNColor* GNAppearance::getControlFillColor(int32_t type, bool enabled, bool highlighted)
{
    if (!enabled)
        return getLightGrayColor();
    switch (type) {
    case GNControlTypeSwitchButton:
    case GNControlTypeRadioButton:
    case GNControlTypeScroller:
    case GNControlTypeSlider:
    case GNControlTypeCircularSlider:
    case GNControlTypeVolumeSlider:
        return mixed(getLightGrayColor(), getWhiteColor());
    case GNControlTypeProgressBar:
        return mixed(getLightGrayColor(), getDarkGrayColor());
    case GNControlTypeTriangle:
        return highlighted ? getDarkGrayColor() : getBlackColor();
    case GNControlTypeLevelMeter:
        return highlighted ? getBlackColor() : getWhiteColor();
    default:
        return getLightGrayColor();
    }
}

GNColor* GNAppearance::getTextColor(int32_t, bool, bool)
{
    return getBlackColor();
}

GNColor* GNAppearance::getSelectedTextBackgroundColor(int32_t, bool)
{
    return mixed(getLightGrayColor(), getWhiteColor());
}

GNColor* GNAppearance::getSelectionColor(int32_t controlType, bool enabled)
{
    return getSelectedTextBackgroundColor(controlType, enabled);
}

// Selected text keeps the normal text colour; the selection shows through its background alone.
GNColor* GNAppearance::getSelectedTextColor(int32_t controlType, bool enabled)
{
    return getTextColor(controlType, enabled, false);
}

GNColor* GNAppearance::getLightEdgeColor()
{
    return getBackgroundColor();
}

GNColor* GNAppearance::getShadowColor()
{
    return getDarkGrayColor();
}

GNColor* GNAppearance::getMenuBackgroundColor()
{
    return mixed(getLightGrayColor(), getWhiteColor());
}

GNColor* GNAppearance::getMenuTextColor()
{
    return getFrameColor();
}

GNColor* GNAppearance::getMenuSelectedTextColor()
{
    return getWhiteColor();
}

GNColor* GNAppearance::getMenuSelectionColor()
{
    return getShadowColor();
}

GNColor* GNAppearance::getTableBackgroundColor()
{
    return getBackgroundColor();
}

GNImage* GNAppearance::getImageNamed(GNString*)
{
    return nullptr;
}

GNColor* GNAppearance::getDraggingDestinationIndicatorColor()
{
    return getShadowColor();
}

// --- Borders and bezels ------------------------------------------------------------------

void GNAppearance::drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float r = right(rect);
    float b = bottom(rect);
    // Line width and colour stay changed after the call, so callers have to set their own before
    // they draw on. A border type without a case draws nothing.
    context->setLineWidth(1);
    switch (borderType) {
    case 1:
        context->setColor(getBlackColor());
        context->strokeRect(x, y, rect.size.width, rect.size.height);
        break;
    // A sunken edge: black at the top and left, dark grey at the right and bottom. The grey lines
    // come second and so take the two corners they share with the black ones.
    case 2:
    case 8:
        context->setColor(getBlackColor());
        context->drawLine(x, y, r, y);
        context->drawLine(x, y, x, b);
        context->setColor(getDarkGrayColor());
        context->drawLine(r, y, r, b);
        context->drawLine(x, b, r, b);
        break;
    case 3:
        context->setColor(getDarkGrayColor());
        context->strokeRect(x, y, rect.size.width, rect.size.height);
        break;
    // A raised edge: black at the right and bottom, dark grey at the top and left, and a white
    // line one unit further in. It takes two units at the top and left.
    case 4:
    case 5:
        context->setColor(getBlackColor());
        context->drawLine(r, y, r, b);
        context->drawLine(x, b, r, b);
        context->setColor(getDarkGrayColor());
        context->drawLine(x, y, r, y);
        context->drawLine(x, y, x, b);
        context->setColor(getWhiteColor());
        context->drawLine(x + 1, y + 1, r - 1, y + 1);
        context->drawLine(x + 1, y + 1, x + 1, b - 1);
        break;
    default: break;
    }
}

// The range test relies on the order of the enumeration, in which the switch and radio buttons lie
// between the push and pull-down buttons and so get a width of 1 too. The second argument names
// the side, but the plain look has the same width on all four.
float GNAppearance::getBezelWidth(int32_t controlType, int32_t)
{
    return (controlType >= GNControlTypePushButton && controlType <= GNControlTypePullDownButton)
            || controlType == GNControlTypeProgressBar
        ? 1
        : 0;
}

GNRect GNAppearance::getInteriorRect(int32_t controlType, GNRect rect)
{
    // Sides are numbered 0 top, 1 bottom, 2 left and 3 right. A push button of 100 x 21 has an
    // interior of 98 x 19, one unit in from each edge.
    float top = getBezelWidth(controlType, 0);
    float lower = getBezelWidth(controlType, 1);
    float left = getBezelWidth(controlType, 2);
    float rightSide = getBezelWidth(controlType, 3);
    return rectOf(rect.origin.x + left, rect.origin.y + top, rect.size.width - left - rightSide,
        rect.size.height - top - lower);
}

void GNAppearance::drawScrollerArrow(GNDrawPath* path, int32_t part, GNRect rect)
{
    // Parts 13 and 14: the track and the knob the skins fill.
    if (!path || (part != 13 && part != 14))
        return;
    float x = rect.origin.x;
    float y = rect.origin.y;
    // Only appends a closed rectangle to the path; filling it is left to the caller.
    path->moveTo(x, y);
    path->lineTo(right(rect), y);
    path->lineTo(right(rect), bottom(rect));
    path->lineTo(x, bottom(rect));
    path->lineTo(x, y);
    path->getPlatformPath().closeFigure();
}

void GNAppearance::drawButtonBezel(GNGraphicsContext* context, int32_t type, GNRect rect, int32_t state,
    bool enabled, bool highlighted)
{
    // State 1, a button that is switched on, has its own darker fill, which ignores both enabled
    // and highlighted.
    fill(context, state == 1 ? mixed(getLightGrayColor(), getDarkGrayColor())
                             : getControlBackgroundColor(type, enabled, highlighted),
        rect);
    float x = rect.origin.x;
    float y = rect.origin.y;
    float r = right(rect);
    float b = bottom(rect);
    GNRect inner = grown(rect, -1);
    context->setLineWidth(1);
    // Released and pressed differ in the edges: black moves from the right and bottom to the top
    // and left, and the white inner line goes to the opposite side, so the button seems to sink.
    if (!highlighted) {
        context->setColor(getBlackColor());
        context->drawLine(r, y, r, b);
        context->drawLine(x, b, r, b);
        context->setColor(getDarkGrayColor());
        context->drawLine(x, y, r, y);
        context->drawLine(x, y, x, b);
        context->setColor(getWhiteColor());
        context->drawLine(inner.origin.x, inner.origin.y, right(inner), inner.origin.y);
        context->drawLine(inner.origin.x, inner.origin.y, inner.origin.x, bottom(inner));
    } else {
        context->setColor(getBlackColor());
        context->drawLine(x, y, r, y);
        context->drawLine(x, y, x, b);
        context->setColor(getDarkGrayColor());
        context->drawLine(r, y, r, b);
        context->drawLine(x, b, r, b);
        context->setColor(getWhiteColor());
        context->drawLine(right(inner), inner.origin.y, right(inner), bottom(inner));
        context->drawLine(inner.origin.x, bottom(inner), right(inner), bottom(inner));
    }

    // The glyph, placed from the right and bottom of the inner rectangle.
    float innerRight = right(inner);
    // The glyph sits in a square at the right end, half the inner height from the edge. For a
    // button of 100 x 21 at the origin, innerRight is 98, innerBottom 19 and o 9.5, so the
    // pull-down arrow is centred at (88.5, 9.5) before rounding.
    float innerBottom = bottom(inner);
    float o = inner.size.height / 2;
    context->setColor(getBlackColor());
    switch (type) {
    // Two arrows back to back: their bases lie two units apart, one pointing up and the other
    // down.
    case GNControlTypePopUpButton:
        fillArrowInContext(context, 0, GNPoint { innerRight - o, inner.origin.y + o - 1 }, 3);
        fillArrowInContext(context, 1, GNPoint { innerRight - o, inner.origin.y + o + 1 }, 3);
        break;
    case GNControlTypePullDownButton:
        fillArrowInContext(context, 1, GNPoint { innerRight - o, innerBottom - o }, 5);
        break;
    // An arrow reaches out from its centre to one side only, so the scroller glyphs are moved one
    // unit the other way to look centred.
    case GNControlTypeScrollerLeftButton:
        fillArrowInContext(context, 2, GNPoint { innerRight - o + 1, innerBottom - o }, 3);
        break;
    case GNControlTypeScrollerRightButton:
        fillArrowInContext(context, 3, GNPoint { innerRight - o - 1, innerBottom - o }, 3);
        break;
    case GNControlTypeScrollerUpButton:
        fillArrowInContext(context, 0, GNPoint { innerRight - o, innerBottom - o + 1 }, 3);
        break;
    case GNControlTypeScrollerDownButton:
    case GNControlTypeComboBoxButton:
        fillArrowInContext(context, 1, GNPoint { innerRight - o, innerBottom - o - 1 }, 3);
        break;
    default: break;
    }
    // Drawn last, so that the black frame replaces the grey edges of the bezel.
    if (isScrollerButton(type))
        drawBorder(context, 1, rect);
}

void GNAppearance::drawScrollerBezel(GNGraphicsContext* context, int32_t type, GNRect rect, bool enabled,
    int32_t pressedPart)
{
    // The direction comes from the shape, not from the control type; a square counts as vertical.
    bool horizontal = rect.size.height < rect.size.width;
    GNRect first = getPartRect(horizontal ? GNControlTypeScrollerLeftButton : GNControlTypeScrollerUpButton, rect, 0, 0);
    GNRect second
        = getPartRect(horizontal ? GNControlTypeScrollerRightButton : GNControlTypeScrollerDownButton, rect, 0, 0);
    // Both buttons lie together at the far end. A pressed part of 3 means the first of them, left
    // or up, and 2 the second, right or down.
    drawControlBezel(context, horizontal ? GNControlTypeScrollerLeftButton : GNControlTypeScrollerUpButton, first, 4,
        0, enabled, pressedPart == 3, false);
    drawControlBezel(context, horizontal ? GNControlTypeScrollerRightButton : GNControlTypeScrollerDownButton, second,
        4, 0, enabled, pressedPart == 2, false);
    // The track is what the two buttons leave over. A scroller of 200 x 16 has its buttons at 168
    // and 184 and a track 168 long.
    GNRect track = horizontal ? rectOf(rect.origin.x, rect.origin.y, rect.size.width - 2 * first.size.width, rect.size.height)
                              : rectOf(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height - 2 * first.size.height);
    fill(context, getControlBackgroundColor(type, enabled, pressedPart != 0), track);
    drawBorder(context, 2, track);
}

void GNAppearance::drawControlBezel(GNGraphicsContext* context, int32_t type, GNRect rect, int32_t,
    int32_t state, bool enabled, int32_t highlighted, bool focused)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    // The ring lies 2 units outside the control and is drawn before the body. The state is saved
    // around it, because its line width of 2 would otherwise carry over into the bezel.
    if (focused && type == GNControlTypePushButton) {
        context->saveGraphicsState();
        context->setLineWidth(2);
        context->setColor(getShadowColor());
        GNRect ring = grown(rect, 2);
        context->strokeRect(ring.origin.x, ring.origin.y, ring.size.width, ring.size.height);
        context->restoreGraphicsState();
    }
    GNColor* mark = enabled ? getBlackColor() : getDarkGrayColor();
    switch (type) {
    case GNControlTypePushButton:
    case GNControlTypePopUpButton:
    case GNControlTypePullDownButton:
    case GNControlTypeScrollerLeftButton:
    case GNControlTypeScrollerRightButton:
    case GNControlTypeScrollerUpButton:
    case GNControlTypeScrollerDownButton:
    case GNControlTypeTextFieldArrowUp:
    case GNControlTypeTextFieldArrowDown:
    case GNControlTypeHeaderField:
    case GNControlTypeDataField:
    case GNControlTypeComboBoxButton:
        drawButtonBezel(context, type, rect, state, enabled, highlighted != 0);
        break;
    case GNControlTypeSwitchButton: {
        // The box is centred in a square as wide as the control is high: with a height of 20 it
        // starts 4 units in from the left and the top. getContentRect leaves the same square free
        // of text.
        GNRect box = GNCenterSizeInRect(rectOf(x, y, h, h), GNSize { 12, 12 });
        float bx = box.origin.x;
        float by = box.origin.y;
        fill(context, getControlFillColor(type, enabled, highlighted != 0), box);
        drawBorder(context, 4, box);
        context->setLineWidth(2);
        context->setColor(mark);
        // State 1 draws the tick, whose last point lies one unit past the box, and -1 a dash of 8
        // x 2 for a mixed state. Any other state leaves the box empty.
        if (state == 1) {
            context->beginPath();
            context->moveTo(bx + 3, by + 4);
            context->lineTo(bx + 6, by + 7);
            context->lineTo(bx + 13, by);
            context->strokePath();
        } else if (state == -1) {
            fill(context, mark, rectOf(bx + 6 - 4, by + 6 - 1, 8, 2));
        }
        context->setLineWidth(1);
        break;
    }
    case GNControlTypeRadioButton: {
        // The radius is capped at 5: a height of 21 would give 9 and gets 5, while a height of 10
        // gives 4.
        float r = std::min(std::trunc(h / 2) - 1, 5.0f);
        float cx = x + h / 2;
        float cy = y + h / 2;
        // Four discs, each shifted by one unit diagonally, are covered by the fill disc, so that
        // only thin rims show around it. The fill has to come last. Dark at the upper left and
        // white at the lower right make the button look sunken.
        disc(context, getDarkGrayColor(), cx - 1, cy + 1, r);
        disc(context, getDarkGrayColor(), cx + 1, cy - 1, r);
        disc(context, getBlackColor(), cx - 1, cy - 1, r);
        disc(context, getWhiteColor(), cx + 1, cy + 1, r);
        disc(context, getControlFillColor(type, enabled, highlighted != 0), cx, cy, r);
        float inner = r - 2;
        if (state == 1)
            disc(context, mark, cx, cy, inner);
        else if (state == -1)
            fill(context, mark, rectOf(cx - inner, cy - 1, 2 * inner, 3));
        break;
    }
    case GNControlTypeProgressBar:
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider:
    case GNControlTypeLevelMeter:
        fill(context, getControlBackgroundColor(type, enabled, highlighted != 0), rect);
        // State 1 marks an overload by painting a quarter of the control red: the upper one when
        // it is higher than wide, otherwise the right one. At a width of 200 that is the part from
        // 150 on. It goes under the border.
        if (state == 1) {
            // Called only to fill the slot, which the next line then uses.
            keptColor(gOverload, 0.8f, 0.1f, 0.2f);
            fill(context, gOverload, h > w ? rectOf(x, y, w, h / 4) : rectOf(x + 3 * w / 4, y, w / 4, h));
        }
        drawBorder(context, 2, rect);
        break;
    case GNControlTypeScroller:
    case GNControlTypeHorizontalScroller:
    case GNControlTypeVerticalScroller:
        // For scrollers highlighted carries the number of the pressed part, which is why the
        // parameter is an integer and not a flag.
        drawScrollerBezel(context, type, rect, enabled, highlighted);
        break;
    case GNControlTypeCircularSlider: {
        // Same discs as for the radio button, but with white at the upper left and black at the
        // lower right, so the dial looks raised. A height of 40 gives a radius of 18.
        float r = std::trunc(h / 2) - 2;
        float cx = x + h / 2;
        float cy = y + h / 2;
        disc(context, getDarkGrayColor(), cx - 1, cy + 1, r);
        disc(context, getDarkGrayColor(), cx + 1, cy - 1, r);
        disc(context, getWhiteColor(), cx - 1, cy - 1, r);
        disc(context, getBlackColor(), cx + 1, cy + 1, r);
        disc(context, getControlFillColor(type, enabled, highlighted != 0), cx, cy, r);
        break;
    }
    case GNControlTypeTextField:
        fill(context, getControlBackgroundColor(type, enabled, highlighted != 0), rect);
        drawBorder(context, 8, rect);
        break;
    case GNControlTypeTriangle:
        context->saveGraphicsState();
        context->setColor(getControlFillColor(type, enabled, highlighted != 0));
        // State 1 points down and any other state to the right. The arrow is centred in a square
        // at the right end of the rectangle.
        fillArrowInContext(context, state == 1 ? 1 : 3, GNPoint { right(rect) - h / 2, bottom(rect) - h / 2 }, 5);
        context->restoreGraphicsState();
        break;
    case GNControlTypeSeparator:
        fill(context, getBackgroundColor(), rect);
        drawBorder(context, 3, rect);
        break;
    case GNControlTypeComboBox:
        fill(context, getControlBackgroundColor(type, enabled, highlighted != 0), rect);
        drawBorder(context, 8, rect);
        // The button is a square inside the border at the right end: for 100 x 21 it starts at x +
        // 80, y + 1 and measures 19 x 19. State and press are handed on to it; the focus is not,
        // and neither is a frame drawn for it here.
        drawControlBezel(context, GNControlTypeComboBoxButton, rectOf(x + w - h + 1, y + 1, h - 2, h - 2), 4, state,
            enabled, highlighted, false);
        break;
    case GNControlTypeSplitViewDevider: {
        if (highlighted) {
            fill(context, getDarkGrayColor(), rect);
            drawBorder(context, 4, rect);
        }
        context->saveGraphicsState();
        context->setLineWidth(1);
        // Three grooves of a white and a black line, 20 units long and centred, running along the
        // longer side. With a height of 8 the black lines lie at 2, 4 and 6 and each white one
        // just above its black one.
        for (int32_t i = 0; i < 3; ++i) {
            if (w >= h) {
                float lineX = x + w / 2 - 10;
                float lineY = y + std::trunc(h / 2) - 2 + 2 * i;
                context->setColor(getWhiteColor());
                context->drawLine(lineX, lineY - 1, lineX + 19, lineY - 1);
                context->setColor(getBlackColor());
                context->drawLine(lineX, lineY, lineX + 19, lineY);
            } else {
                float lineY = y + h / 2 - 10;
                float lineX = x + std::trunc(w / 2) - 2 + 2 * i;
                context->setColor(getWhiteColor());
                context->drawLine(lineX - 1, lineY, lineX - 1, lineY + 19);
                context->setColor(getBlackColor());
                context->drawLine(lineX, lineY, lineX, lineY + 19);
            }
        }
        context->restoreGraphicsState();
        break;
    }
    default: break;
    }
}

// --- Knobs, values and titles ------------------------------------------------------------

void GNAppearance::drawLevelMeterKnob(GNGraphicsContext* context, GNRect rect, float level, float peak, bool enabled)
{
    bool vertical = rect.size.height > rect.size.width;
    // A level of less than 2 units draws nothing, so an idle meter shows its plain background.
    GNRect part = getPartRect(GNControlTypeLevelMeter, rect, level, 0);
    if (vertical ? part.size.height >= 2 : part.size.width >= 2)
        fill(context, getControlFillColor(GNControlTypeLevelMeter, enabled, false), part);
    // The peak is measured like a level, but only a mark of 2 units at its end is drawn. When
    // vertical, the bar grows from the bottom, so that end is the top of the rectangle; when
    // horizontal, it is the right edge.
    GNRect peakPart = getPartRect(GNControlTypeLevelMeter, rect, peak, 0);
    GNColor* peakColor = getControlFillColor(GNControlTypeLevelMeter, enabled, true);
    if (vertical && peakPart.size.height >= 2)
        fill(context, peakColor, rectOf(peakPart.origin.x, peakPart.origin.y, peakPart.size.width, 2));
    else if (!vertical && peakPart.size.width >= 2)
        fill(context, peakColor, rectOf(peakPart.origin.x + peakPart.size.width, peakPart.origin.y, 2, peakPart.size.height));
}

void GNAppearance::drawControlKnob(GNGraphicsContext* context, int32_t type, GNRect rect, float value,
    float proportion, bool enabled, int32_t highlighted, bool)
{
    switch (type) {
    case GNControlTypeProgressBar: {
        GNRect bar = getContentRect(type, rect);
        // The value is a share from 0 to 1 and is not limited here: 0.5 fills half the content,
        // and more than 1 would run past it. A bar under 2 units is left out, as it has no room
        // for its border.
        bar.size.width *= value;
        if (bar.size.width >= 2) {
            fill(context, getControlFillColor(type, enabled, highlighted != 0), bar);
            drawBorder(context, 4, bar);
        }
        break;
    }
    case GNControlTypeScroller:
    case GNControlTypeHorizontalScroller:
    case GNControlTypeVerticalScroller: {
        GNRect knob = getPartRect(type, rect, value, proportion);
        fill(context, getControlFillColor(type, enabled, highlighted != 0), knob);
        // The order matters: the raised border comes first, then a black frame over the same
        // rectangle. The frame replaces the outer edges, and the white inner line remains.
        drawBorder(context, 4, grown(knob, 1));
        drawBorder(context, 1, grown(knob, 1));
        break;
    }
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider: {
        GNRect knob = getPartRect(type, rect, value, proportion);
        fill(context, getControlFillColor(type, enabled, highlighted != 0), knob);
        drawBorder(context, 4, knob);
        break;
    }
    case GNControlTypeCircularSlider: {
        float h = rect.size.height;
        // The dial covers about 270 degrees: 0 gives roughly -2.36 radians, to the lower left, 0.5
        // points straight up, and 1 is the mirror image at the lower right.
        float angle = (value - 0.5f) * 3.141f * 1.5f;
        // Three units inside the dial's radius of trunc(h / 2) - 2, so that the mark stays on its
        // face.
        float distance = std::trunc(h / 2) - 5;
        float mx = rect.origin.x + h / 2 + std::sin(angle) * distance;
        float my = rect.origin.y + h / 2 - std::cos(angle) * distance;
        disc(context, getBlackColor(), mx, my, 2);
        disc(context, getWhiteColor(), mx + 1, my + 1, 2);
        break;
    }
    case GNControlTypeLevelMeter:
        // For a level meter the proportion carries the peak value.
        drawLevelMeterKnob(context, rect, value, proportion, enabled);
        break;
    default: break;
    }
}

void GNAppearance::drawControlTitle(GNGraphicsContext* context, int32_t type, GNRect rect, GNString* title,
    GNFont* font, int32_t alignment, bool enabled, bool pressed, bool)
{
    // 255 stands for the usual alignment of the control type. It has to be replaced before the
    // alignment's bits are looked at.
    if (alignment == 255)
        alignment = getTitleAlignment(type);
    if (!font)
        font = getSystemFont();
    switch (type) {
    case GNControlTypePushButton:
    case GNControlTypeSwitchButton:
    case GNControlTypeRadioButton:
    case GNControlTypePopUpButton:
    case GNControlTypePullDownButton:
    case GNControlTypeTextField:
    case GNControlTypeHeaderField:
    case GNControlTypeDataField:
    case GNControlTypeComboBox:
    case GNControlTypeTab:
    case GNControlTypeDefaultPushButton: {
        // The title of a pressed push button moves by the image offset, one unit right and down
        // here, to follow the sunken bezel.
        if (pressed && type == GNControlTypePushButton) {
            GNSize offset = getControlImageOffset();
            rect.origin.x += offset.width;
            rect.origin.y += offset.height;
        }
        GNRect line = getTitleLineRect(getContentRect(type, rect), font, alignment);
        context->setFont(font);
        context->setColor(_titleColor ? _titleColor.get() : enabled ? getBlackColor() : getDarkGrayColor());
        context->drawStringInRect(title, line, alignment);
        break;
    }
    case GNControlTypeLabel:
        // A label uses its whole rectangle, without margins and without getTitleLineRect, and
        // passes on only the low four bits of the alignment. It does not turn grey when disabled.
        context->setFont(font);
        context->setColor(_titleColor ? _titleColor.get() : getBlackColor());
        context->drawStringInRect(title, rect, alignment & 0x0F);
        break;
    default: break;
    }
}

void GNAppearance::drawCustomPart(GNGraphicsContext*, int32_t, GNRect, int32_t) { }

// --- Geometry ------------------------------------------------------------------------------

GNRect GNAppearance::getContentRect(int32_t type, GNRect rect)
{
    float m = getMenuItemMargin();
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    switch (type) {
    case GNControlTypePushButton:
    case GNControlTypeTextField:
    case GNControlTypeHeaderField:
    case GNControlTypeDataField:
        // The margin comes off the left and right first, then 2 units from every side: a push
        // button of 100 x 21 leaves 92 x 17 for its title, starting at x + 4, y + 2.
        return grown(rectOf(x + m, y, w - 2 * m, h), -2);
    case GNControlTypeSwitchButton:
    case GNControlTypeRadioButton:
        // Leaves out the square at the left in which drawControlBezel puts the box or the circle.
        return rectOf(x + h, y, w - h, h);
    case GNControlTypePopUpButton:
    case GNControlTypePullDownButton:
        // Keeps a square at the right free for the arrow: of 100 x 21 the title gets 71 x 17.
        return grown(rectOf(x + m, y, w - h - 2 * m, h), -2);
    case GNControlTypeProgressBar:
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider:
    case GNControlTypeLevelMeter:
        return grown(rect, -1);
    case GNControlTypeScroller:
    case GNControlTypeHorizontalScroller:
    case GNControlTypeVerticalScroller:
        // Both arrow buttons sit at the far end, so only the length shrinks and the origin stays.
        // A scroller of 200 x 16 has a content of 166 x 14 after the last inset.
        if (hasScrollerArrowButtons()) {
            if (w > h)
                w -= 2 * h;
            else
                h -= 2 * w;
        }
        return grown(rectOf(x, y, w, h), -1);
    case GNControlTypeComboBox: {
        // As with the pop-up button, a square at the right is left to the arrow, here measured
        // after the inset: 100 x 21 leaves 75 x 17 for the text.
        GNRect inner = grown(rect, -2);
        return rectOf(inner.origin.x + m, inner.origin.y, inner.size.width - inner.size.height - 2 * m,
            inner.size.height);
    }
    default: return rect;
    }
}

GNRect GNAppearance::getPartRect(int32_t type, GNRect rect, float value, float proportion)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float w = rect.size.width;
    float h = rect.size.height;
    switch (type) {
    case GNControlTypeProgressBar: {
        GNRect content = getContentRect(type, rect);
        content.size.width *= value;
        return content;
    }
    case GNControlTypeScroller:
    case GNControlTypeHorizontalScroller:
    case GNControlTypeVerticalScroller: {
        GNRect content = getContentRect(type, rect);
        float cw = content.size.width;
        float ch = content.size.height;
        if (cw > ch) {
            // The knob's length is its share of the track, but at least a square so that it can
            // still be grasped. The value moves it through what is left: in a content of 166 x 14,
            // a proportion of 0.25 gives 41.5, and a value of 0.5 puts it 62.25 in. At proportion
            // 1 it fills the track and cannot move.
            float knob = std::max(cw * proportion, ch);
            return rectOf(content.origin.x + value * (cw - knob), content.origin.y, knob, ch);
        }
        float knob = std::max(ch * proportion, cw);
        return rectOf(content.origin.x, content.origin.y + value * (ch - knob), cw, knob);
    }
    // The four buttons are squares as large as the scroller is thick, the second one flush with
    // the end and the first one just before it. The value and proportion do not matter for them.
    case GNControlTypeScrollerLeftButton: return rectOf(x + w - 2 * h, y, h, h);
    case GNControlTypeScrollerRightButton: return rectOf(x + w - h, y, h, h);
    case GNControlTypeScrollerUpButton: return rectOf(x, y + h - 2 * w, w, w);
    case GNControlTypeScrollerDownButton: return rectOf(x, y + h - w, w, w);
    case GNControlTypeSlider:
    case GNControlTypeVolumeSlider: {
        GNRect content = getContentRect(type, rect);
        float cw = content.size.width;
        float ch = content.size.height;
        // The knob is a square as wide as the slider's content is thick. A slider of 102 x 18 has
        // a content of 100 x 16, so a value of 0.5 puts the knob 42 in. Taking off its side first
        // keeps it inside at a value of 1.
        float side = std::min(cw, ch);
        if (cw >= ch)
            return rectOf(content.origin.x + value * (cw - side), content.origin.y, side, side);
        return rectOf(content.origin.x, content.origin.y + value * (ch - side), side, side);
    }
    case GNControlTypeLevelMeter: {
        GNRect content = getContentRect(type, rect);
        if (content.size.height > content.size.width) {
            // Levels are cut to whole units, and a vertical meter grows from the bottom: 0.25 of a
            // content 100 high is 25 units, starting 75 below the top.
            float level = std::trunc(value * content.size.height);
            return rectOf(content.origin.x, content.origin.y + content.size.height - level, content.size.width, level);
        }
        return rectOf(content.origin.x, content.origin.y, std::trunc(value * content.size.width), content.size.height);
    }
    default: return rect;
    }
}

GNRect GNAppearance::getFocusRingRect(int32_t, GNRect rect)
{
    return rect;
}

GNRect GNAppearance::getFocusRingRectForBounds(int32_t controlType, GNRect rect)
{
    return grown(getFocusRingRect(controlType, rect), 3);
}

GNRect GNAppearance::getTitleRect(int32_t, GNRect rect, GNString* title)
{
    if (!title || title->getLength() == 0)
        return rect;
    GNFont* font = getSystemFont();
    // Room for a title above the control: with a font of 12 the rectangle starts 16 higher and is
    // 16 taller, so its bottom stays in place. drawTitledBorder uses the same measure, and the two
    // must agree.
    float t = std::floor((font ? font->getHeight() : 12) + 4);
    return rectOf(rect.origin.x, rect.origin.y - t, rect.size.width, rect.size.height + t);
}

bool GNAppearance::isPartOpaque(int32_t, GNRect)
{
    return false;
}

float GNAppearance::getVerticalScrollerWidth()
{
    return 16;
}

float GNAppearance::getHorizontalScrollerHeight()
{
    return 16;
}

bool GNAppearance::hasScrollerArrowButtons()
{
    return true;
}

float GNAppearance::getScrollViewBorderWidth()
{
    return 0;
}

GNSize GNAppearance::getMinimumControlSize(int32_t)
{
    return GNSize { 0, 0 };
}

GNSize GNAppearance::getPreferredControlSize(int32_t)
{
    return GNSize { 21, 21 };
}

GNSize GNAppearance::getMaximumControlSize(int32_t)
{
    return GNSize { 99999, 99999 };
}

GNSize GNAppearance::getControlImageOffset()
{
    return GNSize { 1, 1 };
}

int32_t GNAppearance::getTitleAlignment(int32_t controlType)
{
    // Used where a caller passes 255 as the alignment: fields that hold text and menu items get 0,
    // and all other types are centred.
    return controlType == GNControlTypeTextField || controlType == GNControlTypeDataField
            || controlType == GNControlTypeComboBox || controlType == GNControlTypeMenuItem
        ? 0
        : GNTextAlignmentCenter;
}

// --- Badges, indicators and borders with titles -----------------------------------------

GNImage* GNAppearance::getBadgeImage()
{
    if (!gBadgeImage) {
        GNOwned<GNImage> image = GNImage::allocAndInit();
        image->initWithSize(GNSize { 13, 13 });
        // Drawing goes into the image from here until unlockFocus, so the context has to be
        // fetched after this call, and the two calls must stay paired.
        image->lockFocus();
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        disc(context, GNColor::getColorWithRGB(1, 0, 0), 7, 7, 5);
        context->setLineWidth(2);
        context->setColor(GNColor::getColorWithRGB(1, 1, 1));
        context->drawLine(7, 4, 7, 7);
        context->drawLine(7, 8, 7, 10);
        image->unlockFocus();
        gBadgeImage = image.detach();  // kept for the whole run
    }
    return gBadgeImage;
}

GNRect GNAppearance::getBadgeRect(GNGraphicsContext*, int32_t, GNRect rect)
{
    GNSize size = getBadgeImage()->getSize();
    // The badge sticks out over the upper right corner: on a control 100 wide it runs from 90 to
    // 103 and begins 5 units above the top, so what it covers lies partly outside the control's
    // rectangle.
    return rectOf(right(rect) - size.width + 4, rect.origin.y - 5, size.width, size.height);
}

void GNAppearance::drawBadge(GNGraphicsContext* context, int32_t controlType, GNRect rect)
{
    getBadgeImage()->drawAtPoint(getBadgeRect(context, controlType, rect).origin);
}

void GNAppearance::drawDraggingDestinationIndicator(GNGraphicsContext* context, GNRect rect)
{
    context->setLineWidth(3);
    context->setColor(getDraggingDestinationIndicatorColor());
    context->strokeRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Back to the width of 1 that the other drawing here works with; the caller's former width is
    // not kept.
    context->setLineWidth(1);
}

void GNAppearance::drawTitledBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect, GNString* title)
{
    drawBorder(context, borderType, rect);
    if (!title || title->getLength() == 0)
        return;
    GNFont* font = getSystemFont();
    // The title stands above the rectangle and not in it, indented by half its height: with a font
    // of 12 it is 16 high and 8 in. The caller needs room there, as getTitleRect reckons it.
    float t = std::floor((font ? font->getHeight() : 12) + 4);
    context->setColor(getBlackColor());
    context->setFont(font);
    context->drawStringInRect(title, rectOf(rect.origin.x + std::floor(t / 2), rect.origin.y - t, rect.size.width, t),
        GNTextAlignmentTop);
}

// --- Windows, menus and resize handles ----------------------------------------------------

void GNAppearance::drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect)
{
    fill(context, getBackgroundColor(), bounds);
}

void GNAppearance::drawControlBackground(GNGraphicsContext*, int32_t, GNRect, int32_t, bool, bool, bool) { }

namespace {

// The room between an item's title and its key.
constexpr float kMenuKeyGap = 24;

} // namespace

GNSize GNAppearance::getMenuItemSize(GNString* title, GNFont* font, bool hasSubmenu)
{
    if (!font)
        font = getSystemFont();
    // A key after a tab stands apart from the title.
    const int32_t tab = title ? title->getIndexOfUnicharacter(u'\t') : -1;
    // A title 40 wide in a font 12 high comes to 66 x 16: 18 to begin with, 40 for the text and 8
    // for half the height. A submenu arrow adds 14 more.
    float width = 18;
    if (font && tab >= 0)
        width += font->getSizeOfString(title->getSubstringToIndex(tab)).width + kMenuKeyGap
            + font->getSizeOfString(title->getSubstringFromIndex(tab + 1)).width;
    else if (font)
        width += font->getSizeOfString(title).width;
    float height = (font ? font->getHeight() : 12) + 4;
    // A title of a single dash is a separator and gets a third of the height, 5 instead of 16.
    // This has to come before the width is finished, since half the height goes into it.
    if (title && title->isEqualToCString("-"))
        height = std::trunc(height / 3);
    if (hasSubmenu)
        width += getMenuItemMargin() + 12;
    width = std::trunc(width + height / 2);
    return GNSize { width, height };
}

void GNAppearance::drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t)
{
    fill(context, getMenuBackgroundColor(), rect);
    drawBorder(context, 4, rect);
}

void GNAppearance::drawMenuItem(GNGraphicsContext* context, GNRect rect, GNString* title, GNFont* font,
    int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked, bool hasCheckColumn,
    int32_t arrowDirection)
{
    float margin = getMenuItemMargin();
    // The item is inset twice: by one unit for the highlight, which is then one unit taller again,
    // and by another for the text and the check mark.
    rect = grown(rect, -1);
    if (alignment == 255)
        alignment = getTitleAlignment(GNControlTypeMenuItem);
    GNColor* textColor = getMenuTextColor();
    // The highlight is tested first, so a highlighted item has the selected colour even when it is
    // disabled. Otherwise a disabled title is drawn halfway between the text and background
    // colours.
    if (highlighted) {
        fill(context, getMenuSelectionColor(), rectOf(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height + 1));
        textColor = getMenuSelectedTextColor();
    } else if (!enabled) {
        textColor = mixed(getMenuTextColor(), getMenuBackgroundColor());
    }
    rect = grown(rect, -1);
    context->setFont(font ? font : getSystemFont());
    float textX = rect.origin.x + margin;
    float textWidth = rect.size.width - 2 * margin;
    // The column takes 12 units and a margin whether or not this item is checked, so that the
    // titles of a menu line up.
    if (hasCheckColumn) {
        drawMenuItemCheckMark(context, textX, rect.origin.y, 12, rect.size.height, enabled, checked, highlighted);
        textX += margin + 12;
        textWidth -= margin + 12;
    }
    context->setColor(textColor);
    const int32_t tab = title ? title->getIndexOfUnicharacter(u'\t') : -1;
    // Title and key are drawn into the same rectangle, one by the item's alignment and one at the
    // right. Only the width from getMenuItemSize, with its gap, keeps them from meeting. A lone
    // dash draws no text.
    if (tab >= 0) {
        // The title, and the key at the right edge.
        context->drawStringInRect(title->getSubstringToIndex(tab),
            rectOf(textX, rect.origin.y, textWidth, rect.size.height), alignment);
        context->drawStringInRect(title->getSubstringFromIndex(tab + 1),
            rectOf(textX, rect.origin.y, textWidth, rect.size.height), 1);
    } else if (title && !title->isEqualToCString("-")) {
        context->drawStringInRect(title, rectOf(textX, rect.origin.y, textWidth, rect.size.height), alignment);
    }
    if (hasSubmenu) {
        float h = rect.size.height;
        // The arrow is centred half the item's height in from the right end of the text area.
        fillArrowInContext(context, arrowDirection, GNPoint { textX + textWidth - 1 - h / 2, rect.origin.y + h / 2 }, 4);
    }
}

void GNAppearance::drawMenuItemWithDefaultInset(GNGraphicsContext* context, GNRect rect, GNString* title,
    GNFont* font, int32_t alignment, bool hasSubmenu, bool enabled, bool highlighted, bool checked,
    bool hasCheckColumn)
{
    drawMenuItem(context, rect, title, font, alignment, hasSubmenu, enabled, highlighted, checked, hasCheckColumn, 3);
}

// The tick has a fixed size and hangs from x and y alone; the width, height and highlight that
// drawMenuItem passes have no influence on it.
void GNAppearance::drawMenuItemCheckMark(GNGraphicsContext* context, float x, float y, float, float, bool enabled,
    bool checked, bool)
{
    if (!checked)
        return;
    context->setLineWidth(2);
    context->setColor(enabled ? getBlackColor() : getDarkGrayColor());
    context->beginPath();
    context->moveTo(x + 1, y + 7);
    context->lineTo(x + 4, y + 10);
    context->lineTo(x + 11, y + 3);
    context->strokePath();
    context->setLineWidth(1);
}

bool GNAppearance::getReservedStyleFlag()
{
    return false;
}

float GNAppearance::getMenuItemMargin()
{
    return 2;
}

bool GNAppearance::cachesWindowBackground()
{
    return false;
}

bool GNAppearance::paintsOpaqueWindowBackground()
{
    return false;
}

bool GNAppearance::usesFilledTables()
{
    return false;
}

void GNAppearance::drawResizeHandle(GNGraphicsContext* context, GNRect, float x, float y, float width,
    float heightTerm, GNColor* color)
{
    keptColor(gResizeHandleGray, 0.6f, 0.65f, 0.7f);
    context->setLineWidth(1);
    // The last measure passed in is not the full height: 10 is added to it here.
    GNRect frame = rectOf(x, y, width, heightTerm + 10);
    float size = getResizeHandleSize();
    for (int32_t i = 0; i < static_cast<int32_t>(size); ++i) {
        // The colour fades from grey at the outer frame towards the given one inside. The root
        // makes it change faster at first: of 20 steps, number 5 is already halfway. Without a
        // colour every frame is the same grey.
        float t = std::sqrt(static_cast<float>(i) / size);
        context->setColor(color ? GNColor::getTemporaryColorByInterpolating(gResizeHandleGray, color, t) : gResizeHandleGray);
        context->strokeRect(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        // Every fourth step, the first included, moves in only the top and bottom; the others move
        // in all sides. After 20 steps the sides have come in by 15 and the top and bottom by 20.
        if (i % 4 == 0)
            frame = rectOf(frame.origin.x, frame.origin.y + 1, frame.size.width, frame.size.height - 2);
        else
            frame = grown(frame, -1);
    }
}

// Also the number of nested frames that drawResizeHandle strokes, so a larger value makes a wider
// and finer fade.
float GNAppearance::getResizeHandleSize()
{
    return 20;
}

void GNAppearance::runAppearanceEditor() { }

bool GNAppearance::canRunAppearanceEditor()
{
    return false;
}
