// The shared reader of the "MIDI" entries of melody-definition (SVD) files:
// finding the entry (or building it in memory for an older file), the
// update question for older files, and the delegate operations that turn
// the entry's four tracks into notes, tempo changes and time signatures.

#include "Common/UserInterface/SVMidiFileFromSvdReader.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNProgressPanel.h"

#include <cstring>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* askNotificationName()
{
    // Retained and never released, because the static pointer is used for as long as the program
    // runs.
    static auto* name = static_cast<GNString*>(str("SVMidiFileFromSvdReaderAskForSVDUpdating")->retain());
    return name;
}

int32_t runUpdateAlert(GNString* title, GNString* message, GNString* alwaysUpdate, GNString* dontUpdate)
{
    return GNApplication::runAlertPanel(title, message, alwaysUpdate, dontUpdate, nullptr);
}

// The function askUpdateQuestion() calls. It is never null: setUpdateQuestionFunction() puts the
// alert back when it is given null.
SVMidiFileFromSvdReader::UpdateQuestionFunction gUpdateQuestion = &runUpdateAlert;

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// The "MIDI" entry of an SVD file and its "MITO" time offset. `isOlder`
// tells a readable file without the entry; a damaged file is neither.
GNData* midiEntryOfSvdFile(GNFilePath* svdPath, double* timeOffset, bool* isOlder)
{
    *isOlder = false;
    SVSvdChunks chunks = SVSvdChunks::parse(GNData::createWithContentsOfFilePath(svdPath));
    // A damaged file leaves `isOlder` false, so getMidiDataForSoundFile() stops there instead of
    // building notes for it or rewriting it.
    if (chunks.isChunkFile && !chunks.isValid) {
        GNLog("%s", GNString::createWithFormat("SVMidiFileFromSvdReader: %@ is damaged; its notes are not shown.",
                        svdPath->getPosixPath())->getCString());
        return nullptr;
    }
    // A file that is not in chunk form has no entries to look up. It counts as older below, like a
    // chunk file without "MIDI", provided that it has any bytes at all.
    GNData* midi = chunks.isChunkFile ? chunks.getPayload("MIDI") : nullptr;
    if (!midi) {
        *isOlder = chunks.file && chunks.file->getLength() > 0;
        return nullptr;
    }
    // The offset is optional: without an entry of exactly 8 bytes the caller's value stays as it
    // was, so callers set it to 0 first.
    if (GNData* offset = chunks.getPayload("MITO"); offset && offset->getLength() == 8) {
        offset->lock();
        const auto* bytes = static_cast<const uint8_t*>(offset->bytes());
        uint64_t bits = 0;
        // The 8 bytes are a double with the most significant byte first, whatever the byte order
        // of the machine. The bytes 3F E0 and six zeros give 0x3FE0000000000000, which is 0.5.
        for (int32_t i = 0; i < 8; ++i)
            bits = (bits << 8) | bytes[i];
        offset->unlock();
        // Copies the bit pattern; a conversion from the integer would give its numeric value
        // instead.
        std::memcpy(timeOffset, &bits, 8);
    }
    return midi;
}

SVRawNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVRawNote*>(notes->getObjectAtIndex(index));
}

RKPosValue* changeAt(GNList* changes, int32_t index)
{
    return static_cast<RKPosValue*>(changes->getObjectAtIndex(index));
}

} // namespace

GN_DEFINE_CLASS(SVMidiFileFromSvdReader, GNObject) { }

SVMidiFileFromSvdReader* SVMidiFileFromSvdReader::getSharedInstance()
{
    // The reference is detached into the static pointer, so the one reader stays alive and goes on
    // observing its notifications.
    static SVMidiFileFromSvdReader* reader = SVMidiFileFromSvdReader::allocAndInit().detach();
    return reader;
}

GNString* SVMidiFileFromSvdReader::getShowProgressPanelNotificationName()
{
    static auto* name = static_cast<GNString*>(str("SVMidiFileFromSvdReaderShowProgressPanel")->retain());
    return name;
}

GNString* SVMidiFileFromSvdReader::getHideProgressPanelNotificationName()
{
    static auto* name = static_cast<GNString*>(str("SVMidiFileFromSvdReaderHideProgressPanel")->retain());
    return name;
}

void SVMidiFileFromSvdReader::setUpdateQuestionFunction(UpdateQuestionFunction function)
{
    gUpdateQuestion = function ? function : &runUpdateAlert;
}

// The reader observes itself: it is both the observer and the sender of the three notifications,
// which handleNotification() tells apart by name.
void SVMidiFileFromSvdReader::initObject()
{
    GNObject::initObject();
    _pathsAwaitingUpdate = GNList::create();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, getShowProgressPanelNotificationName(), this);
    center->addObserver(this, getHideProgressPanelNotificationName(), this);
    center->addObserver(this, askNotificationName(), this);
}

void SVMidiFileFromSvdReader::releaseObjects()
{
    // Observation ends before the lists are given up, so that no notification reaches a reader
    // without its lists.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _notes.reset();
    _secondNotes.reset();
    _thirdNotes.reset();
    _tempoChanges.reset();
    _timeSignatures.reset();
    _pathsAwaitingUpdate.reset();
    GNObject::releaseObjects();
}

// --- Finding the MIDI data ------------------------------------------------------------------------------

GNFilePath* SVMidiFileFromSvdReader::soundFilePathFor(GNString* context, GNString* path)
{
    if (!path || path->getLength() == 0)
        return nullptr;
    // A path is looked up inside the archive its context names. Without a context, or when the
    // pool knows no archive for it, the path is taken as one of the plain file system.
    if (context) {
        GNFileArchive* archive = SVSourceWavePool::getSharedInstance()->getArchiveForIdentifier(context);
        if (archive)
            return archive->getFilePathForPosixPath(path);
    }
    return GNFilePath::createWithPosixPath(path);
}

GNData* SVMidiFileFromSvdReader::buildMidiDataInMemory(GNString* context, GNFilePath* soundFile, double* timeOffset)
{
    // The show notification is posted at once, so its handler puts up the panel and sets
    // _progressShown before the slow build starts. The hide waits for the idle pass. Further files
    // built before then find the flag set and post nothing, so a run of files shows one panel that
    // closes once.
    if (!_progressShown) {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->postNotification(getShowProgressPanelNotificationName(), this, nullptr, GNPostNow, 0);
        center->postNotification(getHideProgressPanelNotificationName(), this, nullptr, GNPostWhenIdle,
            GNCoalesceOnName | GNCoalesceOnSender);
    }
    return SVSourceWavePool::getSharedInstance()->createMidiDataForSoundFile(context, soundFile, timeOffset);
}

// Tries the cheapest source first: the entry in the SVD file, then, for an older file only, an
// entry written now if the user has agreed to that, and last the notes built in memory. Each later
// step relies on the checks before it, so their order matters.
GNData* SVMidiFileFromSvdReader::getMidiDataForSoundFile(GNString* context, GNString* path, double* timeOffset)
{
    *timeOffset = 0.0;
    GNFilePath* soundFile = soundFilePathFor(context, path);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNFilePath* svdPath = soundFile ? pool->getSvdPathForSoundFile(soundFile) : nullptr;
    if (!svdPath || !svdPath->isFile())
        return nullptr;
    bool isOlder = false;
    if (GNData* midi = midiEntryOfSvdFile(svdPath, timeOffset, &isOlder))
        return midi;
    // Only a readable file without the entry goes on; a damaged or empty one shows no notes.
    if (!isOlder)
        return nullptr;

    bool detected = false;
    bool needsChecking = false;
    // Notes are built from the file's analysis, so a failed query (a result other than 0) or a
    // sound that was never detected ends here.
    if (pool->getDetectionInfoForSoundFile(soundFile, context, &detected, &needsChecking) != 0 || !detected)
        return nullptr;
    // A definition inside a file archive (a soundbank) is never rewritten.
    const bool rewritable = SVSourceWavePool::isPlainFilePath(svdPath);
    GNPreferences* prefs = preferences();
    // What counts is whether the key has a value, not what the value is. askUpdateQuestion()
    // stores false under it once the user has answered, and from then on this branch is skipped.
    if (prefs && !prefs->getObjectForKey(str("SVAskForSVDUpdating"))) {
        // Views meet older files while they paint: no modal question may run
        // there. The notes are built in memory now and the question waits
        // for the next idle pass, asked once however many files met it.
        GNData* midi = buildMidiDataInMemory(context, soundFile, timeOffset);
        // The path is kept without its context. That is enough because only files outside archives
        // get into the list.
        if (rewritable)
            _pathsAwaitingUpdate->addObjectIfAbsent(GNString::createWithString(path));
        // The flag keeps the question to a single post until askUpdateQuestion() clears it, though
        // many files may pass here in one paint.
        if (!_updateQuestionPending) {
            _updateQuestionPending = true;
            GNNotificationCenter::getDefaultCenter()->postNotification(askNotificationName(), this, nullptr,
                GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
        }
        return midi;
    }
    // Reached only when the question has been answered or there are no preferences. Without
    // preferences nothing is rewritten, as nobody has agreed to it.
    if (rewritable && prefs && prefs->getBoolForKey(str("SVUpdateSVDsInMelodyManager"))) {
        pool->rewriteSvdFileForSoundFile(soundFile);
        // The entry is read back from the file just written, which also gives its time offset.
        // Finding it is the proof that the rewrite worked.
        if (GNData* midi = midiEntryOfSvdFile(svdPath, timeOffset, &isOlder))
            return midi;
        *timeOffset = 0.0;
        // Not written (a read-only folder): the notes still show.
    }
    // Also the way for files in archives and for users who chose not to update: their notes are
    // built anew on each call that gets here.
    return buildMidiDataInMemory(context, soundFile, timeOffset);
}

// Runs from the idle pass, outside painting, where a modal alert is allowed.
void SVMidiFileFromSvdReader::askUpdateQuestion()
{
    _updateQuestionPending = false;
    // The local reference keeps the old list alive while the member gets a new one. Files met
    // while the alert is open then gather in the new list, and the loop at the end walks a list
    // that does not change under it.
    GNRef<GNList> paths = _pathsAwaitingUpdate.get();
    _pathsAwaitingUpdate = GNList::create();
    GNPreferences* prefs = preferences();
    // The answer may have been stored since the question was posted. In that case nothing is
    // asked, and the waiting files are left to getMidiDataForSoundFile(), which follows the stored
    // choice.
    if (!prefs || prefs->getObjectForKey(str("SVAskForSVDUpdating")))
        return;
    const int32_t answer = gUpdateQuestion(GNGetLocalizedString("Melody Manager", "Midi"),
        GNGetLocalizedString("There are some sound files with older SVD files. For faster note display in the "
                             "Melody Manager, Sonavire can update older files automatically. Updated SVD files "
                             "cannot be used with older versions of Sonavire. (This option can be changed in "
                             "Preferences)",
            "Midi"),
        GNGetLocalizedString("Always Update", "Midi"), GNGetLocalizedString("Don't Update", "Midi"));
    // An alert that could not be shown decides nothing: the question comes
    // again with the next older file.
    if (answer < 0)
        return;
    // 0 is the first button, "Always Update"; any other answer that is not negative means no
    // update.
    const bool update = answer == 0;
    // Both keys belong together: this one holds the choice, and the mere presence of the next one
    // marks the question as answered.
    prefs->setObjectForKey(GNNumber::createWithBool(update), str("SVUpdateSVDsInMelodyManager"));
    prefs->setObjectForKey(GNNumber::createWithBool(false), str("SVAskForSVDUpdating"));
    if (!update)
        return;
    // The files met while the question waited are updated now; their notes
    // are read again from the new entry on the next request.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    for (int32_t i = 0; i < paths->getCount(); ++i) {
        auto* path = static_cast<GNString*>(paths->getObjectAtIndex(i));
        pool->rewriteSvdFileForSoundFile(GNFilePath::createWithPosixPath(path));
        SVRemoveMidiInfoForPath(path);
    }
}

void SVMidiFileFromSvdReader::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    if (name->isEqual(askNotificationName())) {
        askUpdateQuestion();
    } else if (name->isEqual(getShowProgressPanelNotificationName())) {
        GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
        panel->setTitle(GNGetLocalizedString("Opening old SVDs", "Midi"));
        panel->setMessage(str(""));
        panel->setProgress(0.5f);
        panel->setShowsCancelButton(false);
        panel->beginProgress();
        // Keeps buildMidiDataInMemory() from posting again until the hide notification has been
        // handled.
        _progressShown = true;
    } else if (name->isEqual(getHideProgressPanelNotificationName())) {
        GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
        // The panel may already be closed or closing, and then it is not ended a second time. The
        // flag is cleared in either case, so that the next build can show the panel again.
        if (panel->isVisible() && !panel->isClosing())
            panel->endProgress(0);
        _progressShown = false;
    } else {
        GNObject::handleNotification(notification);
    }
}

// --- Reading the dictionary ---------------------------------------------------------------------------

GNDictionary* SVMidiFileFromSvdReader::readMidiInfoForSoundFile(GNString* context, GNString* path)
{
    double timeOffset = 0.0;
    GNData* midi = getMidiDataForSoundFile(context, path, &timeOffset);
    // No data still gives a dictionary, with "hasNotes" false and no other key, so callers test
    // that key and not for null.
    if (!midi)
        return GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(false), str("hasNotes"));
    return readMidiInfoFromData(midi, timeOffset);
}

// Parsing calls the midiFileReaderDidRead... methods below, which fill the member lists. The
// shared reader serves one file after another, so all that those methods build on is set anew
// here. After parsing, open notes are closed, the three note tracks are merged into the notes of
// the first, and missing tempo or signature lists get defaults.
GNDictionary* SVMidiFileFromSvdReader::readMidiInfoFromData(GNData* midiData, double timeOffset)
{
    _notes = GNList::create();
    _secondNotes = GNList::create();
    _thirdNotes = GNList::create();
    _tempoChanges = GNList::create();
    _timeSignatures = GNList::create();
    // Half a second per beat is 120 beats per minute, the same tempo as the default entry added
    // below.
    _secondsPerBeat = 0.5;
    // Track 0 holds the tempo events, so the first message of note track 1 differs from this value
    // and makes the channel message method set up its walk through the tempo changes.
    _trackIndex = 0;
    _keySignature = 0;
    _lastChangeBeat = 0.0;
    _lastChangeSeconds = 0.0;
    // 0 means that no further tempo change is due. _nextChangeBeat is not read while this is 0, so
    // it needs no reset.
    _nextChangeIndex = 0;
    // Stays 0 until a header gives ticks per quarter note; the methods that compute beats ignore
    // their events until then.
    _division = 0;
    for (auto& lastNotes : _lastNoteOfKey)
        lastNotes.fill(-1);
    GNMidiFileReader* reader = GNMidiFileReader::create();
    // The reader reports to this object as its delegate, from within parse().
    reader->initWithData(midiData, this);
    GN_DURING
        reader->parse();
    GN_HANDLER
        // A damaged entry gives what was read before the damage.
        if (!localException->hasName("GNMidiFileReaderException"))
            localException->raise();
    GN_ENDHANDLER

    GNDictionary* info = GNDictionary::create();
    // The first note track decides: without notes there, the file counts as one without notes,
    // whatever the other tracks hold.
    if (_notes->getCount() == 0) {
        info->setObjectForKey(GNNumber::createWithBool(false), str("hasNotes"));
    } else {
        // Must come before the loop below, which copies lengths from all three lists and would
        // otherwise copy the negative mark of an open note.
        closeOpenNotes(_notes);
        closeOpenNotes(_secondNotes);
        closeOpenNotes(_thirdNotes);
        const int32_t count = _notes->getCount();
        // The tracks describe the same notes at the same indexes, so they can be paired only when
        // all three have equally many. With 10, 10 and 9 notes the pairing is dropped for the
        // whole file.
        const bool timed = _secondNotes->getCount() == count && _thirdNotes->getCount() == count;
        for (int32_t i = 0; i < count; ++i) {
            SVRawNote* note = noteAt(_notes, i);
            // The note's own times come first as second and third times, and stay when the tracks
            // cannot be paired.
            note->setSecondSeconds(note->getStartSeconds(), note->getLengthSeconds());
            note->setThirdSeconds(note->getStartSeconds(), note->getLengthSeconds());
            if (timed) {
                SVRawNote* second = noteAt(_secondNotes, i);
                SVRawNote* third = noteAt(_thirdNotes, i);
                note->setSecondSeconds(second->getStartSeconds(), second->getLengthSeconds());
                note->setThirdSeconds(third->getStartSeconds(), third->getLengthSeconds());
            }
        }
        // 4/4 from beat 0, with 0.1 added to both numbers as for the signatures read from a file.
        if (_timeSignatures->getCount() == 0)
            _timeSignatures->addObject(RKPosValue2::createWithPositionAndValues(0.0, 4.1, 4.1));
        if (_tempoChanges->getCount() == 0)
            _tempoChanges->addObject(RKPosValue::createWithPositionAndValue(0.0, 120.0));
        // The total runs to the end of the note added last: one that starts at beat 30 and lasts 2
        // beats gives 32.
        SVRawNote* last = static_cast<SVRawNote*>(_notes->getLastObject());
        info->setObjectForKey(GNNumber::createWithBool(true), str("hasNotes"));
        info->setObjectForKey(GNNumber::createWithDouble(timeOffset), str("timeOffset"));
        info->setObjectForKey(GNNumber::createWithDouble(last->getStartQuarters() + last->getLengthQuarters()),
            str("totalBeatDuration"));
        info->setObjectForKey(GNNumber::createWithInt(_keySignature), str("keySignature"));
        info->setObjectForKey(_notes.get(), str("notes"));
        info->setObjectForKey(_tempoChanges.get(), str("tempoChanges"));
        info->setObjectForKey(_timeSignatures.get(), str("timeSignatures"));
    }
    // The dictionary keeps the lists it holds.
    _notes.reset();
    _secondNotes.reset();
    _thirdNotes.reset();
    _tempoChanges.reset();
    _timeSignatures.reset();
    return info;
}

// A negative length marks a note whose end was not read. It is made to last until the next note in
// the list starts, whatever that note's key: an open note at beat 4 before one at beat 5.5 gets
// 1.5 beats. The last note has no successor and gets one beat.
void SVMidiFileFromSvdReader::closeOpenNotes(GNList* notes)
{
    const int32_t count = notes->getCount();
    for (int32_t i = 0; i < count; ++i) {
        SVRawNote* note = noteAt(notes, i);
        if (note->getLengthQuarters() >= 0.0)
            continue;
        if (i + 1 < count) {
            SVRawNote* next = noteAt(notes, i + 1);
            note->setLengthQuarters(next->getStartQuarters() - note->getStartQuarters());
            note->setLengthSeconds(next->getStartSeconds() - note->getStartSeconds());
        } else {
            note->setLengthQuarters(1.0);
            // One beat at the tempo the walk through the changes had reached when parsing ended,
            // for instance 0.5 seconds at 120 beats per minute.
            note->setLengthSeconds(_secondsPerBeat);
        }
    }
}

double SVMidiFileFromSvdReader::beatOf(GNMidiFileReader* reader) const
{
    // Callers make sure that _division is not 0. The cast keeps the fraction: at 480 ticks per
    // quarter note, tick 720 is beat 1.5.
    return static_cast<double>(reader->getCurrentTick()) / _division;
}

// The top bit tells SMPTE time from ticks per quarter note: 480 is kept, while 0xE728 has the bit
// set and gives 0.
void SVMidiFileFromSvdReader::midiFileReaderDidReadHeader(GNMidiFileReader*, uint16_t, uint16_t, uint16_t division)
{
    // Without ticks per quarter note (SMPTE time) no event has a beat: the
    // file reads as one without notes.
    _division = (division & 0x8000) ? 0 : division;
}

void SVMidiFileFromSvdReader::midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator,
    uint8_t denominator, uint8_t, uint8_t)
{
    // Signatures count only in the first track, and only when their tick can be turned into a
    // beat.
    if (reader->getCurrentTrackIndex() != 0 || _division == 0)
        return;
    // Both numbers are stored with 0.1 added, so 3/4 becomes 3.1 and 4.1; cutting off the fraction
    // gives the whole numbers back.
    _timeSignatures->addObject(
        RKPosValue2::createWithPositionAndValues(beatOf(reader), numerator + 0.1, denominator + 0.1));
}

void SVMidiFileFromSvdReader::midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter)
{
    // 0 microseconds per quarter note is no tempo.
    if (reader->getCurrentTrackIndex() != 0 || _division == 0 || microsecondsPerQuarter == 0)
        return;
    // A minute has 60000000 microseconds, so 500000 per quarter note gives 120 beats per minute.
    // The value is above 0, which the divisions of 60 by it in the channel message method rely on.
    _tempoChanges->addObject(
        RKPosValue::createWithPositionAndValue(beatOf(reader), 60000000.0 / microsecondsPerQuarter));
}

void SVMidiFileFromSvdReader::midiFileReaderDidReadKeySignature(GNMidiFileReader* reader, uint8_t sharpsOrFlats,
    uint8_t)
{
    if (reader->getCurrentTrackIndex() != 0)
        return;
    // The byte is signed: sharps count up from 0 and flats down, so 0xFD is -3, three flats. A
    // later key signature in the track replaces an earlier one. No beat is needed, hence no test
    // of _division.
    _keySignature = static_cast<int8_t>(sharpsOrFlats);
}

// Turns a message's tick into beats and seconds, ends the open note of the same channel and key,
// and starts a new one for a note-on. The seconds come from the tempo changes gathered so far, so
// the tempo track has to be read before the note tracks.
void SVMidiFileFromSvdReader::midiFileReaderDidReadChannelMessage(GNMidiFileReader* reader, uint8_t status,
    uint8_t data1, uint8_t data2)
{
    if (_division == 0)
        return;
    const double beat = beatOf(reader);
    const int32_t track = reader->getCurrentTrackIndex();
    if (track != _trackIndex) {
        // Each note track walks the tempo changes from the start.
        _trackIndex = track;
        const int32_t changes = _tempoChanges->getCount();
        // The first tempo counts from beat 0, wherever its event stands; without any tempo the
        // default of 0.5 seconds per beat holds.
        _secondsPerBeat = changes > 0 ? 60.0 / changeAt(_tempoChanges, 0)->getValue() : 0.5;
        _lastChangeBeat = 0.0;
        _lastChangeSeconds = 0.0;
        // The change at index 0 is already in effect here, so index 0 is free to mean that no
        // change is left.
        _nextChangeIndex = changes >= 2 ? 1 : 0;
        _nextChangeBeat = changes >= 2 ? changeAt(_tempoChanges, 1)->getPosition() : 0.0;
    }
    GNList* const lists[3] = { _notes.get(), _secondNotes.get(), _thirdNotes.get() };
    // Track 0 has tempo and signatures, tracks 1 to 3 the notes; channel messages elsewhere are
    // ignored. This test must stand before the list is picked by track - 1.
    if (track < 1 || track > 3)
        return;
    GNList* notes = lists[track - 1];
    // Passes every tempo change up to this beat; several may lie between two messages. With 120
    // bpm from beat 0 and 60 bpm from beat 4, a message at beat 6 first adds 4 x 0.5 = 2 seconds
    // and then counts 2 beats of 1 second each, so it lies at 4 seconds. The state carries over to
    // the next message, as ticks within a track do not go back.
    while (_nextChangeIndex > 0 && beat >= _nextChangeBeat) {
        _lastChangeSeconds += (_nextChangeBeat - _lastChangeBeat) * _secondsPerBeat;
        _lastChangeBeat = _nextChangeBeat;
        _secondsPerBeat = 60.0 / changeAt(_tempoChanges, _nextChangeIndex)->getValue();
        ++_nextChangeIndex;
        if (_nextChangeIndex < _tempoChanges->getCount()) {
            _nextChangeBeat = changeAt(_tempoChanges, _nextChangeIndex)->getPosition();
        } else {
            // The last change is now in effect, and the loop ends for the rest of this track.
            _nextChangeIndex = 0;
        }
    }
    const double seconds = (beat - _lastChangeBeat) * _secondsPerBeat + _lastChangeSeconds;

    // The high half of the status byte is the kind of message, 0x90 for note-on and 0x80 for
    // note-off, the low half the channel. Keys above 127 are refused because they would fall into
    // the next channel's part of _lastNoteOfKey, or beyond its end.
    const uint8_t kind = status & 0xF0;
    if ((kind != 0x90 && kind != 0x80) || data1 > 127)
        return;
    // Each channel has 128 places in the table: key 60 on channel 2 is at 2 x 128 + 60 = 316, and
    // the highest index is 15 x 128 + 127 = 2047.
    const int32_t channel = status & 0x0F;
    const int32_t key = data1;
    // Only the last note of this channel and key may still be open: a
    // second note-on closes the first.
    int32_t& last = _lastNoteOfKey[static_cast<size_t>(track - 1)][static_cast<size_t>(channel * 128 + key)];
    if (last >= 0) {
        SVRawNote* note = noteAt(notes, last);
        // A note that already has its length keeps it, so a second note-off for the same key
        // changes nothing.
        if (note->getLengthQuarters() < 0.0) {
            note->setLengthQuarters(beat - note->getStartQuarters());
            note->setLengthSeconds(seconds - note->getStartSeconds());
        }
    }
    // In MIDI, a note-on with velocity 0 is a note-off: it has closed the open note above and
    // starts none.
    if (kind == 0x90 && data2 > 0) {
        // Taken before the note is added, the count is the index the note will have. `last` refers
        // into the table, so this also records the note as the one a later message may close.
        last = notes->getCount();
        notes->addObject(SVRawNote::createWithTimes(beat, seconds, key, channel));
    }
}
