/*
 * Supplies the class definition and defaulted constructor and destructor; GNViewController does
 * the work.
 */
#include "GNUserInterface/GNWindowController.h"

GN_DEFINE_CLASS(GNWindowController, GNViewController) { }

GNWindowController::GNWindowController() = default;

GNWindowController::~GNWindowController() = default;
