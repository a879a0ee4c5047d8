// libcurl is loaded at the first request; a library that is missing, or lacks a function the
// client calls, is refused with the loader's reason.
#include "platform/CurlLibrary.h"

#include <gtest/gtest.h>

TEST(CurlLibrary, LoadsEveryFunctionOrSaysWhyNot)
{
    TCurlLibrary curl;
    QString error;
    ASSERT_TRUE(curl.Load("curl", 4, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    for (const void* fn : {(void*)curl.global_init, (void*)curl.easy_init, (void*)curl.easy_setopt,
                           (void*)curl.easy_getinfo, (void*)curl.easy_perform, (void*)curl.easy_reset,
                           (void*)curl.easy_cleanup, (void*)curl.easy_strerror, (void*)curl.slist_append,
                           (void*)curl.slist_free_all})
        EXPECT_NE(fn, nullptr);
    EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "No error");

    TCurlLibrary missing;
    EXPECT_FALSE(missing.Load("pelmora-no-such-library", 4, error));
    EXPECT_TRUE(error.contains("pelmora-no-such-library")) << error.toStdString();

    // A library without curl's functions: the first missing one is named.
    TCurlLibrary wrong;
    EXPECT_FALSE(wrong.Load("z", 1, error));
    EXPECT_TRUE(error.contains("curl_global_init")) << error.toStdString();
}
