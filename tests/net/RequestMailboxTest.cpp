/*
 * Pins the byte layout of the mailbox through which a caller hands a request to a page-request
 * worker and reads a result back, and the rules on whose turn it is to write. Each record starts
 * with a 4-byte state. U32 and Text rebuild the expected bytes independently, so any change to the
 * layout shows up as a mismatch. The PageRequest cases check that the worker leaves the mailbox
 * untouched when it cannot connect or when the state is not a request.
 */
#include <gtest/gtest.h>

#include "net/PageRequest.h"
#include "net/RequestMailbox.h"

namespace velmora::net {
namespace {

// Four bytes, lowest first: 404 (0x194) gives 94 01 00 00.
std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}
// Length-prefixed text: "why" becomes U32(3) followed by its three bytes.
std::string Text(const std::string& t) {
    return U32(std::uint32_t(t.size())) + t;
}

TEST(RequestMailbox, RequestRecordHasTheByteLayoutOfTheWorkerContract) {
    RequestRecord r;
    r.address = "http://h/";
    r.method = "POST";
    r.body = "a=1";
    r.wantCookies = true;
    r.proxy = "p:8";
    r.extraHeaders = "X: 1\r\n";
    r.useCookieStore = true;
    RequestMailbox box;
    box.WriteRequest(r);
    // After state 1 come address, method and body, then an unset text, then the flags and texts in
    // record order; the flags are written as 4-byte 0 or 1.
    std::string expected = U32(1) + Text("http://h/") + Text("POST") + Text("a=1") + Text("") +
                           U32(1) + Text("p:8") + Text("X: 1\r\n") + Text("") + Text("") + U32(0) +
                           U32(1);
    EXPECT_EQ(box.Bytes(), expected);

    RequestRecord back;
    ASSERT_TRUE(box.ReadRequest(back));
    EXPECT_EQ(back.address, r.address);
    EXPECT_EQ(back.extraHeaders, r.extraHeaders);
    EXPECT_TRUE(back.wantCookies);
    EXPECT_FALSE(back.wantHeaders);
    EXPECT_TRUE(back.useCookieStore);
}

// WriteExchange overwrites the request with a result, and the three handles are 8 bytes each,
// lowest byte first.
TEST(RequestMailbox, ResultRecordReplacesTheRequestAndCarriesHandles) {
    RequestMailbox box;
    box.WriteRequest(RequestRecord{});
    ExchangeRecord r;
    r.state = 1;
    r.headerText = "HTTP/1.1 200 OK\r\n";
    r.body = std::string("a\0b", 3);
    r.request = 0x1122334455667788ull;
    r.connection = 2;
    r.session = 3;
    r.status = 404;
    r.failure = 2;
    r.error = "why";
    ASSERT_TRUE(box.WriteExchange(r));
    std::string bytes = box.Bytes();
    EXPECT_EQ(bytes.substr(0, 4), U32(1));
    // The outcome (status, failure, error text) follows the three handles.
    const std::size_t outcome = 4 + 4 + (4 + 3);
    // Traced: 4 for the state, 4+17 for the header text, 4, then 4+3 for the body, 24 for the
    // handles and 15 for the outcome give 75 bytes.
    EXPECT_EQ(bytes.size(), 4 + (4 + r.headerText.size()) + 4 + (4 + 3) + 3 * 8 + outcome);
    // The request handle is the first of the three handles, so it starts 24 bytes before the
    // outcome.
    EXPECT_EQ(bytes.substr(bytes.size() - outcome - 24, 8), "\x88\x77\x66\x55\x44\x33\x22\x11");
    EXPECT_EQ(bytes.substr(bytes.size() - outcome), U32(404) + U32(2) + U32(3) + "why");

    ExchangeRecord back;
    ASSERT_TRUE(box.TakeExchange(back));
    EXPECT_EQ(back.state, 1);
    EXPECT_EQ(back.body, r.body);
    EXPECT_EQ(back.request, r.request);
    EXPECT_EQ(back.session, 3u);
    EXPECT_EQ(back.status, 404);
    EXPECT_EQ(back.failure, 2);
    EXPECT_EQ(back.error, "why");
}

// TakeExchange must reject a mailbox that still holds a request, so a caller never reads its own
// request back as a result.
TEST(RequestMailbox, RequestRecordIsNeverTakenForAResult) {
    RequestMailbox box;
    RequestRecord r;
    r.address = "x";
    box.WriteRequest(r);  // begins with state 1 like a result record
    ExchangeRecord back;
    EXPECT_FALSE(box.TakeExchange(back));
}

// Once the caller has taken a result, a late worker write returns false and leaves every byte as
// it was.
TEST(RequestMailbox, WorkerWritesFailOnceTheCallerTookTheMailbox) {
    RequestMailbox box;
    box.WriteRequest(RequestRecord{});
    ExchangeRecord progress;
    progress.request = 7;
    // A write made before the caller takes the mailbox is accepted.
    ASSERT_TRUE(box.WriteExchange(progress));
    ExchangeRecord back;
    ASSERT_TRUE(box.TakeExchange(back));
    std::string before = box.Bytes();
    ExchangeRecord late;
    late.state = 1;
    late.body = "late";
    EXPECT_FALSE(box.WriteExchange(late));
    EXPECT_EQ(box.Bytes(), before);
}

TEST(PageRequest, LeavesTheRequestRecordWhenTheConnectionCannotBeOpened) {
    RequestMailbox box;
    RequestRecord r;
    r.address = "http://127.0.0.1:0/";  // port 0 cannot be connected to
    box.WriteRequest(r);
    std::string before = box.Bytes();
    // A failed connect leaves the request record byte for byte, so no result can be taken.
    PageRequest(box);
    EXPECT_EQ(box.Bytes(), before);
    ExchangeRecord back;
    EXPECT_FALSE(box.TakeExchange(back));
}

TEST(PageRequest, IgnoresAMailboxWhoseStateIsNotARequest) {
    RequestMailbox box;
    RequestRecord r;
    r.state = 0;
    r.address = "http://127.0.0.1:1/";
    box.WriteRequest(r);
    // With state 0, PageRequest leaves the mailbox alone.
    PageRequest(box);
    ExchangeRecord back;
    EXPECT_FALSE(box.TakeExchange(back));
}

}  // namespace
}  // namespace velmora::net
