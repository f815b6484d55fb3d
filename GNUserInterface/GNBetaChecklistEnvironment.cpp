/*
 * Keeps one description of the tester and the test machine for the whole program and stores it as
 * archived data in the preferences. getSharedEnvironment decodes it on first use, or creates and
 * stores an empty one, and then keeps it in a global that owns one reference. Blank fields can be
 * filled from the system, and the machine fields can be turned into report text. Filling changes
 * only the object in memory; storeInPreferences has to be called for the change to last.
 */
#include "GNUserInterface/GNBetaChecklistEnvironment.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNSystemInformation.h"

#include <utility>

GN_DEFINE_CLASS(GNBetaChecklistEnvironment, GNObject)
{
    declaration.attribute("_tester", &GNBetaChecklistEnvironment::_tester)
        .attribute("_product", &GNBetaChecklistEnvironment::_product)
        .attribute("_host", &GNBetaChecklistEnvironment::_host)
        .attribute("_computer", &GNBetaChecklistEnvironment::_computer)
        .attribute("_operatingSystem", &GNBetaChecklistEnvironment::_operatingSystem)
        .attribute("_cpu", &GNBetaChecklistEnvironment::_cpu)
        .attribute("_ram", &GNBetaChecklistEnvironment::_ram)
        .attribute("_audioHardware", &GNBetaChecklistEnvironment::_audioHardware)
        .attribute("_audioHardwareDriver", &GNBetaChecklistEnvironment::_audioHardwareDriver)
        .attribute("_videoCard", &GNBetaChecklistEnvironment::_videoCard)
        .attribute("_hardDiskInterface", &GNBetaChecklistEnvironment::_hardDiskInterface);
}

namespace {

GNBetaChecklistEnvironment* gShared = nullptr;  // +1 while kept

// Reading and storing both take the preference key from here, so they cannot drift apart.
GNString* key()
{
    return GNString::createWithCString("environment");
}

// A null string and one of length zero are treated alike, both when filling fields and when
// listing them.
bool isEmpty(GNString* text)
{
    return !text || text->getLength() == 0;
}

// Only the environment and the value classes: a preference is outside
// input like any file.
GNBetaChecklistEnvironment* environmentFromData(GNData* data)
{
    GNOwned<GNKeyValueUnarchiver> reader = GNKeyValueUnarchiver::allocAndInit();
    // The permitted class and the expected root have to be set before the data is decoded. Data
    // that yields no environment gives null, which the caller answers with a new empty one.
    reader->allowClassname("GNBetaChecklistEnvironment");
    reader->setRootClassname("GNBetaChecklistEnvironment");
    return dynamic_cast<GNBetaChecklistEnvironment*>(reader->getRootObjectForData(data));
}

} // namespace

GNBetaChecklistEnvironment::GNBetaChecklistEnvironment() = default;
GNBetaChecklistEnvironment::~GNBetaChecklistEnvironment() = default;

void GNBetaChecklistEnvironment::releaseObjects()
{
    // Lists each string field by address; a field added to the class has to be added here too, or
    // this step will not release it.
    for (GNRef<GNString>* field : { &_tester, &_product, &_host, &_computer, &_operatingSystem, &_cpu, &_ram,
             &_audioHardware, &_audioHardwareDriver, &_videoCard, &_hardDiskInterface })
        field->reset();
    GNObject::releaseObjects();
}

GNBetaChecklistEnvironment* GNBetaChecklistEnvironment::getSharedEnvironment()
{
    if (gShared)
        return gShared;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Three cases follow: data is decoded, an object of another type is logged as unreadable, and
    // nothing stored leads to a new environment without a log line.
    GNObject* stored = preferences ? preferences->getObjectForKey(key()) : nullptr;
    GNBetaChecklistEnvironment* environment = nullptr;
    if (auto* data = dynamic_cast<GNData*>(stored)) {
        environment = environmentFromData(data);
        if (!environment)
            GNLog("The stored test environment cannot be read; a new empty one replaces it.");
    } else if (stored) {
        GNLog("The stored test environment cannot be read; a new empty one replaces it.");
    }
    if (environment) {
        // The decoded object is not owned here, so it is retained; a new one brings its own
        // reference through detach. Either way the global ends up with exactly the one reference
        // that resetSharedEnvironment releases.
        environment->retain();
    } else {
        environment = allocAndInit().detach();
        // Storing at once overwrites an unreadable value, so the next start finds one it can
        // decode.
        environment->storeInPreferences();
    }
    gShared = environment;
    return gShared;
}

void GNBetaChecklistEnvironment::storeInPreferences()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    preferences->setObjectForKey(writer->getDataForRootObject(this), key());
    // Writes the preferences out right away, so the environment does not depend on a later save of
    // them.
    preferences->writeToStore();
}

void GNBetaChecklistEnvironment::resetSharedEnvironment()
{
    if (GNBetaChecklistEnvironment* old = gShared) {
        // The global is cleared before the release, so code that runs during the release cannot
        // pick up the object on its way out. The stored preference stays, and the next
        // getSharedEnvironment reads it again.
        gShared = nullptr;
        old->release();
    }
}

void GNBetaChecklistEnvironment::fillEmptyFieldsFromSystem()
{
    auto fill = [](GNRef<GNString>& field, GNString* value) {
        // Both tests matter: text already entered is kept, and an empty answer from the system
        // changes nothing. If _ram holds "16 GB" it stays, whatever the system reports.
        if (isEmpty(field) && !isEmpty(value))
            field = value;
    };
    fill(_operatingSystem, GNGetOperatingSystemDescription());
    fill(_computer, GNGetComputerName());
    fill(_cpu, GNGetProcessorBrand());
    fill(_ram, GNGetPhysicalMemoryDescription());
    fill(_audioHardware, GNGetAudioHardwareDescription());
    fill(_audioHardwareDriver, GNGetAudioHardwareDriverDescription());
}

GNString* GNBetaChecklistEnvironment::getDescriptionLines()
{
    // The order here is the order of the report. The tester and the product are not part of it.
    const std::pair<const char*, GNString*> lines[] = {
        { "Audio Host Application:%@", _host },
        { "Computer:%@", _computer },
        { "Operating-System:%@", _operatingSystem },
        { "CPU:%@", _cpu },
        { "RAM:%@", _ram },
        { "AudioHardware:%@", _audioHardware },
        { "Audio Driver Version:%@", _audioHardwareDriver },
        { "VideoCard:%@", _videoCard },
        { "HardDiskInterface:%@", _hardDiskInterface },
    };
    GNString* text = GNString::create();
    for (const auto& [format, value] : lines) {
        if (isEmpty(value))
            continue;
        // The line break goes in front of each line but the first, so skipped fields leave no
        // blank lines and the text does not end in a break. With only _computer "Studio" and _ram
        // "16 GB" set, the result is "Computer:Studio", a break and "RAM:16 GB".
        if (text->getLength() > 0)
            text->appendString(GNString::createWithCString("\n"));
        text->appendString(GNString::createWithFormat(format, value));
    }
    return text;
}
