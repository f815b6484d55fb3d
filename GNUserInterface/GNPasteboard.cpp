/*
 * Writes and reads typed contents under named pasteboards, each made on first request and shared
 * by everyone who asks for that name. A write goes one of two ways: local data and references into
 * the in-process store, everything else into the outgoing data object, which is then published to
 * the system clipboard or, for a drag, becomes what the pasteboard reads. New contents begin with
 * clearContents; until then there is no outgoing object and the writes that need one do nothing.
 * Live objects travel as handles, counted across all pasteboards, while the kept-objects list
 * holds the objects themselves for as long as the contents last.
 */
#include "GNUserInterface/GNPasteboard.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNFilePathPasteboardCoder.h"
#include "GNUserInterface/GNPasteboardCoder.h"
#include "GNUserInterface/GNPasteboardKeyCoder.h"
#include "GNUserInterface/GNStringPasteboardCoder.h"
#include "GNUserInterface/GNWindowsDataObject.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDisplay.h"

#include <algorithm>
#include <map>

GN_DEFINE_ROOT_CLASS(GNPasteboard) { }

namespace {

const char kGeneralName[] = "generalClipboard";
const char kDragName[] = "dragClipboard";
const char kStringType[] = "GNStringPboardType";
const char kPathType[] = "GNPosixPathPboardType";
const char kClassnamesType[] = "GNObjectClassnamesPboardType";
const char kReferenceType[] = "GNObjectReferencePboardType";
const char kIDsType[] = "GNObjectIDsPboardType";
const char kContextType[] = "GNEditingContextReferencePboardType";
const char kImageReferenceType[] = "GNImageRefPBoardType";
const char kClassDescriptionType[] = "GNClassDescriptionPBoardType";

// Made on first use; the task's exit handler lets them go.
GNDictionary* gPasteboards = nullptr;
GNDictionary* gCoders = nullptr;

// How many pasteboard contents hold each handle the pasteboards registered;
// the last to let go unregisters it.
std::map<uint64_t, int32_t>& handleHolds()
{
    // Allocated once and never deleted, so a pasteboard released late, while the process exits,
    // still finds the counts in releaseHandles.
    static auto* holds = new std::map<uint64_t, int32_t>;
    return *holds;
}

void releaseModuleState(void*)
{
    // Both globals are nulled before anything is released: code that runs while the dictionaries
    // go down sees no dictionary instead of one being destroyed.
    GNDictionary* pasteboards = gPasteboards;
    GNDictionary* coders = gCoders;
    gPasteboards = nullptr;
    gCoders = nullptr;
    if (pasteboards)
        pasteboards->release();
    if (coders)
        coders->release();
}

void registerExitHandlerOnce()
{
    // Callers run this before they set their own dictionary, so the first of the two registers the
    // handler and the second, finding the other pointer set, does not add it again. Setting the
    // pointer first would leave the handler unregistered.
    if (!gPasteboards && !gCoders)
        GNTask::getCurrentTask()->addExitHandler(&releaseModuleState, nullptr);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

bool isType(GNString* type, const char* name)
{
    return type && type->isEqualToCString(name);
}

GNData* handleBlock(uint64_t handle)
{
    uint8_t bytes[8];
    // Shifts run from 56 down to 0, so the most significant byte comes first: handle 0x0102 gives
    // six zero bytes, then 01, 02. handleOfBlock must read the same order.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(handle >> (56 - 8 * i));
    return GNData::createWithBytes(bytes, sizeof bytes);
}

// The handle of an eight-byte block, most significant byte first; 0 for
// anything else.
uint64_t handleOfBlock(GNObject* value)
{
    auto* data = dynamic_cast<GNData*>(value);
    if (!data || data->getLength() != 8)
        return 0;
    data->lock();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    uint64_t handle = 0;
    // Undoes handleBlock: 01 then 02 at the end give 0x01 << 8 | 0x02 = 0x0102. Without a byte
    // pointer the loop does not run and the handle stays 0, which callers take as no handle.
    for (int i = 0; bytes && i < 8; ++i)
        handle = handle << 8 | bytes[i];
    data->unlock();
    return handle;
}

GNData* keyValueArchiveOf(GNObject* root)
{
    return GNKeyValueArchiver::create()->getDataForRootObject(root);
}

GNList* keyValueListOf(GNData* data)
{
    if (!data)
        return nullptr;
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    // The unarchiver has to be set up before it decodes on the next line. A root object that is
    // not a list comes back as null, so callers need only the one check.
    GNPasteboardCoder::allowPasteboardClassnames(unarchiver);
    return dynamic_cast<GNList*>(unarchiver->getRootObjectForData(data));
}

bool containsType(GNList* types, const char* name)
{
    GNString* type = str(name);
    return types && types->containsObject(type);
}

} // namespace

void GNPasteboard::initObject()
{
    GNObject::initObject();
    _keptObjects = GNList::allocAndInit();
}

void GNPasteboard::releaseObjects()
{
    // The handles go first, while the kept objects are still held here, so no registered handle
    // outlives the hold on its object. clearContents keeps the same order.
    releaseHandles();
    _keptObjects.reset();
    _localStore.reset();
    _incoming.reset();
    _outgoing.reset();
    _name.reset();
    GNObject::releaseObjects();
}

GNPasteboard* GNPasteboard::getPasteboardWithName(GNString* name)
{
    if (!name)
        return nullptr;
    if (!gPasteboards) {
        registerExitHandlerOnce();
        // Detached because the global pointer now owns the reference; releaseModuleState gives it
        // back.
        gPasteboards = GNDictionary::allocAndInit().detach();
    }
    if (auto* found = dynamic_cast<GNPasteboard*>(gPasteboards->getObjectForKey(name)))
        return found;
    GNOwned<GNPasteboard> pasteboard = GNPasteboard::allocAndInit();
    pasteboard->_name = GNString::createWithString(name);
    pasteboard->_isDragPasteboard = name->isEqualToCString(kDragName);
    gPasteboards->setObjectForKey(pasteboard.get(), pasteboard->_name.get());
    // The local owner ends here; the dictionary's hold keeps the pasteboard alive for this caller
    // and later ones.
    return pasteboard.get();
}

GNPasteboard* GNPasteboard::getGeneralPasteboard()
{
    return getPasteboardWithName(str(kGeneralName));
}

GNPasteboard* GNPasteboard::getDragPasteboard()
{
    return getPasteboardWithName(str(kDragName));
}

void GNPasteboard::connectToDisplay()
{
    // When no backend answers to the display's name, the headless one is chosen, so the
    // pasteboards still have a clipboard to work on.
    if (!PlatformClipboard::useBackend(PlatformDisplay::getDisplay()->getName()))
        PlatformClipboard::useBackend("headless");
}

GNString* GNPasteboard::getName()
{
    return _name.get();
}

bool GNPasteboard::isReferenceType(GNString* type)
{
    // The writing and reading calls both ask this, which is what keeps these types on the local
    // side in both directions. A new reference type has to be added here as well as in the
    // constants.
    return isType(type, kReferenceType) || isType(type, kContextType) || isType(type, kImageReferenceType);
}

// --- Contents -------------------------------------------------------------------

void GNPasteboard::clearContents()
{
    releaseHandles();
    _keptObjects->removeAllObjects();
    _outgoing = GNWindowsDataObject::create();
    _incoming.reset();
    // The new outgoing object has not been published yet. Were the flag left set,
    // forgetReplacedContents would find that the clipboard does not hold this object and would
    // empty the local store of the new contents.
    _published = false;
    if (_localStore)
        _localStore->removeAllObjects();
}

void GNPasteboard::releaseHandles()
{
    std::vector<uint64_t> handles;
    // The member is emptied before any handle is let go, so the loop walks a list that nothing
    // else can change, and a second call finds nothing to release twice.
    handles.swap(_handles);
    for (uint64_t handle : handles) {
        auto found = handleHolds().find(handle);
        // A handle without a count was registered elsewhere; these contents only noted it, so it
        // stays registered.
        if (found == handleHolds().end())
            continue;
        // With an object held by two pasteboards the count is 2: the first release leaves 1 and
        // the handle stays valid, the second reaches 0 and unregisters it.
        if (--found->second == 0) {
            handleHolds().erase(found);
            GNHandleTable::unregisterHandle(handle);
        }
    }
}

uint64_t GNPasteboard::holdHandleOf(GNObject* object)
{
    // Three cases: an object without a handle is registered and counted from 1, a handle the
    // pasteboards registered gains one hold, and one registered elsewhere gets no count.
    uint64_t handle = GNHandleTable::getHandleForObject(object);
    if (!handle) {
        handle = GNHandleTable::registerObject(object);
        handleHolds()[handle] = 1;
    } else if (auto found = handleHolds().find(handle); found != handleHolds().end()) {
        ++found->second;
    }
    // A handle registered by someone else (a font's) stays theirs.
    _handles.push_back(handle);
    // One entry is added per call, duplicates included. An object put in twice has count 2 and two
    // entries here, so releaseHandles lowers the count exactly as often as it was raised.
    return handle;
}

void GNPasteboard::forgetReplacedContents()
{
    // The drag pasteboard never publishes to the system clipboard, and unpublished contents cannot
    // have been replaced there; neither has anything to compare.
    if (_isDragPasteboard || !_published || PlatformClipboard::get()->holds(_outgoing.get()))
        return;
    // Cleared so that later calls return at once until the next publish sets it again.
    _published = false;
    releaseHandles();
    _keptObjects->removeAllObjects();
    if (_localStore)
        _localStore->removeAllObjects();
}

void GNPasteboard::publish()
{
    if (!_outgoing)
        return;
    if (_isDragPasteboard) {
        // Both pointers now name the same object, so the drag pasteboard reads what it wrote, and
        // getOwnLocalValueForType recognises the contents as its own by that equality.
        _incoming = _outgoing;
    } else {
        PlatformClipboard::get()->publish(_outgoing);
        _published = true;
    }
}

void GNPasteboard::setIncomingDataObject(std::shared_ptr<PlatformDataObject> data)
{
    // Only the read side changes. The outgoing object and the local store stay, so after a drop
    // from elsewhere the two pointers differ.
    _incoming = std::move(data);
}

std::shared_ptr<PlatformDataObject> GNPasteboard::getReadSource()
{
    if (_incoming)
        return _incoming;
    return PlatformClipboard::get()->getContents();
}

GNObject* GNPasteboard::getLocalValueForType(GNString* type)
{
    // The check has to come before the lookup, otherwise a value copied before another program
    // took the clipboard would still be returned.
    forgetReplacedContents();
    return _localStore && type ? _localStore->getObjectForKey(type) : nullptr;
}

void GNPasteboard::setLocalValueForType(GNObject* value, GNString* type)
{
    GN_ASSERT_TEXT(type, "type");
    if (!_localStore)
        _localStore = GNDictionary::allocAndInit();
    // A null value removes the entry, so a type with nothing under it is not listed by getTypes.
    if (value)
        _localStore->setObjectForKey(value, GNString::createWithString(type));
    else
        _localStore->removeObjectForKey(type);
}

// --- Byte data ------------------------------------------------------------------

void GNPasteboard::setDataList(GNList* datas, GNString* type, int32_t options)
{
    GN_ASSERT_TEXT(datas, "datas");
    GN_ASSERT_TEXT(type, "type");
    if (!_outgoing || datas->getCount() == 0)
        return;
    auto* data = dynamic_cast<GNData*>(datas->getObjectAtIndex(0));
    GN_ASSERT_TEXT(data, "data");
    // References name objects of this process: they never leave it.
    if ((options & GNPasteboardLocal) || isReferenceType(type)) {
        setLocalValueForType(GNData::createWithData(data), type);
    } else if (uint32_t format = GNWindowsGetClipboardFormatForType(type)) {
        // A type that yields format 0 writes no bytes, but the call still goes on to publish.
        _outgoing->setData(format, GNWindowsGetBytesOfData(data));
    }
    // Published even when the data went only to the local store: the clipboard then holds this
    // pasteboard's object, and forgetReplacedContents can notice when another program replaces it.
    publish();
}

void GNPasteboard::setData(GNData* data, GNString* type, int32_t options)
{
    GN_ASSERT_TEXT(data, "data");
    GN_ASSERT_TEXT(type, "type");
    setDataList(GNList::createWithObjects(data), type, options);
}

GNList* GNPasteboard::getDataListForType(GNString* type)
{
    GN_ASSERT_TEXT(type, "type");
    forgetReplacedContents();
    GNList* datas = GNList::create();
    // Another program's data under a reference type is never read.
    if (!isReferenceType(type)) {
        std::shared_ptr<PlatformDataObject> source = getReadSource();
        if (GNData* data = source ? GNWindowsGetDataForType(source.get(), type) : nullptr)
            datas->addObject(data);
    }
    // The local store is asked only when the source gave nothing. The cast passes over values that
    // are not byte blocks, such as the object lists setObjects keeps there for coders other than
    // the plain one.
    if (datas->getCount() == 0) {
        if (auto* local = dynamic_cast<GNData*>(getLocalValueForType(type)))
            datas->addObject(local);
    }
    return datas->getCount() ? datas : nullptr;
}

GNData* GNPasteboard::getData(GNString* type)
{
    GNList* datas = getDataListForType(type);
    return datas ? dynamic_cast<GNData*>(datas->getLastObject()) : nullptr;
}

GNList* GNPasteboard::getTypes()
{
    forgetReplacedContents();
    GNList* types = GNList::create();
    if (std::shared_ptr<PlatformDataObject> source = getReadSource()) {
        for (uint32_t format : source->getFormats()) {
            GNString* type = GNWindowsGetTypeForClipboardFormat(format);
            // Reference types are skipped when a source offers them; they enter the list only from
            // the local store below.
            if (type && !isReferenceType(type))
                types->addObject(type);
        }
    }
    // The count is taken before the general names are appended, so the loop does not visit its own
    // additions. Formats CF_UNICODETEXT, CF_TEXT and CF_HDROP make a list of six: the three, the
    // string type twice and the path type once.
    int32_t count = types->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* type = static_cast<GNString*>(types->getObjectAtIndex(i));
        if (type->isEqualToCString("CF_UNICODETEXT") || type->isEqualToCString("CF_TEXT"))
            types->addObject(str(kStringType));
        else if (type->isEqualToCString("CF_HDROP"))
            types->addObject(str(kPathType));
    }
    if (_localStore) {
        GNList* keys = _localStore->getKeys();
        for (int32_t i = 0; keys && i < keys->getCount(); ++i)
            types->addObjectIfAbsent(keys->getObjectAtIndex(i));
    }
    return types;
}

GNString* GNPasteboard::getAvailableTypeFromList(GNList* types)
{
    GN_ASSERT_TEXT(types, "list != 0");
    GNList* offered = getTypes();
    // The caller's order decides, not the pasteboard's: asked for A then B while B and A are
    // offered, the answer is A. Callers list their preferred type first.
    for (int32_t i = 0; i < types->getCount(); ++i) {
        GNObject* type = types->getObjectAtIndex(i);
        if (type && offered->containsObject(type))
            return static_cast<GNString*>(type);
    }
    return nullptr;
}

// --- Objects through coders ---------------------------------------------------------

void GNPasteboard::registerCoder(GNPasteboardCoder* coder, GNString* type)
{
    GN_ASSERT_TEXT(coder, "coder");
    GN_ASSERT_TEXT(type, "type");
    if (!gCoders) {
        registerExitHandlerOnce();
        gCoders = GNDictionary::allocAndInit().detach();
    }
    gCoders->setObjectForKey(coder, GNString::createWithString(type));
}

GNPasteboardCoder* GNPasteboard::getCoderForType(GNString* type)
{
    GN_ASSERT_TEXT(type, "type");
    if (gCoders) {
        if (auto* coder = dynamic_cast<GNPasteboardCoder*>(gCoders->getObjectForKey(type)))
            return coder;
    }
    GNPasteboardCoder* coder = nullptr;
    if (type->isEqualToCString(kStringType))
        coder = GNStringPasteboardCoder::create();
    else if (type->isEqualToCString(kPathType))
        coder = GNFilePathPasteboardCoder::create();
    else if (type->isEqualToCString(kClassDescriptionType))
        coder = GNPasteboardKeyCoder::create();
    else
        coder = GNPasteboardCoder::create();
    // Kept under the type, so the next request finds this same coder instead of making another.
    registerCoder(coder, type);
    return coder;
}

namespace {

// The pasteboard encodes local lists only with the plain coder itself.
bool isPlainCoder(GNPasteboardCoder* coder)
{
    // An exact class match: a coder of a derived class is not plain, and its local values are kept
    // as lists.
    return coder->getClassDescription() == GNPasteboardCoder::classDescription();
}

} // namespace

void GNPasteboard::setObjects(GNList* objects, GNString* type, int32_t options)
{
    if (!objects || !type || !_outgoing)
        return;
    GNPasteboardCoder* coder = getCoderForType(type);
    if ((options & GNPasteboardLocal) || isReferenceType(type)) {
        // The local form depends on the coder: encoded data for the plain one, a list of the
        // objects themselves for others. getObjects makes the same choice when reading, so the two
        // must change together, and a coder registered for the type between writing and reading
        // changes which form is expected.
        GNObject* value = isPlainCoder(coder) ? static_cast<GNObject*>(coder->encodeObjects(objects))
                                              : GNList::createWithList(objects);
        setLocalValueForType(value, type);
    } else {
        coder->writeObjects(objects, this, type);
    }
    publish();
}

void GNPasteboard::setObject(GNObject* object, GNString* type, int32_t options)
{
    if (object)
        setObjects(GNList::createWithObjects(object), type, options);
}

GNList* GNPasteboard::getObjects(GNString* type)
{
    if (!type)
        return nullptr;
    GNPasteboardCoder* coder = getCoderForType(type);
    GNList* objects = nullptr;
    // Here the local store comes before the source, the reverse of getDataListForType. A local
    // value that has the wrong form for the coder gives null; the source is not tried in its
    // place.
    if (GNObject* local = getLocalValueForType(type)) {
        if (isPlainCoder(coder))
            objects = dynamic_cast<GNData*>(local) ? coder->decodeObjects(static_cast<GNData*>(local)) : nullptr;
        else
            objects = dynamic_cast<GNList*>(local);
    } else if (!isReferenceType(type)) {
        objects = coder->readObjects(this, type);
    }
    return objects && objects->getCount() ? objects : nullptr;
}

GNObject* GNPasteboard::getObject(GNString* type)
{
    GNList* objects = getObjects(type);
    return objects ? objects->getLastObject() : nullptr;
}

// --- Live objects -----------------------------------------------------------------

void GNPasteboard::setObjectReference(GNObject* object, GNString* type)
{
    GN_ASSERT_TEXT(type, "type");
    if (!object || !_outgoing)
        return;
    // Kept before its handle is taken, so the object lives at least as long as the handle is held.
    _keptObjects->addObject(object);
    setData(handleBlock(holdHandleOf(object)), type, GNPasteboardLocal);
}

GNObject* GNPasteboard::getObjectForLocalHandle(GNString* type)
{
    // 0 covers a missing value, one that is not data and a block that is not eight bytes long.
    uint64_t handle = handleOfBlock(getLocalValueForType(type));
    // Only handles these contents hold: bytes put there otherwise name nothing.
    if (!handle || std::find(_handles.begin(), _handles.end(), handle) == _handles.end())
        return nullptr;
    return GNHandleTable::getObjectForHandle(handle);
}

GNNumber* GNPasteboard::getHandleNumberForObject(GNObject* object)
{
    if (!object || !_outgoing)
        return nullptr;
    _keptObjects->addObject(object);
    // Only the hold is made here; nothing is stored under a type or published, as the caller
    // places the number in a record of its own. The cast to signed keeps all 64 bits, so a handle
    // with the top bit set becomes a negative number and is restored by the cast in
    // getObjectForHandleNumber.
    return GNNumber::createWithLongLong(static_cast<int64_t>(holdHandleOf(object)));
}

GNObject* GNPasteboard::getObjectForHandleNumber(GNObject* number)
{
    auto* handleNumber = dynamic_cast<GNNumber*>(number);
    uint64_t handle = handleNumber ? static_cast<uint64_t>(handleNumber->getLongLongValue()) : 0;
    if (!handle || std::find(_handles.begin(), _handles.end(), handle) == _handles.end())
        return nullptr;
    return GNHandleTable::getObjectForHandle(handle);
}

GNObject* GNPasteboard::getOwnLocalValueForType(GNString* type)
{
    // A drop hands the drag pasteboard the source's data object: ours only
    // when it is the one this pasteboard wrote.
    if (_isDragPasteboard && _incoming != _outgoing)
        return nullptr;
    return getLocalValueForType(type);
}

GNObject* GNPasteboard::getObjectReference(GNString* type)
{
    GN_ASSERT_TEXT(type, "type");
    return getObjectForLocalHandle(type);
}

GNList* GNPasteboard::decodeLocalKeyValueList(GNString* type)
{
    return keyValueListOf(dynamic_cast<GNData*>(getLocalValueForType(type)));
}

void GNPasteboard::setObjectsForEditingContext(GNList* objects, GNEditingContext* context)
{
    if (!objects || !_outgoing)
        return;
    GNList* classnames = GNList::create();
    GNList* handles = GNList::create();
    GNList* identifiers = GNList::create();
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        if (!object)
            continue;
        _keptObjects->addObject(object);
        // Names are listed once each while handles are listed per object: three objects of two
        // classes give two names and three handles.
        if (GNString* name = object->getClassDescription()->getClassname())
            classnames->addObjectIfAbsent(name);
        handles->addObject(GNNumber::createWithLongLong(static_cast<int64_t>(holdHandleOf(object))));
        // An object without a global identifier adds none, so this list can be shorter than the
        // handles and its positions need not match theirs.
        if (GNObject* identifier = object->getGlobalID())
            identifiers->addObject(identifier);
    }
    if (GNData* data = keyValueArchiveOf(classnames))
        setData(data, str(kClassnamesType), GNPasteboardLocal);
    if (GNData* data = keyValueArchiveOf(handles))
        setData(data, str(kReferenceType), GNPasteboardLocal);
    // Written without the local option, unlike the other three entries, so the identifiers go
    // through the outgoing data object.
    if (GNData* data = keyValueArchiveOf(identifiers))
        setData(data, str(kIDsType), 0);
    if (context) {
        _keptObjects->addObject(context);
        setData(handleBlock(holdHandleOf(context)), str(kContextType), GNPasteboardLocal);
    }
}

bool GNPasteboard::isOfClass(GNObject* object, GNClassDescription* description)
{
    GNString* name = description ? description->getClassname() : nullptr;
    return object && name && object->isKindOfClassWithName(name->getCString());
}

bool GNPasteboard::canProvideObjects(GNEditingContext*, GNClassDescription* description)
{
    GNList* types = getTypes();
    // When class names are offered they settle the answer: one matching name is enough, and with
    // none the result is false even if handles or identifiers are present.
    if (description && containsType(types, kClassnamesType)) {
        GNList* names = decodeLocalKeyValueList(str(kClassnamesType));
        for (int32_t i = 0; names && i < names->getCount(); ++i) {
            auto* name = dynamic_cast<GNString*>(names->getObjectAtIndex(i));
            if (!name)
                continue;
            if (getClassDescriptionWithName(name) == description || description->isSubclassOfClassWithName(name))
                return true;
        }
        return false;
    }
    return containsType(types, kReferenceType) || containsType(types, kIDsType);
}

GNList* GNPasteboard::getObjectsForEditingContext(GNEditingContext* context, GNClassDescription* description)
{
    if (!canProvideObjects(context, description))
        return nullptr;
    GNList* types = getTypes();
    bool checksClass = description && !containsType(types, kClassnamesType);
    GNList* result = GNList::create();
    // Handles are used only for the context stored with them. A null context matches contents
    // stored without one, because both sides of the comparison are then null.
    if (getObjectForLocalHandle(str(kContextType)) == context && containsType(types, kReferenceType)) {
        GNList* handles = decodeLocalKeyValueList(str(kReferenceType));
        if (!handles)
            return nullptr;
        for (int32_t i = 0; i < handles->getCount(); ++i) {
            auto* number = dynamic_cast<GNNumber*>(handles->getObjectAtIndex(i));
            auto handle = number ? static_cast<uint64_t>(number->getLongLongValue()) : 0;
            // A number counts only if it is among the handles these contents hold, the same rule
            // getObjectForLocalHandle applies.
            bool held = std::find(_handles.begin(), _handles.end(), handle) != _handles.end();
            GNObject* object = held ? GNHandleTable::getObjectForHandle(handle) : nullptr;
            // One handle that cannot be resolved fails the whole request, so callers do not get a
            // partial list.
            if (!object || (checksClass && !isOfClass(object, description)))
                return nullptr;
            result->addObject(object);
        }
        return result;
    }
    if (!context || !containsType(types, kIDsType))
        return nullptr;
    GNList* identifiers = keyValueListOf(getData(str(kIDsType)));
    if (!identifiers)
        return nullptr;
    for (int32_t i = 0; i < identifiers->getCount(); ++i) {
        GNObject* identifier = identifiers->getObjectAtIndex(i);
        GNObject* object = nullptr;
        // An exception raised by the lookup is treated as an identifier not found: the call then
        // returns null instead of passing the exception to its caller.
        GN_DURING
            object = identifier ? context->getObjectWithGlobalID(identifier) : nullptr;
        GN_HANDLER
            object = nullptr;
        GN_ENDHANDLER
        if (!object || (checksClass && !isOfClass(object, description)))
            return nullptr;
        result->addObject(object);
    }
    return result->getCount() ? result : nullptr;
}

bool GNPasteboard::setObjectsAsGlobalIDFile(GNList* objects)
{
    if (!objects)
        return false;
    GNList* identifiers = GNList::create();
    GNObject* first = nullptr;
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        if (GNObject* identifier = object ? object->getGlobalID() : nullptr) {
            identifiers->addObject(identifier);
            // Remembers the first object that has an identifier, whose class names the file;
            // objects without one are passed over.
            first = first ? first : object;
        }
    }
    if (identifiers->getCount() == 0)
        return false;
    GNString* classname = first->getClassDescription()->getClassname();
    // For a class Item, a single identifier printed as 7 gives "Item.7.gids", and several give
    // "Item.gids". A slash in the printed identifier would make it a path, so "Item.a/b.gids"
    // becomes "Item.a_b.gids" below.
    GNString* name = identifiers->getCount() == 1
        ? GNString::createWithFormat("%@.%@.gids", classname, identifiers->getObjectAtIndex(0))
        : GNString::createWithFormat("%@.gids", classname);
    // The name comes from the objects' own texts: it stays one file name.
    name = name->getStringByReplacingOccurrencesOfString(str("/"), str("_"));
    GNFilePath* path = GNFilePath::getTemporaryDirectory()->getPathToFileWithName(name);
    GNData* data = keyValueArchiveOf(identifiers);
    // The file is written before its path is put on the pasteboard, so a failed write leaves the
    // contents as they were.
    if (!path || !data || !data->writeToFilePathAtomically(path, true))
        return false;
    setObject(path, str(kPathType), 0);
    return true;
}
