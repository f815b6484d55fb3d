/*
 * Draws one column of twelve labelled keys and turns a click into a row number for the controller.
 * The view holds no scale data of its own: pressed state and labels are read from the controller's
 * working scale at each draw, so an edit shows only after a redraw. Clicks change nothing here
 * either; mouseDown() finds the row with getRowForY() and passes it on with the column's kind.
 */
#include "Common/UserInterface/RKToneScaleKeyView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cmath>

GN_DEFINE_CLASS(RKToneScaleKeyView, GNView)
{
    declaration.attribute("_kind", &RKToneScaleKeyView::_kind).attribute("_enabled", &RKToneScaleKeyView::_enabled);
}

namespace {

constexpr int32_t kRows = 12;
// The solfege of the steps above the scale's base; none between.
constexpr const char* kSolfege[kRows] = { "Do", "", "Re", "", "Mi", "Fa", "", "So", "", "La", "", "Si" };

} // namespace

int32_t RKToneScaleKeyView::getRowForY(float y)
{
    const float height = getFrame().size.height;
    // Written as a negated test so that a zero, negative or NaN height is rejected before the
    // division below.
    if (!(height > 0))
        return -1;
    // Points count down from the top while rows count up from the bottom, hence the flip. With a
    // height of 240, y = 50 gives 2.5, cut to 2, which is row 9; y = 240 gives 12, which is
    // outside and returns -1.
    const auto row = static_cast<int32_t>(std::trunc(y / height * kRows));
    return row >= 0 && row < kRows ? kRows - 1 - row : -1;
}

bool RKToneScaleKeyView::isRowPressed(int32_t row)
{
    RKToneScale* scale = _controller ? _controller->getToneScale() : nullptr;
    // Rows stand for twelve steps, so with another step count no row shows pressed.
    if (!scale || scale->getNotesPerOctave() != kRows)
        return false;
    switch (_kind) {
    case KindKey: return row == scale->getKeyBaseNote();
    case KindScaleSteps: return scale->getScaleUsedNotesAtIndex(row) != 0;
    // Turns a pitch class into a step above the scale's base. With base 7, row 2 gives (2 - 7 +
    // 12) % 12 = 7; adding kRows first keeps the remainder from going negative.
    case KindScaleBase: return scale->getScaleUsedNotesAtIndex((row - scale->getScaleBaseNote() + kRows) % kRows) != 0;
    default: return row == _controller->getReferenceNote();
    }
}

GNString* RKToneScaleKeyView::getRowTitle(int32_t row)
{
    RKToneScale* scale = _controller ? _controller->getToneScale() : nullptr;
    if (!scale)
        return GNString::createWithCString("");
    switch (_kind) {
    case KindKey: {
        GNString* name = scale->getNoteNameForPitchClass(row, false);
        if (!name)
            name = GNString::createWithCString("");
        // Only the tonic's row carries the minor sign, so "A" reads "Am" there and plain "A" when
        // another key is the tonic.
        if (row == scale->getKeyBaseNote() && scale->isMinor())
            return GNString::createWithFormat("%sm", name->getCString());
        return name;
    }
    case KindScaleSteps: return GNString::createWithCString(kSolfege[row]);
    case KindScaleBase:
        return GNString::createWithCString(kSolfege[(row - scale->getScaleBaseNote() + kRows) % kRows]);
    default: {
        GNString* name = scale->getNoteNameForPitchClass(row, false);
        return name ? name : GNString::createWithCString("");
    }
    }
}

void RKToneScaleKeyView::mouseDown(float, float y, int32_t modifierFlags, int32_t)
{
    // A disabled column still draws, in its disabled look, but takes no clicks.
    if (!_controller || !_enabled)
        return;
    const int32_t row = getRowForY(y);
    if (row < 0)
        return;
    _controller->takeKeyViewRow(_kind, row, (modifierFlags & GNKeyFlagShift) != 0);
}

void RKToneScaleKeyView::drawRect(GNRect)
{
    GNGraphicsContext* context = getGraphicsContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!_controller || !context || !look)
        return;
    const GNRect frame = getFrame();
    const float h = frame.size.height / kRows;
    // The column may be redrawn on its own, in a context no other control
    // has given a font.
    context->setFont(GNFont::getSystemFont());
    for (int32_t row = 0; row < kRows; ++row) {
        // Row 0 lands at the bottom, and 6 units stay free under each key. With a height of 240
        // each row has 20 units, so row 0 starts at y = 220 and is 14 high.
        const GNRect cell { { 0, frame.size.height - (row + 1) * h }, { frame.size.width, h - 6 } };
        const bool pressed = isRowPressed(row);
        look->drawControlBezel(context, 1, cell, 0, pressed ? 1 : 0, _enabled, pressed ? 1 : 0, false);
        context->setColor(GNColor::getColorWithRGB(0, 0, 0));
        context->drawStringInRect(getRowTitle(row), cell, 2);
    }
}
