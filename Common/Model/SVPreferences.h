#pragma once

#include "GNFoundation/GNObject.h"

class GNList;
class GNString;
class SVDetectSoundfileParameters;

// The engine's view of the user's detection parameter sets in the shared
// preferences: the list under "SVDetectSoundFileParameterSets" and the title
// of the chosen set under "SVSelectedDetectSoundFileParameterSetTitle"
// (absent: automatic detection). User-interface thread only.
class SVPreferences {
public:
    static GNString* getParameterSetsKey();          // "SVDetectSoundFileParameterSets"
    static GNString* getSelectedParameterSetTitleKey();  // "SVSelectedDetectSoundFileParameterSetTitle"
    static GNString* getAskIfCustomParametersKey();   // "SVAskIfCustomDetectionParametersAreActive"

    // The stored sets (after SVEnsureDetectParameterSets); null without
    // preferences.
    static GNList* getDetectParameterSets();
    // The first stored set whose title equals the stored title, or null.
    static SVDetectSoundfileParameters* getSelectedDetectParameterSet();
    // Stores the set's title (removes it for null) and sets the question
    // whether custom parameters are active to false.
    static void setSelectedDetectParameterSet(SVDetectSoundfileParameters* set);
    // Stores a copy of the list.
    static void storeDetectParameterSets(GNList* sets);
    // Start-up of every program that detects: the preferences may hold
    // parameter sets, and the detection asks them for the chosen one. Before
    // the preferences are first read.
    static void installDetectionHooks();
};

// When the stored list is missing or empty, stores a new one with the
// "Melodic" and the "Percussive" set. Answers the stored list (null without
// preferences).
GNList* SVEnsureDetectParameterSets();
