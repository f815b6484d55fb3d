#pragma once

#include "GNUserInterface/GNControl.h"

class GNColor;
class GNImage;

// Shows one image centred in its content: shrunk to fit (scaling 1),
// stretched as a skin image is (3) or at its natural size (any other),
// optionally over a background colour and inside a border of the current
// look. The image can be given directly, as the object value or by name;
// a named image follows the look. With drag enabled the image can be
// dragged out, with drop enabled an image reference or an image file can
// be dropped in. Shown images are shared: the view scales while drawing
// and never changes an image's drawn size. User-interface thread only.
class GNImageView : public GNControl {
    GN_DECLARE_CLASS(GNImageView)
public:
    // Redisplays when the image changes.
    void setImage(GNImage* image);
    GNImage* getImage() const { return _image; }
    // A null or empty name clears the image; otherwise the image of the
    // name (the look's, else the resources'), or null.
    void setImageName(GNString* name);
    GNString* getImageName();
    void setImageScaling(int32_t scaling);
    int32_t getImageScaling() const { return _imageScaling; }
    // Stored for archives and the interface editor; drawing centres.
    void setImageAlignment(int32_t alignment) { _imageAlignment = alignment; }
    int32_t getImageAlignment() const { return _imageAlignment; }
    // An appearance border type (0 for none).
    void setBorderStyle(int32_t style);
    int32_t getBorderStyle() const { return _borderStyle; }
    void setBackgroundColor(GNColor* color);
    GNColor* getBackgroundColor() const { return _backgroundColor; }
    void setDragEnabled(bool flag) { _dragEnabled = flag; }
    bool isDragEnabled() const { return _dragEnabled; }
    void setDropEnabled(bool flag) { _dropEnabled = flag; }
    bool isDropEnabled() const { return _dropEnabled; }
    // The bounds, or inside a border the look's interior of it.
    GNRect getContentRect();

    // An image becomes the image; anything else clears it.
    void setObjectValue(GNObject* value) override;
    GNObject* getObjectValue() override;

    void drawRect(GNRect rect) override;
    bool acceptsMouseDown() override;
    // Starts a drag of the image (as a reference) with a picture of the view.
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    // Takes the dropped image reference, or the image of a dropped file
    // (which wins); an undecodable file fails and keeps the image.
    bool performDragOperation(GNDraggingInfo* info) override;
    // A named image is looked up again when the look changes.
    void handleNotification(GNNotification* notification) override;
    void disconnect() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool canTakeDrop(GNDraggingInfo* info);

    GNRef<GNImage> _image;
    int32_t _imageAlignment = 0;
    int32_t _imageScaling = 1;
    int32_t _borderStyle = 0;
    GNRef<GNColor> _backgroundColor;
    bool _dragEnabled = false;
    bool _dropEnabled = false;
};
