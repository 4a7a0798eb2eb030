#include "platform/Files.h"

#include <cstdio>
#include <fstream>

#include "platform/Gbk.h"

namespace velmora::platform {

std::filesystem::path NativePath(std::string_view gbkPath) {
    const std::string utf8 = GbkToUtf8(gbkPath);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string FromNativePath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return Utf8ToGbk(std::string(utf8.begin(), utf8.end()));
}

bool ReadFileBytes(std::string_view gbkPath, std::string& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(NativePath(gbkPath).c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    // A folder opens but cannot be read.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) bytes.clear();
    return ok;
}

bool WriteFileBytes(std::string_view gbkPath, std::string_view bytes) {
    std::ofstream out(NativePath(gbkPath), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace velmora::platform
