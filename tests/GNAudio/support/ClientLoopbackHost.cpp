/*
 * Plays the other program's side of the audio connections, in a child process that a test drives
 * with text lines. The main loop reads one command at a time and either starts a server (bridge
 * port, pipe channel or ReWire 2 port) or sends one record built from the command's fields. What
 * comes back, and what the servers receive on their own threads, is turned into one line of text
 * for the test. Server lines can therefore arrive between a command and its answer line. Sizes and
 * fields can be overridden by the command, so that tests can also send records of wrong size or
 * content.
 */
#include "tests/GNAudio/support/ClientLoopbackHost.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNBridgeHostRecord.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWire2Record.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNAudio/GNVstPipeRecord.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMessagePort.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNProcessBridge.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a start-up request is answered with. The "serve-bridge" command sets it before it creates
// the port whose callback reads it.
int32_t gStartUpAnswer = 0;
std::mutex gReportLock;

// One line to the test; the port's or channel's thread and the main thread
// both report.
void report(const std::string& line)
{
    // Held for the whole send, so that lines from two threads cannot mix.
    std::lock_guard<std::mutex> guard(gReportLock);
    sendLineToParent(line);
}

GNString* gnString(const char* text)
{
    return GNString::createWithCString(text);
}

// Text for an archived value: a string as it is, a number with "#", a list in brackets. A list of
// "a" and 3 gives "[a|#3]". A null object fails each cast and ends as "none", an object of another
// class as "?".
std::string describe(GNObject* object)
{
    if (auto* text = dynamic_cast<GNString*>(object))
        return text->getCString();
    if (auto* number = dynamic_cast<GNNumber*>(object))
        return "#" + std::to_string(number->getIntValue());
    if (auto* list = dynamic_cast<GNList*>(object)) {
        std::string all = "[";
        for (int32_t i = 0; i < list->getCount(); ++i)
            all += (i ? "|" : "") + describe(list->getObjectAtIndex(i));
        return all + "]";
    }
    return object ? "?" : "none";
}

// The plug-in's side of a request: the block's words, then the archive.
GNData* answerRequest(GNMessagePort*, GNData* request)
{
    // Stays "unreadable" when the request is null, shorter than its two leading words, of another
    // version, or announces more archive bytes than it holds.
    std::string value = "unreadable";
    int64_t length = request ? request->getLength() : 0;
    uint32_t words[2] = { 0, 0 };
    if (request && length >= 8) {
        request->lock();
        std::memcpy(words, request->bytes(), 8);
        // The second word is the archive's length and must fit behind the 8 bytes of words: a
        // request of 100 bytes can announce 92 at most. Bytes after the archive are tolerated.
        if (words[0] == GNBridgeHostRecord::kVersion && words[1] <= length - 8) {
            GNData* archive = GNData::createWithBytes(static_cast<const uint8_t*>(request->bytes()) + 8, words[1]);
            GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
            auto* root = dynamic_cast<GNDictionary*>(archiver->getRootObjectForData(archive));
            // The request's name lies under "key" in the root dictionary; a root that is no
            // dictionary is reported as "none".
            value = describe(root ? root->getObjectForKey(gnString("key")) : nullptr);
        }
        request->unlock();
    }
    report("request " + std::to_string(length) + " " + value);
    // Only the start-up request gets the answer chosen by the test; all others, unreadable ones
    // included, get 0 in the same four bytes.
    const int32_t answer = value == "GNBridge2ClientRequestStartup" ? gStartUpAnswer : 0;
    return GNData::createWithBytes(&answer, 4);
}

// Writes a value only if it fits the record entirely and otherwise drops it. A record shortened by
// a "length" field thus simply lacks its later fields, and callers need no checks of their own.
void put(std::vector<uint8_t>& record, size_t offset, const void* value, size_t size)
{
    if (offset + size <= record.size())
        std::memcpy(record.data() + offset, value, size);
}

// The NAME=VALUE fields of a command, each read by its name; a missing
// field answers the given default.
class CommandFields {
public:
    // Takes the rest of the command line. Words without "=" are skipped, a repeated name keeps its
    // last value, and text that is no number counts as 0.
    explicit CommandFields(std::istringstream& fields)
    {
        std::string field;
        while (fields >> field) {
            size_t equals = field.find('=');
            if (equals != std::string::npos)
                _values[field.substr(0, equals)] = std::strtod(field.c_str() + equals + 1, nullptr);
        }
    }
    double operator()(const char* name, double otherwise = 0.0) const
    {
        auto found = _values.find(name);
        return found == _values.end() ? otherwise : found->second;
    }

private:
    std::map<std::string, double> _values;
};

// Builds a bridge host record from the fields, sends it to the client's port and describes the
// answer. The line is "answer BYTES" followed by one "a/b/c/d/COUNT/SAMPLE" entry per block, or
// "answer" with the reason why there is none.
std::string sendBridgeRecord(std::istringstream& fields)
{
    const CommandFields value(fields);
    const int32_t kind = static_cast<int32_t>(value("kind"));
    const int32_t frames = static_cast<int32_t>(value("frames"));
    const int32_t channels = static_cast<int32_t>(value("channels"));
    size_t length = GNBridgeHostRecord::kFixedSize;
    // Only a host input record carries samples behind the fixed part: 256 frames of 2 channels add
    // 256 * 2 * 4 = 2048 bytes.
    if (kind == GNBridgeHostRecord::KindHostInput && frames > 0 && channels > 0)
        length += static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(float);
    // An explicit "length" replaces the computed one, to send a record that is cut short or too
    // long; the rest is zero.
    length = static_cast<size_t>(value("length", static_cast<double>(length)));
    std::vector<uint8_t> record(length, 0);
    auto putInt = [&](size_t offset, const char* name, double otherwise = 0.0) {
        const int32_t number = static_cast<int32_t>(value(name, otherwise));
        put(record, offset, &number, 4);
    };
    auto putDouble = [&](size_t offset, const char* name) {
        const double number = value(name);
        put(record, offset, &number, 8);
    };
    // The record's first word is the version unless "first" gives another.
    const uint32_t first = static_cast<uint32_t>(value("first", GNBridgeHostRecord::kVersion));
    put(record, 0, &first, 4);
    putInt(4, "kind");
    putInt(8, "stereo");
    putInt(12, "record");
    putDouble(16, "rate");
    putDouble(24, "position");
    putInt(32, "mask");
    putInt(36, "frames");
    putInt(40, "channels");
    putInt(44, "playing");
    putInt(48, "cycle");
    // From here the doubles lie at offsets that are no multiples of 8, which is why fields are
    // copied bytewise instead of being assigned through a pointer.
    putDouble(52, "cstart");
    putDouble(60, "cend");
    putDouble(68, "tempo");
    putInt(84, "den");
    putInt(88, "num");
    // The host's input: channel c holds c + 1 tenths in every frame.
    for (int32_t c = 0; kind == GNBridgeHostRecord::KindHostInput && c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i) {
            const float sample = 0.1f * static_cast<float>(c + 1);
            // Samples are stored channel after channel, not interleaved: with 256 frames, channel
            // 1 starts 1024 bytes after the input offset. Distinct values per channel show a
            // swapped channel in the test.
            put(record, GNBridgeHostRecord::kInputOffset + (static_cast<size_t>(c) * frames + i) * 4, &sample, 4);
        }

    GNMessagePort* port = GNMessagePort::connectToPort(gnString(GNBridgeAudioDevice::kClientPortName));
    if (!port)
        return "answer noport";
    GNData* answer = nullptr;
    // An exception raised while sending becomes an answer line with its name, so the child goes on
    // to the next command.
    GN_DURING
        answer = port->sendRequest(GNData::createWithBytes(record.data(), static_cast<int64_t>(record.size())), 30.0);
    GN_HANDLER
        return std::string("answer raised ") + localException->getName()->getCString();
    GN_ENDHANDLER
    if (!answer)
        return "answer none";
    std::string line = "answer " + std::to_string(answer->getLength());
    answer->lock();
    const auto* bytes = static_cast<const uint8_t*>(answer->bytes());
    const int64_t size = answer->getLength();
    int64_t at = 0;
    // Each block is five integers, the last one the number of floats that follow. A block of 256
    // samples takes 20 + 1024 = 1044 bytes.
    while (at + 20 <= size) {
        int32_t header[5];
        std::memcpy(header, bytes + at, 20);
        at += 20;
        float sample = 0.0f;
        // A negative count would move the position backwards and one too large would read past the
        // answer, so both end the walk. The data is unlocked before leaving early.
        if (header[4] < 0 || at + int64_t(header[4]) * 4 > size) {
            answer->unlock();
            return "answer malformed";
        }
        // Only the first sample is reported; an empty block shows 0.
        if (header[4] > 0)
            std::memcpy(&sample, bytes + at, 4);
        at += int64_t(header[4]) * 4;
        std::ostringstream entry;
        entry << " " << header[0] << "/" << header[1] << "/" << header[2] << "/" << header[3] << "/" << header[4] << "/"
              << sample;
        line += entry.str();
    }
    answer->unlock();
    // Fewer than 20 bytes left over end the loop without being a block, so the position must meet
    // the end exactly.
    return at == size ? line : "answer malformed";
}

// --- The VST plug-in's side -------------------------------------------------------------

std::string utf8Of(const uint8_t* units, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        uint16_t unit;
        std::memcpy(&unit, units + 2 * i, 2);
        text += unit < 128 ? static_cast<char>(unit) : '?';
    }
    return text;
}

// What the device sent on 'cbms', as one line.
std::string describePipeRecord(const uint8_t* bytes, size_t size, bool reWire)
{
    GNAudioClientRecord::Header header;
    if (!GNAudioClientRecord::readHeader(bytes, size, &header))
        return "unreadable " + std::to_string(size);
    auto intAt = [&](size_t at) { return GNVstPipeRecord::intAt(bytes, header.length, at); };
    std::ostringstream line;
    if (header.kind == GNAudioClientRecord::kStartUpKind) {
        line << "startup " << header.length << " tracks=" << intAt(32);
        size_t at = 36;
        std::vector<std::string> strings;
        // The track count is followed by that many strings and two more, each a 16-bit count of
        // units and then the units. One track gives three strings. The loop also ends when no
        // further count fits.
        for (int32_t s = 0; s < intAt(32) + 2 && at + 2 <= header.length; ++s) {
            uint16_t count;
            std::memcpy(&count, bytes + at, 2);
            at += 2;
            // A string reaching beyond the record makes the whole record malformed.
            if (at + 2 * size_t(count) > header.length)
                return "startup malformed";
            strings.push_back(utf8Of(bytes + at, count));
            at += 2 * size_t(count);
        }
        for (size_t s = 0; s < strings.size(); ++s)
            line << " " << (s + 2 == strings.size() ? "a=" : s + 1 == strings.size() ? "b=" : "t=") << strings[s];
        return line.str();
    }
    // On the ReWire channel a short record is a notice whose kind names the one thing that
    // changed, so only that field is reported. The four doubles at 32, 40, 48 and 56 are position,
    // tempo, cycle start and cycle end.
    if (header.length == GNAudioClientRecord::kShortRecordSize && reWire) {
        double values[4];
        for (size_t v = 0; v < 4; ++v)
            values[v] = GNAudioClientRecord::readDoubleAt(bytes, header.length, 32 + 8 * v);
        switch (header.kind) {
        case GNReWireAudioDevice::NoticeTransport: line << "notice transport=" << intAt(20); break;
        case GNReWireAudioDevice::NoticeLocate: line << "notice locate=" << values[0]; break;
        case GNReWireAudioDevice::NoticeTempo: line << "notice tempo=" << values[1]; break;
        case GNReWireAudioDevice::NoticeSignature: line << "notice signature=" << intAt(64) << "/" << intAt(68); break;
        case GNReWireAudioDevice::NoticeCycle:
            line << "notice cycle=" << int(bytes[24]) << "," << values[2] << "," << values[3];
            break;
        default: line << "notice kind=" << header.kind; break;
        }
        return line.str();
    }
    // A short record of kind 1 is a notice; a longer one of the same kind is an audio answer and
    // is read below.
    if (header.kind == 1 && header.length == GNAudioClientRecord::kShortRecordSize) {
        line << "notice own=" << intAt(20);
        return line.str();
    }
    if (header.kind != 1)
        return "kind " + std::to_string(header.kind);
    line << "audio " << header.length << " blocks=" << intAt(16) << " echo=" << intAt(20) << "," << intAt(24)
         << " clock=" << intAt(28) << " counts=";
    // Sixteen counts fill the bytes from 32 up to 96.
    for (int32_t t = 0; t < 16; ++t)
        line << (t ? "," : "") << intAt(32 + 4 * size_t(t));
    size_t at = GNVstPipeAudioDevice::kAnswerHeaderSize;
    for (int32_t b = 0; b < intAt(16); ++b) {
        const int32_t length = intAt(at);
        // A block's length includes its own 16-byte header. A smaller one would leave the walk
        // standing or send it backwards, and a larger one than the record has left would carry it
        // past the end.
        if (length < 16 || at + size_t(length) > header.length)
            return "audio malformed";
        float sample = 0.0f;
        if (intAt(at + 12) > 0)
            std::memcpy(&sample, bytes + at + 16, 4);
        line << " " << intAt(at + 4) << "/" << intAt(at + 8) << "/" << intAt(at + 12) << "/" << sample;
        at += size_t(length);
    }
    // The blocks must fill the record exactly; bytes left behind the last one count as malformed.
    return at == header.length ? line.str() : "audio malformed";
}

// Serves the worker's channel ('cbms' of the VST plug-in, 'cres' of the
// ReWire host): reports each record and answers it, except the first
// `silent` notices and audio answers.
struct PipeServer {
    // The channel and the ReWire flag are read by the thread without a lock, so they must be set
    // before it starts.
    uint32_t channel = GNVstPipeAudioDevice::kWorkerChannel;
    bool reWire = false;
    std::atomic<bool> stop { false };
    // Counts down on the serving thread. With 2, the first two records other than start-up ones
    // are reported as "unanswered" and the third is answered.
    std::atomic<int32_t> silent { 0 };
    // How much later than at once the records are answered: a host slowed
    // down by a loaded machine. Set before the thread starts.
    int32_t answerDelayMilliseconds = 0;
    // 1 once the channel is served, -1 when another program serves it.
    std::atomic<int32_t> open { 0 };
    // Must be stopped and joined before the server object goes, because the thread works on its
    // members.
    std::thread thread;

    // The thread's body: opens the channel, publishes the result in `open`, then receives, reports
    // and answers until `stop` is set.
    void serve()
    {
        GNProcessBridge bridge(true, channel);
        open.store(bridge.isOpen() ? 1 : -1);
        std::vector<uint8_t> buffer(GNProcessBridge::kMaximumPayload);
        const std::vector<uint8_t> answer = GNAudioClientRecord::makeAnswer();
        while (!stop.load()) {
            // The short wait lets the loop look at `stop` again when nothing arrives.
            const int32_t length = bridge.receiveData(buffer.data(), 50);
            if (length <= 0)
                continue;
            const std::string line = describePipeRecord(buffer.data(), size_t(length), reWire);
            // Start-up records are always answered: they come on their own.
            const bool answers = line.rfind("startup", 0) == 0 || silent.load() <= 0;
            if (!answers)
                silent.fetch_sub(1);
            // Reported before the delay and the answer, so the test learns of the record even
            // while its sender still waits.
            report(line + (answers ? "" : " unanswered"));
            if (answers && answerDelayMilliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMilliseconds));
            if (answers)
                bridge.sendData(answer.data(), static_cast<int32_t>(answer.size()));
        }
    }
};

// A record of the plug-in from "kind=K length=L i@OFFSET=V d@OFFSET=V
// blocks=N frames=F": its fields, and for kind 3 N channel blocks of F
// frames, block b holding (b + 1) tenths.
std::string sendPipeRecord(std::istringstream& fields, uint32_t channel)
{
    // Kept as text and in the order given: offsets are written one after the other, and integers
    // are parsed as such. For a named field such as "kind" the first one counts.
    std::vector<std::pair<std::string, std::string>> values;
    std::string field;
    while (fields >> field) {
        size_t equals = field.find('=');
        if (equals != std::string::npos)
            values.emplace_back(field.substr(0, equals), field.substr(equals + 1));
    }
    auto value = [&](const char* name, double otherwise) {
        for (const auto& [key, text] : values)
            if (key == name)
                return std::strtod(text.c_str(), nullptr);
        return otherwise;
    };
    const int32_t kind = static_cast<int32_t>(value("kind", 0));
    const int32_t blocks = static_cast<int32_t>(value("blocks", 0));
    const int32_t frames = static_cast<int32_t>(value("frames", 0));
    // For kind 3 each block takes a 16-byte header and its floats: 2 blocks of 64 frames need 2 *
    // (16 + 256) = 544 bytes behind the offset. Other kinds have 96 bytes.
    size_t length = kind == 3 ? GNVstPipeRecord::kInputBlocksOffset + size_t(blocks) * (16 + 4 * size_t(frames)) : 96;
    length = static_cast<size_t>(value("length", double(length)));
    // At least as large as a header, so that writing it stays inside the buffer even for a smaller
    // "length"; the record is cut to the wanted size just before sending.
    std::vector<uint8_t> record(std::max<size_t>(length, GNAudioClientRecord::kHeaderSize), 0);
    GNAudioClientRecord::writeHeader(record.data(), kind, static_cast<uint32_t>(length));
    // Written after the header, so that a "version" field can replace the usual version in the
    // word at offset 12.
    const uint32_t version = static_cast<uint32_t>(value("version", GNAudioClientRecord::kVersion));
    std::memcpy(record.data() + 12, &version, 4);
    if (kind == 3) {
        const int32_t count = blocks;
        put(record, 48, &count, 4);
        size_t at = GNVstPipeRecord::kInputBlocksOffset;
        for (int32_t b = 0; b < blocks; ++b) {
            // The block's header: its whole size in bytes, its index, 0 and its frame count.
            const int32_t header[4] = { 16 + 4 * frames, b, 0, frames };
            put(record, at, header, 16);
            for (int32_t i = 0; i < frames; ++i) {
                const float sample = 0.1f * float(b + 1);
                put(record, at + 16 + 4 * size_t(i), &sample, 4);
            }
            at += 16 + 4 * size_t(frames);
        }
    }
    // Written last, so that a test can overwrite whatever was filled in before, block headers
    // included. "i@20=1" puts a 32-bit integer at offset 20, "d@" a double and "b@" a single byte.
    for (const auto& [key, text] : values) {
        if (key.size() < 3 || key[1] != '@')
            continue;
        const size_t at = std::strtoul(key.c_str() + 2, nullptr, 10);
        if (key[0] == 'i') {
            const int32_t number = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
            put(record, at, &number, 4);
        } else if (key[0] == 'd') {
            const double number = std::strtod(text.c_str(), nullptr);
            put(record, at, &number, 8);
        } else if (key[0] == 'b') {
            const uint8_t byte = static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 10));
            put(record, at, &byte, 1);
        }
    }
    // Brings the record to the exact length asked for, which may be shorter than a header.
    record.resize(length);
    // One client per channel for the child's life.
    static auto* clients = new std::map<uint32_t, GNProcessBridge*>;
    // The first use of a channel inserts a null pointer here, which the next lines replace by a
    // new client; later commands reuse that client.
    GNProcessBridge*& client = (*clients)[channel];
    if (!client)
        client = new GNProcessBridge(false, channel);
    // A plug-in keeps trying while the host's device starts its server: on a
    // loaded machine the first try can come before the server listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!client->connect()) {
        if (std::chrono::steady_clock::now() > deadline)
            return "pipe noserver";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (client->sendData(record.data(), static_cast<int32_t>(record.size())) <= 0)
        return "pipe unsent";
    uint8_t answer[8];
    const int32_t answered = client->receiveData(answer, 5000, static_cast<int32_t>(sizeof answer));
    // Only an answer of exactly four bytes counts as one.
    return answered == 4 ? "pipe answered" : "pipe unanswered";
}

// --- The ReWire 2 host's side -----------------------------------------------------------

// Whether the host answers the client's question for its state with a
// locate record, and at which beat.
std::atomic<bool> gAnswersHostState { true };
// These two are atomic because the main loop sets them while the port's callback and the answering
// thread read them.
std::atomic<double> gHostStateBeat { 0.0 };

// Sends a record to the client's port. When the port is missing or sending raises, the result is
// null and `failure` says why. A plain null answer leaves `failure` untouched, so callers set
// their own text for that case beforehand.
GNData* sendReWire2Record(const std::vector<uint8_t>& record, std::string* failure)
{
    GNMessagePort* port = GNMessagePort::connectToPort(GNReWire2AudioDevice::getClientPortName());
    if (!port) {
        *failure = "answer noport";
        return nullptr;
    }
    GNData* answer = nullptr;
    GN_DURING
        answer = port->sendRequest(GNData::createWithBytes(record.data(), static_cast<int64_t>(record.size())), 30.0);
    GN_HANDLER
        *failure = std::string("answer raised ") + localException->getName()->getCString();
    GN_ENDHANDLER
    return answer;
}

// The host's port: every request of the client reported as "request2 ...";
// the question for the host's state answered with a locate record.
GNData* answerReWire2Request(GNMessagePort*, GNData* request)
{
    // Copied out under the lock, so the data need not stay locked while it is described. A null
    // request is reported with size 0.
    std::vector<uint8_t> bytes(request ? size_t(request->getLength()) : 0);
    if (request) {
        request->lock();
        std::memcpy(bytes.data(), request->bytes(), bytes.size());
        request->unlock();
    }
    std::ostringstream line;
    line << "request2 " << bytes.size();
    // Requests of another size are reported by their size alone, since the offsets below hold only
    // for a full record.
    if (bytes.size() == GNReWire2Record::kRequestSize) {
        auto intAt = [&](size_t at) { return GNAudioClientRecord::readIntAt(bytes.data(), bytes.size(), at); };
        auto doubleAt = [&](size_t at) { return GNAudioClientRecord::readDoubleAt(bytes.data(), bytes.size(), at); };
        line << " protocol=" << intAt(4);
        switch (intAt(0)) {
        case GNReWire2Record::RequestTransport: line << " transport=" << intAt(8); break;
        case GNReWire2Record::RequestSignature: line << " signature=" << intAt(12) << "/" << intAt(16); break;
        case GNReWire2Record::RequestTempo: line << " tempo=" << doubleAt(40); break;
        case GNReWire2Record::RequestCycle:
            line << " cycle=" << intAt(20) << "," << doubleAt(24) << "," << doubleAt(32);
            break;
        case GNReWire2Record::RequestLocate: line << " locate=" << doubleAt(48); break;
        case GNReWire2Record::RequestHostState: line << " query"; break;
        default: line << " kind=" << intAt(0); break;
        }
        // Only the question for the state is answered, and not through this function's result: a
        // locate record goes to the client's own port. The callback returns without waiting for
        // that exchange.
        if (intAt(0) == GNReWire2Record::RequestHostState && gAnswersHostState.load()) {
            // The answer comes from a thread of its own, as a host's would.
            std::thread([] {
                // A new thread has no autorelease pool of its own, and sending creates
                // autoreleased objects.
                GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
                GNReWire2Record::HostRecord locate;
                locate.kind = GNReWire2Record::HostLocate;
                locate.protocol = GNReWire2Record::kProtocol;
                locate.position = gHostStateBeat.load();
                // The outcome of this send is dropped; the test sees only what the client does
                // with it.
                std::string failure;
                sendReWire2Record(GNReWire2Record::makeHostRecord(locate), &failure);
            }).detach();
        }
    }
    report(line.str());
    return nullptr;
}

// A host record from "kind=K frames=F num=N den=D cycle=C cstart=S cend=E
// tempo=T position=P rate=R protocol=V size=BYTES"; answers "answer none",
// or "answer BYTES channels=C frames=F samples=a,b,..." with each channel's
// first sample ("answer malformed" when the layout does not add up).
std::string sendReWire2HostRecord(std::istringstream& fields)
{
    const CommandFields value(fields);
    GNReWire2Record::HostRecord record;
    record.kind = static_cast<int32_t>(value("kind"));
    record.protocol = static_cast<int32_t>(value("protocol", GNReWire2Record::kProtocol));
    record.frameCount = static_cast<int32_t>(value("frames"));
    record.numerator = static_cast<int32_t>(value("num"));
    record.denominator = static_cast<int32_t>(value("den"));
    record.cycleOn = static_cast<int32_t>(value("cycle"));
    record.cycleStart = value("cstart");
    record.cycleEnd = value("cend");
    record.tempo = value("tempo");
    record.position = value("position");
    record.sampleRate = value("rate");
    std::vector<uint8_t> bytes = GNReWire2Record::makeHostRecord(record);
    // "size" cuts the finished record or pads it with zeros, for records of a wrong size.
    bytes.resize(static_cast<size_t>(value("size", double(bytes.size()))), 0);
    // Stands when the port returned no data without raising.
    std::string failure = "answer none";
    GNData* answer = sendReWire2Record(bytes, &failure);
    if (!answer)
        return failure;
    const int64_t size = answer->getLength();
    std::vector<uint8_t> copy(static_cast<size_t>(size));
    answer->lock();
    std::memcpy(copy.data(), answer->bytes(), copy.size());
    answer->unlock();
    std::ostringstream line;
    line << "answer " << size;
    size_t at = 0;
    int32_t channels = 0;
    int32_t frames = -1;
    std::string samples;
    // Each channel is a zero word, a frame count and the floats. Two channels of 64 frames make 2
    // * (8 + 256) = 528 bytes.
    while (at + 8 <= copy.size()) {
        const int32_t zero = GNAudioClientRecord::readIntAt(copy.data(), copy.size(), at);
        const int32_t count = GNAudioClientRecord::readIntAt(copy.data(), copy.size(), at + 4);
        // All channels must have the first one's frame count, and each must fit into what is left.
        // The -1 set before the loop means that no channel has been seen yet, and an empty answer
        // is reported with it.
        if (zero != 0 || count < 0 || (frames >= 0 && count != frames) || at + 8 + 4 * size_t(count) > copy.size())
            return "answer malformed";
        frames = count;
        float sample = 0.0f;
        if (count > 0)
            std::memcpy(&sample, copy.data() + at + 8, 4);
        std::ostringstream one;
        one << sample;
        samples += (channels ? "," : "") + one.str();
        at += 8 + 4 * size_t(count);
        ++channels;
    }
    if (at != copy.size())
        return "answer malformed";
    line << " channels=" << channels << " frames=" << frames << " samples=" << samples;
    return line.str();
}

} // namespace

GN_TEST_CHILD(LoopbackHost)
{
    // For objects made outside a command. The ports are held by references declared outside the
    // loop, so they go on serving after the pool of the command that created them is gone.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<GNMessagePort> hostPort;
    std::unique_ptr<PipeServer> pipeServer;
    GNRef<GNMessagePort> reWire2Port;
    int32_t silent = 0;
    for (;;) {
        std::string line = readLineFromParent();
        // An empty line ends the child just as "quit" does.
        if (line.empty() || line == "quit") {
            if (pipeServer) {
                // The thread uses the server object, and destroying a thread that can still be
                // joined would terminate the process, so it is stopped and joined before
                // returning.
                pipeServer->stop.store(true);
                pipeServer->thread.join();
            }
            return 0;
        }
        std::istringstream words(line);
        std::string command;
        words >> command;
        // Drained after each command, so autoreleased records and answers do not pile up over a
        // long test.
        GNOwned<GNAutoreleasePool> commandPool = GNAutoreleasePool::allocAndInit();
        if (command == "serve-bridge") {
            words >> gStartUpAnswer;
            hostPort = GNMessagePort::createServerPort(gnString(GNBridgeAudioDevice::kHostPortName), &answerRequest,
                GNBridgeAudioDevice::kRequestBlockSize, 63, nullptr);
            report(hostPort ? "ready" : "busy");
        } else if (command == "bridge") {
            report(sendBridgeRecord(words));
        } else if (command == "serve-pipe" || command == "serve-rewire") {
            // Only one pipe server exists per child: a later "serve-pipe" or "serve-rewire"
            // reports the first one's state again and ignores its own arguments.
            if (!pipeServer) {
                pipeServer = std::make_unique<PipeServer>();
                if (command == "serve-rewire") {
                    pipeServer->channel = GNReWireAudioDevice::kWorkerChannel;
                    pipeServer->reWire = true;
                }
                words >> silent;
                pipeServer->silent.store(silent);
                int32_t late = 0;
                // The delay is optional and must be stored before the thread starts, as it is not
                // atomic.
                if (words >> late)
                    pipeServer->answerDelayMilliseconds = late;
                pipeServer->thread = std::thread([server = pipeServer.get()] { server->serve(); });
                // Waits until the thread has tried to open the channel, so that "ready" means the
                // test can connect.
                while (pipeServer->open.load() == 0)
                    std::this_thread::yield();
            }
            report(pipeServer->open.load() == 1 ? "ready" : "busy");
        } else if (command == "pipe") {
            report(sendPipeRecord(words, GNVstPipeAudioDevice::kReceiverChannel));
        } else if (command == "rewire") {
            // Any failure, a missing server included, is reported as "rewire unanswered".
            report(sendPipeRecord(words, GNReWireAudioDevice::kReceiverChannel) == "pipe answered" ? "rewire answered"
                                                                                                : "rewire unanswered");
        } else if (command == "serve-rewire2") {
            // serve-rewire2 ANSWERS BEAT: whether the question for the
            // host's state gets a locate record, and its beat.
            int32_t answers = 1;
            double beat = 0.0;
            // Missing arguments keep the defaults: an answer at beat 0. Repeating the command
            // changes these settings while the existing port stays.
            words >> answers >> beat;
            gAnswersHostState.store(answers != 0);
            gHostStateBeat.store(beat);
            if (!reWire2Port)
                reWire2Port = GNMessagePort::createServerPort(GNReWire2AudioDevice::getHostPortName(),
                    &answerReWire2Request, GNReWire2Record::kRequestSize, 63, nullptr);
            report(reWire2Port ? "ready" : "busy");
        } else if (command == "end-rewire2") {
            // Gives up the port, so that a later "serve-rewire2" creates a new one.
            reWire2Port.reset();
            report("ended");
        } else if (command == "rewire2") {
            report(sendReWire2HostRecord(words));
        } else {
            report("unknown " + command);
        }
    }
}
