/*
 * Holds a tree of named models, each with a list of class descriptions that can be edited, saved,
 * read back and found by class name. A submodel points back to its supermodel, and a name lookup
 * climbs to the root before it walks down. Descriptions refer to each other by name, so a rename
 * passes through the model, which rewrites those references and then posts a notification. While a
 * file is read, the model is also the unarchiver's delegate and puts registered descriptions in
 * place of stored ones. Submodels are saved by name only, from a separate list that
 * updateSubmodelNames refreshes.
 */
#include "GNFoundation/GNClassModel.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <string>

// The strings are the names by which members and methods are reached at run time, so
// "_editIsEditable" has to stay the same as the selector that method registers for undo. The
// supermodel link is declared as not owning: the parent already holds its submodels, and owning in
// both directions would form a cycle.
GN_DEFINE_CLASS(GNClassModel, GNObject)
{
    declaration.attribute("_name", &GNClassModel::_name)
        .toManyRelationship("_classDescriptions", &GNClassModel::_classDescriptions, "GNClassDescription")
        .toManyRelationship("_submodels", &GNClassModel::_submodels, "GNClassModel")
        .toOneRelationship("_supermodel", &GNClassModel::_supermodel, "GNClassModel")
        .sourceOwnsDestination(false)
        .attribute("_isEditable", &GNClassModel::_isEditable)
        .toOneRelationship("_userInfo", &GNClassModel::_userInfo, "GNDictionary")
        .method("setName", &GNClassModel::setName)
        .method("getName", &GNClassModel::getName)
        .method("getClassDescriptions", &GNClassModel::getClassDescriptions)
        .method("getClassDescriptionNames", &GNClassModel::getClassDescriptionNames)
        .method("getUserInfo", &GNClassModel::getUserInfo)
        .method("setIsEditable", &GNClassModel::setIsEditable)
        .method("isEditable", &GNClassModel::isEditable)
        .hiddenMethod("_editClassDescriptions", &GNClassModel::_editClassDescriptions)
        .hiddenMethod("_editIsEditable", &GNClassModel::_editIsEditable);
}

namespace {
GNString* text(const char* literal)
{
    return GNString::createStaticWithConstCString(literal);
}
}

// Posted by renameClass once the references are rewritten. The user info holds the description
// under "classDescription" and the names under "oldName" and "newName"; a null value has no key.
GNString* GNClassModel::getClassnameDidEditNotificationName()
{
    return text("GNClassModelClassnameDidEditFromToNotification");
}

GNString* GNClassModel::getRelationshipNameDidEditNotificationName()
{
    return text("GNClassModelRelationshipNameDidEditFromToNotification");
}

// The three lists exist from here on, and most methods use them without a null test. The user info
// stays null until getUserInfo or a file supplies it.
void GNClassModel::initObject()
{
    GNObject::initObject();
    _classDescriptions = GNList::allocAndInit();
    _submodels = GNList::allocAndInit();
    _submodelNames = GNList::allocAndInit();
    _isEditable = true;
}

void GNClassModel::releaseObjects()
{
    _userInfo.reset();
    _name.reset();
    _classDescriptions.reset();
    _submodels.reset();
    _submodelNames.reset();
    _savedDictionary.reset();
    GNObject::releaseObjects();
}

void GNClassModel::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // Only descriptions without a model are adopted, so one that already belongs to another model
    // keeps it. The list itself is tested because decoding may have set the member.
    for (int32_t index = 0; _classDescriptions && index < _classDescriptions->getCount(); ++index)
        if (auto* description = dynamic_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index)))
            if (!description->getClassModel())
                description->setClassModel(this);
}

void GNClassModel::setName(GNString* name)
{
    _name = name;
}

GNString* GNClassModel::getName()
{
    return _name;
}

// Refills the existing list instead of replacing it, so a pointer obtained from
// getClassDescriptions shows the new contents. Null empties the list. Class-model links are not
// touched here, unlike in addClassDescription.
void GNClassModel::setClassDescriptions(GNList* descriptions)
{
    if (descriptions != _classDescriptions.get())
        _classDescriptions->setObjectsFromList(descriptions ? descriptions : GNList::create());
}

GNList* GNClassModel::getClassDescriptions()
{
    return _classDescriptions;
}

// Own descriptions come first, then those of each submodel, depth first. The result is a new list,
// so changing it leaves the models alone. The recursion ends only if no model is its own
// descendant.
GNList* GNClassModel::getAllClassDescriptions()
{
    GNList* all = GNList::createWithList(_classDescriptions);
    for (int32_t index = 0; index < _submodels->getCount(); ++index)
        all->addObjectsFromList(static_cast<GNClassModel*>(_submodels->getObjectAtIndex(index))->getAllClassDescriptions());
    return all;
}

// Shortens the first name against each later one: "TrackView" and "TrackModel" leave "Track", and
// a further "TempoMap" leaves "T". Nameless descriptions are skipped, since an empty name would
// wipe out the prefix. A single named description yields its whole name; nothing in common yields
// null.
GNString* GNClassModel::getCommonClassnamePrefix()
{
    std::string prefix;
    bool first = true;
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index) {
        GNString* name = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index))->getClassname();
        if (!name || name->getLength() == 0)
            continue;
        std::string next = name->getUTF8String();
        // The flag tells "no name seen yet" from "nothing in common". Testing for an empty prefix
        // instead would let a later name start the prefix again.
        if (first) {
            prefix = next;
            first = false;
            continue;
        }
        size_t common = 0;
        while (common < prefix.size() && common < next.size() && prefix[common] == next[common])
            ++common;
        prefix.resize(common);
    }
    if (prefix.empty())
        return nullptr;
    return GNString::createWithCString(prefix.c_str());
}

void GNClassModel::addClassDescription(GNClassDescription* description)
{
    if (!description || _classDescriptions->containsObject(description))
        return;
    _classDescriptions->addObject(description);
    description->setClassModel(this);
}

void GNClassModel::removeClassDescription(GNClassDescription* description)
{
    if (!description || !_classDescriptions->containsObject(description))
        return;
    // The link is cleared while the list still holds the description, because removing the entry
    // may drop the last reference to it.
    description->setClassModel(nullptr);
    _classDescriptions->removeObjectAtIndex(_classDescriptions->getIndexOfObject(description));
}

// The announcement has to come before the change: setClassDescriptions overwrites the list in
// place, and afterwards the old entries are gone.
void GNClassModel::_editClassDescriptions(GNList* descriptions)
{
    notifyWillSetRelationshipForKey(descriptions, text("classDescriptions"));
    setClassDescriptions(descriptions);
}

void GNClassModel::setSubmodels(GNList* submodels)
{
    if (submodels != _submodels.get())
        _submodels->setObjectsFromList(submodels ? submodels : GNList::create());
}

GNList* GNClassModel::getSubmodels()
{
    return _submodels;
}

// A model already in the list is not added twice, but its parent link is still set. The stored
// submodel names do not change until updateSubmodelNames runs.
void GNClassModel::addSubmodel(GNClassModel* model)
{
    if (!model)
        return;
    if (!_submodels->containsObject(model))
        _submodels->addObject(model);
    model->setSupermodel(this);
}

void GNClassModel::removeSubmodel(GNClassModel* model)
{
    if (!model)
        return;
    model->setSupermodel(nullptr);
    if (_submodels->containsObject(model))
        _submodels->removeObjectAtIndex(_submodels->getIndexOfObject(model));
}

void GNClassModel::setSupermodel(GNClassModel* model)
{
    _supermodel = model;
}

GNClassModel* GNClassModel::getSupermodel()
{
    return _supermodel.get();
}

void GNClassModel::setIsEditable(bool isEditable)
{
    _isEditable = isEditable;
}

bool GNClassModel::isEditable()
{
    return _isEditable;
}

void GNClassModel::_editIsEditable(bool isEditable)
{
    // Registers the old value under this method's own name, so an undo comes back through here and
    // registers the opposite step in turn. It must run before the setter overwrites the value.
    registerUndoWithSelector("_editIsEditable", "vb", _isEditable);
    setIsEditable(isEditable);
}

// Creates the dictionary on first use. writeToFilePath looks at the member directly, so a model
// whose user info was never asked for or read is saved without that entry.
GNDictionary* GNClassModel::getUserInfo()
{
    if (!_userInfo)
        _userInfo = GNDictionary::allocAndInit();
    return _userInfo;
}

// --- Files ------------------------------------------------------------------------

namespace {

// What a model file may hold besides the value classes.
void allowModelFileClasses(GNCoder* coder)
{
    coder->allowClassname("GNClassDescription");
    coder->allowClassnameAndSubclasses("GNProperty");
    coder->allowClassname("GNAttributeType");
    coder->allowClassnameAndSubclasses("GNFormatter");
}

// A list whose every entry is a class description, or null.
GNList* classDescriptionList(GNObject* value)
{
    // Checking every entry here is what makes the later static_casts to GNClassDescription valid.
    // An empty list passes; a value that is no list gives null, the same as a list with one wrong
    // entry.
    auto* list = dynamic_cast<GNList*>(value);
    for (int32_t index = 0; list && index < list->getCount(); ++index)
        if (!dynamic_cast<GNClassDescription*>(list->getObjectAtIndex(index)))
            return nullptr;
    return list;
}

// Gives an empty text for a missing path, so the log calls never pass null to "%s".
const char* pathText(GNFilePath* path)
{
    GNString* text = path ? path->getPosixPath() : nullptr;
    return text ? text->getCString() : "";
}

} // namespace

// The submodel names are written as last stored, so call updateSubmodelNames first if submodels
// were added, removed or renamed.
bool GNClassModel::writeToFilePath(GNFilePath* path)
{
    GNDictionary* root = GNDictionary::createWithObjectsAndKeys(getClassDescriptions(), text("classdescriptions"),
        getSubmodelNames(), text("submodelnames"));
    if (_userInfo)
        root->setObjectForKey(_userInfo, text("userInfo"));
    // A failed write is reported to the caller, who would otherwise believe
    // the model saved.
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    if (path && archiver->writeRootObjectToFilePath(root, path))
        return true;
    GNLog("GNClassModel: cannot write the model file %s", pathText(path));
    return false;
}

void GNClassModel::readFromFilePath(GNFilePath* path)
{
    if (!path)
        return;
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    allowModelFileClasses(unarchiver);
    // The file's dictionary, or the list of descriptions alone: another root
    // is refused whole, whatever loops it holds.
    unarchiver->setRootClassname("GNDictionary");
    unarchiver->addRootClassname("GNList");
    unarchiver->setDelegate(this);
    GNObject* root = unarchiver->decodeRootObjectFromFile(path);
    // Decoding is over, so the unarchiver must not keep pointing at this model. The saved
    // dictionary is dropped too, in case decoding stopped between the will and did calls.
    unarchiver->setDelegate(nullptr);
    _savedDictionary.reset();
    if (!root) {
        if (unarchiver->getClassnameOfRefusedRoot())
            GNLog("GNClassModel: the model file %s holds no list of class descriptions.", pathText(path));
        return;
    }
    auto* dictionary = root->isKindOfClassWithName("GNDictionary") ? static_cast<GNDictionary*>(root) : nullptr;
    // A bare list is wrapped under the usual key, so the code below handles one form only.
    if (!dictionary)
        dictionary = GNDictionary::createWithObjectsAndKeys(root, text("classdescriptions"));
    // A file that holds anything but descriptions where they belong is
    // damaged: the model stays as it was rather than trusting the entries.
    GNObject* value = dictionary->getObjectForKey(text("classdescriptions"));
    // A missing entry counts as an empty model, while an entry of the wrong kind is refused.
    // Nothing in the model has been replaced up to this point.
    GNList* descriptions = value ? classDescriptionList(value) : GNList::create();
    if (!descriptions) {
        GNLog("GNClassModel: the model file %s holds no list of class descriptions.", pathText(path));
        return;
    }
    _classDescriptions = descriptions;
    if (auto* userInfo = dynamic_cast<GNDictionary*>(dictionary->getObjectForKey(text("userInfo"))))
        _userInfo = userInfo;
    // The name comes from the file's name, not its contents: "Song.model" gives "Song".
    setName(path->getLastPathComponentWithoutExtension());
    setSubmodelNames(dynamic_cast<GNList*>(dictionary->getObjectForKey(text("submodelnames"))));
    // Sets the link unconditionally, unlike awakeFromCoder, so registered descriptions that were
    // substituted during decoding now report their renames to this model.
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index)
        static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index))->setClassModel(this);
}

// --- Reading model files: the unarchiver's delegate ----------------------------------

GNObject* GNClassModel::createObjectForDictionary(GNKeyValueUnarchiver*, GNDictionary* dictionary)
{
    // Offers the registered description when the stored class name is registered, and null
    // otherwise. The "::" matters: the member function of the same name searches the model tree,
    // not the registry.
    if (!dictionary || !text("GNClassDescription")->isEqual(dictionary->getObjectForKey(text("@isa"))))
        return nullptr;
    auto* classname = dynamic_cast<GNString*>(dictionary->getObjectForKey(text("classname")));
    GNClassDescription* registered = classname ? ::getClassDescriptionWithName(classname) : nullptr;
    if (!registered)
        return nullptr;
    // Marks the dictionary for unarchiverWillDecodeObject, which tests only that the key is
    // present.
    dictionary->setObjectForKey(GNString::create(), text("@isaRuntimeClass"));
    return registered;
}

void GNClassModel::unarchiverWillDecodeObject(GNKeyValueUnarchiver*, GNObject*, GNDictionary* dictionary)
{
    // For a substituted description the entries are set aside and the dictionary emptied, so
    // decoding finds nothing to write over the registered object. For other objects the slot is
    // cleared, so the did call restores nothing.
    if (dictionary && dictionary->containsKey(text("@isaRuntimeClass"))) {
        _savedDictionary = GNDictionary::createWithDictionary(dictionary);
        dictionary->removeAllObjects();
    } else {
        _savedDictionary.reset();
    }
}

void GNClassModel::unarchiverDidDecodeObject(GNKeyValueUnarchiver*, GNObject*, GNDictionary* dictionary)
{
    if (!_savedDictionary)
        return;
    // Puts the entries back, so the dictionary ends up as it was before decoding, marker included.
    if (dictionary)
        dictionary->addEntriesFromDictionary(_savedDictionary);
    _savedDictionary.reset();
}

// --- Names ------------------------------------------------------------------------

GNClassDescription* GNClassModel::getClassDescriptionWithName(GNString* name)
{
    GN_ASSERT(name);
    GNList* all = getRootModel()->getAllClassDescriptions();
    for (int32_t index = 0; index < all->getCount(); ++index) {
        auto* description = static_cast<GNClassDescription*>(all->getObjectAtIndex(index));
        if (description->getClassname() && description->getClassname()->isEqual(name))
            return description;
    }
    return nullptr;
}

GNList* GNClassModel::getClassDescriptionNames()
{
    // A description without a name (a new one, or one from a file that has
    // none) has no entry: a list cannot hold null.
    GNList* names = GNList::create();
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index)
        if (GNString* name = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index))->getClassname())
            names->addObject(name);
    return names;
}

GNList* GNClassModel::getAllClassDescriptionNames()
{
    GNList* names = getClassDescriptionNames();
    for (int32_t index = 0; index < _submodels->getCount(); ++index)
        names->addObjectsFromList(static_cast<GNClassModel*>(_submodels->getObjectAtIndex(index))->getClassDescriptionNames());
    return names;
}

void GNClassModel::sortClassDescriptions()
{
    // Descriptions without a name go first.
    _classDescriptions->sortUsingFunction(
        [](GNObject* a, GNObject* b, void*) {
            GNString* first = static_cast<GNClassDescription*>(a)->getClassname();
            GNString* second = static_cast<GNClassDescription*>(b)->getClassname();
            // A nameless entry sorts before a named one and two nameless ones are equal, which
            // keeps the order consistent and keeps compare from being called on null.
            if (!first || !second)
                return first ? 1 : second ? -1 : 0;
            return first->compare(second);
        },
        nullptr);
}

void GNClassModel::addClassDescriptionsOfModel(GNClassModel* model)
{
    if (!model)
        return;
    GNList* descriptions = model->getClassDescriptions();
    for (int32_t index = 0; index < descriptions->getCount(); ++index) {
        auto* description = static_cast<GNClassDescription*>(descriptions->getObjectAtIndex(index));
        if (GNClassDescription* existing = getClassDescriptionWithName(description->getClassname()))
            removeClassDescription(existing);
        // Adds a copy, so the source model keeps its own description and link. Submodels below are
        // not copied: the same objects are added here and get this model as their supermodel.
        addClassDescription(createWithClassDescription(description));
    }
    GNList* submodels = model->getSubmodels();
    for (int32_t index = 0; index < submodels->getCount(); ++index)
        addSubmodel(static_cast<GNClassModel*>(submodels->getObjectAtIndex(index)));
}

void GNClassModel::registerClassDescriptions()
{
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index) {
        auto* description = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index));
        // The link is cut before registering, so a later rename of the registered class no longer
        // goes through this model, although its list still holds the description.
        description->setClassModel(nullptr);
        registerExistingClassDescription(description);
    }
}

// Swaps entries in place, so order and count stay the same. A description whose name is not
// registered remains.
void GNClassModel::replaceWithRegisteredClassDescriptions()
{
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index) {
        auto* description = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index));
        if (GNClassDescription* registered = ::getClassDescriptionWithName(description->getClassname()))
            _classDescriptions->setObjectAtIndex(registered, index);
    }
}

GNClassModel* GNClassModel::getRootModel()
{
    GNClassModel* supermodel = getSupermodel();
    return supermodel ? supermodel->getRootModel() : this;
}

// Rebuilds the stored names from the current submodels; adding or removing a submodel does not do
// this.
void GNClassModel::updateSubmodelNames()
{
    // A submodel that has no name yet has no entry: a list cannot hold null.
    GNList* names = GNList::create();
    for (int32_t index = 0; index < _submodels->getCount(); ++index)
        if (GNString* name = static_cast<GNClassModel*>(_submodels->getObjectAtIndex(index))->getName())
            names->addObject(name);
    setSubmodelNames(names);
}

GNList* GNClassModel::getSubmodelNames()
{
    return _submodelNames;
}

void GNClassModel::setSubmodelNames(GNList* names)
{
    if (names != _submodelNames.get())
        _submodelNames->setObjectsFromList(names ? names : GNList::create());
}

// --- Renames ----------------------------------------------------------------------

void GNClassModel::renameClass(GNClassDescription* renamed, GNString* oldName, GNString* newName)
{
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index) {
        auto* description = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index));
        // Renaming "Track" to "Lane" turns a superclass name "Track" into "Lane" here. The edit
        // method is used because it registers the old value for undo.
        if (oldName && oldName->isEqual(description->getSuperClassname()))
            description->_editSuperClassname(newName);
        GNList* relationships = description->getRelationships();
        for (int32_t r = 0; oldName && relationships && r < relationships->getCount(); ++r) {
            auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(r));
            // Source and destination are tested separately, since a relationship from a class to
            // itself names it at both ends.
            if (oldName->isEqual(relationship->getSourceClassname()))
                relationship->_editSourceClassname(newName);
            if (oldName->isEqual(relationship->getDestinationClassname()))
                relationship->_editDestinationClassname(newName);
        }
    }
    // Posted last, so observers find the references already updated. With a null old name nothing
    // is rewritten, but the notification still goes out.
    postRename(getClassnameDidEditNotificationName(), "classDescription", renamed, oldName, newName);
}

void GNClassModel::renameRelationship(GNRelationship* renamed, GNString* oldName, GNString* newName)
{
    for (int32_t index = 0; index < _classDescriptions->getCount(); ++index) {
        GNList* relationships = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(index))
                                    ->getRelationships();
        for (int32_t r = 0; oldName && relationships && r < relationships->getCount(); ++r) {
            auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(r));
            // The name to source is how a relationship refers to its counterpart, so it has to
            // follow when that counterpart is renamed.
            if (oldName->isEqual(relationship->getNameToSource()))
                relationship->_editNameToSource(newName);
        }
    }
    postRename(getRelationshipNameDidEditNotificationName(), "relationship", renamed, oldName, newName);
}

void GNClassModel::postRename(GNString* notificationName, const char* subjectKey, GNObject* subject,
    GNString* oldName, GNString* newName)
{
    GNDictionary* userInfo = GNDictionary::create();
    // Null values are left out, so observers must expect any of the three keys to be absent, such
    // as "oldName" when a name is first given.
    if (subject)
        userInfo->setObjectForKey(subject, GNString::createWithCString(subjectKey));
    if (oldName)
        userInfo->setObjectForKey(oldName, text("oldName"));
    if (newName)
        userInfo->setObjectForKey(newName, text("newName"));
    GNNotificationCenter::getDefaultCenter()->postNotification(notificationName, this, userInfo, GNPostNow, 0);
}
