/*
 * Builds the two corner pull-downs, turns their actions into settings on the melody view and
 * paints the quantize face from that state. The view holds the snap and clock settings, so each
 * call is handed the view and reads or writes it there. Grid tags, snap sizes in quanta and face
 * texts are joined by small tables, which let a menu choice travel to the view and back to a check
 * mark and a picture. The pictures sit in one dictionary shared by all instances, which a task
 * exit handler releases. A controller's logic is created first, then each pull-down is installed
 * once, and only then do actions and updates reach a button.
 */
#include "Common/UserInterface/SVDazuViewControllerLogic.h"

#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNScrollView.h"

#include <cstring>

GN_DEFINE_CLASS(SVDazuViewControllerLogic, GNResponder)
{
    // Only the two buttons are declared as relationships; the controller stays a plain pointer,
    // since it owns this object and a counted reference back would form a cycle.
    declaration.toOneRelationship("_scaleSnapPullDownButton", &SVDazuViewControllerLogic::_scaleSnapPullDownButton,
                   "GNPullDownButton")
        .toOneRelationship("_quantizePullDownButton", &SVDazuViewControllerLogic::_quantizePullDownButton,
            "GNPullDownButton");
}

namespace {

// The pictures of the quantize face by "upper, lower, active"; made on first
// use, let go by the task's exit handler.
GNDictionary* gQuantizeImages = nullptr;
// Keeps the exit handler from being added again for each further logic object that is created.
bool gExitHandlerRegistered = false;

void releaseQuantizeImages(void*)
{
    if (GNDictionary* images = gQuantizeImages) {
        // The pointer is cleared before the release, so code that runs while the pictures go away
        // finds no cache instead of a dying one.
        gQuantizeImages = nullptr;
        images->release();
    }
    // With the flag down again, a logic object created later registers a new handler for the cache
    // it may build.
    gExitHandlerRegistered = false;
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A null name matches nothing, which lets handleAction run through its tests and answer false for
// a null action.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Border style of both pull-downs: the small flat face of the scroll
// view's corners.
constexpr int32_t kPullDownBorderStyle = 6;
// The bezel the face is painted with.
constexpr int32_t kQuantizeBezelKind = 5;

// Pairs a menu tag with a snap size. A triplet is two thirds of its straight value: 3072 for the
// quarter gives 2048, and 384 for the thirty-second gives 256.
struct GridTag {
    int32_t tag;
    int32_t quanta;
};
// The quantize menu's grid items: a bar, then quarters down to
// thirty-second triplets.
constexpr GridTag kGridTags[] = {
    { 1, -1 }, { 2, 3072 }, { 3, 2048 }, { 4, 1536 }, { 5, 1024 }, { 6, 768 }, { 7, 512 }, { 8, 384 }, { 9, 256 },
};
// The clock tags must stay above the grid tags, because handleAction takes a tag below this one as
// a grid.
constexpr int32_t kSecondsTag = 10;
constexpr int32_t kSmpteTag = 11;
// The two clock faces share one number range with the snap sizes, so they use negative values
// beside the bar's -1.
constexpr int32_t kSmpteImage = -2;
constexpr int32_t kSecondsImage = -3;

struct FaceText {
    int32_t value;
    const char* upper;
    const char* lower;  // null: the upper text stands alone
};
// The values have to match the sizes in kGridTags; a grid added there without a row here would
// show the fallback face.
constexpr FaceText kFaceTexts[] = {
    { -1, "1", "1" }, { 3072, "1", "4" }, { 2048, "T", "4" }, { 1536, "1", "8" }, { 1024, "T", "8" },
    { 768, "1", "16" }, { 512, "T", "16" }, { 384, "1", "32" }, { 256, "T", "32" },
    { kSmpteImage, "SMPTE", nullptr }, { kSecondsImage, "SEC", nullptr },
};

FaceText faceTextFor(int32_t value)
{
    for (const FaceText& face : kFaceTexts)
        if (face.value == value)
            return face;
    // A size without a row, say 1000, gets a lone "S", so all such sizes share one picture for
    // each active state.
    return { value, "S", nullptr };
}

} // namespace

SVDazuViewControllerLogic* SVDazuViewControllerLogic::createForController(SVDazuViewController* controller)
{
    if (!gExitHandlerRegistered) {
        gExitHandlerRegistered = true;
        GNTask::getCurrentTask()->addExitHandler(&releaseQuantizeImages, nullptr);
    }
    GNOwned<SVDazuViewControllerLogic> logic = SVDazuViewControllerLogic::allocAndInit();
    logic->_controller = controller;
    return logic.autorelease();
}

void SVDazuViewControllerLogic::releaseObjects()
{
    // The scroll view was handed these buttons too and may keep them longer than this object does,
    // so they are cut off from the controller before the references are dropped.
    if (_scaleSnapPullDownButton)
        _scaleSnapPullDownButton->setResponder(nullptr);
    if (_quantizePullDownButton)
        _quantizePullDownButton->setResponder(nullptr);
    _scaleSnapPullDownButton.reset();
    _quantizePullDownButton.reset();
    _controller = nullptr;
    GNResponder::releaseObjects();
}

int32_t SVDazuViewControllerLogic::getSnapQuantaForTag(int32_t tag)
{
    for (const GridTag& grid : kGridTags)
        if (grid.tag == tag)
            return grid.quanta;
    return 0;
}

int32_t SVDazuViewControllerLogic::getQuantizeTagForView(SVDazuView* view)
{
    // The clock display wins over the grid: a view showing seconds gives 10 even while its snap
    // size is 3072. Only in the other modes is the size looked up, so that 2048 gives 3.
    if (view->getTimeDisplayMode() == 1)
        return kSecondsTag;
    if (view->getTimeDisplayMode() == 2)
        return kSmpteTag;
    const int32_t quanta = view->getSnapQuanta();
    for (const GridTag& grid : kGridTags)
        if (grid.quanta == quanta)
            return grid.tag;
    return 2;
}

int32_t SVDazuViewControllerLogic::getCachedImageCount()
{
    return gQuantizeImages ? gQuantizeImages->getCount() : 0;
}

void SVDazuViewControllerLogic::installPitchSnapPullDown(GNScrollView* scrollView, GNResponder* target)
{
    // A second install would replace a button already in use, and without a controller the button
    // would have no responder.
    GN_ASSERT_TEXT(!_scaleSnapPullDownButton && _controller, "_scaleSnapPullDownButton == 0 && _controller != 0");
    GNView* ruler = scrollView ? scrollView->getVerticalRulerView() : nullptr;
    GNOwned<GNPullDownButton> button = GNPullDownButton::allocAndInit();
    button->setBorderStyle(kPullDownBorderStyle);
    button->setFrame(0, 0, ruler ? ruler->getFrame().size.width : 10, 10);
    button->setFont(GNFont::getSystemFontOfSize(9));
    button->setTitle(GNGetLocalizedString("Note", "Melody"));
    button->setResponder(_controller);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* key = str("NewArrangementPitchSnapActive");
    // The stored choice counts only when the key exists; without it the title stays "Note". This
    // sets the title alone and leaves the view's snap mode as it is.
    if (preferences && preferences->getObjectForKey(key))
        button->setTitle(GNGetLocalizedString(preferences->getBoolForKey(key) ? "Note" : "None", "Melody"));
    GNOwned<GNMenu> menu = GNMenu::allocAndInit();
    // The order matters: an item's index becomes its tag, which handleAction passes to
    // setPitchSnapMode as the type.
    const char* titles[] = { "No Pitch Snap", "Note Snap", "Scale Snap" };
    for (int32_t tag = 0; tag < 3; ++tag) {
        GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
        item->setTitle(GNGetLocalizedString(titles[tag], "Melody"));
        item->setActionName(str("SVTakeSnapModeAction"));
        item->setResponder(target);
        item->setTag(tag);
        menu->addItem(item.get());
    }
    button->setMenu(menu.get());
    _scaleSnapPullDownButton = button.get();
    if (scrollView)
        scrollView->setHorizontalLeftAuxiliaryView(button.get());
}

void SVDazuViewControllerLogic::installQuantizePullDown(GNScrollView* scrollView, GNMenu* quantizeMenu)
{
    GN_ASSERT_TEXT(!_quantizePullDownButton && _controller, "_quantizePullDownButton == 0 && _controller != 0");
    GNView* ruler = scrollView ? scrollView->getHorizontalRulerView() : nullptr;
    GNOwned<GNPullDownButton> button = GNPullDownButton::allocAndInit();
    button->setBorderStyle(kPullDownBorderStyle);
    button->setFrame(0, 0, 10, ruler ? ruler->getFrame().size.height : 10);
    button->setSendsActionOnClick(true);
    button->setActionName(str("GMToggleQuantizeAction"));
    button->setResponder(_controller);
    if (quantizeMenu)
        button->setMenu(quantizeMenu);
    _quantizePullDownButton = button.get();
    if (scrollView)
        scrollView->setVerticalTopAuxiliaryView(button.get());
}

void SVDazuViewControllerLogic::setPitchSnapMode(int32_t type, SVDazuView* view)
{
    // Indexed by type, in the order of the menu items, because the view's own mode numbers are not
    // consecutive: type 2 sets mode 4 and the title "Scale".
    static constexpr struct {
        int32_t mode;
        const char* title;
    } kModes[] = { { 0, "None" }, { 3, "Note" }, { 4, "Scale" } };
    if (type < 0 || type > 2)
        return;
    if (view)
        view->setPitchSnapMode(kModes[type].mode);
    if (_scaleSnapPullDownButton)
        _scaleSnapPullDownButton->setTitle(GNGetLocalizedString(kModes[type].title, "Melody"));
}

bool SVDazuViewControllerLogic::handleAction(SVDazuView* view, GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (isNamed(name, "SVToggleScaleSnapAction")) {
        // A button value other than 0 selects scale snap (4), and 0 selects note snap (3). The
        // title is not changed here.
        if (view && _scaleSnapPullDownButton)
            view->setPitchSnapMode(_scaleSnapPullDownButton->getIntValue() != 0 ? 4 : 3);
        // A known name counts as handled even if the view or the button is missing and nothing was
        // changed.
        return true;
    }
    if (isNamed(name, "SVTakeSnapModeAction")) {
        if (view && _scaleSnapPullDownButton)
            setPitchSnapMode(action->getTag(), view);
        return true;
    }
    if (isNamed(name, "SVTakeQuantizeSizeAction")) {
        if (view && _quantizePullDownButton) {
            const int32_t tag = action->getTag();
            // Any tag but the two clock tags returns the view to mode 0. Tag 5, for example, sets
            // mode 0 and then 1024 quanta, while tag 10 sets mode 1 and leaves the size alone.
            const int32_t mode = tag == kSecondsTag ? 1 : tag == kSmpteTag ? 2 : 0;
            if (view->getTimeDisplayMode() != mode)
                view->setTimeDisplayMode(mode);
            // A grid tag also sets the snap size; the clock-time tags keep it.
            if (const int32_t quanta = tag < kSecondsTag ? getSnapQuantaForTag(tag) : 0; quanta != 0) {
                view->setSnapQuanta(quanta);
                view->setNeedsDisplay();
                // The ruler is redrawn only if it exists and the view shows its snap grid there.
                if (GNView* ruler = view->getEnclosingScrollView()
                        ? static_cast<GNScrollView*>(view->getEnclosingScrollView())->getHorizontalRulerView()
                        : nullptr;
                    ruler && view->showsSnapInRuler())
                    ruler->setNeedsDisplay();
                view->refreshInspectors(0);
            }
        }
        return true;
    }
    return false;
}

void SVDazuViewControllerLogic::update(SVDazuView* view, GNDocument* document)
{
    if (!view)
        return;
    if (GNMenu* menu = _quantizePullDownButton ? _quantizePullDownButton->getMenu() : nullptr) {
        const int32_t checked = getQuantizeTagForView(view);
        for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
            GNMenuItem* item = menu->getItemAtIndex(i);
            // This writes the mark of every item, so the "Autostretch" item must get its own state
            // after the loop, or the loop would overwrite it.
            item->setIsChecked(item->getTag() == checked);
        }
        auto* arrangementDocument = dynamic_cast<SVArrangementDocument*>(document);
        if (GNMenuItem* autostretch = menu->findItemWithActionName(str("SVToggleIsNoteAdaptionToTempoActiveAction"));
            autostretch && arrangementDocument)
            autostretch->setIsChecked(arrangementDocument->isNoteAdaptionToTempoActive());
    }
    // Tested apart from the menu, since a button installed without one still needs its face kept
    // up to date.
    if (_quantizePullDownButton) {
        const int32_t mode = view->getTimeDisplayMode();
        const int32_t value = mode == 1 ? kSecondsImage : mode == 2 ? kSmpteImage : view->getSnapQuanta();
        _quantizePullDownButton->setImage(getQuantizeImage(value, view->isBeatSnapActive()));
    }
}

GNImage* SVDazuViewControllerLogic::getQuantizeImage(int32_t value, bool active)
{
    // The reference is detached from its owner so that the dictionary outlives this call;
    // releaseQuantizeImages gives it back.
    if (!gQuantizeImages)
        gQuantizeImages = GNDictionary::allocAndInit().detach();  // let go by the exit handler
    const FaceText face = faceTextFor(value);
    // The active state is part of the key because the bezel differs: an active sixteenth has the
    // key "1161", an inactive one "1160".
    GNString* key = GNString::createWithFormat("%@%@%i", str(face.upper), str(face.lower ? face.lower : ""),
        active ? 1 : 0);
    if (auto* cached = static_cast<GNImage*>(gQuantizeImages->getObjectForKey(key)))
        return cached;

    GNSize size { 17, 23 };
    if (_quantizePullDownButton)
        size = _quantizePullDownButton->getFrame().size;
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initWithSize(size);
    // From here to unlockFocus the drawing goes into the image, so the current context must be
    // fetched after this call.
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    look->drawControlBezel(context, kQuantizeBezelKind, GNRect { { 0, 0 }, size }, kPullDownBorderStyle,
        active ? 1 : 0, true, active ? 1 : 0, false);
    context->setColor(look->getBlackColor());
    GNFont* font = look->getSmallSystemFont();
    context->setFont(font->getFontWithHeight(9));
    // Two-line faces are laid out for the 17 by 23 default: the upper text covers 1 to 11, the
    // line lies at 12 and the lower text covers 13 to 23.
    if (face.lower) {
        context->setFont(font);
        context->drawStringInRect(str(face.upper), GNRect { { 0, 1 }, { 17, 10 } }, GNTextAlignmentCenter);
        context->drawStringInRect(str(face.lower), GNRect { { 0, 13 }, { 17, 10 } }, GNTextAlignmentCenter);
        context->drawLine(3, 12, 13, 12);
    } else if (value == kSmpteImage || value == kSecondsImage) {
        GNString* name = str(value == kSmpteImage ? "TinySMPTE" : "TinySEC");
        if (GNImage* tiny = GNImage::getImageNamed(name))
            tiny->drawAtPoint(GNPoint { 5, 3 });
        else  // a program without its resources still says which clock it shows
            context->drawStringInRect(str(face.upper), GNRect { { 0, 5 }, { size.width, 10 } }, GNTextAlignmentCenter);
    } else {
        context->drawStringInRect(str(face.upper), GNRect { { 0, 5 }, { 15, 10 } }, GNTextAlignmentCenter);
    }
    image->unlockFocus();
    // The dictionary must hold the image before the local owner lets go at the end of the
    // function; otherwise the returned pointer would dangle.
    gQuantizeImages->setObjectForKey(image.get(), key);
    return image.get();
}
