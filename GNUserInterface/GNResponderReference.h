#pragma once

#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

#include <cstddef>

// How a view or a menu item holds a responder it hands actions or events to
// (a control's, table's, icons view's, browser's or menu item's target, a
// view's next responder): retained, except a window, the application or the
// view holding the reference, which it only refers to (address and serial,
// like a weak reference). A window holds its views, so a view that retained
// its window (a button whose target is its own window) would keep the window
// and every view in it alive for ever once the window's owner let go of it;
// a control that is its own target would hold itself. The application holds
// its menus and its key and main windows, so an item of its menus that
// retained it (the recent files' "Clear") would keep it alive after its last
// holder let go. A window or the application outlives its views and items
// only while someone else holds it; afterwards the reference answers null.
// User-interface thread only.
class GNResponderReference {
public:
    GNResponderReference() = default;
    // A reference held by `holder`, which it never retains.
    explicit GNResponderReference(const GNResponder* holder)
        : _holder(holder)
    {
    }
    ~GNResponderReference() { reset(); }
    GNResponderReference(const GNResponderReference&) = delete;
    GNResponderReference& operator=(const GNResponderReference&) = delete;

    // Retains the new responder (unless it is a window, the application or the holder) before it lets go
    // of the old one, so that setting the same responder again is harmless.
    GNResponderReference& operator=(GNResponder* responder);
    GNResponderReference& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }
    // Clears the reference before the release, which may call back.
    void reset();

    GNResponder* get() const;
    GNResponder* operator->() const { return get(); }
    operator GNResponder*() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The responder when this reference retains it, else null.
    GNResponder* getRetained() const { return _retained.get(); }

private:
    const GNResponder* _holder = nullptr;
    GNRef<GNResponder> _retained;
    GNWeak<GNResponder> _unretained;
};

// A relationship whose member is a responder reference retains its
// destination (all but windows, the application and its holder): the key-value coder reads and writes it as
// an object.
template <> struct GNTypeCodeOf<GNResponderReference> { static constexpr char value = '@'; };
template <> struct GNRelationshipMember<GNResponderReference> {
    static constexpr bool valid = true;
    static constexpr bool retains = true;
};
