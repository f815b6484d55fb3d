#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNClassModel;
class GNDictionary;
class GNList;
class GNUIDObjectConnection;

// The root of every interface definition: the top-level objects (the owner
// placeholder first, then windows, menus and display groups), the
// connections in the order loading establishes them, and the class model of
// the owner and model classes the definition names. Older definitions keep
// the class descriptions in a list of their own, which becomes the class
// model's when the document awakes. User-interface thread only.
class GNUIDesignerDoc : public GNObject {
    GN_DECLARE_CLASS(GNUIDesignerDoc)
public:
    GNUIDesignerDoc();
    ~GNUIDesignerDoc() override;

    GNList* getObjects();  // raises: a document keeps no flat list of its objects
    GNList* getRootObjects();
    GNList* getConnections();
    GNClassModel* getClassModel();
    // The class model's own descriptions.
    GNList* getClassDescriptions();
    GNList* getClassnames();
    void setClassDescriptions(GNList* descriptions);
    // Announced to the editing context first, then applied.
    void setRootObjects(GNList* objects);
    void addRootObject(GNObject* object);
    void removeRootObject(GNObject* object);
    void _editConnectionsByAddingObject(GNUIDObjectConnection* connection);
    void _editConnectionsByRemovingObject(GNUIDObjectConnection* connection);
    // Breaks and removes without announcement.
    void removeFromConnections(GNUIDObjectConnection* connection);
    void _editObjectNames(GNDictionary* names);
    void _editObjectCustomClassNames(GNDictionary* names);
    GNDictionary* getObjectNames();
    GNDictionary* getObjectCustomClassNames();

    bool respondsToSelector(const char* selector) override;
    void initWithKeyValueCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _rootObjects;
    GNRef<GNList> _connections;
    GNRef<GNClassModel> _classModel;
    GNRef<GNDictionary> _objectNames;
    GNRef<GNDictionary> _objectCustomClassNames;
    GNRef<GNDictionary> _objectCustomAttributes;
};
