// The Melody Manager's previews: sound files play through the current
// mixer's file player, arrangement documents load into it as a private
// arrangement; the rows show the play state and a moving play cursor. Also
// every notification the controller answers.
#include "Common/UserInterface/SVFileBrowserController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVMidiFileFromSvdReader.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTimer.h"

#include <atomic>

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Default source of the mixer. Gives null while there is no application object or it is not an
// SVSonavireApplication.
GNAudioMixer* applicationMixer()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    return application ? application->getCurrentMixer() : nullptr;
}

// Holds a callable function at any time, because setMixerFunction swaps null for the default. That
// is why callers invoke the loaded value without a check.
std::atomic<SVFileBrowserController::MixerFunction> gMixer { &applicationMixer };

void firePlaybackTimer(void* controller)
{
    static_cast<SVFileBrowserController*>(controller)->playbackTimerFired();
}

} // namespace

// Null brings back the application's own mixer. The change takes effect at the next lookup, since
// the player is not cached here.
void SVFileBrowserController::setMixerFunction(MixerFunction function)
{
    gMixer.store(function ? function : &applicationMixer);
}

// Asks for the mixer anew on each call, so a change of mixer is followed at once. The result is
// null without a mixer or when its file player is of another class; callers must test it.
SVArrangementPlayer* SVFileBrowserController::getPreviewPlayer()
{
    GNAudioMixer* mixer = gMixer.load()();
    return mixer ? dynamic_cast<SVArrangementPlayer*>(mixer->getFilePlayer()) : nullptr;
}

// Leaves the playback timer alone: the timer ends itself at the first tick that finds the player
// idle.
void SVFileBrowserController::stopPreview()
{
    if (SVArrangementPlayer* player = getPreviewPlayer()) {
        player->setLoopMode(false);
        player->setSoundFileSequence(nullptr);
        player->playSoundFile(nullptr);
    }
}

// Keeps at most one timer, so calling this for a preview that already runs is harmless. The timer
// holds a plain pointer to this controller and must be invalidated before the controller goes
// away.
void SVFileBrowserController::startPlaybackTimer()
{
    if (!_playbackTimer)
        _playbackTimer = GNTimer::scheduledTimerWithFunction(&firePlaybackTimer, this, 0.1, true);
}

void SVFileBrowserController::stopPlaybackTimer()
{
    // Invalidated while the member still holds it; the reset may drop the last reference.
    if (GNTimer* timer = _playbackTimer) {
        timer->invalidate();
        _playbackTimer.reset();
    }
}

// Repaints the row of the playing sound file so that its cursor moves, and stops the timer once
// nothing plays. A tick without a player does nothing and leaves the timer running.
void SVFileBrowserController::playbackTimerFired()
{
    SVArrangementPlayer* player = getPreviewPlayer();
    if (!player)
        return;
    if (!player->isPlayingInRange()) {
        stopPlaybackTimer();
        return;
    }
    if (_browser && player->getSoundFile())
        redisplayPath(player->getSoundFile()->getFilePath());
}

// Accepts null, so callers can pass the result of a failed cast or lookup straight in.
void SVFileBrowserController::redisplayPath(GNFilePath* path)
{
    if (_browser && path)
        _browser->redisplayItem(path);
}

// Works as a toggle: a request for what is already playing stops it, another path replaces it.
// Arrangement documents are handled first and return early, then paths that give no sound file,
// then sound files.
void SVFileBrowserController::playRequested(GNObject* sender, GNFilePath* path)
{
    // Stays null for a null path, a folder, an arrangement document or a file that cannot be
    // opened. Below, null means "stop what plays".
    GNSoundFile* soundFile = nullptr;
    if (path && !isArrangementDocument(path) && path->isFile())
        soundFile = GNSoundFile::createForReadingAtPath(path);
    if (!gMixer.load()())
        return;
    SVArrangementPlayer* player = getPreviewPlayer();
    if (player && path && isArrangementDocument(path)) {
        if (path->isEqual(player->getPreviewSource()) && player->isPlayingInRange()) {
            player->setArrangement(nullptr);
            player->setPreviewSource(nullptr);
            redisplayPath(path);
            return;
        }
        // The sender need not be a row; without one the loading text is skipped. The read below is
        // synchronous, so for larger files the browser is drawn now, while the title can still say
        // that it is loading.
        auto* cell = dynamic_cast<SVFileBrowserDataField*>(sender);
        if (cell && path->getFileSize() > kLoadingTextSize) {
            cell->setIsLoading(true);
            if (_browser)
                _browser->display();
        }
        SVArrangement* arrangement = SVArrangement::readFromFile(path);
        if (cell)
            cell->setIsLoading(false);
        // A failed read gives null, which clears both the arrangement and its source, so the
        // player does not keep naming the previous document.
        player->setArrangement(arrangement);
        player->setPreviewSource(arrangement ? path : nullptr);
        redisplayPath(path);
        return;
    }
    if (!soundFile) {
        if (player && player->isPlayingInRange()) {
            player->playSoundFile(nullptr);
            if (_browser)
                _browser->setNeedsDisplay();
            stopPlaybackTimer();
        }
        return;
    }
    if (!player)
        return;
    GNSoundFile* current = player->getSoundFile();
    if (player->isPlayingInRange()) {
        // Same file while playing: this is the stop half of the toggle.
        if (current && path->isEqual(current->getFilePath())) {
            player->playSoundFile(nullptr);
            redisplayPath(path);
            stopPlaybackTimer();
            return;
        }
        // The row losing its play state needs a redraw too. With no current sound file the preview
        // is an arrangement, and its row is found through the preview source.
        redisplayPath(current ? current->getFilePath() : dynamic_cast<GNFilePath*>(player->getPreviewSource()));
    }
    // Gain and loop mode are set on every start, because stopPreview switches looping off and the
    // slider may have moved. Without a slider, position 1.0 is used.
    player->setGain(GNAudioGainFromFaderPosition(_volumeSlider ? _volumeSlider->getFloatValue() : 1.0f));
    player->setLoopMode(_playMode == PlayLoop);
    const double duration = soundFile->getDuration();
    // A start of -1 means that nothing is selected, so the whole file is taken. The range is
    // written to the members and serves the next play as well, unless they change in between.
    if (_selectionStart == -1) {
        _selectionStart = 0;
        _selectionLength = static_cast<float>(duration);
        if (_showsOverview && _overViewPrototype->getDisplayMode() != 0) {
            SVMidiInfoDictionary* info
                = SVGetMidiInfoForPath(path->getPosixPath(), SVMidiFileFromSvdReader::getSharedInstance(), nullptr);
            // With notes on display, playing begins at their time offset, and a negative offset
            // counts as 0. A 10 second file with offset 0.5 gives start 0.5 and length 9.5.
            if (SVGetMidiInfoHasNotes(info)) {
                const double offset = SVGetMidiInfoTimeOffset(info);
                _selectionStart = static_cast<float>(offset > 0 ? offset : 0);
                _selectionLength = static_cast<float>(duration - _selectionStart);
            }
        }
    }
    const double rate = soundFile->getSampleRate();
    // Seconds become sample positions, cut to whole samples: at 44100, start 0.5 and length 9.5
    // give 22050 and 418950.
    const int64_t start = static_cast<int64_t>(rate * _selectionStart);
    int64_t length = static_cast<int64_t>(rate * _selectionLength);
    // An empty selection, or one shorter than a sample, plays from its start to the end of the
    // file.
    if (length == 0)
        length = soundFile->getSampleCount() - start;
    player->setSoundFileWithRange(soundFile, start, length, start);
    redisplayPath(path);
    startPlaybackTimer();
}

// Compares the name with one branch after another. Notifications without a name or without a
// branch go to the base class; matched ones are not passed on. The player and the user info may
// both be null here, so each branch checks what it uses.
void SVFileBrowserController::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (!name) {
        GNWindowController::handleNotification(notification);
        return;
    }
    GNDictionary* info = notification->getUserInfo();
    SVArrangementPlayer* player = getPreviewPlayer();
    if (name->isEqualToCString("GNApplicationVolumeMountedNotification")
        || name->isEqualToCString("GNApplicationVolumeUnmountedNotification")) {
        rebuildSystemRoots();
    } else if (name->isEqualToCString("SVSoundbankRegisteredArchiveNotification")) {
        auto* soundbank = dynamic_cast<SVSoundbank*>(notification->getSender());
        GNFilePath* path = soundbank ? soundbank->getFilePath() : nullptr;
        if (path) {
            // Both the archive entry and the folder data kept under this path are dropped, as they
            // date from before the registration.
            _archives->removeObjectForKey(path);
            forgetFolder(path);
        }
    } else if (name->isEqualToCString("GNSoundFileOverviewDidClickNotification")) {
        // Stops only when a sound file is loaded; the rows are redrawn in either case.
        if (player && player->getSoundFile())
            player->playSoundFile(nullptr);
        if (_browser)
            _browser->setNeedsDisplay();
    } else if (name->isEqualToCString("SVDidExportAudioNotification")) {
        // The directory may come as a path object or as plain text; other types are ignored.
        GNObject* directory = info ? info->getObjectForKey(str("directory")) : nullptr;
        if (auto* path = dynamic_cast<GNFilePath*>(directory))
            reloadAfterExport(path);
        else if (auto* text = dynamic_cast<GNString*>(directory))
            reloadAfterExport(GNFilePath::createWithPosixPath(text));
    } else if (name->isEqualToCString("SVSoundFileOverViewDidLoadImageNotification")) {
        redisplayPath(info ? dynamic_cast<GNFilePath*>(info->getObjectForKey(str("path"))) : nullptr);
    } else if (name->isEqualToCString("GNApplicationWillTerminateNotification")) {
        writePreferences();
    } else if (name->isEqualToCString("GNSplitViewDidResizeNotification")) {
        if (_browser)
            _browser->adjustLastColumnWidth();
    } else if (name->isEqualToCString("GNAudioFilePlayerDidPlayRangeNotification")) {
        if (player) {
            // The timer is not stopped here; its next tick finds the player idle and does so.
            player->playSoundFile(nullptr);
            if (_browser)
                _browser->setNeedsDisplay();
        }
    } else if (name->isEqualToCString("GNAudioFilePlayerDidChooseNextSoundOfSequenceNotification")) {
        // The player moved on by itself, so the browser's selection and _selectedPaths are brought
        // in line. The timer may have ended between two sounds and is started again if needed.
        if (player && player->getSoundFile()) {
            GNFilePath* next = player->getSoundFile()->getFilePath();
            if (_browser)
                _browser->selectItem(next);
            _selectedPaths = GNList::createWithObjects(next);
            startPlaybackTimer();
        }
    } else if (name->isEqualToCString("GNSoundFileBrowserRequestsPlayNotification")) {
        playRequested(notification->getSender(),
            info ? dynamic_cast<GNFilePath*>(info->getObjectForKey(str("path"))) : nullptr);
    } else if (name->isEqualToCString("GNSoundFileBrowserRequestsStopNotification")) {
        // The play button's release: a preview plays on until stopped.
    } else if (name->isEqualToCString("SVSoundFileOverViewDidSelectNotification")) {
        // Takes the range only from the overview of the selected file. One from another row, or
        // with no file selected, clears the selection, so a range is not applied to the wrong
        // file.
        auto* overView = dynamic_cast<SVSoundFileOverView*>(notification->getSender());
        GNFilePath* selected = getSelectedPath();
        if (overView && selected && selected->isEqual(overView->getFilePath()))
            setSelection(overView->getSelectedTimeLocation(), overView->getSelectedTimeLength(),
                overView->getSelectedPixelLocation(), overView->getSelectedPixelLength(),
                overView->showsNotes() ? 1 : 0);
        else
            resetSelection();
    } else if (name->isEqualToCString("GNSourceWaveDidFinishDetectionNotification")) {
        auto* wave = dynamic_cast<SVSourceWave*>(notification->getSender());
        GNFilePath* path = wave ? wave->getSoundFilePath() : nullptr;
        // Detection makes the kept note information outdated; removing it forces a new lookup at
        // the next use.
        if (path)
            SVRemoveMidiInfoForPath(path->getPosixPath());
        if (_browser)
            _browser->setNeedsDisplay();
    } else {
        GNWindowController::handleNotification(notification);
    }
}
