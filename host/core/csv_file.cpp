#include "csv_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvela {
namespace {

constexpr std::size_t max_stem_bytes = 100;
// Far beyond the export of the largest shop.
constexpr std::size_t max_content_bytes = 256 * 1024 * 1024;
constexpr std::string_view fallback_stem = "tarvela";

Error os_error(int code) {
    return Error{std::system_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

// The code point at the start of `s` and its length in bytes; length 0 when it is not valid UTF-8.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || s.size() < length)
        return {0, 0};
    char32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, length};
}

bool is_kept(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
        return true;
    // Latin letters with marks (Ç Ğ İ Ö Ş Ü ı …), ə and Ə, and Cyrillic; not × and ÷.
    if (c == 0xD7 || c == 0xF7)
        return false;
    return (c >= 0xC0 && c <= 0x2AF) || (c >= 0x400 && c <= 0x4FF);
}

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

std::string safe_file_stem(std::string_view name) {
    std::string stem;
    bool dash = false; // a run of dropped characters waits to be written as one "-"
    while (!name.empty()) {
        const auto [cp, length] = next_code_point(name);
        const std::size_t taken = length == 0 ? 1 : length;
        if (length != 0 && is_kept(cp) && cp != '-') {
            if (dash && !stem.empty())
                stem += '-';
            dash = false;
            if (stem.size() + length > max_stem_bytes)
                break;
            stem += name.substr(0, length);
        } else {
            dash = true;
        }
        name.remove_prefix(taken);
    }
    return stem.empty() ? std::string(fallback_stem) : stem;
}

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

Result<std::string> save_csv(const KnownFolders& folders, std::string_view identifier, std::string_view name,
                             std::string_view content) {
    if (content.size() > max_content_bytes)
        return os_error(EFBIG);
    auto folder = debt_list_folder(folders, identifier);
    if (!folder)
        return Error{folder.error()};
    if (auto failed = create_folder_path(folder.value()))
        return *failed;
    const std::string file = safe_file_stem(name) + ".csv";
    if (auto failed = replace_file_in(folder.value(), file, content))
        return *failed;
    return utf8_lossy((folder.value() / file).string());
}

} // namespace tarvela
