// The melody's value setters: reached by name, each posts its change kind,
// undoes and redoes; the slider values register their undo once a frame.
#include "GNFoundation/GNMethodInvocation.h"

#include "tests/support/ChangeKindRecorder.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class Melody : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        manager = GNUndoManager::create();
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
        // Told every kind the melody announces of itself.
        observer = GNRef<ChangeKindRecorder>::adopt(ChangeKindRecorder::allocAndInitWithManager(nullptr));
        melody->addChangeObserver(observer);
    }
    void TearDown() override
    {
        melody->removeChangeObserver(observer);
        observer.reset();
        melody.reset();
        PoolTest::TearDown();
    }

    GNUndoManager* manager = nullptr;
    GNRef<RecordingMelody> melody;
    GNRef<ChangeKindRecorder> observer;
};

struct ValueCase {
    const char* selector;
    char type;           // the signature's argument code
    double initial;
    std::function<double(SVMelody*)> get;
    const char* kind;    // empty: none posted
    bool once;
};

const char* kindName(const char* kind)
{
    if (std::string(kind) == "Melody")
        return "xxxxDidChangeKind";
    if (std::string(kind) == "MidiOut")
        return "melodyMidiOutDidChangeKind";
    return "";
}

// The cases come from the list the setters are made of.
std::vector<ValueCase> valueCases()
{
    std::vector<ValueCase> cases;
#define SV_MELODY_CASE(type, member, setter, getter, initial, signature, kind, once)                            \
    cases.push_back({ #setter, signature[1], static_cast<double>(initial),                                     \
        [](SVMelody* m) { return static_cast<double>(m->getter()); }, kindName(#kind), once });
    SV_MELODY_VALUES(SV_MELODY_CASE)
#undef SV_MELODY_CASE
    return cases;
}

// Another value than the current one, of the argument's type.
double anotherValue(char type, double current)
{
    if (type == 'c')
        return current != 0.0 ? 0.0 : 1.0;
    // As the float member holds it.
    return type == 'f' ? static_cast<double>(static_cast<float>(current + 3.0)) : current + 3.0;
}

TEST_F(Melody, EveryValueSetterRunsByNamePostsItsKindAndUndoesAndRedoes)
{
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(c.get(melody), c.initial);
        const double value = anotherValue(c.type, c.initial);
        observer->kinds.clear();
        manager->openNewUndoFrame();
        ASSERT_TRUE(performByName(melody, c.selector, c.type, value));
        manager->closeCurrentFrame();
        EXPECT_EQ(c.get(melody), value);
        if (*c.kind)
            EXPECT_EQ(observer->kinds, std::vector<std::string> { c.kind });
        else
            EXPECT_TRUE(observer->kinds.empty());
        manager->undo();
        EXPECT_EQ(c.get(melody), c.initial);
        manager->redo();
        EXPECT_EQ(c.get(melody), value);
        manager->undo();
    }
}

TEST_F(Melody, SliderValuesRegisterTheirUndoOnceAFrame)
{
    for (const ValueCase& c : valueCases()) {
        if (c.type == 'c')
            continue;
        SCOPED_TRACE(c.selector);
        manager->openNewUndoFrame();
        // Many moves of a slider within one frame.
        for (int32_t step = 1; step <= 3; ++step)
            ASSERT_TRUE(performByName(melody, c.selector, c.type, c.initial + step));
        EXPECT_EQ(undoCount(manager), c.once ? 1 : 3);
        manager->closeCurrentFrame();
        manager->undo();
        EXPECT_EQ(c.get(melody), c.initial);
    }
}

TEST_F(Melody, ThePlayValuesFollowTheSetters)
{
    const SVMelodyPlayValues* values = melody->getPlayValues();
    manager->openNewUndoFrame();
    melody->_setPitchRatio(1.25f);
    melody->_setFormantRatio(0.8f);
    melody->_setTakesGlobalOffsets(false);
    manager->closeCurrentFrame();
    EXPECT_EQ(values->pitchRatio.load(), 1.25f);
    EXPECT_EQ(values->formantRatio.load(), 0.8f);
    EXPECT_FALSE(values->takesGlobalOffsets.load());
    // Undo reaches the play values too: the engine never plays a value the
    // melody no longer has.
    manager->undo();
    EXPECT_EQ(values->pitchRatio.load(), 1.0f);
    EXPECT_EQ(values->formantRatio.load(), 1.0f);
    EXPECT_TRUE(values->takesGlobalOffsets.load());
}

TEST_F(Melody, TheWaveSegmentListUndoesToACopyOfTheOldList)
{
    SVWaveSegment* first = SVWaveSegment::create();
    SVWaveSegment* second = SVWaveSegment::create();
    manager->openNewUndoFrame();
    melody->_setAllWaveSegments(GNList::createWithObjects(first));
    manager->closeCurrentFrame();
    manager->openNewUndoFrame();
    // The list is changed in place after it was set: the undo must not see it.
    GNList* segments = GNList::createWithObjects(second);
    melody->_setAllWaveSegments(segments);
    manager->closeCurrentFrame();
    segments->addObject(first);
    manager->undo();
    ASSERT_EQ(melody->getAllWaveSegments()->getCount(), 1);
    EXPECT_EQ(melody->getAllWaveSegments()->getObjectAtIndex(0), first);
    EXPECT_EQ(observer->kinds.back(), "waveSegmentListDidChangeKind");
}

} // namespace
