// gnaudiohost: runs the audio engine without a display on the headless
// engine host. "play" plays sound files one after another through a file
// player on an audio device and ends when the last has played; "tone" plays
// a sine voice for every key pressed on any MIDI input until it is stopped.
// Both sound through the default mixer the host puts on the device, whose
// file player is an arrangement player: "play" given an arrangement file
// ("sar") plays the arrangement through its own mixer instead and ends when
// its last note has played. "program" opens a program document and plays
// the phrase of one of its keys through the null device into a WAVE file,
// as fast as it renders.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNTestToneInstrument.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformMessageQueue.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage = "usage: gnaudiohost [options] play FILE [FILE...]\n"
                           "       gnaudiohost [options] play ARRANGEMENT.sar\n"
                           "       gnaudiohost [options] tone\n"
                           "       gnaudiohost [options] plugins\n"
                           "       gnaudiohost [options] program FILE.tsld\n"
                           "\n"
                           "play  plays the sound files one after another and ends with 0 when the last has\n"
                           "      played, or with 1 when that takes longer than the time-out. An arrangement\n"
                           "      file plays from its earliest note to its latest; questions about it are\n"
                           "      printed and answered with their first button.\n"
                           "tone  plays a sine for every key pressed on any MIDI input until interrupted.\n"
                           "plugins  scans the VST plug-in folder, testing new plug-ins in PlugInTest beside\n"
                           "      this program, and lists every known plug-in (state, kind, type, title,\n"
                           "      identifier).\n"
                           "program  opens a program document and plays the phrase of one key once from its\n"
                           "      start time through the null device into a WAVE file (stereo, 32-bit float),\n"
                           "      as fast as it renders; ends with 0 once the phrase's last note has played.\n"
                           "\n"
                           "options:\n"
                           "  --device NAME       the audio device (\"ALSA\", \"JACK\"); else the default choice\n"
                           "  --pcm NAME          the ALSA device's PCM (\"default\", \"null\", a card)\n"
                           "  --timeout SECONDS   play: at most this long (5); tone: this long (0: until interrupted)\n"
                           "  --preferences FILE  the preferences to read and write; else fresh ones for the run\n"
                           "  --plugin-folder DIR plugins: the folder to scan; else the usual lookup\n"
                           "  --key KEY           program: the key whose phrase plays; else the lowest mapped one\n"
                           "  --output FILE       program: the WAVE file written (\"program.wav\")\n";

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string device;
    std::string pcm;
    double timeout = -1;
    std::string preferences;
    std::string plugInFolder;
    int32_t key = -1;
    std::string output = "program.wav";
};

bool parse(const std::vector<std::string>& arguments, Options* options)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= arguments.size())
                return false;
            *into = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--device") {
            if (!value(&options->device))
                return false;
        } else if (argument == "--pcm") {
            if (!value(&options->pcm))
                return false;
        } else if (argument == "--plugin-folder") {
            if (!value(&options->plugInFolder))
                return false;
        } else if (argument == "--preferences") {
            if (!value(&options->preferences))
                return false;
        } else if (argument == "--output") {
            if (!value(&options->output))
                return false;
        } else if (argument == "--key") {
            if (!value(&text))
                return false;
            char* end = nullptr;
            const long key = std::strtol(text.c_str(), &end, 10);
            if (!end || *end || key < 0 || key > 127)
                return false;
            options->key = static_cast<int32_t>(key);
        } else if (argument == "--timeout") {
            if (!value(&text))
                return false;
            char* end = nullptr;
            options->timeout = std::strtod(text.c_str(), &end);
            if (!end || *end || options->timeout < 0)
                return false;
        } else if (options->command.empty()
            && (argument == "play" || argument == "tone" || argument == "plugins" || argument == "program")) {
            options->command = argument;
        } else if ((options->command == "play" || (options->command == "program" && options->files.empty()))
            && argument.compare(0, 2, "--") != 0) {
            options->files.push_back(argument);
        } else {
            return false;
        }
    }
    return options->command == "tone" || options->command == "plugins"
        || ((options->command == "play" || options->command == "program") && !options->files.empty());
}

GNString* stringOf(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// Prints the player's notifications and ends the run at the end of the last file.
class PlayObserver : public GNObject {
    GN_DECLARE_CLASS(PlayObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        GNString* name = notification->getName();
        std::printf("%s\n", name->getCString());
        std::fflush(stdout);
        if (name->isEqual(GNAudioFilePlayer::getDidPlayRangeNotificationName()) && host)
            host->quit(0);
    }
    GNAudioEngineHost* host = nullptr;
};

GN_DEFINE_CLASS(PlayObserver, GNObject) { }

void timedOut(void* host)
{
    std::fprintf(stderr, "gnaudiohost: the time-out has passed\n");
    static_cast<GNAudioEngineHost*>(host)->quit(1);
}

// Interruptions end the host's loop: main blocks the signals in every thread
// and this thread takes them, so nothing runs inside a signal handler.
void endOnInterruption(uint64_t hostThread, int exitCode)
{
    std::thread([hostThread, exitCode] {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        int taken = 0;
        if (sigwait(&signals, &taken) != 0)
            return;
        PlatformMessage quit;
        quit.kind = PlatformMessageKindQuit;
        quit.first = static_cast<uint64_t>(exitCode);
        PlatformMessageQueue::postToThread(hostThread, quit);
    }).detach();
}

// The device named, or the one the host's mixer was given when none is named;
// the mixer is moved onto a named device and the device it leaves unloaded.
GNAudioDevice* chooseDevice(GNAudioMixer* mixer, const std::string& name)
{
    GNRef<GNAudioDevice> previous = mixer->getDevice();
    if (name.empty() || (previous && previous->getName()->isEqual(stringOf(name))))
        return previous;
    GNList* devices = GNAudioDevice::getRegisteredDevices();
    for (int32_t i = 0; i < devices->getCount(); ++i) {
        auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
        if (!device->getName()->isEqual(stringOf(name)))
            continue;
        mixer->setDevice(nullptr);
        if (previous && previous->isDriverLoaded())
            previous->unloadDriver();
        if (!GNAudioDevice::activateDevice(device))
            return nullptr;
        mixer->setDevice(device);
        return device;
    }
    return nullptr;
}

// The arrangement file's questions and messages: printed, the first button
// taken (for a newer file: "Try to Open").
int32_t printAlert(GNString* title, GNString* message, GNList* buttons)
{
    std::fprintf(stderr, "gnaudiohost: %s: %s\n", title->getCString(), message->getCString());
    return buttons && buttons->getCount() > 0 ? 0 : -1;
}

bool isArrangementFile(const std::string& file)
{
    return std::filesystem::path(file).extension() == ".sar";
}

// Runs the host until the end notice, the time-out or an interruption.
int runUntilTheEnd(GNAudioEngineHost* host, GNAudioDevice* device, const Options& options)
{
    device->run();
    if (!device->isRunning()) {
        GNString* error = device->getErrorMessage();
        std::fprintf(stderr, "gnaudiohost: %s does not run: %s\n", device->getName()->getCString(),
            error ? error->getCString() : "no reason given");
        return 2;
    }
    GNRef<GNAudioHostTimer> timeout
        = GNAudioHostTimer::scheduledTimerWithFunction(&timedOut, host, options.timeout >= 0 ? options.timeout : 5.0);
    endOnInterruption(PlatformMessageQueue::getCurrentThreadQueue()->getThreadId(), 1);
    const int code = host->run();
    timeout->invalidate();
    device->stop();
    return code;
}

int playArrangement(GNAudioEngineHost* host, GNAudioDevice* device, const Options& options)
{
    GNFilePath* path = GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(options.files[0]).string()));
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(path);
    if (!reading.arrangement) {
        std::fprintf(stderr, "gnaudiohost: cannot read the arrangement %s\n", options.files[0].c_str());
        return 2;
    }
    GNOwned<PlayObserver> observer = PlayObserver::allocAndInit();
    observer->host = host;
    GNDistributedNotificationCenter* center = GNDistributedNotificationCenter::getSharedCenter();
    center->addObserver(observer.get(), GNAudioFilePlayer::getDidPlayRangeNotificationName(), nullptr);
    auto* player = static_cast<SVArrangementPlayer*>(host->getMixer()->getFilePlayer());
    player->setArrangement(reading.arrangement);
    const int code = runUntilTheEnd(host, device, options);
    player->setArrangement(nullptr);
    center->removeObserver(observer.get(), nullptr, nullptr);
    return code;
}

int play(GNAudioEngineHost* host, GNAudioDevice* device, const Options& options)
{
    if (options.files.size() == 1 && isArrangementFile(options.files[0]))
        return playArrangement(host, device, options);
    GNOwned<GNList> paths = GNList::allocAndInit();
    for (const std::string& file : options.files)
        paths->addObject(GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(file).string())));
    GNRef<GNSoundFile> first = GNSoundFile::createForReadingAtPath(static_cast<GNFilePath*>(paths->getObjectAtIndex(0)));
    if (!first) {
        std::fprintf(stderr, "gnaudiohost: cannot read %s\n", options.files[0].c_str());
        return 2;
    }
    GNOwned<PlayObserver> observer = PlayObserver::allocAndInit();
    observer->host = host;
    GNDistributedNotificationCenter* center = GNDistributedNotificationCenter::getSharedCenter();
    center->addObserver(observer.get(), GNAudioFilePlayer::getDidPlayRangeNotificationName(), nullptr);
    center->addObserver(observer.get(), GNAudioFilePlayer::getDidChooseNextSoundOfSequenceNotificationName(), nullptr);

    // The mixer's own player, on its main-out pair.
    GNAudioFilePlayer* player = host->getMixer()->getFilePlayer();
    player->playSoundFile(first.get());
    if (paths->getCount() > 1)
        player->setSoundFileSequence(paths.get());
    // The next file is made ready before the first buffer: a device that
    // does not wait for its output (ALSA's "null") plays the first file
    // through before the player's timer first ticks.
    if (paths->getCount() > 1)
        player->timerStep();
    const int code = runUntilTheEnd(host, device, options);
    player->playSoundFile(nullptr);
    center->removeObserver(observer.get(), nullptr, nullptr);
    return code;
}

int tone(GNAudioEngineHost* host, GNAudioDevice* device, const Options& options)
{
    // An instrument track of the mixer, fed by every MIDI input.
    GNAudioMixer* mixer = host->getMixer();
    GNOwned<GNTestToneInstrument> instrument = GNTestToneInstrument::allocAndInit();
    GNOwned<GNAudioMixerTrack> track = GNAudioMixerTrack::allocAndInit();
    track->setType(GNAudioMixerInstrumentTrack);
    track->setChannelFormat(GNAudioStereo);
    track->setOutProcessor(instrument.get());
    mixer->addTrack(track.get());
    GNList* ports = GNMidiPort::getSourcePorts();
    for (int32_t i = 0; i < ports->getCount(); ++i) {
        auto* port = static_cast<GNMidiComponent*>(ports->getObjectAtIndex(i));
        GNMidiConnect(port, track->getMidiQueue());
        std::printf("listening to %s\n", port->getObjectDescription()->getCString());
    }
    std::fflush(stdout);
    device->run();
    int code = 2;
    if (device->isRunning()) {
        GNRef<GNAudioHostTimer> timeout = options.timeout > 0
            ? GNAudioHostTimer::scheduledTimerWithFunction(&timedOut, host, options.timeout)
            : nullptr;
        endOnInterruption(PlatformMessageQueue::getCurrentThreadQueue()->getThreadId(), 0);
        code = host->run();
        if (timeout) {
            timeout->invalidate();
            code = 0;  // the time asked for has passed
        }
        device->stop();
    } else {
        std::fprintf(stderr, "gnaudiohost: %s does not run\n", device->getName()->getCString());
    }
    track->getMidiQueue()->removeAllConnections();
    mixer->removeTrack(track.get());
    return code;
}

// Plays one key mapping's phrase as a voice does: the mapping's own
// transport runs from its start time, one buffer's song time per buffer at
// the phrase's play tempo, and the renderers of the phrase's tracks add
// their play segments into the outputs. The instrument's rendering flag is
// set meanwhile, so that the user-interface side waits before it changes
// what the renderers read.
class KeyPlayer : public GNAudioProcessor {
    GN_DECLARE_CLASS(KeyPlayer)
public:
    static constexpr size_t kMaximumTracks = 64;

    // User-interface thread, before the device runs.
    bool prepare(OVInstrument* instrument, OVKeyMapping* mapping)
    {
        _instrument = instrument;
        _mapping = mapping;
        _arrangement = mapping->getArrangement();
        _stamp = GNAudioTimeStamp::timeStampWithSongTime(mapping->getStartTime()->getSongTime());
        mapping->getTimeManager()->setCurrentTimeStamp(_stamp);
        GNList* tracks = _arrangement->getTracks();
        _rendererCount = 0;
        for (int32_t i = 0; i < tracks->getCount() && _rendererCount < kMaximumTracks; ++i)
            _renderers[_rendererCount++] = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getRenderer();
        return _rendererCount > 0;
    }

    // The song time of the next buffer. Any thread.
    double getSongTime() const { return _songTime.load(std::memory_order_acquire); }

    // Audio thread; allocates nothing.
    void process(float** /*inputs*/, float** outputs, int32_t frameCount) override
    {
        _instrument->setRendering(true);
        for (int32_t channel = 0; channel < getOutputChannelCount(); ++channel)
            std::fill(outputs[channel], outputs[channel] + frameCount, 0.0f);
        _instrument->getProgram()->setTempo(_instrument->getTempo());
        GNAudioTimeManager* transport = _mapping->getTimeManager();
        transport->setSongTimeIncrement(frameCount / getSampleRate() * _arrangement->getPlayTempo());
        for (size_t i = 0; i < _rendererCount; ++i)
            _renderers[i]->process(nullptr, outputs, frameCount);
        const double next = _stamp->getSongTime() + transport->getSongTimeIncrement();
        _stamp->setSongTime(next);
        _songTime.store(next, std::memory_order_release);
        _instrument->setRendering(false);
    }

private:
    OVInstrument* _instrument = nullptr;
    OVKeyMapping* _mapping = nullptr;
    SVArrangement* _arrangement = nullptr;
    GNRef<GNAudioTimeStamp> _stamp;
    std::array<SVSonavireProcessor*, kMaximumTracks> _renderers {};
    size_t _rendererCount = 0;
    std::atomic<double> _songTime { 0.0 };
};

GN_DEFINE_CLASS(KeyPlayer, GNAudioProcessor) { }

// Opens the program, renders the key's phrase on the null device from its
// start time to just past its last note (at most the time-out's song
// seconds, 30 without one) and writes what the device put out.
int playProgram(GNAudioEngineHost* host, const Options& options)
{
    GNFilePath* path = GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(options.files[0]).string()));
    OVProgram* program = OVProgram::readDocumentAtPath(path);
    if (!program) {
        std::fprintf(stderr, "gnaudiohost: %s holds no program that can be read\n", options.files[0].c_str());
        return 2;
    }
    GNRef<OVProgram> keep(program);
    int32_t key = options.key;
    for (int32_t k = 0; key < 0 && k < OVProgram::kSlotCount; ++k)
        if (program->getMappingForKey(k) && program->getMappingForKey(k)->getArrangement())
            key = k;
    OVKeyMapping* mapping = key >= 0 ? program->getMappingForKey(key) : nullptr;
    if (!mapping || !mapping->getArrangement()) {
        std::fprintf(stderr, "gnaudiohost: no phrase is mapped to key %d\n", key);
        return 2;
    }

    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    device->setBufferSize(256);
    device->loadDriver();
    GNOwned<OVInstrument> instrument = OVInstrument::allocAndInit();
    instrument->setSampleRate(device->getSampleRate());
    instrument->setBufferSize(device->getBufferSize());
    instrument->setOutputChannelFormat(GNAudioStereo);
    instrument->setProgram(program);
    mapping->preparePlayback();
    GNOwned<KeyPlayer> player = KeyPlayer::allocAndInit();
    player->setOutputChannelFormat(GNAudioStereo);
    if (!player->prepare(instrument.get(), mapping)) {
        std::fprintf(stderr, "gnaudiohost: the phrase of key %d has no tracks\n", key);
        return 2;
    }
    GNAudioProcessorConnect(player.get(), device.get());
    device->run();
    const double rate = device->getSampleRate();
    // Retained: the host's passes drain the pool between buffers.
    GNRef<GNSoundFile> output = GNSoundFile::createForWritingAtPath(
        GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(options.output).string())),
        GNSoundFileFormatWAVE, GNAudioStereo, rate, GNAudioSampleFormatFloat32);
    if (!output) {
        std::fprintf(stderr, "gnaudiohost: %s cannot be written\n", options.output.c_str());
        device->stop();
        player->disconnectFromNeighbours();
        return 2;
    }
    const double start = mapping->getStartTime()->getSongTime();
    const double end = std::min(mapping->getArrangement()->getLatestNoteEndTime() + 0.25,
        start + (options.timeout > 0 ? options.timeout : 30.0));
    std::printf("key %d: \"%s\" from %.3f to %.3f s at %g Hz\n", key,
        mapping->getName() ? mapping->getName()->getCString() : "", start, end, rate);
    std::fflush(stdout);
    while (player->getSongTime() < end) {
        {
            // This thread is the null device's audio thread meanwhile.
            GNAudioRenderCheck check;
            device->renderNextBuffer();
        }
        output->appendSamples(device->getDeviceOutputBuffers(), device->getBufferSize());
        // The sound files' fill timers and queued notices, between buffers.
        host->runOnce(0.0);
    }
    output->close();
    device->stop();
    player->disconnectFromNeighbours();
    instrument->setProgram(nullptr);
    program->clearMappings();
    program->purgeReleasedMappings();
    return 0;
}

GNString* hostInfo(const char* key)
{
    if (std::strcmp(key, "GNTitleInfo") == 0)
        return stringOf("gnaudiohost");
    return nullptr;
}

int listPlugIns(const Options& options)
{
    GNAudioVSTPlugIn::setInfoLookup(&hostInfo);
    if (!options.plugInFolder.empty())
        GNAudioVSTPlugIn::setPlugInFolder(std::filesystem::absolute(options.plugInFolder).string());
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, true);
    const char* const states[] = { "Invalid", "Not installed", "Not available", "OK" };
    GNList* known = GNAudioPlugInDescription::getKnownPlugIns();
    for (int32_t i = 0; i < known->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        const int32_t state = description->getValidationState();
        std::printf("%s\t%s\t%s\t%s\t%s\n", state >= 0 && state <= 3 ? states[state] : "?",
            description->getKindName(description->getKind())->getCString(),
            description->getType() == GNAudioPlugInDescription::TypeInstrument ? "Instrument" : "Effect",
            description->getTitle() ? description->getTitle()->getCString() : "",
            description->getIdentifier() ? description->getIdentifier()->getCString() : "");
    }
    std::fflush(stdout);
    GNPreferences::getSharedPreferences()->writeToStore();
    return 0;
}

int run(const Options& options)
{
    std::string temporaryFolder;
    std::string preferencesFile = options.preferences;
    if (preferencesFile.empty()) {
        char pattern[] = "/tmp/gnaudiohost-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::fprintf(stderr, "gnaudiohost: cannot make a folder for the preferences\n");
            return 2;
        }
        temporaryFolder = pattern;
        preferencesFile = temporaryFolder + "/Preferences.plist";
    }
    GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(stringOf(preferencesFile)));
    if (!options.pcm.empty())
        GNPreferences::getSharedPreferences()->setObjectForKey(stringOf(options.pcm), stringOf("GNDirectSoundPCMName"));

    if (options.command == "plugins") {
        const int listed = listPlugIns(options);
        if (!temporaryFolder.empty())
            std::filesystem::remove_all(temporaryFolder);
        return listed;
    }
    GNOwned<GNAudioEngineHost> host = GNAudioEngineHost::allocAndInit();
    host->start();
    // Sound files and arrangements both play through the mixer's player;
    // arrangement files ask nobody for missing sound files.
    host->getMixer()->setFilePlayer(SVArrangementPlayer::allocAndInit().get());
    SVArrangementFile::setAlertFunction(&printAlert);
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    if (options.command == "program") {
        OVInstrument::installInstrumentSettings();
        const int played = playProgram(host.get(), options);
        host->finishPass();
        if (!temporaryFolder.empty())
            std::filesystem::remove_all(temporaryFolder);
        return played;
    }
    int code = 2;
    if (GNAudioDevice* device = chooseDevice(host->getMixer(), options.device)) {
        std::printf("device %s at %g Hz, %d frames\n", device->getName()->getCString(), device->getSampleRate(),
            device->getBufferSize());
        std::fflush(stdout);
        code = options.command == "play" ? play(host.get(), device, options) : tone(host.get(), device, options);
        device->unloadDriver();
    } else {
        std::fprintf(stderr, "gnaudiohost: no audio device %s can be used\n", options.device.c_str());
    }
    host->finishPass();
    if (!temporaryFolder.empty())
        std::filesystem::remove_all(temporaryFolder);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    if (!parse(arguments, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    GNThreadAllocateSlot();
    int code;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        code = run(options);
    }
    GNLogFlush();
    return code;
}
