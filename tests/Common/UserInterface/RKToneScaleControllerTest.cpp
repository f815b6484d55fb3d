// The shared tone-scale controller without its window: its 28 mode
// templates and four built-in tunings, applying a template at the working
// scale's tonic, finding the template of a mode, and registering an
// arrangement's scale as a tuning under a unique name.
#include "Common/UserInterface/RKToneScaleController.h"

#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using ToneScaleControllerTest = PoolTest;

GNString* text(const char* bytes)
{
    return GNString::createWithCString(bytes);
}

// Counts from the tonic, one character a step: '1' where the mode uses the step. Major reads
// 101011010101, which is steps 0, 2, 4, 5, 7, 9 and 11.
std::string maskOf(RKToneScale* scale)
{
    std::string mask;
    for (int32_t i = 0; i < scale->getNotesPerOctave(); ++i)
        mask += scale->getScaleUsedNotesAtIndex(i) ? '1' : '0';
    return mask;
}

// Unlike maskOf this reads the key's notes, counted from C whatever the tonic. D natural minor
// gives 0 2 4 5 7 9 10 here, while its mask has steps 0 2 3 5 7 8 10.
std::vector<int32_t> usedPitchClasses(RKToneScale* scale)
{
    std::vector<int32_t> used;
    for (int32_t i = 0; i < scale->getNotesPerOctave(); ++i)
        if (scale->getKeyUsedNotesAtIndex(i))
            used.push_back(i);
    return used;
}

// Compares the full name and gives null when no template has it, so a name must be spelled exactly
// as in the list.
RKToneScale* templateNamed(RKToneScaleController* controller, const char* name)
{
    GNList* templates = controller->getScaleTemplates();
    for (int32_t i = 0; i < templates->getCount(); ++i) {
        auto* scale = static_cast<RKToneScale*>(templates->getObjectAtIndex(i));
        if (textOf(scale->getScaleName()) == name)
            return scale;
    }
    return nullptr;
}

int32_t templateIndex(RKToneScaleController* controller, const char* name)
{
    GNList* templates = controller->getScaleTemplates();
    // Searched by identity, since several templates share a pattern: "Major" at index 0 and
    // "Ionian (Major)" at index 4 have the same mask and must stay apart.
    return templates->getIndexOfObjectIdenticalTo(templateNamed(controller, name));
}

} // namespace

TEST_F(ToneScaleControllerTest, TheTemplatesAreTheTwentyEightModesInPopUpOrder)
{
    struct Mode {
        const char* name;
        const char* mask;
    };
    // The order matters as much as the masks, because a template is chosen by its index; the later
    // tests rely on "Major" at 0, "Minor (natural)" at 1 and "Japanese" at 27.
    const Mode modes[] = {
        { "Major", "101011010101" }, { "Minor (natural)", "101101011010" }, { "Minor (harmonic)", "101101011001" },
        { "Minor (melodic)", "101101010101" }, { "Ionian (Major)", "101011010101" }, { "Dorian", "101101010110" },
        { "Phrygian", "110101011010" }, { "Lydian", "101010110101" }, { "Mixolydian", "101011010110" },
        { "Aeolian (nat. Minor)", "101101011010" }, { "Locrian", "110101101010" },
        { "Major Pentatonic", "101010010100" }, { "Minor Pentatonic", "100101010010" }, { "Blues", "100101110010" },
        { "Bop", "101011010111" }, { "Augmented", "100110011001" }, { "Diminished", "101101101101" },
        { "Whole Tone", "101010101010" }, { "Hungarian Major", "100110110110" },
        { "Hungarian Minor", "101100111001" }, { "Neapolitan Major", "110101010101" },
        { "Neapolitan Minor", "110101011001" }, { "Spanish", "110011011010" }, { "Arabian", "101011101010" },
        { "Persian", "110011101001" }, { "Hindu", "101011011010" }, { "Oriental", "110011100110" },
        { "Japanese", "110001011000" },
    };
    // A controller of its own, so that the lists are the initial ones and nothing done here
    // reaches the shared controller.
    GNOwned<RKToneScaleController> controller = RKToneScaleController::allocAndInit();
    GNList* templates = controller->getScaleTemplates();
    // Stops the test on a different count, since the loop runs over the controller's list and
    // would index past the end of the table if that list were longer.
    ASSERT_EQ(templates->getCount(), static_cast<int32_t>(std::size(modes)));
    for (int32_t i = 0; i < templates->getCount(); ++i) {
        SCOPED_TRACE(modes[i].name);
        auto* scale = static_cast<RKToneScale*>(templates->getObjectAtIndex(i));
        EXPECT_EQ(textOf(scale->getScaleName()), modes[i].name);
        EXPECT_EQ(maskOf(scale), modes[i].mask);
        EXPECT_EQ(scale->getNotesPerOctave(), 12);
    }
    EXPECT_EQ(RKToneScaleController::getSharedController(), RKToneScaleController::getSharedController());
}

TEST_F(ToneScaleControllerTest, TheBuiltInTuningsHaveTheirCentsAndBaseNotes)
{
    struct Tuning {
        const char* name;
        std::array<float, 12> cents;
        int32_t baseNote;
    };
    // A ratio r is 1200 * log2(r) cents. One fifth of 3/2 is 701.955; two make 1403.91, and taking
    // off an octave of 1200 gives 203.91 for step 2 of the Pythagorean row.
    const Tuning tunings[] = {
        { "Equal Temperament", { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 }, 0 },
        // Fifths of 3/2 stacked and folded into the octave.
        { "Pythagorean",
            { 0, 113.685f, 203.91f, 317.595f, 407.82f, 521.505f, 611.73f, 701.955f, 815.64f, 905.865f, 1019.55f,
                1109.775f },
            6 },
        // Fifths of the fourth root of 5.
        { "Meantone",
            { 0, 76.049f, 193.157f, 269.206f, 386.314f, 462.363f, 579.471f, 696.578f, 772.628f, 889.735f, 965.784f,
                1082.892f },
            6 },
        { "Pure Ratios",
            { 0, 111.731f, 203.91f, 315.641f, 386.314f, 498.045f, 590.224f, 701.955f, 813.686f, 884.359f, 996.09f,
                1088.269f },
            0 },
    };
    GNOwned<RKToneScaleController> controller = RKToneScaleController::allocAndInit();
    GNList* list = controller->getTunings();
    ASSERT_EQ(list->getCount(), static_cast<int32_t>(std::size(tunings)));
    for (int32_t i = 0; i < list->getCount(); ++i) {
        const Tuning& expected = tunings[i];
        SCOPED_TRACE(expected.name);
        auto* tuning = static_cast<RKToneScale*>(list->getObjectAtIndex(i));
        EXPECT_EQ(textOf(tuning->getScaleName()), expected.name);
        EXPECT_EQ(tuning->getScaleBaseNote(), expected.baseNote);
        EXPECT_FALSE(tuning->shouldChangeKeyNotes());
        // The table is rounded to three decimals, so the cents are compared within 0.002 and not
        // exactly.
        for (int32_t step = 0; step < 12; ++step)
            EXPECT_NEAR(tuning->getScaleNoteCentAtIndex(step), expected.cents[static_cast<size_t>(step)], 0.002) << step;
    }
}

// A template changes the mode at the working scale's tonic and leaves the
// tuning: "Minor (natural)" over C major carries E, A and B a step down to
// E flat, A flat and B flat and keeps C, D, F and G.
TEST_F(ToneScaleControllerTest, ATemplateSetsTheModeAtTheTonicAndKeepsTheTuning)
{
    struct Case {
        const char* name;
        int32_t tonic;
        const char* mode;
        // Pitch classes from C in rising order, which is the template's steps plus the tonic,
        // modulo 12. For A major pentatonic, steps 0 2 4 7 9 plus 9 give 9 11 13 16 18, which fold
        // to 9 11 1 4 6.
        std::vector<int32_t> used;
    };
    const Case cases[] = {
        { "C natural minor", 0, "Minor (natural)", { 0, 2, 3, 5, 7, 8, 10 } },
        { "D natural minor", 2, "Minor (natural)", { 0, 2, 4, 5, 7, 9, 10 } },
        { "A major pentatonic", 9, "Major Pentatonic", { 1, 4, 6, 9, 11 } },
        { "C whole tone", 0, "Whole Tone", { 0, 2, 4, 6, 8, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so neither the mode nor the tonic of the previous case is left
        // in the working scale.
        GNOwned<RKToneScaleController> controller = RKToneScaleController::allocAndInit();
        RKToneScale* scale = controller->getToneScale();
        ASSERT_NE(scale, nullptr);
        // The tonic is set first because the template takes it from the working scale; the check
        // on the key base note below shows that applying leaves it in place.
        scale->transposeKeyToBaseNote(c.tonic);
        controller->applyTemplateAtIndex(templateIndex(controller.get(), c.mode));
        EXPECT_EQ(controller->getCurrentTemplate(), templateIndex(controller.get(), c.mode));
        EXPECT_EQ(scale->getKeyBaseNote(), c.tonic);
        EXPECT_EQ(usedPitchClasses(scale), c.used);
        EXPECT_EQ(scale->getDefinitionState(), 2) << "an edit makes the scale the user's";
        // The steps must still lie 100 cents apart, the unused ones included: a template switches
        // steps on and off and does not retune them.
        for (int32_t step = 0; step < 12; ++step)
            EXPECT_FLOAT_EQ(scale->getKeyNoteCentAtIndex(step), step * 100.0f);
    }

    GNOwned<RKToneScaleController> controller = RKToneScaleController::allocAndInit();
    // A separate scale that no template is applied to, kept as the major side of the comparison
    // with the controller's scale.
    RKToneScale* major = RKToneScale::create()->initWithStepCount(12);
    controller->applyTemplateAtIndex(templateIndex(controller.get(), "Minor (natural)"));
    GNStorage* shifts = major->createKeyChangeStepMap(controller->getToneScale(), 1);
    ASSERT_NE(shifts, nullptr);
    struct Note {
        int32_t pitchClass;
        int32_t shift;
    };
    // Covers the seven notes of C major. Pitch classes 4, 9 and 11 go down one step to 3, 8 and
    // 10, and the other four stay.
    for (const Note& note : { Note { 0, 0 }, Note { 2, 0 }, Note { 4, -1 }, Note { 5, 0 }, Note { 7, 0 },
             Note { 9, -1 }, Note { 11, -1 } })
        EXPECT_EQ(*static_cast<int32_t*>(shifts->getElementAtIndex(note.pitchClass)), note.shift) << note.pitchClass;
}

// The template of a mode is the first of its pattern; the one applied last
// is kept while the mode is still its own; an index outside the list
// forgets it and changes nothing.
TEST_F(ToneScaleControllerTest, TheCurrentTemplateIsFoundByItsMode)
{
    GNOwned<RKToneScaleController> controller = RKToneScaleController::allocAndInit();
    RKToneScale* scale = controller->getToneScale();
    struct Case {
        const char* name;
        const char* mask;
        // The lowest index with this pattern, or -1 when there is none. The natural minor pattern
        // stands at 1 and again at 9 as "Aeolian (nat. Minor)", so 1 is expected.
        int32_t found;
    };
    const Case cases[] = {
        { "major: the first of the two major patterns", "101011010101", 0 },
        { "aeolian: the natural minor", "101101011010", 1 },
        { "japanese, the last", "110001011000", 27 },
        { "no template's pattern", "111000000000", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe's name matches no template, so a result can come from the pattern alone.
        RKToneScale* probe = RKToneScale::createWithNameAndScaleSteps(text("probe"), text(c.mask));
        EXPECT_EQ(controller->findTemplateWithScaleSteps(probe), c.found);
    }
    const int32_t ionian = templateIndex(controller.get(), "Ionian (Major)");
    controller->applyTemplateAtIndex(ionian);
    // A plain search by pattern would answer 0 here. Index 4 stays because it was applied last and
    // its pattern still fits the working scale.
    controller->findCurrentTemplate();
    EXPECT_EQ(controller->getCurrentTemplate(), ionian) << "the same pattern as \"Major\", applied by name";
    const std::string before = maskOf(scale);
    // The count serves as an index just past the last template. It clears the remembered template,
    // and the mask taken before shows that the scale keeps its mode.
    controller->applyTemplateAtIndex(RKToneScaleController::kTemplateCount);
    EXPECT_EQ(controller->getCurrentTemplate(), -1);
    EXPECT_EQ(maskOf(scale), before);
    // With nothing remembered, the same scale is now matched by pattern alone and gives 0, where
    // the earlier call gave 4.
    controller->findCurrentTemplate();
    EXPECT_EQ(controller->getCurrentTemplate(), 0);
}

// An arrangement's scale offered as a tuning: one equal to a tuning of its
// name adds nothing; another of a taken name gets the first free
// "<name>_<n>"; the working scale takes the tuning's cents and name, and
// keeps its key.
TEST_F(ToneScaleControllerTest, RegisteredTuningsGetUniqueNamesAndApplyTheirCentsOnly)
{
    GNOwned<RKToneScaleController> controller = RKToneScaleController::allocAndInit();
    // Scales made here differ from one another only in their name and the cents of step 1, so two
    // with the same name count as equal exactly when secondStep agrees.
    const auto scaleOf = [](const char* name, float secondStep) {
        RKToneScale* scale = RKToneScale::create()->initWithStepCount(12);
        scale->_setScaleNoteCentAtIndex(secondStep, 1);
        scale->setScaleBaseNoteAndKeyCents(0);
        scale->_setScaleName(text(name));
        return scale;
    };
    // A copy is a different object with the same name and cents, so registerTuning has to
    // recognise it by its content and not by its address.
    RKToneScale* pythagorean = static_cast<RKToneScale*>(controller->getTunings()->getObjectAtIndex(1))->copy();
    struct Case {
        const char* name;
        RKToneScale* scale;
        const char* answer;  // null: no new name
        // The length of the tuning list after the case: four built-in tunings at the start, then
        // one more for each scale that is really added.
        int32_t tunings;
        const char* applied;
    };
    // The rows build on one another. The 120-cent scale takes "Gamelan", the 130-cent one finds it
    // taken and becomes "Gamelan_1", and the 140-cent one finds both taken and becomes
    // "Gamelan_2". The last row equals the first "Gamelan" and adds nothing.
    const Case cases[] = {
        { "the built-in tuning again", pythagorean, nullptr, 4, nullptr },
        { "a free name", scaleOf("Gamelan", 120.0f), nullptr, 5, "Gamelan" },
        { "a taken name, other cents", scaleOf("Gamelan", 130.0f), "Gamelan_1", 6, "Gamelan_1" },
        { "the name taken twice", scaleOf("Gamelan", 140.0f), "Gamelan_2", 7, "Gamelan_2" },
        { "equal to the first of its name", scaleOf("Gamelan", 120.0f), nullptr, 7, nullptr },
    };
    RKToneScale* working = controller->getToneScale();
    // Neither base note of the built-in tunings, 0 and 6, is 7, so a tuning that overwrote the key
    // would be noticed in the check at the end of the loop.
    working->transposeKeyToBaseNote(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = textOf(working->getScaleName());
        // An answer is given only when the scale had to be renamed. Null covers both a free name,
        // where the tuning is added, and a tuning already in the list, where it is not; the count
        // below tells them apart.
        GNString* answer = controller->registerTuning(c.scale);
        EXPECT_EQ(answer ? textOf(answer) : std::string("none"), c.answer ? c.answer : "none");
        EXPECT_EQ(controller->getTunings()->getCount(), c.tunings);
        if (c.applied) {
            EXPECT_EQ(textOf(working->getScaleName()), c.applied);
            EXPECT_FLOAT_EQ(working->getScaleNoteCentAtIndex(1), c.scale->getScaleNoteCentAtIndex(1));
            // A new tuning goes to the end of the list, which keeps the indices of the earlier
            // ones valid.
            auto* added = static_cast<RKToneScale*>(controller->getTunings()->getLastObject());
            EXPECT_EQ(textOf(added->getScaleName()), c.applied);
            EXPECT_FALSE(added->shouldChangeKeyNotes());
        } else {
            // When nothing is added the working scale is left alone too, so it still has the name
            // from before the call.
            EXPECT_EQ(textOf(working->getScaleName()), before);
        }
        EXPECT_EQ(working->getKeyBaseNote(), 7) << "a tuning alone leaves the key";
    }
    struct Name {
        GNString* name;
        const char* unique;
    };
    // Runs after the loop and relies on the names registered there: with "Gamelan", "Gamelan_1"
    // and "Gamelan_2" taken, the first free number is 3. Built-in names count as taken as well,
    // and a null name gives an empty string.
    for (const Name& n : { Name { nullptr, "" }, Name { text("Free"), "Free" }, Name { text("Meantone"), "Meantone_1" },
             Name { text("Gamelan"), "Gamelan_3" } })
        EXPECT_EQ(textOf(controller->getUniqueTuningName(n.name)), n.unique);
}
