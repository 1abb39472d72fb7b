// Loading a module on 64-bit Windows: the record from the resource "PIPL"
// 16000, read with the file mapped as a data file (none of its code runs,
// not even its DLL initialisation), then the code with LoadLibrary.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>

#include "refhost/module/ModuleLoader.h"

namespace refhost {
namespace {

constexpr WORD kRecordId = 16000;
constexpr const wchar_t* kRecordType = L"PIPL";
constexpr const wchar_t* kModuleFileName = L"Vorlant.aex";

// Converts in two passes: a call without a buffer returns the length needed, and the second call
// fills it. The empty string returns early because the system call treats a length of 0 as an
// error.
std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // With MB_ERR_INVALID_CHARS a malformed path fails here instead of turning into a different
    // file name with replacement characters.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) {
        throw ModuleLoadError(utf8 + ": cannot open: the path is not valid UTF-8");
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}

// Uses the same two passes as Widen but reports no error: a failed conversion gives an empty
// string. SystemMessage relies on it while an error text is being built.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// The system's text for an error code, with the code: "... (error 2)".
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast of &text. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are passed for
    // them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? Narrow(std::wstring(text, n)) : "";
    // The text has been copied into message by now. LocalFree accepts null, so this also holds
    // when no text was found.
    LocalFree(text);
    // System texts usually end in a full stop and a line break; removing them lets the error
    // number follow on the same line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) {
        message = "system error";
    }
    return message + " (error " + std::to_string(code) + ")";
}

// The absolute path of path. Both loads below open exactly this file, and
// LoadLibrary never searches the DLL search path for a bare file name.
std::wstring FullPath(const std::string& path) {
    const std::wstring wide = Widen(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        // The return value has two meanings: the length without the terminator when the path fits,
        // or the size needed with it when it does not. A 300-character path first gives 301, the
        // buffer grows to 301, and the next call gives 300, which is below the size and ends the
        // loop.
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                         full.data(), nullptr);
        if (n == 0) {
            throw ModuleLoadError(path + ": cannot open: " + SystemMessage(GetLastError()));
        }
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

// No error dialog boxes from this thread while it loads a module; the
// caller gets the error instead.
class QuietErrors {
public:
    // Keeps the thread's previous mode so that the destructor can put it back on every way out of
    // the scope, exceptions included.
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &saved_); }
    ~QuietErrors() { SetThreadErrorMode(saved_, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD saved_ = 0;
};

// The file mapped as resources only, until the end of the scope.
class DataFile {
public:
    DataFile(const std::string& path, const std::wstring& full) {
        // Asking for the attributes first gives a missing file and a folder their own messages,
        // before a failed load is reported as not being a module.
        const DWORD attributes = GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            throw ModuleLoadError(path + ": cannot open the file: " + SystemMessage(GetLastError()));
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            throw ModuleLoadError(path + ": cannot open the file: it is a folder");
        }
        QuietErrors quiet;
        // Both flags map the file without running its code or loading its imports. The handle
        // serves resource lookups only, not GetProcAddress.
        handle_ = LoadLibraryExW(full.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (handle_ == nullptr) {
            throw ModuleLoadError(path + ": not a module (not a 64-bit Windows DLL): " +
                                  SystemMessage(GetLastError()));
        }
    }
    ~DataFile() { FreeLibrary(handle_); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    HMODULE handle() const { return handle_; }

private:
    HMODULE handle_ = nullptr;
};

// Holds the library loaded for as long as the object lives; a pointer obtained from entry() must
// not be called after that.
class WindowsModule final : public LoadedModule {
public:
    WindowsModule(std::string path, const std::wstring& full, Registration registration) {
        path_ = std::move(path);
        registration_ = std::move(registration);
        {
            // The inner scope limits the quiet mode to the load itself, which is where the
            // module's DLL initialisation runs.
            QuietErrors quiet;
            handle_ = LoadLibraryW(full.c_str());
        }
        if (handle_ == nullptr) {
            throw ModuleLoadError(path_ + ": cannot load: " + SystemMessage(GetLastError()));
        }
        FARPROC symbol = GetProcAddress(handle_, registration_.entry_point.c_str());
        if (symbol == nullptr) {
            // A constructor that throws never gets its destructor run, so the library must be
            // released here.
            FreeLibrary(handle_);
            throw ModuleLoadError(path_ + ": no entry point named '" + registration_.entry_point +
                                  "'");
        }
        entry_ = reinterpret_cast<PF_MainEntryFunc>(reinterpret_cast<void (*)()>(symbol));
    }
    ~WindowsModule() override { FreeLibrary(handle_); }

private:
    HMODULE handle_ = nullptr;
};

}  // namespace

std::vector<std::uint8_t> ReadRegistrationBytes(const std::string& path) {
    // The mapping ends when this function returns, so the record is returned as a copy and not as
    // a pointer into the file.
    const DataFile file(path, FullPath(path));
    HRSRC found = FindResourceW(file.handle(), MAKEINTRESOURCEW(kRecordId), kRecordType);
    if (found == nullptr) {
        throw ModuleLoadError(path + ": no PIPL resource " + std::to_string(kRecordId));
    }
    const DWORD size = SizeofResource(file.handle(), found);
    HGLOBAL loaded = LoadResource(file.handle(), found);
    // LockResource only yields an address inside the mapping; there is nothing to unlock
    // afterwards.
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        throw ModuleLoadError(path + ": cannot read the PIPL resource: " +
                              SystemMessage(GetLastError()));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::unique_ptr<LoadedModule> LoadModule(const std::string& path) {
    // The record and the code come from the same file, named absolutely.
    const std::wstring full = FullPath(path);
    std::string resolved = Narrow(full);
    // The record is checked before the library is loaded, so a file with a bad record never gets
    // to run code. Errors from here on name the absolute path, which path() also returns.
    Registration registration = ReadRegistration(resolved);
    return std::make_unique<WindowsModule>(std::move(resolved), full, std::move(registration));
}

std::string LoadedFileOf(const void* address) {
    HMODULE holder = nullptr;
    // FROM_ADDRESS makes the second argument an address instead of a name. UNCHANGED_REFCOUNT
    // means that holder is borrowed and must not be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &holder)) {
        throw ModuleLoadError("cannot tell which loaded file holds the reference host: " +
                              SystemMessage(GetLastError()));
    }
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(holder, file.data(), static_cast<DWORD>(file.size()));
        if (n == 0) {
            throw ModuleLoadError("cannot read the name of the file that holds the reference host: " +
                                  SystemMessage(GetLastError()));
        }
        // Unlike GetFullPathNameW, this call cuts a long name short and returns the buffer size,
        // not the size needed. A result equal to the size therefore means trying again with double
        // the room: 260, then 520.
        if (n < file.size()) {
            file.resize(n);
            return Narrow(file);
        }
        file.resize(file.size() * 2);
    }
}

std::string DefaultModulePath() {
    std::wstring env(256, L'\0');
    DWORD n = GetEnvironmentVariableW(L"VORLANT_MODULE", env.data(), static_cast<DWORD>(env.size()));
    // When the value does not fit, n is the size needed including the terminator, so a
    // 300-character value gives 301 and is read again into that many.
    if (n >= env.size()) {
        env.resize(n);
        n = GetEnvironmentVariableW(L"VORLANT_MODULE", env.data(), static_cast<DWORD>(env.size()));
    }
    // An unset or empty variable gives 0 and falls through to the search below.
    if (n > 0 && n < env.size()) {
        env.resize(n);
        return Narrow(env);
    }

    // The folder of the file that holds this code: the program, or the
    // library the reference host is linked into.
    std::wstring self;
    try {
        self = Widen(LoadedFileOf(reinterpret_cast<const void*>(&DefaultModulePath)));
    } catch (const ModuleLoadError&) {
        // Not knowing the own file is no error here: the search is skipped and the bare name is
        // returned.
        self.clear();
    }
    namespace fs = std::filesystem;
    if (!self.empty()) {
        const fs::path exe(self);
        std::error_code ec;
        // For C:\tools\bin\host.exe this tries C:\tools\bin, then C:\tools. With ec passed, a
        // folder that cannot be examined counts as not holding the file.
        for (const fs::path& dir : {exe.parent_path(), exe.parent_path().parent_path()}) {
            if (fs::exists(dir / kModuleFileName, ec)) {
                return Narrow((dir / kModuleFileName).wstring());
            }
        }
    }
    // LoadModule resolves this bare name against the current folder.
    return Narrow(kModuleFileName);
}

}  // namespace refhost
