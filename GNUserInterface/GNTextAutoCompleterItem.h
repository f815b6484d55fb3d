#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNString;
class GNTextAutoCompleter;

// One choice of a text auto-completer: the completion it inserts and an
// optional title for the list. An item that represents another one is an
// alias: it is matched by its own completion (a short form) but inserts the
// completion of the item it stands for. User-interface thread only.
class GNTextAutoCompleterItem : public GNObject {
    GN_DECLARE_CLASS(GNTextAutoCompleterItem)
public:
    // Autoreleased; assertion "completion" without a string.
    static GNTextAutoCompleterItem* createWithCompletion(GNString* completion);

    // Retained.
    virtual void setCompletion(GNString* completion);
    // The represented item's completion for an alias, else the own one.
    virtual GNString* getCompletion();
    virtual void setTitle(GNString* title);
    // The title, else getCompletion.
    virtual GNString* getTitle();
    // The completer holding the item; not retained.
    virtual void setCompleter(GNTextAutoCompleter* completer);
    virtual GNTextAutoCompleter* getCompleter();
    // Retained; null makes the item a plain one.
    virtual void setRepresentedObject(GNTextAutoCompleterItem* item);
    virtual GNTextAutoCompleterItem* getRepresentedObject();
    // What the completion list shows: the title, and for an alias its own
    // completion followed by "-> " and the long form. Also answered by name.
    virtual GNString* getMenuTitle();
    bool isAlias() { return _representedObject != nullptr; }
    // The own completion, also for an alias (what matching compares).
    GNString* getOwnCompletion() { return _completion; }

    // The base description, the completion and, for an alias, "-> %@" with
    // the title, joined by spaces.
    GNString* getObjectDescription() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNString> _completion;
    GNWeak<GNTextAutoCompleter> _completer;
    GNRef<GNTextAutoCompleterItem> _representedObject;
};
