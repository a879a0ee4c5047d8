#pragma once

// The data-server login of the server tests: device "dev-1", database "shopdb", user "clerk"
// with password "s3cret", both the API and the integration server on the fake server.

#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"

inline void LogInToFakeDataServer(const FakeHttpServer& server)
{
    Pelmora::ClientId = QStringLiteral("dev-1");
    Pelmora::CdsServer = QStringLiteral("shopdb");
    Pelmora::CdsUserName = QStringLiteral("clerk");
    Pelmora::CdsPassword = QStringLiteral("s3cret");
    Pelmora::CdsApiServer = server.url();
    Pelmora::IntegrationServer = server.url("/integration");
}
