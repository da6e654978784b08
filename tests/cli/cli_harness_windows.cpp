// The runner tests' harness, Windows half: the scratch folder, the built
// program started with CreateProcess, and ImageMagick. The tests write their
// command lines for the POSIX shell, so they are split here as it would.
// Under Wine, ImageMagick is the Linux program, run through /bin/sh.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/file_name.h"
#include "cli_harness.h"

namespace shelvane {
namespace {

struct ShellLine {
  std::vector<std::string> words;
  std::string input;  // the file after `<`, if any
};

// Words apart by blanks, single-quoted parts kept whole, and `< file`.
ShellLine SplitShellLine(const std::string& text) {
  ShellLine line;
  std::string word;
  bool in_word = false;
  bool redirect = false;
  auto finish = [&] {
    if (!in_word) return;
    if (redirect) {
      line.input = word;
      redirect = false;
    } else {
      line.words.push_back(word);
    }
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      word += text.substr(i + 1, end - i - 1);
      in_word = true;
      i = end == std::string::npos ? text.size() : end;
    } else if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '<' && !in_word) {
      redirect = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  finish();
  return line;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// Wine's own calls between Windows and Unix file names; absent on Windows.
using UnixNameCall = char*(__cdecl*)(const wchar_t*);
using DosNameCall = wchar_t*(__cdecl*)(const char*);

template <typename Call>
Call WineCall(const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), name)));
}

bool UnderWine() {
  return WineCall<UnixNameCall>("wine_get_unix_file_name") != nullptr;
}

// The Windows name of a file the build names (a Unix path under Wine).
std::wstring HostFileName(const std::string& path) {
  if (const auto dos_name = WineCall<DosNameCall>("wine_get_dos_file_name")) {
    if (wchar_t* name = dos_name(path.c_str())) {
      std::wstring result(name);
      HeapFree(GetProcessHeap(), 0, name);
      return result;
    }
  }
  return Wide(path);
}

std::string UnixFileName(const std::string& path) {
  if (const auto unix_name = WineCall<UnixNameCall>("wine_get_unix_file_name")) {
    if (char* name = unix_name(Wide(path).c_str())) {
      std::string result(name);
      HeapFree(GetProcessHeap(), 0, name);
      return result;
    }
  }
  return path;
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// Starts `command`, waits for it (bounded) and returns its exit code, or -1.
int RunAndWait(std::wstring command, STARTUPINFOW& startup) {
  PROCESS_INFORMATION process{};
  command.push_back(L'\0');
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace

ScratchDir::ScratchDir() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("shelvane-cli-" + std::to_string(random()));
    std::error_code error;
    // Forward slashes: script texts take a backslash only before " or \.
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.generic_string();
  }
  EXPECT_FALSE(path_.empty()) << "no scratch folder";
}

bool MakePicture(const std::string& args, const std::string& path, const std::string& format) {
  const std::string program = SHELVANE_IMAGEMAGICK_CONVERT;
  if (program.empty() || program.find("NOTFOUND") != std::string::npos) {
    ADD_FAILURE() << "ImageMagick's convert is not installed";
    return false;
  }
  const std::string prefix = format.empty() ? "" : format + ":";
  std::error_code ignored;
  std::filesystem::remove(FilePath(path), ignored);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!UnderWine()) {
    std::wstring command = Quote(Wide(program));
    for (const std::string& word : SplitShellLine(args).words) command += L" " + Quote(Wide(word));
    command += L" " + Quote(Wide(prefix + path));
    const int code = RunAndWait(command, startup);
    EXPECT_EQ(code, 0) << program << " " << args;
    return code == 0;
  }
  // Wine starts a Linux program without waiting for it: it writes a file of
  // its own, renamed at the end, and the harness waits for the name.
  const std::string target = UnixFileName(path);
  const std::string part =
      target.substr(0, target.rfind('/') + 1) + "part-" + target.substr(target.rfind('/') + 1);
  const std::string script = "'" + program + "' " + args + " '" + prefix + part + "' && mv '" +
                             part + "' '" + target + "'";
  // The script goes in a file: Wine's splitting of a Linux program's command
  // line differs from the C runtime's.
  const std::string script_file = path + ".sh";
  {
    std::ofstream file(FilePath(script_file), std::ios::binary);
    file << script << "\n";
  }
  RunAndWait(HostFileName("/bin/sh") + L" " + Quote(Wide(UnixFileName(script_file))), startup);
  for (int i = 0; i < 3000 && !std::filesystem::exists(FilePath(path)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool made = std::filesystem::exists(FilePath(path));
  EXPECT_TRUE(made) << script;
  return made;
}

ProgramResult RunProgram(const std::string& args, const std::string& err_file) {
  const ShellLine line = SplitShellLine(args);
  std::wstring command = Quote(HostFileName(SHELVANE_CLI_PATH));
  for (const std::string& word : line.words) command += L" " + Quote(Wide(word));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read;
  Handle out_write;
  ProgramResult result;
  if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0)) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  Handle in(CreateFileW(line.input.empty() ? L"NUL" : Wide(line.input).c_str(), GENERIC_READ,
                        FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr));
  Handle err(CreateFileW(err_file.empty() ? L"NUL" : Wide(err_file).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err.h;

  PROCESS_INFORMATION process{};
  command.push_back(L'\0');
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot run " << SHELVANE_CLI_PATH << " " << args;
    return result;
  }
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  out_write.Close();
  in.Close();
  err.Close();

  std::string text;
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(out_read.h, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process.hProcess, &code)) {
    result.exit_code = static_cast<int>(code);
  }
  // The C runtime ends text lines with CR LF on Windows.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  result.out = SplitLines(lines);
  return result;
}

}  // namespace shelvane
