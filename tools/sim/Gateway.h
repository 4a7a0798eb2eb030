#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/Catalog.h"

// The open platform gateway as the simulator plays it: request checks in the
// order the real gateway makes them, the MD5 signature, and the XML answers.
namespace velmora::sim {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Splits a raw query at "&" and "=" and percent-decodes names and values
// ("+" reads as a blank, as form encoding has it).
QueryParams ParseQuery(std::string_view rawQuery);
std::string PercentDecode(std::string_view text);
// The first value of `name`, or "" when it is absent.
std::string ParamValue(const QueryParams& params, std::string_view name);
bool HasParam(const QueryParams& params, std::string_view name);

// The signature the gateway expects: every parameter but "sign" whose name and
// value are not empty, ordered by name as unsigned bytes, joined as
// name + value, wrapped in the secret on both sides, MD5, upper-case hex.
std::string ExpectedSignature(const QueryParams& params, const std::string& secret);
std::string Md5UpperHex(std::string_view bytes);

struct GatewayCheck {
    bool ok = false;
    int code = 0;
    std::string msg, subCode, subMsg;
    const SimCredential* credential = nullptr;  // the app_key's credential, when known
    std::string itemId;
};

// Checks method, app_key, signature presence, timestamp, version, format,
// sign method, signature, and the required arguments.
GatewayCheck CheckItemGet(const QueryParams& params, const Catalog& catalog);

// "yyyy-mm-dd hh:mm:ss" with two-digit fields and values in range.
bool IsValidTimestamp(std::string_view text);

std::string ErrorAnswer(int code, const std::string& msg, const std::string& subCode,
                        const std::string& subMsg, const std::string& requestId);

// The success answer, holding the fields the request asked for (the `fields`
// parameter); `picHost` replaces the picture host placeholder.
std::string ItemGetAnswer(const SimItem& item, const std::string& fields,
                          const std::string& picHost);

// Text for an XML element: & < > " as entity references, and ' unless the
// caller writes HTML, whose pages keep the apostrophe as it is.
std::string XmlEscape(std::string_view text, bool apostrophe = true);

std::string CredentialDocument(const Catalog& catalog);

}  // namespace velmora::sim
