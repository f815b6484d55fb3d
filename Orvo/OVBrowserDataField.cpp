/*
 * Draws one row of the soundbank browser around a waveform overview that it keeps as a subview.
 * setFilePath hands the file to the overview and works out whether a folder counts as one playable
 * phrase; hasPlayButton reads that result, and drawRect picks its layout from it, so the path has
 * to be set before the row is drawn. Section flags are looked up from the folder towards the root
 * and remembered in a dictionary shared by the rows. Colours come from the skin and the current
 * appearance, and are applied again when the appearance changes.
 */
#include "Orvo/OVBrowserDataField.h"

#include "Orvo/OVSkinColor.h"

#include "Common/UserInterface/SVSoundFileOverView.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(OVBrowserDataField, GNSoundFileBrowserDataField)
{
    declaration.toOneRelationship("_overView", &OVBrowserDataField::_overView, "SVSoundFileOverView");
}

namespace {

constexpr int32_t kDataField = 23;
constexpr int32_t kArrowRight = 3;
constexpr float kTitleWidth = 20;
constexpr float kPlayingCircleRadius = 6;
constexpr float kPlayArrowSize = 5;

// Folder path to a boolean number, for the process.
GNDictionary* gSectionFlags = nullptr;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNColor* waveFillColour()
{
    return OVGetSkinColor("waveFillColor", 0.25f);
}

GNColor* gridColour()
{
    return OVGetSkinColor("browserGidColor", 0, 0.42f, 0);
}

// White stands in when there is no current appearance or it has no colour for this control type.
GNColor* selectedTextColour()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNColor* colour = look ? look->getSelectedTextColor(kDataField, true) : nullptr;
    return colour ? colour : GNColor::getColorWithRGB(1, 1, 1);
}

// Null covers a path that is not a folder as well as a folder without an "Info.plist"; the caller
// treats both as "no answer here".
GNDictionary* readFolderInfo(GNFilePath* folder)
{
    if (!folder->isDirectory())
        return nullptr;
    GNFilePath* info = folder->getPathToFileWithName(str("Info.plist"));
    return info && info->isFile() ? GNDictionary::createWithContentsOfFile(info) : nullptr;
}

// Ends the climb in isSectionFolder: a missing parent, one with an empty path, or a folder that is
// its own parent would otherwise make the recursion run on without end.
bool hasParent(GNFilePath* path, GNFilePath* parent)
{
    return parent && parent->getPosixPath() && parent->getPosixPath()->getLength() > 0
        && !parent->isEqual(path);
}

} // namespace

// --- Section folders ---------------------------------------------------------------------

bool OVBrowserDataField::isSectionFolder(GNFilePath* folder)
{
    if (!folder)
        return false;
    // detach hands the reference to the global pointer, and nothing here releases it, so the
    // dictionary lives as long as the process.
    if (!gSectionFlags)
        gSectionFlags = GNDictionary::allocAndInit().detach();
    // A cached "no" is a number too, so negative answers also return here without touching the
    // disk.
    if (auto* known = dynamic_cast<GNNumber*>(gSectionFlags->getObjectForKey(folder)))
        return known->getBoolValue();
    bool answer = false;
    GNDictionary* info = readFolderInfo(folder);
    GNObject* flag = info ? info->getObjectForKey(str("section")) : nullptr;
    // The mere presence of "section" settles the matter, even when its value says no: a folder
    // with "section" = 0 inside a section folder is not one itself. Only a folder without the key
    // asks its parent.
    if (flag) {
        if (auto* number = dynamic_cast<GNNumber*>(flag))
            answer = number->getBoolValue();
        else if (auto* text = dynamic_cast<GNString*>(flag))
            answer = text->hasPrefix(str("Y")) || text->hasPrefix(str("1"));
    } else if (GNFilePath* parent = folder->getDirectory(); hasParent(folder, parent)) {
        // Each folder on the way up stores its own answer, so after the first row of a folder its
        // siblings read at most their own "Info.plist" and find the parent in the cache.
        answer = isSectionFolder(parent);
    }
    gSectionFlags->setObjectForKey(GNNumber::createWithBool(answer), folder);
    return answer;
}

bool OVBrowserDataField::folderHoldsOnlySoundFiles(GNFilePath* folder)
{
    GNList* entries = folder && folder->isDirectory() ? folder->getDirectoryContent() : nullptr;
    if (!entries)
        return false;
    bool soundFound = false;
    for (int32_t i = 0; i < entries->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        if (!entry)
            continue;
        // A sub-folder rules the folder out at once, even when sound files were found before it.
        if (entry->isDirectory())
            return false;
        // After the first readable file the test is skipped for the others, but the loop goes on
        // because a sub-folder may still follow.
        soundFound = soundFound || GNSoundFile::canReadFileAtPath(entry);
    }
    return soundFound;
}

// --- Lifecycle ---------------------------------------------------------------------------

void OVBrowserDataField::initObject()
{
    GNSoundFileBrowserDataField::initObject();
    GNOwned<SVSoundFileOverView> overView = SVSoundFileOverView::allocAndInit();
    // Only a starting size; drawRect fits the overview to the row whenever the row has a play
    // button.
    overView->setFrame(0, 0, 100, 15);
    takeOverView(overView.get());
    configureOverView();
    addSubview(_overView);
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str("GNAppearanceChangedNotification"), nullptr);
}

void OVBrowserDataField::releaseObjects()
{
    // Undoes the registration made in initObject, before the overview that the notification
    // handler would recolour is let go.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _overView.reset();
    GNSoundFileBrowserDataField::releaseObjects();
}

void OVBrowserDataField::takeOverView(SVSoundFileOverView* overView)
{
    if (overView != _overView.get())
        _overView = overView;
}

void OVBrowserDataField::encodeWithCoder(GNCoder* coder)
{
    GNSoundFileBrowserDataField::encodeWithCoder(coder);
    // The sequential form has no keys, so the overview must be written directly after the base
    // class's data, where initWithCoder reads it back.
    if (coder->isKeyedEncoder())
        coder->encodeObjectForKey(_overView, str("overView"));
    else
        coder->encodeObject(_overView);
}

void OVBrowserDataField::initWithCoder(GNCoder* coder)
{
    GNSoundFileBrowserDataField::initWithCoder(coder);
    GNObject* decoded = coder->isKeyedDecoder() ? coder->decodeObjectForKey(str("overView")) : coder->decodeObject();
    // A missing object or one of another class leaves the present overview in place.
    if (auto* overView = dynamic_cast<SVSoundFileOverView*>(decoded))
        takeOverView(overView);
}

void OVBrowserDataField::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqualToCString("GNAppearanceChangedNotification")) {
        configureOverView();
        return;
    }
    GNSoundFileBrowserDataField::handleNotification(notification);
}

// --- The overview ------------------------------------------------------------------------

void OVBrowserDataField::configureOverView()
{
    SVSoundFileOverView* overView = _overView;
    if (!overView)
        return;
    overView->setDrawsBackground(false);
    overView->setNeedsDisplay();
    if (GNAppearance* look = GNAppearance::getCurrentAppearance())
        overView->setCursorColor(look->getSelectedTextBackgroundColor(kDataField, true));
    overView->setDisplayMode(0);
    overView->setDisplayMode(3);
    overView->setLoadsImagesAsynchronously(false);
    GNColor* fill = waveFillColour();
    GNColor* grid = gridColour();
    overView->setWaveformOverViewColor(fill);
    overView->setWaveformSplitFrontColor(fill);
    overView->setWaveformSplitBackColor(grid);
    overView->setStaffColor(grid);
    overView->setBarlineColor(grid);
    overView->setPixelsPerThird(2);
    overView->setForegroundColor(fill);
}

void OVBrowserDataField::setDisplayMode(int32_t mode)
{
    SVSoundFileOverView* overView = _overView;
    if (!overView)
        return;
    if (mode == 0) {
        // Removed only from this row, so an overview that sits in another view is left there.
        if (overView->getSuperview() == this)
            overView->removeFromSuperview();
        return;
    }
    if (!overView->getSuperview())
        addSubview(overView);
    // Has to come before the mode is chosen, because configureOverView leaves the overview in its
    // own mode 3. Row mode 1 then becomes overview mode 0, and row mode 2 becomes 3.
    configureOverView();
    if (mode == 1)
        overView->setDisplayMode(0);
    else if (mode == 2)
        overView->setDisplayMode(3);
}

void OVBrowserDataField::setFilePath(GNFilePath* path)
{
    GNSoundFileBrowserDataField::setFilePath(path);
    if (SVSoundFileOverView* overView = _overView) {
        // A folder or unreadable file clears the overview, so a row that is given a new path does
        // not go on showing the previous waveform.
        overView->setFilePath(path && GNSoundFile::canReadFileAtPath(path) ? path : nullptr);
        overView->setSelectionFromPixels(false, false, -1, 0);
        // The selection mark is read here and not in setSelected, so a changed mark shows in the
        // waveform only after the next setFilePath.
        GNColor* colour = _isSelected ? selectedTextColour() : waveFillColour();
        overView->setWaveformOverViewColor(colour);
        overView->setWaveformSplitFrontColor(colour);
    }
    // The tests run from cheap to costly; the folder is listed only once the flag is known to be
    // set. Since sub-folders inherit the flag, the last test keeps the play button off section
    // folders that merely contain other folders.
    _isSectionFolder = path && path->isDirectory() && isSectionFolder(path) && folderHoldsOnlySoundFiles(path);
}

bool OVBrowserDataField::hasPlayButton()
{
    return GNSoundFileBrowserDataField::hasPlayButton() || _isSectionFolder;
}

GNRect OVBrowserDataField::getPlayButtonRect()
{
    const GNRect bounds = getBounds();
    return GNRect { { bounds.origin.x + bounds.size.width - bounds.size.height, bounds.origin.y },
        { bounds.size.height, bounds.size.height } };
}

// --- Drawing -----------------------------------------------------------------------------

void OVBrowserDataField::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    const float height = bounds.size.height;
    if (hasPlayButton()) {
        // The overview fills the space between title and button. In a row 200 wide and 18 high it
        // starts at 20 and is 162 wide, ending at 182, where the square from getPlayButtonRect
        // begins.
        if (SVSoundFileOverView* overView = _overView)
            overView->setFrame(bounds.origin.x + kTitleWidth, bounds.origin.y,
                bounds.size.width - height - kTitleWidth, height);
        drawTitleLeftOf(height);
        drawPlayButton();
        return;
    }
    if (isLeaf()) {
        GNTableDataField::drawRect(rect);
        return;
    }
    // The clip keeps a long title out of the square at the right end. It must be undone before the
    // chevron is drawn, since the chevron lies in that very square.
    context->saveGraphicsState();
    context->addClipRect(GNRect { bounds.origin, { bounds.size.width - height, height } });
    GNTableDataField::drawRect(rect);
    context->restoreGraphicsState();
    // Adding 0.5 before floor rounds to whole coordinates. With a row at 0, 200 wide and 18 high,
    // x is 190 and y is 9, so the chevron runs from (190, 13) over its tip (194, 9) to (190, 5).
    const float x = std::floor(bounds.origin.x + bounds.size.width - 1 - height / 2 + 0.5f);
    const float y = std::floor(height / 2 + 0.5f);
    context->setLineWidth(2);
    context->beginPath();
    context->moveTo(x, y + 4);
    context->lineTo(x + 4, y);
    context->lineTo(x, y - 4);
    context->strokePath();
}

void OVBrowserDataField::drawPlayButton()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    const float height = bounds.size.height;
    if (_isPlaying) {
        // The circle takes the colour that is current on entry; only then is the colour changed,
        // so that the arrow stands out on it. When the row is not playing, the arrow itself uses
        // the entry colour.
        context->fillCircle(bounds.origin.x + bounds.size.width - height / 2, height / 2, kPlayingCircleRadius);
        context->setColor(_isSelected ? waveFillColour() : selectedTextColour());
    }
    GNAppearance::fillArrowInContext(context, kArrowRight,
        GNPoint { bounds.origin.x + bounds.size.width - 1 - height / 2, height / 2 }, kPlayArrowSize);
}
