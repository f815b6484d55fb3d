#pragma once

class GNAudioMixer;
class GNAudioMixerTrack;
class GNSoundFile;

// Told when a track's recording ends: the mixer, the track and the sound
// file written, still open.
class GNAudioMixerDelegate {
public:
    virtual ~GNAudioMixerDelegate();
    virtual void audioMixerDidFinishRecording(GNAudioMixer* mixer, GNAudioMixerTrack* track, GNSoundFile* soundFile) = 0;
};
