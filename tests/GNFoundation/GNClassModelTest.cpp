/*
 * Tests a class model, a set of class descriptions that refer to each other by name, so that a
 * rename has to reach each reference. The base fixture builds four descriptions joined by three
 * relationships and lets a recorder observe the model's rename notifications; the setup uses plain
 * setters, so the undo list is still empty when a test makes its first _edit call. The second
 * fixture adds a folder for model files and checks what survives writing and reading, what a
 * damaged file does, and how registered descriptions take precedence over archived ones.
 * Descriptions and submodels point back to the model that holds them, and many checks follow those
 * links.
 */
#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Turns each notification into one line, "name old new", so that a test can compare everything
// posted with a list of strings. A missing value is written as "-" instead of being dereferenced.
class RenameRecorder : public GNObject {
    GN_DECLARE_CLASS(RenameRecorder)
public:
    void handleNotification(GNNotification* notification) override
    {
        GNDictionary* info = notification->getUserInfo();
        auto textOf = [&](const char* key) {
            auto* value = static_cast<GNString*>(info->getObjectForKey(GNString::createWithCString(key)));
            return value ? std::string(value->getCString()) : std::string("-");
        };
        posted.push_back(std::string(notification->getName()->getCString()) + " " + textOf("oldName") + " "
            + textOf("newName"));
    }
    std::vector<std::string> posted;
};

// The body is empty because the recorder has nothing to declare; the class still has to be defined
// to be created and used as an observer.
GN_DEFINE_CLASS(RenameRecorder, GNObject) { }

namespace {

using EditedRelationship = InEditingContext<GNRelationship>;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

// Without a superclass name the field is left unset rather than set to an empty string. The result
// is not released by callers, unlike that of makeRelationship.
GNClassDescription* makeDescription(const char* name, const char* superclassName = nullptr)
{
    GNClassDescription* description = GNClassDescription::create();
    description->setClassname(text(name));
    if (superclassName)
        description->setSuperClassname(text(superclassName));
    return description;
}

// Owned by the caller (+1); its undo registrations go to the context.
EditedRelationship* makeRelationship(GNEditingContext* context, const char* name, const char* destination,
    const char* nameToSource)
{
    // The names are given through the plain setters, not the _edit methods, so building a
    // relationship adds nothing to the undo list that the tests count.
    EditedRelationship* relationship = EditedRelationship::allocAndInitInContext(context);
    relationship->setNameToDestination(text(name));
    relationship->setDestinationClassname(text(destination));
    relationship->setNameToSource(text(nameToSource));
    return relationship;
}

class ClassModelFixture : public PoolTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so that what it provides spans the life
        // of everything made below.
        PoolTest::SetUp();
        context = createEditingContext();
        model = GNClassModel::create();
        note = makeDescription("SVNote");
        part = makeDescription("SVPart");
        track = makeDescription("SVTrack");
        // Refers to SVTrack as its superclass, which gives a rename of that class a second kind of
        // reference to follow besides relationship destinations.
        drumTrack = makeDescription("SVDrumTrack", "SVTrack");
        // noteTrack and trackNotes are the two ends of one link: "track" leads from SVNote to
        // SVTrack, and "notes" leads back. partTracks names "part" as its inverse, but no such
        // relationship is added to SVTrack.
        noteTrack = makeRelationship(context, "track", "SVTrack", "notes");
        partTracks = makeRelationship(context, "tracks", "SVTrack", "part");
        trackNotes = makeRelationship(context, "notes", "SVNote", "track");
        note->addRelationship(noteTrack);
        part->addRelationship(partTracks);
        track->addRelationship(trackNotes);
        for (GNClassDescription* description : { note, part, track, drumTrack })
            model->addClassDescription(description);
        // Observing starts only after the model is filled, and only for this model as sender, so
        // posted holds just what the test itself causes.
        recorder = RenameRecorder::create();
        for (GNString* name : { GNClassModel::getClassnameDidEditNotificationName(),
                 GNClassModel::getRelationshipNameDidEditNotificationName() })
            GNNotificationCenter::getDefaultCenter()->addObserver(recorder, name, model);
    }
    void TearDown() override
    {
        // The default center is not part of the fixture, so the recorder is taken out of it before
        // the base tears down.
        GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
        // Gives back the reference that makeRelationship handed over. The other objects came from
        // create() and are not released here.
        for (GNRelationship* relationship : { noteTrack, partTracks, trackNotes })
            relationship->release();
        PoolTest::TearDown();
    }

    // Only the three relationship pointers below stand for a reference the fixture must release;
    // the rest are plain pointers.
    GNEditingContext* context = nullptr;
    GNClassModel* model = nullptr;
    GNClassDescription* note = nullptr;
    GNClassDescription* part = nullptr;
    GNClassDescription* track = nullptr;
    GNClassDescription* drumTrack = nullptr;
    EditedRelationship* noteTrack = nullptr;
    EditedRelationship* partTracks = nullptr;
    EditedRelationship* trackNotes = nullptr;
    RenameRecorder* recorder = nullptr;
};

TEST_F(ClassModelFixture, RenamingAClassKeepsTheReferencesToIt)
{
    // SVTrack has three references: the destinations of noteTrack and partTracks, and the
    // superclass name of drumTrack. trackNotes leads to SVNote and must stay as it is.
    track->_editClassname(text("SVLane"));
    EXPECT_EQ(textOf(noteTrack->getDestinationClassname()), "SVLane");
    EXPECT_EQ(textOf(partTracks->getDestinationClassname()), "SVLane");
    EXPECT_EQ(textOf(drumTrack->getSuperClassname()), "SVLane");
    EXPECT_EQ(textOf(trackNotes->getDestinationClassname()), "SVNote");
    // One undoable edit per relationship that pointed at the old name.
    ASSERT_EQ(undoCount(context), 2);
    // The recorded undo is a call of the same edit method with the old name, "SVTrack", as its
    // argument. The changed superclass name of drumTrack adds no entry, which is why the count is
    // two and not three.
    EXPECT_EQ(selectorOf(undoAt(context, 0)), "_editDestinationClassname");
    EXPECT_EQ(undoArgument<GNObject*>(undoAt(context, 0), 1)->isEqual(text("SVTrack")), true);
    EXPECT_EQ(recorder->posted,
        std::vector<std::string> { "GNClassModelClassnameDidEditFromToNotification SVTrack SVLane" });
    // Lookup goes by the current name, so the old one finds nothing in the model.
    EXPECT_EQ(model->getClassDescriptionWithName(text("SVLane")), track);
    EXPECT_EQ(model->getClassDescriptionWithName(text("SVTrack")), nullptr);
}

TEST_F(ClassModelFixture, RenamingARelationshipRenamesTheInverseEndAndUndoesBoth)
{
    // Changing "track" to "lane" on the SVNote side must also change the name that trackNotes
    // keeps for its way back, or the two ends would no longer match.
    noteTrack->_editNameToDestination(text("lane"));
    EXPECT_EQ(textOf(noteTrack->getNameToDestination()), "lane");
    EXPECT_EQ(textOf(trackNotes->getNameToSource()), "lane");
    // One notification is posted although two relationships change: the edit of the inverse end
    // does not announce itself.
    EXPECT_EQ(recorder->posted,
        std::vector<std::string> { "GNClassModelRelationshipNameDidEditFromToNotification track lane" });
    // One entry per end. Invoking both restores "track" on each side.
    ASSERT_EQ(undoCount(context), 2);
    // Undo, newest first.
    for (int32_t index = undoCount(context) - 1; index >= 0; --index)
        EXPECT_TRUE(undoAt(context, index)->invoke());
    EXPECT_EQ(textOf(noteTrack->getNameToDestination()), "track");
    EXPECT_EQ(textOf(trackNotes->getNameToSource()), "track");
}

TEST_F(ClassModelFixture, ListsNamesPrefixesAndSubmodels)
{
    // SVNote, SVPart, SVTrack and SVDrumTrack have only their first two letters in common.
    EXPECT_EQ(textOf(model->getCommonClassnamePrefix()), "SV");
    model->addClassDescription(note);  // present: kept once
    EXPECT_EQ(model->getClassDescriptions()->getCount(), 4);
    EXPECT_EQ(note->getClassModel(), model);

    // Builds a chain of model, sub and subsub, with one description in each of the lower two, to
    // show how far each query reaches.
    GNClassModel* sub = GNClassModel::create();
    GNClassModel* subsub = GNClassModel::create();
    sub->addClassDescription(makeDescription("GNButton"));
    subsub->addClassDescription(makeDescription("GNBrowser"));
    sub->addSubmodel(subsub);
    model->addSubmodel(sub);
    model->addSubmodel(sub);  // present: kept once, supermodel set again
    EXPECT_EQ(model->getSubmodels()->getCount(), 1);
    EXPECT_EQ(subsub->getRootModel(), model);
    // The descriptions are gathered from the whole tree: 4 here, 1 in sub and 1 in subsub.
    EXPECT_EQ(model->getAllClassDescriptions()->getCount(), 6);
    EXPECT_EQ(model->getAllClassDescriptionNames()->getCount(), 5);  // one level of submodels
    EXPECT_EQ(subsub->getClassDescriptionWithName(text("SVNote")), note);  // searched from the root
    // With a single class the common prefix is its entire name.
    EXPECT_EQ(textOf(sub->getCommonClassnamePrefix()), "GNButton");

    GNClassModel* buttons = GNClassModel::create();
    EXPECT_TRUE(buttons->isEditable());
    // With no classes there is no prefix, and the answer is null rather than an empty string.
    EXPECT_EQ(buttons->getCommonClassnamePrefix(), nullptr);
    buttons->addClassDescription(makeDescription("GNButton"));
    buttons->addClassDescription(makeDescription("GNBrowser"));
    // "GNButton" and "GNBrowser" agree in "GNB" and differ at the fourth letter.
    EXPECT_EQ(textOf(buttons->getCommonClassnamePrefix()), "GNB");
    // "SVNote" shares no first letter with the others, so the prefix is null again.
    buttons->addClassDescription(makeDescription("SVNote"));
    EXPECT_EQ(buttons->getCommonClassnamePrefix(), nullptr);
}

// A new submodel and a new description have no name yet: listing, sorting
// and collecting names go on without them instead of ending the program.
TEST_F(ClassModelFixture, NamelessSubmodelsAndDescriptionsAreSkipped)
{
    GNClassDescription* nameless = GNClassDescription::create();
    model->addClassDescription(nameless);
    GNClassModel* named = GNClassModel::create();
    named->setName(text("Drums"));
    model->addSubmodel(GNClassModel::create());
    model->addSubmodel(named);
    // The list of names is brought up to date by this call, so it has to come after the submodels
    // are added and before the names are read.
    model->updateSubmodelNames();
    ASSERT_EQ(model->getSubmodelNames()->getCount(), 1);
    EXPECT_EQ(textOf(static_cast<GNString*>(model->getSubmodelNames()->getObjectAtIndex(0))), "Drums");
    // Five descriptions but four names: the nameless one is left out of the names, yet stays in
    // the model.
    EXPECT_EQ(model->getClassDescriptionNames()->getCount(), 4);
    EXPECT_EQ(model->getAllClassDescriptionNames()->getCount(), 4);
    model->sortClassDescriptions();
    // The nameless description sorts ahead of the named ones. They follow as SVDrumTrack, SVNote,
    // SVPart and SVTrack, which puts track at index 4.
    EXPECT_EQ(model->getClassDescriptions()->getObjectAtIndex(0), nameless);
    EXPECT_EQ(model->getClassDescriptions()->getObjectAtIndex(1), drumTrack);  // "SVDrumTrack" sorts first
    EXPECT_EQ(model->getClassDescriptions()->getObjectAtIndex(4), track);
}

TEST_F(ClassModelFixture, TakesCopiesFromAnotherModelAndMeetsTheRegistry)
{
    GNClassModel* other = GNClassModel::create();
    GNClassDescription* newNote = makeDescription("SVNote", "SVEvent");
    other->addClassDescription(newNote);
    GNClassModel* otherSub = GNClassModel::create();
    other->addSubmodel(otherSub);
    // A description whose name is already present replaces the old one, so the count stays at 4,
    // and the old one loses its link to this model. Descriptions are copied, but submodels are
    // moved: otherSub itself gets the new supermodel.
    model->addClassDescriptionsOfModel(other);
    GNClassDescription* taken = model->getClassDescriptionWithName(text("SVNote"));
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, newNote);  // a copy
    EXPECT_NE(taken, note);
    EXPECT_EQ(textOf(taken->getSuperClassname()), "SVEvent");
    EXPECT_EQ(taken->getClassModel(), model);
    EXPECT_EQ(note->getClassModel(), nullptr);
    EXPECT_EQ(model->getClassDescriptions()->getCount(), 4);
    EXPECT_EQ(otherSub->getSupermodel(), model);

    // A description of a class that exists at run time gives way to the
    // registered one; others stay.
    GNClassModel* mixed = GNClassModel::create();
    // Carries the name of a real class, so the registered GNString description must take its
    // place, at the same index.
    GNClassDescription* stand = makeDescription("GNString");
    mixed->addClassDescription(stand);
    mixed->addClassDescription(makeDescription("SVModelOnlyClass"));
    mixed->replaceWithRegisteredClassDescriptions();
    EXPECT_EQ(mixed->getClassDescriptions()->getObjectAtIndex(0), getClassDescriptionWithName("GNString"));
    EXPECT_EQ(textOf(static_cast<GNClassDescription*>(mixed->getClassDescriptions()->getObjectAtIndex(1))
                         ->getClassname()),
        "SVModelOnlyClass");
    // After the replacement the model already holds the registered GNString description itself, so
    // the one new name that registering brings in is SVModelOnlyClass.
    mixed->registerClassDescriptions();
    EXPECT_EQ(getClassDescriptionWithName("SVModelOnlyClass"), mixed->getClassDescriptions()->getObjectAtIndex(1));
}

// --- Model files ------------------------------------------------------------------

GNClassDescription* descriptionAt(GNClassModel* model, int32_t index)
{
    // The cast is unchecked, so the index must be in range and the list must hold descriptions.
    return static_cast<GNClassDescription*>(model->getClassDescriptions()->getObjectAtIndex(index));
}

GNRelationship* relationshipAt(GNClassDescription* description, int32_t index)
{
    return static_cast<GNRelationship*>(description->getRelationships()->getObjectAtIndex(index));
}

std::string namesOf(GNList* strings)
{
    // Joins the names with single spaces in list order, so comparing the result checks order as
    // well as content. A null list gives an empty string.
    std::string names;
    for (int32_t index = 0; strings && index < strings->getCount(); ++index)
        names += (index ? " " : "") + textOf(static_cast<GNString*>(strings->getObjectAtIndex(index)));
    return names;
}

class ClassModelFileFixture : public ClassModelFixture {
protected:
    void TearDown() override
    {
        // The cache is a static setting that one test switches on. Resetting it here also covers a
        // test that stops early at a failed ASSERT.
        GNKeyValueUnarchiver::setCachesParsedFiles(false);
        ClassModelFixture::TearDown();
    }
    GNFilePath* path(const std::string& name)
    {
        return GNFilePath::createWithPosixPath(text(folder.pathOf(name).c_str()));
    }
    bool writeArchive(GNObject* root, const std::string& name)
    {
        // Writes any object as the root, without going through the model's own writer, so that
        // tests can make files a model would not write.
        return GNKeyValueArchiver::create()->writeRootObjectToFilePath(root, path(name));
    }

    UserFoldersScope folder;
};

TEST_F(ClassModelFileFixture, AModelFileKeepsDescriptionsUserInfoAndSubmodelNames)
{
    note->addAttribute(GNAttribute::createWithNameAndType(text("pitch"), GNAttributeType::getTypeForTypeCharacter('i')));
    model->getUserInfo()->setObjectForKey(text("Kai"), text("author"));
    GNClassModel* drums = GNClassModel::create();
    drums->setName(text("Drums"));
    model->addSubmodel(drums);
    // Brings the names up to date before writing, because it is the names of the submodels that
    // are looked for in the model read back.
    model->updateSubmodelNames();
    ASSERT_TRUE(model->writeToFilePath(path("Song.gnmodel")));

    GNClassModel* back = GNClassModel::create();
    back->readFromFilePath(path("Song.gnmodel"));
    // The written model never had its name set; "Song" is taken from the file name without its
    // extension.
    EXPECT_EQ(textOf(back->getName()), "Song");
    EXPECT_EQ(namesOf(back->getClassDescriptionNames()), "SVNote SVPart SVTrack SVDrumTrack");
    EXPECT_EQ(namesOf(back->getSubmodelNames()), "Drums");
    EXPECT_EQ(textOf(static_cast<GNString*>(back->getUserInfo()->getObjectForKey(text("author")))), "Kai");
    for (int32_t index = 0; index < 4; ++index) {
        EXPECT_NE(descriptionAt(back, index), descriptionAt(model, index));  // read, not shared
        EXPECT_EQ(descriptionAt(back, index)->getClassModel(), back);
    }
    EXPECT_EQ(textOf(descriptionAt(back, 3)->getSuperClassname()), "SVTrack");
    GNAttribute* pitch = descriptionAt(back, 0)->getAttributeForKey(text("pitch"));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(textOf(pitch->getType()->getCType()), "i");
    // This local hides the fixture's member of the same name: here it is the first relationship of
    // SVNote as read from the file, not the SVTrack description.
    GNRelationship* track = relationshipAt(descriptionAt(back, 0), 0);
    EXPECT_EQ(textOf(track->getNameToDestination()), "track");
    EXPECT_EQ(textOf(track->getDestinationClassname()), "SVTrack");
    EXPECT_EQ(textOf(track->getNameToSource()), "notes");
    EXPECT_EQ(track->getOwnerClassDescription(), descriptionAt(back, 0));
    // The read model edits like the written one: a rename reaches the
    // references inside it.
    descriptionAt(back, 2)->_editClassname(text("SVLane"));
    EXPECT_EQ(textOf(track->getDestinationClassname()), "SVLane");
    EXPECT_EQ(textOf(descriptionAt(back, 3)->getSuperClassname()), "SVLane");
}

TEST_F(ClassModelFileFixture, AFileWhoseRootIsAListGivesTheDescriptionsAndKeepsTheUserInfo)
{
    // The root is a bare list with no dictionary around it, so the file has no place for user
    // info.
    ASSERT_TRUE(writeArchive(GNList::createWithObjects(makeDescription("SVChord"), makeDescription("SVScale")),
        "Harmony.model"));
    // Set before reading, to show that a file without user info does not clear it, while the four
    // descriptions are replaced by the two from the file.
    model->getUserInfo()->setObjectForKey(text("kept"), text("note"));
    model->readFromFilePath(path("Harmony.model"));
    EXPECT_EQ(textOf(model->getName()), "Harmony");
    EXPECT_EQ(namesOf(model->getClassDescriptionNames()), "SVChord SVScale");
    EXPECT_EQ(descriptionAt(model, 1)->getClassModel(), model);
    EXPECT_EQ(textOf(static_cast<GNString*>(model->getUserInfo()->getObjectForKey(text("note")))), "kept");
}

TEST_F(ClassModelFileFixture, ADamagedFileLeavesTheModelAsItWas)
{
    // Each case has a function that makes the file and a piece of the message that reading it must
    // log.
    struct Case {
        const char* what;
        std::function<void(const std::string& name)> write;
        const char* logged;
    };
    // The cases go from no file at all, through XML that breaks off, to archives that are well
    // formed but hold the wrong kind of object.
    const Case cases[] = {
        { "no file", [](const std::string&) {}, "parsing XML from" },
        { "not an archive", [this](const std::string& name) { folder.writeFile(name, "<plist><dict><key>"); },
            "parsing XML from" },
        { "strings where descriptions belong",
            [this](const std::string& name) {
                // The key is the one a model file uses for its descriptions, so the reader gets as
                // far as the list and then has to refuse its contents.
                writeArchive(GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(text("SVNote")),
                                 text("classdescriptions")),
                    name);
            },
            "holds no list of class descriptions" },
        { "a root that is one string",
            [this](const std::string& name) { writeArchive(text("SVNote"), name); },
            "holds no list of class descriptions" },
        { "a class a model file may not hold",
            [this](const std::string& name) { writeArchive(GNList::createWithObjects(GNClassModel::create()), name); },
            "objects of class GNClassModel are not allowed" },
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a file name of its own, so that a file left by one cannot be read by
        // another.
        const std::string name = "damaged" + std::to_string(++number) + ".gnmodel";
        c.write(name);
        // Capturing starts after the file is written, so the message has to come from the read.
        LogCapture log;
        model->readFromFilePath(path(name));
        EXPECT_TRUE(log.contains(c.logged));
        // A successful read takes its name from the file, so a null name shows that the reader
        // gave up before changing anything. The same model serves all the cases, and a change made
        // by one would also show in the next.
        EXPECT_EQ(model->getName(), nullptr);
        EXPECT_EQ(namesOf(model->getClassDescriptionNames()), "SVNote SVPart SVTrack SVDrumTrack");
    }
}

TEST_F(ClassModelFileFixture, AFailedWriteIsReported)
{
    // The folder the file would go into is a plain file: nothing can be
    // written there, and the caller learns it.
    folder.writeFile("plain", "not a folder");
    LogCapture log;
    EXPECT_FALSE(model->writeToFilePath(path("plain/never-written.gnmodel")));
    EXPECT_TRUE(log.contains("GNClassModel: cannot write the model file"));
    // Nothing was written, so this read finds no file and must keep the descriptions the model
    // has.
    model->readFromFilePath(path("plain/never-written.gnmodel"));
    EXPECT_EQ(model->getClassDescriptions()->getCount(), 4);  // unchanged
}

// An application registers the descriptions of its model as run-time
// classes, then edits the model: a class and a relationship are renamed.
// A model file written before the renames still loads, and the registered
// descriptions come back as they are now, with the new names and the
// relationship destinations the renames set, not as the file has them.
TEST_F(ClassModelFileFixture, ARenameKeepsRelationshipDestinationsAndOldArchivesLoad)
{
    GNClassModel* app = GNClassModel::create();
    GNClassDescription* chord = makeDescription("CMFileChord");
    GNClassDescription* voice = makeDescription("CMFileVoice");
    GNClassDescription* sketch = makeDescription("CMFileSketch");  // exists only in the model
    // adopt() takes over the reference from makeRelationship without adding one, so these three
    // need no release by hand, unlike the fixture's own.
    GNRef<EditedRelationship> chordVoices = GNRef<EditedRelationship>::adopt(
        makeRelationship(context, "voices", "CMFileVoice", "chord"));
    GNRef<EditedRelationship> voiceChord = GNRef<EditedRelationship>::adopt(
        makeRelationship(context, "chord", "CMFileChord", "voices"));
    GNRef<EditedRelationship> sketchVoice = GNRef<EditedRelationship>::adopt(
        makeRelationship(context, "voice", "CMFileVoice", "sketches"));
    chord->addRelationship(chordVoices.get());
    voice->addRelationship(voiceChord.get());
    sketch->addRelationship(sketchVoice.get());
    for (GNClassDescription* description : { chord, voice, sketch })
        app->addClassDescription(description);
    // Only chord and voice become run-time classes. sketch is left out on purpose, so that the
    // reader meets both kinds in one file.
    registerExistingClassDescription(chord);
    registerExistingClassDescription(voice);
    // Written before the edits below, so the file keeps CMFileVoice and "chord" while the live
    // objects move on.
    ASSERT_TRUE(app->writeToFilePath(path("Old.gnmodel")));

    voice->_editClassname(text("CMFileLine"));
    voiceChord->_editNameToDestination(text("harmony"));
    // Makes sure that the renames reached the other end; the checks after reading would prove
    // nothing if live and archived names were still the same.
    ASSERT_EQ(textOf(chordVoices->getDestinationClassname()), "CMFileLine");
    ASSERT_EQ(textOf(chordVoices->getNameToSource()), "harmony");

    // Cached, so that the reader's own dictionaries can be read again below.
    GNKeyValueUnarchiver::setCachesParsedFiles(true);
    GNClassModel* reread = GNClassModel::create();
    reread->readFromFilePath(path("Old.gnmodel"));
    ASSERT_EQ(reread->getClassDescriptions()->getCount(), 3);
    // Entry 1 is still called CMFileVoice in the file, yet it has to lead to the registered
    // description, which is now called CMFileLine.
    EXPECT_EQ(descriptionAt(reread, 0), chord);  // the registered descriptions themselves
    EXPECT_EQ(descriptionAt(reread, 1), voice);
    EXPECT_EQ(textOf(voice->getClassname()), "CMFileLine");
    EXPECT_EQ(textOf(voiceChord->getNameToDestination()), "harmony");
    // The archived relationship must not be added to the live description beside its own; there is
    // still one, and it is the same object.
    ASSERT_EQ(chord->getRelationships()->getCount(), 1);
    EXPECT_EQ(relationshipAt(chord, 0), chordVoices.get());
    EXPECT_EQ(textOf(chordVoices->getDestinationClassname()), "CMFileLine");
    EXPECT_EQ(textOf(chordVoices->getNameToSource()), "harmony");
    // A class unknown at run time is read from the file, under its old names.
    GNClassDescription* sketchBack = descriptionAt(reread, 2);
    EXPECT_NE(sketchBack, sketch);
    EXPECT_EQ(textOf(sketchBack->getClassname()), "CMFileSketch");
    // The file's own wording stays: the destination is CMFileVoice, although the live class has
    // since been renamed.
    EXPECT_EQ(textOf(relationshipAt(sketchBack, 0)->getDestinationClassname()), "CMFileVoice");
    // Reading also moves the back pointers of chord and voice from app to the new model, since a
    // description points to one model at a time.
    for (int32_t index = 0; index < 3; ++index)
        EXPECT_EQ(descriptionAt(reread, index)->getClassModel(), reread);

    // The archived values the registered descriptions skipped were put back.
    GNKeyValueUnarchiver* plain = GNKeyValueUnarchiver::create();
    // This reader decodes the archive without a model, so it has to be told which classes it may
    // create; the relationships are let in as subclasses of GNProperty.
    plain->allowClassname("GNClassDescription");
    plain->allowClassnameAndSubclasses("GNProperty");
    auto* archived = dynamic_cast<GNDictionary*>(plain->decodeRootObjectFromFile(path("Old.gnmodel")));
    ASSERT_NE(archived, nullptr);
    auto* list = dynamic_cast<GNList*>(archived->getObjectForKey(text("classdescriptions")));
    ASSERT_NE(list, nullptr);
    // Entry 1 follows the order in which the descriptions were added to app. It is a new object
    // under the old names, not the registered description.
    auto* voiceAsWritten = static_cast<GNClassDescription*>(list->getObjectAtIndex(1));
    EXPECT_NE(voiceAsWritten, voice);
    EXPECT_EQ(textOf(voiceAsWritten->getClassname()), "CMFileVoice");
    EXPECT_EQ(textOf(relationshipAt(voiceAsWritten, 0)->getNameToDestination()), "chord");
}

TEST_F(ClassModelFileFixture, AModelInAKeyValueArchiveOwnsItsDescriptionsAgain)
{
    GNClassModel* drums = GNClassModel::create();
    drums->setName(text("Drums"));
    drums->addClassDescription(makeDescription("SVDrumKit"));
    model->addSubmodel(drums);
    model->setName(text("Song"));
    // A new model is editable, so false is the value that shows whether the setting was archived.
    model->setIsEditable(false);
    // Unlike a model file, this archive holds the model object itself, with its submodels in full,
    // so GNClassModel must be among the allowed classes.
    auto* back = dynamic_cast<GNClassModel*>(keyValueUnarchivedGraph(keyValueArchivedGraph(model),
        { "GNClassModel", "GNClassDescription", "GNRelationship" }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(textOf(back->getName()), "Song");
    EXPECT_FALSE(back->isEditable());
    EXPECT_EQ(namesOf(back->getClassDescriptionNames()), "SVNote SVPart SVTrack SVDrumTrack");
    EXPECT_EQ(descriptionAt(back, 0)->getClassModel(), back);
    ASSERT_EQ(back->getSubmodels()->getCount(), 1);
    auto* drumsBack = static_cast<GNClassModel*>(back->getSubmodels()->getObjectAtIndex(0));
    // The links back to the supermodel and to the owning model must be in place after reading, for
    // descriptions inside a submodel as well.
    EXPECT_EQ(drumsBack->getSupermodel(), back);
    EXPECT_EQ(descriptionAt(drumsBack, 0)->getClassModel(), drumsBack);
    // A lookup on the outer model also searches its submodels, so it finds the description that
    // drumsBack holds.
    EXPECT_EQ(back->getClassDescriptionWithName(text("SVDrumKit")), descriptionAt(drumsBack, 0));
}

}  // namespace
