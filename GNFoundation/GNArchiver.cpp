#include "GNFoundation/GNArchiver.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"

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
    _objects.reset();
    _immutableObjects.reset();
    _classDescriptions.reset();
    _rootObject.reset();
    _objectSet.clear();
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
    _objects.reset();
    _classDescriptions.reset();
    _rootObject.reset();
    return _success;
}

void GNArchiver::collectObjectGraph()
{
    GN_ASSERT_TEXT(_rootObject, "_rootObject");
    _phase = kCollecting;
    _objects = GNList::allocAndInit();
    _immutableObjects = GNList::allocAndInit();
    _classDescriptions = GNList::allocAndInit();
    _objectSet.clear();
    _objectSet.reserve(1021);
    _objects->addObject(_rootObject);
    _objectSet.insert(_rootObject.get());
    _rootObject->encodeWithCoder(this);
    // Immutable objects go right behind the root, the one found last first,
    // so that they exist before the objects that hold them. Kept apart while
    // collecting, they are put in place once: inserting each at the front
    // moved the whole list for every object.
    GNOwned<GNList> ordered = GNList::allocAndInit();
    ordered->addObject(_rootObject);
    for (int32_t i = _immutableObjects->getCount() - 1; i >= 0; --i)
        ordered->addObject(_immutableObjects->getObjectAtIndex(i));
    for (int32_t i = 1; i < _objects->getCount(); ++i)
        ordered->addObject(_objects->getObjectAtIndex(i));
    _objects = ordered.get();
    _immutableObjects.reset();
    for (int32_t i = 0; i < _objects->getCount(); ++i) {
        GNClassDescription* description = _objects->getObjectAtIndex(i)->getClassDescriptionForCoder();
        if (!description) {
            GNLog("Some archived object does not have a class description");
            continue;
        }
        _classDescriptions->addObjectIfAbsent(description);
    }
    addVersionedSuperclasses();
    _objectSet.clear();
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
    if (!_objectSet.insert(object).second)
        return;
    if (object->isMutable())
        _objects->addObject(object);
    else
        _immutableObjects->addObject(object);
    object->encodeWithCoder(this);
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
    GN_ASSERT_TEXT(_objects, "_objects");
    _phase = kWriting;
    _objects->setUsesHashIndex(true);
    _classDescriptions->setUsesHashIndex(true);
    const int32_t count = _objects->getCount();
    _success = _stream->writeInt(count);
    for (int32_t i = 0; _success && i < count; ++i)
        _success = _stream->writeInt(getClassNumber(_objects->getObjectAtIndex(i)->getClassDescriptionForCoder()));
    for (int32_t i = 0; _success && i < count; ++i)
        _objects->getObjectAtIndex(i)->encodeWithCoder(this);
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
    const int32_t index = object && _objects ? _objects->getIndexOfObjectIdenticalTo(object) : -1;
    if (index < 0) {
        GNFatalError("GNArchiver: Cannot create objectnumber for %s",
            object ? object->getShortDescription()->getCString() : "");
        _success = false;
        return 0;
    }
    return index + 1;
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
    const int32_t index = object ? _objects->getIndexOfObjectIdenticalTo(object) : -1;
    _success = _stream->writeInt(index + 1);
}

void GNArchiver::encodeBytes(const void* bytes, int32_t length)
{
    if (isWriting())
        _success = _stream->writeBytes(bytes, length);
}

void GNArchiver::setVersionForClassname(const char* className, int32_t version)
{
    GN_ASSERT_TEXT(className, "classname");
    GNClassDescription* description = getClassDescriptionWithName(className);
    GN_ASSERT_TEXT(description, "desc");
    description->setVersion(version);
    if (_classDescriptions)
        _classDescriptions->addObjectIfAbsent(description);
}

void GNArchiver::setErrorMessage(GNString* message)
{
    GNCoder::setErrorMessage(message);
    _success = false;
}
