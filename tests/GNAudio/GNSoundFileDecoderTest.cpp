// The outside decoder: fake decoders (small shell scripts) show how their
// output moves the progress, how their exit status answers, that the source
// path arrives as the one argument exactly as it is, and that decoding is
// unavailable until a decoder is set.
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the progress hooks were told, in order.
struct ProgressRecord {
    std::vector<std::string> calls;  // "begin TITLE | MESSAGE", "end"
    std::vector<float> progress;
    // Written when the progress reaches this value, for a decoder that waits.
    float signalAt = -1.0f;
    std::string signalFifo;
};

ProgressRecord* record = nullptr;

void recordBegin(GNString* title, GNString* message)
{
    record->calls.push_back("begin " + title->getUTF8String() + " | " + message->getUTF8String());
}

void recordProgress(float value)
{
    record->progress.push_back(value);
    if (value == record->signalAt) {
        const int fifo = open(record->signalFifo.c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(write(fifo, "go\n", 3), 3);
        close(fifo);
    }
}

void recordEnd()
{
    record->calls.push_back("end");
}

class GNSoundFileDecoderTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        record = &_record;
        GNSoundFile::ProgressHooks hooks;
        hooks.begin = &recordBegin;
        hooks.setProgress = &recordProgress;
        hooks.end = &recordEnd;
        GNSoundFile::setDecoderProgressHooks(hooks);
        _source = _folder / "take.mp3";
        writeBytes(_source, { 0xFF, 0xFB });
    }

    void TearDown() override
    {
        GNSoundFile::setDecoderPath(nullptr);
        GNSoundFile::setDecoderProgressHooks({});
        record = nullptr;
        PoolTest::TearDown();
    }

    // A decoder that runs `body` (shell commands) and is set as the decoder.
    fs::path installDecoder(const std::string& body, fs::perms permissions = fs::perms::owner_all)
    {
        const fs::path decoder = _folder / ("decoder" + std::to_string(++_decoders) + ".sh");
        const std::string script = "#!/bin/sh\n" + body + "\n";
        writeBytes(decoder, std::vector<uint8_t>(script.begin(), script.end()));
        fs::permissions(decoder, permissions);
        GNSoundFile::setDecoderPath(filePathOf(decoder));
        return decoder;
    }

    // Paths as the system hands them over: their names read as UTF-8.
    static GNFilePath* pathOf(const fs::path& path)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCStringInEncoding(path.c_str(),
            GNStringEncodingUTF8));
    }

    bool decode(const fs::path& source)
    {
        return GNSoundFile::decodeSoundFile(pathOf(source), pathOf(_folder / "take.wav"));
    }

    TemporaryFolder _folder;
    fs::path _source;
    ProgressRecord _record;
    int _decoders = 0;
};

TEST_F(GNSoundFileDecoderTest, OutputMovesTheProgressAndTheExitStatusAnswers)
{
    struct Case {
        const char* name;
        const char* output;
        int exitCode;
        std::vector<float> progress;  // after the 0 of the start
        bool decoded;
    };
    const Case cases[] = {
        { "a space, then 42", " 42 percent", 0, { 0.42f }, true },
        { "100 is the whole", "100 done", 0, { 1.0f }, true },
        { "the number ends at the third byte", "42% of 1000 frames", 0, { 0.42f }, true },
        { "two spaces and one digit", "  7 percent", 0, { 0.07f }, true },
        { "four bytes are ignored", "1234", 0, {}, true },
        { "fewer still", "77", 0, {}, true },
        { "output not beginning with a number", "done 50 percent", 0, {}, true },
        { "no more than the whole", "250 percent", 0, { 1.0f }, true },
        { "no output", "", 0, {}, true },
        { "a failing decoder", " 42 percent", 3, { 0.42f }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _record = {};
        installDecoder("printf '%s' '" + std::string(c.output) + "'\nexit " + std::to_string(c.exitCode));
        EXPECT_EQ(decode(_source), c.decoded);
        std::vector<float> expected { 0.0f };
        expected.insert(expected.end(), c.progress.begin(), c.progress.end());
        EXPECT_EQ(_record.progress, expected);
        EXPECT_EQ(_record.calls, (std::vector<std::string> { "begin Decode | Decoding take.mp3", "end" }));
    }
}

// The progress hooks the program's start-ups install (the headless host's
// and the application's) have the log tell a decoding: its message, each
// tenth reached once, and its end.
TEST_F(GNSoundFileDecoderTest, TheProgramsStartUpLogsTheDecodersProgress)
{
    GNSoundFile::setDecoderProgressHooks(GNAudioEngineHost::getLoggedDecoderProgressHooks());
    LogCapture log;
    installDecoder("printf ' 42 percent'");
    EXPECT_TRUE(decode(_source));
    EXPECT_TRUE(log.contains("Decoding take.mp3"));
    EXPECT_EQ(log.count("Decoding: 0 %"), 1);
    EXPECT_EQ(log.count("Decoding: 40 %"), 1);
    EXPECT_TRUE(log.contains("Decoding ended."));
    EXPECT_TRUE(_record.calls.empty());
}

TEST_F(GNSoundFileDecoderTest, ProgressFollowsTheDecoderStepByStep)
{
    // The decoder reports 42, waits until the progress shows it, then
    // reports 100: each report arrives on its own.
    const fs::path fifo = _folder / "go";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    _record.signalAt = 0.42f;
    _record.signalFifo = fifo.string();
    installDecoder("printf ' 42 percent'\nread go < '" + fifo.string() + "'\nprintf '100 percent'");
    EXPECT_TRUE(decode(_source));
    EXPECT_EQ(_record.progress, (std::vector<float> { 0.0f, 0.42f, 1.0f }));
}

TEST_F(GNSoundFileDecoderTest, SourcePathArrivesAsTheOnlyArgumentUnchanged)
{
    struct Case {
        const char* name;
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        { "spaces and quotes", "my \"best\" takes", "it's a \"take\" $HOME `id`.mp3" },
        { "a leading dash and a semicolon", "-n", "-e; rm x.mp3" },
        { "non-Latin letters", "Übungen", "Étude für Kontrabaß.mp3" },
    };
    const fs::path seen = _folder / "seen";
    installDecoder("printf '%s\\n' \"$#\" \"$1\" > '" + seen.string() + "'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _record = {};
        fs::create_directories(_folder / c.folder);
        const fs::path source = _folder / c.folder / c.file;
        writeBytes(source, { 0xFF, 0xFB });
        ASSERT_TRUE(decode(source));
        const std::vector<uint8_t> bytes = readBytes(seen);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1\n" + source.string() + "\n");
        EXPECT_EQ(_record.calls.front(), "begin Decode | Decoding " + std::string(c.file));
    }
}

TEST_F(GNSoundFileDecoderTest, UnavailableUntilADecoderIsSet)
{
    // Nothing sets a decoder: decoding answers false at once, showing nothing.
    EXPECT_EQ(GNSoundFile::getDecoderPath(), nullptr);
    EXPECT_FALSE(GNSoundFile::isDecoderAvailable());
    EXPECT_FALSE(decode(_source));

    GNSoundFile::setDecoderPath(filePathOf(_folder / "missing.sh"));
    EXPECT_FALSE(GNSoundFile::isDecoderAvailable());
    EXPECT_FALSE(decode(_source));
    GNSoundFile::setDecoderPath(filePathOf(_folder.path()));
    EXPECT_FALSE(GNSoundFile::isDecoderAvailable());
    EXPECT_FALSE(decode(_source));
    EXPECT_TRUE(_record.calls.empty());
    EXPECT_TRUE(_record.progress.empty());

    // A decoder that cannot be started answers false after showing the start.
    installDecoder("exit 0", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(GNSoundFile::isDecoderAvailable());
    LogCapture log;
    EXPECT_FALSE(decode(_source));
    EXPECT_TRUE(log.contains("GNTask::run failed"));
    EXPECT_EQ(_record.calls, (std::vector<std::string> { "begin Decode | Decoding take.mp3", "end" }));

    // Without progress hooks a decoder still runs.
    GNSoundFile::setDecoderProgressHooks({});
    _record = {};
    installDecoder("printf ' 42 percent'");
    EXPECT_TRUE(decode(_source));
    EXPECT_TRUE(_record.progress.empty());
}

} // namespace
