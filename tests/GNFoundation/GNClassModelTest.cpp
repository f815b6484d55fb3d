#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

GN_DEFINE_CLASS(RenameRecorder, GNObject) { }

namespace {

using EditedRelationship = InEditingContext<GNRelationship>;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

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
        PoolTest::SetUp();
        context = createEditingContext();
        model = GNClassModel::create();
        note = makeDescription("SVNote");
        part = makeDescription("SVPart");
        track = makeDescription("SVTrack");
        drumTrack = makeDescription("SVDrumTrack", "SVTrack");
        noteTrack = makeRelationship(context, "track", "SVTrack", "notes");
        partTracks = makeRelationship(context, "tracks", "SVTrack", "part");
        trackNotes = makeRelationship(context, "notes", "SVNote", "track");
        note->addRelationship(noteTrack);
        part->addRelationship(partTracks);
        track->addRelationship(trackNotes);
        for (GNClassDescription* description : { note, part, track, drumTrack })
            model->addClassDescription(description);
        recorder = RenameRecorder::create();
        for (GNString* name : { GNClassModel::getClassnameDidEditNotificationName(),
                 GNClassModel::getRelationshipNameDidEditNotificationName() })
            GNNotificationCenter::getDefaultCenter()->addObserver(recorder, name, model);
    }
    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
        for (GNRelationship* relationship : { noteTrack, partTracks, trackNotes })
            relationship->release();
        PoolTest::TearDown();
    }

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
    track->_editClassname(text("SVLane"));
    EXPECT_EQ(textOf(noteTrack->getDestinationClassname()), "SVLane");
    EXPECT_EQ(textOf(partTracks->getDestinationClassname()), "SVLane");
    EXPECT_EQ(textOf(drumTrack->getSuperClassname()), "SVLane");
    EXPECT_EQ(textOf(trackNotes->getDestinationClassname()), "SVNote");
    // One undoable edit per relationship that pointed at the old name.
    ASSERT_EQ(undoCount(context), 2);
    EXPECT_EQ(selectorOf(undoAt(context, 0)), "_editDestinationClassname");
    EXPECT_EQ(undoArgument<GNObject*>(undoAt(context, 0), 1)->isEqual(text("SVTrack")), true);
    EXPECT_EQ(recorder->posted,
        std::vector<std::string> { "GNClassModelClassnameDidEditFromToNotification SVTrack SVLane" });
    EXPECT_EQ(model->getClassDescriptionWithName(text("SVLane")), track);
    EXPECT_EQ(model->getClassDescriptionWithName(text("SVTrack")), nullptr);
}

TEST_F(ClassModelFixture, RenamingARelationshipRenamesTheInverseEndAndUndoesBoth)
{
    noteTrack->_editNameToDestination(text("lane"));
    EXPECT_EQ(textOf(noteTrack->getNameToDestination()), "lane");
    EXPECT_EQ(textOf(trackNotes->getNameToSource()), "lane");
    EXPECT_EQ(recorder->posted,
        std::vector<std::string> { "GNClassModelRelationshipNameDidEditFromToNotification track lane" });
    ASSERT_EQ(undoCount(context), 2);
    // Undo, newest first.
    for (int32_t index = undoCount(context) - 1; index >= 0; --index)
        EXPECT_TRUE(undoAt(context, index)->invoke());
    EXPECT_EQ(textOf(noteTrack->getNameToDestination()), "track");
    EXPECT_EQ(textOf(trackNotes->getNameToSource()), "track");
}

TEST_F(ClassModelFixture, ListsNamesPrefixesAndSubmodels)
{
    EXPECT_EQ(textOf(model->getCommonClassnamePrefix()), "SV");
    model->addClassDescription(note);  // present: kept once
    EXPECT_EQ(model->getClassDescriptions()->getCount(), 4);
    EXPECT_EQ(note->getClassModel(), model);

    GNClassModel* sub = GNClassModel::create();
    GNClassModel* subsub = GNClassModel::create();
    sub->addClassDescription(makeDescription("GNButton"));
    subsub->addClassDescription(makeDescription("GNBrowser"));
    sub->addSubmodel(subsub);
    model->addSubmodel(sub);
    model->addSubmodel(sub);  // present: kept once, supermodel set again
    EXPECT_EQ(model->getSubmodels()->getCount(), 1);
    EXPECT_EQ(subsub->getRootModel(), model);
    EXPECT_EQ(model->getAllClassDescriptions()->getCount(), 6);
    EXPECT_EQ(model->getAllClassDescriptionNames()->getCount(), 5);  // one level of submodels
    EXPECT_EQ(subsub->getClassDescriptionWithName(text("SVNote")), note);  // searched from the root
    EXPECT_EQ(textOf(sub->getCommonClassnamePrefix()), "GNButton");

    GNClassModel* buttons = GNClassModel::create();
    EXPECT_TRUE(buttons->isEditable());
    EXPECT_EQ(buttons->getCommonClassnamePrefix(), nullptr);
    buttons->addClassDescription(makeDescription("GNButton"));
    buttons->addClassDescription(makeDescription("GNBrowser"));
    EXPECT_EQ(textOf(buttons->getCommonClassnamePrefix()), "GNB");
    buttons->addClassDescription(makeDescription("SVNote"));
    EXPECT_EQ(buttons->getCommonClassnamePrefix(), nullptr);
}

TEST_F(ClassModelFixture, TakesCopiesFromAnotherModelAndMeetsTheRegistry)
{
    GNClassModel* other = GNClassModel::create();
    GNClassDescription* newNote = makeDescription("SVNote", "SVEvent");
    other->addClassDescription(newNote);
    GNClassModel* otherSub = GNClassModel::create();
    other->addSubmodel(otherSub);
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
    GNClassDescription* stand = makeDescription("GNString");
    mixed->addClassDescription(stand);
    mixed->addClassDescription(makeDescription("SVModelOnlyClass"));
    mixed->replaceWithRegisteredClassDescriptions();
    EXPECT_EQ(mixed->getClassDescriptions()->getObjectAtIndex(0), getClassDescriptionWithName("GNString"));
    EXPECT_EQ(textOf(static_cast<GNClassDescription*>(mixed->getClassDescriptions()->getObjectAtIndex(1))
                         ->getClassname()),
        "SVModelOnlyClass");
    mixed->registerClassDescriptions();
    EXPECT_EQ(getClassDescriptionWithName("SVModelOnlyClass"), mixed->getClassDescriptions()->getObjectAtIndex(1));
}

TEST_F(ClassModelFixture, AFailedWriteIsReported)
{
    // Without a key-value archiver nothing can be written: the caller learns it.
    EXPECT_FALSE(model->writeToFilePath(GNFilePath::createWithPosixPath(text("/tmp/never-written.gnmodel"))));
    model->readFromFilePath(GNFilePath::createWithPosixPath(text("/tmp/never-written.gnmodel")));
    EXPECT_EQ(model->getClassDescriptions()->getCount(), 4);  // unchanged
}

}  // namespace
