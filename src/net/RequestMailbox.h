#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Internet.h"

// The byte buffer through which a guarded request and its worker talk.
// Integers are 32-bit little-endian, a text is a 32-bit length and its bytes,
// a flag a 32-bit 0 or 1, a handle 64 bits. Each record replaces the whole
// previous content.
//
// A request record and a result record both begin with state 1. The mailbox
// therefore remembers whether the worker has written a record since the
// request: a request record the worker never replaced is never read back as
// a result. After the caller has taken the mailbox back (TakeExchange), the
// worker's writes fail and leave it unchanged.
namespace velmora::net {

struct RequestRecord {
    std::int32_t state = 1;
    std::string address;
    std::string method;
    std::string body;
    std::string cookie;
    bool wantCookies = false;
    std::string proxy;
    std::string extraHeaders;
    std::string userName;
    std::string password;
    bool wantHeaders = false;
    bool useCookieStore = false;
};

// The progress record (state 0) and the result record (state 1).
struct ExchangeRecord {
    std::int32_t state = 0;
    std::string headerText;
    std::string cookieText;
    std::string body;
    platform::InternetHandle request = 0;
    platform::InternetHandle connection = 0;
    platform::InternetHandle session = 0;
    // How the exchange ended (result record only): the answer's status, 0
    // when no whole answer came, and then why (a platform::TransferFailure)
    // with the transfer's own words.
    std::int32_t status = 0;
    std::int32_t failure = 0;
    std::string error;
};

class RequestMailbox {
public:
    void WriteRequest(const RequestRecord& record);
    bool ReadRequest(RequestRecord& record) const;
    // Written by the worker only. False once the caller has taken the mailbox.
    bool WriteExchange(const ExchangeRecord& record);
    // The caller takes the mailbox back: later worker writes fail. False when
    // the worker never wrote a record (the request record is still there).
    bool TakeExchange(ExchangeRecord& record);

    std::string Bytes() const;

private:
    mutable std::mutex mutex_;
    std::string buffer_;
    bool workerWrote_ = false;
    bool taken_ = false;
};

}  // namespace velmora::net
