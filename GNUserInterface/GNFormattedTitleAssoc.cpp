/*
 * Turns the values bound to an association into one title string and puts it on a window or
 * control. Aspects are named value1, value2 and so on, and that name is the key of both the bound
 * value and its optional formatter. subjectChanged does the work from the bindings, the format and
 * the null title; the setters only store, so a new format shows at the next subjectChanged.
 */
#include "GNUserInterface/GNFormattedTitleAssoc.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatArgument.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNWindow.h"

#include <vector>

GN_DEFINE_CLASS(GNFormattedTitleAssoc, GNAssociation)
{
    declaration.toOneRelationship("_formatters", &GNFormattedTitleAssoc::_formatters, "GNDictionary")
        .attribute("_format", &GNFormattedTitleAssoc::_format, "GNString")
        .attribute("_nullTitle", &GNFormattedTitleAssoc::_nullTitle, "GNString");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* aspectName(int32_t number)
{
    return GNString::createWithFormat("value%i", number);
}

constexpr int32_t kMostValues = 5;

} // namespace

void GNFormattedTitleAssoc::initObject()
{
    GNAssociation::initObject();
    _formatters = GNDictionary::create();
}

void GNFormattedTitleAssoc::releaseObjects()
{
    _formatters.reset();
    _format.reset();
    _nullTitle.reset();
    GNAssociation::releaseObjects();
}

GNString* GNFormattedTitleAssoc::getAssociationName()
{
    return str("Formatted Title");
}

bool GNFormattedTitleAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNControl*>(object) || dynamic_cast<GNWindow*>(object);
}

GNList* GNFormattedTitleAssoc::getAspects()
{
    GNList* aspects = GNList::create();
    // With two bindings this gives value1, value2 and value3; getAspectSignatures uses the same
    // count, so the two lists pair up by index.
    int32_t count = getBindings()->getCount() + 1;
    for (int32_t i = 1; i <= count; ++i)
        aspects->addObject(aspectName(i));
    return aspects;
}

GNList* GNFormattedTitleAssoc::getAspectSignatures()
{
    GNList* signatures = GNList::create();
    int32_t count = getBindings()->getCount() + 1;
    for (int32_t i = 0; i < count; ++i)
        signatures->addObject(str("A"));
    return signatures;
}

void GNFormattedTitleAssoc::setFormat(GNString* format)
{
    _format = format;
}

void GNFormattedTitleAssoc::setNullTitle(GNString* title)
{
    _nullTitle = title;
}

void GNFormattedTitleAssoc::subjectChanged()
{
    int32_t count = getBindings()->getCount();
    GNList* values = GNList::create();
    std::vector<GNFormatArgument> arguments;
    bool allNull = true;
    for (int32_t i = 1; i <= count; ++i) {
        GNString* aspect = aspectName(i);
        GNObject* value = getValueForAspect(aspect);
        if (value) {
            if (auto* formatter = _formatters ? dynamic_cast<GNFormatter*>(_formatters->getObjectForKey(aspect)) : nullptr)
                value = formatter->getStringForObjectValue(value);
        }
        // Tested again, since a formatter may have returned null for a value that was there.
        if (value) {
            allNull = false;
            values->addObject(value);  // kept alive while the title is made
            arguments.emplace_back(value);
        } else {
            // The gap keeps later values in place: with value1 null and value2 set, value2 is
            // still the second argument.
            arguments.emplace_back(nullptr);
        }
    }
    GNString* title = nullptr;
    if (allNull) {
        // The null title is treated as a format too, with no arguments. Without bindings allNull
        // stays true, so this branch is taken then as well.
        title = _nullTitle ? GNString::createWithFormatStringArguments(_nullTitle, nullptr, 0) : str("");
    } else {
        // Checked only when some value is not null: six bindings that are all null still give the
        // null title.
        if (count > kMostValues)
            GN_NOT_IMPLEMENTED();
        title = _format ? GNString::createWithFormatStringArguments(_format, arguments.data(), arguments.size())
                        : str("");
    }
    title = title->copyIfMutable();
    if (auto* window = dynamic_cast<GNWindow*>(getObject()))
        window->setTitle(title);
    else if (auto* control = dynamic_cast<GNControl*>(getObject()))
        control->setTitle(title);
}
