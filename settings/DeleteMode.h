#pragma once
// What deleting a checked file does. The values are the ones the settings
// file stores under "Delete Mode".
enum TDeleteMode { dmPermanent = 0, dmTrash = 1, dmDupeFolder = 2 };
