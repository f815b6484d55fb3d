#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OversizedSoundFiles.h"
#include "tests/support/SanitizerDefaults.h"
#include "tests/support/NoteTranscriptionScores.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Detection's refusals of files it cannot hold are shown by allocations that
// fail under a lowered address-space limit: the sanitizers' allocators then
// answer null, as the C library's does, instead of stopping the program.
extern "C" const char* const gnTestAddressSanitizerOptions = GN_TEST_ASAN_DEFAULT_OPTIONS ":allocator_may_return_null=1";
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The demo bank's melodic phrases, written as the bank holds them, without
// their melody-definition files.
std::vector<OVPhrase> writeMelodicPhrasesWithoutSvd(const fs::path& folder)
{
    std::vector<OVPhrase> phrases;
    for (const OVPhrase& phrase : OVDemoSoundbank::getPhrases()) {
        if (phrase.folder != "Melodic")
            continue;
        OVSoundbankWriter::writePhrase(phrase, folder.string());
        fs::remove(folder.string() + OVSoundbankWriter::getPhrasePath(phrase) + ".svd");
        phrases.push_back(phrase);
    }
    return phrases;
}

fs::path soundPathOf(const fs::path& folder, const OVPhrase& phrase)
{
    return folder.string() + OVSoundbankWriter::getPhrasePath(phrase);
}

// Makes the folder read-only for this thread, which runs the detection: a
// read-only bind mount in a mount namespace of its own when running as
// root (who may write anywhere), else the folder's permissions. The
// namespace's mounts are private, so nothing reaches the rest of the system.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : _folder(folder)
    {
        if (geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_directory())
                    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_exec,
                        fs::perm_options::replace);
            _how = "permissions";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0
            || mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            _error = std::strerror(errno);
            return;
        }
        _mounted = true;
        _how = "a read-only bind mount";
    }
    ~ReadOnlyFolder()
    {
        if (_mounted)
            umount2(_folder.c_str(), MNT_DETACH);
        else if (!_how.empty())
            for (const auto& entry : fs::recursive_directory_iterator(_folder))
                if (entry.is_directory())
                    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::replace);
        if (!_how.empty())
            fs::permissions(_folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    // Whether a file can no longer be made in it; else why not.
    bool holds(std::string* why) const
    {
        if (!_error.empty()) {
            *why = "cannot make the folder read-only: " + _error;
            return false;
        }
        const fs::path probe = _folder / "probe";
        std::ofstream out(probe);
        if (out.is_open()) {
            *why = "the folder stayed writable under " + _how;
            out.close();
            fs::remove(probe);
            return false;
        }
        return true;
    }

private:
    fs::path _folder;
    std::string _how;
    std::string _error;
    bool _mounted = false;
};

class SourceWavePoolDetection : public NonInteractivePoolTest {
protected:
    static SVSourceWavePool* pool() { return SVSourceWavePool::getSharedInstance(); }

    TemporaryFolder folder;
};

bool isScaleOrArpeggio(const OVPhrase& phrase)
{
    return phrase.name == "C Major Scale" || phrase.name == "A Minor Arpeggio";
}

} // namespace

// The demo bank's melodic phrases without their SVD files, opened through
// the pool: each is detected, its SVD is written beside it and reads back;
// the notes meet mir_eval against the generated truth, the phrases on a
// beat grid keep their generated tempo within 1 %, and the scale and the
// arpeggio come out in their keys.
TEST_F(SourceWavePoolDetection, MelodicPhrasesWithoutSvdAreDetectedAndGetTheirSvd)
{
    const std::vector<OVPhrase> phrases = writeMelodicPhrasesWithoutSvd(folder.path());
    ASSERT_FALSE(phrases.empty());
    std::vector<TranscriptionCase> cases;
    for (const OVPhrase& phrase : phrases) {
        SCOPED_TRACE(phrase.name);
        const fs::path sound = soundPathOf(folder.path(), phrase);
        ASSERT_FALSE(fs::exists(sound.string() + ".svd"));
        SVSourceWave* wave = pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound));
        ASSERT_NE(wave, nullptr);
        EXPECT_TRUE(pool()->containsSourceWave(wave));
        EXPECT_TRUE(wave->isDetected());
        EXPECT_FALSE(wave->isDetecting());
        EXPECT_EQ(pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound)), wave)
            << "a second request answers the same wave";
        ASSERT_TRUE(fs::exists(sound.string() + ".svd"));
        cases.push_back({ phraseTruthNotes(phrase), { waveTonalNotes(wave) } });

        const double tempo = wave->getTimeTrack()->getFirstBarTimeDefinition()->getTempo();
        if (isScaleOrArpeggio(phrase))
            EXPECT_NEAR(tempo, phrase.tempo, phrase.tempo * 0.01);
        RKToneScale* scale = wave->getToneScale();
        if (phrase.name == "C Major Scale") {
            EXPECT_EQ(scale->getKeyBaseNote(), 0);
            EXPECT_FALSE(scale->isMinor());
        } else if (phrase.name == "A Minor Arpeggio") {
            EXPECT_EQ(scale->getKeyBaseNote(), 9);
            EXPECT_TRUE(scale->isMinor());
        }

        // What the SVD parser reads back is what was detected.
        const int32_t notes = wave->getNotes()->getCount();
        pool()->removeSourceWave(wave);
        SVSourceWave* read
            = pool()->readSvdFile(nullptr, pool()->getSvdPathForSoundFile(posixFilePath(sound)), posixFilePath(sound));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->isDetected());
        EXPECT_EQ(read->getNotes()->getCount(), notes);
        EXPECT_DOUBLE_EQ(read->getTimeTrack()->getFirstBarTimeDefinition()->getTempo(), tempo);
        EXPECT_EQ(read->getToneScale()->getKeyBaseNote(), scale->getKeyBaseNote());
        pool()->removeSourceWave(read);
    }

    std::string output;
    const std::vector<std::vector<double>> scores = transcriptionFMeasures(cases, folder.path(), &output);
    ASSERT_EQ(scores.size(), phrases.size()) << "python3-mir-eval must be installed: " << output;
    for (size_t i = 0; i < phrases.size(); ++i) {
        SCOPED_TRACE(phrases[i].name + "\ntruth:\n" + noteListText(cases[i].truth) + "detected:\n"
            + noteListText(cases[i].estimates[0]));
        ASSERT_EQ(scores[i].size(), 1u);
        EXPECT_GE(scores[i][0], 0.99);
    }
}

// A folder the SVD file cannot be written into: the detected wave is kept in
// the pool for the rest of the run and the log says why; no file appears.
TEST_F(SourceWavePoolDetection, APhraseInAReadOnlyFolderIsDetectedWithoutItsSvd)
{
    const std::vector<OVPhrase> phrases = writeMelodicPhrasesWithoutSvd(folder.path());
    ASSERT_FALSE(phrases.empty());
    std::vector<fs::path> before;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        before.push_back(entry.path());
    std::sort(before.begin(), before.end());
    {
        ReadOnlyFolder readOnly(folder.path());
        std::string why;
        ASSERT_TRUE(readOnly.holds(&why)) << why;
        for (const OVPhrase& phrase : { phrases.front(), phrases.back() }) {
            SCOPED_TRACE(phrase.name);
            const fs::path sound = soundPathOf(folder.path(), phrase);
            LogCapture log;
            SVSourceWave* wave = pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound));
            ASSERT_NE(wave, nullptr);
            EXPECT_TRUE(pool()->containsSourceWave(wave));
            EXPECT_GT(wave->getNotes()->getCount(), 0);
            EXPECT_TRUE(log.contains("could not be written; its detection is kept until the program ends"));
            EXPECT_EQ(pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound)), wave)
                << "the kept wave serves the next request without a second detection";
        }
    }
    std::vector<fs::path> after;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        after.push_back(entry.path());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "no file was written";
}

// Where the SVD path is taken by a folder, writing fails in a writable
// folder too: the same mend holds.
TEST_F(SourceWavePoolDetection, AFailedSvdWriteKeepsTheDetectedWave)
{
    const std::vector<float> samples = sineSamples(440.0, 1.5);
    const fs::path sound = folder / "tone.wav";
    writeFloatWave(sound, { samples }, 44100.0);
    fs::create_directories(sound.string() + ".svd");
    LogCapture log;
    SVSourceWave* wave = pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound));
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(pool()->containsSourceWave(wave));
    EXPECT_TRUE(wave->svdNeedsSaving());
    EXPECT_TRUE(log.contains("could not be written"));
    EXPECT_TRUE(fs::is_directory(sound.string() + ".svd"));
}

// A file without SVD that detection cannot hold (past the 32-bit sample
// indices, or without the memory): the pool answers no wave, keeps none for
// the path and writes no SVD; the log names the file and why.
TEST_F(SourceWavePoolDetection, AFileDetectionCannotHoldGivesNoWave)
{
    int files = 0;
    for (const OversizedDetectionCase& c : kOversizedDetectionCases) {
        SCOPED_TRACE(c.why);
        const std::string name = "long" + std::to_string(++files) + ".au";
        const fs::path sound = folder / name;
        writeSparseSoundFile(sound, c.frames);
        AddressSpaceLimit limit(kDetectionMemoryMargin);
        LogCapture log;
        EXPECT_EQ(pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound)), nullptr);
        EXPECT_TRUE(log.contains("Detection of " + name + " could not run: " + c.reason + "."));
        EXPECT_FALSE(fs::exists(sound.string() + ".svd"));
        EXPECT_EQ(pool()->getSourceWaveForSoundFile(nullptr, nullptr, posixFilePath(sound)), nullptr);
    }
}
