#include "app/FirstStart.h"


#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "platform/Profile.h"

namespace velmora::app {
namespace {

using platform::Gbk;

// Accepts only ASCII letters and digits, plus "-" and "_" when allowMarks is set. Empty text
// passes, so callers check emptiness themselves.
bool Word(std::string_view text, bool allowMarks) {
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && !(allowMarks && (c == '-' || c == '_'))) return false;
    }
    return true;
}

// The secret as the document keeps it: turned so that RotateSecret (its
// last 29 bytes, then its first 3) gives it back.
std::string StoredSecret(std::string_view secret) {
    // For a 32-byte secret s, the stored form is s[29..31] followed by s[0..28]. RotateSecret
    // takes the last 29 bytes, s[0..28], then the first 3, s[29..31], giving s back. Fewer than 29
    // bytes makes substr(29) throw std::out_of_range.
    return std::string(secret.substr(29)) + std::string(secret.substr(0, 29));
}

}  // namespace

std::string OptionsTemplate() {
    // In the file's own code page (GBK), as every text the program writes
    // there: the seller who opens it reads Chinese.
    static const char* const kLines[] = {
        "; Velmora 设置文件。以“;”开头的行是说明。",
        "; 页面“下载配置”会在下面自动写入它自己的各节。",
        "",
        "[SERVER]",
        "; Velmora 服务的地址，程序从它读取预定信息 appjiami3.xml：",
        "; http://、https:// 或 file://（放有 appjiami3.xml 的文件夹）。",
        "; 留空：内置地址。“连接设置…”会设置它，也可以用",
        ";   velmora-cli setup --service 地址",
        "service=",
        "; 开放平台网关，[https://]主机[:端口]（不写协议时为 http）。",
        "; 留空：gw.api.taobao.com。",
        "gateway=",
        "; 淘宝宝贝页面的主机，主机[:端口]。留空：item.taobao.com。",
        "item_host=",
        "; 天猫宝贝页面的主机，主机[:端口]。留空：detail.tmall.com。",
        "mall_host=",
        "; 除系统证书外，https 还信任的 CA 证书文件（PEM）。",
        "; 留空：只用系统的证书。",
        "ca_file=",
        "; 所有请求经过的代理服务器：http://、https://、socks5:// 或 socks5h://",
        "; 开头，可带 用户:密码@。留空：使用系统的代理变量（http_proxy 等）。",
        "; 离线试用从不经过代理。",
        "proxy=",
    };
    // Each line is converted to GBK and ended with "\r\n", the last one included.
    std::string text;
    for (const char* line : kLines) {
        text += Gbk(line);
        text += "\r\n";
    }
    return text;
}

bool EnsureOptionsFile(const std::filesystem::path& optionsPath) {
    const std::filesystem::path& path = optionsPath;
    std::error_code ec;
    // An existing file is left as it is. An error while checking counts as absent, so a write is
    // attempted.
    if (std::filesystem::exists(path, ec)) return true;
    std::filesystem::create_directories(path.parent_path(), ec);
    return platform::WriteFileBytes(optionsPath, OptionsTemplate());
}

bool SaveServiceAddress(const std::filesystem::path& optionsPath, std::string_view service) {
    const std::filesystem::path& path = optionsPath;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Directories come first so that a new file can be created. Only the one key is written.
    return platform::WriteProfileString(optionsPath, "SERVER", "service", service);
}

std::string NotSavedLine(std::string_view whatUtf8, const std::filesystem::path& path) {
    // The two leading blanks and the final "\r\n" give the shape LogLine's messages have.
    return "  " + Gbk(whatUtf8) + Gbk("没有保存：无法写入 ") + platform::ShownPath(path) + "\r\n";
}

std::string CheckOwnCredential(std::string_view appKey, std::string_view appSecret) {
    // Only the first failing rule is reported. The key must be 1 to 64 letters, digits, "-" or
    // "_". The secret must be exactly 32 letters or digits, the length StoredSecret's turn needs.
    // An empty result means both pass.
    if (appKey.empty() || appKey.size() > 64 || !Word(appKey, true)) {
        return Gbk("App Key 只能由字母、数字、“-”和“_”组成（最多 64 个）");
    }
    if (appSecret.size() != 32 || !Word(appSecret, false)) {
        return Gbk("App Secret 应为 32 个字母或数字");
    }
    return {};
}

std::string OwnCredentialDocument(std::string_view appKey, std::string_view appSecret) {
    // Key and secret are inserted as they are. With the characters CheckOwnCredential admits, none
    // needs escaping inside the quotes. The root with one child carrying both attributes is the
    // shape ParseCredentialDocument reads.
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<velmora>\r\n  <credential appkey=\"" +
           std::string(appKey) + "\" appsecret=\"" + StoredSecret(appSecret) +
           "\"/>\r\n</velmora>\r\n";
}

std::string FileServiceAddress(const std::filesystem::path& folder) {
    return "file://" + platform::PercentEncode(folder.native(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
           });
}

StoredCredential StoreOwnCredential(const std::filesystem::path& folder, std::string_view appKey,
                                    std::string_view appSecret) {
    StoredCredential result;
    // Nothing is written for a rejected key or secret; the result carries only the error.
    result.error = CheckOwnCredential(appKey, appSecret);
    if (!result.error.empty()) return result;
    std::error_code ec;
    // A failure here is not reported by itself; the write below fails and gives the reason.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path path = folder / "appjiami3.xml";
    platform::WriteFailure failure;
    if (!platform::WritePrivateFileBytes(path, OwnCredentialDocument(appKey, appSecret), &failure)) {
        result.error = Gbk("凭据文件 ") + platform::ShownPath(path) + Gbk(" 无法写入：") + failure.reason;
        return result;
    }
    result.stored = true;
    // The service address is set only after a successful write, together with `stored`.
    result.service = FileServiceAddress(folder);
    return result;
}

}  // namespace velmora::app
