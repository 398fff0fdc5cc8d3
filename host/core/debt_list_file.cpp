/*
 * Writes the debt list to its one fixed file and provides the folder choice and the path clean-up
 * that the exports use too. save_debt_list runs in order: size, folder, creation, replacement. The
 * first failure is returned and the later steps do not run.
 */
#include "debt_list_file.hpp"

#include "file_replace.hpp"

#include <cerrno>

namespace tarvela {
namespace {

constexpr std::string_view folder_name = "Tarvela";
constexpr std::string_view file_name = "borc-siyahisi.txt";

// Far beyond the list of the largest shop; a page asking for more is not writing a debt list.
constexpr std::size_t max_content_bytes = 32 * 1024 * 1024;

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Only the second byte's range depends on the lead. The narrowed ranges shut out overlong
    // forms after E0 and F0, surrogates after ED, and values above 0x10FFFF after F4.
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
    // The length is tested first, so a sequence cut off at the end is refused without reading past
    // it.
    if (s.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

// Each byte that starts no valid sequence becomes one U+FFFD. ED A0 80, a surrogate, therefore
// gives three of them, while valid text is unchanged.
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

// The documents folder comes first. Without it the roaming folder is used, with the identifier as
// an extra level; with neither, there is an error and no guessed path.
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
    if (auto failed = create_folder_path(folder.value()))
        return *failed;
    if (auto failed = replace_file_in(folder.value(), std::string(file_name), content))
        return *failed;
    // Only the answer is made valid UTF-8. The file was written under the unchanged path, so the
    // two can differ when a folder name holds invalid bytes.
    return utf8_lossy((folder.value() / file_name).string());
}

} // namespace tarvela
