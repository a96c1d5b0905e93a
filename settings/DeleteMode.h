#pragma once
// What deleting a checked file does. The first three values are the ones the
// settings file stores under "Delete Mode"; dmHardLink and dmReflink replace
// a file instead of removing it and are chosen per command, never stored
// there (a stored 3 or 4 reads as any unknown value does).
enum TDeleteMode { dmPermanent = 0, dmTrash = 1, dmDupeFolder = 2, dmHardLink = 3, dmReflink = 4 };

// The mode replaces each file by a link or shared extents of a kept copy.
inline bool IsReplacingMode(TDeleteMode mode) { return mode == dmHardLink || mode == dmReflink; }
