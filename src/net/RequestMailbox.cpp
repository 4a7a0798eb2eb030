/*
 * Encodes the request and exchange records into the mailbox's single buffer and decodes them back,
 * all under one mutex. WriteRequest clears both marks, WriteExchange refuses once TakeExchange has
 * set taken_, and TakeExchange decodes only a record the worker wrote, so neither side reads the
 * other's record as its own.
 */
#include "net/RequestMailbox.h"

namespace velmora::net {
namespace {

void PutU32(std::string& out, std::uint32_t v) {
    // The lowest byte comes first: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::string& text) {
    // "ab" is written as 02 00 00 00 followed by 'a' 'b'.
    PutU32(out, std::uint32_t(text.size()));
    out += text;
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool U32(std::uint32_t& v) {
        // Every check runs before pos_ advances, so pos_ never passes the end and the subtraction
        // cannot wrap. A short buffer fails the read and leaves pos_ unchanged.
        if (bytes_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(bytes_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool U64(std::uint64_t& v) {
        if (bytes_.size() - pos_ < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(std::uint8_t(bytes_[pos_ + i])) << (8 * i);
        pos_ += 8;
        return true;
    }
    bool I32(std::int32_t& v) {
        std::uint32_t u = 0;
        if (!U32(u)) return false;
        v = std::int32_t(u);
        return true;
    }
    bool Flag(bool& v) {
        std::uint32_t u = 0;
        if (!U32(u)) return false;
        v = u != 0;
        return true;
    }
    bool Text(std::string& v) {
        std::uint32_t n = 0;
        // A length greater than the bytes left fails the read rather than copying past the end.
        if (!U32(n) || bytes_.size() - pos_ < n) return false;
        v.assign(bytes_, pos_, n);
        pos_ += n;
        return true;
    }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

void RequestMailbox::WriteRequest(const RequestRecord& r) {
    std::string out;
    PutU32(out, std::uint32_t(r.state));
    PutText(out, r.address);
    PutText(out, r.method);
    PutText(out, r.body);
    PutText(out, r.cookie);
    PutU32(out, r.wantCookies ? 1 : 0);
    PutText(out, r.proxy);
    PutText(out, r.extraHeaders);
    PutText(out, r.userName);
    PutText(out, r.password);
    PutU32(out, r.wantHeaders ? 1 : 0);
    PutU32(out, r.useCookieStore ? 1 : 0);
    // The record is encoded outside the lock; only the swap into the buffer and the reset of the
    // marks are guarded.
    std::lock_guard lock(mutex_);
    buffer_ = std::move(out);
    workerWrote_ = false;
    taken_ = false;
}

bool RequestMailbox::ReadRequest(RequestRecord& r) const {
    std::lock_guard lock(mutex_);
    Reader in(buffer_);
    // Fields are read in the order WriteRequest wrote them. The first missing or truncated field
    // ends the chain with false, and the fields before it stay filled.
    return in.I32(r.state) && in.Text(r.address) && in.Text(r.method) && in.Text(r.body) &&
           in.Text(r.cookie) && in.Flag(r.wantCookies) && in.Text(r.proxy) &&
           in.Text(r.extraHeaders) && in.Text(r.userName) && in.Text(r.password) &&
           in.Flag(r.wantHeaders) && in.Flag(r.useCookieStore);
}

bool RequestMailbox::WriteExchange(const ExchangeRecord& r) {
    std::string out;
    out.reserve(r.body.size() + r.headerText.size() + r.cookieText.size() + 40);
    PutU32(out, std::uint32_t(r.state));
    PutText(out, r.headerText);
    PutText(out, r.cookieText);
    PutText(out, r.body);
    PutU64(out, r.request);
    PutU64(out, r.connection);
    PutU64(out, r.session);
    PutU32(out, std::uint32_t(r.status));
    PutU32(out, std::uint32_t(r.failure));
    PutText(out, r.error);
    std::lock_guard lock(mutex_);
    if (taken_) return false;
    buffer_ = std::move(out);
    workerWrote_ = true;
    return true;
}

bool RequestMailbox::TakeExchange(ExchangeRecord& r) {
    std::lock_guard lock(mutex_);
    // taken_ is set even when nothing is decoded, so a worker still running cannot leave a result
    // afterwards.
    taken_ = true;
    if (!workerWrote_) return false;
    Reader in(buffer_);
    return in.I32(r.state) && in.Text(r.headerText) && in.Text(r.cookieText) && in.Text(r.body) &&
           in.U64(r.request) && in.U64(r.connection) && in.U64(r.session) && in.I32(r.status) &&
           in.I32(r.failure) && in.Text(r.error);
}

std::string RequestMailbox::Bytes() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

}  // namespace velmora::net
