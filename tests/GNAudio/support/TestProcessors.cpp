/*
 * Registers the two test processors with the class system under GNAudioProcessor.
 */
#include "tests/GNAudio/support/TestProcessors.h"

GN_DEFINE_CLASS(TestGainProcessor, GNAudioProcessor) { }
GN_DEFINE_CLASS(TestSourceProcessor, GNAudioProcessor) { }
