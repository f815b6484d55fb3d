#include "tests/GNAudio/support/ClientLoopbackHost.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNBridgeHostRecord.h"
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
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int32_t gStartUpAnswer = 0;
std::mutex gReportLock;

// One line to the test; the port's or channel's thread and the main thread
// both report.
void report(const std::string& line)
{
    std::lock_guard<std::mutex> guard(gReportLock);
    sendLineToParent(line);
}

GNString* gnString(const char* text)
{
    return GNString::createWithCString(text);
}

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
    std::string value = "unreadable";
    int64_t length = request ? request->getLength() : 0;
    uint32_t words[2] = { 0, 0 };
    if (request && length >= 8) {
        request->lock();
        std::memcpy(words, request->bytes(), 8);
        if (words[0] == GNBridgeHostRecord::kVersion && words[1] <= length - 8) {
            GNData* archive = GNData::createWithBytes(static_cast<const uint8_t*>(request->bytes()) + 8, words[1]);
            GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
            auto* root = dynamic_cast<GNDictionary*>(archiver->getRootObjectForData(archive));
            value = describe(root ? root->getObjectForKey(gnString("key")) : nullptr);
        }
        request->unlock();
    }
    report("request " + std::to_string(length) + " " + value);
    const int32_t answer = value == "GNBridge2ClientRequestStartup" ? gStartUpAnswer : 0;
    return GNData::createWithBytes(&answer, 4);
}

void put(std::vector<uint8_t>& record, size_t offset, const void* value, size_t size)
{
    if (offset + size <= record.size())
        std::memcpy(record.data() + offset, value, size);
}

std::string sendBridgeRecord(std::istringstream& fields)
{
    std::map<std::string, double> values;
    std::string field;
    while (fields >> field) {
        size_t equals = field.find('=');
        if (equals != std::string::npos)
            values[field.substr(0, equals)] = std::strtod(field.c_str() + equals + 1, nullptr);
    }
    auto value = [&](const char* name, double otherwise = 0.0) {
        auto found = values.find(name);
        return found == values.end() ? otherwise : found->second;
    };
    const int32_t kind = static_cast<int32_t>(value("kind"));
    const int32_t frames = static_cast<int32_t>(value("frames"));
    const int32_t channels = static_cast<int32_t>(value("channels"));
    size_t length = GNBridgeHostRecord::kFixedSize;
    if (kind == GNBridgeHostRecord::KindHostInput && frames > 0 && channels > 0)
        length += static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(float);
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
    putDouble(52, "cstart");
    putDouble(60, "cend");
    putDouble(68, "tempo");
    putInt(84, "den");
    putInt(88, "num");
    // The host's input: channel c holds c + 1 tenths in every frame.
    for (int32_t c = 0; kind == GNBridgeHostRecord::KindHostInput && c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i) {
            const float sample = 0.1f * static_cast<float>(c + 1);
            put(record, GNBridgeHostRecord::kInputOffset + (static_cast<size_t>(c) * frames + i) * 4, &sample, 4);
        }

    GNMessagePort* port = GNMessagePort::connectToPort(gnString(GNBridgeAudioDevice::kClientPortName));
    if (!port)
        return "answer noport";
    GNData* answer = nullptr;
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
    while (at + 20 <= size) {
        int32_t header[5];
        std::memcpy(header, bytes + at, 20);
        at += 20;
        float sample = 0.0f;
        if (header[4] < 0 || at + int64_t(header[4]) * 4 > size) {
            answer->unlock();
            return "answer malformed";
        }
        if (header[4] > 0)
            std::memcpy(&sample, bytes + at, 4);
        at += int64_t(header[4]) * 4;
        std::ostringstream entry;
        entry << " " << header[0] << "/" << header[1] << "/" << header[2] << "/" << header[3] << "/" << header[4] << "/"
              << sample;
        line += entry.str();
    }
    answer->unlock();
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
std::string describePipeRecord(const uint8_t* bytes, size_t size)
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
        for (int32_t s = 0; s < intAt(32) + 2 && at + 2 <= header.length; ++s) {
            uint16_t count;
            std::memcpy(&count, bytes + at, 2);
            at += 2;
            if (at + 2 * size_t(count) > header.length)
                return "startup malformed";
            strings.push_back(utf8Of(bytes + at, count));
            at += 2 * size_t(count);
        }
        for (size_t s = 0; s < strings.size(); ++s)
            line << " " << (s + 2 == strings.size() ? "a=" : s + 1 == strings.size() ? "b=" : "t=") << strings[s];
        return line.str();
    }
    if (header.kind == 1 && header.length == GNAudioClientRecord::kShortRecordSize) {
        line << "notice own=" << intAt(20);
        return line.str();
    }
    if (header.kind != 1)
        return "kind " + std::to_string(header.kind);
    line << "audio " << header.length << " blocks=" << intAt(16) << " echo=" << intAt(20) << "," << intAt(24)
         << " clock=" << intAt(28) << " counts=";
    for (int32_t t = 0; t < 16; ++t)
        line << (t ? "," : "") << intAt(32 + 4 * size_t(t));
    size_t at = GNVstPipeAudioDevice::kAnswerHeaderSize;
    for (int32_t b = 0; b < intAt(16); ++b) {
        const int32_t length = intAt(at);
        if (length < 16 || at + size_t(length) > header.length)
            return "audio malformed";
        float sample = 0.0f;
        if (intAt(at + 12) > 0)
            std::memcpy(&sample, bytes + at + 16, 4);
        line << " " << intAt(at + 4) << "/" << intAt(at + 8) << "/" << intAt(at + 12) << "/" << sample;
        at += size_t(length);
    }
    return at == header.length ? line.str() : "audio malformed";
}

// Serves 'cbms': reports each record and answers it, except the first
// `silent` notices and audio answers.
struct PipeServer {
    std::atomic<bool> stop { false };
    std::atomic<int32_t> silent { 0 };
    // 1 once the channel is served, -1 when another program serves it.
    std::atomic<int32_t> open { 0 };
    std::thread thread;

    void serve()
    {
        GNProcessBridge bridge(true, GNVstPipeAudioDevice::kWorkerChannel);
        open.store(bridge.isOpen() ? 1 : -1);
        std::vector<uint8_t> buffer(GNProcessBridge::kMaximumPayload);
        const std::vector<uint8_t> answer = GNAudioClientRecord::makeAnswer();
        while (!stop.load()) {
            const int32_t length = bridge.receiveData(buffer.data(), 50);
            if (length <= 0)
                continue;
            const std::string line = describePipeRecord(buffer.data(), size_t(length));
            // Start-up records are always answered: they come on their own.
            const bool answers = line.rfind("startup", 0) == 0 || silent.load() <= 0;
            if (!answers)
                silent.fetch_sub(1);
            report(line + (answers ? "" : " unanswered"));
            if (answers)
                bridge.sendData(answer.data(), static_cast<int32_t>(answer.size()));
        }
    }
};

// A record of the plug-in from "kind=K length=L i@OFFSET=V d@OFFSET=V
// blocks=N frames=F": its fields, and for kind 3 N channel blocks of F
// frames, block b holding (b + 1) tenths.
std::string sendPipeRecord(std::istringstream& fields)
{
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
    size_t length = kind == 3 ? GNVstPipeRecord::kInputBlocksOffset + size_t(blocks) * (16 + 4 * size_t(frames)) : 96;
    length = static_cast<size_t>(value("length", double(length)));
    std::vector<uint8_t> record(std::max<size_t>(length, GNAudioClientRecord::kHeaderSize), 0);
    GNAudioClientRecord::writeHeader(record.data(), kind, static_cast<uint32_t>(length));
    const uint32_t version = static_cast<uint32_t>(value("version", GNAudioClientRecord::kVersion));
    std::memcpy(record.data() + 12, &version, 4);
    if (kind == 3) {
        const int32_t count = blocks;
        put(record, 48, &count, 4);
        size_t at = GNVstPipeRecord::kInputBlocksOffset;
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t header[4] = { 16 + 4 * frames, b, 0, frames };
            put(record, at, header, 16);
            for (int32_t i = 0; i < frames; ++i) {
                const float sample = 0.1f * float(b + 1);
                put(record, at + 16 + 4 * size_t(i), &sample, 4);
            }
            at += 16 + 4 * size_t(frames);
        }
    }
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
    record.resize(length);
    static GNProcessBridge* client = new GNProcessBridge(false, GNVstPipeAudioDevice::kReceiverChannel);
    if (!client->connect())
        return "pipe noserver";
    if (client->sendData(record.data(), static_cast<int32_t>(record.size())) <= 0)
        return "pipe unsent";
    uint8_t answer[8];
    const int32_t answered = client->receiveData(answer, 5000, static_cast<int32_t>(sizeof answer));
    return answered == 4 ? "pipe answered" : "pipe unanswered";
}

} // namespace

GN_TEST_CHILD(LoopbackHost)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<GNMessagePort> hostPort;
    std::unique_ptr<PipeServer> pipeServer;
    int32_t silent = 0;
    for (;;) {
        std::string line = readLineFromParent();
        if (line.empty() || line == "quit") {
            if (pipeServer) {
                pipeServer->stop.store(true);
                pipeServer->thread.join();
            }
            return 0;
        }
        std::istringstream words(line);
        std::string command;
        words >> command;
        GNOwned<GNAutoreleasePool> commandPool = GNAutoreleasePool::allocAndInit();
        if (command == "serve-bridge") {
            words >> gStartUpAnswer;
            hostPort = GNMessagePort::createServerPort(gnString(GNBridgeAudioDevice::kHostPortName), &answerRequest,
                GNBridgeAudioDevice::kRequestBlockSize, 63, nullptr);
            report(hostPort ? "ready" : "busy");
        } else if (command == "bridge") {
            report(sendBridgeRecord(words));
        } else if (command == "serve-pipe") {
            if (!pipeServer) {
                pipeServer = std::make_unique<PipeServer>();
                words >> silent;
                pipeServer->silent.store(silent);
                pipeServer->thread = std::thread([server = pipeServer.get()] { server->serve(); });
                while (pipeServer->open.load() == 0)
                    std::this_thread::yield();
            }
            report(pipeServer->open.load() == 1 ? "ready" : "busy");
        } else if (command == "pipe") {
            report(sendPipeRecord(words));
        } else {
            report("unknown " + command);
        }
    }
}
