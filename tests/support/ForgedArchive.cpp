/*
 * Records a list of typed values and, when the archiver reaches the object, writes them out in the
 * order they were added, under a borrowed class name and version. Encoding changes versions in
 * shared class descriptions, so each earlier version first goes into a map common to all forged
 * objects. archiveForgedGraph runs the archiver, then restores from that map; a graph holding
 * forged objects has to be archived through it.
 */
#include "tests/support/ForgedArchive.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"

#include "tests/support/ArchiveRoundTrip.h"

#include <map>

GN_DEFINE_CLASS(ForgedObject, GNObject) { }

namespace {
// Class name -> the version its description held before a forged object
// announced another.
std::map<std::string, int32_t>& replacedVersions()
{
    static std::map<std::string, int32_t> versions;
    return versions;
}
}

ForgedObject* ForgedObject::createAs(const char* className, int32_t version)
{
    ForgedObject* forged = create();
    forged->_className = className;
    forged->_version = version;
    return forged;
}

ForgedObject* ForgedObject::addInt(int32_t value)
{
    _values.push_back(Value { 'i', value, nullptr });
    return this;
}

ForgedObject* ForgedObject::addChar(char value)
{
    _values.push_back(Value { 'c', value, nullptr });
    return this;
}

ForgedObject* ForgedObject::addBool(bool value)
{
    _values.push_back(Value { 'b', value ? 1 : 0, nullptr });
    return this;
}

ForgedObject* ForgedObject::addFloat(float value)
{
    _values.push_back(Value { 'f', 0, nullptr, value });
    return this;
}

ForgedObject* ForgedObject::addDouble(double value)
{
    _values.push_back(Value { 'd', 0, nullptr, value });
    return this;
}

ForgedObject* ForgedObject::addPoint(float x, float y)
{
    _values.push_back(Value { 'P', 0, nullptr, x, y });
    return this;
}

ForgedObject* ForgedObject::addObject(GNObject* object)
{
    _values.push_back(Value { '@', 0, object });
    return this;
}

ForgedObject* ForgedObject::addObjectReference(GNObject* object)
{
    // The object field stays null, so the pointer is kept only in the plain reference field and no
    // retain loop forms; the target must still be alive when the graph is encoded.
    Value value { 'r', 0, nullptr };
    value.reference = object;
    _values.push_back(std::move(value));
    return this;
}

ForgedObject* ForgedObject::addBytes(const void* bytes, int32_t length)
{
    // The range is copied into the value, so the caller's buffer may go after the call. The length
    // must not be negative; 0 gives an empty block.
    const auto* first = static_cast<const uint8_t*>(bytes);
    _values.push_back(Value { 'y', 0, nullptr, 0.0, 0.0, std::vector<uint8_t>(first, first + length) });
    return this;
}

GNClassDescription* ForgedObject::getClassDescriptionForCoder()
{
    return getClassDescriptionWithName(_className.c_str());
}

void ForgedObject::encodeWithCoder(GNCoder* coder)
{
    GNClassDescription* description = getClassDescriptionForCoder();
    // Has to run before the version is announced below. emplace keeps the first entry: with a
    // class at version 3 forged as 1 and then as 2, the second object finds 1 in the description,
    // but the map still holds 3.
    if (description)
        replacedVersions().emplace(_className, description->getVersion());
    coder->setVersionForClassname(_className.c_str(), _version);
    // The values stand for the superclasses' parts too, as a program wrote
    // them that tabled no superclass: each reads as version 0.
    for (GNClassDescription* superclass = description ? description->getSuperclassDescription() : nullptr; superclass;
         superclass = superclass->getSuperclassDescription()) {
        GNString* name = superclass->getClassname();
        // A superclass at version 0 already reads as wanted and has nothing to put back.
        if (!name || superclass->getVersion() == 0)
            continue;
        replacedVersions().emplace(name->getCString(), superclass->getVersion());
        coder->setVersionForClassname(name->getCString(), 0);
    }
    for (const Value& value : _values) {
        switch (value.kind) {
        case 'i': coder->encodeInt(value.number); break;
        case 'b': coder->encodeBool(value.number != 0); break;
        case 'c': coder->encodeChar(static_cast<char>(value.number)); break;
        case 'f': coder->encodeFloat(static_cast<float>(value.real)); break;
        case 'd': coder->encodeDouble(value.real); break;
        case 'P':
            coder->encodePoint(GNPoint { static_cast<float>(value.real), static_cast<float>(value.secondReal) });
            break;
        case 'r': coder->encodeObjectReference(value.reference); break;
        case 'y':
            coder->encodeBytes(value.bytes.data(), static_cast<int32_t>(value.bytes.size()));
            break;
        // Only '@' comes here, the one kind without a case of its own.
        default: coder->encodeObject(value.object.get()); break;
        }
    }
}

GNData* archiveForgedGraph(GNObject* root)
{
    // The versions go back only after the whole graph is encoded, as later objects still need the
    // announced ones. Clearing the map lets the next call record versions afresh.
    GNData* data = archivedGraph(root);
    for (const auto& [className, version] : replacedVersions())
        getClassDescriptionWithName(className.c_str())->setVersion(version);
    replacedVersions().clear();
    return data;
}
