/*
 * Keeps a method call as data, so that it can be run later, described as text or archived. A
 * signature string is turned into a row of slots, one for each type code: slot 0 is the result and
 * the arguments follow. The signature therefore has to be set before an argument can be stored,
 * while selector and target may come before or after it. Running the call hands the slots to the
 * target, and the typed access functions read and write them, converting between objects and plain
 * values where a slot holds an object. Objects in slots are retained until they are replaced or
 * released.
 */
#include "GNFoundation/GNMethodInvocation.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNValue.h"

#include <cstring>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNMethodInvocation, GNObject) { }

namespace {

const char* nameOfType(GNInvocationType type)
{
    switch (type) {
    case GNInvocationType::Null: return "null";
    case GNInvocationType::Bool: return "bool";
    case GNInvocationType::Char: return "char";
    case GNInvocationType::Short: return "short";
    case GNInvocationType::Int: return "int";
    case GNInvocationType::Float: return "float";
    case GNInvocationType::Double: return "double";
    case GNInvocationType::Range: return "GNRange";
    case GNInvocationType::Point: return "GNPoint";
    case GNInvocationType::Size: return "GNSize";
    case GNInvocationType::Rect: return "GNRect";
    case GNInvocationType::Object: return "object";
    case GNInvocationType::Pointer:
    case GNInvocationType::AnyPointer: return "pointer";
    case GNInvocationType::Unsupported: break;
    }
    return "unsupported";
}

// What a slot of a code other than "@" can be read as, and written from.
bool slotHoldsType(char code, GNInvocationType type)
{
    using T = GNInvocationType;
    // The match is strict about width and kind: an int is not read from an 's' slot, nor a double
    // from an 'f' slot. AnyPointer is the loosest type and takes both object and pointer slots,
    // while Pointer takes '^' alone.
    switch (type) {
    // One byte either way: undo registers bool flags with "c" as well as "b".
    case T::Bool:
    case T::Char: return code == 'b' || code == 'c';
    case T::Short: return code == 's';
    case T::Int: return code == 'i';
    case T::Float: return code == 'f';
    case T::Double: return code == 'd';
    case T::Range: return code == 'C';
    case T::Point: return code == 'P';
    case T::Rect: return code == 'R';
    case T::Object: return code == '@';
    case T::Pointer: return code == '^';
    case T::AnyPointer: return code == '@' || code == '^';
    // No type code stands for a size by itself, so a size can be read or written only through an
    // object slot that boxes it.
    case T::Size:
    case T::Null:
    case T::Unsupported: break;
    }
    return false;
}

// The scalars and records an object slot converts to and boxes from.
bool objectSlotConverts(GNInvocationType type)
{
    using T = GNInvocationType;
    // Short is left out, as neither the reading nor the storing switch below has a conversion for
    // it. The three lists have to stay in step: a type added here alone would pass the result
    // check and then fail to be stored.
    switch (type) {
    case T::Bool:
    case T::Char:
    case T::Int:
    case T::Float:
    case T::Double:
    case T::Range:
    case T::Point:
    case T::Size:
    case T::Rect: return true;
    default: return false;
    }
}

// Raising returns only when no handler frame catches and the uncaught
// handler returns (a fatal error already being reported): every caller then
// bails out without touching the slots.
bool checkIndex(GNInvocationArguments* arguments, int32_t index)
{
    if (!arguments) {
        GNRaiseAssertion(__LINE__, __FILE__, "arguments");
        return false;
    }
    // With three slots the valid indexes are 0 to 2. These are slot indexes, in which 0 is the
    // result, and not the argument indexes that setArgument takes.
    if (index < 0 || index >= arguments->getCount()) {
        GNRaiseAssertion(__LINE__, __FILE__, "arguments->getCount() > index");
        return false;
    }
    return true;
}

void raiseUnreadable(int32_t index, char code, GNInvocationType type)
{
    GNException::raiseWithFormat("GNInvalidTypeException", "Argument %d of type '%c' cannot be read as %s", index,
        code, nameOfType(type));
}

void raiseUnstorable(int32_t index, char code, GNInvocationType type)
{
    GNException::raiseWithFormat("GNInvalidTypeException", "A %s cannot be stored in slot %d of type '%c'",
        nameOfType(type), index, code);
}

// What a read that raised answers when the raise returns: zeros.
const void* zeroedConversionArea()
{
    // Callers read through the returned pointer without testing it, so a failed read must still
    // give an address with a full value area of zeros behind it. The area belongs to the current
    // thread, and a later conversion there may overwrite it.
    void* area = GNThread::getCurrentThread()->getConversionArea();
    memset(area, 0, GNInvocationArguments::kValueAreaSize);
    return area;
}

bool byteIsSet(const void* value)
{
    // The byte is read as an unsigned char because loading a bool whose byte is neither 0 nor 1 is
    // undefined in C++. A byte of 0x40 counts as set.
    unsigned char byte = 0;
    memcpy(&byte, value, 1);
    return byte != 0;
}

template <typename T>
T readValue(const void* value)
{
    // Copying instead of casting the pointer keeps the read valid whatever the alignment of the
    // address and whatever type the bytes were stored as.
    T result;
    memcpy(&result, value, sizeof result);
    return result;
}

template <typename T>
const void* putInConversionArea(const T& value)
{
    // Fails the build, rather than overrunning the thread's area, when a type larger than the
    // value area is converted.
    static_assert(sizeof(T) <= GNInvocationArguments::kValueAreaSize);
    void* area = GNThread::getCurrentThread()->getConversionArea();
    memcpy(area, &value, sizeof value);
    return area;
}

GNInvocationType typeForName(const char* typeName)
{
    if (!typeName)
        return GNInvocationType::Unsupported;
    // A star anywhere in the name decides before the table is searched, so "GNString*" and "int*"
    // both become AnyPointer and the class named is not checked here.
    if (strchr(typeName, '*'))
        return GNInvocationType::AnyPointer;
    static const struct {
        const char* name;
        GNInvocationType type;
    } kNames[] = {
        { "bool", GNInvocationType::Bool },       { "char", GNInvocationType::Char },
        { "short", GNInvocationType::Short },     { "int", GNInvocationType::Int },
        { "float", GNInvocationType::Float },     { "double", GNInvocationType::Double },
        { "GNRange", GNInvocationType::Range },   { "GNPoint", GNInvocationType::Point },
        { "GNSize", GNInvocationType::Size },     { "GNRect", GNInvocationType::Rect },
    };
    // Names must match exactly: "int" is found, but "unsigned int" and "const int" are not and end
    // as Unsupported.
    for (const auto& entry : kNames)
        if (strcmp(entry.name, typeName) == 0)
            return entry.type;
    return GNInvocationType::Unsupported;
}

} // namespace

// --- Argument slots ------------------------------------------------------------

GNInvocationArguments::GNInvocationArguments() = default;

GNInvocationArguments::~GNInvocationArguments()
{
    // The slots keep their objects by explicit retain and release, so dropping the vector without
    // this call would leak them.
    releaseObjects();
}

// Replaces all slots by empty ones for the signature: "vi@" gives three, a result without a value,
// an int and an object. A null or empty signature gives no slots and succeeds. On failure the
// offending code goes to unknownCode, which is otherwise left untouched.
bool GNInvocationArguments::setSignature(const char* signature, char* unknownCode)
{
    releaseObjects();
    _slots.clear();
    // The new slots are built aside and moved in at the end, so an unknown code halfway through
    // leaves no slots at all instead of a row cut short.
    std::vector<Slot> slots;
    for (const char* code = signature; code && *code; ++code) {
        int32_t size = GNSizeOfInvocationTypeCode(*code);
        if (size < 0) {
            if (unknownCode)
                *unknownCode = *code;
            return false;
        }
        Slot slot;
        slot.typeString[0] = *code;
        slot.size = size;
        slots.push_back(slot);
    }
    _slots = std::move(slots);
    return true;
}

const GNInvocationArguments::Slot& GNInvocationArguments::slotAt(int32_t index) const
{
    if (index < 0 || index >= getCount()) {
        GNRaiseAssertion(__LINE__, __FILE__, "arguments->getCount() > index");
        // The functions return a reference, so something that outlives the call is needed even for
        // a bad index. The getters below then answer the defaults of an empty slot.
        static const Slot kNoSlot;  // answered only when the raise returns
        return kNoSlot;
    }
    return _slots[static_cast<size_t>(index)];
}

char GNInvocationArguments::getTypeCode(int32_t index) const
{
    return slotAt(index).typeString[0];
}

const char* GNInvocationArguments::getTypeString(int32_t index) const
{
    return slotAt(index).typeString;
}

int32_t GNInvocationArguments::getSize(int32_t index) const
{
    return slotAt(index).size;
}

bool GNInvocationArguments::hasValue(int32_t index) const
{
    return slotAt(index).hasValue;
}

const void* GNInvocationArguments::getValueArea(int32_t index) const
{
    return slotAt(index).value;
}

GNObject* GNInvocationArguments::getObjectAtIndex(int32_t index) const
{
    const Slot& slot = slotAt(index);
    // Null has two meanings here: the slot is not an object slot, or it is one that holds no
    // object. Callers that must tell them apart look at the type code.
    return slot.typeString[0] == '@' ? slot.heldObject : nullptr;
}

// Takes the address of the value, not the value itself: for an object slot, the address of a
// GNObject pointer. At least as many bytes as the slot's size must be readable there, since the
// count comes from the slot and not from the caller.
void GNInvocationArguments::setValueBytes(int32_t index, const void* bytes)
{
    if (index < 0 || index >= getCount()) {
        GNRaiseAssertion(__LINE__, __FILE__, "arguments->getCount() > index");
        return;
    }
    if (!bytes) {
        GNRaiseAssertion(__LINE__, __FILE__, "argumentLocation");
        return;
    }
    Slot& slot = _slots[static_cast<size_t>(index)];
    if (slot.typeString[0] != '@') {
        // Clearing the whole area first leaves zeros behind a short value. getResultAnswer relies
        // on this when it reads four bytes from a smaller slot, which would otherwise pick up
        // remains of an earlier value.
        memset(slot.value, 0, sizeof slot.value);
        memcpy(slot.value, bytes, static_cast<size_t>(slot.size));
        slot.hasValue = true;
        return;
    }
    GNObject* object = nullptr;
    memcpy(&object, bytes, sizeof object);
    // Retaining what is not a live object would write into freed memory.
    if (!GNIsValidObject(object)) {
        GNRaiseAssertion(__LINE__, __FILE__, "GNIsValidObject(object)");
        return;
    }
    // The new object is retained before the old one is released. If both are the same object with
    // one reference, the count goes from 1 to 2 and back to 1; the other order would destroy it in
    // between.
    if (object)
        object->retain();
    GNObject* old = std::exchange(slot.heldObject, object);
    // The pointer is kept in the value area as well as in heldObject, so a typed read of an object
    // slot can return the area's address like that of any other slot. The two have to change
    // together.
    memcpy(slot.value, &object, sizeof object);
    slot.hasValue = true;
    if (old)
        old->release();  // last: it may run code that reads the slots
}

// Gives the result slot as a 32-bit number, or 0 when there are no slots or the result is wider
// than four bytes, such as a double, whose first half would mean nothing by itself.
int32_t GNInvocationArguments::getResultAnswer() const
{
    if (_slots.empty() || _slots[0].size > 4)
        return 0;
    int32_t answer = 0;
    memcpy(&answer, _slots[0].value, sizeof answer);
    return answer;
}

void GNInvocationArguments::releaseObjects()
{
    for (Slot& slot : _slots) {
        // The field is emptied and the area cleared before the release, because the release may
        // run code that looks at this slot; it then finds null and not a dying object. Slots of
        // plain values keep their contents, and hasValue is not reset.
        if (GNObject* held = std::exchange(slot.heldObject, nullptr)) {
            memset(slot.value, 0, sizeof slot.value);
            held->release();
        }
    }
}

// --- Typed slot access --------------------------------------------------------

const void* GNGetMethodInvocationArgumentPointer(GNInvocationType type, int32_t index,
    GNInvocationArguments* arguments)
{
    // The result points either into the slot itself or into the thread's conversion area. Callers
    // should copy the value before they store to the slot or read another one, as either may
    // change what the pointer shows.
    if (!checkIndex(arguments, index))
        return zeroedConversionArea();
    const char code = arguments->getTypeCode(index);
    // Object and AnyPointer skip the conversion, since for them the pointer in the slot is already
    // the value wanted; they go on to the plain path below.
    if (code == '@' && type != GNInvocationType::Object && type != GNInvocationType::AnyPointer) {
        // The caller passed an object where the method takes a scalar or record.
        GNObject* object = arguments->getObjectAtIndex(index);
        switch (type) {
        case GNInvocationType::Bool: return putInConversionArea(GNGetBoolValueOfObject(object));
        case GNInvocationType::Char: return putInConversionArea(GNGetCharValueOfObject(object));
        case GNInvocationType::Int: return putInConversionArea(GNGetIntValueOfObject(object));
        case GNInvocationType::Float: return putInConversionArea(GNGetFloatValueOfObject(object));
        case GNInvocationType::Double: return putInConversionArea(GNGetDoubleValueOfObject(object));
        case GNInvocationType::Range: return putInConversionArea(GNGetRangeValueOfObject(object));
        case GNInvocationType::Point: return putInConversionArea(GNGetPointValueOfObject(object));
        case GNInvocationType::Size: return putInConversionArea(GNGetSizeValueOfObject(object));
        case GNInvocationType::Rect: return putInConversionArea(GNGetRectValueOfObject(object));
        // Short and Pointer end here: an object slot has no conversion to them.
        default: raiseUnreadable(index, code, type); return zeroedConversionArea();
        }
    }
    if (!slotHoldsType(code, type)) {
        raiseUnreadable(index, code, type);
        return zeroedConversionArea();
    }
    // Any byte may sit in a one-byte slot; a bool is read as 0 or 1 only.
    if (type == GNInvocationType::Bool)
        return putInConversionArea(byteIsSet(arguments->getValueArea(index)));
    return arguments->getValueArea(index);
}

bool GNCheckMethodInvocationResultType(GNInvocationType type, int32_t index, GNInvocationArguments* arguments)
{
    if (!checkIndex(arguments, index))
        return false;
    const char code = arguments->getTypeCode(index);
    // A 'v' slot accepts a result of whatever type, because GNStoreMethodInvocationValue drops it
    // without storing.
    if (code == 'v')
        return true;
    // AnyPointer does not pass for an object slot here, although the store function accepts it. A
    // result type has to be known to be an object or something that can be boxed.
    if (code == '@' && (type == GNInvocationType::Object || objectSlotConverts(type)))
        return true;
    if (code != '@' && slotHoldsType(code, type))
        return true;
    raiseUnstorable(index, code, type);
    return false;
}

void GNStoreMethodInvocationValue(GNInvocationType type, int32_t index, GNInvocationArguments* arguments,
    const void* value)
{
    // An int 7 stored in an 'i' slot is copied as it is, in an '@' slot it becomes a GNNumber, and
    // in a 'd' slot it raises, as there is no conversion between number types.
    if (!checkIndex(arguments, index))
        return;
    if (!value) {
        GNRaiseAssertion(__LINE__, __FILE__, "value");
        return;
    }
    const char code = arguments->getTypeCode(index);
    if (code == 'v')
        return;
    if (code == '@') {
        GNObject* object = nullptr;
        switch (type) {
        case GNInvocationType::Object:
        // An AnyPointer is taken to be an object pointer because the slot says so. setValueBytes
        // then tests it with GNIsValidObject before retaining it.
        case GNInvocationType::AnyPointer: object = readValue<GNObject*>(value); break;
        case GNInvocationType::Bool: object = GNNumber::createWithBool(byteIsSet(value)); break;
        case GNInvocationType::Char: object = GNValue::createWithChar(readValue<char>(value)); break;
        case GNInvocationType::Int: object = GNNumber::createWithInt(readValue<int32_t>(value)); break;
        case GNInvocationType::Float: object = GNNumber::createWithFloat(readValue<float>(value)); break;
        case GNInvocationType::Double: object = GNNumber::createWithDouble(readValue<double>(value)); break;
        case GNInvocationType::Range: {
            auto range = readValue<GNRange>(value);
            object = GNValue::createWithRange(range.location, range.length);
            break;
        }
        case GNInvocationType::Point: {
            auto point = readValue<GNPoint>(value);
            object = GNValue::createWithPoint(point.x, point.y);
            break;
        }
        case GNInvocationType::Size: {
            auto size = readValue<GNSize>(value);
            object = GNValue::createWithSize(size.width, size.height);
            break;
        }
        case GNInvocationType::Rect: {
            auto rect = readValue<GNRect>(value);
            object = GNValue::createWithRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
            break;
        }
        default:
            // Copying the raw bytes instead would put a non-object in an
            // object slot; the slot stays as it was.
            GNLog("GNSetTypedMethodInvocationArgumentPointerAtIndex() failed.");
            return;
        }
        // setValueBytes retains the object, so a box made above stays alive for as long as the
        // slot holds it.
        arguments->setValueBytes(index, &object);
        return;
    }
    if (!slotHoldsType(code, type)) {
        raiseUnstorable(index, code, type);
        return;
    }
    // The byte is brought to 0 or 1 before it is stored, so code that reads the slot as a char or
    // archives it sees the same value for every true.
    if (type == GNInvocationType::Bool) {
        unsigned char byte = byteIsSet(value) ? 1 : 0;
        arguments->setValueBytes(index, &byte);
        return;
    }
    arguments->setValueBytes(index, value);
}

void GNRaiseMethodInvocationArgumentClassMismatch(int32_t index, GNObject* object)
{
    GNString* description = object ? object->getShortDescription() : nullptr;
    GNException::raiseWithFormat("GNInvalidTypeException", "Argument %d is an object of another class: %s", index,
        description ? description->getCString() : "NULL");
}

const void* GNGetTypedMethodInvocationArgumentPointerAtIndex(const char* typeName, int32_t index,
    GNInvocationArguments* arguments)
{
    // The name is resolved before the index is tested, so an unknown name raises its own exception
    // even when the index is bad too.
    GNInvocationType type = typeForName(typeName);
    if (type == GNInvocationType::Unsupported) {
        GNException::raiseWithFormat("GNInvalidTypeException", "Unknown argument type name %s",
            typeName ? typeName : "");
        return zeroedConversionArea();
    }
    return GNGetMethodInvocationArgumentPointer(type, index, arguments);
}

void GNSetTypedMethodInvocationArgumentPointerAtIndex(const char* typeName, int32_t index,
    GNInvocationArguments* arguments, const void* value)
{
    // An unknown name is not caught here but goes on as Unsupported: a 'v' slot ignores it, an
    // object slot logs and keeps its contents, and the others raise.
    GNStoreMethodInvocationValue(typeForName(typeName), index, arguments, value);
}

// --- The invocation -----------------------------------------------------------

GNMethodInvocation* GNMethodInvocation::createCheckedWithTargetSelectorAndSignature(GNObject* target,
    const char* selector, const char* signature, const GNInvocationType* types, size_t count)
{
    // Each failed check answers null, for the case that raising returns.
    if (!target || !selector || !signature) {
        GNRaiseAssertion(__LINE__, __FILE__, !target ? "target" : !selector ? "selector" : "signature");
        return nullptr;
    }
    auto* invocation = create();
    invocation->setSelector(selector);
    invocation->setTarget(target);
    invocation->setMethodSignature(signature);
    // The setter has already reported an empty signature or an unknown code; the flag is how that
    // failure is noticed here, as the setter returns nothing.
    if (!invocation->_hasSignature)
        return nullptr;
    GNInvocationArguments& slots = invocation->_arguments;
    // Two positions advance at different speeds: index over the slots, next over the caller's
    // types, which have no entry for 'v'. For "vi@" with Int and Object, slot 0 is skipped, slots
    // 1 and 2 use types 0 and 1, and next ends at 2. For "i@" the result slot uses the first type.
    size_t next = 0;
    for (int32_t index = 0; index < slots.getCount(); ++index) {
        const char code = slots.getTypeCode(index);
        if (code == 'v')
            continue;
        // The count is tested first, so types is never read past its end when the signature asks
        // for more values than were given.
        if (next >= count || !GNInvocationValueFitsTypeCode(code, types[next])) {
            std::string text = next >= count
                ? "signature \"" + std::string(signature) + "\" takes more than " + std::to_string(count) + " values"
                : "value " + std::to_string(next + 1) + " of signature \"" + std::string(signature) + "\" ("
                    + nameOfType(types[next]) + ") does not fit type '" + std::string(1, code) + "'";
            GNRaiseAssertion(__LINE__, __FILE__, text.c_str());
            return nullptr;
        }
        ++next;
    }
    // Catches the opposite case, types left over after the last slot: "vi" with two types ends
    // with next at 1 and count at 2.
    if (next != count) {
        std::string text = "signature \"" + std::string(signature) + "\" takes " + std::to_string(next)
            + " values, not " + std::to_string(count);
        GNRaiseAssertion(__LINE__, __FILE__, text.c_str());
        return nullptr;
    }
    return invocation;
}

void GNMethodInvocation::setSelector(const char* selector)
{
    // The flag separates a null selector from an empty one, which the string alone cannot do.
    _hasSelector = selector != nullptr;
    _selector = selector ? selector : "";
}

const char* GNMethodInvocation::getSelector() const
{
    return _hasSelector ? _selector.c_str() : nullptr;
}

void GNMethodInvocation::setTarget(GNObject* target)
{
    _target = target;
}

GNObject* GNMethodInvocation::getTarget() const
{
    return _target;
}

void GNMethodInvocation::setMethodSignature(const char* signature)
{
    // A signature can be set once. Replacing it would throw away the arguments already stored, so
    // a second call raises and leaves the first signature in place.
    if (_hasSignature) {
        GNRaiseAssertion(__LINE__, __FILE__, "_signature == 0");
        return;
    }
    // Every signature starts with the result's code.
    if (!signature || !signature[0]) {
        GNRaiseAssertion(__LINE__, __FILE__, "signature");
        return;
    }
    char unknown = 0;
    if (!_arguments.setSignature(signature, &unknown)) {
        GNFatalError("GNMethodInvocation::setMethodSignature: Unknown type %c", unknown);
        return;
    }
    // The text and the flag are set after the slots exist. A failed parse therefore leaves the
    // invocation without a signature, and the other methods refuse to use its slots.
    _signature = signature;
    _hasSignature = true;
}

const char* GNMethodInvocation::getMethodSignature() const
{
    return _hasSignature ? _signature.c_str() : nullptr;
}

// Index 0 is the first argument and -1 the result, one less than the slot index. With "vi@" the
// valid range is -1 to 1: index 1 goes to slot 2, while index 2 raises because 3 slots are not
// more than 3.
void GNMethodInvocation::setArgument(const void* argumentLocation, int32_t index)
{
    // The first condition that fails supplies the text, so a missing signature is reported as such
    // and not as a bad index.
    const char* failed = !argumentLocation       ? "argumentLocation"
        : !_hasSignature                             ? "_signature"
        : _arguments.getCount() == 0                 ? "_arguments"
        : !(_arguments.getCount() > index + 1)       ? "_arguments->getCount() > index"
        : !(index >= -1)                             ? "index >= -1"
                                                     : nullptr;
    if (failed) {
        GNRaiseAssertion(__LINE__, __FILE__, failed);
        return;
    }
    _arguments.setValueBytes(index + 1, argumentLocation);
}

bool GNMethodInvocation::invoke(int32_t* answer)
{
    // Set before the early returns, so the caller reads 0 whenever the call was not made, was not
    // handled or has a result wider than four bytes.
    if (answer)
        *answer = 0;
    // A missing target or selector is an ordinary outcome and answers false quietly, whereas a
    // missing signature below raises. After releaseObjects the target is gone, so a late call ends
    // here.
    if (!_target || !_hasSelector)
        return false;
    if (!_hasSignature || _arguments.getCount() == 0) {
        GNRaiseAssertion(__LINE__, __FILE__, !_hasSignature ? "_signature" : "_arguments");
        return false;
    }
    // The method may release this invocation or its target (an undo step that
    // clears its own stack): both stay alive until the call is over.
    GNRef<GNMethodInvocation> keepInvocation(this);
    GNRef<GNObject> keepTarget(_target.get());
    // The call goes through the local references and passes the slots by address, so the target
    // works on this invocation's own slots and not on a copy.
    GNPerformResult result = keepTarget->performSelectorWithArguments(_selector.c_str(), &_arguments);
    if (answer && result.handled && _arguments.getSize(0) <= 4)
        *answer = result.answer;
    return result.handled;
}

// Builds text like a line of code: with signature "vi@", selector "move", the int 5 and no object,
// the target's short description is followed by "->move(5, NULL);". An incomplete invocation falls
// back to the base description.
GNString* GNMethodInvocation::getObjectDescription()
{
    if (!_hasSelector || !_hasSignature || !_target || _arguments.getCount() == 0)
        return GNObject::getObjectDescription();
    GNRef<GNString> text = GNString::allocAndInit();
    text->appendString(_target->getShortDescription());
    text->appendCString("->");
    text->appendCString(_selector.c_str());
    text->appendCString("(");
    // Starts at 1 because slot 0 is the result and not part of the argument list.
    for (int32_t index = 1; index < _arguments.getCount(); ++index) {
        if (index > 1)
            text->appendCString(", ");
        const void* value = _arguments.getValueArea(index);
        switch (_arguments.getTypeCode(index)) {
        case '@':
            if (GNObject* object = _arguments.getObjectAtIndex(index))
                text->appendString(object->getShortDescription());
            else
                text->appendCString("NULL");
            break;
        case 'C': text->appendCString("GNCharacterRange"); break;
        case 'P': text->appendCString("GNPoint"); break;
        case 'R': text->appendCString("GNRect"); break;
        case '^': text->appendCString("PTR"); break;
        case 'b':
        case 'c': {
            // The values 0 and 1 are usually flags and have no printable character, so they are
            // written as numbers; another byte, such as 65, appears as the character A.
            char byte = readValue<char>(value);
            if (byte == 0)
                text->appendCString("000");
            else if (byte == 1)
                text->appendCString("001");
            else
                text->appendFormat("%c", byte);
            break;
        }
        case 'd': text->appendFormat("%f", readValue<double>(value)); break;
        case 'f': text->appendFormat("%f", static_cast<double>(readValue<float>(value))); break;
        case 'i': text->appendFormat("%i", readValue<int32_t>(value)); break;
        case 's': text->appendFormat("%i", static_cast<int32_t>(readValue<int16_t>(value))); break;
        default: text->appendCString("?"); break;
        }
    }
    text->appendCString(");");
    text->setImmutable();
    return text.autorelease();
}

// --- Coding ---------------------------------------------------------------------------

namespace {

// Each slot is coded as a byte that says whether it holds a value, then its
// value area (zeros for object and pointer slots).
constexpr int32_t kCodedSlotSize = 1 + GNInvocationArguments::kValueAreaSize;

void encodeText(GNCoder* coder, const std::string& text, bool present)
{
    // A missing text and an empty one are both written with length 0. Decoding cannot tell them
    // apart and treats both as missing.
    coder->encodeBytes(text.data(), present ? static_cast<int32_t>(text.size()) : 0);
}

std::string decodeText(GNCoder* coder)
{
    int32_t length = 0;
    void* bytes = coder->decodeBytesWithReturnedLength(&length);
    // The length is passed on because the bytes may contain zeros: this function also reads the
    // block of slot records, which a C string copy would cut at the first zero. The copy is made
    // before the decoded buffer is freed.
    std::string text = bytes && length > 0 ? std::string(static_cast<const char*>(bytes), length) : std::string();
    GNFree(bytes);
    return text;
}

} // namespace

void GNMethodInvocation::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // With a keyed encoder nothing but the base class part is written, and initWithCoder leaves a
    // keyed decoder at the same point.
    if (coder->isKeyedEncoder())
        return;
    // Version 1: the slots as one block of records (a flag and the value
    // area each), then the objects of the object slots that hold one. Version
    // 0 wrote the slots as a storage of raw slot records and the objects held
    // as a list.
    coder->setVersionForClassname("GNMethodInvocation", 1);
    // The values carry no names, so their order is the format: selector, signature, target, slot
    // records, held objects. initWithCoder must read them in just this order.
    encodeText(coder, _selector, _hasSelector);
    encodeText(coder, _signature, _hasSignature);
    coder->encodeObject(_target);
    const int32_t count = _arguments.getCount();
    // The vector starts as zeros, so a slot skipped below is already a correct record with flag 0.
    // With a 16-byte value area a record takes 17 bytes, and three slots make 51.
    std::vector<unsigned char> records(static_cast<size_t>(count) * kCodedSlotSize);
    for (int32_t index = 0; index < count; ++index) {
        unsigned char* record = records.data() + static_cast<size_t>(index) * kCodedSlotSize;
        char code = _arguments.getTypeCode(index);
        // For an object slot the flag tells whether an object follows later in the stream. Pointer
        // slots keep flag 0, since an address means nothing to the process that reads the archive.
        if (code == '@')
            record[0] = _arguments.getObjectAtIndex(index) ? 1 : 0;
        else if (code != '^' && _arguments.hasValue(index)) {
            record[0] = 1;
            memcpy(record + 1, _arguments.getValueArea(index), static_cast<size_t>(_arguments.getSize(index)));
        }
    }
    coder->encodeBytes(records.data(), static_cast<int32_t>(records.size()));
    for (int32_t index = 0; index < count; ++index) {
        // This must be the same condition that set the flag above. One object more or less would
        // shift everything read after it.
        if (_arguments.getTypeCode(index) == '@' && _arguments.getObjectAtIndex(index))
            coder->encodeObject(_arguments.getObjectAtIndex(index));
    }
}

bool GNMethodInvocation::setDecodedSignature(GNCoder* coder, const std::string& selector,
    const std::string& signature, GNObject* target)
{
    // A code outside the table would be a fatal error in setMethodSignature.
    GNInvocationArguments check;
    char unknown = 0;
    // The signature is tried on a scratch set of slots first, so that a damaged archive becomes a
    // decoding error.
    if (!signature.empty() && !check.setSignature(signature.c_str(), &unknown)) {
        coder->setErrorMessage(GNString::createWithCString("GNMethodInvocation: a signature with an unknown type code."));
        return false;
    }
    if (!selector.empty())
        setSelector(selector.c_str());
    setTarget(target);
    // An archive without a signature is valid, so no error is set. False tells the caller that
    // there are no slots to fill; selector and target are kept.
    if (signature.empty())
        return false;
    setMethodSignature(signature.c_str());
    return true;
}

void GNMethodInvocation::fillSlotsFromRecords(GNCoder* coder, GNStorage* slots, GNList* heldObjects)
{
    // Each record, as a 32-bit program laid it out: the type string (two
    // bytes), the size (four, at 4), the value's location (a four-byte
    // pointer at 8, not null once a value was set) and the 16-byte value area
    // that ends the record. An object slot's area held a pointer: its object
    // is the next one of the held objects, which were kept in slot order.
    constexpr int32_t kLocationOffset = 8;
    const int32_t count = _arguments.getCount();
    const int32_t recordSize = slots ? slots->getElementSize() : 0;
    // The smallest record accepted is 8 + 4 + 16 = 28 bytes, which is enough for both the location
    // and the value area to lie inside it.
    if (!slots || slots->getCount() != count || recordSize < kLocationOffset + 4 + GNInvocationArguments::kValueAreaSize) {
        GNLog("GNMethodInvocation: the slots do not fit the signature.");
        if (coder)
            coder->setErrorMessage(GNString::createWithCString("GNMethodInvocation: the slots do not fit the signature."));
        return;
    }
    int32_t nextHeld = 0;
    for (int32_t index = 0; index < count; ++index) {
        const auto* record = static_cast<const unsigned char*>(slots->getElementAtIndex(index));
        // Counted back from the end, as padding may stand before the area: it starts at 12 in a
        // 28-byte record and at 16 in a 32-byte one.
        const unsigned char* area = record + recordSize - GNInvocationArguments::kValueAreaSize;
        uint32_t location = 0;
        memcpy(&location, record + kLocationOffset, sizeof location);
        const char code = _arguments.getTypeCode(index);
        if (location == 0 || code == '^')
            continue;
        if (code != '@') {
            _arguments.setValueBytes(index, area);
            continue;
        }
        uint32_t pointer = 0;
        memcpy(&pointer, area, sizeof pointer);
        // A null pointer takes nothing from the list. With two object slots of which the first was
        // null, nextHeld is still 0 at the second, which so gets the first held object. When the
        // list runs out, the remaining slots stay empty.
        if (pointer == 0 || !heldObjects || nextHeld >= heldObjects->getCount())
            continue;
        GNObject* object = heldObjects->getObjectAtIndex(nextHeld++);
        _arguments.setValueBytes(index, &object);
    }
}

void GNMethodInvocation::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    std::string selector = decodeText(coder);
    std::string signature = decodeText(coder);
    GNObject* target = coder->decodeObject();
    if (coder->getVersionForClassname("GNMethodInvocation") < 1) {
        // The storage and the list are read after this object: their
        // contents are taken when the whole graph is read.
        auto* slots = dynamic_cast<GNStorage*>(coder->decodeObject());
        auto* heldObjects = dynamic_cast<GNList*>(coder->decodeObject());
        // The failure test comes first so that nothing half read is put into the invocation. Both
        // objects have been read by then, whatever their class; one of another class has become
        // null through the cast.
        if (coder->hasFailed() || !setDecodedSignature(coder, selector, signature, target))
            return;
        _archivedSlots = slots;
        _archivedHeldObjects = heldObjects;
        if (!slots)
            coder->setErrorMessage(GNString::createWithCString("GNMethodInvocation: the slots do not fit the signature."));
        return;
    }
    std::string records = decodeText(coder);
    if (coder->hasFailed())
        return;
    if (!setDecodedSignature(coder, selector, signature, target))
        return;
    const int32_t count = _arguments.getCount();
    // The exact size is required before indexing, so each record computed below lies inside the
    // block, and an archive whose signature and records disagree is rejected.
    if (records.size() != static_cast<size_t>(count) * kCodedSlotSize) {
        coder->setErrorMessage(GNString::createWithCString("GNMethodInvocation: the slots do not fit the signature."));
        return;
    }
    for (int32_t index = 0; index < count && !coder->hasFailed(); ++index) {
        const auto* record = reinterpret_cast<const unsigned char*>(records.data()) + static_cast<size_t>(index) * kCodedSlotSize;
        char code = _arguments.getTypeCode(index);
        // With flag 0 no object was written for the slot, so none may be read here either.
        if (!record[0] || code == '^')
            continue;
        if (code != '@') {
            _arguments.setValueBytes(index, record + 1);
            continue;
        }
        // The object is taken from the stream even if it turns out null; the slot then just stays
        // empty.
        if (GNObject* object = coder->decodeObject())
            _arguments.setValueBytes(index, &object);
    }
}

void GNMethodInvocation::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // Set only when a version 0 archive was read, so for other invocations there is nothing left
    // to do.
    if (!_archivedSlots)
        return;
    // The cast may give null, in which case a mismatch is logged but cannot be reported to a
    // coder.
    fillSlotsFromRecords(dynamic_cast<GNCoder*>(coder), _archivedSlots, _archivedHeldObjects);
    // Dropping both references frees the old containers and makes a second awake call do nothing.
    // The objects moved into slots are retained there.
    _archivedSlots.reset();
    _archivedHeldObjects.reset();
}

void GNMethodInvocation::releaseObjects()
{
    _archivedSlots.reset();
    _archivedHeldObjects.reset();
    // Releasing target and arguments also breaks reference cycles, such as a target that owns the
    // invocation. Selector and signature stay, and the base class is called last, after this class
    // has let go of its own objects.
    _target.reset();
    _arguments.releaseObjects();
    GNObject::releaseObjects();
}
