/*
 * Converts between fixed-layout byte records and typed values by copying each field to or from a
 * fixed byte offset. Requests start from one helper that zeroes the buffer and writes kind and
 * protocol; each builder then adds its own fields at the offsets the host record uses for the same
 * values, so both layouts must change together. Reading checks the size first and the protocol
 * second, before it takes any other field. No state is kept between calls.
 */
#include "GNAudio/GNReWire2Record.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies through memcpy because the byte pointer need not be aligned for T. There is no bounds
// check: the caller must have established that offset + sizeof(T) lies inside the data.
template <typename T>
T fieldAt(const uint8_t* data, size_t offset)
{
    T value {};
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// T fixes how many bytes are written, so offset + sizeof(T) must fit the record. Where T is
// deduced, changing the type of a HostRecord field also changes the bytes sent.
template <typename T>
void putField(std::vector<uint8_t>& record, size_t offset, T value)
{
    std::memcpy(record.data() + offset, &value, sizeof(T));
}

std::vector<uint8_t> makeRequest(int32_t kind)
{
    std::vector<uint8_t> request(GNReWire2Record::kRequestSize, 0);
    putField<int32_t>(request, 0, kind);
    putField<int32_t>(request, 4, GNReWire2Record::kProtocol);
    return request;
}

} // namespace

GNReWire2Record::Status GNReWire2Record::readHostRecord(const uint8_t* data, size_t size, HostRecord* record)
{
    *record = HostRecord();
    if (!data || size != kHostRecordSize)
        return Status::WrongSize;
    record->protocol = fieldAt<int32_t>(data, 4);
    // On a conflict the caller gets the protocol that was found, with the remaining fields at
    // their zero defaults.
    if (record->protocol != kProtocol)
        return Status::VersionConflict;
    record->kind = fieldAt<int32_t>(data, 0);
    record->frameCount = fieldAt<int32_t>(data, 8);
    record->numerator = fieldAt<int32_t>(data, 12);
    record->denominator = fieldAt<int32_t>(data, 16);
    record->cycleOn = fieldAt<int32_t>(data, 20);
    record->cycleStart = fieldAt<double>(data, 24);
    record->cycleEnd = fieldAt<double>(data, 32);
    record->tempo = fieldAt<double>(data, 40);
    record->position = fieldAt<double>(data, 48);
    record->sampleRate = fieldAt<double>(data, 56);
    return Status::Accepted;
}

std::vector<uint8_t> GNReWire2Record::makeHostRecord(const HostRecord& record)
{
    std::vector<uint8_t> bytes(kHostRecordSize, 0);
    putField(bytes, 0, record.kind);
    putField(bytes, 4, record.protocol);
    putField(bytes, 8, record.frameCount);
    putField(bytes, 12, record.numerator);
    putField(bytes, 16, record.denominator);
    putField(bytes, 20, record.cycleOn);
    putField(bytes, 24, record.cycleStart);
    putField(bytes, 32, record.cycleEnd);
    putField(bytes, 40, record.tempo);
    putField(bytes, 48, record.position);
    // The last field ends at 56 + 8 = 64, exactly the record size.
    putField(bytes, 56, record.sampleRate);
    return bytes;
}

std::vector<uint8_t> GNReWire2Record::makeTransportRequest(bool play)
{
    std::vector<uint8_t> request = makeRequest(RequestTransport);
    putField<int32_t>(request, 8, play ? 1 : 0);
    return request;
}

std::vector<uint8_t> GNReWire2Record::makeSignatureRequest(int32_t numerator, int32_t denominator)
{
    std::vector<uint8_t> request = makeRequest(RequestSignature);
    putField(request, 12, numerator);
    putField(request, 16, denominator);
    return request;
}

std::vector<uint8_t> GNReWire2Record::makeTempoRequest(double tempo)
{
    std::vector<uint8_t> request = makeRequest(RequestTempo);
    putField(request, 40, tempo);
    return request;
}

std::vector<uint8_t> GNReWire2Record::makeCycleRequest(double startBeat, double endBeat, bool on)
{
    std::vector<uint8_t> request = makeRequest(RequestCycle);
    putField<int32_t>(request, 20, on ? 1 : 0);
    // A cycle from -1.5 to 8 goes out as 0.0 at offset 24 and 8.0 at offset 32.
    putField(request, 24, std::max(startBeat, 0.0));
    putField(request, 32, std::max(endBeat, 0.0));
    return request;
}

std::vector<uint8_t> GNReWire2Record::makeLocateRequest(double beat)
{
    std::vector<uint8_t> request = makeRequest(RequestLocate);
    // This double fills bytes 48 to 55, the end of the 56-byte request.
    putField(request, 48, std::max(beat, 0.0));
    return request;
}

std::vector<uint8_t> GNReWire2Record::makeHostStateRequest()
{
    return makeRequest(RequestHostState);
}
