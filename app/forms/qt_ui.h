// The user interface of the core (app/core/ui.h) on the GUI toolkit: message boxes with our
// Japanese button texts and accessible names, spoken when they open unless a screen reader runs;
// windows by form key from the form registry; the toolkit's file and folder dialogs.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "app/core/ui.h"

namespace kiwa {

// Says what a box shows when it opens: caption, text and button names at once (SpeakNow), unless
// a screen reader runs, which reads the box itself.
void AnnounceBox(const std::string& caption, const std::string& text,
                 const std::vector<std::string>& buttonNames);

class TQtUi : public IUi {
 public:
  TBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                        TBoxButtons buttons) override;
  bool OpenForm(const std::string& key) override;
  std::string FileOpenDialog(const std::string& folder, const std::string& filter) override;
  std::string FolderDialog(const std::string& caption, const std::string& folder) override;
};

}  // namespace kiwa
