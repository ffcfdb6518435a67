#pragma once

// libcurl driven by hand: the bare request the program's pooled client is
// measured against.

#include <string>
#include <vector>

#include <curl/curl.h>

namespace bench_support {

class BareCurlGet {
public:
    BareCurlGet(const std::string& url, const std::vector<std::string>& headers) : m_url(url) {
        for (const std::string& header : headers) m_headers = curl_slist_append(m_headers, header.c_str());
    }
    ~BareCurlGet() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_handle);
    }
    BareCurlGet(const BareCurlGet&) = delete;
    BareCurlGet& operator=(const BareCurlGet&) = delete;

    // One request on the same handle, its answer dropped: true when it was answered.
    bool perform() {
        curl_easy_setopt(m_handle, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, drop);
        return curl_easy_perform(m_handle) == CURLE_OK;
    }

private:
    static std::size_t drop(char*, std::size_t size, std::size_t count, void*) { return size * count; }

    CURL* m_handle = curl_easy_init();
    std::string m_url;
    curl_slist* m_headers = nullptr;
};

}  // namespace bench_support
