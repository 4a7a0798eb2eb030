/*
 * Checks the Chinese failure texts: FetchCauseText for transfer failures and HTTP statuses,
 * AnswerCauseText for unusable interface answers, FailureOfCurlCode for the TransferFailure kind
 * behind a libcurl code, and WriteFailureText for errno values of local writes. All texts are GBK
 * and are converted to UTF-8 before comparison. The helpers build a FetchCause that has only its
 * failure kind, libcurl code or HTTP status set.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/FailureText.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

using namespace velmora::platform;

namespace {

// The failure kind defaults to Other when only a libcurl code matters.
FetchCause Curl(CURLcode code, TransferFailure failure = TransferFailure::Other) {
    FetchCause cause;
    cause.failure = failure;
    cause.curlCode = code;
    return cause;
}

FetchCause Status(long status) {
    FetchCause cause;
    cause.status = status;
    return cause;
}

FetchCause Failure(TransferFailure failure) {
    FetchCause cause;
    cause.failure = failure;
    return cause;
}

}  // namespace

// Every cause the transfers report reads as Chinese, names the host for a
// failure on the way, and keeps the proxy's log-on out.
TEST(FailureText, EveryCauseHasItsChineseText) {
    struct Case {
        const char* name;
        FetchCause cause;
        const char* host;
        const char* text;  // UTF-8
    };
    // CURLE_PROXY with proxy status 407 reads as a log-on demand and with 403 as a refused tunnel;
    // a plain status 407 gives the same log-on text.
    FetchCause proxyRefusal = Curl(CURLE_PROXY, TransferFailure::ProxyUnreachable);
    proxyRefusal.proxyStatus = 407;
    FetchCause cap = Failure(TransferFailure::TooLarge);
    // The cap is in bytes, and 16 MiB appears in the text as "16 MB".
    cap.cap = std::size_t(16) << 20;
    FetchCause tunnel = Curl(CURLE_PROXY, TransferFailure::ProxyUnreachable);
    tunnel.proxyStatus = 403;
    FetchCause deadProxy = Curl(CURLE_COULDNT_CONNECT, TransferFailure::ProxyUnreachable);
    deadProxy.proxy = "http://user-less.example:3128";
    // Failures on the way get the host appended after one space, and an empty host adds nothing;
    // proxy, cancellation, address and status texts leave the host out; a libcurl code missing
    // from the table shows its number, and a status missing from the table shows the bare status.
    const std::vector<Case> cases = {
        {"unknown host", Curl(CURLE_COULDNT_RESOLVE_HOST, TransferFailure::Unresolved),
         "gw.api.taobao.com", "找不到服务器 gw.api.taobao.com"},
        {"refused", Curl(CURLE_COULDNT_CONNECT, TransferFailure::Refused), "127.0.0.1:9",
         "连接被拒绝 127.0.0.1:9"},
        {"no host given", Curl(CURLE_COULDNT_CONNECT, TransferFailure::Refused), "", "连接被拒绝"},
        {"libcurl's time-out", Curl(CURLE_OPERATION_TIMEDOUT, TransferFailure::TimedOut), "h",
         "读取超时 h"},
        {"the transfer's own time-out", Failure(TransferFailure::TimedOut), "h", "读取超时 h"},
        {"cut body", Curl(CURLE_PARTIAL_FILE, TransferFailure::Cut), "h", "连接中断，回答不完整 h"},
        {"dropped connection", Curl(CURLE_RECV_ERROR, TransferFailure::Cut), "h",
         "连接中断，回答不完整 h"},
        {"empty reply", Curl(CURLE_GOT_NOTHING), "h", "服务器没有返回任何内容 h"},
        {"certificate", Curl(CURLE_PEER_FAILED_VERIFICATION, TransferFailure::Certificate), "h",
         "证书验证失败，网站的证书不受信任 h"},
        {"TLS handshake", Curl(CURLE_SSL_CONNECT_ERROR), "h", "安全连接（TLS）建立失败 h"},
        {"unsupported scheme", Curl(CURLE_UNSUPPORTED_PROTOCOL), "h",
         "不支持的网址类型（只能用 http 或 https） h"},
        {"too many redirects", Curl(CURLE_TOO_MANY_REDIRECTS), "h", "网页跳转次数过多 h"},
        {"a code the table lacks", Curl(CURLE_FTP_WEIRD_PASV_REPLY), "h", "网络错误（代码 13） h"},
        {"no transfer could be set up", Failure(TransferFailure::Other), "", "系统不支持本操作"},
        {"body over the cap", cap, "h", "回答太大，超过上限（16 MB） h"},
        {"cancelled", Failure(TransferFailure::Cancelled), "h", "已取消"},
        {"bad address", Failure(TransferFailure::BadAddress), "h", "网址格式不正确"},
        {"https to http", Failure(TransferFailure::HttpsToHttp), "h",
         "网址从 https 跳转到了 http，已拒绝"},
        {"proxy wants a log-on (tunnel)", proxyRefusal, "h", "代理服务器要求登录（407）"},
        {"proxy wants a log-on (plain http)", Status(407), "h", "代理服务器要求登录（407）"},
        {"proxy refuses the tunnel", tunnel, "h", "代理服务器拒绝转发（403）"},
        {"proxy unreachable", deadProxy, "h", "代理服务器无法连接（http://user-less.example:3128）"},
        {"proxy not named", Curl(CURLE_COULDNT_RESOLVE_PROXY, TransferFailure::ProxyUnreachable),
         "h", "代理服务器无法连接"},
        {"status 404", Status(404), "h", "服务器返回状态 404（找不到网页）"},
        {"status 500", Status(500), "h", "服务器返回状态 500（服务器内部错误）"},
        {"status 503", Status(503), "h", "服务器返回状态 503（服务暂时不可用）"},
        {"a status the table lacks", Status(418), "h", "服务器返回状态 418"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any mismatch with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GbkToUtf8(FetchCauseText(c.cause, c.host)), c.text);
    }
}

TEST(FailureText, UnusableAnswersHaveTheirTexts) {
    struct Case {
        AnswerCause cause;
        const char* code;
        const char* text;
    };
    // ErrorAnswer puts the code in parentheses when there is one and drops them when it is empty;
    // AnotherItem appends the code after a colon.
    const Case cases[] = {
        {AnswerCause::NotXml, "", "接口的回答不是 XML 文档"},
        {AnswerCause::NoItem, "", "接口的回答里没有宝贝"},
        {AnswerCause::ErrorAnswer, "27", "接口返回错误（代码 27）"},
        {AnswerCause::ErrorAnswer, "", "接口返回错误"},
        {AnswerCause::ItemGone, "15", "宝贝不存在或已下架"},
        {AnswerCause::PassingTrouble, "", "接口暂时故障，重试后仍未恢复"},
        {AnswerCause::AnotherItem, "99", "接口返回的宝贝ID不符：99"},
        {AnswerCause::NoListing, "", "网页里没有找到宝贝列表"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GbkToUtf8(AnswerCauseText(c.cause, c.code)), c.text) << c.text;
    }
}

// The kind behind libcurl's code, not behind its English text.
TEST(FailureText, KindsComeFromLibcurlsCode) {
    struct Case {
        CURLcode code;
        bool viaProxy;
        TransferFailure kind;
    };
    // viaProxy changes the kind only for CURLE_COULDNT_CONNECT, from Refused to ProxyUnreachable;
    // CURLE_RECV_ERROR is Cut either way, and CURLE_GOT_NOTHING has no kind of its own.
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, false, TransferFailure::Refused},
        {CURLE_COULDNT_CONNECT, true, TransferFailure::ProxyUnreachable},
        {CURLE_COULDNT_RESOLVE_PROXY, true, TransferFailure::ProxyUnreachable},
        {CURLE_COULDNT_RESOLVE_HOST, false, TransferFailure::Unresolved},
        {CURLE_PARTIAL_FILE, false, TransferFailure::Cut},
        {CURLE_RECV_ERROR, true, TransferFailure::Cut},
        {CURLE_OPERATION_TIMEDOUT, false, TransferFailure::TimedOut},
        {CURLE_PEER_FAILED_VERIFICATION, false, TransferFailure::Certificate},
        {CURLE_GOT_NOTHING, false, TransferFailure::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOfCurlCode(c.code, c.viaProxy), c.kind) << c.code;
    }
}

namespace {

// A local write's cause as the seller reads it: never the system's English
// alone for what a desktop meets, and an unknown one still names its number.
TEST(WriteFailureTextTest, CommonCausesReadInChineseOthersKeepTheirNumber) {
    // Error 0 gets a generic cannot-write text.
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOSPC, "磁盘空间不足"},       {EDQUOT, "磁盘空间不足"},
        {EFBIG, "文件太大，超过了系统允许的大小"}, {EROFS, "磁盘是只读的"},
        {EACCES, "没有写入的权限"},     {ENOENT, "文件夹不存在"},
        {ENOTDIR, "路径中有一段不是文件夹"}, {EISDIR, "这个位置是一个文件夹"},
        {0, "无法写入"},
    };
    for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(WriteFailureText(c.error)), c.text) << c.error;
    const std::string other = GbkToUtf8(WriteFailureText(EXDEV));
    // EXDEV is absent from the table, so only the prefix carrying its number up to the opening
    // bracket is fixed.
    EXPECT_TRUE(other.starts_with("系统错误 " + std::to_string(EXDEV) + "（")) << other;
}

}  // namespace
