// The form dispatcher: every secondary window is opened by a form key with a parameter text.
//
// The key names the window (exactly, except that any key holding "メモ" opens the memo window with
// the key's second comma item as its mode in FormParam2, and "簡単" and "データ" both open the
// alarm settings window). A key that names no window opens nothing and says nothing.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// The class name of the window that key opens ("TCInputF" for "インプット"); "" for a key that
// names none.
std::string WindowOfFormKey(const std::string& key);

// FormParam := parameter; opens the window of key modally through Ui().OpenForm with its class
// name and returns when it has closed. False, with nothing changed or opened, for an unknown key or
// a window that this build does not have.
bool EtcFormOpen(const std::string& key, const std::string& parameter);

// The timed message (form key メッセージ) with title as its whole text, closing itself after
// 1000 ms.
void TimedMessage(const std::string& title);

}  // namespace kiwa
