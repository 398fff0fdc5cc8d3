// The known folders on Linux: Documents is the XDG documents folder of user-dirs.dirs, else
// ~/Documents; the roaming data folder is $XDG_DATA_HOME, else ~/.local/share.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "debt_list_file.hpp"

namespace tarvela {

// XDG_DOCUMENTS_DIR from the text of a user-dirs.dirs file, with "$HOME" expanded.
std::optional<std::filesystem::path> documents_from_user_dirs(std::string_view text,
                                                              const std::filesystem::path& home);

// Lookups that read the environment and user-dirs.dirs afresh on every call.
KnownFolders xdg_known_folders();

} // namespace tarvela
