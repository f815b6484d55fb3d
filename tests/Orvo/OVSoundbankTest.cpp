// Soundbanks: banks built here from synthesised phrases with known notes,
// opened lazily with their info dictionary's identifier, title and colour
// (or the file's path and name), the agreement text, the alert for a file
// that cannot be loaded and the silent refusal of other files, the class
// description the setup window binds to, and entries that never resolve
// outside their archive.
#include "Orvo/OVSoundbank.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNProperty.h"

#include "GNFoundation/GNArchivePacker.h"
#include "tools/OVSoundbankWriter.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns the tests' std::string values, mostly paths and keys, into the GNString objects that the
// bank, archive and pool calls take, through the packer's own conversion.
GNString* str(const std::string& text)
{
    return GNArchivePacker::stringOf(text);
}

GNFilePath* pathOf(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(str(path.string()));
}

void writeText(const fs::path& path, const std::string& text)
{
    // std::ofstream does not create missing folders, and the stream below is not checked, so
    // without this step a text for a new subfolder would be lost without a message. Binary mode
    // keeps the bytes as given, which the agreement test compares one for one.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A short phrase with two known notes: A3 then C4 (a quarter tone sharp).
OVPhrase twoNotePhrase(const std::string& folder, const std::string& name)
{
    // The result depends on the two arguments alone, seed included, so a test can call this again
    // later and get a phrase equal to the one a bank was built from.
    OVPhrase phrase;
    phrase.folder = folder;
    phrase.name = name;
    phrase.duration = 1.0;
    phrase.seed = 5;
    OVPhraseNote first;
    first.onset = 0.05;
    first.offset = 0.45;
    first.midiPitch = 57;
    // Copying the first note carries over every field not set below. The times keep the notes
    // apart and inside the phrase: the first ends at 0.45, the second runs from 0.5 to 0.95, and
    // the duration is 1.0.
    OVPhraseNote second = first;
    second.onset = 0.5;
    second.offset = 0.95;
    second.midiPitch = 60;
    second.cents = 25.0;
    phrase.notes = { first, second };
    return phrase;
}

// The alerts shown: message and button.
std::vector<std::string>& alerts()
{
    // One list for the whole process, made on first use. It outlives each test, so SetUp() empties
    // it, and a test that counts alerts case by case has to empty it again itself.
    static std::vector<std::string> shown;
    return shown;
}

// Stands in for the alert window through OVSoundbank::setAlertFunction(). Message and button are
// joined into one string, such as "... is not loadable ! [OK]", so a single comparison checks
// both.
void recordAlert(GNString* message, GNString* button)
{
    alerts().push_back(textOf(message) + " [" + textOf(button) + "]");
}

// Shared ground for the tests: it routes alerts into alerts(), packs small banks into a temporary
// folder and empties the shared source wave pool afterwards. Both the alert function and the pool
// belong to the process and not to a test, so what SetUp() installs and what a test loads has to
// be undone in TearDown().
class Soundbank : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        alerts().clear();
        OVSoundbank::setAlertFunction(&recordAlert);
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
    }
    void TearDown() override
    {
        // The alert function is set on the class, not on one bank, so the recorder would otherwise
        // stay installed after this test.
        OVSoundbank::setAlertFunction(nullptr);
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        // The count is asked again on each round and the wave at index 0 is taken, because removal
        // shortens the list that is being walked. An index counting upwards would skip waves:
        // after removing number 0, the former number 1 sits at 0.
        while (pool->getSourceWaves()->getCount() > 0) {
            auto* wave = static_cast<SVSourceWave*>(pool->getSourceWaves()->getObjectAtIndex(0));
            pool->removeSourceWave(wave);
        }
        // The base class is taken down last, the reverse of SetUp(), so the pool is still usable
        // while the waves are removed.
        PoolTest::TearDown();
    }

    // A bank packed from a folder holding the phrase (sound file and
    // definition), the info text as "/Info.plist" and the agreement, each
    // left out when not given.
    fs::path buildBank(const std::string& fileName, const std::optional<std::string>& info,
        const std::optional<std::string>& agreement)
    {
        // The content folder takes its name from the bank file, so "strings.tessel" is packed from
        // "content-strings.tessel" beside it. Two banks built in one test need different file
        // names, or the second would also pack what the first left in the folder.
        const fs::path content = folder / ("content-" + fileName);
        fs::create_directories(content);
        OVSoundbankWriter::writePhrase(twoNotePhrase("Melodic", "Take"), content.string());
        // A missing value writes no file at all, which differs from an empty text: that would put
        // an empty Info.plist into the bank.
        if (info)
            writeText(content / "Info.plist", *info);
        if (agreement)
            OVSoundbankWriter::writeAgreement(content.string(), *agreement);
        const fs::path bank = folder / fileName;
        // Packing comes last, since the archive can hold only what lies in the folder at this
        // moment.
        GNArchivePacker::pack(content.string(), bank.string());
        return bank;
    }

    // gtest builds a new fixture object for each test, so this member is made anew as well and
    // tests can reuse file names such as "strings.tessel".
    TemporaryFolder folder;
};

// The complete info text that most banks here carry. Its values are repeated as literals in the
// expectations below, so a change to the identifier, title or colour has to be made there too.
const char* const kFullInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>identifier</key>
	<string>org.example.test.strings</string>
	<key>title</key>
	<string>Strings</string>
	<key>color</key>
	<array><real>0.25</real><real>0.5</real><real>1</real></array>
</dict>
</plist>
)";

// Makes a colour comparable as text whichever form it has: a list of numbers, a string, or
// nothing. A type that is neither gives "?", which shows up as a failed comparison instead of a
// bad cast.
std::string colorText(GNObject* color)
{
    if (!color)
        return "none";
    if (auto* list = dynamic_cast<GNList*>(color)) {
        std::string text;
        // std::to_string writes six decimals and the first four characters are kept, so 0.5
        // becomes "0.500000" and then "0.50", and 1 becomes "1.00". This suits components from 0
        // up to below 10. Each element is taken to be a number without a check.
        for (int32_t i = 0; i < list->getCount(); ++i)
            text += (i ? " " : "")
                + std::to_string(static_cast<GNNumber*>(list->getObjectAtIndex(i))->getDoubleValue()).substr(0, 4);
        return text;
    }
    if (auto* string = dynamic_cast<GNString*>(color))
        return textOf(string);
    return "?";
}

// The info dictionary decides identifier, title and colour; what it leaves
// out comes from the file (identifier: its '/'-path, "@" below; title: its
// name without extension), and a missing or unreadable dictionary is
// logged with the file's path.
TEST_F(Soundbank, TheInfoDictionaryOrTheFileNamesTheBank)
{
    // A null "logged" asks for more than the absence of one message: no captured line may mention
    // Info.plist at all.
    struct Case {
        const char* name;
        const char* fileName;
        std::optional<std::string> info;
        const char* identifier;
        const char* title;
        const char* color;
        const char* logged;  // followed by the file's path
    };
    // The colour appears both as a list and as a plain word, and both have to come back in the
    // form they were written. The last two rows fail differently, one being a well-formed property
    // list with the wrong kind of root and the other text that breaks off, yet both give the same
    // message and the same fallbacks.
    const Case cases[] = {
        { "XML with every key", "strings.tessel", kFullInfo, "org.example.test.strings", "Strings", "0.25 0.50 1.00",
            nullptr },
        { "old-style text", "text.tessel", R"({ identifier = "org.example.text"; title = "Text Form"; color = blue; })",
            "org.example.text", "Text Form", "blue", nullptr },
        { "no identifier", "keys.tessel", R"({ title = "Keys"; })", "@", "Keys", "none", nullptr },
        { "no title", "Pads.tessel", R"({ identifier = "org.example.pads"; })", "org.example.pads", "Pads", "none",
            nullptr },
        { "no info dictionary", "Bare Bank.tessel", std::nullopt, "@", "Bare Bank", "none", "Info.plist not found in " },
        { "a list, not a dictionary", "list.tessel",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>", "@", "list",
            "none", "Info.plist cannot be parsed from " },
        { "damaged text", "damaged-info.tessel", "{ identifier = ", "@", "damaged-info", "none",
            "Info.plist cannot be parsed from " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = buildBank(c.fileName, c.info, std::nullopt);
        OVSoundbank* bank = OVSoundbank::create();
        bank->setSourceFilePosixPath(str(file.string()));
        EXPECT_EQ(bank->getIdentifier(), nullptr) << "the archive opens on first use";
        // The capture has to exist before openArchive(), because the info dictionary is read, and
        // any complaint logged, during that call. A new one for each case keeps the lines of
        // earlier banks out.
        LogCapture log;
        GNFileArchive* archive = bank->openArchive();
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(bank->openArchive(), archive) << "opened once";
        // The path is known only at run time, since the bank lies in a temporary folder, so the
        // table holds "@" and the real path is put in here.
        const std::string identifier = std::string(c.identifier) == "@" ? file.string() : c.identifier;
        EXPECT_EQ(textOf(bank->getIdentifier()), identifier);
        EXPECT_FALSE(bank->getIdentifier()->isMutable());
        EXPECT_EQ(textOf(bank->getTitle()), c.title);
        EXPECT_EQ(colorText(bank->getColor()), c.color);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged + file.string())) << testing::PrintToString(log.lines());
        else
            EXPECT_FALSE(log.contains("Info.plist")) << testing::PrintToString(log.lines());
    }
}

TEST_F(Soundbank, TheAgreementIsTheTextAtTheArchivesRoot)
{
    struct Case {
        const char* name;
        std::optional<std::string> agreement;
        bool inSubfolder;
        std::optional<std::string> expected;
    };
    // The characters outside ASCII are written as escaped bytes, so the expected text does not
    // depend on how this source file is encoded. They take several bytes each, which would expose
    // a reader that treats every byte as a character.
    const std::string utf8 = "Generated material \xe2\x80\x94 free to use.\nZweite Zeile: \xc3\xa4\xc3\xb6\xc3\xbc\n";
    const Case cases[] = {
        { "UTF-8 text", utf8, false, utf8 },
        { "none", std::nullopt, false, std::nullopt },
        { "only in a phrase folder", "Not the bank's agreement.\n", true, std::nullopt },
    };
    // Gives each case its own content folder: agreement-0, agreement-1, agreement-2. In a shared
    // folder the text written by the first case would still be there for the second, which expects
    // none.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "agreement-" + std::to_string(index++);
        // Packed by hand and not with buildBank(), which can put an agreement only where the
        // writer places it. Here the file's place varies: directly in the content folder or inside
        // "Melodic".
        const fs::path content = folder / name;
        OVSoundbankWriter::writePhrase(twoNotePhrase("Melodic", "Take"), content.string());
        writeText(content / "Info.plist", kFullInfo);
        if (c.agreement)
            writeText(c.inSubfolder ? content / "Melodic" / "agreement.txt" : content / "agreement.txt", *c.agreement);
        const fs::path file = folder / (name + ".tessel");
        GNArchivePacker::pack(content.string(), file.string());
        OVSoundbank* bank = OVSoundbank::create();
        bank->setSourceFilePosixPath(str(file.string()));
        // No openArchive() call comes first: asking for the text is enough to have the archive
        // opened.
        GNString* text = bank->getAgreementText();
        if (c.expected) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(GNArchivePacker::textOf(text), *c.expected);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
    OVSoundbank* missing = OVSoundbank::create();
    missing->setSourceFilePosixPath(str((folder / "nowhere.tessel").string()));
    EXPECT_EQ(missing->getAgreementText(), nullptr) << "no archive, no agreement";
}

// Adding a file: other extensions are refused without a word; a soundbank
// file that gives no identifier (missing, damaged, cut short) is refused
// with the alert naming its path.
TEST_F(Soundbank, AddingAFileRefusesOtherKindsSilentlyAndDamagedBanksWithAnAlert)
{
    const fs::path good = buildBank("good.tessel", std::string(kFullInfo), std::string("Agreed.\n"));
    const std::vector<uint8_t> bytes = readBytes(good);
    // Same length as the good bank but every byte replaced, so the size gives no hint and nothing
    // of the archive's structure remains. The truncated copy below is the opposite: its first
    // third is intact and the rest is gone, so 3000 bytes would leave 1000.
    writeBytes(folder / "damaged.tessel", std::vector<uint8_t>(bytes.size(), 0x5A));
    writeBytes(folder / "truncated.tessel", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 3));
    // Both copies have the good bank's content, so only the ending of the name can be the reason
    // for refusing them. The second shows that the extension is compared with regard to case.
    fs::copy_file(good, folder / "bank.gnfa");
    fs::copy_file(good, folder / "bank.TESSEL");

    // "added" and "alert" are never both true. Both false means a silent refusal, and a case
    // without a file passes a null path to the factory.
    struct Case {
        const char* name;
        std::optional<fs::path> file;
        bool added;
        bool alert;
    };
    const Case cases[] = {
        { "a soundbank", good, true, false },
        { "no path", std::nullopt, false, false },
        { "a good archive of another extension", folder / "bank.gnfa", false, false },
        { "the extension in other letters", folder / "bank.TESSEL", false, false },
        { "a damaged soundbank", folder / "damaged.tessel", false, true },
        { "a soundbank cut short", folder / "truncated.tessel", false, true },
        { "a missing soundbank", folder / "missing.tessel", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts().clear();
        OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(c.file ? pathOf(*c.file) : nullptr);
        EXPECT_EQ(bank != nullptr, c.added);
        // The identifier is there without a call to openArchive(), unlike on a bank from create(),
        // where it is null until the opening. The factory has therefore opened the archive
        // already.
        if (bank)
            EXPECT_EQ(textOf(bank->getIdentifier()), "org.example.test.strings");
        // The size is asserted before the first element is read, so a missing alert ends the test
        // instead of reading past the list. In the other branch alerts()[0] is evaluated only when
        // the expectation fails, which is when the list has an element.
        if (c.alert) {
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_EQ(alerts()[0], "The soundbank '" + c.file->string() + "' is not loadable ! [OK]");
        } else {
            EXPECT_TRUE(alerts().empty()) << alerts()[0];
        }
    }
}

TEST_F(Soundbank, ANewPathDropsTheArchiveAndTheNextOpeningReadsTheNewFile)
{
    const fs::path strings = buildBank("strings.tessel", std::string(kFullInfo), std::nullopt);
    const fs::path pads = buildBank("Pads.tessel", std::string(R"({ identifier = "org.example.pads"; })"), std::nullopt);
    OVSoundbank* bank = OVSoundbank::create();
    bank->setSourceFilePosixPath(str(strings.string()));
    GNFileArchive* first = bank->openArchive();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.example.test.strings");
    // Keeps the first archive alive after the bank lets go of it. Otherwise its memory could be
    // reused for the second archive, and comparing the two pointers would prove nothing.
    GNRef<GNFileArchive> keep(first);

    bank->setSourceFilePosixPath(str(pads.string()));
    GNFileArchive* second = bank->openArchive();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(textOf(second->getFilePath()->getPosixPath()), pads.string());
    // The identifier read from the first file must not survive the change of path: the second
    // opening replaces it with the one in the new info dictionary.
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.example.pads");

    // A path to nothing keeps no archive and answers none.
    bank->setSourceFilePosixPath(str((folder / "gone.tessel").string()));
    EXPECT_EQ(bank->openArchive(), nullptr);
    bank->setSourceFilePosixPath(nullptr);
    EXPECT_EQ(bank->openArchive(), nullptr);
}

TEST_F(Soundbank, AMutableIdentifierIsCopiedAndATitleStoredAsGiven)
{
    OVSoundbank* bank = OVSoundbank::create();
    GNString* identifier = GNString::create();
    // The count is in bytes and has to match the literal: 19 for "org.example.mutable" and 8 for
    // ".changed" below.
    identifier->appendBytesInEncoding("org.example.mutable", 19, GNStringEncodingUTF8);
    ASSERT_TRUE(identifier->isMutable());
    bank->setIdentifier(identifier);
    // Changes the caller's string after it was handed over. Had the bank kept that same object,
    // its identifier would now end in ".changed".
    identifier->appendBytesInEncoding(".changed", 8, GNStringEncodingUTF8);
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.example.mutable");
    EXPECT_FALSE(bank->getIdentifier()->isMutable());

    GNString* fixed = GNString::createWithCString("org.example.fixed");
    fixed->setImmutable();
    bank->setIdentifier(fixed);
    EXPECT_EQ(bank->getIdentifier(), fixed) << "an immutable identifier is kept itself";
    GNString* title = GNString::createWithCString("Title");
    bank->setTitle(title);
    // Compares pointers and not texts, so a copy with equal characters would fail here.
    EXPECT_EQ(bank->getTitle(), title);
}

TEST_F(Soundbank, TheFileTypeAndTheClassDescriptionAreWhatTheSetupWindowBindsTo)
{
    GNFileType* type = OVSoundbank::getFileType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, OVSoundbank::getFileType()) << "made once";
    EXPECT_EQ(textOf(type->getName()), "Tessel Soundbank");
    EXPECT_EQ(textOf(type->getIdentifier()), "com.quintara.tessel.soundbank");
    EXPECT_EQ(textOf(type->getDefaultExtension()), "tessel");

    OVSoundbank* bank = OVSoundbank::create();
    GNClassDescription* description = bank->getClassDescription();
    EXPECT_EQ(textOf(description->getClassname()), "OVSoundbank");
    ASSERT_NE(description->getSuperclassDescription(), nullptr);
    EXPECT_EQ(textOf(description->getSuperclassDescription()->getClassname()), "GNObject");
    // Joins the keys of attributes first and relationships second, each followed by ";". The one
    // comparison below thus fixes which keys exist, their order and their group, and a newly
    // described key has to be added to it. Title and colour are not among them.
    std::string keys;
    for (GNList* list : { description->getAttributes(), description->getRelationships() })
        for (int32_t i = 0; i < list->getCount(); ++i)
            keys += textOf(static_cast<GNProperty*>(list->getObjectAtIndex(i))->getKey()) + ";";
    EXPECT_EQ(keys, "identifier;sourceFilePosixPath;rootFilePath;");
    EXPECT_NE(description->getRelationshipForKey(str("rootFilePath")), nullptr);

    // Key-value access reaches the members.
    bank->setValueForKey(str("/banks/one.tessel"), str("sourceFilePosixPath"));
    EXPECT_EQ(textOf(bank->getSourceFilePosixPath()), "/banks/one.tessel");
    bank->setIdentifier(str("org.example.kvc"));
    EXPECT_EQ(textOf(static_cast<GNString*>(bank->getValueForKey(str("identifier")))), "org.example.kvc");
    EXPECT_EQ(bank->getRootFilePath(), nullptr);
}

// A phrase of a registered bank loads from inside the archive through the
// pool, with the notes it was written with.
TEST_F(Soundbank, APhraseLoadsFromInsideTheRegisteredBankWithItsNotes)
{
    const fs::path file = buildBank("strings.tessel", std::string(kFullInfo), std::nullopt);
    OVSoundbank* bank = OVSoundbank::create();
    bank->setSourceFilePosixPath(str(file.string()));
    GNFileArchive* archive = bank->openArchive();
    ASSERT_NE(archive, nullptr);
    // The bank has to be opened before this, as its identifier is null until then, and that
    // identifier is the name under which the pool registers the archive.
    SVSourceWavePool::getSharedInstance()->registerArchive(archive, bank->getIdentifier());
    // Made with the arguments buildBank() uses, so it equals the phrase that was written into the
    // bank and can serve as the reference for the notes.
    const OVPhrase phrase = twoNotePhrase("Melodic", "Take");
    SVSourceWave* wave = OVSoundbankWriter::loadPhraseWave(archive, textOf(bank->getIdentifier()), phrase);
    ASSERT_NE(wave, nullptr);
    EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(wave->getSoundFilePath()));
    // Inside a bank, paths start at the archive's root: the phrase's folder "Melodic" and its name
    // "Take" give "/Melodic/Take.wav", with no trace of the temporary folder.
    EXPECT_EQ(textOf(wave->getSoundFilePosixPath()), "/Melodic/Take.wav");
    EXPECT_EQ(textOf(wave->getArchiveIdentifier()), "org.example.test.strings");
    EXPECT_EQ(OVSoundbankWriter::compareWithNotes(wave, phrase), "");
}

// Nothing a bank names reaches past its archive: names that climb with
// "..", disk paths of files beside the bank, and a melody definition that
// lies on the disk at the path the sound file has inside the bank. Links
// never get into a bank.
TEST_F(Soundbank, EntriesResolveOnlyInsideTheArchive)
{
    // The bank's sound file lies at the path a folder on the disk has, and
    // that folder holds a definition the bank does not: a decoy.
    const fs::path mirror = folder / "mirror";
    // One string with two meanings: a file on the disk and an entry in the bank. With a temporary
    // folder /tmp/x it is "/tmp/x/mirror/Take.wav" in both places, so only the kind of path object
    // tells them apart.
    const std::string inside = mirror.string() + "/Take.wav";
    OVSoundbankWriter::writePhrase(twoNotePhrase("mirror", "Take"), folder.path().string());
    // Makes sure the decoy exists. Without it the later checks would pass even if the disk were
    // searched.
    ASSERT_TRUE(fs::is_regular_file(inside + ".svd"));
    const fs::path content = folder / "content";
    // The leading "/" is cut off so that the phrase lands below the content folder, as in
    // content/tmp/x/mirror. The next line needs the same cut, because joining a path with an
    // absolute one discards the left side and would delete the decoy instead.
    OVSoundbankWriter::writePhrase(twoNotePhrase(mirror.string().substr(1), "Take"), content.string());
    fs::remove(content / (inside.substr(1) + ".svd"));
    OVSoundbankWriter::writePhrase(twoNotePhrase("Melodic", "Take"), content.string());
    writeText(content / "Info.plist", kFullInfo);
    // A real target for the names that climb. Seen from the content folder as root,
    // "/../outside.txt" and "/Melodic/../../outside.txt" both lead to this file, so a refusal
    // cannot be put down to a missing file.
    writeText(folder / "outside.txt", "outside the bank\n");
    const fs::path file = folder / "contained.tessel";
    GNArchivePacker::pack(content.string(), file.string());

    OVSoundbank* bank = OVSoundbank::create();
    bank->setSourceFilePosixPath(str(file.string()));
    GNFileArchive* archive = bank->openArchive();
    ASSERT_NE(archive, nullptr);

    struct Case {
        const char* name;
        std::string path;
        bool resolves;
    };
    // The first row is the control: it shows that the lookup works at all, so the refusals below
    // it mean something. The last row names an entry that exists, but a "." in the path is not
    // resolved away.
    const Case cases[] = {
        { "a phrase of the bank", "/Melodic/Take.wav", true },
        { "a name climbing out of the root", "/../outside.txt", false },
        { "a name climbing out of a folder", "/Melodic/../../outside.txt", false },
        { "a name climbing to the bank's own folder", "/../" + folder.path().filename().string() + "/outside.txt", false },
        { "the disk path of a file beside the bank", (folder / "outside.txt").string(), false },
        { "a dot for a folder", "/./Melodic/Take.wav", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused name may give null or a path object with no file behind it; both count as not
        // resolving.
        GNFilePath* entry = archive->getFilePathForPosixPath(str(c.path));
        EXPECT_EQ(entry && entry->isFile(), c.resolves);
        if (entry && entry->isFile()) {
            EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(entry));
        }
    }
    EXPECT_EQ(archive->getRootFilePath()->getPathForRelativePath(str("../outside.txt")), nullptr);

    // The sound file inside the bank finds its definition only inside the
    // bank, registered or not: never the decoy at the same path on the disk.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    // The unregistered round has to come first, since the registration made in the second round
    // stays in place for the rest of the test.
    for (bool registered : { false, true }) {
        SCOPED_TRACE(registered ? "registered" : "not registered");
        if (registered)
            pool->registerArchive(archive, bank->getIdentifier());
        GNFilePath* sound = archive->getFilePathForPosixPath(str(inside));
        ASSERT_TRUE(sound->isFile());
        // The pool answers with the place where the definition would lie, even if nothing is
        // there. What matters is that this place is in the archive and that it is empty.
        GNFilePath* definition = pool->getSvdPathForSoundFile(sound);
        ASSERT_NE(definition, nullptr);
        EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(definition));
        EXPECT_FALSE(definition->isFile());
        // Without a definition in the bank the file is detected, and its
        // definition cannot be written into the bank.
        LogCapture log;
        SVSourceWave* detected = pool->getSourceWaveForSoundFile(nullptr, bank->getIdentifier(), sound);
        ASSERT_NE(detected, nullptr);
        EXPECT_FALSE(SVSourceWavePool::isPlainFilePath(detected->getSoundFilePath()));
        // This message proves which way was taken: the notes were detected and saving them was
        // then refused. Had the decoy been read, there would have been nothing to save.
        EXPECT_TRUE(log.contains("cannot be written beside it (inside a file archive)"))
            << "the decoy beside the disk's copy was read";
        EXPECT_FALSE(definition->isFile());
        // Taken out so that the second round has to load the file again and cannot be answered
        // with the wave already in the pool.
        pool->removeSourceWave(detected);
    }
    // Nor is the disk file's wave, open in the pool, taken for the bank's.
    SVSourceWave* diskWave = pool->getSourceWaveForSoundFile(nullptr, nullptr, pathOf(inside));
    ASSERT_NE(diskWave, nullptr);
    EXPECT_TRUE(SVSourceWavePool::isPlainFilePath(diskWave->getSoundFilePath()));
    // A second archive object over the same bank file that is never registered. Together with the
    // first, registered in the loop above, it covers both states.
    GNFileArchive* unregistered = GNFileArchive::createWithFilePath(pathOf(file));
    ASSERT_NE(unregistered, nullptr);
    for (GNFileArchive* holder : { archive, unregistered }) {
        LogCapture log;
        EXPECT_NE(pool->getSourceWaveForSoundFile(nullptr, nullptr, holder->getFilePathForPosixPath(str(inside))),
            diskWave);
    }

    // A folder holding a link cannot become a bank.
    const fs::path linked = folder / "linked";
    fs::create_directories(linked);
    // The link points to an existing file outside the folder, so the packer could have followed
    // it, and it has to refuse because it is a link.
    fs::create_symlink(folder / "outside.txt", linked / "outside.txt");
    try {
        GNArchivePacker::pack(linked.string(), (folder / "linked.tessel").string());
        // Reached only if pack() returns normally. The handler below then checks the reason as
        // well, since a failure with another cause would not show that links are refused.
        ADD_FAILURE() << "a link was packed";
    } catch (const GNArchivePacker::Failure& failure) {
        EXPECT_NE(failure.message.find("cannot pack the symbolic link"), std::string::npos) << failure.message;
    }
    // The refusal must not leave a partly written bank at the target path.
    EXPECT_FALSE(fs::exists(folder / "linked.tessel"));
}

} // namespace
