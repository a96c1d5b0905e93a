#pragma once
#include <string>

// Renames a file without ever replacing an existing one. Returns 0, or the
// errno of the failure (EEXIST when the target exists).
int RenameNoReplace(const std::string& from, const std::string& to);

// Makes folder and every folder above it that is missing, private to this
// user; existing parts may be symbolic links to folders. Returns 0, or the
// errno of the failure (ENOTDIR when a part is not a folder). made, when
// given, tells whether folder itself was made.
int MakeFolders(const std::string& folder, bool* made = nullptr);
