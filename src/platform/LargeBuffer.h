#pragma once

// Growable byte buffers for texts of hundreds of megabytes (the index file). Memory comes straight
// from mmap with transparent huge pages requested, because touching fresh memory one 4 KiB page at
// a time costs more than parsing it on some virtual machines.

#include <cstddef>
#include <string_view>

namespace ulv {

class LargeBuffer
{
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t capacity);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    std::string_view view() const { return {m_data, m_size}; }

    void reserve(std::size_t capacity);
    // Sets the size after the caller wrote into data(); `size` must not exceed capacity().
    void setSize(std::size_t size) { m_size = size; }
    void append(const char* bytes, std::size_t count)
    {
        if (m_size + count > m_capacity) {
            grow(m_size + count);
        }
        __builtin_memcpy(m_data + m_size, bytes, count);
        m_size += count;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c)
    {
        if (m_size == m_capacity) {
            grow(m_size + 1);
        }
        m_data[m_size++] = c;
    }
    char back() const { return m_data[m_size - 1]; }

    // Raw pages for other allocators; `bytes` is rounded up to whole pages.
    static void* allocatePages(std::size_t bytes);
    static void freePages(void* pages, std::size_t bytes);

private:
    void grow(std::size_t needed);

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace ulv
