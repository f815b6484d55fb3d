/*
 * Runs a VST 2 effect from a shared library as an audio processor. Calls go out through the
 * effect's dispatcher and function pointers; its own requests come back through one static
 * callback, which finds the object in hostReserved1. loadPlugIn makes the pair, prepareToRun
 * switches the effect on and makes buffers, process feeds it events and sound, and releaseObjects
 * closes it before its library is unloaded. The time record, the ID being created, the host texts
 * and the editor list are shared by all plug-ins. The rest handles bank and preset images, editors
 * and the search for libraries.
 */
#include "GNAudio/GNAudioVSTPlugIn.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNPreferences.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformPlugInLibrary.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <ctime>
#include <vector>

GN_DEFINE_CLASS(GNAudioVSTPlugIn, GNAudioProcessor)
{
}

using namespace PlatformPlugIn;

namespace {

// The plug-in being created: what audioMasterCurrentId answers while its
// entry and effOpen run.
std::atomic<int32_t> gCreatingUniqueID { 0 };
// Answered to every time request of every plug-in, refilled each time.
TimeInfo gTimeInfo;

// Set by setInfoLookup; while it is null the texts stay empty and the version 0.
std::atomic<GNAudioVSTPlugIn::InfoLookup> gInfoLookup { nullptr };
// The wait that prepareToRun makes twice, once before and once after it switches the effect on.
std::atomic<int64_t> gSettleMilliseconds { 100 };

// The host's own texts, read through the lookup on the user-interface thread
// when a plug-in is loaded and none are read yet. The callback only reads
// the published copy, so a plug-in asking on the audio thread takes no lock
// and allocates nothing. A copy once published is never changed or freed.
struct HostTexts {
    // The callback copies the whole field into the plug-in's buffer; copyCut keeps its last byte
    // zero.
    char vendor[kVendorTextSize] = {};
    char product[kVendorTextSize] = {};
    int32_t version = 0;
};
// Null until readHostTexts publishes a copy, and again after setInfoLookup, which makes the next
// load read the texts anew.
std::atomic<const HostTexts*> gHostTexts { nullptr };
// Keeps the published copies alive, so a pointer the callback has already loaded stays valid when
// a newer copy takes its place.
struct HostTextStore {
    std::mutex lock;
    std::vector<std::unique_ptr<HostTexts>> made;
};
HostTextStore& hostTextStore()
{
    static HostTextStore store;
    return store;
}

// Cuts the UTF-8 text after kVendorTextSize - 1 bytes, possibly inside a character of several
// bytes, and fills the rest with zeros. A null text gives an empty one.
void copyCut(char (&target)[kVendorTextSize], GNString* text)
{
    std::memset(target, 0, sizeof target);
    if (!text)
        return;
    const std::string utf8 = text->getUTF8String();
    std::memcpy(target, utf8.data(), std::min(utf8.size(), sizeof target - 1));
}

void readHostTexts()
{
    HostTextStore& store = hostTextStore();
    std::lock_guard<std::mutex> guard(store.lock);
    // A copy already published is kept. The test stands inside the lock, which stops two loads
    // from each making one.
    if (gHostTexts.load(std::memory_order_acquire))
        return;
    auto texts = std::make_unique<HostTexts>();
    GNAudioVSTPlugIn::InfoLookup lookup = gInfoLookup.load();
    copyCut(texts->vendor, lookup ? lookup("GNVendorInfo") : nullptr);
    copyCut(texts->product, lookup ? lookup("GNTitleInfo") : nullptr);
    GNString* version = lookup ? lookup("GNVersionInfo") : nullptr;
    // Parts that sscanf does not reach stay 0: "2.5" reads as 2, 5, 0, 0.
    int parts[4] = { 0, 0, 0, 0 };
    if (version)
        std::sscanf(version->getUTF8String().c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    texts->version = ((parts[0] & 255) << 16) | ((parts[1] & 255) << 8) | (parts[2] & 255);
    // The release pairs with the acquire in hostCallback: a thread that sees the pointer also sees
    // the filled texts.
    gHostTexts.store(texts.get(), std::memory_order_release);
    store.made.push_back(std::move(texts));
}

// Finds a known word anywhere in the asked text, so a longer text that contains one matches too.
// The text comes from the plug-in and may lack its zero, hence strnlen stops after kTextBufferSize
// bytes.
bool containsCanDoWord(const char* text)
{
    if (!text)
        return false;
    const std::string_view asked(text, strnlen(text, kTextBufferSize));
    for (const char* word : { "sendVstMidiEvent", "sendVstEvents", "shellCategory", "supplyIdle", "sizeWindow" })
        if (asked.find(word) != std::string_view::npos)
            return true;
    return false;
}

// Puts the number together byte by byte, which works at any alignment and on any host byte order:
// 43 63 6E 4B gives 0x43636E4B. The caller must know that four bytes are there.
uint32_t readBig32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void appendBig32(GNData* data, uint32_t value)
{
    const unsigned char bytes[4] = { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
        uint8_t(value) };
    data->appendBytes(bytes, 4);
}

// Writes the float's bit pattern in big-endian order: 1.0f is 0x3F800000 and goes out as 3F 80 00
// 00. The memcpy gets at the bits without breaking the language's aliasing rules.
void appendBigFloat(GNData* data, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendBig32(data, bits);
}

float readBigFloat(const unsigned char* bytes)
{
    const uint32_t bits = readBig32(bytes);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The array size of 5 admits only literals of four characters and their zero. The first character
// lands in the top byte, the same order in which readBig32 reads a magic.
constexpr uint32_t fourCharacters(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16)
        | (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// Images are laid out in big-endian 32-bit fields: this magic at 0, a size at 4, the magic of the
// image's kind at 8, the format version at 12, the plug-in's unique ID at 16, its version at 20
// and a count at 24.
constexpr uint32_t kChunkMagic = fourCharacters("CcnK");
constexpr uint32_t kProgramMagic = fourCharacters("FxCk");
constexpr uint32_t kBankMagic = fourCharacters("FxBk");
constexpr uint32_t kChunkBankMagic = fourCharacters("FBCh");
// Seven 32-bit fields and the name: 7 * 4 + 28 = 56. The parameter values follow, four bytes each.
constexpr int64_t kProgramHeaderSize = 56;
// Eight 32-bit fields and 124 zero bytes: 32 + 124 = 156. The program records follow.
constexpr int64_t kBankHeaderSize = 156;
// The bank header with the chunk's size behind it, at 156; the chunk itself starts at 160.
constexpr int64_t kChunkBankHeaderSize = 160;
constexpr int64_t kProgramNameSize = 28;
// The four bytes that createParameterState puts behind the bank image.
constexpr int64_t kTrailerSize = 4;

// The whole data's bytes, locked while the object lives.
class LockedBytes {
public:
    // Holds the data by plain pointer, so the caller must keep it alive longer than this object.
    // Empty data, or data without bytes, gives a null pointer and size 0; a caller that tests the
    // size first does not touch the null.
    explicit LockedBytes(GNData* data) : _data(data)
    {
        _data->lock();
        _size = _data->getLength();
        _bytes = _size > 0 ? static_cast<const unsigned char*>(_data->bytes()) : nullptr;
        if (!_bytes)
            _size = 0;
    }
    ~LockedBytes() { _data->unlock(); }
    // A copy would unlock the same data a second time.
    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    const unsigned char* bytes() const { return _bytes; }
    int64_t size() const { return _size; }

private:
    GNData* _data;
    const unsigned char* _bytes = nullptr;
    int64_t _size = 0;
};

// Every living plug-in, not retained, and the recursive lock that guards the
// list and the editor calls; made with the first plug-in, dropped with the
// last. User-interface thread (the lock is also taken around the editor's
// calls of the plug-in).
struct EditorList {
    // Also tells whether any plug-in is alive: null before the first and after the last.
    GNRef<GNLock> lock;
    std::vector<GNAudioVSTPlugIn*> plugIns;
    // Not owned, and kept when the last plug-in goes, so that the next first one can start the
    // idling again.
    GNAudioVSTPlugIn::EditorHost* host = nullptr;
};

EditorList gEditors;

// Holds the editor lock while it lives; without a list there is nothing to lock.
class EditorLockHolder {
public:
    // Takes a reference of its own: the lock object then outlives a reset of gEditors.lock until
    // this holder has unlocked it.
    EditorLockHolder() : _lock(gEditors.lock.get())
    {
        if (_lock)
            _lock->lock();
    }
    ~EditorLockHolder()
    {
        if (_lock)
            _lock->unlock();
    }
    EditorLockHolder(const EditorLockHolder&) = delete;
    EditorLockHolder& operator=(const EditorLockHolder&) = delete;

private:
    GNRef<GNLock> _lock;
};

}  // namespace

GNAudioVSTPlugIn::GNAudioVSTPlugIn() = default;

GNAudioVSTPlugIn::~GNAudioVSTPlugIn()
{
    // Buffers, records and block all come from calloc and go back with free, which accepts null
    // for those never made.
    freeBuffers();
    std::free(_midiEvents);
    std::free(_eventBlock);
}

void GNAudioVSTPlugIn::initObject()
{
    GNAudioProcessor::initObject();
    _midiEvents = static_cast<MidiEvent*>(std::calloc(kMaximumMidiEvents, sizeof(MidiEvent)));
    // The block is as large as what precedes the pointer array plus kMaximumMidiEvents pointers,
    // more than the record itself declares. numEvents may therefore rise to that maximum.
    _eventBlock = static_cast<Events*>(
        std::calloc(1, offsetof(Events, events) + sizeof(void*) * kMaximumMidiEvents));
    if (!_midiEvents || !_eventBlock)
        throw std::bad_alloc();
    void** pointers = eventPointers();
    // Each slot points at its own record for good; process only has to fill the records and set
    // the count.
    for (int32_t i = 0; i < kMaximumMidiEvents; ++i)
        pointers[i] = &_midiEvents[i];
    // A missing lock marks this as the first living plug-in. It makes the lock, enters the list
    // and only then has the host start idling, which works on that list.
    const bool first = !gEditors.lock;
    if (first)
        gEditors.lock = GNLock::allocAndInit();
    {
        EditorLockHolder hold;
        gEditors.plugIns.push_back(this);
    }
    if (first && gEditors.host)
        gEditors.host->startIdling();
}

void GNAudioVSTPlugIn::releaseObjects()
{
    // The effect's code lives in the library, so it is closed before the unload below. The editor
    // lock keeps idleEditors on another thread from calling it meanwhile, and with _effect null a
    // later dispatch returns 0.
    if (_effect) {
        EditorLockHolder hold;
        dispatch(effClose);
        _effect = nullptr;
        _editorOpen = false;
    }
    PlatformPlugInLibrary::unload(_library);
    _library = nullptr;
    bool last = false;
    if (gEditors.lock) {
        {
            EditorLockHolder hold;
            std::erase(gEditors.plugIns, this);
            // Noted under the lock but acted on after the inner block, when the holder has
            // unlocked and the list's reference can be dropped.
            last = gEditors.plugIns.empty();
        }
        if (last) {
            gEditors.lock.reset();
            if (gEditors.host)
                gEditors.host->stopIdling();
        }
    }
    _programNames.reset();
    GNAudioProcessor::releaseObjects();
}

// --- Creation ------------------------------------------------------------------------------------

int32_t GNAudioVSTPlugIn::uniqueIDFromIdentifier(GNString* identifier)
{
    // Reads the eight hexadecimal digits behind the last dash: a text ending in "-0000002A" gives
    // 42. A null text, a missing dash, another number of digits or a character that is no digit
    // gives 0, the same as no ID.
    if (!identifier)
        return 0;
    const std::string text = identifier->getUTF8String();
    const size_t dash = text.rfind('-');
    if (dash == std::string::npos || text.size() - dash - 1 != 8)
        return 0;
    uint32_t id = 0;
    for (size_t i = dash + 1; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return 0;
        // Each digit moves the earlier ones up by four bits. The unsigned type also takes IDs with
        // the top bit set, which the cast at the end turns negative: FFFFFFFF gives -1.
        id = (id << 4) | digit;
    }
    return int32_t(id);
}

GNAudioVSTPlugIn* GNAudioVSTPlugIn::loadPlugIn(GNAudioPlugInDescription* description)
{
    // A failure returns null, and one after the library was loaded unloads it again. The object is
    // made only once the entry has returned an effect with the right magic.
    if (!description || !description->getBinary() || !description->getBinary()->getIdentifier())
        return nullptr;
    const std::string path = description->getBinary()->getIdentifier()->getUTF8String();
    std::string error;
    void* library = PlatformPlugInLibrary::load(path, &error);
    if (!library) {
        GNLog("Plug-in library %s could not be loaded: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    EntryFunction entry = PlatformPlugInLibrary::findEntry(library);
    if (!entry) {
        PlatformPlugInLibrary::unload(library);
        return nullptr;
    }
    // The entry may call hostCallback before it returns, so the texts and the unique ID must be in
    // place first. A shell library asks for that ID to learn which of its plug-ins it should make.
    readHostTexts();
    gCreatingUniqueID.store(uniqueIDFromIdentifier(description->getIdentifier()));
    Effect* effect = nullptr;
    try {
        // An exception from the plug-in counts as no effect.
        effect = entry(&GNAudioVSTPlugIn::hostCallback);
    } catch (...) {
        effect = nullptr;
    }
    if (!effect || effect->magic != kEffectMagic) {
        gCreatingUniqueID.store(0);
        PlatformPlugInLibrary::unload(library);
        return nullptr;
    }
    GNAudioVSTPlugIn* plugIn = GNAudioVSTPlugIn::create();
    plugIn->_effect = effect;
    plugIn->_library = library;
    // usesReplacing and createBankData depend on this number: from 2400 on, the replacing call is
    // used without further question and the bank names its current program.
    plugIn->_vstVersion = int32_t(plugIn->dispatch(effGetVstVersion));
    plugIn->setPlugInDescription(description);
    // Only an ID found in the identifier sets this state; usesReplacing then decides from the
    // effect's flags the first time it is asked.
    if (gCreatingUniqueID.load() != 0)
        plugIn->_replacingState = ReplacingUndecided;
    const size_t slash = path.rfind('/');
    // Kept in the object because audioMasterGetDirectory hands out a pointer into this text.
    plugIn->_directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // Must come before effOpen, so that what the effect asks while opening reaches answerRequest
    // and not the general answers.
    effect->hostReserved1 = reinterpret_cast<intptr_t>(plugIn);
    effect->hostReserved2 = 0;
    plugIn->dispatch(effOpen);
    gCreatingUniqueID.store(0);
    return plugIn;
}

GNFilePath* GNAudioVSTPlugIn::getPlugInPath()
{
    GNAudioPlugInDescription* desc = getPlugInDescription();
    GN_ASSERT(desc != 0);
    GNAudioPlugInBinary* binary = desc->getBinary();
    GN_ASSERT(binary != 0);
    // The binary's identifier is the path of its library, the same text that loadPlugIn loads.
    return GNFilePath::createWithPosixPath(binary->getIdentifier());
}

void GNAudioVSTPlugIn::setInfoLookup(InfoLookup lookup)
{
    HostTextStore& store = hostTextStore();
    std::lock_guard<std::mutex> guard(store.lock);
    gInfoLookup.store(lookup);
    // Withdraws the texts without freeing them, since a callback may still be reading. Until the
    // next loadPlugIn reads them through the new lookup, plug-ins get empty texts and version 0.
    gHostTexts.store(nullptr, std::memory_order_release);
}

void GNAudioVSTPlugIn::setSettleTime(double seconds)
{
    // Negative times count as 0, others are rounded to whole milliseconds: 0.0126 gives 12.6 +
    // 0.5, cut to 13.
    gSettleMilliseconds.store(int64_t(std::max(0.0, seconds) * 1000.0 + 0.5));
}

// --- Talking to the effect ---------------------------------------------------------------------------

intptr_t GNAudioVSTPlugIn::dispatch(int32_t opcode, int32_t index, intptr_t value, void* pointer, float option)
{
    // All calls of the effect's dispatcher pass through this method. Without an effect or a
    // dispatcher, and when the plug-in throws, the answer is 0, so a caller cannot tell a refusal
    // from a question never put.
    if (!_effect || !_effect->dispatcher)
        return 0;
    try {
        return _effect->dispatcher(_effect, opcode, index, value, pointer, option);
    } catch (...) {
        return 0;
    }
}

GNString* GNAudioVSTPlugIn::askText(int32_t opcode, int32_t index, const char* initial)
{
    GN_ASSERT(_effect);
    // One byte more than kTextBufferSize; it is set to zero again after the call, which ends a
    // text the plug-in left without a terminator.
    char text[kTextBufferSize + 1] = {};
    // This is the answer when the plug-in writes nothing, such as "Unnamed" for a program.
    if (initial)
        std::strncpy(text, initial, kTextBufferSize);
    dispatch(opcode, index, 0, text);
    text[kTextBufferSize] = 0;
    return GNString::createWithCString(text);
}

// Takes everything a plug-in asks, on whichever thread it asks. Once the effect carries its object
// the request goes to answerRequest; before that, or when answerRequest passes a null effect, the
// general answers below apply. No exception may leave, because the caller is the plug-in's own
// code.
intptr_t GNAudioVSTPlugIn::hostCallback(Effect* effect, int32_t opcode, int32_t index, intptr_t value,
    void* pointer, float option)
{
    try {
        auto* plugIn = effect ? reinterpret_cast<GNAudioVSTPlugIn*>(effect->hostReserved1) : nullptr;
        if (plugIn)
            return plugIn->answerRequest(opcode, index, value, pointer, option);
        switch (opcode) {
        // The scale of _vstVersion: 2400 stands for VST 2.4.
        case audioMasterVersion: return 2400;
        case audioMasterCurrentId: return gCreatingUniqueID.load();
        case audioMasterIdle: return 1;
        case audioMasterGetTime: {
            std::memset(&gTimeInfo, 0, sizeof gTimeInfo);
            gTimeInfo.tempo = 120.0;
            gTimeInfo.flags = kTempoValid;
            return reinterpret_cast<intptr_t>(&gTimeInfo);
        }
        case audioMasterCanDo: return containsCanDoWord(static_cast<const char*>(pointer)) ? 1 : 0;
        case audioMasterGetLanguage: return 1;
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
        case audioMasterGetVendorVersion: {
            // Zero-filled, which reads as empty texts and version 0 while nothing is published.
            static const HostTexts kNoTexts;
            const HostTexts* texts = gHostTexts.load(std::memory_order_acquire);
            if (!texts)
                texts = &kNoTexts;
            if (opcode == audioMasterGetVendorVersion)
                return texts->version;
            // The whole field is copied, not just the text, so the target needs room for
            // kVendorTextSize bytes.
            if (pointer)
                std::memcpy(pointer, opcode == audioMasterGetVendorString ? texts->vendor : texts->product,
                    kVendorTextSize);
            return 1;
        }
        default: return 0;
        }
    } catch (...) {
        return 0;
    }
}

// Gives the answers that depend on this plug-in. Everything else goes back to hostCallback with a
// null effect, which leads it to its general answers and not here again.
intptr_t GNAudioVSTPlugIn::answerRequest(int32_t opcode, int32_t index, intptr_t value, void* pointer, float option)
{
    switch (opcode) {
    case audioMasterCurrentId: return gCreatingUniqueID.load();
    case audioMasterPinConnected: {
        // A value of 0 asks about inputs, another one about outputs. The answer 0 means connected:
        // with two outputs, indices 0 and 1 give 0 and index 2 gives 1.
        const int32_t count = value == 0 ? getInputChannelCount() : getOutputChannelCount();
        return index < count ? 0 : 1;
    }
    case audioMasterGetTime:
        fillTimeInfo();
        return reinterpret_cast<intptr_t>(&gTimeInfo);
    case audioMasterNeedIdle:
        // Only an editor with a window gets its idle call; the plug-in is told 1 either way.
        if (gEditors.host && gEditors.host->hasEditorWindow(this))
            dispatch(effEditIdle);
        return 1;
    // The rate reaches the effect through a call made from inside its own request, not through the
    // answer, which is 0. The block size below travels the same way.
    case audioMasterGetSampleRate: dispatch(effSetSampleRate, 0, 0, nullptr, float(getSampleRate())); return 0;
    case audioMasterGetBlockSize: dispatch(effSetBlockSize, 0, getBufferSize()); return 0;
    // In this protocol 4 tells the plug-in that it renders offline, while 0 leaves the level open.
    case audioMasterGetCurrentProcessLevel: return isProcessingOffline() ? 4 : 0;
    case audioMasterGetDirectory:
        // The library's folder as this system writes paths.
        return reinterpret_cast<intptr_t>(_directory.c_str());
    // index is the width and value the height. The clamp comes before the cast so that a wide
    // number cannot wrap into a plausible one: 2^32 + 100 becomes INT32_MAX, not 100.
    case audioMasterSizeWindow: return answerSizeRequest(index, int32_t(std::clamp<intptr_t>(value, -1, INT32_MAX)));
    case audioMasterUpdateDisplay:
        if (gEditors.host)
            gEditors.host->redisplayEditor(this);
        return 0;
    default: {
        // Requests whose answer does not depend on the plug-in.
        return hostCallback(nullptr, opcode, index, value, pointer, option);
    }
    }
}

void GNAudioVSTPlugIn::fillTimeInfo()
{
    // Starts with a tempo of 120 and the sample rate, then marks each further value in the flags
    // once it is known. Without a time manager the record ends there.
    std::memset(&gTimeInfo, 0, sizeof gTimeInfo);
    gTimeInfo.tempo = 120.0;
    gTimeInfo.flags = kTempoValid;
    gTimeInfo.sampleRate = getSampleRate();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (!manager)
        return;
    if (GNAudioTimeEnvironment* environment = manager->getTimeEnvironment()) {
        // A tempo that is not valid leaves the 120 from above.
        if (environment->isTempoValid())
            gTimeInfo.tempo = environment->getTempo();
        if (environment->isSignatureValid()) {
            int32_t numerator = 0;
            int32_t denominator = 0;
            environment->getSignature(&numerator, &denominator);
            gTimeInfo.timeSigNumerator = numerator;
            gTimeInfo.timeSigDenominator = denominator;
            gTimeInfo.flags |= kTimeSigValid;
        }
    }
    // Gives the beat of a stamp. If only the song time is valid it is converted and stored in the
    // stamp, where the next request finds it. A null stamp, or one with neither clock, gives 0,
    // which the code below takes as not known.
    auto beatOf = [manager](GNAudioTimeStamp* stamp) {
        double beat = 0.0;
        if (!stamp)
            return 0.0;
        if (stamp->isBeatValid())
            return stamp->getBeat();
        if (stamp->isSongTimeValid()) {
            beat = manager->getBeatForSongTime(stamp->getSongTime());
            stamp->setBeat(beat);
        }
        return beat;
    };
    GNAudioTimeStamp* stamp = manager->getCurrentTimeStamp();
    const double position = beatOf(stamp);
    if (position != 0.0) {
        gTimeInfo.ppqPos = position;
        gTimeInfo.flags |= kPpqPosValid;
    }
    if (stamp && stamp->isSystemTimeValid()) {
        // The stamp counts seconds, the record nanoseconds: 1.5 becomes 1.5e9.
        gTimeInfo.nanoSeconds = stamp->getSystemTime() * 1e9;
        gTimeInfo.flags |= kNanosValid;
    }
    GNAudioTimeStamp* cycleStart = manager->getCycleStart();
    GNAudioTimeStamp* cycleEnd = manager->getCycleStop();
    if (cycleStart && cycleEnd) {
        const double start = beatOf(cycleStart);
        const double end = beatOf(cycleEnd);
        // The cycle is reported with both ends or not at all.
        if (start != 0.0 && end != 0.0) {
            gTimeInfo.cycleStartPos = start;
            gTimeInfo.cycleEndPos = end;
            gTimeInfo.flags |= kCyclePosValid;
        }
    }
    if (manager->isPlaying()) {
        gTimeInfo.flags |= kTransportPlaying;
        // Cycling is reported only while playing, and only for cycle mode 1.
        if (manager->getCycleMode() == 1)
            gTimeInfo.flags |= kTransportCycleActive;
    }
}

// --- Running -------------------------------------------------------------------------------------------

void GNAudioVSTPlugIn::prepareToRun()
{
    GNAudioProcessor::prepareToRun();
    // The effect settles after a new rate and after being switched on; never
    // while the devices are held silent, which would stretch the silence.
    const int64_t settle = GNAudioDevice::isProcessingLocked() ? 0 : gSettleMilliseconds.load();
    // Rate and block size are told before effMainsChanged switches the effect on, and
    // effStartProcess comes last. releaseBuffers takes the last two back in reverse order.
    dispatch(effSetSampleRate, 0, 0, nullptr, float(getSampleRate()));
    dispatch(effSetBlockSize, 0, getBufferSize());
    if (settle > 0)
        PlatformThread::sleepMilliseconds(settle);
    dispatch(effMainsChanged, 0, 1);
    if (settle > 0)
        PlatformThread::sleepMilliseconds(settle);
    dispatch(effStartProcess);
    // reset looks at this before it switches the effect off and on.
    _processingStarted.store(true, std::memory_order_release);
    allocateBuffers(getBufferSize());
    if (_silentInput)
        std::fill(_silentInput, _silentInput + _capacity, 0.0f);
}

void GNAudioVSTPlugIn::releaseBuffers()
{
    // This leaves the sample buffers in place; freeBuffers is called by allocateBuffers when sizes
    // change and by the destructor.
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    _processingStarted.store(false, std::memory_order_release);
    GNAudioProcessor::releaseBuffers();
}

void GNAudioVSTPlugIn::reset()
{
    // Off and on again makes an effect drop what it still holds, such as the tail of an echo. An
    // effect that has not been started is left alone, since the second call would switch it on.
    if (_processingStarted.load(std::memory_order_acquire)) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effMainsChanged, 0, 1);
    }
}

void GNAudioVSTPlugIn::freeBuffers()
{
    // Must not run while process does. Pointers, counts and capacity all return to their first
    // state, so the next allocateBuffers builds everything anew, and until then process finds no
    // input pointers and writes silence.
    std::free(_inputPointers);
    std::free(_outputPointers);
    std::free(_scratchOutput);
    std::free(_silentInput);
    // The channel buffers go before the array that lists them, and while the count still holds.
    for (int32_t i = 0; i < _privateOutputCount; ++i)
        std::free(_privateOutputs[i]);
    std::free(_privateOutputs);
    _inputPointers = _outputPointers = nullptr;
    _inputPointerCount = _outputPointerCount = 0;
    _scratchOutput = _silentInput = nullptr;
    _privateOutputs = nullptr;
    _privateOutputCount = 0;
    _capacity = 0;
}

void GNAudioVSTPlugIn::allocateBuffers(int32_t frames)
{
    if (!_effect || frames <= 0)
        return;
    // A negative count from the effect is taken as 0.
    const int32_t inputs = std::max(0, _effect->numInputs);
    const int32_t outputs = std::max(0, _effect->numOutputs);
    const int32_t channels = getOutputChannelCount();
    // A longer block or any other number of channels throws everything away; a shorter block keeps
    // it. With a capacity of 512, a request for 256 frees nothing and one for 1024 rebuilds all.
    if (_capacity < frames || inputs != _inputPointerCount || outputs != _outputPointerCount
        || channels != _privateOutputCount)
        freeBuffers();
    auto makeBuffer = [frames]() {
        auto* buffer = static_cast<float*>(std::calloc(size_t(frames), sizeof(float)));
        if (!buffer)
            throw std::bad_alloc();
        return buffer;
    };
    if (!_inputPointers) {
        // At least one slot each: calloc may answer null for zero elements, which would look like
        // missing memory below and like missing buffers in process.
        _inputPointers = static_cast<float**>(std::calloc(size_t(std::max(inputs, 1)), sizeof(float*)));
        _outputPointers = static_cast<float**>(std::calloc(size_t(std::max(outputs, 1)), sizeof(float*)));
        _privateOutputs = static_cast<float**>(std::calloc(size_t(std::max(channels, 1)), sizeof(float*)));
        if (!_inputPointers || !_outputPointers || !_privateOutputs)
            throw std::bad_alloc();
        _inputPointerCount = inputs;
        _outputPointerCount = outputs;
        _privateOutputCount = channels;
    }
    // process points those inputs of the effect that the processor lacks at this one buffer.
    if (getInputChannelCount() != inputs && !_silentInput)
        _silentInput = makeBuffer();
    // One buffer serves all surplus outputs of the effect, since nothing reads what lands there.
    if (channels != outputs && !_scratchOutput)
        _scratchOutput = makeBuffer();
    // One buffer per channel, used in process when an output is the same memory as its input.
    for (int32_t i = 0; i < channels; ++i)
        if (!_privateOutputs[i])
            _privateOutputs[i] = makeBuffer();
    _capacity = std::max(_capacity, frames);
}

namespace {

// For every status byte, the mask that keeps the bytes of its message and
// zeroes those beyond its length.
constexpr std::array<uint32_t, 256> kMessageMasks = [] {
    // The status byte sits lowest in the message word, so a shorter message loses the upper bytes:
    // with a length of 2, 0x00405AC5 becomes 0x00005AC5. Any length other than 2 or 3 keeps the
    // status alone.
    std::array<uint32_t, 256> masks {};
    for (int status = 0; status < 256; ++status) {
        const int32_t count = GNMidiEvent::getByteCountOfStatus(uint8_t(status));
        masks[size_t(status)] = count == 3 ? 0xffffffu : count == 2 ? 0xffffu : 0xffu;
    }
    return masks;
}();

}  // namespace

// Runs one block: events first, then the pointer arrays, then the effect, then the copies back
// from private buffers. A block longer than the buffers allow, or one that comes before they
// exist, gives silence.
void GNAudioVSTPlugIn::process(float** inputs, float** outputs, int32_t frameCount)
{
    // Members are read once into locals: the stores into the records and the
    // pointer arrays could otherwise alias them and make every iteration read
    // them anew.
    Effect* const effect = _effect;
    float** const effectInputs = _inputPointers;
    float** const effectOutputs = _outputPointers;
    if (!effect || !effectInputs || frameCount > _capacity) {
        // The output array and single channels in it may be null. The max keeps a negative frame
        // count from placing the end before the start.
        for (int32_t c = 0; outputs && c < getOutputChannelCount(); ++c)
            if (outputs[c])
                std::fill(outputs[c], outputs[c] + std::max(frameCount, 0), 0.0f);
        return;
    }
    // Events: parameter changes at once, MIDI events as the effect's records
    // (the block's pointers to them were set when the records were made).
    int32_t midiCount = 0;
    MidiEvent* const records = _midiEvents;
    forEachBufferEvent([&](GNAudioProcessorEvent* event) {
        if (event->isParameterEvent()) {
            // Applied before the block runs, whatever sample offset the event has.
            setParameterValue(event->getParameterValue(), event->getParameterIndex());
            return;
        }
        if (!event->hasMidiEvent())
            return;
        const GNMidiEvent* midi = event->getMidiEvent();
        const uint8_t status = midi->getStatus();
        // A system exclusive message does not fit a record of three bytes.
        if (status == 0xF0)
            return;
        // Events beyond the limit are counted and dropped; the records already filled stay as they
        // are.
        if (midiCount == kMaximumMidiEvents) {
            _droppedMidiEvents.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // The message's bytes, those beyond its length zero, in wire order.
        const uint32_t data = midi->getMessageWord() & kMessageMasks[status];
        MidiEvent& record = records[midiCount++];
        record = MidiEvent {};
        record.type = kMidiType;
        record.byteSize = 24;
        record.deltaFrames = event->getSampleOffset();
        std::memcpy(record.midiData, &data, 4);
    });
    if (midiCount > 0) {
        _eventBlock->numEvents = midiCount;
        _eventBlock->reserved = 0;
        // The events must reach the effect before the sound of the same block. It may read the
        // records until its audio call returns, so they are not refilled before the next block.
        dispatch(effProcessEvents, 0, 0, _eventBlock);
    }

    // Inputs the processor has reach the effect; the effect's others read
    // silence. Outputs the processor lacks go to the scratch buffer; one
    // that is also its input goes to its private buffer and is copied back.
    const bool replacing = usesReplacing();
    const int32_t effectInputCount = _inputPointerCount;
    const int32_t effectOutputCount = _outputPointerCount;
    const int32_t inputCount = inputs ? getInputChannelCount() : 0;
    const int32_t outputCount = outputs ? std::min(getOutputChannelCount(), effectOutputCount) : 0;
    const int32_t passedInputs = std::min(inputCount, effectInputCount);
    // With a stereo processor and an effect of four inputs, inputs 0 and 1 are passed on, while 2
    // and 3 read silence.
    for (int32_t i = 0; i < passedInputs; ++i)
        effectInputs[i] = inputs[i];
    if (passedInputs < effectInputCount)
        std::fill(effectInputs + passedInputs, effectInputs + effectInputCount, _silentInput);
    bool inPlace = false;
    for (int32_t i = 0; i < outputCount; ++i) {
        float* output = outputs[i];
        // An effect may write an output sample before it has read all inputs for it, so writing
        // into shared memory could destroy sound it still needs.
        if (i < inputCount && inputs[i] == output) {
            output = _privateOutputs[i];
            // The accumulating call adds to what is already there, so its buffer must start at
            // zero; the replacing call overwrites it.
            if (!replacing)
                std::memset(output, 0, size_t(frameCount) * sizeof(float));
            inPlace = true;
        }
        effectOutputs[i] = output;
    }
    if (outputCount < effectOutputCount)
        std::fill(effectOutputs + outputCount, effectOutputs + effectOutputCount, _scratchOutput);
    ProcessFunction function = replacing ? effect->processReplacing : effect->process;
    if (!function)
        function = replacing ? effect->process : effect->processReplacing;
    if (function) {
        // An exception ends here. Whatever the effect had written by then stays, and the copy
        // below still runs.
        try {
            function(effect, effectInputs, effectOutputs, frameCount);
        } catch (...) {
        }
    }
    // The pointers differ only where a private buffer was put in above, so just those channels are
    // copied.
    for (int32_t i = 0; inPlace && i < outputCount; ++i)
        if (effectOutputs[i] != outputs[i])
            std::memcpy(outputs[i], effectOutputs[i], size_t(frameCount) * sizeof(float));
    setProcessingRange(0, frameCount);
}

void** GNAudioVSTPlugIn::eventPointers()
{
    // The block was allocated with room for every pointer beyond the two the
    // record declares.
    return reinterpret_cast<void**>(reinterpret_cast<char*>(_eventBlock) + offsetof(Events, events));
}

// Chooses between the replacing and the accumulating call. From version 2400 on the answer is
// always replacing. Below that an undecided state is settled once: an effect with
// effFlagsCanReplacing keeps replacing for good, another one follows _replacingChoice from then
// on.
bool GNAudioVSTPlugIn::usesReplacing()
{
    if (_vstVersion >= 2400)
        return true;
    if (_replacingState == ReplacingAlways)
        return true;
    if (_replacingState == ReplacingUndecided && _effect) {
        if (_effect->flags & effFlagsCanReplacing) {
            _replacingState = ReplacingAlways;
            return true;
        }
        _replacingState = ReplacingByChoice;
    }
    return _replacingChoice;
}

void GNAudioVSTPlugIn::setUsesReplacing(bool replacing)
{
    // Recorded only for an effect that can replace. usesReplacing reads it only if neither the
    // version nor the state has already settled the matter.
    if (_effect && (_effect->flags & effFlagsCanReplacing))
        _replacingChoice = replacing;
}

bool GNAudioVSTPlugIn::canProcessInPlace()
{
    // Holds for any effect, because process gives it a private output wherever input and output
    // are the same memory.
    return true;
}

bool GNAudioVSTPlugIn::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    if (!_effect)
        return false;
    const int32_t inputs = GNAudioGetChannelCount(input);
    const int32_t outputs = GNAudioGetChannelCount(output);
    const bool canMono = _effect->flags & effFlagsCanMono;
    if (_effect->numInputs == inputs && _effect->numOutputs == outputs)
        return true;
    // An effect that can do mono takes mono to mono whatever its own channel counts are, and below
    // also a mono input if its outputs match. process fills the inputs left over with silence.
    if (canMono && input == 1 && output == 1)
        return true;
    if (canMono && input == 1 && _effect->numOutputs == outputs)
        return true;
    // An instrument may have more outputs than asked for; the surplus goes to the scratch buffer.
    // One with 0 inputs and 16 outputs thus fits a two-channel output.
    return (_effect->flags & effFlagsIsSynth) && (_effect->numInputs == 0 || _effect->numInputs == inputs)
        && _effect->numOutputs >= outputs;
}

double GNAudioVSTPlugIn::getTailTime()
{
    GN_ASSERT(_effect);
    const intptr_t samples = dispatch(effGetTailSize);
    // The effect answers in samples: 88200 at 44100 Hz give 2 seconds. An answer of 1 means no
    // tail in this protocol and gives 0, as does 0 itself.
    return samples > 1 && getSampleRate() > 0.0 ? double(samples) / getSampleRate() : 0.0;
}

double GNAudioVSTPlugIn::getLatency()
{
    if (!_effect || getSampleRate() <= 0.0)
        return 0.0;
    // initialDelay counts samples: 512 at 48000 Hz give about 0.0107 seconds.
    return double(_effect->initialDelay) / getSampleRate();
}

bool GNAudioVSTPlugIn::isExternalPlugIn()
{
    return true;
}

GNString* GNAudioVSTPlugIn::getName()
{
    GNAudioPlugInDescription* description = getPlugInDescription();
    GN_ASSERT(description);
    return description->getTitle();
}

void GNAudioVSTPlugIn::setBypass(bool bypass)
{
    // The effect's answer to effSetBypass is not looked at, so the base class is told in either
    // case.
    GNAudioProcessor::setBypass(bypass);
    dispatch(effSetBypass, 0, bypass ? 1 : 0);
}

// --- Parameters ------------------------------------------------------------------------------------------

int32_t GNAudioVSTPlugIn::getParameterCount()
{
    return _effect ? std::max(0, _effect->numParams) : 0;
}

// The base class sees every call, the effect only indices it has. Parameter events in process and
// the values of a loaded image both arrive through here.
void GNAudioVSTPlugIn::setParameterValue(float value, int32_t index)
{
    GNAudioProcessor::setParameterValue(value, index);
    if (_effect && _effect->setParameter && index >= 0 && index < _effect->numParams) {
        try {
            _effect->setParameter(_effect, index, value);
        } catch (...) {
        }
    }
}

float GNAudioVSTPlugIn::getParameterValue(int32_t index)
{
    GN_ASSERT(_effect);
    // The value comes from the effect and not from the base class, so a change made in the
    // plug-in's own editor shows up. An index out of range gives 0.
    if (!_effect->getParameter || index < 0 || index >= _effect->numParams)
        return 0.0f;
    try {
        return _effect->getParameter(_effect, index);
    } catch (...) {
        return 0.0f;
    }
}

float GNAudioVSTPlugIn::getParameterMinValue(int32_t)
{
    return 0.0f;
}

GNString* GNAudioVSTPlugIn::getParameterName(int32_t index)
{
    return askText(effGetParamName, index);
}

GNString* GNAudioVSTPlugIn::getCurrentParameterValueString(int32_t index)
{
    return askText(effGetParamDisplay, index);
}

GNString* GNAudioVSTPlugIn::getParameterUnit(int32_t index)
{
    return askText(effGetParamLabel, index);
}

bool GNAudioVSTPlugIn::isParameterAutomatable(int32_t index)
{
    GN_ASSERT(_effect);
    return dispatch(effCanBeAutomated, index) != 0;
}

int32_t GNAudioVSTPlugIn::getParameterType(int32_t index)
{
    GN_ASSERT(_effect);
    unsigned char properties[kParameterPropertiesSize] = {};
    dispatch(effGetParameterProperties, index, 0, properties);
    return 0;
}

GNString* GNAudioVSTPlugIn::getControllerClassname()
{
    return GNString::createStaticWithConstCString("GNAudioProcessorVSTController");
}

// --- Programs --------------------------------------------------------------------------------------------

int32_t GNAudioVSTPlugIn::getProgramCount()
{
    GN_ASSERT(_effect);
    return std::max(0, _effect->numPrograms);
}

int32_t GNAudioVSTPlugIn::getProgram()
{
    GN_ASSERT(_effect);
    return int32_t(dispatch(effGetProgram));
}

void GNAudioVSTPlugIn::setProgram(int32_t index)
{
    GN_ASSERT(_effect);
    dispatch(effSetProgram, 0, index);
}

GNString* GNAudioVSTPlugIn::getProgramName()
{
    return askText(effGetProgramName, 0, "Unnamed");
}

void GNAudioVSTPlugIn::setProgramName(GNString* name)
{
    GN_ASSERT(_effect);
    // A longer name is cut to 23 bytes and its zero; a null name sends an empty text.
    char text[24] = {};
    if (name)
        std::strncpy(text, name->getCString(), 23);
    dispatch(effSetProgramName, 0, 0, text);
}

GNList* GNAudioVSTPlugIn::getProgramNames()
{
    // The names are asked once and then kept. setProgramName does not touch this list;
    // setCachedProgramName does.
    if (_programNames)
        return _programNames;
    _programNames = GNList::allocAndInit();
    const int32_t count = getProgramCount();
    if (count > 0) {
        // A name can be read only from the selected program, so each is selected in turn and the
        // earlier one restored. If the last of three was current, the effect ends on it anyway and
        // the extra call is left out.
        const int32_t noted = getProgram();
        for (int32_t i = 0; i < count; ++i) {
            setProgram(i);
            _programNames->addObject(getProgramName());
        }
        if (getProgram() != noted)
            setProgram(noted);
    }
    return _programNames;
}

void GNAudioVSTPlugIn::setCachedProgramName(GNString* name, int32_t index)
{
    // Changes the kept list alone; the effect is not told. Without a list there is nothing to
    // correct, since getProgramNames will ask the effect.
    if (_programNames && name && index >= 0 && index < _programNames->getCount())
        _programNames->setObjectAtIndex(name, index);
}

// --- Bank and preset images ---------------------------------------------------------------------------------

void GNAudioVSTPlugIn::appendProgramRecord(GNData* data)
{
    // Writes the program that is selected at the moment, so a caller that wants another one must
    // select it first. programRecordFits and applyProgramRecord read the same layout and must
    // change along with it.
    appendBig32(data, kChunkMagic);
    // The size field stays 0; the loading code here does not read it.
    appendBig32(data, 0);
    appendBig32(data, kProgramMagic);
    appendBig32(data, 1);
    appendBig32(data, uint32_t(_effect->uniqueID));
    appendBig32(data, uint32_t(_effect->version));
    appendBig32(data, uint32_t(getParameterCount()));
    char name[kProgramNameSize] = {};
    // Remains "Unnamed" when the effect writes no name.
    char asked[kTextBufferSize + 1] = "Unnamed";
    dispatch(effGetProgramName, 0, 0, asked);
    asked[kTextBufferSize] = 0;
    // Takes at most 27 bytes, which leaves the last byte of the field zero.
    std::strncpy(name, asked, kProgramNameSize - 1);
    data->appendBytes(name, kProgramNameSize);
    for (int32_t i = 0; i < getParameterCount(); ++i)
        appendBigFloat(data, getParameterValue(i));
}

// An effect that keeps its state in chunks hands over the whole bank as one block of its own
// making. Otherwise, or if it gives no chunk, each program is selected and written as a record.
// Null means that there is no effect or that an exception came up.
GNData* GNAudioVSTPlugIn::createBankData()
{
    if (!_effect)
        return nullptr;
    GNData* result = nullptr;
    GN_DURING
    {
        GNData* data = GNData::createWithLength(0);
        const uint32_t current = _vstVersion >= 2400 ? uint32_t(getProgram()) : 0;
        const unsigned char future[124] = {};
        void* chunk = nullptr;
        const intptr_t chunkSize = (_effect->flags & effFlagsProgramChunks) ? dispatch(effGetChunk, 0, 0, &chunk) : 0;
        if (chunkSize > 0 && chunk && chunkSize <= INT32_MAX) {
            // These eight fields, the 124 zero bytes and the chunk's size make up the 160 bytes of
            // kChunkBankHeaderSize.
            for (uint32_t value : { kChunkMagic, 0u, kChunkBankMagic, 1u, uint32_t(_effect->uniqueID),
                     uint32_t(_effect->version), 1u, current })
                appendBig32(data, value);
            data->appendBytes(future, sizeof future);
            appendBig32(data, uint32_t(chunkSize));
            // The chunk remains the effect's own memory and is not freed here.
            data->appendBytes(chunk, int64_t(chunkSize));
        } else {
            // The loop below changes the selected program, so the present one is noted and
            // selected again afterwards.
            const int32_t noted = getProgram();
            for (uint32_t value : { kChunkMagic, 0u, kBankMagic, 1u, uint32_t(_effect->uniqueID),
                     uint32_t(_effect->version), uint32_t(getProgramCount()), current })
                appendBig32(data, value);
            data->appendBytes(future, sizeof future);
            // With 3 parameters a record takes 56 + 12 = 68 bytes, and a bank of 2 programs 156 +
            // 136 = 292.
            for (int32_t i = 0; i < getProgramCount(); ++i) {
                setProgram(i);
                appendProgramRecord(data);
            }
            setProgram(noted);
        }
        result = data;
    }
    GN_HANDLER
    {
        result = nullptr;
    }
    GN_ENDHANDLER
    return result;
}

// Holds just the selected program, written as plain parameter values even for an effect that uses
// chunks for its bank.
GNData* GNAudioVSTPlugIn::createPresetData()
{
    if (!_effect)
        return nullptr;
    GNData* result = nullptr;
    GN_DURING
    {
        GNData* data = GNData::createWithLength(0);
        appendProgramRecord(data);
        result = data;
    }
    GN_HANDLER
    {
        result = nullptr;
    }
    GN_ENDHANDLER
    return result;
}

// Tests the header's size first, which keeps the reads behind it inside the data. The parameter
// count must be exactly the effect's: with 3 parameters at least 68 bytes are needed, and further
// bytes at the end do no harm.
bool GNAudioVSTPlugIn::programRecordFits(const unsigned char* bytes, int64_t size)
{
    const int64_t parameters = getParameterCount();
    return size >= kProgramHeaderSize && readBig32(bytes) == kChunkMagic && readBig32(bytes + 8) == kProgramMagic
        && int64_t(readBig32(bytes + 24)) == parameters && size >= kProgramHeaderSize + parameters * 4;
}

// Overwrites the name and values of the selected program. Nothing here looks at the size, so
// programRecordFits must have said yes before.
void GNAudioVSTPlugIn::applyProgramRecord(const unsigned char* bytes)
{
    // The stored name may fill its field without a terminating zero.
    char name[kProgramNameSize + 1] = {};
    std::memcpy(name, bytes + 28, kProgramNameSize);
    dispatch(effSetProgramName, 0, 0, name);
    for (int32_t i = 0; i < getParameterCount(); ++i)
        setParameterValue(readBigFloat(bytes + kProgramHeaderSize + int64_t(i) * 4), i);
}

// Tests magic, format version, unique ID and plug-in version before anything is changed; a false
// answer means that the effect still has its old state. After a bank of records the last program
// is left selected, and restoring the earlier one is up to the caller.
bool GNAudioVSTPlugIn::loadBankBytes(const unsigned char* bytes, int64_t size)
{
    if (size < kBankHeaderSize || readBig32(bytes) != kChunkMagic || readBig32(bytes + 12) > 1)
        return false;
    const uint32_t magic = readBig32(bytes + 8);
    const bool samePlugIn = int32_t(readBig32(bytes + 16)) == _effect->uniqueID
        && int32_t(readBig32(bytes + 20)) == _effect->version;
    if (!samePlugIn)
        return false;
    if (magic == kBankMagic) {
        const int64_t programs = int64_t(readBig32(bytes + 24));
        if (programs != getProgramCount())
            return false;
        // Records lie behind each other without gaps, so record j starts at 156 + j * recordSize.
        const int64_t recordSize = kProgramHeaderSize + int64_t(getParameterCount()) * 4;
        if (size - kBankHeaderSize < programs * recordSize)
            return false;
        // All records are tested before the first is applied; a bad one in the middle would
        // otherwise leave half a bank loaded.
        for (int64_t j = 0; j < programs; ++j)
            if (!programRecordFits(bytes + kBankHeaderSize + j * recordSize, recordSize))
                return false;
        for (int64_t j = 0; j < programs; ++j) {
            setProgram(int32_t(j));
            applyProgramRecord(bytes + kBankHeaderSize + j * recordSize);
        }
        return true;
    }
    if (magic != kChunkBankMagic || size < kChunkBankHeaderSize)
        return false;
    const int64_t chunkSize = int64_t(readBig32(bytes + 156));
    // The stated size must fit into what follows the header: of 200 bytes, at most 40 can be
    // chunk.
    if (chunkSize > size - kChunkBankHeaderSize)
        return false;
    // The plug-in gets its own copy: the caller's bytes are not its to change.
    std::string chunk(reinterpret_cast<const char*>(bytes + kChunkBankHeaderSize), size_t(chunkSize));
    dispatch(effSetChunk, 0, intptr_t(chunkSize), chunk.data());
    return true;
}

// Loading selects one program after another, so the selected number is noted first and set again
// whether the bank did fit or not.
bool GNAudioVSTPlugIn::loadBankData(GNData* data)
{
    if (!_effect || !data)
        return false;
    bool loaded = false;
    GN_DURING
    {
        const int32_t noted = getProgram();
        {
            LockedBytes bytes(data);
            loaded = loadBankBytes(bytes.bytes(), bytes.size());
        }
        setProgram(noted);
    }
    GN_HANDLER
    {
    }
    GN_ENDHANDLER
    return loaded;
}

// Replaces the selected program only. Whether the image fits is decided by its magics, its
// parameter count and its size.
bool GNAudioVSTPlugIn::loadPresetData(GNData* data)
{
    if (!_effect || !data)
        return false;
    bool loaded = false;
    GN_DURING
    {
        LockedBytes bytes(data);
        if (programRecordFits(bytes.bytes(), bytes.size())) {
            applyProgramRecord(bytes.bytes());
            loaded = true;
        }
    }
    GN_HANDLER
    {
    }
    GN_ENDHANDLER
    return loaded;
}

GNData* GNAudioVSTPlugIn::createParameterState()
{
    GNData* bank = createBankData();
    if (!bank)
        return nullptr;
    const uint32_t program = uint32_t(getProgram()) & 0x7fffffffu;
    // The top bit keeps the way of processing, the other 31 the program: program 5 with replacing
    // gives 0x80000005. setParameterState takes the two apart again.
    appendBig32(bank, (usesReplacing() ? 0x80000000u : 0u) | program);
    return bank;
}

void GNAudioVSTPlugIn::setParameterState(GNData* data)
{
    GN_ASSERT(data);
    if (!_effect)
        return;
    GN_DURING
    {
        const int32_t noted = getProgram();
        uint32_t trailer = 0;
        bool hasTrailer = false;
        {
            LockedBytes bytes(data);
            if (bytes.size() >= kTrailerSize) {
                // The last four bytes belong to the trailer and are held back from the bank. The
                // loader's answer is not used: the trailer counts even if the bank did not fit.
                loadBankBytes(bytes.bytes(), bytes.size() - kTrailerSize);
                trailer = readBig32(bytes.bytes() + bytes.size() - kTrailerSize);
                hasTrailer = true;
            }
        }
        setProgram(noted);
        if (hasTrailer) {
            // The same rule as in setUsesReplacing: without the flag the saved bit is ignored.
            if (_effect->flags & effFlagsCanReplacing)
                _replacingChoice = (trailer & 0x80000000u) != 0;
            const int32_t program = int32_t(trailer & 0x7fffffffu);
            if (program != getProgram())
                setProgram(program);
        }
    }
    GN_HANDLER
    {
    }
    GN_ENDHANDLER
}

// --- Bank and preset files ---------------------------------------------------------------------------------
// The plug-in editor's "File" pull-down calls these: its save and open
// panels start at getProposedFilePath with the file type, and after a load
// it rebuilds the program pop-up from the plug-in's names.

GNFileType* GNAudioVSTPlugIn::getBankFileType()
{
    // Made on the first call and then shared, so that the registration and a file panel work with
    // the same object.
    static GNFileType* type = GNFileType::createPermanentType("VST Bank", "global.audio.vst.bank", { "fxb" });
    return type;
}

GNFileType* GNAudioVSTPlugIn::getPresetFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("VST Preset", "global.audio.vst.preset", { "fxp" });
    return type;
}

void GNAudioVSTPlugIn::registerFileTypes()
{
    GNFileType::registerFileType(getBankFileType());
    GNFileType::registerFileType(getPresetFileType());
}

GNFilePath* GNAudioVSTPlugIn::getProposedFilePath(GNFileType* type)
{
    GNFilePath* library = getPlugInPath();
    GNFilePath* folder = library->getDirectory();
    GNAudioPlugInDescription* description = getPlugInDescription();
    // A title from the plug-in names a file in the folder, never another place.
    GNString* name = description->getTitle() ? GNCreateValidFileName(description->getTitle()) : nullptr;
    // If the title is missing, or nothing of it is left as a file name, the library's own name
    // serves.
    if (!name || name->getLength() == 0)
        name = library->getLastPathComponentWithoutExtension();
    return folder ? folder->getPathToFileWithNameAndFileType(name, type) : nullptr;
}

bool GNAudioVSTPlugIn::saveImageToFilePath(GNData* image, GNFilePath* path, const char* kind)
{
    GN_ASSERT(path);
    // createBankData and createPresetData answer null without an effect or after an exception.
    // That is logged here, and the file is not touched.
    if (!image) {
        GNLog("No VST %s of '%s' to save to '%s'", kind, getName() ? getName()->getCString() : "",
            path->getPosixPath()->getUTF8String().c_str());
        return false;
    }
    // Logs its own failure and leaves an existing file as it was.
    return image->writeToFilePath(path);
}

bool GNAudioVSTPlugIn::saveBankToFilePath(GNFilePath* path)
{
    return saveImageToFilePath(createBankData(), path, "bank");
}

bool GNAudioVSTPlugIn::savePresetToFilePath(GNFilePath* path)
{
    return saveImageToFilePath(createPresetData(), path, "preset");
}

bool GNAudioVSTPlugIn::loadImageFromFilePath(GNFilePath* path, bool bank)
{
    GN_ASSERT(path);
    const char* kind = bank ? "bank" : "preset";
    // No image holds more than a chunk of the largest size its header can state.
    const bool fits = path->isFile() && path->getFileSize() <= kChunkBankHeaderSize + int64_t(UINT32_MAX);
    // Kind and size of the file are looked at first, so a folder or an oversized file is not read
    // into memory.
    GNData* data = fits ? GNData::createWithContentsOfFilePath(path) : nullptr;
    if (!data) {
        GNLog("Cannot read VST %s file '%s'", kind, path->getPosixPath()->getUTF8String().c_str());
        return false;
    }
    // The program before the load is the program after it.
    if (bank ? loadBankData(data) : loadPresetData(data))
        return true;
    GNLog("VST %s file '%s' does not fit '%s'; nothing loaded", kind, path->getPosixPath()->getUTF8String().c_str(),
        getName() ? getName()->getCString() : "");
    return false;
}

bool GNAudioVSTPlugIn::loadBankFromFilePath(GNFilePath* path)
{
    return loadImageFromFilePath(path, true);
}

bool GNAudioVSTPlugIn::loadPresetFromFilePath(GNFilePath* path)
{
    return loadImageFromFilePath(path, false);
}

GNString* GNAudioVSTPlugIn::getVendorName()
{
    GNString* vendor = askText(effGetVendorString, 0);
    // An empty answer becomes null, which leaves callers one case to test for a missing vendor.
    return vendor && vendor->getLength() > 0 ? vendor : nullptr;
}

// --- Shell libraries ---------------------------------------------------------------------------------------

std::vector<GNAudioVSTPlugIn::ShellPlugIn> GNAudioVSTPlugIn::getShellPlugIns()
{
    std::vector<ShellPlugIn> plugIns;
    if (!_effect || dispatch(effGetPlugCategory) != kPlugCategoryShell)
        return plugIns;
    // Asks for the next plug-in until the effect answers 0. Two more things end the loop: an ID
    // already in the list, which would otherwise repeat without end, and the limit
    // kMaximumShellPlugIns.
    while (int32_t(plugIns.size()) < kMaximumShellPlugIns) {
        // Cleared for every turn, so an entry without a name does not inherit the one before.
        char name[kVendorTextSize + 1] = {};
        const auto id = int32_t(dispatch(effShellGetNextPlugin, 0, 0, name));
        if (id == 0)
            break;
        if (std::any_of(plugIns.begin(), plugIns.end(), [id](const ShellPlugIn& known) { return known.uniqueID == id; }))
            break;
        name[kVendorTextSize - 1] = 0;
        plugIns.push_back(ShellPlugIn { id, name });
    }
    return plugIns;
}

// --- Editor ------------------------------------------------------------------------------------------------

bool GNAudioVSTPlugIn::hasEditor()
{
    // Negative means not asked yet. The answer is kept from then on, a no as well as a yes, and
    // the effect is not asked again.
    if (_hasEditorAnswer >= 0)
        return _hasEditorAnswer == 1;
    // Set to no in advance, so that each early return below leaves that answer behind.
    _hasEditorAnswer = 0;
    if (!_effect || !(_effect->flags & effFlagsHasEditor))
        return false;
    // The effect points this at a rectangle of its own, which is read here and not freed.
    EditorRect* rect = nullptr;
    if (dispatch(effEditGetRect, 0, 0, &rect) == 0 || !rect)
        return false;
    _editorX = rect->left;
    _editorY = rect->top;
    _editorWidth = float(rect->right - rect->left);
    _editorHeight = float(rect->bottom - rect->top);
    // A side of 1 or less becomes 600, which holds until openEditor asks the effect again.
    if (_editorWidth <= 1.0f)
        _editorWidth = 600.0f;
    if (_editorHeight <= 1.0f)
        _editorHeight = 600.0f;
    _hasEditorAnswer = 1;
    return true;
}

void GNAudioVSTPlugIn::getEditorRect(float* x, float* y, float* width, float* height)
{
    // The fields read below get their values from hasEditor.
    GN_ASSERT(hasEditor());
    if (x)
        *x = _editorX;
    if (y)
        *y = _editorY;
    if (width)
        *width = _editorWidth;
    if (height)
        *height = _editorHeight;
}

void GNAudioVSTPlugIn::setEditorHost(EditorHost* host)
{
    gEditors.host = host;
    // Idling needs a host and a living plug-in, and whichever comes second starts it: this line if
    // plug-ins exist already, initObject if the host was there first.
    if (host && gEditors.lock)
        host->startIdling();
}

GNAudioVSTPlugIn::EditorHost* GNAudioVSTPlugIn::getEditorHost()
{
    return gEditors.host;
}

int32_t GNAudioVSTPlugIn::getEditorListCount()
{
    if (!gEditors.lock)
        return 0;
    EditorLockHolder hold;
    return int32_t(gEditors.plugIns.size());
}

// Gives each open editor its idle call and frees the lock between plug-ins. With tryLock a turn is
// skipped while another thread holds the lock, instead of making the caller wait.
void GNAudioVSTPlugIn::idleEditors()
{
    // A reference of its own, because the release of the last plug-in during the loop drops
    // gEditors.lock.
    GNRef<GNLock> lock = gEditors.lock;
    if (!lock || !lock->tryLock())
        return;
    // Read once: a plug-in added during the loop waits for the next call.
    const size_t count = gEditors.plugIns.size();
    lock->unlock();
    for (size_t position = 0; position < count; ++position) {
        if (!lock->tryLock())
            continue;
        // The list may have shrunk while the lock was free.
        if (position < gEditors.plugIns.size()) {
            GNAudioVSTPlugIn* plugIn = gEditors.plugIns[position];
            if (plugIn->_effect && plugIn->_editorOpen && gEditors.host && gEditors.host->hasEditorWindow(plugIn))
                plugIn->dispatch(effEditIdle);
        }
        lock->unlock();
    }
}

intptr_t GNAudioVSTPlugIn::answerSizeRequest(int32_t width, int32_t height)
{
    // A plug-in asking for no size, a negative one or one no screen shows
    // is refused rather than handed to the window.
    if (width <= 0 || height <= 0 || width > kMaximumEditorSize || height > kMaximumEditorSize)
        return 0;
    // Resizing the window can make the plug-in ask for a size again. The flag refuses that inner
    // request and so ends the recursion.
    if (_resizingEditor || !gEditors.host)
        return 0;
    _resizingEditor = true;
    bool resized = false;
    try {
        resized = gEditors.host->resizeEditor(this, width, height);
    } catch (...) {
        // A host that throws counts as a refusal, and catching it here lets the flag be cleared
        // below.
        resized = false;
    }
    _resizingEditor = false;
    // Only a size the host has accepted is remembered for getEditorRect.
    if (resized) {
        _editorWidth = float(width);
        _editorHeight = float(height);
    }
    return resized ? 1 : 0;
}

void GNAudioVSTPlugIn::openEditor(void* parentWindow)
{
    GN_ASSERT(_effect);
    GN_ASSERT(hasEditor());
    EditorLockHolder hold;
    // The effect puts its own view into the parent window. The lock keeps idle and key calls from
    // other threads out until that is done.
    dispatch(effEditOpen, 0, 0, parentWindow);
    EditorRect* rect = nullptr;
    // Asked again because an effect may know its real size only now. A side of 0 or less keeps the
    // earlier value.
    if (dispatch(effEditGetRect, 0, 0, &rect) != 0 && rect) {
        const int32_t width = rect->right - rect->left;
        const int32_t height = rect->bottom - rect->top;
        if (width > 0)
            _editorWidth = float(width);
        if (height > 0)
            _editorHeight = float(height);
    }
    _editorOpen = true;
}

void GNAudioVSTPlugIn::closeEditor()
{
    if (!_editorOpen)
        return;
    EditorLockHolder hold;
    // Cleared before the call: the lock is recursive, so an idle or key call that comes in on this
    // thread during the close must find the editor marked as closed.
    _editorOpen = false;
    dispatch(effEditClose);
}

bool GNAudioVSTPlugIn::editKey(int32_t opcode, int32_t character, int32_t virtualKey, int32_t modifiers)
{
    if (!_editorOpen)
        return false;
    EditorLockHolder hold;
    // The key event is spread over the general arguments: the character as index, the virtual key
    // as value and the modifiers as the float. A true answer means that the effect has used the
    // key.
    return dispatch(opcode, character, virtualKey, nullptr, float(modifiers)) != 0;
}

bool GNAudioVSTPlugIn::editKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    return editKey(effEditKeyDown, character, virtualKey, modifiers);
}

bool GNAudioVSTPlugIn::editKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    return editKey(effEditKeyUp, character, virtualKey, modifiers);
}

// --- Plug-in folders -----------------------------------------------------------------------------------

namespace {

struct FolderCache {
    std::mutex lock;
    // Kept apart from the folder so that an empty result is remembered as well and not looked up
    // again.
    bool looked = false;
    std::string folder;
};
FolderCache& folderCache()
{
    static FolderCache cache;
    return cache;
}

bool isDirectory(const std::string& path)
{
    PlatformFileInfo info;
    return !path.empty() && PlatformFileSystem::getInfo(path, &info, true) && info.isDirectory;
}

std::string lookUpPlugInFolder()
{
    // The first source with an answer wins: the preference, the registry value, an existing
    // directory from VST_PATH, the usual folders and last a "Vstplugins" folder next to the
    // program. The preference, the registry value and the last one are returned without a test
    // that they exist.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
        // A stored value of another class gives null in the cast and counts as not set.
        auto* folder = dynamic_cast<GNString*>(
            preferences->getObjectForKey(GNString::createStaticWithConstCString("GNAudioVSTPlugInFolderName")));
        if (folder && folder->getLength() > 0)
            return folder->getUTF8String();
    }
    PlatformRegistryValue value;
    if (PlatformRegistry::get()->readValue(PlatformRegistryRoot::LocalMachine, "SOFTWARE\\VST", "VSTPluginsPath", &value)
        && value.kind == PlatformRegistryValue::String && !value.text.empty()) {
        std::string folder = value.text;
        // The rest of the code splits and joins paths at forward slashes.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        return folder;
    }
    if (const char* paths = std::getenv("VST_PATH")) {
        const std::string list = paths;
        size_t start = 0;
        while (start <= list.size()) {
            // After the last colon find gives npos, which min turns into the end of the list;
            // start then passes the size and the loop ends. "/a:/b" tries the characters 0 to 2,
            // then 3 to 5. An empty part is refused by isDirectory.
            const size_t end = std::min(list.find(':', start), list.size());
            const std::string folder = list.substr(start, end - start);
            if (isDirectory(folder))
                return folder;
            start = end + 1;
        }
    }
    // Without a home directory its two entries below become empty texts, which isDirectory
    // refuses. The first existing folder in the list is taken, so its order matters.
    const std::string home = PlatformFileSystem::getHomeDirectory();
    // Debian installs Linux VST plug-ins into "lxvst" folders.
    for (const std::string& folder : { home.empty() ? std::string() : home + "/.vst", std::string("/usr/local/lib/vst"),
             std::string("/usr/lib/vst"), home.empty() ? std::string() : home + "/.lxvst",
             std::string("/usr/local/lib/lxvst"), std::string("/usr/lib/lxvst") })
        if (isDirectory(folder))
            return folder;
    const std::string program = PlatformProcess::getProgramPath();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash) + "/Vstplugins";
}

std::string modificationTimeText(int64_t seconds)
{
    const time_t time = time_t(seconds);
    tm local {};
    // Local time: the same file gives another text once the time zone changes.
    localtime_r(&time, &local);
    char text[64];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// Folders nest at most this deep below the searched one.
constexpr int32_t kMaximumFolderDepth = 16;

void searchFolder(const std::string& path, int32_t depth, GNList* found)
{
    PlatformFileInfo info;
    if (!PlatformFileSystem::getInfo(path, &info, depth == 0))
        return;
    if (info.isFile) {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        // Only the part behind the last dot counts: "synth.so" passes, "synth.so.1" does not. The
        // look into the library stands last in the chain, so it is made only for names that have
        // passed.
        if (dot == std::string::npos || name.substr(dot + 1) != "so" || name.rfind("Sonavire", 0) == 0
            || !GNAudioVSTPlugIn::isVSTLibrary(path))
            return;
        // The full path becomes the identifier that loadPlugIn later loads; the name loses its
        // ".so".
        found->addObject(GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST,
            GNString::createWithCString(path.c_str()), GNString::createWithCString(name.substr(0, dot).c_str()),
            GNString::createWithCString(modificationTimeText(info.modificationTime).c_str())));
        return;
    }
    // The searched folder has depth 0, so folders down to depth 16 are listed and files directly
    // in them still count. The limit also ends a search in which folders lead back to themselves.
    if (!info.isDirectory || depth > kMaximumFolderDepth)
        return;
    std::vector<std::string> names;
    // A folder that cannot be listed is passed over, and the search goes on with the others.
    if (!PlatformFileSystem::listDirectory(path, &names))
        return;
    for (const std::string& name : names)
        if (!name.empty())
            searchFolder(path + "/" + name, depth + 1, found);
}

}  // namespace

std::string GNAudioVSTPlugIn::getPlugInFolder()
{
    FolderCache& cache = folderCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.looked)
            return cache.folder;
    }
    // Done without the lock, because it reads preferences, registry and disk. Two threads may both
    // look; the result stored last is kept.
    const std::string folder = lookUpPlugInFolder();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.looked = true;
    cache.folder = folder;
    return folder;
}

void GNAudioVSTPlugIn::setPlugInFolder(const std::string& folder)
{
    FolderCache& cache = folderCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    // A given folder is taken as it is and ends the looking. An empty text clears the memory, and
    // the next getPlugInFolder looks anew.
    cache.looked = !folder.empty();
    cache.folder = folder;
}

GNList* GNAudioVSTPlugIn::getPlugInFolders()
{
    GNList* folders = GNList::create();
    const std::string folder = getPlugInFolder();
    // The list holds one folder, or none if the lookup found nothing.
    if (!folder.empty())
        folders->addObject(GNString::createWithCString(folder.c_str()));
    return folders;
}

GNList* GNAudioVSTPlugIn::findBinariesInFolder(const std::string& path)
{
    GNList* found = GNList::create();
    std::string folder = path;
    // Trailing slashes go, since searchFolder adds its own: "/vst//" becomes "/vst". A lone "/"
    // stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    searchFolder(folder, 0, found);
    return found;
}

bool GNAudioVSTPlugIn::isVSTLibrary(const std::string& path)
{
    return PlatformPlugInLibrary::hasPlugInEntry(path);
}
