/*
 * Lays out, shows and answers a modal alert. runAlert gets its window from createAlertWindow,
 * which takes every position from computeLayout, and then waits in the application's modal loop. A
 * button press, or Return acting through the default button, reaches pressButton, which stops that
 * loop with the button's tag. The icon and the message are not subviews: drawRect paints them from
 * the rectangles the layout left in the panel. Windows being shown are kept in one list shared by
 * all alerts, the newest last.
 */
#include "GNUserInterface/GNAlertPanel.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformSystemScheme.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNAlertPanel, GNView)
{
    // The text must stay the same as the action name createAlertWindow gives to its buttons.
    declaration.method("pressButton", &GNAlertPanel::pressButton);
}

namespace {

// The alert's size in dialog units.
constexpr float kWidthInDialogUnits = 190;
constexpr float kHeightInDialogUnits = 48;
// A message line holds about this many characters.
constexpr int32_t kCharactersPerLine = 50;
constexpr float kButtonHeight = 22;
constexpr float kSmallestButtonWidth = 66;
constexpr float kButtonSpacing = 4;
// What the alert keeps free right of its message and below its buttons.
constexpr float kMargin = 14;

// Works as a stack: runAlert appends its window before the modal loop and takes it out afterwards,
// so a nested alert comes last for as long as it runs.
GNList* alertWindows()
{
    static GNList* windows = GNList::allocAndInit().detach();  // kept for the whole run
    return windows;
}

bool isPresent(GNString* title)
{
    return title && title->getLength() > 0;
}

// The lines of the text: broken at line feeds, and between words where a
// line would grow wider than the width (a word wider than it stands alone).
std::vector<GNString*> wrapLines(GNString* text, GNFont* font, float width)
{
    std::vector<GNString*> lines;
    std::u16string all;
    for (int32_t i = 0; i < text->getLength(); ++i)
        all += text->getCharacterAtIndex(i);
    auto make = [](const std::u16string& characters) {
        return GNString::createWithCharacters(characters.data(), static_cast<int32_t>(characters.size()));
    };
    size_t start = 0;
    // The test includes the end position, so empty text gives one empty line, and so does a line
    // feed at the end: for "a\n" the second pass starts at 2, equal to the size, and adds an empty
    // line after "a".
    while (start <= all.size()) {
        size_t end = all.find(u'\n', start);
        std::u16string paragraph = all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        std::u16string line;
        size_t position = 0;
        while (position < paragraph.size()) {
            size_t space = paragraph.find(u' ', position);
            std::u16string word = paragraph.substr(position, space == std::u16string::npos ? std::u16string::npos
                                                                                          : space - position);
            // Two spaces in a row give an empty word, which keeps the extra space inside a line.
            // At the start of a line the candidate is just the word, so leading spaces vanish.
            std::u16string candidate = line.empty() ? word : line + u' ' + word;
            if (!line.empty() && font->getSizeOfString(make(candidate)).width > width) {
                lines.push_back(make(line));
                line = word;
            } else {
                line = candidate;
            }
            position = space == std::u16string::npos ? paragraph.size() : space + 1;
        }
        lines.push_back(make(line));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

GNFont* GNAlertPanel::getAlertFont()
{
    // Layout and drawing both fetch their font here, so the message is drawn with the same font
    // that the sizes were computed from.
    return GNFont::getFontWithName(GNString::createWithCString(PlatformSystemScheme::getGuiFontFamily()), 0,
        PlatformSystemScheme::getGuiFontSize());
}

GNSize GNAlertPanel::getDialogUnitSize(GNFont* font)
{
    // Without a font the alert comes to 190 * 2 by 48 * 2, that is 380 x 96 pixels, which already
    // meets the minimum sizes in computeLayout for a short message.
    if (!font)
        return GNSize { 2, 2 };
    // The average width of the letters, rounded to whole pixels.
    GNSize letters = font->getSizeOfString(
        GNString::createWithCString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so dividing by 26 gives twice the average; adding 1 before
    // halving rounds it. A width of 338 gives 13, then 14 / 2 = 7 pixels, and a horizontal unit of
    // 1.75.
    float average = std::floor((std::floor(letters.width / 26) + 1) / 2);
    return GNSize { average / 4, std::ceil(font->getHeight()) / 8 };
}

GNAlertPanelLayout GNAlertPanel::computeLayout(GNString* message, GNString* const titles[3], GNFont* font)
{
    GNAlertPanelLayout layout;
    int32_t length = message ? message->getLength() : 0;
    int32_t lineFeeds = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (message->getCharacterAtIndex(i) == u'\n')
            ++lineFeeds;
    }
    // An estimate from the character count, not from measured widths. A message of 120 characters
    // with one line feed gives 120 / 50 + 1 = 3 extra lines, and so two line heights of growth.
    layout.extraLines = length / kCharactersPerLine + lineFeeds;
    float lineHeight = font ? std::fabs(font->getHeight()) : 0;
    // Without this test a short message, which has no extra lines, would give a negative growth of
    // one line height.
    if (layout.extraLines >= 1)
        layout.extraHeight = lineHeight * static_cast<float>(layout.extraLines - 1);

    layout.iconRect = GNRect { { 16, 14 }, { 32, 32 } };
    layout.messageRect = GNRect { { 60, 14 }, { 305, 30 + layout.extraHeight } };
    // A width of zero marks an absent button from here on, both in the centring below and when the
    // rectangles are filled in.
    float widths[3] = { 0, 0, 0 };
    for (int32_t i = 0; i < 3; ++i) {
        if (!isPresent(titles[i]))
            continue;
        // A title 30 pixels wide would give 50 and is raised to 66; one of 80 gives 100.
        float width = font ? font->getSizeOfString(titles[i]).width + 20 : 0;
        widths[i] = std::max(width, kSmallestButtonWidth);
    }

    // The size in dialog units; the parts must fit in whatever the font
    // makes of it.
    GNSize unit = getDialogUnitSize(font);
    float width = std::round(kWidthInDialogUnits * unit.width);
    float height = std::round(kHeightInDialogUnits * unit.height);
    // The message column alone needs 60 + 305 + 14 = 379 pixels. A horizontal unit of 1.75 gives
    // only 333, so this minimum decides the width.
    width = std::max(width, layout.messageRect.origin.x + layout.messageRect.size.width + kMargin);
    width = std::max(width, widths[0] + widths[1] + widths[2] + 2 * kButtonSpacing + 2 * kMargin);
    // The lowest height is 60 + 22 + 14 = 96. The growth for extra lines is added after this
    // comparison; included in it, part of the growth could be lost in the minimum.
    height = std::max(height, 60 + kButtonHeight + kMargin);
    layout.contentSize = GNSize { width, height + layout.extraHeight };

    // The row of buttons, centred; with a third button it is laid out for
    // three even when the second is absent.
    float x = 0;
    if (widths[2] > 0)
        x = (width - widths[0] - widths[1] - widths[2] - 2 * kButtonSpacing) / 2;
    else if (widths[1] > 0)
        x = (width - widths[0] - widths[1] - kButtonSpacing) / 2;
    else
        x = (width - widths[0]) / 2;
    // Keeps the buttons on whole pixels: one button of 66 in a width of 379 would start at 156.5
    // and is moved to 156.
    x = std::floor(x);
    // The row moves down by the same amount as the message rectangle grew, so the two keep their
    // distance.
    float y = 60 + layout.extraHeight;
    for (int32_t i = 0; i < 3; ++i) {
        if (widths[i] > 0)
            layout.buttonRects[i] = GNRect { { x, y }, { widths[i], kButtonHeight } };
        // Moves on even past an absent button. With widths 66, 0 and 66 in 379 pixels, the first
        // starts at 119 and the third at 119 + 70 + 4 = 193.
        x += widths[i] + kButtonSpacing;
    }
    return layout;
}

GNWindow* GNAlertPanel::createAlertWindow(GNString* title, GNString* message, GNString* firstButton,
    GNString* secondButton, GNString* thirdButton)
{
    GN_ASSERT_TEXT(message, "text != 0");
    GNApplication* application = GNApplication::getApplication();
    // Only a null title is replaced; an empty one is kept and gives a window without a title text.
    if (!title)
        title = application ? application->getTitle() : GNString::createWithCString("");
    // Must happen before the array of titles is made, because both the layout and the button loop
    // read the titles from there.
    if (!isPresent(firstButton))
        firstButton = GNGetLocalizedString("OK");
    GNString* const titles[3] = { firstButton, secondButton, thirdButton };
    GNFont* font = getAlertFont();
    GNAlertPanelLayout layout = computeLayout(message, titles, font);

    GNRef<GNAlertPanel> panel = GNAlertPanel::allocAndInit();
    panel->_message = message;
    // The panel keeps the two rectangles for drawRect, which runs long after this layout is gone.
    panel->_iconRect = layout.iconRect;
    panel->_messageRect = layout.messageRect;
    panel->setFrame(0, 0, layout.contentSize.width, layout.contentSize.height);

    GNWindow* window = GNWindow::create();
    window->setContentSize(layout.contentSize);
    // Not closable: the close box is greyed and does nothing.
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleUtility);
    window->setTitle(title);
    window->addView(panel);
    GNButton* first = nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        // The layout left this rectangle zero-sized because the title is null or empty.
        if (layout.buttonRects[i].size.width <= 0)
            continue;
        GNRef<GNButton> button = GNButton::allocAndInit();
        button->setFrame(layout.buttonRects[i]);
        button->setTitle(titles[i]);
        button->setFont(font);
        // Tags run from 1 to 3 and not from 0, since runAlert takes a result of zero to mean that
        // no button answered.
        button->setTag(i + 1);
        button->setResponder(panel);
        button->setActionName(GNString::createWithCString("pressButton"));
        if (i == 0) {
            button->setDefaultButton(true);
            first = button;
        }
        panel->addSubview(button);
    }
    window->center();
    if (first)
        window->setInitialFirstResponder(first);
    return window;
}

int32_t GNAlertPanel::runAlert(GNString* title, GNString* message, GNString* firstButton, GNString* secondButton,
    GNString* thirdButton)
{
    GN_ASSERT_TEXT(message, "text != 0");
    GNApplication* application = GNApplication::getApplication();
    if (!application) {
        GNLog("Create Alertpanel Failed");
        return -1;
    }
    // Holds the application through the modal loop, as endAlert is still called on it afterwards.
    GNRef<GNApplication> keep(application);
    application->beginAlert();
    GNRef<GNWindow> window = createAlertWindow(title, message, firstButton, secondButton, thirdButton);
    // The log keeps what the user was told.
    GNLog("Alert \"%s\": %s [%s]", window->getTitle()->getUTF8String().c_str(), message->getUTF8String().c_str(),
        isPresent(firstButton) ? firstButton->getUTF8String().c_str() : GNGetLocalizedString("OK")->getUTF8String().c_str());
    // Zero stands for no answer. The second button stops the loop with 2, so the caller gets 1; a
    // window without a native handle skips the loop, leaves 0 and gives -1.
    int32_t result = 0;
    if (window->getWindowHandle()) {
        // Has to come before the modal loop, which does not return until the alert is over;
        // getCurrentAlertWindow would otherwise not find the alert while it is up.
        alertWindows()->addObject(window);
        window->makeKeyAndOrderFront();
        if (GNResponder* first = window->getInitialFirstResponder())
            window->makeFirstResponder(first);
        result = application->runModalForWindow(window);
        window->orderOut();
        alertWindows()->removeObjectIdenticalTo(window);
    }
    // Balances beginAlert on both paths, also when no native window could be made.
    application->endAlert();
    if (result - 1 < 0)
        GNLog("Create Alertpanel Failed");
    return result - 1;
}

GNWindow* GNAlertPanel::getCurrentAlertWindow()
{
    return static_cast<GNWindow*>(alertWindows()->getLastObject());
}

void GNAlertPanel::pressButton(GNAction* action)
{
    GNApplication* application = GNApplication::getApplication();
    GNWindow* window = findWindow();
    // A press counts only while this alert's own window is the modal one. An outer alert beneath a
    // nested one therefore ignores its buttons, and so does a window from createAlertWindow that
    // was never run modally.
    if (!application || !window || application->getModalWindow() != window)
        return;
    GNResponder* sender = action ? action->getSender() : nullptr;
    // The answer is the sender's tag, so an action without a control as its sender leaves the
    // alert open.
    auto* control = dynamic_cast<GNControl*>(sender);
    if (control)
        application->stopModal(control->getTag());
}

bool GNAlertPanel::keyDown(GNString* keySequence, int32_t modifierFlags)
{
    // The main Return key and the keypad's Enter both give the character 13;
    // with Control or Alt held the key is a command, not an answer.
    bool isReturn = keySequence && keySequence->getLength() == 1 && keySequence->getCharacterAtIndex(0) == 13;
    // Other modifier flags are not looked at and do not stop Return from answering. Every key that
    // is not an answer goes on to GNView.
    if (!isReturn || (modifierFlags & (GNKeyFlagCommand | GNKeyFlagControl | GNKeyFlagAlt)) != 0)
        return GNView::keyDown(keySequence, modifierFlags);
    GNButton* answered = nullptr;
    GNList* subviews = getSubviews();
    for (int32_t i = 0; !answered && subviews && i < subviews->getCount(); ++i) {
        auto* button = dynamic_cast<GNButton*>(subviews->getObjectAtIndex(i));
        if (button && button->isDefaultButton())
            answered = button;
    }
    if (!answered)
        return GNView::keyDown(keySequence, modifierFlags);
    // Keeps the button alive while its action runs, since that action ends the alert it belongs
    // to.
    GNRef<GNButton> keep(answered);
    // Sends the button's own action instead of stopping the loop here, so Return takes the same
    // path as a click and gives the same tag.
    answered->sendAction();
    return true;
}

// Holds because drawRect fills the whole bounds with the background colour first.
bool GNAlertPanel::isOpaque()
{
    return true;
}

void GNAlertPanel::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNRect bounds = getBounds();
    // Paired with the restore at the end, which also removes the clip set for the message.
    context->saveGraphicsState();
    context->setColor(appearance->getBackgroundColor());
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);

    // The exclamation icon: a yellow triangle with a dark edge and a black
    // exclamation mark.
    GNRect icon = _iconRect;
    // Insets the triangle in the icon's rectangle: for an icon at (16, 14) of 32 x 32 it spans x
    // 17 to 47 and y 16 to 44, with its tip at x 32.
    float left = icon.origin.x + 1;
    float right = icon.origin.x + icon.size.width - 1;
    float top = icon.origin.y + 2;
    float bottom = icon.origin.y + icon.size.height - 2;
    float middle = icon.origin.x + icon.size.width / 2;
    context->setColor(GNColor::getColorWithRGB(1, 0.85f, 0.1f));
    context->beginPath();
    context->moveToPoint(middle, top);
    context->lineToPoint(right, bottom);
    context->lineToPoint(left, bottom);
    context->closePath();
    context->fillPath();
    context->setColor(GNColor::getColorWithRGB(0.45f, 0.35f, 0));
    context->setLineWidth(1);
    context->beginPath();
    context->moveToPoint(middle, top);
    context->lineToPoint(right, bottom);
    context->lineToPoint(left, bottom);
    context->closePath();
    context->strokePath();
    context->setColor(GNColor::getBlackColor());
    // With the top at 16 and the bottom at 44, the bar covers y 25 to 36 and the dot 37 to 41,
    // leaving a gap of one pixel.
    context->fillRect(middle - 2, top + 9, 4, 11);
    context->fillRect(middle - 2, bottom - 7, 4, 4);

    // The message, broken into lines at its line feeds and between words,
    // from the top; what does not fit is cut off.
    GNFont* font = getAlertFont();
    if (_message && font) {
        context->setFont(font);
        context->setColor(appearance->getTextColor(0, true, false));
        // Needed because the layout only estimated the number of lines, while wrapLines breaks by
        // measured width and may return more; without the clip these would run into the buttons.
        context->addClipRect(_messageRect);
        // Rounded up so that lines after the first also start on whole pixels.
        float lineHeight = std::ceil(font->getHeight());
        GNRect line { _messageRect.origin, { _messageRect.size.width, lineHeight } };
        for (GNString* text : wrapLines(_message, font, _messageRect.size.width)) {
            context->drawStringInRect(text, line, GNTextAlignmentTop);
            line.origin.y += lineHeight;
        }
    }
    context->restoreGraphicsState();
}
