/*
 * Holds the data of one tool box cell together with a list of child tools, so tools can form a
 * tree. initObject creates that list and the sub-tool methods assert on it, so they work only
 * between initObject and releaseObjects. The setters just store their value and announce nothing;
 * whoever changes a tool has to see to the redraw.
 */
#include "GNUserInterface/GNToolBoxTool.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNImage.h"

GN_DEFINE_ROOT_CLASS(GNToolBoxTool) { }

GNToolBoxTool* GNToolBoxTool::createWithImage(GNImage* image, GNString* toolTip, GNDictionary* info)
{
    GNToolBoxTool* tool = create();
    tool->setImage(image);
    tool->setToolTip(toolTip);
    tool->setInfo(info);
    return tool;
}

void GNToolBoxTool::initObject()
{
    GNObject::initObject();
    _subtools = GNList::allocAndInit();
}

void GNToolBoxTool::releaseObjects()
{
    _subtools.reset();
    _image.reset();
    _info.reset();
    _toolTip.reset();
    GNObject::releaseObjects();
}

void GNToolBoxTool::setImage(GNImage* image)
{
    _image = image;
}

GNImage* GNToolBoxTool::getImage()
{
    return _image;
}

void GNToolBoxTool::setToolTip(GNString* toolTip)
{
    _toolTip = toolTip;
}

GNString* GNToolBoxTool::getToolTip()
{
    return _toolTip;
}

void GNToolBoxTool::setInfo(GNDictionary* info)
{
    _info = info;
}

GNDictionary* GNToolBoxTool::getInfo()
{
    return _info;
}

GNAction* GNToolBoxTool::getAction()
{
    if (!_info)
        return nullptr;
    // The dictionary may hold an object of another class under this key, so the cast is checked at
    // run time and yields null then.
    return dynamic_cast<GNAction*>(_info->getObjectForKey(GNString::createWithCString("action")));
}

bool GNToolBoxTool::isEnabled()
{
    return _isEnabled;
}

int32_t GNToolBoxTool::getSubtoolCount()
{
    GN_ASSERT_TEXT(_subtools, "_subtools");
    return _subtools->getCount();
}

GNToolBoxTool* GNToolBoxTool::getSubtoolAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(_subtools, "_subtools");
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < _subtools->getCount(), "index < _subtools->getCount()");
    // The unchecked cast relies on addSubtool being the one way into the list, which admits tools
    // only.
    return static_cast<GNToolBoxTool*>(_subtools->getObjectAtIndex(index));
}

void GNToolBoxTool::addSubtool(GNToolBoxTool* tool)
{
    GN_ASSERT_TEXT(_subtools, "_subtools");
    _subtools->addObject(tool);
}

void GNToolBoxTool::addSubtoolWithImage(GNImage* image, GNString* toolTip, GNDictionary* info)
{
    addSubtool(createWithImage(image, toolTip, info));
}
