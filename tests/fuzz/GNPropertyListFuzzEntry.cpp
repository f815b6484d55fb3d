#include "tests/fuzz/GNPropertyListFuzzEntry.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNPropertyListParser.h"
#include "GNFoundation/GNString.h"

namespace {

// The writers take every tree the readers make, except that the XML form has
// no dates: an XML list's date refuses to be written back as XML.
void writeBothForms(GNDictionary* dictionary)
{
    GNDictionary::createWithXMLPropertyListData(dictionary->createTextPropertyListData());
    GN_DURING
        GNDictionary::createWithXMLPropertyListData(dictionary->createXMLPropertyListData());
    GN_HANDLER
        if (!localException->hasName("GNInternalInconsistencyException"))
            localException->raise();
    GN_ENDHANDLER
}

} // namespace

bool GNXMLPropertyListFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNDictionary* dictionary = GNCreateDictionaryWithXMLPropertyListBytes(data, static_cast<int64_t>(size));
    if (dictionary)
        writeBothForms(dictionary);
    return dictionary != nullptr;
}

bool GNTextPropertyListFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
    GNString* text = GNString::createWithDataAndEncoding(bytes, GNStringEncodingUTF8);
    GNObject* object = GNPropertyListParser::createObjectWithString(text);
    if (auto* dictionary = dynamic_cast<GNDictionary*>(object))
        writeBothForms(dictionary);
    return object != nullptr;
}

bool GNKeyValueArchiveFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    for (const char* name : { "GNClassDescription", "GNAttribute", "GNRelationship", "GNAttributeType" })
        unarchiver->allowClassname(name);
    GNObject* root = unarchiver->getRootObjectForData(GNData::createWithBytes(data, static_cast<int64_t>(size)));
    if (root)
        root->getShortDescription();
    return root != nullptr;
}
