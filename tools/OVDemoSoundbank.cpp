/*
 * Builds a small soundbank out of notes written down in code, so the right answer for every phrase
 * is known beforehand. write() renders the phrases into the bank folder, packs that folder into an
 * interim archive and loads the waves back from it; the arrangement and the program are made from
 * those waves. The arrangement goes into the bank folder, the program and the truth tables to
 * files of their own. writeTour() takes the first two phrases only and reads them as plain files,
 * without a bank. The order of getPhrases() ties these steps together, since they pick phrases by
 * position.
 */
#include "tools/OVDemoSoundbank.h"

#include "GNFoundation/GNArchivePacker.h"
#include "tools/OVSoundbankWriter.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"

#include <filesystem>

namespace {

using Note = OVPhraseNote;

// Onset and offset are both absolute times in seconds; cents shifts the pitch away from the MIDI
// key, as -49.0 does for the voice phrase.
Note tone(double onset, double offset, int32_t midi, int32_t velocity = 100, double cents = 0.0)
{
    Note note;
    note.onset = onset;
    note.offset = offset;
    note.midiPitch = midi;
    note.cents = cents;
    note.velocity = velocity;
    return note;
}

// Takes a length where tone() takes an end time. The synthesizer shapes a hit by its sound, length
// and velocity, so the MIDI number does not alter what is heard.
Note hit(double onset, double length, Note::Sound sound, int32_t midi, int32_t velocity)
{
    Note note = tone(onset, onset + length, midi, velocity);
    note.sound = sound;
    return note;
}

// Sets only what every phrase here needs; notes, sample rate, channels, vibrato and loop keep
// their defaults unless the caller changes them. The seed fixes the partials' starting phases and
// the noise, so a changed seed changes the samples.
OVPhrase phrase(const char* folder, const char* name, uint32_t seed, double duration, double tempo)
{
    OVPhrase made;
    made.folder = folder;
    made.name = name;
    made.seed = seed;
    made.duration = duration;
    made.tempo = tempo;
    return made;
}

// Notes of the pitches one after the other, `step` seconds apart, each
// `length` long (legato when the two are equal).
std::vector<Note> sequence(const std::vector<int32_t>& pitches, double step, double length, int32_t velocity)
{
    std::vector<Note> notes;
    // Each onset is computed from the index, so rounding does not add up along the sequence. With
    // step 0.5 and length 0.45, note 1 runs from 0.5 to 0.95 s, and the 0.05 s gap outlasts the
    // synthesizer's 15 ms release, so the notes are separated by silence.
    for (size_t i = 0; i < pitches.size(); ++i)
        notes.push_back(tone(i * step, i * step + length, pitches[i], velocity));
    return notes;
}

// The clicks of the percussive phrases: eight, 0.5 s apart.
std::vector<Note> eightClicks()
{
    std::vector<Note> notes;
    // Clicks 0 and 4, at 0.0 and 2.0 s, are accented with velocity 120; the others get 90. The
    // last one starts at 3.5 s and ends at 3.6 s, inside the 4 s phrases that use it.
    for (int32_t i = 0; i < 8; ++i)
        notes.push_back(hit(0.5 * i, 0.1, Note::Sound::Click, 75, i % 4 == 0 ? 120 : 90));
    return notes;
}

std::string join(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// A volume target scales from silence at 0.0 to the phrase's own level at
// 1.0; pan, pitch and formant are neutral at 0.5 (an octave down at 0.0, up
// at 1.0). An unmapped parameter keeps the 0.0 an instrument starts with.
float neutralParameterValue(int32_t target)
{
    switch (target) {
    case OVParameterMapping::TargetVolume: return 1.0f;
    case OVParameterMapping::TargetPan:
    case OVParameterMapping::TargetPitch:
    case OVParameterMapping::TargetFormant: return 0.5f;
    default: return 0.0f;
    }
}

} // namespace

// The order is part of the contract. write() puts phrase i on key kFirstKey + i, so the twelve
// phrases take keys 60 to 71, and both write() and writeTour() expect the scale at 0 and the
// arpeggio at 1. A phrase inserted in the middle moves all later ones to other keys.
std::vector<OVPhrase> OVDemoSoundbank::getPhrases()
{
    std::vector<OVPhrase> phrases;

    OVPhrase scale = phrase("Melodic", "C Major Scale", 11, 4.0, 120.0);
    scale.notes = sequence({ 60, 62, 64, 65, 67, 69, 71, 72 }, 0.5, 0.45, 100);
    phrases.push_back(scale);

    OVPhrase arpeggio = phrase("Melodic", "A Minor Arpeggio", 12, 3.3, 100.0);
    // Step and length are equal, so the notes touch and the synthesizer puts no ramps between
    // them. Ten notes of 0.3 s end at 3.0 s, leaving 0.3 s of the phrase for the release and
    // silence.
    arpeggio.notes = sequence({ 57, 60, 64, 69, 72, 69, 64, 60, 57, 64 }, 0.3, 0.3, 96);
    phrases.push_back(arpeggio);

    OVPhrase vibrato = phrase("Melodic", "A4 Vibrato", 13, 2.7, 120.0);
    vibrato.notes = { tone(0.0, 2.5, 69, 100) };
    vibrato.vibratoRate = 5.5;
    // The depth is to either side of the note: the pitch swings between 6850 and 6950 cents, 5.5
    // times a second.
    vibrato.vibratoDepth = 50.0;
    phrases.push_back(vibrato);

    // Six notes a second, alternating.
    OVPhrase trill = phrase("Melodic", "A4 B4 Trill", 14, 2.2, 120.0);
    std::vector<int32_t> alternating;
    for (int32_t i = 0; i < 12; ++i)
        alternating.push_back(i % 2 ? 71 : 69);
    // Twelve touching notes of a sixth of a second fill 2.0 s of the 2.2 s phrase.
    trill.notes = sequence(alternating, 1.0 / 6.0, 1.0 / 6.0, 100);
    phrases.push_back(trill);

    OVPhrase glide = phrase("Melodic", "C4 G4 Glide", 15, 2.7, 120.0);
    glide.notes = { tone(0.0, 1.0, 60, 100), tone(1.0, 2.5, 67, 100) };
    // The glide belongs to the note being reached: the pitch leaves C4 at 1.0 s and arrives at G4
    // at 1.3 s. The two notes touch, so the level does not dip in between.
    glide.notes[1].glideSeconds = 0.3;
    phrases.push_back(glide);

    // A 120 Hz pulse train (B2 49 cents flat: 120.03 Hz) through three
    // vowel formants.
    OVPhrase voice = phrase("Melodic", "Voice 120 Hz", 16, 2.7, 120.0);
    voice.voice = OVPhrase::Voice::Formants;
    voice.formants = { 700.0, 1220.0, 2600.0 };
    voice.notes = { tone(0.0, 2.5, 47, 100, -49.0) };
    phrases.push_back(voice);

    OVPhrase clicks = phrase("Percussive", "Eight Clicks", 21, 4.0, 120.0);
    clicks.notes = eightClicks();
    phrases.push_back(clicks);

    OVPhrase loop = phrase("Percussive", "Eight Clicks Loop", 22, 4.0, 120.0);
    loop.notes = eightClicks();
    // Eight beats at 120 bpm last 8 * 0.5 = 4.0 s, exactly the phrase's duration; the three values
    // have to change together. The notes are those of "Eight Clicks", so the pair differs in its
    // loop setting, not in its rhythm.
    loop.loopBeats = 8;
    phrases.push_back(loop);

    // At 100 bpm (0.6 s a beat): kick and snare on the beats, noise bursts
    // on the off-beat eighths.
    OVPhrase drums = phrase("Percussive", "Kick Snare Noise", 23, 3.8, 100.0);
    for (int32_t beat = 0; beat < 6; ++beat) {
        // The last beat starts at 3.0 s and its noise burst ends at 3.35 s, within the 3.8 s of
        // the phrase. Each drum ends 0.05 s before the burst that follows it.
        const double at = 0.6 * beat;
        drums.notes.push_back(beat % 2 == 0 ? hit(at, 0.25, Note::Sound::Kick, 36, 120)
                                            : hit(at, 0.25, Note::Sound::Snare, 38, 110));
        drums.notes.push_back(hit(at + 0.3, 0.05, Note::Sound::Noise, 42, 80));
    }
    phrases.push_back(drums);

    OVPhrase stereo = phrase("Formats", "Stereo Arpeggio 48k", 31, 2.6, 120.0);
    stereo.sampleRate = 48000.0;
    stereo.channels = 2;
    // Split evenly between the channels: the first sounds 3.5 cents flat and the second 3.5 cents
    // sharp.
    stereo.channelDetune = 7.0;
    stereo.notes = sequence({ 60, 64, 67, 72, 67, 64 }, 0.4, 0.35, 100);
    phrases.push_back(stereo);

    OVPhrase high = phrase("Formats", "A440 96k", 32, 2.2, 120.0);
    high.sampleRate = 96000.0;
    high.notes = { tone(0.0, 2.0, 69, 100) };
    phrases.push_back(high);

    // The same note and length as the 96 kHz phrase, so the two differ in sample rate and not in
    // musical content.
    OVPhrase low = phrase("Formats", "A440 32k", 33, 2.2, 120.0);
    low.sampleRate = 32000.0;
    low.notes = { tone(0.0, 2.0, 69, 100) };
    phrases.push_back(low);
    return phrases;
}

std::vector<OVPhrase> OVDemoSoundbank::getSectionPhrases()
{
    // Both voices use the same step and note length, so their notes start and end together when
    // played as one.
    OVPhrase lower = phrase(kSectionFolder, "Lower Voice", 41, 2.2, 120.0);
    lower.notes = sequence({ 48, 52, 55, 60 }, 0.5, 0.45, 100);
    OVPhrase upper = phrase(kSectionFolder, "Upper Voice", 42, 2.2, 120.0);
    upper.notes = sequence({ 64, 67, 72, 76 }, 0.5, 0.45, 100);
    return { lower, upper };
}

std::vector<std::string> OVDemoSoundbank::getSortPrefixes()
{
    // Each entry matches the start of a phrase name in the melodic folder, and "A4" covers two of
    // them, the vibrato and the trill. A renamed melodic phrase needs its prefix here changed as
    // well.
    return { "C Major", "C4", "A Minor", "A4", "Voice" };
}

std::string OVDemoSoundbank::getAgreement()
{
    // The escapes are the UTF-8 bytes of a dash and an apostrophe. A hex escape takes in every hex
    // digit that follows, so a letter from a to f straight after one would become part of it.
    return "Demo Basics \xe2\x80\x94 generated material\n\n"
           "Every phrase of this soundbank was synthesised by the program that built it, from notes\n"
           "written down in advance. No recording of anyone\xe2\x80\x99s performance is in it: use, change\n"
           "and share the phrases freely.\n";
}

void OVDemoSoundbank::write(const Outputs& outputs)
{
    std::error_code error;
    // Clears what an earlier run left, since everything in this folder gets packed. The calls
    // report through the error code, which is not read; the folder test below decides whether to
    // go on.
    std::filesystem::remove_all(outputs.bankFolder, error);
    std::filesystem::create_directories(outputs.bankFolder, error);
    std::filesystem::create_directories(outputs.scratchFolder, error);
    if (!std::filesystem::is_directory(outputs.bankFolder) || !std::filesystem::is_directory(outputs.scratchFolder))
        throw OVSoundbankWriter::Failure { "cannot make the folder " + outputs.bankFolder };

    const std::vector<OVPhrase> phrases = getPhrases();
    for (const OVPhrase& phrase : phrases)
        OVSoundbankWriter::writePhrase(phrase, outputs.bankFolder);
    // These voices are written into the bank but not added to `phrases`, which is why the later
    // loops give them no key and no truth table.
    for (const OVPhrase& voice : getSectionPhrases())
        OVSoundbankWriter::writePhrase(voice, outputs.bankFolder);
    // The value comes before its key in these calls: this stores "Yes" under "section".
    OVSoundbankWriter::writePropertyList(join(outputs.bankFolder, join(kSectionFolder, "Info.plist")),
        GNDictionary::createWithObjectsAndKeys(GNArchivePacker::stringOf("Yes"), GNArchivePacker::stringOf("section")));
    GNList* prefixes = GNList::create();
    for (const std::string& prefix : getSortPrefixes())
        prefixes->addObject(GNArchivePacker::stringOf(prefix));
    OVSoundbankWriter::writePropertyList(join(outputs.bankFolder, "sort.plist"),
        GNDictionary::createWithObjectsAndKeys(prefixes, GNArchivePacker::stringOf("sort")));
    // The colour names the skin the bank asks for: the window takes it, and
    // the Setup sheet offers it beside "green".
    OVSoundbankWriter::writeInfo(outputs.bankFolder, kIdentifier, kTitle, GNArchivePacker::stringOf(kColorName));
    OVSoundbankWriter::writeAgreement(outputs.bankFolder, getAgreement());

    // The arrangement and the program refer to the phrases by the bank's
    // identifier and their paths inside it: they are made from the waves
    // of the packed phrases.
    const std::string phrasesFile = join(outputs.scratchFolder, "phrases.tessel");
    // Packing has to come after all phrase files are written, and before the arrangement exists,
    // as that needs waves loaded from this archive. The archive is therefore an interim one
    // without the arrangement, and it is deleted at the end.
    GNArchivePacker::pack(outputs.bankFolder, phrasesFile);
    GNFileArchive* bank = OVSoundbankWriter::registerBank(phrasesFile, kIdentifier);
    std::vector<SVSourceWave*> waves;
    for (const OVPhrase& phrase : phrases) {
        SVSourceWave* wave = OVSoundbankWriter::loadPhraseWave(bank, kIdentifier, phrase);
        // A missing wave ends the run, so waves[i] matches phrases[i] in everything below.
        if (!wave)
            throw OVSoundbankWriter::Failure { "cannot load " + OVSoundbankWriter::getPhrasePath(phrase)
                + " from the packed bank" };
        waves.push_back(wave);
    }

    GNOwned<SVArrangement> song = SVArrangement::allocAndInit();
    const bool songMade = OVSoundbankWriter::addPhraseTrack(song.get(), waves[0], "Scale")
        && OVSoundbankWriter::addPhraseTrack(song.get(), waves[1], "Arpeggio");
    if (songMade)
        OVSoundbankWriter::writeArrangementIntoFolder(song.get(), kArrangementPath, outputs.bankFolder,
            outputs.scratchFolder);
    // Dismantled before the result is checked, so that a song with a failed track is taken apart
    // too.
    song->dismantle();
    if (!songMade)
        throw OVSoundbankWriter::Failure { "cannot make the arrangement of the scale and the arpeggio" };

    GNOwned<OVProgram> program = OVProgram::allocAndInit();
    program->setName(GNArchivePacker::stringOf(kProgramName));
    OVParameterMapping* volume = program->getParameterMapping(0);
    volume->setTarget(OVParameterMapping::TargetVolume);
    // The range 36 to 72 takes in all the phrase keys, 60 to 71.
    volume->setMinKey(36);
    volume->setMaxKey(72);
    program->getParameterMapping(1)->setTarget(OVParameterMapping::TargetPitch);
    // The parameter values the program starts with, kept as a saved
    // program keeps them: an instrument that loads it would otherwise hold
    // 0.0 in every parameter, which silences a volume target and sets a
    // pitch target an octave down. Each gets its target's neutral value, so
    // the keys play their phrases as recorded.
    GNList* values = GNList::create();
    // Runs after the targets are set, because it reads them back. The list holds one value for
    // each mapping, in mapping order: 1.0 for the volume at 0 and 0.5 for the pitch at 1.
    for (int32_t i = 0; i < OVProgram::kParameterMappingCount; ++i)
        values->addObject(GNNumber::createWithFloat(neutralParameterValue(program->getParameterMapping(i)->getTarget())));
    program->getDictionary()->setObjectForKey(values, GNArchivePacker::stringOf("indexedParameters"));
    // Holds the arrangements until the program has been written and its mappings cleared.
    std::vector<GNOwned<SVArrangement>> phraseArrangements;
    bool mapped = true;
    for (size_t i = 0; i < waves.size(); ++i) {
        phraseArrangements.push_back(SVArrangement::allocAndInit());
        // After one failure no further tracks are added. The loop still runs to its end, but
        // `mapped` stays false and the program is not written.
        mapped = mapped && OVSoundbankWriter::addPhraseTrack(phraseArrangements.back().get(), waves[i], phrases[i].name);
        program->assignArrangementToKey(phraseArrangements.back().get(), kFirstKey + static_cast<int32_t>(i));
    }
    const bool programWritten = mapped && program->writeDocumentToPath(GNArchivePacker::diskPath(outputs.programFile));
    // The program's mappings go first and the arrangements they refer to are dismantled after
    // them. A failed write is reported only once both are done.
    program->clearMappings();
    program->purgeReleasedMappings();
    for (GNOwned<SVArrangement>& arrangement : phraseArrangements)
        arrangement->dismantle();
    if (!programWritten)
        throw OVSoundbankWriter::Failure { "cannot write the program " + outputs.programFile };

    OVSoundbankWriter::writeFile(outputs.truthFile, OVSoundbankWriter::createTruthTables(kIdentifier, phrases));
    // With the error code overload, an interim archive that cannot be removed does not fail a
    // finished build.
    std::filesystem::remove(phrasesFile, error);
}

void OVDemoSoundbank::writeTour(const std::string& tourFolder)
{
    std::error_code error;
    std::filesystem::create_directories(tourFolder, error);
    if (!std::filesystem::is_directory(tourFolder))
        throw OVSoundbankWriter::Failure { "cannot make the folder " + tourFolder };
    const std::vector<OVPhrase> phrases = getPhrases();
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNOwned<SVArrangement> tour = SVArrangement::allocAndInit();
    bool made = true;
    const char* const names[] = { "Scale", "Arpeggio" };
    // Pairs names[i] with phrases[i], so it depends on the scale and the arpeggio being the first
    // two phrases.
    for (size_t i = 0; i < 2; ++i) {
        OVSoundbankWriter::writePhrase(phrases[i], tourFolder);
        GNFilePath* soundFile = GNArchivePacker::diskPath(tourFolder + OVSoundbankWriter::getPhrasePath(phrases[i]));
        SVSourceWave* wave = pool->readSvdFile(nullptr, pool->getSvdPathForSoundFile(soundFile), soundFile);
        // A missing wave stops the test before addPhraseTrack() is called with it, and `made` then
        // stays false.
        made = made && wave && OVSoundbankWriter::addPhraseTrack(tour.get(), wave, names[i]);
    }
    bool written = false;
    if (made) {
        // An exception raised while writing becomes a false result, so the tour is still
        // dismantled below and the caller gets the same Failure as for a plain failed write.
        GN_DURING
            written = SVArrangementFile::writeArrangementToFile(tour.get(),
                GNArchivePacker::diskPath(join(tourFolder, kTourArrangementName)));
        GN_HANDLER
            written = false;
        GN_ENDHANDLER
    }
    tour->dismantle();
    if (!written)
        throw OVSoundbankWriter::Failure { "cannot write the tour arrangement into " + tourFolder };
}
