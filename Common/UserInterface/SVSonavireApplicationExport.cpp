// The application's exchange of arrangements with files: the actions that
// take the current arrangement's tempo map from a standard MIDI file (the
// file's tempo and signature events become the time track's bars, the notes
// keeping their seconds or, in the stretch variant, following their beats)
// the export dialog's three actions and the export's busy flag.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVExportPanel.h"
#include "Common/UserInterface/SVMidiFileTimeMapReader.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDocument.h"

#include <vector>

namespace {

constexpr const char* kTakeTime = "SVTakeTimeFromMidiFileAction";
constexpr const char* kTakeTimeAndStretch = "SVTakeTimeFromMidiFileAndStretchAction";

bool hasName(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The tempo map is built with a tempo and a range tolerance of one beat per
// minute; the time stamps are the reader's (kind 1).
constexpr double kTempoTolerance = 1.0;
constexpr double kRangeTolerance = 1.0;
constexpr int32_t kMidiFileTimeStamps = 1;

} // namespace

bool SVSonavireApplication::takeTimeFromMidiFile(GNFilePath* path, bool stretch)
{
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement || !path)
        return false;
    GNRef<SVMidiFileTimeMapReader> reader = GNRef<SVMidiFileTimeMapReader>::adopt(
        SVMidiFileTimeMapReader::allocAndInit().detach());
    GNRef<GNString> reason;
    bool failed = false;
    GN_DURING
        reader->readTimeMapFromFile(path);
    GN_HANDLER
        failed = true;
        reason = localException->getReason();
    GN_ENDHANDLER
    // A damaged file's map (tempi of no or endless length, more changes
    // than a song holds) changes nothing either.
    if (!failed) {
        reason = reader->getReasonTimeMapIsUnusable();
        failed = reason.get() != nullptr;
    }
    if (failed) {
        showAlert(nullptr,
            GNString::createWithFormatString(GNGetLocalizedString("Cannot read midi file. %@", "Application"),
                reason ? reason.get() : GNString::createWithCString("")),
            nullptr, nullptr, nullptr);
        return false;
    }
    GNList* map = reader->getTimeMap();
    if (!map || map->getCount() == 0)
        return false;
    arrangement->applyRecordedTimeStamps(stretch ? 1 : 0, kTempoTolerance, kRangeTolerance, map,
        kMidiFileTimeStamps);
    if (GNUndoManager* undo = arrangement->getUndoManager())
        undo->setActionName(GNGetLocalizedString("Changing Tempo", "Application"));
    if (GNDocument* document = getCurrentDocument())
        document->updateEditedState();
    return true;
}

namespace {

// Whether the document has not been exported before; remembers it. The
// documents are held weakly: one closed is forgotten.
bool isFirstExportOfDocument(GNDocument* document)
{
    static std::vector<GNWeak<GNDocument>> exported;
    std::erase_if(exported, [](const GNWeak<GNDocument>& each) { return !each; });
    if (!document)
        return false;
    for (const GNWeak<GNDocument>& each : exported)
        if (each.get() == document)
            return false;
    exported.emplace_back(document);
    return true;
}

// The export dialog's kind for an export action, or -2 for another name.
int32_t exportKindOfAction(GNString* name)
{
    if (hasName(name, "SVExportDocumentAction"))
        return -1;
    if (hasName(name, "SVExportAudioAction"))
        return 0;
    if (hasName(name, "SVExportMidiAction"))
        return 1;
    return -2;
}

} // namespace

bool SVSonavireApplication::performFileExchangeAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (const int32_t kind = exportKindOfAction(name); kind != -2) {
        if (SVArrangement* arrangement = getCurrentArrangement()) {
            GNRef<SVArrangement> keep(arrangement);
            SVExportPanel* panel = SVExportPanel::getSharedInstance();
            panel->setFirstExport(isFirstExportOfDocument(getCurrentDocument()));
            panel->runForArrangement(kind, arrangement);
        }
        return true;
    }
    const bool stretch = hasName(name, kTakeTimeAndStretch);
    if (!stretch && !hasName(name, kTakeTime))
        return false;
    if (!getCurrentArrangement())
        return true;
    GNList* types = GNList::createWithObjects(GNMidiFileReader::getMidiFileType());
    GNList* chosen = GNApplication::runOpenPanel(nullptr, types, false, false);
    if (chosen && chosen->getCount() == 1)
        takeTimeFromMidiFile(static_cast<GNFilePath*>(chosen->getObjectAtIndex(0)), stretch);
    return true;
}

bool SVSonavireApplication::validateFileExchangeAction(GNString* name, bool* valid)
{
    if (exportKindOfAction(name) != -2) {
        *valid = getCurrentArrangement() != nullptr && !isExporting();
        return true;
    }
    const bool stretch = hasName(name, kTakeTimeAndStretch);
    if (!stretch && !hasName(name, kTakeTime))
        return false;
    SVDazuView* view = getCurrentDazuView();
    *valid = getCurrentArrangement() && (!stretch || !view || !view->isCorrectingDefinition());
    return true;
}
