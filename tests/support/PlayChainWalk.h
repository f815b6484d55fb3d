#pragma once

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// What an audio buffer does with a track's play chain while edits run on
// another thread: walks the chain `passes` times, so that the buffer lasts
// into the edits, meeting at most `longest` segments and none without its
// melody values, and checks at its end that every segment it reached is
// still whole.
inline bool walkPlayChainWhole(SVSonavireProcessor* renderer, int32_t passes, int32_t longest)
{
    std::array<SVPlaySegStruct*, 8> reached {};
    size_t count = 0;
    for (int32_t pass = 0; pass < passes; ++pass) {
        int32_t walked = 0;
        for (SVPlaySegStruct* s = renderer->getFirstSegment(); s; s = s->getNext()) {
            if (++walked > longest || !s->getMelodyValues())
                return false;
            if (std::find(reached.begin(), reached.begin() + count, s) == reached.begin() + count
                && count < reached.size())
                reached[count++] = s;
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!reached[i]->getMelodyValues())
            return false;
    return true;
}
