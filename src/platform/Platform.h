// What differs between POSIX systems and Windows, in one place: file names
// are UTF-8 everywhere inside the program, and these calls hand them to the
// system in its own form (bytes on POSIX, UTF-16 on Windows). The POSIX
// implementations are in PlatformPosix.cpp, the Windows ones in
// PlatformWindows.cpp. The bottom layer: it uses the standard library alone.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
constexpr bool IsWindows = true;
// The delimiter the program appends; '/' is read as one too.
constexpr char PathDelimiter = '\\';
#else
constexpr bool IsWindows = false;
constexpr char PathDelimiter = '/';
#endif

// A character that ends a folder name: '/' everywhere, '\' on Windows too.
inline bool IsPathDelimiter(char c) {
  return c == '/' || (IsWindows && c == '\\');
}

// Index of the character that ends a path's folder part (a delimiter, or on
// Windows the colon of a drive such as "C:name"), npos when it has none.
inline size_t FolderPartEnd(const std::string& path) {
  return IsWindows ? path.find_last_of("\\/:") : path.rfind('/');
}

// The program's UTF-8 text as a path of the system, and back.
std::filesystem::path ToPath(const std::string& name);
std::string FromPath(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 text as the UTF-16 the wide (W) functions take.
std::wstring Widen(const std::string& text);
// The system's words for an error code (a DWORD), without the closing line
// break.
std::string ErrorText(unsigned long code);
#endif

// A name under which two spellings of one file compare equal: the name
// itself on POSIX, letter case folded on Windows, whose file systems ignore it.
std::string FileNameKey(const std::string& name);

bool RemoveFile(const std::string& name);
// RemoveFile for a stop handler: unlink on POSIX, safe in a signal handler;
// on Windows a file still open for writing goes when its handle closes
// (its writer shares it for deletion), at the latest as the program ends.
void RemoveFileFromHandler(const char* name) noexcept;

enum class TNewFile { Created, Exists, Failed };
// Creates an empty file that must not exist yet. An existing regular file
// `like` lends it its permissions (POSIX). `reason` receives the system's
// words when it failed.
TNewFile CreateNewFile(const std::string& name, const std::string& like, std::string& reason);

// Puts `from` in the place of `to` in one step, so that `to` is either the
// old file or the whole new one, never a part.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& reason);

// Whether two names denote one file or folder on disk (by device and file
// number; the C library's equivalent has none on Windows).
bool SameFile(const std::string& a, const std::string& b);

// What kind of file system entry a name denotes, symbolic links and
// reparse points followed.
enum class TFileKind { Missing, Regular, Folder, Other };
TFileKind GetFileKind(const std::string& name);

long ProcessId();

// The user's documents folder as the Windows shell names it; empty on POSIX,
// where the desktop's own settings name it (app::GetDocumentsFolder).
std::string DocumentsFolder();

// The program's arguments in UTF-8: argv as given on POSIX, the UTF-16
// command line on Windows (argv there is in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error ready for the program's text: line buffered
// (a watcher of a pipe sees progress as it happens); on Windows the console
// also takes UTF-8 and the terminal's cursor sequences.
void PrepareConsoleStreams();

// Whether the stream is a terminal the progress bar may draw on.
bool IsTerminal(std::FILE* stream);

// Makes Ctrl+C (and SIGTERM on POSIX; closing the console window on
// Windows) call `onStop` once; a second request calls `onInsist` (when
// given) and ends the program as the system would have. Both may only do
// what a signal handler may.
void InstallStopHandler(void (*onStop)(), void (*onInsist)() = nullptr);

}  // namespace platform
