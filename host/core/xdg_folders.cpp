/*
 * Finds the user's folders from environment variables, the user-dirs.dirs file and the password
 * database. Each lookup tries its sources in a fixed order and moves on when one gives nothing, so
 * an unset variable or an unreadable file is not an error. A lookup comes back empty only when it
 * needs the home folder and none is found. xdg_known_folders hands out the two lookups themselves,
 * and no result is cached.
 */
#include "xdg_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvela {
namespace {

// An absolute path from an environment variable; XDG says relative values are to be ignored.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder() {
    if (auto home = absolute_env("HOME"))
        return home;
    // getpwuid_r puts the entry's strings into this buffer, so the path has to be copied out
    // before the function returns.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so the return value alone does not
    // prove success.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

// A file that cannot be opened yields an empty text, in which documents_from_user_dirs finds no
// setting.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::filesystem::path> documents_folder() {
    const auto home = home_folder();
    // The home folder is needed even when XDG_CONFIG_HOME is set, because values in the file may
    // start with "$HOME".
    if (!home)
        return std::nullopt;
    const auto config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    if (auto documents = documents_from_user_dirs(read_file(config / "user-dirs.dirs"), *home))
        return documents;
    return *home / "Documents";
}

std::optional<std::filesystem::path> roaming_data_folder() {
    // Asked before the home folder, so a set XDG_DATA_HOME works even when no home can be found.
    if (auto data = absolute_env("XDG_DATA_HOME"))
        return data;
    if (const auto home = home_folder())
        return *home / ".local" / "share";
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> documents_from_user_dirs(std::string_view text,
                                                              const std::filesystem::path& home) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.starts_with(key))
            continue;
        line.remove_prefix(key.size());
        const auto close = line.find('"');
        if (close == std::string_view::npos)
            continue;
        // For "$HOME/Belgeler" six characters are cut so that the slash goes too; joining
        // "/Belgeler" would replace home instead of extending it. A value in any other form leaves
        // found as it was, and a later usable line overrides an earlier one.
        const std::string_view value = line.substr(0, close);
        // The file format allows exactly two forms: "$HOME/..." and an absolute path.
        if (value == "$HOME")
            found = home;
        else if (value.starts_with("$HOME/"))
            found = home / std::filesystem::path(value.substr(6));
        else if (value.starts_with('/'))
            found = std::filesystem::path(value);
    }
    return found;
}

KnownFolders xdg_known_folders() {
    return {documents_folder, roaming_data_folder};
}

} // namespace tarvela
