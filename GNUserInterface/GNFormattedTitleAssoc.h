#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNAssociation.h"

class GNDictionary;

// Builds the title of a window or control from a format and up to five
// bound values ("value1" ... "value5"), each optionally turned into text by
// a formatter kept under its aspect's name. User-interface thread only.
class GNFormattedTitleAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNFormattedTitleAssoc)
public:
    // "Formatted Title".
    GNString* getAssociationName() override;
    // A control or a window.
    bool canAssociateWithObject(GNObject* object) override;
    // One aspect more than there are bindings, so that an editor always
    // offers an unbound one: "value1" ... "value<N+1>", each "A".
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    // The title: the format with the values in aspect order, or the null
    // title (empty when none) when every value is null. More than five
    // bound values raise "GNNotImplementedException".
    void subjectChanged() override;

    void setFormat(GNString* format);
    GNString* getFormat() { return _format; }
    void setNullTitle(GNString* title);
    GNString* getNullTitle() { return _nullTitle; }
    // Aspect name to GNFormatter; created empty.
    GNDictionary* getFormatters() { return _formatters; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNDictionary> _formatters;
    GNRef<GNString> _format;
    GNRef<GNString> _nullTitle;
};
