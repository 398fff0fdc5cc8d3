// The save_debt_list command: writes the page's debt-list text to Documents/Tarvela/borc-siyahisi.txt,
// or below the roaming data folder when Documents cannot be found, and answers with the file's path.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tarvela {

using FolderLookup = std::function<std::optional<std::filesystem::path>()>;

// The platform's answers to "where is this user's folder"; asked again on every call.
struct KnownFolders {
    FolderLookup documents;
    FolderLookup roaming_data;
};

// Documents/Tarvela, else roaming/<identifier>/Tarvela, else the error "unknown path".
Result<std::filesystem::path> debt_list_folder(const KnownFolders& folders, std::string_view identifier);

// Replaces the file's content with `content` (UTF-8, unchanged) and answers with its full path.
// Failures of the file system answer with the system's text followed by " (os error N)". The file
// is replaced whole through a temporary file; a symbolic link at the "Tarvela" folder or at the file
// is refused (ELOOP), and so is content over 32 MiB (EFBIG).
Result<std::string> save_debt_list(const KnownFolders& folders, std::string_view identifier,
                                   std::string_view content);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace tarvela
