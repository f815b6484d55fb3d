#pragma once

#include "Common/Model/SVSonavireProcessor.h"

// Render mode 4, for percussive material: resynthesizes the segment from
// overlapping windowed frames of its source (transform size from the
// segment's algorithm, 2048 as wave segments set it). While the source is
// read one analysis hop per output hop the frames simply overlap-add back
// to the source; once the analysis position leaves that grid (a time
// stretch, a jump) a phase vocoder continues each bin's phase by its
// measured advance. Pitch changes by reading the synthesized signal faster
// or slower. At note onsets the segment's marks restart the phases (hard:
// the source frame itself; soft: the marked bins) with a 100-sample
// cross-fade, and before an onset the marked bins keep the spectrum from
// just before it. Stereo is processed as mid and side, or as two channels
// when the play switches ask; a mono output gets the mean. No formant
// correction.
//
// An SVRenderModeFunction: audio thread; allocates nothing, takes no lock,
// makes no system call (every frame comes from the sound-file cache; a
// frame the cache cannot give stops the segment). A segment without ring
// buffers or FFT buffers plays silence.
void SVRenderFFT(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);
