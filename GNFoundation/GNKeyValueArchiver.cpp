/*
 * Flattens an object graph into numbered dictionaries and hands them to a property list or binary
 * stream writer. Writing does not recurse: an object's coding method fills the current dictionary,
 * and each further object it names is only numbered and, if encoded in full, given an empty
 * dictionary. The loop in getDataForRootObject later fills those dictionaries, so cycles end and
 * deep graphs need no deep stack. The lists of objects, values and done flags share one index, the
 * object's number. The keyed encode methods work only while an object is being written, as they
 * need a current dictionary.
 */
#include "GNFoundation/GNKeyValueArchiver.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCompressor.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

GN_DEFINE_CLASS(GNKeyValueArchiver, GNCoder) { }

namespace {

// Stored in the object's own dictionary rather than as an object of its own.
bool isInlineValue(GNObject* object)
{
    // The class is compared exactly, so an instance of a subclass of these gets a numbered record
    // of its own and keeps its class name.
    GNClassDescription* description = object->getClassDescription();
    return description == GNString::classDescription() || description == GNNumber::classDescription()
        || description == GNData::classDescription() || description == GNValue::classDescription();
}

GNString* keyString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

void GNKeyValueArchiver::initObject()
{
    GNCoder::initObject();
    _objects = GNList::allocAndInit();
    // Every object encoded or referenced is looked up here by identity, which would be a linear
    // search without the index.
    _objects->setUsesHashIndex(true);
    _dictionariesInOrder = GNList::allocAndInit();
    _referenceKeys = GNDictionary::allocAndInit();
}

void GNKeyValueArchiver::releaseObjects()
{
    _objects.reset();
    _values.clear();
    _dictionariesInOrder.reset();
    _currentObject.reset();
    _currentDictionary.reset();
    _referenceKeys.reset();
    GNCoder::releaseObjects();
}

void GNKeyValueArchiver::setOutputFormat(int32_t format)
{
    _outputFormat = format;
}

bool GNKeyValueArchiver::isKeyedEncoder()
{
    return true;
}

// The reference keys stay, as they depend only on the key's text and serve the next archive as
// well.
void GNKeyValueArchiver::reset()
{
    _objects->removeAllObjects();
    _values.clear();
    _done.clear();
    _dictionariesInOrder->removeAllObjects();
    _currentObject.reset();
    _currentDictionary.reset();
}

int32_t GNKeyValueArchiver::numberOfObject(GNObject* object)
{
    // Identity decides, not equality: two equal but distinct objects get two numbers, while a
    // shared object keeps one.
    int32_t number = _objects->getIndexOfObjectIdenticalTo(object);
    if (number >= 0)
        return number;
    _objects->addObject(object);
    // All three containers grow together, so that a number is a valid index in each. The null
    // entry means that the object has no record yet.
    _values.emplace_back();
    _done.push_back(false);
    return _objects->getCount() - 1;
}

GNDictionary* GNKeyValueArchiver::currentDictionary()
{
    GN_ASSERT_TEXT(_objects, "_values");
    GN_ASSERT_TEXT(_currentDictionary, "d");
    return _currentDictionary.get();
}

GNString* GNKeyValueArchiver::referenceKeyFor(GNString* key)
{
    // The same few keys recur for many objects, so each "@" string is made once: "owner" gives
    // "@owner".
    auto* reference = static_cast<GNString*>(_referenceKeys->getObjectForKey(key));
    if (!reference) {
        reference = GNString::createWithFormat("@%@", key);
        _referenceKeys->setObjectForKey(reference, key);
    }
    return reference;
}

void GNKeyValueArchiver::storeValueForKey(GNObject* value, GNString* key, const char* operation)
{
    // The operation is only the text that the assertion reports.
    GN_ASSERT_TEXT(key, operation);
    currentDictionary()->setObjectForKey(value, key);
}

void GNKeyValueArchiver::encodeBoolForKey(bool value, GNString* key)
{
    storeValueForKey(GNNumber::createWithBool(value), key, "key");
}

void GNKeyValueArchiver::encodeCharForKey(char value, GNString* key)
{
    // The cast fixes the sign on every platform: a char with all bits set is stored as -1, even
    // where plain char is unsigned.
    storeValueForKey(GNNumber::createWithInt(static_cast<signed char>(value)), key, "key");
}

void GNKeyValueArchiver::encodeIntForKey(int32_t value, GNString* key)
{
    storeValueForKey(GNNumber::createWithInt(value), key, "key");
}

void GNKeyValueArchiver::encodeFloatForKey(float value, GNString* key)
{
    storeValueForKey(GNNumber::createWithFloat(value), key, "key");
}

void GNKeyValueArchiver::encodeDoubleForKey(double value, GNString* key)
{
    storeValueForKey(GNNumber::createWithDouble(value), key, "key");
}

void GNKeyValueArchiver::encodeRectForKey(GNRect rect, GNString* key)
{
    storeValueForKey(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithFloat(rect.origin.x), keyString("x"),
                       GNNumber::createWithFloat(rect.origin.y), keyString("y"),
                       GNNumber::createWithFloat(rect.size.width), keyString("width"),
                       GNNumber::createWithFloat(rect.size.height), keyString("height")),
        key, "key");
}

void GNKeyValueArchiver::encodeSizeForKey(GNSize size, GNString* key)
{
    storeValueForKey(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithFloat(size.width), keyString("width"),
                       GNNumber::createWithFloat(size.height), keyString("height")),
        key, "key");
}

void GNKeyValueArchiver::encodePointForKey(GNPoint point, GNString* key)
{
    storeValueForKey(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithFloat(point.x), keyString("x"),
                       GNNumber::createWithFloat(point.y), keyString("y")),
        key, "key");
}

void GNKeyValueArchiver::encodeObjectForKey(GNObject* object, GNString* key)
{
    if (!object)
        return;
    if (isInlineValue(object)) {
        storeValueForKey(object, key, "key");
        return;
    }
    // Called for its assertions alone, so that an encode outside of writing fails before the
    // object is numbered.
    currentDictionary();
    int32_t number = numberOfObject(object);
    // Having a dictionary is what marks an object for writing, so one that was only referenced
    // before is promoted here. The output follows the order of creation, not the numbers: if 1 is
    // referenced, 2 encoded and then 1 encoded, the records come out as 0, 2, 1.
    if (!_values[static_cast<size_t>(number)]) {
        GNOwned<GNDictionary> values = GNDictionary::allocAndInit();
        _dictionariesInOrder->addObject(values.get());
        _values[static_cast<size_t>(number)] = std::move(values);
    }
    storeValueForKey(GNNumber::createWithInt(number), referenceKeyFor(key), "key");
}

void GNKeyValueArchiver::encodeObjectReferenceForKey(GNObject* object, GNString* key)
{
    if (!object)
        return;
    currentDictionary();
    // A number without a record may remain in the archive if nothing encodes the object in full.
    storeValueForKey(GNNumber::createWithInt(numberOfObject(object)), referenceKeyFor(key), "key");
}

void GNKeyValueArchiver::encodeBytesForKey(const void* bytes, int32_t length, GNString* key)
{
    // A negative length is stored as empty data.
    storeValueForKey(GNData::createWithBytes(bytes, length > 0 ? length : 0), key, "key");
}

void GNKeyValueArchiver::writeObject(int32_t number)
{
    GNObject* object = _objects->getObjectAtIndex(number);
    GNDictionary* values = _values[static_cast<size_t>(number)].get();
    values->setObjectForKey(GNNumber::createWithInt(number), keyString("@id"));
    // The class name is the one the object chooses for coding, which may differ from its actual
    // class.
    values->setObjectForKey(object->getClassDescriptionForCoder()->getClassname(), keyString("@isa"));
    _currentObject = object;
    _currentDictionary = values;
    GN_DURING
        if (object->supportsKeyValueCoding())
            object->encodeWithKeyValueCoder(this);
        else
            object->encodeWithCoder(this);
    GN_HANDLER
        // The signal ends a keyed chain of overrides normally.
        if (!localException->hasName("GNCodingDoneSignal")) {
            // Raising skips the cleanup below, so the current object and dictionary are let go
            // here first.
            _currentObject.reset();
            _currentDictionary.reset();
            localException->raise();
        }
    GN_ENDHANDLER
    _currentObject.reset();
    _currentDictionary.reset();
}

GNData* GNKeyValueArchiver::getDataForRootObject(GNObject* rootObject)
{
    // The setter takes any value, so the range is checked here, before the previous state is
    // touched.
    if (!rootObject || _outputFormat < FormatXML || _outputFormat > FormatBinary)
        return nullptr;
    reset();
    clearErrorMessage();
    // The root is numbered first on the emptied list, which gives it 0 and makes _values[0] below
    // its entry.
    numberOfObject(rootObject);
    GNOwned<GNDictionary> rootValues = GNDictionary::allocAndInit();
    _dictionariesInOrder->addObject(rootValues.get());
    _values[0] = std::move(rootValues);
    // Objects met while writing are written in the same pass, and passes
    // repeat until one writes nothing.
    for (bool wrote = true; wrote;) {
        wrote = false;
        // The count is read anew each round, as writing adds objects. A further pass is needed
        // when writing 2 encodes 1, which was only referenced when the loop went by it.
        for (int32_t i = 0; i < _objects->getCount(); ++i) {
            if (!_values[static_cast<size_t>(i)] || _done[static_cast<size_t>(i)])
                continue;
            _done[static_cast<size_t>(i)] = true;
            // Frees the temporaries of each object before the next is written; the values stored
            // are held by their dictionaries.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            writeObject(i);
            wrote = true;
        }
    }
    // An object that could not code itself said so: no archive rather than
    // one with an empty record in its place.
    if (getErrorMessage())
        return nullptr;
    GNDictionary* archive =
        GNDictionary::createWithObjectsAndKeys(GNList::createWithList(_dictionariesInOrder.get()), keyString("objects"));
    GNData* data = nullptr;
    switch (_outputFormat) {
    case FormatXML: data = archive->createXMLPropertyListData(); break;
    case FormatText: data = archive->createTextPropertyListData(); break;
    case FormatBinary: data = GNArchiver::create()->getDataForRootObject(archive); break;
    default: break;
    }
    // Lets go of the graph once the data is made, so an idle archiver does not keep the objects
    // alive.
    reset();
    if (data && getCompressor())
        data = getCompressor()->compressData(data);
    return data;
}

bool GNKeyValueArchiver::writeRootObjectToFilePath(GNObject* rootObject, GNFilePath* path)
{
    GNData* data = getDataForRootObject(rootObject);
    return data && path && data->writeToFilePath(path);
}

GNObject* GNKeyValueArchiver::getRootObjectForData(GNData* data)
{
    GN_ASSERT(data);
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    unarchiver->setCompressor(getCompressor());
    // Without this the new reader would not know which classes this coder permits.
    unarchiver->allowClassnamesOfCoder(this);
    return unarchiver->getRootObjectForData(data);
}
