// The data module's word list editing in the editor the user chose.
#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/external_editor.h"
#include "app/core/file_helpers.h"
#include "app/core/view_settings.h"
#include "platform/codepage/codepage.h"
#include "platform/shell/whole_files.h"

namespace kiwa {

int TAD4::Tangohensyu(const std::string& name) {
  const std::string file = ProgramFolder + "\\" + name + ".txt";
  if (!kura::PlainFileExists(file)) WriteTextFile(file, "");
  if (EditorNo == 1) {
    std::string text = ReadTextFileEitherCode(file);
    if (EditInMemoWindow("編集", text)) WriteTextFileEitherCode(file, text);
    return 1;
  }
  // The desktop's editors read and write UTF-8: a Shift-JIS list is handed over in UTF-8, so that
  // its words show as they are and are saved back unharmed.
  // A file that is neither goes to the editor as it is, and is left so.
  const std::string bytes = kura::ReadWholeFile(file);
  bool handedOver = true;
  if (!kura::IsValidUtf8(bytes)) {
    try {
      kura::WriteWholeFile(file, kura::Cp932ToUtf8(bytes));
    } catch (const kura::ECodePageError&) {
      handedOver = false;
    }
  }
  RunEditorOnFile("訂正", file);
  // Once the editor has ended, the list is kept in Shift-JIS again where it can be.
  if (handedOver) WriteTextFileEitherCode(file, ReadTextFileEitherCode(file));
  return 1;
}

}  // namespace kiwa
