// The dataset framework's own message texts, each fixed once here. "%s" stands for a name or a
// value, "%d" for a number (filled in by FormatText, sys_exceptions.h).
#pragma once

#include <string_view>

namespace kura {

// States.
inline constexpr std::string_view SDataSetOpen =
    "データセットが開かれているため, この操作は実行できません";
inline constexpr std::string_view SDataSetClosed =
    "データセットは閉じているため, この操作は実行できません";
// Covers both edit and insert mode, so one text serves a refused change to an existing record and
// to a new one.
inline constexpr std::string_view SNotEditing = "Dataset is not in edit or insert mode";
inline constexpr std::string_view SNotBrowsing = "データセットが参照モードではありません";
inline constexpr std::string_view SDataSetEmpty =
    "データセットが空のため, この操作は実行できません";
inline constexpr std::string_view SDataSetReadOnly = "読み取り専用のデータセットは変更できません";
inline constexpr std::string_view SRecordNotFound = "レコードが見つかりません";
// Names both causes, a missing record and one changed by another user, whereas SRecordNotFound
// speaks only of the missing one.
inline constexpr std::string_view SRecordChanged =
    "レコードが見つからないか、または他のユーザーによって変更されました。";
inline constexpr std::string_view SCircularDataLink = "Circular data links are not allowed";

// Fields and definitions.
inline constexpr std::string_view SFieldNotFound = "項目 '%s' が見つかりません";
inline constexpr std::string_view SFieldNameMissing = "項目名がありません";
inline constexpr std::string_view SDuplicateFieldName = "項目名 '%s' が重複しています";
inline constexpr std::string_view SInvalidFieldSize = "項目の大きさが不正です";
inline constexpr std::string_view SFieldRequired = "項目 '%s' には値が必要です";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SNotIndexField = "Field '%s' is not in the current index";
inline constexpr std::string_view SFieldIndexError = "Field index out of range";
inline constexpr std::string_view SFieldTypeMismatch = "項目 '%s' の型が一致しません";
// Two placeholders in fixed order: first the field name, then the kind the value was to be treated
// as.
inline constexpr std::string_view SFieldAccessError =
    "項目 '%s' の値を %s として扱うことはできません";
// The order is the reverse of SFieldAccessError: the offending value comes first, the field name
// second. Arguments given in the wrong order would still format, but mislead the reader.
inline constexpr std::string_view SFieldValueError = "'%s' は項目 '%s' の値として正しくありません";
inline constexpr std::string_view SUnknownFieldType = "項目 '%s' の型がわかりません";
// For a type that is known but not supported; SUnknownFieldType is for one that cannot be
// determined.
inline constexpr std::string_view SUnsupportedFieldType =
    "項目 '%s' はサポートされていない種類です。";
inline constexpr std::string_view SIndexNotFound = "インデックス '%s' が見つかりません";
inline constexpr std::string_view SDuplicateIndexName = "インデックス名 '%s' が重複しています";
inline constexpr std::string_view SNoIndexForFields = "項目 '%s' のインデックスを持っていません";
inline constexpr std::string_view SParameterNotFound = "パラメータ '%s' が見つかりません";
inline constexpr std::string_view SFieldNoDataSet = "項目 '%s' にデータセットがありません";
inline constexpr std::string_view SInvalidTypeCast = "型変換が正しくありません";
// Concerns the converters that RegisterBcdCodec installs; TBcdCodec holds null pointers until
// then.
inline constexpr std::string_view SNoBcdConversion = "BCD 値の変換が登録されていません";

// Values, lists and streams.
inline constexpr std::string_view SVariantConvert = "バリアント型 (%s) を (%s) に変換できません";
inline constexpr std::string_view SInvalidInteger = "'%s' は整数値ではありません";
inline constexpr std::string_view SInvalidFloat = "'%s' は浮動小数点値ではありません";
inline constexpr std::string_view SInvalidBoolean = "'%s' はブール値ではありません";
inline constexpr std::string_view SInvalidDateTime = "'%s' は日付と時刻ではありません";
// TStringList passes the rejected index as decimal text for the number placeholder, so the message
// shows the index as the caller gave it.
inline constexpr std::string_view SListIndexError = "リストのインデックスが範囲外です (%d)";
// Raised by the default TPersistent::AssignTo, when neither object knows how to copy to the other.
inline constexpr std::string_view SAssignError = "この値は代入できません";
// Raised by TStream::ReadBuffer when the stream ends before the requested count is reached.
inline constexpr std::string_view SReadError = "ストリームの読み込みエラー";
// Serves two cases: a short write in TStream::WriteBuffer, and the default TStream::SetSize of a
// stream with no resizing of its own.
inline constexpr std::string_view SWriteError = "ストリームの書き込みエラー";
// TMemoryStream raises this for a negative size as well as for a seek before the start.
inline constexpr std::string_view SNegativePosition = "ストリームの位置を負の値にはできません";
inline constexpr std::string_view SOperationAborted = "操作は中止されました";

// File errors (EInOutError).
inline constexpr std::string_view SFileNotFound = "ファイルが見つかりません";
inline constexpr std::string_view SFileAccessDenied = "ファイルへのアクセスが拒否されました";
// The placeholder takes the error number, for failures that the two specific file texts above do
// not describe.
inline constexpr std::string_view SInOutError = "入出力エラー %d";

}  // namespace kura
