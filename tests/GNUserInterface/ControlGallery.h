#pragma once

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <cstdio>
#include <vector>

// Every control type of a look, bezel, knob and title, in a grid of four
// columns, each under its number and name, on the look's window
// background. The looks' golden pictures are made of it and were looked at
// by eye.
namespace ControlGallery {

constexpr int32_t kColumns = 4;
constexpr float kCellWidth = 150;
constexpr float kCellHeight = 60;

inline std::vector<int32_t> types()
{
    std::vector<int32_t> all;
    for (int32_t type = 0; type <= 42; ++type)
        all.push_back(type);
    all.push_back(45);
    return all;
}

// The size of the surface the gallery fills.
inline int32_t width()
{
    return static_cast<int32_t>(kColumns * kCellWidth);
}

inline int32_t height()
{
    return static_cast<int32_t>((types().size() + kColumns - 1) / kColumns * kCellHeight);
}

inline void draw(GNGraphicsContext* context, GNAppearance* look)
{
    auto rect = [](float x, float y, float w, float h) { return GNRect { { x, y }, { w, h } }; };
    auto str = [](const char* text) { return GNString::createWithCString(text); };
    GNRect all = rect(0, 0, static_cast<float>(width()), static_cast<float>(height()));
    look->drawWindowBackground(context, all, all);
    GNFont* small = GNFont::getFontWithName(str("Arial"), 0, 9);
    std::vector<int32_t> list = types();
    for (size_t i = 0; i < list.size(); ++i) {
        int32_t type = list[i];
        float x = static_cast<float>(i % kColumns) * kCellWidth;
        float y = static_cast<float>(i / kColumns) * kCellHeight;
        bool vertical = type == 31 || type == 34 || type == 36 || type == 38;
        bool square = type == 15 || type == 20 || type == 25 || type == 10 || type == 11 || type == 12 || type == 13;
        GNRect control = vertical ? rect(x + 125, y + 4, 16, 54) : square ? rect(x + 50, y + 18, 32, 32) : rect(x + 20, y + 22, 110, 22);
        GNString* name = GNGetControlTypeName(type);
        char caption[48];
        snprintf(caption, sizeof caption, "%d %s", type, name ? name->getCString() : "DefaultPushButton");
        context->setFont(small);
        context->setColor(look->getDarkGrayColor());
        context->drawStringInRect(str(caption), rect(x + 2, y + 1, kCellWidth - 4, 11), 0x10);
        // Alternate states so that marks and highlights show.
        int32_t state = type % 3 == 0 ? 1 : 0;
        look->drawControlBezel(context, type, control, 4, state, true, 0, type == 1);
        look->drawControlKnob(context, type, control, 0.6f, 0.3f, true, 0, false);
        look->drawControlTitle(context, type, control, str("Title"), nullptr, 255, true, false, false);
    }
    look->drawBadge(context, 17, rect(kColumns * kCellWidth - 40, 20, 30, 16));
}

} // namespace ControlGallery
