#pragma once

#include "GNFoundation/GNProperty.h"
#include "GNFoundation/GNRef.h"

class GNAttributeType;
class GNString;

// A value key of a class: its name (the property's key), the type of its
// values and the formatter that shows them by default.
//
// The default formatter is held as a plain object: formatters are described
// elsewhere and nothing here calls them.
class GNAttribute : public GNProperty {
    GN_DECLARE_CLASS(GNAttribute)
public:
    GNAttribute();
    ~GNAttribute() override;

    // Autoreleased.
    static GNAttribute* createWithNameTypeAndFormatter(GNString* name, GNAttributeType* type, GNObject* formatter);
    static GNAttribute* createWithNameAndType(GNString* name, GNAttributeType* type);
    // Same name, type, default formatter and transient flag. Raises
    // "GNAssertionException" for a null attribute.
    static GNAttribute* createCopy(GNAttribute* attribute);

    // The name is the property's key.
    virtual GNString* getName();
    virtual void setName(GNString* name);
    virtual GNAttributeType* getType();
    virtual void setType(GNAttributeType* type);
    virtual GNObject* getDefaultFormatter();
    virtual void setDefaultFormatter(GNObject* formatter);

    // Undoable: register the old value, then set.
    virtual void _editName(GNString* name);
    virtual void _editType(GNAttributeType* type);
    virtual void _editDefaultFormatter(GNObject* formatter);

    // Binary coding: the property's part, type, default formatter, transient flag.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNAttributeType> _type;
    GNRef<GNObject> _defaultFormatter;
};
