#pragma once

#include <functional>

#include "app/AppState.h"
#include "app/ItemList.h"
#include "app/Settings.h"
#include "copyjob/CopyJob.h"
#include "copyjob/CopySettings.h"
#include "copyjob/StartCheck.h"

// The copy job as the application shell starts it: the program's settings
// store, its list and its state. Shared by the desktop program and the CLI.
namespace velmora::copyjob {

CopySettings FromAppSettings(const app::Settings& settings, int picFailMode, int packageFormat);

// Reads the shell's settings store and the two remembered values at every
// call, so a setting changed on the page during a job applies to every later
// read.
class AppSettingsReader final : public SettingsReader {
public:
    explicit AppSettingsReader(const app::SettingsStore& store, const app::AppState& state)
        : store_(store), state_(state) {}
    CopySettings Read() const override;

private:
    const app::SettingsStore& store_;
    const app::AppState& state_;
};

// The package folder of a save path: SaveDir + SaveBaseName, made absolute
// so the description can point at it, without a final separator (GBK).
std::filesystem::path PackageFolderOf(const std::filesystem::path& saveDir,
                                      const std::filesystem::path& saveBaseName);

// The job's limits from options.ini: [PR_INFO] max_wait (minutes a job
// waits out a call limit, default 10, 0..10080), [SERVER] max_total_wait
// (minutes of such waits in one job, default 60, 0..10080) and [DL_PIC] transfers
// (pictures in flight, default 16, 1..64). An empty or unreadable value
// gives the default, one out of range the nearest bound.
struct JobLimits {
    int maxWaitMinutes = kDefaultMaxWaitMinutes;
    int maxTotalWaitMinutes = kDefaultMaxTotalWaitMinutes;
    int pictureTransfers = kPictureTransfers;
};
JobLimits LoadJobLimits(const std::filesystem::path& optionsPath);

// An item ID the gateway can be asked for: one or more ASCII digits.
bool IsItemId(std::string_view id);

// What a front end answers to a list of more than kMaxRows rows to copy: it
// shows the limit message and its offer its own way and returns true to
// copy the rows as `parts` packages (SplitSetup). Left empty, the limit
// message is shown and the job refused.
using SplitOffer = std::function<bool(int rows, int parts)>;

// "生成数据包" up to the start of the workers, on the front end's thread:
// checks the list, the save path and the price percentage of the program's
// settings (a refusal is shown through the host's message box, an empty list
// is ignored silently), removes rows without a usable ID (empty, or not all
// digits),
// logs the remaining count and fills `setup` with the snapshot of the rows,
// credentials, save path, package folder and Tmall host. With "只复制新宝贝"
// on, the rows earlier packages hold are left out of the snapshot (not of
// the list) and the row limit counts the rows left; none left is
// StartCheck::NothingNew ("没有新宝贝"). Over the limit, `offerSplit` decides;
// an accepted list leaves more than kMaxRows rows in `setup`. Returns the
// check; the job may start only on StartCheck::Start.
StartCheck PrepareJob(app::ItemList& list, const app::AppState& state, JobSetup& setup,
                      const SplitOffer& offerSplit = {});

// The program's seams: NetworkSeams with the XML answer reader.
JobSeams ProgramSeams();

}  // namespace velmora::copyjob
