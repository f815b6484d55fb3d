#pragma once

#include "GNFoundation/GNNotification.h"
#include "tests/support/LaunchingProgress.h"

#include <string>

// An application of the engine's kind (SVSonavireApplication or a subclass)
// whose start-up steps are recorded as they are called, each before it runs,
// with the progress the start-up reports in between ("progress <message>
// <value>", "progress end"). The set-up assistant is recorded, never shown.
// A test's subclass says where the record goes and may act before each step.
template <typename Application>
class StartUpStepRecorder : public Application {
public:
    void registerFileTypes() override { step("registerFileTypes", [this] { Application::registerFileTypes(); }); }
    void startUp() override { step("startUp", [this] { Application::startUp(); }); }
    void createPreferences() override { step("createPreferences", [this] { Application::createPreferences(); }); }
    void connectTimeManager() override { step("connectTimeManager", [this] { Application::connectTimeManager(); }); }
    void setupTransport() override { step("setupTransport", [this] { Application::setupTransport(); }); }
    void checkHardware() override { step("checkHardware", [this] { Application::checkHardware(); }); }
    void registerShortcutGroups() override
    {
        step("registerShortcutGroups", [this] { Application::registerShortcutGroups(); });
    }
    void runSetupAssistant() override { step("runSetupAssistant", [this] { Application::runSetupAssistant(); }); }
    void showSetupAssistant() override { recordStartUp("showSetupAssistant"); }
    void loadAudioPlugins() override { step("loadAudioPlugins", [this] { Application::loadAudioPlugins(); }); }
    void createDefaultMixer() override { step("createDefaultMixer", [this] { Application::createDefaultMixer(); }); }
    void setupMidi() override { step("setupMidi", [this] { Application::setupMidi(); }); }
    void setupAudioHardware() override { step("setupAudioHardware", [this] { Application::setupAudioHardware(); }); }
    void registerAppearances() override { step("registerAppearances", [this] { Application::registerAppearances(); }); }
    void registerPreferencePanes() override
    {
        step("registerPreferencePanes", [this] { Application::registerPreferencePanes(); });
    }
    void createMainMenu() override { step("createMainMenu", [this] { Application::createMainMenu(); }); }
    void registerRepresentationTypes() override
    {
        step("registerRepresentationTypes", [this] { Application::registerRepresentationTypes(); });
    }
    void addObservers() override { step("addObservers", [this] { Application::addObservers(); }); }
    void createMidiQueue() override { step("createMidiQueue", [this] { Application::createMidiQueue(); }); }
    void checkLastVersion() override { step("checkLastVersion", [this] { Application::checkLastVersion(); }); }
    void createEmptyDocumentOnStartup() override
    {
        step("createEmptyDocumentOnStartup", [this] { Application::createEmptyDocumentOnStartup(); });
    }
    void showInitialOnlineHelp() override
    {
        step("showInitialOnlineHelp", [this] { Application::showInitialOnlineHelp(); });
    }

    void handleNotification(GNNotification* notification) override
    {
        const std::string progress = describeLaunchingProgress(notification);
        if (!progress.empty())
            recordStartUp(progress);
        Application::handleNotification(notification);
    }

protected:
    // Adds a step's name or a progress line to the test's record.
    virtual void recordStartUp(const std::string& entry) = 0;
    // Called after a step is recorded and before it runs.
    virtual void stepWillRun(const char*) { }

    // Records the step, then runs it; for a subclass's own steps too.
    template <typename Body>
    void step(const char* name, Body body)
    {
        recordStartUp(name);
        stepWillRun(name);
        body();
    }
};
