/*
 * Presents the shared verdict states as a relationship of an object. The relationship is declared
 * on a member, but getStates asks GNBetaChecklistState each time, and direct access is refused so
 * that reading by key takes that same path.
 */
#include "GNUserInterface/GNBetaChecklistObjectPool.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklistState.h"

GN_DEFINE_CLASS(GNBetaChecklistObjectPool, GNObject)
{
    declaration.toManyRelationship("_states", &GNBetaChecklistObjectPool::_states, "GNBetaChecklistState")
        .sourceOwnsDestination(false)
        .method("getStates", &GNBetaChecklistObjectPool::getStates);
}

GNBetaChecklistObjectPool::GNBetaChecklistObjectPool() = default;
GNBetaChecklistObjectPool::~GNBetaChecklistObjectPool() = default;

void GNBetaChecklistObjectPool::releaseObjects()
{
    _states.reset();
    GNObject::releaseObjects();
}

GNList* GNBetaChecklistObjectPool::getStates()
{
    return GNBetaChecklistState::getSharedStates();
}

bool GNBetaChecklistObjectPool::canAccessValuesDirectly()
{
    return false;
}
