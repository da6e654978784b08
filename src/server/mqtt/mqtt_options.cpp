// Reading and checking the bridge's options; the password is never part of
// an error text.
#include "server/mqtt/mqtt_options.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>

#include "server/mqtt/topics.h"

namespace shelvane::mqtt {

// Turns the command line's bridge options into ConnectionSettings, stopping at the first fault
// with a text in `error`. MakeConnectionSettings leads: it checks the site name, which goes into
// the client id and topics, then parses the URL, which decides on TLS, and only then looks at the
// CA and credentials files. After a failure the settings may be partly filled and must not be
// used.
bool ValidSiteName(const std::string& site) {
  if (site.empty() || site.size() > 64) return false;
  for (char c : site) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool ParseBrokerUrl(const std::string& url, ConnectionSettings& settings, std::string& error) {
  // Set in advance so that each early return below carries it; cleared on success.
  error = "--mqtt needs mqtt://HOST:PORT or mqtts://HOST:PORT";
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    settings.tls = false;
    settings.port = 1883;
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    settings.tls = true;
    settings.port = 8883;
    rest = url.substr(8);
  } else {
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest;
  // The brackets keep the address's own colons apart from the port's: "[::1]:1884" gives host
  // "::1" and leaves ":1884" in rest.
  if (!rest.empty() && rest.front() == '[') {  // [IPv6]:PORT
    size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    size_t colon = rest.rfind(':');
    host = rest.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : rest.substr(colon);
  }
  if (!rest.empty()) {
    std::string digits = rest.substr(1);
    int port = 0;
    // The number must use up all the digits: "1883x" stops early, "70000" is out of range and a
    // bare "host:" has no digits, so all three are refused. Without a port the scheme's default
    // stays.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 ||
        port > 65535)
      return false;
    settings.port = port;
  }
  // What is left must be a bare host: "broker/path" is refused for its slash, and
  // "user:pw@broker:1883" for the '@', as credentials come from their own file.
  if (host.empty() || host.find_first_of("/@?# ") != std::string::npos) return false;
  settings.host = host;
  error.clear();
  return true;
}

bool ReadCredentials(const std::string& path, std::string& username, std::string& password,
                     std::string& error) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read the MQTT credentials file " + path;
    return false;
  }
  // The mask covers the rights of group and others: 0640 leaves 040 and is refused, 0600 leaves 0
  // and passes.
  if ((st.st_mode & 077) != 0) {
    error = "the MQTT credentials file " + path +
            " must be readable by its owner only (chmod 600 " + path + ")";
    return false;
  }
#endif
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the MQTT credentials file " + path;
    return false;
  }
  std::string user_line, password_line;
  std::getline(in, user_line);
  std::getline(in, password_line);
  // A file with CRLF line ends would otherwise put a '\r' into the name and password.
  for (std::string* line : {&user_line, &password_line})
    if (!line->empty() && line->back() == '\r') line->pop_back();
  if (user_line.empty()) {
    error = "the MQTT credentials file " + path + " has no user name on its first line";
    return false;
  }
  // The outputs are written only once all checks have passed. A missing second line gives an empty
  // password, which is no error.
  username = user_line;
  password = password_line;
  return true;
}

bool MakeConnectionSettings(const BridgeOptions& options, ConnectionSettings& settings,
                            std::string& error) {
  if (!ValidSiteName(options.site)) {
    error = "--site needs a name of 1 to 64 letters, digits, '-', '_' or '.'";
    return false;
  }
  if (!ParseBrokerUrl(options.url, settings, error)) return false;
  if (!options.ca_file.empty()) {
    if (!settings.tls) {
      error = "--mqtt-ca needs an mqtts:// broker";
      return false;
    }
    std::ifstream ca(options.ca_file);
    if (!ca) {
      error = "cannot read the MQTT CA file " + options.ca_file;
      return false;
    }
    settings.ca_file = options.ca_file;
  }
  if (!options.credentials_file.empty() &&
      !ReadCredentials(options.credentials_file, settings.username, settings.password, error))
    return false;
  Topics topics(options.site);
  // A broker drops the older of two connections with the same client id, so each running server
  // needs its own site name. Site "shop1" gives "shelvane-shop1" and the will topic
  // "shelvane/shop1/status".
  settings.client_id = "shelvane-" + options.site;
  settings.will_topic = topics.Status();
  settings.will_payload = R"({"online": false})";
  return true;
}

}  // namespace shelvane::mqtt
