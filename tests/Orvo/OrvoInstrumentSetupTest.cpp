// The Setup sheet as a user first meets it under a virtual X server, with no
// soundbank installed: "Setup", "Add", the demo soundbank's path typed into
// GTK's file chooser; the agreement sheet shows the bank's text, "Accept"
// installs the bank and brings the Setup sheet back with the bank selected;
// the bank's colour "blue" chosen repaints the window in the blue skin, and
// after a restart the window still shows in it. The pictures were checked by
// eye.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/Orvo/support/DemoSoundbankProfile.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

const std::vector<std::string> kInstrumentEnvironment
    = { "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake", "GN_MIDI=loopback", "GN_FFT_PLANNING_SECONDS=0" };

// In the frame (the window's content from (4, 43)): the main window's
// "Setup" button.
constexpr const char* kSetupButton[] = { "208", "64" };
// The Setup sheet stands centred at the top of the content, 650 wide from
// x 75: "Add", the colour pop-up and "OK".
constexpr const char* kAddButton[] = { "141", "484" };
constexpr const char* kColorPopUp[] = { "432", "526" };
constexpr const char* kSetupOKButton[] = { "667", "574" };
// The agreement sheet, 509 wide from x 145: "Accept".
constexpr const char* kAcceptButton[] = { "595", "396" };
// The colour menu lists "blue" before "green" (the skins in the order of
// their names); items are 17 high.
constexpr const char* kBlueItemY = "8";

// The demo soundbank where the pictures show its path: a place of the same
// name on every machine, whatever the build folder. Copied whole under
// another name first, so that a run beside this one never reads half a
// file.
std::string placeDemoSoundbank()
{
    const std::filesystem::path folder = "/tmp/orvo-setup-pictures";
    const std::filesystem::path bank = folder / "Demo Basics.tessel";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path copy = folder / ("Demo Basics.tessel." + std::to_string(getpid()));
    std::filesystem::copy_file(GN_DEMO_SOUNDBANK, copy, std::filesystem::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    std::filesystem::rename(copy, bank, error);
    EXPECT_FALSE(error) << error.message();
    return bank.string();
}

void clickAt(const ShownProgram& started, const char* const (&point)[2])
{
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, point[0], point[1], "click", "1" }), 0);
}

void quit(ShownProgram& started)
{
    started.choose("14", "25");
    ASSERT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

} // namespace

TEST(OVInstrumentSetupTest, ABankAddedFromTheChooserIsInstalledAfterItsAgreementAndItsColourIsKept)
{
    const std::string bank = placeDemoSoundbank();
    ShownProgram started;
    started.startInstrument(kInstrumentEnvironment);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentMainWindow"), "") << started.program->getOutput();

    clickAt(started, kSetupButton);
    clickAt(started, kAddButton);
    const std::string chooser = findWindow("^Open$");
    ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
    ShownProgram::typeIntoChooser(chooser, bank);
    ShownProgram::pressReturnWhileShown("^Open$");
    EXPECT_EQ(started.captureUntilShowing("InstrumentAgreementSheet"), "") << started.program->getOutput();

    clickAt(started, kAcceptButton);
    EXPECT_EQ(started.captureUntilShowing("InstrumentSetupWithDemoBank"), "") << started.program->getOutput();

    clickAt(started, kColorPopUp);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kBlueItemY, "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
    EXPECT_EQ(started.captureUntilShowing("InstrumentSetupInBlue"), "") << started.program->getOutput();
    clickAt(started, kSetupOKButton);
    EXPECT_EQ(started.captureUntilShowing("InstrumentMainWindowInBlue"), "") << started.program->getOutput();
    quit(started);
    if (testing::Test::HasFatalFailure())
        return;

    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNString* colour = storedInstrumentPreference<GNString>("OVDefaultColorName");
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->getUTF8String(), "blue");
        GNList* banks = storedInstrumentPreference<GNList>("registeredSoundbanks");
        ASSERT_NE(banks, nullptr);
        ASSERT_EQ(banks->getCount(), 1);
        auto* entry = dynamic_cast<GNDictionary*>(banks->getObjectAtIndex(0));
        ASSERT_NE(entry, nullptr);
        auto* path = dynamic_cast<GNString*>(entry->getObjectForKey(GNString::createWithCString("path")));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->getUTF8String(), bank);
    }

    // Started again, the window shows in the stored colour.
    started.launchInstrument(kInstrumentEnvironment);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(started.captureUntilShowing("InstrumentMainWindowInBlue"), "") << started.program->getOutput();
    quit(started);
}
