#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNImage;
class GNString;

// A plain view that frames its subviews with a border of the current look,
// a title set into the border, and keeps every subview's drawing inside
// itself. The title is translated when the view is localised (unless that
// is switched off). User-interface thread only.
class GNBoxView : public GNView {
    GN_DECLARE_CLASS(GNBoxView)
public:
    GNBoxView();
    ~GNBoxView() override;

    // The look's border type; redisplays.
    void setBorderStyle(int32_t style);
    int32_t getBorderStyle() const { return _borderStyle; }
    // Retained; nothing happens, and nothing is redisplayed, for an equal
    // title.
    void setTitle(GNString* title);
    GNString* getTitle();
    void setLocalizesTitle(bool flag) { _localizesTitle = flag; }
    bool localizesTitle() const { return _localizesTitle; }
    // Kept and archived; the box's own drawing does not use it.
    void setBackgroundTile(GNImage* tile);
    GNImage* getBackgroundTile();
    // The area inside the border for a rectangle, in the current look.
    GNRect getInteriorRect(GNRect rect);

    // The look's rectangle of the titled border for the frame.
    GNRect getLayoutFrame() override;
    void drawRect(GNRect rect) override;
    // The subviews as a view draws them, clipped to the box's bounds.
    void drawSubviewsInRect(GNRect rect) override;
    // A translation of the title that differs from it replaces it; then the
    // subviews localise theirs.
    void localize(GNLocale* locale) override;

    // Binary archives: the view's part, then the border style, the tile,
    // the title and the localising flag.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    int32_t _borderStyle = 3;
    GNRef<GNImage> _backgroundTile;
    GNRef<GNString> _title;
    bool _localizesTitle = true;
};
