#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What a first start (or a seller mending the connection) writes: the
// settings file with its [SERVER] section explained, the service address,
// and a credential document of the seller's own App Key. Texts are GBK.
namespace velmora::app {

// The options.ini of a first start: a [SERVER] section with every key
// present, empty (the built-in default), each explained in a comment.
std::string OptionsTemplate();
// Writes OptionsTemplate() to `optionsPath` (creating its folder) when no
// file is there; an existing file is left as it is. True when the file is
// there afterwards.
bool EnsureOptionsFile(const std::filesystem::path& optionsPath);

// [SERVER] service of the settings file; false when it was not written.
bool SaveServiceAddress(const std::filesystem::path& optionsPath, std::string_view service);

// The log line for a settings write that failed (GBK), "  WHAT没有保存：无法写入
// PATH\r\n"; `whatUtf8` names what was lost ("服务地址").
std::string NotSavedLine(std::string_view whatUtf8, const std::filesystem::path& path);

// A seller's own App Key and App Secret: the key letters, digits, '-' and
// '_' (at most 64), the secret exactly 32 letters and digits, as the open
// platform hands them out. Empty when both are fine, else what is wrong
// (GBK), naming neither value.
std::string CheckOwnCredential(std::string_view appKey, std::string_view appSecret);

// The credential document holding this one credential, in the form the
// service's has (the secret turned as ParseCredentialDocument expects).
std::string OwnCredentialDocument(std::string_view appKey, std::string_view appSecret);

// The file:// base address of a folder, its bytes percent-encoded where a
// URL needs it.
std::string FileServiceAddress(const std::filesystem::path& folder);

struct StoredCredential {
    bool stored = false;
    std::string service;  // the base address that reads the document back
    std::string error;    // GBK, when not stored
};

// Stores the credential as `<folder>/appjiami3.xml` (the folder is made
// when missing): readable by the owner only (0600), written whole through a
// temporary file beside it, or not at all. The secret is never part of the
// error text.
StoredCredential StoreOwnCredential(const std::filesystem::path& folder, std::string_view appKey,
                                    std::string_view appSecret);

}  // namespace velmora::app
