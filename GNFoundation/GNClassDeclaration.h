#pragma once

// The one mechanism through which every class declares its description:
// name, superclass, factory, instance variables (typed accessors built from
// pointers to members), the attributes and relationships that make its keys,
// action names, methods callable by name and version. A class puts
// GN_DECLARE_CLASS(Name) first in its body and GN_DEFINE_CLASS(Name, Super)
// followed by a body that fills the declaration near the top of its .cpp.

#include "GNFoundation/GNOwned.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class GNObject;
class GNClassDescription;
class GNInvocationArguments;
class GNProperty;
template <typename T> class GNRef;
template <typename T> class GNWeak;

using GNObjectFactory = GNObject* (*)();

// Type codes shared by numbers, values, invocations and attribute types.
template <typename T, typename = void> struct GNTypeCodeOf { static constexpr char value = '^'; };
template <> struct GNTypeCodeOf<bool> { static constexpr char value = 'b'; };
template <> struct GNTypeCodeOf<char> { static constexpr char value = 'c'; };
template <> struct GNTypeCodeOf<signed char> { static constexpr char value = 'c'; };
template <> struct GNTypeCodeOf<unsigned char> { static constexpr char value = 'c'; };
template <> struct GNTypeCodeOf<short> { static constexpr char value = 's'; };
template <> struct GNTypeCodeOf<unsigned short> { static constexpr char value = 's'; };
template <> struct GNTypeCodeOf<int> { static constexpr char value = 'i'; };
template <> struct GNTypeCodeOf<unsigned int> { static constexpr char value = 'i'; };
template <> struct GNTypeCodeOf<long> { static constexpr char value = 'l'; };
template <> struct GNTypeCodeOf<unsigned long> { static constexpr char value = 'l'; };
template <> struct GNTypeCodeOf<long long> { static constexpr char value = 'l'; };
template <> struct GNTypeCodeOf<unsigned long long> { static constexpr char value = 'l'; };
template <> struct GNTypeCodeOf<float> { static constexpr char value = 'f'; };
template <> struct GNTypeCodeOf<double> { static constexpr char value = 'd'; };
template <> struct GNTypeCodeOf<char*> { static constexpr char value = '*'; };
template <> struct GNTypeCodeOf<const char*> { static constexpr char value = '*'; };
template <typename T>
struct GNTypeCodeOf<T*, std::enable_if_t<std::is_base_of_v<GNObject, T>>> { static constexpr char value = '@'; };
template <typename T> struct GNTypeCodeOf<GNRef<T>> { static constexpr char value = '@'; };
template <typename T> struct GNTypeCodeOf<GNWeak<T>> { static constexpr char value = '@'; };

// Members that key-value coding reads and writes directly: the scalars and
// records of its conversion table and objects. A member of any other type
// (unsigned or 64-bit integers, C strings) would be refused at run time or
// read with the wrong width, so declaring it as an attribute does not compile.
template <typename M> struct GNIsAttributeMember { static constexpr bool value = false; };
template <> struct GNIsAttributeMember<bool> { static constexpr bool value = true; };
template <> struct GNIsAttributeMember<char> { static constexpr bool value = true; };
template <> struct GNIsAttributeMember<signed char> { static constexpr bool value = true; };
template <> struct GNIsAttributeMember<short> { static constexpr bool value = true; };
template <> struct GNIsAttributeMember<int> { static constexpr bool value = true; };
template <> struct GNIsAttributeMember<float> { static constexpr bool value = true; };
template <> struct GNIsAttributeMember<double> { static constexpr bool value = true; };
template <typename T> struct GNIsAttributeMember<GNRef<T>> { static constexpr bool value = true; };
template <typename T> struct GNIsAttributeMember<GNWeak<T>> { static constexpr bool value = true; };

// How a relationship's member holds its destination: GNRef retains it,
// GNWeak keeps address and serial without retaining. A plain pointer cannot
// tell a freed destination from a new object at its address, so it is no
// relationship member.
template <typename M> struct GNRelationshipMember { static constexpr bool valid = false; };
template <typename T> struct GNRelationshipMember<GNRef<T>> {
    static constexpr bool valid = true;
    static constexpr bool retains = true;
};
template <typename T> struct GNRelationshipMember<GNWeak<T>> {
    static constexpr bool valid = true;
    static constexpr bool retains = false;
};

// One stored member of a class, reached through a typed accessor. The entry's
// name keeps its leading underscore ("_classname"); its key drops the first
// character ("classname").
class GNInstanceVariable {
public:
    GNInstanceVariable(const char* name, char typeCode, int32_t size);
    virtual ~GNInstanceVariable();
    GNInstanceVariable(const GNInstanceVariable&) = delete;
    GNInstanceVariable& operator=(const GNInstanceVariable&) = delete;

    const char* getName() const { return _name; }
    const char* getKey() const { return _name[0] ? _name + 1 : _name; }
    char getTypeCode() const { return _typeCode; }
    int32_t getSize() const { return _size; }

    // Where the member lives in this object; the object must be of the class.
    virtual void* getAddressInObject(GNObject* object) const = 0;
    // Object members: read without touching counts; write with the member's own
    // ownership (an owning member retains, a plain pointer does not). A value of
    // the wrong class is refused with false.
    virtual GNObject* getObjectInObject(GNObject* object) const;
    virtual bool setObjectInObject(GNObject* object, GNObject* value) const;
    // Whether setObjectInObject would take the value (null always fits an
    // object member), so that a caller can check before it changes anything.
    virtual bool acceptsObject(GNObject* value) const;

private:
    const char* _name;
    char _typeCode;
    int32_t _size;
};

template <typename C, typename M>
class GNTypedInstanceVariable final : public GNInstanceVariable {
public:
    GNTypedInstanceVariable(const char* name, M C::*member)
        : GNInstanceVariable(name, GNTypeCodeOf<M>::value, static_cast<int32_t>(sizeof(M)))
        , _member(member)
    {
    }

    void* getAddressInObject(GNObject* object) const override
    {
        return &(static_cast<C*>(object)->*_member);
    }

    GNObject* getObjectInObject(GNObject* object) const override
    {
        if constexpr (std::is_pointer_v<M> && GNTypeCodeOf<M>::value == '@')
            return static_cast<C*>(object)->*_member;
        else if constexpr (GNTypeCodeOf<M>::value == '@')
            return (static_cast<C*>(object)->*_member).get();  // a GNWeak answers null once its object is gone
        else
            return nullptr;
    }

    bool setObjectInObject(GNObject* object, GNObject* value) const override
    {
        if constexpr (GNTypeCodeOf<M>::value == '@') {
            using Pointee = std::remove_pointer_t<decltype(getPointee())>;
            Pointee* typed = nullptr;
            if (value) {
                typed = dynamic_cast<Pointee*>(value);
                if (!typed)
                    return false;
            }
            static_cast<C*>(object)->*_member = typed;
            return true;
        } else {
            (void)object;
            (void)value;
            return false;
        }
    }

    bool acceptsObject(GNObject* value) const override
    {
        if constexpr (GNTypeCodeOf<M>::value == '@') {
            using Pointee = std::remove_pointer_t<decltype(getPointee())>;
            return !value || dynamic_cast<Pointee*>(value) != nullptr;
        } else {
            (void)value;
            return false;
        }
    }

private:
    static auto getPointee()
    {
        if constexpr (std::is_pointer_v<M>)
            return M {};
        else
            return static_cast<decltype(std::declval<M>().get())>(nullptr);
    }

    M C::*_member;
};

// What a by-name dispatcher answers. Not finding a method is an ordinary
// outcome that callers branch on, never an exception. `answer` holds the
// first four bytes of the stored result when the result is at most four bytes
// wide (a bool, char, short, int or float), else 0: wider results, pointers
// above all, are read from the result slot.
struct GNPerformResult {
    bool handled = false;
    int32_t answer = 0;

    static constexpr GNPerformResult notHandled() { return {}; }
    static constexpr GNPerformResult handledWithAnswer(int32_t answer) { return { true, answer }; }
};

// One method a class exposes by name, with its signature string (result
// code, then one code per argument) deduced from the member-function pointer.
// An advertised method is one respondsToSelector owns up to; a few methods are
// reached by name without being advertised.
class GNMethodEntry {
public:
    GNMethodEntry(const char* name, std::string signature, bool advertised);
    virtual ~GNMethodEntry();
    GNMethodEntry(const GNMethodEntry&) = delete;
    GNMethodEntry& operator=(const GNMethodEntry&) = delete;

    const char* getName() const { return _name.c_str(); }
    const char* getSignature() const { return _signature.c_str(); }
    bool isAdvertised() const { return _advertised; }

    // Fetches the arguments from the slots, calls the method on the target and
    // stores its result in slot 0. Not handled when the target is not an
    // object of the method's class.
    virtual GNPerformResult perform(GNObject* target, GNInvocationArguments* arguments) const = 0;

private:
    std::string _name;
    std::string _signature;
    bool _advertised;
};

// Built from a member-function pointer; defined in GNMethodInvocation.h,
// which a class file that declares methods includes.
template <typename Class, typename Method> class GNMethodThunk;

// Internal hooks of the registry, defined beside GNClassDescription.
void GNClassDeclarationAddMethod(GNClassDescription* description, GNMethodEntry* method);
void GNClassDeclarationAddInstanceVariable(GNClassDescription* description, GNInstanceVariable* variable);
void GNClassDeclarationAddActionName(GNClassDescription* description, const char* actionName);
void GNClassDeclarationSetVersion(GNClassDescription* description, int32_t version);
// The property's key is the variable's name without its first character.
GNProperty* GNClassDeclarationAddAttribute(GNClassDescription* description, const char* variableName,
    char typeCode, const char* className);
GNProperty* GNClassDeclarationAddRelationship(GNClassDescription* description, const char* variableName,
    const char* destinationClassName, bool toMany, bool memberRetains);
void GNClassDeclarationSetNameToSource(GNProperty* property, const char* name);
void GNClassDeclarationSetSourceOwnsDestination(GNProperty* property, bool owns);
void GNClassDeclarationSetTransient(GNProperty* property, bool transient);

// Handed to a class's declaration body while its description registers.
template <typename C>
class GNClassDeclaration {
public:
    explicit GNClassDeclaration(GNClassDescription* description)
        : _description(description)
    {
    }

    template <typename M>
    GNClassDeclaration& instanceVariable(const char* name, M C::*member)
    {
        GNClassDeclarationAddInstanceVariable(_description, new GNTypedInstanceVariable<C, M>(name, member));
        return *this;
    }

    // A value key: records the instance variable and adds an attribute named
    // after it without its underscore ("_pitch" makes "pitch"), typed by the
    // member's type code. An object member may name the class of its values.
    template <typename M>
    GNClassDeclaration& attribute(const char* name, M C::*member, const char* className = nullptr)
    {
        static_assert(GNIsAttributeMember<M>::value || std::string_view("CPSR").find(GNTypeCodeOf<M>::value)
                != std::string_view::npos,
            "an attribute's member is bool, char, short, int, float, double, a range, point, size or "
            "rectangle, or an object held by GNRef or GNWeak");
        instanceVariable(name, member);
        _lastProperty = GNClassDeclarationAddAttribute(_description, name, GNTypeCodeOf<M>::value, className);
        return *this;
    }

    // A key that leads to one object of the destination class. An owning
    // member (GNRef) retains its destination, a weak one (GNWeak) does not:
    // the member decides, and the relationship says what the member does.
    template <typename M>
    GNClassDeclaration& toOneRelationship(const char* name, M C::*member, const char* destinationClassName)
    {
        return relationship(name, member, destinationClassName, false);
    }

    // A key that leads to a list of objects of the destination class; the
    // member holds the GNList.
    template <typename M>
    GNClassDeclaration& toManyRelationship(const char* name, M C::*member, const char* destinationClassName)
    {
        return relationship(name, member, destinationClassName, true);
    }

    // Options of the relationship declared last.
    GNClassDeclaration& nameToSource(const char* inverseName)
    {
        GNClassDeclarationSetNameToSource(_lastProperty, inverseName);
        return *this;
    }

    GNClassDeclaration& sourceOwnsDestination(bool owns)
    {
        GNClassDeclarationSetSourceOwnsDestination(_lastProperty, owns);
        return *this;
    }

    // An option of the property declared last: left out of keyed archives.
    GNClassDeclaration& transient(bool isTransient = true)
    {
        GNClassDeclarationSetTransient(_lastProperty, isTransient);
        return *this;
    }

    // A method callable by name: declaration.method("setName", &C::setName).
    // A later declaration of the same name in the same class replaces it; a
    // subclass's declaration shadows its superclass's.
    template <typename Method>
    GNClassDeclaration& method(const char* name, Method member)
    {
        GNClassDeclarationAddMethod(_description, new GNMethodThunk<C, Method>(name, member, true));
        return *this;
    }

    // Callable by name, but respondsToSelector does not own up to it.
    template <typename Method>
    GNClassDeclaration& hiddenMethod(const char* name, Method member)
    {
        GNClassDeclarationAddMethod(_description, new GNMethodThunk<C, Method>(name, member, false));
        return *this;
    }

    GNClassDeclaration& actionName(const char* name)
    {
        GNClassDeclarationAddActionName(_description, name);
        return *this;
    }

    GNClassDeclaration& version(int32_t classVersion)
    {
        GNClassDeclarationSetVersion(_description, classVersion);
        return *this;
    }

    GNClassDescription* getDescription() const { return _description; }

private:
    template <typename M>
    GNClassDeclaration& relationship(const char* name, M C::*member, const char* destinationClassName, bool toMany)
    {
        static_assert(GNRelationshipMember<M>::valid, "a relationship's member is a GNRef or a GNWeak");
        instanceVariable(name, member);
        _lastProperty = GNClassDeclarationAddRelationship(_description, name, destinationClassName, toMany,
            GNRelationshipMember<M>::retains);
        return *this;
    }

    GNClassDescription* _description;
    GNProperty* _lastProperty = nullptr;
};

// Per-class registration state, constant-initialised so that no class depends
// on the order of static initialisation or on function-local statics.
struct GNClassSlot {
    std::atomic<GNClassDescription*> description { nullptr };
    std::atomic<bool> registering { false };
    std::atomic<GNClassDescription*> building { nullptr };  // seen only by the registering thread
};

using GNClassDeclarationApplier = void (*)(GNClassDescription*);

// Every class defined through the mechanism links one of these at start-up,
// so that a lookup by name (an archive's class, a relationship's destination)
// registers a class that nothing has used yet instead of missing it.
class GNClassRegistrar {
public:
    GNClassRegistrar(const char* className, GNClassDescription* (*registerClass)());
    GNClassRegistrar(const GNClassRegistrar&) = delete;
    GNClassRegistrar& operator=(const GNClassRegistrar&) = delete;

    // The registrar of a class defined under that name, or null.
    static const GNClassRegistrar* find(const char* className);
    GNClassDescription* registerClass() const { return _registerClass(); }

private:
    const char* _className;
    GNClassDescription* (*_registerClass)();
    const GNClassRegistrar* _next;
};

GNClassDescription* GNRegisterClassSlow(GNClassSlot& slot, const char* className, const char* superclassName,
    GNObjectFactory factory, int32_t instanceSize, GNClassDeclarationApplier apply);

template <typename C>
GNObject* GNFactoryOf()
{
    return new C();
}

template <typename C>
GNOwned<C> GNAllocAndInitIfConcrete()
{
    if constexpr (std::is_abstract_v<C>) {
        return nullptr;
    } else {
        GNOwned<C> object(new C());
        object->init();
        return object;
    }
}

template <typename C, void (*Describe)(GNClassDeclaration<C>&)>
void GNApplyClassDeclaration(GNClassDescription* description)
{
    GNClassDeclaration<C> declaration(description);
    Describe(declaration);
}

using GNSuperclassRegistrar = GNClassDescription* (*)();

template <typename C, void (*Describe)(GNClassDeclaration<C>&)>
GNClassDescription* GNRegisterClass(GNClassSlot& slot, const char* className, const char* superclassName,
    GNSuperclassRegistrar registerSuperclass)
{
    if (GNClassDescription* description = slot.description.load(std::memory_order_acquire))
        return description;
    // The superclass first, so that walking up from this description always
    // finds the chain registered, whatever classes were used before.
    if (registerSuperclass)
        registerSuperclass();
    GNObjectFactory factory = nullptr;
    if constexpr (!std::is_abstract_v<C>)
        factory = &GNFactoryOf<C>;
    return GNRegisterClassSlow(slot, className, superclassName, factory, static_cast<int32_t>(sizeof(C)),
        &GNApplyClassDeclaration<C, Describe>);
}

// The declarations every class makes; GNObject, the root, introduces
// getClassDescription and every other class overrides it.
#define GN_DECLARE_CLASS(Class) GN_DECLARE_CLASS_MEMBERS(Class, GNClassDescription* getClassDescription() override;)
#define GN_DECLARE_ROOT_CLASS(Class) GN_DECLARE_CLASS_MEMBERS(Class, virtual GNClassDescription* getClassDescription();)

#define GN_DECLARE_CLASS_MEMBERS(Class, GetClassDescription)              \
public:                                                                   \
    static GNClassDescription* classDescription();                        \
    GetClassDescription                                                   \
    /* A new object owned by the caller (+1). */                          \
    [[maybe_unused]] static GNOwned<Class> allocAndInit();                \
    /* A new object, autoreleased. */                                     \
    [[maybe_unused]] static Class* create();                              \
                                                                          \
private:                                                                  \
    static void describeClass(GNClassDeclaration<Class>& declaration);    \
    template <typename, void (*)(GNClassDeclaration<Class>&)>             \
    friend void GNApplyClassDeclaration(GNClassDescription* description); \
                                                                          \
private:

#define GN_DEFINE_CLASS_WITH_SUPERCLASS(Class, SuperclassName, SuperclassRegistrar)                      \
    namespace {                                                                                         \
    GNClassSlot gnClassSlot_##Class;                                                                    \
    const GNClassRegistrar gnClassRegistrar_##Class(#Class, &Class::classDescription);                  \
    }                                                                                                   \
    GNClassDescription* Class::classDescription()                                                       \
    {                                                                                                   \
        return GNRegisterClass<Class, &Class::describeClass>(gnClassSlot_##Class, #Class, SuperclassName, \
            SuperclassRegistrar);                                                                       \
    }                                                                                                   \
    GNClassDescription* Class::getClassDescription() { return Class::classDescription(); }              \
    GNOwned<Class> Class::allocAndInit() { return GNAllocAndInitIfConcrete<Class>(); }                  \
    Class* Class::create() { return Class::allocAndInit().autorelease(); }                              \
    void Class::describeClass([[maybe_unused]] GNClassDeclaration<Class>& declaration)

// A class registered under its name with its superclass's name.
#define GN_DEFINE_CLASS(Class, Superclass)                                                  \
    static_assert(std::is_base_of_v<Superclass, Class>, #Class " must derive from " #Superclass); \
    GN_DEFINE_CLASS_WITH_SUPERCLASS(Class, #Superclass, &Superclass::classDescription)

// A class registered without a superclass name (the root, and the few classes
// that stand alone in the registry).
#define GN_DEFINE_ROOT_CLASS(Class) GN_DEFINE_CLASS_WITH_SUPERCLASS(Class, nullptr, nullptr)
