#pragma once

#include <string>

namespace velmora::copyjob {

// One copied item, built by one worker and never shared. Every field is GBK
// text; the names follow the elements of the taobao.item.get answer.
struct ItemRecord {
    std::string itemId;
    std::string title;
    std::string cid;
    std::string seller_cids;
    std::string state;
    std::string city;
    std::string price;
    std::string num;
    std::string features;
    std::string item_size;
    std::string item_weight;
    std::string valid_thru;
    std::string freight_payer;
    std::string ems_fee;
    std::string express_fee;
    std::string post_fee;
    std::string list_time;
    std::string props;
    std::string modified;
    std::string approve_status;
    std::string has_warranty;
    std::string skus;
    std::string input_pids;
    std::string input_str;
    std::string outer_id;
    std::string property_alias;
    std::string desc;
    std::string pictures;

    bool operator==(const ItemRecord&) const = default;
};

}  // namespace velmora::copyjob
