// The export dialog itself: a window built in code with the kind, format,
// rate, sample-format and layout pop-ups, the range, stereo mix or one file
// per track, one switch per mixer track, the progress bar and the buttons.
// Run modally for an arrangement; its controls set the panel's options.
#include "Common/UserInterface/SVExportPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformMessageQueue.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Builds and runs the export dialog and keeps three things in step: the controls, the panel's
// option fields and the stored preferences. runForArrangement prepares the window, blocks in a
// modal loop and then drops the arrangement. Window and controls are made once and reused, while
// the track switches are rebuilt for each run. User actions arrive in performAction, which updates
// the fields and starts the export. The render runs inside that call, so setProgress dispatches
// waiting messages itself to keep Cancel working. Preparation has a fixed order: arrangement,
// first-export defaults, window, switches, layout.
constexpr int32_t kWindowStyle = GNWindowStyleTopLevel | GNWindowStyleUtility;
constexpr float kWidth = 598.0f;
constexpr float kRowHeight = 26.0f;
constexpr float kLeft = 90.0f;
constexpr double kMaximumSampleRate = 192000.0;
constexpr int32_t kMaximumBits = 32;

GNString* exportText(const char* key)
{
    return GNGetLocalizedString(key, "Export");
}

GNString* key(const char* name)
{
    return GNString::createWithCString(name);
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// Null means that nothing is stored under the name or that the value is no number; callers then
// use their own default.
GNNumber* storedNumber(const char* name)
{
    GNPreferences* shared = preferences();
    return shared ? dynamic_cast<GNNumber*>(shared->getObjectForKey(key(name))) : nullptr;
}

void store(const char* name, GNNumber* value)
{
    if (GNPreferences* shared = preferences())
        shared->setObjectForKey(value, key(name));
}

// Being in the controls list matters beyond ownership: releaseControls disconnects what is in it,
// and performOK disables it during a render. The control isn't put into a view here; the caller
// does that. A null action suits controls that are only shown, or read when the export starts.
template <typename Control>
GNRef<Control> makeControl(SVExportPanel* panel, GNList* controls, float x, float y, float width, const char* action)
{
    GNRef<Control> control = Control::allocAndInit();
    control->setFrame(x, y, width, 22.0f);
    control->setResponder(panel);
    if (action)
        control->setActionName(key(action));
    controls->addObject(control);
    return control;
}

// Takes the view out of the window when it is in it.
void detach(GNView* view)
{
    if (view && view->getSuperview())
        view->removeFromSuperview();
}

// The order is binding: an item's index in the range pop-up is stored as _timeRange and used to
// select the item again, so titles and range values must stay aligned.
const char* const kRangeTitles[] = { "Entire Arrangement", "Between Locators", "As Reference Track",
    "From Start of Reference Track until End of Arrangement", "Individual Range for each Track",
    "Individual File for each Marker Region", "Individual File for each Note" };

} // namespace

// Several members are parallel by index: trackSwitches with switchTracks, and formats, rates and
// sampleFormats with the items of their pop-ups. Whoever changes one side must change the other,
// since a selection is turned into a value by its index alone.
struct SVExportPanel::Controls {
    GNRef<GNList> all = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    GNRef<GNPopUpButton> kind, fileFormat, sampleRate, sampleFormat, layout, range, midiMode;
    GNRef<GNRadioButton> singleFiles, stereoMix;
    GNRef<GNProgressBar> progress;
    GNRef<GNButton> save, cancel;
    GNRef<GNLabel> message;
    std::vector<GNRef<GNSwitchButton>> trackSwitches;
    GNRef<GNScrollView> trackScroll;  // holds the switches of more than 30 tracks
    std::vector<GNRef<GNAudioMixerTrack>> switchTracks;
    GNRef<GNList> formats;       // GNNumber codes of the format pop-up
    GNRef<GNList> rates;         // GNNumber rates of the rate pop-up
    GNRef<GNList> sampleFormats; // GNNumber codes of the sample-format pop-up
};

SVExportPanel::SVExportPanel() = default;
SVExportPanel::~SVExportPanel() = default;

void SVExportPanel::releaseControls()
{
    // Each control answers to the panel: the controls out of the window let
    // go of it here, or they and the panel would hold each other.
    if (_controls) {
        for (int32_t i = 0; i < _controls->all->getCount(); ++i)
            static_cast<GNView*>(_controls->all->getObjectAtIndex(i))->disconnect();
    }
    _controls.reset();
}

// The controls are let go before the base class disconnects, and the next call of controls() would
// start with an empty set.
void SVExportPanel::disconnect()
{
    releaseControls();
    GNWindowController::disconnect();
}

// Creates the set on first use. Code that must not bring it into being, such as endRun, tests
// _controls directly.
SVExportPanel::Controls& SVExportPanel::controls()
{
    if (!_controls)
        _controls = std::make_unique<Controls>();
    return *_controls;
}

// Runs once per window. The format pop-ups are left to fillFormatPopUps and the kind pop-up to
// layOutControls, because whether they are shown depends on the run. The zero heights of the lower
// controls are provisional, as their row depends on the number of tracks.
void SVExportPanel::createWindow()
{
    Controls& c = controls();
    setIsControllingWindow(true);
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    window->setIsWidthSizable(false);
    window->setIsHeightSizable(false);
    window->setTitle(exportText("Save"));
    GNRootView* root = window->getRootView();
    const char* const rows[] = { "Format:", "Range:", "Channels:", "Tracks:" };
    for (int32_t i = 0; i < 4; ++i) {
        GNRef<GNLabel> label = GNLabel::allocAndInit();
        label->setFrame(12.0f, 12.0f + i * kRowHeight, kLeft - 16.0f, 21.0f);
        label->setTitle(exportText(rows[i]));
        root->addSubview(label);
    }
    c.kind = makeControl<GNPopUpButton>(this, c.all, kLeft, 12.0f, 90.0f, "SVSelectKindAction");
    c.kind->addItemWithTitle(exportText("Audio"));
    c.kind->addItemWithTitle(exportText("MIDI"));
    c.range = makeControl<GNPopUpButton>(this, c.all, kLeft, 12.0f + kRowHeight, 330.0f, "SVSelectTimeRangeAction");
    for (const char* title : kRangeTitles)
        c.range->addItemWithTitle(exportText(title));
    c.stereoMix = makeControl<GNRadioButton>(this, c.all, kLeft, 12.0f + 2 * kRowHeight, 120.0f,
        "SVSelectStereoMixAction");
    c.singleFiles = makeControl<GNRadioButton>(this, c.all, kLeft + 130.0f, 12.0f + 2 * kRowHeight, 280.0f,
        "SVSelectSingleFilesAction");
    c.singleFiles->setTitle(exportText("Save each track as a single file"));
    c.message = GNLabel::allocAndInit();
    c.progress = makeControl<GNProgressBar>(this, c.all, 12.0f, 0.0f, kWidth - 24.0f, nullptr);
    c.progress->setMinValue(0);
    c.progress->setMaxValue(1);
    c.save = makeControl<GNButton>(this, c.all, kWidth - 220.0f, 0.0f, 100.0f, "performOK");
    c.save->setTitle(exportText("Save As ..."));
    c.cancel = makeControl<GNButton>(this, c.all, kWidth - 112.0f, 0.0f, 100.0f, "performCancel");
    c.cancel->setTitle(exportText("Cancel"));
    // A client of a host's transport cannot record the host's mix.
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Clearing the option as well as disabling the button makes layOutControls select single files
    // instead.
    if (manager && manager->getSyncMode() != 0) {
        _stereoMix = false;
        c.stereoMix->setEnabled(false);
    }
    for (GNView* view : { static_cast<GNView*>(c.range.get()), static_cast<GNView*>(c.stereoMix.get()),
             static_cast<GNView*>(c.singleFiles.get()), static_cast<GNView*>(c.message.get()),
             static_cast<GNView*>(c.progress.get()), static_cast<GNView*>(c.save.get()),
             static_cast<GNView*>(c.cancel.get()) })
        root->addSubview(view);
    window->setContentSize(GNSize { kWidth, 400.0f });
}

// The first call makes the four pop-ups; later ones only put them back after a MIDI layout took
// them out. The shift of 100 makes room for the kind pop-up, which is 90 wide.
void SVExportPanel::fillFormatPopUps()
{
    Controls& c = controls();
    GNRootView* root = getWindow()->getRootView();
    const float x = kLeft + (_kindSelectable ? 100.0f : 0.0f);
    if (!c.fileFormat) {
        c.fileFormat = makeControl<GNPopUpButton>(this, c.all, x, 12.0f, 110.0f, "SVSelectSoundFileFormatAction");
        c.sampleRate = makeControl<GNPopUpButton>(this, c.all, x + 115.0f, 12.0f, 100.0f, "SVExportPanelSetSampleRate");
        c.sampleFormat = makeControl<GNPopUpButton>(this, c.all, x + 220.0f, 12.0f, 100.0f,
            "SVExportPanelSetSampleFormat");
        c.layout = makeControl<GNPopUpButton>(this, c.all, x + 325.0f, 12.0f, 100.0f, "SVExportPanelSetFileLayout");
        c.layout->addItemWithTitle(exportText("Interleaved"));
        c.layout->addItemWithTitle(exportText("Split Stereo"));
        c.formats = GNSoundFile::getWritableFileFormats();
        GNNumber* stored = storedNumber("SVExportFileFormat");
        const int32_t wanted = stored ? stored->getIntValue() : GNSoundFile::getDefaultFileFormat();
        // Stays 0, the first format, if the wanted one can't be written here.
        int32_t selected = 0;
        for (int32_t i = 0; c.formats && i < c.formats->getCount(); ++i) {
            const int32_t code = static_cast<GNNumber*>(c.formats->getObjectAtIndex(i))->getIntValue();
            c.fileFormat->addItemWithTitle(GNSoundFile::getFileFormatName(code));
            if (code == wanted)
                selected = i;
        }
        c.fileFormat->selectItemAtIndex(selected);
    }
    for (GNView* view : { static_cast<GNView*>(c.fileFormat.get()), static_cast<GNView*>(c.sampleRate.get()),
             static_cast<GNView*>(c.sampleFormat.get()), static_cast<GNView*>(c.layout.get()) })
        if (!view->getSuperview())
            root->addSubview(view);
    // Must follow the selection above, because it reads the format from the pop-up.
    fillRateAndSampleFormatPopUps();
    GNNumber* layout = storedNumber("SVExportSoundFileLayout");
    _fileLayout = layout ? layout->getIntValue() : 0;
    c.layout->selectItemAtIndex(_fileLayout);
}

// Takes the format from the pop-up's selection, then rebuilds the rates and sample formats it
// allows. An index outside the list returns early and leaves the earlier options in place.
void SVExportPanel::fillRateAndSampleFormatPopUps()
{
    Controls& c = controls();
    const int32_t index = c.fileFormat->getIntValue();
    if (!c.formats || index < 0 || index >= c.formats->getCount())
        return;
    _fileFormat = static_cast<GNNumber*>(c.formats->getObjectAtIndex(index))->getIntValue();
    store("SVExportFileFormat", GNNumber::createWithInt(_fileFormat));

    c.sampleRate->removeAllItems();
    // Holds only the rates that are offered, so an index in the pop-up finds the right rate even
    // though some were left out.
    c.rates = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    GNList* rates = GNSoundFile::getSampleRatesForFileFormat(_fileFormat);
    GNNumber* storedRate = storedNumber("SVExportSampleRate");
    int32_t selected = -1;
    for (int32_t i = 0; rates && i < rates->getCount(); ++i) {
        const double rate = static_cast<GNNumber*>(rates->getObjectAtIndex(i))->getDoubleValue();
        // The first rate above the maximum ends the list; rates listed after it aren't offered
        // either.
        if (rate > kMaximumSampleRate)
            break;
        c.sampleRate->addItemWithTitle(GNString::createWithFormat("%0.3f kHz", rate / 1000.0));
        c.rates->addObject(GNNumber::createWithDouble(rate));
        // Compared as whole numbers, so a stored 44100.0 still matches a listed 44100.2.
        if (storedRate && std::lround(rate) == std::lround(storedRate->getDoubleValue()))
            selected = c.rates->getCount() - 1;
    }
    // Without a match the last offered rate is taken; for an empty list this gives -1, and
    // _sampleRate stays as it was. The fallback isn't stored, so the user's preferred rate returns
    // with the next format that offers it.
    if (selected < 0)
        selected = c.rates->getCount() - 1;
    if (selected >= 0) {
        c.sampleRate->selectItemAtIndex(selected);
        _sampleRate = static_cast<GNNumber*>(c.rates->getObjectAtIndex(selected))->getDoubleValue();
    }

    c.sampleFormat->removeAllItems();
    c.sampleFormats = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    GNList* codes = GNSoundFile::getSampleFormatsForFileFormat(_fileFormat);
    GNNumber* storedFormat = storedNumber("SVExportSampleFormat");
    selected = -1;
    for (int32_t i = 0; codes && i < codes->getCount(); ++i) {
        const int32_t code = static_cast<GNNumber*>(codes->getObjectAtIndex(i))->getIntValue();
        // Skips just this code, where the rate loop stops altogether: a format that fits may
        // follow one with too many bits.
        if (GNAudioGetSampleFormatBitsPerSample(code) > kMaximumBits)
            continue;
        c.sampleFormat->addItemWithTitle(GNAudioGetSampleFormatName(code));
        c.sampleFormats->addObject(GNNumber::createWithInt(code));
        if (storedFormat && storedFormat->getIntValue() == code)
            selected = c.sampleFormats->getCount() - 1;
    }
    // Same fallback as for the rate: the last entry, or no change when the list is empty, and
    // again nothing is stored.
    if (selected < 0)
        selected = c.sampleFormats->getCount() - 1;
    if (selected >= 0) {
        c.sampleFormat->selectItemAtIndex(selected);
        _sampleFormat = static_cast<GNNumber*>(c.sampleFormats->getObjectAtIndex(selected))->getIntValue();
    }
}

// Replaces the switches with one per mixer track of the current arrangement, sets each to its
// default, and works out _progressRowY, which layOutControls needs. Without an arrangement or
// mixer no switches are made and the selection is empty.
void SVExportPanel::buildTrackSwitches()
{
    Controls& c = controls();
    // Old switches leave the controls list too; otherwise it would keep growing and hold switches
    // of earlier runs.
    for (auto& view : c.trackSwitches) {
        detach(view);
        c.all->removeObjectIdenticalTo(view);
    }
    c.trackSwitches.clear();
    c.switchTracks.clear();
    detach(c.trackScroll);
    c.trackScroll.reset();
    GNAudioMixer* mixer = _arrangement ? _arrangement->getMixer() : nullptr;
    GNList* tracks = mixer ? mixer->getTracks() : nullptr;
    const int32_t count = tracks ? tracks->getCount() : 0;
    bool anySolo = false;
    for (int32_t i = 0; i < count; ++i)
        anySolo = anySolo || static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i))->isSolo();
    // Three columns, filled from top to bottom, with the row count rounded up. Seven tracks give
    // (7 + 2) / 3 = 3 rows, and the track at index 5 lands in column 5 / 3 = 1, row 5 % 3 = 2.
    const int32_t rows = (count + 2) / 3;
    const float top = 12.0f + 3 * kRowHeight;
    GNView* holder = getWindow()->getRootView();
    // Eleven rows and more scroll inside a box of ten and a quarter rows.
    const bool scrolls = rows >= 11;
    float left = kLeft;
    float firstRow = top;
    float columnWidth = 168.0f;
    // From 31 tracks on, since (31 + 2) / 3 = 11. The switches then go into the document view, so
    // their positions restart near its corner and the columns get narrower; 11 rows make it 11 *
    // 24 + 4 = 268 high inside a box of 246.
    if (scrolls) {
        c.trackScroll = GNScrollView::create();
        c.trackScroll->setFrame(kLeft, top, 498.0f, 246.0f);
        c.trackScroll->setHasVerticalScroller(true);
        c.trackScroll->setHasHorizontalScroller(false);
        c.trackScroll->setBorderStyle(2);
        GNView* document = GNView::create();
        document->setFrame(0.0f, 0.0f, 480.0f, rows * 24.0f + 4.0f);
        c.trackScroll->setDocumentView(document);
        holder->addSubview(c.trackScroll);
        holder = document;
        left = 4.0f;
        firstRow = 2.0f;
        columnWidth = 154.0f;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        GNRef<GNSwitchButton> button = makeControl<GNSwitchButton>(this, c.all, left + (i / std::max(rows, 1)) * columnWidth,
            firstRow + (i % std::max(rows, 1)) * 24.0f, columnWidth - 8.0f, "SVChooseExportTrackAction");
        button->setTitle(track->getTitle() ? track->getTitle() : key(""));
        // The default follows what is heard: if a track is solo, only solo tracks are on,
        // otherwise all that aren't muted. A track of type 0 must also have notes, so an empty one
        // isn't exported unless the user switches it on.
        bool on = anySolo ? track->isSolo() : !track->isMuted();
        if (on && track->getType() == 0) {
            SVTrack* arrangementTrack = _arrangement->getTrackForMixerTrack(track);
            SVMelody* melody = arrangementTrack ? arrangementTrack->getMelody() : nullptr;
            on = melody && melody->getNotes() && melody->getNotes()->getCount() > 0;
        }
        button->setIntValue(on ? 1 : 0);
        holder->addSubview(button);
        c.trackSwitches.push_back(button);
        c.switchTracks.push_back(GNRef<GNAudioMixerTrack>(track));
    }
    // With top at 90, seven tracks in three rows give 90 + 72 + 12 = 174, and the scroll box gives
    // 90 + 246 + 12 = 348. An arrangement without tracks still gets the space of one row.
    _progressRowY = scrolls ? top + 246.0f + 12.0f : top + std::max(rows, 1) * 24.0f + 12.0f;
    takeSelectedTracksFromSwitches();
}

// Reads the switches afresh and pairs them with their tracks by index, so it has to run after each
// change to the switches, including changes made by code.
void SVExportPanel::takeSelectedTracksFromSwitches()
{
    Controls& c = controls();
    GNList* selected = GNList::create();
    for (size_t i = 0; i < c.trackSwitches.size(); ++i)
        if (c.trackSwitches[i]->getIntValue() != 0)
            selected->addObject(c.switchTracks[i]);
    setSelectedTracks(selected);
}

// Shows the controls for the current kind and moves the lower rows into place. It runs for each
// dialog run and again when the user changes the kind, and relies on _progressRowY, so
// buildTrackSwitches must have run before.
void SVExportPanel::layOutControls()
{
    Controls& c = controls();
    GNWindow* window = getWindow();
    GNRootView* root = window->getRootView();
    detach(c.kind);
    if (_kindSelectable)
        root->addSubview(c.kind);
    c.kind->selectItemAtIndex(_kind);
    const bool audio = _kind == 0;
    if (audio) {
        fillFormatPopUps();
        detach(c.midiMode);
    } else {
        for (GNView* view : { static_cast<GNView*>(c.fileFormat.get()), static_cast<GNView*>(c.sampleRate.get()),
                 static_cast<GNView*>(c.sampleFormat.get()), static_cast<GNView*>(c.layout.get()) })
            detach(view);
        if (!c.midiMode) {
            c.midiMode = makeControl<GNPopUpButton>(this, c.all, kLeft + (_kindSelectable ? 100.0f : 0.0f), 12.0f,
                200.0f, nullptr);
            c.midiMode->addItemWithTitle(exportText("As Specified in Tracks"));
            c.midiMode->addItemWithTitle(exportText("Quantized for Notation"));
        }
        if (!c.midiMode->getSuperview())
            root->addSubview(c.midiMode);
        // Each MIDI layout goes back to the first mode; performOK reads the pop-up when the export
        // starts.
        c.midiMode->selectItemAtIndex(0);
    }
    c.stereoMix->setTitle(exportText(audio ? "Stereo Mix" : "All"));
    c.stereoMix->setIntValue(_stereoMix ? 1 : 0);
    c.singleFiles->setIntValue(_stereoMix ? 0 : 1);
    // MIDI has no per-track ranges nor files per marker or note.
    for (int32_t i = RangeIndividualPerTrack; i <= RangeFilePerNote; ++i)
        c.range->setEnabledOfItemAtIndex(i, audio);
    // Only the per-track range is replaced here. A marker or note range stays in _timeRange for a
    // return to audio, and exportMidi swaps it for its own run.
    if (!audio && _timeRange == RangeIndividualPerTrack)
        _timeRange = RangeEntireArrangement;
    c.range->selectItemAtIndex(_timeRange);
    c.progress->setFrame(12.0f, _progressRowY, kWidth - 24.0f, 20.0f);
    c.message->setFrame(12.0f, _progressRowY + 24.0f, kWidth - 250.0f, 21.0f);
    c.save->setFrame(kWidth - 220.0f, _progressRowY + 32.0f, 100.0f, 24.0f);
    c.cancel->setFrame(kWidth - 112.0f, _progressRowY + 32.0f, 100.0f, 24.0f);
    // The height ends 12 below the buttons: with _progressRowY at 174 it is 174 + 32 + 24 + 12 =
    // 242.
    window->setContentSize(GNSize { kWidth, _progressRowY + 32.0f + 24.0f + 12.0f });
    window->setTitle(exportText(audio ? "Save Audio" : "Save MIDI"));
}

// Returns only when the modal loop ends, which closeDialog brings about after a successful export
// or a cancel. Hiding the window again covers a loop that ended some other way.
void SVExportPanel::runForArrangement(int32_t kind, SVArrangement* arrangement)
{
    prepareForArrangement(kind, arrangement);
    GNWindow* window = getWindow();
    window->center();
    window->makeKeyAndOrderFront();
    if (GNApplication* application = GNApplication::getApplication())
        application->runModalForWindow(window);
    window->orderOut();
    endRun();
}

// Lets go of the tracks and the arrangement, so the reusable dialog doesn't keep them alive
// between runs. Window, format pop-ups and options remain for the next one.
void SVExportPanel::endRun()
{
    if (_controls) {
        for (auto& view : _controls->trackSwitches) {
            detach(view);
            _controls->all->removeObjectIdenticalTo(view);
        }
        _controls->trackSwitches.clear();
        _controls->switchTracks.clear();
    }
    setSelectedTracks(nullptr);
    setArrangement(nullptr);
}

void SVExportPanel::prepareForArrangement(int32_t kind, SVArrangement* arrangement)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager && manager->isPlaying())
        manager->stopPlaying();
    // The stored number is used as an index into the range pop-up, so it is clamped to the known
    // ranges first.
    if (GNNumber* range = storedNumber("SVExportTimeRange"))
        _timeRange = std::clamp(range->getIntValue(), 0, static_cast<int32_t>(RangeFilePerNote));
    // A negative kind lets the user choose and starts from the kind used last; otherwise 1 means
    // MIDI, anything else audio, and the kind pop-up is hidden.
    _kindSelectable = kind < 0;
    if (!_kindSelectable)
        _kind = kind == 1 ? 1 : 0;
    // Comes first because the defaults and the switches below read _arrangement. The defaults in
    // turn precede the layout, since fillFormatPopUps takes its values from the preferences they
    // write.
    setArrangement(arrangement);
    if (_firstExport && _kind == 0)
        applyFirstExportDefaults();
    if (!getWindow())
        createWindow();
    buildTrackSwitches();
    layOutControls();
    controls().progress->setFloatValue(0.0f);
    // Reset with the bar, because setProgress measures its changes from this value.
    _lastProgress = 0.0f;
}

// Sets the options in the fields and also in the preferences, because the pop-ups are filled from
// the preferences and would otherwise bring back older values. A null path keeps the earlier
// destination. The time range is set only in the field.
void SVExportPanel::setExportDefaults(int32_t fileFormat, int32_t sampleFormat, double sampleRate, GNFilePath* path)
{
    if (path)
        _exportPath = path;
    _timeRange = RangeEntireArrangement;
    _stereoMix = false;
    _fileFormat = fileFormat;
    _sampleFormat = sampleFormat;
    _sampleRate = sampleRate;
    store("SVExportFileFormat", GNNumber::createWithInt(fileFormat));
    store("SVExportSampleFormat", GNNumber::createWithInt(sampleFormat));
    store("SVExportSampleRate", GNNumber::createWithDouble(sampleRate));
    if (!_controls)
        return;
    Controls& c = controls();
    if (c.singleFiles)
        c.singleFiles->setIntValue(1);
    if (c.stereoMix)
        c.stereoMix->setIntValue(0);
    // A format pop-up made before shows the stored format and offers its rates.
    for (int32_t i = 0; c.fileFormat && c.formats && i < c.formats->getCount(); ++i) {
        if (static_cast<GNNumber*>(c.formats->getObjectAtIndex(i))->getIntValue() == fileFormat) {
            // Selecting comes first, as the call below reads the format from the pop-up and then
            // picks up the rate and sample format stored above.
            c.fileFormat->selectItemAtIndex(i);
            fillRateAndSampleFormatPopUps();
        }
    }
}

// For an arrangement with one track of notes from one source wave, proposes an export that matches
// the source file in format, sample format, rate and time range. In all other cases the options
// stay as they are.
void SVExportPanel::applyFirstExportDefaults()
{
    if (!_arrangement || _arrangement->getTrackCountWithNotes() != 1)
        return;
    GNList* waves = _arrangement->getSourceWaves();
    if (!waves || waves->getCount() != 1)
        return;
    auto* wave = static_cast<SVSourceWave*>(waves->getObjectAtIndex(0));
    GNFilePath* source = wave->getSoundFilePath();
    GNSoundFile* file = wave->getSoundFile();
    // The file is opened here only if the wave has none open, and only that one is closed below;
    // the wave's own file is left alone. Opening needs a source path, so the early return can't
    // leave an opened file behind.
    GNSoundFile* opened = !file && source ? GNSoundFile::createForReadingAtPath(source) : nullptr;
    if (opened)
        file = opened;
    if (!file || !source)
        return;
    GNFilePath* suggested = GNSoundFile::createUniqueFilePath(source, nullptr, key(".sonv"), 0, true);
    setExportDefaults(file->getFileFormat(), file->getSampleFormat(), file->getSampleRate(), suggested);
    if (opened)
        opened->close();
    // Set after setExportDefaults, which puts the range back to the entire arrangement.
    _timeRange = RangeAsReferenceTrack;
    store("SVExportTimeRange", GNNumber::createWithInt(_timeRange));
}

int32_t SVExportPanel::getTrackSwitchCount()
{
    return _controls ? static_cast<int32_t>(_controls->trackSwitches.size()) : 0;
}

bool SVExportPanel::areTrackSwitchesScrolled()
{
    return controls().trackScroll != nullptr;
}

// The index must be below getTrackSwitchCount; at() throws std::out_of_range otherwise.
GNRect SVExportPanel::getTrackSwitchFrame(int32_t index)
{
    return controls().trackSwitches.at(static_cast<size_t>(index))->getFrame();
}

bool SVExportPanel::isRangeItemEnabled(int32_t index)
{
    GNMenuItem* item = controls().range->getItemAtIndex(index);
    return item && item->isEnabled();
}

bool SVExportPanel::isStereoMixSelectable()
{
    return controls().stereoMix->isEnabled();
}

// Actions are told apart by name, and unknown ones go to the base class, as does everything while
// there are no controls. Pop-up indices are checked against their value lists before use, so an
// empty selection changes nothing.
void SVExportPanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    auto is = [name](const char* text) { return name && name->isEqualToCString(text); };
    if (!_controls) {
        GNWindowController::performAction(action);
        return;
    }
    Controls& c = controls();
    if (is("performOK")) {
        takeSelectedTracksFromSwitches();
        // Without a MIDI mode pop-up no MIDI layout has been shown, and the flag is simply set.
        _midiQuantized = !c.midiMode || c.midiMode->getIntValue() != 0;
        // The render runs inside this call and setProgress dispatches clicks meanwhile. With the
        // controls disabled, those clicks can't change options or start a second export; only
        // Cancel stays live.
        for (int32_t i = 0; i < c.all->getCount(); ++i)
            static_cast<GNControl*>(c.all->getObjectAtIndex(i))->setEnabled(false);
        c.cancel->setEnabled(true);
        performExport();
        for (int32_t i = 0; i < c.all->getCount(); ++i)
            static_cast<GNControl*>(c.all->getObjectAtIndex(i))->setEnabled(true);
    } else if (is("performCancel")) {
        // During a render the dialog must stay, since the export below on the call stack still
        // uses it; the request only asks the render to stop. Otherwise Cancel closes at once.
        if (isExporting())
            requestCancel();
        else
            closeDialog();
    } else if (is("SVSelectKindAction")) {
        _kind = c.kind->getIntValue() == 1 ? 1 : 0;
        layOutControls();
    } else if (is("SVSelectSoundFileFormatAction")) {
        fillRateAndSampleFormatPopUps();
    } else if (is("SVExportPanelSetSampleRate")) {
        const int32_t index = c.sampleRate->getIntValue();
        if (c.rates && index >= 0 && index < c.rates->getCount()) {
            _sampleRate = static_cast<GNNumber*>(c.rates->getObjectAtIndex(index))->getDoubleValue();
            store("SVExportSampleRate", GNNumber::createWithDouble(_sampleRate));
        }
    } else if (is("SVExportPanelSetSampleFormat")) {
        const int32_t index = c.sampleFormat->getIntValue();
        if (c.sampleFormats && index >= 0 && index < c.sampleFormats->getCount()) {
            _sampleFormat = static_cast<GNNumber*>(c.sampleFormats->getObjectAtIndex(index))->getIntValue();
            store("SVExportSampleFormat", GNNumber::createWithInt(_sampleFormat));
        }
    } else if (is("SVExportPanelSetFileLayout")) {
        _fileLayout = c.layout->getIntValue();
        store("SVExportSoundFileLayout", GNNumber::createWithInt(_fileLayout));
    } else if (is("SVSelectTimeRangeAction")) {
        _timeRange = c.range->getIntValue();
        store("SVExportTimeRange", GNNumber::createWithInt(_timeRange));
    } else if (is("SVSelectStereoMixAction") || is("SVSelectSingleFilesAction")) {
        // The two radio buttons are kept opposite by hand, both following _stereoMix.
        _stereoMix = is("SVSelectStereoMixAction");
        c.stereoMix->setIntValue(_stereoMix ? 1 : 0);
        c.singleFiles->setIntValue(_stereoMix ? 0 : 1);
    } else if (is("SVChooseExportTrackAction")) {
        takeSelectedTracksFromSwitches();
    } else if (is("GNSelectAll")) {
        // Works as a toggle: if one of three switches is off, all go on; if all are on, all go
        // off.
        bool allOn = !c.trackSwitches.empty();
        for (auto& button : c.trackSwitches)
            allOn = allOn && button->getIntValue() != 0;
        for (auto& button : c.trackSwitches)
            button->setIntValue(allOn ? 0 : 1);
        takeSelectedTracksFromSwitches();
    } else {
        GNWindowController::performAction(action);
    }
}

bool SVExportPanel::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString("GNSelectAll"))
        return true;
    return GNWindowController::validateAction(actionName);
}

void SVExportPanel::setProgress(float progress)
{
    // Redrawn only on changes of at least 0.005.
    if (std::fabs(progress - _lastProgress) < 0.005f)
        return;
    _lastProgress = progress;
    GNWindow* window = getWindow();
    if (!_controls || !window || !window->isVisible())
        return;
    controls().progress->setFloatValue(progress);
    window->update();
    // Clicks on Cancel are handled while the render runs: the messages of
    // up to 10 ms go out.
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    // At most 64 messages are handled per update, so a steady stream of them can't hold up the
    // render.
    for (int32_t taken = 0; taken < 64 && queue && queue->peek(&message, true); ++taken) {
        if (message.kind == PlatformMessageKindQuit) {
            // The quit message was meant for the outer message loop, so it is posted again with
            // its exit code, and the loop here ends so as not to take it out once more.
            queue->postQuit(static_cast<int>(static_cast<int64_t>(message.first)));
            break;
        }
        GNApplication::translateAndDispatchMessage(message);
    }
}
