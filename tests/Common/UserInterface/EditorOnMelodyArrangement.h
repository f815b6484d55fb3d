#pragma once

// The editor application on a headless display with the time edits'
// melody arrangement as its current one: for the editor's panels and
// windows that read the current arrangement.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformDisplay.h"

#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An editor whose current arrangement the test sets and whose alerts it
// reads (each answered with its first button).
class ArrangementEditor : public SVSonavireApplication {
    GN_DECLARE_CLASS(ArrangementEditor)
public:
    std::vector<std::string> alerts;  // title + "|" + message

    int32_t showAlert(GNString* title, GNString* message, GNString*, GNString*, GNString*) override
    {
        alerts.push_back(std::string(title ? title->getUTF8String() : "") + "|"
            + (message ? message->getUTF8String() : ""));
        return 0;
    }
    void makeCurrent(SVArrangement* arrangement) { _currentArrangement.store(arrangement); }
};

// Defined here for every program that includes the header once.
GN_DEFINE_CLASS(ArrangementEditor, SVSonavireApplication) { }

class EditorOnMelodyArrangement : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        useTestPreferences();
        wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        ASSERT_NE(PlatformDisplay::useBackend("headless"), nullptr);
        application = GNRef<ArrangementEditor>::adopt(makeEditor().detach());
        application->makeCurrent(arrangement);
    }
    // A test that needs more of the editor makes a subclass of its own.
    virtual GNOwned<ArrangementEditor> makeEditor() { return ArrangementEditor::allocAndInit(); }
    void TearDown() override
    {
        application->makeCurrent(nullptr);
        application.reset();
        GNThread::getCurrentThread()->setMainThread(wasMainThread);
        MelodyOnArrangement::TearDown();
    }

    GNRef<ArrangementEditor> application;
    bool wasMainThread = false;
};
