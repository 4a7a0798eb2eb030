#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/Gbk.h"

// The engine speaks GBK; Qt speaks UTF-16. Conversion happens here only.
namespace velmora::gui {

inline QString FromGbk(std::string_view gbk) {
    return QString::fromStdString(platform::GbkToUtf8(gbk));
}

inline std::string ToGbk(const QString& text) {
    return platform::Utf8ToGbk(text.toStdString());
}

}  // namespace velmora::gui
