// The name under which one running program holds a profile on the session bus. Two starts with the
// same profile folder get the same name, so the second can hand over to the first; starts with other
// profiles (another home, other XDG folders) get other names and run side by side.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvela {

// `identifier` followed by an element made from the profile folder's canonical path, e.g.
// "com.tarvela.app.profile_0123456789abcdef": a valid D-Bus name and application identifier.
std::string instance_name(std::string_view identifier, const std::filesystem::path& profile_folder);

} // namespace tarvela
