#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAction;
class GNDictionary;
class GNImage;
class GNList;
class GNString;

// One tool of a tool box: a picture, a tool tip, an information dictionary
// whose "action" entry is the action choosing the tool performs, an enabled
// flag and the tools offered under it. User-interface thread only.
class GNToolBoxTool : public GNObject {
    GN_DECLARE_CLASS(GNToolBoxTool)
public:
    // Autoreleased.
    static GNToolBoxTool* createWithImage(GNImage* image, GNString* toolTip, GNDictionary* info);

    // Retained.
    void setImage(GNImage* image);
    GNImage* getImage();
    void setToolTip(GNString* toolTip);
    GNString* getToolTip();
    void setInfo(GNDictionary* info);
    GNDictionary* getInfo();
    // The info's "action" entry when it is an action, else null.
    GNAction* getAction();
    void setEnabled(bool flag) { _isEnabled = flag; }
    bool isEnabled();

    int32_t getSubtoolCount();
    // Raises outside 0 .. count - 1.
    GNToolBoxTool* getSubtoolAtIndex(int32_t index);
    void addSubtool(GNToolBoxTool* tool);
    // A new tool of the three values, added as a sub-tool.
    void addSubtoolWithImage(GNImage* image, GNString* toolTip, GNDictionary* info);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNImage> _image;
    GNRef<GNList> _subtools;
    GNRef<GNDictionary> _info;
    GNRef<GNString> _toolTip;
    bool _isEnabled = true;
};
