/*
 * Finds the password to ask at start-up, builds the input dialog's parameters from it and acts on
 * the confirmed answer. One TStartPasswordSource goes through these steps: the loader fills it,
 * the dialog text is made from it, and AcceptStartPassword needs the same one, because a user's
 * answer is a position in its lists. A start password takes precedence; the user lists count only
 * when it is empty.
 */
#include "app/core/start_password.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/string_helpers.h"
#include "app/core/view_settings.h"
#include "engine/components/kura_query.h"

namespace kiwa {

int64_t SignedInUserId = 0;
std::string SignedInUserPassword;
std::string SignedInUserName;

namespace {

// The characters a start password may hold (letters are taken in either case).
const char* const kPasswordKeys =
    "keypress=abcdefghijklmnopqrstuvwxyz:*@.^\\_<>{}()[]=-+/|~0123456789";

// Empty items keep their comma: "a", "" and "b" give "a,,b", so the n-th entry still belongs to
// the n-th user.
std::string Joined(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) list += (i == 0 ? "" : ",") + items[i];
  return list;
}

void LoadClientUsers(TStartPasswordSource& source) {
  kura::TKuraQuery* query = AD4->KuraQuery1;
  query->Close();
  query->SQL().Clear();
  query->SQL().Add("SELECT * FROM hojo_t WHERE chk1=true ORDER BY sortno,IDNO");
  query->Open();
  while (!query->Eof()) {
    // Each row adds to all three lists, empty or not; AcceptStartPassword checks its index against
    // userIds alone and relies on equal lengths.
    source.userIds.push_back(query->FieldByName("idno")->AsString());
    source.userPasswords.push_back(query->FieldByName("pass")->AsString());
    source.userNames.push_back(query->FieldByName("koumoku1")->AsString());
    query->Next();
  }
  query->Close();
}

}  // namespace

TStartPasswordSource LoadStartPasswordSource() {
  TStartPasswordSource source;
  if (RunMode >= 1) {
    // Emptied first, so that a password held from before cannot pass for this computer's should
    // the query leave the variable untouched.
    StartPassword.clear();
    AD4->SQLStrSyutoku2(
        "SELECT * FROM SET_T WHERE key='定義設定' and s=" + QuotedText(ComputerName), "s3",
        StartPassword);
    source.password = StartPassword;
    if (RunMode == 2 && source.password.empty()) LoadClientUsers(source);
  } else {
    source.password = StartPassword;
    std::string older;
    AD4->SQLStrSyutoku2("SELECT * FROM SET_T WHERE KEY='旧キワパスワード'", "S", older);
    if (!older.empty()) {
      source.password = older;
      source.carriedOver = true;
    }
  }
  return source;
}

std::string StartPasswordDialogParams(const TStartPasswordSource& source) {
  const bool start = !source.password.empty();
  const std::string caption = start ? "起動パスワード" : "ユーザーパスワード";
  const std::string type = start ? "パスワード" : "ユーザーパスワード";
  const std::string data = start ? source.password : Joined(source.userPasswords);
  return "[設定]\r\nformcaption=" + caption + "\r\nlabelcaption=" + caption +
         "\r\ntext=\r\ntype=" + type + "\r\nime=off\r\ndata=" + data + "\r\n" + kPasswordKeys;
}

void AcceptStartPassword(const TStartPasswordSource& source, const std::string& answer) {
  if (source.password.empty() && source.HasUsers()) {
    const int n = DigitsToInt(answer);
    // Answer "2" signs in index 1; 0 or a number past the end leaves the signed-in values as they
    // were.
    if (n >= 1 && static_cast<size_t>(n) <= source.userIds.size()) {
      const size_t i = static_cast<size_t>(n - 1);
      SignedInUserId = DigitsToInt(source.userIds[i]);
      SignedInUserPassword = source.userPasswords[i];
      SignedInUserName = source.userNames[i];
    }
  }
  if (source.carriedOver) AD4->SQLExec("DELETE FROM SET_T WHERE KEY='旧キワパスワード'");
}

}  // namespace kiwa
