// The dictionaries of sound files' notes, cached by path, and the questions
// the views ask of them.

#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "Common/Model/RKPosValue.h"
#include "Common/UserInterface/SVMidiFileFromSvdReader.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include "Platform/PlatformFileSystem.h"

#include <string>
#include <unordered_set>

namespace {

constexpr int32_t kCachedDictionaries = 100;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Path to dictionary, and the paths in order of use (the least recently
// used first): paths, not dictionaries, since two files with the same notes
// give equal dictionaries. Made on first use and kept for the process.
GNDictionary* cachedDictionaries()
{
    static GNDictionary* cache = GNDictionary::allocAndInit().detach();
    return cache;
}

GNList* pathsInOrderOfUse()
{
    static GNList* order = GNList::allocAndInit().detach();
    return order;
}

// Sound files on the disk that had no definition file ("<path>.svd") when
// last read. The views ask of every row at every repaint; such a file is
// answered without reading as long as its definition is still missing, and
// read anew as soon as one appears. Bounded: emptied when it grows past
// kRememberedWithoutDefinition paths.
constexpr size_t kRememberedWithoutDefinition = 4096;

std::unordered_set<std::string>& soundFilesWithoutDefinition()
{
    static auto* paths = new std::unordered_set<std::string>;
    return *paths;
}

bool definitionExists(const std::string& soundFile)
{
    return PlatformFileSystem::exists(soundFile + ".svd");
}

// What a file without notes is answered: the flag alone, as the reader
// gives it.
SVMidiInfoDictionary* withoutNotes()
{
    return GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(false), str("hasNotes"));
}

GNList* tempoChangesOf(SVMidiInfoDictionary* info)
{
    if (!SVGetMidiInfoHasNotes(info))
        return nullptr;
    auto* changes = dynamic_cast<GNList*>(info->getObjectForKey(str("tempoChanges")));
    return changes && changes->getCount() > 0 ? changes : nullptr;
}

RKPosValue* changeAt(GNList* changes, int32_t index)
{
    return static_cast<RKPosValue*>(changes->getObjectAtIndex(index));
}

} // namespace

SVMidiInfoDictionary* SVGetMidiInfoForPath(GNString* path, SVMidiFileFromSvdReader* reader, GNString* context)
{
    if (!path || path->getLength() == 0)
        return nullptr;
    GNDictionary* cache = cachedDictionaries();
    GNList* order = pathsInOrderOfUse();
    if (auto* cached = static_cast<SVMidiInfoDictionary*>(cache->getObjectForKey(path))) {
        order->moveObjectToEnd(path);
        return cached;
    }
    // Only the shared reader on the disk: another reader or an archive's
    // file answers by rules of its own.
    const bool onDisk = !reader && !context;
    std::string diskPath;
    if (onDisk) {
        diskPath = path->getUTF8String();
        auto& missing = soundFilesWithoutDefinition();
        if (missing.count(diskPath) != 0) {
            if (!definitionExists(diskPath))
                return withoutNotes();
            missing.erase(diskPath);
        }
    }
    if (!reader)
        reader = SVMidiFileFromSvdReader::getSharedInstance();
    SVMidiInfoDictionary* info = reader->readMidiInfoForSoundFile(context, path);
    if (!SVGetMidiInfoHasNotes(info)) {
        if (onDisk && !definitionExists(diskPath)) {
            auto& missing = soundFilesWithoutDefinition();
            if (missing.size() >= kRememberedWithoutDefinition)
                missing.clear();
            missing.insert(diskPath);
        }
        return info;
    }
    // A copy: the caller may change its string afterwards.
    GNString* key = GNString::createWithString(path);
    cache->setObjectForKey(info, key);
    order->addObject(key);
    while (order->getCount() > kCachedDictionaries) {
        cache->removeObjectForKey(order->getFirstObject());
        order->removeObjectAtIndex(0);
    }
    return info;
}

void SVRemoveMidiInfoForPath(GNString* path)
{
    if (!path)
        return;
    soundFilesWithoutDefinition().erase(path->getUTF8String());
    GNDictionary* cache = cachedDictionaries();
    if (!cache->getObjectForKey(path))
        return;
    cache->removeObjectForKey(path);
    GNList* order = pathsInOrderOfUse();
    const int32_t index = order->getIndexOfObject(path);
    if (index >= 0)
        order->removeObjectAtIndex(index);
}

int32_t SVGetMidiInfoCacheCount()
{
    return pathsInOrderOfUse()->getCount();
}

bool SVGetMidiInfoHasNotes(SVMidiInfoDictionary* info)
{
    auto* flag = info ? dynamic_cast<GNNumber*>(info->getObjectForKey(str("hasNotes"))) : nullptr;
    return flag && flag->getBoolValue();
}

double SVGetMidiInfoTimeOffset(SVMidiInfoDictionary* info)
{
    if (!SVGetMidiInfoHasNotes(info))
        return 0.0;
    auto* offset = dynamic_cast<GNNumber*>(info->getObjectForKey(str("timeOffset")));
    return offset ? offset->getDoubleValue() : 0.0;
}

double SVGetMidiInfoTempoAtTime(SVMidiInfoDictionary* info, double beat)
{
    GNList* changes = tempoChangesOf(info);
    if (!changes)
        return 120.0;
    double tempo = changeAt(changes, 0)->getValue();
    for (int32_t i = 1; i < changes->getCount(); ++i) {
        if (changeAt(changes, i)->getPosition() <= beat)
            tempo = changeAt(changes, i)->getValue();
    }
    return tempo;
}

double SVGetMidiInfoSecondsForBeat(SVMidiInfoDictionary* info, double beat)
{
    GNList* changes = tempoChangesOf(info);
    if (!changes)
        return beat;
    double secondsPerBeat = 60.0 / changeAt(changes, 0)->getValue();
    double changeBeat = 0.0;
    double changeSeconds = 0.0;
    for (int32_t i = 1; i < changes->getCount(); ++i) {
        RKPosValue* change = changeAt(changes, i);
        if (change->getPosition() > beat)
            continue;
        changeSeconds += (change->getPosition() - changeBeat) * secondsPerBeat;
        changeBeat = change->getPosition();
        secondsPerBeat = 60.0 / change->getValue();
    }
    const double seconds = (beat - changeBeat) * secondsPerBeat + changeSeconds;
    return seconds < 0.0 ? 0.0 : seconds;
}
