/*
 * Runs the platform routines against an in-memory registry: values are planted through
 * PlatformRegistry and read back through the GNRegistry functions, for the machine tree and the
 * user tree. The main window handle is then set and read in the same way.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPlatformRoutines.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformRegistry.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

TEST(GNPlatformRoutines, RegistryStringsAndSubkeysOfBothTrees)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Chosen before get(), so that the values below land in the memory backend.
    PlatformRegistry::useBackend("memory");
    PlatformRegistry* registry = PlatformRegistry::get();
    registry->setMachineValue("Software\\Vendor\\Plugins\\Zeta", "Path", { PlatformRegistryValue::String, "/opt/z", 0, {} });
    registry->setMachineValue("Software\\Vendor\\Plugins\\Alpha", "Version", { PlatformRegistryValue::Number, "", 3, {} });
    registry->setValue(PlatformRegistryRoot::CurrentUser, "Software\\Orvo", "Language", { PlatformRegistryValue::String, "Deutsch", 0, {} });

    EXPECT_EQ(textOf(GNRegistryReadLocalMachineString(str("Software\\Vendor\\Plugins\\Zeta"), str("Path"))), "/opt/z");
    // The value was planted as the number 3; the string reader answers it as text.
    EXPECT_EQ(textOf(GNRegistryReadLocalMachineString(str("Software\\Vendor\\Plugins\\Alpha"), str("Version"))), "3");
    EXPECT_EQ(textOf(GNRegistryReadCurrentUserString(str("Software\\Orvo"), str("Language"))), "Deutsch");
    EXPECT_EQ(GNRegistryReadCurrentUserString(str("Software\\Orvo"), str("Missing")), nullptr);
    GNList* subkeys = GNRegistryGetLocalMachineSubkeys(str("Software\\Vendor\\Plugins"));
    ASSERT_EQ(subkeys->getCount(), 2);
    // "Zeta" was planted first, yet "Alpha" comes at index 0.
    EXPECT_EQ(textOf(static_cast<GNString*>(subkeys->getObjectAtIndex(0))), "Alpha");
    // A key that does not exist gives an empty list, not null, so getCount() can be called
    // directly.
    EXPECT_EQ(GNRegistryGetLocalMachineSubkeys(str("Software\\Nothing"))->getCount(), 0);
    EXPECT_FALSE(GNRegistryDeleteLocalMachineKey(str("Software\\Vendor\\Plugins"), str("Zeta")));

    GNSetMainWindowHandle(77);
    EXPECT_EQ(GNGetMainWindowHandle(), 77u);
    // The handle is kept outside this case, so it is put back to 0.
    GNSetMainWindowHandle(0);
}

} // namespace
