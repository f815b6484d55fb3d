#pragma once

#include "Common/UserInterface/SVEditorVertiRulerView.h"

#include <cstdint>
#include <vector>

class GNFont;
class GNNotification;
class GNString;

// The phrase editor's pitch ruler: the note names of the editor's tone
// scale in the skin's line colour, rendered once into an octave image and
// tiled along the pitch axis; a click selects every note of the nearer
// semitone. Its client is the editor (an SVEditorView). User-interface
// thread only.
class OVEditorVertiRulerView : public SVEditorVertiRulerView {
    GN_DECLARE_CLASS(OVEditorVertiRulerView)
public:
    OVEditorVertiRulerView();
    ~OVEditorVertiRulerView() override;

    // A skin change drops the cached octave image.
    void handleNotification(GNNotification* notification) override;
    // Selects the notes of the current melody on the semitone nearest to the
    // press, and only those.
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    float getRulerThickness() override;
    void updateCachedImages() override;
    // Tiles the octave image so that pitch class 0's band ends at the
    // client's pitch origin.
    void drawItemsInRect(GNRect rect, GNList* images) override;
    void drawBaseLine(GNRect rect) override;

    // The 13 band edges of an octave image h pixels high, from pitch class
    // 0's lower edge (h) up: the scale's step cents placed from the bottom,
    // then edges 1 to 12 moved together so that edge 12 is the image's top.
    static std::vector<float> getBandEdges(RKToneScale* scale, float height, float pixelsPerCent);
    // The label of the pitch class: its note name on the scale (none off a
    // 12-step scale); pitch class 0's followed by three spaces. Autoreleased.
    static GNString* getLabelForPitchClass(RKToneScale* scale, int32_t pitchClass);
    // The appearance's user font, lowered to one semitone's height when it
    // is taller.
    static GNFont* getLabelFont(float pixelsPerCent);
    // The band of pitch class 0 in the octave image, as last rendered.
    GNRect getKeyLabelRect() const { return _keyLabelRect; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRect _keyLabelRect {};
};
