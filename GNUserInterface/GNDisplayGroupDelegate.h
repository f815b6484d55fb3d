#pragma once

#include <cstdint>

class GNDisplayGroup;
class GNList;
class GNObject;
class GNString;
class GNView;

// What a display group asks and tells its delegate at every step. Every
// operation has a default that lets the group go on as if there were no
// delegate; a delegate overrides the few it cares about. The group finds the
// interface through a checked cast, so an object that does not implement it
// is no delegate. User-interface thread only.
class GNDisplayGroupDelegate {
public:
    virtual ~GNDisplayGroupDelegate() = default;

    virtual GNList* displayGroupGetObjectsToDisplay(GNDisplayGroup* group, GNList* objects);
    virtual void displayGroupDidInsertObject(GNDisplayGroup* group, GNObject* object);
    // False stops the removal.
    virtual bool displayGroupShouldDeleteObjects(GNDisplayGroup* group, GNList* objects);
    virtual void displayGroupDidDeleteObjects(GNDisplayGroup* group, GNList* objects);
    // A non-null answer is used instead of the object's value.
    virtual GNObject* displayGroupGetValueForKey(GNDisplayGroup* group, GNObject* object, GNString* key);
    // True: the delegate has written the value itself.
    virtual bool displayGroupSetValueForKeyPath(GNDisplayGroup* group, GNObject* object, GNString* keyPath,
        GNObject* value);
    virtual void displayGroupDidSetValueForKey(GNDisplayGroup* group, GNObject* object, GNString* keyPath,
        GNObject* value);
    // True: the delegate has performed the method itself.
    virtual bool displayGroupPerformSelectorOnObject(GNDisplayGroup* group, GNObject* object, GNString* selector);
    virtual bool displayGroupShouldChangeValueForKey(GNDisplayGroup* group, GNObject* object, GNString* key,
        GNObject* value, GNString** error);
    virtual bool displayGroupShouldPerformAction(GNDisplayGroup* group, GNObject* first, GNObject* second);
    // The value shown for several selected objects; the default is the
    // common value.
    virtual GNObject* displayGroupGetValueForKeyOfSelection(GNDisplayGroup* group, GNList* selectedObjects,
        GNString* key, GNList* values, GNObject* commonValue);
    virtual void displayGroupDidRedisplay(GNDisplayGroup* group);
    virtual void displayGroupDidRedisplayKey(GNDisplayGroup* group, GNString* key);
    virtual GNList* displayGroupGetSortOrderings(GNDisplayGroup* group, GNList* sortOrderings);
    virtual bool displayGroupShouldFetch(GNDisplayGroup* group, GNObject* first, GNObject* second);
    virtual bool displayGroupCanEditKeyPath(GNDisplayGroup* group, GNObject* object, GNString* keyPath);
    virtual bool displayGroupShouldInsertObject(GNDisplayGroup* group, GNObject* object);
    virtual bool displayGroupShouldRedisplay(GNDisplayGroup* group, GNObject* argument);
    virtual bool displayGroupShouldRefetch(GNDisplayGroup* group, GNObject* argument);
    virtual bool displayGroupCanPerformSelectorOnObject(GNDisplayGroup* group, GNObject* object, GNString* selector);
    // Null lets the object answer.
    virtual GNObject* displayGroupGetDisplayHintForKey(GNDisplayGroup* group, GNObject* object, GNString* key,
        bool flag);
    virtual int32_t displayGroupValidateDrop(GNDisplayGroup* group, GNObject* pasteboard, int32_t row, GNView* view);
    virtual bool displayGroupAcceptDrop(GNDisplayGroup* group, GNObject* pasteboard, int32_t row, GNView* view);
    virtual void displayGroupDidMoveObjects(GNDisplayGroup* group, GNList* objects, int32_t index);
    virtual void displayGroupDidSetObjects(GNDisplayGroup* group);
    virtual void displayGroupDidChangeSelection(GNDisplayGroup* group);
};
