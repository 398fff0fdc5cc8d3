/*
 * Turns a profile folder into a fixed-length name element by hashing its path, so equal paths give
 * equal names.
 */
#include "instance_name.hpp"

#include <cstdint>
#include <cstdio>

namespace tarvela {
namespace {

// FNV-1a: stable across builds and runs, unlike std::hash.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

} // namespace

std::string instance_name(std::string_view identifier, const std::filesystem::path& profile_folder) {
    std::error_code error;
    // Links in the existing part of the path are resolved and a missing tail is allowed, so a
    // folder not yet created gets a name too.
    auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(profile_folder), error);
    if (error)
        folder = profile_folder.lexically_normal();
    // The prefix takes 8 characters, the hash 16 and the terminator 1, which is 25 of the 32
    // bytes.
    char element[32];
    std::snprintf(element, sizeof element, "profile_%016llx",
                  static_cast<unsigned long long>(fnv1a(folder.string())));
    return std::string(identifier) + "." + element;
}

} // namespace tarvela
