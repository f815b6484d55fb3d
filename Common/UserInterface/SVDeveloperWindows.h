#pragma once

class GNString;

// The editor application's developer windows, opened by action name:
// "SVShowBezierViewAction", "SVShowTestParamPanelAction",
// "SVShowFormantMappingAction" and "SVShowWaveViewAction".
bool isDeveloperWindowAction(GNString* actionName);
// Opens the window the action names; false for any other name.
bool showDeveloperWindowForAction(GNString* actionName);
// Registers the windows' classes by name.
void registerDeveloperWindowClasses();
