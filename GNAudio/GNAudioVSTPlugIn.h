#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "Platform/PlatformPlugInInterface.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class GNData;
class GNFilePath;
class GNFileType;
class GNList;
class GNString;

// An audio processor that hosts one VST 2 plug-in: a `.so` library loaded
// from a registry description, opened through its entry with the host's
// callback. Each buffer's MIDI events and audio go to the effect; the
// processor's parameters and programs are the effect's; its settings leave
// it as bank and preset images and as the parameter state (a bank image and
// a four-byte trailer: bit 31 replacing, bits 0 to 30 the current program).
//
// Bounds the plug-in's own answers cannot move: the pointer arrays are sized
// to the effect's inputs and outputs when the buffers are made; at most 512
// MIDI events go out per buffer, later ones are dropped and counted; text
// buffers handed to the plug-in are zero-filled and always terminated.
//
// Threads. process runs on the audio thread. Everything else runs on the
// user-interface thread; parameter changes go straight to the effect.
class GNAudioVSTPlugIn : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNAudioVSTPlugIn)
public:
    static constexpr int32_t kMaximumMidiEvents = 512;

    GNAudioVSTPlugIn();
    ~GNAudioVSTPlugIn() override;

    // Autoreleased processor of the description's library, or null when the
    // library cannot be loaded, has no entry, throws in it or answers no
    // effect. The unique ID of the description's identifier (its last "-"
    // and eight hexadecimal digits; 0 when it has none) is what the plug-in
    // is told while its entry and effOpen run.
    static GNAudioVSTPlugIn* loadPlugIn(GNAudioPlugInDescription* description);
    // The unique ID an identifier names; 0 without "-" and eight hexadecimal
    // digits at its end.
    static int32_t uniqueIDFromIdentifier(GNString* identifier);
    // The library's path (the description's binary's identifier).
    GNFilePath* getPlugInPath();

    // The host's answers about itself: "GNVendorInfo", "GNTitleInfo" and
    // "GNVersionInfo" are asked of this lookup (the application installs
    // it) when the next plug-in is loaded; texts are cut to 63 bytes.
    // Installing a lookup forgets the answers read so far; until the next
    // load the plug-ins are answered empty texts.
    using InfoLookup = GNString* (*)(const char* key);
    static void setInfoLookup(InfoLookup lookup);
    // How long prepareToRun lets the effect settle after the sample rate and
    // after switching it on (0.1 s); no wait is made while the processing
    // lock silences the devices.
    static void setSettleTime(double seconds);

    // --- Plug-in folders ---------------------------------------------------------
    // The folder the scan searches, looked up once: the preference
    // "GNAudioVSTPlugInFolderName", else the machine's registry value
    // "VSTPluginsPath" of "SOFTWARE\VST", else the first folder of
    // `VST_PATH`, else the first existing one of ~/.vst, /usr/local/lib/vst,
    // /usr/lib/vst and their "lxvst" twins, else "Vstplugins" beside the
    // program. Empty for none.
    static std::string getPlugInFolder();
    // Replaces the looked-up folder; empty looks it up again.
    static void setPlugInFolder(const std::string& folder);
    // The folder as a list of one path, or an empty list.
    static GNList* getPlugInFolders();
    // Every VST library in a folder and its subfolders (or the file itself):
    // ".so" files not named "Sonavire…" whose symbols hold a plug-in entry.
    // Listings are sorted; links to folders are not followed.
    static GNList* findBinariesInFolder(const std::string& path);
    // Decided from the file's dynamic symbols; none of its code runs.
    static bool isVSTLibrary(const std::string& path);

    // --- The effect's requests ----------------------------------------------
    // Any thread; allocates nothing. Finds its processor through the effect.
    static intptr_t hostCallback(PlatformPlugIn::Effect* effect, int32_t opcode, int32_t index, intptr_t value,
        void* pointer, float option);

    // --- Processor ------------------------------------------------------------
    void prepareToRun() override;
    void releaseBuffers() override;
    void reset() override;
    bool canProcessInPlace() override;
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override;
    double getTailTime() override;
    double getLatency() override;
    bool isExternalPlugIn() override;
    GNString* getName() override;
    // Audio thread; allocates nothing.
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    // MIDI events beyond 512 in one buffer, dropped since the start.
    int64_t getDroppedMidiEventCount() const { return _droppedMidiEvents.load(std::memory_order_relaxed); }

    int32_t getParameterCount() override;
    // Any thread, the audio thread included.
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    float getParameterMinValue(int32_t index) override;
    GNString* getParameterName(int32_t index) override;
    GNString* getCurrentParameterValueString(int32_t index) override;
    GNString* getParameterUnit(int32_t index) override;
    bool isParameterAutomatable(int32_t index) override;
    int32_t getParameterType(int32_t index) override;
    GNData* createParameterState() override;
    void setParameterState(GNData* state) override;
    GNString* getControllerClassname() override;
    void setBypass(bool bypass) override;

    // --- Programs ---------------------------------------------------------------
    int32_t getProgramCount();
    int32_t getProgram();
    void setProgram(int32_t index);
    GNString* getProgramName();
    // The first 23 characters reach the plug-in.
    void setProgramName(GNString* name);
    // Cached after the first request.
    GNList* getProgramNames();
    void setCachedProgramName(GNString* name, int32_t index);

    // --- Replacing ----------------------------------------------------------------
    // Version 2400 and later always replace; older plug-ins that can replace
    // do so once asked; otherwise the user's choice. Audio thread too.
    bool usesReplacing();
    // Kept only when the effect can replace.
    void setUsesReplacing(bool replacing);

    // --- Bank and preset images -----------------------------------------------------
    // Autoreleased; null when the effect cannot give one.
    GNData* createBankData();
    GNData* createPresetData();
    // Loads nothing from data of another plug-in, of other counts, or from
    // data shorter than its headers, records and chunk say; the current
    // program stays what it was. Answer whether the data was loaded.
    bool loadBankData(GNData* data);
    bool loadPresetData(GNData* data);

    // --- Bank and preset files -------------------------------------------------------
    // "VST Bank" ("fxb") and "VST Preset" ("fxp"), made once and kept.
    static GNFileType* getBankFileType();
    static GNFileType* getPresetFileType();
    // At start-up, so that paths and file panels know both types.
    static void registerFileTypes();
    // Where saving starts: in the plug-in library's folder, the file named
    // after the description's title (the library's name without one) with
    // the type's extension. Characters that would leave the folder are dropped.
    GNFilePath* getProposedFilePath(GNFileType* type);
    // The image, replacing the file atomically. False, with one log line,
    // when there is no image or the file cannot be written; an existing file
    // then stays as it was.
    bool saveBankToFilePath(GNFilePath* path);
    bool savePresetToFilePath(GNFilePath* path);
    // False, with one log line and nothing changed, when the file cannot be
    // read or its image does not load; the current program stays.
    bool loadBankFromFilePath(GNFilePath* path);
    bool loadPresetFromFilePath(GNFilePath* path);

    // --- Editor ---------------------------------------------------------------------
    // The window side of the plug-ins' editors, which the user-interface
    // library installs at start-up (the processor panels live there). Without
    // it no editor has a window: idling, size requests and redisplays are
    // answered as for a plug-in without panel. User-interface thread only.
    class EditorHost {
    public:
        virtual ~EditorHost() = default;
        // Whether the plug-in's processor panel is shown in a window.
        virtual bool hasEditorWindow(GNAudioVSTPlugIn* plugIn) = 0;
        // Grows or shrinks the panel's window and the plug-in view to the
        // editor size; false without panel, window or editor controller.
        virtual bool resizeEditor(GNAudioVSTPlugIn* plugIn, int32_t width, int32_t height) = 0;
        // Marks the panel's window for redisplay, when there is one.
        virtual void redisplayEditor(GNAudioVSTPlugIn* plugIn) = 0;
        // The first plug-in of the process was set up: start calling
        // idleEditors every kEditorIdleInterval seconds; the last one went:
        // stop.
        virtual void startIdling() = 0;
        virtual void stopIdling() = 0;
    };
    // Not retained; null removes it (the idle timer of the one before stays
    // as that host left it).
    static void setEditorHost(EditorHost* host);
    static EditorHost* getEditorHost();
    static constexpr double kEditorIdleInterval = 0.075;
    // Size requests beyond this many pixels (and of 0 or less) are refused.
    static constexpr int32_t kMaximumEditorSize = 8192;
    // Every living plug-in whose editor is open and whose panel has a window
    // gets effEditIdle. A plug-in that holds the editor lock on another
    // thread (opening, closing or a key event) makes the turn skip it.
    static void idleEditors();
    // How many plug-ins the editor list holds (every living one).
    static int32_t getEditorListCount();

    bool hasEditor();
    // Raises "GNAssertionException" ("hasEditor()") without editor.
    void getEditorRect(float* x, float* y, float* width, float* height);
    void openEditor(void* parentWindow);
    void closeEditor();
    bool isEditorOpen() const { return _editorOpen; }
    bool editKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers);
    bool editKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers);

    // The plug-in's own vendor text; null when it gives none.
    GNString* getVendorName();

    // --- Shell libraries ---------------------------------------------------------
    // One plug-in of a library that holds several; loadPlugIn opens it from a
    // description whose identifier ends in its unique ID.
    struct ShellPlugIn {
        int32_t uniqueID = 0;
        std::string name;
    };
    static constexpr int32_t kMaximumShellPlugIns = 1024;
    // Empty unless the effect says it is a shell. The list ends at the first
    // answer 0, at an ID named before or after kMaximumShellPlugIns entries;
    // names are cut to 63 bytes.
    std::vector<ShellPlugIn> getShellPlugIns();

    PlatformPlugIn::Effect* getEffect() const { return _effect; }
    int32_t getVstVersion() const { return _vstVersion; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* pointer = nullptr,
        float option = 0.0f);
    intptr_t answerRequest(int32_t opcode, int32_t index, intptr_t value, void* pointer, float option);
    // The text the plug-in writes into a zero-filled buffer.
    GNString* askText(int32_t opcode, int32_t index, const char* initial = nullptr);
    void allocateBuffers(int32_t frames);
    // The block's pointers, each set to its record when the records are made.
    void** eventPointers();
    void freeBuffers();
    void fillTimeInfo();
    bool editKey(int32_t opcode, int32_t character, int32_t virtualKey, int32_t modifiers);
    // audioMasterSizeWindow: 1 when carried out or already of that size.
    intptr_t answerSizeRequest(int32_t width, int32_t height);
    void appendProgramRecord(GNData* data);
    // From a record at `bytes` of `size` bytes: false unless it is a
    // parameter record of this effect's parameter count that fits.
    bool programRecordFits(const unsigned char* bytes, int64_t size);
    void applyProgramRecord(const unsigned char* bytes);
    bool loadBankBytes(const unsigned char* bytes, int64_t size);
    bool saveImageToFilePath(GNData* image, GNFilePath* path, const char* kind);
    bool loadImageFromFilePath(GNFilePath* path, bool bank);

    PlatformPlugIn::Effect* _effect = nullptr;
    void* _library = nullptr;
    int32_t _vstVersion = 0;
    std::string _directory;  // the answer to audioMasterGetDirectory

    float _editorX = 0.0f;
    float _editorY = 0.0f;
    float _editorWidth = 0.0f;
    float _editorHeight = 0.0f;
    bool _editorOpen = false;
    bool _resizingEditor = false;  // a size request of the plug-in is being carried out
    int32_t _hasEditorAnswer = -1;
    GNRef<GNList> _programNames;

    enum : uint8_t { ReplacingByChoice = 0, ReplacingUndecided = 1, ReplacingAlways = 2 };
    uint8_t _replacingState = ReplacingByChoice;
    bool _replacingChoice = false;
    std::atomic<bool> _processingStarted { false };

    PlatformPlugIn::MidiEvent* _midiEvents = nullptr;  // kMaximumMidiEvents records
    PlatformPlugIn::Events* _eventBlock = nullptr;  // kMaximumMidiEvents pointers, one to each record
    std::atomic<int64_t> _droppedMidiEvents { 0 };

    // Made by prepareToRun for the effect's and the processor's channels.
    float** _inputPointers = nullptr;
    int32_t _inputPointerCount = 0;
    float** _outputPointers = nullptr;
    int32_t _outputPointerCount = 0;
    float* _scratchOutput = nullptr;
    float* _silentInput = nullptr;
    float** _privateOutputs = nullptr;
    int32_t _privateOutputCount = 0;
    int32_t _capacity = 0;
};
