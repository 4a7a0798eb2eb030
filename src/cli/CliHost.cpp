#include "cli/CliHost.h"

#include <iostream>

#include "app/ItemList.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace velmora::cli {

void CliHost::Log(std::string_view line) {
    const std::string text = platform::GbkToUtf8(platform::Replace(line, "\r\n", "\n"));
    std::lock_guard lock(mutex_);
    std::cout << text << std::flush;
}

void CliHost::ShowMessage(std::string_view text, std::string_view title) {
    const std::string utf8 = platform::GbkToUtf8(title) + " " + platform::GbkToUtf8(text);
    std::lock_guard lock(mutex_);
    std::cerr << utf8 << "\n" << std::flush;
}

void CliHost::AppendRow(std::string_view name, std::string_view price, std::string_view address,
                        std::string_view id) {
    app::Items().Append(
        {std::string(name), std::string(price), std::string(address), std::string(id)});
}

}  // namespace velmora::cli
