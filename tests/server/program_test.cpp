// The shelvane-server program itself: its line on standard output, the token
// file, a clean stop on SIGTERM and SIGINT, and the starts it refuses.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "server/http.h"

namespace shelvane::testing {
namespace {

// Drives the built server executable from outside, as a user or service manager would. Launch
// forks and runs it with standard output and error on pipes, and Program carries the process id
// and the two read ends. The tests read the port and token from the first output line, talk to the
// server through HttpClient, then signal it and collect its status with WaitExit. ReadAll comes
// after WaitExit, since it blocks until the child's ends of the pipe are closed. ProgramTest gives
// each test its own folder.
struct Program {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

Program Launch(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  Program program;
  program.pid = fork();
  if (program.pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv;
    std::string path = SHELVANE_SERVER_PATH;
    argv.push_back(path.data());
    // execv takes writable char pointers, so argv points into path and copy, which must stay alive
    // and unchanged until the call.
    std::vector<std::string> copy = args;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Leaves without running the test program's exit handlers in the child. No test expects 127,
    // so a failed execv shows up as a wrong status.
    _exit(127);
  }
  // The parent must drop its write ends; otherwise its reads would never see end of file after the
  // child ends.
  close(out[1]);
  close(err[1]);
  program.out_fd = out[0];
  program.err_fd = err[0];
  return program;
}

// Takes one byte at a time, so that text after the newline stays in the pipe for a later read. End
// of file also ends the line, so a program that dies early gives a short or empty one.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 512> buffer;
  ssize_t got;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) text.append(buffer.data(), got);
  return text;
}

// The exit status, or -1 when it did not end within the bound.
int WaitExit(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    // A child ended by a signal reports 128, so a crash is not mistaken for a refusal with status
    // 1.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Past the bound the child is killed and reaped, so that it does not outlive the test.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() / ("shelvane-program-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes write permission from this folder; it is given back so that remove_all can
    // clear it. In the other tests the folder does not exist and ec absorbs the error.
    std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(ProgramTest, PrintsTheDashboardLineKeepsTheTokenAndStopsOnEitherSignal) {
  const std::string state = (dir_ / "state").string();
  std::string first_token;
  // The second pass starts on the state folder that the first left behind, so the token can be
  // compared across starts.
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    Program program = Launch({"--listen", "127.0.0.1:0", "--state-dir", state});
    const std::string line = ReadLine(program.out_fd);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        line, match, std::regex(R"(Dashboard: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))")))
        << line;
    const int port = std::stoi(match[1]);
    const std::string token = match[2];
    // The same token on every start, from a file only the owner may read.
    if (first_token.empty()) first_token = token;
    EXPECT_EQ(token, first_token);
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "state" / "api-token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    HttpClient client("127.0.0.1", port);
    const HttpResult health = client.Send("GET", "/api/v1/health");
    EXPECT_EQ(health.status, 200);
    // An event stream open at the stop must not hold the program up.
    std::thread reader([&] {
      HttpClient streamer("127.0.0.1", port, 20);
      streamer.Stream("/api/v1/events", {{"Authorization", "Bearer " + token}},
                      [](std::string_view) { return true; });
    });
    // Gives the reader thread time to open its stream before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(program.pid, signal_number);
    EXPECT_EQ(WaitExit(program.pid), 0);
    reader.join();
    close(program.out_fd);
    close(program.err_fd);
  }
}

TEST_F(ProgramTest, RefusesAPortInUseAndAStateFolderItCannotWrite) {
  const std::string state = (dir_ / "state").string();
  Program first = Launch({"--listen", "127.0.0.1:0", "--state-dir", state});
  const std::string line = ReadLine(first.out_fd);
  const std::size_t colon = line.rfind(':');
  const std::string port = line.substr(colon + 1, line.find('/', colon) - colon - 1);

  // A state folder of its own leaves the port as the one conflict; the third program below asks
  // for port 0, which leaves the folder as its one.
  Program second =
      Launch({"--listen", "127.0.0.1:" + port, "--state-dir", (dir_ / "state2").string()});
  EXPECT_EQ(WaitExit(second.pid), 1);
  EXPECT_NE(ReadAll(second.err_fd).find("cannot listen on 127.0.0.1:" + port), std::string::npos);
  // One program at a time writes a state folder.
  Program third = Launch({"--listen", "127.0.0.1:0", "--state-dir", state});
  EXPECT_EQ(WaitExit(third.pid), 1);
  EXPECT_NE(ReadAll(third.err_fd).find("is in use by another program"), std::string::npos);

  kill(first.pid, SIGTERM);
  EXPECT_EQ(WaitExit(first.pid), 0);

  if (geteuid() != 0) {  // root writes anywhere
    const auto locked = dir_ / "locked";
    std::filesystem::create_directories(locked);
    // The folder can still be listed and entered, but nothing can be created in it.
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    Program refused = Launch({"--listen", "127.0.0.1:0", "--state-dir", locked.string()});
    EXPECT_EQ(WaitExit(refused.pid), 1);
    EXPECT_NE(ReadAll(refused.err_fd).find("cannot write"), std::string::npos);
  }
  // A state folder that is a file cannot be written either, even by root.
  std::ofstream(dir_ / "plain-file") << "x";
  Program refused =
      Launch({"--listen", "127.0.0.1:0", "--state-dir", (dir_ / "plain-file").string()});
  EXPECT_EQ(WaitExit(refused.pid), 1);
  EXPECT_NE(ReadAll(refused.err_fd).find("state folder"), std::string::npos);
}

// SIGTERM while an admission run is under way: the run ends after its
// current node, the program ends at once with status 0, and what was done is
// in the store for the next start.
TEST_F(ProgramTest, SigtermDuringARunStopsItAndKeepsWhatWasDone) {
  const std::string state = (dir_ / "state").string();
  Program program = Launch({"--listen", "127.0.0.1:0", "--state-dir", state});
  std::smatch match;
  const std::string line = ReadLine(program.out_fd);
  ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(.*:(\d+)/#token=(\w+))"))) << line;
  HttpClient client("127.0.0.1", std::stoi(match[1]));
  // The token is copied out of match, which is filled again for the second start; the same header
  // then has to work there too.
  const std::vector<std::pair<std::string, std::string>> auth = {
      {"Authorization", "Bearer " + std::string(match[2])}};
  EXPECT_EQ(client
                .Send("POST", "/api/v1/gateways", auth,
                      R"({"gateway_id": 1, "pan_id": 1, "channel": 80, "usb_id": "CC01"})",
                      "application/json")
                .status,
            202);
  // 30 tags at 150 ms each: four and a half seconds of run.
  EXPECT_EQ(
      client
          .Send("POST", "/api/v1/gateways/1/tags", auth,
                R"({"ieee": "aabbccddeeff0001", "count": 30, "screen": "2.9"})", "application/json")
          .status,
      202);
  std::size_t admitted = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Three tags show that the run is under way: at 150 ms each that is about 0.45 s in, with some 4
  // s still to go.
  while (admitted < 3 && std::chrono::steady_clock::now() < end) {
    admitted = nlohmann::json::parse(client.Send("GET", "/api/v1/tags", auth).body).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(admitted, 3u);
  const auto stop = std::chrono::steady_clock::now();
  kill(program.pid, SIGTERM);
  EXPECT_EQ(WaitExit(program.pid), 0);
  // Waiting for the whole run would take about 4 s, so the 2 s limit fails a program that does not
  // cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(2));
  close(program.out_fd);
  close(program.err_fd);

  Program again = Launch({"--listen", "127.0.0.1:0", "--state-dir", state});
  const std::string second = ReadLine(again.out_fd);
  ASSERT_TRUE(std::regex_match(second, match, std::regex(R"(.*:(\d+)/#token=(\w+))"))) << second;
  HttpClient after("127.0.0.1", std::stoi(match[1]));
  const auto tags = nlohmann::json::parse(after.Send("GET", "/api/v1/tags", auth).body);
  // More tags may be admitted between the last poll and the signal, so the count can exceed
  // admitted. Fewer than 30 shows that the run did not finish.
  EXPECT_GE(tags.size(), admitted);
  EXPECT_LT(tags.size(), 30u);
  const auto gateways = nlohmann::json::parse(after.Send("GET", "/api/v1/gateways", auth).body);
  ASSERT_EQ(gateways.size(), 1u);
  EXPECT_EQ(gateways[0].at("gateway_id"), 1);
  kill(again.pid, SIGTERM);
  EXPECT_EQ(WaitExit(again.pid), 0);
}

TEST_F(ProgramTest, OptionsHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  // out and err are pieces of text to be found, not whole outputs, and an empty one is found in
  // any output, so it demands nothing, not even silence. "8080" is refused for its missing address
  // and 70000 for lying above 65535, the highest port.
  const Case cases[] = {
      {{"--help"}, 0, "--listen ADDR:PORT", ""},
      {{"--version"}, 0, "shelvane-server " SHELVANE_VERSION, ""},
      {{"--listen", "8080"}, 1, "", "--listen takes ADDR:PORT"},
      {{"--listen", "127.0.0.1:70000"}, 1, "", "--listen takes ADDR:PORT"},
      {{"--frobnicate"}, 1, "", "unknown option --frobnicate"},
      {{"--help"}, 0, "  --audit-retention DAYS keep the audit log's lines for DAYS days", ""},
      {{"--low-battery", "9999"}, 1, "", "--low-battery takes a number from 0 to 5000, not 9999"},
      {{"--silent-after=soon"}, 1, "", "--silent-after takes a number from 1 to 8760, not soon"},
      {{"--state-dir"}, 1, "", "needs a value"},
      {{"--usb-library", "/nonexistent/library.so", "--listen", "127.0.0.1:0", "--state-dir", "@"},
       1,
       "",
       "shelvane-server: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "@") arg = (dir_ / "state").string();
    }
    SCOPED_TRACE(args.front());
    Program program = Launch(args);
    // Nothing drains the pipes until the program has ended, so its output must fit in the pipe
    // buffer. A longer help text would block the child until WaitExit gives up and returns -1.
    EXPECT_EQ(WaitExit(program.pid), c.status);
    EXPECT_NE(ReadAll(program.out_fd).find(c.out), std::string::npos);
    EXPECT_NE(ReadAll(program.err_fd).find(c.err), std::string::npos);
    close(program.out_fd);
    close(program.err_fd);
  }
}

}  // namespace
}  // namespace shelvane::testing
#endif
