// "Save As ..." of the export dialog: the options checked against the
// arrangement, the destination asked for, one file or a folder of files
// decided on, and the render run once, per marker region or per note group;
// a MIDI export goes to the arrangement's MIDI file export instead.
#include "Common/UserInterface/SVExportPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"

namespace {

// Carries out an export once the dialog's options are set. performExport sends the run to
// exportAudio or exportMidi; both ask a check for a refusal text, then ask for the destination,
// make a folder when several files are due, and close the dialog only on success. When they return
// false the dialog stays open, so the user can change something and try again. The options travel
// through the panel's fields: getRangeStart and getRangeEnd turn the chosen range into times, and
// exportAudio passes those, or the times of a marker or note group, to exportTracks.
bool hasExtensionOf(GNFilePath* path, GNFileType* type)
{
    GNString* extension = path ? path->getFileExtension() : nullptr;
    GNList* extensions = type ? type->getExtensions() : nullptr;
    for (int32_t i = 0; extension && extensions && i < extensions->getCount(); ++i) {
        if (static_cast<GNString*>(extensions->getObjectAtIndex(i))->getUTF8String() == extension->getUTF8String())
            return true;
    }
    return false;
}

// The path with its extension replaced by (or, without one, given) the
// extension.
GNFilePath* withExtension(GNFilePath* path, GNString* extension)
{
    GNFilePath* folder = path->getDirectory();
    GNString* stem = path->getLastPathComponentWithoutExtension();
    // A null or empty extension leaves the bare stem: "Song.wav" becomes "Song.aif" with "aif" and
    // plain "Song" with null, which is how exportAudio suggests a folder name.
    GNString* name = extension && extension->getLength() > 0 ? GNString::createWithFormat("%@.%@", stem, extension)
                                                             : stem;
    return folder ? folder->getPathToFileWithName(name) : GNFilePath::createWithPosixPath(name);
}

// An index out of range or a missing track list gives null, which referenceSoundFile accepts, so
// the range methods need no check of their own.
SVTrack* referenceTrack(SVArrangement* arrangement, int32_t index)
{
    GNList* tracks = arrangement->getTracks();
    if (!tracks || index < 0 || index >= tracks->getCount())
        return nullptr;
    return static_cast<SVTrack*>(tracks->getObjectAtIndex(index));
}

// Where the reference track's sound file begins (its first wave segment's
// time of source time 0) and how long it is; false without a segment.
bool referenceSoundFile(SVTrack* track, double* start, double* duration)
{
    SVMelody* melody = track ? track->getMelody() : nullptr;
    GNList* segments = melody && melody->getNotes() ? SVMelody::getWaveSegmentsOfNotes(melody->getNotes()) : nullptr;
    auto* segment = segments && segments->getCount() > 0 ? static_cast<SVWaveSegment*>(segments->getObjectAtIndex(0))
                                                         : nullptr;
    // Both out values stay untouched on false, so callers must go by the result. A segment without
    // a source wave still counts, with a length of 0.
    if (!segment)
        return false;
    *start = segment->getTimeForSourceTimeInTable(0.0);
    *duration = segment->getSourceWave() ? segment->getSourceWave()->getDuration() : 0.0;
    return true;
}

} // namespace

void SVExportPanel::showExportMessage(GNString* message)
{
    GNApplication::runAlertPanel(getExportText("Export"), message, nullptr, nullptr, nullptr);
}

// Only the result 1 counts as agreement; whatever else the alert returns is taken as a no.
bool SVExportPanel::askExportQuestion(GNString* message)
{
    return GNApplication::runAlertPanel(getExportText("Export"), message, getExportText("No"), getExportText("Yes"),
               nullptr)
        == 1;
}

GNFilePath* SVExportPanel::runSavePanel(GNFilePath* suggested, GNList* fileTypes)
{
    return GNApplication::runSavePanel(suggested, fileTypes);
}

void SVExportPanel::closeDialog()
{
    GNApplication* application = GNApplication::getApplication();
    GNWindow* window = getWindow();
    // The modal loop is stopped only if this window is the one it runs for, so closing the dialog
    // can't end another window's modal run. Hiding the window comes last and happens in either
    // case.
    if (application && window && application->getModalWindow() == window)
        application->stopModal(1);
    if (window)
        window->orderOut();
}

double SVExportPanel::getRangeStart()
{
    if (!_arrangement)
        return 0.0;
    // Marker and note exports take their times from each marker or group in exportAudio, so their
    // 0.0 here is only a filler. An individual range per track falls to the default, the start of
    // the earliest note.
    switch (_timeRange) {
    case RangeBetweenLocators:
        return _arrangement->getPlayRangeStart();
    case RangeAsReferenceTrack:
    case RangeFromReferenceTrackToEnd: {
        double start = 0.0;
        double duration = 0.0;
        return referenceSoundFile(referenceTrack(_arrangement, _referenceTrackIndex), &start, &duration) ? start : 0.0;
    }
    case RangeFilePerMarker:
    case RangeFilePerNote:
        return 0.0;
    default:
        return _arrangement->getEarliestNoteStartTime();
    }
}

double SVExportPanel::getRangeEnd()
{
    if (!_arrangement)
        return 2.0;
    // A reference file that begins at 3.0 and lasts 10.0 ends the range at 13.0. The range from
    // the reference track to the end has no case here: it falls to the default and ends with the
    // latest note. The 2.0 stands in where no end can be worked out, so the range still has a
    // length.
    switch (_timeRange) {
    case RangeBetweenLocators:
        return _arrangement->getPlayRangeEnd();
    case RangeAsReferenceTrack: {
        double start = 0.0;
        double duration = 0.0;
        return referenceSoundFile(referenceTrack(_arrangement, _referenceTrackIndex), &start, &duration)
            ? start + duration
            : 2.0;
    }
    case RangeFilePerMarker:
    case RangeFilePerNote:
        return 2.0;
    default:
        return _arrangement->getLatestNoteEndTime();
    }
}

bool SVExportPanel::performExport()
{
    if (!_selectedTracks || _selectedTracks->getCount() == 0)
        return false;
    // Cleared before each run, or a cancel left over from the last one would stop the note-group
    // loop at once and silence the failure message.
    _cancelRequested.store(false, std::memory_order_release);
    return _kind == 1 ? exportMidi() : exportAudio();
}

bool SVExportPanel::makeExportFolder(GNFilePath* folder)
{
    // The folder must not exist yet, so a run can't mix its files with older ones or replace them.
    // The first two checks exist to tell the user the reason; a failed creation is reported
    // separately.
    if (folder->isFile()) {
        showExportMessage(getExportText("Cannot overwrite file."));
        return false;
    }
    if (folder->isDirectory()) {
        showExportMessage(getExportText("Cannot overwrite directory."));
        return false;
    }
    if (!folder->createDirectory()) {
        showExportMessage(getExportText("Cannot create directory."));
        return false;
    }
    return true;
}

bool SVExportPanel::exportAudio()
{
    GNList* tracks = _selectedTracks ? _selectedTracks.get() : GNList::create();
    const bool singleFiles = !_stereoMix;
    if ((_timeRange == RangeFilePerMarker || _timeRange == RangeFilePerNote) && !_arrangement)
        return false;
    // Checked before the save panel opens, so the user isn't asked for a destination that can't be
    // used.
    if (GNString* refusal = checkAudioExport(tracks, singleFiles)) {
        showExportMessage(refusal);
        return false;
    }
    // Two tracks saved singly need a folder, as does one track split by markers or notes; one
    // track over a plain range gives a single file, and so does a stereo mix.
    const bool folderMode = singleFiles
        && (tracks->getCount() > 1 || _timeRange == RangeFilePerMarker || _timeRange == RangeFilePerNote);
    GNFileType* type = GNSoundFile::getFileTypeForFileFormat(_fileFormat);
    GNRef<GNString> defaultExtension(type ? type->getDefaultExtension() : GNString::createWithCString(""));

    // 3.-4. The destination.
    GNFilePath* suggested = _exportPath;
    GNList* types = GNList::create();
    // A folder takes no sound-file extension, whether or not a path was
    // chosen before.
    if (folderMode) {
        if (suggested)
            suggested = withExtension(suggested, nullptr);
    } else if (type) {
        types->addObject(type);
        if (suggested && !hasExtensionOf(suggested, type))
            suggested = withExtension(suggested, defaultExtension);
    }
    GNRef<GNFilePath> chosen(runSavePanel(suggested, types));
    if (!chosen)
        return false;
    // Kept before the folder is made and the render runs, so the next save panel suggests this
    // path even if the export fails.
    _exportPath = chosen;

    // 5. A folder of files must be new.
    if (folderMode && !makeExportFolder(chosen))
        return false;

    const bool spot = false;  // the Pro Tools hand-over does not exist on this system
    bool succeeded = true;
    if (_timeRange == RangeFilePerMarker) {
        GNList* markers = _arrangement->getTimeTrack()->getTimeMarkers();
        // Kept: each render drains autorelease pools.
        GNRef<GNList> names(createMarkerFileNames(markers, chosen, defaultExtension, defaultExtension));
        // Names and markers are matched by index below, so a list of another length ends the
        // export before anything is rendered.
        if (names->getCount() != markers->getCount())
            return false;
        // Unlike the note groups below, the first marker region that fails ends the loop.
        for (int32_t i = 0; i < markers->getCount() && succeeded; ++i) {
            auto* marker = static_cast<SVTimeMarker*>(markers->getObjectAtIndex(i));
            GNFilePath* file = chosen->getPathToFileWithName(static_cast<GNString*>(names->getObjectAtIndex(i)));
            succeeded = exportTracks(tracks, file, _fileFormat, _sampleFormat, _fileLayout, false, false, _writeSvds,
                spot, _sampleRate, marker->getStartTime(), marker->getEndTime());
        }
    } else if (_timeRange == RangeFilePerNote) {
        SVTrack* track = _arrangement->getTrackForMixerTrack(static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(0)));
        GNRef<GNList> groups(getNoteGroups(track ? track->getMelody() : nullptr));
        // Every group is tried; a failed one (a cancel stops them all) fails the export.
        for (int32_t g = 0; g < groups->getCount() && !isCancelRequested(); ++g) {
            auto* group = static_cast<GNList*>(groups->getObjectAtIndex(g));
            auto* first = static_cast<SVMelodyNote*>(group->getObjectAtIndex(0));
            // A group is rendered from the start of its first note to the end of its last one;
            // with a single note both are the same object. File numbers count from 1, hence g + 1.
            auto* last = static_cast<SVMelodyNote*>(group->getObjectAtIndex(group->getCount() - 1));
            GNFilePath* file = getNoteGroupFilePath(chosen, g + 1, defaultExtension, type);
            if (!exportTracks(tracks, file, _fileFormat, _sampleFormat, _fileLayout, false, false, _writeSvds, spot,
                    _sampleRate, first->getStartTime(), last->getEndTime()))
                succeeded = false;
        }
    } else {
        // With an individual range per track the flag before the SVDS option is set, and the start
        // and end passed along are those of the whole arrangement.
        succeeded = exportTracks(tracks, chosen, _fileFormat, _sampleFormat, _fileLayout, _stereoMix,
            _timeRange == RangeIndividualPerTrack, _writeSvds, spot, _sampleRate, getRangeStart(), getRangeEnd());
    }
    // A cancelled render is no success and says nothing; the dialog stays.
    if (!succeeded) {
        if (!isCancelRequested())
            showExportMessage(getExportText("Export failed."));
        return false;
    }
    closeDialog();
    return true;
}

bool SVExportPanel::exportMidi()
{
    if (GNString* refusal = checkMidiExport()) {
        showExportMessage(refusal);
        return false;
    }
    if (!_arrangement)
        return false;
    GNList* types = GNList::create();
    // For MIDI the stereo mix option means all tracks in one file. Without it the chosen path
    // becomes a folder, so no file type is offered.
    if (_stereoMix)
        types->addObject(GNMidiFileReader::getMidiFileType());
    // No path is suggested and the answer isn't kept in _exportPath, which therefore still holds
    // the last audio destination.
    GNFilePath* chosen = runSavePanel(nullptr, types);
    if (!chosen)
        return false;
    if (!_stereoMix && !makeExportFolder(chosen))
        return false;
    // The files of marker regions and note groups are audio only: their
    // ranges export the whole arrangement as MIDI.
    const int32_t range = _timeRange;
    if (_timeRange == RangeFilePerMarker || _timeRange == RangeFilePerNote)
        _timeRange = RangeEntireArrangement;
    // Both getters read _timeRange, so they have to run while it is replaced. It is restored
    // before the export starts, so a failure leaves the user's choice as it was.
    const double start = getRangeStart();
    const double end = getRangeEnd();
    _timeRange = range;
    if (!_arrangement->exportMidiFile(_selectedTracks, _stereoMix, _midiQuantized, chosen->getPosixPath(), start, end)) {
        showExportMessage(getExportText("Export failed."));
        return false;
    }
    closeDialog();
    return true;
}
