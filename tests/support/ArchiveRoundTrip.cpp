/*
 * Turns object graphs into archive bytes and back, and also reads and writes the binary stream
 * value by value, so that a test can check the coders against known contents. The head has one
 * layout on both sides: readGraphStreamHead takes apart what handWrittenGraph puts together,
 * namely a mark of 1, the class table, the class number of each object and then the values. The
 * writeArchived functions append single values to an open stream, such as the one handWrittenGraph
 * hands to its callback.
 */
#include "tests/support/ArchiveRoundTrip.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"

#include <gtest/gtest.h>

#include <cstring>

GNData* archivedGraph(GNObject* root)
{
    GNData* data = GNArchiver::create()->getDataForRootObject(root);
    // ADD_FAILURE marks the test as failed but lets it run on, so the null still reaches the
    // caller, who must check for it.
    if (!data)
        ADD_FAILURE() << "the archiver failed";
    return data;
}

GNObject* unarchivedGraph(GNData* data, std::initializer_list<const char*> allowedClasses)
{
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    // The names have to be admitted before the root is asked for, because that one call does the
    // reading.
    for (const char* name : allowedClasses)
        unarchiver->allowClassname(name);
    return unarchiver->getRootObjectForData(data);
}

GNData* keyValueArchivedGraph(GNObject* root, int32_t format)
{
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    archiver->setOutputFormat(format);
    GNData* data = archiver->getDataForRootObject(root);
    if (!data)
        ADD_FAILURE() << "the key-value archiver failed";
    return data;
}

GNObject* keyValueUnarchivedGraph(GNData* data, std::initializer_list<const char*> allowedClasses)
{
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    for (const char* name : allowedClasses)
        unarchiver->allowClassname(name);
    return unarchiver->getRootObjectForData(data);
}

std::vector<GNDictionary*> keyValueObjectDictionaries(GNData* data)
{
    std::vector<GNDictionary*> dictionaries;
    GNDictionary* archive = data ? GNDictionary::createWithXMLPropertyListData(data) : nullptr;
    auto* objects = archive ? dynamic_cast<GNList*>(archive->getObjectForKey(GNString::createWithCString("objects")))
                            : nullptr;
    // Without a readable archive or an "objects" list the result stays empty. An element that is
    // no dictionary goes in as null, so positions still match the list.
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        dictionaries.push_back(dynamic_cast<GNDictionary*>(objects->getObjectAtIndex(i)));
    return dictionaries;
}

// An early return leaves valid false, though versions and objectClasses may already hold what was
// read so far; check valid before using them.
GraphStreamHead readGraphStreamHead(GNData* data)
{
    GraphStreamHead head;
    if (!data)
        return head;
    head.values = GNTypedStream::create()->initForReadingWithData(data);
    int32_t mark = 0;
    int32_t classCount = 0;
    if (!head.values->readInt(&mark) || mark != 1 || !head.values->readInt(&classCount))
        return head;
    std::vector<std::string> names;
    for (int32_t i = 0; i < classCount; ++i) {
        int32_t number = 0;
        int32_t version = 0;
        GNString* name = GNString::create();
        if (!head.values->readInt(&number) || number != i + 1 || !head.values->readInt(&version)
            || !head.values->readString(name))
            return head;
        names.push_back(name->getCString());
        head.versions[names.back()] = version;
    }
    int32_t objectCount = 0;
    if (!head.values->readInt(&objectCount))
        return head;
    for (int32_t i = 0; i < objectCount; ++i) {
        int32_t number = 0;
        // Class numbers count from 1 but names from 0: with two classes, number 2 picks names[1],
        // while 0 or 3 ends the read.
        if (!head.values->readInt(&number) || number < 1 || number > classCount)
            return head;
        head.objectClasses.push_back(names[static_cast<size_t>(number - 1)]);
    }
    head.valid = true;
    return head;
}

// One class "A" of version 3 with objectClasses {1, 1} gives 1, 1, 1, 3, "A", 2, 1, 1 and then the
// callback's output. The class numbers are written unchecked, and an empty callback adds nothing.
GNData* handWrittenGraph(const std::vector<ArchivedClass>& classes, const std::vector<int32_t>& objectClasses,
    const std::function<void(GNTypedStream*)>& values)
{
    GNTypedStream* stream = GNTypedStream::create();
    stream->initForWritingWithData(nullptr);
    stream->writeInt(1);
    stream->writeInt(static_cast<int32_t>(classes.size()));
    for (size_t i = 0; i < classes.size(); ++i) {
        stream->writeInt(static_cast<int32_t>(i + 1));
        stream->writeInt(classes[i].version);
        stream->writeString(GNString::createWithCString(classes[i].name));
    }
    stream->writeInt(static_cast<int32_t>(objectClasses.size()));
    for (int32_t number : objectClasses)
        stream->writeInt(number);
    if (values)
        values(stream);
    stream->finishWriting();
    return GNData::createWithData(stream->getData());
}

void writeArchivedBool(GNTypedStream* stream, bool value)
{
    stream->writeChar(value ? 'Y' : 'N');
}

void writeArchivedData(GNTypedStream* stream, int32_t swapEncoding, const std::vector<uint8_t>& archivedBytes)
{
    stream->writeInt(swapEncoding);
    // Code 0 has no mark. The bytes of 1.0f with code 2 are written as 2, 1, 4 and then 3F 80 00
    // 00.
    if (swapEncoding != 0)
        stream->writeInt(1);
    stream->writeInt(static_cast<int32_t>(archivedBytes.size()));
    stream->writeBytes(archivedBytes.data(), static_cast<int32_t>(archivedBytes.size()));
}

void writeArchivedString(GNTypedStream* stream, const char* text)
{
    stream->writeInt(1);  // 8-bit text
    // The count takes in the ending zero: "abc" is written as 4 bytes.
    stream->writeBytes(text, static_cast<int32_t>(strlen(text)) + 1);
    writeArchivedBool(stream, false);
}

std::vector<uint8_t> bigEndianFloats(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes;
    for (float value : values) {
        uint32_t bits = 0;
        memcpy(&bits, &value, 4);
        // Shifting from the top byte down gives the same order on any host.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}
