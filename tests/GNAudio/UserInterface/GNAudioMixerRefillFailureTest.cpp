// A strip's definition that fails to load while the mixer window refills:
// the failure is raised as a resource error, and windows decoded afterwards
// make their native windows again. A program of its own: the damaged
// definition it puts first in the search stays there for the process.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using GNAudioMixerRefillFailureTest = WindowTest;

TEST_F(GNAudioMixerRefillFailureTest, NativeWindowsAreOnAgainAfterAStripsDefinitionFailsToLoad)
{
    searchDefinitionsBesideProgram();
    GNAudioMixerController::registerAudioMixerClasses();
    TemporaryFolder damaged;
    {
        std::ofstream definition(damaged / "AudioMixerTrackIO.gnui", std::ios::binary);
        definition << "<plist>not a definition";
    }
    // Searched before the program's own definitions.
    GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(damaged.path().c_str())));

    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    mixer->addTrack(GNAudioMixerTrack::create());
    GNAudioMixerController* controller = GNAudioMixerController::allocAndInit().detach();
    ASSERT_TRUE(GNWindow::createsNativeWindowsOnDecode());
    const Raised raised = raisedBy([&] { controller->setMixer(mixer.get()); });
    EXPECT_EQ(raised.name, "GNResourceException");
    EXPECT_EQ(raised.reason, "AudioMixerTrackIO not found.");
    EXPECT_TRUE(GNWindow::createsNativeWindowsOnDecode());
    controller->close();
    controller->release();
}

}  // namespace
