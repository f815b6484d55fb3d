#pragma once

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;

// A table of spectral weights that the engine computes from the sound of
// neighbouring wave segments and hands to a wave segment's play segment:
// `rowCount` rows of `binCount` floats, or of `binCount` pairs of floats when
// the table was generated from phases. The wave segment that made it owns it;
// it can also be saved to a file on its own. User-interface thread only; the
// play segment reads the float block while the segment's play data is locked.
class SVTransformationFilter : public GNModelObject {
    GN_DECLARE_CLASS(SVTransformationFilter)
public:
    // Replaces the table with a zeroed one of floatCount floats for the caller
    // to fill.
    void allocateFilterData(int32_t floatCount);
    GNData* getFilterData() const { return _filterData; }

    int32_t getBinCount() const { return _binCount; }
    void setBinCount(int32_t count) { _binCount = count; }
    int32_t getRowCount() const { return _rowCount; }
    void setRowCount(int32_t count) { _rowCount = count; }
    // Handed on with the table; nothing in this system changes it.
    float getFilterValue() const { return _filterValue; }
    bool usesPhases() const { return _usesPhases; }
    void setUsesPhases(bool usesPhases) { _usesPhases = usesPhases; }

    // Autoreleased, unlike GNObject's copy: a new, empty filter; neither the
    // table nor the numbers are copied.
    SVTransformationFilter* copy() override;

    // Version 1 of "SVTransformationFilter": the table as an object, the bin
    // and row counts, the filter value and the phases flag (version 0 has no
    // flag and keeps the current one).
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A table shorter than its counts say is dropped with a log line, so the
    // play engine never reads past it. Checked here, not while reading: the
    // unarchiver lets the table read its own bytes only after the filter.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNData> _filterData;
    int32_t _binCount = 0;
    int32_t _rowCount = 0;
    float _filterValue = 100.0f;
    bool _usesPhases = false;
};
