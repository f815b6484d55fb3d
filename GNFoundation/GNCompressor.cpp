/*
 * Hands out one compressor per class name, created on first request and kept in a dictionary
 * guarded by a mutex. The base class's two data operations only raise, so a usable compressor
 * overrides both.
 */
#include "GNFoundation/GNCompressor.h"

#include "GNFoundation/GNBzip2Compressor.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

#include <mutex>

GN_DEFINE_CLASS(GNCompressor, GNObject) { }

namespace {

std::mutex gSharedMutex;
GNDictionary* gShared = nullptr;  // class name -> compressor; kept for the process

} // namespace

GNCompressor* GNCompressor::getSharedCompressorWithName(GNString* className)
{
    if (!className)
        return nullptr;
    // The compressors of this library register before the name is looked up.
    GNBzip2Compressor::classDescription();
    // Held until return, so two threads asking for one name get the same instance. A compressor's
    // init must not call back into this method, as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(gSharedMutex);
    if (!gShared)
        gShared = GNDictionary::allocAndInit().detach();
    if (auto* shared = static_cast<GNCompressor*>(gShared->getObjectForKey(className)))
        return shared;
    GNClassDescription* description = getClassDescriptionWithName(className);
    if (!description || !description->canCreateNewObject())
        return nullptr;
    GNObject* object = description->createNewObject();
    object->init();
    // The name may belong to any registered class, so the new object has to prove itself a
    // compressor before it is shared.
    auto* compressor = dynamic_cast<GNCompressor*>(object);
    if (!compressor || !object->isKindOfClassWithName("GNCompressor")) {
        object->release();
        return nullptr;
    }
    gShared->setObjectForKey(compressor, className);
    // Gives up the reference from creation; the dictionary's own keeps the instance alive for the
    // bare pointer returned.
    compressor->release();
    return compressor;
}

GNData* GNCompressor::compressData(GNData*)
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

GNData* GNCompressor::decompressData(GNData*)
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}
