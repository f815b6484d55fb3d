#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNString;

// The type of an attribute's values: a scalar type code ("i", "f", "b", ...)
// or "@" with the class of the objects, an optional maximum length and an
// optional enumeration name. Most attributes share one type per type code and
// one per class name; those shared types live for the whole process and any
// thread may ask for them.
class GNAttributeType : public GNObject {
    GN_DECLARE_CLASS(GNAttributeType)
public:
    GNAttributeType();
    ~GNAttributeType() override;

    // Autoreleased.
    static GNAttributeType* createWithNameAndCType(GNString* name, GNString* cType);
    // The type code is "@".
    static GNAttributeType* createWithNameAndClassname(GNString* name, GNString* classname);

    // Shared types, created on first use and never released. The type of a
    // code has that code as its name; the type of a class has the class name
    // as its name and the code "@". Null gives null.
    static GNAttributeType* getTypeForCTypeString(GNString* cType);
    static GNAttributeType* getTypeForTypeCharacter(char typeCharacter);
    static GNAttributeType* getTypeForClassName(GNString* classname);

    virtual GNString* getName();
    virtual void setName(GNString* name);
    virtual GNString* getCType();
    virtual void setCType(GNString* cType);
    // Null for scalar types.
    virtual GNString* getClassname();
    virtual void setClassname(GNString* classname);
    virtual GNString* getEnumName();
    virtual void setEnumName(GNString* enumName);
    // -1 means no limit.
    virtual int32_t getMaxLength();
    virtual void setMaxLength(int32_t maxLength);

    // Undoable: register the old value with the object's undo registration
    // (registerUndoWithSelector), then set.
    virtual void _editName(GNString* name);
    virtual void _editCType(GNString* cType);
    virtual void _editClassname(GNString* classname);
    virtual void _editEnumName(GNString* enumName);

    // Binary coding, version 2 of "GNAttributeType": name, type code, class name,
    // maximum length, enumeration name.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    // Builds a shared type without autoreleasing anything (+1).
    static GNOwned<GNAttributeType> createRetainedSharedType(GNString* name, GNString* cType, GNString* classname);

    GNRef<GNString> _name;
    GNRef<GNString> _cType;
    GNRef<GNString> _classname;
    GNRef<GNString> _enumName;
    int32_t _maxLength = -1;
};
