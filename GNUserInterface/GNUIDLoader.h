#pragma once

#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <unordered_set>

class GNDictionary;
class GNDisplayGroup;
class GNFilePath;
class GNList;
class GNString;
class GNUIDesignerDoc;
class GNWindow;

// Loads an interface definition (".gnui", a key-value archive of windows,
// views, menus, display groups and associations, rooted in a designer
// document) by name. It finds the file in the search folders, decodes it
// with only the classes interface definitions may hold, puts the caller's
// outside objects (the "Files Owner" at least) in place of their
// placeholders, enters every named object into the caller's name table,
// establishes the connections in order, awakes the objects and localises
// windows and menus. A loader serves one load. User-interface thread only.
class GNUIDLoader : public GNObject, public GNKeyValueUnarchiverDelegate {
    GN_DECLARE_CLASS(GNUIDLoader)
public:
    GNUIDLoader();
    ~GNUIDLoader() override;

    // --- Finding and loading by name -----------------------------------------------
    // Folders are searched from the last added to the first.
    static void addSearchPath(GNFilePath* folder);
    // In each folder "<name>.GNUI" before "<name>.gnui"; null with log lines
    // naming every folder when none has it.
    static GNFilePath* findUserInterfaceFile(GNString* name);
    static bool loadUserInterface(GNString* name, GNDictionary* nameTable);
    static bool loadUserInterfaceWithOwner(GNString* name, GNObject* owner);
    // The definition's top dictionary, objects not decoded.
    static GNDictionary* readUserInterfaceDictionary(GNString* name);
    static GNObject* getUserInterfaceValueForKey(GNString* name, GNString* key);
    // A class a product adds to those definitions may create (with its
    // subclasses).
    static void allowClassname(const char* className);

    // --- The objects of a loaded definition ----------------------------------------
    // The owner's "window" when it is a window, else the only window of the
    // table, else the one named "Window".
    static GNWindow* findWindowOfModule(GNObject* owner, GNDictionary* nameTable);
    static GNDisplayGroup* findDisplayGroupOfModule(GNObject* owner, GNDictionary* nameTable);
    // Display groups without context or provider get the object as both.
    static void connectDisplayGroupsToOwner(GNObject* editingContext, GNDictionary* nameTable);
    // Autoreleased; in the table's order.
    static GNList* getNamedObjectsOfClass(GNDictionary* nameTable, const char* className);

    // --- One load --------------------------------------------------------------------
    // True when the file decoded to a designer document. A damaged file
    // logs why and answers false; the owner's outlets are then untouched.
    bool loadFromResource(GNFilePath* file, GNDictionary* nameTable);
    // An owner created from the file is told "isControllingWindow".
    void setMarksControllingOwner(bool flag) { _marksControllingOwner = flag; }
    GNFilePath* getFilePath();
    GNUIDesignerDoc* getDocument();
    GNList* getDecodedObjects();

    GNObject* createObjectForDictionary(GNKeyValueUnarchiver* unarchiver, GNDictionary* dictionary) override;
    void unarchiverWillDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
        GNDictionary* dictionary) override;
    void unarchiverDidDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
        GNDictionary* dictionary) override;

    // Lets the unarchiver create the classes interface definitions may hold
    // (the framework's and the product's), and no other.
    static void allowDefinitionClasses(GNKeyValueUnarchiver* unarchiver);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNObject* decodeWithUnarchiver(GNKeyValueUnarchiver* unarchiver, GNFilePath* file);
    void establishConnections();
    void awakeAndLocalize(GNKeyValueUnarchiver* unarchiver, bool awake);
    // The connections and the document have served once the load is over:
    // each connection the file made lets go of what it wires, and the
    // document of its lists, so that no loop through either (a connection
    // that is its own target, a document among its own root objects)
    // outlives the loader.
    void letGoOfConnectionsAndDocument();

    GNRef<GNUIDesignerDoc> _document;
    GNRef<GNList> _decodedObjects;
    GNRef<GNDictionary> _nameTable;
    GNRef<GNDictionary> _savedDictionary;
    bool _marksControllingOwner = false;
    GNRef<GNFilePath> _filePath;
    std::unordered_set<int64_t> _identifiers;  // every "@id" of the definition
    // What the loader supplied for elements instead of decoding them: the
    // caller's outside objects, and the process-wide class descriptions and
    // images, which a definition reads but never changes.
    std::unordered_set<GNObject*> _outsideObjects;
    std::unordered_set<GNObject*> _sharedObjects;
};
