// The outside decoder of GNSoundFile: compressed files handed to a separate
// program that writes a WAVE file, its progress read from its output.
#include "GNAudio/GNSoundFile.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPipe.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNFoundation/GNThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// User-interface thread only, as every caller of the decoder.
GNFilePath* decoderPath = nullptr;  // retained
GNSoundFile::ProgressHooks progressHooks;

// The progress a fragment of the decoder's output announces, or -1: a fragment
// of more than four bytes whose first three bytes read as a number.
float progressOfOutput(GNData* output)
{
    if (!output || output->getLength() <= 4)
        return -1.0f;
    char head[4] = {};
    output->lock();
    std::memcpy(head, output->bytes(), 3);
    output->unlock();
    int percent = 0;
    if (std::sscanf(head, "%d", &percent) != 1)
        return -1.0f;
    return std::clamp(static_cast<float>(percent) / 100.0f, 0.0f, 1.0f);
}

} // namespace

void GNSoundFile::setDecoderPath(GNFilePath* path)
{
    if (path)
        path->retain();
    if (decoderPath)
        decoderPath->release();
    decoderPath = path;
}

GNFilePath* GNSoundFile::getDecoderPath()
{
    return decoderPath;
}

bool GNSoundFile::isDecoderAvailable()
{
    return decoderPath && decoderPath->isFile();
}

void GNSoundFile::setDecoderProgressHooks(const ProgressHooks& hooks)
{
    progressHooks = hooks;
}

const GNSoundFile::ProgressHooks& GNSoundFile::getDecoderProgressHooks()
{
    return progressHooks;
}

bool GNSoundFile::decodeSoundFile(GNFilePath* sourcePath, GNFilePath*)
{
    if (!sourcePath || !isDecoderAvailable())
        return false;
    if (progressHooks.begin) {
        progressHooks.begin(GNString::createWithCString("Decode"),
            GNString::createWithFormat("Decoding %@", sourcePath->getLastPathComponent()));
    }
    if (progressHooks.setProgress)
        progressHooks.setProgress(0.0f);

    GNTask* task = GNTask::create();
    GNPipe* output = GNPipe::create();
    task->setExecutablePath(decoderPath);
    GNList* arguments = GNList::create();
    arguments->addObject(sourcePath->getPosixPath());
    task->setArguments(arguments);
    task->setStandardOutput(output);
    bool decoded = false;
    if (output->getReadDescriptor() >= 0) {
        task->run();
        if (task->getProcessIdentifier() > 0) {
            // Each fragment of output as it arrives, up to the end of the pipe;
            // then the exit, which follows at once unless the decoder closed
            // its output early.
            while (GNData* fragment = output->readData()) {
                const float progress = progressOfOutput(fragment);
                if (progress >= 0.0f && progressHooks.setProgress)
                    progressHooks.setProgress(progress);
            }
            while (task->isRunning())
                GNThreadSleep(0.01);
            decoded = task->getTerminationStatus() == 0;
        }
    }
    if (progressHooks.end)
        progressHooks.end();
    return decoded;
}
