#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNControl;
class GNDictionary;
class GNFormatter;
class GNLocale;
class GNString;
class GNTableView;

// One column of a GNTableView: its identity, title, width and width limits,
// the two prototype controls that draw its header and every one of its
// cells, whether its cells are edited in place or track the mouse, and its
// sort state. It holds no cell values. The column tells its table (and the
// table's header view) when something they show changed.
// User-interface thread only.
class GNTableColumn : public GNObject {
    GN_DECLARE_CLASS(GNTableColumn)
public:
    GNTableColumn();
    ~GNTableColumn() override;

    float getWidth() const { return _width; }
    float getMinWidth() const { return _minWidth; }
    float getMaxWidth() const { return _maxWidth; }
    // Stored as given, below the minimum too (only sizeColumnsToFit and the
    // header view apply the limits); redisplays the table.
    void setWidth(float width);
    // Stored only: the current width is not adjusted.
    void setMinWidth(float width) { _minWidth = width; }
    void setMaxWidth(float width) { _maxWidth = width; }
    // Retained; nothing for an equal title. Redisplays the header view.
    void setTitle(GNString* title);
    GNString* getTitle() { return _title; }
    // Retained.
    void setIdentifier(GNObject* identifier);
    GNObject* getIdentifier() { return _identifier; }
    GNControl* getHeaderPrototype() { return _headerPrototype; }
    GNControl* getDataPrototype() { return _dataPrototype; }
    // Replaces a prototype (retained); an interface definition or a client
    // picks the cell editor of the column.
    void setHeaderPrototype(GNControl* prototype);
    void setDataPrototype(GNControl* prototype);
    // Not retained: the table sets it when it takes or drops the column.
    void setTableView(GNTableView* tableView);
    GNTableView* getTableView();
    void setDataPrototypeTracksMouseDown(bool flag) { _dataPrototypeTracksMouseDown = flag; }
    bool getDataPrototypeTracksMouseDown() const { return _dataPrototypeTracksMouseDown; }
    void setEditable(bool flag) { _isEditable = flag; }
    bool isEditable() const { return _isEditable; }
    // Each redisplays the header view; the sort state also tells the table
    // (and through it the data source) that the columns changed.
    void setSortingAllowed(bool flag);
    bool isSortingAllowed() const { return _sortingAllowed; }
    void setIsSorting(bool flag);
    bool isSorting() const { return _isSorting; }
    // 0 ascending, 1 descending, 2 and 3 the same ignoring case.
    void setSortOrderDirection(int32_t direction);
    int32_t getSortOrderDirection() const { return _sortOrderDirection; }
    void setShouldUseFormatterToSort(bool flag) { _shouldUseFormatterToSort = flag; }
    bool shouldUseFormatterToSort() const { return _shouldUseFormatterToSort; }
    // Retained: the string table that translates the title.
    void setLocalizationHint(GNString* hint);
    // The data prototype's formatter (its value for the key "formatter").
    GNFormatter* getFormatter();
    // Null without identifier; a string identifier itself; a column
    // association's key for "value" when it has one; else the title.
    GNObject* getGeometryIdentifier();
    // "identifier" (only when there is one), "width", "sortOrderDirection"
    // and "isSorting" (0 or 1). Autoreleased.
    GNDictionary* getGeometry();
    // Applies only a GNDictionary (exactly that class); missing keys leave
    // the fields as they are.
    void setGeometry(GNObject* geometry);

    // The title translated through the hint's table, else the default one.
    virtual void localize(GNLocale* locale, GNString* defaultTable);
    // Disconnects both prototypes (the table calls it from its disconnect).
    virtual void prototypesDidChange();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void redisplayTable();
    void redisplayHeaderView();
    void tellTable();

    GNRef<GNControl> _headerPrototype;
    GNRef<GNControl> _dataPrototype;
    float _width = 100;
    float _maxWidth = 2000;
    float _minWidth = 20;
    GNWeak<GNTableView> _tableView;
    GNRef<GNObject> _identifier;
    GNRef<GNString> _title;
    bool _dataPrototypeTracksMouseDown = false;
    bool _isEditable = false;
    bool _sortingAllowed = false;
    bool _isSorting = false;
    int32_t _sortOrderDirection = 0;
    bool _shouldUseFormatterToSort = false;
    GNRef<GNString> _localizationHint;
};
