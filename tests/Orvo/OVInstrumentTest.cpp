// The phrase instrument: its soft clipper and output gain over the voices'
// sum, keys restarting in place, the selected key, voice modes, buses and
// their names, the parameters and their state, the host tempo and the
// preview, pitch shifts heard with kept and moved formants, and a program
// of an installed soundbank, each against what a listener or a host
// expects.
#include "Orvo/OVAuxVoice.h"
#include "Orvo/OVSoundbank.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVVoice.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNSimpleLimiter.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"

#include "tools/OVDemoSoundbank.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/InstrumentRig.h"
#include "tests/support/LeakCheck.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/ScopedEnvironment.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kKey = 57;

// What aubio's YIN detector hears in a WAVE file at 48 kHz, frame by frame.
struct PitchTrack {
    std::vector<double> times;
    std::vector<double> hertz;

    // The median of the pitches heard between the two times (0 if none).
    double medianBetween(double from, double to) const
    {
        std::vector<double> heard;
        for (size_t f = 0; f < times.size() && f < hertz.size(); ++f)
            if (times[f] >= from && times[f] <= to && hertz[f] > 0)
                heard.push_back(hertz[f]);
        return heard.empty() ? 0.0 : median(heard);
    }
};

PitchTrack pitchTrackOf(const std::filesystem::path& wave)
{
    const ProgramRun pitch = runProgram({ "aubiopitch", "-i", wave.string(), "-r", "48000", "-p", "yin", "-B", "2048",
        "-H", "256" });
    EXPECT_EQ(pitch.exitCode, 0) << pitch.output;
    PitchTrack track { numbersInColumn(pitch.output, 0), numbersInColumn(pitch.output, 1) };
    EXPECT_EQ(track.times.size(), track.hertz.size());
    return track;
}

// Cents from the pitch expected to the pitch heard.
double centsOff(double heard, double expected)
{
    return 1200.0 * std::log2(heard / expected);
}

class Instrument : public InstrumentRig {
protected:
    // Flags of the 13 parameter slots, read and cleared.
    void watch()
    {
        storage = GNOwned<GNStorage>(GNStorage::allocAndInit());
        instrument->addParameterStorage(storage.get());
    }
    void TearDown() override
    {
        if (storage)
            instrument->removeParameterStorage(storage.get());
        InstrumentRig::TearDown();
    }
    bool posted(int32_t index) { return GNAudioProcessor::takeParameterChange(storage.get(), index); }

    GNRef<GNStorage> storage;
};

TEST_F(Instrument, TheSoftClipperBendsTheGainedSumAboveItsKnee)
{
    const struct {
        float in;
        float out;
    } knee[] = { { 1.0f, 0.975f }, { 2.0f, 0.99773f }, { -1.0f, -0.975f }, { 0.9f, 0.9f }, { 0.95f, 0.95f } };
    for (const auto& k : knee)
        EXPECT_NEAR(GNSimpleLimiterSoftClip(k.in, OVInstrument::kSoftClipKnee), k.out, 1e-5) << k.in;

    mapKey(kKey);
    start();
    const Rendered reference = play(kKey, 127, 0.6);
    for (const float gain : { 0.5f, 2.0f, 4.0f }) {
        SCOPED_TRACE(gain);
        program->setOutputGain(gain);
        const Rendered heard = play(kKey, 127, 0.6);
        for (size_t i = 0; i < reference.frames(); ++i) {
            const float expected = GNSimpleLimiterSoftClip(reference.channels[0][i] * gain, OVInstrument::kSoftClipKnee);
            ASSERT_NEAR(heard.channels[0][i], expected, 1e-5) << "frame " << i;
        }
        EXPECT_LT(heard.peak(0), 1.0f);
    }
}

TEST_F(Instrument, PressingASoundingKeyAgainRestartsItsVoiceInPlace)
{
    mapKey(kKey);
    mapKey(60);
    start();
    const Rendered reference = play(kKey, 127, 0.6);
    Rendered heard;
    press(kKey, 127);
    press(60, 127);
    render(buffersFor(0.3), &heard);
    GNPolyMidiInstrumentVoice* voice = instrument->getVoiceForKey(kKey);
    ASSERT_NE(voice, nullptr);
    const int32_t active = instrument->getActiveNoteCount();
    const int32_t place = instrument->getVoices()->getIndexOfObjectIdenticalTo(voice);
    release(60);
    Rendered afterRelease;
    render(1, &afterRelease);

    press(kKey, 127);
    EXPECT_EQ(instrument->getVoiceForKey(kKey), voice);
    EXPECT_EQ(instrument->getVoices()->getIndexOfObjectIdenticalTo(voice), place);
    EXPECT_EQ(instrument->getActiveNoteCount(), active - 1) << "only the release of 60 counted";
    Rendered again;
    render(buffersFor(0.6), &again);
    release(kKey);
    Rendered tail;
    render(1, &tail);
    // The phrase from its start again, as the first press played it.
    for (size_t i = 0; i < reference.frames() && i < again.frames(); ++i)
        ASSERT_NEAR(again.channels[0][i], reference.channels[0][i], 1e-4) << "frame " << i;
}

TEST_F(Instrument, TheSelectedKeyIsTheLastPressedStillHeld)
{
    mapKey(kKey);
    start();
    watch();
    const struct {
        const char* what;
        int32_t key;
        bool down;
        int32_t selected;
    } steps[] = {
        { "57 down", 57, true, 57 },
        { "60 down (no phrase)", 60, true, 60 },
        { "57 up: 60 stays", 57, false, 60 },
        { "60 up: none", 60, false, 128 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.down)
            press(s.key, 100);
        else
            release(s.key);
        EXPECT_EQ(instrument->getSelectedKey(), s.selected);
        EXPECT_EQ(instrument->isKeyHeld(s.key), s.down);
        EXPECT_TRUE(posted(OVInstrument::kParameterIndexKeys));
        Rendered ignored;
        render(1, &ignored);
    }
    EXPECT_EQ(instrument->getVoiceForKey(60), nullptr) << "a key without a phrase takes no voice";
}

TEST_F(Instrument, VoiceModesOfProgramsBecomeTheNoteModes)
{
    const struct {
        int32_t programMode;
        int32_t noteMode;
    } cases[] = { { 1, GNMidiInstrument::VoiceModeMonophonic }, { 0, GNMidiInstrument::VoiceModePolyphonic },
        { 1, GNMidiInstrument::VoiceModeMonophonic }, { 2, GNMidiInstrument::VoiceModePolyphonic },
        { 1, GNMidiInstrument::VoiceModeMonophonic }, { 9, GNMidiInstrument::VoiceModeMonophonic } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programMode);
        GNOwned<OVProgram> loaded = OVProgram::allocAndInit();
        loaded->setVoiceMode(c.programMode);
        const Raised raised = raisedBy([&] { instrument->setProgram(loaded.get()); });
        EXPECT_EQ(raised.name, "");
        EXPECT_EQ(instrument->getProgram(), loaded.get());
        EXPECT_EQ(instrument->getVoiceMode(), c.noteMode);
    }
    program = instrument->getProgram();
    EXPECT_EQ(raisedBy([&] { instrument->setProgram(nullptr); }).name, "GNAssertionException");
}

TEST_F(Instrument, SixteenOutputsOfferEightNamedStereoBuses)
{
    const struct {
        GNAudioChannelFormat input;
        GNAudioChannelFormat output;
        bool supported;
    } formats[] = { { 0, 1, true }, { 0, 2, true }, { 0, 16, true }, { 0, 16 | GNAudioBusChannelFormatBit, true },
        { 0, 4, false }, { 2, 2, false }, { 0, 0, false } };
    for (const auto& f : formats)
        EXPECT_EQ(instrument->supportsChannelFormats(f.input, f.output), f.supported) << f.input << " " << f.output;

    instrument->setOutputChannelFormat(16 | GNAudioBusChannelFormatBit);
    GNList* buses = instrument->getOutputChannelDescriptions();
    ASSERT_EQ(buses->getCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        auto* bus = static_cast<GNDictionary*>(buses->getObjectAtIndex(i));
        const std::string name = "Tessel " + std::to_string(2 * i + 1) + "-" + std::to_string(2 * i + 2);
        EXPECT_EQ(textOf(static_cast<GNString*>(bus->getObjectForKey(GNString::createWithCString("name")))), name);
        EXPECT_EQ(static_cast<GNNumber*>(bus->getObjectForKey(GNString::createWithCString("channelFormat")))->getIntValue(),
            GNAudioStereo);
    }
    instrument->setOutputChannelFormat(GNAudioStereo);
    EXPECT_EQ(instrument->getOutputChannelDescriptions(), GNAudioGetChannelDescriptions(GNAudioStereo));
    EXPECT_EQ(textOf(instrument->getName()), "TesselInstrument");
    EXPECT_EQ(textOf(instrument->getControllerClassname()), "OVProcessorController");
}

TEST_F(Instrument, ParametersFoldIntoTheKeysTheirMappingsCover)
{
    watch();
    EXPECT_EQ(instrument->getParameterCount(), 8);
    EXPECT_EQ(instrument->getParameterStorageCount(), 13);
    EXPECT_EQ(textOf(instrument->getParameterName(0)), "Tessel Parameter 1");
    EXPECT_EQ(textOf(instrument->getParameterName(7)), "Tessel Parameter 8");
    const int32_t targets[] = { OVParameterMapping::TargetVolume, OVParameterMapping::TargetVolume,
        OVParameterMapping::TargetPan, OVParameterMapping::TargetPitch, OVParameterMapping::TargetFormant };
    for (int32_t i = 0; i < 5; ++i) {
        OVParameterMapping* mapping = program->getParameterMapping(i);
        mapping->setTarget(targets[i]);
        mapping->setMinKey(40);
        mapping->setMaxKey(80);
    }
    const float values[] = { 0.5f, 1.5f, 0.75f, 1.0f, 0.0f };
    for (int32_t i = 0; i < 5; ++i) {
        instrument->setParameterValue(values[i], i);
        EXPECT_TRUE(posted(i));
        EXPECT_FLOAT_EQ(instrument->getParameterValue(i), values[i]);
    }
    const struct {
        int32_t key;
        float volume, pan, pitch, formant;
    } keys[] = { { 60, 0.75f, 0.5f, 2.0f, 0.5f }, { 30, 1.0f, 0.0f, 1.0f, 1.0f } };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_FLOAT_EQ(instrument->getVolumeForKey(k.key), k.volume);
        EXPECT_FLOAT_EQ(instrument->getPanForKey(k.key), k.pan);
        EXPECT_FLOAT_EQ(instrument->getPitchFactorForKey(k.key), k.pitch);
        EXPECT_FLOAT_EQ(instrument->getFormantFactorForKey(k.key), k.formant);
    }
}

TEST_F(Instrument, TheParameterStateCarriesTheProgramAndOnlyAProgram)
{
    program->setName(GNString::createWithCString("Strings"));
    for (int32_t i = 0; i < 8; ++i)
        instrument->setParameterValue(0.1f * static_cast<float>(i + 1), i);
    GNRef<GNData> state = instrument->createParameterState();
    ASSERT_TRUE(state);

    GNOwned<OVInstrument> other = OVInstrument::allocAndInit();
    other->setParameterState(state);
    EXPECT_EQ(textOf(other->getProgram()->getName()), "Strings");
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(other->getParameterValue(i), 0.1f * static_cast<float>(i + 1));

    GNOwned<OVKeyMapping> notAProgram = OVKeyMapping::allocAndInit();
    // A list that holds a program and itself: the loop is broken once
    // written, so that only the reader can leave one behind.
    GNList* loop = GNList::createWithObjects(OVProgram::create());
    loop->addObject(loop);
    GNData* loopState = GNArchiver::create()->getDataForRootObject(loop);
    loop->removeAllObjects();
    const struct {
        const char* what;
        GNData* data;
    } foreign[] = {
        { "a key mapping", GNArchiver::create()->getDataForRootObject(notAProgram.get()) },
        { "damaged bytes", GNData::createWithBytes("GNFA\0\0\0\1garbage", 16) },
        { "a string", GNArchiver::create()->getDataForRootObject(GNString::createWithCString("x")) },
        { "a list that holds a program and itself", loopState },
    };
    for (const auto& f : foreign) {
        SCOPED_TRACE(f.what);
        OVProgram* before = other->getProgram();
        other->setParameterValue(0.25f, 0);
        LogCapture log;
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            other->setParameterState(f.data);
        }
        EXPECT_TRUE(log.contains("OVInstrument::setParameterState(): Not a OVProgram"));
        EXPECT_EQ(other->getProgram(), before);
        EXPECT_FLOAT_EQ(other->getParameterValue(0), 0.25f);
        EXPECT_FALSE(leakSanitizerFindsLeaks()) << "the refused state outlived the read";
    }
}

// "load": a program document read through the checked reader becomes the
// program with its parameter values; a file that is damaged, holds another
// kind of document or is missing leaves program and values as they were
// and answers the text for an alert, naming the file.
TEST_F(Instrument, ALoadedProgramDocumentIsInstalledAndADamagedOrForeignOneChangesNothing)
{
    GNOwned<OVProgram> saved = OVProgram::allocAndInit();
    saved->setName(GNString::createWithCString("Loaded"));
    GNList* values = GNList::create();
    for (int32_t i = 0; i < 8; ++i)
        values->addObject(GNNumber::createWithFloat(0.5f + 0.05f * static_cast<float>(i)));
    saved->getDictionary()->setObjectForKey(values, GNString::createWithCString("indexedParameters"));
    const std::filesystem::path good = folder / "Loaded.tsld";
    ASSERT_TRUE(saved->writeDocumentToPath(posixFilePath(good)));
    const std::vector<uint8_t> bytes = readBytes(good);
    const std::filesystem::path cut = folder / "Cut.tsld";
    writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    const std::filesystem::path flipped = folder / "Flipped.tsld";
    std::vector<uint8_t> damaged(bytes);
    for (size_t i = damaged.size() / 3; i < damaged.size(); i += 7)
        damaged[i] = static_cast<uint8_t>(damaged[i] ^ 0xA5);
    writeBytes(flipped, damaged);
    GNOwned<OVKeyMapping> loose = OVKeyMapping::allocAndInit();
    const std::filesystem::path foreign = folder / "Key.tslk";
    ASSERT_TRUE(loose->writeDocumentToPath(posixFilePath(foreign)));

    program->setName(GNString::createWithCString("Before"));
    OVKeyMapping* kept = mapKey(kKey);
    instrument->setParameterValue(0.125f, 2);
    const struct {
        const char* what;
        std::filesystem::path file;
    } refused[] = {
        { "cut in half", cut },
        { "bytes flipped", flipped },
        { "a key-mapping document", foreign },
        { "no such file", folder / "Missing.tsld" },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        LogCapture log;
        GNString* error = instrument->loadProgramDocument(posixFilePath(r.file));
        ASSERT_NE(error, nullptr);
        EXPECT_NE(textOf(error).find(r.file.filename().string()), std::string::npos) << textOf(error);
        EXPECT_EQ(instrument->getProgram(), program.get());
        EXPECT_EQ(program->getMappingForKey(kKey), kept);
        EXPECT_FLOAT_EQ(instrument->getParameterValue(2), 0.125f);
    }
    EXPECT_EQ(instrument->loadProgramDocument(posixFilePath(good)), nullptr);
    EXPECT_EQ(textOf(instrument->getProgram()->getName()), "Loaded");
    EXPECT_NE(instrument->getProgram(), program.get());
    EXPECT_FLOAT_EQ(instrument->getParameterValue(2), 0.6f);
    EXPECT_FLOAT_EQ(instrument->getParameterValue(7), 0.85f);
    instrument->setProgram(program);
}

// The step buttons and the typed tempo keep the tempo within 10 to 360 bpm,
// and every key of the program plays at it: its phrase's play tempo is the
// tempo / the phrase's own tempo x the key's tempo factor.
TEST_F(Instrument, StepsAndTypedTemposStayWithin10And360AndEveryKeyFollows)
{
    OVKeyMapping* plain = mapKey(kKey);
    OVKeyMapping* halved = mapKey(kKey + 1);
    ASSERT_TRUE(halved->multiplyTempoFactor(0.5));
    enum Step { Typed, Up, Down };
    const struct {
        const char* what;
        double before;
        Step step;
        double typed;
        double after;
    } cases[] = {
        { "up at the top stays", 360.0, Up, 0.0, 360.0 },
        { "up from 359.5 stops at the top", 359.5, Up, 0.0, 360.0 },
        { "up by one", 120.0, Up, 0.0, 121.0 },
        { "down at the bottom stays", 10.0, Down, 0.0, 10.0 },
        { "down from 10.5 stops at the bottom", 10.5, Down, 0.0, 10.0 },
        { "down by one", 120.0, Down, 0.0, 119.0 },
        { "typed 0 is the lowest", 120.0, Typed, 0.0, 10.0 },
        { "typed below zero is the lowest", 120.0, Typed, -40.0, 10.0 },
        { "typed above the top is the highest", 120.0, Typed, 1000.0, 360.0 },
        { "typed within is taken", 120.0, Typed, 90.5, 90.5 },
        { "typed no number changes nothing", 120.0, Typed, std::nan(""), 120.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        instrument->setTempo(c.before);
        const double answered = c.step == Up ? instrument->increaseTempo()
            : c.step == Down                 ? instrument->decreaseTempo()
                                             : instrument->takeTypedTempo(c.typed);
        EXPECT_DOUBLE_EQ(answered, c.after);
        EXPECT_DOUBLE_EQ(instrument->getTempo(), c.after);
        for (OVKeyMapping* mapping : { plain, halved }) {
            EXPECT_DOUBLE_EQ(mapping->getTempo(), c.after);
            EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(),
                c.after / mapping->getPhraseTempo() * mapping->getTempoFactor());
        }
    }
}

TEST_F(Instrument, AFollowingProgramTakesANewHostTempoAndPostsIt)
{
    OVKeyMapping* mapping = mapKey(kKey);
    start();
    watch();
    GNOwned<GNAudioTimeEnvironment> host = GNAudioTimeEnvironment::allocAndInit();
    instrument->setTimeEnvironment(host.get());
    const struct {
        const char* what;
        bool follows;
        double tempo;
        bool taken;
    } steps[] = {
        { "a new tempo", true, 90.0, true },
        { "the same tempo posts nothing", true, 90.0, false },
        { "another", true, 100.0, true },
        { "not followed: never read", false, 140.0, false },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        program->setFollowsHostTempo(s.follows);
        host->setTempo(s.tempo);
        const double before = instrument->getTempo();
        Rendered ignored;
        render(1, &ignored);
        EXPECT_EQ(posted(OVInstrument::kParameterIndexTempo), s.taken);
        EXPECT_DOUBLE_EQ(instrument->getTempo(), s.taken ? s.tempo : before);
        EXPECT_DOUBLE_EQ(instrument->getHostTempo(), s.taken ? s.tempo : before);
        if (s.taken)
            EXPECT_DOUBLE_EQ(mapping->getTempo(), s.tempo);
    }
    instrument->setTimeEnvironment(nullptr);
}

TEST_F(Instrument, ThePreviewPlaysOnTopOfTheKeysAndGivesBackTheOutputGain)
{
    watch();
    start();
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    OVAuxVoice* preview = instrument->getAuxVoice();
    ASSERT_NE(preview, nullptr);
    program->setOutputGain(0.8f);
    preview->playArrangement(phrase.get());
    EXPECT_TRUE(preview->isPreviewing());
    EXPECT_TRUE(OVVoice::isAuditionActive());
    EXPECT_EQ(preview->getPlayingArrangement(), phrase.get());
    program->setOutputGain(0.3f);  // the window's gain while previewing
    // A single phrase starts at its sound start time: its first note (at
    // 2.25 s of the phrase) sounds that much later.
    const double firstNote = 2.25 - phrase->getSoundStartTime();
    ASSERT_GE(firstNote, 0.0);
    Rendered heard;
    render(buffersFor(firstNote + 0.2), &heard);
    size_t onset = 0;
    while (onset < heard.frames() && std::fabs(heard.channels[0][onset]) < 1e-3f)
        ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / kRate, firstNote, 0.02);
    preview->stop();
    EXPECT_FALSE(preview->isPreviewing());
    EXPECT_EQ(preview->getPlayingArrangement(), nullptr);
    EXPECT_FLOAT_EQ(program->getOutputGain(), 0.8f);
    Rendered after;
    render(2, &after);
    EXPECT_EQ(after.peak(0), 0.0f);

    // At the loop end the preview moves to the second phrase and says so.
    GNOwned<SVArrangement> next = phraseArrangement(wave);
    preview->playArrangements(phrase.get(), next.get());
    preview->getFirstSlot()->setLoopEnd(2.4);
    posted(OVInstrument::kParameterIndexPreview);
    Rendered moving;
    render(buffersFor(3.0), &moving);
    EXPECT_TRUE(posted(OVInstrument::kParameterIndexPreview));
    EXPECT_EQ(preview->getPlayingArrangement(), next.get());
    preview->stop();
}

// The grain mode keeps a phrase's formants unless told otherwise: it
// samples the source's spectral envelope at the shifted harmonics. A pure
// tone's envelope is one window-wide peak at its own frequency, so the
// shifted tone fades as the shift grows and vanishes at an octave, where the
// grain window's spectrum has its first zero; with the formants following
// the pitch (by the mapping's follow or its formant offset) the tone keeps
// its level at every shift. Levels are RMS of the held note against the
// unshifted one.
TEST_F(Instrument, AKeptFormantFadesAPureToneShiftedTowardsAnOctave)
{
    const struct {
        float octaves;
        float follow;
        float formantOffset;
        double lowest;
        double highest;
    } cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.98, 1.02 },
        { -1.0f, 0.0f, 0.0f, 0.3, 0.9 },
        { 0.5f, 0.0f, 0.0f, 0.5, 0.98 },
        { 1.0f, 0.0f, 0.0f, 0.0, 0.001 },
        { 1.0f, 1.0f, 0.0f, 0.98, 1.02 },
        { 1.0f, 0.0f, 1.0f, 0.98, 1.02 },
        { -1.0f, 1.0f, 0.0f, 0.98, 1.02 },
        { 0.9f, 1.0f, 0.0f, 0.98, 1.02 },
    };
    const auto heldLevel = [&](float octaves, float follow, float formantOffset) {
        program->clearMappings();
        program->purgeReleasedMappings();
        OVKeyMapping* mapping = mapKey(kKey);
        mapping->setFormantFollow(follow, follow);
        mapping->setFormantOffset(formantOffset);
        mapping->setPitchOctaves(octaves);
        start();
        const Rendered out = play(kKey, 127, 0.6);
        double sum = 0.0;
        const auto from = static_cast<size_t>((kLeadIn + 0.05) * kRate);
        for (size_t i = from; i < out.frames(); ++i)
            sum += static_cast<double>(out.channels[0][i]) * out.channels[0][i];
        return std::sqrt(sum / static_cast<double>(out.frames() - from));
    };
    const double unshifted = heldLevel(0.0f, 0.0f, 0.0f);
    ASSERT_GT(unshifted, 0.3);
    for (const auto& c : cases) {
        SCOPED_TRACE("shift " + std::to_string(c.octaves) + " octaves, follow " + std::to_string(c.follow)
            + ", formant offset " + std::to_string(c.formantOffset));
        const double level = heldLevel(c.octaves, c.follow, c.formantOffset) / unshifted;
        EXPECT_GE(level, c.lowest);
        EXPECT_LE(level, c.highest);
    }
}

// The headless host opens a program document and plays note-ons through
// the event mapper and the instrument on the null device at 48 kHz and 256
// frames: each key's phrase is heard at its pitch (aubio, within 5 cents),
// at velocities 32, 64 and 127, its level following the velocity. The
// phrase is a pure tone: shifted by an octave it sounds only with its
// formant moved along (see above).
TEST_F(Instrument, TheHeadlessInstrumentPlaysEachKeysPhraseAtItsPitchAndVelocity)
{
    const struct {
        int32_t key;
        float octaves;
        float formantOffset;
        double hertz;
    } keys[] = { { 57, 0.0f, 0.0f, 220.0 }, { 64, 7.0f / 12.0f, 0.0f, 220.0 * std::exp2(7.0 / 12.0) },
        { 62, 5.0f / 12.0f, 0.0f, 220.0 * std::exp2(5.0 / 12.0) }, { 69, 1.0f, 1.0f, 440.0 } };
    const int32_t velocities[] = { 32, 64, 127 };
    // Each key at each velocity, a second apart.
    const auto startOf = [](size_t key, size_t velocity) { return static_cast<double>(3 * key + velocity); };
    std::string presses;
    for (size_t k = 0; k < std::size(keys); ++k) {
        mapKey(keys[k].key, keys[k].octaves)->setFormantOffset(keys[k].formantOffset);
        for (size_t v = 0; v < 3; ++v)
            presses += (presses.empty() ? "" : ",") + std::to_string(keys[k].key) + ":" + std::to_string(velocities[v])
                + "@" + std::to_string(startOf(k, v)) + "+0.8";
    }
    const std::filesystem::path document = folder / "Keys.tsld";
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(document)));
    const std::filesystem::path output = folder / "keys.wav";
    ProgramRun run;
    {
        ScopedEnvironment checks({ { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
            { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } });
        run = runProgram({ GN_AUDIO_HOST_PROGRAM, "--rate", "48000", "--frames", "256", "--keys", presses, "--output",
            output.string(), "instrument", document.string() });
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const PitchTrack track = pitchTrackOf(output);
    // The level of a phrase's first note, as sox measures it.
    const auto levelAt = [&](double at) {
        ProgramRun stat = runProgram({ "sox", output.string(), "-n", "remix", "1", "trim", std::to_string(at + 0.3),
            "0.35", "stat" });
        EXPECT_EQ(stat.exitCode, 0) << stat.output;
        const size_t line = stat.output.find("RMS     amplitude:");
        return line == std::string::npos ? 0.0
                                         : std::strtod(stat.output.c_str() + line + std::strlen("RMS     amplitude:"), nullptr);
    };
    for (size_t k = 0; k < std::size(keys); ++k) {
        const double softest = levelAt(startOf(k, 0));
        ASSERT_GT(softest, 0.01);
        for (size_t v = 0; v < 3; ++v) {
            SCOPED_TRACE("key " + std::to_string(keys[k].key) + " at velocity " + std::to_string(velocities[v]));
            const double at = startOf(k, v);
            const double heard = track.medianBetween(at + 0.3, at + 0.65);
            ASSERT_GT(heard, 0.0);
            EXPECT_NEAR(centsOff(heard, keys[k].hertz), 0.0, 5.0) << heard << " Hz";
            // The level follows velocity / 127.
            const double ratio = static_cast<double>(velocities[v]) / velocities[0];
            EXPECT_NEAR(levelAt(at) / softest, ratio, 0.05 * ratio);
        }
    }
}

// Live on the ALSA device, the instrument plays into the "null" PCM until
// the time-out, with the keys of every MIDI input.
TEST_F(Instrument, TheHeadlessInstrumentPlaysLiveIntoALSAsNullDevice)
{
    mapKey(kKey);
    const std::filesystem::path document = folder / "Live.tsld";
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(document)));
    ProgramRun run;
    {
        ScopedEnvironment checks({ { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } });
        run = runProgram({ GN_AUDIO_HOST_PROGRAM, "--device", "ALSA", "--pcm", "null", "--timeout", "0.5", "instrument",
            document.string() });
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("device ALSA at "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("listening to "), std::string::npos) << run.output;
}

// The demo soundbank the build makes, installed as the instrument's start-up
// installs a bank (opened, its archive registered under its identifier):
// its program "Demo", read from its document, plays the phrase of the key
// pressed out of the bank. Key 60 is the scale phrase, whose pitch follows
// the program's pitch parameter (0.5 neutral, an octave per half): aubio
// hears each of its first notes in its own stretch after the note on, as
// stored and with the melodic grain mode, up to an octave either way, from
// the full volume and neutral pitch the program starts with.
TEST_F(Instrument, AProgramOfAnInstalledSoundbankPlaysItsKeysPhrasesFromTheBank)
{
    OVSoundbank* bank = OVSoundbank::create();
    bank->setSourceFilePosixPath(GNString::createWithCString(GN_DEMO_SOUNDBANK));
    GNFileArchive* archive = bank->openArchive();
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(textOf(bank->getIdentifier()), OVDemoSoundbank::kIdentifier);
    SVSourceWavePool::getSharedInstance()->registerArchive(archive, bank->getIdentifier());
    // Loaded as the instrument window loads a program document, through the
    // parameter state: the values the program keeps start its keys at full
    // volume and neutral pitch.
    GNData* document = GNData::createWithContentsOfFilePath(posixFilePath(GN_DEMO_PROGRAM));
    ASSERT_NE(document, nullptr);
    instrument->setParameterState(document);
    GNRef<OVProgram> demo(instrument->getProgram());
    ASSERT_NE(demo.get(), program.get());
    ASSERT_EQ(textOf(demo->getName()), "Demo");
    EXPECT_EQ(instrument->getParameterValue(0), 1.0f);
    EXPECT_EQ(instrument->getParameterValue(1), 0.5f);
    EXPECT_EQ(instrument->getVolumeForKey(OVDemoSoundbank::kFirstKey), 1.0f);
    EXPECT_EQ(instrument->getPitchFactorForKey(OVDemoSoundbank::kFirstKey), 1.0f);

    const OVPhrase scale = OVDemoSoundbank::getPhrases().front();
    const int32_t key = OVDemoSoundbank::kFirstKey;
    constexpr double kSeconds = 1.6;
    OVKeyMapping* mapping = demo->getMappingForKey(key);
    ASSERT_NE(mapping, nullptr);
    auto* segment = static_cast<SVWaveSegment*>(
        mapping->getArrangement()->getTrackAtIndex(0)->getMelody()->getAllWaveSegments()->getObjectAtIndex(0));
    // The phrase as the bank stores it, then with the melodic grain mode.
    const struct {
        bool grains;
        float pitchParameter;
        int32_t semitones;
    } cases[] = { { false, 0.5f, 0 }, { true, 0.5f, 0 }, { true, 1.0f, 12 }, { true, 0.0f, -12 },
        { true, 0.5f + 7.0f / 24.0f, 7 } };
    for (const auto& c : cases) {
        if (c.grains && segment->getPlayAlgorithm()->getRenderModeIndex() != 5) {
            segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
            SVWaveSegment::updateWaitingSegments();
            mapping->prepareForPlayback();
        }
        instrument->setParameterValue(c.pitchParameter, 1);
        start();
        Rendered out;
        press(key, 127);
        render(buffersFor(kSeconds), &out);
        release(key);
        const std::filesystem::path heard = folder / "bank-key.wav";
        writeFloatWave(heard, { out.channels[0] }, kRate);
        const PitchTrack track = pitchTrackOf(heard);
        size_t notesHeard = 0;
        for (const OVPhraseNote& note : scale.notes) {
            if (note.offset > kSeconds - 0.1)
                continue;
            SCOPED_TRACE(std::string(c.grains ? "grains" : "as stored") + ", pitch parameter "
                + std::to_string(c.pitchParameter) + ", note "
                + std::to_string(note.midiPitch) + " at " + std::to_string(note.onset) + " s");
            const double heardHertz = track.medianBetween(note.onset + 0.1, note.offset - 0.1);
            ASSERT_GT(heardHertz, 0.0);
            const double expected
                = 440.0 * std::exp2((note.midiPitch + c.semitones - 69 + note.cents / 100.0) / 12.0);
            EXPECT_NEAR(centsOff(heardHertz, expected), 0.0, 5.0) << heardHertz << " Hz";
            ++notesHeard;
        }
        EXPECT_GE(notesHeard, 3u);
        Rendered tail;
        render(1, &tail);
    }
    instrument->setProgram(program.get());
    demo->clearMappings();
    demo->purgeReleasedMappings();
    // The bank's waves leave the pool; the rig's own wave goes at tear-down.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    for (int32_t i = pool->getSourceWaves()->getCount() - 1; i >= 0; --i) {
        auto* member = static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(i));
        if (member != wave)
            pool->removeSourceWave(member);
    }
}

} // namespace

// The first frame above -40 dB and the frame after the last one, on the left.
static std::pair<size_t, size_t> soundingFrames(const Rendered& heard)
{
    size_t first = 0;
    while (first < heard.frames() && std::fabs(heard.channels[0][first]) < 0.01f)
        ++first;
    size_t last = heard.frames();
    while (last > first && std::fabs(heard.channels[0][last - 1]) < 0.01f)
        --last;
    return { first, last };
}

// A tempo set after the keys are mapped reaches what they play: the phrase
// sounds from its first note's start to its last note's end, stretched or
// shrunk by its own 120 bpm over the instrument's tempo.
TEST_F(Instrument, ATempoSetAfterTheKeysAreMappedStretchesWhatTheyPlay)
{
    start();
    mapKey(kKey);
    double span120 = 0.0;
    for (const double tempo : { 120.0, 60.0, 180.0, 120.0 }) {
        SCOPED_TRACE(tempo);
        instrument->takeTypedTempo(tempo);
        const Rendered heard = play(kKey, 127, 3.0);
        const auto [first, last] = soundingFrames(heard);
        ASSERT_LT(first, last) << "the key sounds";
        ASSERT_LT(last, heard.frames()) << "the phrase ends within the rendered time";
        const double span = static_cast<double>(last - first) / kRate;
        if (span120 == 0.0)
            span120 = span;
        EXPECT_NEAR(span, span120 * 120.0 / tempo, 0.03);
        Rendered tail;
        render(buffersFor(0.3), &tail);
    }
}

// A phrase plays at the instrument's tempo from its own, whatever tempo it
// was recorded at: the tempo over its own is its play tempo from the moment
// it is mapped, and after every change of tempo. The recorded hum's first
// note starts 0.25 s after where the key starts it and its last note ends
// 0.95 s after the first one starts: a phrase of 100 bpm played at 120 bpm
// sounds 0.25 x 100/120 s after the press (within two buffers) and its notes
// span 0.95 x 100/120 s.
TEST_F(Instrument, APhraseFollowsTheTempoFromTheTempoItWasRecordedAt)
{
    constexpr double kSpan = 0.95;
    const struct {
        double phraseTempo;
        double mappedAt;
        double played[2];
    } cases[] = {
        { 100.0, 120.0, { 120.0, 60.0 } },
        { 120.0, 120.0, { 120.0, 60.0 } },
        { 90.0, 120.0, { 120.0, 60.0 } },
        { 100.0, 60.0, { 60.0, 120.0 } },
    };
    start();
    for (const auto& c : cases) {
        instrument->takeTypedTempo(c.mappedAt);
        OVKeyMapping* mapping = mapKey(kKey, 0.0f, c.phraseTempo);
        EXPECT_DOUBLE_EQ(mapping->getTempoFactor(), 1.0);
        for (const double tempo : c.played) {
            SCOPED_TRACE(std::to_string(c.phraseTempo) + " bpm phrase mapped at " + std::to_string(c.mappedAt)
                + " bpm, played at " + std::to_string(tempo) + " bpm");
            instrument->takeTypedTempo(tempo);
            const double stretch = c.phraseTempo / tempo;
            EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(), 1.0 / stretch);
            const Rendered heard = play(kKey, 127, 0.5 + 1.2 * stretch);
            const auto [first, last] = soundingFrames(heard);
            ASSERT_LT(first, last) << "the key sounds";
            ASSERT_LT(last, heard.frames()) << "the phrase ends within the rendered time";
            EXPECT_NEAR(static_cast<double>(first) / kRate, kLeadIn * stretch, 2.0 * kFrames / kRate);
            EXPECT_NEAR(static_cast<double>(last - first) / kRate, kSpan * stretch, 0.03);
            Rendered tail;
            render(buffersFor(0.3), &tail);
        }
    }
}

// A key of a program loaded into the running instrument sounds as early as
// a key mapped directly: pressed in the first buffer after the load, its
// phrase starts kLeadIn after the press, within two buffers, and so does a
// second press.
TEST_F(Instrument, AKeyOfAJustLoadedProgramSoundsOnTimeFromItsFirstPress)
{
    start();
    mapKey(kKey);
    const std::filesystem::path document = folder / "Loaded.tsld";
    ASSERT_TRUE(program->writeDocumentToPath(posixFilePath(document)));
    // When the first sample above -40 dB follows the press, in seconds.
    const auto onset = [&](const Rendered& heard) {
        size_t first = 0;
        while (first < heard.frames() && std::fabs(heard.channels[0][first]) < 0.01f)
            ++first;
        return static_cast<double>(first) / kRate;
    };
    const double direct = onset(play(kKey, 127, 1.0));
    Rendered settle;
    render(buffersFor(0.3), &settle);
    ASSERT_EQ(instrument->loadProgramDocument(posixFilePath(document)), nullptr);
    GNRef<OVProgram> loaded(instrument->getProgram());
    ASSERT_NE(loaded.get(), program.get());
    const double first = onset(play(kKey, 127, 1.0));
    render(buffersFor(0.3), &settle);
    const double second = onset(play(kKey, 127, 1.0));
    render(buffersFor(0.3), &settle);
    const double limit = 2.0 * kFrames / kRate;
    EXPECT_NEAR(direct, kLeadIn, limit);
    EXPECT_NEAR(first, direct, limit) << "first press after the load";
    EXPECT_NEAR(second, direct, limit) << "second press after the load";
    instrument->setProgram(program.get());
    loaded->clearMappings();
    loaded->purgeReleasedMappings();
}

