#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCharacterFormat;
class GNList;
class GNParagraphTab;

// Alignments of a paragraph: the low four bits of the text alignment; any
// other value aligns left.
enum : int32_t {
    GNParagraphAlignmentLeft = 0,
    GNParagraphAlignmentRight = 1,
    GNParagraphAlignmentCenter = 2,
    GNParagraphAlignmentJustified = 3,
};

// The attributes of a paragraph: alignment, the space below every line, the
// character format of text without one of its own, and tab stops (kept,
// never applied). User-interface thread only.
class GNParagraphFormat : public GNObject {
    GN_DECLARE_CLASS(GNParagraphFormat)
public:
    GNParagraphFormat();
    ~GNParagraphFormat() override;

    virtual void setTextAlignment(int32_t alignment);
    virtual int32_t getTextAlignment();
    // The alignment the low four bits select (one of the values above).
    int32_t getEffectiveAlignment();
    // Retained.
    virtual void setDefaultCharacterFormat(GNCharacterFormat* format);
    virtual GNCharacterFormat* getDefaultCharacterFormat();
    virtual void setLineSpacing(float spacing);
    virtual float getLineSpacing();
    virtual void addTab(GNParagraphTab* tab);
    virtual void removeTab(GNParagraphTab* tab);
    // Takes the contents of the list; null empties the stops.
    virtual void setTabs(GNList* tabs);
    virtual GNList* getTabs();
    virtual GNParagraphFormat* getParagraphFormat();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    int32_t _textAlignment = 0;
    GNRef<GNCharacterFormat> _defaultCharacterFormat;
    float _lineSpacing = 2.0f;
    GNRef<GNList> _tabs;
};
