#pragma once

#include <cstdint>

class GNDictionary;
class GNString;
class SVMidiFileFromSvdReader;

// What the views know of a sound file's notes without loading its analysis:
// a GNDictionary read from the "MIDI" entry of the file's melody-definition
// (SVD) file by SVMidiFileFromSvdReader. Its keys:
//   "hasNotes"          GNNumber bool; the only key when there are no notes
//   "timeOffset"        GNNumber double, the "MITO" entry (0 when absent)
//   "totalBeatDuration" GNNumber double, start plus length of the last note
//   "keySignature"      GNNumber int, sharps (positive) or flats (negative)
//   "notes"             GNList of SVRawNote
//   "tempoChanges"      GNList of RKPosValue (beat, beats per minute), never empty
//   "timeSignatures"    GNList of RKPosValue2 (beat, numerator + 0.1,
//                       denominator + 0.1), never empty
// User-interface thread only; the cache below is not guarded.
using SVMidiInfoDictionary = GNDictionary;

// The dictionary of a sound file through the process-wide cache of the 100
// dictionaries used last (owned by the cache); null without a path. A
// dictionary without notes is not cached, so such a file is read again on
// each request; only a file on the disk without any definition file is
// answered without reading until its definition appears. The context is the identifier of the registered file
// archive (soundbank) that holds the path, or null for a file on the disk;
// a null reader means the shared one.
SVMidiInfoDictionary* SVGetMidiInfoForPath(GNString* path, SVMidiFileFromSvdReader* reader, GNString* context);
// Drops the cached dictionary of a sound file, after its notes were detected
// anew or its SVD file was rewritten.
void SVRemoveMidiInfoForPath(GNString* path);
// How many dictionaries the cache holds now.
int32_t SVGetMidiInfoCacheCount();

// The "hasNotes" flag; false for no dictionary.
bool SVGetMidiInfoHasNotes(SVMidiInfoDictionary* info);
// "timeOffset" when the dictionary has notes, else 0.
double SVGetMidiInfoTimeOffset(SVMidiInfoDictionary* info);
// The tempo in effect at a beat position: 120 without a dictionary or
// notes; else the first change's tempo, replaced by each later change at or
// before the position.
double SVGetMidiInfoTempoAtTime(SVMidiInfoDictionary* info, double beat);
// The seconds of a beat position through the tempo changes, never below 0;
// the position itself without a dictionary or notes. The first change
// counts from beat 0 wherever it lies.
double SVGetMidiInfoSecondsForBeat(SVMidiInfoDictionary* info, double beat);
