// gndetectnotes FILE: the detection benchmark's fresh process. Sets up the
// runtime as the application's entry does, reads the sound file into a new
// source wave, detects its notes, builds them from the separations and
// prints their count: a whole detection as a user's first one in a newly
// started program, FFT planning and its wisdom included.
#include "Common/Model/SVSourceWave.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: gndetectnotes FILE\n", stderr);
        return 2;
    }
    if (!GNThreadAllocateSlot())
        return 1;
    int32_t notes = -1;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        SVSourceWave* wave = SVSourceWave::create();
        if (wave->initWithSoundFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(argv[1])))
            && wave->detectNotes()) {
            wave->buildNotesFromSeparations();
            notes = wave->getNotes()->getCount();
        }
        wave->closeSoundFile();
    }
    GNLogFlush();
    if (notes < 1) {
        std::fprintf(stderr, "gndetectnotes: no notes detected in %s\n", argv[1]);
        return 1;
    }
    std::printf("%d\n", notes);
    return 0;
}
