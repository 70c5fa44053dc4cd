// The external editors of this computer: the list in memo1 of its エディタ設定 row of set_t and
// the editor chosen from it (EditorNo, a view setting).
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// The editor list: a "[設定]" block with one line per editor ("1=名前=...,プログラム名=...").
extern std::string EditorList;

// The list a computer starts with: the built-in editor, Notepad and MyEdit (under the 32-bit
// program folder on a 64-bit system).
std::string DefaultEditorList();

// Reads EditorList from this computer's エディタ設定 row, then applies the editor defaults.
void LoadEditorList();

// The editor defaults: with a list, EditorNo := the digits of its [エディット設定] No (1 for 0)
// when that key is there; without one, the default list is stored in this computer's row
// (updated, or inserted when there is none) and EditorNo := 1.
void editersyokiset();

}  // namespace kiwa
