// The tone-scale files: the engine's own file (the archived graph of one
// scale) and the Scala scale files of at most twelve steps per octave, which
// are only read.
#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNUnarchiver.h"

#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kScalaSteps = 12;
// 1200 / ln 2: cents of a frequency ratio.
constexpr double kCentsPerLogRatio = 1731.234049;

RKToneScale::AlertFunction gAlert = nullptr;

GNString* staticText(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

std::string posixPathOf(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix ? posix->getUTF8String() : std::string();
}

// The bytes of a regular file of at most `limit` bytes; false for anything
// else (a missing file, a folder, a device or pipe, a larger file, also one
// that grew while it was read). Never reads more than limit + 1 bytes.
bool readBoundedFile(GNFilePath* path, int64_t limit, std::string* bytes)
{
    const std::string posix = posixPathOf(path);
    PlatformFileInfo info;
    if (posix.empty() || !PlatformFileSystem::getInfo(posix, &info, true) || !info.isFile || info.size > limit)
        return false;
    const int fd = PlatformFileSystem::open(posix, PlatformFileSystem::Read, false, false);
    if (fd < 0)
        return false;
    bytes->resize(static_cast<size_t>(limit) + 1);
    const int64_t count = PlatformFileSystem::read(fd, bytes->data(), limit + 1);
    PlatformFileSystem::close(fd);
    if (count < 0 || count > limit)
        return false;
    bytes->resize(static_cast<size_t>(count));
    return true;
}

// Why a Scala file is refused; the texts are the message formats.
constexpr const char* kCannotReadFile = "Cannot Read  File %s!";
constexpr const char* kCountMismatch = "Cannot Read File %s!";
constexpr const char* kTooManySteps = "Scala File %s has more than 12 Steps per Octave!";
constexpr const char* kNotOctavePeriodic = "Scala File %s is not 2/1 Octave-Periodic!";
constexpr const char* kAssignError = "Assign Error for Scala File %s!";

void alertScalaFailure(GNFilePath* path, const char* format)
{
    GNString* component = path ? path->getLastPathComponent() : nullptr;
    const std::string name = component ? component->getUTF8String() : std::string();
    GNString* title = GNGetLocalizedString("Read Scala Format Scale");
    GNString* message = GNString::createWithFormatString(GNGetLocalizedString(format), name.c_str());
    if (gAlert)
        gAlert(title, message);
    else
        GNLog("%s: %s", title->getUTF8String().c_str(), message->getUTF8String().c_str());
}

// The lines of the text split at line feeds (a carriage return stays at the
// end of its line), without the comment lines; false when a line is longer
// or the lines are more than the reader takes.
bool splitScalaLines(const std::string& text, std::vector<std::string>* lines)
{
    size_t start = 0;
    int32_t count = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (++count > RKToneScale::kMaximumScalaLineCount
            || end - start > static_cast<size_t>(RKToneScale::kMaximumScalaLineLength))
            return false;
        if (end == start || text[start] != '!')
            lines->emplace_back(text, start, end - start);
        start = end + 1;
    }
    return true;
}

// The leading whole number of a line, clamped to the int range.
int64_t leadingInteger(const std::string& line)
{
    const long long value = std::strtoll(line.c_str(), nullptr, 10);
    return std::clamp<long long>(value, INT32_MIN, INT32_MAX);
}

// The pitch of one line in cents, or 0 for a line that holds none (blank,
// text, a zero); a value that is not a finite number counts as none too.
float scalaPitchOfLine(const std::string& line)
{
    const float value = static_cast<float>(std::strtod(line.c_str(), nullptr));
    if (value == 0.0f || !std::isfinite(value))
        return 0.0f;
    if (line.find('.') != std::string::npos)
        return value;
    double ratio = std::trunc(static_cast<double>(value));
    const size_t slash = line.find('/');
    if (slash != std::string::npos) {
        const int64_t numerator = leadingInteger(line.substr(0, slash));
        const int64_t denominator = leadingInteger(line.substr(slash + 1));
        if (numerator >= 1 && denominator >= 1)
            ratio = static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    const float cents = static_cast<float>(kCentsPerLogRatio * std::log(static_cast<float>(ratio)));
    return std::isfinite(cents) ? cents : 0.0f;
}

} // namespace

// --- File types -------------------------------------------------------------------------

GNFileType* RKToneScale::getToneScaleFileType()
{
    static GNFileType* type = GNFileType::createPermanentType(
        "Tone Scale File Format", "com.quintara.sonavire.tonescale", { "sts" }, { "STSC" });
    return type;
}

GNFileType* RKToneScale::getScalaFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("Scala Scale File Format", "private.huygensf.scala", { "scl" });
    return type;
}

GNList* RKToneScale::getReadableFileTypes()
{
    static GNList* types = static_cast<GNList*>(  // kept for the life of the process
        GNList::createWithObjects(getToneScaleFileType(), getScalaFileType())->retain());
    return types;
}

void RKToneScale::registerFileTypes()
{
    GNFileType::registerFileType(getToneScaleFileType());
    GNFileType::registerFileType(getScalaFileType());
}

void RKToneScale::setAlertFunction(AlertFunction function)
{
    gAlert = function;
}

// --- Reading and writing ------------------------------------------------------------------

RKToneScale* RKToneScale::createFromFile(GNFilePath* path)
{
    GNFileType* type = path ? path->getFileType() : nullptr;
    if (type && type->isEqual(getToneScaleFileType()))
        return createFromToneScaleFile(path);
    return createFromScalaFile(path);
}

RKToneScale* RKToneScale::createFromToneScaleFile(GNFilePath* path)
{
    std::string bytes;
    if (!readBoundedFile(path, kMaximumToneScaleFileBytes, &bytes)) {
        GNLog("RKToneScale: '%s' is no readable tone-scale file.", posixPathOf(path).c_str());
        return nullptr;
    }
    RKToneScale* scale
        = createFromToneScaleData(GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
    if (!scale)
        GNLog("RKToneScale: '%s' holds no tone scale.", posixPathOf(path).c_str());
    return scale;
}

RKToneScale* RKToneScale::createFromToneScaleData(GNData* data)
{
    if (!data || data->getLength() > kMaximumToneScaleFileBytes)
        return nullptr;
    GNUnarchiver* reader = GNUnarchiver::create();
    // The scale, its arrays and its name: no other class is ever made.
    reader->disallowAllClassnames();
    for (const char* name : { "RKToneScale", "GNData", "GNString" })
        reader->allowClassname(name);
    reader->setRootClassname("RKToneScale");
    auto* scale = dynamic_cast<RKToneScale*>(reader->getRootObjectForData(data));
    if (!scale)
        return nullptr;
    // The file carries no owner: a reference it names is dropped unused.
    scale->_superobject = nullptr;
    return scale;
}

bool RKToneScale::writeToToneScaleFile(GNFilePath* path)
{
    return path && GNArchiver::create()->writeRootObjectToFilePath(this, path);
}

RKToneScale* RKToneScale::createFromScalaFile(GNFilePath* path)
{
    std::string bytes;
    if (!readBoundedFile(path, kMaximumScalaFileBytes, &bytes)) {
        alertScalaFailure(path, kCannotReadFile);
        return nullptr;
    }
    return createFromScalaData(GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())), path);
}

RKToneScale* RKToneScale::createFromScalaData(GNData* data, GNFilePath* path)
{
    std::vector<std::string> lines;
    GNString* text = data && data->getLength() <= kMaximumScalaFileBytes
        ? GNString::createWithDataAndEncoding(data, GNStringEncodingUndefined)
        : nullptr;
    if (!text || !splitScalaLines(text->getUTF8String(), &lines) || lines.size() < 2) {
        alertScalaFailure(path, kCannotReadFile);
        return nullptr;
    }
    const int64_t declaredCount = leadingInteger(lines[1]);
    std::vector<float> pitches;
    for (size_t i = 2; i < lines.size(); ++i)
        if (const float cents = scalaPitchOfLine(lines[i]); cents != 0.0f)
            pitches.push_back(cents);
    std::sort(pitches.begin(), pitches.end());
    if (static_cast<int64_t>(pitches.size()) != declaredCount) {
        alertScalaFailure(path, kCountMismatch);
        return nullptr;
    }
    if (pitches.size() > static_cast<size_t>(kScalaSteps)) {
        alertScalaFailure(path, kTooManySteps);
        return nullptr;
    }
    if (!pitches.empty() && std::fabs(pitches.back() - 1200.0f) > 0.001f) {
        alertScalaFailure(path, kNotOctavePeriodic);
        return nullptr;
    }
    // The unison in front, the octave dropped: the values of the steps.
    std::vector<float> values { 0.0f };
    values.insert(values.end(), pitches.begin(), pitches.end());
    values.pop_back();
    const auto count = static_cast<int32_t>(values.size());

    RKToneScale* scale = RKToneScale::create()->initWithStepCount(kScalaSteps);
    GNString* name = path ? path->getLastPathComponentWithoutExtension() : nullptr;
    scale->_setScaleName(name ? name->copyIfMutable() : staticText(""));
    auto setStepCents = [scale](int32_t step, float cents) {
        scale->_setScaleNoteCentAtIndex(cents, step);
        scale->setScaleBaseNoteAndKeyCents(scale->getScaleBaseNote());
    };
    if (count == kScalaSteps) {
        for (int32_t i = 1; i < kScalaSteps; ++i)
            setStepCents(i, values[i]);
    } else {
        for (int32_t i = 1; i < kScalaSteps; ++i) {
            scale->_setScaleUsedNotesAtIndex(0, i);
            scale->_setKeyUsedNotesAtIndex(0, i);
        }
        for (int32_t idx = 1; idx < count; ++idx) {
            const float v = values[idx];
            // The highest slot this value may take so that the values still
            // to come fit above it, and the nearest semitone slot below that.
            const int32_t highest = idx - count + kScalaSteps;
            const double nearest = std::trunc((static_cast<double>(v) + 50.0) / 100.0);
            auto slot = static_cast<int32_t>(std::clamp(nearest, 1.0, static_cast<double>(highest)));
            while (scale->_scaleUsedNotesBytes[slot] && slot < highest)
                ++slot;
            if (scale->_scaleUsedNotesBytes[slot]) {
                // The slots below move down by one to make room.
                int32_t free = slot - 1;
                while (free >= 1 && scale->_scaleUsedNotesBytes[free])
                    --free;
                if (free < 1) {
                    alertScalaFailure(path, kAssignError);
                    return nullptr;
                }
                scale->_setScaleUsedNotesAtIndex(1, free);
                for (int32_t k = free; k < slot; ++k)
                    setStepCents(k, scale->getScaleNoteCentAtIndex(k + 1));
            }
            scale->_setScaleUsedNotesAtIndex(1, slot);
            setStepCents(slot, v);
        }
    }
    scale->setScaleBaseNoteAndKeyCents(scale->getScaleBaseNote());
    for (int32_t i = 0; i < kScalaSteps; ++i)
        scale->_setKeyUsedNotesAtIndex(scale->getScaleUsedNotesAtIndex(i), i);
    return scale;
}
