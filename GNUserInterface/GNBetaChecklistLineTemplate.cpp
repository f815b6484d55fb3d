/*
 * Carries the text of a template line, declares it to the class description under its member name
 * and drops it on release.
 */
#include "GNUserInterface/GNBetaChecklistLineTemplate.h"

#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNBetaChecklistLineTemplate, GNObject)
{
    declaration.attribute("_title", &GNBetaChecklistLineTemplate::_title);
}

GNBetaChecklistLineTemplate::GNBetaChecklistLineTemplate() = default;
GNBetaChecklistLineTemplate::~GNBetaChecklistLineTemplate() = default;

void GNBetaChecklistLineTemplate::releaseObjects()
{
    _title.reset();
    GNObject::releaseObjects();
}
