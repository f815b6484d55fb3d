/*
 * Checks that a set of playback settings picks the right render mode index, starts out unset, is
 * filled correctly by its factories and presets, and survives copying and archiving. Fields is the
 * shared yardstick: fieldsOf takes a snapshot of a set through its getters, and expectFields
 * compares that snapshot with the expected values. The table kVersionCases feeds two tests, one
 * handing the values straight to initWithCoder and one sending them through a hand-written binary
 * graph. A new archived field therefore touches Fields, both helpers, the tables that list the
 * fields by position, and the two strings of value kinds.
 */
#include "Common/Model/SVPlayAlgorithmParams.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNTypedStream.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ValueCoder.h"

#include <vector>

namespace {

// Sets from create() and the factories are used in these tests without a release; only the result
// of copy() is released by hand.
class PlayAlgorithmParams : public PoolTest { };

// The tables below fill this struct by position, so the member order is part of their meaning. It
// is not the archive order: formant correction is sixth here but third in an archive from version
// 1 on, and plain time mode is third here but comes after the edit state there.
struct Fields {
    int32_t playbackMode;
    int32_t audioMaterial;
    int32_t plainTimeMode;
    int32_t variation;
    int32_t editState;
    float formantCorrection;
    int32_t periodMultiple;
    float stretchPositionRatio;
    float stretchScalePow;
    float overallDecayFactor;
    float releaseRampTime;
    int32_t auxiliaryMode;
    int32_t fourierSize;
    float attackValue;
    float formantResolution;
};

// The getters have to stand in the member order of Fields. Braces reject a float getter in an
// integer slot and the reverse, but two swapped getters of the same type compile and put values
// under the wrong names.
Fields fieldsOf(const SVPlayAlgorithmParams* p)
{
    return { p->getPlaybackMode(), p->getAudioMaterial(), p->getPlainTimeMode(), p->getVariation(),
        p->getEditState(), p->getFormantCorrection(), p->getPeriodMultiple(), p->getStretchPositionRatio(),
        p->getStretchScalePow(), p->getOverallDecayFactor(), p->getReleaseRampTime(), p->getAuxiliaryMode(),
        p->getFourierSize(), p->getAttackValue(), p->getFormantResolution() };
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs instead of stopping
// at the first. Floats are compared exactly: the values are stored and read back without
// arithmetic, so no tolerance is needed.
void expectFields(const SVPlayAlgorithmParams* params, const Fields& e)
{
    Fields f = fieldsOf(params);
    EXPECT_EQ(f.playbackMode, e.playbackMode);
    EXPECT_EQ(f.audioMaterial, e.audioMaterial);
    EXPECT_EQ(f.plainTimeMode, e.plainTimeMode);
    EXPECT_EQ(f.variation, e.variation);
    EXPECT_EQ(f.editState, e.editState);
    EXPECT_EQ(f.formantCorrection, e.formantCorrection);
    EXPECT_EQ(f.periodMultiple, e.periodMultiple);
    EXPECT_EQ(f.stretchPositionRatio, e.stretchPositionRatio);
    EXPECT_EQ(f.stretchScalePow, e.stretchScalePow);
    EXPECT_EQ(f.overallDecayFactor, e.overallDecayFactor);
    EXPECT_EQ(f.releaseRampTime, e.releaseRampTime);
    EXPECT_EQ(f.auxiliaryMode, e.auxiliaryMode);
    EXPECT_EQ(f.fourierSize, e.fourierSize);
    EXPECT_EQ(f.attackValue, e.attackValue);
    EXPECT_EQ(f.formantResolution, e.formantResolution);
}

// Archives of every version, value by value as older programs wrote them, and
// the fields each reads as.
struct VersionItem {
    // The loops that write the items test only for 'i', which writes an integer; another letter
    // writes a float.
    char kind;
    // One double holds either kind. It is narrowed to float before it is written, so an item 0.3
    // arrives as 0.3f and equals the 0.3f in the expected fields exactly.
    double value;
};
struct VersionCase {
    int32_t version;
    std::vector<VersionItem> items;
    // What a reader must produce, including the fields that the version does not store and that
    // take a default instead.
    Fields fields;
    const char* why;
};
// The value 9.5 marks the extra float, which is sixth in versions 0 to 5 and gone from version 6;
// it appears in no expected result, so a reader that stores it is caught. Fields missing from an
// archive come back as usable defaults, not as unset: period multiple 1, stretch ratio 0.5, the
// next three floats 0, auxiliary mode 2, FFT size 2048, attack 1 and formant resolution 0.5.
// Version 0 has no plain time mode, so material 1 gives time mode 1 and material 2 gives 2.
const VersionCase kVersionCases[] = {
    { 0, { { 'i', 2 }, { 'i', 2 }, { 'i', 1 }, { 'i', 2 }, { 'i', 0 }, { 'f', 9.5 } },
        { 2, 2, 2, 2, 0, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f },
        "version 0: formant item 1 reads 0.0, plain time mode follows the material" },
    { 0, { { 'i', 2 }, { 'i', 2 }, { 'i', 1 }, { 'i', 2 }, { 'i', 2 }, { 'f', 9.5 } },
        { 2, 2, 2, 2, 2, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f },
        "version 0: formant item 1 with another edit state" },
    { 0, { { 'i', 2 }, { 'i', 1 }, { 'i', 7 }, { 'i', 1 }, { 'i', 0 }, { 'f', 9.5 } },
        { 2, 1, 1, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f },
        "version 0: any other formant item reads 1.0" },
    { 0, { { 'i', 2 }, { 'i', 1 }, { 'i', 0 }, { 'i', 1 }, { 'i', 0 }, { 'f', 9.5 } },
        { 2, 1, 1, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f },
        "version 0: formant item 0 reads 1.0 too" },
    { 1, { { 'i', 1 }, { 'i', 2 }, { 'f', 0.25 }, { 'i', 1 }, { 'i', 2 }, { 'f', 9.5 }, { 'i', 2 } },
        { 1, 2, 2, 1, 2, 0.25f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f }, "version 1: no period multiple" },
    { 2, { { 'i', 1 }, { 'i', 2 }, { 'f', 0.25 }, { 'i', 1 }, { 'i', 2 }, { 'f', 9.5 }, { 'i', 2 }, { 'i', 3 } },
        { 1, 2, 2, 1, 2, 0.25f, 3, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f },
        "version 2: no stretch, decay, release or auxiliary values" },
    { 3,
        { { 'i', 2 }, { 'i', 2 }, { 'f', 1 }, { 'i', 2 }, { 'i', 0 }, { 'f', 9.5 }, { 'i', 1 }, { 'i', 2 },
            { 'f', 0.3 }, { 'f', -0.5 }, { 'f', -0.25 }, { 'f', 0.125 }, { 'i', 5 } },
        { 2, 2, 1, 2, 0, 1.0f, 2, 0.3f, -0.5f, -0.25f, 0.125f, 5, 2048, 1.0f, 0.5f }, "version 3" },
    { 4,
        { { 'i', 2 }, { 'i', 2 }, { 'f', 1 }, { 'i', 2 }, { 'i', 0 }, { 'f', 9.5 }, { 'i', 1 }, { 'i', 2 },
            { 'f', 0.3 }, { 'f', -0.5 }, { 'f', -0.25 }, { 'f', 0.125 }, { 'i', 5 } },
        { 2, 2, 1, 2, 0, 1.0f, 2, 0.3f, -0.5f, -0.25f, 0.125f, 5, 2048, 1.0f, 0.5f },
        "version 4: FFT size 2048, attack 1, formant resolution 0.5, the extra float skipped" },
    { 4,
        { { 'i', 2 }, { 'i', 1 }, { 'f', 0 }, { 'i', 1 }, { 'i', 2 }, { 'f', 9.5 }, { 'i', 2 }, { 'i', 1 },
            { 'f', 0.7 }, { 'f', 0.5 }, { 'f', -1 }, { 'f', 0.5 }, { 'i', 2 } },
        { 2, 1, 2, 1, 2, 0.0f, 1, 0.7f, 0.5f, -1.0f, 0.5f, 2, 2048, 1.0f, 0.5f }, "version 4 with other values" },
    { 5,
        { { 'i', 2 }, { 'i', 2 }, { 'f', 1 }, { 'i', 2 }, { 'i', 0 }, { 'f', 9.5 }, { 'i', 1 }, { 'i', 2 },
            { 'f', 0.3 }, { 'f', -0.5 }, { 'f', -0.25 }, { 'f', 0.125 }, { 'i', 5 }, { 'i', 4096 }, { 'f', 0.75 } },
        { 2, 2, 1, 2, 0, 1.0f, 2, 0.3f, -0.5f, -0.25f, 0.125f, 5, 4096, 0.75f, 0.5f },
        "version 5: FFT size and attack, still the extra float" },
    { 6,
        { { 'i', 2 }, { 'i', 2 }, { 'f', 1 }, { 'i', 2 }, { 'i', 0 }, { 'i', 1 }, { 'i', 2 }, { 'f', 0.3 },
            { 'f', -0.5 }, { 'f', -0.25 }, { 'f', 0.125 }, { 'i', 5 }, { 'i', 4096 }, { 'f', 0.75 } },
        { 2, 2, 1, 2, 0, 1.0f, 2, 0.3f, -0.5f, -0.25f, 0.125f, 5, 4096, 0.75f, 0.5f },
        "version 6: no extra float, no formant resolution" },
    { 7,
        { { 'i', 2 }, { 'i', 2 }, { 'f', 1 }, { 'i', 2 }, { 'i', 0 }, { 'i', 1 }, { 'i', 2 }, { 'f', 0.3 },
            { 'f', -0.5 }, { 'f', -0.25 }, { 'f', 0.125 }, { 'i', 5 }, { 'i', 4096 }, { 'f', 0.75 }, { 'f', 0.875 } },
        { 2, 2, 1, 2, 0, 1.0f, 2, 0.3f, -0.5f, -0.25f, 0.125f, 5, 4096, 0.75f, 0.875f },
        "version 7: formant resolution" },
};

} // namespace

// Covers the decision one branch at a time. Mode 1 looks only at the plain time mode, where 2
// gives index 3 and the other listed values give 2. Mode 2 with material 1 gives 4 whatever the
// variation, and with material 2 the variation decides: 1 gives 5 and 2 gives 6. Unknown modes end
// at 2.
TEST_F(PlayAlgorithmParams, RenderModeIndexTable)
{
    struct Case {
        int32_t playbackMode;
        int32_t audioMaterial;
        int32_t plainTimeMode;
        int32_t variation;
        int32_t index;
        const char* why;
    };
    // Columns are playback mode, material, plain time mode, variation, then the expected index. In
    // the row 2, 2, 0, 8 the variation lies just past the highest further one, 7, and the answer
    // drops to 2 instead of staying at 6.
    const Case cases[] = {
        { 0, 0, 0, 0, 2, "a fresh, unset set plays plain" },
        { 1, 0, 1, 0, 2, "plain original" },
        { 1, 2, 2, 2, 3, "plain sampler ignores material and variation" },
        { 1, 1, 0, 5, 2, "plain with an unset time mode is original" },
        { 2, 1, 0, 0, 4, "processed percussive" },
        { 2, 1, 2, 2, 4, "percussive whatever the variation" },
        { 2, 1, 0, 7, 4, "percussive even with a further variation" },
        { 2, 2, 0, 1, 5, "processed melodic crisp" },
        { 2, 2, 0, 2, 6, "processed melodic smooth" },
        { 2, 2, 0, 0, 2, "melodic without a variation falls back to plain" },
        { 2, 2, 0, 8, 2, "a variation beyond the table falls back to plain" },
        { 2, 0, 0, 1, 2, "processed without material" },
        { 3, 2, 2, 2, 2, "an unknown playback mode" },
        { -1, 2, 2, 2, 2, "a negative playback mode" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new set for each row keeps a value set by the row before from leaking into this one.
        SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
        params->setPlaybackMode(c.playbackMode);
        params->setAudioMaterial(c.audioMaterial);
        params->setPlainTimeMode(c.plainTimeMode);
        params->setVariation(c.variation);
        EXPECT_EQ(params->getRenderModeIndex(), c.index);
    }
}

// The further melodic variations 3 .. 7 used to select the indices 7 .. 11,
// for which the play engine has no renderer: a phrase set to one of them
// played nothing. They now select the nearest renderer, processed melodic
// smooth, and every set answers an index the engine renders.
TEST_F(PlayAlgorithmParams, FurtherVariationsSelectARenderableIndex)
{
    // Variations 3 to 7 give 6 even for material 0 or 5, although material 0 with variation 1
    // falls back to 2 in the table above. Material 1 is left out because percussive sets answer 4
    // whatever the variation.
    for (int32_t material : { 0, 2, 5 }) {
        for (int32_t variation = 3; variation <= 7; ++variation) {
            SCOPED_TRACE(testing::Message() << "material " << material << " variation " << variation);
            // The melodic factory supplies playback mode 2, without which material and variation
            // would have no say.
            SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::createMelodicParams();
            params->setAudioMaterial(material);
            params->setVariation(variation);
            EXPECT_EQ(params->getRenderModeIndex(), 6);
        }
    }
    // Sweeps each input from one below its smallest value to beyond its largest: 5 modes, 5
    // materials, 5 time modes and 11 variations, 1375 sets in all. Only the range of the answer is
    // checked here; the exact index is the business of the tables.
    for (int32_t mode = -1; mode <= 3; ++mode)
        for (int32_t material = -1; material <= 3; ++material)
            for (int32_t timeMode = -1; timeMode <= 3; ++timeMode)
                for (int32_t variation = -1; variation <= 9; ++variation) {
                    SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
                    params->setPlaybackMode(mode);
                    params->setAudioMaterial(material);
                    params->setPlainTimeMode(timeMode);
                    params->setVariation(variation);
                    int32_t index = params->getRenderModeIndex();
                    // ASSERT ends the test at the first bad index, so one wrong branch does not
                    // print hundreds of failures.
                    ASSERT_GE(index, 2);
                    // The upper bound comes from the class, so adding a renderer there moves the
                    // limit without a change here.
                    ASSERT_LE(index, SVPlayAlgorithmParams::kHighestRenderableIndex);
                }
}

// Unset is 0 for integers and -100 for floats. Zero cannot serve for the floats, because 0.0 is a
// real value of several of them, such as the formant correction in the default set.
TEST_F(PlayAlgorithmParams, FreshSetIsUnset)
{
    SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
    expectFields(params, { 0, 0, 0, 0, 0, -100.0f, 0, -100.0f, -100.0f, -100.0f, -100.0f, 0, 0, -100.0f, -100.0f });
    EXPECT_EQ(params->getRenderModeIndex(), 2);
    EXPECT_TRUE(SVPlayAlgorithmParams::isFloatUnset(params->getAttackValue()));
    // The border lies at -50 and is exclusive: -50.5 counts as unset while -50.0 does not.
    // Negative values in real use, such as the -1.0 overall decay factor in one of the version 4
    // archives, therefore still count as set.
    EXPECT_TRUE(SVPlayAlgorithmParams::isFloatUnset(-50.5f));
    EXPECT_FALSE(SVPlayAlgorithmParams::isFloatUnset(-50.0f));
    EXPECT_FALSE(SVPlayAlgorithmParams::isFloatUnset(-1.0f));
    EXPECT_TRUE(SVPlayAlgorithmParams::isIntUnset(params->getFourierSize()));
}

// The three factories share a release ramp of 0.1, unlike presets and old archives, which get 0.
// The melodic set also differs in its FFT size of 4096 and its attack of 0.5.
TEST_F(PlayAlgorithmParams, FactorySets)
{
    struct Case {
        const char* name;
        SVPlayAlgorithmParams* params;
        Fields fields;
        int32_t index;
    };
    const Case cases[] = {
        { "default", SVPlayAlgorithmParams::createDefaultParams(),
            { 1, 1, 1, 1, 0, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.1f, 2, 2048, 1.0f, 0.5f }, 2 },
        { "melodic", SVPlayAlgorithmParams::createMelodicParams(),
            { 2, 2, 1, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.1f, 2, 4096, 0.5f, 0.5f }, 5 },
        { "percussive", SVPlayAlgorithmParams::createPercussiveParams(),
            { 2, 1, 1, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.1f, 2, 2048, 1.0f, 0.5f }, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFields(c.params, c.fields);
        EXPECT_EQ(c.params->getRenderModeIndex(), c.index);
    }
}

// Presets 2 and 3 differ only in formant correction, 0.0 against 1.0, and so share index 6. The
// numbers -1, 14 and 1000 lie outside the table and have to give a usable set rather than a null
// or an unset one.
TEST_F(PlayAlgorithmParams, PresetTable)
{
    struct Case {
        int32_t preset;
        int32_t playbackMode;
        int32_t audioMaterial;
        int32_t plainTimeMode;
        int32_t variation;
        float formantCorrection;
        int32_t index;
    };
    // The last column follows from the ones before it by the rules of the index table: preset 0 is
    // mode 1 with time mode 2, hence 3, and preset 5 is mode 2, material 2, variation 1, hence 5.
    const Case cases[] = {
        { 0, 1, 2, 2, 1, 0.0f, 3 },
        { 1, 2, 1, 1, 1, 0.0f, 4 },
        { 2, 2, 2, 2, 2, 0.0f, 6 },
        { 3, 2, 2, 2, 2, 1.0f, 6 },
        { 4, 2, 2, 2, 2, 1.0f, 6 },
        { 5, 2, 2, 2, 1, 1.0f, 5 },
        { 8, 2, 2, 2, 1, 1.0f, 5 },
        { 12, 2, 2, 2, 1, 1.0f, 5 },
        { 13, 2, 2, 2, 2, 1.0f, 6 },
        { 14, 2, 2, 2, 1, 1.0f, 5 },   // beyond the table: like 5 .. 12
        { -1, 2, 2, 2, 1, 1.0f, 5 },   // below it too
        { 1000, 2, 2, 2, 1, 1.0f, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::createParamsForPreset(c.preset);
        // Every preset shares the tuning values, with no release ramp.
        expectFields(params, { c.playbackMode, c.audioMaterial, c.plainTimeMode, c.variation, 0,
                                 c.formantCorrection, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f });
        EXPECT_EQ(params->getRenderModeIndex(), c.index);
    }
}

TEST_F(PlayAlgorithmParams, CopyTakesEveryFieldAndBelongsToTheCaller)
{
    SVPlayAlgorithmParams* source = SVPlayAlgorithmParams::create();
    // No value here equals the unset value of its field, 0 or -100, so a field that copy() leaves
    // out shows up as a difference. A new field needs a value chosen the same way.
    const Fields fields { 2, 2, 1, 2, 2, 0.25f, 3, 0.7f, -0.5f, -0.25f, 0.3f, 4, 4096, 0.8f, 0.9f };
    source->setPlaybackMode(fields.playbackMode);
    source->setAudioMaterial(fields.audioMaterial);
    source->setPlainTimeMode(fields.plainTimeMode);
    source->setVariation(fields.variation);
    source->setEditState(fields.editState);
    source->setFormantCorrection(fields.formantCorrection);
    source->setPeriodMultiple(fields.periodMultiple);
    source->setStretchPositionRatio(fields.stretchPositionRatio);
    source->setStretchScalePow(fields.stretchScalePow);
    source->setOverallDecayFactor(fields.overallDecayFactor);
    source->setReleaseRampTime(fields.releaseRampTime);
    source->setAuxiliaryMode(fields.auxiliaryMode);
    source->setFourierSize(fields.fourierSize);
    source->setAttackValue(fields.attackValue);
    source->setFormantResolution(fields.formantResolution);
    // Checks the source before copying, so that a broken setter is not mistaken for a broken copy.
    expectFields(source, fields);

    auto* copy = static_cast<SVPlayAlgorithmParams*>(source->copy());
    EXPECT_NE(copy, source);
    // A count of one means the caller holds the sole reference, which the release at the end of
    // the test gives back.
    EXPECT_EQ(copy->getRetainCount(), 1);
    expectFields(copy, fields);
    copy->release();
}

TEST_F(PlayAlgorithmParams, ArchiveOfTheCurrentVersionRoundTrips)
{
    SVPlayAlgorithmParams* source = SVPlayAlgorithmParams::createMelodicParams();
    // The changes move these fields away from what the melodic factory set, so the values read
    // back cannot come from that factory's defaults.
    source->setEditState(2);
    source->setVariation(2);
    source->setStretchScalePow(-0.25f);
    source->setFormantResolution(0.75f);
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    source->encodeWithCoder(coder);
    EXPECT_EQ(coder->versions["SVPlayAlgorithmParams"], 7);
    // One letter for each value written, in order. Swapping two fields of the same kind leaves
    // this string unchanged; the comparison of the fields after reading has to catch a swap made
    // on one side only.
    EXPECT_EQ(coder->kinds(), "iifiiiiffffiiff");

    // Reading starts from an unset set, so a field the reader forgets keeps 0 or -100 and fails
    // the comparison.
    SVPlayAlgorithmParams* read = SVPlayAlgorithmParams::create();
    read->initWithCoder(coder);
    // The reader must have taken the whole of what was written, with no value left over.
    EXPECT_EQ(coder->position, coder->values.size());
    expectFields(read, fieldsOf(source));
    EXPECT_EQ(read->getRenderModeIndex(), 6);
}

// Every version, read straight from its values.
TEST_F(PlayAlgorithmParams, ArchivesOfEveryVersionAreRead)
{
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(c.why);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        // The version is planted before reading, because the reader chooses its layout by it.
        coder->versions["SVPlayAlgorithmParams"] = c.version;
        for (const VersionItem& item : c.items) {
            if (item.kind == 'i')
                coder->encodeInt(static_cast<int32_t>(item.value));
            else
                coder->encodeFloat(static_cast<float>(item.value));
        }
        coder->encodeObject(nullptr);  // what follows the set in the archive
        SVPlayAlgorithmParams* read = SVPlayAlgorithmParams::create();
        read->initWithCoder(coder);
        // The position must stop right behind the items, after 6 values for version 0 and 15 for
        // version 7, leaving the object that follows untouched.
        EXPECT_EQ(coder->position, c.items.size());
        expectFields(read, c.fields);
    }
}

// Through the binary archiver: class version 7 in the class table, the
// fifteen fields in their order and types, and every field back.
TEST_F(PlayAlgorithmParams, ArchiverWritesVersionSevenAndReadsItBack)
{
    SVPlayAlgorithmParams* source = SVPlayAlgorithmParams::createMelodicParams();
    source->setEditState(2);
    // Variation 4 plays as index 6, yet the archive has to keep the 4 itself: the mapping to a
    // renderer belongs to the getter, not to the stored value.
    source->setVariation(4);
    source->setPeriodMultiple(3);
    source->setStretchScalePow(-0.25f);
    source->setAuxiliaryMode(5);
    source->setFormantResolution(0.75f);

    GraphStreamHead head = readGraphStreamHead(archivedGraph(source));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["SVPlayAlgorithmParams"], 7);
    // The set is the single object in the graph; its fields are plain values and bring no further
    // objects along.
    EXPECT_EQ(head.objectClasses, (std::vector<std::string> { "SVPlayAlgorithmParams" }));
    // playback mode, material, formant correction, variation, edit state, plain
    // time mode, period multiple, four shaping floats, auxiliary mode, FFT
    // size, attack, formant resolution
    const char kinds[] = "iifiiiiffffiiff";
    // Held as doubles so that integers and floats share one array. The ramp is written 0.1f
    // because that is the value the factory stores; each float entry is narrowed again before it
    // is compared.
    const double expected[] = { 2, 2, 1.0, 4, 2, 1, 3, 0.5, -0.25, 0, 0.1f, 5, 4096, 0.5, 0.75 };
    // The array of letters ends with a terminating zero, so its size is 16 and the loop visits
    // indices 0 to 14.
    for (size_t i = 0; i + 1 < sizeof kinds; ++i) {
        SCOPED_TRACE(i);
        int32_t number = 0;
        float real = 0;
        if (kinds[i] == 'i') {
            // A failed read has to end the test, since the stream would be out of step for the
            // values after it.
            ASSERT_TRUE(head.values->readInt(&number));
            EXPECT_EQ(number, expected[i]);
        } else {
            ASSERT_TRUE(head.values->readFloat(&real));
            EXPECT_EQ(real, static_cast<float>(expected[i]));
        }
    }
    int32_t more = 0;
    // After the fifteenth value the stream must be exhausted, so even one more integer cannot be
    // read.
    EXPECT_FALSE(head.values->readInt(&more));

    auto* read = binaryRoundTrip<SVPlayAlgorithmParams>(source, { "SVPlayAlgorithmParams" });
    ASSERT_NE(read, nullptr);
    expectFields(read, fieldsOf(source));
    EXPECT_EQ(read->getRenderModeIndex(), source->getRenderModeIndex());
}

// Archives of every version, written value by value with the typed stream as
// older programs wrote them, and read by the unarchiver. A version that reads
// more values than its archive holds ends the graph early and fails.
TEST_F(PlayAlgorithmParams, UnarchiverReadsEveryVersion)
{
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(c.why);
        // Two sets in one list, so that a version that reads too few values
        // hands the rest to the second set, which then reads nonsense.
        GNData* data = handWrittenGraph({ { "GNList", 0 }, { "SVPlayAlgorithmParams", c.version } }, { 1, 2, 2 },
            [&](GNTypedStream* stream) {
                stream->writeInt(2);  // the list: count, then its objects
                // These are object numbers counted from 1: the list itself is object 1 and the two
                // sets are objects 2 and 3, matching the class numbers 1, 2, 2 given above.
                stream->writeInt(2);
                stream->writeInt(3);
                // The values of both sets follow back to back without a separator, so the second
                // set starts in the right place only if the first reads exactly its own share.
                for (int copy = 0; copy < 2; ++copy) {
                    for (const VersionItem& item : c.items) {
                        if (item.kind == 'i')
                            stream->writeInt(static_cast<int32_t>(item.value));
                        else
                            stream->writeFloat(static_cast<float>(item.value));
                    }
                }
            });
        auto* list = dynamic_cast<GNList*>(unarchivedGraph(data, { "SVPlayAlgorithmParams" }));
        // The cast gives null both for a graph that failed to load and for a root of another
        // class, and the test stops before using it.
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 2);
        for (int32_t i = 0; i < 2; ++i)
            expectFields(static_cast<SVPlayAlgorithmParams*>(list->getObjectAtIndex(i)), c.fields);
    }
}
