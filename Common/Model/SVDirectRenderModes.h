#pragma once

#include "Common/Model/SVSonavireProcessor.h"

// The direct render modes: the recorded samples of a segment without pitch
// or formant processing. Both are SVRenderModeFunction (audio thread;
// allocate nothing).
// Mode 2: the source at its own speed from the position the segment's
// start maps to, resampled to the output rate.
void SVRenderDirectResampled(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);
// Mode 3: the source along the segment's time table, faster or slower as
// the timing asks, the pitch moving with the speed.
void SVRenderDirectTimeMapped(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);
