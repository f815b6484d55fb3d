#pragma once

// The editor program's floating transport bar, which shows at start-up: its
// controls clicked and its fields typed into where its definition places
// them in the bar's window.

#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

class ShownTransportBar {
public:
    // The centres of the locators' fields, the tempo and the signature's
    // numerator and the position; of the buttons Cycle, Play, Stop, the
    // two locators', Rewind and Fast Forward.
    static constexpr const char* kPlayStartField[] = { "56", "16" };
    static constexpr const char* kPlayEndField[] = { "56", "44" };
    static constexpr const char* kTempoField[] = { "505", "16" };
    static constexpr const char* kNumeratorField[] = { "484", "44" };
    static constexpr const char* kPositionFieldCentre[] = { "185", "30" };
    static constexpr const char* kCycleButton[] = { "293", "44" };
    static constexpr const char* kPlayButton[] = { "419", "17" };
    static constexpr const char* kStopButton[] = { "391", "17" };
    static constexpr const char* kLeftLocatorButton[] = { "279", "17" };
    static constexpr const char* kRightLocatorButton[] = { "307", "17" };
    static constexpr const char* kRewindButton[] = { "335", "17" };
    static constexpr const char* kForewindButton[] = { "363", "17" };
    // The position field and the Cycle button.
    static constexpr PixelArea kPositionField { 110, 6, 260, 54 };
    static constexpr PixelArea kCycleButtonArea { 266, 34, 320, 54 };

    // The bar's X11 window, found once.
    const std::string& window()
    {
        if (shown.empty())
            shown = findWindow("^Transport Bar$");
        return shown;
    }

    void click(const char* const at[2])
    {
        ASSERT_FALSE(window().empty()) << "no Transport Bar window shown";
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window(), at[0], at[1], "click", "1" }), 0);
    }

    // The text typed into the field at `at` in place of what it holds,
    // Return taking it.
    void typeInto(const char* const at[2], const std::string& text)
    {
        ASSERT_FALSE(window().empty()) << "no Transport Bar window shown";
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window(), at[0], at[1], "click", "--repeat", "2",
                      "--delay", "80", "1" }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", text }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
        usleep(300000);
    }

    // The text of the field at `at`, selected with a double click and copied
    // with Control-C: what xclip reads from the clipboard, read again until
    // it is `expected` (at most 200 times: the program takes the clipboard
    // only once it has handled the key); the last text read.
    std::string copiedField(const char* const at[2], const std::string& expected)
    {
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window(), at[0], at[1], "click", "--repeat", "2",
                      "--delay", "80", "1", "key", "--clearmodifiers", "ctrl+c" }),
            0);
        std::string copied;
        for (int attempt = 0; attempt < 200 && copied != expected; ++attempt) {
            if (runTool({ "/usr/bin/xclip", "-o", "-selection", "clipboard" }, &copied) != 0)
                copied.clear();
            usleep(20000);
        }
        return copied;
    }

private:
    std::string shown;
};
