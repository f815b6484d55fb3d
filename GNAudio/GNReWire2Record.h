#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The records of the ReWire 2 client device and its host, machine order.
// The host sends 64-byte records to the client's port: a kind, the
// protocol 2, the block's frames, the signature, the cycle, the tempo, the
// position and the sample rate. The client sends the host 56-byte requests
// of its own transport changes. The host is another program: a record is
// read only when it is exactly 64 bytes of protocol 2. Plain functions;
// any thread, allocating nothing but the requests they make.
class GNReWire2Record {
public:
    static constexpr size_t kHostRecordSize = 64;
    static constexpr size_t kRequestSize = 56;
    static constexpr int32_t kProtocol = 2;

    enum HostKind : int32_t {
        HostStopped = 0,
        HostAudioBlock = 1,
        HostSignature = 2,
        HostTempo = 3,
        HostCycle = 4,
        HostLocate = 5,
        HostStart = 7,
    };
    enum RequestKind : int32_t {
        RequestTransport = 1,
        RequestSignature = 2,
        RequestTempo = 4,
        RequestCycle = 8,
        RequestLocate = 16,
        RequestHostState = 32,
    };

    struct HostRecord {
        int32_t kind = 0;
        int32_t protocol = 0;
        int32_t frameCount = 0;
        int32_t numerator = 0;
        int32_t denominator = 0;
        int32_t cycleOn = 0;
        double cycleStart = 0.0;
        double cycleEnd = 0.0;
        double tempo = 0.0;
        double position = 0.0;
        double sampleRate = 0.0;
    };
    enum class Status { Accepted, WrongSize, VersionConflict };

    // The fields of a host record; a record of another size is not read,
    // one of another protocol is read no further than its protocol.
    static Status readHostRecord(const uint8_t* data, size_t size, HostRecord* record);
    static std::vector<uint8_t> makeHostRecord(const HostRecord& record);

    // A request of the client: zeros but the kind, the protocol and the
    // fields of its kind. Negative beats of a cycle or a locate go as 0.
    static std::vector<uint8_t> makeTransportRequest(bool play);
    static std::vector<uint8_t> makeSignatureRequest(int32_t numerator, int32_t denominator);
    static std::vector<uint8_t> makeTempoRequest(double tempo);
    static std::vector<uint8_t> makeCycleRequest(double startBeat, double endBeat, bool on);
    static std::vector<uint8_t> makeLocateRequest(double beat);
    static std::vector<uint8_t> makeHostStateRequest();
};
