/*
 * Replaces alert dialogs and the keychain with in-memory versions for tests. Alerts are recorded
 * as they arrive, then answered from a queue, or held until the test answers them; keychain items
 * live in a map keyed by service and account.
 */
#include "ShellTestSupport.h"

namespace ulv::app::test {

// An empty queue answers 0.
int FakeAlerts::next()
{
    if (answers.empty()) {
        return 0;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

int FakeAlerts::run(QWidget* /*parent*/, const Alert& alert)
{
    shown.push_back(alert);
    return next();
}

void FakeAlerts::present(QWidget* /*parent*/, const Alert& alert, std::function<void(int)> done)
{
    shown.push_back(alert);
    if (answerAtOnce) {
        done(next());
    } else {
        waiting.push_back(std::move(done));
    }
}

// Needs a waiting alert, since front() on an empty container is undefined. The callback is taken
// out before it runs, so it can present another alert.
void FakeAlerts::answer(int index)
{
    auto done = std::move(waiting.front());
    waiting.erase(waiting.begin());
    done(index);
}

KeychainRead MemoryKeychain::read(const std::string& service, const std::string& account)
{
    const auto item = items.find({service, account});
    if (item == items.end()) {
        return {KeychainStatus::notFound, {}};
    }
    return {KeychainStatus::success, item->second};
}

KeychainStatus MemoryKeychain::write(const std::string& service, const std::string& account,
                                     const std::string& data)
{
    items[{service, account}] = data;
    return KeychainStatus::success;
}

KeychainStatus MemoryKeychain::remove(const std::string& service, const std::string& account)
{
    return items.erase({service, account}) > 0 ? KeychainStatus::success : KeychainStatus::notFound;
}

} // namespace ulv::app::test
