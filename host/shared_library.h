// A loaded shared library (dlopen / LoadLibrary), closed when destroyed.
#pragma once

#include <memory>
#include <string>

namespace host {

class SharedLibrary {
public:
    // Loads the library at `path`; on failure returns null and says why in `error`.
    static std::unique_ptr<SharedLibrary> open(const std::string& path, std::string& error);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    const std::string& path() const { return path_; }

private:
    SharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};

}  // namespace host
