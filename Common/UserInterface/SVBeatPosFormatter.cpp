#include "Common/UserInterface/SVBeatPosFormatter.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "Common/UserInterface/SVFormatterReading.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNString.h"

#include <cmath>

GN_DEFINE_CLASS(SVBeatPosFormatter, GNFormatter) { }

void SVBeatPosFormatter::releaseObjects()
{
    detachClient();
    _timeTrack.reset();
    GNFormatter::releaseObjects();
}

void SVBeatPosFormatter::detachClient()
{
    SVTimeTrackClient* client = _timeTrackClient.get();
    _timeTrackClient = nullptr;
    if (!client)
        return;
    if (SVTimeTrack* track = client->getTimeTrack())
        track->removeTimeTrackClient(client);
    else
        client->setTimeTrack(nullptr);
}

void SVBeatPosFormatter::setTimeTrack(SVTimeTrack* track)
{
    detachClient();
    _timeTrack = track;
    if (track)
        _timeTrackClient = track->createTimeTrackClient();
}

GNString* SVBeatPosFormatter::getStringForFloatValue(float value)
{
    static constexpr char kStart[] = "0001.01.01.000";
    if (!_timeTrack)
        return GNString::createStaticWithConstCString(kStart);
    const double seconds = std::isnan(value) ? 0.0 : double(value);
    int32_t bar = 1;
    int32_t beat = 1;
    int32_t sixteenth = 1;
    int32_t tick = 0;
    SVTimeTrackClient* client = _timeTrackClient.get();
    if (client && GNAudioTimeManager::getSharedTimeManager()->isPlaying()) {
        if (SVBarTimeDefinition* definition = client->locateSeconds(seconds)) {
            definition->getBarBeatTickForTime(seconds, &bar, &beat, &sixteenth, &tick);
            return GNString::createWithFormat("%04d.%02d.%02d.000", bar, beat, sixteenth);
        }
    }
    if (SVBarTimeDefinition* definition = _timeTrack->getBarTimeDefinitionAtTime(seconds))
        definition->getBarBeatTickForTime(seconds, &bar, &beat, &sixteenth, &tick);
    return GNString::createWithFormat("%04d.%02d.%02d.%03d", bar, beat, sixteenth, tick);
}

float SVBeatPosFormatter::getFloatValueForString(GNString* text)
{
    if (!_timeTrack)
        return 0.0f;
    const std::vector<std::string> parts = SVSplitText(SVTextOfString(text), '.');
    int32_t fields[4] = { 1, 1, 1, 0 };
    for (size_t i = 0; i < parts.size() && i < 4; ++i)
        fields[i] = SVSaturatedIntOrZero(parts[i]);
    return float(_timeTrack->getTimeForBarBeatTick(fields[0], fields[1], fields[2], fields[3]));
}
