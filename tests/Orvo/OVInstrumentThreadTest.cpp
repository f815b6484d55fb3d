// The instrument on a callback device's audio thread, rendering 32 voices
// and the preview under the allocation tripwire, while a MIDI thread
// presses and releases 32 keys through the event mapper and the
// user-interface thread changes programs, parameters and key mappings:
// under ThreadSanitizer too. The audio thread runs a bounded number of
// buffers.
#include "Orvo/OVAuxVoice.h"
#include "Orvo/OVBrowser.h"
#include "Orvo/OVEditorView.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVVoice.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNSoundFile.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"

#include "tests/Orvo/support/InstrumentRig.h"
#include "tests/Orvo/support/NullDeviceChain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kVoices = 32;
constexpr int32_t kFirstKey = 40;
constexpr int32_t kBuffers = 240;

class InstrumentThreads : public InstrumentRig {
protected:
    // A program whose 32 keys each play a phrase of their own, sounding
    // 10 ms after the press.
    GNOwned<OVProgram> fullProgram()
    {
        GNOwned<OVProgram> made = OVProgram::allocAndInit();
        made->setOutputGain(0.5f);
        made->setFollowsHostTempo(false);
        for (int32_t key = kFirstKey; key < kFirstKey + kVoices; ++key) {
            GNOwned<SVArrangement> phrase = phraseArrangement(wave);
            made->assignArrangementToKey(phrase.get(), key)->getStartTime()->setSongTime(2.24);
        }
        return made;
    }
};

void send(GNMidiComponent* keyboard, uint8_t status, int32_t key)
{
    const uint8_t bytes[] = { status, static_cast<uint8_t>(key), 100 };
    GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
    packet->setData(bytes, 3);
    keyboard->sendPacket(packet.get());
}

TEST_F(InstrumentThreads, ThirtyTwoVoicesAndThePreviewRenderWhileProgramsParametersAndKeysChange)
{
    GNOwned<OVProgram> first = fullProgram();
    GNOwned<OVProgram> second = fullProgram();
    GNOwned<SVArrangement> previewed = phraseArrangement(wave);
    instrument->setProgram(first.get());

    PlatformFakeAudioDriver server;
    server.setSampleRate(kRate);
    server.setBufferSize(128);
    server.setPhysicalPorts(0, 2);
    PlatformAudioDriver::setShared(&server);
    GNAudioDevice::setIgnoreBufferUnderruns(true);
    GNRef<GNAudioASIODevice> device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
    instrument->setOutputChannelFormat(GNAudioStereo);
    GNOwned<GNMidiAudioEventMapper> mapper = GNMidiAudioEventMapper::allocAndInit();
    mapper->setInputChannelFormat(GNAudioStereo);
    mapper->setOutputChannelFormat(GNAudioStereo);
    GNAudioProcessorConnect(instrument.get(), mapper.get());
    GNAudioProcessorConnect(mapper.get(), device);
    GNOwned<GNMidiComponent> keyboard = GNMidiComponent::allocAndInit();
    mapper->connectPort(keyboard.get());
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    ASSERT_TRUE(server.runCycle());
    instrument->getAuxVoice()->playArrangement(previewed.get());

    GNAudioDevice::setChecksAudioThread(true);
    std::atomic<bool> done { false };
    std::atomic<int> sounding { 0 };
    // The keys go down at the start of every 42 buffers and up after 40;
    // the audio thread asks for them and waits until they are sent, so that
    // load on the machine moves nothing.
    constexpr int32_t kRound = 42;
    std::atomic<int32_t> asked { -1 };
    std::atomic<int32_t> sent { -1 };
    std::thread audio([&] {
        for (int32_t buffer = 0; buffer < kBuffers; ++buffer) {
            if (buffer % kRound == 0 || buffer % kRound == kRound - 2) {
                asked.store(buffer, std::memory_order_release);
                while (sent.load(std::memory_order_acquire) != buffer)
                    std::this_thread::yield();
            }
            server.runCycle();
            const std::vector<std::vector<float>> outputs = server.getOutputs();
            for (float sample : outputs.front())
                if (sample != 0.0f) {
                    sounding.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
        }
        done.store(true, std::memory_order_release);
    });
    std::thread keys([&] {
        // All 32 keys down, then up, when the audio thread asks.
        int32_t last = -1;
        while (!done.load(std::memory_order_acquire)) {
            const int32_t buffer = asked.load(std::memory_order_acquire);
            if (buffer == last) {
                std::this_thread::yield();
                continue;
            }
            const uint8_t status = buffer % kRound == 0 ? 0x90 : 0x80;
            for (int32_t key = kFirstKey; key < kFirstKey + kVoices; ++key)
                send(keyboard.get(), status, key);
            last = buffer;
            sent.store(buffer, std::memory_order_release);
        }
    });
    // The user-interface thread: programs swapped, parameters moved,
    // phrases of keys replaced and the released ones purged, the preview
    // restarted.
    for (int32_t round = 0; !done.load(std::memory_order_acquire); ++round) {
        instrument->setProgram(round % 2 ? first.get() : second.get());
        for (int32_t i = 0; i < 8; ++i)
            instrument->setParameterValue(static_cast<float>((round + i) % 5) * 0.25f, i);
        GNOwned<SVArrangement> replacement = phraseArrangement(wave);
        instrument->getProgram()->assignArrangementToKey(replacement.get(), kFirstKey + round % kVoices);
        instrument->getProgram()->purgeReleasedMappings();
        if (round % 3 == 0)
            instrument->getAuxVoice()->playArrangement(previewed.get());
    }
    keys.join();
    audio.join();
    GNAudioDevice::setChecksAudioThread(false);

    // Down for 40 buffers of every 42, sounding 10 ms after the press.
    EXPECT_GT(sounding.load(), kBuffers / 2);
    EXPECT_EQ(mapper->getDroppedEventCount(), 0);
    instrument->getAuxVoice()->stop();
    device->stop();
    device->unloadDriver();
    GNAudioDevice::resetCurrentDevice();
    mapper->disconnectPort(keyboard.get());
    mapper->disconnectFromNeighbours();
    instrument->disconnectFromNeighbours();
    PlatformAudioDriver::setShared(nullptr);
    GNAudioDevice::setIgnoreBufferUnderruns(false);
    first->clearMappings();
    second->clearMappings();
    instrument->setProgram(program);
    first->purgeReleasedMappings();
    second->purgeReleasedMappings();
}

// Keys queued from the window (addEvent) by a thread of their own while a
// key's phrase is exported: the voice hands its frames over on the audio
// thread, the user-interface thread flushes them, waits for the last one
// and closes the file, or cancels and removes it, all while buffers flow
// on the null device's thread under the allocation tripwire.
TEST_F(InstrumentThreads, KeysFromTheWindowAndAnExportsHandOverMeetBuffersInFlight)
{
    constexpr int32_t kKeys = 8;
    constexpr int32_t kExportKey = 90;
    for (int32_t key = kFirstKey; key < kFirstKey + kKeys; ++key) {
        GNOwned<SVArrangement> phrase = phraseArrangement(wave);
        program->assignArrangementToKey(phrase.get(), key)->getStartTime()->setSongTime(2.24);
    }
    OVKeyMapping* exported = mapKey(kExportKey);
    exported->setLoopStart(2.0);
    exported->setLoopEnd(2.5);

    NullDeviceChain chain(instrument.get(), kRate, 128);
    start(128);
    chain.device->run();
    chain.startBuffers(std::chrono::microseconds(50));
    std::atomic<bool> done { false };
    std::atomic<int32_t> queued { 0 };
    std::thread keys([&] {
        for (int32_t round = 0; !done.load(std::memory_order_acquire); ++round) {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            const int32_t key = kFirstKey + round % kKeys;
            instrument->queueKey(key, true);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            instrument->queueKey(key, false);
            queued.fetch_add(2, std::memory_order_relaxed);
        }
    });

    // A whole export first and last, and between them exports cancelled
    // while the voice writes, each a little later than the one before.
    const int64_t frames = static_cast<int64_t>(kRate * 0.5);
    constexpr int32_t kRounds = 12;
    for (int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::filesystem::path file = folder / ("Export " + std::to_string(round) + ".wav");
        ASSERT_EQ(exported->startAudioExport(posixFilePath(file)), nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (round > 0 && round < kRounds - 1) {
            while (exported->getFramesToRecord() == frames && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(37 * round));
            exported->cancelAudioExport();
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        while (!exported->hasHandedOverExport() && std::chrono::steady_clock::now() < deadline) {
            exported->flushAudioExport();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(exported->finishAudioExport());
        GNSoundFile* written = GNSoundFile::createForReadingAtPath(posixFilePath(file));
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->getSampleCount(), frames);
        written->close();
    }
    // The last note off reaches the instrument.
    done.store(true, std::memory_order_release);
    keys.join();
    EXPECT_TRUE(chain.waitForBuffers(4));
    chain.stopBuffers();
    EXPECT_FALSE(instrument->isKeyHeld(kExportKey));
    EXPECT_GT(queued.load(), 0);
}


// The phrase editor edits the phrase of a key that sounds: its notes
// deleted with the Delete key and brought back with "Undo", each edit
// handed to the voices through the key mapping's prepareForPlayback, while
// a thread presses and releases the key and buffers flow on the null
// device's thread under the allocation tripwire.
TEST_F(InstrumentThreads, PhraseEditsMeetTheKeysBuffersInFlight)
{
    constexpr int32_t kKey = kFirstKey;
    for (int32_t type : { 26, 27 })
        RKRepresentationTypes::getSharedInstance()->registerType(type);
    OVKeyMapping* mapping = mapKey(kKey);
    GNOwned<OVEditorView> editor = OVEditorView::allocAndInit();
    editor->setFrame(0, 0, 600, 300);
    editor->setKeyMapping(mapping);
    SVMelody* melody = editor->getCurrentMelody();
    ASSERT_NE(melody, nullptr);
    const auto sounding = [melody] {
        int32_t count = 0;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            count += static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(i))->isSilent() ? 0 : 1;
        return count;
    };
    const int32_t notes = sounding();
    ASSERT_GT(notes, 0);
    GNUndoManager* manager = mapping->getArrangement()->getUndoManager();
    ASSERT_NE(manager, nullptr);

    NullDeviceChain chain(instrument.get(), kRate, 128);
    start(128);
    chain.device->run();
    chain.startBuffers(std::chrono::microseconds(50));
    std::atomic<bool> done { false };
    std::thread keys([&] {
        while (!done.load(std::memory_order_acquire)) {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            instrument->queueKey(kKey, true);
            std::this_thread::sleep_for(std::chrono::microseconds(700));
            instrument->queueKey(kKey, false);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    GNEvent* deleteKey = GNEvent::createKeyEvent(GNEventTypeKeyDown, GNString::createWithCString(""),
        GNKeyFlagDelete, 0);
    for (int32_t round = 0; round < 24; ++round) {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        editor->selectAllNotes();
        editor->handleEvent(deleteKey);
        manager->closeCurrentFrame();
        EXPECT_EQ(sounding(), 0);
        editor->performAction(GNAction::createWithName(GNString::createWithCString("GNUndo")));
        EXPECT_EQ(sounding(), notes);
        SVWaveSegment::updateWaitingSegments();
    }
    done.store(true, std::memory_order_release);
    keys.join();
    EXPECT_TRUE(chain.waitForBuffers(4));
    chain.stopBuffers();
    editor->setKeyMapping(nullptr);
}

// The soundbank browser's preview against buffers in flight on the null
// device's thread under the allocation tripwire: a phrase played once and
// stopped, one looping and stopped, and a folder of two phrases that moves
// on to its second at the end of the first, where the browser loads the
// file after it (none: the folder ends) into the slot the voice left.
TEST_F(InstrumentThreads, ThePreviewPlaysStopsAndAdvancesThroughAFolderAgainstTheAudioThread)
{
    GNOwned<OVProcessorController> controller = OVProcessorController::allocAndInit();
    controller->setProcessor(instrument.get());
    GNOwned<OVBrowser> browser = OVBrowser::allocAndInit();
    browser->setProcessorController(controller.get());
    OVAuxVoice* preview = instrument->getAuxVoice();

    NullDeviceChain chain(instrument.get(), kRate, 128);
    start(128);
    chain.device->run();
    chain.startBuffers(std::chrono::microseconds(50));
    int32_t advanced = 0;
    constexpr int32_t kRounds = 12;
    for (int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        GNOwned<SVArrangement> first = phraseArrangement(wave);
        GNOwned<SVArrangement> second = phraseArrangement(wave);
        switch (round % 3) {
        case OVBrowser::PlayOneShot:
        case OVBrowser::PlayCycle:
            first->setLoopState(round % 3 == OVBrowser::PlayCycle);
            preview->setNotifiesAtEnd(false);
            preview->playArrangement(first.get());
            EXPECT_TRUE(chain.waitForBuffers(3));
            break;
        default: {
            first->setLoopState(false);
            second->setLoopState(false);
            preview->setNotifiesAtEnd(true);
            preview->playArrangements(first.get(), second.get());
            // The first ends early, from its first note on.
            preview->getFirstSlot()->setLoopEnd(2.3);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (preview->getCurrentSlot() != preview->getSecondSlot() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (preview->getCurrentSlot() == preview->getSecondSlot()) {
                ++advanced;
                browser->previewDidAdvance();
                EXPECT_EQ(preview->getFirstSlot()->getArrangement(), nullptr);
            }
            EXPECT_TRUE(chain.waitForBuffers(3));
            break;
        }
        }
        preview->stop();
        EXPECT_EQ(preview->getPlayingArrangement(), nullptr);
        first->dismantle();
        second->dismantle();
    }
    chain.stopBuffers();
    EXPECT_EQ(advanced, kRounds / 3);
    browser->setProcessorController(nullptr);
    controller->setProcessor(nullptr);
}

// A preview let go within a note, while buffers flow on the null device's
// thread under the allocation tripwire: the sound fades out over the voice's
// release fade and is silent after it, instead of breaking off. No step from
// sample to sample after the stop is above s + p/32 (s the largest step of
// the note before it, p its peak), the limit a listener hears as a click,
// and the sound ends within the fade's frames of the start of a buffer
// rendered while the stop waited.
TEST_F(InstrumentThreads, APreviewLetGoWithinANoteFadesOutInsteadOfBreakingOff)
{
    constexpr int32_t kBufferFrames = 128;
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    OVAuxVoice* preview = instrument->getAuxVoice();
    preview->setNotifiesAtEnd(false);
    // Room for every buffer the test renders, made before the audio thread
    // writes into it.
    std::vector<float> heard(static_cast<size_t>(kRate) * 16);
    std::atomic<size_t> frames { 0 };

    NullDeviceChain chain(instrument.get(), kRate, kBufferFrames);
    start(kBufferFrames);
    chain.device->run();
    chain.startBuffers(std::chrono::microseconds(2000), [&](float* const* outputs, int32_t count) {
        const size_t at = frames.load(std::memory_order_relaxed);
        if (at + static_cast<size_t>(count) > heard.size())
            return;
        for (int32_t i = 0; i < count; ++i)
            heard[at + static_cast<size_t>(i)] = outputs[0][i];
        frames.store(at + static_cast<size_t>(count), std::memory_order_release);
    });
    const int64_t played = chain.getRenderedCount();
    preview->playArrangement(phrase.get());
    // Into the first note's body (it sounds 0.45 s from 2.25 s of the
    // phrase, which starts at its sound start time).
    const double firstNote = 2.25 - phrase->getSoundStartTime();
    ASSERT_GE(firstNote, 0.0);
    ASSERT_TRUE(chain.waitForBuffers(static_cast<int64_t>(std::ceil((firstNote + 0.2) * kRate / kBufferFrames))));
    const int64_t asked = chain.getRenderedCount();
    preview->stop();
    const int64_t stopped = chain.getRenderedCount();
    EXPECT_FALSE(preview->isPreviewing());
    EXPECT_EQ(preview->getPlayingArrangement(), nullptr);
    ASSERT_TRUE(chain.waitForBuffers(8));
    chain.stopBuffers();

    const size_t total = frames.load(std::memory_order_acquire);
    // The buffers counted from the first one heard.
    const auto frameOf = [](int64_t buffer) { return static_cast<size_t>(buffer) * kBufferFrames; };
    ASSERT_GT(total, frameOf(stopped) + 4 * kBufferFrames);
    // The note before the stop: its steepest step and its peak, from 50 ms
    // into it.
    const size_t noteStart = frameOf(played) + static_cast<size_t>((firstNote + 0.05) * kRate);
    const size_t fadeFrom = frameOf(asked);
    ASSERT_LT(noteStart + kBufferFrames, fadeFrom);
    float steady = 0.0f;
    float peak = 0.0f;
    for (size_t i = noteStart; i + 1 < fadeFrom; ++i) {
        steady = std::max(steady, std::fabs(heard[i + 1] - heard[i]));
        peak = std::max(peak, std::fabs(heard[i]));
    }
    ASSERT_GT(peak, 0.1f) << "the note sounded before the stop";
    const float limit = steady + peak / 32.0f;
    for (size_t i = fadeFrom - 1; i + 1 < total; ++i)
        ASSERT_LE(std::fabs(heard[i + 1] - heard[i]), limit) << "frame " << i + 1 - fadeFrom << " after the stop was asked";
    // The last frame that sounds.
    size_t last = total - 1;
    while (last > 0 && heard[last] == 0.0f)
        --last;
    // The fade is made by one of the buffers rendered while the stop waited
    // (the one in progress when it asked may have passed the voice), within
    // its first frames; silence follows.
    const size_t fadeBuffer = last / kBufferFrames;
    EXPECT_GE(fadeBuffer, fadeFrom / kBufferFrames);
    EXPECT_LE(fadeBuffer, frameOf(stopped) / kBufferFrames);
    EXPECT_LT(last % kBufferFrames, static_cast<size_t>(OVVoice::kReleaseFadeFrames));
    float sounding = 0.0f;
    for (size_t i = (fadeBuffer - 1) * kBufferFrames; i < fadeBuffer * kBufferFrames; ++i)
        sounding = std::max(sounding, std::fabs(heard[i]));
    EXPECT_GT(sounding, peak / 2.0f) << "the note sounds up to the buffer that fades it";
    phrase->dismantle();
}

// A held key's phrase edited on the user-interface thread while the null
// device's thread renders it under the allocation tripwire: notes moved up
// and down, stretched, and the edits undone and redone, each followed by the
// mapping's preparation for playback, which waits for the buffer in
// progress. The voice reads nothing the edits change under it (the
// thread-sanitizer pass runs this case), and the key sounds on after every
// preparation.
TEST_F(InstrumentThreads, AHeldKeysPhraseEditedAndPreparedAgainWhileItSounds)
{
    constexpr int32_t kKey = 60;
    OVKeyMapping* mapping = mapKey(kKey);
    SVArrangement* phrase = mapping->getArrangement();
    phrase->createUndoManager();
    GNUndoManager* undo = phrase->getUndoManager();
    SVMelody* melody = static_cast<SVTrack*>(phrase->getTracks()->getObjectAtIndex(0))->getMelody();
    ASSERT_GT(melody->getNotes()->getCount(), 1);

    std::atomic<int64_t> loudFrames { 0 };
    NullDeviceChain chain(instrument.get(), kRate, 128);
    start(128);
    chain.device->run();
    chain.startBuffers(std::chrono::microseconds(100), [&](float* const* outputs, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            if (std::isfinite(outputs[0][i]) && std::fabs(outputs[0][i]) > 1.0e-4f)
                loudFrames.fetch_add(1, std::memory_order_relaxed);
    });
    instrument->queueKey(kKey, true);
    // Into the phrase's first note (0.25 s after the press).
    ASSERT_TRUE(chain.waitForBuffers(buffersFor(0.35) * 2));
    ASSERT_GT(loudFrames.load(), 0) << "the key sounds before the edits";

    constexpr int32_t kRounds = 24;
    for (int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNList* notes = GNList::createWithList(melody->getNotes());
        GNList* first = GNList::createWithObjects(notes->getObjectAtIndex(0));
        undo->openNewUndoFrame();
        switch (round % 4) {
        case 0:
            EXPECT_TRUE(melody->transposeNotes(notes, 200.0f, 0, false, nullptr, 0.0f));
            break;
        case 1:
            EXPECT_TRUE(melody->transposeNotes(first, -300.0f, 0, false, nullptr, 0.0f));
            break;
        case 2:
            melody->stretchNoteTimes(first, false, 0, 0.05);
            break;
        default:
            melody->stretchNoteTimes(notes, true, 0, -0.02);
            break;
        }
        undo->closeCurrentFrame();
        mapping->prepareForPlayback();
        EXPECT_TRUE(chain.waitForBuffers(2));
        if (round % 3 == 2) {
            undo->undo();
            mapping->prepareForPlayback();
            EXPECT_TRUE(chain.waitForBuffers(2));
            undo->redo();
            mapping->prepareForPlayback();
        }
        // The key goes down again now and then, so that the phrase sounds
        // from its start after a preparation as well as from within.
        if (round % 8 == 7) {
            instrument->queueKey(kKey, false);
            EXPECT_TRUE(chain.waitForBuffers(2));
            instrument->queueKey(kKey, true);
        }
    }
    // After the last preparation the key still sounds.
    const int64_t before = loudFrames.load();
    EXPECT_TRUE(chain.waitForBuffers(buffersFor(0.35) * 2));
    EXPECT_GT(loudFrames.load(), before) << "the key sounds after the last preparation";
    instrument->queueKey(kKey, false);
    EXPECT_TRUE(chain.waitForBuffers(4));
    chain.stopBuffers();
}

} // namespace
