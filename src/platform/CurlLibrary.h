#pragma once

// libcurl, loaded at the first HTTP request instead of with the program: it and the libraries
// it needs were a sixth of the time from the program's start to its first window. Holds the
// functions the HTTP client calls.

#include <QString>

#include <curl/curl.h>

struct TCurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

    // Loads the library of that name (as QLibrary takes it) and its functions; false, with
    // error set, when it or one of them is missing. The library stays loaded.
    bool Load(const QString& name, int version, QString& error);
};

// The process's libcurl, loaded and initialised once (thread-safe); throws EHttpError when it
// cannot be loaded.
const TCurlLibrary& Curl();
