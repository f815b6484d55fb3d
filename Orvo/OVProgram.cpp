/*
 * Keeps a program's key mappings in one slot per key, next to its eight parameter mappings, name
 * and dictionary, and reads and writes all of it as a document. A slot is an atomic pointer that
 * owns a reference: getMappingForKey loads it and replaceSlot exchanges it, so assigning, loading,
 * removing and decoding all end there. A replaced mapping waits in a list of released mappings
 * until purgeReleasedMappings finds that no voice can still need it. Reading goes through
 * initWithCoder, then awakeFromCoder, which checks and links what was read, then
 * rebuildPlayChains.
 */
#include "Orvo/OVProgram.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVParameterMapping.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVTrack.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

GN_DEFINE_CLASS(OVProgram, GNObject) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

// --- Document ----------------------------------------------------------------------------

GNFileType* OVProgram::getProgramFileType()
{
    // Made on the first call; later calls return the same pointer.
    static GNFileType* type
        = OVKeyMapping::createDocumentFileType("Tessel Program", "com.quintara.tessel.program", "tsld");
    return type;
}

// Starts from the key mappings' own list because a program's archive holds key mappings in its
// slots, then adds the two class names that a program brings itself.
void OVProgram::allowProgramClasses(GNCoder* coder)
{
    OVKeyMapping::allowKeyMappingClasses(coder);
    coder->allowClassname("OVProgram");
    coder->allowClassname("OVParameterMapping");
}

OVProgram* OVProgram::readDocumentAtPath(GNFilePath* path)
{
    if (!path)
        return nullptr;
    return readDocumentData(GNData::createWithContentsOfFilePath(path), path->getPosixPath());
}

// A failed read gives null and skips the play chains. The chains are built here, after decoding,
// because they need the mappings already in their slots. Without a source the text "program data"
// stands in for it.
OVProgram* OVProgram::readDocumentData(GNData* data, GNString* source)
{
    auto* program = static_cast<OVProgram*>(OVKeyMapping::readDocumentRoot(data, &allowProgramClasses,
        { "OVProgram" }, "OVProgram", "program", source ? source : str("program data")));
    if (program)
        program->rebuildPlayChains();
    return program;
}

bool OVProgram::writeDocumentToPath(GNFilePath* path)
{
    return path && GNArchiver::create()->writeRootObjectToFilePath(this, path);
}

GNFilePath* OVProgram::getDocumentPathInDocumentsFolder() const
{
    return OVKeyMapping::getDocumentPathInDocumentsFolder(_name, getProgramFileType());
}

// --- Life ----------------------------------------------------------------------------------

void OVProgram::initObject()
{
    GNObject::initObject();
    _name = str("Program");
    _parameterMappings = GNRef<GNList>::adopt(GNList::allocAndInit());
    // The list gets its full count of mappings at once, so that a bit's position in a parameter
    // mask and an index into this list always mean the same mapping.
    for (int32_t i = 0; i < kParameterMappingCount; ++i) {
        GNOwned<OVParameterMapping> mapping = OVParameterMapping::allocAndInit();
        mapping->setProgram(this);
        _parameterMappings->addObject(mapping.get());
    }
    _dictionary = GNRef<GNDictionary>::adopt(GNDictionary::allocAndInit());
    _releasedMappings = GNRef<GNList>::adopt(GNList::allocAndInit());
}

void OVProgram::releaseObjects()
{
    // Must come before _releasedMappings is reset: clearing a slot adds its mapping to that list.
    // Resetting the list afterwards lets go of the mappings without the wait that
    // purgeReleasedMappings makes.
    clearMappings();
    _dictionary.reset();
    _parameterMappings.reset();
    _releasedMappings.reset();
    _name.reset();
    GNObject::releaseObjects();
}

void OVProgram::setName(GNString* name)
{
    _name = name;
}

OVParameterMapping* OVProgram::getParameterMapping(int32_t index) const
{
    if (!_parameterMappings || index < 0 || index >= _parameterMappings->getCount())
        return nullptr;
    // An entry of another class gives null, like an index out of range, so callers check the
    // result.
    return dynamic_cast<OVParameterMapping*>(_parameterMappings->getObjectAtIndex(index));
}

OVKeyMapping* OVProgram::getMappingForKey(int32_t key) const noexcept
{
    if (key < 0 || key >= kSlotCount)
        return nullptr;
    // The acquire pairs with the exchange in replaceSlot: whoever sees the new pointer also sees
    // the settings made on the mapping before it was put in the slot. The pointer comes without a
    // reference of its own; a replaced mapping stays alive through _releasedMappings until the
    // next successful purge.
    return _keyMappings[static_cast<size_t>(key)].load(std::memory_order_acquire);
}

// --- Parameter masks -------------------------------------------------------------------------

uint8_t OVProgram::getParameterMask(int32_t target, int32_t key) const
{
    // Bit i stands for parameter mapping i. If mappings 0 and 3 apply to this target and key, the
    // mask is 1 + 8 = 9; if none applies it is 0. Eight mappings just fill the uint8_t, so a ninth
    // would need a wider type.
    uint8_t mask = 0;
    for (int32_t i = 0; i < kParameterMappingCount; ++i)
        if (OVParameterMapping* mapping = getParameterMapping(i); mapping && mapping->appliesTo(target, key))
            mask = static_cast<uint8_t>(mask | (1u << i));
    return mask;
}

uint8_t OVProgram::getVolumeParameterMask(int32_t key) const
{
    return getParameterMask(OVParameterMapping::TargetVolume, key);
}

uint8_t OVProgram::getPanParameterMask(int32_t key) const
{
    return getParameterMask(OVParameterMapping::TargetPan, key);
}

uint8_t OVProgram::getPitchParameterMask(int32_t key) const
{
    return getParameterMask(OVParameterMapping::TargetPitch, key);
}

uint8_t OVProgram::getFormantParameterMask(int32_t key) const
{
    return getParameterMask(OVParameterMapping::TargetFormant, key);
}

// --- Tempo ---------------------------------------------------------------------------------

void OVProgram::setTempo(double tempo) noexcept
{
    for (int32_t key = 0; key < kSlotCount; ++key)
        if (OVKeyMapping* mapping = getMappingForKey(key))
            mapping->applyTempo(tempo);
}

// Walks the slots as setTempo does, but has each mapping adapt its melodies as well as take the
// tempo.
void OVProgram::setTempoAndAdaptMelodies(double tempo)
{
    for (int32_t key = 0; key < kSlotCount; ++key)
        if (OVKeyMapping* mapping = getMappingForKey(key))
            mapping->applyTempoAndAdaptMelodies(tempo);
}

// --- Mappings ------------------------------------------------------------------------------

void OVProgram::replaceSlot(int32_t key, OVKeyMapping* mapping)
{
    // The slot's own reference is taken before the exchange, so the pointer is already owned when
    // another thread can load it. This also keeps a mapping alive that is put back into the slot
    // it came from.
    if (mapping)
        mapping->retain();
    OVKeyMapping* old = _keyMappings[static_cast<size_t>(key)].exchange(mapping, std::memory_order_acq_rel);
    if (old) {
        // A voice may still play it: kept until no key is held.
        _releasedMappings->addObject(old);
        // Gives up the slot's reference, and only after the list has taken the mapping; the other
        // way round this could be the last reference.
        old->release();
    }
}

// Builds a new mapping around the phrase and hands it the settings of the mapping it replaces:
// volume, pan, quantise, formant offset, pitch and output bus, but not the name. On an empty key
// the new mapping keeps its defaults.
OVKeyMapping* OVProgram::assignArrangementToKey(SVArrangement* arrangement, int32_t key)
{
    if (key < 0 || key >= kSlotCount)
        return nullptr;
    GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
    mapping->setTempo(_instrument ? _instrument->getTempo() : mapping->getTempo());
    mapping->setProgram(this);
    mapping->setArrangement(arrangement);
    mapping->setKey(key);
    // The phrase plays at the instrument's tempo from the first press, not
    // only from the next change of tempo.
    mapping->applyTempoAndAdaptMelodies(mapping->getTempo());
    if (OVKeyMapping* old = getMappingForKey(key)) {
        mapping->setVolume(old->getVolume());
        mapping->setPan(old->getPan());
        mapping->setQuantize(old->getQuantize());
        // Quantise and pitch are applied to the phrase, so both steps are left out when the
        // mapping has no arrangement; the quantise value itself is still carried over.
        if (mapping->getArrangement())
            mapping->applyQuantize();
        mapping->setFormantOffset(old->getFormantOffset());
        if (mapping->getArrangement())
            mapping->setPitchOctaves(old->getPitchOctaves());
        mapping->setOutputBus(old->getOutputBus());
    }
    // Comes last, so that a voice loading the slot finds the mapping with its tempo and settings
    // complete. The slot's reference also keeps the returned pointer valid once the local owner is
    // gone.
    replaceSlot(key, mapping.get());
    return mapping.get();
}

OVKeyMapping* OVProgram::assignCopyOfArrangementToKey(SVArrangement* arrangement, int32_t key)
{
    if (!arrangement || key < 0 || key >= kSlotCount)
        return nullptr;
    // Archiving the phrase and reading it back gives a copy that shares no objects with the
    // original, so edits to one leave the other alone. If that fails, null is returned and the key
    // keeps its present mapping.
    GNData* data = GNArchiver::create()->getDataForRootObject(arrangement);
    auto* copy = dynamic_cast<SVArrangement*>(OVKeyMapping::readDocumentData(data, str("the copied phrase")));
    if (!copy)
        return nullptr;
    GNRef<SVArrangement> keep(copy);
    linkPlayChains(copy);
    return assignArrangementToKey(copy, key);
}

// Puts an existing mapping on the key with its own settings; unlike assignArrangementToKey it
// takes nothing from the mapping it replaces. Other slots are not touched, so a mapping that moves
// from another key has to be removed there separately.
void OVProgram::setMappingForKey(OVKeyMapping* mapping, int32_t key)
{
    if (!mapping || key < 0 || key >= kSlotCount)
        return;
    // Holds the mapping through the calls below, whatever the caller does with its own reference.
    GNRef<OVKeyMapping> keep(mapping);
    mapping->setProgram(this);
    mapping->setKey(key);
    mapping->applyTempoAndAdaptMelodies(_instrument ? _instrument->getTempo() : mapping->getTempo());
    replaceSlot(key, mapping);
    mapping->updateFormant();
    mapping->prepareForPlayback();
}

// Accepts two kinds of document. A key mapping goes on the key as it was saved; a bare arrangement
// gets a new mapping, which inherits the settings of the key's old one and is named after the
// file. A key out of range returns null with no error text, while an unreadable file or another
// root object also fills the error.
OVKeyMapping* OVProgram::loadKeyDocument(GNFilePath* path, int32_t key, GNString** error)
{
    if (error)
        *error = nullptr;
    if (key < 0 || key >= kSlotCount)
        return nullptr;
    GNObject* root = OVKeyMapping::readDocumentAtPath(path);
    if (auto* mapping = dynamic_cast<OVKeyMapping*>(root)) {
        GNRef<OVKeyMapping> keep(mapping);
        linkPlayChains(mapping->getArrangement());
        setMappingForKey(mapping, key);
        return mapping;
    }
    if (auto* arrangement = dynamic_cast<SVArrangement*>(root)) {
        GNRef<SVArrangement> keep(arrangement);
        linkPlayChains(arrangement);
        // Cannot be null here, since the key was checked at the top.
        OVKeyMapping* mapping = assignArrangementToKey(arrangement, key);
        mapping->setName(path->getLastPathComponentWithoutExtension());
        return mapping;
    }
    if (error) {
        GNString* name = path ? path->getLastPathComponent() : nullptr;
        *error = GNString::createWithFormat(
            "The key \"%@\" cannot be loaded: the file is damaged or holds neither a Tessel key nor an arrangement.",
            name ? name : str(""));
    }
    return nullptr;
}

// Voice mode, parameter mappings and dictionary stay as they are; only the keys and the name
// change.
void OVProgram::makeEmpty()
{
    clearMappings();
    setName(str("New Program"));
}

// Stops at the first match from key 0 upward: a mapping found in slots 40 and 60 leaves 40 and
// stays in 60. Null, or a mapping not in the program, changes nothing.
void OVProgram::removeMapping(OVKeyMapping* mapping)
{
    for (int32_t key = 0; mapping && key < kSlotCount; ++key)
        if (getMappingForKey(key) == mapping) {
            replaceSlot(key, nullptr);
            return;
        }
}

void OVProgram::clearMappings()
{
    for (int32_t key = 0; key < kSlotCount; ++key)
        if (getMappingForKey(key))
            replaceSlot(key, nullptr);
}

// Does nothing while a key is held, so it has to be called again later for the list to shrink.
// Without an instrument nothing renders the program and the list is emptied at once.
void OVProgram::purgeReleasedMappings()
{
    if (!_releasedMappings || _releasedMappings->getCount() == 0)
        return;
    if (_instrument) {
        if (_instrument->isAnyKeyHeld())
            return;
        // The buffer in progress may still be reading one of them.
        _instrument->waitUntilNotRendering();
    }
    _releasedMappings->removeAllObjects();
}

void OVProgram::prepareProcessors()
{
    for (int32_t key = 0; key < kSlotCount; ++key)
        if (OVKeyMapping* mapping = getMappingForKey(key))
            mapping->prepareProcessors();
}

void OVProgram::linkPlayChains(SVArrangement* arrangement)
{
    GNList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    // A missing arrangement or track list starts the index at -1, so the loop never runs. The cast
    // is unchecked: the list must hold tracks and nothing else.
    for (int32_t i = tracks ? tracks->getCount() - 1 : -1; i >= 0; --i)
        static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->addAllWaveSegmentsToPlayChain();
}

void OVProgram::rebuildPlayChains()
{
    for (int32_t key = 0; key < kSlotCount; ++key) {
        OVKeyMapping* mapping = getMappingForKey(key);
        SVArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
        if (!arrangement)
            continue;
        linkPlayChains(arrangement);
        mapping->prepareForPlayback();
    }
}

// --- Archive -------------------------------------------------------------------------------

void OVProgram::encodeWithCoder(GNCoder* coder)
{
    coder->encodeObject(_name);
    coder->encodeInt(_voiceMode);
    coder->encodeInt(kSlotCount);
    for (int32_t key = 0; key < kSlotCount; ++key)
        coder->encodeObject(getMappingForKey(key));
    coder->encodeObject(_parameterMappings);
    coder->encodeObject(_dictionary);
    coder->encodeBool(getFollowsHostTempo());
}

void OVProgram::initWithCoder(GNCoder* coder)
{
    // A missing name, like a missing dictionary further down, leaves the value the object already
    // has.
    if (auto* name = coder->decodeObjectOfClass<GNString>())
        _name = name;
    _voiceMode = coder->decodeInt();
    // The archive states its own slot count, so it may differ from kSlotCount: with 60 slots, keys
    // 60 and up are left without a mapping from the file.
    const int32_t slots = coder->decodeInt();
    if (slots < 0) {
        coder->setErrorMessage(GNString::createWithFormat("OVProgram: %d key slots cannot be read.", slots));
        return;
    }
    // Every archived slot is read, so that the values after them stay in
    // step; slots beyond the keys are dropped.
    for (int32_t i = 0; i < slots && !coder->hasFailed(); ++i) {
        OVKeyMapping* mapping = coder->decodeObjectOfClass<OVKeyMapping>();
        if (i >= kSlotCount || !mapping)
            continue;
        replaceSlot(i, mapping);
    }
    // Checked once the list's entries are read (awakeFromCoder).
    _parameterMappings = coder->decodeObjectOfClass<GNList>();
    if (auto* dictionary = coder->decodeObjectOfClass<GNDictionary>())
        _dictionary = dictionary;
    setFollowsHostTempo(coder->decodeBool());
    // What was read in place of a slot is not a mapping that was replaced.
    _releasedMappings->removeAllObjects();
}

void OVProgram::awakeFromCoder(GNObject* reader)
{
    GNObject::awakeFromCoder(reader);
    auto* coder = dynamic_cast<GNCoder*>(reader);
    // The masks read eight mappings.
    const int32_t count = _parameterMappings ? _parameterMappings->getCount() : 0;
    // Seven mappings fail with "holds 7 parameter mappings; a program needs 8", and a missing list
    // counts as 0. More than eight are accepted; all of them are checked and linked below, but the
    // masks use the first eight.
    if (count < kParameterMappingCount) {
        if (coder)
            coder->setErrorMessage(GNString::createWithFormat(
                "OVProgram: the archive holds %d parameter mappings; a program needs %d.", count,
                kParameterMappingCount));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto* mapping = dynamic_cast<OVParameterMapping*>(_parameterMappings->getObjectAtIndex(i));
        if (!mapping) {
            if (coder)
                coder->setErrorMessage(GNString::createWithFormat(
                    "OVProgram: parameter mapping %d of the archive is no parameter mapping.", i));
            return;
        }
        mapping->setProgram(this);
    }
    // A program writes plain values into its dictionary and its mappings
    // into their list: a list or dictionary there that holds itself comes
    // from a damaged file, and would keep itself alive after the program.
    // Refused, the reader lets go of it.
    if (GNCoder::reachesALoopThroughCollections(_parameterMappings)
        || GNCoder::reachesALoopThroughCollections(_dictionary)) {
        if (coder)
            coder->setErrorMessage(
                str("OVProgram: its dictionary or parameter mappings hold a list that holds itself."));
        return;
    }
    for (int32_t key = 0; key < kSlotCount; ++key)
        if (OVKeyMapping* mapping = getMappingForKey(key)) {
            // The slot decides the key, whatever key the mapping had when it was read, so the two
            // cannot disagree after loading. This step is reached only when all the checks above
            // have passed.
            mapping->setKey(key);
            mapping->setProgram(this);
        }
}
