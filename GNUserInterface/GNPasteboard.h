#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <memory>
#include <vector>

class GNClassDescription;
class GNData;
class GNDictionary;
class GNEditingContext;
class GNList;
class GNNumber;
class GNPasteboardCoder;
class GNString;
class PlatformDataObject;

// Options of the writing calls.
enum : int32_t {
    // The data stays in the pasteboard's local store: it never leaves the
    // program.
    GNPasteboardLocal = 1,
};

// Named exchanges of typed data for copy and paste and for drag and drop:
// byte blocks under type names, lists of objects written through the
// pasteboard coders, and references to live objects of the program.
//
// "generalClipboard" and every other name except "dragClipboard" share the
// system clipboard (the platform layer's): each write publishes the
// pasteboard's outgoing data object there. "dragClipboard" carries a drag:
// what it writes it also reads, and a drop over a window sets what it reads.
// Types name clipboard formats (GNWindowsGetClipboardFormatForType); text
// travels as "CF_UNICODETEXT" and "CF_TEXT", file paths as "CF_HDROP".
//
// Object references never leave the program and never come into it: the
// reference types ("GNObjectReferencePboardType",
// "GNEditingContextReferencePboardType", "GNImageRefPBoardType") are kept in
// the local store only, as handles of GNHandleTable that the pasteboard
// holds until its contents are cleared, and another program's data under
// these types is never read. A handle whose object has gone reads as null.
// When another program takes the system clipboard, a sharing pasteboard
// lets its local store go: what it held is no longer what was copied.
// User-interface thread only.
class GNPasteboard : public GNObject {
    GN_DECLARE_CLASS(GNPasteboard)
public:
    // The pasteboard of the name, made on the first request; null for a
    // null name. Kept until the task's exit handlers run.
    static GNPasteboard* getPasteboardWithName(GNString* name);
    // "generalClipboard".
    static GNPasteboard* getGeneralPasteboard();
    // "dragClipboard".
    static GNPasteboard* getDragPasteboard();
    // The application's start-up: the pasteboards work on the clipboard of
    // the process's display (GTK's, or the headless backend's).
    static void connectToDisplay();

    GNString* getName();
    bool isDragPasteboard() const { return _isDragPasteboard; }

    // Starts new contents: lets go of the kept objects and references, makes
    // a new empty outgoing data object, forgets the incoming one and empties
    // the local store.
    void clearContents();

    // --- Byte data ------------------------------------------------------------
    // Only the first block of the list is written; nothing without an
    // outgoing data object (before the first clearContents) or for an empty
    // list. Asserts "datas" and "type".
    void setDataList(GNList* datas, GNString* type, int32_t options);
    // Asserts "data" and "type".
    void setData(GNData* data, GNString* type, int32_t options);
    // Every block of the type that can be read (the source's, else the
    // local store's), or null when there is none. Autoreleased.
    GNList* getDataListForType(GNString* type);
    // The last of them, or null.
    GNData* getData(GNString* type);
    // The types offered: the source's formats, then "GNStringPboardType"
    // for each of "CF_UNICODETEXT" and "CF_TEXT" and "GNPosixPathPboardType"
    // for "CF_HDROP" among them, then the local store's types not listed
    // yet. Autoreleased.
    GNList* getTypes();
    // The first type of the list that is offered, or null. Asserts "list != 0".
    GNString* getAvailableTypeFromList(GNList* types);

    // --- Objects through coders -------------------------------------------
    // Asserts "coder" and "type".
    static void registerCoder(GNPasteboardCoder* coder, GNString* type);
    // The coder registered for the type, else one made and kept for it: the
    // string coder for "GNStringPboardType", the file-path coder for
    // "GNPosixPathPboardType", the key coder for "GNClassDescriptionPBoardType",
    // the plain coder for any other. Asserts "type".
    static GNPasteboardCoder* getCoderForType(GNString* type);
    void setObjects(GNList* objects, GNString* type, int32_t options);
    // A one-element list; nothing for a null object.
    void setObject(GNObject* object, GNString* type, int32_t options);
    // The list, or null when it is empty or cannot be read. Autoreleased.
    GNList* getObjects(GNString* type);
    // The last object, or null.
    GNObject* getObject(GNString* type);

    // --- Live objects -----------------------------------------------------
    // Keeps the object and stores its handle under the type, locally.
    void setObjectReference(GNObject* object, GNString* type);
    // The object of the handle in the local store's block of the type; null
    // when there is none or its object has gone.
    GNObject* getObjectReference(GNString* type);
    // The objects of an editing context: their class names and handles stay
    // in the local store, with the context's handle when one is given; their
    // global identifiers go out through the data object.
    void setObjectsForEditingContext(GNList* objects, GNEditingContext* context);
    // The objects back: by their handles when the context is the one
    // stored, else by their identifiers in the context. Null when any of
    // them cannot be found or is not of the class description (when given).
    GNList* getObjectsForEditingContext(GNEditingContext* context, GNClassDescription* description);
    bool canProvideObjects(GNEditingContext* context, GNClassDescription* description);
    // Writes the identifiers of the objects into a file of the temporary
    // folder and its path under "GNPosixPathPboardType"; false when the
    // objects have no identifiers or the file could not be written.
    bool setObjectsAsGlobalIDFile(GNList* objects);

    // --- Data objects (the platform layer's) -------------------------------
    // What the pasteboard writes into; null before the first clearContents.
    const std::shared_ptr<PlatformDataObject>& getOutgoingDataObject() const { return _outgoing; }
    // What a drop hands over (the drop target sets the drag pasteboard's);
    // null forgets it.
    void setIncomingDataObject(std::shared_ptr<PlatformDataObject> data);
    const std::shared_ptr<PlatformDataObject>& getIncomingDataObject() const { return _incoming; }
    // Where reads come from: the incoming data object, else the system
    // clipboard's content; null when neither has anything.
    std::shared_ptr<PlatformDataObject> getReadSource();
    // The outgoing data object goes to the system clipboard, or for the drag
    // pasteboard becomes its incoming one too. The writing calls and the
    // coders call it after each write.
    void publish();

    // --- Records of this process -------------------------------------------
    // A number holding the object's handle, which these contents hold (and
    // the object with it) until they are cleared: how a local record names
    // a live object. Null for a null object or before the first
    // clearContents. Autoreleased.
    GNNumber* getHandleNumberForObject(GNObject* object);
    // The object a handle number of these contents names; null for anything
    // else (another number, a handle these contents do not hold, an object
    // that has gone).
    GNObject* getObjectForHandleNumber(GNObject* number);
    // The local store's value under the type while what is read is this
    // pasteboard's own writing: null while a drop from another program is
    // over the drag pasteboard, whatever an earlier drag of ours left.
    GNObject* getOwnLocalValueForType(GNString* type);

    // --- The local store --------------------------------------------------
    // The value kept in the process under the type, or null.
    GNObject* getLocalValueForType(GNString* type);
    void setLocalValueForType(GNObject* value, GNString* type);
    // Whether the type carries references of this process.
    static bool isReferenceType(GNString* type);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Drops the local store, kept objects and handles when the system
    // clipboard no longer holds what this pasteboard published.
    void forgetReplacedContents();
    void releaseHandles();
    uint64_t holdHandleOf(GNObject* object);
    GNObject* getObjectForLocalHandle(GNString* type);
    GNList* decodeLocalKeyValueList(GNString* type);
    static bool isOfClass(GNObject* object, GNClassDescription* description);

    GNRef<GNString> _name;
    bool _isDragPasteboard = false;
    bool _published = false;  // the outgoing data object went to the system clipboard
    std::shared_ptr<PlatformDataObject> _incoming;
    std::shared_ptr<PlatformDataObject> _outgoing;
    GNRef<GNDictionary> _localStore;
    GNRef<GNList> _keptObjects;
    std::vector<uint64_t> _handles;  // held in the handle table for the contents
};
