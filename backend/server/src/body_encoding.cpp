/*
 * Compares the header without whitespace or case, so " Identity" counts as not encoded while
 * "gzip" and "identity, gzip" count as encoded.
 */
#include "body_encoding.hpp"

#include <cctype>
#include <string>

namespace tarvela {

bool body_is_encoded(std::string_view content_encoding) {
    std::string coding;
    for (unsigned char c : content_encoding) {
        if (!std::isspace(c))
            coding += static_cast<char>(std::tolower(c));
    }
    return !coding.empty() && coding != "identity";
}

} // namespace tarvela
