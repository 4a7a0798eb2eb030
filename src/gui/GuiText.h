#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "platform/Gbk.h"

// The engine speaks GBK; Qt speaks UTF-16. Conversion happens here only.
namespace velmora::gui {

inline QString FromGbk(std::string_view gbk) {
    return QString::fromStdString(platform::GbkToUtf8(gbk));
}

inline std::string ToGbk(const QString& text) {
    return platform::Utf8ToGbk(text.toStdString());
}

// File paths keep every character on their way to the file system and back
// (platform::PathFromUtf8), whatever GBK can hold.
inline std::string ToGbkPath(const QString& path) {
    return platform::PathFromUtf8(path.toStdString());
}
inline QString FromGbkPath(std::string_view gbkPath) {
    return QString::fromStdString(platform::PathToUtf8(gbkPath));
}

}  // namespace velmora::gui
