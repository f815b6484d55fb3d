/*
 * Holds the contents of an interface definition and reads and writes them through both key-value
 * and sequential coders. Edits from outside go through methods that announce the change under a
 * key first and only then touch the list or dictionary. Class descriptions live in the class
 * model; those of an older definition travel from initWithKeyValueCoder to awakeFromCoder in the
 * coder's user info. The containers are created in initObject and replaced by decoding, and the
 * editing methods count on the lists being there.
 */
#include "GNUserInterface/GNUIDesignerDoc.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNUIDObjectConnection.h"

#include <cstring>

GN_DEFINE_CLASS(GNUIDesignerDoc, GNObject)
{
    // The version given here is the one initWithCoder compares with when it reads a sequential
    // archive. Raise it together with a new branch there whenever the order of encoded values
    // changes.
    declaration.toManyRelationship("_rootObjects", &GNUIDesignerDoc::_rootObjects, "GNObject")
        .sourceOwnsDestination(true)
        .toManyRelationship("_connections", &GNUIDesignerDoc::_connections, "GNUIDObjectConnection")
        .sourceOwnsDestination(true)
        .toOneRelationship("_classModel", &GNUIDesignerDoc::_classModel, "GNClassModel")
        .sourceOwnsDestination(true)
        .toOneRelationship("_objectNames", &GNUIDesignerDoc::_objectNames, "GNDictionary")
        .transient()
        .toOneRelationship("_objectCustomClassNames", &GNUIDesignerDoc::_objectCustomClassNames, "GNDictionary")
        .transient()
        .toOneRelationship("_objectCustomAttributes", &GNUIDesignerDoc::_objectCustomAttributes, "GNDictionary")
        .sourceOwnsDestination(true)
        .version(2)
        .method("getObjects", &GNUIDesignerDoc::getObjects)
        .method("getRootObjects", &GNUIDesignerDoc::getRootObjects)
        .method("getConnections", &GNUIDesignerDoc::getConnections)
        .method("getClassDescriptions", &GNUIDesignerDoc::getClassDescriptions)
        .hiddenMethod("getClassnames", &GNUIDesignerDoc::getClassnames)
        .method("setClassDescriptions", &GNUIDesignerDoc::setClassDescriptions)
        .method("setRootObjects", &GNUIDesignerDoc::setRootObjects)
        .method("addRootObject", &GNUIDesignerDoc::addRootObject)
        .method("removeRootObject", &GNUIDesignerDoc::removeRootObject)
        .method("_editConnectionsByAddingObject", &GNUIDesignerDoc::_editConnectionsByAddingObject)
        .method("_editConnectionsByRemovingObject", &GNUIDesignerDoc::_editConnectionsByRemovingObject)
        .method("removeFromConnections", &GNUIDesignerDoc::removeFromConnections)
        .method("_editObjectNames", &GNUIDesignerDoc::_editObjectNames)
        .method("_editObjectCustomClassNames", &GNUIDesignerDoc::_editObjectCustomClassNames);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

const char* const kOlderClassDescriptionsKey = "GNUIDesignerDocClassDescriptions";

} // namespace

GNUIDesignerDoc::GNUIDesignerDoc() = default;

GNUIDesignerDoc::~GNUIDesignerDoc() = default;

void GNUIDesignerDoc::initObject()
{
    GNObject::initObject();
    // addRootObject, removeRootObject and the connection methods use their lists without a null
    // check, so a new document needs empty ones from the start.
    _rootObjects = GNList::create();
    _connections = GNList::create();
    _classModel = GNClassModel::create();
    _objectNames = GNDictionary::create();
    _objectCustomClassNames = GNDictionary::create();
    _objectCustomAttributes = GNDictionary::create();
}

void GNUIDesignerDoc::releaseObjects()
{
    _rootObjects.reset();
    _connections.reset();
    _classModel.reset();
    _objectNames.reset();
    _objectCustomClassNames.reset();
    _objectCustomAttributes.reset();
    GNObject::releaseObjects();
}

GNList* GNUIDesignerDoc::getObjects()
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

GNList* GNUIDesignerDoc::getRootObjects()
{
    return _rootObjects;
}

GNList* GNUIDesignerDoc::getConnections()
{
    return _connections;
}

GNClassModel* GNUIDesignerDoc::getClassModel()
{
    return _classModel;
}

GNList* GNUIDesignerDoc::getClassDescriptions()
{
    // Null when there is no class model; getClassnames allows for that and then answers an empty
    // list.
    return _classModel ? _classModel->getClassDescriptions() : nullptr;
}

GNList* GNUIDesignerDoc::getClassnames()
{
    // Builds a new list on each call. Entries that are no class descriptions, and descriptions
    // without a name, are passed over, so the result can be shorter than the list of descriptions
    // and its indexes need not match.
    GNList* names = GNList::create();
    GNList* descriptions = getClassDescriptions();
    for (int32_t i = 0; descriptions && i < descriptions->getCount(); ++i)
        if (auto* description = dynamic_cast<GNClassDescription*>(descriptions->getObjectAtIndex(i)))
            if (GNString* name = description->getClassname())
                names->addObject(name);
    return names;
}

void GNUIDesignerDoc::setClassDescriptions(GNList* descriptions)
{
    if (!_classModel)
        _classModel = GNClassModel::create();
    _classModel->setClassDescriptions(descriptions);
}

void GNUIDesignerDoc::setRootObjects(GNList* objects)
{
    // The notice goes out before the assignment, so whoever receives it can still read the old
    // list. The same order holds in the other editing methods.
    notifyWillSetRelationshipForKey(objects, str("rootObjects"));
    // The list is copied, so later changes to the caller's list do not reach the document. Null
    // becomes an empty list, which keeps addRootObject usable afterwards.
    _rootObjects = objects ? GNList::createWithList(objects) : GNList::create();
}

void GNUIDesignerDoc::addRootObject(GNObject* object)
{
    notifyWillAddObjectToRelationshipForKey(object, str("rootObjects"));
    _rootObjects->addObject(object);
}

void GNUIDesignerDoc::removeRootObject(GNObject* object)
{
    notifyWillRemoveObjectFromRelationshipForKey(object, str("rootObjects"));
    _rootObjects->removeObjectIdenticalTo(object);
}

void GNUIDesignerDoc::_editConnectionsByAddingObject(GNUIDObjectConnection* connection)
{
    notifyWillAddObjectToRelationshipForKey(connection, str("connections"));
    _connections->addObject(connection);
}

void GNUIDesignerDoc::_editConnectionsByRemovingObject(GNUIDObjectConnection* connection)
{
    notifyWillRemoveObjectFromRelationshipForKey(connection, str("connections"));
    removeFromConnections(connection);
}

void GNUIDesignerDoc::removeFromConnections(GNUIDObjectConnection* connection)
{
    if (!connection)
        return;
    // The list may hold the last reference to the connection. This one keeps it alive through
    // breakConnection and the removal, until the method returns.
    GNRef<GNUIDObjectConnection> keep(connection);
    connection->breakConnection();
    // Compared by identity, so another connection with the same object, name and target stays in
    // the list.
    _connections->removeObjectIdenticalTo(connection);
}

void GNUIDesignerDoc::_editObjectNames(GNDictionary* names)
{
    notifyWillSetRelationshipForKey(names, str("objectNames"));
    // The dictionary itself is held, not a copy, and null is accepted; getObjectNames then answers
    // null.
    _objectNames = names;
}

void GNUIDesignerDoc::_editObjectCustomClassNames(GNDictionary* names)
{
    notifyWillSetRelationshipForKey(names, str("objectCustomClassNames"));
    _objectCustomClassNames = names;
}

GNDictionary* GNUIDesignerDoc::getObjectNames()
{
    return _objectNames;
}

GNDictionary* GNUIDesignerDoc::getObjectCustomClassNames()
{
    return _objectCustomClassNames;
}

bool GNUIDesignerDoc::respondsToSelector(const char* selector)
{
    GN_ASSERT_TEXT(selector, "selector");
    return GNObject::respondsToSelector(selector);
}

void GNUIDesignerDoc::initWithKeyValueCoder(GNCoder* coder)
{
    GNObject::initWithKeyValueCoder(coder);
    // Older definitions: the descriptions wait in the coder until the
    // document awakes, when the class model takes them.
    GNString* key = str("classDescriptions");
    if (coder->hasObjectForKey(key))
        if (auto* descriptions = dynamic_cast<GNList*>(coder->decodeObjectForKey(key))) {
            // The coder may have no user info yet. An existing dictionary is kept, because others
            // may have stored entries in it, and only the one key is added.
            if (!coder->getUserInfo())
                coder->setUserInfo(GNDictionary::create());
            coder->getUserInfo()->setObjectForKey(descriptions, str(kOlderClassDescriptionsKey));
        }
    // Decoding by key can leave these fields null. Empty containers take their place here, before
    // awakeFromCoder or an editing method uses them.
    if (!_rootObjects)
        _rootObjects = GNList::create();
    if (!_connections)
        _connections = GNList::create();
    if (!_classModel)
        _classModel = GNClassModel::create();
}

void GNUIDesignerDoc::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // The parameter is a plain object, so it may be something other than a coder. No coder, no
    // user info or no list under the key all end the same way: the class model keeps the
    // descriptions it has.
    auto* reader = dynamic_cast<GNCoder*>(coder);
    GNDictionary* info = reader ? reader->getUserInfo() : nullptr;
    if (auto* descriptions = info ? dynamic_cast<GNList*>(info->getObjectForKey(str(kOlderClassDescriptionsKey)))
                                   : nullptr)
        setClassDescriptions(descriptions);
}

void GNUIDesignerDoc::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    if (coder->getVersionForClassname("GNUIDesignerDoc") < 2)
        coder->decodeObject();  // older archives lead with an object nothing reads
    // From here on values are read by position: roots, connections, class model, object names,
    // custom class names, as encodeWithCoder writes them. A value that is null or of another class
    // leaves the empty container from initObject in place, and reading goes on with the next one.
    if (auto* roots = coder->decodeObjectOfClass<GNList>())
        _rootObjects = roots;
    if (auto* connections = coder->decodeObjectOfClass<GNList>())
        _connections = connections;
    if (auto* model = coder->decodeObjectOfClass<GNClassModel>())
        _classModel = model;
    if (auto* names = coder->decodeObjectOfClass<GNDictionary>())
        _objectNames = names;
    if (auto* names = coder->decodeObjectOfClass<GNDictionary>())
        _objectCustomClassNames = names;
}

void GNUIDesignerDoc::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // This order is the archive format. A value added or moved here needs the same change in
    // initWithCoder and a higher version in the class declaration.
    coder->encodeObject(_rootObjects);
    coder->encodeObject(_connections);
    coder->encodeObject(_classModel);
    coder->encodeObject(_objectNames);
    coder->encodeObject(_objectCustomClassNames);
}
