/*
 * Tests calling methods by name through an invocation, which joins a target, a selector, a
 * signature string and value slots. The signature's first character types the result in slot 0
 * ("v" for none) and the others type the arguments from slot 1 on. InvocationProbe receives most
 * calls and stores what it is given, so a test can set a value by name and read it back, or see
 * from the call count that a refused call never arrived. Reference counts show who holds objects,
 * and inner pools make the autoreleased invocations go at a chosen moment. Later tests cover class
 * descriptions, signature deduction, and typed access to the slots without an invocation.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingObject.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A target with a setter and a getter for every slot type, declared by name.
// Every method counts its calls, so a test can tell that nothing was called.
class InvocationProbe : public GNObject {
    GN_DECLARE_CLASS(InvocationProbe)
public:
    // The comma expression counts the call and then stores. The GNRef member keeps the string
    // retained, which is the extra reference some tests count.
    void setObject(GNString* object) { ++calls, _object = object; }
    // Returns the bare pointer without adding a reference for the caller; an invocation's result
    // slot takes its own.
    GNString* getObject() { return ++calls, _object.get(); }
    void setThing(GNObject* thing) { ++calls, _thing = thing; }
    GNObject* getThing() { return ++calls, _thing.get(); }
    void setPointer(void* pointer) { ++calls, _pointer = pointer; }
    void* getPointer() { return ++calls, _pointer; }
    // Virtual, so that calling the entry registered for this class can be seen to reach a
    // subclass's override.
    virtual void setInt(int value) { ++calls, _int = value; }
    int getInt() { return ++calls, _int; }
    void setFloat(float value) { ++calls, _float = value; }
    float getFloat() { return ++calls, _float; }
    void setDouble(double value) { ++calls, _double = value; }
    // Being const it cannot raise the count, so calls stays unchanged here. It also gives the
    // signature deduction a const method to handle.
    double getDouble() const { return _double; }
    void setRange(GNRange value) { ++calls, _range = value; }
    GNRange getRange() { return ++calls, _range; }
    // Takes a reference where setRange and setRect take values; the deduced signature is "vP" all
    // the same.
    void setPoint(const GNPoint& value) { ++calls, _point = value; }
    GNPoint getPoint() { return ++calls, _point; }
    void setRect(GNRect value) { ++calls, _rect = value; }
    GNRect getRect() { return ++calls, _rect; }
    void setFlag(bool value) { ++calls, _flag = value; }
    bool getFlag() { return ++calls, _flag; }
    void setLetter(char value) { ++calls, _letter = value; }
    char getLetter() { return ++calls, _letter; }
    void setShort(short value) { ++calls, _short = value; }
    short getShort() { return ++calls, _short; }
    // Mixes an object with three plain types, so a value that lands in the wrong slot becomes
    // visible.
    void setAll(GNString* object, int number, float single, bool flag)
    {
        ++calls;
        _object = object;
        _int = number;
        _float = single;
        _flag = flag;
    }
    // Returns plain characters, not an object, so its result code is '^'. It does not touch the
    // call count.
    virtual const char* describe() { return "probe"; }
    // Lets go of the invocation that calls it: the call must survive that.
    void dropHeldInvocation()
    {
        ++calls;
        // The field is cleared before the release, so it never points to an invocation that this
        // release may have destroyed.
        if (GNObject* held = std::exchange(heldInvocation, nullptr))
            held->release();
    }

    // Runs once when the object is made and again when "initObject" is called by name. The entry
    // belongs to GNObject, and the virtual call brings it here.
    void initObject() override
    {
        GNObject::initObject();
        ++initCalls;
    }

    int calls = 0;
    int initCalls = 0;
    GNObject* heldInvocation = nullptr;  // owned (+1) while set

protected:
    // Drops the probe's own references first and then lets the base class do its part.
    void releaseObjects() override
    {
        _object.reset();
        _thing.reset();
        GNObject::releaseObjects();
    }

private:
    GNRef<GNString> _object;
    GNRef<GNObject> _thing;
    // Only stored and handed back; the probe neither owns nor reads what it points to.
    void* _pointer = nullptr;
    int _int = 0;
    float _float = 0;
    double _double = 0;
    GNRange _range { 0, 0 };
    GNPoint _point { 0, 0 };
    GNRect _rect { { 0, 0 }, { 0, 0 } };
    bool _flag = false;
    char _letter = 0;
    short _short = 0;
};

// Overrides a virtual setter, adds a method of its own and shadows one.
class InvocationProbeChild : public InvocationProbe {
    GN_DECLARE_CLASS(InvocationProbeChild)
public:
    // Doubles the value so that the override can be told from the base method: 21 is stored as 42.
    // The call is counted once, by the base.
    void setInt(int value) override { InvocationProbe::setInt(value * 2); }
    GNString* getLabel() { return GNString::createWithCString("child"); }
    // Has a C++ name of its own but is registered as "describe". It replaces the inherited entry
    // in the lookup by name and is no override in C++.
    const char* describeChild() { return "child"; }
};

GN_DEFINE_CLASS(InvocationProbe, GNObject)
{
    // Only names and member pointers are given, and each signature string is deduced from the
    // method's type. A method registered with hiddenMethod can still be called by name, but
    // respondsToSelector denies it.
    declaration.method("setObject", &InvocationProbe::setObject)
        .method("getObject", &InvocationProbe::getObject)
        .method("setThing", &InvocationProbe::setThing)
        .method("getThing", &InvocationProbe::getThing)
        .method("setPointer", &InvocationProbe::setPointer)
        .method("getPointer", &InvocationProbe::getPointer)
        .method("setInt", &InvocationProbe::setInt)
        .method("getInt", &InvocationProbe::getInt)
        .method("setFloat", &InvocationProbe::setFloat)
        .method("getFloat", &InvocationProbe::getFloat)
        .method("setDouble", &InvocationProbe::setDouble)
        .method("getDouble", &InvocationProbe::getDouble)
        .method("setRange", &InvocationProbe::setRange)
        .method("getRange", &InvocationProbe::getRange)
        .method("setPoint", &InvocationProbe::setPoint)
        .method("getPoint", &InvocationProbe::getPoint)
        .method("setRect", &InvocationProbe::setRect)
        .method("getRect", &InvocationProbe::getRect)
        .method("setFlag", &InvocationProbe::setFlag)
        .method("getFlag", &InvocationProbe::getFlag)
        .method("setLetter", &InvocationProbe::setLetter)
        .method("getLetter", &InvocationProbe::getLetter)
        .method("setShort", &InvocationProbe::setShort)
        .method("getShort", &InvocationProbe::getShort)
        .method("setAll", &InvocationProbe::setAll)
        .method("describe", &InvocationProbe::describe)
        .hiddenMethod("dropHeldInvocation", &InvocationProbe::dropHeldInvocation);
}

GN_DEFINE_CLASS(InvocationProbeChild, InvocationProbe)
{
    // Only what differs from the superclass is listed. A lookup that finds nothing here goes on to
    // InvocationProbe, which is how "setInt" is found for a child.
    declaration.method("getLabel", &InvocationProbeChild::getLabel)
        .method("describe", &InvocationProbeChild::describeChild);
}

namespace {

class GNMethodInvocationTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // The list of events is shared by all RecordingObject instances, so entries from an
        // earlier test have to go first.
        RecordingObject::events().clear();
        // The fixture holds exactly one reference. The tests that expect a retain count of 1 or 2
        // for the probe build on that.
        _probe = InvocationProbe::allocAndInit().detach();
    }
    void TearDown() override
    {
        // Gives up the fixture's reference only. An invocation still waiting in the outer pool may
        // hold the probe beyond this line.
        _probe->release();
        PoolTest::TearDown();
    }

    InvocationProbe* _probe = nullptr;
};

using Bytes = std::array<unsigned char, 16>;

// Copies a value's raw bytes into a zeroed 16-byte buffer, so one table can hold values of
// different types. T must be trivially copyable and no larger than 16 bytes. For an object the
// bytes are those of the pointer.
template <typename T>
Bytes bytesOf(const T& value)
{
    Bytes bytes {};
    memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// An autoreleased invocation built slot by slot, as a hand-written caller does.
GNMethodInvocation* invocationOf(GNObject* target, const char* selector, const char* signature)
{
    auto* invocation = GNMethodInvocation::create();
    invocation->setTarget(target);
    invocation->setSelector(selector);
    // The signature defines the slots, so callers set arguments after this function has returned.
    // Nothing is compared with the target's method yet; that happens in invoke.
    invocation->setMethodSignature(signature);
    return invocation;
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Only its address matters: a valid pointer that is not an object.
int pointerTarget = 0;

// The signature is a variable here, so it is checked when the call runs; a
// literal one would not compile with values that do not fit.
template <typename... Values>
GNMethodInvocation* create(GNObject* target, const char* selector, const char* signature, const Values&... values)
{
    return GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, signature, values...);
}

} // namespace

TEST_F(GNMethodInvocationTest, SettersAndGettersRoundTripEveryTypeCode)
{
    GNString* text = str("hello");
    struct Case {
        char code;
        const char* setter;
        const char* getter;
        // Raw bytes of the value; the setter's slot is filled from them and the getter's slot is
        // compared with them.
        Bytes value;
        int32_t getterAnswer;  // what invoke answers for the getter
    };
    const Case cases[] = {
        { '@', "setObject", "getObject", bytesOf(text), 0 },  // pointers never come back in 32 bits
        { '^', "setPointer", "getPointer", bytesOf(static_cast<void*>(&pointerTarget)), 0 },
        { 'i', "setInt", "getInt", bytesOf(int32_t { -123456 }), -123456 },
        { 'f', "setFloat", "getFloat", bytesOf(1.0f), 0x3F800000 },  // the float's bits
        { 'd', "setDouble", "getDouble", bytesOf(0.1), 0 },           // eight bytes: read from the slot
        { 'C', "setRange", "getRange", bytesOf(GNRange { 3, 7 }), 0 },
        { 'P', "setPoint", "getPoint", bytesOf(GNPoint { 1.5f, -2.0f }), 0 },
        { 'R', "setRect", "getRect", bytesOf(GNRect { { 1, 2 }, { 3, 4 } }), 0 },
        { 'b', "setFlag", "getFlag", bytesOf(true), 1 },
        { 'c', "setLetter", "getLetter", bytesOf('x'), 'x' },
        { 's', "setShort", "getShort", bytesOf(int16_t { 300 }), 300 },
    };
    // The invocations are autoreleased into this pool. Releasing it after the loop destroys them,
    // so that the retain count at the end is exact.
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Two characters and the terminator: for 'i' this is "vi", no result and one int.
        const char setterSignature[] = { 'v', c.code, 0 };
        GNMethodInvocation* setter = invocationOf(_probe, c.setter, setterSignature);
        // Takes the address of the value and an index that counts arguments only, so 0 fills slot
        // 1.
        setter->setArgument(c.value.data(), 0);
        // Starts at -1, so that the zero expected below must have been written by invoke.
        int32_t answer = -1;
        EXPECT_TRUE(setter->invoke(&answer));
        EXPECT_EQ(answer, 0);  // "v" answers nothing

        // The code on its own describes a method that returns this type and takes no arguments.
        const char getterSignature[] = { c.code, 0 };
        GNMethodInvocation* getter = invocationOf(_probe, c.getter, getterSignature);
        answer = -1;
        EXPECT_TRUE(getter->invoke(&answer));
        EXPECT_EQ(answer, c.getterAnswer);
        GNInvocationArguments* slots = getter->getArguments();
        ASSERT_TRUE(slots->hasValue(0));
        // Only as many bytes as the slot holds are compared, because the rest of the 16-byte
        // buffer is padding.
        EXPECT_EQ(memcmp(slots->getValueArea(0), c.value.data(), static_cast<size_t>(slots->getSize(0))), 0);
    }
    inner->release();
    EXPECT_EQ(text->getRetainCount(), 2);  // the outer pool's and the probe's: the slots let go
}

TEST_F(GNMethodInvocationTest, BoxedArgumentsReachTypedSettersAndTypedResultsComeBackBoxed)
{
    struct Case {
        const char* setter;
        const char* getter;
        // A plain function pointer, so each box is made inside the loop. The lambdas must return
        // exactly GNValue*, hence the casts from GNNumber.
        GNValue* (*box)();
    };
    const Case cases[] = {
        { "setFlag", "getFlag", [] { return static_cast<GNValue*>(GNNumber::createWithBool(true)); } },
        { "setLetter", "getLetter", [] { return GNValue::createWithChar('q'); } },
        { "setInt", "getInt", [] { return static_cast<GNValue*>(GNNumber::createWithInt(-7)); } },
        { "setFloat", "getFloat", [] { return static_cast<GNValue*>(GNNumber::createWithFloat(2.5f)); } },
        { "setDouble", "getDouble", [] { return static_cast<GNValue*>(GNNumber::createWithDouble(0.1)); } },
        { "setRange", "getRange", [] { return GNValue::createWithRange(2, 5); } },
        { "setPoint", "getPoint", [] { return GNValue::createWithPoint(-1.5f, 4.0f); } },
        { "setRect", "getRect", [] { return GNValue::createWithRect(1, 2, 30, 40); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        GNValue* argument = c.box();
        // The slot is an object while the method wants a plain type, so invoke has to unbox the
        // value.
        GNMethodInvocation* setter = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, c.setter, "v@",
            argument);
        ASSERT_TRUE(setter->invoke());

        // The result slot needs a starting value in the list too, which is why a getter without
        // arguments is given nullptr.
        GNMethodInvocation* getter = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, c.getter, "@",
            nullptr);
        ASSERT_TRUE(getter->invoke());
        GNObject* result = getter->getArguments()->getObjectAtIndex(0);
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result, argument);  // a new box, made from the typed answer
        // The class must match exactly, so a number has to come back as a number and not as some
        // other kind of value.
        EXPECT_TRUE(result->isMemberOfClassOfObject(argument));
        EXPECT_TRUE(argument->isEqual(result)) << textOf(result->getObjectDescription());
    }
}

TEST_F(GNMethodInvocationTest, ObjectArgumentsAreConvertedToTheParameterType)
{
    struct Case {
        const char* name;
        const char* setter;
        GNObject* (*argument)();
        // Reads the stored value back as a double, so that one expected column serves float, int
        // and bool.
        double (*read)(InvocationProbe*);
        double expected;
    };
    auto readFloat = [](InvocationProbe* probe) { return static_cast<double>(probe->getFloat()); };
    auto readInt = [](InvocationProbe* probe) { return static_cast<double>(probe->getInt()); };
    auto readFlag = [](InvocationProbe* probe) { return probe->getFlag() ? 1.0 : 0.0; };
    // The comparison below is exact. That is why the first case expects 0.1f widened to double,
    // not 0.1: the float has already lost digits. Truncation goes towards zero, so -2.9 becomes -2
    // and not -3.
    const Case cases[] = {
        { "float from a double number", "setFloat", []() -> GNObject* { return GNNumber::createWithDouble(0.1); },
            readFloat, static_cast<double>(0.1f) },
        { "float from an int number", "setFloat", []() -> GNObject* { return GNNumber::createWithInt(3); }, readFloat,
            3.0 },
        { "float from a bool number", "setFloat", []() -> GNObject* { return GNNumber::createWithBool(true); },
            readFloat, 1.0 },
        { "float from text", "setFloat", []() -> GNObject* { return str("2.25"); }, readFloat, 2.25 },
        { "int from a double number truncates", "setInt",
            []() -> GNObject* { return GNNumber::createWithDouble(-2.9); }, readInt, -2.0 },
        { "bool from text", "setFlag", []() -> GNObject* { return str("YES"); }, readFlag, 1.0 },
        { "bool from a zero number", "setFlag", []() -> GNObject* { return GNNumber::createWithInt(0); }, readFlag,
            0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _probe->setFlag(true);  // so that a bool case shows a change
        GNMethodInvocation* setter = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, c.setter, "v@",
            c.argument());
        ASSERT_TRUE(setter->invoke());
        EXPECT_EQ(c.read(_probe), c.expected);
    }
}

TEST_F(GNMethodInvocationTest, ValuesFillTheSlotsInOrderAndMayWiden)
{
    struct Case {
        const char* name;
        // Each case needs its own function because the type of the value, which decides whether it
        // fits, is known only at compile time.
        GNMethodInvocation* (*create)(GNObject* target);
        double (*read)(InvocationProbe*);
        double expected;
    };
    // The values may have another type than the slot as long as the pair is accepted: 'A' arrives
    // in the int slot as 65, and 0.5 and 0.25 are exact in both floating types, so the results can
    // be compared exactly.
    const Case cases[] = {
        { "short to an int slot", [](GNObject* t) { return create(t, "setInt", "vi", short { -3 }); },
            [](InvocationProbe* p) { return double(p->getInt()); }, -3 },
        { "char to an int slot", [](GNObject* t) { return create(t, "setInt", "vi", 'A'); },
            [](InvocationProbe* p) { return double(p->getInt()); }, 65 },
        { "double to a float slot", [](GNObject* t) { return create(t, "setFloat", "vf", 0.5); },
            [](InvocationProbe* p) { return double(p->getFloat()); }, 0.5 },
        { "float to a double slot", [](GNObject* t) { return create(t, "setDouble", "vd", 0.25f); },
            [](InvocationProbe* p) { return p->getDouble(); }, 0.25 },
        { "bool flag in a char slot",  // undo registers flags this way
            [](GNObject* t) { return create(t, "setFlag", "vc", true); },
            [](InvocationProbe* p) { return p->getFlag() ? 1.0 : 0.0; }, 1 },
        { "char to a short slot", [](GNObject* t) { return create(t, "setShort", "vs", char { 5 }); },
            [](InvocationProbe* p) { return double(p->getShort()); }, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNMethodInvocation* invocation = c.create(_probe);
        ASSERT_NE(invocation, nullptr);
        EXPECT_TRUE(invocation->invoke());
        EXPECT_EQ(c.read(_probe), c.expected);
    }

    // Several arguments, "v" taking no value.
    GNString* text = str("all");
    // Four values for five characters: each one fills the next slot after "v", from the object in
    // slot 1 to the flag in slot 4.
    GNMethodInvocation* all
        = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "setAll", "v@ifb", text, 7, 2.5f, true);
    // Cleared first, so that the true flag read below can only come from the invocation.
    _probe->setFlag(false);
    EXPECT_TRUE(all->invoke());
    EXPECT_EQ(_probe->getObject(), text);
    EXPECT_EQ(_probe->getInt(), 7);
    EXPECT_EQ(_probe->getFloat(), 2.5f);
    EXPECT_TRUE(_probe->getFlag());
}

TEST_F(GNMethodInvocationTest, ValuesThatDoNotFitTheSignatureAreRefusedWhenCreated)
{
    struct Case {
        const char* signature;
        // Passes the signature through as a variable, which moves the check from compile time to
        // run time, where the exception can be caught.
        void (*create)(GNObject* target, const char* signature);
        const char* reason;
    };
    // The type of a value decides, not its size: 5 would fit a short but is an int, and a string
    // literal is a plain pointer and is not turned into a string object. Positions count from the
    // result slot, so in "v@i" value 1 is the null object and value 2 the float. A result code
    // such as "@" needs a value of its own.
    const Case cases[] = {
        { "vf", [](GNObject* t, const char* s) { create(t, "setFloat", s, str("1")); },
            "value 1 of signature \"vf\" (object) does not fit type 'f'" },
        { "vi", [](GNObject* t, const char* s) { create(t, "setInt", s, 2.5); },
            "value 1 of signature \"vi\" (double) does not fit type 'i'" },
        { "vs", [](GNObject* t, const char* s) { create(t, "setShort", s, 5); },
            "value 1 of signature \"vs\" (int) does not fit type 's'" },
        { "v@", [](GNObject* t, const char* s) { create(t, "setObject", s, "text"); },
            "value 1 of signature \"v@\" (pointer) does not fit type '@'" },
        { "vb", [](GNObject* t, const char* s) { create(t, "setFlag", s, 1); },
            "value 1 of signature \"vb\" (int) does not fit type 'b'" },
        { "v@i", [](GNObject* t, const char* s) { create(t, "setAll", s, nullptr, 1.0f); },
            "value 2 of signature \"v@i\" (float) does not fit type 'i'" },
        { "@", [](GNObject* t, const char* s) { create(t, "getObject", s); },
            "signature \"@\" takes more than 0 values" },
        { "v", [](GNObject* t, const char* s) { create(t, "initObject", s, 3); },
            "signature \"v\" takes 0 values, not 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Raised raised = raisedBy([&] { c.create(_probe, c.signature); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // Only a part of the reason is compared, so other text around it does not matter.
        EXPECT_NE(raised.reason.find(c.reason), std::string::npos) << raised.reason;
    }
    // The probe's methods were not reached, because the refusal comes while the invocation is
    // being created.
    EXPECT_EQ(_probe->calls, 0);
}

TEST_F(GNMethodInvocationTest, SlotsThatDoNotFitTheMethodAreRefusedBeforeItRuns)
{
    GNList* list = GNList::createWithObjects(str("a"));
    GNNumber* number = GNNumber::createWithInt(4);
    // Slots are filled from an address, so even a null object needs a variable that holds it.
    GNObject* none = nullptr;
    const int32_t word = 5;
    const float single = 1.5f;
    struct Case {
        const char* selector;
        const char* signature;
        const void* argument;  // for slot 1; null leaves it empty
        const char* exception;
    };
    // Two kinds of refusal: a value or result whose type cannot be converted gives the type
    // exception, and a signature with too few slots gives the assertion. The result is checked as
    // strictly as the arguments, so a float is not passed off as an int or a double.
    const Case cases[] = {
        { "setFloat", "vi", &word, "GNInvalidTypeException" },        // an int is not read as a float
        { "setInt", "vf", &single, "GNInvalidTypeException" },        // nor a float as an int
        { "setFloat", "v@", &list, "GNInvalidTypeException" },        // a list has no float value
        { "setFloat", "v@", &none, "GNInvalidTypeException" },        // nor has null
        { "setShort", "v@", &number, "GNInvalidTypeException" },      // shorts are not unboxed
        { "setObject", "v@", &number, "GNInvalidTypeException" },     // a number is no string
        { "setObject", "v^", &list, "GNInvalidTypeException" },       // a plain pointer is no object
        { "setPointer", "v@", &list, "GNInvalidTypeException" },      // nor an object a plain pointer
        { "setFloat", "v", nullptr, "GNAssertionException" },         // no slot for the argument
        { "getFloat", "i", nullptr, "GNInvalidTypeException" },       // the result cannot go there
        { "getFloat", "d", nullptr, "GNInvalidTypeException" },
        { "getShort", "f", nullptr, "GNInvalidTypeException" },
        { "getPointer", "@", nullptr, "GNInvalidTypeException" },     // a plain pointer is not boxed
    };
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.signature);
        // Built slot by slot, which does not compare the slots with the method, so the mismatch is
        // still there when invoke runs.
        GNMethodInvocation* invocation = invocationOf(_probe, c.selector, c.signature);
        if (c.argument)
            invocation->setArgument(c.argument, 0);
        Raised raised = raisedBy([&] { invocation->invoke(); });
        EXPECT_EQ(raised.name, c.exception) << raised.reason;
    }
    inner->release();
    // Every refusal came before the call; a result mismatch found only afterwards would have left
    // a count here.
    EXPECT_EQ(_probe->calls, 0);
    EXPECT_EQ(list->getRetainCount(), 1);  // the outer pool's only: every invocation let go
    EXPECT_EQ(number->getRetainCount(), 1);
}

TEST_F(GNMethodInvocationTest, AnObjectSlotRefusesWhatIsNoLiveObject)
{
    GNMethodInvocation* invocation = invocationOf(_probe, "setThing", "v@");
    // setArgument reads the object pointer from the address it is given, so this variable plays
    // the part of an object pointer that leads to an int.
    const void* notAnObject = &pointerTarget;
    LogCapture log;
    Raised raised = raisedBy([&] { invocation->setArgument(&notAnObject, 0); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("GNIsValidObject(object)"), std::string::npos);
    // The check comes before the store, so the refused pointer never reaches slot 1.
    EXPECT_FALSE(invocation->getArguments()->hasValue(1));
}

TEST_F(GNMethodInvocationTest, UnknownSelectorsAreNotHandledAndCallNothing)
{
    // The invocation below uses a signature and value that suit setInt, which leaves the name as
    // the only reason for a refusal. The list holds near misses on both sides: a name cut short,
    // one with an extra character and one in the wrong case.
    const char* selectors[] = {
        "noSuchMethod",
        "setint",        // case matters
        "setIn",         // the whole name, including its end
        "setIntX",
        "",
        "getLabel",      // declared by a subclass only
        "dropHeldInvocatio",
    };
    for (const char* selector : selectors) {
        SCOPED_TRACE(selector);
        int32_t answer = -1;
        GNMethodInvocation* invocation
            = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, selector, "vi", 9);
        EXPECT_FALSE(invocation->invoke(&answer));
        // The answer is cleared even though nothing ran, so a caller does not read an old value as
        // a result.
        EXPECT_EQ(answer, 0);
        EXPECT_FALSE(_probe->respondsToSelector(selector));
        // The direct route, without invoke, reports the unknown name in its result in the same way
        // and raises nothing.
        GNPerformResult direct = _probe->performSelectorWithArguments(selector, invocation->getArguments());
        EXPECT_FALSE(direct.handled);
    }
    EXPECT_EQ(_probe->calls, 0);
}

TEST_F(GNMethodInvocationTest, WithoutTargetOrSelectorNothingIsCalled)
{
    struct Case {
        const char* name;
        bool target;
        bool selector;
    };
    const Case cases[] = {
        { "no target", false, true },
        { "no selector", true, false },
        { "neither", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* invocation = GNMethodInvocation::create();
        // Together with "getInt" this would be a complete and valid call, so only the part left
        // out can stop it.
        invocation->setMethodSignature("i");
        if (c.target)
            invocation->setTarget(_probe);
        if (c.selector)
            invocation->setSelector("getInt");
        int32_t answer = -1;
        EXPECT_FALSE(invocation->invoke(&answer));
        EXPECT_EQ(answer, 0);
    }
    EXPECT_EQ(_probe->calls, 0);
}

TEST_F(GNMethodInvocationTest, ObjectSlotsKeepTheirObjectsRetained)
{
    // Both strings are owned by the test and belong to no pool, so each count below can be added
    // up exactly.
    GNString* first = GNString::createRetainedWithCString("first").detach();
    GNString* second = GNString::createRetainedWithCString("second").detach();
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    GNMethodInvocation* invocation
        = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "setObject", "v@", first);
    // One reference is the test's and one the slot's.
    EXPECT_EQ(first->getRetainCount(), 2);
    EXPECT_EQ(_probe->getRetainCount(), 2);  // the target is held too

    invocation->setArgument(&second, 0);  // setting the slot again lets go of the old object
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);
    // A slot must not destroy an object it is about to keep. The count of 2 is again the test's
    // reference and the slot's.
    invocation->setArgument(&second, 0);  // the same object again changes nothing
    EXPECT_EQ(second->getRetainCount(), 2);

    EXPECT_TRUE(invocation->invoke());
    // Three holders now: the test, the slot and the probe's member.
    EXPECT_EQ(second->getRetainCount(), 3);  // and the probe's
    inner->release();
    // The invocation is gone with its slot, which leaves the test and the probe.
    EXPECT_EQ(second->getRetainCount(), 2);
    EXPECT_EQ(_probe->getRetainCount(), 1);
    // The first string ends here. The second lives on in the probe until the probe itself is
    // destroyed.
    first->release();
    second->release();
}

TEST_F(GNMethodInvocationTest, AGetterResultStaysRetainedUntilTheNextInvocation)
{
    // The new object belongs to the test, so it has to be released once the probe holds it.
    RecordingObject* old = RecordingObject::createNamed("old");
    _probe->setThing(old);
    old->release();  // the probe's is the only reference now
    GNMethodInvocation* getter = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "getThing", "@",
        nullptr);
    ASSERT_TRUE(getter->invoke());
    EXPECT_EQ(getter->getArguments()->getObjectAtIndex(0), old);

    // Takes away the probe's reference. The result slot's is the last one left, so an unretained
    // slot would now hold a dead pointer.
    _probe->setThing(nullptr);
    EXPECT_TRUE(RecordingObject::events().empty());  // the result slot holds it

    RecordingObject* fresh = RecordingObject::createNamed("fresh");
    _probe->setThing(fresh);
    fresh->release();
    // Storing the new result releases the old one, and this is the moment when the old object is
    // destroyed.
    ASSERT_TRUE(getter->invoke());
    EXPECT_EQ(getter->getArguments()->getObjectAtIndex(0), fresh);
    EXPECT_EQ(RecordingObject::events(), (std::vector<std::string> { "releaseObjects old", "delete old" }));

    // An autoreleased answer lives as long as the slot, past its pool.
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    GNMethodInvocation* description = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe,
        "getObjectDescription", "@", nullptr);
    // The invocation is autoreleased into the inner pool as well, so without this it would go
    // together with that pool.
    description->retain();
    ASSERT_TRUE(description->invoke());
    inner->release();
    GNObject* text = description->getArguments()->getObjectAtIndex(0);
    EXPECT_TRUE(GNIsValidObject(text));
    // The pool has given up its reference, and the one that remains is the result slot's.
    EXPECT_EQ(text->getRetainCount(), 1);
    description->release();
}

TEST_F(GNMethodInvocationTest, AnInvocationSurvivesBeingReleasedByItsOwnMethod)
{
    GNMethodInvocation* invocation = GNMethodInvocation::allocAndInit().detach();  // +1, handed to the probe
    invocation->setTarget(_probe);
    invocation->setSelector("dropHeldInvocation");
    invocation->setMethodSignature("v");
    // The test's only reference passes to the probe, so the variable must not be used after the
    // call below.
    _probe->heldInvocation = invocation;
    // The method releases the last outside reference while invoke is still running, so invoke has
    // to keep the invocation alive until it is finished.
    EXPECT_TRUE(invocation->invoke());
    EXPECT_EQ(_probe->heldInvocation, nullptr);
    EXPECT_EQ(_probe->calls, 1);
    EXPECT_EQ(_probe->getRetainCount(), 1);  // the invocation let go of its target
}

TEST_F(GNMethodInvocationTest, GNObjectAnswersItsOwnSelectors)
{
    GNObject* object = GNObject::createObject();

    // The signature "b^" stands for a bool result and a plain pointer argument. The false is only
    // the starting value of the result slot, and the class name goes in as plain characters.
    GNMethodInvocation* member = GNMethodInvocation::createWithTargetSelectorAndSignature(object,
        "isMemberOfClassWithName", "b^", false, "GNObject");
    int32_t answer = -1;
    EXPECT_TRUE(member->invoke(&answer));
    EXPECT_EQ(answer, 1);
    // Starts the result slot at true, the opposite of what is expected, so that the false found
    // there must come from the call. The probe derives from GNObject but is not a direct member of
    // that class.
    GNMethodInvocation* notMember = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe,
        "isMemberOfClassWithName", "b^", true, "GNObject");
    EXPECT_TRUE(notMember->invoke(&answer));
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(GNGetMethodInvocationArgument<bool>(notMember->getArguments(), 0));

    GNMethodInvocation* description
        = GNMethodInvocation::createWithTargetSelectorAndSignature(object, "getObjectDescription", "@", nullptr);
    EXPECT_TRUE(description->invoke());
    EXPECT_EQ(textOf(GNGetMethodInvocationArgument<GNString*>(description->getArguments(), 0)),
        "GNObject (0X" + hexAddress(object) + ")");

    // Hidden methods can still be invoked; only respondsToSelector leaves them out. The answer is
    // the very description the class itself returns.
    GNMethodInvocation* classDescription
        = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "getClassDescription", "@", nullptr);
    EXPECT_TRUE(classDescription->invoke());
    EXPECT_EQ(classDescription->getArguments()->getObjectAtIndex(0), InvocationProbe::classDescription());

    GNMethodInvocation* globalID
        = GNMethodInvocation::createWithTargetSelectorAndSignature(object, "getGlobalID", "@", nullptr);
    EXPECT_TRUE(globalID->invoke());
    // A null result is still a handled call: invoke succeeds and the slot holds null.
    EXPECT_EQ(globalID->getArguments()->getObjectAtIndex(0), nullptr);

    GNMethodInvocation* init = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "initObject", "v");
    // This first one comes from the creation of the probe in SetUp.
    EXPECT_EQ(_probe->initCalls, 1);
    EXPECT_TRUE(init->invoke());
    EXPECT_EQ(_probe->initCalls, 2);
}

TEST_F(GNMethodInvocationTest, RespondsToSelectorAnswersForAdvertisedMethodsOnly)
{
    GNObject* plain = GNObject::createObject();
    GNObject* child = InvocationProbeChild::create();
    GNObject* description = GNObject::classDescription();
    struct Case {
        const char* name;
        GNObject* object;
        const char* selector;
        bool responds;
    };
    // Three outcomes have to be told apart: an advertised method, a hidden one that invoke would
    // still run, and a method with no entry by name. Hiding is inherited, so class descriptions
    // hide "getClassDescription" too.
    const Case cases[] = {
        { "object: member test", plain, "isMemberOfClassWithName", true },
        { "object: description", plain, "getObjectDescription", true },
        { "object: init", plain, "initObject", true },
        { "object: class description is hidden", plain, "getClassDescription", false },
        { "object: global id is hidden", plain, "getGlobalID", false },
        { "object: kind test is not by name", plain, "isKindOfClassWithName", false },
        { "probe: own setter", _probe, "setRect", true },
        { "probe: inherited", _probe, "initObject", true },
        { "probe: hidden own method", _probe, "dropHeldInvocation", false },
        { "child: own method", child, "getLabel", true },
        { "child: inherited setter", child, "setInt", true },
        { "description: getter", description, "getClassname", true },
        { "description: setter", description, "setActionNames", true },
        { "description: all action names", description, "getAllActionNames", true },
        { "description: inherited", description, "getObjectDescription", true },
        { "description: class description is hidden", description, "getClassDescription", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.object->respondsToSelector(c.selector), c.responds);
    }
}

TEST_F(GNMethodInvocationTest, SubclassesInheritOverrideAndShadowMethods)
{
    auto* child = InvocationProbeChild::create();
    GNMethodInvocation* setInt = GNMethodInvocation::createWithTargetSelectorAndSignature(child, "setInt", "vi", 21);
    EXPECT_TRUE(setInt->invoke());
    // Only InvocationProbe registers "setInt", yet the call goes through the virtual function, so
    // the child's doubling applies: 21 becomes 42.
    EXPECT_EQ(child->getInt(), 42);  // the inherited entry calls the override

    struct Case {
        GNObject* target;
        const char* expected;
    };
    const Case cases[] = {
        { _probe, "probe" },
        { child, "child" },  // the subclass's entry of the same name comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The same selector and signature for both objects. The probe answers through describe and
        // the child through describeChild, chosen by the table of the target's class.
        GNMethodInvocation* describe
            = GNMethodInvocation::createWithTargetSelectorAndSignature(c.target, "describe", "^", nullptr);
        EXPECT_TRUE(describe->invoke());
        // Compares the characters, since the result is a plain pointer and the addresses of equal
        // literals need not be the same.
        EXPECT_STREQ(GNGetMethodInvocationArgument<const char*>(describe->getArguments(), 0), c.expected);
    }

    GNMethodInvocation* label
        = GNMethodInvocation::createWithTargetSelectorAndSignature(child, "getLabel", "@", nullptr);
    EXPECT_TRUE(label->invoke());
    EXPECT_EQ(textOf(GNGetMethodInvocationArgument<GNString*>(label->getArguments(), 0)), "child");
}

TEST_F(GNMethodInvocationTest, DeclarationsDeduceSignatureStrings)
{
    GNClassDescription* probe = InvocationProbe::classDescription();
    GNClassDescription* child = InvocationProbeChild::classDescription();
    GNClassDescription* object = GNObject::classDescription();
    // The description of the description class itself, whose own getters and setters can also be
    // called by name.
    GNClassDescription* description = GNClassDescription::classDescription();
    struct Case {
        GNClassDescription* owner;
        const char* selector;
        const char* signature;
    };
    // The result type comes first and the parameters follow in order, so void setAll(GNString*,
    // int, float, bool) gives "v@ifb". Pointers to object classes become '@', while void* and
    // const char* become '^'.
    const Case cases[] = {
        { probe, "setObject", "v@" },
        { probe, "getPointer", "^" },
        { probe, "getDouble", "d" },          // a const method
        { probe, "setPoint", "vP" },          // by const reference
        { probe, "getRange", "C" },
        { probe, "setShort", "vs" },
        { probe, "setAll", "v@ifb" },
        { child, "setRect", "vR" },           // found in the superclass
        { child, "describe", "^" },
        { object, "isMemberOfClassWithName", "b^" },
        { object, "initObject", "v" },
        { description, "getClassname", "@" },
        { description, "setActionNames", "v@" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // This lookup goes on to the superclasses when the class has no entry of its own.
        const GNMethodEntry* method = c.owner->getMethodForSelector(c.selector);
        ASSERT_NE(method, nullptr);
        EXPECT_STREQ(method->getSignature(), c.signature);
    }
    // The child has no entry of its own for "setRect", and the wider lookup returns the
    // superclass's entry itself, not a copy. The search never goes down to subclasses, so GNObject
    // does not find it.
    EXPECT_EQ(child->getOwnMethodForSelector("setRect"), nullptr);
    EXPECT_EQ(child->getMethodForSelector("setRect"), probe->getOwnMethodForSelector("setRect"));
    EXPECT_EQ(object->getMethodForSelector("setRect"), nullptr);
}

TEST_F(GNMethodInvocationTest, ClassDescriptionsAnswerTheirSelectors)
{
    // A description under a name used only here, so that editing it leaves those of the probe
    // classes alone.
    GNClassDescription* description = registerClassDescription("InvocationEditedClass", nullptr, "GNObject");
    GNMethodInvocation* rename = GNMethodInvocation::createWithTargetSelectorAndSignature(description,
        "setSuperClassname", "v@", str("InvocationProbe"));
    EXPECT_TRUE(rename->invoke());
    EXPECT_EQ(textOf(description->getSuperClassname()), "InvocationProbe");

    GNList* names = GNList::createWithObjects(str("first"), str("second"));
    // The list is passed as an ordinary object argument, so the setter can be called without any
    // conversion.
    GNMethodInvocation* setNames = GNMethodInvocation::createWithTargetSelectorAndSignature(description,
        "setActionNames", "v@", names);
    EXPECT_TRUE(setNames->invoke());
    EXPECT_EQ(description->getActionNames()->getCount(), 2);

    struct Case {
        const char* getter;
        const char* expected;
    };
    const Case cases[] = {
        { "getClassname", "InvocationEditedClass" },
        { "getSuperClassname", "InvocationProbe" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.getter);
        GNMethodInvocation* getter
            = GNMethodInvocation::createWithTargetSelectorAndSignature(description, c.getter, "@", nullptr);
        EXPECT_TRUE(getter->invoke());
        EXPECT_EQ(textOf(GNGetMethodInvocationArgument<GNString*>(getter->getArguments(), 0)), c.expected);
    }
    GNMethodInvocation* all
        = GNMethodInvocation::createWithTargetSelectorAndSignature(description, "getAllActionNames", "@", nullptr);
    EXPECT_TRUE(all->invoke());
    auto* list = GNGetMethodInvocationArgument<GNList*>(all->getArguments(), 0);
    // Stops the test before a null list would be used in the next line.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getCount(), 2);  // nothing inherited from InvocationProbe or GNObject
}

TEST_F(GNMethodInvocationTest, DescriptionsShowEachArgumentByItsCode)
{
    // The common start of every line, with the class name and address of the target.
    const std::string target = "InvocationProbe (0X" + hexAddress(_probe) + ")";
    GNString* key = str("name");
    struct Case {
        const char* signature;
        Bytes value;
        const char* shown;
    };
    // Structures and plain pointers appear by a fixed word, without their contents. A bool slot is
    // printed as three digits, so 1 becomes "001", and floating values get six decimals.
    const Case cases[] = {
        { "v@", bytesOf(static_cast<GNObject*>(nullptr)), "NULL" },
        { "v@", bytesOf(key), "name" },
        { "vC", bytesOf(GNRange { 1, 2 }), "GNCharacterRange" },
        { "vP", bytesOf(GNPoint { 1, 2 }), "GNPoint" },
        { "vR", bytesOf(GNRect { { 1, 2 }, { 3, 4 } }), "GNRect" },
        { "v^", bytesOf(static_cast<void*>(&pointerTarget)), "PTR" },
        { "vb", bytesOf('\0'), "000" },
        { "vb", bytesOf('\1'), "001" },
        { "vc", bytesOf('x'), "x" },
        { "vd", bytesOf(2.5), "2.500000" },
        { "vf", bytesOf(-0.5f), "-0.500000" },
        { "vi", bytesOf(int32_t { -12 }), "-12" },
        { "vs", bytesOf(int16_t { 300 }), "300" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // The probe has no method "take". The description is built from the slots alone and does
        // not look the selector up.
        GNMethodInvocation* invocation = invocationOf(_probe, "take", c.signature);
        invocation->setArgument(c.value.data(), 0);
        EXPECT_EQ(textOf(invocation->getObjectDescription()), target + "->take(" + c.shown + ");");
    }

    // The first argument is null on purpose: it must keep its place in the list and not be
    // skipped.
    GNMethodInvocation* setValue = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "setValueForKey",
        "v@@", nullptr, key);
    EXPECT_EQ(textOf(setValue->getObjectDescription()), target + "->setValueForKey(NULL, name);");

    GNMethodInvocation* getter = GNMethodInvocation::createWithTargetSelectorAndSignature(_probe, "getInt", "i", 0);
    EXPECT_EQ(textOf(getter->getObjectDescription()), target + "->getInt();");  // the result is not shown

    // Has a selector and a signature but no target. The description then falls back to the plain
    // form of class name and address.
    GNMethodInvocation* unfinished = GNMethodInvocation::allocAndInit().detach();
    unfinished->setSelector("getInt");
    unfinished->setMethodSignature("i");
    EXPECT_EQ(textOf(unfinished->getObjectDescription()), "GNMethodInvocation (0X" + hexAddress(unfinished) + ")");
    unfinished->release();
}

TEST_F(GNMethodInvocationTest, TypedAccessByNameConvertsIntoTheThreadsArea)
{
    GNInvocationArguments slots;
    // Four slots: 0 for "v", 1 for the object, 2 for the float and 3 for the bool.
    ASSERT_TRUE(slots.setSignature("v@fb", nullptr));
    GNObject* number = GNNumber::createWithDouble(1.25);
    // Here the index counts all slots, so 1 is the first argument, where setArgument would use 0.
    slots.setValueBytes(1, &number);
    const float single = -4.5f;
    slots.setValueBytes(2, &single);
    // A byte that is neither 0 nor 1. It shows the difference between reading the slot as a bool,
    // which turns it into true, and as a char, which returns it unchanged.
    const unsigned char anyByte = 'Y';
    slots.setValueBytes(3, &anyByte);
    // Each thread has one such area and every conversion writes to its start. A pointer to a
    // converted value therefore holds only until the thread's next conversion, and the loop reads
    // the value at once.
    void* area = GNThread::getCurrentThread()->getConversionArea();

    struct Case {
        const char* typeName;
        int32_t index;
        bool converted;  // answered from the thread's area
        double expected;
    };
    // A conversion is needed only where the type asked for differs from the slot's. The number
    // 1.25 is cut to 1 as an int, while the float in slot 2 is answered with a pointer that is not
    // the thread's area.
    const Case cases[] = {
        { "float", 1, true, 1.25 },
        { "double", 1, true, 1.25 },
        { "int", 1, true, 1 },
        { "float", 2, false, -4.5 },
        { "bool", 3, true, 1 },  // any byte reads as a true bool
        { "char", 3, false, 'Y' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typeName) + " " + std::to_string(c.index));
        const void* pointer = GNGetTypedMethodInvocationArgumentPointerAtIndex(c.typeName, c.index, &slots);
        EXPECT_EQ(pointer == area, c.converted);
        double value = 0;
        // The pointer has no type, so it must be read as exactly the type that was asked for by
        // name.
        if (strcmp(c.typeName, "float") == 0)
            value = *static_cast<const float*>(pointer);
        else if (strcmp(c.typeName, "double") == 0)
            value = *static_cast<const double*>(pointer);
        else if (strcmp(c.typeName, "int") == 0)
            value = *static_cast<const int32_t*>(pointer);
        else if (strcmp(c.typeName, "bool") == 0)
            value = *static_cast<const bool*>(pointer) ? 1 : 0;
        else
            value = *static_cast<const char*>(pointer);
        EXPECT_EQ(value, c.expected);
    }

    const void* object = GNGetTypedMethodInvocationArgumentPointerAtIndex("GNNumber *", 1, &slots);
    // For an object type the pointer leads to an object pointer, not to the object itself, so it
    // is followed once.
    EXPECT_EQ(*static_cast<GNObject* const*>(object), number);
    // "long" is not among the known type names, and index 4 lies past the last slot, 3. The two
    // errors raise different exceptions.
    EXPECT_EQ(raisedBy([&] { GNGetTypedMethodInvocationArgumentPointerAtIndex("long", 1, &slots); }).name,
        "GNInvalidTypeException");
    EXPECT_EQ(raisedBy([&] { GNGetTypedMethodInvocationArgumentPointerAtIndex("float", 4, &slots); }).name,
        "GNAssertionException");

    // Another thread converts into its own area.
    const float* mine = static_cast<const float*>(GNGetTypedMethodInvocationArgumentPointerAtIndex("float", 1, &slots));
    // Created on this thread, where the pool is; the other thread only reads it and creates no
    // objects.
    GNObject* nine = GNNumber::createWithInt(9);
    float theirs = 0;
    std::thread other([&] {
        GNInvocationArguments otherSlots;
        otherSlots.setSignature("v@", nullptr);
        otherSlots.setValueBytes(1, &nine);
        // The float is copied out inside the thread, because the area it is read from belongs to
        // that thread.
        theirs = *static_cast<const float*>(GNGetTypedMethodInvocationArgumentPointerAtIndex("float", 1, &otherSlots));
    });
    other.join();
    EXPECT_EQ(theirs, 9.0f);
    // The pointer taken before the thread started still reads 1.25. With a shared area, the other
    // thread's conversion would have left 9 here.
    EXPECT_EQ(*mine, 1.25f);
}

TEST_F(GNMethodInvocationTest, TypedStoresBoxIntoObjectSlots)
{
    GNInvocationArguments slots;
    // A single object slot, the result's, is enough, since each store replaces the box before it.
    ASSERT_TRUE(slots.setSignature("@", nullptr));
    struct Case {
        const char* typeName;
        Bytes value;
        GNValue* (*expected)();
    };
    // GNSize is included although no signature code exists for it: it can travel boxed in an
    // object slot. Every stored box must have the same class as one made directly and be equal to
    // it.
    const Case cases[] = {
        { "bool", bytesOf(true), [] { return static_cast<GNValue*>(GNNumber::createWithBool(true)); } },
        { "char", bytesOf('k'), [] { return GNValue::createWithChar('k'); } },
        { "int", bytesOf(int32_t { 77 }), [] { return static_cast<GNValue*>(GNNumber::createWithInt(77)); } },
        { "float", bytesOf(0.5f), [] { return static_cast<GNValue*>(GNNumber::createWithFloat(0.5f)); } },
        { "double", bytesOf(0.3), [] { return static_cast<GNValue*>(GNNumber::createWithDouble(0.3)); } },
        { "GNRange", bytesOf(GNRange { 4, 1 }), [] { return GNValue::createWithRange(4, 1); } },
        { "GNPoint", bytesOf(GNPoint { 1, 9 }), [] { return GNValue::createWithPoint(1, 9); } },
        { "GNSize", bytesOf(GNSize { 8, 6 }), [] { return GNValue::createWithSize(8, 6); } },
        { "GNRect", bytesOf(GNRect { { 0, 1 }, { 2, 3 } }), [] { return GNValue::createWithRect(0, 1, 2, 3); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        GNSetTypedMethodInvocationArgumentPointerAtIndex(c.typeName, 0, &slots, c.value.data());
        GNObject* stored = slots.getObjectAtIndex(0);
        ASSERT_NE(stored, nullptr);
        GNValue* expected = c.expected();
        EXPECT_TRUE(stored->isMemberOfClassOfObject(expected));
        EXPECT_TRUE(expected->isEqual(stored));
    }

    // A type an object slot cannot box leaves the slot as it was.
    GNObject* before = slots.getObjectAtIndex(0);
    // A short has no boxed form here, just as an object is not unboxed into a short parameter.
    const int16_t half = 3;
    LogCapture log;
    GNSetTypedMethodInvocationArgumentPointerAtIndex("short", 0, &slots, &half);
    EXPECT_TRUE(log.contains("GNSetTypedMethodInvocationArgumentPointerAtIndex() failed."));
    // The same pointer as before: the failure is only logged, nothing is raised, and the box from
    // the last case stays in place.
    EXPECT_EQ(slots.getObjectAtIndex(0), before);
}

TEST(GNMethodInvocationDeathTest, UnknownSignatureCharactersAreFatal)
{
    struct Case {
        const char* signature;
        const char* message;
    };
    // An unknown code ends the process instead of raising. In "vil" the result and the first
    // argument are valid, so the check has to reach the third character to find the fault.
    const Case cases[] = {
        { "vx", "GNMethodInvocation::setMethodSignature: Unknown type x" },
        { "S", "GNMethodInvocation::setMethodSignature: Unknown type S" },  // sizes have no slot
        { "vil", "GNMethodInvocation::setMethodSignature: Unknown type l" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // The statement runs in a process of its own, which must exit with 1 and print the message
        // to its error output. That is why the echo is installed inside the statement, and why the
        // invocation needs no release.
        EXPECT_EXIT(
            {
                installFatalErrorEcho();
                GNMethodInvocation* invocation = GNMethodInvocation::allocAndInit().detach();
                invocation->setMethodSignature(c.signature);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}
