#pragma once

// The instrument as a user first meets it under a virtual X server: the
// demo soundbank installed in the user's preferences, and a folder of it
// chosen from the program menu, which maps the folder's phrases from key 36
// up and selects key 36. A test program that includes this defines
// GN_DEMO_SOUNDBANK (tests/CMakeLists.txt) besides what ShownProgram.h
// needs.

#include "Orvo/OVPreferences.h"
#include "Orvo/OVSoundbank.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <string>

// The demo soundbank installed in the user's preferences, as the program's
// first start installs it.
inline void installDemoSoundbank()
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(
        GNFilePath::createWithPosixPath(GNString::createWithCString(GN_DEMO_SOUNDBANK)));
    ASSERT_TRUE(bank && bank->openArchive()) << GN_DEMO_SOUNDBANK;
    writeInstrumentPreferences(GNDictionary::createWithObjectsAndKeys(
        GNList::createWithObjects(OVPreferences::createSoundbankEntry(bank)),
        GNString::createWithCString("registeredSoundbanks")));
}

// Where the main window's parts lie in the frame (its content starts at
// (4, 43)): the arrow of the program name's combo box.
inline constexpr const char* kProgramMenuArrow[] = { "430", "63" };

// The program menu opened from the combo box's arrow: "Arrangements",
// "Formats", "Melodic", "Percussive" (items 17 high); "Melodic" chosen.
inline void chooseMelodicFolder(ShownProgram& started)
{
    ASSERT_EQ(ShownProgram::xdotool(
                  { "mousemove", "--window", started.frame, kProgramMenuArrow[0], kProgramMenuArrow[1], "click", "1" }),
        0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", "42", "click", "1" }), 0);
    ShownProgram::waitUntilNoMenuShows();
}

// The main window as it first shows (the browser lists the demo bank),
// then the "Melodic" folder chosen: the key table names its phrases.
inline void showMelodicProgram(ShownProgram& started)
{
    ASSERT_EQ(started.captureUntilShowing("InstrumentMainWindowWithDemoBank"), "") << started.program->getOutput();
    chooseMelodicFolder(started);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(started.captureUntilShowing("InstrumentMelodicProgram"), "") << started.program->getOutput();
}
