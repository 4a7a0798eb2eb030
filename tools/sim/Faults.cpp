/*
 * Turns rule texts such as "ban:every=3,seconds=10" into FaultRule values and keeps the active
 * rules in a FaultSet, which the server asks on each request which faults apply. ParseFaultRule
 * looks the kind up in kKinds, seeds the rule with that kind's default error, applies each
 * key=value through ApplyOption and finishes it with FinishRule; the caller gets a rule only if
 * all three succeed. Every FaultSet query walks the rules in the order they were added, under one
 * mutex, and each rule it acts on counts a use, which is what `times` is checked against.
 */
#include "sim/Faults.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace velmora::sim {

namespace {

// Accepts only text that strtol reads to its very end in base 10, so "12" gives 12 while "",
// "12ms" and "1.5" are refused.
bool ToInt(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// Every kind a rule can name, with the error answer a gateway kind gives by
// default and the line `velmora-sim --help` shows for it.
struct KindInfo {
    const char* name;
    FaultKind kind;
    int code;  // 0: the rule's own default
    const char* msg;
    const char* subCode;
    const char* options;
    const char* effect;
};

// Lookup is by exact name, and the help text lists the kinds in this order. ban, gone and remote
// bring a complete default error; badkey brings only its code, because FinishRule derives the
// message from the code.
constexpr KindInfo kKinds[] = {
    {"latency", FaultKind::Latency, 0, nullptr, nullptr, "ms=N", "delays the answer by N ms"},
    {"hang", FaultKind::Hang, 0, nullptr, nullptr, "", "never answers (until the stop)"},
    {"endless", FaultKind::Endless, 0, nullptr, nullptr,
     "", "answers, then sends blanks without end"},
    {"cut", FaultKind::Cut, 0, nullptr, nullptr,
     "bytes=N", "sends the whole length, then only N bytes of the body"},
    {"status", FaultKind::Status, 0, nullptr, nullptr, "code=N", "answers HTTP status N (default 500)"},
    {"apierror", FaultKind::ApiError, 0, nullptr, nullptr,
     "code= msg= sub= key= cred= item=", "a gateway error_response"},
    {"nolayout", FaultKind::NoLayout, 0, nullptr, nullptr,
     "as=LAYOUT", "listing pages drawn in another layout"},
    {"ban", FaultKind::Ban, 7, "App Call Limited", "accesscontrol.limited-by-app-api-access-count",
     "every=N seconds=S sub= key= cred= item=", "the gateway's call limit (code 7)"},
    {"gone", FaultKind::Gone, 15, "Remote service error", "isv.item-is-delete:invalid-numIid-or-iid",
     "item= sub=delete|notfound key= cred=", "the item is gone (code 15)"},
    {"badkey", FaultKind::BadKey, 25, nullptr, nullptr,
     "key= cred= code=25|29", "the gateway refuses the key"},
    {"remote", FaultKind::Remote, 15, "Remote service error", "isp.remote-service-timeout",
     "rate=P sub= key= cred= item=", "passing trouble behind the gateway (code 15)"},
};

// These kinds are answered inside a gateway call. Only they take key, cred and item options, and
// only they get the default path /router/rest.
bool IsGatewayKind(FaultKind k) {
    return k == FaultKind::ApiError || k == FaultKind::Ban || k == FaultKind::Gone ||
           k == FaultKind::BadKey || k == FaultKind::Remote;
}

// Applied means the value was stored. Foreign means this kind does not take the key. NeedsNumber
// means a numeric key got text or a negative number. BadValue means a keyword option got an
// unknown word.
enum class OptionResult { Applied, Foreign, NeedsNumber, BadValue };

// Sets one key=value of a rule; which keys a kind takes is decided here.
OptionResult ApplyOption(FaultRule& rule, const std::string& key, const std::string& value) {
    // Negative numbers count as not numbers, so no numeric option can go below zero; times=-1 is
    // refused, and only the default -1 means unlimited.
    long number = 0;
    const bool isNumber = ToInt(value, number) && number >= 0;
    auto setNumber = [&](auto& field) {
        if (!isNumber) return OptionResult::NeedsNumber;
        field = static_cast<std::remove_reference_t<decltype(field)>>(number);
        return OptionResult::Applied;
    };
    auto setText = [&](std::string& field) {
        field = value;
        return OptionResult::Applied;
    };
    const FaultKind k = rule.kind;
    const bool gateway = IsGatewayKind(k);
    // host, path, query and times apply to every kind. The other keys are tested against the kind,
    // so one key can land in different fields: code sets status for status rules, sets code for
    // apierror and badkey, and is Foreign for every other kind.
    if (key == "host") return setNumber(rule.host);
    if (key == "path") return setText(rule.path);
    if (key == "query") return setText(rule.query);
    if (key == "times") return setNumber(rule.times);
    if (key == "ms" && k == FaultKind::Latency) return setNumber(rule.ms);
    if (key == "bytes" && k == FaultKind::Cut) return setNumber(rule.bytes);
    if (key == "code" && k == FaultKind::Status) return setNumber(rule.status);
    if (key == "code" && (k == FaultKind::ApiError || k == FaultKind::BadKey))
        return setNumber(rule.code);
    if (key == "msg" && k == FaultKind::ApiError) return setText(rule.msg);
    // gone takes only these two words, each expanded to a full sub_code. This test must come
    // before the general sub case below, which would store the word as given.
    if (key == "sub" && k == FaultKind::Gone) {
        if (value == "delete") {
            rule.subCode = "isv.item-is-delete:invalid-numIid-or-iid";
        } else if (value == "notfound") {
            rule.subCode = "isv.item-get-service-error:ITEM_NOT_FOUND";
        } else {
            return OptionResult::BadValue;
        }
        return OptionResult::Applied;
    }
    if (key == "sub" && gateway && k != FaultKind::BadKey) return setText(rule.subCode);
    if (key == "key" && gateway) return setText(rule.appkey);
    if (key == "cred" && gateway) return setNumber(rule.credential);
    if (key == "item" && gateway) return setText(rule.item);
    if (key == "every" && k == FaultKind::Ban) return setNumber(rule.every);
    if (key == "seconds" && k == FaultKind::Ban) return setNumber(rule.seconds);
    if (key == "rate" && k == FaultKind::Remote) return setNumber(rule.rate);
    if (key == "as" && k == FaultKind::NoLayout)
        return ParseLayout(value, rule.layout) ? OptionResult::Applied : OptionResult::BadValue;
    return OptionResult::Foreign;
}

// What the options leave to check as a whole, and the values that follow
// from others (a refused key's message follows its code).
bool FinishRule(FaultRule& rule, std::string& problem) {
    // Runs after all options are applied, so it sees their final values. badkey:code=29 gets
    // "Invalid app Key" whatever order its options came in.
    switch (rule.kind) {
        case FaultKind::Status:
            if (rule.status < 100 || rule.status > 599) problem = "status code out of range";
            break;
        case FaultKind::BadKey:
            if (rule.code == 25) {
                rule.msg = "Invalid signature";
                rule.subCode = "isv.invalid-signature";
            } else if (rule.code == 29) {
                rule.msg = "Invalid app Key";
                rule.subCode = "isv.appkey-not-exists";
            } else {
                problem = "code of badkey is 25 or 29";
            }
            break;
        case FaultKind::Ban:
            if (rule.every < 1) problem = "every of ban is at least 1";
            break;
        case FaultKind::Remote:
            if (rule.rate > 100) problem = "rate of remote is a percentage";
            break;
        default:
            break;
    }
    // A gateway kind without path= matches only gateway calls, never page requests.
    if (IsGatewayKind(rule.kind) && rule.path.empty()) rule.path = "/router/rest";
    return problem.empty();
}

}  // namespace

// Pads the indented name to 12 columns and the options to column 52, keeping at least two blanks
// before the effect. ban's options end at column 51, so its effect starts at 53.
std::string FaultKindsHelp() {
    std::string out;
    for (const KindInfo& info : kKinds) {
        std::string line = std::string("  ") + info.name;
        line.resize(12, ' ');
        line += info.options;
        line.resize(std::max<std::size_t>(line.size() + 2, 52), ' ');
        out += line + info.effect + "\n";
    }
    return out;
}

bool ParseFaultRule(const std::string& text, FaultRule& out, std::string& error) {
    // With no colon, find gives npos and the whole text becomes the kind; "latency" and "latency:"
    // both end up with no options.
    const std::string kind = text.substr(0, text.find(':'));
    const auto* info = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const KindInfo& k) { return kind == k.name; });
    if (info == std::end(kKinds)) {
        error = "unknown fault kind \"" + kind + "\" in \"" + text + "\"";
        return false;
    }
    FaultRule rule;
    rule.kind = info->kind;
    if (info->code != 0) rule.code = info->code;
    if (info->msg) rule.msg = info->msg;
    if (info->subCode) rule.subCode = info->subCode;

    const std::string options = kind.size() < text.size() ? text.substr(kind.size() + 1) : "";
    std::size_t pos = 0;
    while (pos < options.size()) {
        std::size_t comma = options.find(',', pos);
        if (comma == std::string::npos) comma = options.size();
        const std::string option = options.substr(pos, comma - pos);
        pos = comma + 1;
        // Doubled or trailing commas give empty pieces, which are skipped. A value is everything
        // after the first '=', so msg=a=b sets "a=b", but a value cannot contain a comma.
        if (option.empty()) continue;
        const std::size_t eq = option.find('=');
        if (eq == std::string::npos) {
            error = "option \"" + option + "\" has no value in \"" + text + "\"";
            return false;
        }
        const std::string key = option.substr(0, eq), value = option.substr(eq + 1);
        switch (ApplyOption(rule, key, value)) {
            case OptionResult::Applied:
                continue;
            case OptionResult::Foreign:
                error = "option \"" + key + "\" does not belong to \"" + kind + "\"";
                return false;
            case OptionResult::NeedsNumber:
                error = "option \"" + key + "\" needs a number in \"" + text + "\"";
                return false;
            case OptionResult::BadValue:
                error = key == "as" ? "unknown layout \"" + value + "\" in \"" + text + "\""
                                    : "sub of gone is delete or notfound in \"" + text + "\"";
                return false;
        }
    }
    std::string problem;
    if (!FinishRule(rule, problem)) {
        error = problem + " in \"" + text + "\"";
        return false;
    }
    out = rule;
    return true;
}

// Each new entry starts with zero counters and no bans. Rules keep the order they were added in,
// which decides which rule each query finds first.
void FaultSet::Add(const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{rule, 0, 0, {}});
}

void FaultSet::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// A rule stops matching once its uses reach times. path is a prefix of the decoded path, so
// "/item" also matches "/item.htm". query is searched in the raw, still-encoded query. An empty
// path or query matches every request.
bool FaultSet::Matches(const Entry& e, const RequestInfo& request) {
    const FaultRule& r = e.rule;
    if (r.times >= 0 && e.used >= r.times) return false;
    if (r.host != 0 && r.host != request.host) return false;
    if (request.path.compare(0, r.path.size(), r.path) != 0) return false;
    if (!r.query.empty() && request.rawQuery.find(r.query) == std::string::npos) return false;
    return true;
}

// Every matching latency rule adds its delay and counts a use, so rules with ms=100 and ms=50
// together delay 150 ms.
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

// cred counts from 1 and names the app key at that position in the catalog; a position past the
// end never matches. When key and cred are both given, both must hold.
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
        // A refused key takes precedence over every other gateway fault.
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
        // Calls are counted only outside a ban and while new bans may begin. With every=3 and
        // seconds=60, the first two calls pass and the third begins the ban and is refused itself.
        // With seconds=0 the ban ends at once and the starting call passes.
        if (now >= ban.until && mayBegin && ++ban.calls >= e.rule.every) {
            ban.calls = 0;
            ban.until = now + std::chrono::seconds(e.rule.seconds);
            ++e.used;
        }
        if (now < ban.until) {
            using std::chrono::milliseconds;
            const auto left = std::chrono::duration_cast<milliseconds>(ban.until - now).count();
            // The remaining time rounds up to whole seconds and never shows less than 1: with
            // 59001 ms left it reads 60, with 1 ms left it reads 1.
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
        // With rate=30, calls 4, 7 and 10 fail, because 120/100, 210/100 and 300/100 each reach a
        // new whole number: three in ten. rate=100 fails every call and rate=0 none. seen counts
        // across all keys and grows only while the rule matches.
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

// The first matching nolayout rule decides the layout, which may be one of the misfit layouts.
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
