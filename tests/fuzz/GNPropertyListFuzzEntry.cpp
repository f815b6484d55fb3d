/*
 * Feeds arbitrary bytes to three readers: the XML property list, the text property list and the
 * key-value archive. The XML entry reads its bytes by two routes and holds the results against
 * each other with GNSamePropertyLists. A dictionary from the XML or text entry goes on to
 * writeBothForms, which writes it out and reads it in again. An exception that is not handled here
 * leaves the entry and reaches the caller, so a raise counts as a failure rather than as a refused
 * input.
 */
#include "tests/fuzz/GNPropertyListFuzzEntry.h"
#include "tests/fuzz/FuzzReadGraph.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNPropertyListParser.h"
#include "GNFoundation/GNString.h"

#include <cstring>

namespace {

// The writers take every tree the readers make, except that the XML form has
// no dates: an XML list's date refuses to be written back as XML.
void writeBothForms(GNDictionary* dictionary)
{
    // Stands outside the handler, so whatever the text form raises leaves the entry. The
    // dictionary read back is dropped: the round trip has to end, its result is not compared.
    GNDictionary::createWithXMLPropertyListData(dictionary->createTextPropertyListData());
    GN_DURING
        GNDictionary::createWithXMLPropertyListData(dictionary->createXMLPropertyListData());
    // Only the refusal to write a date is swallowed; an exception of another name is raised again
    // and reaches the caller.
    GN_HANDLER
        if (!localException->hasName("GNInternalInconsistencyException"))
            localException->raise();
    GN_ENDHANDLER
}

} // namespace

bool GNSamePropertyLists(GNObject* a, GNObject* b)
{
    // Two nulls are the same, a null and an object are not. Past this point both pointers can be
    // used.
    if (!a || !b)
        return a == b;
    // The kinds must match before the switch, because each case casts both objects to the class
    // that the kind of the first one stands for.
    const GNPropertyListKind kind = GNGetPropertyListKind(a);
    if (kind != GNGetPropertyListKind(b))
        return false;
    switch (kind) {
    case GNPropertyListKind::List: {
        auto* first = static_cast<GNList*>(a);
        auto* second = static_cast<GNList*>(b);
        if (first->getCount() != second->getCount())
            return false;
        for (int32_t i = 0; i < first->getCount(); ++i)
            if (!GNSamePropertyLists(first->getObjectAtIndex(i), second->getObjectAtIndex(i)))
                return false;
        return true;
    }
    case GNPropertyListKind::Dictionary: {
        auto* first = static_cast<GNDictionary*>(a);
        auto* second = static_cast<GNDictionary*>(b);
        GNList* keys = first->getKeys();
        GNList* otherKeys = second->getKeys();
        // Equal counts keep the index valid in both key lists. Keys are then compared by position,
        // so the same pairs stored in another order count as different.
        if (keys->getCount() != otherKeys->getCount())
            return false;
        // In the same order, with the same values.
        for (int32_t i = 0; i < keys->getCount(); ++i)
            if (!GNSamePropertyLists(keys->getObjectAtIndex(i), otherKeys->getObjectAtIndex(i))
                || !GNSamePropertyLists(first->getObjectForKey(keys->getObjectAtIndex(i)),
                    second->getObjectForKey(otherKeys->getObjectAtIndex(i))))
                return false;
        return true;
    }
    case GNPropertyListKind::Number: {
        auto* first = static_cast<GNNumber*>(a);
        auto* second = static_cast<GNNumber*>(b);
        // The type code comes first: an integer 1 and a double 1.0 differ here although their
        // double values are equal.
        if (first->getTypeCode() != second->getTypeCode())
            return false;
        const double x = first->getDoubleValue();
        const double y = second->getDoubleValue();
        // NaN is unequal even to itself, so x != x holds for NaN alone; without the second half,
        // two lists that both hold a NaN would be reported as a disagreement.
        return x == y || (x != x && y != y);
    }
    case GNPropertyListKind::String:
        return static_cast<GNString*>(a)->getUTF8String() == static_cast<GNString*>(b)->getUTF8String();
    case GNPropertyListKind::Data: {
        auto* first = static_cast<GNData*>(a);
        auto* second = static_cast<GNData*>(b);
        const int64_t length = first->getLength();
        if (length != second->getLength())
            return false;
        // Empty data is settled before locking, so memcmp is not handed the byte pointer of an
        // empty object.
        if (length == 0)
            return true;
        first->lock();
        second->lock();
        // The result is taken while both objects are locked, as the byte pointers are used only
        // between lock and unlock.
        const bool same = memcmp(first->bytes(), second->bytes(), static_cast<size_t>(length)) == 0;
        second->unlock();
        first->unlock();
        return same;
    }
    case GNPropertyListKind::Value: return a->isEqual(b);
    case GNPropertyListKind::Other:
        // Dates: only the document makes them, and an empty one is the time
        // of its reading.
        return a->getClassDescription() == b->getClassDescription();
    }
    // Each case above returns, so this is reached only by a kind outside the enumerators listed.
    return false;
}

bool GNXMLPropertyListFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNDictionary* dictionary = GNCreateDictionaryWithXMLPropertyListBytes(data, static_cast<int64_t>(size));
    GNDictionary* throughDocument
        = GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(data, static_cast<int64_t>(size));
    // Two nulls pass as agreement, so bytes that both routes refuse are a normal outcome. One null
    // against a dictionary raises.
    if (!GNSamePropertyLists(dictionary, throughDocument))
        GNException::raiseWithFormat("GNInternalInconsistencyException",
            "the one-pass reading and the document disagree");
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
    // A list or a string at the root also counts as read, but only a dictionary is written back.
    // The cast gives null for a null object.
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
    if (root) {
        root->getShortDescription();
        // After this call root is only compared with null, not used as an object.
        letGoOfReadGraph(root);
    }
    return root != nullptr;
}
