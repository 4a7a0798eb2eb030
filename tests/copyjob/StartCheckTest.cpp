/*
 * Table tests for the start refusals, their message texts and title, and which price percentages
 * count as usable.
 */
#include <gtest/gtest.h>

#include "copyjob/StartCheck.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using velmora::platform::GbkToUtf8;

namespace {

// The rows fix the order: zero rows wins over a missing path, and a bad path wins over too many
// rows. A path without an extension ("/dir.x/pkg") or with an empty stem ("/dir/.csv") counts as
// no save path.
TEST(StartCheck, Table) {
    struct C {
        int rows;
        std::string path;
        StartCheck expected;
    };
    const std::vector<C> cases = {
        {0, "", StartCheck::NothingListed},        {0, "/a.csv", StartCheck::NothingListed},
        {1, "", StartCheck::NoSavePath},           {1001, "", StartCheck::NoSavePath},
        {1001, "/a.csv", StartCheck::TooManyRows}, {1000, "/a.csv", StartCheck::Start},
        {1, "/a.csv", StartCheck::Start},          {1, "/dir.x/pkg", StartCheck::NoSavePath},
        {1, "/dir/.csv", StartCheck::NoSavePath},
    };
    for (const C& c : cases) EXPECT_EQ(CheckStart(c.rows, c.path), c.expected) << c.rows;
    EXPECT_EQ(GbkToUtf8(StartMessage(StartCheck::NoSavePath)), "请检查保存的文件名是否正确！");
    EXPECT_EQ(GbkToUtf8(StartMessage(StartCheck::TooManyRows)),
              "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！");
    // NothingListed maps to an empty message, so no box is shown for it.
    EXPECT_EQ(StartMessage(StartCheck::NothingListed), "");
    EXPECT_EQ(GbkToUtf8(StartMessageTitle()), "提示");
}

// Usable means a positive plain decimal up to 10000, optionally ending in %. Zero, negatives,
// exponents, leading spaces and anything above 10000 are rejected.
TEST(StartCheck, PricePercentIsANumberASellerMeans) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"110", true},      {"0.5", true},   {"10000", true}, {"80%", true},
        {"10000.01", false}, {"1e308", false}, {"1e5", false}, {"0", false},
        {"-5", false},      {"", false},     {"abc", false},  {" 110", false},
    };
    for (const auto& [percent, usable] : cases)
        EXPECT_EQ(PricePercentUsable(percent), usable) << percent;
}

}  // namespace
