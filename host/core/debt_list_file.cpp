#include "debt_list_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvela {
namespace {

constexpr std::string_view folder_name = "Tarvela";
constexpr std::string_view file_name = "borc-siyahisi.txt";

Error os_error(int code) {
    return Error{std::system_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and every missing parent. An existing folder is fine; anything else standing
// in the way is the error of the mkdir that failed.
std::optional<Error> create_folders(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return std::nullopt;
    int code = errno;
    if (code == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        if (auto failed = create_folders(path.parent_path()))
            return failed;
        if (::mkdir(path.c_str(), 0777) == 0)
            return std::nullopt;
        code = errno;
    }
    if (is_folder(path))
        return std::nullopt;
    return os_error(code);
}

// Far beyond the list of the largest shop; a page asking for more is not writing a debt list.
constexpr std::size_t max_content_bytes = 32 * 1024 * 1024;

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

// A new file beside the target, with a name no one else uses; its name goes to `name`.
int create_temporary(int folder, std::string& name) {
    for (unsigned attempt = 0;; ++attempt) {
        name =
            "." + std::string(file_name) + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int fd =
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt > 100)
            return fd;
    }
}

// Writes the content to a temporary file in the folder and renames it over the target, so the file
// is either the old text or the new one, never half of it. A link standing at the folder or the
// file is refused (ELOOP) rather than followed somewhere else.
std::optional<Error> replace_file(const std::filesystem::path& folder_path, std::string_view content) {
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return os_error(errno == ENOTDIR && is_link(folder_path) ? ELOOP : errno);
    struct stat target {};
    if (::fstatat(folder, std::string(file_name).c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        const int refusal = S_ISLNK(target.st_mode) ? ELOOP : S_ISDIR(target.st_mode) ? EISDIR : 0;
        if (refusal != 0) {
            ::close(folder);
            return os_error(refusal);
        }
    }
    std::string temporary;
    const int fd = create_temporary(folder, temporary);
    if (fd < 0) {
        const int code = errno;
        ::close(folder);
        return os_error(code);
    }
    auto failed = write_fd(fd, content);
    if (::close(fd) != 0 && !failed && errno != EINTR)
        failed = os_error(errno);
    if (!failed && ::renameat(folder, temporary.c_str(), folder, std::string(file_name).c_str()) != 0)
        failed = os_error(errno);
    if (failed)
        ::unlinkat(folder, temporary.c_str(), 0);
    ::close(folder);
    return failed;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (s.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8_sequence(bytes);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

Result<std::filesystem::path> debt_list_folder(const KnownFolders& folders, std::string_view identifier) {
    if (const auto documents = folders.documents())
        return *documents / folder_name;
    if (const auto roaming = folders.roaming_data())
        return *roaming / identifier / folder_name;
    return Error{"unknown path"};
}

Result<std::string> save_debt_list(const KnownFolders& folders, std::string_view identifier,
                                   std::string_view content) {
    if (content.size() > max_content_bytes)
        return os_error(EFBIG);
    auto folder = debt_list_folder(folders, identifier);
    if (!folder)
        return Error{folder.error()};
    if (auto failed = create_folders(folder.value()))
        return *failed;
    if (auto failed = replace_file(folder.value(), content))
        return *failed;
    return utf8_lossy((folder.value() / file_name).string());
}

} // namespace tarvela
