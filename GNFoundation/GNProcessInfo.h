#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNDictionary;
class GNList;
class GNString;

// The running process: its command-line arguments (entry 0 is the program),
// its environment, its program name and folder, and strings unique to this
// machine, process and moment. The shared instance is made by the program's
// entry point before anything asks for it.
class GNProcessInfo : public GNObject {
    GN_DECLARE_CLASS(GNProcessInfo)
public:
    // The shared instance from the program's own path and the command-line
    // tail, split by parseCommandLine. Made once; later calls answer it.
    static GNProcessInfo* createProcessInfoWithCommandLine(const char* commandLineTail);
    // The shared instance: the existing one, else one made from the texts.
    static GNProcessInfo* createProcessInfo(int32_t count, const char* const* texts);
    // Null before start-up.
    static GNProcessInfo* getProcessInfo();
    // Splits a command line: spaces separate arguments, double quotes group
    // them (a closing quote ends an argument, even an empty one); there are
    // no escapes. Autoreleased list of GNStrings.
    static GNList* parseCommandLine(const char* commandLine);

    virtual void setArguments(GNList* arguments);
    virtual GNList* getArguments();
    // The argument after the first one equal to `flag`; null when it is
    // absent or last.
    virtual GNString* getArgumentFollowing(GNString* flag);
    virtual bool hasArgument(GNString* flag);
    virtual GNString* getProgramDirectory();
    virtual GNString* getProgramName();
    virtual GNDictionary* getEnvironment();
    // Empties the environment, then stores each "name=value" text that has
    // exactly one "=". `texts` ends with a null pointer.
    virtual void setEnvironment(const char* const* texts);
    virtual GNString* getEnvironmentValue(GNString* name);
    // "<host identifier>_<process id>_<seconds since 1970>_<counter>".
    virtual GNString* getUniqueString();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _arguments;
    GNRef<GNDictionary> _environment;
    int32_t _uniqueStringCounter = 0;
};
