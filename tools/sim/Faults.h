#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Catalog.h"

// Fault rules, given on the command line as KIND[:key=value,...] (the syntax
// is documented in docs/simulator.md). A rule applies to the requests it
// matches: by host number, path prefix and query substring, at most `times`
// times when that is given.
namespace velmora::sim {

enum class FaultKind { Latency, Hang, Cut, Status, ApiError, NoLayout, Endless };

struct FaultRule {
    FaultKind kind = FaultKind::Latency;
    int host = 0;       // 0: any host
    std::string path;   // prefix of the decoded path; "" matches all
    std::string query;  // substring of the raw query; "" matches all
    int times = -1;     // -1: unlimited
    int ms = 0;         // latency
    long bytes = -1;    // cut: bytes of the body sent; -1: half
    int status = 500;   // status
    int code = 7;       // apierror
    std::string msg = "App Call Limited";
    std::string subCode = "accesscontrol.limited-by-app-access-count";
    std::string appkey;            // apierror: only this app_key
    int credential = 0;            // apierror: only the credential at this position (1-based)
    std::string item;              // apierror: only this num_iid
    Layout layout = Layout::None;  // nolayout: the layout drawn instead
};

bool ParseFaultRule(const std::string& text, FaultRule& out, std::string& error);

struct RequestInfo {
    int host = 0;
    std::string path;      // percent-decoded
    std::string rawQuery;  // as sent
};

class FaultSet {
public:
    void Add(const FaultRule& rule);
    void Clear();

    // Total extra delay of the latency rules that match (each one counts a use).
    int LatencyMs(const RequestInfo& request);
    // The first hang, cut or status rule that matches, counted as used.
    std::optional<FaultRule> TakeTransportFault(const RequestInfo& request);
    // The first apierror rule matching this gateway call.
    std::optional<FaultRule> TakeApiError(const RequestInfo& request, const std::string& appkey,
                                          const std::string& itemId, const Catalog& catalog);
    // The layout a nolayout rule imposes on this listing page, if any.
    std::optional<Layout> TakeLayout(const RequestInfo& request);

private:
    struct Entry {
        FaultRule rule;
        int used = 0;
    };
    static bool Matches(const Entry& e, const RequestInfo& request);

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace velmora::sim
