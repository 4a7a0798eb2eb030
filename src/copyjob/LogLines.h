#pragma once

#include <filesystem>
#include <cstddef>
#include <string>
#include <string_view>

// The copy job's activity-log messages (GBK), each without the date and time
// that JobGate::Log puts in front and ending in "\r\n".
namespace velmora::copyjob::lines {

// Job start: the count after rows without ID were removed.
std::string RowsWithId(int count);
// Job start, when an unfinished job's records are taken over.
std::string Continuing(int written, int total);
// The journal of an unfinished job could not be trusted; the job starts afresh.
std::string JournalDamaged();

// "只复制新宝贝": rows left out because an earlier package in the save folder
// holds their ID, with the file names of those packages (GBK, joined by "、");
// a file there that does not read as a package, and why.
std::string CopiedSkipped(int count, std::string_view packages);
std::string PackageIgnored(std::string_view name, std::string_view why);
// A list split into parts: part `part` of `parts` begins, with its rows.
std::string PartStart(int part, int parts, const std::filesystem::path& path, int rows);

// Item worker.
std::string ItemTaken(int thread, int item, int total, std::string_view name);  // W1
std::string Retrying(int thread, int item);                                     // W2
std::string RetriesUsedUp(int thread, int item);                                // W3
// Reading the answer's fields and then its description, each begun and done.
enum class ReadStep { FieldsStart, FieldsDone, DescriptionStart, DescriptionDone };
std::string ReadStepLine(int thread, int item, int total, ReadStep step);       // W4-W7
std::string ItemDone(int thread, int item, int total);                          // W8
// Right after W8 when the item ended without a record.
std::string ItemNotWritten(int thread, int item, int total);
// In place of W5 when no usable item answer came, with the cause (GBK,
// platform/FailureText.h); W6, W7 and the picture lines do not follow.
std::string ItemFetchFailed(int thread, int item, int total, std::string_view why);
// The title was over the marketplace's limit and has been cut.
std::string TitleCut(int thread, int item, int total, std::size_t before, std::size_t after);

// The gateway's own errors.
// Every credential rests after a call limit; the worker waits `seconds`.
std::string CallLimitedWait(int thread, int item, int total, long long seconds);
// Passing trouble: the call is made again after `seconds`, try `attempt` of `of`.
std::string TroubleRetry(int thread, int item, int total, int seconds, int attempt, int of);
// The gateway refused the credential at `position` (from 1); it is used no more.
std::string CredentialRefused(int position);
// The gateway refused every credential: the job ends.
std::string NoCredentialsLeft();
// Every credential rests longer than the job may wait: the job ends, to be
// continued at `continueAt` (a date and time text, GBK).
std::string WaitTooLong(long long seconds, int maxMinutes, std::string_view continueAt);
// The next rest would take the job's rests beyond their total: the job
// ends like the above; the line names both limits.
std::string TotalWaitTooLong(long long restedSeconds, long long seconds, int maxTotalMinutes,
                             int maxMinutes, std::string_view continueAt);

// Description pictures.
std::string DescPictureSkipped(int thread, int item, int total, int i, int n);      // D1
std::string DescPictureFetching(int thread, int item, int total, int i, int n);     // D2
std::string DescPictureRemoved(int thread, int item, int total, int i, int n);      // D3
std::string DescPictureRetrying(int thread, int item, int total, int i, int n);     // D4
std::string DescPictureRetryFailed(int thread, int item, int total, int i, int n);  // D5

// The item's main pictures (P1-P3) and its sale-property pictures (P4-P6).
enum class PictureSet { Main, Prop };
std::string PicturesStart(PictureSet set, int item, int total);  // P1, P4
std::string PictureFetching(PictureSet set, int i, int n);       // P2, P5
std::string PicturesDone(PictureSet set, int item, int total);   // P3, P6

// Job end.
// A picture file that could not be written (full disk, no package folder,
// a name the file system refuses); the path shows as platform::ShownPath.
std::string PictureNotWritten(int thread, int item, int total, const std::filesystem::path& path);

std::string JobCounts(int thread, int lastItem, int total, int succeeded, int failed);
std::string PackageWritten(const std::filesystem::path& path);
// In place of PackageWritten when the job wrote no record: no package is
// written or replaced.
std::string NothingWritten(int failed);
// The summary's line (CLI and window) naming the cause most items failed
// for, without date and line end.
std::string MostCommonCause(std::string_view cause, int count);
// The causes of failures that are not the gateway's: the item's record
// could not be written, or the item could not be handled at all.
std::string RecordNotWrittenCause(std::string_view reason);
std::string ItemBrokeCause();
// Why a job did not start: its folder could not be made or its package
// draft not opened (a message naming the path and the system's reason).
std::string FolderNotMade(const std::filesystem::path& folder, std::string_view reason);
std::string DraftNotOpened(const std::filesystem::path& draft, std::string_view reason);
std::string FailedList(const std::filesystem::path& path);
std::string FailedListNotWritten(const std::filesystem::path& path, std::string_view reason);
std::string PackageWriteFailed(const std::filesystem::path& path, std::string_view reason);

}  // namespace velmora::copyjob::lines
