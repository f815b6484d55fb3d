#pragma once

#include "GNFoundation/GNModelObject.h"

// The values of an arrangement that its play engines read while they render
// (the click renderer among them). The arrangement owns the record; the
// renderers keep a pointer to it.
// FIXME: the settings themselves come with the arrangement's play model.
struct SVArrangementPlaySettings {
};

// A song: its tracks, its mixer and its time track. Only what the
// time track relies on exists so far: the play-settings record it points the
// click renderer at. User-interface thread.
class SVArrangement : public GNModelObject {
    GN_DECLARE_CLASS(SVArrangement)
public:
    // Owned by the arrangement, for its whole life.
    SVArrangementPlaySettings* getPlaySettings() { return &_playSettings; }

private:
    SVArrangementPlaySettings _playSettings;
};
