#pragma once
// The third stage: reads the merged run file and hands every file of every
// group of two or more records with equal keys to the main window, group by
// group, each with its group number. With content comparison each key group is
// first split into sets of identical files.
#include "BucketMatcher.h"
#include "FileSignature.h"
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
    // One readable file of the key group being split, with what its
    // signature read found.
    struct TSignedFile {
        TSignature Signature;
        size_t Record;     // index in the key group's records
        TMatchEntry File;  // Head is set once all heads are kept
        size_t HeadAt;     // offset of its first bytes in headArena_, or SIZE_MAX
    };

    std::string_view KeyOf(std::string_view record) const;
    void CloseGroup();
    // Splits the files SignatureList[first, last) (one bucket) into sets of
    // identical files and emits each; false when stopped.
    bool MatchBucket(const std::vector<std::string>& records, size_t first, size_t last);

    std::vector<TSignedFile> SignatureList;
    std::vector<std::vector<size_t>> MatchList;  // the sets of the bucket being matched
    std::vector<unsigned char> headArena_;
    TBucketMatcher matcher_;

    size_t nameStart_ = 0;
};
