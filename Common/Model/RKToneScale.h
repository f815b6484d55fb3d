#pragma once

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNCoder;
class GNFilePath;
class GNFileType;
class GNList;
class GNModelObjectChangeKind;
class GNStorage;

// Setters post their notifications only while this is true (initially).
// Code that changes a scale in bulk saves it, sets it false, works and
// restores it, on the user-interface thread. Change kinds are always announced.
extern bool RKToneScaleNotificationsEnabled;

// The engine's model of a tuning and a key. It answers how many cents a pitch
// class (a key step) lies above pitch class 0 and which key steps belong to
// the key (pitch snapping, key signatures), what a pitch is called (note names
// with sharps or flats, typed note names), and how the notes of one key map
// onto another. Pitches are in the engine's cents (0 cents = MIDI note 0); a
// key-step index is octave x n + pitch class, n steps per octave (12
// everywhere in this system; with 12 steps pitch class 0 is C).
//
// The tuning is held rooted at the scale base note (scale cents) and, derived
// from it, per pitch class (key cents); a mode pattern (scale mask, step i
// above the key base note) and the key mask (the pattern rotated to the key
// base note) say which steps are used. Every change goes through an undoable
// setter reached by name, which registers its inverse, announces
// "toneScaleDidChangeKind" and posts one of three notifications.
//
// User-interface thread only. The arrays are read through cached pointers
// into locked data, so lookups cost no object calls.
class RKToneScale : public GNModelObject {
    GN_DECLARE_CLASS(RKToneScale)
public:
    // Autoreleased: a 12-step scale with default values, named through
    // _setScaleName, made with notifications off. When usedSteps has 12
    // characters, step i is used in both masks exactly when character i is not
    // '0'; any other length keeps the default masks and is logged.
    static RKToneScale* createWithNameAndScaleSteps(GNString* name, GNString* usedSteps);
    // Created on first use with 12 steps, kept for the life of the process.
    static RKToneScale* getDefaultToneScale();

    // Makes the four arrays of n entries and sets the default values with
    // notifications off. Answers the scale.
    RKToneScale* initWithStepCount(int32_t stepCount);
    // Equal temperament, the major pattern C D E F G A B (steps 0, 2, 4 and
    // every odd step from 5), base notes and offset 0, the localized name
    // "Equal Temperament"; the definition state stays. Through the setters.
    void setDefaultValues();
    void setDefaultUsedNotes();
    // Autoreleased, unlike GNObject's copy: the tuning, masks, base notes,
    // offset and name; not the change-key-notes flag, the definition state,
    // the superobject or the relative-minor flag.
    RKToneScale* copy() override;
    // Through the setters; nothing when other is this scale or has another
    // step count.
    void takeValuesFromToneScale(RKToneScale* other);

    // --- Undoable setters, reached by name ------------------------------------
    // The indexed ones raise "GNAssertionException" ("(indx >= 0)",
    // "(indx < _notesPerOctave)") and store nothing for an index outside the
    // scale. Notifications are posted when the value changed (the name's
    // always) through the default center's idle post.
    void _setScaleNoteCentAtIndex(float cents, int32_t index);
    void _setKeyNoteCentAtIndex(float cents, int32_t index);
    void _setScaleUsedNotesAtIndex(char used, int32_t index);
    void _setKeyUsedNotesAtIndex(char used, int32_t index);
    void _setScaleName(GNString* name);  // retained as given
    void _setScaleBaseNote(int32_t note);
    void _setKeyBaseNote(int32_t note);
    void _setTuningOffset(float cents);
    void _setShouldChangeKeyNotes(bool flag);
    void _setDefinitionState(int32_t state);
    // Not retained.
    void _setSuperobject(GNModelObject* superobject);

    // --- Composite edits, through the setters -----------------------------------
    // Roots the tuning at `note` and derives the key cents from the scale
    // cents: pitch class (i + base) gets scale cent i, then, with a base above
    // 0, the cents are made relative to pitch class 0 and every jump of more
    // than 600 cents between neighbours is folded by an octave.
    void setScaleBaseNoteAndKeyCents(int32_t note);
    // The key base note becomes `note` and the key mask the mode pattern
    // rotated to it.
    void transposeKeyToBaseNote(int32_t note);
    // When `note` is used in the key and is not the tonic: the key keeps its
    // pitch classes and gets `note` as its new tonic (a change of mode).
    void setTonicKeepingKeyNotes(int32_t note);
    // 12 steps only: a major-like mode becomes its relative minor and a
    // minor-like one its relative major, on the same key base note.
    void switchToRelativeMajorOrMinor();
    // Sets the tuning offset so that key step `step` sounds at `hertz`, folded
    // into the half octave around 0. A frequency that is not positive and
    // finite changes nothing.
    void setTuningFromFrequency(int32_t step, float hertz);
    // After decoding: locks the arrays and caches their pointers; turns a
    // scale archived with the relative-minor flag into its relative minor. A
    // damaged archive (arrays that do not hold the declared steps, base notes
    // outside them) is logged, reported through the coder's error message
    // (which fails the read) and leaves the default 12-step scale. A scale
    // archived before it was set up (no steps, no arrays) takes the default
    // without failing the read.
    void prepareAfterDecoding(GNCoder* coder = nullptr);

    // --- Queries --------------------------------------------------------------
    int32_t getNotesPerOctave() const { return _notesPerOctave; }
    float getScaleNoteCentAtIndex(int32_t index) const;
    float getKeyNoteCentAtIndex(int32_t index) const;
    char getScaleUsedNotesAtIndex(int32_t index) const;
    char getKeyUsedNotesAtIndex(int32_t index) const;
    GNString* getScaleName() const { return _scaleName; }
    int32_t getScaleBaseNote() const { return _scaleBaseNote; }
    int32_t getKeyBaseNote() const { return _keyBaseNote; }
    float getTuningOffset() const { return _tuningOffset; }
    bool shouldChangeKeyNotes() const { return _shouldChangeKeyNotes; }
    // 0 never defined, 1 taken from an analysed sound, 2 edited by the user.
    int32_t getDefinitionState() const { return _definitionState; }
    bool isRelativeMinorFlagSet() const { return _relativeMinorFlag; }
    void setRelativeMinorFlag(bool flag) { _relativeMinorFlag = flag; }

    // Key cent of the pitch class + octave x 1200 + tuning offset. A negative
    // index counts down into lower octaves.
    float getCentsForKeyStepIndex(int32_t index) const;
    // The nearest key step (ties to the lower step), of all steps or of the
    // used ones; the nearest used steps above and below the pitch (octave x n
    // when no step is used). A pitch that is not a number, or whose step
    // would not fit an int, answers the lowest note, 0, with a log line.
    int32_t getKeyStepIndexForCents(float cents) const;
    int32_t getNearestUsedKeyStepIndexForCents(float cents) const;
    int32_t getUsedKeyStepIndexAboveCents(float cents) const;
    int32_t getUsedKeyStepIndexBelowCents(float cents) const;
    // Neighbouring used key steps; the index itself when there is none within
    // an octave (or, going down, above 0).
    int32_t getNextUsedKeyStepIndexInDirection(int32_t index, int32_t direction) const;
    int32_t getNextUsedKeyStepIndex(int32_t index) const;
    int32_t getPreviousUsedKeyStepIndex(int32_t index) const;
    int32_t getKeyUsedNoteCount() const;
    // Whether the key uses the key step's pitch class (any octave); false
    // for a scale without steps.
    bool isKeyStepUsed(int32_t index) const
    {
        return _notesPerOctave > 0 && _keyUsedNotesBytes && _keyUsedNotesBytes[pitchClassOf(index)] != 0;
    }
    bool isMinor() const;
    // Same step count and scale base note, offsets and every scale cent within 0.01.
    bool hasEqualTuning(const RKToneScale* other) const;
    bool hasSameScaleUsedNotes(const RKToneScale* other) const;
    bool hasSameKeyUsedNotes(const RKToneScale* other) const;

    // Sharps (positive) or flats (negative) of the key's signature, -5 .. 6;
    // a minor-like mode counts as its relative major. Cached. 0 for a key base
    // note outside the twelve pitch classes.
    int32_t getKeySignature();
    // The title of the current language (SVGetToneTitles) for a pitch: sharp
    // spelling when forced or the signature is not flat. Null for scales of
    // other than 12 steps, for negative pitches and without titles. Not owned.
    GNString* getNoteNameForPitchClass(int32_t pitch, bool forceSharps);
    // "C 3" for pitch 60 with the default octave offset. Autoreleased; null
    // when the pitch has no name.
    GNString* getNoteNameWithOctave(int32_t pitch);
    // The position on the circle of fifths around which the key's steps
    // gather; -1 unless 12 steps.
    int32_t getKeyCenterOnCircleOfFifths() const;
    // Autoreleased storage of 12 ints: the shift in steps that carries a note
    // of each pitch class of this key onto the other key (modes 1 and 2 fill
    // the pitch classes outside the key differently). Null when the scales
    // are not both of 12 steps, this key has no used step or the keys differ
    // in their number of used steps.
    GNStorage* createKeyChangeStepMap(RKToneScale* other, int32_t mode) const;

    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;

    // Version 3 of "RKToneScale": the four arrays and the name as objects,
    // steps per octave, base notes, offset, the two flags, the definition
    // state and the superobject as a reference. The arrays read their own
    // bytes after the scale, so they are checked when it awakes
    // (prepareAfterDecoding), never read outside their length.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

    // --- Tone-scale files ---------------------------------------------------------
    // The engine's own file ("sts", "com.quintara.sonavire.tonescale", Mac
    // OS type "STSC"): the archived graph of one scale. Shared, made once.
    static GNFileType* getToneScaleFileType();
    // The Scala scale file ("scl", "private.huygensf.scala"). Shared.
    static GNFileType* getScalaFileType();
    // The own type, then the Scala type. Shared.
    static GNList* getReadableFileTypes();
    // Registers both types, so that open panels and paths know them. Called
    // by the application at start-up.
    static void registerFileTypes();

    // The alert of the Scala reader (title, message): the application
    // installs its alert panel; without one the message goes to the log.
    using AlertFunction = void (*)(GNString* title, GNString* message);
    static void setAlertFunction(AlertFunction function);

    // Limits of the Scala reader: larger files, longer lines or more lines
    // are refused as unreadable before any pitch is taken.
    static constexpr int64_t kMaximumScalaFileBytes = 64 * 1024;
    static constexpr int32_t kMaximumScalaLineLength = 1024;
    static constexpr int32_t kMaximumScalaLineCount = 1024;
    // Own files larger than this are refused unread.
    static constexpr int64_t kMaximumToneScaleFileBytes = 1024 * 1024;

    // Autoreleased 12-step scale read from a Scala file of at most 12 pitches
    // per octave with the octave 2/1 as its highest pitch, named after the
    // file without its extension; null after the alert "Read Scala Format
    // Scale" with the reason.
    static RKToneScale* createFromScalaFile(GNFilePath* path);
    // The same for the text of a Scala file; the path only names the scale
    // and the messages.
    static RKToneScale* createFromScalaData(GNData* data, GNFilePath* path);
    // Autoreleased scale decoded from an own file, without superobject; null,
    // with a log line, when the file is unreadable, damaged or holds anything
    // but a tone scale (no other class is created).
    static RKToneScale* createFromToneScaleFile(GNFilePath* path);
    // The same for the bytes of an own file, without the log line.
    static RKToneScale* createFromToneScaleData(GNData* data);
    // The own reader for paths of the own type, the Scala reader for every
    // other path.
    static RKToneScale* createFromFile(GNFilePath* path);
    // Writes this scale as the root of an own file, replacing the file whole.
    // A superobject is never written (the file carries no arrangement).
    bool writeToToneScaleFile(GNFilePath* path);

    static GNString* getNameDidChangeNotificationName();
    static GNString* getTuningDidChangeNotificationName();
    static GNString* getKeyStepsDidChangeNotificationName();
    static GNModelObjectChangeKind* getToneScaleDidChangeKind();

    // While one lives, the indexed setters of the scale ask once, when it is
    // made, whether undo takes registrations: without an undo manager above
    // the scale, setting a whole scale skips the walk to the root per entry.
    // With one, every entry registers its inverse as before. Nested ones keep
    // the outer answer; changing the superobject asks again.
    class WholeScaleEdit {
    public:
        explicit WholeScaleEdit(RKToneScale* scale);
        ~WholeScaleEdit();
        WholeScaleEdit(const WholeScaleEdit&) = delete;
        WholeScaleEdit& operator=(const WholeScaleEdit&) = delete;

    private:
        RKToneScale* _scale;
        bool _outer;
    };

protected:
    void releaseObjects() override;

private:
    void releaseArrays();
    void createArrays(int32_t stepCount);
    void cacheArrayPointers();
    bool arraysHoldSteps() const;
    void assertIndex(int32_t index, const void* array) const;
    void didChangeValue(GNString* notificationName, bool changed);
    // The sequence of the indexed setters: check, register the old value,
    // store, announce.
    template <typename T>
    void setEntry(T* array, T value, int32_t index, const char* selector, const char* signature,
        GNString* notificationName);
    int32_t pitchClassOf(int32_t index) const;
    bool isScaleStepUsed(int32_t step) const { return _scaleUsedNotesBytes[step] != 0; }
    bool isMajorLike() const;
    bool isMinorLike() const;
    // The octave of a pitch (rounded toward zero) and the cents above its
    // start; false, with a log line naming the query, for a pitch that is
    // not a number or whose key step would not fit an int.
    bool splitIntoOctaveAndRest(float cents, const char* query, int32_t* octave, float* rest) const;
    // The scan behind the used-step queries: the used candidate nearest the
    // pitch's octave (the highest of the octave below, those of the octave,
    // the first of the next) with the smallest distance not below 0, the
    // lowest on ties; octave x n when none qualifies.
    template <typename Distance>
    int32_t findUsedKeyStep(float cents, const char* query, float startDistance, Distance distance) const;

    GNRef<GNData> _scaleNoteCent;
    GNRef<GNData> _keyNoteCent;
    GNRef<GNData> _scaleUsedNotes;
    GNRef<GNData> _keyUsedNotes;
    GNRef<GNString> _scaleName;
    int32_t _notesPerOctave = 0;
    int32_t _scaleBaseNote = 0;
    int32_t _keyBaseNote = 0;
    float _tuningOffset = 0.0f;
    bool _relativeMinorFlag = false;
    bool _shouldChangeKeyNotes = false;
    int32_t _definitionState = 0;
    GNWeak<GNModelObject> _superobject;

    // Cached pointers into the arrays, which stay locked while cached.
    bool _arraysCached = false;
    float* _scaleNoteCentValues = nullptr;
    float* _keyNoteCentValues = nullptr;
    char* _scaleUsedNotesBytes = nullptr;
    char* _keyUsedNotesBytes = nullptr;
    int32_t _keySignatureCache = 0;
    bool _keySignatureCacheValid = false;
    // Set by WholeScaleEdit: no undo manager took registrations when it
    // began, so the indexed setters register nothing.
    bool _wholeEditWithoutUndo = false;
    bool _inWholeEdit = false;
};

// The pitch of a typed note name ("C3" 60, "a4" 81 with the default octave
// offset; "Bb" 10 without an octave), or -1 when the text holds no note
// letter. The first run of digits is the octave wherever it stands, every '-'
// toggles its sign, '#' and a lower-case 'b' after the letter raise and
// lower. With German titles (the title of B contains an 'H') 'B' is B flat
// and 'H' is B. hasOctave, when given, tells whether digits were seen.
int32_t RKGetPitchForNoteName(GNString* text, bool* hasOctave);
// ((pitch class mod 12, made non-negative) x 7) mod 12.
int32_t RKGetCircleOfFifthsPosition(int32_t pitchClass);
