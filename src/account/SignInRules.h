#pragma once

// The three pure rules the web sign-in rests on: which addresses the sign-in view may show, and when
// a reply of either endpoint proves a verified sign-in, with the account it yields. Replies arrive
// as the web engine's value tree of a script result: QVariantMap, QVariantList, QString, numbers,
// bool (kept apart from numbers) and null. Pure functions (the clock aside); any thread.

#include "account/AccountRecords.h"

#include <QUrl>
#include <QVariant>

#include <optional>

namespace ulv {

// https only, on the main domain or the portal host exactly (any case), without user name,
// password or explicit port (443 too). An empty URL (a blank page) is refused.
bool isAllowedSignInURL(const QUrl& url);

// The reduced reply of "/app/api/v1/bootstrap": subject is the user's numeric id as plain digits.
std::optional<UlvaraAccount> parseBootstrapReply(const QVariant& reply);

// The reduced reply of "/api/v1/account": subject is the portal's origin, "|" and the id text.
std::optional<UlvaraAccount> parseAccountReply(const QVariant& reply);

} // namespace ulv
