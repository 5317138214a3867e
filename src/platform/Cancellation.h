#pragma once

// Cooperative cancellation shared between the owner of a piece of work and the work itself.
// Copies share one flag. Any thread may cancel or test.

#include <atomic>
#include <memory>
#include <stdexcept>

namespace ulv {

// Thrown by work that notices its token was cancelled.
class CancelledError : public std::runtime_error
{
public:
    CancelledError() : std::runtime_error("La operación se canceló.") {}
};

class CancellationToken
{
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }
    void throwIfCancelled() const
    {
        if (isCancelled()) {
            throw CancelledError();
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace ulv
