#pragma once

// The instrument's main window on the headless display: the instrument's
// own application (it builds programs from phrase folders) in the green
// skin the build drew, its frame open (the panels are its children) and the
// window's definition found beside the test program. A test source that
// includes this defines GN_SKIN_FOLDER (tests/CMakeLists.txt).

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/Orvo/support/SkinFolderApplication.h"

#include <gtest/gtest.h>

class MainWindowTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return SkinFolderApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(SkinFolderApplication::useSkin("com.fernquist.tessel.green"))
            << "the build draws the skins into " << GN_SKIN_FOLDER;
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
        SkinFolderApplication::searchDefinitionsBesideTheProgram();
    }
};
