#pragma once

#include "Platform/PlatformMessageQueue.h"

#include <cstdint>
#include <vector>

class GNColor;
class GNData;
class GNEvent;
class GNMenu;
class GNMenuItem;
class GNRootView;
class GNString;
class PlatformDataObject;

// The glue between the display service's messages and the framework: events
// made from input messages, and the accelerator table of the menu bar.
// User-interface thread only.

// Pointer and key messages: the ones that become events.
bool GNWindowsIsInputMessage(uint32_t kind);

// A new autoreleased event for a pointer, wheel, key or character message of
// the root view's window, or null when the message makes none. Location and
// modifiers are the message's own, as they were when it was made: the
// location in screen coordinates, Control as the command flag, a right
// press with GNKeyFlagRightMouseDown. A move to where the last pointer
// message was makes no event. A key message whose modifiers differ from
// those of the last key message becomes a flags-changed event. After every
// message that is not such a move, hover tracking runs for tool tips.
GNEvent* GNWindowsCreateEventForMessage(GNRootView* rootView, const PlatformMessage& message);

// A new autoreleased colour of the user's system colour of the index (the
// platform's scheme), opaque.
GNColor* GNWindowsGetSystemColor(int32_t index);

// The named-key flags of a key code (arrows, Delete, Insert, Backspace,
// Help, the keypad, function keys); 0 for any other key.
int32_t GNWindowsGetKeyFlagsForVirtualKey(uint64_t keyCode);
// The character printed on a key: letters upper case, digits, the keypad's
// digits and operators, the unshifted character of a punctuation key; the
// code itself for the rest below 0x80; 0 for a key code of 0.
char16_t GNWindowsGetKeyTitleCharacter(uint64_t keyCode, int32_t keyFlags);
// The key that carries a punctuation character (shifted or not) on the
// keyboard; 0 when no punctuation key does.
uint64_t GNWindowsGetKeyForPunctuation(char16_t character);

// Tool tips: while the pointer rests over a view that has a tip for the
// point, the tip shows after the display's hover delay (checked by a
// repeating timer); a click, a key or leaving the view hides it, and after
// a click or key it stays hidden until the pointer reaches another view.
void GNWindowsTrackToolTip(GNRootView* rootView, const PlatformMessage& message);
void GNWindowsHoverTimerFired();
void GNWindowsStopHoverTimer();
// Forgets the remembered modifier state, pointer location and tool tip
// (a fresh display starts over).
void GNWindowsResetInputState();

// One entry of the accelerator table: flags (1 virtual key, 4 Shift,
// 8 Control, 0x10 Alt), a key code and the command identifier it sends.
struct GNAcceleratorEntry {
    uint8_t flags = 0;
    uint16_t key = 0;
    uint64_t command = 0;
};

enum : uint8_t {
    GNAcceleratorVirtualKey = 0x01,
    GNAcceleratorShift = 0x04,
    GNAcceleratorControl = 0x08,
    GNAcceleratorAlt = 0x10,
};

// The fixed commands of the main frame that the table sends besides the
// menu items': the other commands of the frame are the wake-up relay's 1031
// and 1032.
enum : uint64_t {
    GNFrameCommandFirst = 1025,
    GNFrameCommandPreviousWindow = 1026,
    GNFrameCommandNextWindow = 1027,
    GNFrameCommandNextWindowBackwards = 1028,
    GNFrameCommandCloseWindow = 1029,
    GNFrameCommandReserved = 1030,
    GNFrameCommandLast = 1032,
};

// Builds the process's accelerator table from the key equivalents of the
// menu bar's items with Control or Alt (submenus depth first), then the
// fixed window-switching entries while there is room; at most 256 entries.
// The previous table is destroyed; while accelerators are suspended the new
// table is kept aside.
void GNWindowsBuildAcceleratorTable(GNMenu* menuBar);
void GNWindowsDestroyAcceleratorTable();
void GNWindowsSuspendAccelerators();
void GNWindowsResumeAccelerators();
// The active table's entries; empty without a table.
int32_t GNWindowsGetAcceleratorCount();
GNAcceleratorEntry GNWindowsGetAcceleratorAtIndex(int32_t index);
// For a key press that the active table knows: the command is sent to the
// target window (the main frame), after the init-menu message when the
// command is a menu bar item's; answers true and the press is done.
bool GNWindowsTranslateAccelerator(PlatformWindowHandle target, const PlatformMessage& message);

// What a menu shows for an item: the title, and after a tab the item's key
// in the user's language with Command shown as Control and the words joined
// by '+' ("Save As\tControl+Shift+S"; a key that is itself '-' stays '-').
// The title alone when the item has no key equivalent that can be read.
// Autoreleased.
GNString* GNWindowsGetMenuItemText(GNMenuItem* item);

// Clipboard formats of pasteboard types: the standard names "CF_TEXT" (1)
// to "CF_LOCALE" (16) give their numbers, any other name is registered as a
// format of its own (the same number for the whole run); 0 for a null or
// unusable name.
uint32_t GNWindowsGetClipboardFormatForType(GNString* type);
// The type of a standard or registered format, autoreleased, or null.
GNString* GNWindowsGetTypeForClipboardFormat(uint32_t format);
// A copy of the data object's block of the type's format (the system
// clipboard's content without one), autoreleased; null when there is none.
GNData* GNWindowsGetDataForType(PlatformDataObject* source, GNString* type);
// The bytes of a data, for the platform layer's blocks; empty for null.
std::vector<uint8_t> GNWindowsGetBytesOfData(GNData* data);
