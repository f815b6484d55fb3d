/*
 * Gathers the contents of a problem report and converts it to file bytes and back. A report starts
 * in initObject() with the application's descriptions and the shared default text; the collect
 * methods then add the system description and the crash data. createFileDataForReport() archives
 * and then compresses, and createReportWithFileData() takes the same steps in reverse. The default
 * text is global to the process and is read when a report is initialised, so a later change does
 * not reach existing reports.
 */
#include "GNUserInterface/GNBugReport.h"

#include "GNFoundation/GNBzip2Compressor.h"
#include "GNFoundation/GNCrashHandler.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBetaChecklistEnvironment.h"

#include <cstring>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNBugReport, GNObject)
{
    // The archive sees the members under these names, so renaming one, odd spelling included,
    // changes the file format.
    declaration.attribute("_bugReport", &GNBugReport::_bugReport)
        .attribute("_crashLog", &GNBugReport::_crashLog)
        .attribute("_winCrashLog", &GNBugReport::_winCrashLog)
        .attribute("_systemDescription", &GNBugReport::_systemDescription)
        .attribute("_appData", &GNBugReport::_appData)
        .attribute("_reproducable", &GNBugReport::_reproducable)
        .toOneRelationship("_owner", &GNBugReport::_owner, "GNObject")
        .sourceOwnsDestination(false)
        .attribute("_preferences", &GNBugReport::_preferences)
        .attribute("_fileName", &GNBugReport::_fileName)
        .method("getSystemDescription", &GNBugReport::getSystemDescription);
}

namespace {

GNString* gDefaultReportText = nullptr;  // +1 while set

bool startsWith(const std::string& text, const char* prefix)
{
    // compare() cuts the range to the text's length, so a text shorter than the prefix is simply
    // unequal.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

GNBugReport::GNBugReport() = default;
GNBugReport::~GNBugReport() = default;

void GNBugReport::setDefaultReportText(GNString* text)
{
    // The new text is retained before the old one is released; setting the same object again
    // therefore cannot free it in between.
    if (text)
        text->retain();
    GNString* old = gDefaultReportText;
    gDefaultReportText = text;
    if (old)
        old->release();
}

GNString* GNBugReport::getDefaultReportText()
{
    return gDefaultReportText;
}

void GNBugReport::initObject()
{
    GNObject::initObject();
    if (GNApplication* application = GNApplication::getApplication()) {
        _appData = application->getInfoDescription();
        _preferences = application->getPreferencesDescription();
    }
    _reproducable = GNString::createWithCString("not reproducible");
    if (gDefaultReportText)
        _bugReport = gDefaultReportText;
}

void GNBugReport::releaseObjects()
{
    _bugReport.reset();
    _crashLog.reset();
    _winCrashLog.reset();
    _systemDescription.reset();
    _appData.reset();
    _reproducable.reset();
    _owner = nullptr;
    _preferences.reset();
    _fileName.reset();
    GNObject::releaseObjects();
}

void GNBugReport::collectSystemDescription()
{
    GNBetaChecklistEnvironment* environment = GNBetaChecklistEnvironment::getSharedEnvironment();
    // Has to run before the lines are taken, or the values it fills in would be absent from them.
    environment->fillEmptyFieldsFromSystem();
    _systemDescription = environment->getDescriptionLines();
}

void GNBugReport::collectCrashLog()
{
    collectCrashLogFrom(GNLinuxFilePath::getApplicationCacheDirectory(), GNGetLogFilePath());
}

void GNBugReport::collectCrashLogFrom(GNFilePath* dumpFolder, GNFilePath* logFile)
{
    GNFilePath* dump = dumpFolder ? dumpFolder->getPathToFileWithName(GNString::createWithCString(kGNCrashDumpFileName))
                                  : nullptr;
    GNData* dumpBytes = dump && dump->isFile() ? GNData::createWithContentsOfFilePath(dump) : nullptr;
    GNData* logBytes = logFile ? GNData::createWithContentsOfFilePath(logFile) : nullptr;
    // Without a readable, non-empty log nothing is stored, not even a dump that was found.
    if (!logBytes)
        return;
    // The length is passed along, so a zero byte inside the log does not end the text early.
    std::string log(static_cast<const char*>(logBytes->bytes()), static_cast<size_t>(logBytes->getLength()));
    if (log.empty())
        return;

    std::string crashLog;
    // Three cases: a dump that was read is attached and named, a path without a readable file is
    // noted as missing, and without a dump folder no line is written.
    if (dumpBytes) {
        _winCrashLog = dumpBytes;
        crashLog = "minidump " + std::string(dump->getPosixPath()->getCString()) + " added\r";
    } else if (dump) {
        crashLog = "no minidump @ " + std::string(dump->getPosixPath()->getCString()) + "\r";
    }
    // The log's own lines end in "\n" alone: each taken line keeps it, so
    // the call stack reads one frame per line.
    bool inCallStack = false;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // A last line without a newline is taken up to the end of the text. For "a\nb" the first
        // pass takes "a" and moves to 2, the second takes "b" and sets start to the size, which
        // ends the loop.
        std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? log.size() : end + 1;
        // The marker lines are kept too. The scan goes on after an end marker, so the result holds
        // every call stack in the log, in order; a stack without an end marker runs on to the next
        // marker or the end of the log.
        if (startsWith(line, "-- begin callstack ")) {
            inCallStack = true;
            crashLog += line + "\n";
        } else if (startsWith(line, "-- end callstack ")) {
            inCallStack = false;
            crashLog += line + "\n";
        } else if (inCallStack && !startsWith(line, "****")) {
            crashLog += line + "\n";
        }
    }
    // If nothing was gathered, an earlier _crashLog stays as it was.
    if (!crashLog.empty())
        _crashLog = GNString::createWithCStringAndLength(crashLog.data(), static_cast<int32_t>(crashLog.size()));
}

GNData* GNBugReport::createFileDataForReport(GNBugReport* report)
{
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    GNData* archive = writer->getDataForRootObject(report);
    return archive ? GNBzip2Compressor::getSharedCompressor()->compressData(archive) : nullptr;
}

GNBugReport* GNBugReport::createReportWithFileData(GNData* data)
{
    if (!data)
        return nullptr;
    GNData* archive = data;
    // The length test comes first so that memcmp() never reads past short data. "BZh" opens a
    // bzip2 stream; data without it goes to the unarchiver unchanged.
    if (data->getLength() >= 3 && std::memcmp(data->bytes(), "BZh", 3) == 0) {
        archive = GNBzip2Compressor::getSharedCompressor()->decompressData(data);
        if (!archive) {
            GNLog("The bug report cannot be decompressed.");
            return nullptr;
        }
    }
    // A report file makes reports and the values they hold, nothing else.
    GNOwned<GNKeyValueUnarchiver> reader = GNKeyValueUnarchiver::allocAndInit();
    reader->allowClassname("GNBugReport");
    reader->setRootClassname("GNBugReport");
    // The cast gives null both for a failed read and for a root of another class, so one test
    // covers the two.
    auto* report = dynamic_cast<GNBugReport*>(reader->getRootObjectForData(archive));
    if (!report)
        GNLog("The file holds no bug report.");
    return report;
}
