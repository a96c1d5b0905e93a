#pragma once
// The name of the folder, at the top of a volume or in the home folder, that
// a delete in its third mode moves files into. The scan never walks it and
// an undo takes files back out of it; every text that names it builds on
// this one spelling.
inline constexpr char kDupeFolderName[] = "Dupe$$$$";
