#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace velmora::openplatform {

struct RequestParameter {
    std::string name;
    std::string value;
};

using RequestParameters = std::vector<RequestParameter>;

// The fields asked of taobao.item.get. Signed and sent exactly as written:
// the final blank belongs to the value and the names that occur twice stay
// twice, because the gateway checks the signature over this very text.
inline constexpr std::string_view kItemGetFields =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,"
    "input_str,input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,"
    "outer_id,approve_status,has_discount,has_invoice,has_warranty,has_showcase,"
    "valid_thru,list_time,modified,delist_time,postage_id,location,freight_payer,"
    "post_fee,express_fee,ems_fee,has_warranty,item_weight,item_size,features ";

// Builds the addresses of signed gateway calls. Works only on its arguments
// and the clock, so the workers call it concurrently without a lock. The app
// secret goes into the signature and nowhere else: it is never kept, logged
// or put into the address.
class ApiClient {
public:
    // The signed taobao.item.get address for one item id (passed unchanged),
    // or "" when the app key or the app secret is empty.
    static std::string BuildItemGetUrl(std::string_view itemId, std::string_view appKey,
                                       std::string_view appSecret);

    // The general signed call. An empty format or sign method means "xml" or
    // "md5"; an empty session is left out. The signature is MD5 whatever the
    // sign method says. Values are not percent-encoded.
    static std::string BuildSignedUrl(std::string_view appKey, std::string_view appSecret,
                                      std::string_view session, std::string_view format,
                                      std::string_view signMethod, std::string_view apiMethod,
                                      RequestParameters parameters);

    // Orders by name, comparing unsigned bytes (a prefix sorts first).
    static void SortParameters(RequestParameters& parameters);

    // "2013-12-04 09:05:07": the local clock read as it stands, no time zone.
    static std::string RequestTimestamp();
    static std::string RequestTimestamp(const platform::LocalTime& t);
};

}  // namespace velmora::openplatform
