/*
 * Checks the exact text of the log lines a copy job writes: lines for each worker, for each
 * picture and for the whole job. Each builder in lines:: returns GBK bytes, and the tests convert
 * them to UTF-8 with GbkToUtf8 and compare them with literal text. Spacing, full-width punctuation
 * and the CRLF ending are therefore all part of what is checked. Paths are turned into GBK, and
 * any character GBK lacks, or any byte that is not UTF-8, is shown as "?".
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copyjob/LogLines.h"
#include "platform/Gbk.h"

using namespace velmora::copyjob;
using velmora::platform::Gbk;
using velmora::platform::GbkToUtf8;

namespace {

// The texts are written out again here, character for character, rather than
// derived from the code under test.
TEST(LogLines, WorkerLines) {
    // The item name is passed in as GBK bytes, the form in which a worker holds it.
    const std::string name = Gbk("连衣裙 夏");
    // The numeric arguments are worker, item and total. For example, (2, 7, 20) shows worker 2 on
    // item 7 of 20, and the ReadStep value picks the start or done text for the fields or the
    // description.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {lines::ItemTaken(2, 7, 20, name), "线程：2  开始下载 第：7/20 个宝贝:连衣裙 夏\r\n"},
        {lines::Retrying(2, 7), "线程：2  第7个宝贝下载失败！正在重试！\r\n"},
        {lines::RetriesUsedUp(2, 7),
         "线程：2  第7个宝贝下载失败！####################请下载完成后，对该宝贝进行重试！\r\n"},
        {lines::ReadStepLine(2, 7, 20, lines::ReadStep::FieldsStart), "线程：2  开始获取 第：7/20 个宝贝   基本信息！\r\n"},
        {lines::ReadStepLine(2, 7, 20, lines::ReadStep::FieldsDone), "线程：2  获取成功 第：7/20 个宝贝   基本信息！\r\n"},
        {lines::ReadStepLine(2, 7, 20, lines::ReadStep::DescriptionStart), "线程：2  开始获取 第：7/20  个宝贝   描述信息！\r\n"},
        {lines::ReadStepLine(2, 7, 20, lines::ReadStep::DescriptionDone), "线程：2  成功获取 第：7/20  个宝贝   描述信息！\r\n"},
        {lines::ItemDone(2, 7, 20), " 线程：2 第：7/20 个宝贝 下载完成！\r\n"},
        {lines::ItemNotWritten(2, 7, 20), " 线程：2 第：7/20 个宝贝 未写入数据包！\r\n"},
    };
    // Comparing in UTF-8 lets the expected text be written as plain literals in this source file.
    for (const auto& [actual, expected] : cases) EXPECT_EQ(GbkToUtf8(actual), expected);
    // The name goes in as the GBK bytes it is, not converted twice.
    EXPECT_NE(lines::ItemTaken(2, 7, 20, name).find(name), std::string::npos);
}

TEST(LogLines, PictureLines) {
    // The arguments are worker, item, total, picture and picture count. For example, (1, 3, 9, 2,
    // 4) shows worker 1 on item 3 of 9, at picture 2 of 4. PictureSet picks the main-picture or
    // property-picture wording.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {lines::DescPictureSkipped(1, 3, 9, 2, 4),
         " 线程：1  正在下载第:3/9 个宝贝 描述图片 2/4  非淘宝空间图片 已跳过\r\n"},
        {lines::DescPictureFetching(1, 3, 9, 2, 4),
         " 线程：1  正在下载第:3/9 个宝贝 描述图片 2/4\r\n"},
        {lines::DescPictureRemoved(1, 3, 9, 2, 4),
         " 线程：1  第:3/9 个宝贝 描述图片 字节集为0 已经删除 2/4\r\n"},
        {lines::DescPictureRetrying(1, 3, 9, 2, 4),
         " 线程：1  第:3/9 个宝贝 描述图片 字节集为0 正在重新下载 2/4\r\n"},
        {lines::DescPictureRetryFailed(1, 3, 9, 2, 4),
         " 线程：1  第:3/9 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 2/4\r\n"},
        {lines::PicturesStart(lines::PictureSet::Main, 3, 9), "  开始下载 第：3/9  个宝贝   宝贝主图数据！\r\n"},
        {lines::PictureFetching(lines::PictureSet::Main, 1, 5), "  正在下载 第：1/5  张 宝贝主图数据... \r\n"},
        {lines::PicturesDone(lines::PictureSet::Main, 3, 9), "  下载完毕 第：3/9  个宝贝   宝贝主图数据！\r\n"},
        {lines::PicturesStart(lines::PictureSet::Prop, 3, 9), "  开始下载 第：3/9  个宝贝   销售属性图片数据！\r\n"},
        {lines::PictureFetching(lines::PictureSet::Prop, 1, 5), "  正在下载 第：1/5  张 销售属性图片数据... \r\n"},
        {lines::PicturesDone(lines::PictureSet::Prop, 3, 9), "  下载完毕 第：3/9  个宝贝   销售属性图片数据！\r\n"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(GbkToUtf8(actual), expected);
}

TEST(LogLines, JobLines) {
    // RowsWithId puts the count it is given into the line, here 998.
    EXPECT_EQ(GbkToUtf8(lines::RowsWithId(998)), "  去除空ID宝贝【实际宝贝数量为998  个宝贝】\r\n");
    // JobCounts takes worker, item, total, succeeded and failed. With 18 succeeded the line ends
    // with the writing-file note. With 0 succeeded there is nothing to write, so the next case
    // expects the note to be left out.
    EXPECT_EQ(GbkToUtf8(lines::JobCounts(4, 0, 20, 18, 2)),
              " 线程：4 第：0/20 个宝贝 下载完成！成功： 18 失败：2 正在写文件...\r\n");
    EXPECT_EQ(GbkToUtf8(lines::JobCounts(1, 3, 3, 0, 3)),
              " 线程：1 第：3/3 个宝贝 下载完成！成功： 0 失败：3\r\n")
        << "nothing to write: no \"正在写文件\"";
    EXPECT_EQ(GbkToUtf8(lines::PackageWritten("/data/数据.csv")),
              " 文件写成功！/data/数据.csv\r\n");
    EXPECT_EQ(GbkToUtf8(lines::FailedList("/data/数据_失败.txt")),
              "  失败宝贝列表： /data/数据_失败.txt\r\n");
    EXPECT_EQ(GbkToUtf8(lines::Continuing(900, 1000)),
              "  继续上次没有完成的采集【已写入900/1000 个宝贝，跳过这些宝贝】\r\n");
    // The error text follows the path after a single space.
    std::string failed =
        lines::PackageWriteFailed("/data/数据.csv", "No such file or directory");
    EXPECT_EQ(GbkToUtf8(failed), " 文件写失败！/data/数据.csv No such file or directory\r\n");
}

// A line naming a path is GBK text: what GBK lacks shows as "?", and a name
// that is no UTF-8 cannot break the line.
TEST(LogLines, PathsShowWhatGbkHoldsAndQuestionMarksForTheRest) {
    // ö, the Korean syllable and the emoji have no GBK form, so each becomes a single "?". The
    // traditional characters do exist in GBK and stay as they are.
    const std::filesystem::path path("/data/jörg/한 😀/淺表.csv");
    const std::string shown = "/data/j?rg/? ?/淺表.csv";
    // The builders that report a failure put the GBK error text after the shown path. The last
    // case passes two bytes that are not UTF-8, and each of them shows as "?".
    const std::pair<std::string, std::string> cases[] = {
        {lines::PackageWritten(path), " 文件写成功！" + shown + "\r\n"},
        {lines::FailedList(path), "  失败宝贝列表： " + shown + "\r\n"},
        {lines::FailedListNotWritten(path, Gbk("磁盘空间不足")),
         " 失败宝贝列表写失败！" + shown + " 磁盘空间不足\r\n"},
        {lines::PackageWriteFailed(path, Gbk("磁盘空间不足")),
         " 文件写失败！" + shown + " 磁盘空间不足\r\n"},
        {lines::PackageWritten(std::string("/data/\xFF\xFE.csv")), " 文件写成功！/data/??.csv\r\n"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(GbkToUtf8(actual), expected);
}

}  // namespace
