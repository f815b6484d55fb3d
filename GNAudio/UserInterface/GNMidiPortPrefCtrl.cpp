/*
 * Offers a pop-up of "None", "All" and the names of the MIDI ports, and turns a stored choice back
 * into ports. The two setup methods fetch a port list and rebuild the values through
 * updateControl; a configuration notification runs them again for the kinds already set up.
 * Choices are kept as text, so getPortsForChoice needs no row and asks GNMidiPort afresh on each
 * call. The row and that lookup recognise the two words through the same any-language test.
 */
#include "GNAudio/UserInterface/GNMidiPortPrefCtrl.h"

#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNMidiPortPrefCtrl, GNPopUpPrefCtrl)
{
    declaration.toOneRelationship("_ports", &GNMidiPortPrefCtrl::_ports, "GNList");
}

namespace {

GNString* localizedChoice(const char* text)
{
    return GNGetLocalizedString(text, "MidiPreferences");
}

// Whether the choice is the text in the current, the default or any other
// loaded language.
bool isChoiceInAnyLanguage(GNObject* choice, const char* text)
{
    // A null choice, or an object that is not a string, never matches.
    auto* stored = dynamic_cast<GNString*>(choice);
    if (!stored)
        return false;
    // The plain text and the current translation are tried first, so the walk over the loaded
    // locales runs only when both fail.
    if (stored->isEqualToCString(text) || stored->isEqual(localizedChoice(text)))
        return true;
    GNList* locales = GNLocale::getLocales();
    for (int32_t i = 0; locales && i < locales->getCount(); ++i) {
        GNString* translation
            = static_cast<GNLocale*>(locales->getObjectAtIndex(i))->getLocalizedStringForCString(text, "MidiPreferences");
        if (translation && stored->isEqual(translation))
            return true;
    }
    return false;
}

} // namespace

GNMidiPortPrefCtrl::GNMidiPortPrefCtrl() = default;
GNMidiPortPrefCtrl::~GNMidiPortPrefCtrl() = default;

void GNMidiPortPrefCtrl::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _ports.reset();
    GNPopUpPrefCtrl::releaseObjects();
}

void GNMidiPortPrefCtrl::setupForSourcePorts()
{
    setUpForPorts(true);
}

void GNMidiPortPrefCtrl::setupForDestinationPorts()
{
    setUpForPorts(false);
}

void GNMidiPortPrefCtrl::setUpForPorts(bool sources)
{
    // The new list replaces the old one, so the values hold one kind of port, that of the latest
    // call.
    _ports = sources ? GNMidiPort::getSourcePorts() : GNMidiPort::getDestinationPorts();
    updateControl();
    bool& offers = sources ? _offersSources : _offersDestinations;
    // The flag keeps a repeated setup, such as the one handleNotification makes, from adding the
    // observer for this kind again.
    if (!offers)
        GNNotificationCenter::getDefaultCenter()->addObserver(this, GNMidiPortGetConfigurationDidChangeNotification(),
            nullptr);
    offers = true;
}

void GNMidiPortPrefCtrl::updateControl()
{
    GNString* none = localizedChoice("None");
    GNString* all = localizedChoice("All");
    // A choice stored in another language would match no value: the row
    // would select and store its first one, and "All" would turn into "None".
    GNObject* stored = _key ? getPreferenceValue() : nullptr;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // The preference is rewritten before setValues, so that a stored word is already among the
    // offered values. The isEqual tests skip the write when the word is in the current language,
    // and a port name is left as it stands.
    if (preferences && _key) {
        // Nothing stored reads as "None"; stored now, the row would store it
        // anyway as soon as its page shows.
        if (!stored || (isNoneChoice(stored) && !none->isEqual(stored)))
            preferences->setObjectForKey(none, _key);
        else if (isAllChoice(stored) && !all->isEqual(stored))
            preferences->setObjectForKey(all, _key);
    }
    GNList* values = GNList::createWithObjects(none, all);
    for (int32_t i = 0; _ports && i < _ports->getCount(); ++i)
        values->addObject(static_cast<GNMidiPort*>(_ports->getObjectAtIndex(i))->getName());
    setValues(values);
}

void GNMidiPortPrefCtrl::handleNotification(GNNotification* notification)
{
    if (!notification || !notification->getName()->isEqual(GNMidiPortGetConfigurationDidChangeNotification()))
        return;
    // Running the setup again fetches the port list anew; updateControl alone would rebuild the
    // values from the list already held.
    if (_offersSources)
        setupForSourcePorts();
    if (_offersDestinations)
        setupForDestinationPorts();
}

bool GNMidiPortPrefCtrl::isNoneChoice(GNObject* choice)
{
    return isChoiceInAnyLanguage(choice, "None");
}

bool GNMidiPortPrefCtrl::isAllChoice(GNObject* choice)
{
    return isChoiceInAnyLanguage(choice, "All");
}

GNList* GNMidiPortPrefCtrl::getPortsForChoice(GNObject* choice, bool sources)
{
    // "None", nothing stored and an unknown name return this list empty, so a caller can loop over
    // the result without a separate case.
    GNList* chosen = GNList::create();
    auto* name = dynamic_cast<GNString*>(choice);
    if (!name || isNoneChoice(name))
        return chosen;
    GNList* ports = sources ? GNMidiPort::getSourcePorts() : GNMidiPort::getDestinationPorts();
    // The two words are tested before port names. With "All" and three source ports the result
    // holds those three in the same order.
    if (isAllChoice(name)) {
        for (int32_t i = 0; ports && i < ports->getCount(); ++i)
            chosen->addObject(ports->getObjectAtIndex(i));
        return chosen;
    }
    if (GNMidiPort* port = sources ? GNMidiPort::getSourcePortWithName(name) : GNMidiPort::getDestinationPortWithName(name))
        chosen->addObject(port);
    return chosen;
}
