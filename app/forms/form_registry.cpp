#include "app/forms/form_registry.h"

#include <map>

#include "app/forms/CInputPF.h"
#include "app/forms/CSELECTPF.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/MdataInput1PF.h"
#include "app/forms/msgPf.h"

namespace kiwa {
namespace {

std::map<std::string, TFormOpener>& Openers() {
  static std::map<std::string, TFormOpener> openers;
  return openers;
}

// Creates window W, shows it modally and frees it when it closes.
template <typename W>
void OpenModal() {
  W window;
  window.exec();
}

}  // namespace

void RegisterForm(const std::string& window, TFormOpener opener) {
  Openers()[window] = std::move(opener);
}

bool OpenRegisteredForm(const std::string& window) {
  auto found = Openers().find(window);
  if (found == Openers().end()) return false;
  TFormOpener opener = found->second;  // a copy: the window may register others while open
  opener();
  return true;
}

void RegisterApplicationForms() {
  RegisterForm("TMainForm", OpenExtractionWindow);
  RegisterForm("TCInputF", OpenModal<TCInputF>);
  RegisterForm("TCSELECTF", OpenModal<TCSELECTF>);
  RegisterForm("Tmsgf", OpenModal<Tmsgf>);
  RegisterForm("TMdataInput1F", OpenModal<TMdataInput1F>);
}

}  // namespace kiwa
