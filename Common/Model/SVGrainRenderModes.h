#pragma once

#include "Common/Model/SVSonavireProcessor.h"

// The grain render modes: a segment resynthesized pitch-synchronously from
// windowed grains of its source placed one target period apart, each read
// at the rate that sets the formants, so that pitch, formant and timing are
// set independently. Both follow the segment's time table and read the
// source through its ring buffers. Both are SVRenderModeFunction (audio
// thread; allocate nothing, take no lock, make no system call; denormal
// results are flushed to zero while they render).
//
// Mode 5, the grain queue (melodic material): one grain per target period,
// taken from a period-aligned source position, up to four sounding at once.
void SVRenderGrainQueue(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);
// Mode 6, the periodic grains (slow, scrubbing or backwards playback of
// melodic material): two grains per target period, each reading the source
// periodically within its window.
void SVRenderGrainPeriodic(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);
