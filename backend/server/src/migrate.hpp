#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvela {

// Applies the schema's migrations that the database has not recorded yet, each in its own
// transaction: first those under local/ (what a hosted project already has), then the shared
// ones, each set in file-name order. Then checks that every table and column of the known schema
// exists. Returns the names applied now.
std::vector<std::string> migrate(const std::string& superuser_conninfo,
                                 const std::filesystem::path& schema_dir);

} // namespace tarvela
