/*
 * Turns phrases with known notes into the contents of a soundbank and builds arrangements over the
 * bank once it is packed. For each phrase, writePhrase renders the sound, writes the WAVE file,
 * makes a source wave directly from the notes, saves its melody definition and rejects it if the
 * version read back differs from the notes. For a packed bank the order is registerBank,
 * loadPhraseWave, addPhraseTrack, then writeArrangementIntoFolder. The shared source-wave pool
 * links these steps: writePhrase puts its waves there only for a while, whereas a registered bank
 * is looked up there by its identifier. Times are in seconds and score positions in quanta, so the
 * phrase's tempo has to be set before one is converted to the other.
 */
#include "tools/OVSoundbankWriter.h"

#include "GNFoundation/GNArchivePacker.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Curve frames a second: frame k lies at k / 441 s, which at 44100 Hz is one frame every 100
// samples. The same step is the tolerance when notes are compared.
constexpr double kFrameRate = 441.0;
// Score positions count 3072 quanta a quarter note.
constexpr int32_t kQuantaPerQuarter = 3072;
// The frequency at 0 cents. A pitch in cents becomes hertz as this times 2^(cents / 1200), so 6900
// cents give 440 Hz.
constexpr double kMidiZeroHertz = 8.1757989156437073;

using Failure = OVSoundbankWriter::Failure;

GNString* stringOf(const std::string& text)
{
    return GNArchivePacker::stringOf(text);
}

GNFilePath* diskPath(const std::string& path)
{
    return GNFilePath::createWithPosixPath(stringOf(path));
}

// The length is passed in bytes, not in values: 1324 floats make 5296 bytes.
GNData* floatData(const std::vector<float>& values)
{
    return GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(float)));
}

// Reads the file as raw bytes. Binary mode and the stream-buffer iterators keep whitespace, line
// ends and zero bytes as they are, which a WAVE file needs.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure { "cannot read " + path };
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites four bytes in place, lowest first, and does not grow the string: `at` + 4 must not
// pass its end.
void putLittle32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Appends the lowest `count` bytes of the value, lowest first, so 0x8000 with a count of 2 becomes
// 00 80. The count must not exceed 4, because a shift by 32 bits or more is undefined for this
// type.
void appendLittle(std::string& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes the rendered channels as 16-bit samples. The phrase's channel count sets the file's
// layout (2 is stereo, anything else mono), so it must agree with the number of buffers. There
// must be at least one buffer, and all must be as long as the first, whose size is the frame
// count.
void writeWave(const OVPhrase& phrase, const std::vector<std::vector<float>>& channels, const std::string& path)
{
    GNSoundFile* writer = nullptr;
    // An exception of the library is only noted here as text; Failure is thrown after the handler
    // has ended. A writer that is null without an exception gives the message without a reason.
    std::string failure;
    GN_DURING
        writer = GNSoundFile::createForWritingAtPath(diskPath(path), GNSoundFileFormatWAVE,
            phrase.channels == 2 ? GNAudioStereo : GNAudioMono, phrase.sampleRate, GNAudioSampleFormatInt16);
        if (writer) {
            std::vector<const float*> buffers;
            for (const auto& channel : channels)
                buffers.push_back(channel.data());
            writer->appendSamples(buffers.data(), static_cast<int32_t>(channels[0].size()));
            writer->close();
        }
    GN_HANDLER
        failure = GNArchivePacker::textOf(localException->getName());
    GN_ENDHANDLER
    if (!writer || !failure.empty())
        throw Failure { "cannot write " + path + (failure.empty() ? "" : ": " + failure) };
    // Only after the writer has closed the file, since the loop chunk is added by reading the
    // whole file back from disk and writing it again.
    if (phrase.loopBeats > 0)
        OVSoundbankWriter::appendLoopChunk(path, phrase.loopBeats, phrase.tempo);
}

// Quotes the text for JSON. A backslash goes before each quote and backslash, so a\b becomes
// "a\\b"; the bytes of UTF-8 characters pass through unchanged.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Seventeen significant digits are enough for a reader to get back exactly the same double. The
// price is output such as 0.10000000000000001 for 0.1, while 44100 stays 44100.
std::string number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

} // namespace

// The one place that forms this path. Writing a phrase, loading it from the packed bank and its
// truth table all use it, so a change here moves all three together. The leading slash lets it be
// appended directly to a bank folder without a trailing one.
std::string OVSoundbankWriter::getPhrasePath(const OVPhrase& phrase)
{
    return "/" + phrase.folder + "/" + phrase.name + ".wav";
}

void OVSoundbankWriter::appendLoopChunk(const std::string& path, int32_t beats, double tempo)
{
    std::string bytes = readFile(path);
    // Twelve bytes are the RIFF tag, the size and the form type. The check also ensures that the
    // size field rewritten below exists.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0)
        throw Failure { path + " is no WAVE file" };
    std::string body;
    appendLittle(body, 0x0, 4);  // a loop without root note
    appendLittle(body, 60, 2);
    appendLittle(body, 0x8000, 2);
    appendLittle(body, 0, 4);
    appendLittle(body, static_cast<uint32_t>(beats), 4);
    appendLittle(body, 4, 2);  // meter denominator
    appendLittle(body, 4, 2);  // meter numerator
    const auto beatsPerMinute = static_cast<float>(tempo);
    uint32_t bits = 0;
    // The tempo is stored as the bit pattern of a 32-bit float, not as an integer: 120 is
    // 0x42F00000 and is written as 00 00 F0 42.
    std::memcpy(&bits, &beatsPerMinute, 4);
    appendLittle(body, bits, 4);
    bytes += "acid";
    // A chunk's size counts its body without the 8 bytes of tag and size. The body is 24 bytes, an
    // even number, so no padding byte has to follow it.
    appendLittle(bytes, static_cast<uint32_t>(body.size()), 4);
    bytes += body;
    // The RIFF size counts everything after its own first 8 bytes. It can be set only now that the
    // chunk is appended; with the old size a reader would stop before the chunk.
    putLittle32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    writeFile(path, bytes);
}

void OVSoundbankWriter::writeFile(const std::string& path, const std::string& bytes)
{
    // The error code keeps create_directories from throwing, for instance on an empty parent path.
    // If the folder is really missing, opening the file fails and the check at the end reports it.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so that a failure while flushing the last bytes counts too. The
    // stream keeps its failed state, hence one test covers opening, writing and closing.
    out.close();
    if (!out)
        throw Failure { "cannot write " + path };
}

// Builds by hand what a detection would produce. The sound file must already exist, since the wave
// takes its frame count and sample rate from it. The curves come first, then the play algorithm
// and tempo, and the notes last, because their score positions are computed from the time track.
SVSourceWave* OVSoundbankWriter::createSourceWave(const OVPhrase& phrase, GNFilePath* soundFile)
{
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(soundFile))
        return nullptr;
    wave->allocateFrameCurves();
    // One value more than there are frames, so the curves have a point at both ends. All three
    // must have this length.
    const int32_t n = wave->getFrameCount() + 1;
    const double rate = wave->getSampleRate();
    std::vector<float> periods(static_cast<size_t>(n));
    std::vector<float> voicing(static_cast<size_t>(n));
    std::vector<float> energy(static_cast<size_t>(n));
    double weightedCents = 0.0;
    double weights = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const double t = k / kFrameRate;
        const int32_t index = phrase.getNoteIndexAtTime(t);
        const bool voiced = index >= 0 && phrase.notes[static_cast<size_t>(index)].isPitched();
        // A pitched phrase has a pitch at every frame, in rests too, where that of the nearest
        // note is used, so the period curve has no gaps. A phrase without pitch gets a constant
        // 6000 cents.
        const double cents = phrase.isPitched() ? phrase.getPitchCentsAtTime(t) : 6000.0;
        // The period in samples. At 44100 Hz, 6900 cents are 440 Hz and give about 100.23 samples.
        periods[static_cast<size_t>(k)] = static_cast<float>(rate / (kMidiZeroHertz * std::exp2(cents / 1200.0)));
        // A frame without a pitched note gets a value just below zero rather than zero, so the
        // sign alone tells voiced frames from the others.
        voicing[static_cast<size_t>(k)] = voiced ? 1.0f : -1e-6f;
        // Velocity scaled to at most 0.5: 127 gives 0.5, 100 about 0.394, and a frame between
        // notes 0.
        energy[static_cast<size_t>(k)] =
            index >= 0 ? static_cast<float>(phrase.notes[static_cast<size_t>(index)].velocity / 127.0 * 0.5) : 0.0f;
        // Only voiced frames count towards the main pitch, so rests and unpitched sounds do not
        // shift it, and a long note weighs more than a short one.
        if (voiced) {
            weightedCents += cents;
            weights += 1.0;
        }
    }
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatData(periods));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatData(voicing));
    wave->setCurve(SVSourceWave::EnergyCurve, floatData(energy));
    // Called once the curves are set. The main pitch is the mean in cents, not in hertz: equal
    // time at 6000 and 6700 cents gives 6350 cents, about 320.2 Hz. Without a voiced frame it is
    // not set.
    wave->computePitchCurve();
    if (weights > 0.0)
        wave->setMainPitch(static_cast<float>(kMidiZeroHertz * std::exp2(weightedCents / weights / 1200.0)));
    wave->setDetected(true);
    SVDetectSoundfileParameters* parameters = wave->getDetectParameters();
    if (phrase.isPitched())
        parameters->setMelodicDefaults();
    else
        parameters->setPercussiveDefaults();
    // The play algorithm the detection chooses for the material: a wave left
    // with the default plain playback would play at its own pitch and speed
    // whatever key, pitch or tempo asked for.
    wave->setPlayAlgorithm(phrase.isPitched() ? SVPlayAlgorithmParams::createMelodicParams()
                                              : SVPlayAlgorithmParams::createPercussiveParams());
    parameters->setNotesHaveTonalMeaning(phrase.isPitched());
    parameters->setNeedsChecking(false);
    // A bar is four beats, 240 / tempo seconds, so 90 beats a minute give about 2.667 s. At 120
    // the track is left as created. This must come before the notes: an onset at 1 s lies at 4608
    // quanta at 90, but at 6144 at 120.
    SVTimeTrack* timeTrack = wave->getTimeTrack();
    if (std::fabs(phrase.tempo - 120.0) > 1e-9)
        timeTrack->setSingleTempoFromBarLength(0.0, 240.0 / phrase.tempo, 0.0);
    for (const OVPhraseNote& known : phrase.notes) {
        SVMelodyNote* note = SVMelodyNote::create();
        note->_setStartInSourceWave(known.onset);
        note->_setEndInSourceWave(known.offset);
        // Start and end are mapped to themselves, so the note is neither shifted nor stretched
        // against its source wave.
        note->getTimeHandle()->getBezierSegment()->setLine(known.onset, known.onset, known.offset, known.offset);
        // Narrowed to float here, and compareWithNotes narrows the table's pitch in the same way,
        // which is why it can test for equality.
        note->_setOrigPitchCenter(static_cast<float>(known.getPitchCents()));
        note->setSourceWave(wave);
        // Stored whole: the current position and both anchors with the
        // original, so the score shows each note at its place when the
        // definition is opened.
        note->setOrigScorePosition(timeTrack, timeTrack->getQuantaForTime(known.onset, 0), true);
        wave->getNotes()->addObject(note);
    }
    return wave;
}

// Collects every difference instead of stopping at the first, so one message shows all that is
// wrong. A null wave counts as having no notes. Where the counts differ, the notes both sides have
// are still compared by index, so one missing early note can make the later ones differ as well.
std::string OVSoundbankWriter::compareWithNotes(SVSourceWave* wave, const OVPhrase& phrase)
{
    GNList* notes = wave ? wave->getNotes() : nullptr;
    const size_t count = notes ? static_cast<size_t>(notes->getCount()) : 0;
    std::ostringstream out;
    if (count != phrase.notes.size())
        out << "holds " << count << " notes, its table " << phrase.notes.size() << "; ";
    // One frame, about 2.27 ms, and a little more so that rounding does not reject a difference of
    // exactly one frame.
    const double frame = 1.0 / kFrameRate + 1e-9;
    for (size_t i = 0; i < std::min(count, phrase.notes.size()); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(static_cast<int32_t>(i)));
        const OVPhraseNote& known = phrase.notes[i];
        if (std::fabs(note->getStoredStartInSourceWave() - known.onset) > frame)
            out << "note " << i + 1 << " starts at " << note->getStoredStartInSourceWave() << " s, not " << known.onset
                << " s; ";
        if (std::fabs(note->getStoredEndInSourceWave() - known.offset) > frame)
            out << "note " << i + 1 << " ends at " << note->getStoredEndInSourceWave() << " s, not " << known.offset
                << " s; ";
        if (note->getOrigPitchCenter() != static_cast<float>(known.getPitchCents()))
            out << "note " << i + 1 << " has pitch " << note->getOrigPitchCenter() << ", not " << known.getPitchCents()
                << "; ";
        // On the score within a frame of where the table's tempo puts its
        // onset, now as originally, and anchored there.
        const double quarter = 60.0 / phrase.tempo;
        // The expected position appears only in the messages; the test itself is made in seconds.
        // An onset at 0.75 s at 120 beats a minute is 1.5 quarters, or 4608 quanta. A quantum is
        // then about 0.16 ms, so a position may be off by some 13 quanta and still pass.
        const auto position = static_cast<int32_t>(std::lround(known.onset / quarter * kQuantaPerQuarter));
        const auto offOnset = [&](double time) { return std::fabs(time - known.onset) > frame; };
        const auto timeOf = [&](int32_t quanta) { return quanta / static_cast<double>(kQuantaPerQuarter) * quarter; };
        if (offOnset(timeOf(note->getOrigScorePositionQuanta())))
            out << "note " << i + 1 << " was at " << note->getOrigScorePositionQuanta() << " quanta, not " << position
                << "; ";
        if (offOnset(timeOf(note->getCurrentScorePositionQuanta())))
            out << "note " << i + 1 << " is at " << note->getCurrentScorePositionQuanta() << " quanta, not " << position
                << "; ";
        if (offOnset(note->getOrigScoreQuantaSourceWaveAnchor()) || offOnset(note->getCurrentScoreQuantaSourceWaveAnchor()))
            out << "note " << i + 1 << " is anchored at " << note->getOrigScoreQuantaSourceWaveAnchor() << " and "
                << note->getCurrentScoreQuantaSourceWaveAnchor() << " s, not " << known.onset << " s; ";
    }
    std::string text = out.str();
    // Each difference ends in a semicolon and a space; the last pair is cut off. An empty text
    // must stay empty, since that is how the caller recognizes a match.
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

// The steps depend on each other: the source wave opens the WAVE file written just before, and the
// definition is saved through the pool, which must hold the wave at that time. When a step throws,
// the files written so far stay in the folder.
void OVSoundbankWriter::writePhrase(const OVPhrase& phrase, const std::string& bankFolder)
{
    const std::string soundPath = bankFolder + getPhrasePath(phrase);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(soundPath).parent_path(), error);
    writeWave(phrase, OVPhraseSynthesizer::render(phrase), soundPath);

    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNFilePath* soundFile = diskPath(soundPath);
    SVSourceWave* wave = createSourceWave(phrase, soundFile);
    if (!wave)
        throw Failure { "cannot open " + soundPath + " as a sound file" };
    pool->addSourceWave(wave, soundFile);
    // The result is kept and tested only after the wave has left the pool and its sound file is
    // closed, so a failed write leaves neither behind.
    const bool written = pool->writeSvdFile(wave);
    pool->removeSourceWave(wave);
    wave->closeSoundFile();
    if (!written)
        throw Failure { "cannot write the melody definition of " + soundPath };

    // What a reader of the bank gets: the definition read back from the file.
    SVSourceWave* read = pool->readSvdFile(nullptr, pool->getSvdPathForSoundFile(soundFile), soundFile);
    // The comparison is finished as text before the wave is closed, and the exception comes last,
    // so the pool is also cleared of the read wave when the definition differs.
    const std::string difference = read ? compareWithNotes(read, phrase) : "cannot be read";
    if (read) {
        pool->removeSourceWave(read);
        read->closeSoundFile();
    }
    if (!difference.empty())
        throw Failure { "the melody definition of " + getPhrasePath(phrase)
            + " does not read back as its truth table: " + difference };
}

void OVSoundbankWriter::writeInfo(const std::string& bankFolder, const std::string& identifier,
    const std::string& title, GNObject* color)
{
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(stringOf(identifier), stringOf("identifier"));
    info->setObjectForKey(stringOf(title), stringOf("title"));
    if (color)
        info->setObjectForKey(color, stringOf("color"));
    writePropertyList(bankFolder + "/Info.plist", info);
}

void OVSoundbankWriter::writePropertyList(const std::string& path, GNDictionary* dictionary)
{
    // The data is locked while its bytes are copied into the string; after the unlock only the
    // copy is used.
    GNData* data = dictionary->createXMLPropertyListData();
    if (!data)
        throw Failure { "cannot write the property list " + path };
    data->lock();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlock();
    writeFile(path, bytes);
}

void OVSoundbankWriter::writeAgreement(const std::string& bankFolder, const std::string& text)
{
    writeFile(bankFolder + "/agreement.txt", text);
}

// The identifier ties the calls together: loadPhraseWave has to pass the same one for the pool to
// look in this bank.
GNFileArchive* OVSoundbankWriter::registerBank(const std::string& bankFile, const std::string& identifier)
{
    GNFileArchive* archive = GNFileArchive::createWithFilePath(diskPath(bankFile));
    if (!archive)
        throw Failure { "cannot open the bank " + bankFile };
    SVSourceWavePool::getSharedInstance()->registerArchive(archive, stringOf(identifier));
    return archive;
}

SVSourceWave* OVSoundbankWriter::loadPhraseWave(GNFileArchive* bank, const std::string& identifier,
    const OVPhrase& phrase)
{
    // The path is formed as it was when the phrase was written, so the packed bank must keep the
    // folder's layout. A file that is not there gives null without asking the pool.
    GNFilePath* path = bank->getFilePathForPosixPath(stringOf(getPhrasePath(phrase)));
    if (!path || !path->isFile())
        return nullptr;
    return SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(nullptr, stringOf(identifier), path);
}

// The order matters: the melody needs its segment and notes before the arrangement can take the
// tempo map from it, and the score positions are found after that, because they lie on the
// arrangement's score. The play chain is built last, from the finished segments.
bool OVSoundbankWriter::addPhraseTrack(SVArrangement* arrangement, SVSourceWave* wave, const std::string& trackName)
{
    // Added first, so the arrangement's track count below already includes it and is 1 for the
    // first phrase.
    SVTrack* track = arrangement->addNewTrack();
    track->rename(stringOf(trackName));
    SVWaveSegment* segment = SVWaveSegment::create();
    if (!wave || !segment->initWithSourceWaveInTimeRange(nullptr, nullptr, wave))
        return false;
    SVMelody* melody = track->getMelody();
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    // The segment plays with its melody's values (the phrase's pitch and
    // formant, the global offsets): without the link a program's phrase
    // ignores every transposition.
    segment->_setMelody(melody);
    // The segment's notes are appended at the melody's current end, which keeps them in the
    // segment's order.
    GNList* notes = segment->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i)
        melody->_insertMelodyNoteAtIndex(static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i)),
            melody->getNotes()->getCount());
    // The first phrase gives the arrangement its tempo map, as a phrase made
    // from its file gets it: a key plays the phrase at the instrument's
    // tempo over the first tempo of that map.
    if (arrangement->getTrackCount() == 1)
        arrangement->takeTimeTrackFromMelody(melody, false);
    // Each note's place on the arrangement's score, with its distance from
    // it: a key mapping quantizes its phrase by these (ratio 0 leaves every
    // note where it was recorded).
    melody->findScorePositionsOfNotes(nullptr, 0);
    track->addAllWaveSegmentsToPlayChain();
    SVWaveSegment::updateWaitingSegments();
    return true;
}

void OVSoundbankWriter::writeArrangementIntoFolder(SVArrangement* arrangement, const std::string& bankPath,
    const std::string& bankFolder, const std::string& scratchFolder)
{
    // Written into a scratch archive at its place in the bank, so the path
    // the file holds as its own is the bank's, not the build folder's.
    const std::string scratchFile = scratchFolder + "/arrangement.gnfa";
    std::error_code error;
    // Removes what an earlier run may have left. A missing file is no problem, as the error code
    // is ignored.
    std::filesystem::remove(scratchFile, error);
    std::string scratchPath;
    GNFileArchive* scratch = GNArchivePacker::makeScratchArchive(scratchFile, &scratchPath);
    GNFilePath* target = scratch->getFilePathForPosixPath(stringOf(bankPath));
    if (!target->getDirectory()->isDirectory())
        target->getDirectory()->createDirectoryPath();
    // An exception while writing is treated like a false result, so both reach the clean-up below,
    // and the scratch archive is closed and deleted before Failure is thrown.
    bool written = false;
    GN_DURING
        written = SVArrangementFile::writeArrangementToFile(arrangement, target);
    GN_HANDLER
        written = false;
    GN_ENDHANDLER
    GNData* bytes = nullptr;
    if (written) {
        // The file has to be read here, while the archive that contains it is still open.
        GNFile* input = target->openFileForReading();
        bytes = input ? input->readDataToEnd() : nullptr;
        if (input)
            input->close();
    }
    scratch->close();
    std::filesystem::remove(scratchPath, error);
    if (!bytes)
        throw Failure { "cannot write the arrangement " + bankPath };
    bytes->lock();
    std::string content(static_cast<const char*>(bytes->bytes()), static_cast<size_t>(bytes->getLength()));
    bytes->unlock();
    // The bank path starts with a slash, so joining the two gives the same place in the folder:
    // "bank" and "/Phrases/A" make "bank/Phrases/A".
    writeFile(bankFolder + bankPath, content);
}

// Builds the JSON text by hand and only returns it; the caller stores it. Phrases and notes keep
// their order, so a note's index here is its index in the phrase. Commas go between entries and
// not after the last, and an empty list still gives valid JSON.
std::string OVSoundbankWriter::createTruthTables(const std::string& identifier, const std::vector<OVPhrase>& phrases)
{
    std::ostringstream out;
    out << "{\n  \"identifier\": " << jsonString(identifier) << ",\n  \"phrases\": [\n";
    for (size_t p = 0; p < phrases.size(); ++p) {
        const OVPhrase& phrase = phrases[p];
        out << "    {\"path\": " << jsonString(getPhrasePath(phrase)) << ", \"rate\": " << number(phrase.sampleRate)
            << ", \"channels\": " << phrase.channels << ", \"frames\": " << phrase.getFrameCount()
            << ", \"tempo\": " << number(phrase.tempo)
            << ", \"pitched\": " << (phrase.isPitched() ? "true" : "false")
            << ", \"detune\": " << number(phrase.channelDetune) << ", \"loopBeats\": " << phrase.loopBeats
            << ",\n     \"notes\": [";
        for (size_t i = 0; i < phrase.notes.size(); ++i) {
            const OVPhraseNote& note = phrase.notes[i];
            out << (i ? ",\n               " : "") << "{\"onset\": " << number(note.onset)
                << ", \"offset\": " << number(note.offset) << ", \"midi\": " << note.midiPitch
                << ", \"cents\": " << number(note.cents) << ", \"velocity\": " << note.velocity << "}";
        }
        out << "]}" << (p + 1 < phrases.size() ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
    return out.str();
}
