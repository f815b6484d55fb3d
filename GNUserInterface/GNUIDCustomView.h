#pragma once

#include "GNUserInterface/GNView.h"

// Stands in an interface definition for a view of a class the definition's
// editor does not know. Shown, it draws a grey placeholder with a title
// that an observer of "GNUIDWillShowTitleForObjectNotification" may supply
// (under "title" in the notification's user info), else "Custom View".
// User-interface thread only.
class GNUIDCustomView : public GNView {
    GN_DECLARE_CLASS(GNUIDCustomView)
public:
    GNUIDCustomView();
    ~GNUIDCustomView() override;

    void drawRect(GNRect rect) override;
};
