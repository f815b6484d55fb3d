#pragma once

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;

// A graded table of colours: entry i is a red, green and blue component in
// three parallel float blocks, optionally mirrored as GNColor objects. The
// colour scheme of notes owns one: it sizes it (initialise), writes the
// components straight through the three float pointers, then asks for the
// colour objects. Components are stored unchanged; the colour objects clamp
// them to 0..1. User-interface thread only.
class RKColorTable : public GNObject {
    GN_DECLARE_CLASS(RKColorTable)
public:
    // The number of entries initialise makes.
    static constexpr int32_t kInitialColorCount = 100;
    // Archives declaring more entries than this are taken as damaged.
    static constexpr int32_t kMaximumColorCount = 65536;

    // Drops any blocks and the colour objects' flag, then makes three blocks
    // of 100 zero floats (archived as 32-bit values), locked, their pointers
    // cached.
    void initialise();

    int32_t getColorCount() const { return _colorCount; }
    // The locked components of entries 0 .. getColorCount() - 1; null before
    // initialise.
    float* getRedValues() const { return _redPointer; }
    float* getGreenValues() const { return _greenPointer; }
    float* getBlueValues() const { return _bluePointer; }

    // Stores the flag and drops the current colour list; when set, makes a
    // new list of one GNColor per entry, in order, from the entry's
    // components as they are now.
    void setCreatesColors(bool creates);
    bool createsColors() const { return _createsColors; }
    // The list the last setCreatesColors(true) made; null after
    // setCreatesColors(false), initialise and reading. Not owned.
    GNList* getColors() const { return _colors; }

    // The red, green and blue blocks as objects, the count (int) and the
    // flag (bool); no class version. Reading keeps no colour list (the owner
    // turns the colours on again). Blocks that do not hold the count's floats
    // are damage: logged, reported through the coder's error message, and the
    // table is left empty.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void releaseObjects() override;

private:
    void releaseBlocks();
    void cachePointers();
    bool blocksHoldCount() const;

    GNRef<GNData> _redValues;
    GNRef<GNData> _greenValues;
    GNRef<GNData> _blueValues;
    int32_t _colorCount = 0;
    bool _createsColors = false;
    bool _pointersCached = false;
    float* _redPointer = nullptr;
    float* _greenPointer = nullptr;
    float* _bluePointer = nullptr;
    GNRef<GNList> _colors;
};
