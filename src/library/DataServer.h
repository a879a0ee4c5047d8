#pragma once

// Requests to the customer's data server (the app's JSON server): the fields they share and
// their order. Values come from the run-time variables at the moment of the call.

#include <QString>
#include <nlohmann/json.hpp>

// "cmd", "appid", "client", "dbname", "user", "pass": "Search", "Save", "Operation",
// "SyncToServer", "SyncFromServer", "Tables", "Sql", "LoadImportTemplate",
// "SaveImportTemplate" (each sender adds its own members after these).
nlohmann::ordered_json DataServerRequest(const QString& cmd);
// "cmd", "dbname", "user", "pass" without the device: "Struct", "Import".
nlohmann::ordered_json CredentialsRequest(const QString& cmd);
