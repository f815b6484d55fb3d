/*
 * Keeps the fixed set of verdicts and finds one by localized name or by title. The rows of a
 * constant table become two parallel lists on first use; the lookup by name searches one list and
 * answers the state at the same index of the other, so both must stay in step. Callers get the
 * same state objects each time, so a change to one shows in every line that uses it.
 */
#include "GNUserInterface/GNBetaChecklistState.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNBetaChecklistState, GNObject)
{
    declaration.attribute("_title", &GNBetaChecklistState::_title)
        .attribute("_needsBugReport", &GNBetaChecklistState::_needsBugReport);
}

namespace {

struct StateRow {
    const char* key;
    const char* title;
    bool needsBugReport;
};

// The row order becomes the order of both lists. Only the last row's title differs from its key.
constexpr StateRow kStates[] = {
    { "ok", "ok", false },
    { "cosmetic", "cosmetic", true },
    { "malfunction", "malfunction", true },
    { "crash", "crash", true },
    { "not set", "", true },
};

// Built on first use and kept for the process: the keys and the states in
// table order.
struct StateTable {
    GNList* keys;
    GNList* states;
};

const StateTable& sharedTable()
{
    // Built when control first gets here. detach leaves both lists without an owner that would
    // release them, so the raw pointers stay valid.
    static StateTable table = [] {
        StateTable made { GNList::allocAndInit().detach(), GNList::allocAndInit().detach() };
        for (const StateRow& row : kStates) {
            GNOwned<GNBetaChecklistState> state = GNBetaChecklistState::allocAndInit();
            state->setTitle(GNString::createWithCString(row.title));
            state->setNeedsBugReport(row.needsBugReport);
            // Localized once, here; the names are not looked up again later.
            made.keys->addObject(GNGetLocalizedString(row.key, "BetaForm"));
            made.states->addObject(state.get());
        }
        return made;
    }();
    return table;
}

} // namespace

GNBetaChecklistState::GNBetaChecklistState() = default;
GNBetaChecklistState::~GNBetaChecklistState() = default;

void GNBetaChecklistState::releaseObjects()
{
    _title.reset();
    GNObject::releaseObjects();
}

GNBetaChecklistState* GNBetaChecklistState::stateForKey(GNString* key)
{
    const StateTable& table = sharedTable();
    // A null key ends the loop at once and answers null.
    for (int32_t i = 0; key && i < table.keys->getCount(); ++i)
        if (static_cast<GNString*>(table.keys->getObjectAtIndex(i))->isEqual(key))
            return static_cast<GNBetaChecklistState*>(table.states->getObjectAtIndex(i));
    return nullptr;
}

GNList* GNBetaChecklistState::getStateKeys()
{
    return GNList::createWithList(sharedTable().keys);
}

GNList* GNBetaChecklistState::getSharedStates()
{
    return GNList::createWithList(sharedTable().states);
}

GNBetaChecklistState* GNBetaChecklistState::sharedStateWithTitle(GNString* title)
{
    GNString* wanted = title ? title : GNString::createWithCString("");
    const StateTable& table = sharedTable();
    for (int32_t i = 0; i < table.states->getCount(); ++i) {
        auto* state = static_cast<GNBetaChecklistState*>(table.states->getObjectAtIndex(i));
        if (state->getTitle()->isEqual(wanted))
            return state;
    }
    return nullptr;
}
