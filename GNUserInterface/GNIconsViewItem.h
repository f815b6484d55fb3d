#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNImage;
class GNString;

// One item of an icons view: an image with an optional title.
// User-interface thread only.
class GNIconsViewItem : public GNObject {
    GN_DECLARE_CLASS(GNIconsViewItem)
public:
    // Autoreleased.
    static GNIconsViewItem* createWithImage(GNImage* image, GNString* title);

    // Both retained.
    void setTitle(GNString* title);
    GNString* getTitle() { return _title; }
    void setImage(GNImage* image);
    GNImage* getImage() { return _image; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNImage> _image;
};
