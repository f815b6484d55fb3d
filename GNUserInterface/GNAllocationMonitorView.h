#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>
#include <vector>

class GNClassDescription;
class GNList;
class GNNotification;
class GNStorage;

// One class's figures in a snapshot of the allocation statistics.
struct GNAllocationRecord {
    GNClassDescription* classDescription;  // registered for the life of the program
    int32_t current;                       // made minus freed
    int32_t total;                         // ever made
    int32_t currentBytes;                  // instance size times current
    int32_t allBytes;                      // current bytes plus the class's extra bytes
};

// What the foundation counts for one class while object statistics are on.
struct GNClassAllocationCounts {
    int32_t made = 0;
    int32_t freed = 0;
    int32_t extraBytes = 0;
};

// The list of the allocation monitor: one row per registered class with
// its name and bars of its instance counts or bytes, from numbered
// snapshots of the statistics, optionally as the difference to the
// snapshot before. The sort order and the figures shown are shared by
// every monitor view of the program. User-interface thread only.
class GNAllocationMonitorView : public GNView {
    GN_DECLARE_CLASS(GNAllocationMonitorView)
public:
    enum SortMode : int32_t { SortByCurrent = 0, SortByTotal = 1, SortByBytes = 2, SortByName = 3 };

    GNAllocationMonitorView();
    ~GNAllocationMonitorView() override;

    static void setSortMode(int32_t mode);
    static int32_t getSortMode();
    static void setShowsTotal(bool flag);
    static bool showsTotal();
    static void setShowsBytes(bool flag);
    static bool showsBytes();
    // Logs that live updating is not supported any more, and keeps the flag.
    static void setUpdatesAutomatically(bool flag);
    static bool updatesAutomatically();

    // The counts of one class. The foundation keeps none while object
    // statistics are off, and every figure reads zero; tests give their own
    // (null: the foundation's again).
    using CountsReader = GNClassAllocationCounts (*)(GNClassDescription* description);
    static void setCountsReaderForTesting(CountsReader reader);

    void setShowsDifference(bool flag);
    bool showsDifference() const { return _showsDifference; }
    void showSnapshot(int32_t index);
    int32_t getShownSnapshot() const { return _shownSnapshot; }
    int32_t getSnapshotCount();
    // Null outside the snapshots.
    GNStorage* getSnapshotAtIndex(int32_t index);
    // Appends an empty snapshot.
    void takeSnapshot();
    // Empties the storage (or makes one when null) and appends a record for
    // every registered class in the registry's order. Autoreleased when made
    // here.
    GNStorage* fillSnapshot(GNStorage* storage);
    // Fills the last snapshot and makes the view tall enough for a row per
    // class.
    void updateStatistics();
    // The rows as they are drawn: the shown snapshot (or its difference to
    // the one before), sorted.
    std::vector<GNAllocationRecord> getShownRecords();

    GNClassDescription* getSelectedClass() { return _selectedClass; }
    // The class of the row under a point of the view, or null.
    GNClassDescription* getClassAtPoint(float x, float y);

    void handleNotification(GNNotification* notification) override;
    void drawRect(GNRect rect) override;
    bool acceptsMouseDown() override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void selectClassAtPoint(float x, float y);
    void drawRow(const GNAllocationRecord& record, float top);

    GNRef<GNList> _snapshots;  // of GNStorage of GNAllocationRecord
    int32_t _shownSnapshot = 0;
    bool _showsDifference = false;
    GNClassDescription* _selectedClass = nullptr;  // registered for the life of the program
    std::vector<GNClassDescription*> _drawnClasses;
};
