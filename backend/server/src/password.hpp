#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvela {

// Passwords are kept only as argon2id hashes ("$argon2id$v=19$m=65536,t=2,p=1$...").
std::string password_hash(std::string_view password);
bool password_verify(std::string_view hash, std::string_view password);

} // namespace tarvela

namespace tarvela {

constexpr std::size_t kMinPasswordCharacters = 6;
constexpr std::size_t kMaxPasswordCharacters = 72;
// Longer than any password that can be set: refused at sign-in without hashing.
constexpr std::size_t kMaxPasswordBytes = 4 * kMaxPasswordCharacters;

enum class PasswordProblem { None, Length, Characters };

// Whether `password` may be set as a new one: 6 to 72 characters (not bytes), valid UTF-8, no
// control character, not only spaces.
PasswordProblem new_password_problem(std::string_view password);

} // namespace tarvela
