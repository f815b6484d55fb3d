/*
 * Checks what views do besides drawing: storing geometry by name, archiving, letting go of linked
 * neighbours, zooming, pushing a resize up to the window, and the editor's operations. Most tests
 * hang probe views under the root view of a 300 by 200 window, act on the tree and compare frames,
 * links or the exception raised. One probe class notes whether its frame was set during an edit,
 * the other writes down its name when destroyed. Preferences, the shared undo manager and the list
 * of freed names outlive a single step, so the tests clear what they put there.
 */
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/TestPreferences.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// A view whose geometry is its frame; it may raise when given one.
class GeometryProbeView : public GNView {
    GN_DECLARE_CLASS(GeometryProbeView)
public:
    // Boxes the frame in a GNValue, the form that setGeometry unpacks again, so a saved geometry
    // can be compared by its rectangle.
    GNObject* getGeometry() override
    {
        GNRect frame = getFrame();
        return GNValue::createWithRect(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
    // Raising comes before the frame is touched, so a failed restore leaves this view where it
    // was. The cast is unchecked: the geometry has to be a GNValue that holds a rectangle.
    void setGeometry(GNObject* geometry) override
    {
        if (raises)
            GNException::raiseWithFormat("GNTestException", "damaged");
        setFrame(static_cast<GNValue*>(geometry)->getRectValue());
    }
    // Lets the superview pass for a clip view, so zooming can be tested without a real one. Null
    // stands for a view outside a clip view.
    GNView* getEnclosingClipView() override { return insideClipView ? getSuperview() : nullptr; }
    using GNView::setFrame;
    // Overriding one overload hides the others, so the using line above is needed for setFrame to
    // take a GNRect here. The editing flag is read before the base class acts, and so tells
    // whether this very call belongs to an edit.
    void setFrame(float x, float y, float width, float height) override
    {
        framesWhileEditing.push_back(GNView::isEditingFrame());
        GNView::setFrame(x, y, width, height);
    }
    void setFirstMouse(bool flag) { _acceptsFirstMouse = flag; }
    bool getFirstMouse() const { return _acceptsFirstMouse; }
    // Hands out the list itself, not a copy, so that a test can put an object into it that
    // addSubview would not accept.
    GNList* getSubviewList() { return _subviews.get(); }
    // Gets one entry for each call of the four-number setFrame, including the one made while the
    // probe is set up. A test that counts moves has to clear it first.
    std::vector<bool> framesWhileEditing;
    bool raises = false;
    bool insideClipView = false;
};

GN_DEFINE_CLASS(GeometryProbeView, GNView) { }

// A view that writes its name into a shared list when it is freed.
class FreedRecordingView : public GNView {
    GN_DECLARE_CLASS(FreedRecordingView)
public:
    // Shared by the whole class because it has to outlive the views that write to it. Names pile
    // up until a test clears the list.
    static std::vector<std::string>& freed()
    {
        static std::vector<std::string> names;
        return names;
    }
    static FreedRecordingView* createNamed(const std::string& name)
    {
        FreedRecordingView* view = create();
        view->_name = name;
        return view;
    }
    // Written in the destructor, so a name in the list means that the object is really gone and
    // not merely taken out of its superview.
    ~FreedRecordingView() override { freed().push_back(_name); }

private:
    std::string _name;
};

GN_DEFINE_CLASS(FreedRecordingView, GNView) { }

namespace {

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

class GNViewServicesTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useTestPreferences();
        window = makeTopLevelWindow(300, 200);
        root = window->getRootView();
    }
    void TearDown() override
    {
        // The fixture holds a reference to the window and gives it up while the base fixture is
        // still in place. The root view belongs to the window and is not released here.
        window->release();
        WindowTest::TearDown();
    }

    // The frame is set before the view joins its superview, so placing a probe does not disturb
    // its siblings. A null name leaves the view unnamed, which keeps it out of a saved geometry.
    GeometryProbeView* probe(GNView* superview, const char* name, GNRect frame)
    {
        GeometryProbeView* view = GeometryProbeView::create();
        view->setFrame(frame);
        if (name)
            view->setGeometryName(str(name));
        superview->addSubview(view);
        return view;
    }

    GNWindow* window = nullptr;
    GNRootView* root = nullptr;
};

} // namespace

TEST_F(GNViewServicesTest, GeometriesOfNamedViewsAreSavedAndRestored)
{
    GeometryProbeView* left = probe(root, "left", rect(0, 0, 100, 50));
    GeometryProbeView* inner = probe(left, "inner", rect(5, 5, 20, 20));
    probe(root, nullptr, rect(100, 0, 10, 10));  // not named: not stored
    root->setGeometryName(str("MainWindow"));

    GNDictionary* saved = GNDictionary::create();
    root->saveGeometry(saved);
    // The window's frame, "left" and "inner" make three entries; the unnamed probe adds none.
    EXPECT_EQ(saved->getCount(), 3);
    // The window's own frame is stored under the geometry name of its root view.
    GNRect frame = static_cast<GNValue*>(saved->getObjectForKey(str("MainWindow")))->getRectValue();
    EXPECT_EQ(frame.size.width, 300);
    EXPECT_EQ(frame.size.height, 200);

    left->setFrame(rect(1, 1, 60, 30));
    inner->setFrame(rect(2, 2, 5, 5));
    // A stored window frame below the minimum comes back at the minimum.
    window->setMinContentSize(GNSize { 150, 120 });
    // Replaces the entry for the window alone. Both 90 and 80 lie below the minimum, so the width
    // has to come back as 150 and the height as 120.
    saved->setObjectForKey(GNValue::createWithRect(frame.origin.x, frame.origin.y, 90, 80), str("MainWindow"));
    root->restoreGeometry(saved);
    EXPECT_TRUE(GNEqualRects(left->getFrame(), rect(0, 0, 100, 50)));
    EXPECT_TRUE(GNEqualRects(inner->getFrame(), rect(5, 5, 20, 20)));
    EXPECT_EQ(window->getContentSize().width, 150);
    EXPECT_EQ(window->getContentSize().height, 120);

    // A parent restored before a child that fails keeps what it got.
    left->setFrame(rect(1, 1, 60, 30));
    inner->raises = true;
    Raised raised = raisedBy([&] { root->restoreGeometry(saved); });
    EXPECT_EQ(raised.reason, "damaged");
    // Geometries are applied one after the other and not rolled back: "left" went from 1, 1, 60,
    // 30 back to its stored frame before "inner" raised.
    EXPECT_TRUE(GNEqualRects(left->getFrame(), rect(0, 0, 100, 50)));

    // Two views with one path are an error.
    probe(root, "left", rect(200, 0, 10, 10));
    // A new dictionary is passed, so the clash can come only from the two views called "left"
    // under the root, not from entries saved earlier.
    EXPECT_EQ(raisedBy([&] { root->saveGeometry(GNDictionary::create()); }).name, "GNAssertionException");
}

TEST_F(GNViewServicesTest, WindowGeometryRoundTripsThroughThePreferences)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GeometryProbeView* left = probe(root, "left", rect(0, 0, 100, 50));
    window->setContentFrame(40, 60, 300, 200);

    // Without a frame name nothing is written.
    root->saveGeometryToPreferences();
    EXPECT_EQ(preferences->getObjectForKey(str("left")), nullptr);

    // The frame name serves twice: as the key in the preferences and, inside the dictionary stored
    // there, as the key of the window's frame.
    window->setFrameName(str("ProbeWindow"));
    window->makeKeyAndOrderFront();
    window->orderOut();  // hiding the window saves its geometry
    auto* stored = dynamic_cast<GNDictionary*>(preferences->getObjectForKey(str("ProbeWindow")));
    ASSERT_NE(stored, nullptr);
    // One entry for the window and one for "left".
    EXPECT_EQ(stored->getCount(), 2);
    EXPECT_TRUE(GNEqualRects(static_cast<GNValue*>(stored->getObjectForKey(str("ProbeWindow")))->getRectValue(),
        rect(40, 60, 300, 200)));

    // View and window are both moved away from what was stored, so that a restore that did nothing
    // would show up below.
    left->setFrame(rect(7, 7, 10, 10));
    window->setContentFrame(10, 20, 250, 150);
    window->updateFrameFromRootView();  // laying out the frame before showing restores it
    EXPECT_TRUE(GNEqualRects(left->getFrame(), rect(0, 0, 100, 50)));
    EXPECT_TRUE(GNEqualRects(window->getFrame(), rect(40, 60, 300, 200)));
    // Storing null clears the entry. The next test uses the same frame name and must not find this
    // geometry.
    preferences->setObjectForKey(nullptr, str("ProbeWindow"));
}

TEST_F(GNViewServicesTest, ADamagedWindowGeometryIsLoggedAndRemoved)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GeometryProbeView* left = probe(root, "left", rect(0, 0, 100, 50));
    window->setFrameName(str("ProbeWindow"));
    GNValue* frame = GNValue::createWithRect(40, 60, 280, 180);
    GNValue* leftFrame = GNValue::createWithRect(1, 2, 30, 40);
    struct Case {
        const char* what;
        GNObject* stored;
        bool leftRaises;
        // The tail of the log line; the text before it is the same in all three cases.
        const char* reason;
        bool windowRestored;  // the parent comes before the child that fails
    };
    // In the first case the window's entry is good and is applied before "left" raises, so the
    // window keeps 40, 60, 280, 180. In the other two the failure comes before a frame is set.
    const Case cases[] = {
        { "a view that raises", GNDictionary::createWithObjectsAndKeys(frame, str("ProbeWindow"), leftFrame, str("left")),
            true, "damaged", true },
        { "no dictionary", str("300x200"), false, "\"300x200\" is not a dictionary of geometries", false },
        { "a window frame that is text", GNDictionary::createWithObjectsAndKeys(str("40 60"), str("ProbeWindow")), false,
            "\"40 60\" is not a window frame", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Differs from the stored 40, 60, 280, 180, so the frame read afterwards tells whether the
        // window was restored.
        window->setContentFrame(10, 30, 250, 150);
        // The probe is shared by all the cases, so the switch is set anew each time, also back to
        // false.
        left->raises = c.leftRaises;
        preferences->setObjectForKey(c.stored, str("ProbeWindow"));
        LogCapture log;
        root->restoreGeometryFromPreferences();
        // Restoring from the preferences logs the problem and returns, where restoreGeometry lets
        // the exception through. Exactly one line is wanted per damaged entry.
        EXPECT_EQ(log.count(std::string("Removing damaged preferences for window geometry due to ") + c.reason), 1);
        // The damaged entry has to go, or the next restore would fail on it again.
        EXPECT_EQ(preferences->getObjectForKey(str("ProbeWindow")), nullptr);
        EXPECT_TRUE(GNEqualRects(window->getFrame(), c.windowRestored ? rect(40, 60, 280, 180) : rect(10, 30, 250, 150)));
        // The first case has 1, 2, 30, 40 stored for "left", but the probe raises before it takes
        // a frame, so the old one stays.
        EXPECT_TRUE(GNEqualRects(left->getFrame(), rect(0, 0, 100, 50)));
    }
    // Nothing stored: nothing happens.
    LogCapture log;
    // The last case has removed the entry, and this capture is a new one, so an empty log speaks
    // for this call alone.
    root->restoreGeometryFromPreferences();
    EXPECT_TRUE(log.lines().empty());
}

// The key-value form writes every declared attribute under its key and the
// relationships as references: a nested tree comes back with its geometry,
// tool tip and keyboard loop, in each of the archive's three forms.
TEST_F(GNViewServicesTest, ViewTreesComeBackFromKeyValueArchives)
{
    GeometryProbeView* container = probe(root, "box", rect(10, 20, 200, 100));
    container->setAutoresizingMask(GNViewWidthSizable | GNViewMaxYMargin);
    container->setToolTip(str("Hint"));
    GeometryProbeView* first = probe(container, nullptr, rect(0, 0, 50, 50));
    GeometryProbeView* second = probe(container, nullptr, rect(50, 0, 50, 50));
    // Links the two subviews into a ring: the first leads to the second and the second back to the
    // first, as checked on the decoded pair.
    container->linkSubviewsForKeyboardNavigation();

    // The same live tree is written three times, so writing it must not change it.
    for (int32_t format : { GNKeyValueArchiver::FormatXML, GNKeyValueArchiver::FormatText,
             GNKeyValueArchiver::FormatBinary }) {
        SCOPED_TRACE(format);
        GNKeyValueArchiver* writer = GNKeyValueArchiver::create();
        writer->setOutputFormat(format);
        GNData* data = writer->getDataForRootObject(container);
        ASSERT_NE(data, nullptr) << textOf(writer->getErrorMessage());
        GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
        // Naming the base class together with its subclasses covers the probe class, which the
        // archive holds as well.
        reader->allowClassnameAndSubclasses("GNView");
        // The cast yields null both for a failed read and for a root of another class, so one
        // check catches either; the reader's message then helps to tell them apart.
        auto* box = dynamic_cast<GeometryProbeView*>(reader->getRootObjectForData(data));
        ASSERT_NE(box, nullptr) << textOf(reader->getErrorMessage());
        EXPECT_TRUE(GNEqualRects(box->getFrame(), rect(10, 20, 200, 100)));
        EXPECT_EQ(box->getAutoresizingMask(), GNViewWidthSizable | GNViewMaxYMargin);
        EXPECT_EQ(textOf(box->getToolTip()), "Hint");
        ASSERT_EQ(box->getSubviews()->getCount(), 2);
        auto* firstBack = dynamic_cast<GNView*>(box->getSubviews()->getObjectAtIndex(0));
        auto* secondBack = dynamic_cast<GNView*>(box->getSubviews()->getObjectAtIndex(1));
        ASSERT_NE(firstBack, nullptr);
        ASSERT_NE(secondBack, nullptr);
        // The decoded view must be a new object and not the live one.
        EXPECT_NE(firstBack, first);
        EXPECT_TRUE(GNEqualRects(secondBack->getFrame(), second->getFrame()));
        // Links inside the tree have to lead to decoded objects: the parent is the new box, not
        // the container that was archived.
        EXPECT_EQ(firstBack->getSuperview(), box);
        EXPECT_EQ(firstBack->getNextKeyboardNavigationTarget(), secondBack);
        EXPECT_EQ(secondBack->getNextKeyboardNavigationTarget(), firstBack);
        // As a closing window does with its tree: the keyboard loop's views
        // retain each other.
        box->disconnect();
    }
}

TEST_F(GNViewServicesTest, ViewTreesComeBackFromBinaryArchives)
{
    GeometryProbeView* container = probe(root, nullptr, rect(10, 20, 200, 100));
    container->setAutoresizingMask(GNViewWidthSizable | GNViewMaxYMargin);
    container->setToolTip(str("Hint"));
    container->setToolTipLocation(2);
    container->setFirstMouse(true);
    container->setResignsFirstResponderASAP(true);
    GeometryProbeView* first = probe(container, nullptr, rect(0, 0, 50, 50));
    GeometryProbeView* second = probe(container, nullptr, rect(50, 0, 50, 50));
    // A link between siblings, used to check that a reference comes back as the same decoded
    // object that stands in the subview list.
    first->setNextResponder(second);
    root->setDefaultFirstResponder(first);

    // Here the root view is archived, not the container, so the references to the window and to
    // the default first responder are part of the test.
    GNData* data = GNArchiver::create()->getDataForRootObject(root);
    ASSERT_NE(data, nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassnameAndSubclasses("GNView");
    auto* back = dynamic_cast<GNRootView*>(reader->getRootObjectForData(data));
    ASSERT_NE(back, nullptr) << textOf(reader->getErrorMessage());
    EXPECT_EQ(back->getWindow(), nullptr);  // the window is only referenced: it comes with attaching
    EXPECT_TRUE(GNEqualRects(back->getFrame(), rect(0, 0, 300, 200)));
    ASSERT_EQ(back->getSubviews()->getCount(), 1);
    auto* box = dynamic_cast<GeometryProbeView*>(back->getSubviews()->getObjectAtIndex(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getSuperview(), back);
    EXPECT_TRUE(GNEqualRects(box->getFrame(), rect(10, 20, 200, 100)));
    EXPECT_EQ(box->getAutoresizingMask(), GNViewWidthSizable | GNViewMaxYMargin);
    EXPECT_EQ(textOf(box->getToolTip()), "Hint");
    EXPECT_EQ(box->getToolTipLocation(), 2);
    EXPECT_TRUE(box->getFirstMouse());
    EXPECT_TRUE(box->resignsFirstResponderASAP());
    ASSERT_EQ(box->getSubviews()->getCount(), 2);
    GNObject* firstBack = box->getSubviews()->getObjectAtIndex(0);
    // Compares pointers: the next responder must be the very object at index 1, not a second copy
    // of it.
    EXPECT_EQ(box->getSubviews()->getObjectAtIndex(1), static_cast<GeometryProbeView*>(firstBack)->getNextResponder());
    EXPECT_EQ(back->getDefaultFirstResponder(), firstBack);
    // The flag was set on the container alone. Reading false here shows that it is stored per
    // view.
    EXPECT_FALSE(static_cast<GeometryProbeView*>(firstBack)->resignsFirstResponderASAP());

    // A subview list holding something else than views is damage.
    GNString* intruder = str("no view");
    // Goes past addSubview, which takes views, straight into the list, which takes other objects
    // too.
    container->getSubviewList()->addObject(intruder);
    data = GNArchiver::create()->getDataForRootObject(root);
    // Taken out again as soon as the archive is written, so the live tree holds nothing but views
    // when the fixture lets it go.
    container->getSubviewList()->removeObjectIdenticalTo(intruder);
    ASSERT_NE(data, nullptr);
    // A new reader, so the error message read below can only come from this archive.
    reader = GNUnarchiver::create();
    reader->allowClassnameAndSubclasses("GNView");
    // One bad subview makes the whole read fail: there is no root object, not a tree with a gap.
    EXPECT_EQ(reader->getRootObjectForData(data), nullptr);
    EXPECT_EQ(textOf(reader->getErrorMessage()), "GNView: a subview that is no view.");
}

// Disconnecting takes the views out of their keyboard loop and lets their
// context menus go: the container's own disconnect, or the window's when it
// goes. Then the views and their context menu are freed.
TEST_F(GNViewServicesTest, DisconnectingFreesKeyboardLoopsAndContextMenus)
{
    struct Case {
        const char* what;
        // Chooses who disconnects the tree: the test itself, or the window as it goes away.
        bool inWindow;
    };
    const Case kCases[] = {
        { "a container disconnected and released", false },
        { "a window released", true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Weak references do not keep the views alive and read as null once these are freed, so
        // they can still be asked at the end.
        GNWeak<GNView> loop[3];
        GNWeak<GNMenu> menu;
        // Objects from create() stay alive until their pool goes. With a pool of its own, each
        // case can see them freed before it ends; without it they would last into the next one.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        // This view is not in the pool: detach() leaves its reference with the test, which has to
        // release it by hand in both branches.
        GNView* container = GNView::allocAndInit().detach();
        container->setFrame(rect(0, 0, 100, 30));
        for (int i = 0; i < 3; ++i) {
            GNView* view = GNView::create();
            view->setFrame(rect(30.0f * static_cast<float>(i), 0, 20, 20));
            container->addSubview(view);
            loop[i] = view;
        }
        container->linkSubviewsForKeyboardNavigation();
        // The link wraps around: the third view leads back to the first.
        ASSERT_EQ(loop[2]->getNextKeyboardNavigationTarget(), loop[0].get());
        GNMenu* contextMenu = GNMenu::create();
        loop[1]->setContextMenu(contextMenu);
        menu = contextMenu;
        if (c.inWindow) {
            GNWindow* holder = makeTopLevelWindow(200, 100);
            holder->addView(container);
            // Gives up the test's own reference, so that from here on the window keeps the
            // container and releasing the window lets the tree go.
            container->release();
            holder->release();
        } else {
            container->disconnect();
            // The links are looked at before the container is released, while the views still
            // exist. In the window case there is no such moment, so just the freeing is checked.
            for (const GNWeak<GNView>& view : loop) {
                EXPECT_EQ(view->getNextKeyboardNavigationTarget(), nullptr);
                EXPECT_EQ(view->getPreviousKeyboardNavigationTarget(), nullptr);
                EXPECT_EQ(view->getContextMenu(), nullptr);
            }
            container->release();
        }
        // Must come before the weak references are checked, since the pool still holds the views
        // and the menu.
        pool->release();
        for (const GNWeak<GNView>& view : loop)
            EXPECT_EQ(view.get(), nullptr);
        EXPECT_EQ(menu.get(), nullptr);
    }
}

// Views linked as next and previous key views hold no references to each
// other: whatever shape the links take, every view goes with the owners
// that hold it once they are disconnected and released, and a view that
// outlives its neighbour finds no neighbour.
TEST_F(GNViewServicesTest, ViewsLinkedAsKeyViewsAreFreedWithTheirOwners)
{
    // Views a0..a2 lie in owner a, b0..b2 in owner b; each link makes the
    // first view's next key view the second and the second's previous the
    // first.
    struct Link {
        const char* from;
        const char* to;
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
    };
    // The ring across both owners is the hardest shape: a0, b0, a1, b1 and back to a0. When owner
    // a goes, b0 loses both neighbours at once, and so does b1.
    const Case kCases[] = {
        { "a ring of three", { { "a0", "a1" }, { "a1", "a2" }, { "a2", "a0" } } },
        { "a chain of three", { { "a0", "a1" }, { "a1", "a2" } } },
        { "a view linked to itself", { { "a1", "a1" } } },
        { "both ways between two neighbours", { { "a0", "a1" }, { "a1", "a0" } } },
        { "a ring crossing two owners", { { "a0", "b0" }, { "b0", "a1" }, { "a1", "b1" }, { "b1", "a0" } } },
        { "a chain from one owner into the other", { { "a2", "b0" }, { "b0", "b1" }, { "b1", "b2" } } },
        { "owners linked to each other's views", { { "a0", "b2" }, { "b2", "a0" }, { "a2", "a2" } } },
    };
    for (const Case& c : kCases) {
        // Each shape runs twice, because releasing an owner has to be enough to free its views
        // even when nobody disconnected them first.
        for (bool disconnecting : { true, false }) {
            SCOPED_TRACE(std::string(c.what) + (disconnecting ? ", owners disconnected" : ", owners only released"));
            // The list is shared by the whole class and still holds the names of the previous run.
            FreedRecordingView::freed().clear();
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            // Plain pointers that do not keep a view alive. Once an owner is gone, its views must
            // not be looked up here any more.
            std::map<std::string, GNView*> views;
            GNView* owners[2] = { GNView::allocAndInit().detach(), GNView::allocAndInit().detach() };
            for (int o = 0; o < 2; ++o) {
                owners[o]->setFrame(rect(0, 0, 100, 30));
                for (int i = 0; i < 3; ++i) {
                    // The owner's letter and the view's index: o = 1 and i = 2 give "b2".
                    std::string name = std::string(1, static_cast<char>('a' + o)) + std::to_string(i);
                    FreedRecordingView* view = FreedRecordingView::createNamed(name);
                    view->setFrame(rect(30.0f * static_cast<float>(i), 0, 20, 20));
                    owners[o]->addSubview(view);
                    views[name] = view;
                }
            }
            for (const Link& link : c.links) {
                // The two directions are separate links and are set one by one. A view linked to
                // itself, as a1 in the third shape, becomes its own next and previous.
                views[link.from]->setNextKeyboardNavigationTarget(views[link.to]);
                views[link.to]->setPreviousKeyboardNavigationTarget(views[link.from]);
            }
            // Reads the link through getNextKeyView although it was set as a keyboard navigation
            // target: both names must lead to the same view.
            ASSERT_EQ(views[c.links[0].from]->getNextKeyView(), views[c.links[0].to]);
            // Drops the pool's hold on the views, which leaves them to their owners. Done any
            // later, the views of owner a would still be alive when the names are compared.
            pool->release();

            // Disconnecting hands out autoreleased lists of what it walks:
            // each owner goes inside a pool of its own.
            auto letGo = [disconnecting](GNView* owner) {
                GNAutoreleasePool* ownersPool = GNAutoreleasePool::allocAndInit().detach();
                if (disconnecting)
                    owner->disconnect();
                owner->release();
                ownersPool->release();
            };
            letGo(owners[0]);
            // A copy, because the shared list grows again when the second owner goes. It is sorted
            // since the order in which views are freed does not matter here.
            std::vector<std::string> freedFirst = FreedRecordingView::freed();
            std::sort(freedFirst.begin(), freedFirst.end());
            // Exactly the views of owner a, whatever the links were: none kept alive by a link
            // from b, and none of b's freed along with them.
            EXPECT_EQ(freedFirst, (std::vector<std::string> { "a0", "a1", "a2" }));
            // What is left of the loop leads to no freed view.
            for (int i = 0; i < 3; ++i) {
                // Looks up b's views alone; the map's pointers to a's views are dead by now.
                GNView* view = views["b" + std::to_string(i)];
                // Either there is no neighbour or it still lies in owner b. In the chain a2, b0,
                // b1, b2 the previous of b0 was a2 and must be gone, while its next may still be
                // b1.
                for (GNView* neighbour : { view->getNextKeyboardNavigationTarget(), view->getPreviousKeyboardNavigationTarget() })
                    EXPECT_TRUE(!neighbour || neighbour->getSuperview() == owners[1]) << "b" << i;
            }
            letGo(owners[1]);
            std::vector<std::string> freed = FreedRecordingView::freed();
            std::sort(freed.begin(), freed.end());
            // Each name has to appear exactly once, so a view left alive would show up as a
            // missing name.
            EXPECT_EQ(freed, (std::vector<std::string> { "a0", "a1", "a2", "b0", "b1", "b2" }));
        }
    }
}

TEST_F(GNViewServicesTest, ZoomingTruncatesBothWaysAndNeedsAClipView)
{
    GeometryProbeView* view = probe(root, nullptr, rect(0, 0, 100, 100));
    view->performAction(GNAction::createWithName(str("GNZoomInVertically")));
    EXPECT_EQ(view->getFrame().size.height, 100);  // not inside a clip view
    view->insideClipView = true;
    view->performAction(GNAction::createWithName(str("GNZoomInVertically")));
    // The results fit a factor of the square root of two with the fraction cut off: 100 becomes
    // 141.42 and then 141.
    EXPECT_EQ(view->getFrame().size.height, 141);
    view->performAction(GNAction::createWithName(str("GNZoomOutVertically")));
    // Zooming out does not undo zooming in: 141 divided by the same factor is 99.7, cut to 99.
    EXPECT_EQ(view->getFrame().size.height, 99);
    view->performAction(GNAction::createWithName(str("GNZoomIn")));
    // Width and height zoom separately from where they stand: 100 gives 141, while 99 gives
    // 140.007 and so 140.
    EXPECT_TRUE(GNEqualRects(view->getFrame(), rect(0, 0, 141, 140)));
    for (const char* name : { "GNZoomIn", "GNScrollLeft", "GNScrollDown", "GNZoomToViewSize" })
        EXPECT_TRUE(view->validateAction(str(name))) << name;
    EXPECT_FALSE(view->validateAction(str("GNNoSuchAction")));
}

TEST_F(GNViewServicesTest, AGrowingViewGrowsTheWindowWithinItsMinimum)
{
    GeometryProbeView* view = probe(root, nullptr, rect(0, 0, 300, 200));
    // Makes a change of this view's size carry on to its superview, the root view, and from there
    // to the window.
    view->setAutoresizesSuperview(true);
    window->setMinContentSize(GNSize { 100, 150 });
    // The arguments are differences, not sizes: 200 plus 40 is fine, while 200 less 60 is 140 and
    // under the minimum of 150.
    EXPECT_TRUE(view->canResizeTo(0, 40));
    EXPECT_FALSE(view->canResizeTo(0, -60));  // below the minimum height
    // One call has to change three heights alike, those of the view, the root view and the
    // window's content.
    view->setFrameSize(300, 240);
    EXPECT_EQ(window->getContentSize().height, 240);
    EXPECT_EQ(root->getFrame().size.height, 240);
    EXPECT_EQ(view->getFrame().size.height, 240);
    // Shrinking below the minimum raises; the root view keeps its size.
    Raised raised = raisedBy([&] { view->setFrameSize(300, 100); });
    EXPECT_EQ(raised.name, "GNViewGeometryException");
    EXPECT_NE(raised.reason.find("min content size"), std::string::npos);
    EXPECT_EQ(root->getFrame().size.height, 240);
    // The root view must still resize its subviews afterwards, even though the last resize ended
    // in an exception.
    EXPECT_TRUE(root->autoresizesSubviews());
}

TEST_F(GNViewServicesTest, EditorOperationsByNameMoveTheSolversViewsAsOneEdit)
{
    GNView* container = GNView::create();
    container->setFrame(rect(0, 0, 100, 200));
    root->addSubview(container);
    GeometryProbeView* top = probe(container, nullptr, rect(0, 0, 100, 50));
    GeometryProbeView* below = probe(container, nullptr, rect(0, 50, 100, 50));
    top->setAutoresizesSuperview(true);
    // Setting up the probe has already left an entry. It is cleared so that what follows counts
    // just the moves caused by the edit.
    below->framesWhileEditing.clear();

    // By name, as the interface editor calls them.
    GNInvocationArguments slots;
    ASSERT_TRUE(slots.setSignature("vP", nullptr));  // a size travels in a point's slot
    GNPoint size { 100, 70 };
    slots.setValueBytes(1, &size);
    // The handled flag tells that the name was found and called; an unknown name would otherwise
    // pass unnoticed.
    EXPECT_TRUE(top->performSelectorWithArguments("_editFrameSize", &slots).handled);
    EXPECT_EQ(top->getFrame().size.height, 70);
    // The view above grew from 50 to 70, so this one is pushed down by the same 20, from 50 to 70.
    EXPECT_EQ(below->getFrame().origin.y, 70);
    // One entry that is true: the neighbour was moved once, and while the edit was still open.
    EXPECT_EQ(below->framesWhileEditing, (std::vector<bool> { true }));
    EXPECT_FALSE(GNView::isEditingFrame());

    // The same slots serve the next call. The signature is set first, because it decides how the
    // bytes that follow are taken.
    ASSERT_TRUE(slots.setSignature("vR", nullptr));
    GNRect frame = rect(5, 6, 7, 8);
    slots.setValueBytes(1, &frame);
    EXPECT_TRUE(below->performSelectorWithArguments("_editFrame", &slots).handled);
    EXPECT_TRUE(GNEqualRects(below->getFrame(), frame));

    // A conflict the solver raises leaves the count where it was.
    GeometryProbeView* blocking = probe(container, nullptr, rect(50, 10, 40, 40));
    (void)blocking;
    // The blocking view spans 10 to 50 downwards, within the 70 that the top view already covers,
    // so growing it to 90 leaves the solver no way out. It is called directly here, not by name.
    Raised raised = raisedBy([&] { top->_editFrameSize(GNSize { 100, 90 }); });
    EXPECT_EQ(raised.name, "GNViewGeometryException");
    EXPECT_FALSE(GNView::isEditingFrame());

    // Removing a subview clears the name of the shared undo manager's open
    // step; without a shared manager it removes all the same.
    GNView* added = GNView::create();
    // The added view is used again after each removal, so taking it out of the container must not
    // be the end of it.
    container->_editSubviewsByAddingView(added);
    EXPECT_EQ(added->getSuperview(), container);
    // The local reference keeps the manager alive for the rest of the test, beyond the point where
    // it stops being the shared one.
    GNRef<GNUndoManager> shared = GNUndoManager::allocAndInit();
    GNUndoManager::setSharedUndoManager(shared.get());
    // Gives the open step a title, so that finding none after the removal shows it was cleared and
    // not just unset from the start.
    shared->setActionName(GNString::createWithCString("Resize"));
    container->_editSubviewsByRemovingView(added);
    EXPECT_EQ(added->getSuperview(), nullptr);
    EXPECT_EQ(shared->getCurrentFrame()->getTitle(), nullptr);
    // Sets up the second round, which runs without a shared manager, and keeps this one from
    // reaching later tests.
    GNUndoManager::setSharedUndoManager(nullptr);
    container->_editSubviewsByAddingView(added);
    container->_editSubviewsByRemovingView(added);
    EXPECT_EQ(added->getSuperview(), nullptr);
    container->_editAutoresizesSubviews(true);
    EXPECT_TRUE(container->autoresizesSubviews());
}
