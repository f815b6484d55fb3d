// The melody's archive: the current version round-trips bit for bit, older
// versions read as they were written, newer ones are refused.
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlayAlgorithmParams.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/TestHelpers.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Reads archives back under a fixed list of permitted class names and keeps a reference to each
// melody it reads. The tests can therefore work with the raw pointers that read returns until the
// test ends.
class MelodyArchive : public PoolTest {
protected:
    void TearDown() override
    {
        // The references are dropped before the base class tears down. Members are destroyed after
        // TearDown has returned, so without this line the melodies would still be held during
        // PoolTest's teardown.
        held.clear();
        PoolTest::TearDown();
    }

    // Returns null when the archive is refused or its root object is not a melody. The error text
    // is written when the reader reports one and is otherwise left untouched, so a caller that
    // passes an empty string can check that it stayed empty.
    SVMelody* read(GNData* data, std::string* error)
    {
        GNUnarchiver* reader = GNUnarchiver::create();
        for (const char* name : { "SVMelody", "SVDetectSoundfileParameters", "SVPlayAlgorithmParams", "RKToneScale" })
            reader->allowClassname(name);
        auto* melody = dynamic_cast<SVMelody*>(reader->getRootObjectForData(data));
        if (reader->getErrorMessage())
            *error = reader->getErrorMessage()->getCString();
        if (melody)
            held.emplace_back(melody);
        return melody;
    }

    std::vector<GNRef<SVMelody>> held;
};

// The copy is checked in two ways: a selection of getters first, then a second archive made from
// the copy. A value that is set here but lost in reading is written differently the second time,
// so the byte comparison also covers fields without a getter check, such as the envelope map.
TEST_F(MelodyArchive, TheCurrentVersionRoundTripsBitForBit)
{
    GNRef<SVMelody> melody = GNRef<SVMelody>::adopt(SVMelody::allocAndInit().detach());
    melody->_setMelodyName(GNString::createWithCString("Lead vocal"));
    melody->_setMelodyNameIsInital(true);
    // The fractions used here, such as 1.25, 0.875 and 0.625, are sums of powers of two. Float and
    // double hold them exactly, so the checks below can compare with plain equality.
    melody->_setPlayTempoAdaption(1.25);
    melody->setDetectionParameters(SVDetectSoundfileParameters::create());
    melody->_setPitchRatio(1.5f);
    melody->_setFormantRatio(0.75f);
    melody->_setTakesGlobalOffsets(false);
    melody->_setShouldSendMidi(true);
    melody->_setMidiSendChannel(9);
    melody->_setMidiSendPortIdentifier(GNString::createWithCString("Synth port"));
    melody->_setMidiSendReWireIdentifier(GNString::createWithCString("Device 2"));
    melody->_setVelocityMapLowLimit(0.125f);
    melody->_setVelocityMapHighLimit(0.875f);
    melody->_setVelocityMapPower(2.0f);
    melody->_setShouldUsePitchBend(true);
    melody->_setPitchBendMode(1);
    melody->_setPitchBendRange(12);
    melody->_setShouldUseEnvelope(true);
    melody->_setEnvelopeCtrlNum(7);
    melody->_setEnvelopeMapLowLimit(0.25f);
    melody->_setEnvelopeMapHighLimit(0.5f);
    melody->_setEnvelopeMapPower(3.0f);
    melody->_setStartEnvelopeFactor(0.625f);
    melody->_setNotesHaveTonalMeaning(false);
    melody->setMainPitch(220.0f);

    GNData* written = archivedGraph(melody);
    ASSERT_NE(written, nullptr);
    std::string error;
    SVMelody* copy = read(written, &error);
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_EQ(textOf(copy->getName()), "Lead vocal");
    EXPECT_TRUE(copy->isMelodyNameInital());
    EXPECT_EQ(copy->getPlayTempoAdaption(), 1.25);
    EXPECT_NE(copy->getDetectionParameters(), nullptr);
    EXPECT_EQ(copy->getPlayValues()->pitchRatio.load(), 1.5f);
    EXPECT_EQ(textOf(copy->getMidiSendReWireIdentifier()), "Device 2");
    EXPECT_EQ(copy->getStartEnvelopeFactor(), 0.625f);
    EXPECT_FALSE(copy->notesHaveTonalMeaning());
    EXPECT_EQ(copy->getMainPitch(), 220.0f);
    // Newer archives keep no per-melody play algorithm.
    EXPECT_EQ(copy->getPlayAlgorithmParams(), nullptr);

    GNData* again = archivedGraph(copy);
    ASSERT_NE(again, nullptr);
    // The lengths must agree before memcmp runs over written's length, or it could read past the
    // end of a shorter second archive.
    ASSERT_EQ(again->getLength(), written->getLength());
    EXPECT_EQ(std::memcmp(again->bytes(), written->bytes(), static_cast<size_t>(written->getLength())), 0);
}

// An archive of an empty melody named "Old" as version v wrote it, with the
// given preset P and mode M where the version has them, tempo adaption 1.5
// and (version 2) a time offset of 44100 samples.
GNData* forgedMelody(int32_t v, int32_t preset, int32_t mode)
{
    // The order of the add calls is the order of the fields in the archive, and the conditions
    // give each version its layout. Version 2 with preset 2 becomes null, null, "Old", null, an
    // empty list, true, 2, then 1, 2, 3, 44100, 4, 5, false, true and 1.5. Version 16 is a list,
    // null, "Old", a list, the double 1.5, the detection parameters, 1.25 and 0.8.
    ForgedObject* f = ForgedObject::createAs("SVMelody", v);
    if (v >= 9)
        f->addObject(GNList::create());
    f->addObject(nullptr);  // no track
    if (v < 12)
        f->addObject(nullptr);
    f->addObject(GNString::createWithCString("Old"));
    if (v < 6)
        f->addObject(nullptr);
    f->addObject(GNList::create());
    if (v >= 5 && v <= 11)
        f->addObject(nullptr);
    if (v < 8)
        f->addBool(true);
    if (v < 13)
        f->addInt(preset);
    // The numbers 1 to 5 and the later 9 are not compared with anything in the tests; they fill
    // the places of fields so that the ones after them are read from the right position.
    if (v < 11)
        f->addFloat(1.0f)->addFloat(2.0f)->addFloat(3.0f);
    if (v < 3)
        f->addFloat(44100.0f);
    if (v < 8)
        f->addFloat(4.0f)->addFloat(5.0f)->addBool(false);
    if (v < 6)
        f->addBool(true);
    // The tempo adaption is a float in versions 2 to 11 and a double from 12 on; 1.5 is exact in
    // both. The value after it exists in versions 7 to 13 and changes its type at the same point.
    if (v < 12) {
        if (v >= 2)
            f->addFloat(1.5f);
        if (v >= 7)
            f->addFloat(9.0f);
    } else {
        f->addDouble(1.5);
        if (v < 14)
            f->addDouble(9.0);
    }
    // The mode is a whole number in versions 10 to 12, a flag in 4 to 9 and absent elsewhere. The
    // flag tells mode 2 from the rest and no more: mode 1 would be written as false, just like 0,
    // so a version 6 case can use 0 and 2 but not 1.
    if (v < 13) {
        if (v >= 10)
            f->addInt(mode);
        else if (v >= 4)
            f->addBool(mode == 2);
    }
    if (v >= 15)
        f->addObject(SVDetectSoundfileParameters::create());
    if (v >= 16)
        f->addFloat(1.25f)->addFloat(0.8f);
    return archiveForgedGraph(f);
}

// What tells the presets apart (2 smooth, 3 and 4 smooth with formants, 5
// crisp with formants).
std::array<double, 6> presetValues(const SVPlayAlgorithmParams* params)
{
    // Two parameter sets compare with one == this way. The auxiliary mode is not among the values
    // and needs its own check.
    return { static_cast<double>(params->getPlaybackMode()), static_cast<double>(params->getAudioMaterial()),
        static_cast<double>(params->getPlainTimeMode()), static_cast<double>(params->getVariation()),
        params->getFormantCorrection(), static_cast<double>(params->getFourierSize()) };
}

TEST_F(MelodyArchive, OlderVersionsReadAsTheyWereWritten)
{
    struct Case {
        int32_t version;
        int32_t storedPreset;
        int32_t storedMode;
        int32_t preset;  // of the per-melody set made; -1: none
        int32_t mode;
        double tempoAdaption;
        double legacyOffset;
    };
    // In these rows a preset 2 stays 2 with mode 2 from version 6 on and becomes 4 with mode 0 or
    // 1, while 3 and 5 stay as stored. The preset and mode of the version 16 row do not reach the
    // archive, as forgedMelody writes them below version 13; -1 then expects no set at all.
    const Case cases[] = {
        // Mode 2 always; the offset in samples at 44100 Hz.
        { 2, 2, 2, 3, 2, 1.5, 1.0 },
        // Preset 1 turns 2 before the mode rule: mode 0 makes it 4.
        { 6, 1, 0, 4, 0, 1.5, 0.0 },
        { 6, 1, 2, 2, 2, 1.5, 0.0 },
        // The mode as an int from version 10; preset 2 with mode 1 gives 4.
        { 10, 2, 1, 4, 1, 1.5, 0.0 },
        { 10, 3, 1, 3, 1, 1.5, 0.0 },
        // The tempo as a double; no set from version 13 on.
        { 12, 5, 2, 5, 2, 1.5, 0.0 },
        { 16, 0, 0, -1, 0, 1.5, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string error;
        SVMelody* melody = read(forgedMelody(c.version, c.storedPreset, c.storedMode), &error);
        ASSERT_NE(melody, nullptr) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(textOf(melody->getName()), "Old");
        EXPECT_EQ(melody->getPlayTempoAdaption(), c.tempoAdaption);
        EXPECT_DOUBLE_EQ(melody->getLegacyTimeOffset(), c.legacyOffset);
        SVPlayAlgorithmParams* params = melody->getPlayAlgorithmParams();
        if (c.preset < 0) {
            EXPECT_EQ(params, nullptr);
        } else {
            ASSERT_NE(params, nullptr);
            EXPECT_EQ(presetValues(params), presetValues(SVPlayAlgorithmParams::createParamsForPreset(c.preset)));
            EXPECT_EQ(params->getAuxiliaryMode(), c.mode);
        }
        // What the older versions did not hold keeps its default.
        EXPECT_TRUE(melody->getTakesGlobalOffsets());
        EXPECT_FALSE(melody->getShouldSendMidi());
        EXPECT_EQ(melody->getEnvelopeCtrlNum(), 11);
        EXPECT_EQ(melody->getStartEnvelopeFactor(), 0.3f);
        EXPECT_EQ(melody->getMainPitch(), SVMelody::kDefaultMainPitch);
        EXPECT_FALSE(melody->isMelodyNameInital());
        // Without notes nothing has tonal meaning, and no detected notes were taken.
        EXPECT_FALSE(melody->notesHaveTonalMeaning());
        EXPECT_FALSE(melody->getTookDetectedNotes());
        EXPECT_TRUE(melody->isPitchRangeFixed());
        EXPECT_EQ(melody->getPitchRatio(), c.version >= 16 ? 1.25f : 1.0f);
        EXPECT_EQ(melody->getPlayValues()->pitchRatio.load(), melody->getPitchRatio());
        EXPECT_EQ(melody->getDetectionParameters() != nullptr, c.version >= 15);
    }
}

TEST_F(MelodyArchive, ANewerVersionIsRefusedWithAClearError)
{
    std::string error;
    // kArchiveVersion is 23 here, as the expected text spells out, so raising it means changing
    // both numbers in that text. forgedMelody gives version 24 the same layout as version 16.
    SVMelody* melody = read(forgedMelody(SVMelody::kArchiveVersion + 1, 0, 0), &error);
    EXPECT_EQ(melody, nullptr);
    EXPECT_NE(error.find("SVMelody: the archive is of version 24; this program reads versions 0 to 23."),
        std::string::npos)
        << error;
}

} // namespace

namespace {

// MIDI-send values out of range in a file come back within their ranges;
// the ones in range come back as they were.
TEST_F(MelodyArchive, MidiSendValuesOutOfRangeAreLimitedWhenRead)
{
    struct Case {
        const char* name;
        int32_t channel, controller;
        float low, high, power;
        int32_t readChannel, readController;
        float readLow, readHigh, readPower;
    };
    const float nan = std::nanf("");
    // The expected ranges are 0 to 15 for the channel, 0 to 127 for the controller and 0 to 1 for
    // both limits. The power has a lower bound of 0.5 and no upper one in these rows: 1e6 stays,
    // while 0, -2 and NaN become 0.5. NaN is neither below nor above a bound, since both
    // comparisons are false; as a low limit it turns into 0, as a high one into 1.
    const Case cases[] = {
        { "in range", 15, 127, 0.0f, 1.0f, 3.0f, 15, 127, 0.0f, 1.0f, 3.0f },
        { "too high", 16, 128, 1.5f, 7.0f, 1e6f, 15, 127, 1.0f, 1.0f, 1e6f },
        { "too low", -1, -40, -0.5f, -2.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0.5f },
        { "not numbers", 200, 300, nan, nan, nan, 15, 127, 0.0f, 1.0f, 0.5f },
        { "negative power", 3, 64, 0.2f, 0.8f, -2.0f, 3, 64, 0.2f, 0.8f, 0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<SVMelody> melody = GNRef<SVMelody>::adopt(SVMelody::allocAndInit().detach());
        melody->_setShouldSendMidi(true);
        // The setters take the values as they are, so the out-of-range numbers do reach the
        // archive and the limiting has to happen in reading.
        melody->_setMidiSendChannel(c.channel);
        melody->_setEnvelopeCtrlNum(c.controller);
        melody->_setVelocityMapLowLimit(c.low);
        melody->_setVelocityMapHighLimit(c.high);
        melody->_setVelocityMapPower(c.power);
        melody->_setEnvelopeMapLowLimit(c.low);
        melody->_setEnvelopeMapHighLimit(c.high);
        melody->_setEnvelopeMapPower(c.power);
        GNData* written = archivedGraph(melody);
        ASSERT_NE(written, nullptr);
        std::string error;
        SVMelody* copy = read(written, &error);
        ASSERT_NE(copy, nullptr) << error;
        EXPECT_EQ(copy->getMidiSendChannel(), c.readChannel);
        EXPECT_EQ(copy->getEnvelopeCtrlNum(), c.readController);
        EXPECT_FLOAT_EQ(copy->getVelocityMapLowLimit(), c.readLow);
        EXPECT_FLOAT_EQ(copy->getVelocityMapHighLimit(), c.readHigh);
        EXPECT_FLOAT_EQ(copy->getVelocityMapPower(), c.readPower);
        EXPECT_FLOAT_EQ(copy->getEnvelopeMapLowLimit(), c.readLow);
        EXPECT_FLOAT_EQ(copy->getEnvelopeMapHighLimit(), c.readHigh);
        EXPECT_FLOAT_EQ(copy->getEnvelopeMapPower(), c.readPower);
        // The melody that was written keeps what it was given.
        EXPECT_EQ(melody->getMidiSendChannel(), c.channel);
    }
}

} // namespace
