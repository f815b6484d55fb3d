// The melody view's MIDI keyboard: keys play the melody at their pitch,
// step to the next note (playing or editing it), or transpose the
// arrangement or the melody, as the application's MIDI-in mode says.

#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVTransportArithmetic.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTimer.h"

#include <algorithm>

namespace {

constexpr int32_t kCurrentMelodyEntry = 16;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;

SVSonavireApplication* sonavireApplication()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

} // namespace

void SVDazuView::takeQueuedMidiEvents()
{
    SVSonavireApplication* application = sonavireApplication();
    GNMidiQueue* queue = application ? application->getMidiQueue() : nullptr;
    if (!queue)
        return;
    double time = 0.0;
    GNMidiComponent* source = nullptr;
    while (GNMidiEvent* event = queue->dequeueEventWithTime(&time, &source))
        handleMidiEvent(event, time);
}

SVMelody* SVDazuView::getMelodyForMidiEntry(int32_t entry)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return nullptr;
    if (entry == kCurrentMelodyEntry)
        return getCurrentMelody();
    if (entry < 0 || entry >= kCurrentMelodyEntry || entry >= arrangement->getTrackCount())
        return nullptr;
    SVTrack* track = arrangement->getTrackAtIndex(entry);
    SVMelody* melody = track ? track->getMelody() : nullptr;
    GNList* notes = melody ? melody->getNotes() : nullptr;
    return notes && notes->getCount() > 0 ? melody : nullptr;
}

void SVDazuView::handleMidiEvent(GNMidiEvent* event, double timeStamp)
{
    SVSonavireApplication* application = sonavireApplication();
    if (!event || !application || !getArrangement() || event->getStatus() >= 0xF0)
        return;
    const int32_t mode = application->getMidiInMode();
    if (mode == 0)
        return;
    // Editing notes takes every channel.
    const int32_t channelMode = mode == 2 ? 0 : application->getMidiChannelMode();
    const int32_t entry = channelMode == 1 ? event->getChannel() : kCurrentMelodyEntry;
    SVMelody* melody = getMelodyForMidiEntry(entry);
    if (!melody)
        return;
    const uint8_t type = event->getStatus() & 0xF0;
    const int32_t key = event->getParameter1();
    const bool pressed = type == kNoteOn && event->getParameter2() > 0;
    const bool released = type == kNoteOff || (type == kNoteOn && event->getParameter2() == 0);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool playing = manager && manager->isPlaying();
    if (pressed) {
        _heldKeys[entry] = key;
        if (mode == 1 || mode == 2) {
            if (playing && !application->isPlaybackFromMidiInput()) {
                // Real time: the melody sounds at the key while it is held.
                // FIXME: in mode 2 the held keys are recorded and become the
                // notes' pitches (the 0.05 s recording timer).
                melody->setMidiPlayFrequency(key);
                if (!_keyedMelodies)
                    _keyedMelodies = GNList::create();
                _keyedMelodies->addObjectIfAbsent(melody);
            } else {
                stepToNextNote(entry, key, mode == 2);
            }
            return;
        }
        const float ratio = static_cast<float>(SVTransportArithmetic::getFrequencyRatioForKey(key));
        if (mode == 3)
            getArrangement()->_setArrPitch(ratio);
        else
            melody->setPitchRatioAndUpdateNotes(ratio);
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
            GNString::createStaticWithConstCString("SVChangesMadeByRemoteControlNotification"), this);
        return;
    }
    if (released && key == _heldKeys[entry]) {
        _heldKeys[entry] = -1;
        _keyReleaseTimes[entry] = GNAudioClock::getClock()->getTime();
        // A key played in real time sounds only while held.
        if ((mode == 1 || mode == 2) && playing && !application->isPlaybackFromMidiInput()) {
            melody->setMidiPlayFrequency(-1);
            if (_keyedMelodies && _keyedMelodies->containsObject(melody))
                _keyedMelodies->removeObject(melody);
        }
    }
    (void)timeStamp;
}

void SVDazuView::stepToNextNote(int32_t entry, int32_t key, bool editing)
{
    SVMelody* melody = getMelodyForMidiEntry(entry);
    GNList* notes = melody ? melody->getNotes() : nullptr;
    SVSonavireApplication* application = sonavireApplication();
    if (!notes || notes->getCount() == 0 || !application)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    SVMelodyNote* from = nullptr;
    if (application->isPlaybackFromMidiInput() && _stepInputNote && notes->containsObject(_stepInputNote))
        from = _stepInputNote;
    if (manager && manager->isPlaying())
        application->stopPlayback();
    int32_t index = -1;
    if (from) {
        index = notes->getIndexOfObjectIdenticalTo(from);
    } else if (SVMelodyNote* current = melody->getNoteAtTime(getCurrentTime())) {
        index = notes->getIndexOfObjectIdenticalTo(current);
    } else {
        // Before a note: the step goes to the first one starting after the
        // position.
        const double position = getCurrentTime();
        index = static_cast<int32_t>(notes->getCount()) - 1;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            if (noteAt(notes, i)->getStartTime() > position) {
                index = i - 1;
                break;
            }
        }
    }
    int32_t target = -1;
    for (int32_t i = index + 1; i < notes->getCount() && target < 0; ++i)
        if (!noteAt(notes, i)->isSilent())
            target = i;
    // Past the last note the steps begin again with the first.
    if (target < 0)
        target = 0;
    _stepInputNote = noteAt(notes, target);
    GNList* step = GNList::createWithObjects(noteAt(notes, target));
    for (int32_t i = target + 1; i < notes->getCount() && noteAt(notes, i)->isSilent(); ++i)
        step->addObject(noteAt(notes, i));
    if (editing) {
        melody->setNotesPitchToKey(step, key);
    } else {
        melody->setMidiPlayFrequency(key);
        if (!_keyedMelodies)
            _keyedMelodies = GNList::create();
        _keyedMelodies->addObjectIfAbsent(melody);
    }
    double start = noteAt(notes, target)->getStartTime();
    double end = start;
    for (int32_t i = 0; i < step->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(step->getObjectAtIndex(i));
        start = std::min(start, note->getStartTime());
        end = std::max(end, note->getEndTime());
    }
    application->setCycleRange(start, end);
    application->startPlaybackFromMidiInput();
}

void SVDazuView::endKeyPlaying()
{
    if (!_keyedMelodies)
        return;
    GNRef<GNList> melodies = _keyedMelodies;
    _keyedMelodies.reset();
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->setMidiPlayFrequency(-1);
}

void SVDazuView::carryOutPendingStop()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (!manager || !manager->isPlaying() || !manager->hasReachedPlayRangeStop())
        return;
    // The play range's end was reached, or the device asked to stop (it ran
    // out of buffers): the stop is carried out here, once.
    const bool deviceAsked = manager->isStopRequestedByHost();
    manager->stop();
    SVSonavireApplication* application = sonavireApplication();
    if (!deviceAsked || !application || application->isExporting())
        return;
    const int32_t answer = application->showAlert(nullptr,
        GNGetLocalizedString("A buffer underun occured. Please increase the buffer size to avoid underruns.", "Melody"),
        GNGetLocalizedString("OK", "Melody"), GNGetLocalizedString("Open Preferences", "Melody"), nullptr);
    if (answer == 1)
        GNTimer::scheduledTimerWithAction(GNString::createStaticWithConstCString("GNOpenPreferencesPanel"),
            application, 1.0, false);
}
