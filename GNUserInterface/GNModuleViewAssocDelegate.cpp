/*
 * Supplies the default answer to the naming question, so that a delegate without a preference
 * leaves the name unchanged.
 */
#include "GNUserInterface/GNModuleViewAssocDelegate.h"

GNString* GNModuleViewAssocDelegate::moduleViewAssocGetUIName(GNModuleViewAssoc*, GNList*, GNString* name)
{
    return name;
}
