/*
 * Holds the one description of the running process: its arguments, its environment and a source of
 * unique strings. Either creation function gathers the arguments in a list with the program's path
 * expected first, and installShared fills an object with them and the environment before
 * publishing it through an atomic pointer. The first object published stays for the life of the
 * process, so a later creation call returns it and ignores its own arguments. Until then
 * getProcessInfo answers null.
 */
#include "GNFoundation/GNProcessInfo.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNHostIdentifier.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformProcess.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNProcessInfo, GNObject) { }

namespace {
std::atomic<GNProcessInfo*> gProcessInfo { nullptr };
std::once_flag gHostPartOnce;
GNString* gHostPart = nullptr;  // owned by the process

// May run on several threads at once: each can build its own object, but the exchange at the end
// lets one win and the others return the winner's.
GNProcessInfo* installShared(GNList* arguments)
{
    GNProcessInfo* existing = gProcessInfo.load(std::memory_order_acquire);
    if (existing)
        return existing;
    GNProcessInfo* made = GNProcessInfo::allocAndInit().detach();  // kept for the life of the process
    made->setArguments(arguments);
    std::vector<std::string> environment = PlatformProcess::getEnvironment();
    std::vector<const char*> texts;
    for (const std::string& text : environment)
        texts.push_back(text.c_str());
    // setEnvironment walks to a null pointer, not to a count. The texts point into "environment",
    // which must stay unchanged until that call returns.
    texts.push_back(nullptr);
    made->setEnvironment(texts.data());
    // "existing" is null here, so the exchange succeeds only while nothing is published. On
    // failure it receives the winner's pointer, and the loser's object gives up the reference that
    // detach left with it.
    if (gProcessInfo.compare_exchange_strong(existing, made, std::memory_order_acq_rel))
        return made;
    made->release();
    return existing;
}
}

// Splits at spaces outside quotes; a tab is an ordinary character. A closing quote ends the
// argument even when it is empty, an opening one does not: -x"a b"c gives "-xa b" and "c", and ""
// gives one empty argument. Without a closing quote the rest of the line, spaces included, is one
// argument. Null gives an empty list.
GNList* GNProcessInfo::parseCommandLine(const char* commandLine)
{
    GNList* arguments = GNList::create();
    std::string current;
    bool quoting = false;
    auto finish = [&](bool evenEmpty) {
        if (evenEmpty || !current.empty())
            arguments->addObject(GNString::createWithCString(current.c_str()));
        current.clear();
    };
    for (const char* next = commandLine ? commandLine : ""; *next; ++next) {
        const char character = *next;
        if (character == '"') {
            if (quoting)
                finish(true);
            quoting = !quoting;
        } else if (character == ' ' && !quoting) {
            finish(false);
        } else {
            current.push_back(character);
        }
    }
    finish(false);
    return arguments;
}

GNProcessInfo* GNProcessInfo::createProcessInfoWithCommandLine(const char* commandLineTail)
{
    if (GNProcessInfo* existing = getProcessInfo())
        return existing;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* arguments = GNList::create();
    // The tail lacks the program, so its path goes in first: getProgramDirectory and
    // getProgramName read index 0.
    arguments->addObject(GNString::createWithCString(PlatformProcess::getProgramPath().c_str()));
    arguments->addObjectsFromList(parseCommandLine(commandLineTail));
    return installShared(arguments);
}

GNProcessInfo* GNProcessInfo::createProcessInfo(int32_t count, const char* const* texts)
{
    if (GNProcessInfo* existing = getProcessInfo())
        return existing;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* arguments = GNList::create();
    for (int32_t index = 0; index < count; ++index)
        arguments->addObject(GNString::createWithCString(texts[index]));
    return installShared(arguments);
}

GNProcessInfo* GNProcessInfo::getProcessInfo()
{
    return gProcessInfo.load(std::memory_order_acquire);
}

void GNProcessInfo::initObject()
{
    GNObject::initObject();
    _arguments = GNList::allocAndInit();
    _environment = GNDictionary::allocAndInit();
}

void GNProcessInfo::releaseObjects()
{
    _arguments.reset();
    _environment.reset();
    GNObject::releaseObjects();
}

void GNProcessInfo::setArguments(GNList* arguments)
{
    _arguments = arguments;
}

GNList* GNProcessInfo::getArguments()
{
    return _arguments;
}

GNString* GNProcessInfo::getArgumentFollowing(GNString* flag)
{
    GN_ASSERT(flag);
    if (!_arguments)
        return nullptr;
    int32_t index = _arguments->getIndexOfObject(flag);
    // Covers both an absent flag (negative index) and a flag that is the last argument, with
    // nothing after it.
    if (index < 0 || index + 1 >= _arguments->getCount())
        return nullptr;
    return static_cast<GNString*>(_arguments->getObjectAtIndex(index + 1));
}

bool GNProcessInfo::hasArgument(GNString* flag)
{
    GN_ASSERT(flag);
    return _arguments && _arguments->containsObject(flag);
}

GNString* GNProcessInfo::getProgramDirectory()
{
    if (!_arguments || _arguments->getCount() == 0)
        return nullptr;
    return static_cast<GNString*>(_arguments->getObjectAtIndex(0))->getPathWithoutLastComponent();
}

GNString* GNProcessInfo::getProgramName()
{
    if (!_arguments || _arguments->getCount() == 0)
        return nullptr;
    return static_cast<GNString*>(_arguments->getObjectAtIndex(0))->getLastPathComponent();
}

GNDictionary* GNProcessInfo::getEnvironment()
{
    return _environment;
}

void GNProcessInfo::setEnvironment(const char* const* texts)
{
    _environment->removeAllObjects();
    for (const char* const* text = texts; text && *text; ++text) {
        const char* equals = strchr(*text, '=');
        // Only a text with exactly one "=" is taken: "A=b" stores "b" under "A", while "A" and
        // "A=b=c" are passed over.
        if (!equals || strchr(equals + 1, '='))
            continue;
        GNString* name = GNString::createWithCStringAndLength(*text, static_cast<int32_t>(equals - *text));
        _environment->setObjectForKey(GNString::createWithCString(equals + 1), name);
    }
}

GNString* GNProcessInfo::getEnvironmentValue(GNString* name)
{
    if (!name)
        return nullptr;
    return static_cast<GNString*>(_environment->getObjectForKey(name));
}

GNString* GNProcessInfo::getUniqueString()
{
    std::call_once(gHostPartOnce, [] {
        gHostPart = GNString::createWithFormat("%@_%i", GNHostIdentifier::getCurrentHostIdentifier()->getIdentifier(),
            PlatformProcess::getProcessId());
        // The formatted string must outlive the caller's autorelease pool, as every later call
        // reuses it.
        gHostPart->retain();
    });
    double seconds = GNDate::createWithTimeIntervalSinceNow(0)->getSecondsSince1970();
    // The counter tells apart strings made within the same printed microsecond: process 42 on host
    // H could give "H_42_1000.250000_7", then "H_42_1000.250000_8".
    return GNString::createWithFormat("%@_%f_%i", gHostPart, seconds, _uniqueStringCounter++);
}
