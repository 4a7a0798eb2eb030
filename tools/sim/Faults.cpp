#include "sim/Faults.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace velmora::sim {

namespace {

bool ToInt(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

}  // namespace

bool ParseFaultRule(const std::string& text, FaultRule& out, std::string& error) {
    FaultRule rule;
    std::string kind = text.substr(0, text.find(':'));
    if (kind == "latency") {
        rule.kind = FaultKind::Latency;
    } else if (kind == "hang") {
        rule.kind = FaultKind::Hang;
    } else if (kind == "endless") {
        rule.kind = FaultKind::Endless;
    } else if (kind == "cut") {
        rule.kind = FaultKind::Cut;
    } else if (kind == "status") {
        rule.kind = FaultKind::Status;
    } else if (kind == "apierror") {
        rule.kind = FaultKind::ApiError;
    } else if (kind == "nolayout") {
        rule.kind = FaultKind::NoLayout;
    } else if (kind == "ban") {
        rule.kind = FaultKind::Ban;
        rule.code = 7;
        rule.msg = "App Call Limited";
        rule.subCode = "accesscontrol.limited-by-app-api-access-count";
    } else if (kind == "gone") {
        rule.kind = FaultKind::Gone;
        rule.code = 15;
        rule.msg = "Remote service error";
        rule.subCode = "isv.item-is-delete:invalid-numIid-or-iid";
    } else if (kind == "badkey") {
        rule.kind = FaultKind::BadKey;
        rule.code = 25;
    } else if (kind == "remote") {
        rule.kind = FaultKind::Remote;
        rule.code = 15;
        rule.msg = "Remote service error";
        rule.subCode = "isp.remote-service-timeout";
    } else {
        error = "unknown fault kind \"" + kind + "\" in \"" + text + "\"";
        return false;
    }
    std::string options = kind.size() < text.size() ? text.substr(kind.size() + 1) : "";
    std::size_t pos = 0;
    while (pos < options.size()) {
        std::size_t comma = options.find(',', pos);
        std::string option =
            options.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? options.size() : comma + 1;
        if (option.empty()) continue;
        std::size_t eq = option.find('=');
        if (eq == std::string::npos) {
            error = "option \"" + option + "\" has no value in \"" + text + "\"";
            return false;
        }
        std::string key = option.substr(0, eq), value = option.substr(eq + 1);
        long number = 0;
        bool isNumber = ToInt(value, number);
        auto needNumber = [&](auto& field) {
            if (!isNumber || number < 0) {
                error = "option \"" + key + "\" needs a number in \"" + text + "\"";
                return false;
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(number);
            return true;
        };
        bool ok = true;
        const FaultKind k = rule.kind;
        const bool gateway = k == FaultKind::ApiError || k == FaultKind::Ban ||
                             k == FaultKind::Gone || k == FaultKind::BadKey ||
                             k == FaultKind::Remote;
        if (key == "host") {
            ok = needNumber(rule.host);
        } else if (key == "path") {
            rule.path = value;
        } else if (key == "query") {
            rule.query = value;
        } else if (key == "times") {
            ok = needNumber(rule.times);
        } else if (key == "ms" && rule.kind == FaultKind::Latency) {
            ok = needNumber(rule.ms);
        } else if (key == "bytes" && rule.kind == FaultKind::Cut) {
            ok = needNumber(rule.bytes);
        } else if (key == "code" && rule.kind == FaultKind::Status) {
            ok = needNumber(rule.status);
        } else if (key == "code" && (k == FaultKind::ApiError || k == FaultKind::BadKey)) {
            ok = needNumber(rule.code);
        } else if (key == "msg" && k == FaultKind::ApiError) {
            rule.msg = value;
        } else if (key == "sub" && k == FaultKind::Gone) {
            if (value == "delete") {
                rule.subCode = "isv.item-is-delete:invalid-numIid-or-iid";
            } else if (value == "notfound") {
                rule.subCode = "isv.item-get-service-error:ITEM_NOT_FOUND";
            } else {
                error = "sub of gone is delete or notfound in \"" + text + "\"";
                return false;
            }
        } else if (key == "sub" && gateway && k != FaultKind::BadKey) {
            rule.subCode = value;
        } else if (key == "key" && gateway) {
            rule.appkey = value;
        } else if (key == "cred" && gateway) {
            ok = needNumber(rule.credential);
        } else if (key == "item" && gateway) {
            rule.item = value;
        } else if (key == "every" && k == FaultKind::Ban) {
            ok = needNumber(rule.every);
        } else if (key == "seconds" && k == FaultKind::Ban) {
            ok = needNumber(rule.seconds);
        } else if (key == "rate" && k == FaultKind::Remote) {
            ok = needNumber(rule.rate);
        } else if (key == "as" && rule.kind == FaultKind::NoLayout) {
            if (!ParseLayout(value, rule.layout)) {
                error = "unknown layout \"" + value + "\" in \"" + text + "\"";
                return false;
            }
        } else {
            error = "option \"" + key + "\" does not belong to \"" + kind + "\"";
            return false;
        }
        if (!ok) return false;
    }
    if (rule.kind == FaultKind::Status && (rule.status < 100 || rule.status > 599)) {
        error = "status code out of range in \"" + text + "\"";
        return false;
    }
    if (rule.kind == FaultKind::BadKey) {
        if (rule.code == 25) {
            rule.msg = "Invalid signature";
            rule.subCode = "isv.invalid-signature";
        } else if (rule.code == 29) {
            rule.msg = "Invalid app Key";
            rule.subCode = "isv.appkey-not-exists";
        } else {
            error = "code of badkey is 25 or 29 in \"" + text + "\"";
            return false;
        }
    }
    if (rule.kind == FaultKind::Ban && rule.every < 1) {
        error = "every of ban is at least 1 in \"" + text + "\"";
        return false;
    }
    if (rule.kind == FaultKind::Remote && rule.rate > 100) {
        error = "rate of remote is a percentage in \"" + text + "\"";
        return false;
    }
    const bool gatewayRule = rule.kind == FaultKind::ApiError || rule.kind == FaultKind::Ban ||
                             rule.kind == FaultKind::Gone || rule.kind == FaultKind::BadKey ||
                             rule.kind == FaultKind::Remote;
    if (gatewayRule && rule.path.empty()) rule.path = "/router/rest";
    out = rule;
    return true;
}

void FaultSet::Add(const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{rule, 0, 0, {}});
}

void FaultSet::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool FaultSet::Matches(const Entry& e, const RequestInfo& request) {
    const FaultRule& r = e.rule;
    if (r.times >= 0 && e.used >= r.times) return false;
    if (r.host != 0 && r.host != request.host) return false;
    if (request.path.compare(0, r.path.size(), r.path) != 0) return false;
    if (!r.query.empty() && request.rawQuery.find(r.query) == std::string::npos) return false;
    return true;
}

int FaultSet::LatencyMs(const RequestInfo& request) {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (auto& e : entries_) {
        if (e.rule.kind == FaultKind::Latency && Matches(e, request)) {
            ++e.used;
            total += e.rule.ms;
        }
    }
    return total;
}

std::optional<FaultRule> FaultSet::TakeTransportFault(const RequestInfo& request) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        FaultKind k = e.rule.kind;
        if ((k == FaultKind::Hang || k == FaultKind::Cut || k == FaultKind::Status ||
             k == FaultKind::Endless) &&
            Matches(e, request)) {
            ++e.used;
            return e.rule;
        }
    }
    return std::nullopt;
}

std::optional<FaultRule> FaultSet::TakeApiError(const RequestInfo& request,
                                                const std::string& appkey,
                                                const std::string& itemId, const Catalog& catalog) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        const FaultRule& r = e.rule;
        if (r.kind != FaultKind::ApiError || !Matches(e, request)) continue;
        if (!KeyMatches(r, appkey, catalog)) continue;
        if (!r.item.empty() && r.item != itemId) continue;
        ++e.used;
        return r;
    }
    return std::nullopt;
}

bool FaultSet::KeyMatches(const FaultRule& r, const std::string& appkey, const Catalog& catalog) {
    if (!r.appkey.empty() && r.appkey != appkey) return false;
    if (r.credential > 0) {
        auto index = static_cast<std::size_t>(r.credential - 1);
        if (index >= catalog.credentials.size() || catalog.credentials[index].appkey != appkey)
            return false;
    }
    return true;
}

std::optional<GatewayFault> FaultSet::TakeGatewayFault(const RequestInfo& request,
                                                       const std::string& appkey,
                                                       const std::string& itemId,
                                                       const Catalog& catalog) {
    auto answer = [](const FaultRule& r, std::string subMsg = {}) {
        return GatewayFault{r.code, r.msg, r.subCode, std::move(subMsg)};
    };
    auto applies = [&](Entry& e, FaultKind kind) {
        const FaultRule& r = e.rule;
        return r.kind == kind && Matches(e, request) && KeyMatches(r, appkey, catalog) &&
               (r.item.empty() || r.item == itemId);
    };
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (!applies(e, FaultKind::BadKey)) continue;
        ++e.used;
        return answer(e.rule);
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& e : entries_) {
        // `times` counts the bans begun; one that is on lasts its seconds.
        Entry unlimited{e.rule, 0, 0, {}};
        unlimited.rule.times = -1;
        if (!applies(unlimited, FaultKind::Ban)) continue;
        // A rule that names a credential bans that key; one that names none
        // bans the whole app, every key at once.
        const bool perKey = !e.rule.appkey.empty() || e.rule.credential > 0;
        Ban& ban = e.bans[perKey ? appkey : std::string()];
        const bool mayBegin = e.rule.times < 0 || e.used < e.rule.times;
        if (now >= ban.until && mayBegin && ++ban.calls >= e.rule.every) {
            ban.calls = 0;
            ban.until = now + std::chrono::seconds(e.rule.seconds);
            ++e.used;
        }
        if (now < ban.until) {
            using std::chrono::milliseconds;
            const auto left = std::chrono::duration_cast<milliseconds>(ban.until - now).count();
            const long long seconds = std::max<long long>(1, (left + 999) / 1000);
            return answer(e.rule,
                          "This ban will last for " + std::to_string(seconds) + " more seconds");
        }
    }
    for (auto& e : entries_) {
        if (!applies(e, FaultKind::ApiError)) continue;
        ++e.used;
        return answer(e.rule);
    }
    for (auto& e : entries_) {
        if (!applies(e, FaultKind::Remote)) continue;
        // Spread evenly: the n-th matching call fails when the rate's share
        // of n passes a whole number.
        const int n = ++e.seen;
        if ((n * e.rule.rate) / 100 == ((n - 1) * e.rule.rate) / 100) continue;
        ++e.used;
        return answer(e.rule);
    }
    for (auto& e : entries_) {
        if (!applies(e, FaultKind::Gone)) continue;
        ++e.used;
        return answer(e.rule);
    }
    return std::nullopt;
}

std::optional<Layout> FaultSet::TakeLayout(const RequestInfo& request) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (e.rule.kind == FaultKind::NoLayout && Matches(e, request)) {
            ++e.used;
            return e.rule.layout;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::sim
