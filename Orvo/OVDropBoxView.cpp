/*
 * Accepts text or file paths from a drag or from the general pasteboard and shows them in a
 * bordered box. One helper decides, from the offered types alone, whether a drag or the Paste
 * command is acceptable; one reader, takeFrom, then fetches, stores and logs the content for both.
 * Storing it asks for a redraw, and the lines are broken afresh at each drawing, so no layout has
 * to be kept in step with the text or the box's size.
 */
#include "Orvo/OVDropBoxView.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"

GN_DEFINE_CLASS(OVDropBoxView, GNView)
{
    // validateAction compares against this same name, so the two strings have to change together.
    declaration.method("GNPaste", &OVDropBoxView::paste);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Asks only which types are on offer and reads no content, which suits a check repeated while a
// drag moves.
bool offersTextOrPaths(GNPasteboard* pasteboard)
{
    if (!pasteboard)
        return false;
    GNList* types = GNList::create();
    types->addObject(str("GNPosixPathPboardType"));
    types->addObject(str("GNStringPboardType"));
    return pasteboard->getAvailableTypeFromList(types) != nullptr;
}

int32_t copyIfAllowed(GNDraggingInfo* info)
{
    // Either bit is enough, yet the answer is a copy in both cases, so a source that offers only
    // the generic operation still gets a copy.
    bool allowed = info->getDraggingSourceOperationMask() & (GNDragOperationCopy | GNDragOperationGeneric);
    return allowed && offersTextOrPaths(info->getDraggingPasteboard()) ? GNDragOperationCopy : GNDragOperationNone;
}

} // namespace

void OVDropBoxView::initObject()
{
    GNView::initObject();
    _text = str("Drop or paste here");
}

void OVDropBoxView::releaseObjects()
{
    _text.reset();
    GNView::releaseObjects();
}

void OVDropBoxView::setText(GNString* text)
{
    // A null argument is replaced by a string object, because getLinesForWidth uses _text without
    // a null check.
    _text = text ? text : str("");
    setNeedsDisplay();
}

GNString* OVDropBoxView::readTextOrPaths(GNPasteboard* pasteboard)
{
    if (GNList* paths = pasteboard->getObjects(str("GNPosixPathPboardType"))) {
        GNList* lines = GNList::create();
        for (int32_t i = 0; i < paths->getCount(); ++i) {
            // Entries that are not file paths are skipped. If none is left, the method falls
            // through to the text. Paths "/a" and "/b" become "/a\n/b", which getLinesForWidth
            // splits at the same character.
            if (auto* path = dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(i)))
                lines->addObject(path->getPosixPath());
        }
        if (lines->getCount() > 0)
            return GNString::createWithComponentsJoinedByString(lines, str("\n"));
    }
    // The cast also yields null for an object that is no string, and takeFrom treats that as
    // nothing to take.
    return dynamic_cast<GNString*>(pasteboard->getObject(str("GNStringPboardType")));
}

bool OVDropBoxView::takeFrom(GNPasteboard* pasteboard)
{
    GNString* text = pasteboard ? readTextOrPaths(pasteboard) : nullptr;
    // On failure the box keeps its earlier text and nothing is logged; a drop reports the false to
    // its caller, while paste ignores it.
    if (!text)
        return false;
    setText(text);
    GNLog("Controls: Drop box: %s", text->getUTF8String().c_str());
    return true;
}

int32_t OVDropBoxView::draggingEntered(GNDraggingInfo* info)
{
    return copyIfAllowed(info);
}

int32_t OVDropBoxView::draggingUpdated(GNDraggingInfo* info)
{
    return copyIfAllowed(info);
}

bool OVDropBoxView::prepareForDragOperation(GNDraggingInfo* info)
{
    // The same test as during the drag, made once more at the drop, so both follow one rule.
    return copyIfAllowed(info) != GNDragOperationNone;
}

bool OVDropBoxView::performDragOperation(GNDraggingInfo* info)
{
    return takeFrom(info->getDraggingPasteboard());
}

void OVDropBoxView::paste(GNAction*)
{
    takeFrom(GNPasteboard::getGeneralPasteboard());
}

bool OVDropBoxView::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString("GNPaste"))
        return offersTextOrPaths(GNPasteboard::getGeneralPasteboard());
    return GNView::validateAction(actionName);
}

void OVDropBoxView::mouseDown(float, float, int32_t, int32_t)
{
    if (GNRootView* root = getRootView())
        root->makeFirstResponder(this);
}

// The text in lines that fit the width: its own lines, each broken where
// the next character would not fit (a path has no spaces to break at).
GNList* OVDropBoxView::getLinesForWidth(GNFont* font, float width)
{
    GNList* lines = GNList::create();
    GNList* paragraphs = _text->getComponentsSeparatedByString(str("\n"));
    for (int32_t i = 0; paragraphs && i < paragraphs->getCount(); ++i) {
        GNString* rest = static_cast<GNString*>(paragraphs->getObjectAtIndex(i));
        while (rest->getLength() > 0) {
            // Starting at one character guarantees progress: even in a box narrower than a single
            // character each pass shortens the rest, where zero would loop forever.
            int32_t fits = 1;
            // The whole prefix is measured each time, not single characters added up. If five
            // equally wide characters fit, a paragraph of twelve becomes lines of 5, 5 and 2.
            while (fits < rest->getLength() && font->getSizeOfString(rest->getSubstringToIndex(fits + 1)).width <= width)
                ++fits;
            lines->addObject(rest->getSubstringToIndex(fits));
            rest = rest->getSubstringFromIndex(fits);
        }
    }
    return lines;
}

void OVDropBoxView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(0, 0, bounds.size.width, bounds.size.height);
    context->setColor(GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f));
    // The half-unit inset keeps a one-unit line inside the bounds: in a box 100 wide it runs from
    // 0.5 to 99.5.
    context->strokeRect(0.5f, 0.5f, bounds.size.width - 1, bounds.size.height - 1);
    GNFont* font = look->getSystemFont();
    context->setFont(font);
    context->setColor(look->getTextColor(GNControlTypeLabel, true, false));
    float lineHeight = font->getHeight();
    // The 8 is the left and right margin of 4 each. It has to match the line rectangles below, or
    // lines would be broken for a width they are not drawn in.
    GNList* lines = getLinesForWidth(font, bounds.size.width - 8);
    for (int32_t i = 0; i < lines->getCount(); ++i) {
        GNRect line { { 4, 4 + static_cast<float>(i) * lineHeight }, { bounds.size.width - 8, lineHeight } };
        context->drawStringInRect(static_cast<GNString*>(lines->getObjectAtIndex(i)), line, GNTextAlignmentTop);
    }
}

bool OVDropBoxView::isOpaque()
{
    // Holds because drawRect fills the whole bounds before drawing the border and text.
    return true;
}
