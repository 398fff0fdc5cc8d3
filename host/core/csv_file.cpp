/*
 * Saves the page's exports as files. The CSV and workbook commands share save_export, which checks
 * the size, finds and creates the debt list's folder, reduces the name and replaces the file. A
 * workbook first has to be decoded from base64 and begin like a zip archive. Names are read one
 * code point at a time, so a letter of several bytes is kept or dropped whole.
 */
#include "csv_file.hpp"

#include "file_replace.hpp"

#include <cerrno>
#include <cstdint>

namespace tarvela {
namespace {

constexpr std::size_t max_stem_bytes = 100;
// Far beyond the export of the largest shop.
constexpr std::size_t max_content_bytes = 256 * 1024 * 1024;
constexpr std::string_view fallback_stem = "tarvela";

// The code point at the start of `s` and its length in bytes; length 0 when it is not valid UTF-8.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || s.size() < length)
        return {0, 0};
    // The mask keeps the lead byte's own bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // Each following byte adds six bits, so C6 8F becomes 0x18F, the letter Ə.
    char32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, this refuses characters written longer than needed: E0 80 80 decodes to
    // 0, below the 0x800 that three bytes must reach.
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

} // namespace

std::string safe_file_stem(std::string_view name) {
    std::string stem;
    bool dash = false; // a run of dropped characters waits to be written as one "-"
    while (!name.empty()) {
        const auto [cp, length] = next_code_point(name);
        // An invalid byte is skipped alone, so reading can pick up again at the very next byte.
        const std::size_t taken = length == 0 ? 1 : length;
        // A "-" in the name is treated like a dropped character, so "a - b" gives "a-b". In the
        // same way "../Əli 05/12" becomes "Əli-05-12".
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

namespace {

Result<std::string> save_export(const KnownFolders& folders, std::string_view identifier,
                                std::string_view name, std::string_view extension, std::string_view content) {
    // Size and folder are settled before anything is created on disk. The limit itself is still
    // accepted; one byte more is not.
    if (content.size() > max_content_bytes)
        return os_error(EFBIG);
    auto folder = debt_list_folder(folders, identifier);
    if (!folder)
        return Error{folder.error()};
    if (auto failed = create_folder_path(folder.value()))
        return *failed;
    const std::string file = safe_file_stem(name) + std::string(extension);
    if (auto failed = replace_file_in(folder.value(), file, content))
        return *failed;
    return utf8_lossy((folder.value() / file).string());
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

Result<std::string> save_csv(const KnownFolders& folders, std::string_view identifier, std::string_view name,
                             std::string_view content) {
    return save_export(folders, identifier, name, ".csv", content);
}

std::optional<std::string> decode_base64(std::string_view text) {
    // Empty text passes this test and decodes to no bytes. save_xlsx still refuses it, because the
    // zip signature is missing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may be padded. An "=" in an earlier group fails in base64_value.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=')
            return std::nullopt; // "x=y=" is not padding
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4 - padding; ++j) {
            const int value = base64_value(text[i + j]);
            if (value < 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Padding moves the bits to where a full group would have them. "TQ==" gives 19 and 16,
        // joined as 0x4D0, then shifted by 12 to 0x4D0000, whose top byte is "M".
        group <<= 6 * padding;
        for (std::size_t j = 0; j < 3 - padding; ++j)
            bytes += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
    }
    return bytes;
}

Result<std::string> save_xlsx(const KnownFolders& folders, std::string_view identifier, std::string_view name,
                              std::string_view base64) {
    // The text is measured before decoding, so an oversized message costs no second buffer. Four
    // characters become at most three bytes, so the decoded workbook is also under the limit.
    if (base64.size() > max_content_bytes)
        return os_error(EFBIG);
    const auto bytes = decode_base64(base64);
    if (!bytes)
        return Error{"the workbook is not base64"};
    // An .xlsx file is a zip archive; anything else is not what the page makes.
    if (!bytes->starts_with(std::string_view("PK\x03\x04", 4)))
        return Error{"the workbook is not an .xlsx file"};
    return save_export(folders, identifier, name, ".xlsx", *bytes);
}

} // namespace tarvela
