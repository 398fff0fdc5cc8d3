// The save_csv and save_xlsx commands: write a file the page made (a customer's statement, the
// ledger's export) into the debt list's folder, Documents/Tarvela, under a name reduced to safe
// characters, and answer with the file's full path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "debt_list_file.hpp"
#include "result.hpp"

namespace tarvela {

inline constexpr std::string_view save_csv_command = "save_csv";
inline constexpr std::string_view save_xlsx_command = "save_xlsx";

// The name as a file name without extension: letters (Latin, with the Azerbaijani ones, and
// Cyrillic), digits, "-" and "_"; every other run of characters becomes one "-", none at either
// end, so never a path separator or a leading dot. At most 100 bytes; "tarvela" when nothing is left.
std::string safe_file_stem(std::string_view name);

// Writes `content` to <folder of the debt list>/<safe name>.csv, replacing a file of that name
// whole, and answers with its full path. A link standing at the folder or the file is refused.
Result<std::string> save_csv(const KnownFolders& folders, std::string_view identifier, std::string_view name,
                             std::string_view content);

// The bytes of standard base64 text (padding required, no line breaks); nothing when it is not that.
std::optional<std::string> decode_base64(std::string_view text);

// As save_csv, for an .xlsx workbook whose bytes arrive as base64 (the command channel carries
// text). Content that is not base64 or not a zip archive is refused and nothing is written.
Result<std::string> save_xlsx(const KnownFolders& folders, std::string_view identifier, std::string_view name,
                              std::string_view base64);

} // namespace tarvela
