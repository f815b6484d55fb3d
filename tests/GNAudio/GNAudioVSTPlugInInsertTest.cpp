// VST plug-ins in mixer inserts on the null device: the test gain plug-in
// built here, and a reverb built elsewhere (Debian's dragonfly-reverb-vst),
// which checks that our interface header matches real plug-ins. Also the
// archive of a mixer whose insert holds a plug-in.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUnarchiver.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Renders tracks through mixer inserts that hold VST processors and compares levels, settings and
// bank bytes with known values. Tests that run a plug-in in this process first make a
// KnownVSTPlugIn, ask its description for a processor and set that into a track's insert 0, which
// needs an insert slot on the mixer. The registry entry has to outlive the reading of an archive,
// because the archived processor finds its description there. The other tests start separate
// programs and judge them by exit code and printed text.
constexpr int32_t kFrames = 256;
// The tests that use this fixed path assert that the file exists, so a machine without the reverb
// fails them instead of skipping them.
const char* const kDragonfly = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// A description known to the registry while it lives, as the scan leaves it.
class KnownVSTPlugIn {
public:
    // Fills in by hand what a scan would find. The identifier ends in the plug-in's unique ID as
    // eight hexadecimal digits, which decides which plug-in of the library is opened.
    KnownVSTPlugIn(const std::string& path, const std::string& identifier)
    {
        _description = GNAudioPlugInDescription::allocAndInit();
        // The stem drops the folder and the last extension, so a path ending in /TestGain.so gives
        // the title TestGain.
        const std::string title = std::filesystem::path(path).stem().string();
        _description->setBinary(GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST, str(path),
            str(title), nullptr));
        _description->setIdentifier(str(identifier));
        _description->setTitle(str(title));
        // Needed before a processor is asked for: a description that is marked not installed or
        // not available creates none.
        _description->setValidationState(GNAudioPlugInDescription::StateOK);
        GNAudioPlugInDescription::getKnownPlugIns()->addObject(_description);
    }
    // Removal goes by identity, so another description in the shared list that has the same
    // identifier stays.
    ~KnownVSTPlugIn() { GNAudioPlugInDescription::getKnownPlugIns()->removeObjectIdenticalTo(_description); }
    GNAudioPlugInDescription* get() const { return _description; }

private:
    // Holds its own reference, so the pointer from get() stays valid as long as this object lives,
    // whatever the registry does.
    GNRef<GNAudioPlugInDescription> _description;
};

// The settle time is a class-wide setting, so it is set here once, before a test loads its first
// plug-in.
class GNAudioVSTPlugInInsertTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        GNAudioVSTPlugIn::setSettleTime(0.0);
    }
};

// Renders pairs of buffers, the first with the insert bypassed and the second through the plug-in,
// and takes the ratio of their levels as the gain.
TEST_F(GNAudioVSTPlugInInsertTest, TheGainPlugInScalesATrackInAnInsert)
{
    KnownVSTPlugIn known(std::string(GN_TEST_PLUGIN_FOLDER) + "/TestGain.so", "TestGain.so-47614e31");
    MixerRig rig(2, kFrames);
    GNRef<SignalSource> source = GNAllocAndInit<SignalSource>();
    source->setSignal(Signal::Sine);
    GNAudioMixerTrack* track = rig.addTrack(source, GNAudioStereo);
    // The slot is added after the track here and before it in the archive test; either way the
    // track then has an insert 0.
    rig.mixer->addInsertSlot();
    GNAudioProcessor* plugIn = known.get()->createProcessor();
    ASSERT_NE(plugIn, nullptr);
    plugIn->setParameterValue(0.75f, 0);  // gain 1.5
    GNAudioMixerInsert* insert = track->getInsertAtIndex(0);
    insert->setProcessor(plugIn);
    // Each round renders two buffers, so the four rounds cover eight buffers of 256 frames and
    // switch the bypass on and off while the source keeps running.
    for (int32_t buffer = 0; buffer < 4; ++buffer) {
        insert->setIsBypassing(true);
        const auto dry = rig.render();
        insert->setIsBypassing(false);
        // The source moves on by a buffer: compare with the next dry buffer's model.
        const auto wet = rig.render();
        // Checked with an assertion because the loops below index both channels.
        ASSERT_EQ(wet.size(), 2u);
        double wetEnergy = 0.0, dryEnergy = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kFrames; ++i) {
                // Converting the first factor makes the product and the sum double, so small
                // samples are not lost in float rounding.
                wetEnergy += double(wet[size_t(c)][size_t(i)]) * wet[size_t(c)][size_t(i)];
                dryEnergy += double(dry[size_t(c)][size_t(i)]) * dry[size_t(c)][size_t(i)];
            }
        // Energy grows with the square of the gain: 1.5 gives 2.25 times the energy, and the root
        // brings back 1.5. The tolerance is there because the two buffers hold successive
        // stretches of the sine, not the same samples.
        EXPECT_NEAR(std::sqrt(wetEnergy / dryEnergy), 1.5, 0.05) << buffer;
    }
}

// Archives a mixer, changes the plug-in that was archived, then reads the archive into a second
// mixer with a plug-in instance of its own.
TEST_F(GNAudioVSTPlugInInsertTest, AMixerArchiveReopensWithThePlugInsSettings)
{
    KnownVSTPlugIn known(std::string(GN_TEST_PLUGIN_FOLDER) + "/TestGain.so", "TestGain.so-47614e31");
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    mixer->addInsertSlot();
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    track->setChannelFormat(GNAudioStereo);
    mixer->addTrack(track);
    auto* plugIn = dynamic_cast<GNAudioVSTPlugIn*>(known.get()->createProcessor());
    ASSERT_NE(plugIn, nullptr);
    // The program is chosen first, because the parameter values set afterwards belong to the
    // current program. Both values are sums of powers of two (0.3125 is 5/16, 0.6875 is 11/16), so
    // they can be compared exactly below.
    plugIn->setProgram(3);
    plugIn->setParameterValue(0.3125f, 0);
    plugIn->setParameterValue(0.6875f, 1);
    track->getInsertAtIndex(0)->setProcessor(plugIn);

    GNData* archive = archivedGraph(mixer.get());
    ASSERT_NE(archive, nullptr);
    // The archive is read while the plug-in still lives elsewhere: settings
    // that come back come from the archive, so they are changed first.
    plugIn->setProgram(0);
    plugIn->setParameterValue(0.0f, 0);
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    // The classes expected in the archive are named before the root object is asked for.
    for (const char* name : { "GNAudioMixer", "GNAudioMixerTrack", "GNAudioMixerAux", "GNAudioMixerInsert",
             "GNAudioMixerEqualizer", "GNAudioProcessor", "GNStorage" })
        unarchiver->allowClassname(name);
    auto* read = dynamic_cast<GNAudioMixer*>(unarchiver->getRootObjectForData(archive));
    ASSERT_NE(read, nullptr);
    auto* readPlugIn = dynamic_cast<GNAudioVSTPlugIn*>(read->getTrackAtIndex(0)->getInsertAtIndex(0)->getProcessor());
    ASSERT_NE(readPlugIn, nullptr);
    // Compares pointers: the processor read back must have found the registered description
    // itself, not made a copy of it.
    EXPECT_EQ(readPlugIn->getPlugInDescription(), known.get());
    EXPECT_EQ(readPlugIn->getProgram(), 3);
    EXPECT_EQ(readPlugIn->getParameterValue(0), 0.3125f);
    EXPECT_EQ(readPlugIn->getParameterValue(1), 0.6875f);
}

// --- A plug-in built elsewhere --------------------------------------------------------

TEST_F(GNAudioVSTPlugInInsertTest, AReverbBuiltElsewherePassesTheTestProgram)
{
    ASSERT_TRUE(std::filesystem::exists(kDragonfly)) << "scripts/install-deps installs dragonfly-reverb-vst";
    ASSERT_TRUE(GNAudioVSTPlugIn::isVSTLibrary(kDragonfly));
    // The test program runs as a process of its own, and its output is all that comes back.
    // decodeTestOutput splits that text into the descriptions and the remaining log.
    const ProgramRun run = runProgram({ GN_PLUGIN_TEST_PROGRAM, "-testVst", kDragonfly });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string log;
    GNList* descriptions = GNAudioPlugInBinary::decodeTestOutput(run.output, &log);
    ASSERT_NE(descriptions, nullptr) << run.output;
    ASSERT_EQ(descriptions->getCount(), 1);
    auto* description = static_cast<GNAudioPlugInDescription*>(descriptions->getObjectAtIndex(0));
    const std::string identifier = description->getIdentifier()->getUTF8String();
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The next check wants eight characters after the dash, the length of a unique ID in
    // hexadecimal.
    EXPECT_EQ(identifier.rfind("DragonflyRoomReverb-vst.so-", 0), 0u) << identifier;
    EXPECT_EQ(identifier.size(), std::string("DragonflyRoomReverb-vst.so-").size() + 8);
    EXPECT_EQ(description->getValidationState(), GNAudioPlugInDescription::StateOK);
    EXPECT_TRUE(description->supportsChannelFormat(2, 2));
    EXPECT_NE(log.find("Processing passed."), std::string::npos) << log;
}

TEST_F(GNAudioVSTPlugInInsertTest, AReverbBuiltElsewhereRunsInAnInsertAndKeepsItsBank)
{
    ASSERT_TRUE(std::filesystem::exists(kDragonfly)) << "scripts/install-deps installs dragonfly-reverb-vst";
    // Eight zeros read as ID 0, the same as an identifier without an ID, so the library's own
    // plug-in is opened and its real ID need not be known here.
    KnownVSTPlugIn known(kDragonfly, "DragonflyRoomReverb-vst.so-00000000");
    auto* plugIn = dynamic_cast<GNAudioVSTPlugIn*>(known.get()->createProcessor());
    ASSERT_NE(plugIn, nullptr);
    // Parameter 0 is read and changed further down, so a plug-in without parameters must stop the
    // test here.
    ASSERT_GT(plugIn->getParameterCount(), 0);
    EXPECT_GT(plugIn->getParameterName(0)->getLength(), 0);

    MixerRig rig(2, kFrames);
    GNRef<SignalSource> source = GNAllocAndInit<SignalSource>();
    source->setSignal(Signal::Sine);
    GNAudioMixerTrack* track = rig.addTrack(source, GNAudioStereo);
    rig.mixer->addInsertSlot();
    track->getInsertAtIndex(0)->setProcessor(plugIn);
    double energy = 0.0;
    bool finite = true;
    // Forty buffers of 256 frames make 10240 frames, which gives the reverb time to sound. One
    // infinite or NaN sample keeps the flag false to the end.
    for (int32_t buffer = 0; buffer < 40; ++buffer)
        for (const auto& channel : rig.render())
            for (float sample : channel) {
                finite = finite && std::isfinite(sample);
                energy += double(sample) * sample;
            }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 1e-3);

    // Its bank image comes back byte for byte.
    GNData* bank = plugIn->createBankData();
    ASSERT_NE(bank, nullptr);
    // The bytes are copied out between lock and unlock, so the saved image does not depend on the
    // data object afterwards.
    const std::vector<uint8_t> saved = [&] {
        bank->lock();
        const auto* bytes = static_cast<const uint8_t*>(bank->bytes());
        std::vector<uint8_t> copy(bytes, bytes + bank->getLength());
        bank->unlock();
        return copy;
    }();
    const float first = plugIn->getParameterValue(0);
    // Picks a value at least 0.4 away from the present one: 0.8 becomes 0.1, and 0.3 becomes 0.9.
    // Without a real change, a load that did nothing would pass.
    plugIn->setParameterValue(first > 0.5f ? 0.1f : 0.9f, 0);
    plugIn->loadBankData(bank);
    EXPECT_EQ(plugIn->getParameterValue(0), first);
    GNData* again = plugIn->createBankData();
    ASSERT_NE(again, nullptr);
    again->lock();
    const auto* bytes = static_cast<const uint8_t*>(again->bytes());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + again->getLength()), saved);
    again->unlock();
}

// Runs the host program twice on one preferences file and looks for whole lines of its
// tab-separated list: state, kind, type, title, identifier.
TEST_F(GNAudioVSTPlugInInsertTest, TheEngineHostListsThePlugInsItFinds)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "vst");
    std::filesystem::copy_file(std::string(GN_TEST_PLUGIN_FOLDER) + "/TestGain.so", folder / "vst" / "TestGain.so");
    std::filesystem::copy_file(std::string(GN_TEST_PLUGIN_FOLDER) + "/TestCrash.so", folder / "vst" / "TestCrash.so");
    // The preferences file lies in the temporary folder, so the run neither reads nor changes the
    // user's own and starts with no known plug-ins.
    const ProgramRun run = runProgram({ GN_AUDIO_HOST_PROGRAM, "--preferences", (folder / "Preferences.xml").string(),
        "--plugin-folder", (folder / "vst").string(), "plugins" });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("OK\tInternal\tEffect\tReverb\tQuintara Reverb\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("OK\tVST\tEffect\tTestGain\tTestGain.so-47614e31\n"), std::string::npos) << run.output;
    // The plug-in that crashes must not take the host with it: the exit code above is still 0. Its
    // line ends right after a tab because no identifier was found.
    EXPECT_NE(run.output.find("Not available\tVST\tEffect\tTestCrash\t\n"), std::string::npos) << run.output;
    // The list was kept: a library gone since is still listed, not installed.
    std::filesystem::remove(folder / "vst" / "TestCrash.so");
    // The same preferences file is passed again, since the entry for the removed library can only
    // come from there.
    const ProgramRun again = runProgram({ GN_AUDIO_HOST_PROGRAM, "--preferences",
        (folder / "Preferences.xml").string(), "--plugin-folder", (folder / "vst").string(), "plugins" });
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("OK\tVST\tEffect\tTestGain\tTestGain.so-47614e31\n"), std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("Not installed\tVST\tEffect\tTestCrash\t\n"), std::string::npos) << again.output;
}

}  // namespace
