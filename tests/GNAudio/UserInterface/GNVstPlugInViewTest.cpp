// The place of a plug-in's own editor: how key events become the plug-in's
// keys, which keys the plug-in takes away from the panel, and that a display
// without X11 shows the generic rows instead of the editor.
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNAudioProcessorVSTController.h"
#include "GNAudio/UserInterface/GNVstPlugInView.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNAudio/plugins/TestPlugInLoading.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace PlatformPlugIn;

namespace {

GNString* s(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// The translation is a static function, so these cases need neither a view nor a loaded plug-in.
class GNVstPlugInViewKeyTest : public PoolTest { };

// Modifiers add up as bits: Shift is 1, Alt 2 and Control 8, so a space with all three gives 11. A
// function key's number arrives as its character and becomes 39 plus that number: F1 gives 40, F12
// gives 51.
TEST_F(GNVstPlugInViewKeyTest, KeysBecomeThePlugInsVirtualKeysCharactersAndModifiers)
{
    struct Case {
        const char* name;
        int32_t flags;
        char16_t character;
        bool sent;
        int32_t key;
        int32_t virtualKey;
        int32_t modifiers;
    };
    // The table also fixes which input wins. An arrow flag beats the character beside it, so Left
    // with 'q' gives key 11 and character 0. The keypad flag beats everything, so even a keypad
    // arrow is refused. A key has either a virtual key or a character, with the other left at 0,
    // and a capital keeps its case along with the Shift bit.
    const Case cases[] = {
        { "Shift+Right", GNKeyFlagShift | GNKeyFlagRightArrow, 0, true, 0, 13, 1 },
        { "Left", GNKeyFlagLeftArrow, 0, true, 0, 11, 0 },
        { "Up with Alt", GNKeyFlagAlt | GNKeyFlagUpArrow, 0, true, 0, 12, 2 },
        { "Down with Control", GNKeyFlagControl | GNKeyFlagDownArrow, 0, true, 0, 14, 8 },
        { "arrow before its character", GNKeyFlagLeftArrow, u'q', true, 0, 11, 0 },
        { "Insert", GNKeyFlagInsert, 0, true, 0, 21, 0 },
        { "Delete", GNKeyFlagDelete, 127, true, 0, 22, 0 },
        { "backspace character", 0, 8, true, 0, 1, 0 },
        { "backspace flag", GNKeyFlagBackspace, 0, true, 0, 1, 0 },
        { "Return", 0, 13, true, 0, 4, 0 },
        { "space with every modifier", GNKeyFlagShift | GNKeyFlagAlt | GNKeyFlagControl, 32, true, 0, 7, 11 },
        { "F1", GNKeyFlagFunctionKey, 1, true, 0, 40, 0 },
        { "F12", GNKeyFlagFunctionKey, 12, true, 0, 51, 0 },
        { "a letter", 0, u'g', true, 'g', 0, 0 },
        { "a capital", GNKeyFlagShift, u'G', true, 'G', 0, 1 },
        { "keypad digit", GNKeyFlagNumericKeypad, u'5', false, 0, 0, 0 },
        { "keypad arrow", GNKeyFlagNumericKeypad | GNKeyFlagLeftArrow, 0, false, 0, 0, 0 },
        { "Shift alone", GNKeyFlagShift, 0, false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // No translation in the table yields -1, so a field still at -1 shows that a refused event
        // wrote nothing.
        GNVstPlugInView::PlugInKey key { -1, -1, -1 };
        EXPECT_EQ(GNVstPlugInView::translateKeyEvent(c.flags, c.character, &key), c.sent) << c.name;
        if (!c.sent) {
            EXPECT_EQ(key.virtualKey, -1) << c.name << ": nothing is written";
            continue;
        }
        EXPECT_EQ(key.character, c.key) << c.name;
        EXPECT_EQ(key.virtualKey, c.virtualKey) << c.name;
        EXPECT_EQ(key.modifiers, c.modifiers) << c.name;
    }
    // An event's first character is the one translated.
    GNVstPlugInView::PlugInKey key;
    // The string and the last argument differ on purpose: the answer 'x' can only come from the
    // string "xy", not from u'X'.
    ASSERT_TRUE(GNVstPlugInView::translateKeyEvent(
        GNEvent::createKeyEvent(GNEventTypeKeyDown, s("xy"), GNKeyFlagAlt, u'X'), &key));
    EXPECT_EQ(key.character, 'x');
    EXPECT_EQ(key.modifiers, 2);
}

// Counts the events that get past the plug-in view.
class CountingResponder : public GNResponder {
    GN_DECLARE_CLASS(CountingResponder)
public:
    // Returning true ends the event's way here, so each event that gets past the view is counted
    // once.
    bool handleEvent(GNEvent*) override
    {
        ++handled;
        return true;
    }
    int handled = 0;
};

}  // namespace

// Completes the GN_DECLARE_CLASS in the class above. It stands outside the unnamed namespace,
// whose members can still be named from the enclosing scope.
GN_DEFINE_CLASS(CountingResponder, GNResponder) { }

namespace {

// Puts a view for a loaded test plug-in in front of a counting responder. A key then leaves its
// trace in one of two places: the probe records what the plug-in was sent, and the responder
// counts what was passed on.
class GNVstPlugInViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNAudioVSTPlugIn::setSettleTime(0.0);
        plugIn = loadTestPlugIn("TestGain", "TestGain-0000000a");
        ASSERT_NE(plugIn.get(), nullptr);
        // Looked up by name after the load. The fixture does not own this plain pointer, so it is
        // to be used only while the plug-in is loaded.
        probe = loadedTestPlugInProbe("TestGain");
        ASSERT_NE(probe, nullptr);
        // The top of 44 leaves room for the program row, the same 44 the last test adds to the
        // height of its rows.
        view = GNVstPlugInView::createWithPlugIn(plugIn, 0, 44, 600, 600);
        next = CountingResponder::allocAndInit();
        view->setNextResponder(next);
    }
    void TearDown() override
    {
        // The link to the responder is cut before the view is released, and the view goes before
        // the plug-in it was created with.
        view->setNextResponder(nullptr);
        view.reset();
        plugIn.reset();
        WindowTest::TearDown();
    }

    // The way the root view hands a key to its first responder.
    void press(int32_t type, const char* characters, int32_t flags)
    {
        // The separate character argument is 0, so the key the plug-in receives has to come from
        // the string.
        GNEvent* event = GNEvent::createKeyEvent(type, s(characters), flags, 0);
        // The plug-in gets its chance in the first call; only when that does not take the event
        // does the second let it travel on to the next responder.
        if (!view->preprocessEvent(event))
            view->handleEvent(event);
    }

    GNRef<GNAudioVSTPlugIn> plugIn;
    TestPlugInProbe* probe = nullptr;
    GNRef<GNVstPlugInView> view;
    GNRef<CountingResponder> next;
};

TEST_F(GNVstPlugInViewTest, KeysTheOpenEditorUsesGoNoFurtherAndOthersReachThePanel)
{
    // Keys are sent only while the editor is open. No native window is needed for that, so null is
    // enough with this test plug-in.
    plugIn->openEditor(nullptr);
    struct Case {
        const char* name;
        int32_t type;
        const char* characters;
        int32_t flags;
        int32_t answer;  // the plug-in's
        int32_t opcode;  // the last it was sent, 0 for none
        int32_t character;
        bool passedOn;
    };
    // The probe keeps only the last opcode, so the repeat row sees the key down that follows the
    // key up. In the keypad row the plug-in would answer 1, but it is never asked: the opcode
    // stays 0, the character stays -1 and the event is passed on.
    const Case cases[] = {
        { "a used key down", GNEventTypeKeyDown, "g", 0, 1, effEditKeyDown, 'g', false },
        { "an unused key down", GNEventTypeKeyDown, "k", 0, 0, effEditKeyDown, 'k', true },
        { "a used key up", GNEventTypeKeyUp, "g", GNKeyFlagShift, 1, effEditKeyUp, 'g', false },
        { "a repeat: up, then down", GNEventTypeKeyRepeat, "r", 0, 1, effEditKeyDown, 'r', false },
        { "a keypad key is not sent", GNEventTypeKeyDown, "5", GNKeyFlagNumericKeypad, 1, 0, -1, true },
    };
    for (const Case& c : cases) {
        probe->keyAnswer = c.answer;
        // Reset for each case, because a key that is not sent leaves the values of the case
        // before.
        probe->lastKeyOpcode = 0;
        probe->lastKeyCharacter = -1;
        next->handled = 0;
        press(c.type, c.characters, c.flags);
        EXPECT_EQ(probe->lastKeyOpcode, c.opcode) << c.name;
        EXPECT_EQ(probe->lastKeyCharacter, c.character) << c.name;
        // For a key passed on, both halves must be false: the view no longer reports a used key
        // and the responder has counted. The unused key comes right after a used one, so a mark
        // left over from that would show here.
        EXPECT_EQ(view->isKeyUsed() || next->handled == 0, !c.passedOn) << c.name;
        EXPECT_EQ(next->handled, c.passedOn ? 1 : 0) << c.name;
    }
    // Other events are the view's as usual.
    next->handled = 0;
    probe->lastKeyOpcode = 0;
    // A change of modifiers takes the same two steps as press(), yet it is not offered to the
    // plug-in even though the editor is open.
    GNEvent* flags = GNEvent::createFlagsChangedEvent(GNKeyFlagShift);
    if (!view->preprocessEvent(flags))
        view->handleEvent(flags);
    EXPECT_EQ(probe->lastKeyOpcode, 0);
    EXPECT_EQ(next->handled, 1);
}

TEST_F(GNVstPlugInViewTest, AClosedEditorIsSentNoKeysAndThePanelGetsThem)
{
    ASSERT_FALSE(plugIn->isEditorOpen());
    // The plug-in would claim the key if it were asked, so the key reaching the responder shows
    // that the closed editor was passed over.
    probe->keyAnswer = 1;
    probe->lastKeyOpcode = 0;
    press(GNEventTypeKeyDown, "g", 0);
    EXPECT_EQ(probe->lastKeyOpcode, 0);
    EXPECT_EQ(next->handled, 1);
}

TEST_F(GNVstPlugInViewTest, WithoutX11ThePanelShowsTheGenericRowsAndOpensNoEditor)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    searchDefinitionsBesideProgram();
    GNAudioMixerController::registerAudioMixerClasses();
    EXPECT_FALSE(GNVstPlugInView::canShowEditors());
    // The plug-in does have an editor, so the missing plug-in view below is down to the display,
    // not to the plug-in.
    ASSERT_TRUE(plugIn->hasEditor());
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(plugIn);
    auto* editor = dynamic_cast<GNAudioProcessorVSTController*>(panel->getController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getPlugInView(), nullptr);
    EXPECT_FALSE(plugIn->isEditorOpen());
    // The generic rows take 24 pixels plus 26 for each parameter: two parameters would give 76,
    // and 120 with the program row of 44.
    const float rows = 24 + 26 * float(plugIn->getParameterCount());
    EXPECT_FLOAT_EQ(panel->getWindow()->getContentSize().height, rows + 44);
    // A size request finds no plug-in view to resize.
    EXPECT_EQ(probe->host(probe->effect, audioMasterSizeWindow, 400, 300, nullptr, 0), 0);
    panel->getWindow()->orderOut();
    // Delivers what hiding the panel queued now, while the plug-in and the application still
    // exist, rather than leaving it for the teardown.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
}

}  // namespace
