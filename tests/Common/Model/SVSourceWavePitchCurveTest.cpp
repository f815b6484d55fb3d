#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/DetectionLockHolder.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<float> curveOf(SVSourceWave* wave, SVSourceWave::Curve curve)
{
    GNData* data = wave->getCurve(curve);
    data->lock();
    const auto* values = static_cast<const float*>(data->bytes());
    std::vector<float> copy(values, values + data->getLength() / 4);
    data->unlock();
    return copy;
}

class PitchCurveAndMode : public NonInteractivePoolTest {
protected:
    // A wave of a sine at `hertz` whose curves say 220 Hz, with one note
    // from 0.5 to 1.0 s at `cents`.
    SVSourceWave* waveWithNote(double hertz, float cents)
    {
        const fs::path path = folder / ("tone" + std::to_string(++files) + ".wav");
        writeFloatWave(path, { sineSamples(hertz, 1.5) }, 44100.0);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(path), 0);
        SVMelodyNote* note = SVMelodyNote::create();
        note->setSourceWave(wave);
        note->_setStartInSourceWave(0.5);
        note->_setEndInSourceWave(1.0);
        note->getTimeHandle()->getBezierSegment()->setLine(0.5, 0.5, 1.0, 1.0);
        note->_setOrigPitchCenter(cents);
        wave->getNotes()->addObject(note);
        return wave;
    }

    TemporaryFolder folder;
    int files = 0;
};

} // namespace

// Constant mode writes the note's pitch into every frame of the note: at
// 440 Hz and 44.1 kHz a period of 100.22727 samples, 6900 cents and
// voicing 0.5; the frames around it keep their values.
TEST_F(PitchCurveAndMode, ConstantModeWritesTheNotePitch)
{
    SVSourceWave* wave = waveWithNote(440.0, 6900.0f);
    SVSourceWave::updatePitchCurveForNotes(wave, wave->getNotes(), false, false, true);
    const std::vector<float> periods = curveOf(wave, SVSourceWave::PitchPeriodCurve);
    const std::vector<float> cents = curveOf(wave, SVSourceWave::PitchCentsCurve);
    const std::vector<float> voicing = curveOf(wave, SVSourceWave::PitchQualityCurve);
    const int32_t first = static_cast<int32_t>(0.5 * 441.0 + 0.5);
    const int32_t last = static_cast<int32_t>(1.0 * 441.0 + 0.5);
    for (int32_t f = first; f <= last; ++f) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(periods[static_cast<size_t>(f)], 100.22727f, 1e-4f);
        EXPECT_NEAR(cents[static_cast<size_t>(f)], 6900.0f, 0.01f);
        EXPECT_FLOAT_EQ(voicing[static_cast<size_t>(f)], 0.5f);
    }
    for (int32_t f : { first - 1, last + 1 }) {
        EXPECT_NEAR(periods[static_cast<size_t>(f)], 44100.0f / 220.0f, 1e-3f);
        EXPECT_FLOAT_EQ(voicing[static_cast<size_t>(f)], 1.0f);
    }
    // Nothing for an empty list.
    SVSourceWave::updatePitchCurveForNotes(wave, GNList::create(), false, false, true);
    SVSourceWave::updatePitchCurveForNotes(wave, nullptr, false, false, true);
    EXPECT_EQ(curveOf(wave, SVSourceWave::PitchCentsCurve), cents);
}

// Without constant mode the period is tracked anew from the recording
// around the note's pitch: the curves of the note's body follow the sine,
// not the curve that was there, and another detection waits meanwhile.
TEST_F(PitchCurveAndMode, TrackingFollowsTheRecordingAndHoldsTheDetectionLock)
{
    SVSourceWave* wave = waveWithNote(440.0, 6890.0f);
    // Another thread holds the detection lock; the tracking may only end
    // after that thread has let go.
    whileAnotherThreadHoldsTheDetectionLock([&](const std::atomic<bool>& released) {
        SVSourceWave::updatePitchCurveForNotes(wave, wave->getNotes(), false, false, false);
        EXPECT_TRUE(released.load(std::memory_order_acquire));
    });
    const std::vector<float> cents = curveOf(wave, SVSourceWave::PitchCentsCurve);
    int32_t within = 0;
    int32_t frames = 0;
    for (auto f = static_cast<int32_t>(0.55 * 441.0); f < static_cast<int32_t>(0.95 * 441.0); ++f, ++frames)
        within += std::fabs(cents[static_cast<size_t>(f)] - 6900.0f) <= 5.0f ? 1 : 0;
    EXPECT_GE(within, frames * 9 / 10) << within << " of " << frames << " frames within 5 cents of 440 Hz";
}

// The algorithm mode sets detection and play parameters by the table,
// rebuilds the notes and the tone scale and writes the SVD file again.
TEST_F(PitchCurveAndMode, AlgorithmModeSetsParametersByMaterial)
{
    struct Case {
        int32_t mode;
        bool shortNotes;  // clicks 0.1 s apart: the median note is short
        int32_t separationMode;
        int32_t tonal;
        int32_t fftSize;
        float resolution;
    };
    const Case cases[] = {
        { 0, false, SVDetectSoundfileParameters::SeparationMelodic, 1, 4096, 0.5f },
        { 1, false, SVDetectSoundfileParameters::SeparationPercussive, 0, 2048, 1.0f },
        { 1, true, SVDetectSoundfileParameters::SeparationPercussive, 0, 2048, 1.0f },
        { 2, false, SVDetectSoundfileParameters::SeparationPolyphonic, 0, 4096, 0.5f },
        { 7, true, SVDetectSoundfileParameters::SeparationPolyphonic, 0, 2048, 0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.shortNotes ? " short notes" : " long notes"));
        const fs::path path = folder / ("mode" + std::to_string(++files) + ".wav");
        std::vector<float> samples(static_cast<size_t>(2.0 * 44100.0), 0.0f);
        const double step = c.shortNotes ? 0.1 : 0.5;
        for (double at = 0.0; at + 0.05 < 2.0; at += step)
            for (int32_t i = 0; i < 2000; ++i)
                samples[static_cast<size_t>(at * 44100.0) + static_cast<size_t>(i)]
                    = static_cast<float>(0.8 * std::exp(-i / 300.0) * std::sin(2.0 * M_PI * 660.0 * i / 44100.0));
        writeFloatWave(path, { samples }, 44100.0);
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        parameters->setMelodicDefaults();
        SVSourceWave* wave = SVSourceWave::create()->detectNotesInSoundFile(posixFilePath(path), nullptr, parameters);
        ASSERT_NE(wave, nullptr);
        fs::remove(path.string() + ".svd");

        SVSourceWave::changeAlgorithmMode(c.mode, wave);
        EXPECT_EQ(wave->getDetectParameters()->getNoteSeparationMode(), c.separationMode);
        EXPECT_EQ(wave->getDetectParameters()->notesHaveTonalMeaning(), c.tonal);
        EXPECT_EQ(wave->getDetectParameters()->shouldAdaptPitchTransition(), c.tonal);
        EXPECT_EQ(wave->getPlayAlgorithm()->getFourierSize(), c.fftSize);
        EXPECT_FLOAT_EQ(wave->getPlayAlgorithm()->getFormantResolution(), c.resolution);
        EXPECT_GT(wave->getNotes()->getCount(), 0);
        EXPECT_EQ(wave->getToneScale()->getDefinitionState(), 1);
        EXPECT_TRUE(fs::exists(path.string() + ".svd")) << "the definition is written again";
    }
}

// A wave whose sound file lies in a file archive (a soundbank) is never
// rewritten: neither the archive nor the disk gets a definition.
TEST_F(PitchCurveAndMode, AWaveInsideAnArchiveIsNeverRewritten)
{
    const fs::path made = folder / "take.wav";
    writeFloatWave(made, { sineSamples(220.0, 1.5) }, 44100.0);
    const std::vector<uint8_t> bytes = readBytes(made);
    GNFileArchive* archive = GNFileArchive::create();
    archive->openForWritingWithFilePath(posixFilePath(folder / "bank.gnfa"));
    archive->createFileData(GNString::createWithCString("/phrases/take.wav"),
        GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
    GNFilePath* inside = archive->getFilePathForPosixPath(GNString::createWithCString("/phrases/take.wav"));
    ASSERT_NE(inside, nullptr);
    SVSourceWave* wave = detectedWaveOfFile(inside, 2);
    ASSERT_NE(wave, nullptr);
    for (int32_t mode : { 0, 1, 2 }) {
        SVSourceWave::changeAlgorithmMode(mode, wave);
        SVSourceWave::updatePitchCurveForNotes(wave, wave->getNotes(), false, false, true);
        GNFilePath* definition = archive->getFilePathForPosixPath(GNString::createWithCString("/phrases/take.wav.svd"));
        EXPECT_FALSE(definition && definition->isFile()) << mode;
        EXPECT_FALSE(fs::exists("/phrases/take.wav.svd"));
    }
}

// Replacing a range of the pitch curves by name (the undo of a pitch-curve
// edit) takes the given frames; while the note editor is the current window
// the definition is written again, unless the sound file lies in a file
// archive (a soundbank), which neither the archive nor the disk gets.
TEST_F(PitchCurveAndMode, ReplacedPitchFramesRewriteTheDefinitionOnlyFromTheNoteEditor)
{
    struct Case {
        bool editorActive;
        bool inArchive;
        bool written;
    };
    const Case cases[] = {
        { false, false, false },  // no editor: the file stays as it was
        { true, false, true },    // the editor's edit is saved at once
        { true, true, false },    // a soundbank is never rewritten
    };
    static bool active = false;
    SVSourceWave::NoteEditorHooks hooks;
    hooks.isNoteEditorActive = [] { return active; };
    SVSourceWave::setNoteEditorHooks(hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.editorActive) + (c.inArchive ? " archive" : " disk"));
        active = false;
        const fs::path made = folder / ("take" + std::to_string(++files) + ".wav");
        writeFloatWave(made, { sineSamples(220.0, 1.0) }, 44100.0);
        GNFilePath* path = posixFilePath(made);
        GNFileArchive* archive = nullptr;
        const std::string inside = "/phrases/" + made.filename().string();
        if (c.inArchive) {
            const std::vector<uint8_t> bytes = readBytes(made);
            archive = GNFileArchive::create();
            archive->openForWritingWithFilePath(posixFilePath(folder / ("bank" + std::to_string(files) + ".gnfa")));
            archive->createFileData(GNString::createWithCString(inside.c_str()),
                GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
            path = archive->getFilePathForPosixPath(GNString::createWithCString(inside.c_str()));
            ASSERT_NE(path, nullptr);
        }
        SVSourceWave* wave = detectedWaveOfFile(path, 2);
        ASSERT_NE(wave, nullptr);
        fs::remove(made.string() + ".svd");
        const std::vector<float> three(3, 1234.5f);
        const auto data = [&] { return GNData::createWithBytes(three.data(), 12); };
        active = c.editorActive;
        wave->_setPitchDetectionValues(data(), data(), data(), 10, 3);
        for (SVSourceWave::Curve curve :
            { SVSourceWave::PitchPeriodCurve, SVSourceWave::PitchCentsCurve, SVSourceWave::PitchQualityCurve }) {
            const std::vector<float> values = curveOf(wave, curve);
            EXPECT_NE(values[9], 1234.5f);
            EXPECT_EQ(std::vector<float>(values.begin() + 10, values.begin() + 13), three);
            EXPECT_NE(values[13], 1234.5f);
        }
        EXPECT_EQ(fs::exists(made.string() + ".svd"), c.written);
        if (archive) {
            GNFilePath* definition
                = archive->getFilePathForPosixPath(GNString::createWithCString((inside + ".svd").c_str()));
            EXPECT_FALSE(definition && definition->isFile());
        }
    }
    SVSourceWave::setNoteEditorHooks({});
}
