#include "file_replace.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvela {

Error os_error(int code) {
    return Error{std::system_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

namespace {

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<Error> write_fd(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return os_error(errno);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0)
        return os_error(errno);
    return std::nullopt;
}

int create_temporary(int folder, const std::string& name, std::string& temporary) {
    for (unsigned attempt = 0;; ++attempt) {
        temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int fd =
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt > 100)
            return fd;
    }
}

} // namespace

// Creates the folder and every missing parent. An existing folder is fine; anything else standing
// in the way is the error of the mkdir that failed.
std::optional<Error> create_folder_path(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return std::nullopt;
    int code = errno;
    if (code == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        if (auto failed = create_folder_path(path.parent_path()))
            return failed;
        if (::mkdir(path.c_str(), 0777) == 0)
            return std::nullopt;
        code = errno;
    }
    if (is_folder(path))
        return std::nullopt;
    return os_error(code);
}

// Writes the content to a temporary file in the folder and renames it over the target, so the file
// is either the old text or the new one, never half of it. A link standing at the folder or the
// file is refused (ELOOP) rather than followed somewhere else.
std::optional<Error> replace_file_in(const std::filesystem::path& folder_path, const std::string& name,
                                     std::string_view content) {
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return os_error(errno == ENOTDIR && is_link(folder_path) ? ELOOP : errno);
    struct stat target {};
    if (::fstatat(folder, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        const int refusal = S_ISLNK(target.st_mode) ? ELOOP : S_ISDIR(target.st_mode) ? EISDIR : 0;
        if (refusal != 0) {
            ::close(folder);
            return os_error(refusal);
        }
    }
    std::string temporary;
    const int fd = create_temporary(folder, name, temporary);
    if (fd < 0) {
        const int code = errno;
        ::close(folder);
        return os_error(code);
    }
    auto failed = write_fd(fd, content);
    if (::close(fd) != 0 && !failed && errno != EINTR)
        failed = os_error(errno);
    if (!failed && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        failed = os_error(errno);
    if (failed)
        ::unlinkat(folder, temporary.c_str(), 0);
    ::close(folder);
    return failed;
}

} // namespace tarvela
