#pragma once

#include "GNFoundation/GNObject.h"

// The base of the data model's classes: audio processors, MIDI components
// and connections. What stands here so far is the ownership question the
// audio layer asks (whether an object has a superobject, and which); change
// announcements, dependents and the undo manager of a tree's root join it
// with the model layer. Until then an edit's undo registration goes where
// GNObject sends it: to the object's editing context, when it has one.
class GNModelObject : public GNObject {
    GN_DECLARE_CLASS(GNModelObject)
public:
    virtual bool hasSuperobject();
    // The model object that owns this one, or null. Not retained.
    virtual GNModelObject* getSuperobject();
};
