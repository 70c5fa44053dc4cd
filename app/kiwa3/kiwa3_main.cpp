// kiwa3: the keyboard-only, self-voicing schedule book.
#include "app/forms/kiwa_application.h"
#include "app/forms/program_start.h"

int main(int argc, char** argv) {
  kiwa::TKiwaApplication application(argc, argv);
  return kiwa::RunMainWindow(application);
}
