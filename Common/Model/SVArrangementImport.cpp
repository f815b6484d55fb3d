// Importing sound files into the arrangement's tracks: each file's detected
// notes become a melody in the first empty track (or a new one), the first
// melody fits the play range around it, and a ReWire host's tempo is offered
// to the opened material.
#include "Common/Model/SVArrangement.h"

#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The transport follows a ReWire host in this sync mode.
constexpr int32_t kReWireSyncMode = 3;
constexpr int32_t kQuarterNoteQuanta = 3072;
// Half of kQuarterNoteQuanta, so an eighth note. It is the grid on which
// checkTempoAgainstReWireHost finds the score positions again after a stretch.
constexpr int32_t kScoreGrid = 1536;
// A material end this far past a bar line (in bars) takes the next bar too.
constexpr double kBarOverhang = 0.2;

// One set of hooks for all arrangements, replaced as a whole. A hook may be left empty, so each
// call here tests it first.
SVArrangement::ImportHooks gHooks;
// While importSoundFiles runs its alerts go to the log.
bool gIgnoringAlerts = false;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Arrangement");
}

void importAlert(GNString* title, GNString* message)
{
    if (gIgnoringAlerts)
        GNLog("%s", GNString::createWithFormat("%@: %@", title, message)->getCString());
    else
        SVArrangementFile::showAlert(title, message, { "OK" });
}

// A null stamp counts as not valid, so the stamps of an import region can be tested without a null
// check of their own.
bool validSongTime(GNAudioTimeStamp* stamp)
{
    return stamp && stamp->isSongTimeValid();
}

// Looks for "regionList" inside the dictionary "chunks" of the file's chunks. A file that cannot
// be read or lacks either level answers false, and the import goes on without the region question.
bool hasRegionList(GNFilePath* path)
{
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(path);
    GNDictionary* all = file ? file->getChunks() : nullptr;
    auto* chunks = all ? dynamic_cast<GNDictionary*>(all->getObjectForKey(str("chunks"))) : nullptr;
    return chunks && chunks->getObjectForKey(str("regionList"));
}

bool preferenceIsOn(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences && preferences->getBoolForKey(str(key));
}

// Opening passes the texts, closing passes null for both. importFile has to close what it opened
// on the normal way out and also before it passes an exception on.
void showProgress(bool open, GNString* title, GNString* message)
{
    if (gHooks.progress)
        gHooks.progress(open, title, message);
}

void restartAudio()
{
    if (gHooks.restartAudio)
        gHooks.restartAudio();
}

// Halved while above 2, doubled while below 0.5.
double foldedRatio(double ratio)
{
    // Brings a tempo ratio into 0.5 to 2.0 by octaves: 3.0 becomes 1.5, and 0.4 becomes 0.8.
    // Exactly 2.0 and 0.5 stay as they are. The ratio must be positive and finite, since halving
    // or doubling would never bring zero or infinity into the range.
    while (ratio > 2.0)
        ratio *= 0.5;
    while (ratio < 0.5)
        ratio *= 2.0;
    return ratio;
}

// Compares the bytes of the file names and ignores the folders, so "10.wav" comes before "2.wav"
// and capitals before small letters. The casts rely on importSoundFiles having put only file paths
// into the list.
int32_t sortByLastPathComponent(GNObject* a, GNObject* b, void*)
{
    GNString* first = static_cast<GNFilePath*>(a)->getLastPathComponent();
    GNString* second = static_cast<GNFilePath*>(b)->getLastPathComponent();
    return std::strcmp(first ? first->getCString() : "", second ? second->getCString() : "");
}

} // namespace

void SVArrangement::setImportHooks(const ImportHooks& hooks)
{
    gHooks = hooks;
}

// Gives the live set, not a copy. To change a single hook, copy this, alter the copy and pass it
// to setImportHooks, which replaces them all.
const SVArrangement::ImportHooks& SVArrangement::getImportHooks()
{
    return gHooks;
}

void SVArrangement::importSoundFiles(GNList* paths)
{
    if (!paths)
        return;
    // The earlier value is put back at the end instead of plain false, so a caller that already
    // silenced the alerts keeps them silent. Only importAlert looks at the flag; the tempo
    // question of checkTempoAgainstReWireHost still goes to the alert function.
    const bool ignoring = gIgnoringAlerts;
    gIgnoringAlerts = true;
    // Leaving state 0 sends importFile into its other branch: the files do not take the host's
    // tempo beforehand but are loaded with this time track in their parameters. The state is not
    // put back afterwards.
    if (_timeTrack && _timeTrack->getDetectionState() == 0)
        _timeTrack->_setDetectionState(2);
    // A list of its own leaves the caller's order untouched and drops entries that are not file
    // paths.
    GNList* sorted = GNList::create();
    for (int32_t i = 0; i < paths->getCount(); ++i)
        if (auto* path = dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(i)))
            sorted->addObject(path);
    sorted->sortUsingFunction(&sortByLastPathComponent, nullptr);
    // A file that importFile answers false for does not stop the rest, as the result is not looked
    // at. An exception does: the flag is restored first, then it is raised again, and files
    // already imported stay.
    GN_DURING
        for (int32_t i = 0; i < sorted->getCount(); ++i)
            importFile(static_cast<GNFilePath*>(sorted->getObjectAtIndex(i)));
    GN_HANDLER
        gIgnoringAlerts = ignoring;
        localException->raise();
    GN_ENDHANDLER
    gIgnoringAlerts = ignoring;
}

// True only when the melody ended up in a track. A refused type, a cancel, a failed load and a
// full arrangement all answer false.
bool SVArrangement::importFile(GNFilePath* path)
{
    if (!path)
        return false;
    GNFileType* type = path->getFileType();
    if (!type || !GNSoundFile::getSoundFileTypes()->containsObject(type)) {
        importAlert(localized("Open"),
            GNString::createWithFormatString(localized("File %@ cannot be opened."), path->getLastPathComponent()));
        return false;
    }
    // Replaced before the region, detection and loading steps, so that they all work on the same
    // file.
    path = GNSoundFile::getLeftChannelFilePath(path);
    ImportRegion region;
    // A file with regions leaves the Pro Tools menu as it is: there is no
    // Pro Tools here to spot regions to, and its preference row stays hidden.
    if (hasRegionList(path)) {
        if (gHooks.chooseRegion && !gHooks.chooseRegion(path, &region))
            return false;
    }
    // The hook may refuse. It is asked before the progress display opens, so there is nothing to
    // close on this return.
    if (gHooks.stopPlayback && !gHooks.stopPlayback())
        return false;
    GNString* name = path->getLastPathComponent();
    showProgress(true, localized("Open"),
        GNString::createWithFormatString(localized("Opening %s"), name ? name->getCString() : ""));
    // This melody, handed to loadSoundFile, is what goes into the track. The pointer the loader
    // returns is used only to tell success from failure.
    GNRef<SVMelody> melody = SVMelody::allocAndInit();
    SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::createForFilePath(path);
    bool detected = false;
    bool needsChecking = false;
    // Needs both the answer 0 and the detected flag. A file with such data is not given the host's
    // tempo below.
    const bool hasSvdData = SVSourceWavePool::getSharedInstance()->getDetectionInfoForSoundFile(
                                path, nullptr, &detected, &needsChecking) == 0
        && detected;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool followsReWire = manager && manager->getSyncMode() == kReWireSyncMode;
    if (_timeTrack && _timeTrack->getDetectionState() == 0) {
        const double hostTempo = manager ? manager->getTempo() : 0.0;
        if (preferenceIsOn("SVOpeningFilesTakesTempoFromReWireHost") && followsReWire && hostTempo != 0.0
            && !hasSvdData) {
            _timeTrack->setTempoOfBarTimeDefinition(_timeTrack->getFirstBarTimeDefinition(), hostTempo, true);
            if (validSongTime(region.recordStart) && validSongTime(region.transferStart) && validSongTime(region.end)) {
                // Takes off 3600 at a time: 7205 becomes 3605 and then 5. With a transfer start of
                // 12 the time track then starts at 7. A value of exactly 3600 is kept.
                double recordStart = region.recordStart->getSongTime();
                while (recordStart > 3600.0)
                    recordStart -= 3600.0;
                _timeTrack->setStartTime(region.transferStart->getSongTime() - recordStart);
            }
        }
    } else if (_timeTrack && parameters) {
        parameters->setTimeTrack(_timeTrack);
    }
    bool cancelled = false;
    SVMelody* loaded = nullptr;
    GN_DURING
        loaded = SVMelody::loadSoundFile(region.recordStart, region.end, region.transferStart, melody, nullptr, path,
            parameters);
    GN_HANDLER
        if (localException->hasName("SVUserCancelException")) {
            // A cancel by the user is no error: it is only noted here, so that the shared clean-up
            // below runs before the answer false.
            cancelled = true;
        } else {
            // Raising leaves the method, so the clean-up after the handler would not run; it has
            // to be done here first.
            showProgress(false, nullptr, nullptr);
            restartAudio();
            localException->raise();
        }
    GN_ENDHANDLER
    showProgress(false, nullptr, nullptr);
    restartAudio();
    if (cancelled)
        return false;
    bool imported = false;
    if (!loaded) {
        importAlert(localized("Open"),
            GNString::createWithFormatString(localized("Sound file %@ cannot be opened."), name));
    } else if (getTrackCountWithNotes() < SVArrangementFile::getMaximumTrackCount()) {
        importFileIntoNewTrack(melody);
        // importFileIntoNewTrack returns nothing and may find no room, so the melody is asked
        // whether it got a track.
        imported = melody->getTrack() != nullptr;
    }
    if (followsReWire)
        checkTempoAgainstReWireHost();
    return imported;
}

void SVArrangement::importFileIntoNewTrack(SVMelody* melody)
{
    if (!melody)
        return;
    // Must be read before the melody is set; afterwards the arrangement has notes and the first
    // material could not be told from later material.
    const bool hadNoNotes = hasNoNotes();
    GNRef<SVTrack> track;
    if (SVTrack* empty = getFirstEmptyTrack()) {
        // The new track takes the empty one's place.
        GNRef<SVTrack> replaced(empty);
        // The new track is inserted at the empty one's index and pushes it one place on; removing
        // the old one then leaves the new track in exactly that place. The reference above keeps
        // the old track alive until it has been removed.
        const int32_t index = _tracks->getIndexOfObjectIdenticalTo(empty);
        track = SVTrack::allocAndInit();
        _insertTrackAtIndex(track, index);
        createMixer()->addTrack(track->getMixerTrack());
        if (_mixer && replaced->getMixerTrackIfAny())
            _mixer->removeTrack(replaced->getMixerTrackIfAny());
        replaced->dismantle();
        _removeTrack(replaced);
        updateMixerTrackOrder();
    } else if (getTrackCountWithNotes() < SVArrangementFile::getMaximumTrackCount()) {
        track = SVTrack::allocAndInit();
        insertTrackAfterLastNonEmptyTrack(track);
    } else {
        return;
    }
    // The track is already in the arrangement here, so the earliest and latest note times read
    // below include this melody.
    track->setMelody(melody);
    if (!hadNoNotes || !_timeTrack)
        return;
    // The first material: the play range around it, on whole bars when it
    // is longer than half a bar.
    double start = getEarliestNoteStartTime();
    double end = getLatestNoteEndTime();
    const double bar = _timeTrack->getFirstBarTimeDefinition()->getSecondsPerBar();
    // Example with bars of 2 seconds: material from 1.5 to 4.5 is longer than 1 second and is
    // fitted to bars, while a sound of 0.8 seconds keeps its exact start and end.
    if (end - start > bar / 2.0) {
        double barStart = _timeTrack->getNearestBarStartTime(start);
        // With bars of 2 seconds the margin is 0.4. A start at 1.5 lies before 2.0 - 0.4, so the
        // range begins one bar earlier, at 0. A start at 1.7 keeps 2.0, and its short pick-up
        // stays outside the range.
        if (start < barStart - kBarOverhang * bar) {
            const int32_t quanta = _timeTrack->getQuantaForTime(barStart, 1);
            // Steps back in quanta because bars need not last equally long in seconds. The bar
            // length is asked for half a bar before the line, inside the bar being added, since
            // the metre may change at the line.
            barStart = _timeTrack->getTimeForQuanta(quanta - _timeTrack->getQuantaPerBarAtTime(barStart - bar / 2.0));
        }
        double barEnd = _timeTrack->getNearestBarStartTime(end);
        // The same margin at the end: 4.5 is 0.5 past the line at 4.0 and takes the bar up to 6.0,
        // while 4.3 ends at 4.0. The length asked for is that of the bar starting at the line.
        if (end - barEnd > kBarOverhang * bar) {
            const int32_t quanta = _timeTrack->getQuantaForTime(barEnd, 1);
            barEnd = _timeTrack->getTimeForQuanta(quanta + _timeTrack->getQuantaPerBarAtTime(barEnd));
        }
        start = barStart;
        end = barEnd;
    }
    setPlayRange(false, start, end, kQuarterNoteQuanta);
}

void SVArrangement::checkTempoAgainstReWireHost()
{
    // Only a ReWire host has a tempo of its own to compare with.
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (!manager || manager->getSyncMode() != kReWireSyncMode)
        return;
    // The host's tempo is the numerator of the ratios below; a value of zero or less would keep
    // foldedRatio from ending.
    const double host = manager->getTempo();
    if (!_timeTrack || host <= 0.0)
        return;
    GNList* definitions = _timeTrack->getBarPositions();
    const double first = _timeTrack->getFirstBarTimeDefinition()->getTempo();
    GNString* message = nullptr;
    // With one definition the tempo is constant, and a difference under 1 bpm is passed over
    // without asking.
    if (definitions->getCount() == 1) {
        if (std::fabs(first - host) < 1.0)
            return;
        message = GNString::createWithFormatString(
            localized("The opened file has a tempo of %i bpm but the ReWire host is running at %i bpm. Would you "
                      "like to stretch the opened file to %i bpm, or would you like to keep %i bpm and sync in "
                      "realtime?"),
            static_cast<int32_t>(first), static_cast<int32_t>(host), static_cast<int32_t>(host),
            static_cast<int32_t>(first));
    } else {
        double lowest = first;
        double highest = first;
        for (int32_t i = 0; i < definitions->getCount(); ++i) {
            const double tempo = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i))->getTempo();
            lowest = std::min(lowest, tempo);
            highest = std::max(highest, tempo);
        }
        // Compared as the message prints them, cut to whole numbers: 120.2 and 120.9 count as
        // "around 120", while 119.9 and 120.1 are shown as a range from 119 to 120.
        if (static_cast<int32_t>(lowest) == static_cast<int32_t>(highest))
            message = GNString::createWithFormatString(
                localized("The tempo of the opened file varies around %i bpm but the ReWire host is running at %i "
                          "bpm. Would you like to stretch the opened file to an equal tempo of %i bpm, or would you "
                          "like to keep the varying tempo and sync in realtime?"),
                static_cast<int32_t>(lowest), static_cast<int32_t>(host), static_cast<int32_t>(host));
        else
            message = GNString::createWithFormatString(
                localized("The tempo of the opened file varies from %i to %i bpm but the ReWire host is running at "
                          "%i bpm. Would you like to stretch the opened file to an equal tempo of %i bpm, or would "
                          "you like to keep the varying tempo and sync in realtime?"),
                static_cast<int32_t>(lowest), static_cast<int32_t>(highest), static_cast<int32_t>(host),
                static_cast<int32_t>(host));
    }
    // Index 0 is "Stretch". A host without an alert function gets 0 as well, so there the material
    // is stretched.
    if (SVArrangementFile::showAlert(str(""), message, { "Stretch", "Keep" }) != 0)
        return;
    // The ratio is taken from the first definition alone, so the tempo has to be equal throughout
    // before it is scaled.
    if (definitions->getCount() > 1)
        _timeTrack->makeConstantTempo();
    GNList* melodies = getMelodies();
    // The first scaling uses the folded ratio, and the notes then follow from their quanta. Host
    // 150 and file 60 give 2.5, folded to 1.25: the tempo becomes 75 and the notes move only by
    // that moderate amount.
    _timeTrack->scaleTempoInTimeRange(foldedRatio(host / _timeTrack->getFirstBarTimeDefinition()->getTempo()), 0.0, 0.0);
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->retimeNotesFromQuanta(nullptr);
    // Worked out afresh from the new tempo. In the example 150 / 75 is 2.0, which is not folded,
    // so the tempo reaches 150 while the notes keep their times. When the first ratio needed no
    // folding this one is about 1.
    _timeTrack->scaleTempoInTimeRange(foldedRatio(host / _timeTrack->getFirstBarTimeDefinition()->getTempo()), 0.0, 0.0);
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        // The second scaling can change the tempo under notes that did not move, so their places
        // in the score are found again last.
        melody->findScorePositionsOfNotes(melody->getNotesAffectedByRetiming(nullptr), kScoreGrid);
    }
}
