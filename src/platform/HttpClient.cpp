/*
 * Sends each request on a fresh libcurl handle and gathers the answer into an HttpReply. While
 * curl_easy_perform runs, libcurl calls AppendBody and ReadHeader, which write straight into the
 * reply's body and statusText through the pointers registered beforehand. A transfer that fails
 * leaves transported false and a text in error; an HTTP error status such as 404 still counts as
 * transported, so callers have to look at status as well.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include "platform/Text.h"

#include <memory>
#include <mutex>

namespace quarzel::platform {

namespace {
// The global setup has to come before the first handle; call_once makes threads that arrive
// together wait until it is done.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl takes any returned count other than the one it passed as a failure and aborts the
// transfer, hence size * n.
std::size_t AppendBody(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The reason phrase of the last status line (after redirects or 100 Continue).
std::size_t ReadHeader(char* data, std::size_t size, std::size_t n, void* out) {
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        auto* text = static_cast<std::string*>(out);
        // Emptied at each status line, so an earlier phrase does not survive a later line that has
        // none.
        text->clear();
        auto first = line.find(' ');
        // The phrase begins after the second blank: "HTTP/1.1 404 Not Found" gives "Not Found".
        // With a single blank the text stays empty.
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos) {
            auto reason = line.substr(second + 1);
            while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
            text->assign(reason);
        }
    }
    return size * n;
}
}  // namespace

HttpReply SendHttp(const HttpCall& call, const HttpClientSettings& settings) {
    InitCurlOnce();
    HttpReply reply;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        reply.error = "Impossibile inizializzare il client HTTP";
        return reply;
    }
    CURL* c = curl.get();
    curl_slist* headers = nullptr;
    bool tipoDato = false;
    for (const auto& [name, value] : call.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
        tipoDato = tipoDato || text::SameText(name, "Content-Type");
    }
    // A body goes with the content type its caller names, or none: libcurl
    // would otherwise call it a web form.
    if (!tipoDato) headers = curl_slist_append(headers, "Content-Type:");
    // libcurl keeps only the pointer to this list, so the owner must live until the transfer has
    // ended.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    if (call.method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (!call.body.empty()) {
        // The body is not copied by libcurl and must outlive the transfer. The explicit size lets
        // it contain zero bytes, and CURLOPT_CUSTOMREQUEST keeps the caller's method although this
        // option selects POST.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count() * 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.requestTimeout.count() * 1000));
    // Keeps libcurl from using signals for its time limits, which would be a hazard in a process
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.statusText);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // A transfer can break off midway, so the part of the body already received is dropped.
        reply.body.clear();
        // The buffer holds the more detailed text but may be empty; the general text for the code
        // then stands in.
        reply.error = errorText[0] ? errorText : curl_easy_strerror(rc);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            reply.error = "Tempo massimo superato (" + reply.error + ")";
        return reply;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.transported = true;
    return reply;
}

// " base// " with "/jobs" gives "base/jobs". The path is appended as it is, so it must bring its
// own leading slash.
std::string UrlServizio(std::string_view base, std::string_view percorso) {
    base = text::Trim(base);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(percorso);
}

}  // namespace quarzel::platform
