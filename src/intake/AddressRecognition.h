#pragma once

#include <string>
#include <string_view>

#include "net/GuardedRequest.h"

// What a press of "添加到列表" does with the address box's text: by the
// input mode, one item row ("单品"), or a crawl of a whole shop ("店铺") or of
// one shop category ("列表"). Log lines and rows go through the front end
// (platform::Host); the fetches block the calling thread.
namespace velmora::intake {

enum class Recognition {
    Nothing,       // blank box or no mode (or stopped): nothing more logged
    ItemAdded,     // one row appended
    CrawlStarted,  // the crawler threads are running
    NotRecognised  // an error line was logged
};

// `boxText` and `inputMode` are GBK; the item page hosts come from the
// program's endpoints. A cancel of `control` (from any thread) cuts the
// fetch of the item page or of the first listing page at once; nothing is
// logged for it and no crawl starts.
Recognition AddToList(std::string_view boxText, std::string_view inputMode,
                      platform::TransferControl* control = nullptr);

// Seconds each listing page of the crawls started from now on may take (0,
// the default: the request's own 90 s).
void SetListingPageTimeout(int seconds);

// The log line for a page that could not be read: the address and why
// (refused, unknown host, time-out, certificate, the answer's status).
std::string FetchFailureLine(std::string_view address, const net::FetchOutcome& outcome);

// The box's prompt in a mode ("请输入宝贝地址", ...); empty for no mode.
std::string AddressPrompt(std::string_view inputMode);
// The box's text after a left-button press: emptied when it shows a prompt.
std::string AddressAfterClick(std::string_view boxText);
// The box's text after it lost the focus: the mode's prompt when empty.
std::string AddressAfterLeave(std::string_view boxText, std::string_view inputMode);

}  // namespace velmora::intake
