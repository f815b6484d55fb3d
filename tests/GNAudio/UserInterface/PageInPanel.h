#pragma once

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNPreferencesPanel.h"

// One preference page shown alone in a preferences panel of its own, as its
// group. The page keeps its panel while its controls exist: they go first
// when it closes.
template <typename Page>
class PageInPanel {
public:
    PageInPanel() = default;
    ~PageInPanel() { close(); }
    PageInPanel(const PageInPanel&) = delete;
    PageInPanel& operator=(const PageInPanel&) = delete;

    // A new page of the class, shown; closes the one shown before. A label
    // width of 0 keeps the panel's own.
    Page* show(const char* group, float labelWidth = 0)
    {
        close();
        panel = GNPreferencesPanel::allocAndInit().detach();
        page = Page::allocAndInit().detach();
        if (labelWidth > 0)
            panel->setLabelWidth(labelWidth);
        panel->addControllerToGroup(GNString::createWithCString(group), page);
        panel->showPanel();
        return page;
    }

    void close()
    {
        if (!panel)
            return;
        page->removeControls();
        if (panel->getWindow())
            panel->close();
        panel->release();
        page->release();
        panel = nullptr;
        page = nullptr;
    }

    GNPreferencesPanel* panel = nullptr;
    Page* page = nullptr;
};
