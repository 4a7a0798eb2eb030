#pragma once

#include <chrono>
#include <map>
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

enum class FaultKind {
    Latency,
    Hang,
    Cut,
    Status,
    ApiError,
    NoLayout,
    Ban,     // the gateway's call limit: code 7 with the ban's remaining seconds
    Gone,    // an item deleted or never listed: code 15 with the item sub_code
    BadKey,  // an app key the gateway refuses: code 25 or 29
    Remote,  // passing trouble behind the gateway: code 15 with another sub_code
    Endless,  // an answer, then blanks without end
};

struct FaultRule {
    FaultKind kind = FaultKind::Latency;
    int host = 0;       // 0: any host
    std::string path;   // prefix of the decoded path; "" matches all
    std::string query;  // substring of the raw query; "" matches all
    int times = -1;     // -1: unlimited
    int ms = 0;         // latency
    long bytes = -1;    // cut: bytes of the body sent; -1: half
    int status = 500;   // status
    // apierror (and the gateway kinds' own values): an error the program
    // treats the plain way, by trying the next credential
    int code = 41;
    std::string msg = "Invalid arguments";
    std::string subCode = "isv.invalid-parameter";
    std::string appkey;            // apierror: only this app_key
    int credential = 0;            // apierror: only the credential at this position (1-based)
    std::string item;              // apierror, gone: only this num_iid
    Layout layout = Layout::None;  // nolayout: the layout drawn instead
    int every = 1;                 // ban: every N-th call outside a ban starts one
    int seconds = 60;              // ban: how long it lasts
    int rate = 100;                // remote: percent of the matching calls
};

// An error answer the gateway gives instead of the item.
struct GatewayFault {
    int code = 0;
    std::string msg, subCode, subMsg;
};

bool ParseFaultRule(const std::string& text, FaultRule& out, std::string& error);
// One line per fault kind with its options, for the usage text.
std::string FaultKindsHelp();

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
    // The first gateway fault for this call: a refused key, a ban (begun
    // now or still lasting), an apierror rule, passing trouble or a gone
    // item, in that order.
    std::optional<GatewayFault> TakeGatewayFault(const RequestInfo& request,
                                                 const std::string& appkey,
                                                 const std::string& itemId, const Catalog& catalog);
    // The layout a nolayout rule imposes on this listing page, if any.
    std::optional<Layout> TakeLayout(const RequestInfo& request);

private:
    struct Ban {
        int calls = 0;  // calls counted since the last ban
        std::chrono::steady_clock::time_point until{};
    };
    struct Entry {
        FaultRule rule;
        int used = 0;
        int seen = 0;                     // remote: matching calls so far
        std::map<std::string, Ban> bans;  // by app key; "" for the whole app
    };
    static bool Matches(const Entry& e, const RequestInfo& request);
    static bool KeyMatches(const FaultRule& r, const std::string& appkey, const Catalog& catalog);

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace velmora::sim
