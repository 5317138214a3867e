#pragma once

// Qt's global thread pool as a computer with one processor has it: one thread. Qt's own image work
// (a large QImage conversion, a smooth scaling) is split into pieces run on that pool, and the
// thread that asked waits for them; so a job that waits on that one thread for work which in turn
// needs the pool never ends, as it never ends for a user with one processor.
//
// The pool's earlier size comes back when the scope ends, which lets a job that hung there end
// before the test's objects go; `restore()` does it early.

#include <QThreadPool>

namespace ulv::test {

class OneProcessorPool
{
public:
    OneProcessorPool() : m_before(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~OneProcessorPool() { restore(); }
    OneProcessorPool(const OneProcessorPool&) = delete;
    OneProcessorPool& operator=(const OneProcessorPool&) = delete;

    void restore() { QThreadPool::globalInstance()->setMaxThreadCount(m_before); }

private:
    int m_before;
};

} // namespace ulv::test
