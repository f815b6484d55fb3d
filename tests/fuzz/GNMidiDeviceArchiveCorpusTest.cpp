// Every seed of the MIDI device archive corpus goes through its fuzz entry
// in every test run, under the sanitizers of the test build: controller
// devices as device files (XML and text, also as the device page exports
// them) and as binary graphs of versions
// 1 and 0 are read; a bank as the root, a class no device archive holds and
// bytes of no archive are refused; mappings whose channels, numbers and
// classes lie outside every table, and cut archives, end cleanly. The
// disabled test at the end writes the seeds.
#include "Common/UserInterface/SVRemoteMixerLogic.h"
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "Common/UserInterface/SVRemoteMixerSAC.h"
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/GNAudio/support/MidiBytes.h"
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNMidiDeviceArchiveFuzzEntry.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <filesystem>
#include <string>
#include <vector>

TEST(GNMidiDeviceArchiveCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS, &GNMidiDeviceArchiveFuzzEntry);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNData* keyValueOf(GNObject* root, int32_t format)
{
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    archiver->setOutputFormat(format);
    return archiver->getDataForRootObject(root);
}

GNMidiControllerMapping* mapping(int32_t eventClass, int32_t channel, int32_t number, const char* action)
{
    GNMidiControllerMapping* made = GNMidiControllerMapping::create();
    made->setMidiEventClass(eventClass);
    made->setMidiChannel(channel);
    made->setNoteOrControllerNumber(number);
    made->setActionName(str(action));
    return made;
}

GNMidiControllerDevice* device(std::initializer_list<GNMidiControllerMapping*> mappings)
{
    GNMidiControllerDevice* made = GNMidiControllerDevice::create();
    made->setTitle(str("Faders"));
    made->setMidiSourceIdentifier(str("Knobs"));
    for (GNMidiControllerMapping* each : mappings)
        made->getCurrentBank()->addMapping(each);
    made->addBankCopyingFirst();
    return made;
}

} // namespace

// Writes the seeds into the corpus (run by hand when the format changes:
// GNMidiDeviceArchiveCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). Not part of the test run.
TEST(GNMidiDeviceArchiveCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::filesystem::path folder(GN_FUZZ_CORPUS);
    std::filesystem::create_directories(folder);

    GNMidiControllerDevice* faders = device({ mapping(0, 1, 7, "GNMixerSetTrackGainAction"),
        mapping(1, 9, 36, "Start"), mapping(3, 0, 0, "Bend"), mapping(2, 0, 4, "GNMidiControllerSelectNextBankAction") });
    writeBytes(folder / "valid-device-xml", bytesOf(keyValueOf(faders, GNKeyValueArchiver::FormatXML)));
    writeBytes(folder / "valid-device-text", bytesOf(keyValueOf(faders, GNKeyValueArchiver::FormatText)));
    writeBytes(folder / "valid-device-binary", bytesOf(archivedGraph(faders)));

    GNList* mappings = GNList::create();
    ForgedObject* old = ForgedObject::createAs("GNMidiControllerMapping", 0);
    old->addObject(str("Knob"))->addObject(str("Volume"))->addInt(0);
    old->addChar(3)->addChar(7)->addInt(2)->addFloat(0.0f)->addFloat(1.0f);
    mappings->addObject(old);
    ForgedObject* bank = ForgedObject::createAs("GNMidiControllerBank", 0);
    bank->addObject(str("Bank 1"))->addObject(mappings);
    GNList* banks = GNList::create();
    banks->addObject(bank);
    ForgedObject* version0 = ForgedObject::createAs("GNMidiControllerDevice", 0);
    version0->addObject(str("Keys"))->addObject(str("Knobs"))->addObject(str("Old"))->addObject(str("dropped"));
    version0->addObject(banks);
    writeBytes(folder / "valid-device-version-0", bytesOf(archiveForgedGraph(version0)));

    // Fields outside every table: negative and large channels and numbers,
    // unknown classes.
    GNMidiControllerDevice* wild = device({ mapping(0, -3, 7, "A"), mapping(0, 100, 7, "B"), mapping(1, 0, -1, "C"),
        mapping(9, 0, 1, "D"), mapping(-1, 0, 1, "E"), mapping(3, 15, 127, "F") });
    writeBytes(folder / "damaged-fields-out-of-range-xml", bytesOf(keyValueOf(wild, GNKeyValueArchiver::FormatXML)));
    writeBytes(folder / "damaged-fields-out-of-range-binary", bytesOf(archivedGraph(wild)));

    writeBytes(folder / "refused-bank-root", bytesOf(keyValueOf(GNMidiControllerBank::create(),
        GNKeyValueArchiver::FormatXML)));
    GNList* notDevices = GNList::create();
    notDevices->addObject(str("Faders"));
    writeBytes(folder / "refused-list-root", bytesOf(keyValueOf(notDevices, GNKeyValueArchiver::FormatXML)));
    // A device file naming a class no device archive holds.
    std::vector<uint8_t> xml = bytesOf(keyValueOf(faders, GNKeyValueArchiver::FormatXML));
    std::string text(xml.begin(), xml.end());
    const std::string bankClass = "GNMidiControllerBank";
    for (size_t at = text.find(bankClass); at != std::string::npos; at = text.find(bankClass, at + 1))
        text.replace(at, bankClass.size(), "GNTask");
    writeBytes(folder / "refused-foreign-class", std::vector<uint8_t>(text.begin(), text.end()));
    writeBytes(folder / "refused-no-archive", std::vector<uint8_t> { 'M', 'T', 'h', 'd', 0, 0, 0, 6 });

    // Device files as the device page exports them: a generic controller
    // as the page adds it, and one with learnt controls, actions with ranges
    // and a second bank; each also as the plain-text file import takes.
    TemporaryFolder exports;
    GNMidiControllerDevice* added = GNMidiControllerDevice::create();
    added->setTitle(str("Generic Controller 1"));
    GNMidiControllerMapping* volume = mapping(0, 2, 74, "SetVolume");
    volume->setMinValue(-1.0f);
    volume->setMaxValue(1.0f);
    volume->setChannelIndex(3);
    GNMidiControllerDevice* learnt = device({ volume, mapping(1, 15, 60, "Recall"), mapping(3, 1, 0, "Bend") });
    learnt->setMidiSourceIdentifier(str("Knobs"));
    for (const auto& [name, exported] : { std::pair { "valid-exported-generic-controller", added },
             std::pair { "valid-exported-learnt-controller", learnt } }) {
        const std::filesystem::path file = exports / (std::string(name) + ".xml");
        ASSERT_TRUE(exported->writeToFile(GNFilePath::createWithPosixPath(str(file.c_str()))));
        std::filesystem::copy_file(file, folder / (std::string(name) + "-xml"),
            std::filesystem::copy_options::overwrite_existing);
        writeBytes(folder / (std::string(name) + "-text"), bytesOf(keyValueOf(exported, GNKeyValueArchiver::FormatText)));
    }

    // Cut archives.
    std::vector<uint8_t> binary = bytesOf(archivedGraph(faders));
    binary.resize(binary.size() * 2 / 3);
    writeBytes(folder / "damaged-cut-binary", binary);
    std::vector<uint8_t> cutXml(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(xml.size() / 2));
    writeBytes(folder / "damaged-cut-xml", cutXml);
}

// Writes the control surfaces' seeds (run by hand:
// GNMidiDeviceArchiveCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSurfaceSeeds'). Not part of the test run.
TEST(GNMidiDeviceArchiveCorpus, DISABLED_WriteSurfaceSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVRemoteMixerCtrl::registerSurfaceClasses();
    const std::filesystem::path folder(GN_FUZZ_CORPUS);
    SVRemoteMixerMackie* mackie = SVRemoteMixerMackie::create();
    mackie->setTitle(str("Mackie Control 1"));
    mackie->setMidiSourceIdentifier(str("Knobs"));
    mackie->setUserAction(str("Recall"), 2);
    writeBytes(folder / "valid-mackie-surface-xml", bytesOf(keyValueOf(mackie, GNKeyValueArchiver::FormatXML)));
    writeBytes(folder / "valid-mackie-surface-binary", bytesOf(archivedGraph(mackie)));
    SVRemoteMixerLogic* logic = SVRemoteMixerLogic::create();
    logic->setUserAction(str("rm -rf /"), 0);
    writeBytes(folder / "valid-logic-surface-unknown-action-text",
        bytesOf(keyValueOf(logic, GNKeyValueArchiver::FormatText)));
    SVRemoteMixerSAC* sac = SVRemoteMixerSAC::create();
    sac->setMidiSystemChannel(3);
    sac->setUserAction(str("Jump"), 9);
    std::vector<uint8_t> sacXml = bytesOf(keyValueOf(sac, GNKeyValueArchiver::FormatXML));
    writeBytes(folder / "valid-sac-surface-xml", sacXml);
    writeBytes(folder / "valid-sac-surface-binary", bytesOf(archivedGraph(sac)));
    // A channel no MIDI message can carry, and a user-action list of numbers.
    std::string text(sacXml.begin(), sacXml.end());
    const std::string channel = "<integer>3</integer>";
    text.replace(text.find(channel), channel.size(), "<integer>77</integer>");
    writeBytes(folder / "damaged-sac-surface-channel-77-xml", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string jump = "<string>Jump</string>";
    text.replace(text.find(jump), jump.size(), "<integer>12</integer>");
    writeBytes(folder / "damaged-sac-surface-action-of-a-number-xml", std::vector<uint8_t>(text.begin(), text.end()));
}
