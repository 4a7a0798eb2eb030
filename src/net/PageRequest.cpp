/*
 * Runs one page exchange on a worker thread and talks to its caller only through a RequestMailbox.
 * PageRequest reads the request record, then opens the session, the connection and the request in
 * that order. It publishes the three handles as a progress record so the caller can cancel, then
 * sends GET or POST. It reads the whole body and, when needed, the header block, and passes
 * cookies to MergeCookies or the process's cookie store. Last it writes a result record; if the
 * caller already took the mailbox, the write fails and the worker closes the handles itself.
 */
#include "net/PageRequest.h"

#include <string>
#include <vector>

#include "net/TextBetween.h"
#include "net/Url.h"
#include "platform/Internet.h"
#include "platform/Text.h"

namespace velmora::net {
namespace {

using namespace velmora::platform;

constexpr std::uint32_t kReadPiece = 2048;
constexpr std::uint32_t kHeaderBuffer = 2048;

void CloseAll(InternetHandle request, InternetHandle connection, InternetHandle session) {
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    if (session) InternetCloseHandle(session);
}

// The raw header block. A block larger than the first buffer is read again
// with the size the query asks for, so long cookie lists are not lost.
std::string QueryRawHeaders(InternetHandle request) {
    // The buffer starts filled with blanks and length starts as its capacity. On success length
    // comes back as the bytes written, so resize drops the unused tail.
    std::string buffer(kHeaderBuffer, ' ');
    std::uint32_t length = kHeaderBuffer;
    if (HttpQueryInfo(request, kHttpQueryRawHeadersCrlf, buffer.data(), &length)) {
        buffer.resize(length);
        return buffer;
    }
    // When the first query fails, length holds the size the block needs, and only a larger size is
    // worth a second try.
    if (length > kHeaderBuffer) {
        buffer.assign(length, ' ');
        if (HttpQueryInfo(request, kHttpQueryRawHeadersCrlf, buffer.data(), &length)) {
            buffer.resize(length);
            return buffer;
        }
    }
    // Nothing could be read: the buffer stays as it was filled.
    return std::string(kHeaderBuffer, ' ');
}

void StoreAnswerCookies(const std::string& headerText, const std::string& address) {
    std::string url = "http://" + UrlHost(address);
    std::size_t pos = 0;
    while (pos < headerText.size()) {
        std::size_t end = headerText.find("\r\n", pos);
        if (end == std::string::npos) end = headerText.size();
        std::string_view line(headerText.data() + pos, end - pos);
        // 12 is the length of "Set-Cookie: ", so "Set-Cookie: sid=abc; path=/" stores name "sid"
        // with data "abc; path=/". A line without "=" stores its whole rest as the name, with
        // empty data.
        if (Contains(line, "Set-Cookie") && line.size() > 12) {
            std::string_view rest = line.substr(12);
            std::size_t eq = rest.find('=');
            std::string_view name = rest.substr(0, eq);
            std::string_view data =
                eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1);
            InternetSetCookie(url, name, data);
        }
        // This steps past the CR LF. On the last line end equals the text's size, so pos passes it
        // and the loop ends.
        pos = end + 2;
    }
}

}  // namespace

void PageRequest(RequestMailbox& mailbox) {
    RequestRecord req;
    // A record that cannot be decoded, or whose state is not 1, gets no result at all, so the
    // caller's TakeExchange finds no worker record.
    if (!mailbox.ReadRequest(req) || req.state != 1) return;

    // A proxy made only of blanks counts as none; a given proxy is named for http only.
    bool viaProxy = !RemoveBlanks(req.proxy).empty();
    InternetHandle session =
        viaProxy ? InternetOpen(kPageAgent, kInternetOpenTypeProxy, "http=" + req.proxy)
                 : InternetOpen(kPageAgent, kInternetOpenTypeDirect, "");
    if (!session) return;

    auto given = [](const std::string& s) { return RemoveBlanks(s).empty() ? std::string() : s; };
    InternetHandle connection =
        InternetConnect(session, UrlHost(req.address), UrlPort(req.address), given(req.userName),
                        given(req.password), kInternetServiceHttp);
    if (!connection) {
        CloseAll(0, 0, session);
        return;
    }

    bool cookieGiven = !TrimBlanks(req.cookie).empty();
    std::uint32_t flags = kInternetFlagReload;
    if (UrlIsSecure(req.address)) flags |= kInternetFlagSecure;
    // A cookie text of the caller's own keeps the process's store out unless useCookieStore asks
    // for both.
    if (cookieGiven && !req.useCookieStore) flags |= kInternetFlagNoCookies;
    InternetHandle request =
        HttpOpenRequest(connection, req.method, UrlPath(req.address), "HTTP/1.1", flags);
    if (!request) {
        CloseAll(0, connection, session);
        return;
    }

    std::string headers = req.extraHeaders;
    if (!Contains(headers, "Accept: ", true)) {
        headers +=
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
            "application/x-shockwave-flash, application/vnd.ms-excel, "
            "application/vnd.ms-powerpoint, application/msword, */*\r\n";
    }
    if (!Contains(headers, "Referer: ", true)) headers += "Referer: " + req.address + "\r\n";
    if (!Contains(headers, "Accept-Language: ", true)) headers += "Accept-Language: zh-cn\r\n";
    // Unlike the other lines, the Cookie line is added to the request handle itself, not to the
    // headers text sent below.
    if (cookieGiven) HttpAddRequestHeaders(request, "Cookie: " + req.cookie + "\r\n");

    ExchangeRecord record;
    record.request = request;
    record.connection = connection;
    record.session = session;
    // Publish the handles before the exchange, so a caller that gives up can
    // cancel it. If the caller has already given up, nobody would close them.
    if (!mailbox.WriteExchange(record)) {
        CloseAll(request, connection, session);
        return;
    }

    // The method is compared in lower case but was opened above as given, so "Post" goes out as
    // "Post" with the POST body handling.
    std::string method = AsciiLower(req.method);
    if (method.empty() || method == "get") {
        HttpSendRequest(request, headers, "");
    } else if (method == "post") {
        if (!req.body.empty()) {
            if (!Contains(headers, "Content-Type: ", true))
                headers += "Content-Type: application/x-www-form-urlencoded\r\n";
            // Content-Length counts the body's bytes: "a=1&b=2" gives 7. An empty body sends
            // neither this line nor Content-Type.
            headers += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
        }
        HttpSendRequest(request, headers, req.body);
    } else {
        return;  // the progress record stays; the caller closes the handles
    }

    std::string body;
    std::vector<char> piece(kReadPiece);
    for (;;) {
        std::uint32_t got = 0;
        // A failed read and a zero-byte read both end the body; whatever arrived before that is
        // kept.
        if (!InternetReadFile(request, piece.data(), kReadPiece, &got) || got == 0) break;
        body.append(piece.data(), got);
    }

    std::string headerText;
    // The header block is queried only when something uses it: the caller's copy, the cookie text
    // or the cookie store.
    if (req.wantHeaders || req.wantCookies || req.useCookieStore)
        headerText = QueryRawHeaders(request);
    std::string cookieText;
    if (req.wantCookies && Contains(headerText, "Set-Cookie:"))
        MergeCookies(headerText, cookieText);
    if (req.useCookieStore && Contains(headerText, "Set-Cookie:"))
        StoreAnswerCookies(headerText, req.address);

    long status = 0;
    TransferFailure failure = TransferFailure::None;
    // status stays 0 when no whole answer came; failure then says why, and record.error takes the
    // transfer's own words.
    HttpQueryOutcome(request, &status, &failure, &record.error);
    record.status = std::int32_t(status);
    record.failure = std::int32_t(failure);

    record.state = 1;
    record.headerText = req.wantHeaders ? std::move(headerText) : std::string();
    record.cookieText = std::move(cookieText);
    record.body = std::move(body);
    // This write fails only when the caller took the mailbox in the meantime, so no one would
    // close the handles unless they are closed here.
    if (!mailbox.WriteExchange(record)) CloseAll(request, connection, session);
}

}  // namespace velmora::net
