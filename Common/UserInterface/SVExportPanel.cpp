/*
 * Decides whether an export may run with the chosen range, names the files it will write and
 * completes finished recordings. The two check methods return null when the export is allowed,
 * otherwise a localized message for the user. Marker and track names pass through one helper that
 * keeps them unique within the batch and the folder, while note files are numbered by group. The
 * arrangement must be set before marker or note ranges are checked, since markers and melodies are
 * looked up through it. When a recording ends, the notes in the exported range decide whether the
 * file gets an instrument chunk.
 */
#include "Common/UserInterface/SVExportPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileInstrumentChunk.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

GN_DEFINE_CLASS(SVExportPanel, GNWindowController) { }

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

std::string utf8(GNString* value)
{
    return value ? value->getUTF8String() : std::string();
}

GNString* exportText(const char* key)
{
    return SVExportPanel::getExportText(key);
}

// A directory of that name blocks it just as a file does. Without a folder nothing counts as
// existing, so only the batch's own names can clash.
bool existsInFolder(GNFilePath* folder, const std::string& name)
{
    GNFilePath* path = folder ? folder->getPathToFileWithName(text(name)) : nullptr;
    return path && (path->isFile() || path->isDirectory());
}

// The name itself when it is free (not in `taken`, no file of that name in
// the folder), else "<stem>_<n>.<extension>" (or "<stem>_<n>") with the
// first n from 1 that is free. The free name joins `taken`.
std::string freeName(const std::string& name, const std::string& extension, std::vector<std::string>& taken,
    GNFilePath* folder)
{
    auto isFree = [&](const std::string& candidate) {
        return std::find(taken.begin(), taken.end(), candidate) == taken.end()
            && !existsInFolder(folder, candidate);
    };
    std::string chosen = name;
    if (!isFree(chosen)) {
        // "Take.wav" with extension "wav" has 8 characters, less 3 and the dot, which leaves
        // "Take" and so "Take_1.wav". A name no longer than the dot and extension is kept whole as
        // the stem, which also keeps the subtraction from wrapping round.
        const std::string stem = extension.empty() || name.size() <= extension.size() + 1
            ? name
            : name.substr(0, name.size() - extension.size() - 1);
        for (int32_t n = 1;; ++n) {
            chosen = stem + "_" + std::to_string(n) + (extension.empty() ? "" : "." + extension);
            if (isFree(chosen))
                break;
        }
    }
    // Remembered because the file isn't on disk yet, so the folder check alone would let a later
    // item of the batch take the same name.
    taken.push_back(chosen);
    return chosen;
}

// The last path component without its extension.
std::string baseOfFolder(GNFilePath* folder)
{
    return folder ? utf8(folder->getLastPathComponentWithoutExtension()) : std::string();
}

std::string lowercase(std::string value)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // the bytes of non-ASCII UTF-8 text can be where char is signed.
    std::transform(value.begin(), value.end(), value.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// The name without an extension that one of the sound-file types uses.
std::string withoutSoundFileExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // A leading dot begins a name such as ".wav", and cutting there would leave nothing.
    if (dot == std::string::npos || dot == 0)
        return name;
    // Only known extensions are cut, whatever their case: the "5" of "Take 1.5" stays unless some
    // sound-file type uses it.
    const std::string extension = lowercase(name.substr(dot + 1));
    GNList* types = GNSoundFile::getSoundFileTypes();
    for (int32_t i = 0; types && i < types->getCount(); ++i) {
        auto* type = dynamic_cast<GNFileType*>(types->getObjectAtIndex(i));
        GNList* extensions = type ? type->getExtensions() : nullptr;
        for (int32_t k = 0; extensions && k < extensions->getCount(); ++k) {
            if (lowercase(utf8(static_cast<GNString*>(extensions->getObjectAtIndex(k)))) == extension)
                return name.substr(0, dot);
        }
    }
    return name;
}

bool isOrdinaryTrack(GNAudioMixerTrack* track)
{
    return track && track->getType() == 0;
}

// True for a silent or noise note that has a predecessor in its wave segment. Grouping and key
// detection both use this test, so they agree on which notes stand alone. The note must not be
// null.
bool continuesPreviousNote(SVMelodyNote* note)
{
    return note->isSilentOrNoise() && note->getPreviousNoteInWaveSegment();
}

} // namespace

namespace {

// Kept apart from the static in getSharedInstance so that the exporting state can be queried
// without creating the panel.
std::atomic<SVExportPanel*> sharedPanel { nullptr };

} // namespace

SVExportPanel* SVExportPanel::getSharedInstance()
{
    // The language runs this initializer once, even with several threads calling. The pointer is
    // published only after allocAndInit has returned.
    static SVExportPanel* shared = [] {
        SVExportPanel* made = SVExportPanel::allocAndInit().detach();
        sharedPanel.store(made, std::memory_order_release);
        return made;
    }();
    return shared;
}

bool SVExportPanel::isSharedInstanceExporting() noexcept
{
    // Null until the panel is first requested, which reads as not exporting. The acquire load
    // pairs with the release store, so a thread that sees the pointer also sees the initialized
    // object.
    SVExportPanel* panel = sharedPanel.load(std::memory_order_acquire);
    return panel && panel->isExporting();
}

void SVExportPanel::initObject()
{
    GNWindowController::initObject();
}

void SVExportPanel::releaseObjects()
{
    _exportPath.reset();
    _selectedTracks.reset();
    releaseControls();
    _nullDevice.reset();
    _arrangement.reset();
    GNWindowController::releaseObjects();
}

void SVExportPanel::setArrangement(SVArrangement* arrangement)
{
    _arrangement = arrangement;
}

void SVExportPanel::setSelectedTracks(GNList* tracks)
{
    // Keeps a list of its own, so later additions to or removals from the caller's list don't
    // change the selection.
    _selectedTracks = tracks ? GNList::createWithList(tracks) : nullptr;
}

void SVExportPanel::setExportPath(GNFilePath* path)
{
    _exportPath = path;
}

// Tests run from the general to the specific, and the first failure supplies the message. Ranges
// other than per track, per marker and per note pass unconditionally.
GNString* SVExportPanel::checkAudioExport(GNList* selectedTracks, bool singleFiles)
{
    const int32_t count = selectedTracks ? selectedTracks->getCount() : 0;
    // An empty selection counts as all ordinary, so a per-track range with no tracks is accepted
    // here.
    auto allOrdinary = [&] {
        for (int32_t i = 0; i < count; ++i) {
            if (!isOrdinaryTrack(static_cast<GNAudioMixerTrack*>(selectedTracks->getObjectAtIndex(i))))
                return false;
        }
        return true;
    };
    if (_timeRange == RangeIndividualPerTrack) {
        if (!singleFiles)
            return exportText("Cannot use 'Individual Range for each Track' Option when Exporting Stereo Mix.");
        if (!allOrdinary())
            return exportText(
                "Cannot use 'Individual Range for each Track' Option when Exporting Group or ReWire tracks.");
        return nullptr;
    }
    if (_timeRange != RangeFilePerMarker && _timeRange != RangeFilePerNote)
        return nullptr;
    const bool markers = _timeRange == RangeFilePerMarker;
    if (!singleFiles)
        return exportText(markers
                ? "Cannot use 'Individual File for each Marker Region' Option when Exporting Stereo Mix."
                : "Cannot use 'Individual File for each Note' Option when Exporting Stereo Mix.");
    // Besides enforcing the rule, this guarantees that index 0 exists for the note check further
    // down.
    if (count != 1)
        return exportText(markers
                ? "You can only use 'Individual File for each Marker Region' Option for a Single Track."
                : "You can only use 'Individual File for each Note' Option for a Single Track.");
    if (!allOrdinary())
        return exportText(markers
                ? "Cannot use 'Individual File for each Marker Region' Option when Exporting Group or ReWire tracks."
                : "Cannot use 'Individual File for each Note' Option when Exporting Group or ReWire tracks.");
    if (markers) {
        GNList* list = _arrangement && _arrangement->getTimeTrack() ? _arrangement->getTimeTrack()->getTimeMarkers()
                                                                    : nullptr;
        if (!list || list->getCount() == 0)
            return exportText("There are no Markers defined to use 'Individual File for each Marker Region' Option.");
        return nullptr;
    }
    auto* mixerTrack = static_cast<GNAudioMixerTrack*>(selectedTracks->getObjectAtIndex(0));
    // A missing arrangement, track or melody ends in the same message as a melody without notes.
    SVTrack* track = _arrangement ? _arrangement->getTrackForMixerTrack(mixerTrack) : nullptr;
    SVMelody* melody = track ? track->getMelody() : nullptr;
    if (!melody || !melody->getNotes() || melody->getNotes()->getCount() == 0)
        return exportText("There are no Notes on the selected Track to use 'Individual File for each Note' Option.");
    return nullptr;
}

// Per marker and per note ranges are accepted for MIDI; only the per-track range is refused.
GNString* SVExportPanel::checkMidiExport()
{
    if (_timeRange == RangeIndividualPerTrack)
        return exportText("Cannot use 'Individual Range for each Track' Option for MIDI Export.");
    return nullptr;
}

GNList* SVExportPanel::createMarkerFileNames(GNList* markers, GNFilePath* folder, GNString* extension,
    GNString* /*defaultExtension*/)
{
    GNList* names = GNList::create();
    const std::string base = baseOfFolder(folder);
    const std::string suffix = utf8(extension);
    std::vector<std::string> taken;
    for (int32_t i = 0; markers && i < markers->getCount(); ++i) {
        auto* marker = static_cast<SVTimeMarker*>(markers->getObjectAtIndex(i));
        // Folder name and title are joined without a separator: folder "Song" and marker "Verse"
        // with "wav" give "SongVerse.wav".
        const std::string composed = base + utf8(marker->getTitle()) + (suffix.empty() ? "" : "." + suffix);
        // Cleaned before the uniqueness test, because two different titles can become equal once
        // invalid characters are replaced.
        const std::string valid = utf8(GNCreateValidFileName(text(composed)));
        names->addObject(text(freeName(valid, suffix, taken, folder)));
    }
    return names;
}

// Works by side effect: each track receives its recording path, and the list passed in is
// returned. Without a folder the paths are set to null.
GNList* SVExportPanel::assignTrackFilePaths(GNList* tracks, GNFilePath* folder, GNFileType* fileType)
{
    const std::string extension = fileType ? utf8(fileType->getDefaultExtension()) : std::string();
    std::vector<std::string> taken;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        // Stripping first keeps a track titled after its source file from ending up with two
        // extensions, such as "Vocals.wav.aif".
        std::string name = withoutSoundFileExtension(utf8(GNCreateValidFileName(track->getTitle())));
        if (name.empty())
            name = "Track";
        if (!extension.empty())
            name += "." + extension;
        const std::string chosen = freeName(name, extension, taken, folder);
        track->setRecordingFilePath(folder ? folder->getPathToFileWithName(text(chosen)) : nullptr);
    }
    return tracks;
}

// Splits the melody into one list per sounding note, each followed by its silent or noise
// continuations. Notes A, a, B, where a continues A, give [A, a] and [B]. A null or empty melody
// gives an empty list.
GNList* SVExportPanel::getNoteGroups(SVMelody* melody)
{
    GNList* groups = GNList::create();
    GNList* notes = melody ? melody->getNotes() : nullptr;
    GNList* current = nullptr;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (continuesPreviousNote(note)) {
            // A continuation that comes before any group has been started is left out.
            if (current)
                current->addObject(note);
            continue;
        }
        current = GNList::create();
        current->addObject(note);
        groups->addObject(current);
    }
    return groups;
}

// Pads the group number to three digits: group 7 in folder "Song" with "wav" becomes
// "Song007.wav", while 1000 simply takes four. The name is not tested against existing files,
// unlike marker and track names.
GNFilePath* SVExportPanel::getNoteGroupFilePath(GNFilePath* folder, int32_t group, GNString* extension,
    GNFileType* fileType)
{
    if (!folder)
        return nullptr;
    const std::string suffix = utf8(extension);
    char number[16];
    std::snprintf(number, sizeof number, "%03d", group);
    const std::string name = baseOfFolder(folder) + number + (suffix.empty() ? "" : "." + suffix);
    return fileType ? folder->getPathToFileWithNameAndFileType(text(name), fileType)
                    : folder->getPathToFileWithName(text(name));
}

// Turns a range into frames by dividing its length by the tempo factor: 0 to 10 at tempo 2 and
// 44100 Hz is 5 seconds, or 220500 frames. On failure the result is false and the count stays 0.
bool SVExportPanel::getRecordingFrameCount(double start, double end, double playTempo, double sampleRate,
    int32_t* frames)
{
    *frames = 0;
    // Written as negated comparisons so that NaN fails as well.
    if (!(playTempo > 0.0) || !(sampleRate > 0.0) || !std::isfinite(start) || !std::isfinite(end))
        return false;
    const double product = std::trunc(sampleRate * ((end - start) / playTempo));
    // Refuses empty and reversed ranges and less than one whole frame. It must come before the
    // cast, since converting a double outside the int32_t range is undefined.
    if (!(product >= 1.0) || !(product <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        return false;
    *frames = static_cast<int32_t>(product);
    return true;
}

GNString* SVExportPanel::getExportText(const char* key)
{
    return GNGetLocalizedString(key, "Export");
}

// Returns the one key shared by the notes in the range, or -1 if there are none or they differ:
// 60, 60 gives 60, and 60, 62 gives -1.
int32_t SVExportPanel::getInstrumentKeyOfNotes(SVMelody* melody, double start, double end)
{
    GNList* notes = melody ? melody->getNotesInTimeRange(start, end, 0.9) : nullptr;
    int32_t key = -1;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (continuesPreviousNote(note))
            continue;
        // Clamping keeps a real key from looking like the -1 for "none yet". Notes beyond an end
        // merge there, so steps 128 and 130 both count as 127.
        const int32_t noteKey = std::clamp(note->getScaleStepIndex(0, melody->getToneScale()), 0, 127);
        if (key >= 0 && noteKey != key)
            return -1;
        key = noteKey;
    }
    return key;
}

void SVExportPanel::audioMixerDidFinishRecording(GNAudioMixer*, GNAudioMixerTrack* track, GNSoundFile* soundFile)
{
    GNDictionary* info = soundFile ? soundFile->getChunks() : nullptr;
    if (!info)
        return;
    GNDictionary* chunks = GNDictionary::create();
    // Stored before the early returns below, so the file's info holds a fresh "chunks" dictionary
    // even when no key is written.
    info->setObjectForKey(chunks, GNString::createWithCString("chunks"));
    if (_kind != 0 || !_arrangement)
        return;
    // A file whose notes all sound one key tells a sampler that key.
    SVTrack* arrangementTrack = _arrangement->getTrackForMixerTrack(track);
    // A track unknown to the arrangement passes a null melody, which yields -1 and ends here
    // without a chunk.
    const int32_t key = getInstrumentKeyOfNotes(arrangementTrack ? arrangementTrack->getMelody() : nullptr,
        _exportStart, _exportEnd);
    if (key < 0)
        return;
    // Creation may yield null for the file's format; the dictionary then stays empty. Otherwise
    // the chunk is filed under the key it reports itself.
    if (GNSoundFileInstrumentChunk* chunk =
            GNSoundFileInstrumentChunk::createInstrumentChunk(soundFile->getFileFormat(), key, 0, 0, 127, 1, 127, 0))
        chunks->setObjectForKey(chunk, chunk->getChunkKey());
}
