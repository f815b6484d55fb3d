#include "tests/GNAudio/support/ClientLoopbackHost.h"

#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNBridgeHostRecord.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMessagePort.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int32_t gStartUpAnswer = 0;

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
    sendLineToParent("request " + std::to_string(length) + " " + value);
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

} // namespace

GN_TEST_CHILD(LoopbackHost)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<GNMessagePort> hostPort;
    for (;;) {
        std::string line = readLineFromParent();
        if (line.empty() || line == "quit")
            return 0;
        std::istringstream words(line);
        std::string command;
        words >> command;
        GNOwned<GNAutoreleasePool> commandPool = GNAutoreleasePool::allocAndInit();
        if (command == "serve-bridge") {
            words >> gStartUpAnswer;
            hostPort = GNMessagePort::createServerPort(gnString(GNBridgeAudioDevice::kHostPortName), &answerRequest,
                GNBridgeAudioDevice::kRequestBlockSize, 63, nullptr);
            sendLineToParent(hostPort ? "ready" : "busy");
        } else if (command == "bridge") {
            sendLineToParent(sendBridgeRecord(words));
        } else {
            sendLineToParent("unknown " + command);
        }
    }
}
