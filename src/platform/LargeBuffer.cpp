/*
 * Backs a growable byte buffer with anonymous private mappings whose lengths are multiples of 2
 * MiB. Appends that run out of room go through grow, which picks a size, to reserve, which creates
 * or enlarges the mapping. The capacity is always the mapped length, so remapping and unmapping
 * can rely on it.
 */
#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

namespace ulv {

namespace {

constexpr std::size_t kHugePage = 2u << 20;

std::size_t roundUp(std::size_t bytes)
{
    // 1 byte gives 2097152, 2097153 gives 4194304, and 0 stays 0.
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

void* LargeBuffer::allocatePages(std::size_t bytes)
{
    void* pages = ::mmap(nullptr, roundUp(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    ::madvise(pages, roundUp(bytes), MADV_HUGEPAGE);
    return pages;
}

void LargeBuffer::freePages(void* pages, std::size_t bytes)
{
    if (pages != nullptr) {
        ::munmap(pages, roundUp(bytes));
    }
}

LargeBuffer::LargeBuffer(std::size_t capacity)
{
    reserve(capacity);
}

LargeBuffer::~LargeBuffer()
{
    freePages(m_data, m_capacity);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        freePages(m_data, m_capacity);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void LargeBuffer::reserve(std::size_t capacity)
{
    // Capacity never shrinks here, and reserving 0 on an empty buffer maps nothing.
    if (capacity <= m_capacity) {
        return;
    }
    const std::size_t rounded = roundUp(capacity);
    if (m_data == nullptr) {
        m_data = static_cast<char*>(allocatePages(rounded));
    } else {
        // The mapping may move, so pointers and views taken earlier become invalid.
        void* moved = ::mremap(m_data, m_capacity, rounded, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(moved, rounded, MADV_HUGEPAGE);
        m_data = static_cast<char*>(moved);
    }
    m_capacity = rounded;
}

void LargeBuffer::grow(std::size_t needed)
{
    // Doubling keeps remaps rare; on an empty buffer it yields 0, so needed decides.
    reserve(std::max(needed, m_capacity * 2));
}

} // namespace ulv
