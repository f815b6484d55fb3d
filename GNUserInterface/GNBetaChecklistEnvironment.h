#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNString;

// The test machine of a tester: who tests which product on what, each a
// text the tester or the system information fills in. One shared
// environment is kept in the preference "environment" as the data of a
// key-value archive. User-interface thread only.
class GNBetaChecklistEnvironment : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistEnvironment)
public:
    GNBetaChecklistEnvironment();
    ~GNBetaChecklistEnvironment() override;

    // The process-wide environment, read from the preference "environment"
    // on first use. Without it, or when it cannot be read (the damage is
    // logged), a new empty one is stored there and the preferences written.
    static GNBetaChecklistEnvironment* getSharedEnvironment();
    // Forgets the shared environment; the next use reads the preference again.
    static void resetSharedEnvironment();
    // Stores this environment under the preference "environment" as the
    // data of a key-value archive and writes the preferences.
    void storeInPreferences();

    void setTester(GNString* value) { _tester = value; }
    GNString* getTester() { return _tester; }
    void setProduct(GNString* value) { _product = value; }
    GNString* getProduct() { return _product; }
    void setHost(GNString* value) { _host = value; }
    GNString* getHost() { return _host; }
    void setComputer(GNString* value) { _computer = value; }
    GNString* getComputer() { return _computer; }
    void setOperatingSystem(GNString* value) { _operatingSystem = value; }
    GNString* getOperatingSystem() { return _operatingSystem; }
    void setCpu(GNString* value) { _cpu = value; }
    GNString* getCpu() { return _cpu; }
    void setRam(GNString* value) { _ram = value; }
    GNString* getRam() { return _ram; }
    void setAudioHardware(GNString* value) { _audioHardware = value; }
    GNString* getAudioHardware() { return _audioHardware; }
    void setAudioHardwareDriver(GNString* value) { _audioHardwareDriver = value; }
    GNString* getAudioHardwareDriver() { return _audioHardwareDriver; }
    void setVideoCard(GNString* value) { _videoCard = value; }
    GNString* getVideoCard() { return _videoCard; }
    void setHardDiskInterface(GNString* value) { _hardDiskInterface = value; }
    GNString* getHardDiskInterface() { return _hardDiskInterface; }

    // Fills every empty field the system can tell from the system
    // information: operating system, computer, processor, memory, and the
    // sound hardware and its driver.
    void fillEmptyFieldsFromSystem();
    // The non-empty fields, one "Name:value" line each, joined with "\n";
    // tester and product are left out. Autoreleased.
    GNString* getDescriptionLines();

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _tester;
    GNRef<GNString> _product;
    GNRef<GNString> _host;
    GNRef<GNString> _computer;
    GNRef<GNString> _operatingSystem;
    GNRef<GNString> _cpu;
    GNRef<GNString> _ram;
    GNRef<GNString> _audioHardware;
    GNRef<GNString> _audioHardwareDriver;
    GNRef<GNString> _videoCard;
    GNRef<GNString> _hardDiskInterface;
};
