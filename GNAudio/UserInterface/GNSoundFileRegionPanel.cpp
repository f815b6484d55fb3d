/*
 * Asks whether to open a whole sound file or one of the regions stored in it, and keeps the
 * outcome for the caller to read. runForSoundFile creates the window, lets prepareForSoundFile
 * clear old results and load the regions, then runs modally. Control actions pass through
 * takeChoice to chooseRegion, which holds the choice and refreshes the time fields. performOK
 * calls confirm, which either makes time stamps for the region or, in destructive mode, copies the
 * region to a new file beside the source. Frames read from the file go through getRegionRange,
 * which limits start and stop to the file.
 */
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"

#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNSoundFileRegionPanel, GNWindowController)
{
    declaration.toOneRelationship("_openMatrix", &GNSoundFileRegionPanel::_openMatrix, "GNControl")
        .toOneRelationship("_rangePullDownButton", &GNSoundFileRegionPanel::_rangePullDownButton, "GNControl")
        .toOneRelationship("_rangeStartField", &GNSoundFileRegionPanel::_rangeStartField, "GNControl")
        .toOneRelationship("_rangeEndField", &GNSoundFileRegionPanel::_rangeEndField, "GNControl")
        .toOneRelationship("_userTimeField", &GNSoundFileRegionPanel::_userTimeField, "GNControl");
    declaration.method("GNSoundFileChooseRegionAction", &GNSoundFileRegionPanel::takeChoice);
    declaration.method("performOK", &GNSoundFileRegionPanel::performOK);
    declaration.method("performCancel", &GNSoundFileRegionPanel::performCancel);
}

namespace {

constexpr int32_t kCopyBlockFrames = 1024;  // one float buffer of 4096 bytes per channel
constexpr int32_t kReservedCharacters = 4;

GNString* gCopySuffix = nullptr;  // retained

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "OpenRegion");
}

// A null dictionary, a missing key and a value of another type all give null, so nested lookups
// can be chained without a check at each step.
template <typename T>
T* objectForKey(GNDictionary* dictionary, const char* key)
{
    return dictionary ? dynamic_cast<T*>(dictionary->getObjectForKey(str(key))) : nullptr;
}

// Gives null for a missing list, an index outside it or an entry that is not a dictionary.
GNDictionary* regionAt(GNList* regions, int32_t index)
{
    if (!regions || index < 0 || index >= regions->getCount())
        return nullptr;
    return dynamic_cast<GNDictionary*>(regions->getObjectAtIndex(index));
}

} // namespace

GNSoundFileRegionPanel::GNSoundFileRegionPanel() = default;
GNSoundFileRegionPanel::~GNSoundFileRegionPanel() = default;

// The new suffix is retained before the old one is released. Null drops the suffix, and
// getCopySuffix then answers "copy" again.
void GNSoundFileRegionPanel::setCopySuffix(GNString* suffix)
{
    if (suffix == gCopySuffix)
        return;
    if (suffix)
        suffix->retain();
    if (gCopySuffix)
        gCopySuffix->release();
    gCopySuffix = suffix;
}

GNString* GNSoundFileRegionPanel::getCopySuffix()
{
    return gCopySuffix ? gCopySuffix : str("copy");
}

void GNSoundFileRegionPanel::releaseObjects()
{
    _openMatrix.reset();
    _rangePullDownButton.reset();
    _rangeStartField.reset();
    _rangeEndField.reset();
    _userTimeField.reset();
    _regions.reset();
    _soundFile.reset();
    _userTimeStamp.reset();
    _startTimeStamp.reset();
    _stopTimeStamp.reset();
    _newFilePath.reset();
    _newRightFilePath.reset();
    GNWindowController::releaseObjects();
}

// Without the file each region range is empty and confirm returns at once; time stamps and paths
// already made stay.
void GNSoundFileRegionPanel::releaseSoundFile()
{
    _soundFile.reset();
}

// --- Window ------------------------------------------------------------------------

void GNSoundFileRegionPanel::createWindow()
{
    loadWindow(str("OpenSoundFileRegionPanel"));
    GN_ASSERT_TEXT(getWindow(), "_window");
    // A new window starts on the region choice. In the matrix 1 stands for the region and 0 for
    // the entire file, the same numbers as the cell tags in titleMatrixCells.
    _opensRegion = true;
    if (_openMatrix)
        _openMatrix->setIntValue(1);
    titleMatrixCells();
}

// Tag 0 is the entire file and tag 1 the region; destructive mode changes the wording, not the
// meaning of the tags.
void GNSoundFileRegionPanel::titleMatrixCells()
{
    auto* matrix = dynamic_cast<GNControlMatrix*>(_openMatrix.get());
    if (!matrix)
        return;
    GNControl* first = matrix->getControlWithTag(0);
    GNControl* second = matrix->getControlWithTag(1);
    if (first)
        first->setTitle(localized(_destructiveMode ? "Open original file (edit destructively)" : "Open entire file"));
    if (second)
        second->setTitle(localized(_destructiveMode ? "Create new file by copy:" : "Open region:"));
}

void GNSoundFileRegionPanel::setDestructiveMode(bool flag)
{
    // Set before the window is made, because createWindow titles the cells from this flag. The
    // later call retitles a window that already existed.
    _destructiveMode = flag;
    if (!getWindow())
        createWindow();
    GN_ASSERT_TEXT(getWindow(), "_window");
    titleMatrixCells();
}

// --- Running -----------------------------------------------------------------------

int32_t GNSoundFileRegionPanel::prepareForSoundFile(GNSoundFile* soundFile)
{
    // Results of an earlier run go first, so that an early return below cannot leave the caller
    // reading old stamps, paths or the created flag.
    _newFilePath.reset();
    _newRightFilePath.reset();
    _userTimeStamp.reset();
    _startTimeStamp.reset();
    _stopTimeStamp.reset();
    _duration = 0.0;
    _newFileCreated = false;
    _regions.reset();
    _soundFile.reset();

    // The panel reads through its own file object, opened from the path, and does not keep the
    // caller's. A null file or one that cannot be reopened answers -1.
    GNSoundFile* reopened = soundFile ? GNSoundFile::createForReadingAtPath(soundFile->getFilePath()) : nullptr;
    if (!reopened)
        return -1;
    // Taken before the regions are looked up, so the duration of the entire file is known even
    // when there are no regions and the answer is -1.
    _duration = reopened->getDuration();
    auto* chunks = objectForKey<GNDictionary>(reopened->getChunks(), "chunks");
    auto* regionList = objectForKey<GNDictionary>(chunks, "regionList");
    GNList* regions = objectForKey<GNList>(regionList, "regions");
    if (!regions || regions->getCount() == 0)
        return -1;
    _regions = regions;
    _soundFile = reopened;

    if (auto* popUp = dynamic_cast<GNPopUpButton*>(_rangePullDownButton.get())) {
        popUp->removeAllItems();
        // One item for each region in list order, so that the pop-up's value can be used directly
        // as a region index.
        for (int32_t i = 0; i < regions->getCount(); ++i)
            popUp->addItemWithTitle(getRegionTitle(i));
        popUp->setIntValue(0);
    }
    _regionIndex = 0;
    // Needs the regions, the file and the region index set above, as the texts are worked out from
    // all three.
    updateFields();

    // A sole region that starts at frame 0 with user time 0 also answers -1, so no window is shown
    // for it. Both numbers must be present: a missing one does not count as zero.
    if (regions->getCount() == 1) {
        GNDictionary* only = regionAt(regions, 0);
        auto* start = objectForKey<GNNumber>(only, "startFrame");
        auto* user = objectForKey<GNNumber>(only, "userTimeStamp");
        if (start && start->getLongLongValue() == 0 && user && user->getLongLongValue() == 0)
            return -1;
    }
    return 0;
}

// Answers -1 when there is nothing to ask, 0 after OK and 1 after Cancel. The window must exist
// before the file is prepared, since preparing fills its pop-up and fields.
int32_t GNSoundFileRegionPanel::runForSoundFile(GNSoundFile* soundFile)
{
    if (!getWindow())
        createWindow();
    GN_ASSERT_TEXT(getWindow(), "_window");
    if (prepareForSoundFile(soundFile) < 0)
        return -1;
    GNWindow* window = getWindow();
    window->makeKeyAndOrderFront();
    const int32_t answer = GNApplication::getApplication()->runModalForWindow(window);
    // The window is fetched again because it may be gone once the modal run has ended.
    if (GNWindow* shown = getWindow())
        shown->orderOut();
    return answer;
}

// Keeps the choice, the controls and the time fields in step. The index is cut to the list: with
// three regions 5 becomes 2 and -1 becomes 0; without regions it is 0.
void GNSoundFileRegionPanel::chooseRegion(bool region, int32_t index)
{
    _opensRegion = region;
    const int32_t count = _regions ? _regions->getCount() : 0;
    _regionIndex = count > 0 ? std::clamp(index, 0, count - 1) : 0;
    if (_openMatrix)
        _openMatrix->setIntValue(region ? 1 : 0);
    if (_rangePullDownButton && count > 0)
        _rangePullDownButton->setIntValue(_regionIndex);
    updateFields();
}

// Reads the choice back from the controls; where a control is missing the value already held stays
// in force.
void GNSoundFileRegionPanel::takeChoice(GNAction*)
{
    const bool region = _openMatrix ? _openMatrix->getIntValue() != 0 : _opensRegion;
    const int32_t index = _rangePullDownButton ? _rangePullDownButton->getIntValue() : _regionIndex;
    chooseRegion(region, index);
}

void GNSoundFileRegionPanel::performOK(GNAction*)
{
    // Confirming comes before the modal run is stopped, so that stamps or the new file are ready
    // when runForSoundFile returns.
    confirm();
    if (GNApplication* application = GNApplication::getApplication(); application && getWindow()
        && getWindow()->isRunningModally())
        application->stopModal(0);
}

// Makes no stamps and no copy, so the results stay as prepareForSoundFile cleared them.
void GNSoundFileRegionPanel::performCancel(GNAction*)
{
    if (GNApplication* application = GNApplication::getApplication(); application && getWindow()
        && getWindow()->isRunningModally())
        application->stopModal(1);
}

// --- Regions -----------------------------------------------------------------------

GNString* GNSoundFileRegionPanel::getRegionTitle(int32_t index)
{
    // A region with a missing or empty name is titled by its position counted from one: index 0
    // gives the localised "Region 1".
    auto* name = objectForKey<GNString>(regionAt(_regions, index), "name");
    if (name && name->getLength() > 0)
        return name;
    return GNString::createWithFormatString(localized("Region %i"), index + 1);
}

// A missing start reads as 0 and a missing stop as the file's length. In a file of 1000 frames,
// start 800 with stop 200 gives 800 to 800, an empty range. Without a file the length is 0 and the
// range is empty. The user time is passed on uncut, as it need not lie inside the file.
GNSoundFileRegionPanel::RegionRange GNSoundFileRegionPanel::getRegionRange(int32_t index)
{
    // A negative count becomes 0, because std::clamp needs a lower bound that is not above the
    // upper one.
    const int64_t length = _soundFile ? std::max<int64_t>(_soundFile->getSampleCount(), 0) : 0;
    GNDictionary* region = regionAt(_regions, index);
    auto* startNumber = objectForKey<GNNumber>(region, "startFrame");
    auto* stopNumber = objectForKey<GNNumber>(region, "stopFrame");
    auto* userNumber = objectForKey<GNNumber>(region, "userTimeStamp");
    // A damaged file may name frames outside the file or a stop before the
    // start: the range is cut to the file and never runs backwards.
    RegionRange range;
    range.start = std::clamp<int64_t>(startNumber ? startNumber->getLongLongValue() : 0, 0, length);
    range.stop = std::clamp<int64_t>(stopNumber ? stopNumber->getLongLongValue() : length, range.start, length);
    range.hasUserTime = userNumber != nullptr;
    range.userTime = userNumber ? userNumber->getLongLongValue() : 0;
    return range;
}

// Minutes and seconds with six decimals: frame 3969000 at 44100 is 90 seconds and gives
// "1:30.000000". A rate that is zero, negative or not a number gives an empty text, which avoids
// the division.
GNString* GNSoundFileRegionPanel::getTimeText(int64_t frame, double sampleRate)
{
    if (!(sampleRate > 0.0))
        return GNString::getEmptyString();
    const double seconds = static_cast<double>(frame) / sampleRate;
    const double whole = std::trunc(seconds);
    // Whole minutes in integers; frames from a damaged file may lie far
    // beyond what an int holds.
    const long long minutes = std::fabs(whole) < 9.0e15 ? static_cast<long long>(whole) / 60 : 0;
    char text[64];
    // For times too long for the minute count, minutes are 0 and the whole time appears as
    // seconds. snprintf cuts the text to the buffer.
    std::snprintf(text, sizeof text, "%lld:%02f", minutes, seconds - static_cast<double>(minutes) * 60.0);
    return GNString::createWithCString(text);
}

// For a region the fields show its cut range, and the user time only if the region has one; with
// no regions they are empty. For the entire file they run from zero to the sample count and the
// pop-up is disabled.
void GNSoundFileRegionPanel::updateFields()
{
    const double rate = _soundFile ? _soundFile->getSampleRate() : 0.0;
    GNString* startText = GNString::getEmptyString();
    GNString* stopText = GNString::getEmptyString();
    GNString* userText = GNString::getEmptyString();
    if (_opensRegion) {
        const RegionRange range = getRegionRange(_regionIndex);
        if (_regions && _regions->getCount() > 0) {
            startText = getTimeText(range.start, rate);
            stopText = getTimeText(range.stop, rate);
            if (range.hasUserTime)
                userText = getTimeText(range.userTime, rate);
        }
        if (_rangePullDownButton)
            _rangePullDownButton->setEnabled(true);
    } else {
        if (_rangePullDownButton)
            _rangePullDownButton->setEnabled(false);
        startText = getTimeText(0, rate);
        userText = getTimeText(0, rate);
        stopText = getTimeText(_soundFile ? _soundFile->getSampleCount() : 0, rate);
    }
    if (_rangeStartField)
        _rangeStartField->setTitle(startText);
    if (_rangeEndField)
        _rangeEndField->setTitle(stopText);
    if (_userTimeField)
        _userTimeField->setTitle(userText);
}

// Holds the same moment twice, as a frame and in seconds: frame 22050 at 44100 gives 0.5. Without
// a usable rate the seconds are 0.
GNAudioTimeStamp* GNSoundFileRegionPanel::makeTimeStamp(int64_t frame)
{
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setSampleIndex(frame);
    const double rate = _soundFile ? _soundFile->getSampleRate() : 0.0;
    stamp->setSongTime(rate > 0.0 ? static_cast<double>(frame) / rate : 0.0);
    return stamp;
}

void GNSoundFileRegionPanel::confirm()
{
    // Choosing the entire file makes no stamps, and their absence is what tells it apart from a
    // region.
    if (!_opensRegion || !_soundFile || !_regions || _regions->getCount() == 0)
        return;
    if (_destructiveMode) {
        copyRegion(_regionIndex);
        return;
    }
    const RegionRange range = getRegionRange(_regionIndex);
    // An empty region opens the entire file: no stamps.
    if (range.isEmpty())
        return;
    GNDictionary* region = regionAt(_regions, _regionIndex);
    if (range.hasUserTime)
        _userTimeStamp = makeTimeStamp(range.userTime);
    // The region itself is asked again because getRegionRange fills in defaults. A region without
    // a start or stop frame leaves that stamp null.
    if (objectForKey<GNNumber>(region, "startFrame"))
        _startTimeStamp = makeTimeStamp(range.start);
    if (objectForKey<GNNumber>(region, "stopFrame"))
        _stopTimeStamp = makeTimeStamp(range.stop);
}

// Makes a region title usable as a single file name: "../a/b " first becomes ".._a_b " and then
// "_a_b". Null comes back for a null name and for one of only dots and spaces.
GNString* GNSoundFileRegionPanel::createValidFileName(GNString* name)
{
    if (!name)
        return nullptr;
    std::u16string text;
    for (int32_t i = 0; i < name->getLength(); ++i) {
        const char16_t c = name->getCharacterAtIndex(i);
        // Separators and control characters would leave the folder or make
        // names the file system or a shell reads otherwise.
        const bool bad = c == u'/' || c == u'\\' || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
        // Each bad character is replaced and not dropped, so the parts of a name stay apart.
        text.push_back(bad ? u'_' : c);
    }
    // No hidden files and no "." or "..": leading dots and spaces go, as do
    // trailing ones.
    const size_t first = text.find_first_not_of(u". ");
    if (first == std::u16string::npos)
        return nullptr;
    const size_t last = text.find_last_not_of(u". ");
    text = text.substr(first, last - first + 1);
    return GNString::createWithCharacters(text.data(), static_cast<int32_t>(text.size()));
}

void GNSoundFileRegionPanel::copyRegion(int32_t index)
{
    const RegionRange range = getRegionRange(index);
    // Nothing to copy: no file, no stamps, the created flag stays false.
    if (range.isEmpty())
        return;
    // The sound file is surely set here: without one the range would have been empty and the
    // method would have returned.
    GNFilePath* source = _soundFile->getFilePath();
    GNString* name = createValidFileName(getRegionTitle(index));
    // A title such as "..." leaves nothing usable, so the numbered title takes its place.
    if (!name)
        name = createValidFileName(GNString::createWithFormatString(localized("Region %i"), index + 1));
    GNFilePath* path = GNSoundFile::createUniqueFilePath(source, name, getCopySuffix(), kReservedCharacters, true);
    GNFilePath* folder = source ? source->getDirectory() : nullptr;
    GNFilePath* pathFolder = path ? path->getDirectory() : nullptr;
    // The copy must land in the source's own folder; a missing path or one in another folder stops
    // here before anything is written.
    if (!path || !folder || !pathFolder || !pathFolder->getPosixPath()->isEqual(folder->getPosixPath())) {
        GNLog("GNSoundFileRegionPanel: No path for the copy of a region");
        return;
    }
    // The copy takes format, channels, rate and split mode from the source, so the samples read
    // below can be appended as they are.
    GNSoundFile* copy = GNSoundFile::createForWritingAtPath(path, _soundFile->getFileFormat(),
        _soundFile->getChannelFormat(), _soundFile->getSampleRate(), _soundFile->getSampleFormat(),
        _soundFile->getSplitStereoMode(), nullptr);
    if (!copy) {
        GNLog("GNSoundFileRegionPanel: Cannot write the copy of a region");
        return;
    }
    // Keeps the copy alive through the writing and the path lookups after it.
    GNRef<GNSoundFile> held = copy;
    // One buffer for each channel, and at least one even if the copy reports no channels.
    const int32_t channels = std::max(copy->getChannelCount(), 1);
    std::vector<std::unique_ptr<float[]>> storage;
    std::vector<float*> buffers;
    for (int32_t c = 0; c < channels; ++c) {
        storage.push_back(std::make_unique<float[]>(kCopyBlockFrames));
        buffers.push_back(storage.back().get());
    }
    bool written = false;
    GN_DURING
        for (int64_t frame = range.start; frame < range.stop; frame += kCopyBlockFrames) {
            // The last block is cut to what remains: a region of 2500 frames is copied as 1024,
            // 1024 and 452.
            const auto frames = static_cast<int32_t>(std::min<int64_t>(kCopyBlockFrames, range.stop - frame));
            _soundFile->readSamplesForRange(buffers.data(), frame, frames);
            copy->appendSamples(buffers.data(), frames);
        }
        // Closing belongs to the guarded part, so a failure while finishing the file also counts
        // as not written.
        copy->close();
        written = true;
    GN_HANDLER
        GNLog("GNSoundFileRegionPanel: Writing the copy of a region failed: %s",
            localException->getReason() ? localException->getReason()->getCString() : "");
    GN_ENDHANDLER
    if (!written)
        return;
    // In split stereo mode each channel has a file of its own, so both paths are asked from the
    // copy; otherwise the chosen path is the file.
    if (copy->getSplitStereoMode()) {
        _newFilePath = copy->getFilePathOfChannel(0);
        _newRightFilePath = copy->getFilePathOfChannel(1);
    } else {
        _newFilePath = path;
    }
    const double rate = _soundFile->getSampleRate();
    // From here the duration is that of the new file and no longer of the source.
    _duration = rate > 0.0 ? static_cast<double>(range.stop - range.start) / rate : 0.0;
    // No start or stop stamp is made, since the new file holds just the region; the user time is
    // kept because it is not stored in the frames.
    if (range.hasUserTime)
        _userTimeStamp = makeTimeStamp(range.userTime);
    // Set last, so it is true only when the file was written and closed and its paths are known.
    _newFileCreated = true;
}
