/*
 * Adds a typed factory to the base completer and overrides nothing here, so its list set-up and
 * separator stay the inherited ones.
 */
#include "GNUserInterface/GNTextSingleWordAutoCompleter.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNOutlineView.h"

GN_DEFINE_CLASS(GNTextSingleWordAutoCompleter, GNTextAutoCompleter) { }

GNTextSingleWordAutoCompleter* GNTextSingleWordAutoCompleter::createWithCompletions(GNList* completions)
{
    GNTextSingleWordAutoCompleter* completer = create();
    completer->initWithCompletions(completions);
    return completer;
}
