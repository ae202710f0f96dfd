// The platform calls on Windows: UTF-8 names become UTF-16 for the wide
// (W) functions, so any name the file system holds can be read and written.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h and io.h need its types.
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
// Our own name that windows.h turns into a macro for its A/W pair.
#undef ReplaceFile

#include <atomic>

#include "platform/Platform.h"

namespace platform {

namespace {

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), n, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = n ? Narrow(text, n) : "Error " + std::to_string(code);
  LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

namespace {

std::atomic<int> StopRequests{0};
void (*StopCallback)() = nullptr;
void (*InsistCallback)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (StopRequests.fetch_add(1) > 0) {
    // Insisted: the default ends us, without the hidden files of the saves
    // in progress.
    if (InsistCallback) InsistCallback();
    return FALSE;
  }
  if (StopCallback) StopCallback();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process when this returns; the run gets the few
    // seconds the system allows to finish (or drop) the file it is saving,
    // and the process ends sooner when main returns.
    Sleep(4500);
  }
  return TRUE;
}

}  // namespace

std::filesystem::path ToPath(const std::string& name) {
  return std::filesystem::path(Widen(name));
}

std::string FromPath(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  return Narrow(native.data(), native.size());
}

std::string FileNameKey(const std::string& name) {
  std::wstring wide = Widen(name);
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Narrow(wide.data(), wide.size());
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* names[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // Backup semantics open folders too; no access is asked for.
    const HANDLE h = CreateFileW(Widen(*names[i]).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(h, &info[i]) != 0;
    CloseHandle(h);
    if (!known) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

void RemoveFileFromHandler(const char* name) noexcept {
  try {
    DeleteFileW(Widen(name).c_str());
  } catch (...) {
  }
}

bool RemoveFile(const std::string& name) {
  return DeleteFileW(Widen(name).c_str()) != 0;
}

TNewFile CreateNewFile(const std::string& name, const std::string&, std::string& reason) {
  const HANDLE h = CreateFileW(Widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    reason = ErrorText(err);
    return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ? TNewFile::Exists
                                                                   : TNewFile::Failed;
  }
  CloseHandle(h);
  return TNewFile::Created;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string& reason) {
  // Write-through: the call returns once the new name is on the disk.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  reason = ErrorText(GetLastError());
  return false;
}

TFileKind GetFileKind(const std::string& name) {
  // Opening the entry follows junctions and symbolic links (reparse points)
  // to what they point at; FILE_FLAG_BACKUP_SEMANTICS lets folders open.
  const HANDLE h =
      CreateFileW(Widen(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(Widen(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return TFileKind::Missing;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? TFileKind::Folder : TFileKind::Other;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return TFileKind::Folder;
  // Devices (CON, NUL, COM1) and pipes would block a load or never end.
  return type == FILE_TYPE_DISK ? TFileKind::Regular : TFileKind::Other;
}

long ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
    return std::string();
  return Narrow(path, wcslen(path));
}

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

void PrepareConsoleStreams() {
  // The C runtime has no line buffering; unbuffered keeps each line visible.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  SetConsoleOutputCP(CP_UTF8);
  for (DWORD id : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = GetStdHandle(id);
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
      SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

void InstallStopHandler(void (*onStop)(), void (*onInsist)()) {
  StopCallback = onStop;
  InsistCallback = onInsist;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace platform
#endif
