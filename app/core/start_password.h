// The password asked when kiwa3 starts: where it comes from, the dialog that asks it, and what a
// confirmed answer does.
//
// Sources: in the server edition column S3 of this computer's 定義設定 row of set_t (it becomes
// StartPassword); a client (RunMode 2) without one asks for one of the users of hojo_t (chk1
// true, in the order sortno, idno). In the local edition the view setting パスワード
// (StartPassword), unless set_t still holds the password of the older version (KEY
// '旧キワパスワード'), which is asked instead and deleted once it was given.
//
// The three user lists are positional: an empty password, id or name keeps its place, so the
// n-th password always belongs to the n-th id and name.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiwa {

// The client user signed in at the prompt (id 0 and empty texts when none).
extern int64_t SignedInUserId;
extern std::string SignedInUserPassword;
extern std::string SignedInUserName;

struct TStartPasswordSource {
  std::string password;      // the start password to ask ("" none)
  bool carriedOver = false;  // password is the older version's, deleted once given
  std::vector<std::string> userIds;
  std::vector<std::string> userPasswords;
  std::vector<std::string> userNames;

  bool HasUsers() const { return !userIds.empty(); }
  // Whether start-up asks at all.
  bool Asks() const { return !password.empty() || HasUsers(); }
};

// Reads the sources above for RunMode and ComputerName (after LoadViewSettings); in the server
// edition StartPassword takes the row's S3.
TStartPasswordSource LoadStartPasswordSource();

// The parameters of the input dialog (form key インプット) that asks the password of source.
std::string StartPasswordDialogParams(const TStartPasswordSource& source);

// After the dialog was confirmed with answer (its FormParam): signs in the user the answer
// numbers (client users), or deletes the older version's password (carried over).
void AcceptStartPassword(const TStartPasswordSource& source, const std::string& answer);

}  // namespace kiwa
