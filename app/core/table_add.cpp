// The data module's making of a new data set from the web site's table definition file.
#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/download_helpers.h"
#include "app/core/file_helpers.h"
#include "app/core/form_dispatch.h"
#include "app/core/ui.h"
#include "platform/codepage/codepage.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

namespace {

// A text fetched from the site: UTF-8 as it is, anything else read as Shift-JIS. False when it is
// neither.
bool SiteText(std::string& text) {
  if (kura::IsValidUtf8(text)) return true;
  try {
    text = kura::Cp932ToUtf8(text);
    return true;
  } catch (const std::exception&) {
    text.clear();
    return false;
  }
}

// Fetches fileName from the product's folder of the site as text; false when it did not come whole
// or is no text.
bool FetchSiteText(const std::string& fileName, std::string& text) {
  return DownloadToString(WebFileUrl(teigitostr("severph"), fileName), text) && SiteText(text);
}

}  // namespace

TDefinitionTarget TAD4::DefinitionTarget() {
  TDefinitionTarget target;
  target.execute = [this](const std::string& sql) { NonComitSQLExec(sql); };
  target.executeWithParameters = [this](const std::string& sql, const std::string& names,
                                        const std::vector<std::string>& values) {
    ParamdataSave(sql, names, values);
  };
  target.progress = TimedMessage;
  return target;
}

bool TAD4::TableAdd(const std::string& folder) {
  std::string definition;
  if (!FetchSiteText(teigitostr("tableteigifilename"), definition)) {
    ShowMessage("データベース定義がありません。");
    return false;
  }
  ForceFolder(folder);
  DataPath = folder;
  if (!Connect()) {
    // Without a connection every statement would fail on its own; say once what went wrong.
    ShowMessage("コネクトエラー");
    return false;
  }
  RunTableDefinition(definition, TablePassword, ComputerName, DefinitionTarget());
  std::string calendar;
  if (!FetchSiteText("Calender.txt", calendar)) {
    ShowMessage("カレンダー定義ファイルがありません");
    calendar.clear();
  }
  ParamdataSave("INSERT INTO set_t (key,memo3) VALUES ('sever', :memo3)", "memo3", {calendar});
  return true;
}

}  // namespace kiwa
