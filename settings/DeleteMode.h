#pragma once
// What deleting a checked file does. The first three are the ones the
// settings file stores under "Delete Mode"; the two that replace a file by a
// link to a kept copy are chosen per delete and never stored.
enum TDeleteMode { dmPermanent = 0, dmTrash = 1, dmDupeFolder = 2, dmHardLink = 3, dmReflink = 4 };
