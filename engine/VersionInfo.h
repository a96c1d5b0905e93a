#pragma once
// The file version of a Windows program or library, read from its version
// resource without any help from Windows: the "FileVersion" string of the
// U.S. English / code page 1252 string table ("040904E4"). Every other
// language and code page is ignored, as are 16-bit programs.
//
// Files come from anywhere the user scans, so the reader trusts nothing in
// them: every offset and length is checked against the file before it is
// used, the walk is bounded, and nothing larger than the file is allocated.
#include <cstddef>
#include <cstdint>
#include <string>

// The version text in UTF-8, or empty when the file has none (not a PE file,
// missing, unreadable, damaged, no such string, or a text shorter than 7
// characters). Never throws for a file's contents; std::bad_alloc may pass.
std::string GetVersionText(const std::string& path);

// The same for a file image held in memory.
std::string GetVersionTextFromBuffer(const uint8_t* data, size_t size);
