#include "Platform/PlatformHTTPClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

std::mutex gMutex;
PlatformHTTPClient::Limits gDefaultLimits;

struct Transfer {
    PlatformHTTPClient::Response* response;
    int64_t maximumBytes;
};

// Called by libcurl with each fragment of the body; answering less than the
// fragment's size ends the transfer.
size_t receive(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    size_t length = size * count;
    std::vector<uint8_t>& body = transfer->response->body;
    if (static_cast<int64_t>(body.size() + length) > transfer->maximumBytes) {
        transfer->response->tooLarge = true;
        return 0;
    }
    body.insert(body.end(), data, data + length);
    return length;
}

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

PlatformHTTPClient::Response PlatformHTTPClient::get(const std::string& url, const std::string& userAgent,
    const Limits& limits)
{
    initialiseOnce();
    Response response;
    CURL* handle = curl_easy_init();
    if (!handle) {
        response.error = "cannot start a transfer";
        return response;
    }
    Transfer transfer { &response, limits.maximumBytes };
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMilliseconds));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferTimeoutMilliseconds));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maximumBytes));
    // Fresh every time: nothing cached is answered.
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    CURLcode result = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_cleanup(handle);
    if (result == CURLE_OPERATION_TIMEDOUT)
        response.timedOut = true;
    if (result == CURLE_FILESIZE_EXCEEDED)
        response.tooLarge = true;
    if (result != CURLE_OK) {
        response.error = errorText[0] ? errorText : curl_easy_strerror(result);
        response.body.clear();
        return response;
    }
    if (response.status < 200 || response.status > 299) {
        response.error = "HTTP status " + std::to_string(response.status);
        response.body.clear();
        return response;
    }
    response.ok = true;
    return response;
}

PlatformHTTPClient::Limits PlatformHTTPClient::getDefaultLimits()
{
    std::lock_guard<std::mutex> guard(gMutex);
    return gDefaultLimits;
}

void PlatformHTTPClient::setDefaultLimits(const Limits& limits)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gDefaultLimits = limits;
}
