/*
 * Makes input events, turns keys into text and back, and runs the work that follows an event.
 * GNEventFinishEvent drives that pass: it fires observers by stage, lets the application idle,
 * sends queued notifications, updates the windows and then, depending on the event, drains the
 * autorelease pool and closes the pass or leaves this to a timer. File-level variables hold the
 * observer lists, the current event, the last mouse location and the pending timer, and a flag
 * keeps one pass from starting inside another. The known relay commands end in the same pass.
 */
#include "GNUserInterface/GNEvent.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTimer.h"

#include <string>
#include <vector>

GN_DEFINE_CLASS(GNEvent, GNObject)
{
    declaration.attribute("_type", &GNEvent::_type)
        .attribute("_keyFlags", &GNEvent::_keyFlags)
        .attribute("_keySequence", &GNEvent::_keySequence, "GNString")
        .attribute("_mouseWheelAxis", &GNEvent::_mouseWheelAxis)
        .attribute("_mouseLocation", &GNEvent::_mouseLocation)
        .attribute("_mouseWheelDelta", &GNEvent::_mouseWheelDelta)
        .attribute("_mouseButton", &GNEvent::_mouseButton)
        .attribute("_clickCount", &GNEvent::_clickCount);
}

namespace {

// Stages run from 0 to 9, and an index outside that range is refused wherever the observer lists
// are used.
constexpr int32_t kStageCount = 10;
// Version 1 stores the key title character after the key sequence; version 0 ends with the
// sequence.
constexpr int32_t kEventClassVersion = 1;
// The named keys (Help, arrows, Delete, Insert, Backspace).
constexpr int32_t kNamedKeyMask = 0x7F40;
constexpr double kDeferredPassDelay = 0.1;

// The event loop's state, all of it the user-interface thread's.
GNList* gStageObservers[kStageCount] = {};
// Until the first observer is added the list pointers are null, so the other observer functions
// must test this flag before touching them.
bool gStagesCreated = false;
// Written only by GNEventFinishEvent for mouse events, so it is the place of the last mouse event
// that went through a pass.
GNPoint gLastMouseLocation { 0, 0 };
bool gPassRunning = false;
GNEvent* gCurrentEvent = nullptr;   // retained
GNTimer* gDeferredTimer = nullptr;  // retained while a deferred pass is pending
// The pool that was current when the deferred pass was asked for: the
// timer's firing pushes a pool of its own, and the deferred pass is there to
// drain the event loop's.
GNWeak<GNAutoreleasePool> gDeferredPool;

const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

bool isMouseEventType(int32_t type)
{
    return type == GNEventTypeMouseDown || type == GNEventTypeMouseMoved || type == GNEventTypeMouseUp;
}

// Mouse presses and moves and timer ticks come too often, or in the middle of
// a gesture, for the pool to be drained after them.
bool isOrdinaryEventType(int32_t type)
{
    // A mouse release counts as ordinary, so the objects a gesture has piled up in the pool go at
    // its end.
    return type != GNEventTypeMouseDown && type != GNEventTypeTimer && type != GNEventTypeMouseMoved
        && type != GNEventTypeDeferredPass;
}

// Logs what a step raises and returns normally, so that one failing step does not keep the later
// ones from running. The text is placed in the middle of the log sentence and should read as a
// noun phrase.
template <typename Step>
void runIdleStep(const char* what, Step step)
{
    GN_DURING
        step();
    GN_HANDLER
        GNLog("Exception %s in %s of the end-of-event pass; the pass goes on.", textOf(localException->getName()),
            what);
    GN_ENDHANDLER
}

// Clears the flag in its destructor, so each early return of the pass clears it too. It does not
// remember an earlier value, which is why it must be made only after the flag was found false.
class PassMark {
public:
    PassMark() { gPassRunning = true; }
    ~PassMark() { gPassRunning = false; }
    PassMark(const PassMark&) = delete;
    PassMark& operator=(const PassMark&) = delete;
};

// A panel, an alert or a modal window still uses the current pool.
bool isCleanUpHeldOff(GNApplication* application)
{
    // Without an application nothing holds the cleaning up off.
    return application && (application->getModalNesting() > 0 || application->getModalWindow());
}

// Does nothing when no pass is pending. The variable is cleared before the timer is touched, so
// code reached from the invalidation sees no pending pass; the release balances the retain made
// when the timer was scheduled.
void dropDeferredPass()
{
    if (GNTimer* timer = gDeferredTimer) {
        gDeferredTimer = nullptr;
        timer->invalidate();
        timer->release();
    }
}

void drainCurrentPool()
{
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
        pool->drain();
}

void runDeferredPass(void*)
{
    GNApplication* application = GNApplication::getApplication();
    // A null timer means that the pass was dropped after it had been asked for.
    if (!gDeferredTimer || isCleanUpHeldOff(application))
        return;
    dropDeferredPass();
    if (application)
        runIdleStep("the window update", [application] { application->updateWindows(); });
    // The weak reference is empty once the remembered pool is gone; the pool current at the firing
    // is then drained in its place.
    if (GNAutoreleasePool* pool = gDeferredPool.get())
        pool->drain();
    else
        drainCurrentPool();
    if (application)
        runIdleStep("the closing step", [application] { application->finishPass(); });
}

} // namespace

// --- Events -------------------------------------------------------------------

GNEvent* GNEvent::createMouseEvent(int32_t type, float x, float y, int32_t clickCount, int32_t button, int32_t flags)
{
    // The events made here are autoreleased: a caller that needs one beyond the next drain of the
    // pool must retain it.
    GNOwned<GNEvent> event = GNEvent::allocAndInit();
    event->_type = type;
    event->_mouseLocation = GNPoint { x, y };
    event->_clickCount = clickCount;
    event->_mouseButton = button;
    event->_keyFlags = flags;
    return event.autorelease();
}

GNEvent* GNEvent::createWheelEvent(float x, float y, int32_t delta, int32_t axis, int32_t flags)
{
    GNOwned<GNEvent> event = GNEvent::allocAndInit();
    event->_type = GNEventTypeScrollWheel;
    event->_mouseLocation = GNPoint { x, y };
    event->_mouseWheelDelta = delta;
    event->_mouseWheelAxis = axis;
    event->_keyFlags = flags;
    return event.autorelease();
}

GNEvent* GNEvent::createKeyEvent(int32_t type, GNString* keySequence, int32_t flags, char16_t keyTitleCharacter)
{
    GNOwned<GNEvent> event = GNEvent::allocAndInit();
    event->_type = type;
    event->_keySequence = keySequence;
    event->_keyFlags = flags;
    event->_keyTitleCharacter = keyTitleCharacter;
    return event.autorelease();
}

GNEvent* GNEvent::createFlagsChangedEvent(int32_t flags)
{
    GNOwned<GNEvent> event = GNEvent::allocAndInit();
    event->_type = GNEventTypeFlagsChanged;
    event->_keyFlags = flags;
    // A change of the modifier keys brings no position, so the event takes that of the last mouse
    // event.
    event->_mouseLocation = gLastMouseLocation;
    return event.autorelease();
}

GNEvent* GNEvent::getKeyEventForKeyDescription(GNString* description)
{
    char16_t character = 0;
    int32_t flags = 0;
    // The result is not checked: a description that cannot be read still gives an event, with
    // character 0 and whatever flags were found. "Command-s" gives the command flag and the
    // character S, without a key sequence.
    createKeyEventWithKeyDescription(description, &character, &flags);
    return createKeyEvent(GNEventTypeKeyDown, nullptr, flags, character);
}

GNEvent* GNEvent::getTimerEvent()
{
    // Made once, on the first call, and handed to every caller. A change to it would show wherever
    // the timer event is used.
    static GNEvent* timerEvent = [] {
        GNOwned<GNEvent> event = GNEvent::allocAndInit();
        event->_type = GNEventTypeTimer;
        return event.detach();  // kept for the whole run
    }();
    return timerEvent;
}

GNPoint GNEvent::getLastMouseLocation()
{
    return gLastMouseLocation;
}

GNEvent* GNEvent::getCurrentEvent()
{
    return gCurrentEvent;
}

void GNEvent::setCurrentEvent(GNEvent* event)
{
    if (event == gCurrentEvent)
        return;
    // The new event is retained before the old one is released, and the variable already names the
    // new one by then, so code run by the release never meets a freed current event.
    if (event)
        event->retain();
    GNEvent* old = gCurrentEvent;
    gCurrentEvent = event;
    if (old)
        old->release();
}

int32_t GNEvent::getCurrentEventType()
{
    return gCurrentEvent ? gCurrentEvent->getType() : GNEventTypeNone;
}

// Writes the modifiers in a fixed order, then one name for the key, then the keypad mark. The
// character s with the command and shift flags gives "Command-Shift-S" when not localized.
GNString* GNEvent::getKeyDescription(char16_t keyTitleCharacter, GNString* keySequence, int32_t flags,
    bool localized)
{
    char16_t key = keyTitleCharacter;
    // Only a sequence of exactly one character can stand in for a missing title character; a
    // longer one is appended unchanged further down.
    if (key == 0 && keySequence && keySequence->getLength() == 1) {
        GNLog("GNEvent::getKeyDescription(): keyTitleCharacter == 0, using keySequence");
        key = keySequence->getCharacterAtIndex(0);
    }
    GNString* text = GNString::create();
    auto word = [localized, text](const char* english) {
        if (localized)
            text->appendString(GNGetLocalizedString(english, "Keyboard"));
        else
            text->appendCString(english);
    };
    // The localized text names the command flag with the word for Control. Only the unlocalized
    // text can be read back by createKeyEventWithKeyDescription, which takes "Control-" for the
    // control flag.
    if (flags & GNKeyFlagCommand)
        word(localized ? "Control-" : "Command-");
    if (flags & GNKeyFlagControl)
        word("Control-");
    if (flags & GNKeyFlagAlt)
        word("Alt-");
    if (flags & GNKeyFlagShift)
        word("Shift-");
    struct NamedKey {
        int32_t flag;
        const char* name;
    };
    constexpr NamedKey kNamedKeys[] = {
        { GNKeyFlagDelete, "Delete" },
        { GNKeyFlagInsert, "Insert" },
        { GNKeyFlagHelp, "Help" },
        { GNKeyFlagLeftArrow, "Left" },
        { GNKeyFlagRightArrow, "Right" },
        { GNKeyFlagDownArrow, "Down" },
        { GNKeyFlagUpArrow, "Up" },
        { GNKeyFlagBackspace, "Backspace" },
    };
    struct CharacterKey {
        char16_t character;
        const char* name;
    };
    constexpr CharacterKey kCharacterKeys[] = {
        { 8, "Backspace" },
        { 9, "Tab" },
        { 10, "Line Feed" },
        { 12, "Form Feed" },
        { 13, "Return" },
        { 27, "Escape" },
        { 32, "Space Bar" },
    };
    // Keeps the key to a single name: the function key flag goes first, then the named flags, then
    // the special characters, and last the character itself.
    bool done = false;
    if (flags & GNKeyFlagFunctionKey) {
        // For a function key the character holds its number. F9 carries 9, which the table of
        // characters below would name "Tab" if done were not set here.
        text->appendFormat("F%i", static_cast<int>(key));
        done = true;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (!done && (flags & named.flag)) {
            word(named.name);
            done = true;
        }
    }
    for (const CharacterKey& named : kCharacterKeys) {
        if (!done && key == named.character) {
            word(named.name);
            done = true;
        }
    }
    if (!done) {
        char16_t letter = keyTitleCharacter ? keyTitleCharacter : key;
        // A title character is always written, a to z as capitals. A character borrowed from the
        // key sequence is written this way only when it is a small letter; otherwise the sequence
        // is appended as it stands, so "5" stays "5".
        if (keyTitleCharacter || (key >= 'a' && key <= 'z')) {
            if (letter >= 'a' && letter <= 'z')
                letter = static_cast<char16_t>(letter - 'a' + 'A');
            text->appendString(GNString::createWithCharacters(&letter, 1));
        } else if (keySequence) {
            text->appendString(keySequence);
        }
    }
    // The leading space belongs to the mark: the reader cuts off six characters, which is the
    // length of this text.
    if (flags & GNKeyFlagNumericKeypad)
        word(" (Num)");
    text->setImmutable();
    return text;
}

GNString* GNEvent::getLocalizedKeyDescription()
{
    return getKeyDescription(_keyTitleCharacter, _keySequence, _keyFlags, true);
}

GNString* GNEvent::getUnlocalizedKeyDescription()
{
    return getKeyDescription(_keyTitleCharacter, _keySequence, _keyFlags, false);
}

// Reads the unlocalized form. Both outputs may be null and are cleared first. When the key's name
// is not understood the answer is false and the character stays 0, but the flags found are still
// stored.
bool GNEvent::createKeyEventWithKeyDescription(GNString* description, char16_t* keyCharacter, int32_t* flags)
{
    char16_t character = 0;
    int32_t found = 0;
    if (keyCharacter)
        *keyCharacter = 0;
    if (flags)
        *flags = 0;
    if (!description || description->getLength() == 0)
        return false;
    std::string text = description->getCString();
    struct Word {
        const char* text;
        int32_t flag;
    };
    constexpr Word kWords[] = {
        { "Command-", GNKeyFlagCommand },
        { "Control-", GNKeyFlagControl },
        { "Alt-", GNKeyFlagAlt },
        { "Shift-", GNKeyFlagShift },
    };
    size_t keyStart = 0;
    // The words may stand in any order, because the key starts after the one that ends last. In
    // "Command-Shift-S" they end at 8 and 14, so the key is the text from 14 on, "S".
    for (const Word& word : kWords) {
        size_t at = text.find(word.text);
        if (at == std::string::npos)
            continue;
        found |= word.flag;
        keyStart = std::max(keyStart, at + std::char_traits<char>::length(word.text));
    }
    size_t keyEnd = text.size();
    // The mark is expected at the end of the text. "Command-5 (Num)" has 15 characters, so the key
    // ends at 9 and is "5".
    if (text.find(" (Num)") != std::string::npos) {
        found |= GNKeyFlagNumericKeypad;
        keyEnd = text.size() >= 6 ? text.size() - 6 : 0;
    }
    // Modifiers without a key leave this empty, which no case below accepts; the description is
    // then logged and refused.
    std::string key = keyStart < keyEnd ? text.substr(keyStart, keyEnd - keyStart) : std::string();
    bool parsed = true;
    // The names must match those getKeyDescription writes. Some set a flag and leave the character
    // 0, others set a character. "Backspace", which is written for its flag and for character 8
    // alike, reads back as the flag.
    if (key == "Left")
        found |= GNKeyFlagLeftArrow;
    else if (key == "Right")
        found |= GNKeyFlagRightArrow;
    else if (key == "Down")
        found |= GNKeyFlagDownArrow;
    else if (key == "Up")
        found |= GNKeyFlagUpArrow;
    else if (key == "Return")
        character = 13;
    // The writer's names of keys, and "Esc", which descriptions stored
    // earlier use.
    else if (key == "Esc" || key == "Escape")
        character = 27;
    else if (key == "Tab")
        character = 9;
    else if (key == "Space Bar")
        character = 32;
    else if (key == "Line Feed")
        character = 10;
    else if (key == "Form Feed")
        character = 12;
    else if (key == "Delete")
        found |= GNKeyFlagDelete;
    else if (key == "Insert")
        found |= GNKeyFlagInsert;
    else if (key == "Help")
        found |= GNKeyFlagHelp;
    else if (key == "Backspace")
        found |= GNKeyFlagBackspace;
    else if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        // "F12" sets the flag and the character 12. The digit test leaves a lone "F" to the next
        // case, where it is an ordinary letter.
        found |= GNKeyFlagFunctionKey;
        character = static_cast<char16_t>(std::atoi(key.c_str() + 1));
    } else if (key.size() == 1) {
        char c = key[0];
        // Small letters become capitals, as in the written form. The unsigned cast keeps a byte
        // above 127 from being widened as a negative number.
        character = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    } else {
        GNLog("GNEvent::createKeyEventWithKeyDescription(): key sequence '%s' is too long", key.c_str());
        parsed = false;
    }
    if (flags)
        *flags = found;
    if (keyCharacter && parsed)
        *keyCharacter = character;
    return parsed;
}

// Compares by content only between two key-down events; an event of another type equals nothing
// but itself. The flags must agree exactly, so a key with the keypad flag differs from the same
// key without it.
bool GNEvent::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    auto* event = static_cast<GNEvent*>(other);
    if (_type != GNEventTypeKeyDown || event->_type != GNEventTypeKeyDown)
        return false;
    if (_keyFlags != event->_keyFlags)
        return false;
    // The flags are equal at this point, so they already name the same key and the characters no
    // longer matter.
    if (_keyFlags & kNamedKeyMask)
        return true;
    bool mineTyped = _keySequence && _keySequence->getLength() > 0;
    bool theirsTyped = event->_keySequence && event->_keySequence->getLength() > 0;
    // The characters typed decide only when both events carry some: an event
    // read from a key description has none, and it must equal the typed key
    // from whichever side it is asked.
    if (mineTyped && theirsTyped)
        return _keySequence->isEqual(event->_keySequence);
    // Capitals and small letters are one key here: a title character s equals the S read from a
    // description.
    auto upper = [](char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c; };
    if (_keyTitleCharacter && event->_keyTitleCharacter)
        return upper(_keyTitleCharacter) == upper(event->_keyTitleCharacter);
    // Reached when no kind of character is present on both sides. The events are then equal only
    // if neither carries any; typed text on one side and a title character on the other do not
    // match.
    return !mineTyped && !theirsTyped && !_keyTitleCharacter && !event->_keyTitleCharacter;
}

GNHash GNEvent::getHash()
{
    // Equal events share type and flags; the characters may differ in form.
    if (_type != GNEventTypeKeyDown)
        return GNObject::getHash();
    // Keys pressed with the same flags share one hash whatever their characters, and isEqual tells
    // them apart. Adding the typed text would give equal events different hashes, since an event
    // read from a description has none.
    return static_cast<GNHash>(static_cast<uint32_t>(_keyFlags)) * 31 + static_cast<GNHash>(_type);
}

GNString* GNEvent::getObjectDescription()
{
    return GNString::createWithFormat("%@ eventType:%d clickCount:%d", GNObject::getObjectDescription(),
        static_cast<int>(_type), static_cast<int>(_clickCount));
}

void GNEvent::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->setVersionForClassname("GNEvent", kEventClassVersion);
    // The order must match initWithCoder: type, flags, key sequence, title character. Events other
    // than key-down store the type alone.
    coder->encodeInt(_type);
    if (_type != GNEventTypeKeyDown)
        return;
    coder->encodeInt(_keyFlags);
    coder->encodeObject(_keySequence);
    coder->encodeInt(_keyTitleCharacter);
}

void GNEvent::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _type = coder->decodeInt();
    if (_type != GNEventTypeKeyDown)
        return;
    _keyFlags = coder->decodeInt();
    _keySequence = coder->decodeObjectOfClass<GNString>();
    // An archive of version 0 holds no title character, and decoding one would consume the value
    // that follows the event.
    if (coder->getVersionForClassname("GNEvent") != 0)
        _keyTitleCharacter = static_cast<char16_t>(coder->decodeInt());
}

void GNEvent::releaseObjects()
{
    _keySequence.reset();
    GNObject::releaseObjects();
}

// --- Run-loop observer lists ----------------------------------------------------

void GNEvent::addRunLoopObserver(GNRunLoopObserver* observer)
{
    if (!observer)
        return;
    if (!gStagesCreated) {
        // Kept for the whole run.
        for (GNList*& list : gStageObservers)
            list = GNList::allocAndInit().detach();
        gStagesCreated = true;
    }
    // The observed activities serve as a list index and not as a mask of bits: the value 4 puts
    // the observer in stage 4 alone.
    int32_t stage = observer->getObservedActivities();
    if (stage < 0 || stage >= kStageCount) {
        GNLog("GNEvent::addRunLoopObserver(): there is no stage %d.", stage);
        return;
    }
    gStageObservers[stage]->addObject(observer);
}

void GNEvent::removeRunLoopObserver(GNRunLoopObserver* observer)
{
    if (!gStagesCreated || !observer)
        return;
    // The stage is asked for again, so the observer must still give the value it had when added,
    // or it is looked for in the wrong list.
    int32_t stage = observer->getObservedActivities();
    if (stage < 0 || stage >= kStageCount)
        return;
    // An observer unregistered without having been registered (its hooks
    // came later) is simply not there.
    int32_t index = gStageObservers[stage]->getIndexOfObjectIdenticalTo(observer);
    if (index >= 0)
        gStageObservers[stage]->removeObjectAtIndex(index);
}

void GNEvent::fireRunLoopObservers(GNEvent*, int32_t stage)
{
    if (!gStagesCreated || stage < 0 || stage >= kStageCount)
        return;
    GNList* list = gStageObservers[stage];
    // Observers may unregister themselves or others while the stage fires.
    // Each observer present at the start fires once at most, and only while
    // it is still registered; the snapshot keeps it alive while it fires.
    std::vector<GNRef<GNRunLoopObserver>> snapshot;
    snapshot.reserve(static_cast<size_t>(list->getCount()));
    for (int32_t i = 0; i < list->getCount(); ++i)
        snapshot.emplace_back(static_cast<GNRunLoopObserver*>(list->getObjectAtIndex(i)));
    // Observers fire from the last added to the first. With A, B and C registered, C fires first,
    // and if it removes A, A is passed over. One added meanwhile is not in the snapshot and waits
    // for the next firing.
    for (auto observer = snapshot.rbegin(); observer != snapshot.rend(); ++observer) {
        if (!list->containsObjectIdenticalTo(*observer))
            continue;
        GNRunLoopObserver* current = *observer;
        runIdleStep("a run-loop observer", [current, stage] { current->fire(stage); });
    }
}

// --- The end-of-event pass ------------------------------------------------------

void GNEventFinishEvent(GNEvent* event)
{
    // A call made from within a step returns at once, before even the mouse location is recorded;
    // the pass already running goes on.
    if (gPassRunning)
        return;
    int32_t type = event ? event->getType() : GNEventTypeNone;
    if (event && isMouseEventType(type))
        gLastMouseLocation = event->getMouseLocation();
    PassMark running;
    // Draining the pool below may free an autoreleased event.
    GNRef<GNEvent> keptEvent(event);
    // The application may end during a step; the steps after it then skip it.
    GNRef<GNApplication> application(GNApplication::getApplication());

    GNEvent::fireRunLoopObservers(event, 0);
    if (application)
        runIdleStep("the idle step", [&application] { application->idle(); });
    GNEvent::fireRunLoopObservers(event, 1);

    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Stages 2 and 3 enclose the sending of queued notifications and are silent in a pass that
    // finds the queue empty.
    if (center->hasQueuedNotifications()) {
        GNEvent::fireRunLoopObservers(event, 2);
        runIdleStep("the notification queue", [center] { center->fireQueuedNotifications(); });
        GNEvent::fireRunLoopObservers(event, 3);
    }

    // An event asking for a deferred pass skips the window update and its stages 4 to 6, because
    // the timer's function updates the windows later.
    if (type != GNEventTypeDeferredPass && application) {
        GNEvent::fireRunLoopObservers(event, 4);
        GNEvent::fireRunLoopObservers(event, 5);
        runIdleStep("the window update", [&application] { application->updateWindows(); });
        GNEvent::fireRunLoopObservers(event, 6);
    }

    if (type == GNEventTypeDeferredPass) {
        // A pending pass gives way to the new one, so several requests in a row end in a single
        // pass, timed from the last request.
        dropDeferredPass();
        gDeferredPool = GNAutoreleasePool::getCurrentPool();
        gDeferredTimer = GNTimer::scheduledTimerWithFunction(&runDeferredPass, nullptr, kDeferredPassDelay, false);
        // This reference is given back by dropDeferredPass, which must therefore be the one to
        // clear the variable.
        gDeferredTimer->retain();
        return;
    }
    // Leaving here skips the closing step as well as the drain; the notifications and windows have
    // been served by then.
    if (isCleanUpHeldOff(application))
        return;
    // Without an event the pool is drained and the pass closed, but stages 7 to 9 do not fire and
    // a pending deferred pass stays pending.
    if (!event) {
        drainCurrentPool();
        if (application)
            runIdleStep("the closing step", [&application] { application->finishPass(); });
        return;
    }
    // Mouse presses, mouse moves and timer ticks stop here, and their autoreleased objects stay in
    // the pool for a later pass.
    if (!isOrdinaryEventType(type))
        return;
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool()) {
        GNEvent::fireRunLoopObservers(event, 7);
        pool->drain();
        GNEvent::fireRunLoopObservers(event, 8);
    }
    // Stage 9 fires even without a current pool, unlike 7 and 8, which enclose the drain.
    GNEvent::fireRunLoopObservers(event, 9);
    if (application)
        runIdleStep("the closing step", [&application] { application->finishPass(); });
    // This pass has updated the windows, drained and closed, so a deferred pass still waiting has
    // nothing left to do.
    dropDeferredPass();
}

// --- The wake-up relay ------------------------------------------------------------

bool GNEventHandleRelayCommand(uint64_t commandIdentifier, uint64_t parameter)
{
    // False is the answer for an unknown command only. A known one gives true even when no
    // notification name is found.
    if (commandIdentifier == GNRelayCommandFinishEvent) {
        GNEventFinishEvent(nullptr);
        return true;
    }
    if (commandIdentifier != GNRelayCommandPostNotification)
        return false;

    std::string name;
    if (GNTakeRelayedNotificationName(parameter, &name)) {
        // The string is created with a reference of its own, which adopt takes over without
        // retaining again, so it is released at the end of this block.
        GNRef<GNString> notificationName = GNRef<GNString>::adopt(GNString::createRetainedWithCString(name.c_str()));
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        // The centre is also passed as the sender. An exception from an observer is logged here,
        // so the pass below still runs.
        runIdleStep("the relayed notification", [&] {
            center->postNotification(notificationName, center, nullptr, GNPostNow,
                GNCoalesceOnName | GNCoalesceOnSender);
        });
    } else {
        GNLog("GNEventHandleRelayCommand(): no notification name waits under %llu.",
            static_cast<unsigned long long>(parameter));
    }
    // Runs whether or not a name was found, so notifications queued by the observers go out and
    // the windows are updated without waiting for the next event.
    GNEventFinishEvent(nullptr);
    return true;
}
