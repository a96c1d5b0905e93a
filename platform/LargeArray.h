#pragma once
// Memory for large arrays that are filled soon after they are made (a file
// read whole, an index, the lists of a huge key group), asked of the system
// directly and in huge pages where the system allows them: a hundred
// megabytes then cost about fifty page faults instead of twenty-five
// thousand, each of which is dear on a virtual machine. Smaller arrays come
// from the ordinary heap.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// From this size on memory is mapped on its own, in huge pages if it can be.
constexpr size_t kLargeMemory = size_t(2) << 20;

// Zeroed memory of at least bytes (kLargeMemory or more), or std::bad_alloc;
// given back with the same count.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;

// A standard allocator that maps large blocks (see above) and takes small
// ones from the heap; for vectors that may grow to millions of elements.
template <class T>
struct TLargeAllocator {
    using value_type = T;
    TLargeAllocator() = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept  // NOLINT: converts implicitly, as allocators do
    {
    }
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) >= kLargeMemory)
            return static_cast<T*>(AllocateLarge(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) >= kLargeMemory)
            FreeLarge(p, n * sizeof(T));
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const TLargeAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const TLargeAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A fixed array whose elements start as zero bytes and are never
// constructed, so T must be trivially copyable.
template <class T>
class TLargeArray {
public:
    TLargeArray() = default;
    explicit TLargeArray(size_t count) : count_(count)
    {
        static_assert(std::is_trivially_copyable<T>::value, "the elements are never constructed");
        if (count > 0)
            data_ = TLargeAllocator<T>().allocate(count);
        if (count > 0 && count * sizeof(T) < kLargeMemory)
            std::memset(static_cast<void*>(data_), 0, count * sizeof(T));
    }
    ~TLargeArray()
    {
        if (data_)
            TLargeAllocator<T>().deallocate(data_, count_);
    }
    TLargeArray(TLargeArray&& other) noexcept { Swap(other); }
    TLargeArray& operator=(TLargeArray&& other) noexcept
    {
        TLargeArray gone(std::move(other));
        Swap(gone);
        return *this;
    }
    TLargeArray(const TLargeArray&) = delete;
    TLargeArray& operator=(const TLargeArray&) = delete;
    void Swap(TLargeArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
    }

    T* data() const { return data_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};
