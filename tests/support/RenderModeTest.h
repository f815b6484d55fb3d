#pragma once

#include "Common/Model/SVSonavireProcessor.h"

#include "GNFoundation/GNRef.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

// The fixture of the render modes' tests: an engine the modes render for,
// and a folder for the source files and what is rendered.
class RenderModeTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        engine = SVSonavireProcessor::allocAndInit();
    }

    TemporaryFolder folder;
    GNRef<SVSonavireProcessor> engine;
};
