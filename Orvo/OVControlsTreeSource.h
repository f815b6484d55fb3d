#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNOutlineView.h"

class GNList;
class GNString;

// The folder tree of the "Controls" window's outline and browser: a few
// made-up folders of takes, sessions and exports, each a dictionary with
// its "name" and, for a folder, its "children". The outline logs each
// folder it opens or closes ("Controls: Outline: Takes expanded").
// User-interface thread only.
class OVControlsTreeSource : public GNObject,
                             public GNOutlineViewDataSource,
                             public GNOutlineViewDelegate,
                             public GNBrowserDataSource {
    GN_DECLARE_CLASS(OVControlsTreeSource)
public:
    // Gives the outline its column and becomes its data source and
    // delegate; the caller keeps this.
    void attachToOutline(GNOutlineView* outline);
    // Becomes the browser's data source and shows column 0. Its columns
    // are half its width, so that the small box shows an item's column
    // whole beside its parent's; the user can still resize them.
    void attachToBrowser(GNBrowser* browser);
    // "Takes/Verses": the names of the items, joined by slashes.
    static GNString* getPathText(GNList* items);

    GNList* outlineViewGetChildren(GNOutlineView* outlineView, GNObject* item) override;
    GNObject* outlineViewGetObjectValue(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column) override;
    void outlineViewDidExpandItem(GNOutlineView* outlineView, GNObject* item) override;
    void outlineViewDidCollapseItem(GNOutlineView* outlineView, GNObject* item) override;
    GNList* browserGetChildren(GNBrowser* browser, GNObject* item) override;
    GNObject* browserGetObjectValue(GNBrowser* browser, GNObject* item) override;
    float browserGetColumnWidth(GNBrowser* browser, GNObject* item) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _roots;
};
