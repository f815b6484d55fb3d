#pragma once

#include "GNUserInterface/GNTextAutoCompleter.h"

// Completes each word of a comma-separated list: "," typed anywhere ends the
// text with ", " for the next word, and the list allows several rows.
// User-interface thread only.
class GNTextMultiWordAutoCompleter : public GNTextAutoCompleter {
    GN_DECLARE_CLASS(GNTextMultiWordAutoCompleter)
public:
    // Autoreleased, one item per string.
    static GNTextMultiWordAutoCompleter* createWithCompletions(GNList* completions);

    // Multiple selection.
    void configureListView(GNOutlineView* listView) override;
    // ",".
    GNString* getSeparatorString() override;
};
