#pragma once

#include <string>
#include <string_view>

// What Velmora relies on when it talks to the open platform's REST gateway
// (or to any stand-in that answers in the same shape, such as velmora-sim).
//
// Request: one HTTP GET per item and per retry, GatewayOrigin() +
// kGatewayPath + "?" + the query ApiClient builds (app_key, fields, format=xml,
// method=taobao.item.get, num_iid, sign_method=md5, timestamp, v=2.0, then
// sign). No body, no cookies.
//
// Answer: the response body, an XML document in GBK or declared as UTF-8.
//  - Success: the root kItemGetRoot holds kItemElement, whose children carry
//    the item's fields (title, desc, price, ...). The lists are children of
//    kSkusElement, kItemImgsElement and kPropImgsElement, one child element per
//    entry, each with sub-elements such as price, quantity, outer_id,
//    properties and url.
//  - Error: a root element, whatever its name, with a child "msg" whose text
//    is not empty, i.e. kErrorMessagePath reads non-empty. Its "code",
//    "sub_code" and "sub_msg" say what kind of error it is (GatewayError
//    below): a call limit makes the credential rest, a gone item fails at
//    once, a refused key drops out, passing trouble is tried again after a
//    pause; any other error is retried with the next credential.
//  - Anything else (no answer, empty body, not XML, success without item)
//    reads as an answer whose every field is empty; kErrorMessagePath then
//    reads "" too, so it is not retried with another key: the item fails,
//    named with its cause.
// Element texts are taken as they stand; entities are decoded only where the
// worker decodes the description.
namespace velmora::openplatform {

inline constexpr std::string_view kDefaultGatewayHost = "gw.api.taobao.com";
inline constexpr std::string_view kGatewayPath = "/router/rest";

inline constexpr std::string_view kItemGetMethod = "taobao.item.get";
inline constexpr std::string_view kApiVersion = "2.0";
inline constexpr std::string_view kDefaultFormat = "xml";
inline constexpr std::string_view kDefaultSignMethod = "md5";

// Document paths (XmlDocument syntax: "@1" is the root whatever its name).
inline constexpr std::string_view kErrorMessagePath = "@1/msg";
inline constexpr std::string_view kErrorCodePath = "@1/code";
inline constexpr std::string_view kErrorSubCodePath = "@1/sub_code";
inline constexpr std::string_view kErrorSubMessagePath = "@1/sub_msg";
inline constexpr std::string_view kItemGetRoot = "item_get_response";
inline constexpr std::string_view kItemPath = "item_get_response/item";
inline constexpr std::string_view kItemElement = "item";
inline constexpr std::string_view kSkusElement = "skus";
inline constexpr std::string_view kItemImgsElement = "item_imgs";
inline constexpr std::string_view kPropImgsElement = "prop_imgs";

// What an error answer asks of the caller.
enum class GatewayErrorKind {
    None,            // no error: msg is empty
    CallLimited,     // code 7: the app key is banned for a while
    ItemGone,        // code 15 about the item itself: deleted or never listed
    KeyRefused,      // codes 25, 29 or isv.invalid-permission: the key will not do
    PassingTrouble,  // code 15 otherwise: the platform behind the gateway stumbled
    Other,
};

struct GatewayError {
    GatewayErrorKind kind = GatewayErrorKind::None;
    // CallLimited: the seconds sub_msg names ("This ban will last for 2 more
    // seconds"), -1 when it names none.
    long long banSeconds = -1;
};

GatewayError ClassifyGatewayError(std::string_view code, std::string_view msg,
                                  std::string_view subCode, std::string_view subMsg);

// The gateway's host, with an optional ":port" and an optional scheme in
// front ("https://HOST[:PORT]"; none means http). Safe to call from any
// thread; a worker reads it once per address it builds. An empty host
// restores kDefaultGatewayHost.
void SetGatewayHost(std::string_view host);
std::string GatewayHost();
// "http://HOST[:PORT]" or "https://HOST[:PORT]" of the gateway setting.
std::string GatewayOrigin();

}  // namespace velmora::openplatform
