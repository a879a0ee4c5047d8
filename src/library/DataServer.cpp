/*
 * Builds data-server requests from shared fields through BuildRequest; the list order is the
 * member order.
 */
#include "library/DataServer.h"

#include "library/AppServer.h"

nlohmann::ordered_json DataServerRequest(const QString& cmd)
{
    return BuildRequest(cmd, {"appid", "client", "dbname", "user", "pass"});
}

nlohmann::ordered_json CredentialsRequest(const QString& cmd)
{
    return BuildRequest(cmd, {"dbname", "user", "pass"});
}
