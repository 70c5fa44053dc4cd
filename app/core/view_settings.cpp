#include "app/core/view_settings.h"

#include <stdexcept>

namespace kiwa {

int DateReadMode = 1;
bool ReadBlankCells = false;
std::string ZoomList = "20,26,30,50,70,80,90,100";
int ZoomLevel = 1;
int ColorScheme = 1;
bool HideCharacters = true;
int ViewKind = 1;
int WeekBaseDay = 1;
int YearBaseMonth = 1;
bool MyCalendarOn = true;
bool TodayScheduleOn = true;
std::string MainSortField;
std::string SubSortField;
std::string StartPassword;
std::string ClientName;
int EditorNo = 1;
TCarriedViewSettings CarriedViewSettings;

std::string ViewSettingsBlock() { throw std::logic_error("ViewSettingsBlock: not built yet"); }
void LoadViewSettings() { throw std::logic_error("LoadViewSettings: not built yet"); }
void SaveViewSettings() { throw std::logic_error("SaveViewSettings: not built yet"); }

}  // namespace kiwa
