#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNImage;

// A mouse cursor: an image and the hot spot inside it that points. The root
// view turns it into the window's cursor.
class GNCursor : public GNObject {
    GN_DECLARE_CLASS(GNCursor)
public:
    // Autoreleased; the image is retained.
    static GNCursor* getCursorWithImage(GNImage* image, GNPoint hotSpot);

    GNCursor();
    ~GNCursor() override;

    void setImage(GNImage* image);
    GNImage* getImage() const { return _image; }
    GNPoint getHotSpot() const { return _hotSpot; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNImage> _image;
    GNPoint _hotSpot { 0, 0 };
};
