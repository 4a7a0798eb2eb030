#pragma once

#include <string>
#include <string_view>

#include "platform/HttpTransfer.h"
#include "platform/TransferControl.h"

// The picture fetch: a plain GET of an http or https address.
namespace velmora::net {

struct HttpGetOptions {
    int connectTimeoutMs = 15000;
    int totalTimeoutMs = 90000;  // time spent paused does not count
    // Shared by every fetch of one job: Cancel ends them all at once, Pause
    // holds them mid-download until Resume.
    platform::TransferControl* control = nullptr;
    // Bytes a body may have; a longer one is a failure.
    std::size_t maxBodyBytes = platform::kMaxResponseBytes;
};

// The body of a 2xx answer. Empty bytes for every failure: another scheme
// (also after a redirect), more than 5 redirects, a status outside 2xx, a
// time-out, a cut body, a body over maxBodyBytes, a cancelled fetch.
std::string HttpGet(std::string_view address, const HttpGetOptions& options = {});

}  // namespace velmora::net
