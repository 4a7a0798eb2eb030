#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/HttpTransfer.h"

// Every cause a fetch can fail for, and the seller's words for it, in one
// table: the crawl's pages, the item answers, the pictures and the
// credential document all tell their failures through here, so a cause
// reads the same wherever it is met, and always in Chinese. Causes are kept
// as the machine gave them (libcurl's code, the HTTP status) until the text
// is made; nothing is told apart by comparing English texts.
namespace velmora::platform {

struct FetchCause {
    TransferFailure failure = TransferFailure::None;
    int curlCode = 0;      // libcurl's CURLcode; 0 when it reported none
    long status = 0;       // the status of a whole answer; 0 when none came
    long proxyStatus = 0;  // the proxy's refusal of the tunnel (407 …)
    std::size_t cap = 0;   // the body cap that was passed (TooLarge), in bytes
    std::string proxy{};   // the proxy it went through, without its log-on

    // No whole answer came, or one came with a status outside 2xx.
    bool Failed() const { return failure != TransferFailure::None || status < 200 || status > 299; }
};

FetchCause CauseOf(const HttpTransferResult& result, std::size_t cap = 0);

// The kind of failure behind a libcurl code (CURLcode); a connection that
// failed through a proxy is the proxy's. Defined with the rest of the
// transfer's outcome (HttpTransferOutcome.cpp).
TransferFailure FailureOfCurlCode(int curlCode, bool viaProxy);

// The seller's words (GBK). For a failure on the way (no whole answer) the
// host is named after the text when given ("找不到服务器 gw.api.taobao.com");
// a status names what the server said ("服务器返回状态 404（找不到网页）").
std::string FetchCauseText(const FetchCause& cause, std::string_view host = {});

// What made an answer that did arrive unusable for the item it was asked for.
enum class AnswerCause {
    NotXml,          // not an XML document (an error page, an empty body)
    NoItem,          // XML, but no item in it
    ErrorAnswer,     // the gateway's error answer, after the last retry
    ItemGone,        // the gateway says the item is gone
    PassingTrouble,  // the gateway's trouble did not pass within the retries
    AnotherItem,     // the answer names another item
    NoListing,       // a listing page in none of the known layouts
};

// The seller's words (GBK) for an unusable answer; `detail` is the
// gateway's error code (ErrorAnswer) or the other item's ID (AnotherItem),
// named when known.
std::string AnswerCauseText(AnswerCause cause, std::string_view detail = {});

}  // namespace velmora::platform
