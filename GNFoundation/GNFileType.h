#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <initializer_list>

class GNFilePath;
class GNList;
class GNString;

// One kind of document or data file: a display name, a type identifier (such
// as "global.sgml.xml"), the file-name extensions that mark it and the
// four-character classic Mac OS type codes. File panels filter by types,
// documents and sound files recognise their files by them, and paths answer
// getFileType through the process-wide registry kept here. Types are
// registered at start-up on the main thread and only looked up afterwards;
// the registry has no lock.
class GNFileType : public GNObject {
    GN_DECLARE_CLASS(GNFileType)
public:
    ~GNFileType() override;

    void setName(GNString* name);
    GNString* getName();
    // Changing a registered type's identifier, extensions or HFS types drops
    // the registry's indexes.
    void setIdentifier(GNString* identifier);
    GNString* getIdentifier();
    void addExtension(GNString* extension);
    GNList* getExtensions();
    // The last extension added: the one a new file of the type gets.
    GNString* getDefaultExtension();
    void addHFSType(GNString* hfsType);
    GNList* getHFSTypes();

    // With identifiers, equal by identifier alone; a type without identifier
    // (made for an unknown extension) equals every type listing its
    // extension.
    bool isEqual(GNObject* other) override;

    // A registered equal type is replaced: removed, the new one appended.
    static void registerFileType(GNFileType* type);
    static void registerFileTypes(GNList* types);
    // Exact, else ignoring ASCII case (the asked form is then remembered as
    // a further key); null when none.
    static GNFileType* getFileTypeForExtension(GNString* extension);
    static GNFileType* getFileTypeForHFSType(GNString* hfsType);
    static GNFileType* getRegisteredFileTypeForFilePath(GNFilePath* path);
    // The registered type, else a new unregistered "Unknown" type listing
    // the path's extension.
    static GNFileType* getFileTypeForFilePath(GNFilePath* path);
    // Null for null; the list itself when it holds only types; otherwise
    // strings become the type for that extension, else for that HFS type,
    // else a new unknown type; empty strings are dropped.
    static GNList* getFileTypesForTypesOrExtensions(GNList* typesOrExtensions);
    // Each extension once, in order of first appearance; autoreleased.
    static GNList* getExtensionsOfFileTypes(GNList* types);
    // The path without the first extension of the list it has; else itself.
    static GNString* getPathWithoutExtensionOfTypes(GNString* path, GNList* typesOrExtensions);
    // Autoreleased unregistered type with the localized name "Unknown".
    static GNFileType* createUnknownTypeWithExtension(GNString* extension);
    // A type made once and kept for the life of the process, as the static
    // of the class it belongs to: the name is the localized `nameKey`; the
    // identifier, extensions (the last one the default) and HFS types are
    // constant texts.
    static GNFileType* createPermanentType(const char* nameKey, const char* identifier,
        std::initializer_list<const char*> extensions, std::initializer_list<const char*> hfsTypes = {});
    // The registered types in order (the registry's own list).
    static GNList* getRegisteredFileTypes();
    // Tests start from an empty registry.
    static void removeAllRegisteredFileTypesForTesting();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool isRegistered();

    GNRef<GNString> _name;
    GNRef<GNString> _identifier;
    GNRef<GNList> _extensions;
    GNRef<GNList> _hfsTypes;
};
