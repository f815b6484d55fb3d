/*
 * Draws controls, borders, menus and window backgrounds from vector paths, filled with greys and
 * gradients that initObject sets up and an archive can replace. Drawing enters through methods
 * such as drawControlBezel and drawControlKnob, which choose by control type or border style,
 * build their shapes with the path, fill, stroke and shadow helpers, and pass other cases to
 * GNAppearance. Changes by key post a notice, and those to the window colours also make the cached
 * shading image stale. A look is saved as an archive inside a property list and read back into the
 * existing object. The editor class at the end saves the look held by its display group.
 */
#include "GNUserInterface/GNVectorAppearance.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMetalAppearance.h"
#include "GNUserInterface/GNRadialColorGradient.h"
#include "GNUserInterface/GNWindowController.h"
#include "Platform/PlatformPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(GNVectorAppearance, GNAppearance)
{
    // Names that begin with "_window" matter beyond this table: attributeDidChange looks for that
    // prefix to redraw the window shading. A colour used for the shading but named otherwise would
    // leave the old image on screen. The shading and texture images are not declared, since they
    // are caches that can be made again.
    declaration.attribute("_title", &GNVectorAppearance::_title, "GNString")
        .attribute("_blackColor", &GNVectorAppearance::_blackColor, "GNColor")
        .attribute("_whiteColor", &GNVectorAppearance::_whiteColor, "GNColor")
        .attribute("_lightGrayColor", &GNVectorAppearance::_lightGrayColor, "GNColor")
        .attribute("_darkGrayColor", &GNVectorAppearance::_darkGrayColor, "GNColor")
        .attribute("_shadowColor", &GNVectorAppearance::_shadowColor, "GNColor")
        .attribute("_controlGraveColor", &GNVectorAppearance::_controlGraveColor, "GNColor")
        .attribute("_controlBorderColor", &GNVectorAppearance::_controlBorderColor, "GNColor")
        .attribute("_disabledControlBorderColor", &GNVectorAppearance::_disabledControlBorderColor, "GNColor")
        .attribute("_controlWidgetColor", &GNVectorAppearance::_controlWidgetColor, "GNColor")
        .attribute("_disabledControlWidgetColor", &GNVectorAppearance::_disabledControlWidgetColor, "GNColor")
        .attribute("_textFieldBackgroundColor", &GNVectorAppearance::_textFieldBackgroundColor, "GNColor")
        .attribute("_selectedTextBackgroundColor", &GNVectorAppearance::_selectedTextBackgroundColor, "GNColor")
        .attribute("_selectedTextColor", &GNVectorAppearance::_selectedTextColor, "GNColor")
        .attribute("_scrollerBackgroundColor", &GNVectorAppearance::_scrollerBackgroundColor, "GNColor")
        .attribute("_menuSelectedTextBackgroundColor", &GNVectorAppearance::_menuSelectedTextBackgroundColor,
            "GNColor")
        .attribute("_separatorBorderFillColor", &GNVectorAppearance::_separatorBorderFillColor, "GNColor")
        .attribute("_graveBorderColor", &GNVectorAppearance::_graveBorderColor, "GNColor")
        .attribute("_graveTopBorderColor", &GNVectorAppearance::_graveTopBorderColor, "GNColor")
        .attribute("_windowFillBorderColor", &GNVectorAppearance::_windowFillBorderColor, "GNColor")
        .attribute("_windowFillCenterColor", &GNVectorAppearance::_windowFillCenterColor, "GNColor")
        .attribute("_buttonBackgroundColor", &GNVectorAppearance::_buttonBackgroundColor, "GNColorGradient")
        .attribute("_pressedButtonBackgroundColor", &GNVectorAppearance::_pressedButtonBackgroundColor,
            "GNColorGradient")
        .attribute("_selectedButtonBackgroundColor", &GNVectorAppearance::_selectedButtonBackgroundColor,
            "GNColorGradient")
        .attribute("_scrollerKnobBackgroundColor", &GNVectorAppearance::_scrollerKnobBackgroundColor,
            "GNColorGradient")
        .attribute("_menuBackgroundColor", &GNVectorAppearance::_menuBackgroundColor, "GNColorGradient")
        .attribute("_ballFillColor", &GNVectorAppearance::_ballFillColor, "GNColorGradient")
        .attribute("_disabledBallFillColor", &GNVectorAppearance::_disabledBallFillColor, "GNColorGradient")
        .attribute("_ballWidgetFillColor", &GNVectorAppearance::_ballWidgetFillColor, "GNColorGradient")
        .attribute("_disabledBallWidgetFillColor", &GNVectorAppearance::_disabledBallWidgetFillColor,
            "GNColorGradient")
        .attribute("_radioButtonBackgroundColor", &GNVectorAppearance::_radioButtonBackgroundColor,
            "GNColorGradient")
        .attribute("_scrollerMargin", &GNVectorAppearance::_scrollerMargin)
        .attribute("_scrollerKnobMargin", &GNVectorAppearance::_scrollerKnobMargin)
        .attribute("_innerShadowDepth", &GNVectorAppearance::_innerShadowDepth)
        .attribute("_sliderLineThickness", &GNVectorAppearance::_sliderLineThickness)
        .attribute("_separatorBorderRadius", &GNVectorAppearance::_separatorBorderRadius)
        .attribute("_roundedButtonBorderRadius", &GNVectorAppearance::_roundedButtonBorderRadius)
        .attribute("_squareButtonBorderRadius", &GNVectorAppearance::_squareButtonBorderRadius)
        .attribute("_panelButtonBorderRadius", &GNVectorAppearance::_panelButtonBorderRadius)
        .attribute("_textFieldBorderRadius", &GNVectorAppearance::_textFieldBorderRadius);
}

GN_DEFINE_CLASS(GNVectorAppearanceEditor, GNViewController)
{
    declaration.toOneRelationship("_displayGroup", &GNVectorAppearanceEditor::_displayGroup, "GNDisplayGroup")
        .method("setDisplayGroup", &GNVectorAppearanceEditor::setDisplayGroup)
        .method("saveAs", &GNVectorAppearanceEditor::saveAs);
}

namespace {

constexpr float kPi = 3.14159265358979f;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

float right(GNRect rect)
{
    // The last column inside the rectangle, not the one after it: x 10 and width 20 give 29.
    // Outlines drawn to this edge therefore stay within the rectangle, and a shift by one unit
    // puts them just outside.
    return rect.origin.x + rect.size.width - 1;
}

float bottom(GNRect rect)
{
    return rect.origin.y + rect.size.height - 1;
}

GNOwned<GNColor> grey(float g, float alpha = 1)
{
    // Within white and opaque the maker's clamping changes nothing, and it
    // spares the by-name look-ups of every component: a look makes dozens
    // of colours.
    if (g >= 0 && g <= 1 && alpha == 1)
        return GNColor::createColorWithRGB(g, g, g);
    // Taken for values the short way cannot keep: grey(1.2f) for a stop brighter than white, and
    // grey(1, 0.2f) because its alpha is not 1. Setting the components directly by key avoids the
    // clamping.
    GNOwned<GNColor> color = GNColor::allocAndInit();
    // Stored as given: a gradient stop may lie beyond white.
    for (const char* key : { "red", "green", "blue" })
        color->_setValueForKeyDirectly(GNNumber::createWithFloat(g), str(key), false);
    color->_setValueForKeyDirectly(GNNumber::createWithFloat(alpha), str("alpha"), false);
    return color;
}

GNOwned<GNColor> rgb(float red, float green, float blue, float alpha = 1)
{
    // Starts from a grey of the red value and then overwrites green and blue in place. That is
    // only right as long as grey hands back a colour that nobody else holds.
    GNOwned<GNColor> color = grey(red, alpha);
    color->setGreen(green);
    color->setBlue(blue);
    return color;
}

// Every stop at position 0, the gradient at angle 0.
template <typename Gradient>
GNOwned<GNColorGradient> gradientOf(std::initializer_list<GNColor*> colors)
{
    GNOwned<Gradient> gradient = Gradient::allocAndInit();
    for (GNColor* color : colors)
        gradient->addColorAndPosition(color, 0);
    // Detaching hands the one reference over to an owner of the base type. Without it both owners
    // would release the same gradient.
    return GNOwned<GNColorGradient>(gradient.detach());
}

GNOwned<GNColorGradient> linearGreys(std::initializer_list<float> greys)
{
    GNOwned<GNColorGradient> gradient = GNColorGradient::allocAndInit();
    for (float g : greys)
        gradient->addColorAndPosition(grey(g).get(), 0);
    return gradient;
}

GNOwned<GNColorGradient> radialGreys(std::initializer_list<float> greys)
{
    GNOwned<GNColorGradient> gradient(GNRadialColorGradient::allocAndInit().detach());
    for (float g : greys)
        gradient->addColorAndPosition(grey(g).get(), 0);
    return gradient;
}

GNOwned<GNColorGradient> radialAround(GNColor* inner)
{
    GNOwned<GNColor> white = grey(1);
    // Four stops: white at both ends and the given colour twice between them. The given colour
    // must already exist when this is called.
    return gradientOf<GNRadialColorGradient>({ white.get(), inner, inner, white.get() });
}

bool beginsWith(GNString* key, const char* prefix)
{
    return key && std::strncmp(key->getCString(), prefix, std::strlen(prefix)) == 0;
}

// The gradient turned by the angle while it fills.
class TurnedGradient {
public:
    // With angle 0, or a colour that is no gradient, the pointer stays null and both constructor
    // and destructor do nothing. Otherwise the look's own gradient is turned in place, so the
    // object must live only around the fill. It holds a bare pointer and needs the gradient to
    // outlive it.
    TurnedGradient(GNColor* color, float angle)
        : _gradient(angle != 0 ? dynamic_cast<GNColorGradient*>(color) : nullptr)
        , _angle(angle)
    {
        if (_gradient)
            _gradient->rotateBy(_angle);
    }
    ~TurnedGradient()
    {
        // Turns the gradient back by the same angle. The gradient is shared by all controls of its
        // kind, so without this each button drawn would add another quarter turn for the next.
        if (_gradient)
            _gradient->rotateBy(-_angle);
    }
    // A copy would turn the gradient back a second time when it is destroyed.
    TurnedGradient(const TurnedGradient&) = delete;
    TurnedGradient& operator=(const TurnedGradient&) = delete;

private:
    GNColorGradient* _gradient;
    float _angle;
};

void closeFigure(GNDrawPath* path)
{
    path->getPlatformPath().closeFigure();
}

} // namespace

// --- Life ----------------------------------------------------------------------------------

GNVectorAppearance::GNVectorAppearance() = default;

GNVectorAppearance::~GNVectorAppearance() = default;

void GNVectorAppearance::initObject()
{
    GNAppearance::initObject();
    _title = GNString::createWithCString("Vector Default");
    _blackColor = grey(0);
    _whiteColor = grey(1);
    _lightGrayColor = grey(0.9f);
    _darkGrayColor = grey(0.8f);
    _shadowColor = grey(0.9f);
    _controlGraveColor = grey(1);
    _controlBorderColor = grey(0.6f);
    _disabledControlBorderColor = grey(0.8f);
    _controlWidgetColor = grey(0.2f);
    _disabledControlWidgetColor = grey(0.8f);
    _textFieldBackgroundColor = grey(1);
    _selectedTextBackgroundColor = grey(0.666f);
    _selectedTextColor = grey(0);
    _scrollerBackgroundColor = grey(0.6f);
    _menuSelectedTextBackgroundColor = grey(0.6f);
    _separatorBorderFillColor = grey(1, 0.2f);
    _graveBorderColor = grey(0.7f);
    _graveTopBorderColor = grey(0.65f);
    _windowFillBorderColor = rgb(0.9f, 0.9f, 0.925f);
    _windowFillCenterColor = grey(1);
    _buttonBackgroundColor = linearGreys({ 0.95f, 1, 0.9f, 0.95f });
    _pressedButtonBackgroundColor = linearGreys({ 1, 1, 0.95f, 1 });
    _selectedButtonBackgroundColor = linearGreys({ 0.8f, 0.9f, 0.7f, 0.8f });
    _scrollerKnobBackgroundColor = linearGreys({ 0.9f, 1, 0.9f, 0.95f });
    _menuBackgroundColor = linearGreys({ 0.92f, 1 });
    // The first stop lies beyond white, which grey stores unclamped. Clamped to 1, the blend
    // towards the next stop would start darker and the bright part of the ball would shrink.
    _ballFillColor = radialGreys({ 1.2f, 0.9f, 0.85f, 1 });
    _disabledBallFillColor = radialGreys({ 1.2f, 0.9f, 0.9f, 1 });
    // Built from the widget colours, so those have to be assigned further up. A later change of
    // _controlWidgetColor by key does not rebuild these gradients.
    _ballWidgetFillColor = radialAround(_controlWidgetColor);
    _disabledBallWidgetFillColor = radialAround(_disabledControlWidgetColor);
    _radioButtonBackgroundColor = radialGreys({ 0.8f, 1, 1, 0.9f });
}

void GNVectorAppearance::releaseObjects()
{
    // Going through addresses lets one loop clear all fields of a type. A colour or gradient added
    // to the class has to be entered in the matching list to be released here with the others.
    for (GNRef<GNColor>* color : { &_blackColor, &_whiteColor, &_lightGrayColor, &_darkGrayColor, &_shadowColor,
             &_controlGraveColor, &_controlBorderColor, &_disabledControlBorderColor, &_controlWidgetColor,
             &_disabledControlWidgetColor, &_textFieldBackgroundColor, &_selectedTextBackgroundColor,
             &_selectedTextColor, &_scrollerBackgroundColor, &_menuSelectedTextBackgroundColor,
             &_separatorBorderFillColor, &_graveBorderColor, &_graveTopBorderColor, &_windowFillBorderColor,
             &_windowFillCenterColor })
        color->reset();
    for (GNRef<GNColorGradient>* gradient : { &_buttonBackgroundColor, &_pressedButtonBackgroundColor,
             &_selectedButtonBackgroundColor, &_scrollerKnobBackgroundColor, &_menuBackgroundColor, &_ballFillColor,
             &_disabledBallFillColor, &_ballWidgetFillColor, &_disabledBallWidgetFillColor,
             &_radioButtonBackgroundColor })
        gradient->reset();
    _title.reset();
    _shadingImage.reset();
    _tileImage.reset();
    GNAppearance::releaseObjects();
}

void GNVectorAppearance::allowClassnamesForAppearances(GNCoder* coder)
{
    coder->allowClassname("GNVectorAppearance");
    // Subclasses are included because the archive also holds gradients, which are colours here;
    // allowing GNColor alone would shut them out.
    coder->allowClassnameAndSubclasses("GNColor");
}

// --- Key-value coding and bundles ----------------------------------------------------------

void GNVectorAppearance::attributeDidChange(GNString* key)
{
    // The key can arrive with or without the leading underscore, so both spellings are tested.
    // Only the flag is cleared; the image is redrawn at the next getShadingImage.
    if (beginsWith(key, "window") || beginsWith(key, "_window"))
        _shadingIsCurrent = false;
    // Posted when idle and coalesced by name, so a run of changes, such as a whole set of colours,
    // need not cause a redraw for each key.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNAppearanceChangedNotification"), this,
        nullptr, GNPostWhenIdle, GNCoalesceOnName);
}

void GNVectorAppearance::_setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse)
{
    // The base class stores the value first, so the field is already new when the change is made
    // known. The scalar setter below keeps the same order.
    GNAppearance::_setValueForKeyDirectly(value, key, updateInverse);
    attributeDidChange(key);
}

void GNVectorAppearance::_setScalarValueForKeyDirectly(const void* value, const char* type, GNString* key)
{
    GNAppearance::_setScalarValueForKeyDirectly(value, type, key);
    attributeDidChange(key);
}

GNObject* GNVectorAppearance::createObjectForDictionary(GNKeyValueUnarchiver*, GNDictionary* dictionary)
{
    // Answering with this object makes the unarchiver fill the existing look instead of creating a
    // second one. Null for other classes, such as the colours, leaves their creation to the
    // unarchiver.
    auto* className = dynamic_cast<GNString*>(dictionary->getObjectForKey(str("@isa")));
    return className && className->isEqualToCString("GNVectorAppearance") ? this : nullptr;
}

void GNVectorAppearance::saveToBundle(GNFilePath* bundlePath)
{
    GN_ASSERT_TEXT(bundlePath, "bundlePath");
    // Clears the way for the bundle folder. A plain file at the path is deleted. A folder that
    // still has contents stays, is used as it is, and keeps its other files while Info.plist is
    // written into it.
    if (bundlePath->isFile())
        bundlePath->deleteFile();
    else if (bundlePath->isDirectory())
        bundlePath->deleteDirectory();  // only an empty folder goes
    if (!bundlePath->isDirectory() && !bundlePath->createDirectory())
        GNException::raiseWithFormat("GNAppearanceException", "Cannot create %s",
            bundlePath->getPosixPath()->getCString());
    GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
    GNData* archive = archiver->getDataForRootObject(this);
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(str("GNVectorAppearance"), str("classname"));
    // The title serves as identifier and as title, in line with getIdentifier, so renaming a look
    // also changes what it is identified by.
    info->setObjectForKey(getTitle(), str("identifier"));
    info->setObjectForKey(getTitle(), str("title"));
    if (archive)
        info->setObjectForKey(archive, str("data"));
    GNData* written = info->createXMLPropertyListData();
    GNFilePath* infoPath = bundlePath->getPathToFileWithName(str("Info.plist"));
    // Each step can fail on its own: making the list data, forming the path, or writing. All of
    // them raise, and the message falls back to the bare file name when there is no path to print.
    if (!written || !infoPath || !written->writeToFilePath(infoPath))
        GNException::raiseWithFormat("GNAppearanceException", "Cannot write %s",
            infoPath ? infoPath->getPosixPath()->getCString() : "Info.plist");
}

void GNVectorAppearance::loadFromBundle(GNFilePath* infoPath)
{
    // Expects the path of the property list itself, whereas saveToBundle takes the folder. A
    // missing path, an unreadable file or one without "data" leaves the look unchanged and raises
    // nothing; data that is there but does not decode raises in readArchiveData.
    GNDictionary* info = infoPath ? GNDictionary::createWithContentsOfFile(infoPath) : nullptr;
    auto* data = info ? dynamic_cast<GNData*>(info->getObjectForKey(str("data"))) : nullptr;
    if (data)
        readArchiveData(data);
}

void GNVectorAppearance::readArchiveData(GNData* data)
{
    GNOwned<GNKeyValueUnarchiver> unarchiver = GNKeyValueUnarchiver::allocAndInit();
    allowClassnamesForAppearances(unarchiver.get());
    // An archive of something else is refused whole, whatever loops it holds.
    unarchiver->setRootClassname("GNVectorAppearance");
    // As delegate, this look answers createObjectForDictionary for the root element, so the
    // decoded values land in this object. The allowed classes and the root class name must be set
    // before decoding starts.
    unarchiver->setDelegate(this);
    GNObject* root = unarchiver->getRootObjectForData(data);
    unarchiver->setDelegate(nullptr);
    // Compared by identity: success means that the root is this very object. Null or any other
    // object shows that the archive did not fill this look.
    if (root != this)
        GNException::raiseWithFormat("GNAppearanceException", "The look's data cannot be read.");
    // The title is also the identifier, and saveToBundle stores it under both keys, so a look read
    // without one gets the default name.
    if (!_title)
        _title = GNString::createWithCString("Vector Default");
    // Sizes from a file draw in bounded time and within the control.
    struct Bound {
        float* value;
        float fallback;
    };
    const Bound bounds[] = { { &_scrollerMargin, 5 }, { &_scrollerKnobMargin, 2 }, { &_innerShadowDepth, 8 },
        { &_sliderLineThickness, 1 }, { &_separatorBorderRadius, 8 }, { &_roundedButtonBorderRadius, 3 },
        { &_squareButtonBorderRadius, 1 }, { &_panelButtonBorderRadius, 20 }, { &_textFieldBorderRadius, 2 } };
    for (const Bound& bound : bounds) {
        // Replaces what is not finite or is larger than 1000 in either direction. A scroller
        // margin of 1500 becomes 5, while 12 stays, and so does -3, since only the magnitude is
        // tested.
        if (!std::isfinite(*bound.value) || std::fabs(*bound.value) > 1000)
            *bound.value = bound.fallback;
    }
    // The shadow depth has a tighter range because it sets the number of strokes. A value of 500
    // passes the test above and becomes 64 here; -3 becomes 0.
    _innerShadowDepth = std::clamp(_innerShadowDepth, 0.0f, 64.0f);
    // The window colours may have been replaced by the archive, so the cached image must be drawn
    // again.
    _shadingIsCurrent = false;
}

void GNVectorAppearance::runAppearanceEditor()
{
    GNOwned<GNVectorAppearanceEditor> editor = GNVectorAppearanceEditor::allocAndInit();
    if (!editor->getView())
        editor->loadView(str("GNVectorAppearanceEditor"));
    GNOwned<GNWindowController> windowController = GNWindowController::allocAndInit();
    // The editor is not finished: it never receives the look.
    GNRaiseNotImplemented(__LINE__, "GNUserInterface/GNVectorAppearance");
}

// --- Titles, fonts and colours -------------------------------------------------------------

GNString* GNVectorAppearance::getTitle()
{
    return _title;
}

GNString* GNVectorAppearance::getIdentifier()
{
    return _title;
}

GNFont* GNVectorAppearance::getSystemFont()
{
    return GNFont::getFontWithName(str("Tahoma"), 0, 11);
}

GNFont* GNVectorAppearance::getSmallSystemFont()
{
    // Asks the current appearance, not this object, so the small font follows the system font of
    // whichever look is active. getTitleFont does the same. Null when there is no system font.
    GNFont* system = getCurrentAppearance()->getSystemFont();
    return system ? system->getFontWithHeight(10) : nullptr;
}

GNFont* GNVectorAppearance::getUserFont()
{
    return GNFont::getFontWithName(str("Helvetica"), 0, 11);
}

GNFont* GNVectorAppearance::getFixedWidthFont()
{
    return GNAppearance::getFixedWidthFont();
}

GNFont* GNVectorAppearance::getTitleFont()
{
    GNFont* system = getCurrentAppearance()->getSystemFont();
    GNFont* tall = system ? system->getFontWithHeight(18) : nullptr;
    return tall ? tall->getFontWithAddedStyle(GNFontStyleBold) : nullptr;
}

GNColor* GNVectorAppearance::getBlackColor()
{
    return _blackColor;
}

GNColor* GNVectorAppearance::getWhiteColor()
{
    return _whiteColor;
}

GNColor* GNVectorAppearance::getDarkGrayColor()
{
    return _darkGrayColor;
}

GNColor* GNVectorAppearance::getLightGrayColor()
{
    return _lightGrayColor;
}

GNColor* GNVectorAppearance::getSeparatorColor()
{
    return getWhiteColor();
}

GNColor* GNVectorAppearance::getSelectedTextBackgroundColor(int32_t, bool)
{
    return _selectedTextBackgroundColor;
}

GNColor* GNVectorAppearance::getSelectedTextColor(int32_t, bool)
{
    return _selectedTextColor;
}

GNColor* GNVectorAppearance::getMenuSelectionColor()
{
    return _menuSelectedTextBackgroundColor;
}

GNColor* GNVectorAppearance::getTableBackgroundColor()
{
    return nullptr;
}

GNColor* GNVectorAppearance::getControlBackgroundColor(int32_t type, bool enabled, bool highlighted)
{
    // The progress bar gets the menu gradient behind it and, from getControlFillColor, the button
    // gradient for its filled part. Gradients can be returned here because they are colours too.
    if (type == GNControlTypeProgressBar)
        return _menuBackgroundColor;
    return GNAppearance::getControlBackgroundColor(type, enabled, highlighted);
}

GNColor* GNVectorAppearance::getControlFillColor(int32_t type, bool enabled, bool highlighted)
{
    if (type == GNControlTypeProgressBar || type == GNControlTypeVolumeSlider)
        return _buttonBackgroundColor;
    return GNAppearance::getControlFillColor(type, enabled, highlighted);
}

GNColor* GNVectorAppearance::borderColor(bool enabled)
{
    return enabled ? _controlBorderColor : _disabledControlBorderColor;
}

GNColor* GNVectorAppearance::widgetColor(bool enabled)
{
    return enabled ? _controlWidgetColor : _disabledControlWidgetColor;
}

bool GNVectorAppearance::isPartOpaque(int32_t type, GNRect)
{
    // Only the progress bar claims to cover its whole rectangle. Shapes with round corners leave
    // parts of theirs unpainted, so what lies behind has to be drawn for them.
    return type == GNControlTypeProgressBar;
}

float GNVectorAppearance::getScrollViewBorderWidth()
{
    return 1;
}

GNSize GNVectorAppearance::getControlImageOffset()
{
    return GNSize { 0, 0 };
}

bool GNVectorAppearance::getReservedStyleFlag()
{
    return true;
}

bool GNVectorAppearance::cachesWindowBackground()
{
    return true;
}

void GNVectorAppearance::activate()
{
    // Only marks the shading as stale. The image object is kept and redrawn when a window
    // background is next needed.
    _shadingIsCurrent = false;
}

// --- Geometry ------------------------------------------------------------------------------

GNRect GNVectorAppearance::getContentRect(int32_t type, GNRect rect)
{
    // A scroller without a stated direction is judged by its shape: wider than high is horizontal,
    // and a square one counts as vertical. drawControlBezel and drawControlKnob use the same test,
    // and the three have to agree, or track and knob would run in different directions.
    if (type == GNControlTypeScroller)
        type = rect.size.width > rect.size.height ? GNControlTypeHorizontalScroller : GNControlTypeVerticalScroller;
    switch (type) {
    case GNControlTypePopUpButton:
    case GNControlTypePullDownButton: {
        float m = getMenuItemMargin();
        // The menu margin plus 2 comes off at the left and right, and 2 at the top and bottom.
        // With a margin of 8, a button 100 by 20 leaves 80 by 16, starting 10 to the right and 2
        // down.
        return rectOf(rect.origin.x + m + 2, rect.origin.y + 2, rect.size.width - 2 * m - 4, rect.size.height - 4);
    }
    case GNControlTypeHorizontalScroller:
        // The two arrow buttons are squares as long as the bar is thick, and both lie at its end,
        // so the start does not move for them. The scroller margin is taken from the start only. A
        // bar of 200 by 15 with margin 5 gives 200 - 30 - 5 = 165, beginning at x + 5.
        if (hasScrollerArrowButtons())
            rect.size.width -= 2 * rect.size.height;
        rect.origin.x += _scrollerMargin;
        rect.size.width -= _scrollerMargin;
        return rect;
    case GNControlTypeVerticalScroller:
        if (hasScrollerArrowButtons())
            rect.size.height -= 2 * rect.size.width;
        rect.origin.y += _scrollerMargin;
        rect.size.height -= _scrollerMargin;
        return rect;
    default: return GNAppearance::getContentRect(type, rect);
    }
}

GNRect GNVectorAppearance::getFocusRingRect(int32_t type, GNRect rect)
{
    if (type == GNControlTypePushButton || type == GNControlTypeTextField || type == 46) {
        // Buttons and text fields stroke a second outline one unit lower, which falls just below
        // their rectangle. The extra row takes it into the ring.
        rect.size.height += 1;
    } else if (type == GNControlTypeSlider) {
        // The ring round a slider is at least 20 high before the extra row is added: a height of
        // 12 gives 21, a height of 30 gives 31.
        rect.size.height = std::max(rect.size.height, 20.0f) + 1;
        rect.size.width += 1;
    }
    return rect;
}

GNRect GNVectorAppearance::getTitleRect(int32_t, GNRect rect, GNString* title)
{
    if (title) {
        // Moves the top up by 5 and adds the same to the height, so the bottom edge stays: y 40
        // and height 20 become y 35 and height 25, both ending at 60.
        rect.origin.y -= 5;
        rect.size.height += 5;
    }
    return rect;
}

GNOwned<GNDrawPath> GNVectorAppearance::createRoundedRectPath(GNGraphicsContext*, GNString* kind, float radius,
    GNRect rect)
{
    float x = rect.origin.x;
    float y = rect.origin.y;
    float r = right(rect);
    float b = bottom(rect);
    // The radius is held between 0 and half the shorter side, so that neighbouring arcs cannot
    // overlap. A radius of 20 on a rectangle of 60 by 16 becomes 8, which makes the short sides
    // full half circles.
    float radiusUsed = std::max(0.0f, std::min({ radius, rect.size.width / 2, rect.size.height / 2 }));
    GNOwned<GNDrawPath> path = GNDrawPath::allocAndInit();
    // Corners clockwise from the top left: each an arc from its start angle.
    struct Corner {
        float cx, cy, from;
    };
    const Corner corners[4] = { { x + radiusUsed, y + radiusUsed, kPi },
        { r - radiusUsed, y + radiusUsed, 1.5f * kPi }, { r - radiusUsed, b - radiusUsed, 0 },
        { x + radiusUsed, b - radiusUsed, 0.5f * kPi } };
    // A vertical scroller's outline starts at its bottom left corner.
    int32_t first = kind && kind->isEqualToCString("VerticalScroller") ? 3 : 0;
    // With a radius only the arcs are added; the straight sides are the joins from one arc's end
    // to the next one's start, and closing the figure adds the last. Without a radius the corners
    // are plain points, where the first must be a move and the rest lines. A start at 3 visits the
    // corners in the order 3, 0, 1, 2, which is still clockwise.
    for (int32_t i = 0; i < 4; ++i) {
        const Corner& corner = corners[(first + i) % 4];
        if (radiusUsed > 0)
            path->appendArc(corner.cx, corner.cy, radiusUsed, corner.from, corner.from + 0.5f * kPi, false);
        else if (i == 0)
            path->moveTo(corner.cx, corner.cy);
        else
            path->lineTo(corner.cx, corner.cy);
    }
    closeFigure(path.get());
    return path;
}

// --- Drawing helpers -----------------------------------------------------------------------

void GNVectorAppearance::strokePath(GNGraphicsContext* context, GNDrawPath* path, GNColor* color, float lineWidth,
    float dy)
{
    // A colour missing from the look means that this outline is left out. fillClipped and
    // innerShadow treat a missing colour the same way.
    if (!color)
        return;
    context->saveGraphicsState();
    // The shift lets one path serve twice: callers stroke it at 1 in _controlGraveColor for the
    // line below a shape and at 0 for its border. The saved state undoes shift, width and colour
    // afterwards.
    if (dy != 0)
        context->translateBy(0, dy);
    context->setLineWidth(lineWidth);
    context->setColor(color);
    context->strokeDrawPath(path);
    context->restoreGraphicsState();
}

void GNVectorAppearance::fillClipped(GNGraphicsContext* context, GNDrawPath* path, GNColor* color, GNRect rect)
{
    if (!color)
        return;
    context->saveGraphicsState();
    // The path limits where paint lands, while the rectangle is what gets filled. Keeping the two
    // apart lets callers pass a rectangle larger than the shape, so that only part of a gradient
    // shows, as ball does.
    context->clipToPath(path);
    context->setColor(color);
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    context->restoreGraphicsState();
}

void GNVectorAppearance::innerShadow(GNGraphicsContext* context, GNDrawPath* path, bool horizontal)
{
    if (!_shadowColor)
        return;
    context->saveGraphicsState();
    context->clipToPath(path);
    context->setLineWidth(1);
    // The same colour with alpha 0, so the shadow fades in opacity only and does not drift towards
    // another shade.
    GNColor* clear = GNColor::getColorWithRGBA(_shadowColor->getRed(), _shadowColor->getGreen(),
        _shadowColor->getBlue(), 0);
    // At most 64 lines, whatever was set by key.
    auto depth = std::isfinite(_innerShadowDepth) ? static_cast<int32_t>(std::clamp(_innerShadowDepth, 0.0f, 64.0f)) : 0;
    // Each turn moves the same outline one unit further, and the moves add up, so stroke i lies i
    // units in; the clip hides what leaves the shape. A depth of 8 gives seven strokes, at 1/8 to
    // 7/8 of the way to clear. Depths below 2 draw nothing, so the division never meets zero.
    for (int32_t i = 1; i < depth; ++i) {
        context->translateBy(horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f);
        context->setColor(GNColor::getTemporaryColorByInterpolating(_shadowColor, clear,
            static_cast<float>(i) / _innerShadowDepth));
        context->strokeDrawPath(path);
    }
    context->restoreGraphicsState();
}

void GNVectorAppearance::ball(GNGraphicsContext* context, float cx, float cy, float radius, bool enabled,
    GNColor* gradient)
{
    GNOwned<GNDrawPath> circle = GNDrawPath::allocAndInit();
    circle->appendArc(cx, cy, radius, 0, 2 * kPi, false);
    closeFigure(circle.get());
    // The filled rectangle is three times as high as the circle and sits mostly above it. For
    // radius 10 it runs from 42 above the centre to 18 below, so its own middle is 12 above the
    // ball's centre. The ball thus shows a lower part of the gradient, and the light seems to come
    // from above.
    fillClipped(context, circle.get(), gradient, rectOf(cx - radius, cy - 4.2f * radius, 2 * radius, 6 * radius));
    strokePath(context, circle.get(), borderColor(enabled), 1, 0);
}

// --- Borders -------------------------------------------------------------------------------

void GNVectorAppearance::drawBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect)
{
    context->setLineWidth(1);
    switch (borderType) {
    case 2: {
        float x = rect.origin.x, y = rect.origin.y, r = right(rect), b = bottom(rect);
        context->setColor(_graveBorderColor);
        context->drawLine(x, y, r, y);
        context->drawLine(x, y, x, b);
        context->drawLine(r, y, r, b);
        context->drawLine(x, b, r, b);
        // One line just below the rectangle: with y 0 and height 20 the bottom edge is at 19 and
        // this line at 20. The caller has to leave that row free.
        context->setColor(_controlGraveColor);
        context->drawLine(x, b + 1, r, b + 1);
        break;
    }
    case 3: {
        GNOwned<GNDrawPath> path = createRoundedRectPath(context, nullptr, _separatorBorderRadius, rect);
        fillClipped(context, path.get(), _separatorBorderFillColor, rect);
        innerShadow(context, path.get(), false);
        context->saveGraphicsState();
        // Restricts the lower outline to the bottom edge and its round corners. With radius 8 the
        // band is 10: for a bottom edge at 99 the clip starts at 90 and is 11 high, which takes in
        // row 100, where the shifted outline runs. The border itself is stroked last, outside this
        // clip.
        float band = _separatorBorderRadius + 2;
        context->addClipRect(rectOf(rect.origin.x, bottom(rect) - band + 1, rect.size.width, band + 1));
        strokePath(context, path.get(), _controlGraveColor, 1, 1);
        context->restoreGraphicsState();
        strokePath(context, path.get(), _controlBorderColor, 1, 0);
        break;
    }
    case 4:
    case 5: {
        // Outline only, with no fill. Styles 4 and 5 select the same two radii in
        // drawControlBezel, so a plain border and a button of the same style fit each other.
        float radius = borderType == 4 ? _squareButtonBorderRadius : _roundedButtonBorderRadius;
        GNOwned<GNDrawPath> path = createRoundedRectPath(context, nullptr, radius, rect);
        strokePath(context, path.get(), _controlBorderColor, 1, 0);
        break;
    }
    default: GNAppearance::drawBorder(context, borderType, rect);
    }
}

void GNVectorAppearance::drawTitledBorder(GNGraphicsContext* context, int32_t borderType, GNRect rect,
    GNString* title)
{
    drawBorder(context, borderType, rect);
    if (!title || title->getLength() == 0)
        return;
    GNFont* system = getSystemFont();
    GNFont* bold = system ? system->getFontWithAddedStyle(GNFontStyleBold) : nullptr;
    float width = bold ? bold->getSizeOfString(title).width : 0;
    float cx = rect.origin.x + rect.size.width / 2;
    context->setLineWidth(1);
    context->setColor(getBackgroundColor());
    // Opens a gap for the title by painting over the top edge in the background colour. A title 60
    // wide on a border 200 wide clears 70 to 130. Hence the border must be drawn first and the
    // text last.
    context->drawLine(cx - width / 2, rect.origin.y, cx + width / 2, rect.origin.y);
    context->setColor(getBlackColor());
    if (bold)
        context->setFont(bold);
    // The text box is 12 high and starts 6 above the edge, so the title straddles the border line.
    context->drawStringInRect(title, rectOf(rect.origin.x, rect.origin.y - 6, rect.size.width, 12),
        GNTextAlignmentCenter | GNTextAlignmentTop);
}

void GNVectorAppearance::drawScrollerArrow(GNDrawPath* path, int32_t type, GNRect rect)
{
    // Only types 13 and 14 get the capsule, and only when there is a path to add to. This method
    // just builds the outline; painting it is left to the caller.
    if (!path || (type != 13 && type != 14)) {
        GNAppearance::drawScrollerArrow(path, type, rect);
        return;
    }
    // A capsule: half circles at both ends joined by straight lines.
    float h = rect.size.height;
    float radius = h / 2;
    float cy = rect.origin.y + radius;
    float left = rect.origin.x + radius;
    float rightCentre = rect.origin.x + rect.size.width - radius;
    // Runs from the bottom of the left end over its outer side to the top, along the upper edge,
    // round the right end and back below. A part of 100 by 20 has radius 10 and centres 10 and 90
    // from the left. The width should not be less than the height, or the centres would change
    // sides.
    path->appendArc(left, cy, radius, 0.5f * kPi, 1.5f * kPi, false);
    path->lineTo(rightCentre, rect.origin.y);
    path->appendArc(rightCentre, cy, radius, 1.5f * kPi, 2.5f * kPi, false);
    path->lineTo(left, rect.origin.y + h);
    closeFigure(path);
}

// --- Bezels ----------------------------------------------------------------------------------

void GNVectorAppearance::drawRoundedButton(GNGraphicsContext* context, int32_t type, GNRect rect, float radius,
    int32_t state, bool enabled, bool highlighted)
{
    float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    float r = right(rect), b = bottom(rect);
    GNOwned<GNDrawPath> path = createRoundedRectPath(context, nullptr, radius, rect);
    // Stroked first and one unit lower, so that the fill and the border cover all of it but the
    // line below the button.
    strokePath(context, path.get(), _controlGraveColor, 1, 1);
    // Being pressed wins over being selected: a highlighted button in state 1 still shows the
    // pressed gradient.
    GNColor* fill = highlighted ? _pressedButtonBackgroundColor.get()
        : state == 1            ? _selectedButtonBackgroundColor.get()
                                : _buttonBackgroundColor.get();
    // Turns the gradient by a quarter for upright shapes, so that it runs across the narrow side.
    // Besides the vertical scroller parts this holds for a button more than twice as high as wide:
    // 20 by 50 is turned, 20 by 40 is not.
    bool turned = type == GNControlTypeScrollerUpButton || type == GNControlTypeScrollerDownButton
        || type == GNControlTypeVerticalScroller || h > 2 * w;
    {
        TurnedGradient turn(fill, turned ? -0.5f * kPi : 0);
        // Type 46 gets a rectangle of twice the height, so only the upper half of the gradient
        // falls inside the button. The block around this ends the turn before anything else is
        // drawn.
        fillClipped(context, path.get(), fill, type == 46 ? rectOf(x, y, w, 2 * h) : rect);
    }
    // Lays a plain band over the gradient and leaves 10 units free at the top and bottom: a height
    // of 60 gives a band of 40. It comes before the border, so the outline stays whole.
    if (type == 1000)
        fillClipped(context, path.get(), getLightGrayColor(), rectOf(x, y + 10, w, h - 20));
    strokePath(context, path.get(), borderColor(enabled), 1, 0);

    GNColor* glyph = widgetColor(enabled);
    // The direction numbers follow from the scroller buttons below: 0 up, 1 down, 2 left, 3 right.
    auto arrow = [&](int32_t direction, float cx, float cy, GNColor* color) {
        context->setColor(color);
        fillArrowInContext(context, direction, GNPoint { cx, cy }, 3);
    };
    switch (type) {
    case GNControlTypePopUpButton: {
        float cx = r - h / 2;
        float cy = y + h / 2;
        // Pale copies go first and one unit lower than the real arrows, at cy and cy + 2 against
        // cy - 1 and cy + 1, so each glyph keeps a pale edge underneath.
        arrow(0, cx, cy, _controlGraveColor);
        arrow(1, cx, cy + 2, _controlGraveColor);
        arrow(0, cx, cy - 1, glyph);
        arrow(1, cx, cy + 1, glyph);
        break;
    }
    case GNControlTypePullDownButton: arrow(1, r - 7, b - 7, glyph); break;
    // Arrows are placed from the right and bottom edges. drawScroller lengthens the first button
    // towards the track, and measured from the left or top its arrow would slip under the track.
    // The up button is the one stretched in height, so it uses half its width for both distances.
    case GNControlTypeScrollerLeftButton: arrow(2, r - h / 2, b - h / 2, glyph); break;
    case GNControlTypeScrollerRightButton: arrow(3, r - h / 2, b - h / 2, glyph); break;
    case GNControlTypeScrollerDownButton: arrow(1, r - h / 2, b - h / 2, glyph); break;
    case GNControlTypeScrollerUpButton: arrow(0, r - w / 2, b - w / 2, glyph); break;
    default: break;
    }
}

void GNVectorAppearance::drawTextFieldBezel(GNGraphicsContext* context, GNRect rect, bool enabled)
{
    float radius = _textFieldBorderRadius;
    GNOwned<GNDrawPath> path = createRoundedRectPath(context, nullptr, radius, rect);
    // The order builds the field from below: the pale line, the background, the shadow on top of
    // it, and then the border, which covers the rough outer edge of the shadow.
    strokePath(context, path.get(), _controlGraveColor, 1, 1);
    fillClipped(context, path.get(), _textFieldBackgroundColor, rect);
    innerShadow(context, path.get(), false);
    strokePath(context, path.get(), borderColor(enabled), 1, 0);
    // The line along the top edge between the rounded corners.
    GNRect strip = rectOf(rect.origin.x + radius, rect.origin.y, rect.size.width - 2 * radius, 1);
    // A stroke lies half outside the rectangle it follows. The clip cuts it to the one-unit strip,
    // so the darker line does not run into the border's corners. With radius 2, a field 100 wide
    // gets a strip of 96.
    context->saveGraphicsState();
    context->addClipRect(strip);
    context->setLineWidth(1);
    context->setColor(_graveTopBorderColor);
    context->strokeRect(strip.origin.x, strip.origin.y, strip.size.width, strip.size.height);
    context->restoreGraphicsState();
}

void GNVectorAppearance::drawScroller(GNGraphicsContext* context, int32_t type, GNRect rect, bool enabled,
    int32_t highlighted)
{
    // Expects a type whose direction is already settled; anything but the horizontal one is drawn
    // as vertical.
    bool horizontal = type == GNControlTypeHorizontalScroller;
    int32_t firstType = horizontal ? GNControlTypeScrollerLeftButton : GNControlTypeScrollerUpButton;
    int32_t secondType = horizontal ? GNControlTypeScrollerRightButton : GNControlTypeScrollerDownButton;
    GNRect first = getPartRect(firstType, rect, 0, 0);
    GNRect second = getPartRect(secondType, rect, 0, 0);
    float extension = 3 * _scrollerMargin;
    GNRect track = rect;
    if (hasScrollerArrowButtons()) {
        // The buttons sit together at the end; the first reaches under the
        // track's rounded end, which ends where the button did.
        if (horizontal) {
            // The track stops where the first button originally began, so its width has to be
            // taken before the button is stretched. With that button at 170, width 15 and margin
            // 5, the track is 170 long and the button then spans 155 to 185.
            track.size.width = first.origin.x - rect.origin.x;
            first.origin.x -= extension;
            first.size.width += extension;
        } else {
            track.size.height = first.origin.y - rect.origin.y;
            first.origin.y -= extension;
            first.size.height += extension;
        }
        // Drawn before the track, which paints over the stretched part and leaves the button
        // filling the hollows at its round end. A highlight value of 3 presses the first button
        // and 2 the second.
        drawControlBezel(context, firstType, first, 4, 0, enabled, highlighted == 3, false);
        drawControlBezel(context, secondType, second, 4, 0, enabled, highlighted == 2, false);
    }
    // Half the thickness, so both ends of the track are half circles.
    float radius = (horizontal ? track.size.height : track.size.width) / 2;
    GNOwned<GNDrawPath> path
        = createRoundedRectPath(context, horizontal ? nullptr : str("VerticalScroller"), radius, track);
    fillClipped(context, path.get(), _scrollerBackgroundColor, track);
    innerShadow(context, path.get(), !horizontal);
    strokePath(context, path.get(), borderColor(enabled), 1, 0);
}

void GNVectorAppearance::drawControlBezel(GNGraphicsContext* context, int32_t type, GNRect rect, int32_t borderStyle,
    int32_t state, bool enabled, int32_t highlighted, bool focused)
{
    float x = rect.origin.x, y = rect.origin.y, h = rect.size.height;
    switch (type) {
    case GNControlTypeSwitchButton: {
        // The box is 12 by 12, centred in a square as wide as the control is high; the rest of the
        // width stays free for the title.
        GNRect box = GNCenterSizeInRect(rectOf(x, y, h, h), GNSize { 12, 12 });
        // Drawn as a plain push button in state 0, so the box looks the same whether set or not;
        // only the check mark tells. Passing the switch's own state would also select the darker
        // gradient.
        drawRoundedButton(context, GNControlTypePushButton, box, _squareButtonBorderRadius, 0, enabled, false);
        if (state == 1) {
            context->saveGraphicsState();
            context->setLineWidth(2);
            context->setColor(widgetColor(enabled));
            context->beginPath();
            context->moveTo(box.origin.x + 3, box.origin.y + 4);
            context->lineTo(box.origin.x + 6, box.origin.y + 7);
            // The long stroke ends 13 from the box's left edge, one unit beyond its width, so the
            // mark reaches slightly out of the corner.
            context->lineTo(box.origin.x + 13, box.origin.y);
            context->strokePath();
            context->restoreGraphicsState();
        }
        return;
    }
    case GNControlTypeRadioButton: {
        // Whole coordinates keep the circles on the pixel grid. The pale disc lies 2 lower and is
        // covered by the ball except for a crescent below it.
        float cx = std::floor(x + h / 2);
        float cy = std::floor(y + h / 2);
        context->setColor(_controlGraveColor);
        context->fillCircle(cx, cy + 2, 6);
        ball(context, cx, cy, 6, enabled, _radioButtonBackgroundColor);
        if (state == 1)
            ball(context, cx, cy, 4, enabled, enabled ? _ballWidgetFillColor : _disabledBallWidgetFillColor);
        return;
    }
    case GNControlTypeScroller:
        // Calls itself once with the direction settled. The new type has a case of its own, so
        // this does not go deeper.
        drawControlBezel(context,
            rect.size.width > h ? GNControlTypeHorizontalScroller : GNControlTypeVerticalScroller, rect, 5, state,
            enabled, highlighted, focused);
        return;
    case GNControlTypeHorizontalScroller:
    case GNControlTypeVerticalScroller: drawScroller(context, type, rect, enabled, highlighted); return;
    // Nothing to do, because drawSliderKnob draws the bar together with the knob: the bar's
    // outline bulges where the knob stands, and the value is not known here.
    case GNControlTypeSlider: return;
    case GNControlTypeCircularSlider: {
        float r = std::floor(h / 2);
        float cx = std::floor(x + h / 2);
        float cy = std::floor(y + h / 2);
        context->setColor(_controlGraveColor);
        context->fillCircle(cx, cy + 2, r);
        ball(context, cx, cy, r, enabled, enabled ? _ballFillColor : _disabledBallFillColor);
        return;
    }
    case GNControlTypeTab:
        context->saveGraphicsState();
        context->addClipRect(rect);
        // The button is made 2 units higher than the clip. For a height of 20 its bottom outline
        // falls at 21, beyond the clip's end at 20, so the tab stays open below and can join what
        // it belongs to.
        drawRoundedButton(context, GNControlTypePushButton, rectOf(x, y, rect.size.width, h + 2),
            _roundedButtonBorderRadius, state, enabled, highlighted != 0);
        context->restoreGraphicsState();
        return;
    default: break;
    }
    // Reached only by types without a shape of their own above. The styles differ just in the
    // radius, with 6 for sharp corners, except for 8, the text field; other numbers go to the base
    // class.
    switch (borderStyle) {
    case 4: drawRoundedButton(context, type, rect, _squareButtonBorderRadius, state, enabled, highlighted); break;
    case 5: drawRoundedButton(context, type, rect, _roundedButtonBorderRadius, state, enabled, highlighted); break;
    case 6: drawRoundedButton(context, type, rect, 0, state, enabled, highlighted); break;
    case 7: drawRoundedButton(context, type, rect, _panelButtonBorderRadius, state, enabled, highlighted); break;
    case 8: drawTextFieldBezel(context, rect, enabled); break;
    default:
        GNAppearance::drawControlBezel(context, type, rect, borderStyle, state, enabled, highlighted, focused);
        break;
    }
}

// --- Knobs and titles ------------------------------------------------------------------------

void GNVectorAppearance::drawSliderKnob(GNGraphicsContext* context, GNRect rect, float value, bool enabled)
{
    // The knob grows with the value, from radius 4 at 0 to 7 at 1.
    float r = 4 + 3 * value;
    float x = rect.origin.x;
    float last = right(rect);
    float middle = std::floor(rect.origin.y + rect.size.height / 2);
    // Keeps the knob one unit inside both ends although its size changes. On a width of 100, value
    // 0 puts the centre at 5 with radius 4, so it starts at 1; value 1 gives 8 + 83 = 91 with
    // radius 7, so it ends at 98, with the last column at 99. This holds for values from 0 to 1.
    float cx = x + r + 1 + value * (rect.size.width - 2 * r - 3);
    float t = _sliderLineThickness;
    float collar = 1.2f * r;
    // The bar round the middle line, with a half-circle collar above and
    // below at the knob, kept inside the bar's ends.
    float before = std::max(x - t, cx - 1.8f * r);
    float after = std::min(last + t, cx + 1.8f * r);
    // Holds the collar within the bar near the ends, where it could otherwise stick out, since its
    // radius is 1.2 times the knob's. The start is applied last and wins when the bar is too short
    // for both.
    float collarCentre = std::min(cx, last + t - collar);
    collarCentre = std::max(collarCentre, x - t + collar);
    GNOwned<GNDrawPath> track = GNDrawPath::allocAndInit();
    // One closed outline: along the top edge from the left, over the upper half circle, round the
    // right end, and back along the bottom with the lower half circle. The arcs run from kPi to 2
    // kPi and from 0 to kPi so that they continue in the direction of travel.
    track->moveTo(x - t, middle - t);
    track->lineTo(before, middle - t);
    track->appendArc(collarCentre, middle, collar, kPi, 2 * kPi, false);
    track->lineTo(after, middle - t);
    track->lineTo(last + t, middle - t);
    track->lineTo(last + t, middle + t);
    track->lineTo(after, middle + t);
    track->appendArc(collarCentre, middle, collar, 0, kPi, false);
    track->lineTo(before, middle + t);
    track->lineTo(x - t, middle + t);
    closeFigure(track.get());
    strokePath(context, track.get(), _controlGraveColor, 2, 1);
    context->saveGraphicsState();
    context->setColor(getLightGrayColor());
    context->fillDrawPath(track.get());
    context->restoreGraphicsState();
    strokePath(context, track.get(), borderColor(enabled), 1, 0);
    ball(context, cx, rect.origin.y + rect.size.height / 2, r, enabled,
        enabled ? _ballWidgetFillColor : _disabledBallWidgetFillColor);
}

void GNVectorAppearance::drawControlKnob(GNGraphicsContext* context, int32_t type, GNRect rect, float value,
    float proportion, bool enabled, int32_t highlighted, bool spare)
{
    if (type == GNControlTypeScroller)
        type = rect.size.width > rect.size.height ? GNControlTypeHorizontalScroller : GNControlTypeVerticalScroller;
    switch (type) {
    case GNControlTypeHorizontalScroller:
    case GNControlTypeVerticalScroller: {
        bool horizontal = type == GNControlTypeHorizontalScroller;
        GNRect knob = getPartRect(type, rect, value, proportion);
        float m = _scrollerKnobMargin;
        // The margin comes off on every side: 20 by 10 with margin 2 leaves 16 by 6. When nothing
        // is left, the knob is not drawn.
        knob = rectOf(knob.origin.x + m, knob.origin.y + m, knob.size.width - 2 * m, knob.size.height - 2 * m);
        if (knob.size.width <= 0 || knob.size.height <= 0)
            return;
        float radius = std::floor((horizontal ? knob.size.height : knob.size.width) / 2);
        GNOwned<GNDrawPath> path
            = createRoundedRectPath(context, horizontal ? nullptr : str("VerticalScroller"), radius, knob);
        {
            TurnedGradient turn(_scrollerKnobBackgroundColor, horizontal ? 0 : -0.5f * kPi);
            fillClipped(context, path.get(), _scrollerKnobBackgroundColor, knob);
        }
        strokePath(context, path.get(), borderColor(enabled), 1, 0);
        return;
    }
    case GNControlTypeSlider: drawSliderKnob(context, rect, value, enabled); return;
    case GNControlTypeCircularSlider: {
        float h = rect.size.height;
        // Whole-number half of the height less 2: a height of 31 gives 15 - 2 = 13. The pie
        // therefore stays inside the ball that drawControlBezel draws for the same rectangle.
        float r = static_cast<float>(static_cast<int32_t>(h) / 2 - 2);
        float cx = rect.origin.x + h / 2;
        float cy = rect.origin.y + h / 2;
        // The pie of the value, from -225 degrees for a two-sided knob, else
        // from the top, clockwise.
        float start = proportion == 1 ? -1.25f * kPi : -0.5f * kPi;
        // A two-sided knob sweeps 1.5 kPi at most: value 0.5 points straight up and value 1 ends
        // at 45 degrees to the lower right. Otherwise the full circle is used, and 0.25 reaches
        // from the top to the right.
        float end = proportion == 1 ? start + value * 1.5f * kPi : start + value * 2 * kPi;
        if (end == start)
            return;
        auto pie = [&](float dy) {
            GNOwned<GNDrawPath> path = GNDrawPath::allocAndInit();
            path->moveTo(cx, cy + dy);
            // A negative value puts the end before the start. Ordering the two angles keeps the
            // arc going from the smaller to the larger, so the pie covers the swept part and not
            // the rest of the circle.
            path->appendArc(cx, cy + dy, r + 1.5f, std::min(start, end), std::max(start, end), false);
            closeFigure(path.get());
            return path;
        };
        GNOwned<GNDrawPath> circle = GNDrawPath::allocAndInit();
        circle->appendArc(cx, cy, r, 0, 2 * kPi, false);
        closeFigure(circle.get());
        context->saveGraphicsState();
        // The pale pie is 2 units lower and slightly larger than the circle. Clipping to the
        // circle keeps it from showing outside the knob.
        context->clipToPath(circle.get());
        GNOwned<GNDrawPath> lower = pie(2);
        context->setColor(_controlGraveColor);
        context->fillDrawPath(lower.get());
        context->restoreGraphicsState();
        GNOwned<GNDrawPath> upper = pie(0);
        // The same rectangle as in ball, so the pie's shading is placed as it would be on a ball
        // of this radius.
        fillClipped(context, upper.get(), enabled ? _ballWidgetFillColor : _disabledBallWidgetFillColor,
            rectOf(cx - r, cy - 4.2f * r, 2 * r, 6 * r));
        return;
    }
    default: GNAppearance::drawControlKnob(context, type, rect, value, proportion, enabled, highlighted, spare);
    }
}

void GNVectorAppearance::drawControlTitle(GNGraphicsContext* context, int32_t type, GNRect rect, GNString* title,
    GNFont* font, int32_t alignment, bool enabled, bool pressed, bool spare)
{
    // Decided before type 1000 is turned into a push button for the base class, which does the
    // actual drawing for every title.
    bool shadowed = (type >= GNControlTypePushButton && type <= GNControlTypePullDownButton)
        || type == GNControlTypeLabel || type == GNControlTypeDefaultPushButton || type == 1000;
    if (type == 1000)
        type = GNControlTypePushButton;
    if (!shadowed) {
        GNAppearance::drawControlTitle(context, type, rect, title, font, alignment, enabled, pressed, spare);
        return;
    }
    // Held by a reference so that the colour survives while others are set in its place, and put
    // back at the end. Leaving early without that would tint later titles.
    GNRef<GNColor> before = getTitleColor();
    setTitleColor(_controlGraveColor);
    // Three pale copies, one unit lower and half a unit to either side, form a slightly widened
    // edge below the letters. The title proper follows on top with no title colour set.
    for (GNPoint offset : { GNPoint { 0, 1 }, GNPoint { -0.5f, 1 }, GNPoint { 0.5f, 1 } }) {
        GNRect moved = rectOf(rect.origin.x + offset.x, rect.origin.y + offset.y, rect.size.width, rect.size.height);
        GNAppearance::drawControlTitle(context, type, moved, title, font, alignment, enabled, pressed, spare);
    }
    setTitleColor(nullptr);
    GNAppearance::drawControlTitle(context, type, rect, title, font, alignment, enabled, pressed, spare);
    setTitleColor(before);
}

// --- Windows and menus ---------------------------------------------------------------------

void GNVectorAppearance::drawMenuBackground(GNGraphicsContext* context, GNRect rect, int32_t)
{
    context->setColor(_menuBackgroundColor);
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    context->setLineWidth(1);
    context->setColor(_controlBorderColor);
    context->strokeRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

GNImage* GNVectorAppearance::getShadingImage()
{
    // The image is made once and kept at 512 by 128; drawWindowBackground stretches it to the
    // window, so resizing needs no new one. The contents are redrawn only after activate, a change
    // to a window colour or reading an archive has cleared the flag.
    if (!_shadingImage) {
        _shadingImage = GNImage::allocAndInit();
        _shadingImage->initWithSize(GNSize { 512, 128 });
    }
    if (!_shadingIsCurrent) {
        GNMetalAppearance::drawWindowShading(_shadingImage, _windowFillBorderColor, _windowFillCenterColor);
        _shadingIsCurrent = true;
    }
    return _shadingImage;
}

void GNVectorAppearance::drawWindowBackground(GNGraphicsContext*, GNRect bounds, GNRect dirtyRect)
{
    // A flag of its own records the search, because a null image can also mean that there is no
    // texture. Testing the image alone would repeat the search at every redraw.
    if (!_tileImageLooked) {
        _tileImageLooked = true;
        _tileImage = GNMetalAppearance::findWindowTexture();
    }
    bool tiled = GNMetalAppearance::tileWindowTexture(_tileImage, bounds, dirtyRect);
    GNImage* shading = getShadingImage();
    // The shading is stretched over the whole window even when only part is dirty, since its
    // gradient belongs to the full size. With a texture, two passes at half strength cover 1/2 +
    // 1/4, so a quarter of the texture still shows through.
    GNRect all = rectOf(0, 0, bounds.size.width, bounds.size.height);
    // Over a texture twice at half strength, else once opaque.
    for (int32_t pass = 0; pass < (tiled ? 2 : 1); ++pass)
        shading->compositeFromRectToRect(shading->getBounds(), all,
            tiled ? GNCompositeSourceOverHalfAlpha : GNCompositeSourceOver);
}

// --- The editor ------------------------------------------------------------------------------

GNVectorAppearanceEditor::GNVectorAppearanceEditor() = default;

GNVectorAppearanceEditor::~GNVectorAppearanceEditor() = default;

void GNVectorAppearanceEditor::initObject()
{
    GNViewController::initObject();
    // An editor makes the appearance files known to the save panel.
    GNAppearance::getAppearanceFileType();
}

void GNVectorAppearanceEditor::releaseObjects()
{
    _displayGroup.reset();
    GNViewController::releaseObjects();
}

void GNVectorAppearanceEditor::setDisplayGroup(GNDisplayGroup* group)
{
    _displayGroup = group;
}

void GNVectorAppearanceEditor::saveAs(GNAction*)
{
    GNList* types = GNList::create();
    types->addObject(GNAppearance::getAppearanceFileType());
    GNFilePath* path = GNApplication::runSavePanel(nullptr, types);
    GNList* objects = _displayGroup ? _displayGroup->getAllObjects() : nullptr;
    // Saves only when a path was chosen and the group holds one object. With none or several there
    // is no telling which look is meant, and the method ends without writing. An object that is no
    // GNVectorAppearance is passed over as well.
    if (!path || !objects || objects->getCount() != 1)
        return;
    if (auto* look = dynamic_cast<GNVectorAppearance*>(objects->getObjectAtIndex(0)))
        look->saveToBundle(path);
}
