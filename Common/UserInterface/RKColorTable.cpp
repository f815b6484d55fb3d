/*
 * Keeps colour components in three parallel float blocks that stay locked while their raw pointers
 * are cached. Blocks come from initialise or from an archive; both paths end in cachePointers, and
 * releaseBlocks undoes it. Reading takes two steps: initWithCoder takes the references, and
 * awakeFromCoder checks the lengths before it locks anything. The colour list is a snapshot, so
 * setCreatesColors must be called again after components change.
 */
#include "Common/UserInterface/RKColorTable.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"

GN_DEFINE_CLASS(RKColorTable, GNObject)
{
}

namespace {

// The byte-order code of blocks of 32-bit floats.
constexpr int32_t kSwapFloat32 = 2;

// The count is widened to 64 bits before the multiplication, so it cannot overflow there; 100
// entries make 400 bytes.
GNData* makeBlock(int32_t count)
{
    GNData* block = GNData::createWithLength(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(float)));
    block->setSwapEncoding(kSwapFloat32);
    return block;
}

} // namespace

void RKColorTable::initialise()
{
    // Must come first: cachePointers returns at once while the cached flag is set, and the
    // pointers would not move to the new blocks.
    releaseBlocks();
    _createsColors = false;
    _colors.reset();
    _colorCount = kInitialColorCount;
    _redValues = makeBlock(_colorCount);
    _greenValues = makeBlock(_colorCount);
    _blueValues = makeBlock(_colorCount);
    cachePointers();
}

void RKColorTable::setCreatesColors(bool creates)
{
    _createsColors = creates;
    _colors.reset();
    if (!creates)
        return;
    GNOwned<GNList> colors = GNList::allocAndInit();
    colors->ensureCapacity(_colorCount);
    // Without cached pointers the loop does not run, and the list ends up empty rather than null.
    for (int32_t i = 0; i < _colorCount && _pointersCached; ++i) {
        GNOwned<GNColor> color = GNColor::createColorWithRGB(_redPointer[i], _greenPointer[i], _bluePointer[i]);
        colors->addObject(color.get());
    }
    _colors = std::move(colors);
}

void RKColorTable::releaseObjects()
{
    releaseBlocks();
    _colors.reset();
    GNObject::releaseObjects();
}

void RKColorTable::releaseBlocks()
{
    // The flag pairs each lock with one unlock, which has to happen while the references still
    // reach the blocks.
    if (_pointersCached) {
        _redValues->unlock();
        _greenValues->unlock();
        _blueValues->unlock();
        _pointersCached = false;
    }
    _redPointer = nullptr;
    _greenPointer = nullptr;
    _bluePointer = nullptr;
    _redValues.reset();
    _greenValues.reset();
    _blueValues.reset();
}

void RKColorTable::cachePointers()
{
    if (_pointersCached)
        return;
    _pointersCached = true;
    GNData* blocks[] = { _redValues, _greenValues, _blueValues };
    for (GNData* block : blocks)
        block->lock();
    // A block of length 0 gives a null pointer, so a table of no entries has no component
    // pointers.
    auto floatsOf = [](GNData* block) { return block->getLength() ? static_cast<float*>(block->bytes()) : nullptr; };
    _redPointer = floatsOf(_redValues);
    _greenPointer = floatsOf(_greenValues);
    _bluePointer = floatsOf(_blueValues);
}

bool RKColorTable::blocksHoldCount() const
{
    if (_colorCount < 0 || _colorCount > kMaximumColorCount || !_redValues || !_greenValues || !_blueValues)
        return false;
    // The length must match exactly: for 100 entries, 396 and 404 bytes both fail.
    const int64_t bytes = static_cast<int64_t>(_colorCount) * static_cast<int64_t>(sizeof(float));
    return _redValues->getLength() == bytes && _greenValues->getLength() == bytes
        && _blueValues->getLength() == bytes;
}

// --- Archive ---------------------------------------------------------------------------------

void RKColorTable::encodeWithCoder(GNCoder* coder)
{
    coder->encodeObject(_redValues);
    coder->encodeObject(_greenValues);
    coder->encodeObject(_blueValues);
    coder->encodeInt(_colorCount);
    coder->encodeBool(_createsColors);
}

void RKColorTable::initWithCoder(GNCoder* coder)
{
    releaseBlocks();
    _colors.reset();
    // The order follows encodeWithCoder. An object of another type becomes null here, and
    // blocksHoldCount then rejects the table.
    _redValues = dynamic_cast<GNData*>(coder->decodeObject());
    _greenValues = dynamic_cast<GNData*>(coder->decodeObject());
    _blueValues = dynamic_cast<GNData*>(coder->decodeObject());
    _colorCount = coder->decodeInt();
    _createsColors = coder->decodeBool();
    // The blocks are checked once awake: they read their own bytes after
    // the table.
}

void RKColorTable::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    if (_pointersCached)
        return;
    if (!blocksHoldCount()) {
        GNLog("RKColorTable: the archived table of %d colours is damaged; it is left empty.", _colorCount);
        if (auto* decoder = dynamic_cast<GNCoder*>(coder))
            decoder->setErrorMessage(
                GNString::createWithFormat("RKColorTable: the archived table of %d colours is damaged.", _colorCount));
        releaseBlocks();
        _colorCount = 0;
        _createsColors = false;
        return;
    }
    cachePointers();
}
