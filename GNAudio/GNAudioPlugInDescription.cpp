#include "GNAudio/GNAudioPlugInDescription.h"

#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioPlugInDescription, GNObject)
{
    declaration.version(2)
        .toOneRelationship("_binary", &GNAudioPlugInDescription::_binary, "GNAudioPlugInBinary")
        .attribute("_title", &GNAudioPlugInDescription::_title, "GNString")
        .attribute("_identifier", &GNAudioPlugInDescription::_identifier, "GNString")
        .attribute("_manufacturer", &GNAudioPlugInDescription::_manufacturer, "GNString")
        .attribute("_isEnabled", &GNAudioPlugInDescription::_isEnabled)
        .attribute("_kind", &GNAudioPlugInDescription::_kind)
        .attribute("_type", &GNAudioPlugInDescription::_type)
        .attribute("_validationState", &GNAudioPlugInDescription::_validationState);
}

GNList* GNAudioPlugInDescription::getKnownPlugIns()
{
    static GNList* const known = GNList::allocAndInit().detach();  // kept for the life of the process
    return known;
}

GNAudioPlugInDescription* GNAudioPlugInDescription::findDescriptionWithIdentifier(GNString* identifier)
{
    GNList* known = getKnownPlugIns();
    GNAudioPlugInDescription* usable = nullptr;
    GNAudioPlugInDescription* other = nullptr;
    for (int32_t i = 0; i < known->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        if (!identifier || !description->_identifier || !description->_identifier->isEqual(identifier))
            continue;
        if (description->_validationState == StateInvalid || description->_validationState == StateOK)
            usable = description;
        else
            other = description;
    }
    return usable ? usable : other;
}

GNAudioProcessor* GNAudioPlugInDescription::createProcessor()
{
    if (_validationState != StateInvalid && _validationState != StateOK)
        return nullptr;
    // FIXME: VST plug-ins are loaded by the plug-in host once it exists.
    if (_kind != KindInternal || !_binary || !_binary->getIdentifier())
        return nullptr;
    GNClassDescription* description = getClassDescriptionWithName(_binary->getIdentifier());
    GNObject* object = description ? description->createNewObject() : nullptr;
    if (!object)
        return nullptr;
    auto* processor = dynamic_cast<GNAudioProcessor*>(object);
    object->initWithOwner(this);
    object->autorelease();
    if (processor)
        processor->setPlugInDescription(this);
    return processor;
}

bool GNAudioPlugInDescription::isEqual(GNObject* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    auto* description = dynamic_cast<GNAudioPlugInDescription*>(other);
    return description && description->getClassDescription() == getClassDescription() && _identifier
        && description->_identifier && _identifier->isEqual(description->_identifier);
}

void GNAudioPlugInDescription::releaseObjects()
{
    _binary.reset();
    _title.reset();
    _identifier.reset();
    _manufacturer.reset();
    GNObject::releaseObjects();
}
