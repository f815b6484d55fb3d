#pragma once

#include "GNUserInterface/GNTextAutoCompleter.h"

// Completes the whole text of a text view as one word.
// User-interface thread only.
class GNTextSingleWordAutoCompleter : public GNTextAutoCompleter {
    GN_DECLARE_CLASS(GNTextSingleWordAutoCompleter)
public:
    // Autoreleased, one item per string.
    static GNTextSingleWordAutoCompleter* createWithCompletions(GNList* completions);
};
