#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNList;
class GNString;

// One choice of a combo box: the title shown in its menu and its field, an
// identifier the owner knows the item by, whether its menu item is enabled,
// and short-cuts that are only stored. User-interface thread only.
class GNComboBoxItem : public GNObject {
    GN_DECLARE_CLASS(GNComboBoxItem)
public:
    GNComboBoxItem();
    ~GNComboBoxItem() override;

    // Autoreleased; its identifier is null.
    static GNComboBoxItem* createWithTitle(GNString* title);

    // Retained; null becomes the empty string.
    void setTitle(GNString* title);
    GNString* getTitle() { return _title; }
    // Retained.
    void setIdentifier(GNObject* identifier);
    GNObject* getIdentifier() { return _identifier; }
    void setEnabled(bool flag) { _enabled = flag; }
    bool isEnabled() const { return _enabled; }
    // A list of strings; retained.
    void setShortCuts(GNList* shortCuts);
    GNList* getShortCuts() { return _shortCuts; }

    // Binary archives: the title, the identifier, the enabled flag and the
    // short-cuts.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNObject> _identifier;
    bool _enabled = true;
    GNRef<GNList> _shortCuts;
};
