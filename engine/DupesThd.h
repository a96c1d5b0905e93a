#pragma once
// The third stage: reads the merged run file and hands every file of every
// group of two or more records with equal keys to the main window, group by
// group, each with its group number. With content comparison each key group is
// first split into sets of identical files.
#include "SharedThd.h"

#include <string>
#include <string_view>
#include <vector>

class TDupesThd : public TSharedThd {
public:
    // name, folder (both as the file system gave them), size (16 hex digits),
    // packed date (8 hex digits), group number.
    using TDuplicateEvent = std::function<void(const std::string& name, const std::string& folder,
                                               const std::string& sizeHex, const std::string& dateHex,
                                               int32_t groupNumber)>;

    TDupesThd(std::string workBase, TProgressEvent onProgress, TStatusEvent onStatus, bool sameName,
              bool sameSize, bool sameDate, bool sameContents, TDuplicateEvent onDuplicate);
    ~TDupesThd() override;

protected:
    void DoWork() override;
    // Emits the records of GroupList as one group and raises GroupNumber.
    void EmitGroup();
    // Splits the key group in GroupList into sets of identical files and emits
    // each; returns with GroupList empty.
    void SplitByContents();

    TDuplicateEvent OnDuplicate;
    int32_t GroupNumber = 1;
    bool SameName;
    bool SameSize;
    bool SameDate;
    bool SameContents;
    std::vector<std::string> GroupList;  // kept in line order
    std::string FirstRecord;             // the record that opened the current key group
    std::string DupSizeHex, DupDateHex, DupName, DupFolder;

private:
    std::string_view KeyOf(std::string_view record) const;
    void CloseGroup();

    size_t nameStart_ = 0;
};
