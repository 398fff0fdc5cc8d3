// Writing a file of ours into a folder of the user's: the folder made when missing, the file
// replaced whole through a temporary file, links at the folder or the file refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tarvela {

// An error as the system words it, with its number.
Error os_error(int code);

// Creates `path` and every missing parent; an existing folder is fine.
std::optional<Error> create_folder_path(const std::filesystem::path& path);

// Replaces the file `name` in the folder through a temporary file renamed over it. The folder and
// the file must not be symbolic links.
std::optional<Error> replace_file_in(const std::filesystem::path& folder, const std::string& name,
                                     std::string_view content);

} // namespace tarvela
