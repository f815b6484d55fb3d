/*
 * Parses the input as a help link and, if that yields an action, checks its name, reads its
 * arguments as numbers and lets a fresh help object handle it. A link without an action ends with
 * false before any of that.
 */
#include "tests/fuzz/SVHelpLinkFuzzEntry.h"

#include "Common/UserInterface/SVOnlineHelp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"

#include <cmath>
#include <string>

bool SVHelpLinkFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Built with an explicit size, so zero bytes inside the input stay part of the link.
    const std::string link(reinterpret_cast<const char*>(data), size);
    std::string name;
    SVOnlineHelp::getActionNameOfLink(link, &name);
    GNAction* action = SVOnlineHelp::createActionForLink(link);
    if (!action)
        return false;
    GN_ASSERT_TEXT(action->getName() && action->getName()->getLength() > 0, "a named action");
    GNDictionary* arguments = action->getArguments();
    GNList* keys = arguments->getKeys();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        auto* key = dynamic_cast<GNString*>(keys->getObjectAtIndex(i));
        double value = 0;
        // An argument that does not read as a number is fine; one that does must be finite.
        if (key && SVOnlineHelp::readLinkNumber(arguments, key->getUTF8String().c_str(), &value))
            GN_ASSERT_TEXT(std::isfinite(value), "finite link numbers");
    }
    GNOwned<SVOnlineHelp> help = SVOnlineHelp::allocAndInit();
    help->handleActionLink(action);
    return true;
}
