#include "GNUserInterface/GNParagraphTab.h"

// Location and type are not archived: an archived tab comes back at 0.
GN_DEFINE_CLASS(GNParagraphTab, GNObject) { }

GNParagraphTab::GNParagraphTab() = default;

GNParagraphTab::~GNParagraphTab() = default;

void GNParagraphTab::setLocation(float location)
{
    _location = location;
}

float GNParagraphTab::getLocation()
{
    return _location;
}

void GNParagraphTab::setTabType(int32_t type)
{
    _tabType = type;
}

int32_t GNParagraphTab::getTabType()
{
    return _tabType;
}
