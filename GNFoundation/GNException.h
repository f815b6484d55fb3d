#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRuntime.h"

class GNString;

// A failure identified by a name ("GNAssertionException") with a printf-like
// reason. Raising throws a C++ exception that carries the retained exception
// object to the innermost handler frame of the raising thread. A thread-local
// frame depth tells the raise site whether any frame will catch it: with none,
// the uncaught-exception handler runs right there, with the stack intact.
class GNException : public GNObject {
    GN_DECLARE_CLASS(GNException)
public:
    // Each logs "Realexception %s %s" (except for the names raised in ordinary
    // control flow) and does not return while a frame is there to catch.
    static void raiseWithName(const char* name);
    static void raiseWithNameAndReason(GNString* name, GNString* reason);

    template <typename... Args>
    static void raiseWithFormat(const char* name, const char* format, const Args&... args)
    {
        auto list = GNMakeFormatArguments(args...);
        raiseWithFormatArguments(name, format, list.data(), list.size());
    }
    static void raiseWithFormatArguments(const char* name, const char* format, const GNFormatArgument* arguments,
        size_t count);

    static GNException* createWithNameReasonAndUserInfo(GNString* name, GNString* reason, GNObject* userInfo);

    virtual void initWithNameReasonAndUserInfo(GNString* name, GNString* reason, GNObject* userInfo);
    virtual void raise();
    virtual GNString* getName();
    virtual GNString* getReason();
    virtual GNObject* getUserInfo();
    virtual void logDescription();

    bool hasName(const char* name);

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _name;
    GNRef<GNString> _reason;
    GNRef<GNObject> _userInfo;
};

// What travels through the C++ stack: it keeps the exception alive until the
// handler that catches it is done.
class GNRaisedException {
public:
    explicit GNRaisedException(GNException* exception)
        : _exception(exception)
    {
    }
    GNException* getException() const { return _exception.get(); }

private:
    GNRef<GNException> _exception;
};

// Pushed for the life of a protected block. The frame is unlinked before its
// handler runs, so a re-raise from the handler reaches the next outer frame.
class GNExceptionHandlerFrame {
public:
    GNExceptionHandlerFrame();
    ~GNExceptionHandlerFrame();
    GNExceptionHandlerFrame(const GNExceptionHandlerFrame&) = delete;
    GNExceptionHandlerFrame& operator=(const GNExceptionHandlerFrame&) = delete;
};

// How many protected blocks the calling thread is inside.
int GNGetExceptionHandlerDepth();

using GNUncaughtExceptionHandler = void (*)(GNException* exception);
// A name raised in ordinary control flow, which is not logged as
// "Realexception": each layer registers its own at start-up (the foundation's
// are "GNKeyValueCodingException" and "GNUnsupportedFileFormatException").
// The text must live as long as the process.
void GNRegisterSilentExceptionName(const char* name);

void GNSetUncaughtExceptionHandler(GNUncaughtExceptionHandler handler);
GNUncaughtExceptionHandler GNGetUncaughtExceptionHandler();

// A protected block:
//     GN_DURING
//         ...
//     GN_HANDLER
//         if (!localException->hasName("GNFileException"))
//             localException->raise();
//     GN_ENDHANDLER
#define GN_DURING \
    try {         \
        GNExceptionHandlerFrame gnExceptionHandlerFrame_;
#define GN_HANDLER                                 \
    }                                              \
    catch (GNRaisedException & gnRaisedException_) \
    {                                              \
        [[maybe_unused]] GNException* localException = gnRaisedException_.getException();
#define GN_ENDHANDLER }

// Fixed texts of assertions, unfinished and obsolete functions.
void GNRaiseAssertion(int line, const char* file, const char* condition);
void GNRaiseNotImplemented(int line, const char* file);
void GNRaiseObsolete(int line, const char* file);

#define GN_ASSERT_TEXT(condition, text)                      \
    do {                                                     \
        if (!(condition))                                    \
            GNRaiseAssertion(__LINE__, __FILE__, text);      \
    } while (0)
#define GN_ASSERT(condition) GN_ASSERT_TEXT(condition, #condition)
#define GN_NOT_IMPLEMENTED() GNRaiseNotImplemented(__LINE__, __FILE__)
#define GN_OBSOLETE() GNRaiseObsolete(__LINE__, __FILE__)
