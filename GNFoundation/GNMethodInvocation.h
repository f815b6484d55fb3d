#pragma once

#include "GNFoundation/GNCardinality.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class GNList;
class GNStorage;
class GNString;

// --- Type codes of signatures ------------------------------------------------

// A signature string gives the result's code first, then one code per
// argument. Pointers ("@" objects, "^" anything else) take eight bytes.
// Answers -1 for a character outside the table.
constexpr int32_t GNSizeOfInvocationTypeCode(char code)
{
    switch (code) {
    case '@':
    case '^': return 8;
    case 'i':
    case 'f': return 4;
    case 'd':
    case 'C':
    case 'P': return 8;
    case 'R': return 16;
    case 'b':
    case 'c': return 1;
    case 's': return 2;
    case 'v': return 0;
    default: return -1;
    }
}

// What a C++ value, parameter or result is to an invocation slot.
enum class GNInvocationType : uint8_t {
    Unsupported,
    Null,        // nullptr: fits object and pointer slots
    Bool,
    Char,
    Short,
    Int,
    Float,
    Double,
    Range,
    Point,
    Size,        // no slot of its own: reaches methods only boxed in "@" slots
    Rect,
    Object,      // a pointer to a GNObject or a subclass
    Pointer,     // any other pointer
    AnyPointer,  // a type name with a "*" in the by-name access functions: "@" or "^"
};

template <typename T>
constexpr GNInvocationType GNInvocationTypeOf()
{
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return GNInvocationType::Bool;
    else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char> || std::is_same_v<U, unsigned char>)
        return GNInvocationType::Char;
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return sizeof(U) == 2 ? GNInvocationType::Short
            : sizeof(U) == 4  ? GNInvocationType::Int
                              : GNInvocationType::Unsupported;
    else if constexpr (std::is_same_v<U, float>)
        return GNInvocationType::Float;
    else if constexpr (std::is_same_v<U, double>)
        return GNInvocationType::Double;
    else if constexpr (std::is_same_v<U, GNRange> || std::is_same_v<U, GNCardinality>)
        return GNInvocationType::Range;  // a cardinality has the shape of a range
    else if constexpr (std::is_same_v<U, GNPoint>)
        return GNInvocationType::Point;
    else if constexpr (std::is_same_v<U, GNSize>)
        return GNInvocationType::Size;
    else if constexpr (std::is_same_v<U, GNRect>)
        return GNInvocationType::Rect;
    else if constexpr (std::is_null_pointer_v<U>)
        return GNInvocationType::Null;
    else if constexpr (std::is_pointer_v<U>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_class_v<Pointee> && std::is_base_of_v<GNObject, Pointee>)
            return GNInvocationType::Object;
        else
            return GNInvocationType::Pointer;
    } else if constexpr (std::is_array_v<U>)
        return GNInvocationType::Pointer;  // a literal text handed to a "^" slot
    else
        return GNInvocationType::Unsupported;
}

// The slot code of a declared method's parameter or result type; 0 when the
// type has none.
template <typename T>
constexpr char GNInvocationTypeCodeOf()
{
    if constexpr (std::is_void_v<T>)
        return 'v';
    else {
        switch (GNInvocationTypeOf<T>()) {
        case GNInvocationType::Bool: return 'b';
        case GNInvocationType::Char: return 'c';
        case GNInvocationType::Short: return 's';
        case GNInvocationType::Int: return 'i';
        case GNInvocationType::Float: return 'f';
        case GNInvocationType::Double: return 'd';
        case GNInvocationType::Range: return 'C';
        case GNInvocationType::Point: return 'P';
        case GNInvocationType::Rect: return 'R';
        case GNInvocationType::Object: return '@';
        case GNInvocationType::Pointer: return '^';
        default: return 0;
        }
    }
}

// Whether a value given to createWithTargetSelectorAndSignature fits the slot
// code. Integers may go to a wider integer slot, floating values to either
// floating slot; nothing is reinterpreted.
constexpr bool GNInvocationValueFitsTypeCode(char code, GNInvocationType type)
{
    using T = GNInvocationType;
    switch (code) {
    case '@': return type == T::Object || type == T::Null;
    case '^': return type == T::Object || type == T::Pointer || type == T::Null;
    case 'i': return type == T::Char || type == T::Short || type == T::Int;
    case 's': return type == T::Char || type == T::Short;
    case 'b':
    case 'c': return type == T::Bool || type == T::Char;
    case 'f':
    case 'd': return type == T::Float || type == T::Double;
    case 'C': return type == T::Range;
    case 'P': return type == T::Point;
    case 'R': return type == T::Rect;
    default: return false;
    }
}

// Whether a signature takes exactly these values, in order ("v" takes none).
constexpr bool GNInvocationSignatureFitsValues(const char* signature, const GNInvocationType* types, size_t count)
{
    size_t next = 0;
    for (const char* code = signature; *code; ++code) {
        if (GNSizeOfInvocationTypeCode(*code) < 0)
            return false;
        if (*code == 'v')
            continue;
        if (next >= count || !GNInvocationValueFitsTypeCode(*code, types[next]))
            return false;
        ++next;
    }
    return signature[0] != 0 && next == count;
}

// Never defined: a literal signature that does not fit its values calls it at
// compile time, which makes the call ill-formed.
void GNInvocationSignatureDoesNotFitItsValues();

// A signature checked against the values that follow it: at compile time when
// it is a literal, at run time otherwise (createWithTargetSelectorAndSignature
// checks every signature again when it runs).
template <typename... Values>
class GNInvocationSignature {
public:
    template <size_t N>
    consteval GNInvocationSignature(const char (&text)[N])
        : _text(text)
    {
        constexpr std::array<GNInvocationType, sizeof...(Values)> types { GNInvocationTypeOf<Values>()... };
        if (!GNInvocationSignatureFitsValues(text, types.data(), types.size()))
            GNInvocationSignatureDoesNotFitItsValues();
    }

    template <typename T,
        std::enable_if_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, int> = 0>
    GNInvocationSignature(T text)
        : _text(text)
    {
    }

    const char* getText() const { return _text; }

private:
    const char* _text;
};

// --- Argument slots ------------------------------------------------------------

// The typed slots of a call by name: slot 0 is the result, slot i argument i.
// Every object in an object slot is kept retained until the slot changes or
// the slots are cleared, so arguments and the last object result stay alive
// as long as the call. One thread at a time.
class GNInvocationArguments {
public:
    static constexpr int32_t kValueAreaSize = 16;  // the largest value, a rectangle

    GNInvocationArguments();
    ~GNInvocationArguments();
    GNInvocationArguments(const GNInvocationArguments&) = delete;
    GNInvocationArguments& operator=(const GNInvocationArguments&) = delete;

    // One empty slot per character. A character outside the table leaves no
    // slots and is answered in `unknownCode`.
    bool setSignature(const char* signature, char* unknownCode);

    int32_t getCount() const { return static_cast<int32_t>(_slots.size()); }
    char getTypeCode(int32_t index) const;
    // The code and a terminating zero, as type strings are passed around.
    const char* getTypeString(int32_t index) const;
    int32_t getSize(int32_t index) const;
    bool hasValue(int32_t index) const;
    // The slot's own value area: zeros until a value is set.
    const void* getValueArea(int32_t index) const;
    // The object of an object slot, else null.
    GNObject* getObjectAtIndex(int32_t index) const;

    // Copies the slot's size in bytes from `bytes`. An object slot retains the
    // new object before it releases the old one; a pointer that is no live
    // object is refused with an assertion.
    void setValueBytes(int32_t index, const void* bytes);

    // The first four bytes of the result slot when it is at most four bytes
    // wide, else 0.
    int32_t getResultAnswer() const;

    // Lets go of every object held; the object slots read null afterwards.
    void releaseObjects();

private:
    struct Slot {
        char typeString[2] = { 0, 0 };
        int32_t size = 0;
        bool hasValue = false;
        GNObject* heldObject = nullptr;
        alignas(16) unsigned char value[kValueAreaSize] = {};
    };

    const Slot& slotAt(int32_t index) const;

    std::vector<Slot> _slots;
};

// --- Typed slot access --------------------------------------------------------

// A pointer to the slot's value read as `type`. An object slot read as a
// scalar or record converts the object (GNGetFloatValueOfObject and the
// others) into the calling thread's conversion area; so is a bool, to be read
// as 0 or 1. A converted value stays valid until the next conversion on the
// same thread: read each before fetching the next. A slot that cannot be read
// as `type` raises "GNInvalidTypeException" rather than answer the wrong bytes.
const void* GNGetMethodInvocationArgumentPointer(GNInvocationType type, int32_t index,
    GNInvocationArguments* arguments);
// Raises "GNInvalidTypeException" unless a value of `type` can be stored at
// `index`; dispatchers check before they call a method.
bool GNCheckMethodInvocationResultType(GNInvocationType type, int32_t index, GNInvocationArguments* arguments);
// Stores the value `value` points at into the slot: an object slot boxes
// scalars and records (a bool, int, float or double as a GNNumber, a char or
// record as a GNValue); a "v" slot takes nothing.
void GNStoreMethodInvocationValue(GNInvocationType type, int32_t index, GNInvocationArguments* arguments,
    const void* value);
// Raises "GNInvalidTypeException" for an object of the wrong class.
void GNRaiseMethodInvocationArgumentClassMismatch(int32_t index, GNObject* object);

// The same by type name, for dispatchers written by hand: "bool", "char",
// "short", "int", "float", "double", "GNRange", "GNPoint", "GNSize", "GNRect",
// or a name with a "*" ("GNString *", "void *") for object and pointer slots.
// An unknown type name raises "GNInvalidTypeException"; storing a value that
// an object slot cannot box logs "GNSetTypedMethodInvocationArgumentPointerAtIndex() failed."
// and leaves the slot as it was.
const void* GNGetTypedMethodInvocationArgumentPointerAtIndex(const char* typeName, int32_t index,
    GNInvocationArguments* arguments);
void GNSetTypedMethodInvocationArgumentPointerAtIndex(const char* typeName, int32_t index,
    GNInvocationArguments* arguments, const void* value);

// The argument at `index` as a T, copied out of the slot at once.
template <typename T>
T GNGetMethodInvocationArgument(GNInvocationArguments* arguments, int32_t index)
{
    constexpr GNInvocationType type = GNInvocationTypeOf<T>();
    static_assert(type != GNInvocationType::Unsupported && type != GNInvocationType::Null,
        "no invocation slot holds a value of this type");
    const void* pointer = GNGetMethodInvocationArgumentPointer(type, index, arguments);
    if constexpr (type == GNInvocationType::Object) {
        GNObject* object = nullptr;
        memcpy(&object, pointer, sizeof object);
        if (!object)
            return nullptr;
        T typed = dynamic_cast<T>(object);
        if (!typed)
            GNRaiseMethodInvocationArgumentClassMismatch(index, object);
        return typed;  // null when the raise returns
    } else {
        T value;
        memcpy(&value, pointer, sizeof value);
        return value;
    }
}

template <typename T>
void GNSetMethodInvocationValue(GNInvocationArguments* arguments, int32_t index, const T& value)
{
    constexpr GNInvocationType type = GNInvocationTypeOf<T>();
    static_assert(type != GNInvocationType::Unsupported, "no invocation slot holds a value of this type");
    if constexpr (type == GNInvocationType::Object || type == GNInvocationType::Null) {
        GNObject* object = value;
        GNStoreMethodInvocationValue(GNInvocationType::Object, index, arguments, &object);
    } else {
        GNStoreMethodInvocationValue(type, index, arguments, &value);
    }
}

// --- Methods declared by name -------------------------------------------------

template <typename Method>
struct GNMethodTraits;

template <typename K, typename R, typename... A>
struct GNMethodTraits<R (K::*)(A...)> {
    using Class = K;
    using Result = R;
    using Arguments = std::tuple<A...>;
};
template <typename K, typename R, typename... A>
struct GNMethodTraits<R (K::*)(A...) const> : GNMethodTraits<R (K::*)(A...)> { };
template <typename K, typename R, typename... A>
struct GNMethodTraits<R (K::*)(A...) noexcept> : GNMethodTraits<R (K::*)(A...)> { };
template <typename K, typename R, typename... A>
struct GNMethodTraits<R (K::*)(A...) const noexcept> : GNMethodTraits<R (K::*)(A...)> { };

template <typename T>
constexpr bool GNIsInvocationParameter()
{
    using Value = std::remove_cvref_t<T>;
    // By value, or by const reference; a method cannot write back into a slot.
    constexpr bool byValueOrConstReference = !std::is_reference_v<T>
        || (std::is_lvalue_reference_v<T> && std::is_const_v<std::remove_reference_t<T>>);
    return byValueOrConstReference && GNInvocationTypeCodeOf<Value>() != 0;
}

template <typename C, typename Method>
class GNMethodThunk final : public GNMethodEntry {
    using Traits = GNMethodTraits<Method>;
    using K = typename Traits::Class;
    using R = typename Traits::Result;

public:
    static_assert(std::is_base_of_v<K, C>, "a class declares only its own or inherited methods");

    GNMethodThunk(const char* name, Method method, bool advertised)
        : GNMethodEntry(name, signature(static_cast<typename Traits::Arguments*>(nullptr)), advertised)
        , _method(method)
    {
    }

    GNPerformResult perform(GNObject* target, GNInvocationArguments* arguments) const override
    {
        GN_ASSERT_TEXT(arguments, "arguments");
        // Descriptions and classes could only disagree through a description
        // registered by hand under a class's name; never call into the wrong class.
        auto* receiver = dynamic_cast<K*>(target);
        if (!receiver)
            return GNPerformResult::notHandled();
        return call(receiver, arguments, static_cast<typename Traits::Arguments*>(nullptr),
            std::make_index_sequence<std::tuple_size_v<typename Traits::Arguments>> {});
    }

private:
    template <typename... A>
    static std::string signature(std::tuple<A...>*)
    {
        static_assert(std::is_void_v<R> || GNInvocationTypeCodeOf<R>() != 0,
            "the result type has no invocation type code");
        static_assert((GNIsInvocationParameter<A>() && ...),
            "a parameter type has no invocation type code (or is a non-const reference)");
        return std::string { GNInvocationTypeCodeOf<R>(), GNInvocationTypeCodeOf<std::remove_cvref_t<A>>()... };
    }

    template <typename... A, size_t... I>
    GNPerformResult call(K* receiver, GNInvocationArguments* arguments, std::tuple<A...>*,
        std::index_sequence<I...>) const
    {
        if constexpr (!std::is_void_v<R>) {
            if (!GNCheckMethodInvocationResultType(GNInvocationTypeOf<R>(), 0, arguments))
                return GNPerformResult::notHandled();  // only when the raise returned
        }
        // A braced list is evaluated in order: each converted argument is
        // copied out before the next conversion reuses the thread's area.
        std::tuple<std::remove_cvref_t<A>...> values {
            GNGetMethodInvocationArgument<std::remove_cvref_t<A>>(arguments, static_cast<int32_t>(I + 1))...
        };
        (void)values;  // a method without parameters takes none of them
        if constexpr (std::is_void_v<R>) {
            (receiver->*_method)(std::get<I>(values)...);
            return GNPerformResult::handledWithAnswer(0);
        } else {
            R result = (receiver->*_method)(std::get<I>(values)...);
            GNSetMethodInvocationValue(arguments, 0, result);
            return GNPerformResult::handledWithAnswer(arguments->getResultAnswer());
        }
    }

    Method _method;
};

// --- The invocation -----------------------------------------------------------

// A call by name: a target, a selector, a signature and typed argument slots.
// Undo, key-value coding and deferred actions are built on it. Invoking hands
// the selector and the slots to the target's by-name dispatcher. Used by one
// thread at a time.
class GNMethodInvocation : public GNObject {
    GN_DECLARE_CLASS(GNMethodInvocation)
public:
    // Autoreleased. The values fill the slots in order, the result's first (a
    // getter passes the result's initial value, nullptr); "v" slots take none.
    // Each value must fit its slot's code: a literal signature is checked at
    // compile time, any signature at run time, where a mismatch raises
    // "GNAssertionException". A code outside the table is a fatal error.
    template <typename... Values>
    static GNMethodInvocation* createWithTargetSelectorAndSignature(GNObject* target, const char* selector,
        std::type_identity_t<GNInvocationSignature<Values...>> signature, const Values&... values)
    {
        static constexpr std::array<GNInvocationType, sizeof...(Values)> types { GNInvocationTypeOf<Values>()... };
        GNMethodInvocation* invocation
            = createCheckedWithTargetSelectorAndSignature(target, selector, signature.getText(), types.data(),
                sizeof...(Values));
        if (!invocation)
            return nullptr;  // only when a failed check's raise returned
        int32_t slot = 0;
        (invocation->fillNextSlot(slot, values), ...);
        (void)slot;  // untouched when the signature takes no values
        return invocation;
    }

    // The texts are copied.
    void setSelector(const char* selector);
    const char* getSelector() const;
    void setTarget(GNObject* target);
    GNObject* getTarget() const;
    // Once only: asserts "_signature == 0" on a second call.
    void setMethodSignature(const char* signature);
    const char* getMethodSignature() const;

    // Copies the slot's size in bytes from `argumentLocation`; index -1 is the
    // result, 0 the first argument.
    void setArgument(const void* argumentLocation, int32_t index);
    // The slots, for reading the result (slot 0) after invoke.
    GNInvocationArguments* getArguments() { return &_arguments; }

    // Calls the target's dispatcher. False when there is no target or
    // selector, or when no method of the target took the selector. `answer`
    // receives the dispatcher's answer when the result is at most four bytes
    // wide, else 0.
    bool invoke(int32_t* answer = nullptr);

    // "target->selector(argument, argument);"
    GNString* getObjectDescription() override;

    // Binary coding, class version 1: the selector and the signature as byte
    // blocks, then the target, the slots' values as a byte block and the
    // object of each object slot that holds one, in slot order. No memory
    // address is written: pointer slots come back empty. Version 0 archives
    // (the slots as a storage of raw records, then the list of the objects
    // held) read too.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A version 0 archive's slots are filled here, once the storage and the
    // list they come from have been read.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void releaseObjects() override;

private:
    // Sets what was read; false when there are no slots to fill.
    bool setDecodedSignature(GNCoder* coder, const std::string& selector, const std::string& signature,
        GNObject* target);
    // Version 0 of the binary form: the slots as a storage of raw records.
    void fillSlotsFromRecords(GNCoder* coder, GNStorage* slots, GNList* heldObjects);
    static GNMethodInvocation* createCheckedWithTargetSelectorAndSignature(GNObject* target, const char* selector,
        const char* signature, const GNInvocationType* types, size_t count);

    template <typename V>
    void fillNextSlot(int32_t& slot, const V& value)
    {
        while (slot < _arguments.getCount() && _arguments.getTypeCode(slot) == 'v')
            ++slot;
        fillSlot(slot, value);
        ++slot;
    }

    // The value fits the slot: createCheckedWithTargetSelectorAndSignature has
    // made sure.
    template <typename V>
    void fillSlot(int32_t index, const V& value)
    {
        constexpr GNInvocationType type = GNInvocationTypeOf<V>();
        const char code = _arguments.getTypeCode(index);
        if constexpr (type == GNInvocationType::Null) {
            void* none = nullptr;
            _arguments.setValueBytes(index, &none);
        } else if constexpr (type == GNInvocationType::Object) {
            if (code == '@') {
                GNObject* object = value;
                _arguments.setValueBytes(index, &object);
            } else {
                const void* pointer = value;
                _arguments.setValueBytes(index, &pointer);
            }
        } else if constexpr (type == GNInvocationType::Pointer) {
            const void* pointer = value;
            _arguments.setValueBytes(index, &pointer);
        } else if constexpr (type == GNInvocationType::Bool || type == GNInvocationType::Char
            || type == GNInvocationType::Short || type == GNInvocationType::Int) {
            if (code == 'i') {
                int32_t word = static_cast<int32_t>(value);
                _arguments.setValueBytes(index, &word);
            } else if (code == 's') {
                int16_t half = static_cast<int16_t>(value);
                _arguments.setValueBytes(index, &half);
            } else {
                unsigned char byte
                    = type == GNInvocationType::Bool ? (value ? 1 : 0) : static_cast<unsigned char>(value);
                _arguments.setValueBytes(index, &byte);
            }
        } else if constexpr (type == GNInvocationType::Float || type == GNInvocationType::Double) {
            if (code == 'f') {
                float single = static_cast<float>(value);
                _arguments.setValueBytes(index, &single);
            } else {
                double wide = static_cast<double>(value);
                _arguments.setValueBytes(index, &wide);
            }
        } else if constexpr (type == GNInvocationType::Range || type == GNInvocationType::Point
            || type == GNInvocationType::Rect) {
            _arguments.setValueBytes(index, &value);
        } else {
            static_assert(sizeof(V) == 0, "no invocation slot holds a value of this type");
        }
    }

    std::string _selector;
    std::string _signature;
    bool _hasSelector = false;
    bool _hasSignature = false;
    GNRef<GNObject> _target;
    // What a version 0 archive held, from initWithCoder to awakeFromCoder.
    GNRef<GNStorage> _archivedSlots;
    GNRef<GNList> _archivedHeldObjects;
    GNInvocationArguments _arguments;
};
