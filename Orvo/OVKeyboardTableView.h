#pragma once

#include "GNUserInterface/GNTableView.h"

#include <array>
#include <cstdint>

// The main window's key table: rows of keys (row r shows key 72 - r) whose
// first column, "K", is a piano keyboard drawn from the skin's keyboard tile
// with the held keys (or the rows a drag would fill) lit and the octaves
// labelled "C4" to "C1". A press on the keyboard sends
// "OVKeyboardTableViewNoteOnAction" for its row and, once the button is let
// go wherever the pointer went, "OVKeyboardTableViewNoteOffAction" for the
// same row; both carry the row under "row" and travel along the responder
// chain to the main window. A double click on the name column posts
// "OVKeyboardTableViewInitsEdit" instead of editing. The rows come from any
// data source. User-interface thread only.
class OVKeyboardTableView : public GNTableView {
    GN_DECLARE_CLASS(OVKeyboardTableView)
public:
    // The number of rows the lit flags cover: one per key.
    static constexpr int32_t kLitRowCount = 128;

    // Drops the keyboard images shared by every key table, so that the next
    // drawing looks them up again in the current skin.
    static void releaseSharedImages();

    // False for a row outside 0 to 127.
    virtual bool isRowLit(int32_t row);
    // flags[i] (i < count) is the held state of key 36 + i: of the table's n
    // rows, row n - 1 - i shows it; every other row goes dark.
    void showHeldKeys(const uint8_t* flags, int32_t count);
    // Only rows first to first + count - 1 lit, cut to 0 to 127.
    void setLitRows(int32_t first, int32_t count);

    // A left press on the keyboard plays its row; a double click on the name
    // column asks the main window for its editor. Others go to the base.
    bool handleEvent(GNEvent* event) override;
    void draggingExited(GNDraggingInfo* info) override;
    void drawRect(GNRect rect) override;
    // Grown by 12 above and below: a lit key or a label reaches into the
    // rows next to it.
    void setNeedsDisplayInRect(GNRect rect) override;
    // The keyboard takes the place of the first column's cells.
    void drawCell(GNControl* prototype, GNRect rect, int32_t column, int32_t row) override;

protected:
    void initObject() override;

private:
    // "OVKeyboardTableViewNoteOnAction" or "...NoteOffAction" with the row.
    void sendKeyAction(const char* name, int32_t row);
    void redisplayKeyboard();
    void drawKeyboard(GNRect rect);

    std::array<uint8_t, kLitRowCount> _litRows {};
};
