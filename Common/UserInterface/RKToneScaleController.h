#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNAction;
class GNButton;
class GNControl;
class GNList;
class GNNotification;
class GNPopUpButton;
class RKToneScaleKeyView;
class GNString;
class RKToneScale;

// The process's one keeper of the tone-scale templates and tunings, and of
// the working scale they are applied to: the 28 mode templates ("Major",
// "Minor (natural)", ... "Japanese") that other views list in their pop-ups
// and apply, the four built-in tunings ("Equal Temperament", "Pythagorean",
// "Meantone", "Pure Ratios") and the tunings registered from arrangements.
// Edits of the working scale go through its undoable setters, name the
// undo step "Editing Tone Scale" and mark the scale as user-defined.
// User-interface thread only.
class RKToneScaleController : public GNWindowController {
    GN_DECLARE_CLASS(RKToneScaleController)
public:
    static constexpr int32_t kTemplateCount = 28;
    static constexpr int32_t kBuiltInTuningCount = 4;

    // Made and initialised on first use; kept for the life of the process.
    static RKToneScaleController* getSharedController();

    // The tunings (the four built in first, then the registered ones) and
    // the templates, in their pop-up order; owned by the controller.
    GNList* getTunings() const { return _tunings; }
    GNList* getScaleTemplates() const { return _scaleTemplates; }

    // The scale shown and edited; null gives a new 12-step scale.
    void setToneScale(RKToneScale* scale);
    RKToneScale* getToneScale() const { return _toneScale; }

    // The template's mode at the working scale's tonic (the tuning stays);
    // an index outside the templates only forgets the current one.
    void applyTemplateAtIndex(int32_t index);
    // The index of the template last applied or found, -1 for none.
    int32_t getCurrentTemplate() const { return _currentTemplate; }
    // Keeps the current template while its mode is still the working
    // scale's, else looks for one.
    void findCurrentTemplate();
    // The first template of the scale's step count and mode, -1 for none.
    int32_t findTemplateWithScaleSteps(RKToneScale* scale) const;

    // The tuning's cents, base note and name become the working scale's;
    // with `applyEverything`, or for a tuning that changes key notes, also
    // its key, masks and offset. Neither refreshes nor marks the edit.
    void applyTuning(RKToneScale* tuning, bool applyEverything);
    // Offers an arrangement's scale as a tuning and applies it (tuning
    // only). Null when a tuning of that name and tuning exists already
    // (nothing else happens) or the name was free; else the unique name the
    // copy was given, which the caller gives its scale.
    GNString* registerTuning(RKToneScale* scale);
    // The name when no tuning has it, else "<name>_1", "<name>_2", ...;
    // the empty text for null. Autoreleased.
    GNString* getUniqueTuningName(GNString* name) const;

    // The working scale's undo step is named "Editing Tone Scale" and the
    // scale counts as user-defined.
    void markEdited();
    // The window's controls show the working scale; nothing without the
    // window.
    void updateControls();
    bool areControlsUpToDate() const { return _controlsUpToDate; }

    void handleNotification(GNNotification* notification) override;

    // --- The window -------------------------------------------------------------
    // "Tone Scale": the template pop-up, "Edit...", the key column with the
    // frequencies of the octave above middle C, and the tuning offset; the
    // edit part beside it while shown.
    void createWindow() override;
    // Shows or hides the edit part: the tuning pop-up and the scale-step,
    // scale-base and reference columns.
    void toggleEditView();
    bool isEditPartShown() const { return _editPartShown; }
    int32_t getReferenceNote() const { return _referenceNote; }
    // A click into a keyboard column: the key's tonic (Shift: the relative
    // major or minor first), a step of the mode, the scale's base or the
    // reference note.
    void takeKeyViewRow(int32_t kind, int32_t row, bool shift);
    // A step's cents, only while at least 10 cents from both neighbours
    // (the octave's ends wrap); otherwise the value is ignored.
    void setScaleStepCentsWithinNeighbours(int32_t step, float cents);
    // A typed change of a pitch class's relation to the reference note
    // moves its scale step by the same amount.
    void takeNoteRelationCents(int32_t pitchClass, float cents);
    // The selected tuning; with "Tuning only" off also its key, masks and
    // offset. Only while the edit part is shown.
    void takeSelectedTuning();
    // A user tuning (above the built-in ones) selected in the pop-up and the
    // working scale take the name field's text; built-in ones keep theirs.
    void takeCustomTuningName();
    // The working scale, under a unique name, joins the tunings.
    void newCustomTuning();
    // The chosen tone-scale and Scala files, in name order, join the tunings
    // under unique names, each applied to the working scale; unreadable
    // ones are skipped.
    void openToneScaleFiles();
    // Writes the working scale to the chosen file; a failure is alerted.
    void saveToneScaleFile();
    // The template, frequency, offset, tuning, relation, name, file and
    // edit-part actions.
    void performAction(GNAction* action) override;
    GNPopUpButton* getTemplatePopUp() const { return _templatePopUp; }
    GNPopUpButton* getTuningPopUp() const { return _tuningPopUp; }
    GNControl* getOffsetField() const { return _offsetField; }
    // The frequency field of a pitch class, null without the window.
    GNControl* getFrequencyField(int32_t pitchClass) const;
    RKToneScaleKeyView* getKeyColumn(int32_t kind) const;
    // The edit part's fields of a scale step and of a pitch class, its name
    // field and "Tuning only" switch; null while the edit part is hidden.
    GNControl* getScaleRelationField(int32_t step) const;
    GNControl* getNoteRelationField(int32_t pitchClass) const;
    GNControl* getNameField() const { return _nameField; }
    GNButton* getTuningOnlySwitch() const { return _tuningOnlySwitch; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void createTunings();
    void createScaleTemplates();
    // The working scale's mode becomes the template's, at the same tonic.
    void applyTemplate(RKToneScale* scaleTemplate);
    RKToneScaleKeyView* makeKeyColumn(int32_t kind, GNRect frame);
    void removeEditPart();
    void buildEditPart();
    // Adds a copy of the scale, which keeps its key notes, to the tunings
    // and its name to the tuning pop-up.
    RKToneScale* addTuning(RKToneScale* scale);

    GNRef<RKToneScale> _toneScale;
    GNRef<GNList> _tunings;
    GNRef<GNList> _scaleTemplates;
    bool _editPartShown = false;
    bool _controlsUpToDate = false;
    int32_t _referenceNote = -1;
    int32_t _currentTemplate = -1;
    GNRef<GNPopUpButton> _templatePopUp;
    GNRef<GNButton> _editButton;
    GNRef<GNControl> _offsetField;
    GNRef<GNList> _frequencyFields;
    GNRef<GNList> _keyColumns;  // by kind; edit-part columns only while shown
    GNRef<GNPopUpButton> _tuningPopUp;
    GNRef<GNButton> _tuningOnlySwitch;
    GNRef<GNControl> _nameField;
    GNRef<GNList> _scaleRelationFields;
    GNRef<GNList> _noteRelationFields;
    GNRef<GNList> _fileButtons;  // "New", "Open", "Save"
    float _displayedNoteRelations[12] {};
};
