/*
 * Builds a new arrangement, melody and view for each input, while the application and the time
 * manager are shared by all inputs of the process. Each record sets the MIDI modes, may stop the
 * transport, moves the clock on and hands the view one event, after which the pitches and held
 * keys are checked. Because of the shared objects, both the normal end and the exception handler
 * stop the transport and take the arrangement out of the application before dismantling it.
 */
#include "tests/fuzz/SVMidiKeyboardInputFuzzEntry.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformDisplay.h"

#include "tests/fuzz/FuzzIdlePass.h"
#include "tests/support/MelodyKeyboardView.h"
#include "tests/support/MelodyNoteFixtures.h"

#include <cmath>
#include <vector>

namespace {

// Raises instead of aborting, so that the entry's handler can tidy up the shared objects before
// the exception goes on.
void require(bool holds, const char* what)
{
    if (!holds)
        GNException::raiseWithFormat("GNInternalInconsistencyException", "%s", what);
}

// The editor's application, made current over the input's arrangement as a
// window's controller does (its mixer first).
struct KeyboardApplication : SVSonavireApplication {
    // Naming the member through this struct gives a pointer to a member of the base class, which
    // is allowed here even if the member is protected. The application passed in therefore need
    // not be a KeyboardApplication.
    static void makeCurrent(SVSonavireApplication* application, SVArrangement* arrangement)
    {
        if (arrangement)
            arrangement->createMixer();
        (application->*(&KeyboardApplication::_currentArrangement)).store(arrangement);
    }
};

// Made once for the process: the headless display and the application.
SVSonavireApplication* application()
{
    static SVSonavireApplication* made = [] {
        GNThread::getCurrentThread()->setMainThread(true);
        PlatformDisplay::useBackend("headless");
        SVSonavireApplication* created = SVSonavireApplication::allocAndInit().detach();
        created->connectTimeManager();
        return created;
    }();
    return made;
}

void requirePitchValues(SVArrangement* arrangement, SVMelody* melody, MelodyKeyboardView* view)
{
    require(std::isfinite(arrangement->getPitch()) && arrangement->getPitch() > 0.0f, "the global pitch");
    require(std::isfinite(melody->getPitchRatio()) && melody->getPitchRatio() > 0.0f, "the melody's pitch ratio");
    const float frequency = melody->getMidiPlayFrequency();
    // Exactly -1 stands for no frequency; otherwise zero, negative values, infinity and NaN all
    // fail.
    require(frequency == -1.0f || (std::isfinite(frequency) && frequency > 0.0f), "the key's frequency");
    for (int32_t entry = 0; entry < SVDazuView::kMidiEntries; ++entry) {
        const int32_t key = view->getHeldKey(entry);
        require(key >= -1 && key <= 127, "a held key");
    }
}

} // namespace

bool SVMidiKeyboardInputFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVSonavireApplication* app = application();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNRef<SVArrangement> arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    SVMelody* melody = arrangement->addNewTrack()->getMelody();
    arrangement->addNewTrack();
    SVSourceWave* wave = sourceWaveWithFrames(5.0, 100.0);
    // The segment starts at 0.5 and is 4.0 long, so it ends with its last note at 4.5.
    SVWaveSegment* segment = segmentWithNotes(wave, 0.5, 4.0, { { 0.5, 1.0 }, { 2.0, 2.5 }, { 4.0, 4.5 } });
    addNotesToMelody(melody, segment->getNotes());
    segment->_setMelody(melody);
    melody->_setAllWaveSegments(GNList::createWithObjects(segment));
    KeyboardApplication::makeCurrent(app, arrangement);
    GNOwned<MelodyKeyboardView> view = GNAllocAndInit<MelodyKeyboardView>();
    view->arrangement = arrangement;
    view->setDisplayedMelodies(GNList::createWithObjects(melody));
    view->setCurrentMelody(melody);
    double time = 0.0;
    GN_DURING
        for (size_t at = 0; at + 6 <= size; at += 6) {
            // Up to five bytes left at the end are ignored: 14 bytes give records at 0 and 6, and
            // bytes 12 and 13 go unread.
            const uint8_t* record = data + at;
            app->setMidiInMode(record[0] % 5);
            app->setMidiChannelMode(record[1] % 2);
            // The last byte of a record packs three things: bit 7 stops a playing transport, bit 6
            // asks for a timer tick and the low six bits advance the time by 0 to 0.63. So 0xC5
            // stops, adds 0.05, plays the event and then ticks.
            if (record[5] & 0x80 && manager->isPlaying())
                manager->stopPlaying();
            time += (record[5] & 0x3F) * 0.01;
            // The status byte goes in unmasked, so it may be no valid status at all; the two data
            // bytes are cut to 0..127. The time can repeat but not run backwards.
            view->handleMidiEvent(GNMidiEvent::createWithBytes(record[2], record[3] & 0x7F, record[4] & 0x7F), time);
            // A tick of the recording timer.
            if (record[5] & 0x40)
                view->midiRecordingTick();
            requirePitchValues(arrangement, melody, view);
        }
    GN_HANDLER
        if (manager->isPlaying())
            manager->stopPlaying();
        view->setDisplayedMelodies(nullptr);
        KeyboardApplication::makeCurrent(app, nullptr);
        arrangement->dismantle();
        localException->raise();
    GN_ENDHANDLER
    if (manager->isPlaying())
        manager->stopPlaying();
    view->midiRecordingTick();
    view->endKeyPlaying();
    view->setDisplayedMelodies(nullptr);
    // The application outlives this input, so it must stop pointing to the arrangement before that
    // is dismantled.
    KeyboardApplication::makeCurrent(app, nullptr);
    if (GNAudioMixer* mixer = arrangement->getMixerIfAny())
        mixer->setDevice(nullptr);
    arrangement->dismantle();
    return true;
}
