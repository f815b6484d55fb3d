#pragma once

// The loop-back host: a child process of the test program (TestChildProcess
// "LoopbackHost") speaking the host side of the client devices' channels.
// It takes one command per line from the test and answers with one line:
//
//   serve-bridge ANSWER   serves "SonavireBridge2HostKey": every request is
//                         reported as "request LENGTH VALUE" (VALUE: the
//                         text, "#n" for a number, "[a|b]" for a list) and
//                         answered with the 32-bit ANSWER for the start-up
//                         request, 0 otherwise; answers "ready".
//   bridge FIELD=VALUE... sends a bridge record to the client's port and
//                         answers "answer none" or "answer BYTES ENTRIES"
//                         with one "remaining/track/channel/first/count/sample"
//                         per entry ("answer malformed" when the entries do
//                         not add up to the bytes). Fields: kind, stereo,
//                         record, rate, position, mask, frames, channels,
//                         playing, cycle, cstart, cend, tempo, num, den,
//                         first (the first word), length (the record's
//                         bytes; by default 92, plus the samples of kind 4).
//   serve-pipe SILENT [LATE]
//                         serves the VST plug-in's channel 'cbms': every
//                         record the device sends is reported as a line
//                         ("startup LENGTH tracks=T t=.. a=.. b=..",
//                         "notice own=V", or "audio LENGTH blocks=N echo=X,Y
//                         clock=C counts=16 values" with one
//                         "channel/first/frames/sample" per block) and
//                         answered, except the first SILENT notices and
//                         audio answers, which get " unanswered", each
//                         answer LATE milliseconds after the record came
//                         (0 unless given: a host slowed down by load);
//                         answers "ready".
//   pipe FIELD=VALUE...   sends a record of the plug-in on 'cbmc' and
//                         answers "pipe answered" once the device took it.
//                         Fields: kind, length, version, i@OFFSET (32-bit),
//                         d@OFFSET (double), b@OFFSET (byte), and for kind
//                         3 blocks and frames: that many channel blocks,
//                         block b holding (b + 1) tenths.
//   serve-rewire SILENT   as serve-pipe for the ReWire host's channel
//                         'cres'; a transport notice is reported as
//                         "notice transport=V", "notice locate=B",
//                         "notice tempo=T", "notice signature=N/D" or
//                         "notice cycle=ON,START,END".
//   rewire FIELD=VALUE... as pipe, on the ReWire host's channel 'crec';
//                         answers "rewire answered" once the device took it.
//   serve-rewire2 ANSWERS BEAT
//                         serves "GNReWire2AudioDeviceHost8_0": every
//                         request is reported as "request2 LENGTH
//                         protocol=P" and its fields ("transport=V",
//                         "signature=N/D", "tempo=T", "cycle=ON,START,END",
//                         "locate=B", "query"); with ANSWERS 1 the question
//                         for the host's state gets a locate record at
//                         BEAT; answers "ready".
//   end-rewire2           stops serving it; answers "ended".
//   rewire2 FIELD=VALUE...
//                         sends a ReWire 2 host record to the client's port
//                         and answers "answer none", or "answer BYTES
//                         channels=C frames=F samples=a,b,..." with each
//                         channel's first sample. Fields: kind, frames,
//                         num, den, cycle, cstart, cend, tempo, position,
//                         rate, protocol, size (the record's bytes).
//   quit                  ends the child.
//
// Requests and the device's records arrive on threads of their own and
// reach the test as lines of their own, ahead of a command's answer when
// they came first.

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/HostInputMixer.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The loop-back host's lines, read on a thread of their own as they come.
class LoopbackHostLines {
public:
    explicit LoopbackHostLines(TestChildProcess& host)
        : _host(host)
        , _reader([this] {
            for (;;) {
                std::string line = _host.readLine();
                std::lock_guard<std::mutex> guard(_mutex);
                if (line.empty()) {
                    _ended = true;
                    return;
                }
                _lines.push_back(line);
            }
        })
    {
    }
    ~LoopbackHostLines() { _reader.join(); }

    // The first line beginning with `prefix`, taken out; the others stay.
    // Meanwhile the transport's requests are worked, as on the
    // user-interface thread. Empty when the host ended first.
    std::string take(const std::string& prefix, GNAudioTimeManager* manager)
    {
        return takeMatching([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, manager);
    }
    // The first line holding `text`, taken out, as take.
    std::string takeWith(const std::string& text, GNAudioTimeManager* manager)
    {
        return takeMatching([&](const std::string& line) { return line.find(text) != std::string::npos; }, manager);
    }
    std::string takeMatching(const std::function<bool(const std::string&)>& matches, GNAudioTimeManager* manager)
    {
        std::string found;
        waitUntil(
            [&] {
                manager->processRequests();
                std::lock_guard<std::mutex> guard(_mutex);
                for (auto line = _lines.begin(); line != _lines.end(); ++line)
                    if (matches(*line)) {
                        found = *line;
                        _lines.erase(line);
                        return true;
                    }
                return _ended;
            },
            20.0);
        return found;
    }
    // Every line so far that begins with `prefix`, taken out.
    std::vector<std::string> takeAll(const std::string& prefix)
    {
        std::vector<std::string> taken;
        std::lock_guard<std::mutex> guard(_mutex);
        for (auto line = _lines.begin(); line != _lines.end();)
            if (line->rfind(prefix, 0) == 0) {
                taken.push_back(*line);
                line = _lines.erase(line);
            } else {
                ++line;
            }
        return taken;
    }

private:
    TestChildProcess& _host;
    std::mutex _mutex;
    std::deque<std::string> _lines;
    bool _ended = false;
    std::thread _reader;
};

// Counts the notifications it receives, by name.
class NotificationNameCounter : public GNObject {
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(notification->getName()->getCString());
    }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& seen : names)
            n += seen == name;
        return n;
    }
    std::vector<std::string> names;
};

// A client device against the loop-back host: the host child and its
// lines, the device and the mixer that feeds it.
template <typename Device>
class LoopbackClientTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useTestPreferences();
        _host = std::make_unique<TestChildProcess>("LoopbackHost", std::vector<std::string> {});
        _lines = std::make_unique<LoopbackHostLines>(*_host);
    }
    void TearDown() override
    {
        if (_device) {
            _device->stop();
            _device->unloadDriver();
        }
        if (_mixer)
            _mixer->setDevice(nullptr);
        _manager->setDevice(nullptr);
        _manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
        _host->sendLine("quit");
        _lines.reset();
        _host->wait();
        _mixer.reset();
        _device.reset();
        _sources.clear();
        EngineTest::TearDown();
    }

    // A new device fed by a mixer of the tracks `addTracks` adds, loaded,
    // and running when `runs`.
    void loadWithMixer(const std::function<void()>& addTracks, bool runs)
    {
        _device = GNAllocAndInit<Device>();
        _mixer = GNAllocAndInit<HostInputMixer>().get();
        _mixer->setFollowsTransport(false);
        _mixer->setDevice(_device);
        _manager->setDevice(_device);
        addTracks();
        _device->loadDriver();
        ASSERT_TRUE(_device->isDriverLoaded());
        if (runs)
            _device->run();
    }
    // A muted stereo track 0 on channels 0 and 1, then `count` mono tracks
    // playing the test signal on channels 0 on.
    void addMutedMainAndMonoTracks(int count)
    {
        GNAudioMixerTrack* main = addSignalTrack(_mixer, GNAudioStereo, "main", &_sources);
        main->setOutChannels(0, 2);
        main->setIsMuted(true);
        for (int t = 0; t < count; ++t)
            addSignalTrack(_mixer, GNAudioMono, ("track " + std::to_string(t + 1)).c_str(), &_sources)
                ->setOutChannels(t, 1);
    }

    UserFoldersScope _folders;
    std::unique_ptr<TestChildProcess> _host;
    std::unique_ptr<LoopbackHostLines> _lines;
    GNRef<Device> _device;
    GNRef<HostInputMixer> _mixer;
    std::vector<GNRef<SignalSource>> _sources;
};
