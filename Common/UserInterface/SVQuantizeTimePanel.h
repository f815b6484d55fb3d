#pragma once

#include "Common/UserInterface/SVEditAssistantPanel.h"

#include <cstdint>

class GNControl;
class GNControlMatrix;
class GNPopUpButton;
class GNSlider;

// "Quantize Time": moves the notes' times toward a grid of the chosen
// subdivision by the strength, previewed after each slider release; while
// a grid is chosen the melody view snaps to it, and Cancel gives the view
// its snap size back. One panel for the application.
class SVQuantizeTimePanel : public SVEditAssistantPanel {
    GN_DECLARE_CLASS(SVQuantizeTimePanel)
public:
    // The matrix cell that chooses no grid, selected at each opening.
    static constexpr int32_t kNoGridCell = 8;
    // Subdivisions of a whole note by cell; 0 for no grid.
    static int32_t getSubdivisionForCell(int32_t cell);

    static SVQuantizeTimePanel* getSharedInstance();

    // Remembers the view's snap size (0 for clock time without a musical
    // grid), chooses no grid and lists the reference tracks first.
    void openForView(SVDazuView* view, bool asSheet) override;
    GNString* getTitle() override;
    void apply() override;
    // The score positions snap toward the grid; the snap size stays.
    void correctNotes(GNList* notes) override;
    void performAction(GNAction* action) override;

    GNSlider* getFactorSlider() const { return _factorSlider; }
    GNControlMatrix* getSignatureMatrix() const { return _signatureMatrix; }
    GNPopUpButton* getQuantizeMasterPopUp() const { return _quantizeMasterPopUp; }
    int32_t getSavedSnapQuanta() const { return _savedSnapQuanta; }

protected:
    const char* getDefinitionName() override;
    void createView() override;
    void releaseObjects() override;

private:
    int32_t getSelectedSubdivision();
    void showFactor();
    void fillReferenceTracks(SVDazuView* view);

    GNRef<GNSlider> _factorSlider;
    GNRef<GNControl> _factorLabel;
    GNRef<GNControl> _correctSelectedButton;
    GNRef<GNControlMatrix> _signatureMatrix;
    GNRef<GNPopUpButton> _quantizeMasterPopUp;
    int32_t _savedSnapQuanta = 0;
};
