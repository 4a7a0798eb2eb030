#include "sim/Faults.h"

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
        } else if (key == "code" && rule.kind == FaultKind::ApiError) {
            ok = needNumber(rule.code);
        } else if (key == "msg" && rule.kind == FaultKind::ApiError) {
            rule.msg = value;
        } else if (key == "sub" && rule.kind == FaultKind::ApiError) {
            rule.subCode = value;
        } else if (key == "key" && rule.kind == FaultKind::ApiError) {
            rule.appkey = value;
        } else if (key == "cred" && rule.kind == FaultKind::ApiError) {
            ok = needNumber(rule.credential);
        } else if (key == "item" && rule.kind == FaultKind::ApiError) {
            rule.item = value;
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
    if (rule.kind == FaultKind::ApiError && rule.path.empty()) rule.path = "/router/rest";
    out = rule;
    return true;
}

void FaultSet::Add(const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{rule, 0});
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
        if (!r.appkey.empty() && r.appkey != appkey) continue;
        if (r.credential > 0) {
            auto index = static_cast<std::size_t>(r.credential - 1);
            if (index >= catalog.credentials.size() || catalog.credentials[index].appkey != appkey)
                continue;
        }
        if (!r.item.empty() && r.item != itemId) continue;
        ++e.used;
        return r;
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
