#pragma once

// Fakes of the window tests: an alert presenter that records and answers from a script, and a
// keychain in memory for the identity.

#include "account/Keychain.h"
#include "app/Alerts.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace ulv::app::test {

class FakeAlerts final : public AlertPresenter
{
public:
    // The answers, in order; an alert without a scripted answer gets 0.
    std::deque<int> answers;
    // Alerts shown with present() wait here until answered, unless answerAtOnce is set.
    bool answerAtOnce = true;
    std::vector<Alert> shown;
    std::vector<std::function<void(int)>> waiting;

    int run(QWidget* parent, const Alert& alert) override;
    void present(QWidget* parent, const Alert& alert, std::function<void(int)> done) override;
    // Answers the oldest waiting alert.
    void answer(int index);

private:
    int next();
};

class MemoryKeychain final : public Keychain
{
public:
    KeychainRead read(const std::string& service, const std::string& account) override;
    KeychainStatus write(const std::string& service, const std::string& account,
                         const std::string& data) override;
    KeychainStatus remove(const std::string& service, const std::string& account) override;

    std::map<std::pair<std::string, std::string>, std::string> items;
};

} // namespace ulv::app::test
