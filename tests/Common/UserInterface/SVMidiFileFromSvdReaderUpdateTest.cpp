// Older melody-definition files, without a MIDI entry: a view that meets
// them while it paints gets their notes built in memory and no alert; the
// update question comes once, at the next idle pass; "Don't Update" leaves
// the files as they were, "Always Update" rewrites them, and a file inside
// a soundbank archive is never rewritten.
#include "Common/Model/SVRawNote.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVMidiFileFromSvdReader.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNRootView.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds sound files whose definition has lost its MIDI entry, paints a view that asks for their
// notes, runs one idle pass and compares what was asked, stored and written. The view and the
// function that answers the update question share the global gQuestion, which is how a question
// asked in the middle of a paint is told from one asked at idle time. The order matters: the files
// and preferences are made ready first, then comes the paint, then the idle pass, and the bytes on
// the disk are compared with those read before the paint.
GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

GNData* dataOfBytes(const std::vector<uint8_t>& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The update question as the user answers it, and when it was asked.
struct Question {
    // The number handed back as the user's choice. In the cases below 0 goes with "Always Update"
    // and 1 with "Don't Update".
    int32_t answer = 1;
    int32_t asked = 0;
    int32_t askedWhilePainting = 0;
    // True only while NotesView::drawRect runs its loop. answerQuestion reads it to count a
    // question that interrupts a paint.
    bool painting = false;
    std::string title;
    std::string buttons;
};
// Global because the question function is a free function with no object to keep its records in.
// SetUp and each case assign a fresh Question, so the counts start at 0.
Question gQuestion;

// Answers at once in place of an alert, so no test waits for a user. Title and buttons are
// overwritten by each call and therefore show the question asked last.
int32_t answerQuestion(GNString* title, GNString*, GNString* alwaysUpdate, GNString* dontUpdate)
{
    ++gQuestion.asked;
    if (gQuestion.painting)
        ++gQuestion.askedWhilePainting;
    gQuestion.title = title->getCString();
    gQuestion.buttons = std::string(alwaysUpdate->getCString()) + " / " + dontUpdate->getCString();
    return gQuestion.answer;
}

// Asks for the notes of its sound files while it paints, as the sound-file
// overview does.
class NotesView : public GNView {
    GN_DECLARE_CLASS(NotesView)
public:
    void drawRect(GNRect) override
    {
        gQuestion.painting = true;
        // Each paint starts its list anew. Without this the second display of a case would leave
        // four counts instead of the { 3, 3 } it expects.
        noteCounts.clear();
        for (const auto& [path, context] : files) {
            // An empty context is passed on as null and stands for a file on the disk. Otherwise
            // it is the identifier under which the file's archive was registered.
            GNDictionary* info = SVGetMidiInfoForPath(text(path), nullptr, context.empty() ? nullptr : text(context));
            auto* notes = info ? dynamic_cast<GNList*>(info->getObjectForKey(text("notes"))) : nullptr;
            // A missing dictionary, or one without a notes list, counts as 0, so a failed lookup
            // shows as a wrong count and not as a crash inside the paint.
            noteCounts.push_back(notes ? notes->getCount() : 0);
        }
        gQuestion.painting = false;
    }
    std::vector<std::pair<std::string, std::string>> files;  // path, archive identifier
    std::vector<int32_t> noteCounts;
};
GN_DEFINE_CLASS(NotesView, GNView) { }

// Only a key: registerArchive and the view's files must use the same string, while the bank itself
// is written to the temporary folder under another path.
constexpr const char* kIdentifier = "/banks/Older.tessel";

class OlderDefinitionTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNPreferences* prefs = useTestPreferences();
        // Storing null clears the answer to the question. A false left here by an earlier test
        // would keep the question from being asked at all.
        prefs->setObjectForKey(nullptr, text("SVAskForSVDUpdating"));
        prefs->setObjectForKey(nullptr, text("SVUpdateSVDsInMelodyManager"));
        prefs->setObjectForKey(GNNumber::createWithBool(false), text("SVWritePeriodsToSVD"));
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        SVMidiFileFromSvdReader::setUpdateQuestionFunction(&answerQuestion);
        gQuestion = Question();
        window = makeTopLevelWindow(200, 100);
        window->makeKeyAndOrderFront();
        view = NotesView::create();
        view->setFrame(GNRect { { 0, 0 }, { 200, 100 } });
        window->getRootView()->addSubview(view);
    }
    void TearDown() override
    {
        // The cached dictionaries belong to no object of this fixture and would outlive the test.
        // They are dropped first, while the view that lists their paths is still there.
        for (const auto& [path, context] : view->files)
            SVRemoveMidiInfoForPath(text(path));
        window->orderOut();
        window->release();
        SVMidiFileFromSvdReader::setUpdateQuestionFunction(nullptr);
        emptySourceWavePool();
        GNProgressPanel::discardSharedProgressPanel();
        WindowTest::TearDown();
    }

    // A detected sound file whose definition was written by the pool and
    // then stripped of its MIDI entry, as an older program left it. Answers
    // the sound file's path and the definition's bytes.
    std::pair<std::string, std::vector<uint8_t>> olderFile(const std::string& name)
    {
        const std::filesystem::path sound = folder / (name + ".wav");
        writeFloatWave(sound, { sineSamples(220.0, 4.0) }, 44100.0);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(sound), 3);
        EXPECT_NE(wave, nullptr);
        EXPECT_TRUE(SVSourceWavePool::getSharedInstance()->writeSvdFile(wave));
        // The detected wave must not stay in the pool, or the later paint could find it there
        // instead of starting from the files.
        emptySourceWavePool();
        const std::string svd = sound.string() + ".svd";
        SVSvdChunks chunks = SVSvdChunks::parse(dataOfFile(svd));
        // Makes sure the pool did write a MIDI entry, since otherwise leaving it out below would
        // prove nothing.
        EXPECT_NE(chunks.getPayload("MIDI"), nullptr);
        // The definition is put together again from its own INFO and DATA payloads. The version
        // stays the pool's current one, so it is the missing entry, not the version number, that
        // makes this file an older one.
        GNDictionary* older = GNDictionary::create();
        older->setObjectForKey(GNNumber::createWithInt(static_cast<int32_t>(SVSourceWavePool::kSvdVersion)),
            text("VRSN"));
        older->setObjectForKey(chunks.getPayload("INFO"), text("INFO"));
        older->setObjectForKey(chunks.getPayload("DATA"), text("DATA"));
        EXPECT_TRUE(GNArchiver::create()->writeObjectsToFile(older, posixFilePath(svd)));
        EXPECT_EQ(SVSvdChunks::parse(dataOfFile(svd)).getPayload("MIDI"), nullptr);
        // Read after the definition was replaced, so the bytes that the tests compare with are
        // those of the stripped file.
        return { sound.string(), readBytes(svd) };
    }
    static GNData* dataOfFile(const std::string& path)
    {
        return GNData::createWithContentsOfFilePath(posixFilePath(path));
    }
    static bool hasMidiEntry(const std::string& svd)
    {
        return SVSvdChunks::parse(dataOfFile(svd)).getPayload("MIDI") != nullptr;
    }
    // Answers false and leaves the value untouched when nothing is stored, which keeps a missing
    // preference apart from a stored false.
    static bool preference(const char* key, bool* value)
    {
        GNPreferences* prefs = GNPreferences::getSharedPreferences();
        if (!prefs->getObjectForKey(text(key)))
            return false;
        *value = prefs->getBoolForKey(text(key));
        return true;
    }

    TemporaryFolder folder;
    GNWindow* window = nullptr;
    NotesView* view = nullptr;
};

TEST_F(OlderDefinitionTest, TheQuestionComesOnceAfterThePaintAndItsAnswerHolds)
{
    struct Case {
        const char* name;
        int32_t answer;
        bool rewritten;
    };
    const Case kCases[] = {
        { "Don't Update: the files stay as they were", 1, false },
        { "Always Update: the files get their MIDI entry", 0, true },
    };
    // Gives each case new names (first0, then first1), so the second case cannot meet files or
    // dictionaries of the first.
    int round = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before stored false here when its question was answered. Unless that is
        // cleared, the second case would not be asked.
        GNPreferences::getSharedPreferences()->setObjectForKey(nullptr, text("SVAskForSVDUpdating"));
        gQuestion = Question();
        gQuestion.answer = c.answer;
        const auto [first, firstBytes] = olderFile("first" + std::to_string(round));
        const auto [second, secondBytes] = olderFile("second" + std::to_string(round));
        ++round;
        view->files = { { first, "" }, { second, "" } };

        view->display();
        // The paint got the notes, built in memory, and asked nothing.
        EXPECT_EQ(view->noteCounts, (std::vector<int32_t> { 3, 3 }));
        EXPECT_EQ(gQuestion.asked, 0);
        EXPECT_TRUE(SVMidiFileFromSvdReader::getSharedInstance()->isUpdateQuestionPending());
        EXPECT_EQ(readBytes(first + ".svd"), firstBytes);
        // Building them showed the progress panel, once for both; the idle
        // pass takes it down before the question.
        EXPECT_TRUE(SVMidiFileFromSvdReader::getSharedInstance()->isProgressShown());
        EXPECT_TRUE(GNProgressPanel::getSharedProgressPanel()->isVisible());

        application->runIdlePass();
        EXPECT_FALSE(SVMidiFileFromSvdReader::getSharedInstance()->isProgressShown());
        // Two files lacked the entry, yet there is one question for both.
        EXPECT_EQ(gQuestion.asked, 1);
        EXPECT_EQ(gQuestion.askedWhilePainting, 0);
        EXPECT_EQ(gQuestion.title, "Melody Manager");
        EXPECT_EQ(gQuestion.buttons, "Always Update / Don't Update");
        // Both variables start with the opposite of what is expected, so a preference that was
        // never stored fails the comparison as well.
        bool update = !c.rewritten;
        bool ask = true;
        EXPECT_TRUE(preference("SVUpdateSVDsInMelodyManager", &update));
        EXPECT_EQ(update, c.rewritten);
        EXPECT_TRUE(preference("SVAskForSVDUpdating", &ask));
        EXPECT_FALSE(ask);
        EXPECT_EQ(hasMidiEntry(first + ".svd"), c.rewritten);
        EXPECT_EQ(hasMidiEntry(second + ".svd"), c.rewritten);
        if (!c.rewritten) {
            EXPECT_EQ(readBytes(first + ".svd"), firstBytes);
            EXPECT_EQ(readBytes(second + ".svd"), secondBytes);
        }

        // Later paints and passes ask nothing more; the notes are the same
        // whether built in memory or read from the new entry.
        for (const auto& [path, context] : view->files)
            SVRemoveMidiInfoForPath(text(path));
        // With the dictionaries dropped, this paint has to get the notes again. For "Always
        // Update" that means files that now have a MIDI entry, for "Don't Update" files that still
        // have none.
        view->display();
        application->runIdlePass();
        EXPECT_EQ(view->noteCounts, (std::vector<int32_t> { 3, 3 }));
        EXPECT_EQ(gQuestion.asked, 1);
        EXPECT_FALSE(SVMidiFileFromSvdReader::getSharedInstance()->isUpdateQuestionPending());
        if (!c.rewritten)
            EXPECT_EQ(readBytes(first + ".svd"), firstBytes);
        // TearDown sees only the files of the last case, so each case drops its own dictionaries.
        for (const auto& [path, context] : view->files)
            SVRemoveMidiInfoForPath(text(path));
    }
}

TEST_F(OlderDefinitionTest, ADefinitionInsideASoundbankIsNeverRewritten)
{
    const auto [sound, svdBytes] = olderFile("take");
    const std::vector<uint8_t> waveBytes = readBytes(sound);
    const std::filesystem::path bank = folder / "Older.tessel";
    {
        // The bank is closed at the end of this block, so that the second opening below finds a
        // finished archive holding the sound and its stripped definition side by side.
        GNFileArchive* archive = GNFileArchive::create();
        archive->openForWritingWithFilePath(posixFilePath(bank));
        archive->createFileData(text("/phrases/take.wav"), dataOfBytes(waveBytes));
        archive->createFileData(text("/phrases/take.wav.svd"), dataOfBytes(svdBytes));
        archive->close();
    }
    // Open for writing, as a soundbank being made is: still never rewritten.
    GNFileArchive* archive = GNFileArchive::create();
    archive->openForWritingWithFilePath(posixFilePath(bank));
    SVSourceWavePool::getSharedInstance()->registerArchive(archive, text(kIdentifier));
    // Taken after the archive was opened again, so anything the opening itself does to the file is
    // not mistaken for a rewrite.
    const std::vector<uint8_t> bankBytes = readBytes(bank);

    struct Case {
        const char* name;
        bool asks;  // the question not yet answered
        int32_t answer;
    };
    // Both cases favour updating, one by the answer 0 and one by the stored preference. If the
    // bank stays the same, it is therefore not because the user declined.
    const Case kCases[] = {
        { "answered Always Update", true, 0 },
        { "set to update before", false, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GNPreferences* prefs = GNPreferences::getSharedPreferences();
        if (c.asks) {
            prefs->setObjectForKey(nullptr, text("SVAskForSVDUpdating"));
        } else {
            // With asking switched off and updating switched on, the idle pass has its answer
            // already and the count of questions must stay 0.
            prefs->setObjectForKey(GNNumber::createWithBool(false), text("SVAskForSVDUpdating"));
            prefs->setObjectForKey(GNNumber::createWithBool(true), text("SVUpdateSVDsInMelodyManager"));
        }
        gQuestion = Question();
        gQuestion.answer = c.answer;
        view->files = { { "/phrases/take.wav", kIdentifier } };
        // Both cases use the same path. Without this the second would be served the dictionary
        // cached by the first and would never come to the definition in the bank.
        SVRemoveMidiInfoForPath(text("/phrases/take.wav"));
        view->display();
        EXPECT_EQ(view->noteCounts, (std::vector<int32_t> { 3 }));
        application->runIdlePass();
        EXPECT_EQ(gQuestion.asked, c.asks ? 1 : 0);
        EXPECT_EQ(gQuestion.askedWhilePainting, 0);
        EXPECT_EQ(readBytes(bank), bankBytes);
    }
    archive->close();
}

} // namespace
