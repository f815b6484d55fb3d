// The batch commands of scripts: their argument checks and the texts they
// raise, the checking commands that end the program after their alerts, the
// questions about changed documents that a script may turn off for its own
// run only, and detection writing the melody definition.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVProcessSoundfileParams.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionQueue.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/RestPhrases.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/UserFoldersScope.h"
#include "tools/OVPhraseSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// Plain copies of the texts, so tests can compare them after the strings passed to the alert are
// gone.
struct Alert {
    std::string title;
    std::string message;
};

// Records its alerts (answering each with `alertAnswer`) and its ending
// instead of ending; "ProbeAction" records whether documents are asked
// about at that moment of a script.
class ScriptingApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(ScriptingApplication)
public:
    std::vector<Alert> alerts;
    // In the question about valid paths, 0 goes on and 1 is the "Quit" that ends the program.
    int32_t alertAnswer = 0;
    // Counted instead of ending, so the test process survives and can check what a script does
    // after its program should have ended.
    int32_t terminations = 0;
    std::vector<bool> probes;

    // A missing title or message is recorded as an empty text. The three remaining texts are not
    // recorded.
    int32_t showAlert(GNString* title, GNString* message, GNString*, GNString*, GNString*) override
    {
        alerts.push_back({ title ? title->getUTF8String() : "", message ? message->getUTF8String() : "" });
        return alertAnswer;
    }
    void terminate() override { ++terminations; }
    void performAction(GNAction* action) override
    {
        // Handled before the base class sees it. Each entry therefore also proves that the script
        // got as far as this action, which the tests use to tell whether a script stopped early.
        if (action->getName()->isEqualToCString("ProbeAction")) {
            probes.push_back(asksToSaveDocuments());
            return;
        }
        SVSonavireApplication::performAction(action);
    }
    // The documents open as they do once the start-up ended.
    void finishLaunchingForTest() { _finishedLaunching = true; }
};

GN_DEFINE_CLASS(ScriptingApplication, SVSonavireApplication) { }

// A document with changes that were never saved.
class EditedDocument : public GNDocument {
    GN_DECLARE_CLASS(EditedDocument)
public:
    // Reports changes at all times, so whether a question is asked can depend on the application's
    // setting alone.
    bool isDocumentEdited() override { return true; }
};

GN_DEFINE_CLASS(EditedDocument, GNDocument) { }

using Value = std::variant<std::string, double>;
using Arguments = std::vector<std::pair<std::string, Value>>;

// Builds an action directly, without a script file. That lets a test pass values such as NaN
// unchanged and receive the exception itself, which a script run turns into an alert.
GNAction* makeAction(const char* name, const Arguments& arguments)
{
    GNAction* action = GNAction::createWithName(text(name));
    for (const auto& [key, value] : arguments) {
        // The cast gives both branches of the conditional one common type; a string pointer and a
        // number pointer have none of their own.
        GNObject* object = std::holds_alternative<std::string>(value)
            ? static_cast<GNObject*>(text(std::get<std::string>(value)))
            : GNNumber::createWithDouble(std::get<double>(value));
        action->getArguments()->setObjectForKey(object, text(key));
    }
    return action;
}

// The property-list text of a value.
std::string plistValue(const Value& value)
{
    // The text goes in as it stands, so it must hold no characters with a meaning in XML, such as
    // < or &. Numbers get the six decimals of std::to_string: 100.0 becomes
    // <real>100.000000</real>.
    if (std::holds_alternative<std::string>(value))
        return "<string>" + std::get<std::string>(value) + "</string>";
    return "<real>" + std::to_string(std::get<double>(value)) + "</real>";
}

// A script of actions as a property list, written by hand as any editor
// would.
std::string scriptOf(const std::vector<std::pair<std::string, Arguments>>& actions)
{
    // An action's arguments are keys beside its "action" key in the same dictionary, so no
    // argument may itself be called "action". An empty list of actions still gives a well-formed
    // script with an empty array.
    std::string body;
    for (const auto& [name, arguments] : actions) {
        body += "<dict><key>action</key><string>" + name + "</string>";
        for (const auto& [key, value] : arguments)
            body += "<key>" + key + "</key>" + plistValue(value);
        body += "</dict>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>actions</key><array>\n"
        + body + "</array></dict>\n</plist>\n";
}

// Returns an empty text for a file that does not exist, so callers may read a log that was never
// written.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScriptingTest : public WindowTest {
protected:
    // The application is handed over by detach, which gives up the reference held here; the
    // fixture's base class takes it from there.
    GNApplication* makeApplication() override { return ScriptingApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        // One second of a steady tone, a sound file every command accepts.
        writeFloatWave(folders.pathOf("tone.wav"), { sineSamples(220.0, 1.0) }, 44100.0);
        // A script without actions: an existing, readable file that is no sound file, for the
        // cases that offer it as a source. The temporary stream closes at the end of the
        // statement, so the file is complete before any test uses it.
        std::ofstream(folders.pathOf("script.xml")) << scriptOf({});
    }

    void TearDown() override
    {
        // Walks a copy of the list, so a document that leaves the application's list while it
        // closes cannot shift the indexes of the others.
        GNRef<GNList> documents = GNList::createWithList(application->getDocuments());
        for (int32_t i = 0; i < documents->getCount(); ++i) {
            // Holds the document across both calls, in case closing its windows or leaving the
            // list gives up the other references to it.
            GNRef<GNDocument> document(static_cast<GNDocument*>(documents->getObjectAtIndex(i)));
            document->closeAllWindows();
            document->close();
        }
        // The pool is shared by the whole process, so waves left in it would carry over into the
        // next test.
        emptySourceWavePool();
        WindowTest::TearDown();
    }

    // The cast holds because makeApplication creates nothing but this class.
    ScriptingApplication* editor() { return static_cast<ScriptingApplication*>(application); }

    // The reason of the "ScriptingException" the action raises; "" when it
    // raises none, the name and reason of any other exception.
    std::string scriptingFailureOf(GNAction* action)
    {
        // Declared outside the guarded block, so the handler can fill it and it stays empty when
        // nothing is raised.
        std::string reason;
        GN_DURING
            application->performAction(action);
        GN_HANDLER
            const std::string name = localException->getName()->getUTF8String();
            reason = localException->getReason() ? localException->getReason()->getUTF8String() : "";
            // The name is put in front of a foreign exception's reason, so an exception of another
            // kind cannot pass for the expected one even if its text is the same.
            if (name != "ScriptingException")
                reason = name + ": " + reason;
        GN_ENDHANDLER
        return reason;
    }

    // Runs a script written into the test's folder, as Scripting > Open
    // Script does.
    void runScript(const std::vector<std::pair<std::string, Arguments>>& actions)
    {
        // The tests look for the log of a run in batch.log, beside this script and with the same
        // base name. Each run overwrites the script of the run before.
        const std::string path = folders.pathOf("batch.xml");
        // The stream is a temporary and closes here, before the application opens the file.
        std::ofstream(path) << scriptOf(actions);
        application->runScriptAtPath(GNFilePath::createWithPosixPath(text(path)));
    }

    // A member of the fixture, which GoogleTest creates anew for each test, so files written by
    // one test are not offered to the next.
    UserFoldersScope folders;
};

} // namespace

TEST_F(ScriptingTest, BadArgumentsRaiseTheirReasons)
{
    const std::string tone = folders.pathOf("tone.wav");
    const std::string script = folders.pathOf("script.xml");
    const std::string missing = folders.pathOf("missing.wav");
    // NaN compares false with everything, so a check that only rejects values of 0 or less would
    // let it through; the cases with infinity ask for the same care at the upper end.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    // Each case breaks one rule, and the order of the checks matters: the cases on tempo, pitch,
    // algorithm and format give no destination, yet expect their own reason, so these checks must
    // come before the one for the destination. In the "empty source" case the two spaces in the
    // reason enclose the empty path. The reasons for NewArrangementForProcessing begin with
    // "ProcessSoundfile:", so the texts follow the shared checks, not the command.
    const struct {
        const char* what;
        const char* command;
        Arguments arguments;
        std::string reason;
    } cases[] = {
        // The source: absent, of the wrong kind, empty, missing, no sound file.
        { "no source", "DetectSoundfile", {}, "DetectSoundfile: sourceSoundfile not defined." },
        { "source a number", "DetectSoundfile", { { "sourceSoundfile", 3.0 } },
            "Parameter 'sourceSoundfile' has to be a string!" },
        { "empty source", "DetectSoundfile", { { "sourceSoundfile", std::string() } },
            "DetectSoundfile:  is invalid." },
        { "missing source", "ProcessSoundfile", { { "sourceSoundfile", missing } },
            "ProcessSoundfile: " + missing + " does not exist." },
        // A script as the source is never opened (it would run as a script).
        { "script as source", "ProcessSoundfile", { { "sourceSoundfile", script } },
            "ProcessSoundfile: " + script + " is invalid." },
        { "folder as source", "DetectSoundfile", { { "sourceSoundfile", folders.getRoot() } },
            "DetectSoundfile: " + folders.getRoot() + " is invalid." },
        // Processing: tempo and duration.
        { "both factor and tempo", "ProcessSoundfile",
            { { "sourceSoundfile", tone }, { "durationFactor", 2.0 }, { "tempoBPM", 90.0 } },
            "ProcessSoundfile: Only durationFactor OR tempoBPM can be given!" },
        { "factor 0", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "durationFactor", 0.0 } },
            "ProcessSoundfile: durationFactor is invalid." },
        { "negative factor", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "durationFactor", -2.0 } },
            "ProcessSoundfile: durationFactor is invalid." },
        { "factor not a number", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "durationFactor", notANumber } },
            "ProcessSoundfile: durationFactor is invalid." },
        { "tempo 0", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "tempoBPM", 0.0 } },
            "ProcessSoundfile: tempoBPM is invalid." },
        { "endless tempo", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "tempoBPM", infinite } },
            "ProcessSoundfile: tempoBPM is invalid." },
        { "factor a text", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "durationFactor", std::string("2") } },
            "Parameter 'durationFactor' has to be a number!" },
        { "pitch not finite", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "pitchOffset", infinite } },
            "ProcessSoundfile: pitchOffset is invalid." },
        // Processing: names of algorithms and formats.
        { "unknown algorithm", "ProcessSoundfile",
            { { "sourceSoundfile", tone }, { "playAlgorithm", std::string("Voice4") } },
            "Parameter 'playAlgorithm' has invalid string!" },
        { "algorithm a number", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "playAlgorithm", 11.0 } },
            "Parameter 'playAlgorithm' has to be a string!" },
        { "unknown file format", "ProcessSoundfile",
            { { "sourceSoundfile", tone }, { "soundFileFormat", std::string("MP3") } },
            "Parameter 'soundFileFormat' has invalid string!" },
        { "unknown sample format", "ProcessSoundfile",
            { { "sourceSoundfile", tone }, { "sampleFormat", std::string("PCM8Int") } },
            "Parameter 'sampleFormat' has invalid string!" },
        { "rate a text", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "sampleRate", std::string("48k") } },
            "Parameter 'sampleRate' has to be a number!" },
        { "rate 0", "ProcessSoundfile", { { "sourceSoundfile", tone }, { "sampleRate", 0.0 } },
            "ProcessSoundfile: sampleRate is invalid." },
        // Destinations.
        { "no destination", "ProcessSoundfile", { { "sourceSoundfile", tone } },
            "ProcessSoundfile: destinationSoundfile not defined." },
        { "destination below a file", "ProcessSoundfile",
            { { "sourceSoundfile", tone }, { "destinationSoundfile", tone + "/out.wav" } },
            "ProcessSoundfile: directory " + tone + " cannot be written." },
        { "root as destination folder", "NewArrangementForProcessing", { { "destinationFolder", std::string("/") } },
            "ProcessSoundfile: directory / is invalid." },
        // A source the application cannot open as a document (here: one
        // offered before its start-up ended).
        { "source not opened", "ProcessSoundfile",
            { { "sourceSoundfile", tone }, { "destinationSoundfile", folders.pathOf("out/tone.wav") } },
            "ProcessSoundfile: " + tone + " cannot be opened." },
        { "no destination folder", "NewArrangementForProcessing", {},
            "ProcessSoundfile: destinationFolder not defined." },
        { "destination folder below a file", "NewArrangementForProcessing",
            { { "destinationFolder", tone + "/batch" } },
            "ProcessSoundfile: directory " + tone + "/batch cannot be written." },
        // Detection parameters.
        { "limit a text", "DetectSoundfile", { { "sourceSoundfile", tone }, { "lowPitchLimit", std::string("low") } },
            "Parameter 'lowPitchLimit' has to be a number!" },
        { "no note name", "DetectSoundfile", { { "sourceSoundfile", tone }, { "lowPitchName", std::string("xyz") } },
            "Parameter 'lowPitchName' has invalid data!" },
        { "no high note name", "DetectSoundfile", { { "sourceSoundfile", tone }, { "highPitchName", std::string("") } },
            "Parameter 'highPitchName' has invalid data!" },
        { "high name a number", "DetectSoundfile", { { "sourceSoundfile", tone }, { "highPitchName", 60.0 } },
            "Parameter 'highPitchName' has to be a string!" },
        { "single name", "DetectSoundfile", { { "sourceSoundfile", tone }, { "singlePitchName", std::string("?") } },
            "Parameter 'singlePitchName' has invalid data!" },
        { "separateNotes checked", "DetectSoundfile",
            { { "sourceSoundfile", tone }, { "separateNotes", std::string("yes") } },
            "Parameter 'separateNotes' has to be a number!" },
        { "configuration flag a text", "SetConfigurationParameters",
            { { "shouldCheckChangedDocuments", std::string("no") } },
            "Parameter 'shouldCheckChangedDocuments' has to be a number!" },
    };
    // The actions are performed directly, because within a script the exception would end as an
    // alert and its reason would not reach this comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scriptingFailureOf(makeAction(c.command, c.arguments)), c.reason);
    }
    // Nothing was opened on the way to any of these failures.
    EXPECT_EQ(application->getDocuments()->getCount(), 0);
    // The folder of this destination would be tone.wav itself, so nothing may have been made below
    // it.
    EXPECT_FALSE(std::filesystem::exists(tone + "/out.wav"));
}

TEST_F(ScriptingTest, TheDestinationTakesTheExtensionOfTheChosenFormat)
{
    const std::string tone = folders.pathOf("tone.wav");
    const struct {
        const char* given;
        const char* format;
        const char* expected;
    } cases[] = {
        { "out/take.wav", "AIFF", "out/take.aif" },   // a sound-file extension gives way
        { "out/take", "SND", "out/take.au" },          // none given
        { "deep/er/take.aif", "WAV", "deep/er/take.wav" },  // folders made on the way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        GNAction* action = makeAction("ProcessSoundfile", { { "sourceSoundfile", tone },
            { "destinationSoundfile", folders.pathOf(c.given) }, { "soundFileFormat", std::string(c.format) } });
        GNRef<SVProcessSoundfileParams> params = SVProcessSoundfileParams::allocAndInit();
        // The format has to be settled first: it is stored in the parameters, and the destination
        // below takes its extension from there. With "out/take.wav" and AIFF, the parameters hold
        // AIFF and the path becomes "out/take.aif".
        editor()->scriptGetSoundFileFormat(action, params, editor()->scriptGetSourceSoundfile(action));
        GNFilePath* destination = editor()->scriptGetDestinationSoundfile(action, params, true);
        ASSERT_NE(destination, nullptr);
        EXPECT_EQ(destination->getPosixPath()->getUTF8String(), folders.pathOf(c.expected));
        // The folder has to exist as soon as the destination is settled, although no sound has
        // been written yet.
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folders.pathOf(c.expected)).parent_path()));
    }
}

TEST_F(ScriptingTest, FormatsFromAnEightBitSourceWriteSixteenBitsAtTheSourcesRate)
{
    // An 8-bit source at 22050 Hz: its format and rate are kept, its
    // resolution is one no export writes.
    const std::string source = folders.pathOf("eight.wav");
    {
        // The name ends in .wav but the content is AIFF, so the format expected below can only
        // come from reading the file, not from its extension.
        GNSoundFile* writer = GNSoundFile::createForWritingAtPath(GNFilePath::createWithPosixPath(text(source)),
            GNSoundFileFormatAIFF, GNAudioMono, 22050.0, GNAudioSampleFormatInt8);
        ASSERT_NE(writer, nullptr);
        std::vector<float> samples = sineSamples(220.0, 0.2, 22050.0);
        // One pointer per channel, hence a single one for mono. 0.2 s at 22050 Hz are 4410
        // samples.
        const float* channels[] = { samples.data() };
        writer->appendSamples(channels, static_cast<int32_t>(samples.size()));
        // The file has to be closed before the application reads its format.
        writer->close();
    }
    // The action asks for the source's formats and names WAV as well, so the test also settles
    // which of the two wins.
    GNAction* action = makeAction("ProcessSoundfile", { { "sourceSoundfile", source },
        { "soundFormatsFromSource", 1.0 }, { "soundFileFormat", std::string("WAV") }, { "skipIfTargetExists", 1.0 } });
    GNRef<SVProcessSoundfileParams> params = SVProcessSoundfileParams::allocAndInit();
    editor()->scriptGetSoundFileFormat(action, params, editor()->scriptGetSourceSoundfile(action));
    // AIFF, as in the source: the WAV named in the action is passed over once the formats come
    // from the source.
    EXPECT_EQ(params->getFileFormat(), GNSoundFileFormatAIFF);
    // The 8-bit source is raised to 16 bits, while its rate of 22050 Hz is kept as it is.
    EXPECT_EQ(params->getSampleFormat(), GNAudioSampleFormatInt16);
    EXPECT_DOUBLE_EQ(params->getSampleRate(), 22050.0);
    EXPECT_TRUE(params->shouldSkipIfTargetExists());
    // The action says nothing about editing, so this is the value without an argument.
    EXPECT_FALSE(params->shouldAllowUserEditing());
}

TEST_F(ScriptingTest, NotAskingAboutChangedDocumentsLastsOnlyAsLongAsItsScript)
{
    // The two probes stand around the setting: the first sees the state in which a script starts,
    // the second the state just after the change.
    runScript({ { "ProbeAction", {} }, { "SetConfigurationParameters", { { "shouldCheckChangedDocuments", 0.0 } } },
        { "ProbeAction", {} } });
    EXPECT_EQ(editor()->probes, (std::vector<bool> { true, false }));
    // The script ended: a closing document is asked about again.
    EXPECT_TRUE(editor()->asksToSaveDocuments());

    // A script that fails after turning the questions off ends the same way.
    const std::string title = titleOfAlertAnsweredDuring(0, [&] {
        // The second action has no source and raises, so the script breaks off while the questions
        // are still turned off.
        runScript({ { "SetConfigurationParameters", { { "shouldCheckChangedDocuments", 0.0 } } },
            { "ProcessSoundfile", {} }, { "ProbeAction", {} } });
    });
    EXPECT_EQ(title, "Scripting");
    // Still the two entries of the first script: the probe after the failing action never ran.
    EXPECT_EQ(editor()->probes.size(), 2u);
    // Restoring the questions must not depend on reaching the script's last action, or one failed
    // batch would leave them off for the rest of the session.
    EXPECT_TRUE(editor()->asksToSaveDocuments());
}

TEST_F(ScriptingTest, WithoutQuestionsAChangedDocumentIsClosedUnasked)
{
    GNRef<GNDocument> document = EditedDocument::allocAndInit();
    application->addDocument(document);
    // Performed outside a script, so no end of a script turns the questions on again; the test has
    // to do that itself further down.
    application->performAction(makeAction("SetConfigurationParameters", { { "shouldCheckChangedDocuments", 0.0 } }));
    // With the questions off, both calls give 2 for a document that reports changes: this one for
    // a single document, the next for all documents at once.
    EXPECT_EQ(application->askToSaveDocument(document), 2);
    EXPECT_EQ(application->reviewUnsavedDocuments(), 2);
    // Turned on again, the questions come back.
    application->performAction(makeAction("SetConfigurationParameters", { { "shouldCheckChangedDocuments", 1.0 } }));
    EXPECT_TRUE(editor()->asksToSaveDocuments());
    // Taken out by hand, so TearDown does not find this document, which stays edited for good, in
    // the application's list.
    application->removeDocument(document);
}

TEST_F(ScriptingTest, TheCheckingCommandsEndTheProgramAfterTheirAlertsWhenAFileIsNotReady)
{
    const std::string tone = folders.pathOf("tone.wav");
    const std::string missing = folders.pathOf("missing.wav");
    const std::string script = folders.pathOf("script.xml");
    // The answer matters only for the question about valid paths, where the same file ends the
    // program with 1 and not with 0. In the other cases the answer is 0 and the program ends all
    // the same. tone.wav appears both as valid and as undetected: having a readable path is enough
    // for the first command but not for the second.
    const struct {
        const char* what;
        const char* command;
        std::vector<std::string> sources;
        int32_t answer;
        std::string message;
        int32_t terminations;
        std::string logged;
    } cases[] = {
        // A file that does not exist or is no sound file is invalid.
        { "missing", "CheckIfAllSoundfilePathsAreValid", { tone, missing }, 0,
            "There are invalid Soundfiles. See Logfile for Details!", 1,
            "Sound File " + missing + " cannot be opened!" },
        { "a script", "CheckIfAllSoundfilesAreReadyToProcess", { script }, 0,
            "There are invalid Soundfiles. See Logfile for Details!", 1,
            "Sound File " + script + " cannot be opened!" },
        // Paths that are all valid: the question, whose "Quit" ends.
        { "valid, go on", "CheckIfAllSoundfilePathsAreValid", { tone }, 0, "All Soundfiles Paths are valid. Go on?",
            0, "" },
        { "valid, quit", "CheckIfAllSoundfilePathsAreValid", { tone }, 1, "All Soundfiles Paths are valid. Go on?",
            1, "" },
        // Ready to process needs every file detected.
        { "undetected", "CheckIfAllSoundfilesAreReadyToProcess", { tone }, 0,
            "There are undetected Soundfiles. See Logfile for Details!", 1,
            "Sound File " + tone + " has to be detected first!" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor()->alerts.clear();
        editor()->terminations = 0;
        editor()->alertAnswer = c.answer;
        // The checking command has no arguments of its own; it finds the files in the actions that
        // follow it. Those are probes that merely carry a sourceSoundfile, so no file is processed
        // and each one that runs leaves an entry.
        std::vector<std::pair<std::string, Arguments>> actions { { c.command, {} } };
        for (const std::string& source : c.sources)
            actions.push_back({ "ProbeAction", { { "sourceSoundfile", source } } });
        // Without this, a line logged by an earlier case could satisfy the search below.
        std::filesystem::remove(folders.pathOf("batch.log"));
        editor()->probes.clear();
        runScript(actions);
        // Fatal, because the next lines read the first entry. It also rules out a second alert,
        // such as the question following the report of invalid files.
        ASSERT_EQ(editor()->alerts.size(), 1u);
        EXPECT_EQ(editor()->alerts[0].title, "Checking Soundfiles");
        EXPECT_EQ(editor()->alerts[0].message, c.message);
        EXPECT_EQ(editor()->terminations, c.terminations);
        // An ended program runs none of the script's later actions.
        EXPECT_EQ(editor()->probes.size(), c.terminations ? 0u : c.sources.size());
        const std::string log = readText(folders.pathOf("batch.log"));
        // Cases that expect no line in the log leave this text empty and skip the search.
        if (!c.logged.empty())
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST_F(ScriptingTest, DetectingWritesTheMelodyDefinitionOnceAndThenOnlyLogs)
{
    RestPhraseRecipe recipe { "phrase", 100.0, { 57, 60, 64 }, 5 };
    recipe.noteCount = 4;
    recipe.shortestRest = 0.15;
    OVPhrase phrase = makeRestPhrase(recipe);
    const std::string source = folders.pathOf("phrase.wav");
    writeFloatWave(source, OVPhraseSynthesizer::render(phrase), phrase.sampleRate);
    // The extension is added to the full file name, not exchanged: phrase.wav gets phrase.wav.svd.
    const std::string definition = source + ".svd";
    // A definition already present would let the check after the run succeed without any
    // detection.
    ASSERT_FALSE(std::filesystem::exists(definition));

    runScript({ { "DetectSoundfile",
        { { "sourceSoundfile", source }, { "isPitchedSound", 1.0 }, { "lowPitchName", std::string("C2") },
            { "highPitchName", std::string("C5") }, { "tempo", 100.0 } } } });
    // The message after << is evaluated only when the check fails, and then there is an alert to
    // read.
    EXPECT_TRUE(editor()->alerts.empty()) << editor()->alerts[0].message;
    ASSERT_TRUE(std::filesystem::exists(definition));
    // Starts as false, so only the pool's answer can make it true.
    bool detected = false;
    bool needsChecking = true;
    // The pool is asked for the file's state in addition to the check that the definition exists,
    // so a definition it does not recognise as a detection would fail here.
    ASSERT_EQ(SVSourceWavePool::getSharedInstance()->getDetectionInfoForSoundFile(
                  GNFilePath::createWithPosixPath(text(source)), nullptr, &detected, &needsChecking),
        0);
    EXPECT_TRUE(detected);

    // The second run must leave the definition untouched. The time is taken between the runs, and
    // any rewriting would move it, even one with the same content.
    const auto written = std::filesystem::last_write_time(definition);
    // Given without pitch limits or tempo: for a file already detected, the command stops at the
    // log entry, and a repeated batch keeps the first result.
    runScript({ { "DetectSoundfile", { { "sourceSoundfile", source } } } });
    EXPECT_EQ(std::filesystem::last_write_time(definition), written);
    EXPECT_NE(readText(folders.pathOf("batch.log")).find("Sound File " + source + " has already been detected."),
        std::string::npos);
}

TEST_F(ScriptingTest, DetectingAFileWithoutSoundSaysItCannotBeOpened)
{
    // A sound file of no frames: nothing to detect notes in.
    const std::string empty = folders.pathOf("empty.wav");
    // One channel that holds no samples, not a list without channels, so the file has a valid
    // layout and a length of 0 frames.
    writeFloatWave(empty, { std::vector<float>() }, 44100.0);
    // Here the reason names the file without its folder, unlike the reasons of the argument
    // checks, which give the full path.
    EXPECT_EQ(scriptingFailureOf(makeAction("DetectSoundfile", { { "sourceSoundfile", empty } })),
        "DetectSoundfile: Sound File empty.wav cannot be opened.");
}
