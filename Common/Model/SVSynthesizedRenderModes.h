#pragma once

#include "Common/Model/SVSonavireProcessor.h"

// The render modes that synthesize their sound instead of reading samples.
// Both are SVRenderModeFunction (audio thread; allocate nothing, take no
// lock, make no system call).
//
// Mode 0, the click of a time track: a short decaying tone at each beat
// of the segment's click table (SVPlaySegStruct::getClickTableValues:
// the first listed time, the interval and accent period before the list,
// the time after it, the count n, the interval and accent period after it,
// then per listed beat its time and its accent flag, 0 for an accented
// beat; counts and periods are stored as integers plus a fraction). Accented
// beats sound at 2000 Hz, the others at 1000 Hz; a click up to 40 ms old at
// a start still sounds. Nothing sounds backwards or standing, and nothing
// without a table.
void SVRenderClick(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);

// Mode 1, the preview tone: the engine's tone table (partials 1, 1/2 and
// 1/4) at the segment's frequency curve times the arrangement's global pitch
// and the melody's pitch ratio, following the source's amplitude envelope
// and the segment's fades. A change of that pitch glides over the
// arrangement's portamento time in equal steps per 100-frame control block;
// a change under 0.05 % is ignored. Silent without a time table, a
// frequency curve or an envelope.
void SVRenderTone(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);
