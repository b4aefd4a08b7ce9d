/*
 * Wraps the platform loader: LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere, with the handle released in the destructor. open returns null on failure and puts the
 * path and the system's reason into error.
 */
#include "shared_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

#if defined(_WIN32)
namespace {
// Unix-style absolute paths (as a build under wine passes them) become Z: drive paths.
std::string windowsPath(std::string path) {
    // A path such as /tmp/m.dll becomes Z:\tmp\m.dll once its slashes are turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}
}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& path, std::string& error) {
    HMODULE handle = LoadLibraryA(windowsPath(path).c_str());
    if (handle == nullptr) {
        // The reason is given as the Windows error number, not as text.
        error = "cannot load '" + path + "' (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, path));
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
#else
std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& path, std::string& error) {
    // A bare file name would send dlopen searching the system paths; a path is meant.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not on first
    // call; RTLD_LOCAL keeps this library's symbols from resolving references of libraries loaded
    // later.
    void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load '" + path + "': " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, path));
}

// Symbol addresses taken from this library must not be used after it is closed.
SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }
#endif

}  // namespace host
