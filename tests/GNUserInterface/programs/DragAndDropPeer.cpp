// One side of a drag between two programs built on the framework, for the
// tests that drag between two instances under a virtual X server.
//
//     DragAndDropPeer send X Y     a window "Drag peer sender" whose press
//                                  starts a drag of the text "from the
//                                  sender" (and a local block that must
//                                  stay in this process); prints how the
//                                  drag ended, then ends
//     DragAndDropPeer receive X Y  a window "Drag peer receiver" that takes
//                                  any drop and prints whether it could read
//                                  the data when the drag entered and what it
//                                  got: the pasteboard's types, its text and
//                                  its file paths, then ends
//
// Each prints "ready" once its window shows, and gives up after 30 seconds.

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDragAndDrop.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libharfbuzz\nleak:libatk\nleak:libX11\nleak:libdbus\n";
}

namespace {

bool gDone = false;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The sender's view: a press starts the drag.
class SenderView : public GNView {
    GN_DECLARE_CLASS(SenderView)
public:
    bool acceptsMouseDown() override { return true; }
    void mouseDown(float x, float y, int32_t, int32_t) override
    {
        std::printf("pressed\n");
        std::fflush(stdout);
        GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
        pasteboard->clearContents();
        pasteboard->setObject(str("from the sender"), str("GNStringPboardType"), 0);
        const char local[] = "stays here";
        pasteboard->setData(GNData::createWithBytes(local, sizeof local), str("DragPeerLocalType"), GNPasteboardLocal);
        // A black square on white: the white around it does not show.
        GNOwned<GNImage> image = GNImage::allocAndInit();
        image->initOpaqueWithSize(GNSize { 16, 16 });
        if (PlatformSurface* pixels = image->getSurface()) {
            pixels->fill(0xFFFFFFFFu);
            for (int32_t row = 4; row < 12; ++row) {
                for (int32_t column = 4; column < 12; ++column)
                    pixels->setPixel(column, row, 0xFF000000u);
            }
        }
        getRootView()->dragPasteboard(image, x - 8, y - 8, nullptr, pasteboard, GNDragOperationCopy);
        std::printf("drag ended\n");
        std::fflush(stdout);
        gDone = true;
    }
};

GN_DEFINE_CLASS(SenderView, GNView) { }

// The receiver's view: takes any drop and prints what it finds.
class ReceiverView : public GNView {
    GN_DECLARE_CLASS(ReceiverView)
public:
    int32_t draggingEntered(GNDraggingInfo* info) override
    {
        // The data can be read as soon as the drag enters.
        GNPasteboard* pasteboard = info->getDraggingPasteboard();
        bool readable = pasteboard->getObject(str("GNStringPboardType"))
            || pasteboard->getObjects(str("GNPosixPathPboardType"));
        std::printf("entered %s data\n", readable ? "with" : "without");
        std::fflush(stdout);
        return GNDragOperationCopy;
    }
    int32_t draggingUpdated(GNDraggingInfo*) override
    {
        std::printf("updated\n");
        std::fflush(stdout);
        return GNDragOperationCopy;
    }
    bool prepareForDragOperation(GNDraggingInfo*) override { return true; }
    bool performDragOperation(GNDraggingInfo* info) override
    {
        GNPasteboard* pasteboard = info->getDraggingPasteboard();
        std::string types;
        GNList* list = pasteboard->getTypes();
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            types += std::string(i ? "," : "") + static_cast<GNString*>(list->getObjectAtIndex(i))->getUTF8String();
        std::printf("types: %s\n", types.c_str());
        if (auto* text = dynamic_cast<GNString*>(pasteboard->getObject(str("GNStringPboardType"))))
            std::printf("string: %s\n", text->getUTF8String().c_str());
        GNList* paths = pasteboard->getObjects(str("GNPosixPathPboardType"));
        for (int32_t i = 0; paths && i < paths->getCount(); ++i) {
            if (auto* path = dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(i)))
                std::printf("path: %s\n", path->getPosixPath()->getUTF8String().c_str());
        }
        std::fflush(stdout);
        gDone = true;
        return true;
    }
};

GN_DEFINE_CLASS(ReceiverView, GNView) { }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "send") != 0 && std::strcmp(argv[1], "receive") != 0)) {
        std::fprintf(stderr, "usage: DragAndDropPeer send|receive X Y\n");
        return 2;
    }
    bool sender = std::strcmp(argv[1], "send") == 0;
    if (!GNThreadAllocateSlot())
        return 1;
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay* display = PlatformDisplay::useBackend("gtk");
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    GNApplication* application = GNApplication::allocAndInit().detach();
    GNPasteboard::connectToDisplay();
    GNWindow* window = GNWindow::allocAndInit().detach();
    window->setTitle(str(sender ? "Drag peer sender" : "Drag peer receiver"));
    window->setContentSize(GNSize { 160, 120 });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    GNView* view = sender ? static_cast<GNView*>(SenderView::create()) : static_cast<GNView*>(ReceiverView::create());
    view->setFrame(0, 0, 160, 120);
    window->addView(view);
    display->setWindowFrame(window->getWindowHandle(), { std::atoi(argv[2]), std::atoi(argv[3]), 160, 120 });
    window->makeKeyAndOrderFront();
    display->waitForPaint(window->getWindowHandle(), 10);
    std::printf("ready\n");
    std::fflush(stdout);

    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gDone && std::chrono::steady_clock::now() < deadline) {
        PlatformMessage message;
        if (queue->peek(&message, true)) {
            if (message.kind != PlatformMessageKindQuit)
                GNApplication::translateAndDispatchMessage(message);
            continue;
        }
        queue->waitForMessage(0.1);
    }
    window->orderOut();
    window->release();
    application->release();
    // The closing notification holds the window: it goes while the pool is there.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    pool->release();
    return gDone ? 0 : 3;
}
