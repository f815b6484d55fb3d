#pragma once

class GNAudioMixer;
class GNAudioMixerTrack;
class GNSoundFile;

// Told when a recording of the mixer ends: the mixer, the track (null for a
// mixdown) and the sound file written.
class GNAudioMixerDelegate {
public:
    virtual ~GNAudioMixerDelegate();
    virtual void audioMixerDidFinishRecording(GNAudioMixer* mixer, GNAudioMixerTrack* track, GNSoundFile* soundFile) = 0;
};
