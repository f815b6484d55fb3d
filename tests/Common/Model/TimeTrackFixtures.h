/*
 * Turns rows of plain values into a time track: trackWith hands the table to listOf, which
 * converts each row through definitionOf, and beatStorage packs a row's beats when it has some.
 */
#pragma once

// Time tracks built from a table of definitions, for the tests of the track
// and of its clients.
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"

#include <vector>

struct Definition {
    int numerator;
    int denominator;
    double tempo;
    double start;
    std::vector<double> beats;  // individual beats, or none
};

inline GNStorage* beatStorage(const std::vector<double>& beats)
{
    GNStorage* storage = GNStorage::create();
    storage->setRefersToElements(false);
    storage->setElementSize(sizeof(double));
    // The address passed is that of a loop variable that ends with each pass, so the storage must
    // hold the doubles themselves.
    for (double beat : beats)
        storage->addElement(&beat);
    return storage;
}

inline SVBarTimeDefinition* definitionOf(const Definition& d)
{
    SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
    definition->setSignatureTempoAndTime(d.numerator, d.denominator, d.tempo, d.start);
    // With no beats the setter is skipped, rather than given an empty storage.
    if (!d.beats.empty())
        definition->_setIndividualBeats(beatStorage(d.beats));
    return definition;
}

inline GNList* listOf(const std::vector<Definition>& definitions)
{
    GNList* list = GNList::create();
    // Rows keep the table's order; nothing here sorts them by start.
    for (const Definition& d : definitions)
        list->addObject(definitionOf(d));
    return list;
}

inline SVTimeTrack* trackWith(const std::vector<Definition>& definitions)
{
    SVTimeTrack* track = SVTimeTrack::create();
    track->_setBarPositions(listOf(definitions));
    // Runs after the bar positions are set, so it works from the new list.
    track->updateClickTable();
    return track;
}
