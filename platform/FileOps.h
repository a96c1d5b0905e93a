#pragma once
#include <string>

// Renames a file without ever replacing an existing one. Returns 0, or the
// errno of the failure (EEXIST when the target exists).
int RenameNoReplace(const std::string& from, const std::string& to);
