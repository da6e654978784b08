// The bridge's options of shelvane-server: --mqtt URL --site NAME
// [--mqtt-credentials FILE] [--mqtt-ca FILE], read into connection settings.
#pragma once

#include <string>

#include "server/mqtt/mqtt_client.h"

namespace shelvane::mqtt {

struct BridgeOptions {
  std::string url;  // mqtt://HOST:PORT or mqtts://HOST:PORT; empty: no bridge
  std::string site;
  std::string credentials_file;
  std::string ca_file;
};

// A site name is one topic level: 1 to 64 letters, digits, '-', '_' or '.',
// so it can neither add levels nor hold a wildcard.
bool ValidSiteName(const std::string& site);

// Reads "mqtt://HOST:PORT" or "mqtts://HOST:PORT" (port optional: 1883 and
// 8883). False with `error` for anything else.
bool ParseBrokerUrl(const std::string& url, ConnectionSettings& settings, std::string& error);

// Reads the user name from the first line and the password from the second.
// The file must be a regular file readable by its owner only (mode 0600 or
// 0400), as it holds a secret.
bool ReadCredentials(const std::string& path, std::string& username, std::string& password,
                     std::string& error);

// All of the above, with the session's client id and last will for the site.
bool MakeConnectionSettings(const BridgeOptions& options, ConnectionSettings& settings,
                            std::string& error);

}  // namespace shelvane::mqtt
