#pragma once

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAudioMixer;
class GNAutoreleasePool;
class GNNotification;
class GNObject;
struct PlatformMessage;

// The engine's host without a display: it makes the calling thread the
// user-interface thread of a headless run and serves it from the thread's
// message queue. Starting it marks the thread as the user-interface thread
// (so that the relay of other threads and the distributed notification
// center reach it), registers the audio classes and the MIDI file type, and
// installs GNSoundFile's timer hooks over the queue's timers, then makes the
// default mixer on the default audio device, so that a file player or an
// instrument track of the mixer sounds once the device runs; without a
// mixer window, that mixer is the one control surfaces' mixer actions reach
// (GNMidiControllerDevice's application hooks). Its loop then
// fires due timers, answers the relay's commands, and after every message
// fires the default center's queued notifications and drains its pool. So
// the flush and fill timers, the file player's notifications and next file,
// the transport's queued requests and the reset of the callback device work
// as they do under the application.
//
// The application, which has a display, wires the audio layer the same
// way, over its own timers and with its alert panel.
//
// Threads: start, run and the handling on the thread that started the host;
// quit from any thread.
class GNAudioEngineHost : public GNObject {
    GN_DECLARE_CLASS(GNAudioEngineHost)
public:
    GNAudioEngineHost();
    ~GNAudioEngineHost() override;

    // What a program's start-up, headless or with a display, wires of the
    // audio layer before the first sound file or device is made, after it
    // has handed the sound files its timers (GNSoundFile::setTimerHooks) and
    // the decoder's progress (GNSoundFile::setDecoderProgressHooks): the
    // devices' alert (null: the log), the audio classes, the MIDI file type
    // and the VST bank and preset types.
    static void installAudioHooks(GNAudioDeviceAlertFunction alert);
    // The outside decoder's progress told in the log: its message, every
    // tenth reached once, and its end. For start-ups without a progress panel.
    static GNSoundFile::ProgressHooks getLoggedDecoderProgressHooks();
    // A new mixer connected to the default audio device: the current one,
    // else the default choice, which ends at the null device.
    static GNOwned<GNAudioMixer> createDefaultMixer();

    void start();
    bool isStarted() const { return _threadId != 0; }
    // Handles messages until a quit; answers its exit code.
    int32_t run();
    // Waits at most the seconds given (of the queue's clock) for a message
    // and handles it; false when none came (the pass runs all the same) or
    // the quit came.
    bool runOnce(double seconds);
    // Ends run with the exit code. Any thread.
    void quit(int32_t exitCode);
    // The exit code run answers when the system or a user asks the program
    // to end (PlatformMessageKindEndSession, which the program's
    // PlatformTerminationSignals post): 0 unless set.
    void setEndSessionExitCode(int32_t exitCode) { _endSessionExitCode = exitCode; }
    // One message of the loop: a due timer fires, a relay command runs;
    // then the pass. False for the quit and the request to end.
    bool handleMessage(const PlatformMessage& message);
    // A quit or a request to end has been handled: a loop of the program's
    // own (one that renders as fast as it can) stops too.
    bool hasEnded() const { return _ended; }
    // The end of every pass: the default center's queued notifications
    // fire, then the pool drains.
    void finishPass();
    int32_t getExitCode() const { return _exitCode; }
    // The default mixer start made; it follows the current device when that
    // changes. Null before start.
    GNAudioMixer* getMixer() const { return _mixer; }
    // A bridge plug-in's request for the track names
    // ("GNBridgeAudioDeviceNeedTrackNamesNotification") is answered with
    // the device's track count and names.
    void handleNotification(GNNotification* notification) override;

protected:
    void releaseObjects() override;

private:
    uint64_t _threadId = 0;
    GNRef<GNAutoreleasePool> _pool;
    GNRef<GNAudioMixer> _mixer;
    int32_t _exitCode = 0;
    int32_t _endSessionExitCode = 0;
    bool _ended = false;
};
