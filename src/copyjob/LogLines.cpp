/*
 * Builds each activity-log line of the copy job as one GBK string by joining pieces in order. A
 * Piece turns a UTF-8 literal into GBK with platform::Gbk, turns an int into its digits, and takes
 * text that is GBK already only through Piece::Gbk, so no text is converted twice. Most lines end
 * in "\r\n". The cause texts (MostCommonCause, RecordNotWrittenCause, ItemBrokeCause) and the
 * job-start messages (FolderNotMade, DraftNotOpened) end without one.
 */
#include "copyjob/LogLines.h"

#include <array>
#include <initializer_list>

#include "platform/Files.h"
#include "platform/Gbk.h"

namespace velmora::copyjob::lines {

namespace {

// Pieces are either the program's own literals (UTF-8 in the source) or
// texts that are GBK already (numbers, names).
struct Piece {
    // Implicit, so a string literal in a Join list becomes GBK on its own. Passing GBK text here
    // as a const char* would convert it a second time, which is why names and reasons go through
    // Piece::Gbk.
    Piece(const char* utf8) : text(platform::Gbk(utf8)) {}
    // Digits are the same bytes in UTF-8 and GBK, so a number needs no conversion.
    Piece(int number) : text(std::to_string(number)) {}
    // A std::string_view converts to neither const char* nor int, so leaving out Piece::Gbk for a
    // GBK text fails to compile rather than converting it.
    static Piece Gbk(std::string_view gbk) { return Piece(std::string(gbk)); }
    std::string text;

private:
    // Explicit and private: a std::string cannot become a Piece by accident, and only Piece::Gbk
    // reaches this constructor.
    explicit Piece(std::string gbk) : text(std::move(gbk)) {}
};

// Joins the pieces in list order with no separator, so every blank a line shows must sit inside a
// literal.
std::string Join(std::initializer_list<Piece> pieces) {
    std::string out;
    for (const Piece& p : pieces) out += p.text;
    return out;
}

// Any set other than Main is named as sale-property pictures.
const char* PictureSetName(PictureSet set) {
    return set == PictureSet::Main ? "宝贝主图数据" : "销售属性图片数据";
}

}  // namespace

std::string RowsWithId(int count) {
    return Join({"  去除空ID宝贝【实际宝贝数量为", count, "  个宝贝】\r\n"});
}

std::string Continuing(int written, int total) {
    return Join({"  继续上次没有完成的采集【已写入", written, "/", total, " 个宝贝，跳过这些宝贝】\r\n"});
}

std::string JournalDamaged() {
    return Join({"  上次采集的记录不完整，重新开始采集\r\n"});
}

// The item's name is already GBK and is copied unchanged.
std::string ItemTaken(int thread, int item, int total, std::string_view name) {
    return Join({"线程：", thread, "  开始下载 第：", item, "/", total,
                 " 个宝贝:", Piece::Gbk(name), "\r\n"});
}

std::string Retrying(int thread, int item) {
    return Join({"线程：", thread, "  第", item, "个宝贝下载失败！正在重试！\r\n"});
}

std::string RetriesUsedUp(int thread, int item) {
    return Join({"线程：", thread, "  第", item,
                 "个宝贝下载失败！####################请下载完成后，对该宝贝进行重试！\r\n"});
}

std::string ReadStepLine(int thread, int item, int total, ReadStep step) {
    // What is done, then what of the item, with the blanks the lines have
    // always had.
    static constexpr std::array<std::array<const char*, 2>, 4> kTexts{{
        {"  开始获取 第：", " 个宝贝   基本信息！\r\n"},
        {"  获取成功 第：", " 个宝贝   基本信息！\r\n"},
        {"  开始获取 第：", "  个宝贝   描述信息！\r\n"},
        {"  成功获取 第：", "  个宝贝   描述信息！\r\n"},
    }};
    // The step indexes the table, so the rows must stay in the order of ReadStep's enumerators
    // (FieldsStart, FieldsDone, DescriptionStart, DescriptionDone). Only those four values are in
    // range.
    const auto& [verb, what] = kTexts[static_cast<std::size_t>(step)];
    return Join({"线程：", thread, verb, item, "/", total, what});
}

std::string ItemDone(int thread, int item, int total) {
    return Join({" 线程：", thread, " 第：", item, "/", total, " 个宝贝 下载完成！\r\n"});
}

std::string ItemFetchFailed(int thread, int item, int total, std::string_view why) {
    return Join({"线程：", thread, "  获取失败 第：", item, "/", total, " 个宝贝   基本信息！（",
                 Piece::Gbk(why), "）\r\n"});
}

std::string ItemNotWritten(int thread, int item, int total) {
    return Join({" 线程：", thread, " 第：", item, "/", total, " 个宝贝 未写入数据包！\r\n"});
}

// The seconds go through std::to_string. Passed bare, a long long would convert silently to
// Piece(int) and could be narrowed.
std::string CallLimitedWait(int thread, int item, int total, long long seconds) {
    return Join({" 线程：", thread, " 第：", item, "/", total, " 个宝贝 接口调用受限，等待 ",
                 Piece::Gbk(std::to_string(seconds)), " 秒\r\n"});
}

std::string TroubleRetry(int thread, int item, int total, int seconds, int attempt, int of) {
    return Join({" 线程：", thread, " 第：", item, "/", total, " 个宝贝 接口暂时故障，", seconds,
                 " 秒后重试（", attempt, "/", of, "）\r\n"});
}

// The position is shown as given; the header counts it from 1.
std::string CredentialRefused(int position) {
    return Join({"  第 ", position, " 组预定信息被接口拒绝\r\n"});
}

std::string NoCredentialsLeft() {
    return Join({"  预定信息已失效，请重新启动--\r\n"});
}

std::string WaitTooLong(long long seconds, int maxMinutes, std::string_view continueAt) {
    // The minutes are ints and go straight in, while the seconds and the GBK time text are wrapped
    // with Piece::Gbk.
    return Join({"  接口调用受限，需等待 ", Piece::Gbk(std::to_string(seconds)),
                 " 秒，超过最长等待 ", maxMinutes, " 分钟，采集已停止。请在 ",
                 Piece::Gbk(continueAt), " 之后继续采集（未完成的宝贝可以继续）\r\n"});
}

std::string TotalWaitTooLong(long long restedSeconds, long long seconds, int maxTotalMinutes,
                             int maxMinutes, std::string_view continueAt) {
    // Both waits are long long and are written through std::to_string for the same reason as in
    // CallLimitedWait.
    return Join({"  接口调用受限，本次采集已累计等待 ", Piece::Gbk(std::to_string(restedSeconds)),
                 " 秒，再等待 ", Piece::Gbk(std::to_string(seconds)), " 秒将超过累计最长等待 ",
                 maxTotalMinutes, " 分钟（单次最长等待 ", maxMinutes, " 分钟），采集已停止。请在 ",
                 Piece::Gbk(continueAt), " 之后继续采集（未完成的宝贝可以继续）\r\n"});
}

std::string DescPictureSkipped(int thread, int item, int total, int i, int n) {
    return Join({" 线程：", thread, "  正在下载第:", item, "/", total, " 个宝贝 描述图片 ", i, "/",
                 n, "  非淘宝空间图片 已跳过\r\n"});
}

std::string DescPictureFetching(int thread, int item, int total, int i, int n) {
    return Join({" 线程：", thread, "  正在下载第:", item, "/", total, " 个宝贝 描述图片 ", i, "/",
                 n, "\r\n"});
}

std::string DescPictureRemoved(int thread, int item, int total, int i, int n) {
    return Join({" 线程：", thread, "  第:", item, "/", total,
                 " 个宝贝 描述图片 字节集为0 已经删除 ", i, "/", n, "\r\n"});
}

std::string DescPictureRetrying(int thread, int item, int total, int i, int n) {
    return Join({" 线程：", thread, "  第:", item, "/", total,
                 " 个宝贝 描述图片 字节集为0 正在重新下载 ", i, "/", n, "\r\n"});
}

std::string DescPictureRetryFailed(int thread, int item, int total, int i, int n) {
    return Join({" 线程：", thread, "  第:", item, "/", total,
                 " 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 ", i, "/", n, "\r\n"});
}

std::string PicturesStart(PictureSet set, int item, int total) {
    return Join(
        {"  开始下载 第：", item, "/", total, "  个宝贝   ", PictureSetName(set), "！\r\n"});
}

std::string PictureFetching(PictureSet set, int i, int n) {
    // Takes no thread or item, only the picture's place `i` of `n`.
    return Join({"  正在下载 第：", i, "/", n, "  张 ", PictureSetName(set), "... \r\n"});
}

std::string PicturesDone(PictureSet set, int item, int total) {
    return Join(
        {"  下载完毕 第：", item, "/", total, "  个宝贝   ", PictureSetName(set), "！\r\n"});
}

// The text from platform::ShownPath is taken as GBK already.
std::string PictureNotWritten(int thread, int item, int total, const std::filesystem::path& path) {
    return Join({" 线程：", thread, "  第:", item, "/", total, " 个宝贝 图片保存失败！",
                 Piece::Gbk(platform::ShownPath(path)), "\r\n"});
}

std::string JobCounts(int thread, int lastItem, int total, int succeeded, int failed) {
    // With no record there is no file to write: the next line says so.
    return Join({" 线程：", thread, " 第：", lastItem, "/", total, " 个宝贝 下载完成！成功： ",
                 succeeded, " 失败：", failed, succeeded > 0 ? " 正在写文件...\r\n" : "\r\n"});
}

std::string TitleCut(int thread, int item, int total, std::size_t before, std::size_t after) {
    // Piece takes only int numbers, so the byte counts are cast to int.
    return Join({"线程：", thread, "  第：", item, "/", total, " 个宝贝 标题超过60字节（",
                 static_cast<int>(before), "字节），已截断为", static_cast<int>(after), "字节\r\n"});
}

std::string PackageWritten(const std::filesystem::path& path) {
    return Join({" 文件写成功！", Piece::Gbk(platform::ShownPath(path)), "\r\n"});
}

std::string CopiedSkipped(int count, std::string_view packages) {
    // With no package names the parenthesis "（见 …）" is left out entirely.
    if (packages.empty()) return Join({"  已跳过已复制宝贝：", count, " 个\r\n"});
    return Join({"  已跳过已复制宝贝：", count, " 个（见 ", Piece::Gbk(packages), "）\r\n"});
}

std::string PackageIgnored(std::string_view name, std::string_view why) {
    return Join({"  数据包读不出，已忽略：", Piece::Gbk(name), "（", Piece::Gbk(why), "）\r\n"});
}

std::string PartStart(int part, int parts, const std::filesystem::path& path, int rows) {
    return Join({"  第 ", part, "/", parts, " 个数据包：", Piece::Gbk(platform::ShownPath(path)), "（",
                 rows, " 个宝贝）\r\n"});
}

std::string NothingWritten(int failed) {
    return Join({" 没有宝贝写入数据包（失败 ", failed, " 个）\r\n"});
}

// No line end, because the summary shows this line by itself.
std::string MostCommonCause(std::string_view cause, int count) {
    return Join({"最常见原因：", Piece::Gbk(cause), "（", count, " 个）"});
}

std::string RecordNotWrittenCause(std::string_view reason) {
    return Join({"写入数据包失败：", Piece::Gbk(reason)});
}

std::string ItemBrokeCause() {
    return Join({"处理宝贝时出错"});
}

std::string FolderNotMade(const std::filesystem::path& folder, std::string_view reason) {
    // Uses a bare "\n" and no trailing line end: this is a message naming the path and the reason,
    // not a log line.
    return Join({"无法创建文件夹：", Piece::Gbk(platform::ShownPath(folder)), "\n原因：",
                 Piece::Gbk(reason)});
}

std::string DraftNotOpened(const std::filesystem::path& draft, std::string_view reason) {
    return Join({"无法写入数据包：", Piece::Gbk(platform::ShownPath(draft)), "\n原因：",
                 Piece::Gbk(reason)});
}

std::string FailedList(const std::filesystem::path& path) {
    return Join({"  失败宝贝列表： ", Piece::Gbk(platform::ShownPath(path)), "\r\n"});
}

std::string FailedListNotWritten(const std::filesystem::path& path, std::string_view reason) {
    return Join({" 失败宝贝列表写失败！", Piece::Gbk(platform::ShownPath(path)), " ",
                 Piece::Gbk(reason), "\r\n"});
}

std::string PackageWriteFailed(const std::filesystem::path& path, std::string_view reason) {
    return Join({" 文件写失败！", Piece::Gbk(platform::ShownPath(path)), " ", Piece::Gbk(reason),
                 "\r\n"});
}

}  // namespace velmora::copyjob::lines
