/*
 * Checks what a user-given path names and turns a mismatch into a one-line ModhostError. statusOf
 * reads the path's status, and only an unexpected error throws there. requireRegularFile and
 * requireDirectory then compare the type, and kindOf words the mismatch.
 */
#include "file_checks.h"

#include <filesystem>
#include <system_error>

#include "modhost_error.h"

namespace fs = std::filesystem;

namespace modhost {

namespace {

// What kind of thing a path is, for a message saying it is not `wanted`.
std::string kindOf(const fs::file_status& status, const std::string& wanted) {
    // A directory is named without "not <wanted>", because that phrasing suits the regular-file
    // check that uses it.
    switch (status.type()) {
    case fs::file_type::not_found: return "does not exist";
    case fs::file_type::regular: return "is a file, not " + wanted;
    case fs::file_type::directory: return "is a directory";
    case fs::file_type::fifo: return "is a pipe, not " + wanted;
    case fs::file_type::character:
    case fs::file_type::block: return "is a device, not " + wanted;
    case fs::file_type::socket: return "is a socket, not " + wanted;
    default: return "is not " + wanted;
    }
}

fs::file_status statusOf(const std::string& path, const std::string& what) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing path, or one running through a file as if it were a folder, is not a failure here;
    // the returned status is left for kindOf to describe.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw ModhostError(what + " '" + path + "': " + error.message());
    return status;
}

}  // namespace

void requireRegularFile(const std::string& path, const std::string& what) {
    const fs::file_status status = statusOf(path, what);
    if (!fs::is_regular_file(status)) throw ModhostError(what + " '" + path + "' " + kindOf(status, "a regular file"));
}

void requireDirectory(const std::string& path, const std::string& what) {
    const fs::file_status status = statusOf(path, what);
    if (!fs::is_directory(status)) throw ModhostError(what + " '" + path + "' " + kindOf(status, "a directory"));
}

// Any error, including either path not existing, gives false rather than throwing.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

}  // namespace modhost
