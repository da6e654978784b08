// The broker is a child process of the test, ended by its own process id.
#include "test_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace shelvane::mqtt::testing {

namespace {

// Runs a broker as a child process and records what one client receives from it. TestBroker takes
// its port and folder when built; Start writes the configuration there, forks and polls the port,
// and Stop signals and reaps the child. HeadOffice wraps a Client whose message handler appends to
// received_ under mutex_ and wakes the waits, which search the whole list, so a message that came
// before the call counts too. Tests start the broker, build HeadOffice on its port and call
// WaitConnected before they publish.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into addr. If
  // either call fails, 0 is returned, and Start refuses that.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Tries a bare TCP connection and sends nothing, so it works the same for a plain and a TLS
// listener.
bool PortAccepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string MakeTempDir() {
  // mkdtemp replaces the six X characters in place, hence the writable buffer. A failure gives an
  // empty string, which the destructors test for before they delete anything.
  std::string pattern = (std::filesystem::temp_directory_path() / "shelvane-mqtt-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

}  // namespace

const char* BrokerProgram() {
  for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"})
    if (::access(path, X_OK) == 0) return path;
  return nullptr;
}

bool PasswordToolInstalled() {
  return ::access("/usr/bin/mosquitto_passwd", X_OK) == 0;
}

bool MakePasswordFile(const std::string& path, const std::string& user,
                      const std::string& password) {
  const std::string command =
      "/usr/bin/mosquitto_passwd -c -b " + path + " " + user + " " + password;
  return std::system(command.c_str()) == 0 && ::chmod(path.c_str(), 0600) == 0;
}

bool MakeTestCertificates(const std::string& dir) {
  if (::access("/usr/bin/openssl", X_OK) != 0) return false;
  const std::string quiet = " >/dev/null 2>&1";
  const std::string commands[] = {
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=shelvane-test-ca -keyout " +
          dir + "/ca.key -out " + dir + "/ca.pem",
      "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + dir +
          "/server.key -out " + dir + "/server.csr",
      "printf 'subjectAltName=IP:127.0.0.1\\n' > " + dir + "/san.ext",
      "openssl x509 -req -days 2 -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " + dir +
          "/ca.key -CAcreateserial -extfile " + dir + "/san.ext -out " + dir + "/server.pem",
  };
  // The order matters: the last command signs server.csr with the ca.pem and ca.key that earlier
  // ones made. The first failure ends the work.
  for (const std::string& command : commands)
    if (std::system((command + quiet).c_str()) != 0) return false;
  return true;
}

TempDir::TempDir() : path_(MakeTempDir()) {}
TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

TestBroker::TestBroker(Config config)
    : config_(std::move(config)), dir_(MakeTempDir()), port_(FreeLoopbackPort()) {}

// The broker is stopped first, so that it no longer uses the folder when it is deleted. With ec a
// failed deletion is ignored instead of thrown.
TestBroker::~TestBroker() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool TestBroker::Start() {
  // A running child, a missing program or a failed port pick refuses the start. After Stop pid_ is
  // -1 again, so the same object can start once more on the same port and folder.
  if (pid_ > 0 || !BrokerProgram() || port_ == 0) return false;
  const std::string conf = dir_ + "/mosquitto.conf";
  {
    // The inner block closes the stream, so the whole configuration is written out before the
    // child reads it.
    std::ofstream out(conf, std::ios::trunc);
    out << "listener " << port_ << " 127.0.0.1\n";
    if (!config_.cert_file.empty()) {
      out << "cafile " << config_.ca_file << "\ncertfile " << config_.cert_file << "\nkeyfile "
          << config_.key_file << "\n";
    }
    if (config_.password_file.empty()) {
      out << "allow_anonymous true\n";
    } else {
      out << "allow_anonymous false\npassword_file " << config_.password_file << "\n";
    }
    if (config_.persistence) {
      out << "persistence true\npersistence_location " << dir_ << "/\nautosave_interval 1\n";
    } else {
      out << "persistence false\n";
    }
    // As root the broker would change to a "mosquitto" user that cannot
    // write this folder.
    if (::geteuid() == 0) out << "user root\n";
    out << "log_dest file " << dir_ << "/mosquitto.log\n";
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // The broker's own warnings go to its log, not into the test's output.
    FILE* log = std::freopen((dir_ + "/stderr.log").c_str(), "w", stderr);
    (void)log;
    ::execl(BrokerProgram(), "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return false;
  for (int i = 0; i < 200; ++i) {  // at most 10 s
    if (PortAccepts(port_)) return true;
    int status = 0;
    // The child ended before its port opened, for example with 127 when execl failed. It is reaped
    // here, so pid_ is cleared and Stop has nothing to signal.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After a timeout pid_ keeps its value, so Stop or the destructor still ends the child.
  return false;
}

// Allows 200 polls of 25 ms, about 5 s, for the broker to end, then kills it. pid_ is cleared once
// the child is reaped, as the system may then give that number to another process.
void TestBroker::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

HeadOffice::HeadOffice(int port, const std::string& site, const std::string& client_id,
                       const std::string& username, const std::string& password)
    : filter_("shelvane/" + site + "/#") {
  ConnectionSettings settings;
  settings.username = username;
  settings.password = password;
  settings.port = port;
  settings.client_id = client_id;
  settings.reconnect_min_s = 1;
  settings.reconnect_max_s = 1;
  Client::Handlers handlers;
  handlers.connected = [this] { client_->Subscribe({filter_}); };
  handlers.message = [this](const Message& m) {
    std::lock_guard lock(mutex_);
    received_.push_back(m);
    arrived_.notify_all();
  };
  client_ = std::make_unique<Client>(settings, handlers);
  std::string error;
  // client_ must be set before Start, because the connected handler uses it to subscribe.
  client_->Start(error);
}

HeadOffice::~HeadOffice() {
  client_->Stop();
}

bool HeadOffice::WaitConnected(std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!client_->Connected()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The subscription is sent from the connection callback; give the broker a
  // moment to take it before the test publishes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

bool HeadOffice::Publish(const std::string& topic, const std::string& payload) {
  return client_->Publish(Message{topic, payload, false});
}

Message HeadOffice::WaitFor(const std::function<bool(const Message&)>& match,
                            std::chrono::milliseconds bound) {
  // match runs with mutex_ held, so it must not call Received or Count, which lock the same mutex.
  // The earliest match is returned, so a second call with the same condition gives the same
  // message again.
  std::unique_lock lock(mutex_);
  Message found;
  arrived_.wait_for(lock, bound, [&] {
    for (const Message& m : received_)
      if (match(m)) {
        found = m;
        return true;
      }
    return false;
  });
  return found;
}

Message HeadOffice::WaitForTopic(const std::string& topic, std::chrono::milliseconds bound) {
  return WaitFor([&](const Message& m) { return m.topic == topic; }, bound);
}

// Holds for count messages or more; a test for an exact number has to check Count afterwards.
bool HeadOffice::WaitForCount(const std::string& topic, size_t count,
                              std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, bound, [&] {
    size_t n = 0;
    for (const Message& m : received_) n += m.topic == topic;
    return n >= count;
  });
}

std::vector<Message> HeadOffice::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t HeadOffice::Count(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const Message& m : received_) n += m.topic == topic;
  return n;
}

}  // namespace shelvane::mqtt::testing
