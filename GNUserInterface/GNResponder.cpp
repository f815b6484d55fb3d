#include "GNUserInterface/GNResponder.h"

GN_DEFINE_CLASS(GNResponder, GNObject) { }

GNResponder::GNResponder() = default;

GNResponder::~GNResponder() = default;

GNResponder* GNResponder::getNextResponder()
{
    return nullptr;
}
