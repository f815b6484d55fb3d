#pragma once

#include "Common/UserInterface/SVDazuVertiRulerView.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNAction;
class GNCursor;
class GNImage;
class GNNotification;
class GNTextField;
class SVArrangement;
class SVArrangementView;
class SVMelody;
class SVTrack;

// The track headers: a column left of the arrangement view's rows, one
// header per track level with its row, showing the track's name and its
// solo, mute and record switches. Here the user renames a track (double
// click on the name), reorders tracks (drags a header), changes a row's
// height (drags the border between headers) and the column's width (drags
// its right edge). The headers observe the arrangement's mixer so that they
// follow switch changes made anywhere. User-interface thread only.
class SVArrangeVertiRulerView : public SVDazuVertiRulerView {
    GN_DECLARE_CLASS(SVArrangeVertiRulerView)
public:
    static constexpr float kLeastWidth = 80.0f;
    // "SVArrangementVerticalRulerWidth".
    static GNString* getWidthPreferenceKey();

    SVArrangeVertiRulerView();
    ~SVArrangeVertiRulerView() override;

    // Observes the arrangement's mixer (made when missing); the old one's
    // mixer is let go.
    void setArrangement(SVArrangement* arrangement);
    SVArrangement* getArrangement() const { return _arrangement; }

    // The column width: the preference, at least 80 (written back when
    // missing or smaller).
    float getRulerThickness() override;
    // The headers' ground: one tile as wide as the column and as high as
    // the grain picture (built-in image 13), shaded from the look's light
    // grey on the left to its dark grey on the right with the grain laid
    // over it at half strength.
    void updateCachedImages() override;
    void handleNotification(GNNotification* notification) override;
    void performAction(GNAction* action) override;
    void drawRect(GNRect rect) override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    // The width cursor near the right edge, the height cursor near a row
    // border, else the arrow.
    void updateCursorForPoint(GNPoint point, int32_t modifierFlags) override;
    // The cursor the headers show now, null for the arrow.
    GNCursor* getShownCursor() const { return _shownCursor; }

    // The rename under way: its field and melody, null without one.
    GNTextField* getNameField() const { return _nameField; }
    // Null once the melody is gone or its track left the arrangement.
    SVMelody* getEditedMelody() const;
    // Ends the rename with the field's text: the melody's name (one undo
    // step "Editing Track Name"), and the mixer track's title. Nothing when
    // the melody is gone.
    void finishRenaming();
    int32_t getDraggedTrackIndex() const { return _draggedTrackIndex; }

protected:
    void releaseObjects() override;

private:
    SVArrangementView* getArrangementView();
    void observeMixer(bool observe);
    void startRenaming(SVTrack* track, int32_t top);
    void endRenaming();
    void toggleSwitch(SVTrack* track, int32_t which, int32_t modifierFlags);
    // The pictures every header shows: the switches' signs in switch order
    // and the channel formats' signs; null where one cannot be had.
    struct HeaderSigns {
        GNImage* switches[3] = { nullptr, nullptr, nullptr };
        GNImage* stereo = nullptr;
        GNImage* mono = nullptr;
    };
    // Looked up once for a paint pass, not once for each row: a missing
    // picture is asked for (and its failure reported) once per pass.
    static HeaderSigns lookUpHeaderSigns();
    // A header's name (black over a white copy) and its switches and
    // channel sign, for the row from top to bottom.
    void drawTrackName(SVTrack* track, float top);
    void drawSwitchesAndSign(SVTrack* track, float top, float bottom, const HeaderSigns& signs);
    void setWidth(float width);

    bool _resizingRow = false;
    bool _resizingWidth = false;
    int32_t _pressedTrackIndex = -1;
    int32_t _draggedTrackIndex = -1;
    GNPoint _pressPoint {};
    GNRef<GNTextField> _nameField;
    GNWeak<SVMelody> _editedMelody;
    GNRef<SVArrangement> _arrangement;
    float _width = -1.0f;
    // Made once, at first use.
    GNRef<GNCursor> _widthCursor;
    GNRef<GNCursor> _heightCursor;
    GNCursor* _shownCursor = nullptr;
};
