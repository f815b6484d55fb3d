#pragma once

// The editor program with the demo phrase open in its note editor (see
// PhraseOpenedInEditor.h), its sound rendered on the render clock
// (GN_AUDIO_RENDER: each buffer's first frame and its start on the
// monotonic clock in "<render>.times"), and the Python that ties the
// render's frames to that clock.

#include "tests/Orvo/support/PhraseOpenedInEditor.h"

#include <csignal>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Python that reads the render `wave` (samples, rate, mono) and its time
// table and defines frame_at(t): the render's frame that sounded at the
// monotonic time t. Measuring scripts start with it and read `wave` from
// their first argument.
inline constexpr const char* kRenderClockScript = R"(
import sys, numpy, soundfile
wave = sys.argv[1]
samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
mono = numpy.ascontiguousarray(samples.mean(axis=1))
table = numpy.loadtxt(wave + '.times', ndmin=2)
buffer = int(table[1][0] - table[0][0]) if len(table) > 1 else 256
def frame_at(t):
    # Counted on from the last buffer begun by then, never past the next
    # buffer's first frame: a clock a loaded machine held back renders
    # nothing until its next buffer, which takes whatever was queued in
    # the meantime (counting back from that buffer would give frames
    # rendered before the moment).
    i = int(numpy.searchsorted(table[:, 1], t, side='right'))
    if i == 0:
        return table[0][0] + (t - table[0][1]) * rate
    frame = table[i - 1][0] + (t - table[i - 1][1]) * rate
    return min(frame, table[i][0]) if i < len(table) else frame
def transport_taken(pressed, playing):
    """When the program started (or stopped) the transport for a press made
    after `pressed` (monotonic seconds): (after, before) of the first such
    line "129 on|off <after> <before>" in the key list beside the render,
    however late the window system handed the press over. Exits 1 when
    the program did not within ten seconds (a loaded machine can hold
    the program's interface thread back for seconds; a later line
    belongs to something else)."""
    kind = 'on' if playing else 'off'
    try:
        lines = open(wave + '.keys').read().split('\n')
    except OSError:
        lines = []
    for line in lines:
        fields = line.split()
        if len(fields) == 4 and fields[0] == '129' and fields[1] == kind and float(fields[3]) >= pressed:
            after, before = float(fields[2]), float(fields[3])
            print('transport', kind, 'taken %.1f ms after the press' % ((after - pressed) * 1000.0))
            if after - pressed > 10.0:
                print('the program took the press', after - pressed, 's late'); sys.exit(1)
            return max(after, pressed), before
    print('the transport did not turn', kind, 'after the press at', pressed); sys.exit(1)
def onsets_between(start, end):
    """The frames of the onsets aubio hears in the render from frame
    `start` up to frame `end`."""
    import aubio
    detector = aubio.onset('default', 1024, 256, rate); detector.set_minioi_s(0.1)
    heard = []
    for at in range(start, end - 256, 256):
        if detector(numpy.ascontiguousarray(mono[at:at + 256])):
            heard.append(start + detector.get_last())
    return heard
)";

// The moments around the first transport change of the kind (started when
// `playing`, else stopped) that the render device listed in the key list
// beside `render` (lines "129 on|off <after> <before>") after `since`, in
// monotonic seconds, waiting for it up to 30 s as the program may take the
// key press late on a loaded machine; {0, 0} when none came.
inline std::pair<double, double> waitForTransportChange(const std::string& render, bool playing, double since)
{
    const std::string kind = playing ? "on" : "off";
    for (int attempt = 0; attempt < 300; ++attempt) {
        std::ifstream list(render + ".keys");
        std::string key;
        std::string change;
        double after = 0.0;
        double before = 0.0;
        while (list >> key >> change >> after >> before)
            if (key == "129" && change == kind && before >= since)
                return { after, before };
        usleep(100000);
    }
    ADD_FAILURE() << "the transport did not turn " << kind << " after " << since;
    return { 0.0, 0.0 };
}

// Ends the started program with SIGTERM, which completes the render. With
// `discarding`, a document has unsaved changes: the quit review shows, and
// its Discard (the third button of "Show", "Cancel", "Discard") lets the
// program end.
inline void quitProgram(ShownProgram& started, bool discarding)
{
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    if (discarding) {
        const std::string review = findWindow("^Quit$");
        ASSERT_FALSE(review.empty()) << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", review, "262", "71", "click", "1" }), 0);
    }
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

class OpenedPhraseProgram : public PhraseOpenedInEditor {
protected:
    std::unique_ptr<ScopedEnvironment> rendering;

    // Starts the program rendering into `render` with the demo phrase (by
    // default the scale) open in its note editor.
    void startWithPhraseOpened(const std::string& phrase = OpenedDemoPhrase::kPhrase)
    {
        renderIntoRender();
        ASSERT_TRUE(openPhrase(phrase)) << (started.program ? started.program->getOutput() : std::string());
    }

    // The same with the sound file `wave` (detected as it opens when no
    // .svd lies beside it).
    void startWithWaveOpened(const std::string& wave)
    {
        renderIntoRender();
        ASSERT_TRUE(openWave(wave)) << (started.program ? started.program->getOutput() : std::string());
    }

    // Ends the program as quitProgram does.
    void quit(bool discarding = false) { quitProgram(started, discarding); }

    // Runs the measuring script (after the render-clock script) on the
    // render with the arguments; its output is recorded.
    void expectMeasured(const char* script, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { "/usr/bin/python3", "-c", std::string(kRenderClockScript) + script, render };
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string output;
        const int result = runTool(command, &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
    }

private:
    // The program started from now on renders its sound into `render`.
    void renderIntoRender()
    {
        rendering = std::make_unique<ScopedEnvironment>(
            std::initializer_list<std::pair<const char*, const char*>> { { "GN_AUDIO_RENDER", render.c_str() } });
    }
};
