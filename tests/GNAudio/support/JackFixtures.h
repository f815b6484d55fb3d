#pragma once

#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNFoundation/GNRef.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// `jackd -n <name> -d dummy -r 48000 -p <frames> -C <capture ports>`,
// started and stopped by the test; JACK clients of this process reach it by
// its name (JACK_DEFAULT_SERVER).
class JackServer {
public:
    explicit JackServer(int32_t frames, int32_t capturePorts = 2);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool isReady() const { return _ready; }
    void stop();
    // What the server printed.
    std::string output() const;

private:
    TemporaryFolder _folder;
    std::filesystem::path _log;
    std::string _name;
    pid_t _pid = 0;
    bool _ready = false;
};

// Tests of the callback device against a server: the engine host started on
// the test's thread, as the program starts it, with the engine's own clock
// and its mixer on a null device (the host's start opens no client of the
// server; the test chooses the device); the device, when the test made one,
// stopped and unloaded at the end.
class JackHostTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The host's loop until the condition holds, at most `rounds` rounds of
    // at most 10 ms.
    bool runHostUntil(const std::function<bool()>& condition, int rounds = 1000);

    std::optional<CurrentNullDeviceScope> nullDevice;
    GNRef<GNAudioEngineHost> host;
    GNRef<GNAudioASIODevice> device;
};
