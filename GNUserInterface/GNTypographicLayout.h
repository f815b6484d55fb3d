#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCharacterFormat;
class GNGraphicsContext;
class GNLayoutContainer;
class GNList;
class GNStorage;
class GNString;

// The base of text layouts: it keeps the text (a private mutable copy while
// the layout is editable), the containers that receive lines (one unbounded
// container at first), whether the last pass is still valid, and the
// graphics context that measures and draws. Any change of text or formats
// invalidates the whole layout; the next question that needs lines lays the
// text out again. Indices and ranges count UTF-16 units. The layout
// operations themselves belong to the concrete layout (GNParagraphLayout);
// here they raise "GNNotImplementedException". User-interface thread only.
class GNTypographicLayout : public GNObject {
    GN_DECLARE_CLASS(GNTypographicLayout)
public:
    GNTypographicLayout();
    ~GNTypographicLayout() override;

    // Null means the empty string. An editable layout copies the text into
    // its own mutable string, so the caller's string never changes; one that
    // is not editable retains the string.
    virtual void setString(GNString* string);
    virtual void setStringAndInvalidate(GNString* string);
    virtual GNString* getString();
    virtual void replaceCharactersInRange(int32_t location, int32_t length, GNString* string);
    virtual GNRange getFullRange();
    virtual void setCharacterFormatInRange(GNCharacterFormat* format, int32_t location, int32_t length);
    // The format at the index and, when asked for, the range it covers.
    virtual GNCharacterFormat* getCharacterFormatAtIndex(int32_t index, GNRange* effectiveRange);
    virtual void performLayout(GNRange range);
    // Invalidates the whole layout, whatever the range.
    virtual void invalidateLayoutForRange(int32_t location, int32_t length);
    // Lays out when the valid length differs from the text's length.
    virtual void ensureLayoutForCharacterRange(int32_t location, int32_t length);
    virtual void ensureLayoutForRect(GNRect rect);
    virtual void ensureLayout();
    virtual GNRect getUsedRect();
    // Empties the storage given (or makes an autoreleased one of GNRect)
    // and fills it.
    virtual GNStorage* getUsedRects(GNStorage* rects);
    virtual int32_t getNumberOfLines();
    // -1 when no line holds the index.
    virtual int32_t getLineIndexForCharacterIndex(int32_t index);
    virtual GNRect getRectOfCharacterAtIndex(int32_t index);
    // Retained.
    virtual void setGraphicsContext(GNGraphicsContext* context);
    // The layout's own context, else the current one.
    virtual GNGraphicsContext* getGraphicsContext();

    // The only container, or null when there are several or none.
    GNLayoutContainer* getSingleContainer();
    GNList* getContainers() const { return _containers; }
    void setEditable(bool editable) { _isEditable = editable; }
    bool isEditable() const { return _isEditable; }
    // The number of characters the last pass laid out; -1 while invalid.
    int32_t getValidLayoutLength() const { return _validLength; }

protected:
    void initObject() override;
    void releaseObjects() override;

    void setValidLayoutLength(int32_t length) { _validLength = length; }
    // The context set with setGraphicsContext, without the fallback.
    GNGraphicsContext* getOwnGraphicsContext() const { return _graphicsContext; }

    GNRef<GNString> _string;
    bool _isEditable = true;

private:
    int32_t _validLength = -1;
    GNRef<GNGraphicsContext> _graphicsContext;
    GNRef<GNList> _containers;
};
