#include "tests/support/BindingFixtures.h"

#include "GNFoundation/GNDictionary.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(BindingPerson, GNObject)
{
    declaration.attribute("_name", &BindingPerson::_name, "GNString")
        .attribute("_age", &BindingPerson::_age)
        .attribute("_enabled", &BindingPerson::_enabled)
        .toOneRelationship("_partner", &BindingPerson::_partner, "BindingPerson")
        .method("celebrate", &BindingPerson::celebrate);
}

BindingPerson* BindingPerson::createNamed(const char* name, int32_t age, bool enabled)
{
    BindingPerson* person = BindingPerson::create();
    person->_name = GNString::createWithCString(name);
    person->_age = age;
    person->_enabled = enabled;
    return person;
}

void BindingPerson::releaseObjects()
{
    _name.reset();
    _partner.reset();
    GNObject::releaseObjects();
}

GN_DEFINE_CLASS(RecordingAssociation, GNAssociation) { }

GNList* RecordingAssociation::getAspects()
{
    return GNList::createWithObjects(GNString::createWithCString("value"), GNString::createWithCString("enabled"),
        GNString::createWithCString("action"));
}

void RecordingAssociation::establishConnection()
{
    // Counted before the base class connects, so code that runs during the connection already sees
    // the new number.
    ++establishments();
    GNAssociation::establishConnection();
}

// The count is shared by the whole program and is not reset here. The reference lets a test set it
// back or compare it with an earlier value.
int& RecordingAssociation::establishments()
{
    static int count = 0;
    return count;
}

GN_DEFINE_CLASS(RecordingOwner, GNViewController) { }

void RecordingOwner::setValueForKey(GNObject* value, GNString* key)
{
    // The key is noted before the base class handles it, so the order holds even if that call sets
    // further keys.
    outlets.push_back(key ? key->getCString() : "(null)");
    GNViewController::setValueForKey(value, key);
}

GN_DEFINE_CLASS(AwakeProbeView, GNView) { }

void AwakeProbeView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // Taken before the hook runs, so the hook can read it. The initial -1 means not yet awoken, as
    // against 0 for awoken before any connection.
    establishmentsWhenAwoken = RecordingAssociation::establishments();
    if (onAwake())
        onAwake()(this);
}

// Returns a reference to the one hook all probe views share, so a test assigns to the call's
// result and should set it back to null afterwards.
void (*&AwakeProbeView::onAwake())(AwakeProbeView*)
{
    static void (*hook)(AwakeProbeView*) = nullptr;
    return hook;
}

GN_DEFINE_CLASS(RecordingDisplayGroupDelegate, GNObject) { }

void RecordingDisplayGroupDelegate::displayGroupDidRedisplayKey(GNDisplayGroup*, GNString* key)
{
    calls.push_back(std::string("didRedisplayKey ") + (key ? key->getCString() : "(null)"));
}

void RecordingDisplayGroupDelegate::displayGroupDidSetValueForKey(GNDisplayGroup*, GNObject*, GNString* keyPath,
    GNObject*)
{
    calls.push_back(std::string("didSetValueForKey ") + (keyPath ? keyPath->getCString() : "(null)"));
}

GNObject* RecordingDisplayGroupDelegate::displayGroupGetValueForKeyOfSelection(GNDisplayGroup*, GNList*, GNString*,
    GNList*, GNObject* commonValue)
{
    // With no answer set, the group's own common value goes back unchanged. This call leaves no
    // entry in calls.
    return answerForSelection ? answerForSelection.get() : commonValue;
}

GN_DEFINE_CLASS(CountingObjectProvider, GNObjectProvider) { }

GNList* CountingObjectProvider::fetchObjects(GNString* className, GNQualifier*, GNList*)
{
    ++fetches;
    lastClassName = className ? className->getCString() : "";
    // The same list goes out whatever class name or qualifier is passed, and null if the test set
    // none.
    return objects;
}

void CountingObjectProvider::releaseObjects()
{
    objects.reset();
    GNObjectProvider::releaseObjects();
}
