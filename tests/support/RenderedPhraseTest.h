#pragma once

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNList.h"

#include "tests/support/PlayerOnHeadlessHost.h"
#include "tests/support/TemporaryFiles.h"

// Phrases made from sound files that a test writes into its folder, rendered
// offline by the arrangement player on the headless host's null device. The
// shared source-wave pool asks nothing while the test runs and lets go of
// every wave afterwards.
class RenderedPhraseTest : public PlayerOnHeadlessHost {
protected:
    void SetUp() override
    {
        PlayerOnHeadlessHost::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
    }
    void TearDown() override
    {
        PlayerOnHeadlessHost::TearDown();
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getLastObject()));
    }

    TemporaryFolder folder;
};
