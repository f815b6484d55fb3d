#pragma once

#include "GNFoundation/GNString.h"
#include "tests/support/EditingContextHelpers.h"

#include <gtest/gtest.h>

// A string member of a described class with its plain setter and its
// undoable edit, for the table-driven checks below.
template <typename Owner>
struct StringMember {
    const char* name;
    GNString* (Owner::*get)();
    void (Owner::*set)(GNString*);
    void (Owner::*edit)(GNString*);
    const char* editSelector;
};

// The plain setter retains the new string and releases the old one, the same
// string again changes no count, and the owner releases what it holds when
// it goes. Takes over `owner` (+1).
template <typename Owner>
void expectPlainSetterOwnsTheString(Owner* owner, const StringMember<Owner>& m)
{
    GNString* first = GNString::createWithCString("first");
    GNString* second = GNString::createWithCString("second");

    (owner->*m.set)(first);
    EXPECT_EQ((owner->*m.get)(), first);
    EXPECT_EQ(first->getRetainCount(), 2);

    (owner->*m.set)(first);
    EXPECT_EQ(first->getRetainCount(), 2);

    (owner->*m.set)(second);
    EXPECT_EQ((owner->*m.get)(), second);
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);

    (owner->*m.set)(nullptr);
    EXPECT_EQ((owner->*m.get)(), nullptr);
    EXPECT_EQ(second->getRetainCount(), 1);

    (owner->*m.set)(first);
    owner->release();
    EXPECT_EQ(first->getRetainCount(), 1);
}

// The edit registers its own selector with the old string, then sets the new
// one; invoking the registered undo restores the old string and registers the
// redo. Takes over `owner` (+1), which must live in `context`.
template <typename Owner>
void expectEditRegistersItsUndo(GNEditingContext* context, Owner* owner, const StringMember<Owner>& m)
{
    GNString* before = GNString::createWithCString("before");
    GNString* after = GNString::createWithCString("after");
    (owner->*m.set)(before);

    (owner->*m.edit)(after);
    EXPECT_EQ((owner->*m.get)(), after);
    ASSERT_EQ(undoCount(context), 1);
    GNMethodInvocation* undo = undoAt(context, 0);
    EXPECT_EQ(selectorOf(undo), m.editSelector);
    EXPECT_EQ(signatureOf(undo), "v@");
    EXPECT_EQ(undo->getTarget(), owner);
    EXPECT_EQ(undoArgument<GNString*>(undo, 1), before);

    EXPECT_TRUE(undo->invoke());
    EXPECT_EQ((owner->*m.get)(), before);
    ASSERT_EQ(undoCount(context), 2);
    EXPECT_EQ(undoArgument<GNString*>(undoAt(context, 1), 1), after);
    owner->release();
}
