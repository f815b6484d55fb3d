/*
 * Supplies the answers a display group gets when its delegate overrides nothing. Permission
 * questions answer true, so the operation goes ahead. Questions that offer to take work over
 * answer false or null, which leaves that work to others, and a drop is not accepted. The filters
 * hand back the very list or value they were given, and the notifications do nothing. No state is
 * kept, so these defaults need no order of calls.
 */
#include "GNUserInterface/GNDisplayGroupDelegate.h"

// The same pointer goes back, with no copy and no check, so a null list stays null.
GNList* GNDisplayGroupDelegate::displayGroupGetObjectsToDisplay(GNDisplayGroup*, GNList* objects)
{
    return objects;
}

void GNDisplayGroupDelegate::displayGroupDidInsertObject(GNDisplayGroup*, GNObject*) { }

bool GNDisplayGroupDelegate::displayGroupShouldDeleteObjects(GNDisplayGroup*, GNList*)
{
    return true;
}

void GNDisplayGroupDelegate::displayGroupDidDeleteObjects(GNDisplayGroup*, GNList*) { }

// Null means "no answer" here, so an override cannot use it to say that the value itself is null.
GNObject* GNDisplayGroupDelegate::displayGroupGetValueForKey(GNDisplayGroup*, GNObject*, GNString*)
{
    return nullptr;
}

bool GNDisplayGroupDelegate::displayGroupSetValueForKeyPath(GNDisplayGroup*, GNObject*, GNString*, GNObject*)
{
    return false;
}

void GNDisplayGroupDelegate::displayGroupDidSetValueForKey(GNDisplayGroup*, GNObject*, GNString*, GNObject*) { }

bool GNDisplayGroupDelegate::displayGroupPerformSelectorOnObject(GNDisplayGroup*, GNObject*, GNString*)
{
    return false;
}

// The error slot is not written, so a caller that reads it afterwards must have set it before the
// call.
bool GNDisplayGroupDelegate::displayGroupShouldChangeValueForKey(GNDisplayGroup*, GNObject*, GNString*, GNObject*,
    GNString**)
{
    return true;
}

bool GNDisplayGroupDelegate::displayGroupShouldPerformAction(GNDisplayGroup*, GNObject*, GNObject*)
{
    return true;
}

// The selected objects and their values are not looked at; a null common value comes back as null.
GNObject* GNDisplayGroupDelegate::displayGroupGetValueForKeyOfSelection(GNDisplayGroup*, GNList*, GNString*,
    GNList*, GNObject* commonValue)
{
    return commonValue;
}

void GNDisplayGroupDelegate::displayGroupDidRedisplay(GNDisplayGroup*) { }
void GNDisplayGroupDelegate::displayGroupDidRedisplayKey(GNDisplayGroup*, GNString*) { }

GNList* GNDisplayGroupDelegate::displayGroupGetSortOrderings(GNDisplayGroup*, GNList* sortOrderings)
{
    return sortOrderings;
}

bool GNDisplayGroupDelegate::displayGroupShouldFetch(GNDisplayGroup*, GNObject*, GNObject*)
{
    return true;
}

bool GNDisplayGroupDelegate::displayGroupCanEditKeyPath(GNDisplayGroup*, GNObject*, GNString*)
{
    return true;
}

bool GNDisplayGroupDelegate::displayGroupShouldInsertObject(GNDisplayGroup*, GNObject*)
{
    return true;
}

bool GNDisplayGroupDelegate::displayGroupShouldRedisplay(GNDisplayGroup*, GNObject*)
{
    return true;
}

bool GNDisplayGroupDelegate::displayGroupShouldRefetch(GNDisplayGroup*, GNObject*)
{
    return true;
}

bool GNDisplayGroupDelegate::displayGroupCanPerformSelectorOnObject(GNDisplayGroup*, GNObject*, GNString*)
{
    return true;
}

GNObject* GNDisplayGroupDelegate::displayGroupGetDisplayHintForKey(GNDisplayGroup*, GNObject*, GNString*, bool)
{
    return nullptr;
}

// A delegate that takes drops must override displayGroupAcceptDrop as well, whose default refuses
// whatever was answered here.
int32_t GNDisplayGroupDelegate::displayGroupValidateDrop(GNDisplayGroup*, GNObject*, int32_t, GNView*)
{
    return 0;
}

bool GNDisplayGroupDelegate::displayGroupAcceptDrop(GNDisplayGroup*, GNObject*, int32_t, GNView*)
{
    return false;
}

void GNDisplayGroupDelegate::displayGroupDidMoveObjects(GNDisplayGroup*, GNList*, int32_t) { }
void GNDisplayGroupDelegate::displayGroupDidSetObjects(GNDisplayGroup*) { }
void GNDisplayGroupDelegate::displayGroupDidChangeSelection(GNDisplayGroup*) { }
