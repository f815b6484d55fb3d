#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string>

class GNAudioPlugInScanProgress;
class GNList;
class GNString;

// One plug-in file: for a VST binary the path of its library, for a built-in
// processor the name of its class; its version is the library's
// modification time, the only change detector between scans. A binary is
// tested by running the test program "PlugInTest" on it in a process of its
// own, so that a plug-in that crashes or hangs costs only itself.
class GNAudioPlugInBinary : public GNObject {
    GN_DECLARE_CLASS(GNAudioPlugInBinary)
public:
    // Autoreleased.
    static GNAudioPlugInBinary* createWithKind(int32_t kind, GNString* identifier, GNString* title,
        GNString* version);

    int32_t getKind() const { return _kind; }
    GNString* getIdentifier() { return _identifier; }
    GNString* getTitle() { return _title; }
    GNString* getVersion() { return _version; }
    // The output of the last test (not archived).
    GNString* getLog() { return _log; }

    // --- Testing ----------------------------------------------------------------
    // The test program: "PlugInTest" beside the running program unless set.
    // Setting another one ends the serving program of the old one.
    static void setTestProgramPath(const std::string& path);
    static std::string getTestProgramPath();
    // Seconds a test may take: 30, and 1200 for a library whose file name
    // contains "Shell" or "shell".
    static void setTestTimeLimits(double seconds, double shellSeconds);
    // Runs the test program on a VST or Audio Unit binary (other kinds pass
    // at once with no list). `descriptions` gets the archived descriptions,
    // or null; the answer is whether the program ended with 0. A cancel
    // from the progress ends the program and sets `cancelled`.
    bool runPlugInTest(GNList** descriptions, GNAudioPlugInScanProgress* progress, bool* cancelled);
    // The test's descriptions with this binary, switched on when it passed;
    // one description of state 2 with the log when it gave none.
    GNList* createDescriptions(GNAudioPlugInScanProgress* progress, bool* cancelled);
    // Tests run since the process started.
    static int64_t getTestRunCount();
    // While a scan holds a session, its tests run in a forked child of one
    // test program serving tests ("PlugInTest -serveTests"), which saves each
    // test the program's start-up: the tests share that child while they
    // pass, and a test that fails there (by its answer, a crash or a hang)
    // runs again in a child of its own, whose ending is the verdict, so no
    // plug-in is failed over what another left behind. The first session's
    // first test starts the program, which then serves every later session
    // until the test program changes or the host ends; one found gone is
    // started anew. Sessions nest. A test outside any session, or one the
    // program cannot serve, starts the program itself.
    class TestSession {
    public:
        TestSession();
        ~TestSession();
        TestSession(const TestSession&) = delete;
        TestSession& operator=(const TestSession&) = delete;
    };
    // How often the test program was started since the process started.
    static int64_t getTestProgramStartCount();
    // Reads a test program's output: the log before the marker, then a
    // key-value archive of a list of descriptions (only description and
    // channel-format objects are made). Answers the descriptions, or null.
    static GNList* decodeTestOutput(const std::string& output, std::string* log);

    // Class version 1: identifier, version, title, kind.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    int32_t _kind = 0;
    GNRef<GNString> _identifier;
    GNRef<GNString> _title;
    GNRef<GNString> _version;
    GNRef<GNString> _log;
};
