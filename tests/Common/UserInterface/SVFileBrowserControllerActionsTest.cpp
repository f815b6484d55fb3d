// The Melody Manager's commands inside the editor: "Add to Current
// Arrangement" follows the editor's current melody view, and is off while
// that view is the definition editor, which edits one file only.
#include "Common/Model/RKDisplayRep.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/Common/UserInterface/EditorOnMelodyArrangement.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class NoRep : public RKDisplayRep {
protected:
    GNList* getItemsForRepType(GNNumber*) override { return nullptr; }
};

// A melody view that draws nothing and answers the kind the test sets.
class KindMelodyView : public SVDazuView {
public:
    SVArrangement* getArrangement() override { return arrangement; }
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody*) override { return GNAllocAndInit<NoRep>(); }
    int32_t getViewKind() override { return kind; }

    SVArrangement* arrangement = nullptr;
    int32_t kind = 2;
};

// The editor whose current melody view the test sets.
class ViewEditor : public ArrangementEditor {
    GN_DECLARE_CLASS(ViewEditor)
public:
    SVDazuView* getCurrentDazuView() const override { return view; }
    SVDazuView* view = nullptr;
};

GN_DEFINE_CLASS(ViewEditor, ArrangementEditor) { }

class SVFileBrowserControllerActionsTest : public EditorOnMelodyArrangement {
protected:
    GNOwned<ArrangementEditor> makeEditor() override { return ViewEditor::allocAndInit(); }
    void SetUp() override
    {
        EditorOnMelodyArrangement::SetUp();
        editor = static_cast<ViewEditor*>(application.get());
        view = GNRef<KindMelodyView>::adopt(GNAllocAndInit<KindMelodyView>().detach());
        view->arrangement = arrangement;
        controller = SVFileBrowserController::allocAndInit();
    }
    void TearDown() override
    {
        controller.reset();
        editor->view = nullptr;
        view.reset();
        EditorOnMelodyArrangement::TearDown();
    }

    ViewEditor* editor = nullptr;
    GNRef<KindMelodyView> view;
    GNRef<SVFileBrowserController> controller;
    TemporaryFolder folder;
};

TEST_F(SVFileBrowserControllerActionsTest, AddingToTheArrangementIsOffInTheDefinitionEditor)
{
    MelodyManagerFiles::writeSilentWave(folder / "take.wav");
    struct AddCase {
        bool hasView;
        int32_t kind;
        const char* selected;  // "" the folder itself
        bool enabled;
    };
    const AddCase cases[] = {
        { true, 2, "take.wav", true },   // the note editor
        { true, 1, "take.wav", true },   // the arrangement
        { true, 3, "take.wav", false },  // the definition editor
        { false, 0, "take.wav", false },  // no melody view at all
        { true, 2, "", false },          // a folder is no sound file to add
    };
    GNString* add = GNString::createWithCString("SVFileBrowserAddSelectedFileToArrangementAction");
    GNString* play = GNString::createWithCString("SVPlaySelectionAction");
    for (const AddCase& c : cases) {
        SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + " on '" + c.selected + "'");
        view->kind = c.kind;
        editor->view = c.hasView ? view.get() : nullptr;
        const fs::path selected = *c.selected ? folder / c.selected : folder.path();
        controller->setSelectedPaths(GNList::createWithObjects(MelodyManagerFiles::filePathOf(selected)));
        EXPECT_EQ(controller->validateAction(add), c.enabled);
        // Playing the file does not depend on the view.
        EXPECT_EQ(controller->validateAction(play), *c.selected != 0);
    }
}

} // namespace
