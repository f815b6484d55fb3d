#include "GNUserInterface/GNUIDLoader.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNAssociationBinding.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorWell.h"
#include "GNUserInterface/GNComboBox.h"
#include "GNUserInterface/GNComboBoxAssoc.h"
#include "GNUserInterface/GNComboBoxDataField.h"
#include "GNUserInterface/GNComboBoxItem.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlAssoc.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNFormattedTitleAssoc.h"
#include "GNUserInterface/GNCustomCircularSlider.h"
#include "GNUserInterface/GNCustomSlider.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNIconsViewAssoc.h"
#include "GNUserInterface/GNIconsViewItem.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMasterDetailAssoc.h"
#include "GNUserInterface/GNMasterSyncAssoc.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNModuleViewAssoc.h"
#include "GNUserInterface/GNOutlineViewAssoc.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPopUpButtonAssoc.h"
#include "GNUserInterface/GNPopUpButtonSelectionAssoc.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNSplitViewItem.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableColumnAssoc.h"
#include "GNUserInterface/GNTableColumnSelectionAssoc.h"
#include "GNUserInterface/GNTableViewAssoc.h"
#include "GNUserInterface/GNTextAssoc.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextMultiWordAutoCompleter.h"
#include "GNUserInterface/GNTextSingleWordAutoCompleter.h"
#include "GNUserInterface/GNTextFieldArrows.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNToolBoxView.h"
#include "GNUserInterface/GNToolbar.h"
#include "GNUserInterface/GNTriangle.h"
#include "GNUserInterface/GNUIDAssocConnection.h"
#include "GNUserInterface/GNUIDCustomObject.h"
#include "GNUserInterface/GNUIDCustomView.h"
#include "GNUserInterface/GNUIDObjectConnection.h"
#include "GNUserInterface/GNUIDesignerDoc.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"

#include <string>
#include <unordered_set>
#include <vector>

GN_DEFINE_CLASS(GNUIDLoader, GNObject) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A string literal's string, interned once: the keys every element is asked
// for.
GNString* lit(const char* literal)
{
    return GNString::createStaticWithConstCString(literal);
}

GNList*& searchFolders()
{
    static GNList* folders = nullptr;
    return folders;
}

std::vector<std::string>& productClassnames()
{
    static std::vector<std::string> names;
    return names;
}

// The classes whose objects (and those of their subclasses) an interface
// definition may create; anything else is refused before it is made.
const char* const kDefinitionClasses[] = {
    "GNView", "GNWindow", "GNMenu", "GNMenuItem", "GNImage", "GNFont", "GNFontDescription", "GNColor",
    "GNFormatter", "GNDisplayGroup", "GNAssociation", "GNAssociationBinding", "GNUIDObjectConnection",
    "GNUIDesignerDoc", "GNUIDCustomObject", "GNClassModel", "GNClassDescription", "GNProperty",
    "GNAttributeType", "GNViewController", "GNSortOrdering", "GNSplitViewItem", "GNTabViewItem", "GNIconsViewItem",
    "GNTableColumn",
    // The items of combo boxes and the completers of text fields.
    "GNComboBoxItem", "GNTextAutoCompleter", "GNTextAutoCompleterItem",
    // The laid-out text of text views.
    "GNTypographicLayout", "GNParagraphFormat", "GNParagraphTab", "GNCharacterFormat", "GNLayoutContainer",
    "GNLayoutLine",
};

// Puts back what a load changed outside the loader, also when the load
// raises: the resource folders it added and the parse cache it switched on.
class LoadScope {
public:
    LoadScope(GNFilePath* file)
    {
        GNFilePath* directory = file->getDirectory();
        if (directory) {
            _folders.push_back(directory);
            GNString* posix = directory->getPosixPath();
            if (posix && posix->hasSuffix(lit(".lproj")))
                if (GNFilePath* parent = directory->getDirectory())
                    _folders.push_back(parent);
        }
        _application = GNApplication::getApplication();
        if (_application)
            for (auto folder = _folders.rbegin(); folder != _folders.rend(); ++folder)
                _application->addResourceDirectory(folder->get());
        _switchedCacheOn = !GNKeyValueUnarchiver::cachesParsedFiles();
        if (_switchedCacheOn)
            GNKeyValueUnarchiver::setCachesParsedFiles(true);
    }

    ~LoadScope()
    {
        if (_switchedCacheOn)
            GNKeyValueUnarchiver::setCachesParsedFiles(false);
        if (_application)
            for (auto folder = _folders.rbegin(); folder != _folders.rend(); ++folder)
                _application->removeResourceDirectory(folder->get());
    }

    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    std::vector<GNRef<GNFilePath>> _folders;
    GNRef<GNApplication> _application;
    bool _switchedCacheOn = false;
};

// Every element of a definition asks the name table for its name, so the
// table is looked up by hash during a load; it is put back as it was
// afterwards, also when the load raises.
class HashedNameTable {
public:
    explicit HashedNameTable(GNDictionary* table)
        : _table(table)
        , _switchedOn(!table->usesHashIndex())
    {
        if (_switchedOn)
            _table->setUsesHashIndex(true);
    }

    ~HashedNameTable()
    {
        if (_switchedOn)
            _table->setUsesHashIndex(false);
    }

    HashedNameTable(const HashedNameTable&) = delete;
    HashedNameTable& operator=(const HashedNameTable&) = delete;

private:
    GNRef<GNDictionary> _table;
    bool _switchedOn;
};

// What an element holds under a few keys, found in one pass over its keys:
// most keys the loader asks an element for are absent, and each absent key
// asked for alone is compared with every key of the element. A key found
// first stays, as the element's own look-up answers.
template <size_t N>
struct ElementValues {
    GNObject* values[N] = {};
    bool found[N] = {};
};

// `visit` sees every string key with its object and the index of the key
// asked for that it equals (-1 for none); it answers false to stop.
template <size_t N, typename Visit>
ElementValues<N> readElementValues(GNDictionary* element, GNString* const (&keys)[N], Visit visit)
{
    ElementValues<N> read;
    GNHash hashes[N];
    for (size_t k = 0; k < N; ++k)
        hashes[k] = keys[k]->getHash();
    GNList* stored = element->getKeys();
    GNList* objects = element->getObjects();
    for (int32_t i = 0; i < stored->getCount(); ++i) {
        // Only a string equals a string.
        auto* key = dynamic_cast<GNString*>(stored->getObjectAtIndex(i));
        if (!key)
            continue;
        const GNHash hash = key->getHash();
        int matched = -1;
        for (size_t k = 0; k < N; ++k)
            if (!read.found[k] && hash == hashes[k] && keys[k]->isEqual(key)) {
                read.values[k] = objects->getObjectAtIndex(i);
                read.found[k] = true;
                matched = int(k);
                break;
            }
        if (!visit(key, matched, objects->getObjectAtIndex(i)))
            break;
    }
    return read;
}

template <size_t N>
ElementValues<N> readElementValues(GNDictionary* element, GNString* const (&keys)[N])
{
    return readElementValues(element, keys, [](GNString*, int, GNObject*) { return true; });
}

template <typename T>
T* findModuleObject(GNObject* owner, GNDictionary* nameTable, const char* key, const char* name,
    const char* message)
{
    if (owner) {
        GNObject* value = nullptr;
        GN_DURING
            value = owner->getValueForKey(str(key));
        GN_HANDLER
            value = nullptr;  // the owner has no such key
        GN_ENDHANDLER
        // An owner without the outlet (a plain view controller) leaves the
        // search to the table.
        if (auto* typed = dynamic_cast<T*>(value))
            return typed;
    }
    if (!nameTable)
        return nullptr;
    GNList* objects = nameTable->getObjects();
    T* found = nullptr;
    int32_t count = 0;
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        if (auto* typed = dynamic_cast<T*>(objects->getObjectAtIndex(i))) {
            found = typed;
            ++count;
        }
    if (count <= 1)
        return found;
    if (auto* named = dynamic_cast<T*>(nameTable->getObjectForKey(str(name))))
        return named;
    GNLog("%s", message);
    return nullptr;
}

// True when a decoded object of class T is among its own parts (as answered
// by `parts`), directly or further down: a damaged or hostile definition can
// make one, and such objects would hold each other for ever.
template <typename T, typename Parts>
bool holdsAnObjectThatContainsItself(GNList* objects, Parts parts)
{
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* start = dynamic_cast<T*>(objects->getObjectAtIndex(i));
        if (!start)
            continue;
        std::vector<T*> waiting { start };
        std::unordered_set<T*> seen;
        while (!waiting.empty()) {
            T* object = waiting.back();
            waiting.pop_back();
            for (T* part : parts(object)) {
                if (part == start)
                    return true;
                if (part && seen.insert(part).second)
                    waiting.push_back(part);
            }
        }
    }
    return false;
}

std::vector<GNView*> subviewsOf(GNView* view)
{
    std::vector<GNView*> subviews;
    GNList* list = view->getSubviews();
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        subviews.push_back(dynamic_cast<GNView*>(list->getObjectAtIndex(i)));
    return subviews;
}

// Two menus sharing one list of items can make a menu its own submenu, and
// every walk through the submenus would then never end.
std::vector<GNMenu*> submenusOf(GNMenu* menu)
{
    std::vector<GNMenu*> submenus;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
        if (GNMenuItem* item = menu->getItemAtIndex(i))
            submenus.push_back(item->getSubmenu());
    return submenus;
}

} // namespace

GNUIDLoader::GNUIDLoader() = default;

GNUIDLoader::~GNUIDLoader() = default;

void GNUIDLoader::initObject()
{
    GNObject::initObject();
    _decodedObjects = GNList::create();
}

void GNUIDLoader::releaseObjects()
{
    letGoOfConnectionsAndDocument();
    _outsideObjects.clear();
    _sharedObjects.clear();
    _document.reset();
    _decodedObjects.reset();
    _nameTable.reset();
    _savedDictionary.reset();
    _filePath.reset();
    GNObject::releaseObjects();
}

// --- Finding and loading by name -----------------------------------------------------------

void GNUIDLoader::addSearchPath(GNFilePath* folder)
{
    if (!folder)
        return;
    if (!searchFolders())
        searchFolders() = GNList::createRetainedWithObjects().detach();
    searchFolders()->addObject(folder);
}

GNFilePath* GNUIDLoader::findUserInterfaceFile(GNString* name)
{
    GNList* folders = searchFolders();
    if (!folders || !folders->getCount())
        GNLog("GNUIDLoader: not resource search path available.");
    if (!name)
        return nullptr;
    for (int32_t i = folders ? folders->getCount() - 1 : -1; i >= 0; --i) {
        auto* folder = static_cast<GNFilePath*>(folders->getObjectAtIndex(i));
        GNFilePath* typed = folder->getPathToFileWithNameAndType(name, lit("GNUI"));
        if (typed && typed->isFile())
            return typed;
        GNFilePath* lower = folder->getPathToFileWithName(GNString::createWithFormat("%@.gnui", name));
        if (lower && lower->isFile())
            return lower;
    }
    GNLog("GNUIDLoader: %s not found in the following folders:", name->getCString());
    for (int32_t i = 0; folders && i < folders->getCount(); ++i) {
        GNString* posix = static_cast<GNFilePath*>(folders->getObjectAtIndex(i))->getPosixPath();
        GNLog("%s", posix ? posix->getCString() : "");
    }
    return nullptr;
}

bool GNUIDLoader::loadUserInterface(GNString* name, GNDictionary* nameTable)
{
    GNFilePath* file = findUserInterfaceFile(name);
    if (!file)
        return false;
    GNOwned<GNUIDLoader> loader = GNUIDLoader::allocAndInit();
    return loader->loadFromResource(file, nameTable);
}

bool GNUIDLoader::loadUserInterfaceWithOwner(GNString* name, GNObject* owner)
{
    return loadUserInterface(name, GNDictionary::createWithObjectsAndKeys(owner, lit("Files Owner")));
}

GNDictionary* GNUIDLoader::readUserInterfaceDictionary(GNString* name)
{
    GN_ASSERT_TEXT(name, "uiName");
    GNFilePath* file = findUserInterfaceFile(name);
    return file ? GNDictionary::createWithContentsOfFile(file) : nullptr;
}

GNObject* GNUIDLoader::getUserInterfaceValueForKey(GNString* name, GNString* key)
{
    GN_ASSERT_TEXT(name, "uiName");
    GN_ASSERT_TEXT(key, "key");
    GNDictionary* dictionary = readUserInterfaceDictionary(name);
    return dictionary ? dictionary->getObjectForKey(key) : nullptr;
}

void GNUIDLoader::allowClassname(const char* className)
{
    if (className)
        productClassnames().emplace_back(className);
}

void GNUIDLoader::allowDefinitionClasses(GNKeyValueUnarchiver* unarchiver)
{
    // Named here so that the program carries them (and registers them)
    // although only definitions name them.
    static const GNClassDescription* const linked[] = {
        GNView::classDescription(), GNRootView::classDescription(), GNControl::classDescription(),
        GNSlider::classDescription(), GNWindow::classDescription(), GNMenu::classDescription(),
        GNMenuItem::classDescription(), GNImage::classDescription(), GNColor::classDescription(),
        GNFont::classDescription(), GNDisplayGroup::classDescription(), GNAssociation::classDescription(),
        GNAssociationBinding::classDescription(), GNUIDObjectConnection::classDescription(),
        GNUIDAssocConnection::classDescription(), GNUIDesignerDoc::classDescription(),
        GNUIDCustomObject::classDescription(), GNUIDCustomView::classDescription(),
        GNViewController::classDescription(), GNWindowController::classDescription(),
        GNButton::classDescription(), GNSwitchButton::classDescription(), GNRadioButton::classDescription(),
        GNPopUpButton::classDescription(), GNPullDownButton::classDescription(), GNLabel::classDescription(),
        GNProgressBar::classDescription(), GNBoxView::classDescription(), GNScroller::classDescription(),
        GNClipView::classDescription(), GNScrollView::classDescription(), GNSplitView::classDescription(),
        GNSplitViewItem::classDescription(), GNTextView::classDescription(), GNTextField::classDescription(),
        GNParagraphLayout::classDescription(), GNControlMatrix::classDescription(), GNIconsView::classDescription(),
        GNIconsViewItem::classDescription(), GNToolBoxView::classDescription(), GNToolbar::classDescription(),
        GNCustomCircularSlider::classDescription(), GNCustomSlider::classDescription(),
        GNTextFieldArrows::classDescription(), GNColorWell::classDescription(), GNTriangle::classDescription(),
        GNControlAssoc::classDescription(), GNTextAssoc::classDescription(), GNPopUpButtonAssoc::classDescription(),
        GNPopUpButtonSelectionAssoc::classDescription(), GNModuleView::classDescription(),
        GNModuleViewAssoc::classDescription(), GNTableViewAssoc::classDescription(),
        GNTableColumnAssoc::classDescription(), GNTableColumnSelectionAssoc::classDescription(),
        GNOutlineViewAssoc::classDescription(), GNMasterDetailAssoc::classDescription(),
        GNMasterSyncAssoc::classDescription(), GNFormattedTitleAssoc::classDescription(),
        GNIconsViewAssoc::classDescription(), GNComboBox::classDescription(),
        GNComboBoxDataField::classDescription(), GNComboBoxItem::classDescription(),
        GNComboBoxAssoc::classDescription(), GNTextSingleWordAutoCompleter::classDescription(),
        GNTextMultiWordAutoCompleter::classDescription(),
    };
    (void)linked;
    // The owner's placeholder is a plain object.
    unarchiver->allowClassname("GNObject");
    for (const char* name : kDefinitionClasses)
        unarchiver->allowClassnameAndSubclasses(name);
    for (const std::string& name : productClassnames())
        unarchiver->allowClassnameAndSubclasses(name.c_str());
}

// --- The objects of a loaded definition ------------------------------------------------------

GNWindow* GNUIDLoader::findWindowOfModule(GNObject* owner, GNDictionary* nameTable)
{
    return findModuleObject<GNWindow>(owner, nameTable, "window", "Window",
        "GNModuleView: loaded module was more than one window, but none is connected to the file owner, nor  "
        "do we have one named 'Window'");
}

GNDisplayGroup* GNUIDLoader::findDisplayGroupOfModule(GNObject* owner, GNDictionary* nameTable)
{
    return findModuleObject<GNDisplayGroup>(owner, nameTable, "displayGroup", "DisplayGroup",
        "GNModuleView: loaded module was more than one displayGroup, but none is connected to the file owner, "
        "nor  do we have one named 'DisplayGroup'");
}

void GNUIDLoader::connectDisplayGroupsToOwner(GNObject* editingContext, GNDictionary* nameTable)
{
    auto* context = dynamic_cast<GNEditingContext*>(editingContext);
    auto* provider = dynamic_cast<GNObjectProvider*>(editingContext);
    GNList* groups = getNamedObjectsOfClass(nameTable, "GNDisplayGroup");
    for (int32_t i = 0; i < groups->getCount(); ++i) {
        auto* group = static_cast<GNDisplayGroup*>(groups->getObjectAtIndex(i));
        if (!group->getEditingContext() && context)
            group->setEditingContext(context);
        if (!group->getObjectProvider() && provider)
            group->setObjectProvider(provider);
    }
}

GNList* GNUIDLoader::getNamedObjectsOfClass(GNDictionary* nameTable, const char* className)
{
    GNList* found = GNList::create();
    GNList* objects = nameTable ? nameTable->getObjects() : nullptr;
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        if (objects->getObjectAtIndex(i)->isKindOfClassWithName(className))
            found->addObject(objects->getObjectAtIndex(i));
    return found;
}

// --- One load ----------------------------------------------------------------------------------

GNFilePath* GNUIDLoader::getFilePath()
{
    return _filePath;
}

GNUIDesignerDoc* GNUIDLoader::getDocument()
{
    return _document;
}

GNList* GNUIDLoader::getDecodedObjects()
{
    return _decodedObjects;
}

bool GNUIDLoader::loadFromResource(GNFilePath* file, GNDictionary* nameTable)
{
    if (!file)
        return false;
    letGoOfConnectionsAndDocument();
    _outsideObjects.clear();
    _sharedObjects.clear();
    _document.reset();
    _filePath = file;
    LoadScope scope(file);
    // Released after the pool: a refused definition's objects are let go
    // once nothing else holds them, and the lists this load autoreleased
    // (the decoded objects it dropped among them) must be gone by then, or
    // every object would look held and its loops would outlive the load.
    GNRef<GNKeyValueUnarchiver> unarchiver;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    _nameTable = nameTable ? nameTable : GNDictionary::create();
    HashedNameTable hashedNames(_nameTable);
    _decodedObjects = GNList::create();
    _identifiers.clear();
    GNRef<GNList> namesBefore = GNList::createWithList(_nameTable->getKeys());

    unarchiver = GNKeyValueUnarchiver::allocAndInit();
    unarchiver->setAwakesObjects(false);
    unarchiver->setDelegate(this);
    unarchiver->setUserInfo(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(true),
        lit("GNCoderLoadingUserInterface"), this, lit("GNCoderLoadingGNUIDLoader")));
    allowDefinitionClasses(unarchiver.get());
    // A definition's root is its document: another root is refused whole,
    // whatever loops it holds.
    unarchiver->setRootClassname("GNUIDesignerDoc");

    GNObject* root = unarchiver->decodeRootObjectFromFile(file);
    if (root && holdsAnObjectThatContainsItself<GNView>(_decodedObjects, subviewsOf)) {
        GNLog("GNUIDLoader: a view of the definition contains itself.");
        for (int32_t i = 0; i < _decodedObjects->getCount(); ++i)
            if (auto* view = dynamic_cast<GNView*>(_decodedObjects->getObjectAtIndex(i)))
                if (GNList* subviews = view->getSubviews())
                    subviews->removeAllObjects();
        unarchiver->refuseDecodedObjectsForCaller();
        root = nullptr;
    }
    if (root && holdsAnObjectThatContainsItself<GNMenu>(_decodedObjects, submenusOf)) {
        GNLog("GNUIDLoader: a menu of the definition is among its own submenus.");
        unarchiver->refuseDecodedObjectsForCaller();
        root = nullptr;
    }
    // A definition never holds a list, set or dictionary that holds itself;
    // kept, it would outlive every owner. One walk from the list of all
    // decoded objects covers each of them.
    if (root && GNCoder::reachesALoopThroughCollections(_decodedObjects)) {
        GNLog("GNUIDLoader: a list of the definition holds itself.");
        unarchiver->refuseDecodedObjectsForCaller();
        root = nullptr;
    }
    if (!root) {
        // A damaged definition leaves the caller's table as it was, and the
        // loader keeps none of its objects: the unarchiver lets go of them
        // once nothing outside holds them.
        GNList* keys = GNList::createWithList(_nameTable->getKeys());
        for (int32_t i = 0; i < keys->getCount(); ++i)
            if (!namesBefore->containsObject(keys->getObjectAtIndex(i)))
                _nameTable->removeObjectForKey(keys->getObjectAtIndex(i));
        _decodedObjects = GNList::create();
    }
    if (root && root->isMemberOfClassWithName("GNUIDesignerDoc")) {
        _document = static_cast<GNUIDesignerDoc*>(root);
        establishConnections();
        awakeAndLocalize(unarchiver.get(), true);
    } else {
        GNString* posix = file->getPosixPath();
        GNLog("GNUIDLoader: Cannot load resource from %s", posix ? posix->getCString() : "");
        if (root)
            awakeAndLocalize(unarchiver.get(), false);
    }
    unarchiver->setDelegate(nullptr);
    return _document;
}

void GNUIDLoader::establishConnections()
{
    GNRef<GNList> connections = GNList::createWithList(_document->getConnections());
    for (int32_t i = 0; i < connections->getCount(); ++i) {
        auto* connection = dynamic_cast<GNUIDObjectConnection*>(connections->getObjectAtIndex(i));
        if (!connection || !connection->needsToBeEstablished())
            continue;
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        connection->establishConnection();
    }
}

void GNUIDLoader::letGoOfConnectionsAndDocument()
{
    for (int32_t i = 0; _decodedObjects && i < _decodedObjects->getCount(); ++i) {
        GNObject* object = _decodedObjects->getObjectAtIndex(i);
        if (!_outsideObjects.count(object))
            if (auto* connection = dynamic_cast<GNUIDObjectConnection*>(object))
                connection->releaseMembersEarly();
    }
    if (_document && !_outsideObjects.count(_document.get()))
        _document->releaseMembersEarly();
}

void GNUIDLoader::awakeAndLocalize(GNKeyValueUnarchiver* unarchiver, bool awake)
{
    GNRef<GNList> objects = GNList::createWithList(_decodedObjects);
    if (awake)
        for (int32_t i = 0; i < objects->getCount(); ++i)
            objects->getObjectAtIndex(i)->awakeFromCoder(unarchiver);
    GNLocale* locale = GNLocale::getCurrentLocale();
    // Found once: a look-up by name for every object costs more than the
    // rest of the pass.
    GNClassDescription* windowClass = getClassDescriptionWithName("GNWindow");
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        GNClassDescription* own = object->getClassDescription();
        if (own ? own == windowClass : object->isMemberOfClassWithName("GNWindow"))
            static_cast<GNWindow*>(object)->localize(locale, nullptr);
        else if (auto* menu = dynamic_cast<GNMenu*>(object))
            menu->localize(locale, nullptr);
    }
}

GNObject* GNUIDLoader::createObjectForDictionary(GNKeyValueUnarchiver* unarchiver, GNDictionary* dictionary)
{
    // Every element passes here before any is decoded.
    static GNString* const kKeys[] = { lit("@id"), lit("UIDObjectName"), lit("UIDCustomClassName"), lit("@isa"),
        lit("UIDFallbackClassName") };
    const ElementValues<5> element = readElementValues(dictionary, kKeys);
    if (auto* identifier = dynamic_cast<GNNumber*>(element.values[0]))
        _identifiers.insert(identifier->getLongLongValue());
    auto* name = dynamic_cast<GNString*>(element.values[1]);
    if (name && _nameTable)
        if (GNObject* outside = _nameTable->getObjectForKey(name)) {
            _outsideObjects.insert(outside);
            return outside;
        }
    if (auto* customName = dynamic_cast<GNString*>(element.values[2])) {
        GNClassDescription* description = getClassDescriptionWithName(customName);
        if (!description || !description->canCreateNewObject()) {
            GNLog("Cannot create a %s. ClassDescription not loaded.", customName->getCString());
            return nullptr;
        }
        if (!unarchiver->allowsClassDescription(description)) {
            GNLog("GNUIDLoader: an interface definition may not create a %s.", customName->getCString());
            return nullptr;
        }
        GNObject* object = description->createNewObject();
        GN_ASSERT_TEXT(object, "object");
        object->initWithOwner(this);
        object->autorelease();
        return object;
    }
    auto* isa = dynamic_cast<GNString*>(element.values[3]);
    // A class this program does not carry is made as the base the element
    // names for it, so that a definition that already names a newer class
    // still loads; without a base the load fails as for any unknown class.
    auto* fallback = dynamic_cast<GNString*>(element.values[4]);
    if (isa && fallback && !GNClassRegistrar::find(isa->getCString())) {
        GNLog("GNUIDLoader: %s is not available; a %s stands in for it.", isa->getCString(), fallback->getCString());
        dictionary->setObjectForKey(fallback, lit("@isa"));
        return nullptr;
    }
    if (isa && isa->isEqualToCString("GNClassDescription")) {
        auto* className = dynamic_cast<GNString*>(dictionary->getObjectForKey(lit("classname")));
        if (className && GNClassRegistrar::find(className->getCString())) {
            dictionary->setObjectForKey(lit(""), lit("@isaRuntimeClass"));
            GNClassDescription* registered = getClassDescriptionWithName(className);
            _sharedObjects.insert(registered);
            return registered;
        }
        return nullptr;
    }
    if (isa && isa->isEqualToCString("GNImage")) {
        auto* resourceName = dynamic_cast<GNString*>(dictionary->getObjectForKey(lit("resourceName")));
        GNAppearance* look = GNAppearance::getCurrentAppearance();
        GNImage* image = resourceName && look ? look->getImageNamed(resourceName) : nullptr;
        if (image) {
            dictionary->setObjectForKey(lit(""), lit("@isaRuntimeClass"));
            _sharedObjects.insert(image);
        }
        return image;
    }
    return nullptr;
}

void GNUIDLoader::unarchiverWillDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject*, GNDictionary* dictionary)
{
    // A reference to an element the definition does not hold is damage,
    // not a missing value.
    static GNString* const kKeys[] = { lit("UIDCustomClassName"), lit("UIDObjectName"), lit("@isaRuntimeClass"),
        lit("@id") };
    GNString* unknownKey = nullptr;
    long long unknownIdentifier = 0;
    const ElementValues<4> element
        = readElementValues(dictionary, kKeys, [&](GNString* key, int matched, GNObject* value) {
              if (matched == 3 || key->getLength() == 0 || key->getCharAtIndex(0) != '@')
                  return true;
              auto* reference = dynamic_cast<GNNumber*>(value);
              if (reference && !_identifiers.count(reference->getLongLongValue())) {
                  unknownKey = key;
                  unknownIdentifier = reference->getLongLongValue();
                  return false;
              }
              return true;
          });
    if (unknownKey) {
        unarchiver->setErrorMessage(GNString::createWithFormat("%@ refers to the unknown \"@id\" %lld", unknownKey,
            unknownIdentifier));
        return;
    }
    // The owner's placeholder (any element naming a custom class, whatever
    // its "@isa") stands for the caller's "Files Owner" or another of its
    // outside objects. One that names neither would make an owner nobody
    // takes over, which the window and controls it is connected to would
    // hold for ever.
    if (element.found[0]) {
        auto* name = dynamic_cast<GNString*>(element.values[1]);
        if (!name || (!name->isEqualToCString("Files Owner") && !(_nameTable && _nameTable->getObjectForKey(name)))) {
            unarchiver->setErrorMessage(GNString::createWithFormat(
                "the owner's placeholder \"%s\" names no object of the caller's", name ? name->getCString() : ""));
            return;
        }
    }
    if (element.found[2]) {
        // The object is a registered one: it reads nothing from the file.
        _savedDictionary = GNDictionary::createWithDictionary(dictionary);
        dictionary->removeAllObjects();
    } else {
        _savedDictionary.reset();
    }
}

void GNUIDLoader::unarchiverDidDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
    GNDictionary* dictionary)
{
    _decodedObjects->addObject(object);
    // A registered class description or an image of the look serves the
    // whole program: an outlet set on it would change every later load (a
    // class renamed, a description's attributes replaced by views).
    auto* connection = dynamic_cast<GNUIDObjectConnection*>(object);
    if (connection && !dynamic_cast<GNUIDAssocConnection*>(connection) && connection->needsToBeEstablished()
        && _sharedObjects.count(connection->getObject())) {
        GNString* key = connection->getPropertyName();
        GNString* className = connection->getObject()->getClassDescription()->getClassname();
        unarchiver->setErrorMessage(GNString::createWithFormat("a connection sets \"%s\" of the shared %s",
            key ? key->getCString() : "", className->getCString()));
    }
    GNDictionary* element = _savedDictionary ? _savedDictionary.get() : dictionary;
    auto* name = dynamic_cast<GNString*>(element->getObjectForKey(lit("UIDObjectName")));
    if (name && _nameTable && !_nameTable->getObjectForKey(name)) {
        _nameTable->setObjectForKey(object, name);
        if (_marksControllingOwner && name->isEqualToCString("Files Owner"))
            object->setValueForKey(GNNumber::createWithBool(true), lit("isControllingWindow"));
    }
    if (_savedDictionary) {
        dictionary->setDictionary(_savedDictionary);
        _savedDictionary.reset();
    }
}
