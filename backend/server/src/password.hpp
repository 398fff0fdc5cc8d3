#pragma once

#include <string>
#include <string_view>

namespace tarvela {

// Passwords are kept only as argon2id hashes ("$argon2id$v=19$m=65536,t=2,p=1$...").
std::string password_hash(std::string_view password);
bool password_verify(std::string_view hash, std::string_view password);

} // namespace tarvela
