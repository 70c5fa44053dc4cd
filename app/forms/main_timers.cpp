// The main window's timers (the alarm timer and the change-notice poll), the version check of the
// web site and the online commands.
#include <QAction>
#include <QApplication>
#include <mutex>
#include <thread>

#include "app/core/alarm_ring.h"
#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/change_notice_poll.h"
#include "app/core/deferred_speech.h"
#include "app/core/download_helpers.h"
#include "app/core/item_opener.h"
#include "app/core/site_updates.h"
#include "app/core/today_alarms.h"
#include "app/core/ui.h"
#include "app/forms/MainFormpf.h"

namespace kiwa {

// The version file fetched on a thread of its own. The window only reads it once done is set;
// the thread keeps the state alive for as long as it runs, also after the window has gone.
struct TMainForm::TVersionCheck {
  std::mutex mutex;
  bool done = false;
  bool fetched = false;
  std::string text;
};

namespace {
// How often the window looks whether the version file has come, and whether the first view has
// been spoken.
constexpr int kVersionLookMs = 100;
}  // namespace

void TMainForm::VerupRead() {
  // Without a web site nothing can be asked.
  if (WebSiteBase().empty()) return;
  auto check = std::make_shared<TVersionCheck>();
  versionCheck_ = check;
  const std::string url = WebRootFileUrl("set.ini");
  // The fetch may take up to its time limit against a slow site: start-up does not wait for it.
  std::thread([check, url] {
    std::string text;
    const bool fetched = DownloadToString(url, text);
    std::lock_guard<std::mutex> lock(check->mutex);
    check->fetched = fetched;
    check->text = std::move(text);
    check->done = true;
  }).detach();
}

void TMainForm::AfterFirstView() {
  firstViewSpoken_ = true;
  if (!Timer1) {
    Timer1 = Clock().NewTimer();
    Timer1->SetInterval(1000);
    Timer1->SetHandler([this] { Timer1Timer(); });
    Timer2 = Clock().NewTimer();
    Timer2->SetInterval(10000);
    Timer2->SetHandler([this] { Timer2Timer(); });
  }
  Timer1->Start();
  Timer2->Start();
  if (versionCheck_ && !versionTimer_) {
    versionTimer_ = Clock().NewTimer();
    versionTimer_->SetInterval(kVersionLookMs);
    versionTimer_->SetHandler([this] { CheckVersionNews(); });
    versionTimer_->Start();
  }
}

void TMainForm::CheckVersionNews() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(versionCheck_->mutex);
    if (!versionCheck_->done) return;
    if (versionCheck_->fetched) text = versionCheck_->text;
  }
  // The box waits until the first view has been said and no other window is in front.
  if (!firstViewSpoken_ || DeferredSpeech().Pending() ||
      QApplication::activeModalWidget() != nullptr) {
    return;
  }
  versionTimer_->Stop();
  versionCheck_.reset();
  const int64_t latest = LatestVersionOf(text);
  if (latest <= kApplicationVersion) return;
  MenuItem("verupg")->setEnabled(true);
  ShowBox(NewVersionMessage(latest), "確認");
}

void TMainForm::Timer1Timer() {
  std::vector<ArarmType> due = TakeDueAlarms();
  if (due.empty()) return;
  // The timer rests while the box is open; the first tick after it rings what fell due meanwhile.
  Timer1->Stop();
  struct TRestart {
    ITimer* timer;
    ~TRestart() { timer->Start(); }
  } restart{Timer1.get()};
  RingAlarms(due);
  if (!IsExtraction()) Ararmchkhyoji();
}

void TMainForm::Timer2Timer() {
  // The extraction-result window shows its own extraction, which a notice does not change.
  if (RunMode <= 0 || IsExtraction()) return;
  // Under an open window (a box, a dialog) the notice stays in its row until that window closes.
  if (QApplication::activeModalWidget() != nullptr) return;
  std::string word;
  if (!TakeChangeNotice(word)) return;
  DataHyoji(CurrentRecordId());
  Voice("更新");
}

void TMainForm::OnlineCommand(int command) {
  switch (command) {
    case 102:
      ShowHowToUpdate();
      break;
    case 103:
      UpdateHelpText();
      break;
    default:
      // 101: the maker's home page, the site's own address, with the desktop's handler.
      OpenItem(WebSiteBase());
      break;
  }
}

}  // namespace kiwa
