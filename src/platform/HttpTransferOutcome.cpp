// What came back: the answer's header block and body as they arrive, and,
// when no whole answer came, the kind of failure a seller is told.
#include <algorithm>

#include "platform/FailureText.h"
#include "platform/HttpTransferParts.h"
#include "platform/Text.h"

namespace velmora::platform::transfer {

// Whether the server left the connection of this answer open for another
// request: HTTP/1.1 without "Connection: close".
bool ConnectionLeftOpen(const std::string& headers) {
    std::string lower = AsciiLower(headers);
    return lower.starts_with("http/1.1") && lower.find("\r\nconnection: close") == std::string::npos;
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

namespace velmora::platform {

// The transfer's own ends (cancel, time-outs, the size cap, a refused
// redirect) are set where they happen; everything else is told by libcurl's
// code, never by its English text.
TransferFailure FailureOfCurlCode(int curlCode, bool viaProxy) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return TransferFailure::ProxyUnreachable;
        case CURLE_COULDNT_CONNECT:
            // Through a proxy the only connection made is the one to it.
            return viaProxy ? TransferFailure::ProxyUnreachable : TransferFailure::Refused;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
            return TransferFailure::Cut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return TransferFailure::Unresolved;
        case CURLE_OPERATION_TIMEDOUT:
            return TransferFailure::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
            return TransferFailure::Certificate;
        default:
            return TransferFailure::Other;
    }
}

}  // namespace velmora::platform
