#pragma once

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNSet.h"

#include <unordered_set>
#include <vector>

// Lets go of a graph a reader accepted, as its owner would: the readers take
// graphs in which a list, set or dictionary reaches itself, and such a loop
// would outlive the fuzz entry that owns the graph. The root and every list,
// set and dictionary it reaches through collections let go of their members.
// Other objects are not walked: what they hold may be shared with the rest
// of the program.
inline void letGoOfReadGraph(GNObject* root)
{
    std::vector<GNRef<GNObject>> reached;
    std::unordered_set<GNObject*> seen { root };
    std::vector<GNObject*> pending { root };
    auto reachAll = [&](GNList* list) {
        for (int32_t i = 0; list && i < list->getCount(); ++i) {
            GNObject* member = list->getObjectAtIndex(i);
            if (member && seen.insert(member).second)
                pending.push_back(member);
        }
    };
    while (!pending.empty()) {
        GNObject* object = pending.back();
        pending.pop_back();
        if (auto* list = dynamic_cast<GNList*>(object)) {
            reached.emplace_back(list);
            if (!list->isRetainingDisabled())
                reachAll(list);
        } else if (auto* set = dynamic_cast<GNSet*>(object)) {
            reached.emplace_back(set);
            reachAll(set->getAllObjects());
        } else if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
            reached.emplace_back(dictionary);
            reachAll(dictionary->getKeys());
            reachAll(dictionary->getObjects());
        }
    }
    for (const GNRef<GNObject>& object : reached) {
        if (auto* list = dynamic_cast<GNList*>(object.get()))
            list->removeAllObjects();
        else if (auto* set = dynamic_cast<GNSet*>(object.get()))
            set->removeAllObjects();
        else if (auto* dictionary = dynamic_cast<GNDictionary*>(object.get()))
            dictionary->removeAllObjects();
    }
}
