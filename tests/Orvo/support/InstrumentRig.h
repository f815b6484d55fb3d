#pragma once

// The phrase instrument on the test thread, which stands for the audio
// thread: a program whose keys play phrases of a recorded 220 Hz sine (two
// notes from 0.25 s after the note on), buffer by buffer into float channels
// kept per run, every buffer under the allocation tripwire.

#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNNoAllocationScope.h"

#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

// What the instrument put out, channel by channel.
struct Rendered {
    std::vector<std::vector<float>> channels;

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
    float peak(size_t channel, size_t from = 0, size_t to = SIZE_MAX) const
    {
        float loudest = 0.0f;
        const std::vector<float>& samples = channels[channel];
        for (size_t i = from; i < std::min(to, samples.size()); ++i)
            loudest = std::max(loudest, std::fabs(samples[i]));
        return loudest;
    }
};

class InstrumentRig : public PoolTest {
protected:
    static constexpr double kRate = 48000.0;
    static constexpr int32_t kFrames = 256;
    // The phrase's first note sounds this long after the note on.
    static constexpr double kLeadIn = 0.25;

    void SetUp() override
    {
        PoolTest::SetUp();
        // As the instrument's start-up sets it: phrases stream from 128 s
        // before they sound.
        SVPlaySegStruct::setPlayMargin(128.0);
        wave = recordedPhraseWave(folder / "Hum.wav");
        ASSERT_NE(wave, nullptr);
        instrument = OVInstrument::allocAndInit();
        program = instrument->getProgram();
        program->setOutputGain(1.0f);
        program->setFollowsHostTempo(false);
    }

    void TearDown() override
    {
        if (instrument->isRunning())
            instrument->stop();
        program->clearMappings();
        program->purgeReleasedMappings();
        instrument.reset();
        program.reset();
        SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        SVPlaySegStruct::setPlayMargin(0.0);
        PoolTest::TearDown();
    }

    // The key plays a new phrase of the wave from 2 s (0.25 s before its
    // first note), its pitch `octaves` up, with the melodic grain algorithm
    // (5); the phrase was recorded at `phraseTempo`.
    OVKeyMapping* mapKey(int32_t key, float octaves = 0.0f, double phraseTempo = 120.0)
    {
        GNOwned<SVArrangement> phrase = phraseArrangement(wave, SVPlayAlgorithmParams::createMelodicParams());
        if (phraseTempo != 120.0)
            setPhraseTempo(phrase.get(), phraseTempo);
        OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), key);
        mapping->getStartTime()->setSongTime(2.0);
        if (octaves != 0.0f)
            mapping->setPitchOctaves(octaves);
        mapping->prepareForPlayback();
        return mapping;
    }

    void start(int32_t frames = kFrames, GNAudioChannelFormat format = GNAudioStereo)
    {
        if (instrument->isRunning())
            instrument->stop();
        instrument->setSampleRate(kRate);
        instrument->setBufferSize(frames);
        instrument->setOutputChannelFormat(format);
        instrument->run();
        bufferFrames = frames;
    }

    // Audio thread side: the events of the next buffer.
    void press(int32_t key, int32_t velocity, int32_t offset = 0)
    {
        instrument->noteOn(GNMidiEvent::createNoteOn(0, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)),
            offset);
    }
    void release(int32_t key)
    {
        instrument->noteOff(GNMidiEvent::createNoteOff(0, static_cast<uint8_t>(key), 0), 0);
    }

    // Renders `buffers` buffers, appending to `into`.
    void render(int32_t buffers, Rendered* into)
    {
        const int32_t channels = instrument->getOutputChannelCount();
        into->channels.resize(static_cast<size_t>(channels));
        std::vector<std::vector<float>> block(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(bufferFrames)));
        std::vector<float*> pointers;
        for (std::vector<float>& channel : block)
            pointers.push_back(channel.data());
        for (int32_t b = 0; b < buffers; ++b) {
            {
                GNNoAllocationScope tripwire;
                instrument->process(nullptr, pointers.data(), bufferFrames);
            }
            for (size_t c = 0; c < block.size(); ++c)
                into->channels[c].insert(into->channels[c].end(), block[c].begin(), block[c].end());
        }
    }

    // Buffers covering the seconds given.
    int32_t buffersFor(double seconds) const { return static_cast<int32_t>(std::ceil(seconds * kRate / bufferFrames)); }

    // Presses the key, renders the seconds given and releases it.
    Rendered play(int32_t key, int32_t velocity, double seconds)
    {
        Rendered out;
        press(key, velocity);
        render(buffersFor(seconds), &out);
        release(key);
        Rendered tail;
        render(1, &tail);
        return out;
    }

    TemporaryFolder folder;
    SVSourceWave* wave = nullptr;
    GNRef<OVInstrument> instrument;
    GNRef<OVProgram> program;
    int32_t bufferFrames = kFrames;
};
