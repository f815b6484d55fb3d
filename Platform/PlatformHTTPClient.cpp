#include "Platform/PlatformHTTPClient.h"

#include <curl/curl.h>

#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

std::mutex gMutex;
PlatformHTTPClient::Limits gDefaultLimits;
std::string gExtraCertificate;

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

// libcurl and the two dozen libraries it needs are loaded on the first
// fetch, not when a program starts: most of our programs (the plug-in test
// among them, started once per plug-in) never fetch anything.
struct CurlLibrary {
    bool loaded = false;
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
};

template <typename Function>
bool lookUp(void* library, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// The library, loaded and initialised once; not loaded when it is missing.
const CurlLibrary& curlLibrary()
{
    static const CurlLibrary library = [] {
        CurlLibrary found;
        // A fixed name looked up in the system's library folders only.
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return found;
        found.loaded = lookUp(handle, "curl_global_init", &found.globalInit)
            && lookUp(handle, "curl_easy_init", &found.easyInit)
            && lookUp(handle, "curl_easy_setopt", &found.easySetopt)
            && lookUp(handle, "curl_easy_perform", &found.easyPerform)
            && lookUp(handle, "curl_easy_getinfo", &found.easyGetinfo)
            && lookUp(handle, "curl_easy_cleanup", &found.easyCleanup)
            && lookUp(handle, "curl_easy_strerror", &found.easyStrerror)
            && found.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        return found;
    }();
    return library;
}

// The system's certificate authorities followed by the extra certificate;
// empty without one, and libcurl keeps to the system's.
std::string trustedAuthorities(const CurlLibrary& curl, CURL* handle)
{
    std::string extra;
    {
        std::lock_guard<std::mutex> guard(gMutex);
        extra = gExtraCertificate;
    }
    if (extra.empty())
        return extra;
    std::string authorities;
    char* systemFile = nullptr;
    if (curl.easyGetinfo(handle, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile) {
        std::ifstream in(systemFile, std::ios::binary);
        authorities.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return authorities + "\n" + extra;
}

} // namespace

PlatformHTTPClient::Response PlatformHTTPClient::get(const std::string& url, const std::string& userAgent,
    const Limits& limits)
{
    const CurlLibrary& curl = curlLibrary();
    Response response;
    if (!curl.loaded) {
        response.error = "the HTTP library libcurl.so.4 cannot be loaded";
        return response;
    }
    CURL* handle = curl.easyInit();
    if (!handle) {
        response.error = "cannot start a transfer";
        return response;
    }
    Transfer transfer { &response, limits.maximumBytes };
    char errorText[CURL_ERROR_SIZE] = {};
    curl.easySetopt(handle, CURLOPT_URL, url.c_str());
    curl.easySetopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    const char* protocols = limits.httpsOnly ? "https" : "http,https";
    curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easySetopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl.easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's authorities with the extra certificate appended: the blob
    // lives until the transfer ends, and libcurl copies it.
    std::string authorities = trustedAuthorities(curl, handle);
    if (!authorities.empty()) {
        curl_blob blob { authorities.data(), authorities.size(), CURL_BLOB_COPY };
        curl.easySetopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMilliseconds));
    curl.easySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferTimeoutMilliseconds));
    curl.easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maximumBytes));
    // Fresh every time: nothing cached is answered.
    curl.easySetopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, &receive);
    curl.easySetopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl.easySetopt(handle, CURLOPT_ERRORBUFFER, errorText);
    CURLcode result = curl.easyPerform(handle);
    curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    curl.easyCleanup(handle);
    if (result == CURLE_OPERATION_TIMEDOUT)
        response.timedOut = true;
    if (result == CURLE_FILESIZE_EXCEEDED)
        response.tooLarge = true;
    if (result != CURLE_OK) {
        response.error = errorText[0] ? errorText : curl.easyStrerror(result);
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

void PlatformHTTPClient::setExtraTrustedCertificate(const std::string& pem)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gExtraCertificate = pem;
}
