/*
 * Tells the base completer how a comma-separated list differs from a single word: several rows may
 * be selected at once, and a comma separates the entries.
 */
#include "GNUserInterface/GNTextMultiWordAutoCompleter.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNOutlineView.h"

GN_DEFINE_CLASS(GNTextMultiWordAutoCompleter, GNTextAutoCompleter) { }

GNTextMultiWordAutoCompleter* GNTextMultiWordAutoCompleter::createWithCompletions(GNList* completions)
{
    GNTextMultiWordAutoCompleter* completer = create();
    // The inherited initializer does the set-up; this class adds no state of its own.
    completer->initWithCompletions(completions);
    return completer;
}

void GNTextMultiWordAutoCompleter::configureListView(GNOutlineView* listView)
{
    listView->setMultipleSelectionAllowed(true);
}

GNString* GNTextMultiWordAutoCompleter::getSeparatorString()
{
    // One string for every multi-word completer, made from the literal once.
    return GNString::createStaticWithConstCString(",");
}
