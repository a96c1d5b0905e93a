#pragma once
// Byte-for-byte comparison of two files, written once: the content scan
// splits its classes with it and a delete checks its kept copy with it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class TSame { Equal, Differ, FirstLost, OtherLost, Stopped };

// Nothing is left to read once the expected length has been read. err: the
// read's errno, or 0 when the file has grown.
bool AtEnd(int fd, uint64_t size, int& err);

// Compares two open files from offset to size and checks that both end
// there; stop (if any) is polled between blocks. bufA and bufB hold block
// bytes each. err: why a file was lost, 0 when it is no longer of the
// expected length.
TSame CompareRest(int a, int b, uint64_t offset, uint64_t size, unsigned char* bufA, unsigned char* bufB, size_t block,
                  const std::function<bool()>* stop, int& err);

// Whether the two files have the same contents: both readable, every block
// equal, and both ending together. Two names of one file are equal unread.
bool FilesEqual(const std::string& first, const std::string& second);
