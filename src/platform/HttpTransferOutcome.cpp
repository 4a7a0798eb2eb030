// What came back: the answer's header block and body as they arrive, and,
// when no whole answer came, the kind of failure a seller is told.
#include <algorithm>

#include "platform/HttpTransferParts.h"
#include "platform/Text.h"

namespace velmora::platform::transfer {

// Whether the server left the connection of this answer open for another
// request: HTTP/1.1 without "Connection: close".
bool ConnectionLeftOpen(const std::string& headers) {
    std::string lower = AsciiLower(headers);
    return lower.starts_with("http/1.1") && lower.find("\r\nconnection: close") == std::string::npos;
}

// The kind of failure behind libcurl's error text (or the time-out and
// cancel texts of the exchange).
TransferFailure Classify(const std::string& error, bool viaProxy) {
    auto is = [&](CURLcode code) { return error == curl_easy_strerror(code); };
    // Through a proxy the only connection made is the one to it.
    if (is(CURLE_COULDNT_RESOLVE_PROXY) || is(CURLE_PROXY) ||
        (viaProxy && is(CURLE_COULDNT_CONNECT))) {
        return TransferFailure::ProxyUnreachable;
    }
    if (is(CURLE_COULDNT_CONNECT)) return TransferFailure::Refused;
    if (is(CURLE_PARTIAL_FILE) || is(CURLE_RECV_ERROR)) return TransferFailure::Cut;
    if (is(CURLE_COULDNT_RESOLVE_HOST)) return TransferFailure::Unresolved;
    if (is(CURLE_OPERATION_TIMEDOUT) || error.ends_with("time-out")) {
        return TransferFailure::TimedOut;
    }
    if (is(CURLE_PEER_FAILED_VERIFICATION) || is(CURLE_SSL_CACERT_BADFILE) ||
        is(CURLE_SSL_ISSUER_ERROR) || is(CURLE_SSL_CRL_BADFILE)) {
        return TransferFailure::Certificate;
    }
    if (error == "cancelled") return TransferFailure::Cancelled;
    return TransferFailure::Other;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    // The size cap is enforced here: a length the server does not announce
    // would slip past CURLOPT_MAXFILESIZE.
    if (n > sink->maxBody - sink->body.size()) {
        sink->tooLarge = true;
        return 0;
    }
    // Grown by doubling, but never past the cap: a body near the cap would
    // otherwise hold up to twice the cap, per transfer.
    if (sink->body.size() + n > sink->body.capacity()) {
        sink->body.reserve(std::min(sink->maxBody,
                                    std::max(sink->body.size() + n, 2 * sink->body.capacity())));
    }
    sink->body.append(data, n);
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // A new status line starts a new response (interim 1xx, proxy answers).
    if (line.starts_with("HTTP/")) sink->headers.clear();
    if (sink->headers.size() + n > sink->maxBody) {
        sink->tooLarge = true;
        return 0;
    }
    sink->headers.append(line);
    return n;
}

}  // namespace velmora::platform::transfer
