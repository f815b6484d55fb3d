#pragma once

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/RKRepresentationHost.h"
#include "Common/Model/RKRepresentationTypes.h"

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Display reps over a small scene of items named by letters: each item has a
// rectangle (view coordinates), and each representation type shows the items
// its string lists, in order. The reps record what they draw.

// Type numbers of the scene: notes, a second look of the notes, one the reps
// cannot create children of, and one never registered.
constexpr int32_t kNoteType = 8;
constexpr int32_t kOrigType = 10;
constexpr int32_t kUncreatableType = 12;
constexpr int32_t kUnregisteredType = 90;

inline GNNumber* repType(int32_t number)
{
    RKRepresentationTypes* types = RKRepresentationTypes::getSharedInstance();
    if (number != kUnregisteredType)
        types->registerType(number);
    return types->getType(number);
}

// Autoreleased.
inline GNList* repTypes(std::initializer_list<int32_t> numbers)
{
    GNList* list = GNList::create();
    for (int32_t number : numbers)
        list->addObject(repType(number));
    return list;
}

struct RepScene {
    // The item of the letter, made on first use and kept by the scene.
    RKDisplayedItem* item(char letter)
    {
        GNRef<RKDisplayedItem>& slot = items[letter];
        if (!slot)
            slot = RKDisplayedItem::create();
        return slot;
    }
    char letterOf(RKDisplayedItem* item)
    {
        for (auto& [letter, kept] : items)
            if (kept.get() == item)
                return letter;
        return '?';
    }
    void place(char letter, float x, float y, float width, float height)
    {
        rects[item(letter)] = GNRect { { x, y }, { width, height } };
    }
    // The items of a type; a type without an entry answers null.
    GNList* itemsOf(int32_t type)
    {
        auto found = itemsOfType.find(type);
        if (found == itemsOfType.end())
            return nullptr;
        GNList* list = GNList::create();
        for (char letter : found->second)
            list->addObject(item(letter));
        return list;
    }
    // "8a 8b 10a": each child's type and item, in drawing order.
    std::string describe(RKDisplayRep* rep)
    {
        std::string text;
        GNList* children = rep->getChildReps();
        for (int32_t i = 0; children && i < children->getCount(); ++i) {
            auto* child = static_cast<RKDisplayRep*>(children->getObjectAtIndex(i));
            if (!text.empty())
                text += ' ';
            text += std::to_string(child->getRepresentationType()->getIntValue());
            text += letterOf(child->getDisplayedItem());
        }
        return text;
    }
    // The letters of the reps of a list, in order: "ab".
    std::string lettersOf(GNList* reps)
    {
        std::string text;
        for (int32_t i = 0; reps && i < reps->getCount(); ++i)
            text += letterOf(static_cast<RKDisplayRep*>(reps->getObjectAtIndex(i))->getDisplayedItem());
        return text;
    }

    std::map<char, GNRef<RKDisplayedItem>> items;
    std::map<RKDisplayedItem*, GNRect> rects;
    // Where a type shows an item elsewhere than at its rectangle.
    std::map<std::pair<int32_t, RKDisplayedItem*>, GNRect> rectsOfType;
    std::map<int32_t, std::string> itemsOfType;
    bool dependsOnNeighbours = false;
    int childRepsDidChange = 0;
    // "pass:letter" for every rep drawn.
    std::vector<std::string> drawn;
};

// A rep of the scene: root reps show the scene's items per type as children;
// children compute their rectangles from the scene and log their drawing.
class SceneRep : public RKDisplayRep {
public:
    // Owned by the caller (+1).
    static GNOwned<SceneRep> make(RepScene* scene, GNNumber* type)
    {
        GNOwned<SceneRep> rep = GNAllocAndInit<SceneRep>();
        rep->scene = scene;
        rep->setRepresentationType(type);
        return rep;
    }

    RepScene* scene = nullptr;
    // How often computeBounds ran.
    int computed = 0;

protected:
    GNList* getItemsForRepType(GNNumber* type) override { return scene->itemsOf(type->getIntValue()); }
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override
    {
        if (type->getIntValue() == kUncreatableType)
            return nullptr;
        return make(scene, type);
    }
    void childRepsDidChange() override { ++scene->childRepsDidChange; }
    bool childRepsDependOnNeighbours() override { return scene->dependsOnNeighbours; }
    bool recordsHitPosition() override { return true; }
    void computeBounds() override
    {
        ++computed;
        GNRect rect {};
        GNNumber* type = getRepresentationType();
        auto typed = scene->rectsOfType.find({ type ? type->getIntValue() : 0, getDisplayedItem() });
        auto found = scene->rects.find(getDisplayedItem());
        if (typed != scene->rectsOfType.end())
            rect = typed->second;
        else if (found != scene->rects.end())
            rect = found->second;
        setFrame(rect);
        setHitRect(rect);
        // As drawn: one pixel beyond the frame on each side.
        setDisplayRect(rect.size.width > 0 ? GNInsetRectNegative(rect, 1) : rect);
    }
    void drawInRect(GNRect rect) override
    {
        RKDisplayRep::drawInRect(rect);
        RKRepresentationHost* view = getView();
        scene->drawn.push_back(std::to_string(view ? view->getDrawingPass() : -1) + ":"
            + scene->letterOf(getDisplayedItem()));
        finishDrawing();
    }
};
