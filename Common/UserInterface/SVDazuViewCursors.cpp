// The melody view's hit zones: which part of a note blob the pointer is over
// for the current tool, answered as the cursor index the pointer shows and
// the zone a press edits.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr int32_t kNoteBlobType = 8;
constexpr int32_t kFormantRepType = 12;
constexpr int32_t kAltFlag = 8;
// Pixels of a note's band at its right edge that edit the transition to
// the next note, and of its left and right edges that move or stretch it.
constexpr float kEdgeBand = 20.0f;
// A pointer this close to a beat line grabs it.
constexpr float kBeatGrabPixels = 4.0f;

int32_t typeOf(RKDisplayRep* rep)
{
    GNNumber* type = rep ? rep->getRepresentationType() : nullptr;
    return type ? type->getIntValue() : -1;
}

// Inclusive edges, as the zones meet each other.
bool contains(float left, float top, float width, float height, float x, float y)
{
    return x >= left && x <= left + width && y >= top && y <= top + height;
}

SVMelodyNote* noteOf(RKDisplayRep* rep)
{
    return rep ? dynamic_cast<SVMelodyNote*>(rep->getDisplayedItem()) : nullptr;
}

// Whether the note's value differs from its next note's, so that a
// transition between them can be edited.
bool changesTowardsNext(SVMelodyNote* note, float (SVMelodyNote::*value)() const)
{
    auto* next = note ? dynamic_cast<SVMelodyNote*>(note->getNextNote()) : nullptr;
    return next && std::fabs((note->*value)() - (next->*value)()) > 0.0001f;
}

// The zone of the pitch, modulation and drift tools (and of the formant and
// amplitude tools before a change): the note up to its right band, the band
// itself the transition.
int32_t bandZone(GNRect r, float x, float y, bool accepted, int32_t own, int32_t transition)
{
    float band = kEdgeBand;
    bool removed = true;
    if (r.size.width < 80) {
        band = r.size.width * 0.25f;
        removed = band > 4;
    }
    const float width = removed ? r.size.width - band : r.size.width;
    if (accepted && contains(r.origin.x, r.origin.y, width, r.size.height, x, y))
        return own;
    if (contains(r.origin.x, r.origin.y, r.size.width, r.size.height, x, y))
        return transition;
    return own;
}

// Index, image resource and hot spot of each cursor.
struct CursorEntry {
    int32_t image;
    float x;
    float y;
};
constexpr CursorEntry kCursorTable[] = {
    { 1101, 2, 2 }, { 1120, 6, 6 }, { 1117, 6, 6 }, { 1102, 7, 7 }, { 1115, 7, 7 },  // 0 - 4
    { 1102, 7, 7 }, { 1103, 7, 7 }, { 1103, 7, 7 }, { 1104, 7, 7 }, { 1123, 7, 7 },  // 5 - 9
    { 1108, 8, 8 }, { 1113, 7, 7 }, { 1119, 7, 7 }, { 1112, 7, 7 }, { 1110, 7, 7 },  // 10 - 14
    { 1124, 7, 7 }, { 1105, 7, 7 }, { 1100, 7, 7 }, { 1111, 7, 7 }, { 1114, 7, 7 },  // 15 - 19
    { 1106, 7, 7 }, { 1107, 7, 7 }, { 1107, 7, 7 }, { 1106, 7, 7 }, { 1106, 7, 7 },  // 20 - 24
    { 1106, 7, 7 }, { 1106, 7, 7 }, { 1106, 7, 7 }, { 1116, 7, 7 }, { 1106, 7, 7 },  // 25 - 29
    { 1106, 7, 7 }, { 1109, 7, 7 }, { 1109, 7, 7 }, { 1109, 7, 7 }, { 1127, 7, 2 },  // 30 - 34
    { 1126, 7, 2 }, { 1106, 7, 7 }, { 1106, 7, 7 }, { 1119, 7, 7 }, { 1125, 3, 7 },  // 35 - 39
    { 1106, 7, 7 }, { 1122, 2, 2 }, { 1128, 2, 2 }, { 1101, 2, 2 },                  // 40 - 43
};
constexpr int32_t kCursorCount = int32_t(std::size(kCursorTable));

} // namespace

GNImage* SVDazuView::getToolCursorImage(int32_t index)
{
    // The images are the application's resources: a program without an
    // application object (a headless tool) has none.
    if (index < 0 || index >= kCursorCount || !GNApplication::getApplication())
        return nullptr;
    // The image cache keeps the images for the process.
    return GNImage::loadImageWithResourceId(kCursorTable[index].image);
}

GNCursor* SVDazuView::getToolCursor(int32_t index)
{
    GNImage* image = getToolCursorImage(index);
    return image ? GNCursor::getCursorWithImage(image, GNPoint { kCursorTable[index].x, kCursorTable[index].y })
                 : nullptr;
}

bool SVDazuView::hitZoneFollowsPointer()
{
    return false;
}

int32_t SVDazuView::getCursorIndexForTool(int32_t tool, RKDisplayRep* rep, float x, float y, int32_t modifierFlags)
{
    const bool alt = (modifierFlags & kAltFlag) != 0;
    if (!rep) {
        if (tool != 0 || !forcesMusicalGrid())
            return tool;
        SVArrangement* arrangement = getArrangement();
        SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
        if (!track || getPixelsPerSecond() <= 0)
            return tool;
        const double time = (x - getRepOrigin().x) / getPixelsPerSecond();
        const double beat = track->getNearestBeatTime(time);
        const double beatX = beat * getPixelsPerSecond() + getRepOrigin().x;
        return std::fabs(beatX - x) < kBeatGrabPixels ? 35 : tool;
    }
    const GNRect r = rep->getTotalBounds();
    const bool isNote = typeOf(rep) == kNoteBlobType;
    const float innerHeight = std::max(r.size.height - 22.0f, 10.0f);
    const float innerTop = r.origin.y + r.size.height / 2 - innerHeight / 2;
    switch (tool) {
    case 0: {
        if (isNote && contains(r.origin.x, innerTop, r.size.width, innerHeight, x, y)) {
            const float fraction = r.size.width < 80 ? 0.25f : kEdgeBand / r.size.width;
            if (r.size.width >= 16) {
                const float position = rep->getHitFraction().x;
                if (position < fraction)
                    return 10;
                if (position > 1 - fraction)
                    return 11;
            }
            return 6;
        }
        if (contains(r.origin.x, r.origin.y, r.size.width, r.size.height, x, y))
            return alt ? 4 : 3;
        return tool;
    }
    case 3:
        return alt ? 4 : 3;
    case 6:
    case 8:
    case 9:
        return bandZone(r, x, y, isNote, tool, 31);
    case 10: {
        const float band = r.size.width < 80 ? r.size.width * 0.25f : kEdgeBand;
        if (isNote && contains(r.origin.x, r.origin.y, r.size.width - band, r.size.height, x, y))
            return 10;
        if (contains(r.origin.x, r.origin.y, r.size.width, r.size.height, x, y))
            return 11;
        return tool;
    }
    case 14:
        if (!changesTowardsNext(noteOf(rep), &SVMelodyNote::getFormant))
            return 14;
        return bandZone(r, x, y, isNote || typeOf(rep) == kFormantRepType, 14, 32);
    case 16:
        if (!changesTowardsNext(noteOf(rep), &SVMelodyNote::getAmplitude))
            return 16;
        return bandZone(r, x, y, isNote, 16, 33);
    case 43: {
        auto* melody = getCurrentMelody();
        const bool separations = isCorrectingDefinition() || (melody && melody->isDefinitionMelody());
        if (!separations)
            return tool;
        if (isNote && contains(r.origin.x, innerTop, r.size.width, innerHeight, x, y))
            return 7;
        if (contains(r.origin.x, r.origin.y, r.size.width, r.size.height, x, y))
            return 3;
        return tool;
    }
    default:
        return tool;
    }
}
