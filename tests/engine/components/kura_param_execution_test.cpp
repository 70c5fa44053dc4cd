// Parameters of every type reach a table through an executed INSERT, on a local session and on a
// remote one against the real server, and read back as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_engine.h"
#include "engine/components/kura_params.h"
#include "engine/components/kura_session.h"
#include "platform/dataset/date_time.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/statement_runner.h"
#include "tests/server/server_process.h"

namespace kiwa_test {
namespace {

// Each test runs once per session type. For a remote session the constructor starts a server
// process on the fixture's folder and opens the database demo; for a local one it opens the folder
// data directly. After that the test works through database_ alone and is the same for both.
class ParamExecutionTest : public ComponentsTest,
                           public ::testing::WithParamInterface<kura::TSessionType> {
 protected:
  ParamExecutionTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    session_ = new kura::TKuraSession(nullptr);
    session_->SetSessionName("exec");
    // The server has to run before its port can be read, and type, port, user and password are set
    // before SetActive(true) connects with them.
    if (GetParam() == kura::stRemote) {
      server_ = std::make_unique<ServerProcess>(folder_.Path(), false);
      session_->SetSessionType(kura::stRemote);
      session_->SetRemotePort(int32_t(server_->Port()));
      session_->SetRemoteUser("demo");
      session_->SetRemotePassword("secret");
    }
    session_->SetActive(true);
    // OpenDatabase answers a reference, so the pointer is borrowed from the engine session and
    // must not be used once session_ is freed.
    database_ = GetParam() == kura::stRemote
                    ? &session_->EngineSession()->OpenDatabase("demo", "")
                    : &session_->EngineSession()->OpenDatabase("data", folderPath("data"));
  }
  // The session is freed in the destructor body. The member server_ is destroyed only after the
  // body, so a remote session still has its server while it closes.
  ~ParamExecutionTest() override { kura::FreeComponent(session_); }

  // Runs text with params; answers the result rows of a SELECT.
  std::vector<std::string> run(const std::string& text, const kura::TKuraParams* params = nullptr) {
    // built lives until RunStatement returns, because that call gets raw pointers into its
    // descriptors and its buffer.
    kura::TParamValueBuffer built;
    if (params != nullptr) built = params->BuildValueBuffer();
    return RunStatement(*database_, text, built.count, built.descriptors.data(),
                        built.buffer.data());
  }

  std::unique_ptr<ServerProcess> server_;
  kura::TKuraSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
};

TEST_P(ParamExecutionTest, AnInsertWithAParameterOfEveryTypeReadsBack) {
  // The INSERT below names no columns, so the order here must match the order of its 23 markers.
  run("CREATE TABLE allt (S VARCHAR(20), FC CHAR(5), SI SMALLINT, W WORD, I INTEGER, "
      "L LARGEINT, B BOOLEAN, F FLOAT, M MONEY, BC DECIMAL(20,4), D DATE, T TIME, "
      "TS TIMESTAMP, BY BYTES(3), BL BLOB, MM MEMO, BLANK VARCHAR(10), LT MEMO, G GUID, "
      "VB VARBYTES(5), AI INTEGER, WS VARCHAR(10), GR GRAPHIC)");
  kura::TKuraParams params;
  size_t position = 1;
  int line = 1, column = 1, statementLine = 0, statementColumn = 0;
  const std::string insert = params.ParseSQL(
      "INSERT INTO allt VALUES (:s, :fc, :si, :w, :i, :l, :b, :f, :m, :bc, :d, :t, :ts, :by, "
      ":bl, :mm, :blank, :lt, :g, :vb, :ai, :ws, :gr)",
      position, true, line, column, statementLine, statementColumn);
  ASSERT_EQ(params.Count(), 23u);
  kura::TDateTime date = 0, time = 0;
  ASSERT_TRUE(kura::TryEncodeDate(2024, 2, 29, date));
  ASSERT_TRUE(kura::TryEncodeTime(13, 45, 30, 250, time));
  // The trailing blank is not kept: the column reads back as 予定 alone.
  params.ParamByName("s")->SetAsString("予定 ");
  // The type is set before the value, here and below, because a new type clears the value that a
  // parameter already holds.
  params.ParamByName("fc")->SetDataType(kura::ftFixedChar);
  params.ParamByName("fc")->SetValue(kura::Variant("ab"));
  params.ParamByName("si")->SetAsSmallInt(-12);
  params.ParamByName("w")->SetAsWord(65000);
  params.ParamByName("i")->SetAsInteger(-100000);
  // 1 << 40 is 1099511627776, which needs more than 32 bits, so a value cut to INTEGER on the way
  // would show.
  params.ParamByName("l")->SetAsLargeInt(int64_t{1} << 40);
  params.ParamByName("b")->SetAsBoolean(true);
  params.ParamByName("f")->SetAsFloat(2.5);
  params.ParamByName("m")->SetAsCurrency(123450);  // 12.345
  params.ParamByName("bc")->SetAsBCD(-98765);      // -9.8765
  params.ParamByName("d")->SetAsDate(date);
  params.ParamByName("t")->SetAsTime(time);
  // A TDateTime keeps days in its whole part and the time of day in its fraction, so the sum is
  // 2024-02-29 13:45:30.250.
  params.ParamByName("ts")->SetAsDateTime(date + time);
  params.ParamByName("by")->SetDataType(kura::ftBytes);
  params.ParamByName("by")->SetValue(kura::Variant::FromBytes(std::string("A\x01Z", 3)));
  // The explicit length keeps both NUL bytes; built from the bare literal, the string would end at
  // the first one and be empty.
  params.ParamByName("bl")->SetAsBlob(std::string("\0bin\0", 5));
  params.ParamByName("mm")->SetAsMemo("メモ");
  // A string of blanks alone is sent as NULL, and the expected row has NULL at this place.
  params.ParamByName("blank")->SetAsString("   ");
  // 600 bytes exceed the 512 that fit a string slot, so the value travels as a memo although it is
  // set as a string.
  params.ParamByName("lt")->SetAsString(std::string(600, 'x'));
  params.ParamByName("g")->SetDataType(kura::ftGuid);
  params.ParamByName("g")->SetValue(kura::Variant("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  // Single characters are used because in the literal "\x01b" the b would count as another hex
  // digit of the escape.
  const std::string varBytes{'v', '\x01', 'b'};
  params.ParamByName("vb")->SetDataType(kura::ftVarBytes);
  params.ParamByName("vb")->SetValue(kura::Variant::FromBytes(varBytes));
  params.ParamByName("ai")->SetDataType(kura::ftAutoInc);
  params.ParamByName("ai")->SetValue(kura::Variant(int32_t(77)));
  params.ParamByName("ws")->SetDataType(kura::ftWideString);
  params.ParamByName("ws")->SetValue(kura::Variant("ワイド"));
  params.ParamByName("gr")->SetDataType(kura::ftGraphic);
  params.ParamByName("gr")->SetValue(kura::Variant::FromBytes(std::string("\x89PNG\0", 5)));
  run(insert, &params);

  const std::vector<std::string> rows =
      run("SELECT S, FC, SI, CAST(W AS INTEGER), I, L, CAST(B AS VARCHAR(10)), F, M, "
          "CAST(BC AS VARCHAR(20)), CAST(D AS VARCHAR(20)), CAST(T AS VARCHAR(20)), "
          "CAST(TS AS VARCHAR(30)), CAST(BY AS VARCHAR(10)), BL, MM, BLANK, LT, G, "
          "CAST(VB AS VARCHAR(10)), AI, WS, GR FROM allt");
  ASSERT_EQ(rows.size(), 1u);
  // The parts with NUL bytes are joined as std::string with their lengths, so the comparison
  // covers the whole row and does not stop at the first NUL.
  const std::string expected =
      "予定|ab|-12|65000|-100000|1099511627776|True|2.5|12.345|-9.8765|2024-02-29|13:45:30.250|"
      "2024-02-29 13:45:30.250|A\x01Z|" +
      std::string("\0bin\0", 5) + "|メモ|NULL|" + std::string(600, 'x') +
      "|{01234567-89AB-CDEF-0123-456789ABCDEF}|" + varBytes + "|77|ワイド|" +
      std::string("\x89PNG\0", 5);
  EXPECT_EQ(rows[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ParamExecutionTest,
                         ::testing::Values(kura::stLocal, kura::stRemote), [](const auto& info) {
                           return info.param == kura::stLocal ? "Local" : "Remote";
                         });

}  // namespace
}  // namespace kiwa_test
