#pragma once

#include "tools/OVPhraseSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Phrases of detached tones: notes of half a beat to a beat and a half on a
// set of pitches, each followed by a rest of 50 to 300 ms, drawn from a
// seeded generator, and the breath noise a player's microphone hears under
// them. Tests read the known onsets from the phrase's notes.

struct RestPhraseRecipe {
    const char* name;
    double tempo;                 // beats a minute
    std::vector<int32_t> pitches; // MIDI pitches the notes are drawn from
    uint32_t seed;
    int32_t noteCount = 12;
    double shortestRest = 0.05;   // seconds
    double longestRest = 0.3;
};

inline OVPhrase makeRestPhrase(const RestPhraseRecipe& recipe)
{
    std::mt19937 generator(recipe.seed);
    std::uniform_int_distribution<size_t> pitch(0, recipe.pitches.size() - 1);
    std::uniform_int_distribution<int32_t> halfBeats(1, 3);
    std::uniform_real_distribution<double> rest(recipe.shortestRest, recipe.longestRest);
    const double beat = 60.0 / recipe.tempo;
    OVPhrase phrase;
    phrase.folder = "Rests";
    phrase.name = recipe.name;
    phrase.seed = recipe.seed;
    phrase.tempo = recipe.tempo;
    double time = 0.3;
    for (int32_t i = 0; i < recipe.noteCount; ++i) {
        OVPhraseNote note;
        note.onset = time;
        // A note sounds for at least 0.15 s before its rest.
        const double pause = rest(generator);
        note.offset = note.onset + std::max(0.15, halfBeats(generator) * beat / 2.0);
        note.midiPitch = recipe.pitches[pitch(generator)];
        note.velocity = 100;
        phrase.notes.push_back(note);
        time = note.offset + pause;
    }
    phrase.duration = phrase.notes.back().offset + 0.4;
    return phrase;
}

// Breath noise added over the whole phrase, rests included: white noise
// from a seeded generator through a one-pole low pass at 2 kHz, its RMS
// `decibels` below the RMS of the samples where the phrase's notes sound.
inline void addBreathNoise(std::vector<float>& samples, const OVPhrase& phrase, double decibels)
{
    double toneSum = 0.0;
    size_t toneCount = 0;
    for (const OVPhraseNote& note : phrase.notes)
        for (auto i = static_cast<size_t>(note.onset * phrase.sampleRate);
             i < static_cast<size_t>(note.offset * phrase.sampleRate) && i < samples.size(); ++i) {
            toneSum += static_cast<double>(samples[i]) * samples[i];
            ++toneCount;
        }
    std::mt19937 generator(phrase.seed * 7919u + 1u);
    std::normal_distribution<double> white(0.0, 1.0);
    const double pole = std::exp(-2.0 * 3.14159265358979 * 2000.0 / phrase.sampleRate);
    std::vector<double> breath(samples.size());
    double state = 0.0;
    double breathSum = 0.0;
    for (double& value : breath) {
        state = (1.0 - pole) * white(generator) + pole * state;
        value = state;
        breathSum += value * value;
    }
    if (toneCount == 0 || breathSum <= 0.0)
        return;
    const double gain = std::sqrt(toneSum / static_cast<double>(toneCount))
        / std::sqrt(breathSum / static_cast<double>(breath.size())) * std::pow(10.0, -decibels / 20.0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += static_cast<float>(gain * breath[i]);
}

// The phrases the rest tests detect: three tempos, three pitch sets (low,
// middle, high) and their own seeds.
inline std::vector<OVPhrase> restPhrases()
{
    const RestPhraseRecipe recipes[] = {
        { "Rests 120 bpm C major", 120.0, { 60, 62, 64, 65, 67, 69, 71, 72 }, 11 },
        { "Rests 100 bpm A minor low", 100.0, { 45, 48, 50, 52, 55, 57 }, 12 },
        { "Rests 140 bpm D major high", 140.0, { 74, 76, 78, 79, 81, 83, 86 }, 13 },
        { "Rests 120 bpm pentatonic", 120.0, { 55, 57, 60, 62, 64, 67 }, 14 },
        { "Rests 90 bpm C major", 90.0, { 60, 62, 64, 65, 67, 69, 71, 72 }, 15 },
    };
    std::vector<OVPhrase> phrases;
    for (const RestPhraseRecipe& recipe : recipes)
        phrases.push_back(makeRestPhrase(recipe));
    return phrases;
}
