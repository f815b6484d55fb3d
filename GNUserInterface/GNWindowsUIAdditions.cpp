#include "GNUserInterface/GNWindowsUIAdditions.h"

#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "Platform/PlatformDisplay.h"

#include <memory>
#include <vector>

namespace {

constexpr size_t kMaximumAccelerators = 256;

using AcceleratorTable = std::vector<GNAcceleratorEntry>;

// At most one of the two exists: the table the loops apply, or the one
// kept aside while accelerators are suspended.
std::unique_ptr<AcceleratorTable> gActiveTable;
std::unique_ptr<AcceleratorTable> gParkedTable;
GNWeak<GNMenu> gTableMenu;  // the menu bar the table was built from

int32_t keyFlagsOf(uint32_t modifiers)
{
    int32_t flags = 0;
    if (modifiers & PlatformModifierControl)
        flags |= GNKeyFlagCommand;
    if (modifiers & PlatformModifierShift)
        flags |= GNKeyFlagShift;
    if (modifiers & PlatformModifierAlt)
        flags |= GNKeyFlagAlt;
    return flags;
}

// What a key is to events: its named-key flag, its title character and the
// characters it types.
struct KeyFacts {
    int32_t flags = 0;
    char16_t title = 0;
    char16_t typed = 0;
};

KeyFacts factsOfKey(uint64_t code, bool shift)
{
    KeyFacts facts;
    switch (code) {
    case PlatformKeyLeft: facts.flags = GNKeyFlagLeftArrow; return facts;
    case PlatformKeyRight: facts.flags = GNKeyFlagRightArrow; return facts;
    case PlatformKeyUp: facts.flags = GNKeyFlagUpArrow; return facts;
    case PlatformKeyDown: facts.flags = GNKeyFlagDownArrow; return facts;
    case PlatformKeyDelete: facts.flags = GNKeyFlagDelete; return facts;
    case PlatformKeyInsert: facts.flags = GNKeyFlagInsert; return facts;
    case PlatformKeyBackspace:
        facts.flags = GNKeyFlagBackspace;
        facts.typed = 8;
        return facts;
    case PlatformKeyReturn: facts.typed = 13; return facts;
    case PlatformKeyEscape: facts.typed = 27; return facts;
    case PlatformKeyTab: facts.typed = 9; return facts;
    case PlatformKeySpace:
        facts.title = ' ';
        facts.typed = ' ';
        return facts;
    default: break;
    }
    if (code >= PlatformKeyF1 && code < PlatformKeyF1 + 24) {
        facts.flags = GNKeyFlagFunctionKey;
        facts.title = static_cast<char16_t>(code - PlatformKeyF1 + 1);
        return facts;
    }
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        facts.title = static_cast<char16_t>(code);
        facts.typed = code >= 'A' && code <= 'Z' && !shift ? static_cast<char16_t>(code - 'A' + 'a')
                                                           : static_cast<char16_t>(code);
    }
    return facts;
}

GNString* sequenceOf(char16_t character)
{
    if (!character)
        return nullptr;
    return GNString::createWithCharacters(&character, 1);
}

// The key code of a parsed key equivalent; 0 when it has none.
uint16_t acceleratorKeyOf(char16_t character, int32_t flags)
{
    if (flags & GNKeyFlagFunctionKey)
        return static_cast<uint16_t>(PlatformKeyF1 - 1 + character);
    if (character) {
        if (character == '+')
            return PlatformKeyPlus;
        if (character == '-')
            return PlatformKeyMinus;
        return character;
    }
    switch (flags & ~(GNKeyFlagCommand | GNKeyFlagShift | GNKeyFlagAlt | GNKeyFlagNumericKeypad)) {
    case GNKeyFlagLeftArrow: return PlatformKeyLeft;
    case GNKeyFlagRightArrow: return PlatformKeyRight;
    case GNKeyFlagUpArrow: return PlatformKeyUp;
    case GNKeyFlagDownArrow: return PlatformKeyDown;
    case GNKeyFlagDelete: return PlatformKeyDelete;
    case GNKeyFlagInsert: return PlatformKeyInsert;
    case GNKeyFlagBackspace: return PlatformKeyBackspace;
    default: return 0;
    }
}

void collectAccelerators(GNMenu* menu, AcceleratorTable& table)
{
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        if (item->hasSubmenu()) {
            collectAccelerators(item->getSubmenu(), table);
            continue;
        }
        char16_t character = 0;
        int32_t flags = 0;
        if (!item->getKeyEquivalent()
            || !GNEvent::createKeyEventWithKeyDescription(item->getKeyEquivalent(), &character, &flags))
            continue;
        if (!(flags & (GNKeyFlagCommand | GNKeyFlagControl | GNKeyFlagAlt)))
            continue;
        uint16_t key = acceleratorKeyOf(character, flags);
        if (!key)
            continue;
        GNAcceleratorEntry entry;
        entry.flags = GNAcceleratorVirtualKey;
        if (flags & GNKeyFlagShift)
            entry.flags |= GNAcceleratorShift;
        if (flags & GNKeyFlagAlt)
            entry.flags |= GNAcceleratorAlt;
        if (flags & (GNKeyFlagCommand | GNKeyFlagControl))
            entry.flags |= GNAcceleratorControl;
        entry.key = key;
        entry.command = static_cast<uint64_t>(item->getCommandIdentifier());
        table.push_back(entry);
    }
}

} // namespace

bool GNWindowsIsInputMessage(uint32_t kind)
{
    return (kind >= PlatformMessageKindKeyDown && kind <= PlatformMessageKindCharacter)
        || (kind >= PlatformMessageKindSysKeyDown && kind <= PlatformMessageKindSysCharacter)
        || (kind >= PlatformMessageKindMouseMove && kind <= PlatformMessageKindMouseWheel);
}

GNEvent* GNEventBuilder(GNRootView*, const PlatformMessage& message)
{
    auto x = static_cast<float>(message.x);
    auto y = static_cast<float>(message.y);
    int32_t flags = keyFlagsOf(message.modifiers);
    bool shift = message.modifiers & PlatformModifierShift;
    switch (message.kind) {
    case PlatformMessageKindMouseMove: return GNEvent::createMouseEvent(GNEventTypeMouseMoved, x, y, 0, 0, flags);
    case PlatformMessageKindLeftButtonDown: return GNEvent::createMouseEvent(GNEventTypeMouseDown, x, y, 1, 1, flags);
    case PlatformMessageKindLeftButtonDoubleClick:
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, x, y, 2, 1, flags);
    case PlatformMessageKindLeftButtonUp: return GNEvent::createMouseEvent(GNEventTypeMouseUp, x, y, 0, 1, flags);
    case PlatformMessageKindRightButtonDown:
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, x, y, 1, 2, flags | GNKeyFlagRightMouseDown);
    case PlatformMessageKindRightButtonDoubleClick:
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, x, y, 2, 2, flags | GNKeyFlagRightMouseDown);
    case PlatformMessageKindRightButtonUp: return GNEvent::createMouseEvent(GNEventTypeMouseUp, x, y, 0, 2, flags);
    case PlatformMessageKindMiddleButtonDown:
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, x, y, 1, 3, flags);
    case PlatformMessageKindMiddleButtonDoubleClick:
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, x, y, 2, 3, flags);
    case PlatformMessageKindMiddleButtonUp: return GNEvent::createMouseEvent(GNEventTypeMouseUp, x, y, 0, 3, flags);
    case PlatformMessageKindKeyDown:
    case PlatformMessageKindSysKeyDown:
    case PlatformMessageKindKeyUp:
    case PlatformMessageKindSysKeyUp: {
        if (message.first == PlatformKeyShift || message.first == PlatformKeyControl || message.first == PlatformKeyAlt)
            return GNEvent::createKeyEvent(GNEventTypeFlagsChanged, nullptr, flags, 0);
        KeyFacts facts = factsOfKey(message.first, shift);
        bool up = message.kind == PlatformMessageKindKeyUp || message.kind == PlatformMessageKindSysKeyUp;
        int32_t type = up ? GNEventTypeKeyUp : message.second ? GNEventTypeKeyRepeat : GNEventTypeKeyDown;
        return GNEvent::createKeyEvent(type, sequenceOf(facts.typed), flags | facts.flags, facts.title);
    }
    case PlatformMessageKindCharacter:
    case PlatformMessageKindSysCharacter: {
        auto character = static_cast<char16_t>(message.first);
        return GNEvent::createKeyEvent(GNEventTypeCharacter, sequenceOf(character), flags, 0);
    }
    default: return nullptr;
    }
}

// --- Accelerators -----------------------------------------------------------------

void GNWindowsBuildAcceleratorTable(GNMenu* menuBar)
{
    auto table = std::make_unique<AcceleratorTable>();
    if (menuBar)
        collectAccelerators(menuBar, *table);
    if (table->size() > kMaximumAccelerators)
        table->resize(kMaximumAccelerators);
    const GNAcceleratorEntry kFixed[] = {
        { GNAcceleratorVirtualKey | GNAcceleratorControl | GNAcceleratorShift, PlatformKeyTab,
            GNFrameCommandNextWindowBackwards },
        { GNAcceleratorVirtualKey | GNAcceleratorControl, PlatformKeyTab, GNFrameCommandNextWindow },
        { GNAcceleratorVirtualKey | GNAcceleratorControl, PlatformKeyF1 + 5, GNFrameCommandNextWindow },
        { GNAcceleratorVirtualKey | GNAcceleratorShift, PlatformKeyTab, GNFrameCommandPreviousWindow },
        { GNAcceleratorVirtualKey | GNAcceleratorControl, PlatformKeyF1 + 3, GNFrameCommandCloseWindow },
    };
    for (const GNAcceleratorEntry& entry : kFixed) {
        if (table->size() < kMaximumAccelerators)
            table->push_back(entry);
    }
    gTableMenu = menuBar;
    if (gParkedTable)
        gParkedTable = std::move(table);
    else
        gActiveTable = std::move(table);
}

void GNWindowsDestroyAcceleratorTable()
{
    if (gParkedTable)
        gParkedTable.reset();
    else
        gActiveTable.reset();
    gTableMenu = nullptr;
}

void GNWindowsSuspendAccelerators()
{
    if (gActiveTable)
        gParkedTable = std::move(gActiveTable);
}

void GNWindowsResumeAccelerators()
{
    if (gParkedTable)
        gActiveTable = std::move(gParkedTable);
}

int32_t GNWindowsGetAcceleratorCount()
{
    return gActiveTable ? static_cast<int32_t>(gActiveTable->size()) : 0;
}

GNAcceleratorEntry GNWindowsGetAcceleratorAtIndex(int32_t index)
{
    if (!gActiveTable || index < 0 || index >= static_cast<int32_t>(gActiveTable->size()))
        return {};
    return (*gActiveTable)[static_cast<size_t>(index)];
}

bool GNWindowsTranslateAccelerator(PlatformWindowHandle target, const PlatformMessage& message)
{
    if (!gActiveTable || !target)
        return false;
    if (message.kind != PlatformMessageKindKeyDown && message.kind != PlatformMessageKindSysKeyDown)
        return false;
    uint8_t flags = GNAcceleratorVirtualKey;
    if (message.modifiers & PlatformModifierShift)
        flags |= GNAcceleratorShift;
    if (message.modifiers & PlatformModifierControl)
        flags |= GNAcceleratorControl;
    if (message.modifiers & PlatformModifierAlt)
        flags |= GNAcceleratorAlt;
    for (const GNAcceleratorEntry& entry : *gActiveTable) {
        if (entry.key != message.first || entry.flags != flags)
            continue;
        uint64_t command = entry.command;
        PlatformDisplay* display = PlatformDisplay::getDisplay();
        // The menu bar learns first that one of its commands comes, as when
        // it opens, so that its items are enabled as they should be.
        GNMenu* menuBar = gTableMenu.get();
        if (menuBar && (command < GNFrameCommandFirst || command > GNFrameCommandLast))
            display->sendMessage(PlatformMessage { PlatformMessageKindInitMenu, menuBar->getMenuHandle(), 0, target });
        display->sendMessage(PlatformMessage { PlatformMessageKindCommand, command, 1, target });
        return true;
    }
    return false;
}
