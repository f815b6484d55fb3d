#include "GNUserInterface/GNControl.h"

#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNControl, GNView)
{
    declaration.attribute("_tag", &GNControl::_tag)
        .attribute("_actionName", &GNControl::_actionName, "GNString")
        .attribute("_intValue", &GNControl::_intValue)
        .attribute("_title", &GNControl::_title, "GNString")
        .attribute("_floatValue", &GNControl::_floatValue);
}

GNControl::GNControl() = default;

GNControl::~GNControl() = default;

void GNControl::releaseObjects()
{
    _actionName.reset();
    _title.reset();
    GNView::releaseObjects();
}

void GNControl::setTag(int32_t tag)
{
    _tag = tag;
}

int32_t GNControl::getTag()
{
    return _tag;
}

void GNControl::setActionName(GNString* actionName)
{
    _actionName = actionName;
}

GNString* GNControl::getActionName()
{
    return _actionName;
}

void GNControl::setIntValue(int32_t value)
{
    _intValue = value;
}

int32_t GNControl::getIntValue()
{
    return _intValue;
}

void GNControl::setFloatValue(float value)
{
    _floatValue = value;
}

float GNControl::getFloatValue()
{
    return _floatValue;
}

void GNControl::setTitle(GNString* title)
{
    _title = title;
}

GNString* GNControl::getTitle()
{
    return _title;
}
