#pragma once

#include "GNFoundation/GNHashTable.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <type_traits>

// A set of objects without order. In identity mode objects are told apart by
// their address; in equality mode by getHash and isEqual. There is no removal:
// objects leave when the table goes. Adding does not look for the object
// first; callers that want a set ask containsObject before addObject.
class GNObjectHashTable : public GNHashTable {
    GN_DECLARE_CLASS(GNObjectHashTable)
public:
    // An autoreleased table in equality mode, 8 buckets, holding (retained)
    // every argument that is a live object; null and pointers that are not
    // objects are skipped.
    template <typename... T>
    static GNObjectHashTable* createWithObjects(GNObject* first, T*... rest);

    GNObjectHashTable();

    // Keeps the mode the table is in (equality unless set otherwise).
    void initWithCapacity(uint32_t bucketCount) override;
    virtual void initWithCapacityUsingIdentity(uint32_t bucketCount, bool usesIdentity);

    // From now on the table neither retains what it receives nor releases what
    // it holds, including what it took before: for tables that only mark
    // objects owned elsewhere, such as those an archiver has already visited.
    virtual void disableRetaining();

    // Retains (unless disabled) and stores the object. Null is not stored.
    // A table made with plain init gets its default core here.
    virtual void addObject(GNObject* object);
    // Identity mode: this very object is stored; equality mode: an equal one is.
    virtual bool containsObject(GNObject* object);

    // Calls `function` with every stored object, in bucket order.
    template <typename Function>
    void forEachObject(Function&& function) const
    {
        forEachElement([&function](uintptr_t element) { function(reinterpret_cast<GNObject*>(element)); });
    }

private:
    template <typename T>
    void addObjectIfValid(T* candidate);
    void configureCore();

    bool _usesIdentity = false;
    bool _retainingDisabled = false;
};

template <typename... T>
GNObjectHashTable* GNObjectHashTable::createWithObjects(GNObject* first, T*... rest)
{
    GNOwned<GNObjectHashTable> table = GNObjectHashTable::allocAndInit();
    table->initWithCapacityUsingIdentity(8, false);
    table->addObjectIfValid(first);
    (table->addObjectIfValid(rest), ...);
    return table.autorelease();
}

template <typename T>
void GNObjectHashTable::addObjectIfValid(T* candidate)
{
    // Arguments of any pointer type are accepted so that a pointer that never
    // was an object can be handed in and refused by the registry of live
    // objects, instead of being read.
    GNObject* object = nullptr;
    if constexpr (std::is_base_of_v<GNObject, std::remove_cv_t<T>>)
        object = const_cast<GNObject*>(static_cast<const GNObject*>(candidate));
    else
        object = static_cast<GNObject*>(const_cast<void*>(static_cast<const void*>(candidate)));
    if (object && GNIsValidObject(object))
        addObject(object);
}
