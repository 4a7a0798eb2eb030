/*
 * A terminal host that converts everything it prints from GBK to UTF-8 and writes it under mutex_,
 * so lines from other threads do not interleave. While a progress line is shown, Log and
 * ShowMessage first erase it with a carriage return and the ANSI erase-line sequence, write their
 * text, then draw it again.
 */
#include "cli/CliHost.h"

#include <ostream>

#include "app/ItemList.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::cli {

void CliHost::Log(std::string_view line) {
    // CRLF becomes LF before the conversion; Log adds no newline of its own.
    const std::string text = platform::GbkToUtf8(platform::Replace(line, "\r\n", "\n"));
    std::lock_guard lock(mutex_);
    ClearProgress();
    out_ << text << std::flush;
    RedrawProgress();
}

void CliHost::ShowMessage(std::string_view text, std::string_view title) {
    const std::string utf8 = platform::GbkToUtf8(title) + " " + platform::GbkToUtf8(text);
    std::lock_guard lock(mutex_);
    ClearProgress();
    messages_ << utf8 << "\n" << std::flush;
    RedrawProgress();
}

void CliHost::AppendRow(std::string_view name, std::string_view price, std::string_view address,
                        std::string_view id) {
    // Not under mutex_: the row goes straight into app::Items().
    app::Items().Append(
        {std::string(name), std::string(price), std::string(address), std::string(id)});
}

void CliHost::Progress(int done, int total) {
    std::lock_guard lock(mutex_);
    done_ = done;
    total_ = total;
    // E.g. 3 of 10 shows 3/10; done_ and total_ are kept for Waiting.
    progress_ = std::to_string(done) + "/" + std::to_string(total);
    messages_ << "\r\x1b[K" << progress_ << std::flush;
}

void CliHost::Waiting(long long seconds, int total) {
    std::lock_guard lock(mutex_);
    // Uses the last counts from Progress; before any Progress total_ is 0 and the given total is
    // shown instead, e.g. 0/8.
    progress_ = std::to_string(done_) + "/" + std::to_string(total_ > 0 ? total_ : total);
    // A wait of zero or less shows the count alone.
    if (seconds > 0) progress_ += " 接口调用受限，等待 " + std::to_string(seconds) + " 秒";
    messages_ << "\r\x1b[K" << progress_ << std::flush;
}

void CliHost::EndProgress() {
    std::lock_guard lock(mutex_);
    ClearProgress();
    progress_.clear();
}

// ClearProgress and RedrawProgress rely on their callers holding mutex_.
void CliHost::ClearProgress() {
    if (!progress_.empty()) messages_ << "\r\x1b[K" << std::flush;
}

void CliHost::RedrawProgress() {
    if (!progress_.empty()) messages_ << progress_ << std::flush;
}

}  // namespace velmora::cli
