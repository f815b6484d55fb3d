/*
 * Checks how values bound from a display group become a button's title. Every case of the first
 * test makes a new button and association over one shared group whose selected item is ann, binds
 * its keys as value1, value2 and so on, connects, and reports a subject change before reading the
 * title. Connection and bindings are undone at the end of a case, so the group carries none of
 * them into the next. The second test binds six values and expects an exception.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFormatter.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNFormattedTitleAssoc.h"
#include "tests/GNUserInterface/AssociationFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Puts a rank into brackets.
class BracketFormatter : public GNFormatter {
    GN_DECLARE_CLASS(BracketFormatter)
public:
    GNString* getStringForObjectValue(GNObject* value) override
    {
        return GNString::createWithFormat("[%@]", value);
    }
};

GN_DEFINE_CLASS(BracketFormatter, GNFormatter) { }

namespace {

class GNFormattedTitleAssocTest : public PoolTest { };

TEST_F(GNFormattedTitleAssocTest, BuildsTheTitleFromTheBoundValues)
{
    struct Case {
        const char* what;
        std::vector<const char*> keys;  // bound to "value1", "value2", ...
        const char* format;
        const char* nullTitle;
        bool formatsRank;  // a formatter under "value2"
        std::string title;
        // Expected count is the number of bound keys plus one: two keys give 3, none gives 1.
        int32_t aspects;
    };
    // The selected item: name "ann", rank 3, no owner.
    const Case cases[] = {
        { "no bindings: the null title", {}, "%@", "Nothing", false, "Nothing", 1 },
        { "no bindings and no null title: empty", {}, "%@", nullptr, false, "", 1 },
        { "one value", { "name" }, "Item %@", nullptr, false, "Item ann", 2 },
        { "a formatted value", { "name", "rank" }, "%@ %@", nullptr, true, "ann [3]", 3 },
        { "a null value still takes its place", { "owner", "name" }, "%@/%@", nullptr, false, "/ann", 3 },
        { "every value null: the null title", { "owner" }, "%@", "None", false, "None", 2 },
    };
    AssocItem* ann = AssocItem::createNamed("ann", 3);
    GNDisplayGroup* group = groupOf({ ann });
    group->selectObject(ann);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNButton* button = GNButton::create();
        auto* association = GNFormattedTitleAssoc::create();
        association->setObject(button);
        association->setFormat(gn(c.format));
        association->setNullTitle(c.nullTitle ? gn(c.nullTitle) : nullptr);
        // Formatters are keyed by aspect name, not by the item's key. Here value2 is the rank, so
        // the name stays plain and 3 becomes "[3]".
        if (c.formatsRank)
            association->getFormatters()->setObjectForKey(BracketFormatter::create(), gn("value2"));
        // Numbering restarts in each case, so "owner" and "name" become value1 and value2, in the
        // order of the placeholders.
        int32_t number = 1;
        for (const char* key : c.keys)
            association->bindAspectToKeyOfDisplayGroup(GNString::createWithFormat("value%i", number++), gn(key), group);
        EXPECT_EQ(association->getAspects()->getCount(), c.aspects) << "one unbound aspect is always offered";
        association->establishConnection();
        association->subjectChanged();
        EXPECT_EQ(textOf(button->getTitle()), c.title);
        association->breakConnection();
        association->unbindAll();
    }
}

TEST_F(GNFormattedTitleAssocTest, MoreThanFiveValuesAreRefused)
{
    AssocItem* ann = AssocItem::createNamed("ann", 3);
    GNDisplayGroup* group = groupOf({ ann });
    group->selectObject(ann);
    auto* association = GNFormattedTitleAssoc::create();
    association->setObject(GNButton::create());
    association->setFormat(gn("%@%@%@%@%@%@"));
    for (int32_t number = 1; number <= 6; ++number)
        association->bindAspectToKeyOfDisplayGroup(GNString::createWithFormat("value%i", number), gn("name"), group);
    // Binding the sixth value is outside the capture, so the refusal is expected only when the
    // title is built.
    Raised raised = raisedBy([&] { association->subjectChanged(); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    association->unbindAll();
}

} // namespace
