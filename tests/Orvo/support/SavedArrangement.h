#pragma once

// An arrangement file the editor program saved, read back in the test's own
// process as the editor reads it: per track its notes, where they start and
// the sound files its melody plays, and the song position kept with it.
// The source waves it makes go again before the answer. Tracks whose
// phrases lie in a soundbank are read with that bank's archive registered
// for as long as the read lasts.

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "tests/support/SourceWaveFixtures.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

struct SavedTrack {
    int32_t noteCount = 0;
    // The earliest note's start in seconds; 0 without notes.
    double firstNoteStart = 0.0;
    // The posix paths of the sound files the melody's segments play.
    std::vector<std::string> soundFiles;
};

struct SavedArrangement {
    bool read = false;
    double currentPosition = 0.0;
    std::vector<SavedTrack> tracks;

    // The tracks whose melodies hold notes.
    std::vector<SavedTrack> tracksWithNotes() const
    {
        std::vector<SavedTrack> found;
        std::copy_if(tracks.begin(), tracks.end(), std::back_inserter(found),
            [](const SavedTrack& track) { return track.noteCount > 0; });
        return found;
    }
};

inline SavedArrangement readSavedArrangement(const std::string& path, const char* soundbankArchive = nullptr)
{
    SavedArrangement saved;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    SVSoundbank* bank = soundbankArchive ? SVSoundbank::addSoundbankArchive(
                            GNFilePath::createWithPosixPath(GNString::createWithCString(soundbankArchive)))
                                         : nullptr;
    struct BankRemoval {
        SVSoundbank* bank;
        ~BankRemoval()
        {
            if (bank)
                SVSoundbank::removeSoundbank(bank);
        }
    } removal { bank };
    SVArrangementFile::Reading reading = SVArrangementFile::readArrangementFromFile(
        GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
    SVArrangement* arrangement = reading.arrangement.get();
    if (reading.result != SVArrangementFile::ReadResult::Read || !arrangement) {
        emptySourceWavePool();
        return saved;
    }
    saved.read = true;
    saved.currentPosition = arrangement->getCurrentPosition();
    for (int32_t i = 0; i < arrangement->getTrackCount(); ++i) {
        SavedTrack track;
        SVMelody* melody = arrangement->getTrackAtIndex(i)->getMelody();
        GNList* notes = melody ? melody->getNotes() : nullptr;
        track.noteCount = notes ? notes->getCount() : 0;
        for (int32_t k = 0; k < track.noteCount; ++k) {
            const double start = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(k))->getStartTime();
            track.firstNoteStart = k == 0 ? start : std::min(track.firstNoteStart, start);
        }
        GNList* segments = melody ? melody->getAllWaveSegments() : nullptr;
        for (int32_t k = 0; segments && k < segments->getCount(); ++k) {
            SVSourceWave* wave = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(k))->getSourceWave();
            GNString* file = wave ? wave->getSoundFilePosixPath() : nullptr;
            if (file && std::find(track.soundFiles.begin(), track.soundFiles.end(), file->getCString())
                    == track.soundFiles.end())
                track.soundFiles.push_back(file->getCString());
        }
        saved.tracks.push_back(std::move(track));
    }
    arrangement->dismantle();
    reading.arrangement.reset();
    emptySourceWavePool();
    return saved;
}
