/*
 * Turns incoming MIDI events into actions, using the mappings of the current bank. A table from
 * event key to mapping position is rebuilt whenever the device changes its banks or mappings, so
 * that looking up an event needs no search. While enabled, the device listens to its source queue,
 * drains it on each notification, lets a delegate see the events first, and performs the resulting
 * action. Bank and mixer actions are carried out here and the rest go to the application hooks,
 * which all devices share. After an archive is read, awakeFromCoder has to run before the table
 * matches the banks.
 */
#include "GNAudio/GNMidiControllerDevice.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNMidiControllerAction.h"
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerDeviceDelegate.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeepOnlyObjectsOfClass.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(GNMidiControllerDevice, GNMidiDevice)
{
    declaration.version(1)
        .toManyRelationship("_banks", &GNMidiControllerDevice::_banks, "GNMidiControllerBank")
        .sourceOwnsDestination(true);
}

namespace {

constexpr const char* kClassName = "GNMidiControllerDevice";
constexpr int32_t kClassVersion = 1;

// One set for the whole program: setApplicationHooks replaces all hooks at once, and each hook is
// tested before it is called.
GNMidiControllerDeviceHooks gHooks;

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// An argument of the action: whether it is there, and its value.
GNNumber* argument(GNMidiControllerAction* action, const char* name)
{
    // Null stands both for a missing argument and for one that is not a number, so callers test
    // the pointer before they trust a value of 0.
    return dynamic_cast<GNNumber*>(action->getArguments()->getObjectForKey(key(name)));
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

GNString* GNMidiControllerDeviceGetCurrentBankChangedNotification()
{
    // Made on the first call and kept, so every caller gets the same string object.
    static GNString* const name =
        GNString::createStaticWithConstCString("GNMidiControllerDeviceCurrentBankChangedNotification");
    return name;
}

GNMidiControllerDevice::GNMidiControllerDevice() = default;
GNMidiControllerDevice::~GNMidiControllerDevice() = default;

void GNMidiControllerDevice::setApplicationHooks(const GNMidiControllerDeviceHooks& hooks)
{
    gHooks = hooks;
}

const GNMidiControllerDeviceHooks& GNMidiControllerDevice::getApplicationHooks()
{
    return gHooks;
}

bool GNMidiControllerDevice::isKeyReleaseSensitiveAction(GNString* actionName)
{
    return actionName && gHooks.isKeyReleaseSensitiveAction && gHooks.isKeyReleaseSensitiveAction(actionName);
}

void GNMidiControllerDevice::initObject()
{
    GNMidiDevice::initObject();
    _eventTable = std::make_unique<int32_t[]>(kEventKeyCount);
    // An entry of -1 means that no mapping takes the event key; other entries are positions in the
    // current bank's mapping list.
    std::fill(_eventTable.get(), _eventTable.get() + kEventKeyCount, -1);
    _banks = GNList::allocAndInit();
    // A device starts with one bank, and removeBank and awakeFromCoder both keep it from having
    // none.
    _banks->addObject(GNMidiControllerBank::create());
    renumberBanks();
}

void GNMidiControllerDevice::releaseObjects()
{
    // Disabling comes while the banks are still there, since disable also updates the taken
    // events.
    if (isEnabled())
        disable();
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _delegate = nullptr;
    _banks.reset();
    GNMidiDevice::releaseObjects();
}

// --- GNMidiDevice ----------------------------------------------------------------------------

void GNMidiControllerDevice::enable()
{
    // Enabling again starts over, so that ports and observers are not set up twice.
    if (isEnabled())
        disable();
    connectPorts();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Without a source queue the device still counts as enabled. It then gets no events, but a
    // port configuration change makes it try again.
    if (GNMidiQueue* queue = getSourceQueue()) {
        queue->setPostsNotifications(true);
        center->addObserver(this, GNMidiQueueGetDidReceiveEventsNotification(), queue);
    }
    setEnabledFlag(true);
    // No sender is named, because a change at any port may affect which ports this device can
    // connect to.
    center->addObserver(this, GNMidiPortGetConfigurationDidChangeNotification(), nullptr);
    updateTakenEvents();
}

void GNMidiControllerDevice::disable()
{
    if (!isEnabled())
        return;
    setEnabledFlag(false);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // The sender is left open, so the registration does not depend on which queue is the source
    // queue now.
    center->removeObserver(this, GNMidiQueueGetDidReceiveEventsNotification(), nullptr);
    disconnectPorts();
    center->removeObserver(this, GNMidiPortGetConfigurationDidChangeNotification(), nullptr);
    updateTakenEvents();
}

bool GNMidiControllerDevice::acceptsEvent(GNMidiEvent* event)
{
    // With a delegate set the device claims no event, although processQueuedEvents still handles
    // those that reach its queue.
    return !_delegate && getMappingForEvent(event);
}

GNString* GNMidiControllerDevice::getConfigControllerClassname()
{
    return key("GNMidiCtrlDevConfigCtrl");
}

void GNMidiControllerDevice::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(GNMidiQueueGetDidReceiveEventsNotification())) {
        processQueuedEvents();
    } else if (name && name->isEqual(GNMidiPortGetConfigurationDidChangeNotification())) {
        // Disabling drops registrations and connections, so this reference keeps the device alive
        // until enable has finished.
        GNRef<GNMidiControllerDevice> kept = this;
        disable();
        enable();
    } else {
        GNMidiDevice::handleNotification(notification);
    }
}

// --- Banks ----------------------------------------------------------------------------------

GNList* GNMidiControllerDevice::getBanks()
{
    GN_ASSERT_TEXT(_banks, "_banks");
    return _banks;
}

GNMidiControllerBank* GNMidiControllerDevice::getCurrentBank()
{
    GNList* banks = getBanks();
    // An index outside the banks gives null. This can happen for a moment in removeBank, between
    // removing the last bank and selecting another.
    return _currentBank >= 0 && _currentBank < banks->getCount()
        ? static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(_currentBank))
        : nullptr;
}

void GNMidiControllerDevice::insertBank(GNMidiControllerBank* bank, int32_t index)
{
    GN_ASSERT(bank);
    // The current bank is kept by position. Inserting at or before that position makes a different
    // bank current, which is why the table is rebuilt.
    getBanks()->insertObjectAtIndex(bank, index);
    rebuildEventTable();
}

void GNMidiControllerDevice::addBank(GNMidiControllerBank* bank)
{
    insertBank(bank, getBanks()->getCount());
}

void GNMidiControllerDevice::removeBank(GNMidiControllerBank* bank)
{
    GNList* banks = getBanks();
    // The only bank left cannot be removed, and a bank that is not in the list is ignored.
    if (banks->getCount() <= 1 || !banks->containsObjectIdenticalTo(bank))
        return;
    // With three banks and position 2 current, removing any bank leaves two, so position 1 is
    // selected. With position 0 current, the position stays, but another bank may now stand there.
    banks->removeObjectIdenticalTo(bank);
    // The current index stays inside the banks.
    if (_currentBank >= banks->getCount())
        selectBank(banks->getCount() - 1);
    else
        rebuildEventTable();
}

void GNMidiControllerDevice::addBankCopyingFirst()
{
    GNList* banks = getBanks();
    GNMidiControllerBank* bank = GNMidiControllerBank::create();
    banks->addObject(bank);
    // Renumbering covers all banks, so it also replaces titles that were set by hand.
    renumberBanks();
    GNList* first = static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(0))->getMappings();
    for (int32_t i = 0; i < first->getCount(); ++i) {
        // Each mapping is copied rather than shared, so that changing one in the new bank leaves
        // the first bank alone. The order is kept, because the calls for all banks address a
        // control by its position. The new bank is not made current, so the table stays as it is.
        GNMidiControllerMapping* copy = GNMidiControllerMapping::create();
        copy->copyFrom(static_cast<GNMidiControllerMapping*>(first->getObjectAtIndex(i)));
        bank->addMapping(copy);
    }
}

void GNMidiControllerDevice::renumberBanks()
{
    GNList* banks = getBanks();
    GNString* format = GNGetLocalizedString("Bank %i");
    // Titles count from 1: the bank at position 0 gets the number 1.
    for (int32_t i = 0; i < banks->getCount(); ++i)
        static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))
            ->setTitle(GNString::createWithFormatString(format, i + 1));
}

bool GNMidiControllerDevice::selectBank(int32_t index)
{
    // A bad index changes nothing and posts nothing. Selecting the bank that is already current
    // still rebuilds the table and posts.
    if (index < 0 || index >= getBanks()->getCount())
        return false;
    _currentBank = index;
    rebuildEventTable();
    // Posted when idle and coalesced by name and sender, so several quick selections on one device
    // can end in a single notification. Observers should therefore read the current bank rather
    // than count changes.
    GNNotificationCenter::getDefaultCenter()->postNotification(
        GNMidiControllerDeviceGetCurrentBankChangedNotification(), this, nullptr, GNPostWhenIdle,
        GNCoalesceOnName | GNCoalesceOnSender);
    return true;
}

void GNMidiControllerDevice::selectNextBank()
{
    // Stops at the last bank instead of wrapping round to the first.
    if (_currentBank < getBanks()->getCount() - 1)
        selectBank(_currentBank + 1);
}

void GNMidiControllerDevice::selectPreviousBank()
{
    if (_currentBank >= 1)
        selectBank(_currentBank - 1);
}

// --- Mappings -------------------------------------------------------------------------------

void GNMidiControllerDevice::addMappingToAllBanks()
{
    GNList* banks = getBanks();
    // Each bank gets a mapping object of its own at its end. Banks of equal length thus keep the
    // same position for the same control.
    for (int32_t i = 0; i < banks->getCount(); ++i)
        static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))->addMapping(GNMidiControllerMapping::create());
    rebuildEventTable();
}

void GNMidiControllerDevice::removeMappingFromAllBanks(GNMidiControllerMapping* mapping)
{
    GNList* banks = getBanks();
    // The mapping belongs to one bank, but its position names the control in all of them. The
    // search stops at the first bank that holds it; found at position 2, it makes every bank with
    // at least three mappings lose its third.
    int32_t index = -1;
    for (int32_t i = 0; i < banks->getCount() && index < 0; ++i)
        index = static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))
                    ->getMappings()
                    ->getIndexOfObjectIdenticalTo(mapping);
    if (index < 0)
        return;
    for (int32_t i = 0; i < banks->getCount(); ++i) {
        GNList* mappings = static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))->getMappings();
        if (index < mappings->getCount())
            mappings->removeObjectAtIndex(index);
    }
    rebuildEventTable();
}

void GNMidiControllerDevice::setMappingFieldInAllBanks(int32_t index,
    void (*set)(GNMidiControllerMapping*, int32_t), int32_t value)
{
    GNList* banks = getBanks();
    for (int32_t i = 0; i < banks->getCount(); ++i) {
        GNList* mappings = static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))->getMappings();
        // Banks too short for the index are skipped, and a negative index changes none.
        if (index >= 0 && index < mappings->getCount())
            set(static_cast<GNMidiControllerMapping*>(mappings->getObjectAtIndex(index)), value);
    }
    // The fields set this way can change a mapping's event key, so the positions stored for the
    // old keys must go.
    rebuildEventTable();
}

void GNMidiControllerDevice::setMappingTitleInAllBanks(GNString* title, int32_t index)
{
    GNList* banks = getBanks();
    for (int32_t i = 0; i < banks->getCount(); ++i) {
        GNList* mappings = static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))->getMappings();
        // A title plays no part in finding events, so no rebuild follows.
        if (index >= 0 && index < mappings->getCount())
            static_cast<GNMidiControllerMapping*>(mappings->getObjectAtIndex(index))->setTitle(title);
    }
}

void GNMidiControllerDevice::setMappingEventClassInAllBanks(int32_t eventClass, int32_t index)
{
    setMappingFieldInAllBanks(index, [](GNMidiControllerMapping* m, int32_t v) { m->setMidiEventClass(v); },
        eventClass);
}

void GNMidiControllerDevice::setMappingChannelInAllBanks(int32_t channel, int32_t index)
{
    setMappingFieldInAllBanks(index, [](GNMidiControllerMapping* m, int32_t v) { m->setMidiChannel(v); }, channel);
}

void GNMidiControllerDevice::setMappingNumberInAllBanks(int32_t number, int32_t index)
{
    setMappingFieldInAllBanks(index, [](GNMidiControllerMapping* m, int32_t v) { m->setNoteOrControllerNumber(v); },
        number);
}

// --- Events ---------------------------------------------------------------------------------

void GNMidiControllerDevice::setDelegate(GNMidiControllerDeviceDelegate* delegate)
{
    _delegate = delegate;
    // While learning the device takes nothing from the port's other
    // listeners; afterwards it takes what its current bank maps again.
    rebuildEventTable();
}

void GNMidiControllerDevice::rebuildEventTable()
{
    // Clearing everything first removes the keys of the bank that was current before. Without a
    // current bank the table stays empty and no event is mapped.
    std::fill(_eventTable.get(), _eventTable.get() + kEventKeyCount, -1);
    if (GNMidiControllerBank* bank = getCurrentBank()) {
        GNList* mappings = bank->getMappings();
        for (int32_t i = 0; i < mappings->getCount(); ++i) {
            auto* mapping = static_cast<GNMidiControllerMapping*>(mappings->getObjectAtIndex(i));
            const int32_t eventKey = mapping->getEventKey();
            // The first mapping wins when several share a key: with positions 0 and 3 on the same
            // key, the entry stays 0. A negative key marks a mapping that cannot be looked up.
            if (eventKey >= 0 && _eventTable[eventKey] < 0)
                _eventTable[eventKey] = i;
        }
    }
    // A disabled device leaves the taken events alone; enable updates them itself.
    if (isEnabled())
        updateTakenEvents();
}

GNMidiControllerMapping* GNMidiControllerDevice::getMappingForEvent(GNMidiEvent* event)
{
    const int32_t eventKey = getEventKeyOfEvent(event);
    if (eventKey < 0 || _eventTable[eventKey] < 0)
        return nullptr;
    GNMidiControllerBank* bank = getCurrentBank();
    GNList* mappings = bank ? bank->getMappings() : nullptr;
    const int32_t position = _eventTable[eventKey];
    // The position is checked again because a bank's list can be shortened directly, without the
    // device rebuilding its table.
    return mappings && position < mappings->getCount()
        ? static_cast<GNMidiControllerMapping*>(mappings->getObjectAtIndex(position))
        : nullptr;
}

GNMidiControllerAction* GNMidiControllerDevice::getActionForEvent(GNMidiEvent* event)
{
    GNMidiControllerMapping* mapping = getMappingForEvent(event);
    return mapping ? mapping->createActionForEvent(event) : nullptr;
}

void GNMidiControllerDevice::performMappedAction(GNMidiControllerAction* action)
{
    GN_ASSERT(action);
    GNString* name = action->getName();
    GNNumber* valueArgument = argument(action, "value");
    GNNumber* indexArgument = argument(action, "index");
    GNNumber* channelArgument = argument(action, "channel");
    // Missing arguments read as 0, so the branches below test the argument pointers wherever 0
    // would be mistaken for a real value.
    const float value = valueArgument ? valueArgument->getFloatValue() : 0.0f;
    const int32_t index = indexArgument ? indexArgument->getIntValue() : 0;
    const int32_t channel = channelArgument ? channelArgument->getIntValue() : 0;

    GNAudioMixer* mixer = gHooks.getShownMixer ? gHooks.getShownMixer() : nullptr;
    // The channel counts visible tracks only. Without a mixer, a channel argument or a track at
    // that position, the track is null and track actions fall through to the application.
    GNAudioMixerTrack* track = mixer && channelArgument && channel >= 0 && channel < mixer->getNumberOfVisibleTracks()
        ? mixer->getVisibleTrackAtIndex(channel)
        : nullptr;
    const int32_t bankCount = getBanks()->getCount();

    // The range is tested before the fraction is cut off: with four banks, 2.7 selects position 2,
    // while 4.0 and -0.5 select nothing.
    if (isNamed(name, "GNMidiControllerSelectBankByValueAction")) {
        // Selects, then goes on to the application like any other action.
        if (valueArgument && value >= 0.0f && value < static_cast<float>(bankCount))
            selectBank(static_cast<int32_t>(value));
    } else if (isNamed(name, "GNMidiControllerSelectBankByIndexAction") && indexArgument && index >= 0
        && index < bankCount) {
        // An index outside the banks fails the condition above, and the action then goes on to the
        // application instead of ending here.
        selectBank(index);
        return;
    } else if (isNamed(name, "GNMidiControllerSelectNextBankAction")) {
        selectNextBank();
        return;
    } else if (isNamed(name, "GNMidiControllerSelectPreviousBankAction")) {
        selectPreviousBank();
        return;
    } else if (mixer && valueArgument) {
        // Mixer actions need a value as well as a mixer; otherwise they are left to the
        // application.
        if (isNamed(name, "GNMixerSetMasterVolumeAction")) {
            // The control gives a fader position, which is converted to a gain and set alike on
            // output channels 0 and 1.
            const float gain = GNAudioGainFromFaderPosition(value);
            mixer->setGainForOutputChannelAtIndex(gain, 0);
            mixer->setGainForOutputChannelAtIndex(gain, 1);
            return;
        }
        if (track && isNamed(name, "GNMixerSetTrackGainAction")) {
            track->setGainFloatValue(GNAudioGainFromFaderPosition(value));
            return;
        }
        if (track && isNamed(name, "GNMixerSetTrackPanoramaAction")) {
            // Panorama takes the value as it comes, with no fader conversion.
            track->setPanFloatValue(value);
            return;
        }
        if (track && isNamed(name, "GNMixerSetTrackAuxGainAction") && index >= 0 && index < mixer->getNumberOfAuxs()) {
            track->setAuxGainFloatValueAtIndex(GNAudioGainFromFaderPosition(value), index);
            return;
        }
        // The order matters: a name's place in this array is the number of the processor parameter
        // it sets, 0 for gain, 1 for frequency and 2 for Q.
        const char* equalizerActions[] = { "GNMixerSetTrackEQGainAction", "GNMixerSetTrackEQFreqAction",
            "GNMixerSetTrackEQQAction" };
        for (int32_t parameter = 0; parameter < 3; ++parameter) {
            if (!track || !isNamed(name, equalizerActions[parameter]) || index < 0
                || index >= mixer->getNumberOfEqualizers())
                continue;
            GNAudioMixerEqualizer* slot = track->getEqualizerAtIndex(index);
            if (GNAudioProcessor* processor = slot ? slot->getProcessor() : nullptr) {
                // The shelving filters take Q on a scale of their own.
                const bool shelf = processor->isKindOfClassWithName("GNHiShelfEqualizer")
                    || processor->isKindOfClassWithName("GNLoShelfEqualizer");
                // Only Q on a shelving filter is rescaled: 8 becomes 0, 10 becomes 0.2 and 18
                // becomes 1.
                const float mapped = parameter == 2 && shelf ? value / 10.0f - 0.8f : value;
                // A processor with fewer parameters is left unchanged.
                if (parameter < processor->getParameterCount())
                    processor->setParameterValue(mapped, parameter);
            }
            // The action ends here even when the slot holds no processor, so the application does
            // not see it.
            return;
        }
    }
    // Reached by unknown actions, by selecting a bank by value, and by mixer actions whose track
    // or index did not fit.
    if (gHooks.performAction)
        gHooks.performAction(name, action->getArguments());
    else
        GNLog("Action %s not handled", name ? name->getCString() : "");
}

void GNMidiControllerDevice::processQueuedEvents()
{
    // An action or the delegate may let go of the device while the queue is being drained.
    GNRef<GNMidiControllerDevice> kept = this;
    // The queue is asked for again on each turn, since an action may have disabled the device or
    // changed its ports.
    while (GNMidiQueue* queue = getSourceQueue()) {
        double time = 0.0;
        GNMidiEvent* event = queue->dequeueEventWithTime(&time, nullptr);
        if (!event)
            return;
        // The delegate can pass the event on, put another in its place or answer null to swallow
        // it. It is checked for each event, so setting or clearing it takes effect within the same
        // run.
        if (_delegate)
            event = _delegate->controllerDeviceWillHandleEvent(this, event);
        GNMidiControllerAction* action = event ? getActionForEvent(event) : nullptr;
        // An event without a mapping is used up, and the loop goes on to the next one.
        if (!action)
            continue;
        // The event's own time is added before the action is performed, so the application learns
        // when the control moved and not when the queue was drained.
        action->getArguments()->setObjectForKey(GNNumber::createWithDouble(time), key("GNAudioSystemTimeKey"));
        performMappedAction(action);
    }
}

// --- Archives -------------------------------------------------------------------------------

void GNMidiControllerDevice::encodeWithCoder(GNCoder* coder)
{
    GNMidiDevice::encodeWithCoder(coder);
    // The version goes in under the class name, where initWithCoder looks it up to choose the
    // layout.
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeObject(_banks);
}

void GNMidiControllerDevice::initWithCoder(GNCoder* coder)
{
    GNMidiDevice::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    // A newer layout is unknown, so nothing more is decoded and the banks are left as they are.
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNMidiControllerDevice: archive version %d is newer than this program reads (1).", version));
        return;
    }
    // Version 0 has one more object ahead of the banks. It must be decoded to move the coder on,
    // or it would be taken for the bank list.
    if (version == 0)
        coder->decodeObject();  // kept by older programs, unused
    GNList* banks = coder->decodeObjectOfClass<GNList>();
    // One object of another class rejects the whole list before it is assigned.
    for (int32_t i = 0; banks && i < banks->getCount(); ++i)
        if (!dynamic_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(i))) {
            coder->setErrorMessage(GNString::createWithCString("GNMidiControllerDevice: a bank is of another class."));
            return;
        }
    if (banks)
        _banks = banks;
}

void GNMidiControllerDevice::awakeFromCoder(GNObject* coder)
{
    GNMidiDevice::awakeFromCoder(coder);
    // The reader may fill the lists after the device and its banks took
    // them, and a damaged archive may share them with other objects: the
    // device and each bank keep lists of their own, of banks and mappings
    // only.
    _banks = _banks ? GNList::createWithList(_banks) : GNList::create();
    // Filtering works on the copy just made and comes before the casts below, which rely on every
    // object being a bank.
    if (GNKeepOnlyObjectsOfClass<GNMidiControllerBank>(_banks) > 0)
        GNLog("GNMidiControllerDevice: banks of another class are left out.");
    for (int32_t i = 0; i < _banks->getCount(); ++i)
        if (static_cast<GNMidiControllerBank*>(_banks->getObjectAtIndex(i))->takeOwnListOfReadMappings() > 0)
            GNLog("GNMidiControllerDevice: mappings of another class are left out.");
    // An archive without usable banks still yields a device with one, as a new device has.
    if (_banks->getCount() == 0) {
        _banks->addObject(GNMidiControllerBank::create());
        renumberBanks();
    }
    // The current bank is not archived, so a device that was read starts at its first. The table
    // is built last, once the lists have been copied and filtered, since it stores positions in
    // them.
    _currentBank = 0;
    rebuildEventTable();
}
