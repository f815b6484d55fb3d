/*
 * Gives the delegate interface's virtual destructor its one out-of-line definition.
 */
#include "GNAudio/GNAudioMixerDelegate.h"

GNAudioMixerDelegate::~GNAudioMixerDelegate() = default;
