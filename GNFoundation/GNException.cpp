/*
 * Builds exceptions and raises them either as a C++ throw or as a call to the uncaught-exception
 * handler. The raise helpers fill an exception through initWithNameReasonAndUserInfo() and end in
 * raise(), which logs unless the name is on the silent list and then looks at the thread's handler
 * depth. GNExceptionHandlerFrame keeps that depth: above zero the exception is thrown, at zero the
 * handler is called. Depth is per thread, while the handler and the silent names are shared by all
 * threads through atomics.
 */
#include "GNFoundation/GNException.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <atomic>
#include <cstring>
#include <mutex>

GN_DEFINE_CLASS(GNException, GNObject) { }

namespace {

// Counts the handler frames open on this thread; a frame on another thread cannot catch what is
// raised here, so the count is not shared.
thread_local int tHandlerDepth = 0;

void emptyUncaughtHandler(GNException*)
{
}

void defaultUncaughtHandler(GNException* exception);

std::atomic<GNUncaughtExceptionHandler> gUncaughtHandler { nullptr };

void defaultUncaughtHandler(GNException* exception)
{
    // A further exception during the report finds the empty handler and returns.
    gUncaughtHandler.store(&emptyUncaughtHandler);
    GNString* reason = exception->getReason();
    GNString* name = exception->getName();
    GNFatalError("Uncaught exception %s, reason: %s", name ? name->getCString() : "",
        reason ? reason->getCString() : "");
}

// Names raised in ordinary control flow (probing a setter by name, trying
// file readers in turn): not worth a log line. The foundation's own are
// there from the start; each layer adds its own. Read without a lock.
constexpr int kMaxSilentNames = 32;
std::atomic<const char*> gSilentNames[kMaxSilentNames] = { "GNKeyValueCodingException",
    "GNUnsupportedFileFormatException", "GNCodingDoneSignal" };
// Matches the three names listed above. Slots below the count are non-null, which isSilent() needs
// before it compares.
std::atomic<int> gSilentNameCount { 3 };
std::mutex gSilentNamesMutex;

bool isSilent(GNString* name)
{
    if (!name)
        return false;
    // The acquire load pairs with the release store in GNRegisterSilentExceptionName(): a reader
    // that sees a count of 4 also sees the pointer in slot 3, so the slots themselves can be read
    // relaxed.
    int count = gSilentNameCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (name->isEqualToCString(gSilentNames[i].load(std::memory_order_relaxed)))
            return true;
    return false;
}

} // namespace

// Only the pointer is kept, so the text must live as long as the process, as a literal does. A
// name already present is ignored; beyond the three initial ones there is room for 29, and a name
// that finds no room goes on being logged when raised.
void GNRegisterSilentExceptionName(const char* name)
{
    GN_ASSERT_TEXT(name, "name");
    std::lock_guard<std::mutex> guard(gSilentNamesMutex);
    int count = gSilentNameCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (strcmp(gSilentNames[i].load(std::memory_order_relaxed), name) == 0)
            return;
    if (count == kMaxSilentNames) {
        GNLog("GNRegisterSilentExceptionName(): no room for %s.", name);
        return;
    }
    // The slot is filled before the count is raised; the other way round, a reader without the
    // lock could compare against a null pointer.
    gSilentNames[count].store(name, std::memory_order_relaxed);
    gSilentNameCount.store(count + 1, std::memory_order_release);
}

GNExceptionHandlerFrame::GNExceptionHandlerFrame()
{
    ++tHandlerDepth;
}

GNExceptionHandlerFrame::~GNExceptionHandlerFrame()
{
    --tHandlerDepth;
}

int GNGetExceptionHandlerDepth()
{
    return tHandlerDepth;
}

void GNSetUncaughtExceptionHandler(GNUncaughtExceptionHandler handler)
{
    gUncaughtHandler.store(handler);
}

GNUncaughtExceptionHandler GNGetUncaughtExceptionHandler()
{
    return gUncaughtHandler.load();
}

GNException* GNException::createWithNameReasonAndUserInfo(GNString* name, GNString* reason, GNObject* userInfo)
{
    GNOwned<GNException> exception = allocAndInit();
    exception->initWithNameReasonAndUserInfo(name, reason, userInfo);
    return exception.autorelease();
}

void GNException::raiseWithName(const char* name)
{
    GNRef<GNException> exception = allocAndInit();
    GNRef<GNString> nameString = GNRef<GNString>::adopt(GNString::createRetainedWithCString(name));
    exception->initWithNameReasonAndUserInfo(nameString, nullptr, nullptr);
    exception->raise();
}

void GNException::raiseWithNameAndReason(GNString* name, GNString* reason)
{
    GNRef<GNException> exception = allocAndInit();
    exception->initWithNameReasonAndUserInfo(name, reason, nullptr);
    exception->raise();
}

void GNException::raiseWithFormatArguments(const char* name, const char* format, const GNFormatArgument* arguments,
    size_t count)
{
    // Built without the autorelease pool: a thread may raise before it has one.
    GNRef<GNException> exception = allocAndInit();
    GNRef<GNString> reason = GNRef<GNString>::adopt(GNString::createRetainedWithFormatArguments(format, arguments, count));
    GNRef<GNString> nameString = GNRef<GNString>::adopt(GNString::createRetainedWithCString(name));
    exception->initWithNameReasonAndUserInfo(nameString, reason, nullptr);
    exception->raise();
}

void GNException::initWithNameReasonAndUserInfo(GNString* name, GNString* reason, GNObject* userInfo)
{
    if (name != _name.get())
        _name = name;
    if (reason != _reason.get())
        _reason = reason;
    if (userInfo != _userInfo.get())
        _userInfo = userInfo;
}

void GNException::raise()
{
    // Installs the default handler only when none is set. Setting null through
    // GNSetUncaughtExceptionHandler() therefore lasts only until the next raise on any thread.
    GNUncaughtExceptionHandler expected = nullptr;
    gUncaughtHandler.compare_exchange_strong(expected, &defaultUncaughtHandler);
    if (!isSilent(_name))
        GNLog("Realexception %s %s", _name ? _name->getCString() : "", _reason ? _reason->getCString() : "");
    // With no frame open nothing is thrown. The handler is called instead, and when it returns,
    // raise() returns too, so code after a raise can run.
    if (tHandlerDepth == 0) {
        if (GNUncaughtExceptionHandler handler = gUncaughtHandler.load())
            handler(this);
        return;
    }
    throw GNRaisedException(this);
}

GNString* GNException::getName()
{
    return _name;
}

GNString* GNException::getReason()
{
    return _reason;
}

GNObject* GNException::getUserInfo()
{
    return _userInfo;
}

void GNException::logDescription()
{
    if (_reason)
        GNLog("%s: %s", _name ? _name->getCString() : "", _reason->getCString());
    else
        GNLog("%s", _name ? _name->getCString() : "");
}

bool GNException::hasName(const char* name)
{
    return _name && _name->isEqualToCString(name);
}

void GNException::releaseObjects()
{
    _name.reset();
    _reason.reset();
    _userInfo.reset();
    GNObject::releaseObjects();
}

void GNRaiseAssertion(int line, const char* file, const char* condition)
{
    GNException::raiseWithFormat("GNAssertionException", "Assertion failed in line %d of %s: %s.", line,
        GNGetFileNameFromPath(file), condition);
}

void GNRaiseNotImplemented(int line, const char* file)
{
    GNException::raiseWithFormat("GNNotImplementedException", "Function at line %d not implemented yet in %s.", line,
        file);
}

void GNRaiseObsolete(int line, const char* file)
{
    GNException::raiseWithFormat("GNFunctionIsObsoleteException", "Function at line %d in %s is obsolete.", line, file);
}
