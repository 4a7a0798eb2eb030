#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <filesystem>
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

// File paths are the system's own bytes in the engine, whatever GBK can
// hold: Qt's file-name encoding turns them into text and back.
inline std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
inline QString FromPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Where packages go unless the seller chose a folder: "Velmora数据包" in
// the documents folder, where a seller looks for files (the program's own
// folder is hidden below the home folder).
std::filesystem::path UsualSaveFolder();

}  // namespace velmora::gui
