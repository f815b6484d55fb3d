#include "GNFoundation/GNArchiver.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNHashTableCore.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"

#include <algorithm>
#include <cstring>
#include <string>

GN_DEFINE_CLASS(GNArchiver, GNCoder) { }

namespace {

constexpr int32_t kArchiveMagic = 0x474E4F41;  // "GNOA"
constexpr int32_t kGraphMark = 1;

// The memory image of float records: little-endian, as they lie in memory on
// the machines the format was made on.
void appendLittleEndian(float value, uint8_t*& out)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        *out++ = static_cast<uint8_t>(bits >> (8 * i));
}

bool isClassNamed(GNObject* object, const char* name)
{
    GNClassDescription* description = object->getClassDescription();
    GNString* className = description ? description->getClassname() : nullptr;
    return className && std::strcmp(className->getCString(), name) == 0;
}

} // namespace

void GNArchiver::releaseObjects()
{
    _classDescriptions.reset();
    _tabledClassesByName.clear();
    _rootObject.reset();
    forgetGraph();
    GNCoder::releaseObjects();
}

// --- Whole graphs ---------------------------------------------------------------

bool GNArchiver::encodeRootObjectToStream(GNObject* rootObject, GNTypedStream* stream)
{
    GN_ASSERT_TEXT(rootObject, "anObject != 0");
    GN_ASSERT_TEXT(stream, "_stream");
    _success = true;
    _rootObject = rootObject;
    _stream = stream;
    collectObjectGraph();
    if (_success)
        writeClassTable();
    if (_success)
        writeObjects();
    if (_success)
        _stream->finishWriting();
    _phase = kIdle;
    _stream = nullptr;
    _classDescriptions.reset();
    _tabledClassesByName.clear();
    _rootObject.reset();
    forgetGraph();
    return _success;
}

void GNArchiver::collectObjectGraph()
{
    GN_ASSERT_TEXT(_rootObject, "_rootObject");
    _phase = kCollecting;
    _classDescriptions = GNList::allocAndInit();
    _classDescriptions->setUsesHashIndex(true);
    _tabledClassesByName.clear();
    forgetGraph();
    addFoundObject(_rootObject.get(), true);
    _rootObject->encodeWithCoder(this);
    // The classes of the objects, in the order of their numbers, follow
    // those the objects named while they were collected.
    GNClassDescription* previous = nullptr;
    const int32_t count = getFoundCount();
    for (int32_t number = 1; number <= count; ++number) {
        GNClassDescription* description = getFoundWithNumber(number).description;
        if (!description) {
            GNLog("Some archived object does not have a class description");
            continue;
        }
        if (description != previous)
            _classDescriptions->addObjectIfAbsent(description);
        previous = description;
    }
    addVersionedSuperclasses();
}

void GNArchiver::addVersionedSuperclasses()
{
    // An object's initWithCoder reads its superclasses' parts too, each
    // asking for its own class's version. A superclass that announces none
    // while writing would read as version 0 and skip what its later versions
    // wrote, so every superclass with a version stands in the class table,
    // behind the classes of the objects: their numbers stay as they were,
    // and a reader finds the versions by name. Classes of version 0 add
    // nothing, as an absent entry reads 0 as well.
    const int32_t objectClassCount = _classDescriptions->getCount();
    for (int32_t i = 0; i < objectClassCount; ++i) {
        auto* description = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(i));
        for (GNClassDescription* superclass = description->getSuperclassDescription(); superclass;
             superclass = superclass->getSuperclassDescription()) {
            if (superclass->getVersion() != 0)
                _classDescriptions->addObjectIfAbsent(superclass);
        }
    }
}

void GNArchiver::collect(GNObject* object)
{
    if (addFoundObject(object, false))
        object->encodeWithCoder(this);
}

// --- The graph's objects ---------------------------------------------------------
//
// Immutable objects go right behind the root, the one found last first, so
// that they exist before the objects that hold them; the mutable ones follow
// in the order found. Each is kept once, in the order found, with the class
// it is written as; its number follows from its place. An identity table
// over them answers the numbers: open addressing over one array of marks,
// probed linearly from the object's home slot, doubled before half of it is
// taken. Nothing is allocated per object, and every pass over the graph
// reads the objects in the order they were found (a list per order, a node
// per object and a second index for the writing walk made large graphs slow
// on memory).
//
// The home slots of the objects of one page of memory lie side by side, in
// the order of their addresses, in a run of the table that starts where the
// page's mixed address picks (anywhere, so that the runs of two pages meet
// at an offset, and objects laid out alike in both do not take the same
// slots): objects made one after the other, which a graph mostly
// holds and walks in that order, meet the table, and the neighbours their
// probes compare with, in memory just read, where slots spread over the
// whole table would miss the cache once a large graph's table outgrows it.
// The mixing still scatters the pages, so no pattern of addresses crowds
// one part of the table.

namespace {

constexpr size_t kFirstFoundSlots = 1024;
// Object addresses are 16-byte aligned; a page of 4 KiB holds 256 of them.
constexpr unsigned kGranuleBits = 4;
constexpr unsigned kPageBits = 12;
constexpr unsigned kSlotsPerPageBits = kPageBits - kGranuleBits;
static_assert(kFirstFoundSlots >= (size_t(1) << kSlotsPerPageBits));

size_t getHomeSlot(const GNObject* object, size_t mask)
{
    const auto address = reinterpret_cast<uintptr_t>(object);
    const auto page = static_cast<size_t>(GNHashOfAddress(address >> kPageBits));
    const size_t inPage = (address >> kGranuleBits) & ((size_t(1) << kSlotsPerPageBits) - 1);
    return (page + inPage) & mask;
}

// The upper half of the mixed address: objects whose slots meet rarely
// share it.
uint32_t getAddressCheck(const GNObject* object)
{
    return static_cast<uint32_t>(GNHashOfAddress(reinterpret_cast<uintptr_t>(object)) >> 32);
}

} // namespace

int32_t GNArchiver::getFoundCount() const
{
    return static_cast<int32_t>(_mutableFound.size() + _immutableFound.size());
}

const GNArchiver::FoundObject& GNArchiver::getFoundWithMark(int32_t mark) const
{
    return mark > 0 ? _mutableFound[static_cast<size_t>(mark) - 1] : _immutableFound[static_cast<size_t>(-mark) - 1];
}

const GNArchiver::FoundObject& GNArchiver::getFoundWithNumber(int32_t number) const
{
    const auto immutableCount = static_cast<int32_t>(_immutableFound.size());
    if (number == 1)
        return _mutableFound[0];
    if (number <= immutableCount + 1)
        return _immutableFound[static_cast<size_t>(immutableCount + 1 - number)];
    return _mutableFound[static_cast<size_t>(number - immutableCount - 1)];
}

size_t GNArchiver::findFoundSlot(GNObject* object) const
{
    const size_t mask = _foundSlots.size() - 1;
    const uint32_t check = getAddressCheck(object);
    size_t slot = getHomeSlot(object, mask);
    for (;;) {
        const FoundSlot& found = _foundSlots[slot];
        if (found.mark == 0 || (found.check == check && getFoundWithMark(found.mark).object == object))
            return slot;
        slot = (slot + 1) & mask;
    }
}

bool GNArchiver::addFoundObject(GNObject* object, bool isRoot)
{
    if (2 * (static_cast<size_t>(getFoundCount()) + 1) > _foundSlots.size()) {
        // Refilled in the order found, which reads the objects in order.
        _foundSlots.assign(std::max(kFirstFoundSlots, 2 * _foundSlots.size()), FoundSlot { 0, 0 });
        const size_t mask = _foundSlots.size() - 1;
        auto enter = [this, mask](const FoundObject& found, int32_t mark) {
            size_t slot = getHomeSlot(found.object, mask);
            while (_foundSlots[slot].mark != 0)
                slot = (slot + 1) & mask;
            _foundSlots[slot] = { mark, getAddressCheck(found.object) };
        };
        for (size_t i = 0; i < _mutableFound.size(); ++i)
            enter(_mutableFound[i], static_cast<int32_t>(i + 1));
        for (size_t i = 0; i < _immutableFound.size(); ++i)
            enter(_immutableFound[i], -static_cast<int32_t>(i + 1));
    }
    FoundSlot& slot = _foundSlots[findFoundSlot(object)];
    if (slot.mark != 0)
        return false;
    GNClassDescription* description = object->getClassDescriptionForCoder();
    object->retain();
    if (isRoot || object->isMutable()) {
        _mutableFound.push_back({ object, description });
        slot.mark = static_cast<int32_t>(_mutableFound.size());
    } else {
        _immutableFound.push_back({ object, description });
        slot.mark = -static_cast<int32_t>(_immutableFound.size());
    }
    slot.check = getAddressCheck(object);
    return true;
}

int32_t GNArchiver::getNumberOfObject(GNObject* object) const
{
    if (!object || _foundSlots.empty())
        return 0;
    const int32_t mark = _foundSlots[findFoundSlot(object)].mark;
    if (mark == 0)
        return 0;
    const auto immutableCount = static_cast<int32_t>(_immutableFound.size());
    if (mark == 1)
        return 1;
    return mark > 0 ? immutableCount + mark : immutableCount + 2 + mark;
}

void GNArchiver::forgetGraph()
{
    std::vector<FoundSlot>().swap(_foundSlots);
    std::vector<FoundObject> mutableFound, immutableFound;
    mutableFound.swap(_mutableFound);
    immutableFound.swap(_immutableFound);
    for (const FoundObject& found : mutableFound)
        found.object->release();
    for (const FoundObject& found : immutableFound)
        found.object->release();
}

void GNArchiver::writeClassTable()
{
    GN_ASSERT_TEXT(_stream, "_stream");
    GN_ASSERT_TEXT(_classDescriptions, "_classDescriptions");
    const int32_t count = _classDescriptions->getCount();
    _success = _stream->writeInt(kGraphMark) && _stream->writeInt(count);
    for (int32_t i = 0; _success && i < count; ++i) {
        auto* description = static_cast<GNClassDescription*>(_classDescriptions->getObjectAtIndex(i));
        GNString* name = description->getClassname();
        _success = _stream->writeInt(i + 1) && _stream->writeInt(description->getVersion())
            && _stream->writeString(name ? name : GNString::createStaticWithConstCString(""));
    }
}

void GNArchiver::writeObjects()
{
    GN_ASSERT_TEXT(_stream, "_stream");
    GN_ASSERT_TEXT(!_mutableFound.empty(), "the collected graph");
    _phase = kWriting;
    _classDescriptions->setUsesHashIndex(true);
    const int32_t count = getFoundCount();
    _success = _stream->writeInt(count);
    // Neighbours are mostly of one class: its number is looked up once.
    GNClassDescription* previous = nullptr;
    int32_t previousClassNumber = 0;
    for (int32_t number = 1; _success && number <= count; ++number) {
        GNClassDescription* description = getFoundWithNumber(number).description;
        if (previousClassNumber <= 0 || description != previous) {
            previousClassNumber = getClassNumber(description);
            previous = description;
        }
        _success = _stream->writeInt(previousClassNumber);
    }
    // The objects lie apart in memory: the one a few places on is fetched
    // while this one is written.
    constexpr int32_t kFetchedAhead = 4;
    for (int32_t number = 1; _success && number <= count; ++number) {
        if (number + kFetchedAhead <= count)
            __builtin_prefetch(getFoundWithNumber(number + kFetchedAhead).object);
        getFoundWithNumber(number).object->encodeWithCoder(this);
    }
}

int32_t GNArchiver::getClassNumber(GNClassDescription* description)
{
    const int32_t index = description && _classDescriptions ? _classDescriptions->getIndexOfObjectIdenticalTo(description) : -1;
    if (index < 0) {
        GNString* name = description ? description->getClassname() : nullptr;
        GNFatalError("GNArchiver: Cannot create classnumber for unregistered class %s", name ? name->getCString() : "");
        _success = false;
        return 0;
    }
    return index + 1;
}

int32_t GNArchiver::getObjectNumber(GNObject* object)
{
    const int32_t number = getNumberOfObject(object);
    if (number <= 0) {
        GNFatalError("GNArchiver: Cannot create objectnumber for %s",
            object ? object->getShortDescription()->getCString() : "");
        _success = false;
        return 0;
    }
    return number;
}

GNData* GNArchiver::encodeRootObjectToData(GNObject* rootObject)
{
    GNData* data = GNData::create();
    // The stream locks the data while it lives: it goes before the data is
    // handed on.
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithData(data);
    return encodeRootObjectToStream(rootObject, stream.get()) ? data : nullptr;
}

GNData* GNArchiver::getDataForRootObject(GNObject* rootObject)
{
    if (!rootObject)
        return nullptr;
    GNData* data = encodeRootObjectToData(rootObject);
    if (!data)
        return nullptr;
    return getCompressor() ? getCompressor()->compressData(data) : data;
}

GNObject* GNArchiver::getRootObjectForData(GNData* data)
{
    GNOwned<GNUnarchiver> unarchiver = GNUnarchiver::allocAndInit();
    unarchiver->setCompressor(getCompressor());
    unarchiver->allowClassnamesOfCoder(this);
    return unarchiver->getRootObjectForData(data);
}

bool GNArchiver::writeRootObjectToFilePath(GNObject* rootObject, GNFilePath* path)
{
    if (!rootObject || !path)
        return false;
    GNData* data = encodeRootObjectToData(rootObject);
    return data && data->writeToFilePath(path);
}

// --- "GNOA" files -----------------------------------------------------------------

GNFilePath* GNArchiver::getSecureFilePath(GNFilePath* path)
{
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    GNFilePath* directory = path ? path->getDirectory() : nullptr;
    if (!name || name->getLength() == 0 || !directory)
        return nullptr;
    std::string text = name->getCString();
    text.back() = text.back() == '-' ? '+' : '-';
    return directory->getPathForRelativePath(GNString::createWithCString(text.c_str()));
}

bool GNArchiver::writeChunk(GNFile* file, GNTypedStream* stream, GNObject* keyObject, GNObject* value)
{
    auto* key = dynamic_cast<GNString*>(keyObject);
    if (!key)
        GNException::raiseWithFormat("GNCodingException", "GNArchiver::writeObjectsToFile: All keys have to be strings");
    if (key->getLength() != 4 || std::strlen(key->getCString()) != 4)
        GNException::raiseWithFormat("GNCodingException",
            "GNArchiver::writeObjectsToFile: All keys have to be strings of a length of 4 ascii chars.");
    if (!file->writeBytes(key->getCString(), 4))
        return false;
    if (std::strcmp(key->getCString(), "VRSN") == 0) {
        auto* number = dynamic_cast<GNNumber*>(value);
        if (!number || !value->isKindOfClassWithName("GNNumber"))
            GNException::raiseWithFormat("GNCodingException",
                "GNArchiver::writeObjectsToFile: The version 'VERS' has to be a GNNumber.");
        return file->writeInt(4) && file->writeInt(number->getIntValue());
    }
    if (isClassNamed(value, "GNString")) {
        auto* string = static_cast<GNString*>(value);
        const char* text = string->getCString();
        const int32_t length = static_cast<int32_t>(std::strlen(text));
        return file->writeInt(length) && file->writeBytes(text, length);
    }
    if (isClassNamed(value, "GNData")) {
        auto* data = static_cast<GNData*>(value);
        return file->writeInt(static_cast<int32_t>(data->getLength())) && file->writeData(data);
    }
    const int64_t lengthPosition = file->getPosition();
    if (!file->writeInt(0))
        return false;
    if (!encodeRootObjectToStream(value, stream))
        return false;
    const int64_t end = file->getPosition();
    file->setPosition(lengthPosition);
    const bool written = file->writeInt(static_cast<int32_t>(end - lengthPosition - 4));
    file->setPosition(end);
    return written;
}

bool GNArchiver::writeObjectsToFile(GNDictionary* chunks, GNFilePath* path)
{
    GN_ASSERT_TEXT(chunks, "dictionary");
    GN_ASSERT_TEXT(path, "filePath");
    _success = true;
    GNOwned<GNData> bytes = GNData::allocAndInit();
    GNOwned<GNFile> file = GNFile::allocAndInit();
    file->openDataForWriting(bytes.get());
    // One stream over the whole file; the chunk headers go to the file itself.
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithFile(file.get());
    bool written = file->writeInt(kArchiveMagic);
    GN_DURING
        GNList* keys = chunks->getKeys();
        for (int32_t i = 0; written && _success && keys && i < keys->getCount(); ++i) {
            GNObject* key = keys->getObjectAtIndex(i);
            written = writeChunk(file.get(), stream.get(), key, chunks->getObjectForKey(key));
        }
    GN_HANDLER
        file->close();
        localException->raise();
    GN_ENDHANDLER
    file->close();
    if (!written || !_success) {
        _success = false;
        return false;
    }
    // Written beside the target, synced and renamed over it: the old
    // document stays whole until the new one is complete, with or without
    // secure writing, and no neighbouring file is touched.
    _success = bytes->writeToFilePath(path);
    return _success;
}

// --- Values -----------------------------------------------------------------------

void GNArchiver::encodeBool(bool value)
{
    if (isWriting())
        _success = _stream->writeChar(value ? 'Y' : 'N');
}

void GNArchiver::encodeChar(char value)
{
    if (isWriting())
        _success = _stream->writeChar(value);
}

void GNArchiver::encodeInt(int32_t value)
{
    if (isWriting())
        _success = _stream->writeInt(value);
}

void GNArchiver::encodeFloat(float value)
{
    if (isWriting())
        _success = _stream->writeFloat(value);
}

void GNArchiver::encodeDouble(double value)
{
    if (isWriting())
        _success = _stream->writeDouble(value);
}

void GNArchiver::encodeRect(GNRect rect)
{
    uint8_t bytes[16];
    uint8_t* at = bytes;
    for (float value : { rect.origin.x, rect.origin.y, rect.size.width, rect.size.height })
        appendLittleEndian(value, at);
    encodeBytes(bytes, 16);
}

void GNArchiver::encodeSize(GNSize size)
{
    uint8_t bytes[8];
    uint8_t* at = bytes;
    appendLittleEndian(size.width, at);
    appendLittleEndian(size.height, at);
    encodeBytes(bytes, 8);
}

void GNArchiver::encodePoint(GNPoint point)
{
    uint8_t bytes[8];
    uint8_t* at = bytes;
    appendLittleEndian(point.x, at);
    appendLittleEndian(point.y, at);
    encodeBytes(bytes, 8);
}

void GNArchiver::encodeObject(GNObject* object)
{
    if (_phase == kCollecting) {
        if (object)
            collect(object);
        return;
    }
    if (isWriting())
        _success = _stream->writeInt(object ? getObjectNumber(object) : 0);
}

void GNArchiver::encodeObjectReference(GNObject* object)
{
    if (!isWriting())
        return;
    _success = _stream->writeInt(getNumberOfObject(object));
}

void GNArchiver::encodeBytes(const void* bytes, int32_t length)
{
    if (isWriting())
        _success = _stream->writeBytes(bytes, length);
}

void GNArchiver::setVersionForClassname(const char* className, int32_t version)
{
    GN_ASSERT_TEXT(className, "classname");
    GNClassDescription* description = getTabledClassDescription(className);
    GN_ASSERT_TEXT(description, "desc");
    description->setVersion(version);
}

// Every object of a graph names its classes in both walks. The registry's
// answer (a lock, a new string, a dictionary probe) is asked once per name
// while the graph's class table lives; a name found again at the same
// address is checked against the description before it is trusted, since a
// name built at run time may reuse a freed one's memory.
GNClassDescription* GNArchiver::getTabledClassDescription(const char* className)
{
    if (!_classDescriptions)
        return getClassDescriptionWithName(className);
    const auto known = _tabledClassesByName.find(className);
    if (known != _tabledClassesByName.end()) {
        GNString* name = known->second->getClassname();
        if (name && std::strcmp(name->getCString(), className) == 0)
            return known->second;
    }
    GNClassDescription* description = getClassDescriptionWithName(className);
    if (!description)
        return nullptr;
    _classDescriptions->addObjectIfAbsent(description);
    _tabledClassesByName[className] = description;
    return description;
}

void GNArchiver::setErrorMessage(GNString* message)
{
    GNCoder::setErrorMessage(message);
    _success = false;
}
