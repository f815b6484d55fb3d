/*
 * Lists soundbank folders and sound files in browser columns and previews a chosen file through
 * the instrument's auxiliary voice. A row's play notification leads to playRequested, which has
 * the application build an arrangement from the file, fits it to the chosen scale, key and tempo,
 * and hands it to the voice. In folder mode two arrangements are handed over, and
 * previewDidAdvance refills the slot that has fallen idle. The scale and key controls are the only
 * store of those choices: adaptArrangement reads them afresh, so an action on them just runs it
 * again on the phrases in the voice. What is marked as playing comes from the voice itself, not
 * from the last request.
 */
#include "Orvo/OVBrowser.h"

#include "Common/UserInterface/RKToneScaleController.h"

#include "Orvo/OVApplication.h"
#include "Orvo/OVAuxVoice.h"
#include "Orvo/OVBrowserDataField.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include "Common/Model/RKToneScale.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableView.h"

#include <algorithm>
#include <cmath>
#include <vector>

GN_DEFINE_CLASS(OVBrowser, GNSoundFileBrowser)
{
    declaration.toOneRelationship("_toneScalePopUp", &OVBrowser::_toneScalePopUp, "GNPopUpButton")
        .toOneRelationship("_toneKeyField", &OVBrowser::_toneKeyField, "GNControl")
        .toOneRelationship("_scaleSyncMatrix", &OVBrowser::_scaleSyncMatrix, "GNControlMatrix")
        .toOneRelationship("_scaleSyncPopUp", &OVBrowser::_scaleSyncPopUp, "GNPopUpButton")
        .toOneRelationship("_scaleSyncButton", &OVBrowser::_scaleSyncButton, "GNSwitchButton")
        .toOneRelationship("_playModePopUp", &OVBrowser::_playModePopUp, "GNPopUpButton")
        .toOneRelationship("_processorController", &OVBrowser::_processorController, "OVProcessorController");
}

namespace {

// Conversion type given to convertNotesToToneScale when notes must be mapped onto the target
// scale; adaptArrangement passes 0 instead when a plain transposition is enough.
constexpr int32_t kMapScaleType = 4;
constexpr int32_t kColumnBezel = 36;
// User info key under which adaptArrangement leaves a nonzero transposition, in semitones, with
// the arrangement.
constexpr const char* kTransposeOffsetKey = "OVArrangementUserInfoTransposeOffset";
// Indexed by pitch class, so an index must lie in 0 to 11; getKeyPitch keeps to that range.
constexpr const char* kSharpNoteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// One prototype row for every soundbank browser of the process.
OVBrowserDataField* gRowPrototype = nullptr;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A null name equals nothing, so performAction without an action or a name falls through to the
// base class.
bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The last of the distinct source waves of the melody's wave segments.
SVSourceWave* lastSourceWaveOf(SVMelody* melody)
{
    GNList* segments = melody ? melody->getAllWaveSegments() : nullptr;
    SVSourceWave* last = nullptr;
    // A segment without a source wave is passed over and does not clear a wave found earlier.
    for (int32_t i = 0; segments && i < segments->getCount(); ++i)
        if (SVSourceWave* wave = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->getSourceWave())
            last = wave;
    return last;
}

// Null for a null arrangement, or for one whose list of source waves is missing or empty.
SVSourceWave* lastSourceWaveOf(SVArrangement* arrangement)
{
    GNList* waves = arrangement ? arrangement->getSourceWaves() : nullptr;
    return waves && waves->getCount() > 0 ? static_cast<SVSourceWave*>(waves->getLastObject()) : nullptr;
}

// Compares the notes per octave and then the used notes index by index; key and name play no part.
// A missing scale counts as no match, so a phrase whose wave has no scale is mapped rather than
// only transposed.
bool scalesMatch(RKToneScale* source, RKToneScale* scale)
{
    if (!source || !scale || source->getNotesPerOctave() != scale->getNotesPerOctave())
        return false;
    for (int32_t i = 0; i < source->getNotesPerOctave(); ++i)
        if (source->getScaleUsedNotesAtIndex(i) != scale->getScaleUsedNotesAtIndex(i))
            return false;
    return true;
}

// The index of the first prefix the name begins with; the count of
// prefixes when none fits.
int32_t sortRank(GNString* name, GNList* prefixes)
{
    const int32_t count = prefixes->getCount();
    // With the prefixes "Bass" and "Drum", "Drum 01" ranks 1 and "Vox" ranks 2, behind both. The
    // first hit wins, so a short prefix hides a longer one listed after it.
    for (int32_t i = 0; name && i < count; ++i)
        if (name->hasPrefix(static_cast<GNString*>(prefixes->getObjectAtIndex(i))))
            return i;
    return count;
}

// One entry that is not a string rejects the whole list; sortRank relies on this when it casts the
// entries without a check. A missing "sort" key or a value of another type gives null as well.
GNList* sortPrefixesOf(GNDictionary* order)
{
    auto* prefixes = dynamic_cast<GNList*>(order->getObjectForKey(str("sort")));
    for (int32_t i = 0; prefixes && i < prefixes->getCount(); ++i)
        if (!dynamic_cast<GNString*>(prefixes->getObjectAtIndex(i)))
            return nullptr;
    return prefixes;
}

} // namespace

// --- Shared arithmetic and listings ------------------------------------------------------

double OVBrowser::foldTempoRatio(double ratio)
{
    // These values must not reach the loops: zero and infinity do not change when doubled or
    // halved, and a negative ratio stays below 0.5 however often it is doubled.
    if (ratio <= 0.0 || !std::isfinite(ratio))
        return ratio == 0.0 ? 0.0 : ratio;
    // Doubles or halves until the ratio lies in 0.5 to 2, both ends included: 0.3 becomes 0.6 and
    // 2.4 becomes 1.2, while 2.0 stays. The phrase then runs at half or double time instead of
    // being stretched to an extreme.
    while (ratio < 0.5)
        ratio *= 2.0;
    while (ratio > 2.0)
        ratio *= 0.5;
    return ratio;
}

int32_t OVBrowser::foldTransposition(int32_t semitones)
{
    // The remainder keeps the sign of its operand, so n starts in -11 to 11 and needs both
    // corrections. The result is the shortest way to the same pitch class, from -5 to 6: 7 becomes
    // -5, -11 becomes 1, and a tritone goes up, as -6 becomes 6.
    int32_t n = semitones % 12;
    if (n > 6)
        n -= 12;
    if (n < -5)
        n += 12;
    return n;
}

// Keeps folders and the files GNSoundFile can read, in directory order. A null folder or a folder
// without a listing gives an empty list, never null.
GNList* OVBrowser::getFilteredContent(GNFilePath* folder)
{
    GNList* content = GNList::create();
    GNList* entries = folder ? folder->getDirectoryContent() : nullptr;
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        if (entry && (entry->isDirectory() || GNSoundFile::canReadFileAtPath(entry)))
            content->addObject(entry);
    }
    return content;
}

GNList* OVBrowser::sortFolderContent(GNList* entries, GNFilePath* folder)
{
    GNList* sorted = GNList::create();
    if (!entries)
        return sorted;
    GNList* prefixes = nullptr;
    // Climbs from the folder towards the root, so one sort.plist also orders the folders below it
    // unless a nearer one can be read. The nearest readable one ends the search even when it holds
    // no usable prefix list.
    for (GNFilePath* level = folder; level;) {
        GNFilePath* file = level->getPathToFileWithName(str("sort.plist"));
        if (GNDictionary* order = file && file->isFile() ? GNDictionary::createWithContentsOfFile(file) : nullptr) {
            prefixes = sortPrefixesOf(order);
            break;
        }
        GNFilePath* parent = level->getDirectory();
        GNString* parentPath = parent ? parent->getPosixPath() : nullptr;
        // The root is recognised by a parent that is missing, has an empty path or equals the
        // level itself; without this test the climb would not end there.
        if (!parentPath || parentPath->getLength() == 0 || parent->isEqual(level))
            break;
        level = parent;
    }
    std::vector<std::pair<int32_t, GNObject*>> ranked;
    for (int32_t i = 0; i < entries->getCount(); ++i) {
        GNObject* entry = entries->getObjectAtIndex(i);
        auto* path = dynamic_cast<GNFilePath*>(entry);
        // Without prefixes the rank is 0 throughout, and the stable sort then returns the entries
        // in the order they came in.
        ranked.emplace_back(prefixes && path ? sortRank(path->getLastPathComponent(), prefixes) : 0, entry);
    }
    // The sort has to be stable: entries with the same prefix, and those with none, keep their
    // order among themselves.
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rank, entry] : ranked)
        sorted->addObject(entry);
    return sorted;
}

// --- Lifecycle ---------------------------------------------------------------------------

void OVBrowser::initObject()
{
    GNSoundFileBrowser::initObject();
    _playMode = PlayOneShot;
    _displayMode = ShowWavenotes;
}

void OVBrowser::releaseObjects()
{
    // Goes first, so that no play or stop notification arrives while the members below are being
    // cleared.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _toneScalePopUp.reset();
    _toneKeyField.reset();
    _scaleSyncMatrix.reset();
    _scaleSyncPopUp.reset();
    _scaleSyncButton.reset();
    _playModePopUp.reset();
    _processorController.reset();
    _previewedPath.reset();
    _currentArrangement.reset();
    _requester = nullptr;
    GNSoundFileBrowser::releaseObjects();
}

void OVBrowser::awakeFromCoder(GNObject* coder)
{
    GNSoundFileBrowser::awakeFromCoder(coder);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Registered without a sender, so requests from the rows of other browsers arrive too;
    // handleNotification sorts them out with isOwnSender.
    center->addObserver(this, GNSoundFileBrowserDataField::getPlayNotificationName(), nullptr);
    center->addObserver(this, GNSoundFileBrowserDataField::getStopNotificationName(), nullptr);
    if (_toneScalePopUp) {
        _toneScalePopUp->removeAllItems();
        // The titles follow the order of the template list because getScaleTemplate uses the
        // pop-up's index in that same list. A template without a name still gets an empty title,
        // which keeps the indexes in step.
        if (GNList* templates = RKToneScaleController::getSharedController()->getScaleTemplates())
            for (int32_t index = 0; index < templates->getCount(); ++index)
                if (auto* scale = dynamic_cast<RKToneScale*>(templates->getObjectAtIndex(index)))
                    _toneScalePopUp->addItemWithTitle(scale->getScaleName() ? scale->getScaleName() : str(""));
        _toneScalePopUp->selectItemAtIndex(0);
    }
    // Syncing starts switched on, and the nonzero matrix and pop-up values below make
    // isMapScaleMode choose mapping over transposing.
    if (_scaleSyncButton)
        _scaleSyncButton->setIntValue(1);
    if (_scaleSyncMatrix)
        _scaleSyncMatrix->setIntValue(1);
    if (_scaleSyncPopUp)
        _scaleSyncPopUp->setIntValue(1);
    if (_toneKeyField)
        _toneKeyField->setStringValue(str("C"));
    if (_playModePopUp)
        _playModePopUp->setIntValue(_playMode);
    // Comes last because it reads the sync button and the number of scale titles set above.
    updateScaleSyncControls();
}

void OVBrowser::disconnect()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // From here on getInstrument returns null: play requests are ignored and no row counts as
    // playing.
    _processorController.reset();
    GNSoundFileBrowser::disconnect();
}

void OVBrowser::setProcessorController(OVProcessorController* controller)
{
    _processorController = controller;
}

void OVBrowser::setCurrentArrangement(SVArrangement* arrangement)
{
    _currentArrangement = arrangement;
}

// Null without a processor controller, so callers have to test the result.
OVInstrument* OVBrowser::getInstrument() const
{
    return _processorController ? _processorController->getInstrument() : nullptr;
}

// --- Rows and columns --------------------------------------------------------------------

GNControl* OVBrowser::getDefaultColumnClass()
{
    // The row is made at the first request and shared from then on; detach leaves its reference
    // with the global, which is not released here.
    if (!gRowPrototype) {
        gRowPrototype = OVBrowserDataField::allocAndInit().detach();
        gRowPrototype->setDisplayMode(_displayMode);
    }
    return gRowPrototype;
}

void OVBrowser::setDisplayMode(int32_t mode)
{
    // A stored preference may hold anything: only the three modes are taken.
    if (mode == _displayMode || mode < ShowTitles || mode > ShowWavenotes)
        return;
    setNeedsDisplay();
    _displayMode = mode;
    // The prototype gets the mode before the table reloads, so that the reloaded rows can already
    // be drawn with it.
    if (auto* prototype = dynamic_cast<OVBrowserDataField*>(getDefaultColumnClass()))
        prototype->setDisplayMode(mode);
    // Its titles change too: numbers beside waveforms, names without.
    GNBrowserColumn* column = getLastColumn();
    if (GNTableView* table = column ? column->getTableView() : nullptr)
        table->reloadData();
    redisplayLastColumn();
}

void OVBrowser::willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column)
{
    // A soundbank is treated as no item at all: its row is neither selected nor playing, and the
    // base class receives null.
    if (dynamic_cast<OVSoundbank*>(item))
        item = nullptr;
    if (auto* row = dynamic_cast<OVBrowserDataField*>(dataField)) {
        GNObject* selected = getSelectedItem();
        // Both marks are written even when they are false, since the row object may still carry
        // those of the item it showed before.
        row->setSelected(item && selected && item->isEqual(selected));
        row->setPlaying(item && isItemPlaying(item));
    }
    GNSoundFileBrowser::willDisplayItem(item, dataField, column);
}

void OVBrowser::browserDidLoad()
{
    GNSoundFileBrowser::browserDidLoad();
    GNScrollView* scroll = getScrollView();
    GNList* columns = getColumns();
    if (!scroll || !columns || columns->getCount() == 0)
        return;
    // The first columns get a third of the visible width and the last one half as much again, in
    // whole units: a width of 500 gives 166 and, for the last, 249.
    const float third = std::floor(scroll->getClipView()->getBounds().size.width / 3);
    for (int32_t i = 0; i < columns->getCount(); ++i) {
        const bool last = i == columns->getCount() - 1;
        getColumnAtIndex(i)->setWidth(std::floor(third * (last ? 1.5f : 1.0f)));
    }
    tile();
}

void OVBrowser::redisplayLastColumn()
{
    if (GNBrowserColumn* column = getLastColumn())
        column->redisplay();
}

void OVBrowser::drawRect(GNRect rect)
{
    GNSoundFileBrowser::drawRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNList* columns = getColumns();
    if (!context || !look || !columns)
        return;
    for (int32_t i = 0; i < columns->getCount(); ++i) {
        GNBrowserColumn* column = getColumnAtIndex(i);
        GNTableView* table = column->getTableView();
        GNScrollView* scroll = column->getScrollView();
        // A table wider than its visible area gets no frame, as the bezel is drawn by the browser
        // around the table's full width and would run over the neighbouring columns.
        if (!table || !scroll || table->getFrame().size.width > scroll->getClipView()->getBounds().size.width)
            continue;
        GNRect bounds = table->getBounds();
        // The bezel is drawn in the browser's coordinates, so the table's origin has to be
        // converted first.
        bounds.origin = table->convertPointToView(bounds.origin, this);
        // A column with few rows is framed down to its bottom.
        bounds.size.height = std::max(bounds.size.height, scroll->getClipView()->getBounds().size.height);
        look->drawControlBezel(context, kColumnBezel, bounds, 0, 0, true, 0, false);
    }
}

// --- Items -------------------------------------------------------------------------------

bool OVBrowser::isItemPlaying(GNObject* item)
{
    // Asks the voice which phrase it plays and compares the files of all its source waves with the
    // item. The answer therefore stays right when the voice moves on to its other slot without a
    // new request.
    auto* path = dynamic_cast<GNFilePath*>(item);
    OVInstrument* instrument = getInstrument();
    OVAuxVoice* preview = instrument ? instrument->getAuxVoice() : nullptr;
    SVArrangement* playing = preview ? preview->getPlayingArrangement() : nullptr;
    GNList* waves = path && playing ? playing->getSourceWaves() : nullptr;
    for (int32_t i = 0; waves && i < waves->getCount(); ++i) {
        GNFilePath* file = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i))->getSoundFilePath();
        if (file && file->isEqual(path))
            return true;
    }
    return false;
}

// Searches the children of the last column's item, whatever folder the item came from. The last
// child, an item not found there and a null item all give null, which ends a folder preview.
GNObject* OVBrowser::getNextItem(GNObject* item)
{
    GNBrowserColumn* column = getLastColumn();
    GNList* children = column ? getChildrenOfItem(column->getItem()) : nullptr;
    if (!children || !item)
        return nullptr;
    for (int32_t i = 0; i + 1 < children->getCount(); ++i)
        if (children->getObjectAtIndex(i)->isEqual(item))
            return children->getObjectAtIndex(i + 1);
    return nullptr;
}

bool OVBrowser::isSingleSelectedFolder()
{
    GNList* selected = getSelectedItems();
    auto* path = selected && selected->getCount() == 1 ? dynamic_cast<GNFilePath*>(selected->getObjectAtIndex(0)) : nullptr;
    return path && path->isDirectory();
}

// --- Adapting phrases --------------------------------------------------------------------

RKToneScale* OVBrowser::getScaleTemplate()
{
    // The template at the pop-up's index in the tone-scale controller's list;
    // the default scale without a pop-up or a template there.
    GNList* templates = RKToneScaleController::getSharedController()->getScaleTemplates();
    const int32_t index = _toneScalePopUp ? _toneScalePopUp->getIntValue() : -1;
    if (templates && index >= 0 && index < templates->getCount())
        if (auto* scale = dynamic_cast<RKToneScale*>(templates->getObjectAtIndex(index)))
            return scale;
    return RKToneScale::getDefaultToneScale();
}

int32_t OVBrowser::getKeyPitch()
{
    RKToneScale* scale = getScaleTemplate();
    // Note names only stand for pitches in a scale of twelve notes; for other scales the key stays
    // 0.
    if (!scale || scale->getNotesPerOctave() != 12 || !_toneKeyField)
        return 0;
    // A pop-up's title is its chosen item's, a text field's its text.
    GNString* text = _toneKeyField->getTitle();
    // A name that cannot be read gives a negative pitch and falls back to 0, which is C. The
    // octave is dropped: 63 becomes 3.
    const int32_t pitch = text ? RKGetPitchForNoteName(text, nullptr) : -1;
    return pitch < 0 ? 0 : pitch % 12;
}

bool OVBrowser::isSyncOn()
{
    return _scaleSyncButton && _scaleSyncButton->getIntValue() != 0;
}

// The setting can come from either control; a nonzero value in one of them selects mapping,
// otherwise phrases are transposed.
bool OVBrowser::isMapScaleMode()
{
    return (_scaleSyncMatrix && _scaleSyncMatrix->getIntValue() != 0)
        || (_scaleSyncPopUp && _scaleSyncPopUp->getIntValue() != 0);
}

// The arrangement is adapted before it is returned, so the voice receives it in the chosen scale
// and tempo. Null when there is no path, no application of the expected class or no phrase in the
// file.
SVArrangement* OVBrowser::createArrangementForPath(GNFilePath* path)
{
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    SVArrangement* arrangement = application && path ? application->createArrangementWithPhraseFile(path) : nullptr;
    if (arrangement)
        adaptArrangement(arrangement);
    return arrangement;
}

void OVBrowser::adaptArrangement(SVArrangement* arrangement)
{
    if (!arrangement)
        return;
    RKToneScale* scale = getScaleTemplate();
    const int32_t keyPitch = getKeyPitch();
    OVInstrument* instrument = getInstrument();
    // Without an instrument the phrase is fitted to 120 beats per minute.
    const double tempo = instrument ? instrument->getTempo() : 120.0;
    GNList* melodies = arrangement->getMelodiesWithNotes();
    int32_t transposition = 0;
    for (int32_t i = 0; melodies && i < melodies->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        SVSourceWave* wave = lastSourceWaveOf(melody);
        RKToneScale* source = wave ? wave->getToneScale() : nullptr;
        RKToneScale* target = arrangement->getToneScale();
        // Scale, tempo and key belong to the arrangement and are set once, with the first melody;
        // the later melodies are converted against the same target.
        if (i == 0 && target) {
            if (source) {
                // The target goes back to the phrase's own scale before the chosen one is laid
                // over it. readaptPreviewArrangements passes in phrases that were adapted before,
                // and they must not build on the earlier choice.
                target->takeValuesFromToneScale(source);
                target->_setDefinitionState(source->getDefinitionState());
            }
            arrangement->takeScaleFromToneScale(scale);
            SVTimeTrack* track = arrangement->getTimeTrack();
            SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
            const double phraseTempo = first ? first->getTempo() : 0.0;
            // An instrument tempo of 140 and a phrase at 60 give 2.33, folded to 1.17. A phrase
            // without a known tempo gives 0, which leaves its speed alone.
            const double ratio = phraseTempo > 0.0 ? foldTempoRatio(tempo / phraseTempo) : 0.0;
            if (ratio != 0.0) {
                arrangement->setPlayTempoAndAdaptMelodies(ratio);
                arrangement->updateTempoAdaptionOfMelodies();
            }
            // Has to come after the scale is taken and before the transposition is worked out
            // below, which reads the target's key base note.
            target->transposeKeyToBaseNote(keyPitch);
            if (scale && scale->getScaleName())
                target->_setScaleName(scale->getScaleName()->copyIfMutable());
        }
        GNFilePath* file = wave ? wave->getSoundFilePath() : nullptr;
        GNString* posix = file ? file->getPosixPath() : nullptr;
        // With syncing off the notes stay as they are, although scale and tempo have been set
        // above. The same goes for a file below a folder whose name ends in "=", such as
        // "Kit=/Loop.wav".
        if (!isSyncOn() || !target || (posix && posix->containsString(str("=/"))))
            continue;
        int32_t mappingType = kMapScaleType;
        int32_t steps = 0;
        if (!isMapScaleMode()) {
            if (i == 0) {
                // Worked out with the first melody and kept for the others, so that all move by
                // the same interval. From C (0) to A (9) the difference of 9 folds to -3.
                transposition = foldTransposition(target->getKeyBaseNote() - (source ? source->getKeyBaseNote() : 0));
                // The wave holds one factor for moving up and another for moving down or staying.
                // A transposition of -3 with a factor of 0.5 gives 2^(-0.125), about 0.92; a
                // transposition or factor of 0 gives 1, no shift.
                const float factor = transposition >= 1 ? (wave ? wave->getStoredValue1() : 0.0f)
                                                        : (wave ? wave->getStoredValue2() : 0.0f);
                arrangement->_setArrFormant(static_cast<float>(std::exp2(transposition * factor / 12.0)));
                if (transposition != 0 && arrangement->getUserInfo())
                    arrangement->getUserInfo()->setObjectForKey(GNNumber::createWithInt(transposition),
                        str(kTransposeOffsetKey));
            }
            // When the source already uses the same notes as the chosen scale, shifting by the
            // steps is enough; otherwise the notes are mapped as well.
            mappingType = scalesMatch(source, scale) ? 0 : kMapScaleType;
            steps = transposition;
        }
        melody->convertNotesToToneScale(target, melody->getNotes(), mappingType, true, steps,
            !(wave && wave->getStoredFlag()), nullptr, 0.0f);
    }
}

void OVBrowser::readaptPreviewArrangements()
{
    OVInstrument* instrument = getInstrument();
    OVAuxVoice* preview = instrument ? instrument->getAuxVoice() : nullptr;
    if (!preview)
        return;
    SVArrangement* playing = preview->getPlayingArrangement();
    // Nothing needs doing while the voice is idle, as the next phrase is adapted when it is
    // created.
    if (!playing)
        return;
    adaptArrangement(playing);
    OVKeyMapping* current = preview->getCurrentSlot();
    // The voice runs on another thread and may have ended since the phrase was fetched. The
    // current slot is then null, matches neither slot, and no second phrase is touched.
    OVKeyMapping* other = current == preview->getFirstSlot() ? preview->getSecondSlot()
        : current == preview->getSecondSlot()                ? preview->getFirstSlot()
                                                             : nullptr;
    if (other && other->getArrangement())
        adaptArrangement(other->getArrangement());
}

void OVBrowser::takeKey()
{
    RKToneScale* scale = getScaleTemplate();
    // Read before the field is rewritten below. An entry that cannot be read thus shows up as C,
    // and a scale without twelve notes empties the field.
    const int32_t pitch = getKeyPitch();
    if (_toneKeyField) {
        GNString* name = nullptr;
        if (scale && scale->getNotesPerOctave() == 12) {
            name = scale->getNoteNameForPitchClass(pitch, true);
            // Without the locale's note titles the English sharp names stand in.
            if (!name)
                name = str(kSharpNoteNames[pitch]);
        }
        _toneKeyField->setStringValue(name ? name : GNString::create());
    }
    // Must follow the new field text: adaptArrangement reads the key from the field again, so the
    // name written there has to be one that RKGetPitchForNoteName understands.
    readaptPreviewArrangements();
}

void OVBrowser::updateScaleSyncControls()
{
    const bool on = isSyncOn();
    for (GNControl* control : { static_cast<GNControl*>(_scaleSyncMatrix.get()),
             static_cast<GNControl*>(_scaleSyncPopUp.get()), static_cast<GNControl*>(_toneKeyField.get()) })
        if (control)
            control->setEnabled(on);
    // An empty template list offers nothing to choose.
    if (_toneScalePopUp)
        _toneScalePopUp->setEnabled(on && _toneScalePopUp->getItemCount() > 0);
    // The sync switch decides whether notes are converted at all, so the phrases in the voice are
    // adapted again.
    readaptPreviewArrangements();
}

// --- Preview -----------------------------------------------------------------------------

bool OVBrowser::isOwnSender(GNObject* sender)
{
    if (!sender)
        return false;
    // The row that asked for the preview asks for its stop even when its
    // table let it go meanwhile.
    if (sender == this || sender == gRowPrototype || sender == _requester.get())
        return true;
    if (!dynamic_cast<OVBrowserDataField*>(sender))
        return false;
    // Climbs from the row through its superviews; only a row inside this browser gets here, while
    // one in another browser's table runs out of superviews.
    for (auto* view = static_cast<GNView*>(static_cast<OVBrowserDataField*>(sender))->getSuperview(); view;
         view = view->getSuperview())
        if (view == this)
            return true;
    return false;
}

void OVBrowser::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    if (name && name->isEqual(GNSoundFileBrowserDataField::getPlayNotificationName())) {
        // A request from another browser's row is dropped here and does not go on to the base
        // class.
        if (isOwnSender(notification->getSender()))
            playRequested(notification->getSender(), notification->getUserInfo());
        return;
    }
    if (name && name->isEqual(GNSoundFileBrowserDataField::getStopNotificationName())) {
        if (isOwnSender(notification->getSender()))
            stopRequested(notification->getSender());
        return;
    }
    GNSoundFileBrowser::handleNotification(notification);
}

void OVBrowser::playRequested(GNObject* sender, GNDictionary* userInfo)
{
    OVInstrument* instrument = getInstrument();
    OVAuxVoice* preview = instrument ? instrument->getAuxVoice() : nullptr;
    // In the cycle and folder modes a play request during a preview ends it, whichever row it came
    // from. In one-shot mode it goes on and starts the new phrase in place of the old one.
    if (_playMode != PlayOneShot && preview && preview->getPlayingArrangement()) {
        preview->stop();
        redisplayLastColumn();
        return;
    }
    auto* path = userInfo ? dynamic_cast<GNFilePath*>(userInfo->getObjectForKey(str("path"))) : nullptr;
    if (!path || !preview)
        return;
    SVArrangement* arrangement = createArrangementForPath(path);
    // A file that yields no phrase leaves the voice as it is, including a one-shot phrase still
    // sounding.
    if (!arrangement)
        return;
    arrangement->setLoopState(_playMode == PlayCycle);
    if (_playMode == PlayFolder) {
        // The following phrase is made now because the audio thread allocates nothing and can only
        // switch to a slot already filled. At the end of the folder the second phrase is null.
        GNObject* next = getNextItem(path);
        SVArrangement* second = next ? createArrangementForPath(dynamic_cast<GNFilePath*>(next)) : nullptr;
        if (second)
            second->setLoopState(false);
        // Set before the voice starts, so that the end of a very short first phrase is reported
        // too; previewDidAdvance has to run to fill the freed slot.
        preview->setNotifiesAtEnd(true);
        preview->playArrangements(arrangement, second);
    } else {
        // Clears what an earlier folder preview may have left switched on.
        preview->setNotifiesAtEnd(false);
        preview->playArrangement(arrangement);
        if (auto* row = dynamic_cast<OVBrowserDataField*>(sender); row && !row->isSectionFolderRow())
            row->setPlaying(true);
    }
    redisplayLastColumn();
    if (path != _previewedPath.get())
        _previewedPath = path;
    _requester = sender;
}

void OVBrowser::stopRequested(GNObject* sender)
{
    OVInstrument* instrument = getInstrument();
    // Only a one-shot preview ends here. In the other modes the sound goes on until the next play
    // request stops it.
    if (_playMode == PlayOneShot && instrument && instrument->getAuxVoice())
        instrument->getAuxVoice()->stop();
    if (auto* row = dynamic_cast<OVBrowserDataField*>(sender))
        row->setPlaying(false);
    _previewedPath.reset();
    _requester = nullptr;
    // Comes after the stop, because the redrawn rows ask the voice what it plays; a phrase that
    // goes on in another mode gets its mark back.
    redisplayLastColumn();
}

// Follows the voice after it has changed slots. With files 1, 2 and 3, slot A starts with 1 and
// slot B with 2; when 1 ends, 2 is playing, its row is selected, and 3 goes into A. It builds
// arrangements, so it belongs on the user-interface thread.
void OVBrowser::previewDidAdvance()
{
    OVInstrument* instrument = getInstrument();
    OVAuxVoice* preview = instrument ? instrument->getAuxVoice() : nullptr;
    SVArrangement* playing = preview ? preview->getPlayingArrangement() : nullptr;
    SVSourceWave* wave = lastSourceWaveOf(playing);
    GNFilePath* path = wave ? wave->getSoundFilePath() : nullptr;
    // The folder's last phrase has ended: its row loses the playing mark.
    if (!path) {
        redisplayLastColumn();
        return;
    }
    if (GNBrowserColumn* column = getLastColumn()) {
        GNList* children = getChildrenOfItem(column->getItem());
        // Selects only what the last column shows, so the selection stays put when the user has
        // moved on to another folder.
        if (children && children->containsObject(path))
            selectItem(path);
    }
    // If the last column no longer holds the playing file there is no next item, and the preview
    // ends with the current phrase.
    GNObject* next = getNextItem(path);
    SVArrangement* following = next ? createArrangementForPath(dynamic_cast<GNFilePath*>(next)) : nullptr;
    if (following)
        following->setLoopState(false);
    // The voice cannot be null here: a path was found, and that takes a playing phrase.
    OVKeyMapping* current = preview->getCurrentSlot();
    OVKeyMapping* other = current == preview->getFirstSlot() ? preview->getSecondSlot() : preview->getFirstSlot();
    // This slot's phrase has been played, so it can be replaced while the other one sounds. A null
    // phrase empties it, and the voice then finds nothing to switch to at its next end.
    other->setArrangement(following);
    redisplayLastColumn();
}

void OVBrowser::revealPathInSoundbank(GNFilePath* path, GNString* identifier)
{
    GNList* steps = GNList::create();
    for (GNFilePath* level = path; level;) {
        GNString* posix = level->getPosixPath();
        if (!posix || posix->getLength() == 0)
            break;
        // Each parent goes in at the front, so the steps run from the root down: "/A/B" gives "/",
        // "/A", "/A/B".
        steps->insertObjectAtIndex(level, 0);
        GNFilePath* parent = level->getDirectory();
        if (!parent || parent->isEqual(level))
            break;
        level = parent;
    }
    if (steps->getCount() == 0)
        return;
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    if (!identifier) {
        GNLog("Bank %s not found", "");
        setPath(steps);
        return;
    }
    OVSoundbank* bank = application ? application->getSoundbankWithIdentifier(identifier) : nullptr;
    if (!bank) {
        // The archive's root cannot stand in for a bank's row: the columns
        // are left as they are.
        GNLog("Bank %s not found", identifier->getCString());
        return;
    }
    // The first step is the file system root, but the browser's first column lists banks, so the
    // bank takes its place.
    steps->setObjectAtIndex(bank, 0);
    setPath(steps);
}

// --- Actions -----------------------------------------------------------------------------

void OVBrowser::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (named(name, "takePlayMode")) {
        // Applies from the next play request on; a phrase already playing keeps the loop state it
        // was given.
        if (_playModePopUp)
            _playMode = _playModePopUp->getIntValue();
    } else if (named(name, "OVShowTitlesAction")) {
        setDisplayMode(ShowTitles);
    } else if (named(name, "OVShowWaveformAction")) {
        setDisplayMode(ShowWaveform);
    } else if (named(name, "OVShowWavenotesAction")) {
        setDisplayMode(ShowWavenotes);
    } else if (named(name, "OVCreateArchiveAction") || named(name, "OVApplyDefaultFormantShiftForTranspositionsAction")) {
        // Offered for a folder; nothing is done with it yet.
    } else if (named(name, "takeScaleAutosync")) {
        if (_scaleSyncButton)
            updateScaleSyncControls();
    } else if (named(name, "takeScaleMode") || named(name, "takeScale")) {
        // Neither choice is stored here, as adaptArrangement reads the mode and the scale straight
        // from the controls.
        readaptPreviewArrangements();
    } else if (named(name, "takeKey")) {
        takeKey();
    } else {
        GNSoundFileBrowser::performAction(action);
    }
}

bool OVBrowser::validateAction(GNString* actionName)
{
    if (named(actionName, "OVShowTitlesAction") || named(actionName, "OVShowWaveformAction")
        || named(actionName, "OVShowWavenotesAction"))
        return true;
    // These need exactly one selected item, and it must be a folder.
    if (named(actionName, "OVCreateArchiveAction")
        || named(actionName, "OVApplyDefaultFormantShiftForTranspositionsAction"))
        return isSingleSelectedFolder();
    return GNSoundFileBrowser::validateAction(actionName);
}
