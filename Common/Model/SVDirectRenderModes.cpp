#include "Common/Model/SVDirectRenderModes.h"

// FIXME: the direct modes render the source once the sample-access kernels
// exist; until then they play silence over the frames they are given.
void SVRenderDirectResampled(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    SVRenderSilence(engine, pass, segment);
}

void SVRenderDirectTimeMapped(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    SVRenderSilence(engine, pass, segment);
}
