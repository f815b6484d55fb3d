/*
 * Hands a drag begun in the overview to its row through a weak reference that is looked up at each
 * drag, so a row already gone means no drag.
 */
#include "Common/UserInterface/SVFileBrowserOverView.h"

#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "GNFoundation/GNClassDescription.h"

GN_DEFINE_CLASS(SVFileBrowserOverView, SVSoundFileOverView)
{
}

void SVFileBrowserOverView::setDataField(SVFileBrowserDataField* dataField)
{
    _dataField = dataField;
}

SVFileBrowserDataField* SVFileBrowserOverView::getDataField()
{
    return _dataField.get();
}

void SVFileBrowserOverView::startDrag(GNEvent* event)
{
    if (SVFileBrowserDataField* dataField = _dataField.get())
        dataField->startDrag(event);
}
