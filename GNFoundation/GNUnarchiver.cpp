#include "GNFoundation/GNUnarchiver.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNUnarchiver, GNCoder) { }

namespace {

constexpr int32_t kArchiveMagic = 0x474E4F41;  // "GNOA"
constexpr int32_t kGraphMark = 1;

// Exactly `length` bytes, or false (a memory file answers true for a short
// read and tells by the count).
bool readExactly(GNFile* file, void* buffer, int64_t length)
{
    int64_t count = length;
    return length == 0 || (file->readBytes(buffer, &count) && count == length);
}

bool readBigEndianInt(GNFile* file, int32_t* value)
{
    uint8_t bytes[4];
    if (!readExactly(file, bytes, 4))
        return false;
    *value = static_cast<int32_t>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8)
        | uint32_t(bytes[3]));
    return true;
}

int64_t getRemainingLength(GNFile* file)
{
    const int64_t position = file->getPosition();
    const int64_t end = file->seekToEnd();
    file->setPosition(position);
    return end - position;
}

// The memory image of float records: little-endian.
float floatFromLittleEndian(const uint8_t* in)
{
    uint32_t bits = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

GNFile* openMemoryFile(GNFilePath* path)
{
    GNData* data = path ? GNData::createWithContentsOfFilePath(path) : nullptr;
    if (!data)
        return nullptr;
    GNFile* file = GNFile::create();
    file->openDataForReading(data);
    file->setSwapsBytes(true);
    return file;
}

} // namespace

void GNUnarchiver::releaseObjects()
{
    _objects.reset();
    _classRecords.clear();
    _stream.reset();
    _replacements.clear();
    _classnameReplacements.reset();
    GNCoder::releaseObjects();
}

// --- Graphs -----------------------------------------------------------------------

void GNUnarchiver::fail(const char* reason)
{
    GNLog("GNUnarchiver: %s", reason);
    _success = false;
}

void GNUnarchiver::endGraph()
{
    _stream.reset();
    _objects.reset();
    _classRecords.clear();
    _replacements.clear();
}

GNObject* GNUnarchiver::decodeRootObjectFromStream(GNTypedStream* stream)
{
    forgetRefusedRoot();
    if (!stream)
        return nullptr;
    _stream = stream;
    _success = true;
    _objects = GNList::allocAndInit();
    _classRecords.clear();
    _replacements.clear();
    forgetHandedObjects();
    GNObject* root = nullptr;
    GNRef<GNException> raised;
    GN_DURING
        // What decoding autoreleases goes before a refused graph is let go:
        // a pool's reference would count as one from outside the graph.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        if (readClassTable() && createObjects() && decodeObjects()) {
            if (isRootOfItsClass(_objects->getObjectAtIndex(0)))
                root = finishGraph();
            else
                _success = false;
            // A root the caller's check fails goes as a refused one does,
            // while what the graph's objects took from each other is known.
            if (root && !passesRootCheck(root)) {
                GNObject* refused = root;
                root = nullptr;
                refused->release();
            }
        }
    GN_HANDLER
        // What the object being decoded or woken took so far counts as the
        // graph's own, as if it had ended normally.
        raised = localException;
        endObjectStep();
        root = nullptr;
    GN_ENDHANDLER
    // A refused graph is let go whole: a member that holds its owner,
    // through any chain of members, would keep both alive. Of a taken one,
    // what neither the caller nor anything outside holds, through what
    // they hold, goes the same way (an object that read a list holding
    // itself and dropped it). Replacements stay the awakened objects'
    // business.
    releaseMembersOfUnheldObjects(getMadeObjects(), 1);
    if (root)
        root->autorelease();
    _madeObjects.clear();
    forgetHandedObjects();
    endGraph();
    if (raised)
        raised->raise();
    return root;
}

std::vector<GNObject*> GNUnarchiver::getMadeObjects()
{
    const int32_t count = _objects ? _objects->getCount() : 0;
    // Unless replacements changed the table, it holds just the objects made,
    // in the order they were made.
    bool unchanged = static_cast<size_t>(count) == _madeObjects.size();
    for (int32_t i = 0; unchanged && i < count; ++i)
        unchanged = _objects->getObjectAtIndex(i) == _madeObjects[static_cast<size_t>(i)];
    if (unchanged)
        return _madeObjects;
    // Otherwise sorted once, searched per object: a hash set cost an
    // allocation per object made, which for graphs of thousands of small
    // objects weighed as much as making them.
    std::vector<GNObject*> sorted = _madeObjects;
    std::sort(sorted.begin(), sorted.end());
    std::vector<GNObject*> made;
    made.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        GNObject* object = _objects->getObjectAtIndex(i);
        if (std::binary_search(sorted.begin(), sorted.end(), object))
            made.push_back(object);
    }
    return made;
}

bool GNUnarchiver::readClassTable()
{
    int32_t mark = 0;
    int32_t count = 0;
    if (!_stream->readInt(&mark) || !_stream->readInt(&count)) {
        fail("the stream ends before its class table.");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        ClassRecord record;
        GNString* name = GNString::create();
        if (!_stream->readInt(&number) || !_stream->readInt(&record.version) || !_stream->readString(name)) {
            fail("the class table is damaged.");
            return false;
        }
        record.name = getReplacementClassname(name)->getCString();
        _classRecords.push_back(std::move(record));
    }
    return true;
}

bool GNUnarchiver::createObjects()
{
    int32_t count = 0;
    if (!_stream->readInt(&count) || count < 0) {
        fail("the object count is damaged.");
        return false;
    }
    // Each object takes at least its class number from the stream, so a
    // count beyond the data ends with the data, before anything is made.
    std::vector<int32_t> classNumbers;
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        if (!_stream->readInt(&number)) {
            fail("the stream ends inside the object table.");
            return false;
        }
        if (number < 1 || number > static_cast<int32_t>(_classRecords.size())) {
            GNLog("GNUnarchiver: class number %i is outside the class table.", number);
            _success = false;
            return false;
        }
        classNumbers.push_back(number);
    }
    _madeObjects.reserve(_madeObjects.size() + classNumbers.size());
    std::vector<GNClassDescription*> descriptions(_classRecords.size(), nullptr);
    for (int32_t number : classNumbers) {
        GNClassDescription*& description = descriptions[static_cast<size_t>(number - 1)];
        if (!description) {
            GNString* name = GNString::createWithCString(_classRecords[static_cast<size_t>(number - 1)].name.c_str());
            description = getClassDescriptionForDecoding(name);
            if (!description) {
                _success = false;
                return false;
            }
        }
        GNObject* object = description->createNewObject();
        object->initForDecodingWithOwner(this);
        _objects->addObject(object);
        _madeObjects.push_back(object);
        object->release();  // the table holds the only reference
    }
    return true;
}

bool GNUnarchiver::decodeObjects()
{
    const int32_t count = _objects->getCount();
    if (count == 0) {
        fail("the graph holds no objects.");
        return false;
    }
    const int32_t step = count / 100 + 1;
    // What an object's decoding autoreleases goes with it: the references it
    // added to what it was handed are then its own. One pool drained after
    // each object does it without making a pool per object.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    for (int32_t i = 0; i < count; ++i) {
        GNObject* object = _objects->getObjectAtIndex(i);
        if (_postsProgress && i % step == 0) {
            GNDictionary* info = GNDictionary::createWithObjectsAndKeys(
                GNNumber::createWithFloat(static_cast<float>(i) / static_cast<float>(count)),
                GNString::createStaticWithConstCString("progress"));
            GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
                GNString::createStaticWithConstCString("GNCodingProgressNotification"), this, info, GNPostNow);
        }
        beginDecodingObject(object);
        object->initWithCoder(this);
        pool->drain();
        endObjectStep();
        if (!_success) {
            GNClassDescription* description = object->getClassDescription();
            GNLog("Decoding %s failed.", description && description->getClassname() ? description->getClassname()->getCString() : "");
            return false;
        }
    }
    return true;
}

GNObject* GNUnarchiver::finishGraph()
{
    GNObject* root = _objects->getObjectAtIndex(0);
    // What the objects take from each other as they wake up (a segment its
    // notes), and what they let go of, counts as what they took while
    // decoding: a graph refused while waking up is then let go whole, and
    // what an object drops is not held through it. The replacements stand
    // outside every object's step: what they take is held from outside.
    const int32_t count = _objects->getCount();
    GNOwned<GNAutoreleasePool> wakePool = GNAutoreleasePool::allocAndInit();
    for (int32_t i = 0; i < count && _success; ++i)
        wakeObject(_objects->getObjectAtIndex(i), &GNObject::awakeFromUnarchiver, wakePool.get());
    if (_success)
        for (const Replacement& replacement : _replacements) {
            if (_objects->containsObjectIdenticalTo(replacement.decoded)) {
                _objects->removeObjectIdenticalTo(replacement.decoded);
                _objects->addObject(replacement.replacement);
            }
        }
    for (int32_t i = 0; i < _objects->getCount() && _success; ++i)
        wakeObject(_objects->getObjectAtIndex(i), &GNObject::awakeFromCoder, wakePool.get());
    // The caller's reference, autoreleased once the decoding pool is gone.
    return _success ? root->retain() : nullptr;
}

GNObject* GNUnarchiver::getRootObjectForData(GNData* data)
{
    forgetRefusedRoot();
    if (!data || data->getLength() == 0)
        return nullptr;
    if (getCompressor()) {
        data = getCompressor()->decompressData(data);
        if (!data)
            return nullptr;
    }
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForReadingWithData(data);
    return decodeRootObjectFromStream(stream.get());
}

GNObject* GNUnarchiver::decodeRootObjectFromFile(GNFilePath* path)
{
    forgetRefusedRoot();
    GNFile* file = openMemoryFile(path);
    if (!file)
        return nullptr;
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForReadingWithFile(file);
    GNObject* root = decodeRootObjectFromStream(stream.get());
    file->close();
    return root;
}

bool GNUnarchiver::isTypedStreamArchive(GNTypedStream* stream)
{
    int32_t mark = 0;
    return stream && stream->readInt(&mark) && mark == kGraphMark;
}

bool GNUnarchiver::isTypedStreamData(GNData* data)
{
    if (!data)
        return false;
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForReadingWithData(data);
    return isTypedStreamArchive(stream.get());
}

bool GNUnarchiver::isTypedStreamFile(GNFilePath* path)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        return false;
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForReadingWithFile(file);
    const bool answer = isTypedStreamArchive(stream.get());
    file->close();
    return answer;
}

// --- "GNOA" files -----------------------------------------------------------------

bool GNUnarchiver::isArchiveFile(GNFilePath* path)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        return false;
    int32_t magic = 0;
    const bool answer = readBigEndianInt(file, &magic) && magic == kArchiveMagic;
    file->close();
    return answer;
}

int64_t GNUnarchiver::findTag(GNString* tag, GNFile* file)
{
    GN_ASSERT_TEXT(file, "file");
    file->setPosition(0);
    int32_t magic = 0;
    if (!readBigEndianInt(file, &magic))
        GNException::raiseWithFormat("GNCodingException", "Cannot read magic.");
    if (magic != kArchiveMagic)
        GNException::raiseWithFormat("GNUnsupportedFileFormatException", "Unsupported file format: 'GNOA' missing");
    if (!tag || tag->getLength() != 4 || std::strlen(tag->getCString()) != 4)
        GNException::raiseWithFormat("GNCodingException", "Archive chunk keys have to be 4 chars long.");
    for (;;) {
        char found[4];
        int32_t length = 0;
        if (!readExactly(file, found, 4) || !readBigEndianInt(file, &length))
            return -1;
        const int64_t payload = static_cast<uint32_t>(length);
        if (std::memcmp(found, tag->getCString(), 4) == 0)
            return payload;
        // A length beyond the end is the end: nothing follows it.
        if (payload > getRemainingLength(file))
            return -1;
        file->setPosition(file->getPosition() + payload);
    }
}

bool GNUnarchiver::hasTag(GNString* tag, GNFilePath* path)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        return false;
    bool found = false;
    GN_DURING
        found = findTag(tag, file) >= 0;
    GN_HANDLER
        found = false;
    GN_ENDHANDLER
    file->close();
    return found;
}

template <typename Read>
GNObject* GNUnarchiver::readChunk(GNString* tag, GNFilePath* path, Read read)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        return nullptr;
    GNObject* result = nullptr;
    GN_DURING
        const int64_t length = findTag(tag, file);
        if (length < 0)
            GNException::raiseWithName("GNArchiveTagNotFoundException");
        // A payload that runs past the end of the file is damage: nothing is
        // allocated for it.
        if (length > getRemainingLength(file))
            GNException::raiseWithName("GNCodingException");
        result = read(file, length);
        if (!result)
            GNException::raiseWithName("GNCodingException");
    GN_HANDLER
        localException->logDescription();
        result = nullptr;
    GN_ENDHANDLER
    file->close();
    return result;
}

GNString* GNUnarchiver::readStringForTag(GNString* tag, GNFilePath* path)
{
    return static_cast<GNString*>(readChunk(tag, path, [](GNFile* file, int64_t length) -> GNObject* {
        std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
        if (!readExactly(file, text.data(), length))
            return nullptr;
        return GNString::createWithCString(text.data());
    }));
}

GNNumber* GNUnarchiver::readNumberForTag(GNString* tag, GNFilePath* path)
{
    return static_cast<GNNumber*>(readChunk(tag, path, [](GNFile* file, int64_t) -> GNObject* {
        int32_t value = 0;
        return readBigEndianInt(file, &value) ? GNNumber::createWithInt(value) : nullptr;
    }));
}

GNData* GNUnarchiver::readDataForTag(GNString* tag, GNFilePath* path)
{
    return static_cast<GNData*>(readChunk(tag, path, [](GNFile* file, int64_t length) -> GNObject* {
        GNData* data = file->readDataOfLength(length);
        return data && data->getLength() == length ? data : nullptr;
    }));
}

GNObject* GNUnarchiver::readObjectsFromFile(GNString* tag, GNFilePath* path)
{
    forgetRefusedRoot();
    GNFile* file = openMemoryFile(path);
    if (!file)
        return nullptr;
    GNObject* root = nullptr;
    GN_DURING
        if (findTag(tag, file) < 0)
            GNException::raiseWithName("GNArchiveTagNotFoundException");
        GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
        if (!stream->initForReadingWithFile(file))
            GNException::raiseWithFormat("GNCodingException", "Cannot open stream");
        root = decodeRootObjectFromStream(stream.get());
    GN_HANDLER
        // Whatever a damaged file raises ends here, as the reader's failure.
        localException->logDescription();
        root = nullptr;
    GN_ENDHANDLER
    file->close();
    return root;
}

// --- Class names ------------------------------------------------------------------

void GNUnarchiver::setReplacementClassname(GNString* archivedClassName, GNString* className)
{
    GN_ASSERT(archivedClassName && className);
    if (!_classnameReplacements)
        _classnameReplacements = GNDictionary::allocAndInit();
    _classnameReplacements->setObjectForKey(className, archivedClassName);
}

GNString* GNUnarchiver::getReplacementClassname(GNString* archivedClassName)
{
    GNObject* replacement = _classnameReplacements ? _classnameReplacements->getObjectForKey(archivedClassName) : nullptr;
    return replacement ? static_cast<GNString*>(replacement) : archivedClassName;
}

int32_t GNUnarchiver::getVersionForClassname(const char* className)
{
    GN_ASSERT_TEXT(className, "classname");
    for (const ClassRecord& record : _classRecords)
        if (record.name == className)
            return record.version;
    return 0;
}

// --- Values -----------------------------------------------------------------------

bool GNUnarchiver::decodeBool()
{
    return decodeChar() == 'Y';
}

namespace {
// One value from the stream while reading has gone well so far; 0 once it
// has failed.
template <typename T>
T readValue(GNTypedStream* stream, bool& success, bool (GNTypedStream::*read)(T*))
{
    T value {};
    if (success)
        success = (stream->*read)(&value);
    return success ? value : T {};
}
} // namespace

char GNUnarchiver::decodeChar()
{
    GN_ASSERT_TEXT(_stream, "_stream");
    return readValue(_stream, _success, &GNTypedStream::readChar);
}

int32_t GNUnarchiver::decodeInt()
{
    GN_ASSERT_TEXT(_stream, "_stream");
    return readValue(_stream, _success, &GNTypedStream::readInt);
}

float GNUnarchiver::decodeFloat()
{
    GN_ASSERT_TEXT(_stream, "_stream");
    return readValue(_stream, _success, &GNTypedStream::readFloat);
}

double GNUnarchiver::decodeDouble()
{
    GN_ASSERT_TEXT(_stream, "_stream");
    return readValue(_stream, _success, &GNTypedStream::readDouble);
}

bool GNUnarchiver::readFloats(float* values, int32_t count)
{
    uint8_t bytes[16] = {};
    decodeBytes(bytes, count * 4);
    for (int32_t i = 0; i < count; ++i)
        values[i] = _success ? floatFromLittleEndian(bytes + 4 * i) : 0.0f;
    return _success;
}

GNRect GNUnarchiver::decodeRect()
{
    float values[4];
    readFloats(values, 4);
    return GNRect { { values[0], values[1] }, { values[2], values[3] } };
}

GNSize GNUnarchiver::decodeSize()
{
    float values[2];
    readFloats(values, 2);
    return GNSize { values[0], values[1] };
}

GNPoint GNUnarchiver::decodePoint()
{
    float values[2];
    readFloats(values, 2);
    return GNPoint { values[0], values[1] };
}

GNObject* GNUnarchiver::decodeObject()
{
    GN_ASSERT_TEXT(_objects, "_objects");
    const int32_t number = decodeInt();
    if (!_success || number == 0)
        return nullptr;
    if (number < 0 || number > _objects->getCount()) {
        GNLog("GNUnarchiver: object number %i is outside the object table.", number);
        _success = false;
        return nullptr;
    }
    GNObject* object = _objects->getObjectAtIndex(number - 1);
    noteObjectHandedOut(object);
    return object;
}

void GNUnarchiver::decodeBytes(void* buffer, int32_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    GN_ASSERT_TEXT(buffer || length == 0, "data");
    GN_ASSERT_TEXT(_stream, "_stream");
    if (_success)
        _success = _stream->readBytes(buffer, length);
}

void* GNUnarchiver::decodeBytesWithReturnedLength(int32_t* length)
{
    GN_ASSERT_TEXT(_stream, "_stream");
    int32_t stored = -1;
    void* block = _success ? _stream->readAllocatedBytes(&stored) : nullptr;
    if (!block)
        _success = false;
    if (length)
        *length = block ? stored : 0;
    return block;
}

// --- Replacements and errors ------------------------------------------------------

void GNUnarchiver::setReplacementObjectForDecodedObject(GNObject* decodedObject, GNObject* replacementObject)
{
    GN_ASSERT_TEXT(decodedObject, "decodedObject");
    GN_ASSERT_TEXT(replacementObject, "replacementObject");
    for (Replacement& replacement : _replacements) {
        if (replacement.decoded.get() == decodedObject) {
            replacement.replacement = replacementObject;
            return;
        }
    }
    _replacements.push_back(Replacement { decodedObject, replacementObject });
}

GNObject* GNUnarchiver::getReplacementObjectForDecodedObject(GNObject* decodedObject)
{
    for (const Replacement& replacement : _replacements)
        if (replacement.decoded.get() == decodedObject)
            return replacement.replacement;
    return nullptr;
}

GNObject* GNUnarchiver::getDecodedObjectForReplacementObject(GNObject*)
{
    GNFatalError("GNUnarchiver::getDecodedObjectForReplacementObject() not implemeneted.");
    return nullptr;
}

void GNUnarchiver::setErrorMessage(GNString* message)
{
    GNCoder::setErrorMessage(message);
    _success = false;
}
