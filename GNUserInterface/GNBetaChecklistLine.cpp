/*
 * Holds one checked item and its place in a tree of items. The line retains its report and
 * sub-lines, while the owner link leads back up and is weak, so a child that is added or swapped
 * must have its link set or cleared as well. The report title is found by climbing to the
 * checklist, which needs those links to be right; fixOwners restores them for a whole subtree.
 * Loading swaps the archived copy of the state for the shared one, so a loaded line points at the
 * same state objects as a new one.
 */
#include "GNUserInterface/GNBetaChecklistLine.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklist.h"
#include "GNUserInterface/GNBetaChecklistState.h"
#include "GNUserInterface/GNBugReport.h"

GN_DEFINE_CLASS(GNBetaChecklistLine, GNObject)
{
    declaration.attribute("_title", &GNBetaChecklistLine::_title)
        .toOneRelationship("_state", &GNBetaChecklistLine::_state, "GNBetaChecklistState")
        .sourceOwnsDestination(false)
        .attribute("_description", &GNBetaChecklistLine::_description)
        .toOneRelationship("_bugReport", &GNBetaChecklistLine::_bugReport, "GNBugReport")
        .sourceOwnsDestination(true)
        .attribute("_todo", &GNBetaChecklistLine::_todo)
        .toManyRelationship("_subitems", &GNBetaChecklistLine::_subitems, "GNBetaChecklistLine")
        .sourceOwnsDestination(true)
        .toOneRelationship("_owner", &GNBetaChecklistLine::_owner, "GNObject")
        .sourceOwnsDestination(false)
        .method("getReportTitle", &GNBetaChecklistLine::getReportTitle)
        .method("getCheckList", &GNBetaChecklistLine::getCheckList);
}

GNBetaChecklistLine::GNBetaChecklistLine() = default;
GNBetaChecklistLine::~GNBetaChecklistLine() = default;

GNBetaChecklistLine* GNBetaChecklistLine::lineWithTitle(GNString* title)
{
    GNBetaChecklistLine* line = create();
    line->setTitle(title);
    return line;
}

void GNBetaChecklistLine::initObject()
{
    GNObject::initObject();
    GNBugReport* report = GNBugReport::create();
    // A line's report starts empty, not with the text new reports start with.
    report->setBugReport(GNString::createWithCString(""));
    // Goes through the setter, so that the report also gets this line as its owner.
    setBugReport(report);
    _subitems = GNList::create();
}

void GNBetaChecklistLine::releaseObjects()
{
    // Only a report that still names this line is cut loose; one given to another line since then
    // keeps its new owner.
    if (_bugReport && _bugReport->getOwner() == this)
        _bugReport->setOwner(nullptr);
    _title.reset();
    _state.reset();
    _description.reset();
    _bugReport.reset();
    _todo.reset();
    _subitems.reset();
    _owner = nullptr;
    GNObject::releaseObjects();
}

void GNBetaChecklistLine::setState(GNBetaChecklistState* state)
{
    _state = state;
}

GNBetaChecklistState* GNBetaChecklistLine::getState()
{
    return _state;
}

void GNBetaChecklistLine::setBugReport(GNBugReport* report)
{
    if (_bugReport == report)
        return;
    // The old report's link is cleared first, because the assignment below may drop the last
    // reference to it.
    if (_bugReport && _bugReport->getOwner() == this)
        _bugReport->setOwner(nullptr);
    _bugReport = report;
    if (report)
        report->setOwner(this);
}

GNBugReport* GNBetaChecklistLine::getBugReport()
{
    return _bugReport;
}

void GNBetaChecklistLine::addSubitem(GNBetaChecklistLine* line)
{
    // Lines are compared by identity, so two different lines with equal titles can both be added.
    if (!line || line == this || _subitems->containsObjectIdenticalTo(line))
        return;
    _subitems->addObject(line);
    line->setOwner(this);
}

void GNBetaChecklistLine::fixOwners()
{
    if (_bugReport)
        _bugReport->setOwner(this);
    // Recurses through the sub-lines, so no line may stand somewhere beneath itself.
    for (int32_t i = 0; _subitems && i < _subitems->getCount(); ++i) {
        auto* line = static_cast<GNBetaChecklistLine*>(_subitems->getObjectAtIndex(i));
        line->setOwner(this);
        line->fixOwners();
    }
}

GNString* GNBetaChecklistLine::getReportTitle()
{
    // This is the line's own string and not a copy: appending to the answer would change the
    // line's title.
    if (_subitems && _subitems->getCount() > 0)
        return _title ? _title.get() : GNString::create();
    GNString* title = GNString::create();
    // Skips absent and empty parts, so no separator stands alone: the file name "Mixer" and the
    // state "crash" give "Mixer / crash", and without a state just "Mixer".
    auto append = [title](GNString* part) {
        if (!part || part->getLength() == 0)
            return;
        if (title->getLength() > 0)
            title->appendString(GNString::createWithCString(" / "));
        title->appendString(part);
    };
    GNBetaChecklist* checklist = getCheckList();
    append(checklist ? checklist->getFileName() : nullptr);
    append(_state ? _state->getTitle() : nullptr);
    return title;
}

GNBetaChecklist* GNBetaChecklistLine::getCheckList()
{
    return GNBetaChecklist::checklistAbove(this);
}

void GNBetaChecklistLine::encodeWithKeyValueCoder(GNCoder* coder)
{
    GNObject::encodeWithKeyValueCoder(coder);
    // The shared state belongs to no checklist: written in full under its
    // reference, so that reading finds its title again.
    coder->encodeObjectForKey(_state, GNString::createWithCString("state"));
}

void GNBetaChecklistLine::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // Once every object has read its values: the archive's copy of a state
    // stands for the shared state of its title; a title no shared state
    // has, or no state at all, gives none.
    GNBetaChecklistState* stored = _state;
    // The title is read from the archived copy before the assignment lets go of that copy.
    _state = stored ? GNBetaChecklistState::sharedStateWithTitle(stored->getTitle()) : nullptr;
}
