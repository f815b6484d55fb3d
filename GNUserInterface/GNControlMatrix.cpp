/*
 * Keeps a grid of controls copied from one prototype and joins them into a single control with an
 * integer value. layoutControls brings the number of subviews and their tags in line with the
 * matrix size and mode, and tileControls derives their frames from the bounds. Cells send one
 * fixed action name that climbs to performAction, which either renames and forwards it or turns
 * the cell's tag into a new value; setIntValue then writes that value back into the cells. A
 * prototype has to exist before a cell can be made, and the value can be read back into cells only
 * while their tags differ.
 */
#include "GNUserInterface/GNControlMatrix.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNull.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"

#include <cmath>
#include <string_view>
#include <vector>

GN_DEFINE_CLASS(GNControlMatrix, GNControl)
{
    // The declared state is the prototype and the grid settings; the cells are ordinary subviews,
    // and awakeFromCoder makes up for those that are missing after reading.
    declaration.toOneRelationship("_prototype", &GNControlMatrix::_prototype, "GNControl")
        .attribute("_matrixSize", &GNControlMatrix::_matrixSize)
        .attribute("_intercellSpacing", &GNControlMatrix::_intercellSpacing)
        .attribute("_matrixMode", &GNControlMatrix::_matrixMode);
}

namespace {

// Marks an action as coming from a cell: createControl puts this name on the copy and
// performAction compares against it, so both have to use the same constant.
constexpr const char* kCellActionName = "GNControlMatrixAction";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The tag of cell `index` in the mode: the index, or in check mode one bit.
int32_t tagForIndex(int32_t mode, int32_t index)
{
    // Index 0 gives 1, index 3 gives 8. The shift is done unsigned because index 31 reaches the
    // sign bit; index 32 wraps round to bit 0 and shares tag 1 with the first cell.
    if (mode == 2)
        return static_cast<int32_t>(uint32_t { 1 } << (index % 32));
    return index;
}

} // namespace

void GNControlMatrix::initObject()
{
    GNControl::initObject();
    setFrame(0, 0, 100, 100);
    _prototype = GNTextField::create();
    // Goes to the base class on purpose: the matrix starts in mode 0, where its own setIntValue
    // returns without storing anything.
    GNControl::setIntValue(0);
    layoutControls();
}

void GNControlMatrix::releaseObjects()
{
    _prototype.reset();
    GNControl::releaseObjects();
}

void GNControlMatrix::awakeFromCoder(GNObject* coder)
{
    // The cells are repaired only after the base class has restored its state, because the checks
    // below compare the subviews with the prototype and the matrix size.
    GNControl::awakeFromCoder(coder);
    if (!_prototype)
        return;
    // The cell the new matrix made before its prototype was read is not one
    // of the prototype's.
    GNRef<GNList> cells = GNList::createWithList(getSubviews() ? getSubviews() : GNList::create());
    // Walks a copy of the subviews, since removeFromSuperview takes cells out of the real list
    // during the loop.
    for (int32_t i = 0; i < cells->getCount(); ++i) {
        auto* cell = static_cast<GNView*>(cells->getObjectAtIndex(i));
        if (cell->getClassDescription() != _prototype->getClassDescription())
            cell->removeFromSuperview();
    }
    GNList* subviews = getSubviews();
    // A definition that brought the right number of cells is left untouched, so their tags and
    // frames survive.
    if ((subviews ? subviews->getCount() : 0) != getCellCount()) {
        layoutControls();
        tileControls();
    }
}

// --- Members ---------------------------------------------------------------------------------

void GNControlMatrix::setPrototype(GNControl* prototype)
{
    GN_ASSERT_TEXT(prototype, "value");
    if (prototype != _prototype.get())
        _prototype = prototype;
    // layoutControls copies the prototype only for cells that are missing. Cells already in place
    // stay as they are when the count fits; takeAttributesFromPrototype is the way to replace
    // them.
    layoutControls();
    tileControls();
}

GNControl* GNControlMatrix::getPrototype()
{
    return _prototype;
}

void GNControlMatrix::setMatrixMode(int32_t mode)
{
    _matrixMode = mode;
    // The count is unchanged by a new mode, so this call is about the tags; frames do not depend
    // on the mode and need no tiling.
    layoutControls();
}

int32_t GNControlMatrix::getMatrixMode()
{
    return _matrixMode;
}

void GNControlMatrix::setMatrixSize(float columns, float rows)
{
    // An unchanged size returns early, which spares the existing cells a needless layout and
    // tiling.
    if (columns == _matrixSize.width && rows == _matrixSize.height)
        return;
    _matrixSize = GNSize { columns, rows };
    layoutControls();
    tileControls();
}

GNSize GNControlMatrix::getMatrixSize()
{
    return _matrixSize;
}

void GNControlMatrix::setIntercellSpacing(float width, float height)
{
    if (width == _intercellSpacing.width && height == _intercellSpacing.height)
        return;
    _intercellSpacing = GNSize { width, height };
    tileControls();
}

GNSize GNControlMatrix::getIntercellSpacing()
{
    return _intercellSpacing;
}

int32_t GNControlMatrix::getCellCount()
{
    // A matrix of 3 columns and 2 rows gives 6 cells; a zero in either direction gives 0.
    float product = _matrixSize.width * _matrixSize.height;
    return product > 0 ? static_cast<int32_t>(product) : 0;
}

bool GNControlMatrix::isEditingWithContext()
{
    GNApplication* application = GNApplication::getApplication();
    // True only when the application is in interface editing and the matrix has an editing
    // context. The callers then go through the _edit methods for subviews and tags instead of
    // changing them directly.
    return application && application->isEditingUserInterface() && getEditingContext();
}

// --- Cells -----------------------------------------------------------------------------------

GNOwned<GNControl> GNControlMatrix::createControl()
{
    GN_ASSERT_TEXT(_prototype, "_prototype");
    // The copy must not drag the prototype's responder (a window controller,
    // say) through the archive: it is taken off for the copy.
    GNRef<GNResponder> responder(_prototype->getResponder());
    // The reference above keeps the responder alive while it is detached. Both the normal path and
    // the exception handler put it back, so a failed copy leaves the prototype as it was.
    _prototype->setResponder(nullptr);
    GNData* data = nullptr;
    GN_DURING
        data = GNKeyValueArchiver::create()->getDataForRootObject(_prototype);
    GN_HANDLER
        _prototype->setResponder(responder);
        // Raised again after the repair, so the caller still learns that the archive could not be
        // written.
        localException->raise();
    GN_ENDHANDLER
    _prototype->setResponder(responder);
    GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
    // Has to come before the root object is read, because it sets which classes this reader
    // accepts.
    GNUIDLoader::allowDefinitionClasses(reader);
    auto* copy = dynamic_cast<GNControl*>(reader->getRootObjectForData(data));
    GN_ASSERT_TEXT(copy, "_prototype");
    GNRef<GNControl> cell(copy);
    // Without a responder of its own the cell's action climbs to the matrix, where the action name
    // set next is recognised.
    cell->setResponder(nullptr);
    cell->setActionName(str(kCellActionName));
    // detach hands the reference held by cell over to the returned GNOwned, so the copy is neither
    // released here nor retained twice.
    return GNOwned<GNControl>(cell.detach());
}

void GNControlMatrix::layoutControls()
{
    int32_t count = getCellCount();
    bool editing = isEditingWithContext();
    GNList* subviews = getSubviews();
    // Surplus cells go from the end, so shrinking from 6 to 4 keeps the first four with their
    // values and places.
    while (subviews && subviews->getCount() > count) {
        auto* last = static_cast<GNView*>(subviews->getLastObject());
        if (editing)
            _editSubviewsByRemovingView(last);
        else
            last->removeFromSuperview();
        subviews = getSubviews();
    }
    while (!subviews || subviews->getCount() < count) {
        GNOwned<GNControl> cell = createControl();
        if (editing)
            _editSubviewsByAddingView(cell.get());
        else
            addSubview(cell.get());
        // Read again after adding, because a matrix without subviews starts this loop with a null
        // list.
        subviews = getSubviews();
    }

    // Cells keep the valid tags they carry; the others get the missing ones
    // in order.
    GNRef<GNList> waiting = GNList::createWithList(subviews);
    std::vector<int32_t> missing;
    for (int32_t i = 0; i < count; ++i) {
        int32_t wanted = tagForIndex(_matrixMode, i);
        bool carried = false;
        // A matched cell leaves the waiting list, so it can satisfy one tag only. Of two cells
        // with the same tag the first keeps it and the second waits for a missing one, which is
        // how fresh copies carrying the prototype's tag get their own.
        for (int32_t j = 0; j < waiting->getCount(); ++j) {
            if (static_cast<GNControl*>(waiting->getObjectAtIndex(j))->getTag() == wanted) {
                waiting->removeObjectAtIndex(j);
                carried = true;
                break;
            }
        }
        if (!carried)
            missing.push_back(wanted);
    }
    // Example: three cells tagged 0, 1, 2 change to check mode, which wants 1, 2, 4. The second
    // and third cells already carry 1 and 2, so the first receives 4 and the tags read 4, 1, 2 in
    // grid order.
    for (size_t k = 0; k < missing.size() && static_cast<int32_t>(k) < waiting->getCount(); ++k) {
        auto* cell = static_cast<GNControl*>(waiting->getObjectAtIndex(static_cast<int32_t>(k)));
        if (editing)
            cell->_editTag(missing[k]);
        else
            cell->setTag(missing[k]);
    }
}

void GNControlMatrix::tileControls()
{
    int32_t columns = static_cast<int32_t>(_matrixSize.width);
    int32_t rows = static_cast<int32_t>(_matrixSize.height);
    GNList* subviews = getSubviews();
    // Also protects the divisions by rows and columns below.
    if (rows <= 0 || columns <= 0 || !subviews)
        return;
    GNRect bounds = getBounds();
    float height = std::floor((bounds.size.height - (rows - 1) * _intercellSpacing.height) / rows);
    // With bounds 100 wide, 3 columns and spacing 1 this is floor(98 / 3) = 32. The cells start at
    // 0, 33 and 66, and the 2 pixels left over stay free at the right edge.
    float width = std::floor((bounds.size.width - (columns - 1) * _intercellSpacing.width) / columns);
    int32_t index = 0;
    float y = 0;
    for (int32_t row = 0; row < rows; ++row) {
        float x = 0;
        // The index test lets a grid with fewer subviews than places end early instead of reading
        // past the list.
        for (int32_t column = 0; column < columns && index < subviews->getCount(); ++column) {
            static_cast<GNView*>(subviews->getObjectAtIndex(index++))->setFrame(x, y, width, height);
            x += width + _intercellSpacing.width;
        }
        y += height + _intercellSpacing.height;
    }
}

GNControl* GNControlMatrix::getControlWithTag(int32_t tag)
{
    GNList* subviews = getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
        auto* cell = dynamic_cast<GNControl*>(subviews->getObjectAtIndex(i));
        if (cell && cell->getTag() == tag)
            return cell;
    }
    return nullptr;
}

void GNControlMatrix::resizeSubviewsWithOldFrame(float, float, float, float)
{
    // Cell frames are computed from the present bounds alone, so the old and new sizes passed in
    // are not needed.
    tileControls();
}

// --- Values ----------------------------------------------------------------------------------

void GNControlMatrix::setIntValue(int32_t value)
{
    if (_matrixMode != 1 && _matrixMode != 2)
        return;
    GNControl::setIntValue(value);
    GNList* subviews = getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
        auto* cell = static_cast<GNControl*>(subviews->getObjectAtIndex(i));
        // In mode 1 a value of 2 turns on the cell tagged 2 and turns the others off; a value that
        // matches no tag turns them all off. In mode 2 a value of 5 turns on the cells tagged 1
        // and 4.
        bool on = _matrixMode == 1 ? cell->getTag() == value : (cell->getTag() & value) != 0;
        cell->setIntValue(on ? 1 : 0);
    }
}

int32_t GNControlMatrix::getIntValue()
{
    return GNControl::getIntValue();
}

void GNControlMatrix::setObjectValue(GNObject* value)
{
    // The cast also yields null for a null value, so clearing the object value leaves the current
    // integer in place.
    if (auto* number = dynamic_cast<GNNumber*>(value))
        setIntValue(number->getIntValue());
}

GNObject* GNControlMatrix::getObjectValue()
{
    return GNNumber::createWithInt(getIntValue());
}

void GNControlMatrix::setEnabled(bool flag)
{
    GNControl::setEnabled(flag);
    GNList* subviews = getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i)
        if (auto* cell = dynamic_cast<GNControl*>(subviews->getObjectAtIndex(i)))
            cell->setEnabled(flag);
}

void GNControlMatrix::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString(kCellActionName)) {
        GNControl::performAction(action);
        return;
    }
    switch (_matrixMode) {
    case 0:
        if (GNString* own = getActionName()) {
            // Only the name is replaced; the receiver can still read the cell's tag from the same
            // action. A matrix without an action name of its own drops the action.
            action->setName(own);
            // The comparison with this keeps the matrix from handing the renamed action to itself.
            if (GNResponder* responder = getEffectiveResponder(); responder && responder != this)
                responder->performAction(action);
        }
        break;
    case 1:
        // Writing the value back to the cells switches off the one chosen before, and switches a
        // cell on again if the click had turned it off.
        setIntValue(action->getTag());
        sendAction();
        break;
    case 2:
        // With value 5, switching on the cell tagged 2 gives 7; switching off the cell tagged 1
        // then gives 6.
        if (action->getIntValue() != 0)
            setIntValue(getIntValue() | action->getTag());
        else
            setIntValue(getIntValue() & ~action->getTag());
        sendAction();
        break;
    default:
        break;
    }
}

// --- Interface editing -----------------------------------------------------------------------

GNSize GNControlMatrix::getFrameSizeForMatrixSize(float columns, float rows)
{
    GNRect bounds = getBounds();
    // The current matrix size is the divisor and must not be zero. One column in bounds 100 wide
    // with spacing 1 gives a cell width of 100, so two columns need 1 + 200 = 201.
    float cellWidth = (bounds.size.width - (_matrixSize.width - 1) * _intercellSpacing.width) / _matrixSize.width;
    float cellHeight
        = (bounds.size.height - (_matrixSize.height - 1) * _intercellSpacing.height) / _matrixSize.height;
    return GNSize { (columns - 1) * _intercellSpacing.width + columns * cellWidth,
        (rows - 1) * _intercellSpacing.height + rows * cellHeight };
}

void GNControlMatrix::_editPrototype(GNControl* prototype)
{
    // Sent before the setter runs, while the matrix still holds the old value; the other _edit
    // methods keep the same order.
    notifyWillSetRelationshipForKey(prototype, str("prototype"));
    setPrototype(prototype);
}

void GNControlMatrix::_editMatrixMode(int32_t mode)
{
    notifyWillSetRelationshipForKey(GNNumber::createWithInt(mode), str("matrixMode"));
    setMatrixMode(mode);
}

void GNControlMatrix::_editMatrixSize(GNSize size)
{
    // Worked out first, because it relies on the old matrix size, which setMatrixSize replaces.
    GNSize frameSize = getFrameSizeForMatrixSize(size.width, size.height);
    notifyWillSetRelationshipForKey(GNValue::createWithSize(size.width, size.height), str("matrixSize"));
    setMatrixSize(size.width, size.height);
    _editFrameSize(frameSize);
}

void GNControlMatrix::_editIntercellSpacing(GNSize spacing)
{
    notifyWillSetRelationshipForKey(GNValue::createWithSize(spacing.width, spacing.height),
        str("intercellSpacing"));
    setIntercellSpacing(spacing.width, spacing.height);
}

void GNControlMatrix::takeAttributesFromPrototype()
{
    GNRef<GNList> values = GNList::create();
    GNRef<GNList> cells = GNList::createWithList(getSubviews());
    for (int32_t i = 0; i < cells->getCount(); ++i) {
        GNObject* value = static_cast<GNControl*>(cells->getObjectAtIndex(i))->getObjectValue();
        // GNNull fills the place of a missing value so that positions in values stay equal to
        // positions in cells.
        values->addObject(value ? value : GNNull::getNull());
    }
    bool editing = isEditingWithContext();
    // Taking out all the old cells makes layoutControls build a full set from the current
    // prototype. The cells list keeps the old ones alive during the loop.
    for (int32_t i = cells->getCount() - 1; i >= 0; --i) {
        auto* cell = static_cast<GNView*>(cells->getObjectAtIndex(i));
        if (editing)
            _editSubviewsByRemovingView(cell);
        else
            cell->removeFromSuperview();
    }
    layoutControls();
    tileControls();
    GNList* fresh = getSubviews();
    // Values return by position, not by tag, and the placeholder becomes null again.
    for (int32_t i = 0; fresh && i < fresh->getCount() && i < values->getCount(); ++i) {
        GNObject* value = values->getObjectAtIndex(i);
        static_cast<GNControl*>(fresh->getObjectAtIndex(i))
            ->setObjectValue(value == GNNull::getNull() ? nullptr : value);
    }
}

GNPerformResult GNControlMatrix::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    auto argument = [arguments](const char* typeName) {
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, 1, arguments);
    };
    // Invocation slots carry a size as a pair of floats in a point's slot.
    auto sizeArgument = [&argument]() {
        const auto* pair = static_cast<const GNPoint*>(argument("GNPoint"));
        return GNSize { pair->x, pair->y };
    };
    // A string_view must not be built from a null pointer, so a null selector becomes an empty
    // name, matches nothing and goes to the base class.
    std::string_view name = selector ? selector : "";
    if (name == "_editPrototype")
        _editPrototype(*static_cast<GNControl* const*>(argument("GNControl *")));
    else if (name == "_editMatrixMode")
        _editMatrixMode(*static_cast<const int32_t*>(argument("int")));
    else if (name == "_editMatrixSize")
        _editMatrixSize(sizeArgument());
    else if (name == "_editIntercellSpacing")
        _editIntercellSpacing(sizeArgument());
    else if (name == "takeAttributesFromPrototype")
        takeAttributesFromPrototype();
    else
        return GNControl::performSelectorWithArguments(selector, arguments);
    // The methods handled here return nothing, so the answer is a plain 0.
    return GNPerformResult::handledWithAnswer(0);
}
