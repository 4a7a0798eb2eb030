/*
 * Turns the raw outcome of a transfer, and the reasons an arrived answer was unusable, into GBK
 * texts. CauseOf copies a transfer result into a FetchCause. FetchCauseText then checks, in order:
 * a proxy log-on demand, a completed answer's status, a proxy refusal, and only last the failure
 * on the way. WayText names that failure from the transfer's own failure kind or, failing that,
 * from libcurl's code. The tables hold UTF-8 literals that pass through Gbk each time a text is
 * built.
 */
#include "platform/FailureText.h"

#include <curl/curl.h>

#include <utility>

#include "platform/Gbk.h"

namespace velmora::platform {
namespace {

// libcurl's codes as a seller reads them (UTF-8 here, GBK when told).
constexpr std::pair<CURLcode, const char*> kCurlTexts[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "不支持的网址类型（只能用 http 或 https）"},
    {CURLE_URL_MALFORMAT, "网址格式不正确"},
    {CURLE_COULDNT_RESOLVE_HOST, "找不到服务器"},
    {CURLE_COULDNT_CONNECT, "连接被拒绝"},
    {CURLE_OPERATION_TIMEDOUT, "读取超时"},
    {CURLE_PARTIAL_FILE, "连接中断，回答不完整"},
    {CURLE_RECV_ERROR, "连接中断，回答不完整"},
    {CURLE_SEND_ERROR, "连接中断，请求没有发出"},
    {CURLE_GOT_NOTHING, "服务器没有返回任何内容"},
    {CURLE_TOO_MANY_REDIRECTS, "网页跳转次数过多"},
    {CURLE_PEER_FAILED_VERIFICATION, "证书验证失败，网站的证书不受信任"},
    {CURLE_SSL_CACERT_BADFILE, "证书验证失败，网站的证书不受信任"},
    {CURLE_SSL_ISSUER_ERROR, "证书验证失败，网站的证书不受信任"},
    {CURLE_SSL_CRL_BADFILE, "证书验证失败，网站的证书不受信任"},
    {CURLE_SSL_CONNECT_ERROR, "安全连接（TLS）建立失败"},
    {CURLE_SSL_CERTPROBLEM, "安全连接（TLS）建立失败"},
    {CURLE_SSL_CIPHER, "安全连接（TLS）建立失败"},
    {CURLE_USE_SSL_FAILED, "安全连接（TLS）建立失败"},
    {CURLE_SSL_ENGINE_NOTFOUND, "安全连接（TLS）建立失败"},
    {CURLE_SSL_ENGINE_SETFAILED, "安全连接（TLS）建立失败"},
    {CURLE_SSL_ENGINE_INITFAILED, "安全连接（TLS）建立失败"},
    {CURLE_BAD_CONTENT_ENCODING, "回答的压缩格式无法解开"},
    {CURLE_FILE_COULDNT_READ_FILE, "文件不存在或无法读取"},
    {CURLE_OUT_OF_MEMORY, "内存不足"},
};

// Statuses outside 2xx a server gives for a page or an answer.
constexpr std::pair<long, const char*> kStatusTexts[] = {
    {400, "请求无效"},       {401, "需要登录"},   {403, "拒绝访问"},       {404, "找不到网页"},
    {408, "请求超时"},       {429, "请求太频繁"}, {500, "服务器内部错误"}, {502, "网关错误"},
    {503, "服务暂时不可用"}, {504, "网关超时"},
};

// HTTP's Proxy Authentication Required; FetchCauseText looks for it on both the tunnel and the
// answer before anything else.
constexpr long kProxyLogOnStatus = 407;

// The proxy is named as the transfer gave it (scheme, host and port): the
// log-on stays out of every text.
std::string ProxyText(const std::string& proxy) {
    // With no proxy string the parentheses are left out.
    if (proxy.empty()) return Gbk("代理服务器无法连接");
    return Gbk("代理服务器无法连接（") + proxy + Gbk("）");
}

std::string StatusText(long status) {
    // Example: 404 gives the prefix, the number and the table's words in full-width parentheses;
    // 418, which is not in the table, ends after the number.
    std::string text = Gbk("服务器返回状态 ") + std::to_string(status);
    for (const auto& [code, words] : kStatusTexts) {
        if (code == status) return text + Gbk("（") + Gbk(words) + Gbk("）");
    }
    return text;
}

// The text of a failure on the way, without the host.
std::string WayText(const FetchCause& cause) {
    // The failure kinds listed here get fixed words; any other kind falls through to the lookup by
    // libcurl's code.
    switch (cause.failure) {
        case TransferFailure::Cancelled:
            return Gbk("已取消");
        case TransferFailure::TimedOut:
            return Gbk("读取超时");
        case TransferFailure::ProxyUnreachable:
            return ProxyText(cause.proxy);
        case TransferFailure::TooLarge:
            if (cause.cap == 0) return Gbk("回答太大，超过上限");
            // Shifting by 20 gives whole MB, rounded down: a cap of 5242880 bytes reads 5 MB.
            return Gbk("回答太大，超过上限（") + std::to_string(cause.cap >> 20) + " MB" +
                   Gbk("）");
        case TransferFailure::NotAFile:
            return Gbk("不是普通文件");
        case TransferFailure::BadAddress:
            return Gbk("网址格式不正确");
        case TransferFailure::HttpsToHttp:
            return Gbk("网址从 https 跳转到了 http，已拒绝");
        default:
            break;
    }
    // The first matching entry wins; several codes share one text, so every certificate rejection
    // reads alike.
    for (const auto& [code, words] : kCurlTexts) {
        if (code == cause.curlCode) return Gbk(words);
    }
    // A transfer that could not even be set up reports no code.
    if (cause.curlCode == 0) return Gbk("系统不支持本操作");
    // A code the table lacks still shows its number.
    return Gbk("网络错误（代码 ") + std::to_string(cause.curlCode) + Gbk("）");
}

}  // namespace

FetchCause CauseOf(const HttpTransferResult& result, std::size_t cap) {
    FetchCause cause;
    cause.failure = result.failure;
    cause.curlCode = result.curlCode;
    // The status is kept only for a completed transfer, so it stays 0 otherwise, and Failed then
    // holds because 0 is outside 2xx.
    cause.status = result.completed ? result.status : 0;
    cause.proxyStatus = result.proxyStatus;
    cause.cap = cap;
    cause.proxy = result.proxy;
    return cause;
}

std::string FetchCauseText(const FetchCause& cause, std::string_view host) {
    if (cause.proxyStatus == kProxyLogOnStatus || cause.status == kProxyLogOnStatus) {
        return Gbk("代理服务器要求登录（407）");
    }
    // With no failure on the way, the text is the status whatever it is, 0 and 2xx included.
    if (cause.failure == TransferFailure::None) return StatusText(cause.status);
    // A proxy that refused the tunnel with any other status is named without the host and without
    // the way's text.
    if (cause.proxyStatus != 0) {
        return Gbk("代理服务器拒绝转发（") + std::to_string(cause.proxyStatus) + Gbk("）");
    }
    std::string text = WayText(cause);
    // These kinds concern the proxy, the seller's cancel, a non-regular file or the address
    // itself, so the host is not named. The rest (timeouts, too large, libcurl codes) get the host
    // appended after a space.
    const bool namesHost = cause.failure != TransferFailure::ProxyUnreachable &&
                           cause.failure != TransferFailure::Cancelled &&
                           cause.failure != TransferFailure::NotAFile &&
                           cause.failure != TransferFailure::BadAddress &&
                           cause.failure != TransferFailure::HttpsToHttp;
    if (namesHost && !host.empty()) text += " " + std::string(host);
    return text;
}

std::string AnswerCauseText(AnswerCause cause, std::string_view detail) {
    switch (cause) {
        case AnswerCause::NotXml:
            return Gbk("接口的回答不是 XML 文档");
        case AnswerCause::NoItem:
            return Gbk("接口的回答里没有宝贝");
        case AnswerCause::ErrorAnswer:
            // A detail is copied into the text as it came, without passing through Gbk.
            if (detail.empty()) return Gbk("接口返回错误");
            return Gbk("接口返回错误（代码 ") + std::string(detail) + Gbk("）");
        case AnswerCause::ItemGone:
            return Gbk("宝贝不存在或已下架");
        case AnswerCause::PassingTrouble:
            return Gbk("接口暂时故障，重试后仍未恢复");
        case AnswerCause::AnotherItem:
            if (detail.empty()) return Gbk("接口返回的宝贝ID不符");
            return Gbk("接口返回的宝贝ID不符：") + std::string(detail);
        case AnswerCause::NoListing:
            return Gbk("网页里没有找到宝贝列表");
    }
    // Reached only for a value outside the enumerators, which gets an empty text.
    return {};
}

}  // namespace velmora::platform
