#pragma once

// The instrument's application with the skins the build drew (the folder
// GN_SKIN_FOLDER, which tests/CMakeLists.txt gives the test program) as its
// resources, and the way a test makes one of them the current look. One
// test source per program includes this: it defines the class.

#include "Orvo/OVApplication.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Orvo/OVProcessorController.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

class SkinFolderApplication : public OVApplication {
    GN_DECLARE_CLASS(SkinFolderApplication)
public:
    GNFilePath* getResourceFilePath() override
    {
        if (!_resources)
            _resources = GNFilePath::createWithPosixPath(GNString::createWithCString(GN_SKIN_FOLDER));
        return _resources;
    }

    // The skin of the identifier, loaded afresh, becomes the current look;
    // false when the build drew no such skin.
    static bool useSkin(const char* identifier)
    {
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        GNAppearance::loadAppearances();
        GNAppearance* skin = GNAppearance::getAppearanceWithIdentifier(GNString::createWithCString(identifier));
        if (!skin)
            return false;
        GNAppearance::setCurrentAppearance(skin);
        return true;
    }

    // The green skin current, the program's frame made (the instrument's
    // panels are its children) and the window definitions found in the
    // "Resources" folder beside the test program, as beside the instrument.
    // A fatal failure when the build drew no skins.
    static void prepareInstrumentWindows(GNApplication* application)
    {
        ASSERT_TRUE(useSkin("com.fernquist.tessel.green")) << "the build draws the skins into " << GN_SKIN_FOLDER;
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
        OVProcessorController::classDescription();
        searchDefinitionsBesideTheProgram();
    }

    // The main window's definition lies in the "Resources" folder beside the
    // test program, as beside the instrument: the loader looks there, once
    // per process.
    static void searchDefinitionsBesideTheProgram()
    {
        static const bool searched = [] {
            const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
            GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(
                GNString::createWithCString((program.parent_path() / "Resources").string().c_str())));
            return true;
        }();
        (void)searched;
    }

protected:
    void releaseObjects() override
    {
        _resources.reset();
        OVApplication::releaseObjects();
    }

private:
    GNRef<GNFilePath> _resources;
};

GN_DEFINE_CLASS(SkinFolderApplication, OVApplication) { }

// The instrument's windows on the headless display: its own application
// with the skins the build drew, the green one current, in its frame.
class InstrumentWindowTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return SkinFolderApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        if (!HasFatalFailure())
            SkinFolderApplication::prepareInstrumentWindows(application);
    }
};
