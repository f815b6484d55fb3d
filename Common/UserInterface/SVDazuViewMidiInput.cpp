// The melody view's MIDI keyboard: keys play the melody at their pitch,
// step to the next note (playing or editing it), or transpose the
// arrangement or the melody, as the application's MIDI-in mode says.

#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVTransportArithmetic.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTimer.h"

#include <algorithm>
#include <iterator>

namespace {

// This entry lies just past the sixteen MIDI channels, 0 to 15, and stands for the current melody.
// It also indexes _heldKeys and _keyReleaseTimes, so both arrays need at least 17 elements.
constexpr int32_t kCurrentMelodyEntry = 16;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;

SVSonavireApplication* sonavireApplication()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

// Seconds that midiRecordingTick waits after the current melody's key was released before it ends
// the playing. A new key pressed within that time keeps the timer and the recording running.
constexpr double kReleaseGrace = 0.1;

SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

} // namespace

// Turns the system time of a key into song time by reckoning on from the current time stamp at the
// playback rate. With the stamp at song time 10.0 and system time 100.0, a rate of 0.5 and a key
// at 100.2, the key lies at 10.1. A key of -1 records a release. Without a valid stamp nothing is
// recorded, and songTime keeps the caller's value.
bool SVDazuView::recordKey(SVSonavireApplication* application, int32_t key, double systemTime, double* songTime)
{
    GNAudioTimeStamp* stamp = application->getCurrentTimeStamp();
    if (!stamp || !stamp->isSongTimeValid() || !stamp->isSystemTimeValid())
        return false;
    *songTime = stamp->getSongTime() + application->getPlaybackRate() * (systemTime - stamp->getSystemTime());
    // Keys are kept in the order they arrive, without sorting; midiRecordingTick relies on this
    // when it searches the list from its end.
    _recordedKeys.push_back({ *songTime, key, systemTime });
    return true;
}

// Empties the queue in one go and hands each event on with the time the queue gave it, so that
// recordKey can place the key where it was played and not where it was read.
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

// Entries 0 to 15 are track indices, so channel 3 plays the track at index 3, while entry 16
// answers the current melody. A track without a melody or without notes answers null, and
// handleMidiEvent then drops the event.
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

// Sorts a key event by the MIDI-in mode: 0 ignores it, 1 plays the melody, 2 edits its notes, 3
// transposes the arrangement and any other mode the melody. System messages, from status 0xF0 up,
// carry no channel and are turned away first.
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
    // In channel mode 1 the event's channel picks the track; otherwise each key goes to the
    // current melody.
    const int32_t entry = channelMode == 1 ? event->getChannel() : kCurrentMelodyEntry;
    SVMelody* melody = getMelodyForMidiEntry(entry);
    if (!melody)
        return;
    const uint8_t type = event->getStatus() & 0xF0;
    const int32_t key = event->getParameter1();
    const bool pressed = type == kNoteOn && event->getParameter2() > 0;
    // MIDI lets a keyboard send a note-on with velocity 0 in place of a note-off, so both count as
    // a release.
    const bool released = type == kNoteOff || (type == kNoteOn && event->getParameter2() == 0);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool playing = manager && manager->isPlaying();
    if (pressed) {
        // One key is remembered per entry, the last one pressed. After pressing 60 and then 64,
        // letting go of 60 changes nothing, since the release test below compares with 64.
        _heldKeys[entry] = key;
        if (mode == 1 || mode == 2) {
            // Playback that a step started itself does not count as real time: the next key must
            // step on, not play along.
            if (playing && !application->isPlaybackFromMidiInput()) {
                // Real time: the melody sounds at the key while it is held;
                // editing, the keys are recorded and become the notes' pitches.
                melody->setMidiPlayFrequency(key);
                if (!_keyedMelodies)
                    _keyedMelodies = GNList::create();
                // endKeyPlaying later goes through this list to take the key's pitch off each
                // melody again.
                _keyedMelodies->addObjectIfAbsent(melody);
                double songTime = 0.0;
                if (mode == 2) {
                    _isMidiRecording = true;
                    // The note being recorded into is looked up for the first key alone, while no
                    // timer runs yet. From then on midiRecordingTick moves _recordingNote along.
                    if (recordKey(application, key, timeStamp, &songTime) && !_midiRecordingTimer)
                        _recordingNote = melody->getNoteAtTime(songTime);
                }
                if (!_midiRecordingTimer) {
                    // The tick runs every 0.05 seconds and gets the view as a bare pointer, so the
                    // timer must be invalidated before the view goes away.
                    _midiRecordingTimer = GNTimer::scheduledTimerWithFunction(
                        [](void* view) { static_cast<SVDazuView*>(view)->midiRecordingTick(); }, this, 0.05, true);
                    // The tick takes a song time smaller than this one for a wrap of the cycle, so
                    // it has to start from the time of the first key.
                    _lastRecordingTime = mode == 2 ? songTime : 0.0;
                }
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
        // Modes 1 and 2 have returned by now, so this is posted for transpositions alone, after
        // the new pitch is set.
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
            GNString::createStaticWithConstCString("SVChangesMadeByRemoteControlNotification"), this);
        return;
    }
    if (released && key == _heldKeys[entry]) {
        _heldKeys[entry] = -1;
        // Read from the same clock as the tick's own time, since the tick subtracts the two to
        // measure the grace period.
        _keyReleaseTimes[entry] = GNAudioClock::getClock()->getTime();
        // A key played in real time sounds until the tick sees it released.
        double songTime = 0.0;
        if ((mode == 1 || mode == 2) && _isMidiRecording && playing)
            recordKey(application, -1, timeStamp, &songTime);
    }
}

// Finds the note to step from, takes the next one that is not silent together with the silent
// notes right behind it, gives them the key's pitch and plays their span. With editing the pitch
// is written into the notes; otherwise the melody just sounds at the key until endKeyPlaying.
void SVDazuView::stepToNextNote(int32_t entry, int32_t key, bool editing)
{
    SVMelody* melody = getMelodyForMidiEntry(entry);
    GNList* notes = melody ? melody->getNotes() : nullptr;
    SVSonavireApplication* application = sonavireApplication();
    if (!notes || notes->getCount() == 0 || !application)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    SVMelodyNote* from = nullptr;
    // While a step is sounding, the next one goes on from the note stepped to, wherever the
    // playhead is. The list is asked first, since the note may have left the melody in the
    // meantime. This is settled before the stop below, while the playback state still tells how it
    // was started.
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
        // If no note starts after the position, the index stays at the last note and the search
        // below wraps to the first. With notes starting at 1, 2 and 3 seconds and a position of
        // 1.5 between two of them, the loop stops at index 1 and leaves 0, so the step goes to the
        // note at 2. Before the first note the index becomes -1.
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
    // Silent notes are skipped as targets but belong to the sounding note before them, so the step
    // plays and edits them along with it.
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

// Takes the keyed pitch off the melodies that sounded at a key; -1 stands for no key. The list is
// moved to a local reference and the member cleared before the loop, so that a call coming in
// meanwhile finds nothing left to do.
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
    // What the device asked for is read before this call, while the request still stands.
    manager->stop();
    SVSonavireApplication* application = sonavireApplication();
    // An ordinary end of the play range stops without a word. The alert is for a stop the device
    // asked for, and not during an export.
    if (!deviceAsked || !application || application->isExporting())
        return;
    const int32_t answer = application->showAlert(nullptr,
        GNGetLocalizedString("A buffer underun occured. Please increase the buffer size to avoid underruns.", "Melody"),
        GNGetLocalizedString("OK", "Melody"), GNGetLocalizedString("Open Preferences", "Melody"), nullptr);
    if (answer == 1)
        GNTimer::scheduledTimerWithAction(GNString::createStaticWithConstCString("GNOpenPreferencesPanel"),
            application, 1.0, false);
}

// Turns the first recorded keys, up to the given count, into pitch events at musical positions and
// applies them to the current melody's notes. Those keys leave the list even when nothing could be
// applied, and the rest stay for the next call.
int32_t SVDazuView::applyRecordedKeys(size_t end)
{
    end = std::min(end, _recordedKeys.size());
    SVArrangement* arrangement = getArrangement();
    SVMelody* melody = getCurrentMelody();
    std::vector<std::pair<int32_t, int32_t>> events;
    if (arrangement && arrangement->getTimeTrack()) {
        SVTimeTrack* track = arrangement->getTimeTrack();
        for (size_t i = 0; i < end; ++i)
            events.emplace_back(track->getQuantaForTime(_recordedKeys[i].songTime, 1), _recordedKeys[i].key);
    }
    _recordedKeys.erase(_recordedKeys.begin(), _recordedKeys.begin() + static_cast<std::ptrdiff_t>(end));
    // The events cover the stretch from the first to the last of them, so there must be two at
    // least, and they must lie apart.
    if (melody && events.size() >= 2 && events.front().first < events.back().first)
        melody->applyPitchEventsToNotes(events, events.front().first, events.back().first);
    return static_cast<int32_t>(end);
}

// Follows the transport while keys are played. It ends the recording when the transport stops or
// the key has been up long enough; otherwise it applies the recorded keys piece by piece, at each
// wrap of the cycle and each change of note.
void SVDazuView::midiRecordingTick()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    SVSonavireApplication* application = sonavireApplication();
    // Clearing the timer lets the next key schedule a new one. Recorded keys are not touched here,
    // so they have to be applied before.
    const auto stopRecording = [this] {
        if (_midiRecordingTimer)
            _midiRecordingTimer->invalidate();
        _midiRecordingTimer.reset();
        _recordingNote.reset();
    };
    if (!manager || !manager->isPlaying() || !application) {
        // What was played while the transport ran is kept.
        applyRecordedKeys(_recordedKeys.size());
        stopRecording();
        std::fill(std::begin(_heldKeys), std::end(_heldKeys), -1);
        std::fill(std::begin(_keyReleaseTimes), std::end(_keyReleaseTimes), 0.0);
        _isMidiRecording = false;
        return;
    }
    const double now = GNAudioClock::getClock()->getTime();
    // With a release at 5.00 seconds, a tick at 5.05 goes on and one at 5.15 ends the playing.
    if (_heldKeys[kCurrentMelodyEntry] < 0 && now - _keyReleaseTimes[kCurrentMelodyEntry] > kReleaseGrace) {
        if (SVMelody* melody = getCurrentMelody())
            melody->setMidiPlayFrequency(-1);
        applyRecordedKeys(_recordedKeys.size());
        stopRecording();
        _isMidiRecording = false;
        return;
    }
    SVMelody* melody = getCurrentMelody();
    GNAudioTimeStamp* stamp = application->getCurrentTimeStamp();
    if (!melody || !stamp || !stamp->isSongTimeValid() || !stamp->isSystemTimeValid())
        return;
    const double songTime = stamp->getSongTime();
    GNAudioTimeStamp* cycleStart = manager->getCycleStart();
    if (songTime < _lastRecordingTime && !_recordedKeys.empty() && manager->getCycleMode() == 1 && cycleStart
        && cycleStart->isSongTimeValid()) {
        // The transport wrapped: a key held across the wrap is released at
        // the cycle's end and pressed again at its start.
        const double rate = application->getPlaybackRate();
        double wrap = stamp->getSystemTime();
        // Reckons back to the system time at which the cycle began again. With the cycle start at
        // 4.0, the song now at 4.03, a rate of 1 and the system at 50.0, the wrap was at 49.97.
        if (rate != 0.0)
            wrap += (cycleStart->getSongTime() - songTime) / rate;
        GNAudioTimeStamp* cycleStop = manager->getCycleStop();
        const double end = cycleStop && cycleStop->isSongTimeValid() ? cycleStop->getSongTime() : _lastRecordingTime;
        size_t last = _recordedKeys.size();
        // Compares system times, because song times start over at the wrap and no longer tell
        // which key came first.
        while (last > 0 && _recordedKeys[last - 1].systemTime >= wrap)
            --last;
        if (last > 0) {
            const RecordedKey before = _recordedKeys[last - 1];
            if (before.key >= 0) {
                _recordedKeys.insert(_recordedKeys.begin() + static_cast<std::ptrdiff_t>(last),
                    { { end, -1, wrap - 0.001 }, { cycleStart->getSongTime(), before.key, wrap } });
                // The added release belongs to the old pass and is applied with it. The added
                // press stays as the first key of the new pass, so the held key goes on from the
                // cycle's start.
                applyRecordedKeys(last + 1);
            } else {
                applyRecordedKeys(last);
            }
        }
        _recordingNote = melody->getNoteAtTime(songTime);
    } else {
        SVMelodyNote* note = melody->getNoteAtTimeFromNote(songTime, _recordingNote);
        // A different note under the song time means a boundary was crossed since the last tick,
        // so what was played up to it can be applied.
        if (note != _recordingNote.get() && !_recordedKeys.empty()) {
            // A key held across a note's end is split at the boundary.
            const double boundary = _recordingNote ? _recordingNote->getEndTime() : (note ? note->getStartTime() : songTime);
            size_t first = _recordedKeys.size();
            while (first > 0 && _recordedKeys[first - 1].songTime >= boundary)
                --first;
            if (first > 0 && _recordedKeys[first - 1].key >= 0) {
                const int32_t held = _recordedKeys[first - 1].key;
                _recordedKeys.insert(_recordedKeys.begin() + static_cast<std::ptrdiff_t>(first),
                    { { boundary, -1, now }, { boundary, held, now } });
                // Takes the release just added at the boundary along and leaves the second press
                // to open the next note. A key 60 held from 1.0 over a boundary at 1.5 gives 60
                // from 1.0 to 1.5 now, and 60 from 1.5 on later.
                applyRecordedKeys(first + 1);
            } else {
                applyRecordedKeys(first);
            }
        }
        _recordingNote = note;
    }
    _lastRecordingTime = songTime;
}
