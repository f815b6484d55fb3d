/*
 * Keeps the text, containers and graphics context of a layout and decides when the text must be
 * laid out again. One number, _validLength, stands for the whole state: the ensure methods compare
 * it with the string's length and call performLayout when they differ. This code only ever sets it
 * to -1, so an implementation of performLayout has to store the length it laid out, or each ensure
 * call would repeat the work.
 */
#include "GNUserInterface/GNTypographicLayout.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNLayoutContainer.h"

GN_DEFINE_CLASS(GNTypographicLayout, GNObject)
{
    declaration.attribute("_isEditable", &GNTypographicLayout::_isEditable)
        .toOneRelationship("_string", &GNTypographicLayout::_string, "GNString")
        .toManyRelationship("_containers", &GNTypographicLayout::_containers, "GNLayoutContainer");
}

GNTypographicLayout::GNTypographicLayout() = default;

GNTypographicLayout::~GNTypographicLayout() = default;

void GNTypographicLayout::initObject()
{
    GNObject::initObject();
    _isEditable = true;
    // No string has length -1, so even an empty text gets its first layout.
    _validLength = -1;
    _containers = GNList::allocAndInit();
    GNOwned<GNLayoutContainer> container = GNLayoutContainer::allocAndInit();
    // A new layout starts with one container without limits, so getSingleContainer has an answer
    // from the start.
    container->setSize(GNLayoutUnboundedExtent, GNLayoutUnboundedExtent);
    container->setLayout(this);
    _containers->addObject(container.get());
}

void GNTypographicLayout::releaseObjects()
{
    // The containers refer back to this layout, and one that is held elsewhere would otherwise
    // refer to it after its release.
    if (_containers) {
        for (int32_t i = 0; i < _containers->getCount(); ++i)
            static_cast<GNLayoutContainer*>(_containers->getObjectAtIndex(i))->setLayout(nullptr);
    }
    _string.reset();
    _containers.reset();
    _graphicsContext.reset();
    GNObject::releaseObjects();
}

void GNTypographicLayout::setString(GNString* string)
{
    // Null counts as empty text, so _string is set after this call; setStringAndInvalidate depends
    // on that when it reads the length.
    if (!string)
        string = GNString::getEmptyString();
    // An editable layout copies the text into a mutable string of its own, so later edits leave
    // the caller's string alone. Otherwise it holds the given string itself.
    if (_isEditable) {
        if (!_string || !_string->isMutable())
            _string = GNString::allocAndInit();
        if (string != _string.get())
            _string->setString(string);
        return;
    }
    if (string != _string.get())
        _string = string;
}

void GNTypographicLayout::setStringAndInvalidate(GNString* string)
{
    setString(string);
    // Needed because the length alone may not show the change: replacing "abc" with "xyz" leaves
    // it at 3, and the old layout would pass as valid. A caller of plain setString has to
    // invalidate for itself.
    invalidateLayoutForRange(0, _string->getLength());
}

GNString* GNTypographicLayout::getString()
{
    return _string;
}

void GNTypographicLayout::replaceCharactersInRange(int32_t, int32_t, GNString*)
{
    GN_NOT_IMPLEMENTED();
}

GNRange GNTypographicLayout::getFullRange()
{
    return GNRange { 0, _string ? _string->getLength() : 0 };
}

void GNTypographicLayout::setCharacterFormatInRange(GNCharacterFormat*, int32_t, int32_t)
{
    GN_NOT_IMPLEMENTED();
}

GNCharacterFormat* GNTypographicLayout::getCharacterFormatAtIndex(int32_t, GNRange*)
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

void GNTypographicLayout::performLayout(GNRange)
{
    GN_NOT_IMPLEMENTED();
}

void GNTypographicLayout::invalidateLayoutForRange(int32_t, int32_t)
{
    // The range is ignored; a change anywhere makes the whole layout invalid.
    _validLength = -1;
}

void GNTypographicLayout::ensureLayoutForCharacterRange(int32_t, int32_t)
{
    GNRange full = getFullRange();
    // Layout is all or nothing: after 12 characters were laid out, a string of 15 is laid out
    // again in full, whatever range was asked for.
    if (_validLength != full.length)
        performLayout(full);
}

void GNTypographicLayout::ensureLayoutForRect(GNRect)
{
    // The rectangle does not narrow the work either; the full text is ensured.
    GNRange full = getFullRange();
    ensureLayoutForCharacterRange(full.location, full.length);
}

void GNTypographicLayout::ensureLayout()
{
    GNRange full = getFullRange();
    ensureLayoutForCharacterRange(full.location, full.length);
}

GNRect GNTypographicLayout::getUsedRect()
{
    GN_NOT_IMPLEMENTED();
    return GNRect {};
}

GNStorage* GNTypographicLayout::getUsedRects(GNStorage*)
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

int32_t GNTypographicLayout::getNumberOfLines()
{
    GN_NOT_IMPLEMENTED();
    return 0;
}

int32_t GNTypographicLayout::getLineIndexForCharacterIndex(int32_t)
{
    GN_NOT_IMPLEMENTED();
    return -1;
}

GNRect GNTypographicLayout::getRectOfCharacterAtIndex(int32_t)
{
    GN_NOT_IMPLEMENTED();
    return GNRect {};
}

void GNTypographicLayout::setGraphicsContext(GNGraphicsContext* context)
{
    _graphicsContext = context;
}

GNGraphicsContext* GNTypographicLayout::getGraphicsContext()
{
    // A context that was set wins; otherwise the one current at the time of the call is used, so
    // the answer can differ between calls.
    if (_graphicsContext)
        return _graphicsContext;
    return GNGraphicsContext::getCurrentContext();
}

GNLayoutContainer* GNTypographicLayout::getSingleContainer()
{
    GN_ASSERT_TEXT(_containers, "_containers");
    // With no container or with several there is no single one to name, so callers must be ready
    // for null.
    if (_containers->getCount() != 1)
        return nullptr;
    return static_cast<GNLayoutContainer*>(_containers->getObjectAtIndex(0));
}
