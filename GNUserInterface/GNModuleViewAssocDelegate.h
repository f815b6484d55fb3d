#pragma once

class GNList;
class GNModuleViewAssoc;
class GNString;

// May choose another interface definition for a module view than the one
// its association's "uiName" aspect names.
class GNModuleViewAssocDelegate {
public:
    virtual ~GNModuleViewAssocDelegate() = default;
    // The name to load; the default keeps the given one.
    virtual GNString* moduleViewAssocGetUIName(GNModuleViewAssoc* association, GNList* objects, GNString* name);
};
