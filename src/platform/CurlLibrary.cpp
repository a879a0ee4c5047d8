/*
 * Resolves the curl functions the HTTP client uses into the members of TCurlLibrary. Curl() loads
 * the library once per process and hands every caller the same table, or throws EHttpError with
 * the loader's reason.
 */
#include "platform/CurlLibrary.h"

#include "platform/HttpClient.h"
#include "platform/LibraryFunctions.h"


bool TCurlLibrary::Load(const QString& name, int version, QString& error)
{
    TLibraryFunctions library(name, version);
    library.Resolve(global_init, "curl_global_init");
    library.Resolve(easy_init, "curl_easy_init");
    library.Resolve(easy_setopt, "curl_easy_setopt");
    library.Resolve(easy_getinfo, "curl_easy_getinfo");
    library.Resolve(easy_perform, "curl_easy_perform");
    library.Resolve(easy_reset, "curl_easy_reset");
    library.Resolve(easy_cleanup, "curl_easy_cleanup");
    library.Resolve(easy_strerror, "curl_easy_strerror");
    library.Resolve(slist_append, "curl_slist_append");
    library.Resolve(slist_free_all, "curl_slist_free_all");
    // Success is an empty error text from the loader.
    error = library.Error();
    return error.isEmpty();
}

const TCurlLibrary& Curl()
{
    QString error;
    const TCurlLibrary* curl = LoadOnce<TCurlLibrary>(
        [](TCurlLibrary& library) {
            QString why;
            // curl_global_init is not thread-safe; it runs here, once, before any handle exists.
            if (library.Load(QStringLiteral("curl"), 4, why)) library.global_init(CURL_GLOBAL_DEFAULT);
            return why;
        },
        error);
    if (!curl) throw EHttpError(QStringLiteral("The HTTP library cannot be loaded: ") + error, false, false);
    return *curl;
}
