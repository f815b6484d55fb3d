// gnaudiohost: runs the audio engine without a display on the headless
// engine host. "play" plays sound files one after another through a file
// player on an audio device and ends when the last has played; "tone" plays
// a sine voice for every key pressed on any MIDI input until it is stopped.
// Both sound through the default mixer the host puts on the device, whose
// file player is an arrangement player: "play" given an arrangement file
// ("sar") plays the arrangement through its own mixer instead and ends when
// its last note has played. "program" and "instrument" open a program
// document and play it through the phrase instrument, linked to a MIDI
// event mapper and the device as the instrument application links them:
// "program" one key's phrase, "instrument" the keys given or the note
// events of a standard MIDI file, through the null device into the mixdown
// recording of a mixer (a WAVE file) as fast as it renders, or live on ALSA
// or JACK with the keys of every MIDI input. Soundbanks named with
// --soundbank are installed first, so programs find their phrases in them.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVPreferences.h"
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
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNAudio/GNMidiFileReaderDelegate.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNTestToneInstrument.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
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
#include "Platform/PlatformTerminationSignals.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage = "usage: gnaudiohost [options] play FILE [FILE...]\n"
                           "       gnaudiohost [options] play ARRANGEMENT.sar\n"
                           "       gnaudiohost [options] tone\n"
                           "       gnaudiohost [options] plugins\n"
                           "       gnaudiohost [options] program FILE.tsld\n"
                           "       gnaudiohost [options] instrument FILE.tsld\n"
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
                           "instrument  opens a program document and plays it as the instrument does: with\n"
                           "      --device ALSA or JACK live, its keys played from every MIDI input, until the\n"
                           "      time-out or an interruption; else the keys of --keys, or the note events of\n"
                           "      the standard MIDI file of --midi at the file's times, through the null device\n"
                           "      into the mixdown recording (the WAVE file), as fast as it renders.\n"
                           "\n"
                           "options:\n"
                           "  --device NAME       the audio device (\"ALSA\", \"JACK\"); else the default choice\n"
                           "  --pcm NAME          the ALSA device's PCM (\"default\", \"null\", a card)\n"
                           "  --timeout SECONDS   play: at most this long (5); tone: this long (0: until interrupted)\n"
                           "  --preferences FILE  the preferences to read and write; else fresh ones for the run\n"
                           "  --plugin-folder DIR plugins: the folder to scan; else the usual lookup\n"
                           "  --soundbank FILE    program, instrument: installs the soundbank (\"tessel\") whose\n"
                           "                      phrases the program plays; may be given more than once\n"
                           "  --key KEY           program: the key whose phrase plays; else the lowest mapped one\n"
                           "  --output FILE       program, instrument: the WAVE file written (\"program.wav\")\n"
                           "  --keys LIST         instrument: presses KEY[:VELOCITY][@SECONDS][+LENGTH],...\n"
                           "                      (velocity 127, at 0 s, held 1 s unless given)\n"
                           "  --midi FILE         instrument: the standard MIDI file whose channel messages play,\n"
                           "                      timed by its tempo; the recording ends 4 s after its last\n"
                           "                      event unless --timeout gives its length\n"
                           "  --rate HZ           program, instrument: the null device's rate (44100)\n"
                           "  --frames N          program, instrument: the null device's buffer (256)\n";

// One key pressed at a time (seconds from the start) and let go after its
// length.
struct KeyPress {
    int32_t key = 60;
    int32_t velocity = 127;
    double at = 0.0;
    double length = 1.0;
};

bool parseKeys(const std::string& text, std::vector<KeyPress>* presses);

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
    std::vector<KeyPress> presses;
    std::string midiFile;
    std::vector<std::string> soundbanks;
    double rate = 44100.0;
    int32_t frames = 256;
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
        // The next argument as a whole number from `low` to `high`.
        auto integer = [&](long low, long high, int32_t* into) {
            std::string digits;
            if (!value(&digits))
                return false;
            char* end = nullptr;
            const long parsed = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end || parsed < low || parsed > high)
                return false;
            *into = static_cast<int32_t>(parsed);
            return true;
        };
        // The next argument as a number.
        auto number = [&](double* into) {
            std::string digits;
            if (!value(&digits))
                return false;
            char* end = nullptr;
            *into = std::strtod(digits.c_str(), &end);
            return !digits.empty() && !*end;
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
        } else if (argument == "--soundbank") {
            if (!value(&text))
                return false;
            options->soundbanks.push_back(text);
        } else if (argument == "--midi") {
            if (!value(&options->midiFile))
                return false;
        } else if (argument == "--output") {
            if (!value(&options->output))
                return false;
        } else if (argument == "--key") {
            if (!integer(0, 127, &options->key))
                return false;
        } else if (argument == "--keys") {
            if (!value(&text) || !parseKeys(text, &options->presses))
                return false;
        } else if (argument == "--rate") {
            if (!number(&options->rate) || !(options->rate >= 8000.0) || options->rate > 192000.0)
                return false;
        } else if (argument == "--frames") {
            if (!integer(16, 65536, &options->frames))
                return false;
        } else if (argument == "--timeout") {
            if (!number(&options->timeout) || !(options->timeout >= 0))
                return false;
        } else if (options->command.empty()
            && (argument == "play" || argument == "tone" || argument == "plugins" || argument == "program"
                || argument == "instrument")) {
            options->command = argument;
        } else if ((options->command == "play"
                       || ((options->command == "program" || options->command == "instrument") && options->files.empty()))
            && argument.compare(0, 2, "--") != 0) {
            options->files.push_back(argument);
        } else {
            return false;
        }
    }
    return options->command == "tone" || options->command == "plugins"
        || ((options->command == "play" || options->command == "program" || options->command == "instrument")
            && !options->files.empty());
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
    // Interrupted before the end: a failure, as the time-out is.
    host->setEndSessionExitCode(1);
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
        // Playing until interrupted is the normal end.
        host->setEndSessionExitCode(0);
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

// "KEY[:VELOCITY][@SECONDS][+LENGTH]" separated by commas; false for
// anything else.
bool parseKeys(const std::string& text, std::vector<KeyPress>* presses)
{
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t comma = text.find(',', begin);
        const std::string item = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        KeyPress press;
        const char* cursor = item.c_str();
        char* end = nullptr;
        const long key = std::strtol(cursor, &end, 10);
        if (end == cursor || key < 0 || key > 127)
            return false;
        press.key = static_cast<int32_t>(key);
        cursor = end;
        while (*cursor) {
            const char mark = *cursor++;
            if (mark == ':') {
                const long velocity = std::strtol(cursor, &end, 10);
                if (end == cursor || velocity < 1 || velocity > 127)
                    return false;
                press.velocity = static_cast<int32_t>(velocity);
            } else if (mark == '@' || mark == '+') {
                const double seconds = std::strtod(cursor, &end);
                if (end == cursor || !(seconds >= 0.0) || seconds > 3600.0)
                    return false;
                (mark == '@' ? press.at : press.length) = seconds;
            } else {
                return false;
            }
            cursor = end;
        }
        presses->push_back(press);
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    return !presses->empty();
}

// A MIDI message sent at its time, in seconds from the start.
struct TimedMessage {
    double at = 0.0;
    std::array<uint8_t, 3> bytes {};
    int32_t length = 3;
};

// Each press as a note on and a note off.
std::vector<TimedMessage> messagesOfPresses(const std::vector<KeyPress>& presses)
{
    std::vector<TimedMessage> messages;
    for (const KeyPress& press : presses) {
        const auto key = static_cast<uint8_t>(press.key);
        messages.push_back({ press.at, { 0x90, key, static_cast<uint8_t>(press.velocity) }, 3 });
        messages.push_back({ press.at + press.length, { 0x80, key, 0 }, 3 });
    }
    return messages;
}

// The channel messages of a standard MIDI file with their times: the events
// of all tracks merged (file order kept at equal ticks), ticks turned into
// seconds through the tempo changes (500000 microseconds a quarter note
// until the first) or, for a file that counts SMPTE frames, through its
// frame rate.
class MidiFileMessages : public GNMidiFileReaderDelegate {
public:
    // False with a message on stderr when the file cannot be read.
    bool read(const std::string& file, std::vector<TimedMessage>* messages)
    {
        GNMidiFileReader* reader = GNMidiFileReader::create();
        reader->initWithContentsOfFile(
            GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(file).string())), this);
        bool damaged = false;
        GN_DURING
            reader->parse();
        GN_HANDLER
            if (!localException->hasName("GNMidiFileReaderException"))
                localException->raise();
            damaged = true;
        GN_ENDHANDLER
        if (damaged || _division == 0) {
            std::fprintf(stderr, "gnaudiohost: %s is no standard MIDI file that can be read\n", file.c_str());
            return false;
        }
        std::stable_sort(_events.begin(), _events.end(),
            [](const Event& a, const Event& b) { return a.tick < b.tick; });
        std::stable_sort(_tempos.begin(), _tempos.end(),
            [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
        for (const Event& event : _events)
            messages->push_back({ secondsAt(event.tick), event.bytes, event.length });
        return true;
    }

    void midiFileReaderDidReadHeader(GNMidiFileReader*, uint16_t, uint16_t, uint16_t division) override
    {
        _division = division;
    }
    void midiFileReaderDidReadChannelMessage(GNMidiFileReader* reader, uint8_t status, uint8_t data1,
        uint8_t data2) override
    {
        // System messages are no keyboard's notes: only channel messages
        // play. Program changes and channel pressure carry one data byte.
        if (status < 0x80 || status >= 0xF0)
            return;
        const uint8_t kind = status & 0xF0;
        const int32_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
        _events.push_back({ reader->getCurrentTick(), { status, data1, length == 3 ? data2 : uint8_t(0) }, length });
    }
    void midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter) override
    {
        if (microsecondsPerQuarter > 0)
            _tempos.push_back({ reader->getCurrentTick(), microsecondsPerQuarter });
    }
    void midiFileReaderDidReadSysEx(GNMidiFileReader*, int32_t, const uint8_t*) override { }
    void midiFileReaderDidReadMetaEvent(GNMidiFileReader*, uint8_t, int32_t, const uint8_t*) override { }
    void midiFileReaderDidReadSequenceNumber(GNMidiFileReader*, uint16_t) override { }
    void midiFileReaderDidReadTimeSignature(GNMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadKeySignature(GNMidiFileReader*, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadSmpteOffset(GNMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override { }
    void midiFileReaderDidReadEndOfTrack(GNMidiFileReader*) override { }
    void midiFileReaderDidReadText(GNMidiFileReader*, uint8_t, int32_t, const char*) override { }

private:
    struct Event {
        uint32_t tick;
        std::array<uint8_t, 3> bytes;
        int32_t length;
    };
    struct Tempo {
        uint32_t tick;
        uint32_t microsecondsPerQuarter;
    };

    double secondsAt(uint32_t tick) const
    {
        if (_division & 0x8000) {
            // The high byte holds minus the frames a second (29 stands for
            // 29.97 drop frame), the low byte the ticks a frame.
            const int32_t frames = -static_cast<int8_t>(_division >> 8);
            const double perSecond = (frames == 29 ? 29.97 : frames) * (_division & 0xFF);
            return perSecond > 0.0 ? tick / perSecond : 0.0;
        }
        double seconds = 0.0;
        uint32_t from = 0;
        double secondsPerTick = 0.5 / _division;
        for (const Tempo& tempo : _tempos) {
            if (tempo.tick >= tick)
                break;
            seconds += (tempo.tick - from) * secondsPerTick;
            from = tempo.tick;
            secondsPerTick = tempo.microsecondsPerQuarter / 1e6 / _division;
        }
        return seconds + (tick - from) * secondsPerTick;
    }

    uint16_t _division = 0;
    std::vector<Event> _events;
    std::vector<Tempo> _tempos;
};

void sendMessage(GNMidiComponent* keyboard, const TimedMessage& message)
{
    GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
    packet->setData(message.bytes.data(), message.length);
    keyboard->sendPacket(packet.get());
}

// The instrument as the application links it: instrument -> MIDI event
// mapper -> device. The instrument is stereo, the mapper passes it through.
// The program document loads as the instrument window loads one: through
// the instrument's parameter state, so the parameter values the program
// keeps ("indexedParameters") come with it.
struct InstrumentChain {
    GNRef<OVInstrument> instrument;
    GNRef<GNMidiAudioEventMapper> mapper;

    InstrumentChain()
    {
        instrument = OVInstrument::allocAndInit();
        instrument->setOutputChannelFormat(GNAudioStereo);
        mapper = GNMidiAudioEventMapper::allocAndInit();
        mapper->setInputChannelFormat(GNAudioStereo);
        mapper->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(instrument, mapper);
    }

    // False with a message on stderr when the file holds no program.
    bool loadProgram(const std::string& file)
    {
        OVProgram* fresh = instrument->getProgram();
        GNFilePath* path = GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(file).string()));
        if (GNData* document = GNData::createWithContentsOfFilePath(path))
            instrument->setParameterState(document);
        if (instrument->getProgram() != fresh)
            return true;
        std::fprintf(stderr, "gnaudiohost: %s holds no program that can be read\n", file.c_str());
        return false;
    }

    OVProgram* getProgram() const { return instrument->getProgram(); }

    void dismantle()
    {
        mapper->disconnectFromNeighbours();
        instrument->disconnectFromNeighbours();
        instrument->getProgram()->clearMappings();
        instrument->getProgram()->purgeReleasedMappings();
    }
};

// Plays the messages, at their times, through the instrument on the null
// device as fast as it renders: the chain is the source of a mixer track
// marked for export, and the mixer records its mixdown offline into a
// stereo 32-bit float WAVE file of `seconds` length.
int renderMessages(GNAudioEngineHost* host, InstrumentChain& chain, std::vector<TimedMessage> messages,
    double seconds, const Options& options)
{
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    device->setSampleRate(options.rate);
    device->setBufferSize(options.frames);
    device->loadDriver();
    const double rate = device->getSampleRate();
    const int32_t frames = device->getBufferSize();
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    mixer->setFollowsTransport(false);
    mixer->setDevice(device.get());
    chain.instrument->setSampleRate(rate);
    chain.instrument->setBufferSize(frames);
    chain.instrument->run();
    GNOwned<GNAudioMixerTrack> track = GNAudioMixerTrack::allocAndInit();
    track->setChannelFormat(GNAudioStereo);
    track->setTitle(stringOf("Instrument"));
    track->setIsMarkedForExport(true);
    track->setOutProcessor(chain.mapper);
    mixer->addTrack(track.get());
    GNOwned<GNMidiComponent> keyboard = GNMidiComponent::allocAndInit();
    chain.mapper->connectPort(keyboard.get());
    device->run();

    // Interrupted before its length: a failure, as for play.
    host->setEndSessionExitCode(1);
    const auto total = static_cast<int64_t>(std::ceil(seconds * rate));
    mixer->setRecordingPath(
        GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(options.output).string())));
    mixer->setSoundFileFormat(GNSoundFileFormatWAVE);
    mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
    mixer->setRecordingSampleLimit(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
    int code = 0;
    if (!mixer->setRecordingMode(GNAudioMixerRecordMixdown) || !mixer->startRecording()) {
        GNString* failure = mixer->getRecordingFailure();
        std::fprintf(stderr, "gnaudiohost: %s cannot be written: %s\n", options.output.c_str(),
            failure ? failure->getCString() : "no reason given");
        code = 2;
    }
    std::stable_sort(messages.begin(), messages.end(),
        [](const TimedMessage& a, const TimedMessage& b) { return a.at < b.at; });
    size_t next = 0;
    for (int64_t done = 0; code == 0 && done < total; done += frames) {
        // The mapper hands what arrived before a buffer to the instrument
        // before it renders that buffer: the messages of the buffer about to
        // be rendered go now, so each sounds from the start of its own buffer.
        const double horizon = static_cast<double>(done + frames) / rate;
        for (; next < messages.size() && messages[next].at < horizon; ++next)
            sendMessage(keyboard.get(), messages[next]);
        {
            // This thread is the null device's audio thread meanwhile.
            GNAudioRenderCheck check;
            device->renderNextBuffer();
        }
        // The sound files' timers and queued notices, between buffers.
        host->runOnce(0.0);
        // Interrupted: what was rendered so far is kept, its file completed.
        if (host->hasEnded()) {
            code = host->getExitCode();
            break;
        }
    }
    mixer->stopRecording();
    device->stop();
    chain.mapper->disconnectPort(keyboard.get());
    mixer->removeTrack(track.get());
    mixer->setDevice(nullptr);
    chain.instrument->stop();
    return code;
}

// Opens the program and plays the key's phrase once, from its start time
// to just past its last note (at most the time-out's seconds, 30 without
// one), through the instrument on the null device.
int playProgram(GNAudioEngineHost* host, const Options& options)
{
    InstrumentChain chain;
    if (!chain.loadProgram(options.files[0])) {
        chain.dismantle();
        return 2;
    }
    OVProgram* program = chain.getProgram();
    int32_t key = options.key;
    for (int32_t k = 0; key < 0 && k < OVProgram::kSlotCount; ++k)
        if (program->getMappingForKey(k) && program->getMappingForKey(k)->getArrangement())
            key = k;
    OVKeyMapping* mapping = key >= 0 ? program->getMappingForKey(key) : nullptr;
    int code = 2;
    if (!mapping || !mapping->getArrangement()) {
        std::fprintf(stderr, "gnaudiohost: no phrase is mapped to key %d\n", key);
    } else if (mapping->getArrangement()->getTracks()->getCount() == 0) {
        std::fprintf(stderr, "gnaudiohost: the phrase of key %d has no tracks\n", key);
    } else {
        const double start = mapping->getStartTime()->getSongTime();
        const double end = std::min(mapping->getArrangement()->getLatestNoteEndTime() + 0.25,
            start + (options.timeout > 0 ? options.timeout : 30.0));
        std::printf("key %d: \"%s\" from %.3f to %.3f s at %g Hz\n", key,
            mapping->getName() ? mapping->getName()->getCString() : "", start, end, options.rate);
        std::fflush(stdout);
        // Held for the phrase's length at its play tempo, then let go.
        const double length = (end - start) / mapping->getArrangement()->getPlayTempo();
        code = renderMessages(host, chain, messagesOfPresses({ KeyPress { key, 127, 0.0, length } }), length, options);
    }
    chain.dismantle();
    return code;
}

// How long the null device plays: the time-out when given, else until the
// last message plus `tail` seconds.
double renderingLength(const std::vector<TimedMessage>& messages, double tail, const Options& options)
{
    if (options.timeout > 0)
        return options.timeout;
    double last = 0.0;
    for (const TimedMessage& message : messages)
        last = std::max(last, message.at);
    return last + tail;
}

// Plays the keys given, the MIDI file's events or none through the
// instrument: on the null device into the WAVE file, or live on the device
// named with MIDI from every input port until the time-out or an
// interruption.
int playInstrument(GNAudioEngineHost* host, const Options& options)
{
    InstrumentChain chain;
    if (!chain.loadProgram(options.files[0])) {
        chain.dismantle();
        return 2;
    }
    if (options.device.empty() || options.device == "null") {
        std::vector<TimedMessage> messages;
        double seconds = 0.0;
        int code = 0;
        if (!options.presses.empty() && !options.midiFile.empty()) {
            std::fprintf(stderr, "gnaudiohost: --keys and --midi cannot play together\n");
            code = 2;
        } else if (!options.midiFile.empty()) {
            // Phrases go on after the last event (a note on with its note
            // off or none): a few seconds of their sound are kept.
            MidiFileMessages file;
            code = file.read(options.midiFile, &messages) ? 0 : 2;
            seconds = renderingLength(messages, 4.0, options);
        } else if (!options.presses.empty()) {
            messages = messagesOfPresses(options.presses);
            seconds = renderingLength(messages, 0.5, options);
        } else {
            std::fprintf(stderr, "gnaudiohost: the null device needs --keys or --midi\n");
            code = 2;
        }
        if (code == 0)
            code = renderMessages(host, chain, messages, seconds, options);
        chain.dismantle();
        return code;
    }
    GNAudioMixer* mixer = host->getMixer();
    GNAudioDevice* device = chooseDevice(mixer, options.device);
    if (!device) {
        std::fprintf(stderr, "gnaudiohost: no audio device %s can be used\n", options.device.c_str());
        chain.dismantle();
        return 2;
    }
    // The instrument takes the device over from the host's mixer.
    mixer->setDevice(nullptr);
    chain.mapper->updatePorts();
    GNList* ports = chain.mapper->getConnectedPorts();
    for (int32_t i = 0; i < ports->getCount(); ++i)
        std::printf("listening to %s\n", ports->getObjectAtIndex(i)->getObjectDescription()->getCString());
    GNAudioProcessorConnect(chain.mapper, device);
    device->run();
    int code = 2;
    if (device->isRunning()) {
        std::printf("device %s at %g Hz, %d frames\n", device->getName()->getCString(), device->getSampleRate(),
            device->getBufferSize());
        std::fflush(stdout);
        GNRef<GNAudioHostTimer> timeout = options.timeout > 0
            ? GNAudioHostTimer::scheduledTimerWithFunction(&timedOut, host, options.timeout)
            : nullptr;
        // Playing until interrupted is the normal end.
        host->setEndSessionExitCode(0);
        code = host->run();
        if (timeout) {
            timeout->invalidate();
            code = 0;  // the time asked for has passed
        }
        device->stop();
    } else {
        std::fprintf(stderr, "gnaudiohost: %s does not run\n", device->getName()->getCString());
    }
    GNAudioProcessorDisconnect(chain.mapper, device);
    chain.dismantle();
    device->unloadDriver();
    return code;
}

// Installs each soundbank as the instrument's start-up installs one: opened
// and its archive registered with the pool under the bank's identifier.
bool installSoundbanks(const Options& options)
{
    for (const std::string& file : options.soundbanks) {
        GNFilePath* path = GNFilePath::createWithPosixPath(stringOf(std::filesystem::absolute(file).string()));
        OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(path);
        GNFileArchive* archive = bank ? bank->openArchive() : nullptr;
        if (!archive) {
            std::fprintf(stderr, "gnaudiohost: %s is no soundbank that can be opened\n", file.c_str());
            return false;
        }
        SVSourceWavePool::getSharedInstance()->registerArchive(archive, bank->getIdentifier());
        std::printf("soundbank \"%s\" (%s)\n", bank->getTitle() ? bank->getTitle()->getCString() : "",
            bank->getIdentifier()->getCString());
    }
    std::fflush(stdout);
    return true;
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
    // Sound files without a melody definition are detected with the set the
    // preferences chose.
    SVPreferences::installDetectionHooks();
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
    // SIGTERM, SIGINT and SIGHUP reach the host's loop, which ends the run
    // its normal way: its last pass stores the preferences changed since
    // the one before, and the devices are stopped and unloaded (their
    // recordings completed).
    PlatformTerminationSignals::install();
    // Sound files and arrangements both play through the mixer's player;
    // arrangement files ask nobody for missing sound files.
    host->getMixer()->setFilePlayer(SVArrangementPlayer::allocAndInit().get());
    SVArrangementFile::setAlertFunction(&printAlert);
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    if (options.command == "program" || options.command == "instrument") {
        OVInstrument::installInstrumentSettings();
        const int played = !installSoundbanks(options)      ? 2
            : options.command == "program" ? playProgram(host.get(), options)
                                           : playInstrument(host.get(), options);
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
    GNThreadAllocateSlot();
    int code;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        code = run(options);
    }
    GNLogFlush();
    return code;
}
