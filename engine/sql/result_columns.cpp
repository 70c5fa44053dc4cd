// The result columns of a SELECT: stars expanded into the source tables' columns, every column
// typed and given a source, a number and a unique name, aggregates recognised, and the
// combinations the executors cannot carry out refused. Also the turning of aggregates inside
// expressions and HAVING into references to result columns.
#include "engine/sql/result_columns.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "engine/library/exp_allowed_types.h"
#include "engine/library/exp_prepare.h"
#include "engine/library/exp_tree.h"
#include "engine/library/paths.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_names.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

// The limit holds after stars are expanded, so that `SELECT *` over wide tables is refused as well
// as a long written list. It also keeps the numbers cast to int16_t below well within range.
constexpr size_t kMaxResultColumns = 1024;
// Counted in bytes, not characters: a name with multi-byte characters reaches it sooner.
constexpr size_t kMaxNameLength = 60;
constexpr int32_t kMaxStringSize = 513;  // 512 characters and the terminating zero
constexpr int32_t kMaxBytesSize = 512;

// Relies on the codes from ecSum to ecStdDev being aggregates without a gap; ecList lies outside
// that run and is tested by itself. A null token is simply no aggregate, so callers need no check.
bool isAggregateCall(const TExpToken* token) {
  return token != nullptr && token->Kind == tkFunction &&
         ((token->Code >= ecSum && token->Code <= ecStdDev) || token->Code == ecList);
}

// Put before a column's name: akSum and Price give "Sum Of Price". An unknown kind adds nothing.
const char* aggregatePrefix(uint8_t kind) {
  switch (kind) {
    case akSum:
      return "Sum Of ";
    case akRunSum:
      return "Running Sum Of ";
    case akMin:
      return "Min Of ";
    case akMax:
      return "Max Of ";
    case akAvg:
      return "Average Of ";
    case akStdDev:
      return "StdDev Of ";
    case akCount:
      return "Count Of ";
    case akList:
      return "List Of ";
    default:
      return "";
  }
}

// The whole name of a column that has neither an alias nor a single source column, so SUM(a + b)
// becomes "Sum Of Expr". The strings are literals, which lets callers keep a view of them.
const char* expressionName(uint8_t kind) {
  switch (kind) {
    case akSum:
      return "Sum Of Expr";
    case akRunSum:
      return "Running Sum Of Expr";
    case akMin:
      return "Min Of Expr";
    case akMax:
      return "Max Of Expr";
    case akAvg:
      return "Average Of Expr";
    case akStdDev:
      return "StdDev Of Expr";
    case akCount:
      return "Count Of Expr";
    case akList:
      return "List of Expr";
    default:
      return "Expression";
  }
}

// Holds a size at the limits a result column can have.
int32_t heldSize(TEngineDataType type, int32_t size) {
  // String sizes count the terminating zero, so 0 and 1 leave no room for text and get the full
  // size instead: 0 gives 513, 21 stays 21, 600 gives 513.
  if (type == edtString) return size <= 1 || size > kMaxStringSize ? kMaxStringSize : size;
  return size;
}

// The source table the verifier found for field's plain column (the column resolver types the
// column's token with its table and field), so that the column is not looked up by name again;
// nullptr when the token does not show one of query's tables.
TSourceTable* verifiedColumnSource(const TDataQuery& query, TResultField& field) {
  const TExpToken* token = field.Expression.get();
  // A column number of 0 or a token that belongs to another query cannot be used here; the caller
  // then looks the column up by name.
  if (token == nullptr || token->Kind != tkColumn || token->FieldNo == 0 ||
      token->SourceTable == nullptr || (token->Query != nullptr && token->Query != &query))
    return nullptr;
  // The token's table pointer is only compared with the tables this query owns and never followed,
  // since a token's SourceTable can also point at a result field (see ReplaceAggregateCalls).
  for (const auto& table : query.SourceTables) {
    if (table.get() != token->SourceTable) continue;
    // Set only on a match, so that a failed search leaves the field as it was for the lookup by
    // name.
    field.SourceFieldNo = token->FieldNo;
    return table.get();
  }
  return nullptr;
}

}  // namespace

std::string UniqueColumnName(const std::string& base, int32_t n) {
  const std::string suffix = "_" + std::to_string(n);
  // The suffix is never cut, since it is what makes the name differ. A 60-byte base with n = 12
  // has a 3-byte suffix, so at most its last 57 bytes are kept.
  if (base.size() + suffix.size() <= kMaxNameLength) return base + suffix;
  return LastBytes(base, kMaxNameLength - suffix.size()) + suffix;
}

// Keeps a view, not a copy: the characters must outlive this object and stay unchanged. An empty
// name counts as plain.
TGivenColumnName::TGivenColumnName(std::string_view name) : name(name) {
  plain = std::all_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x80
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80;
  });
}

namespace {

// The name SetResultColumnName gives: in place (the column or alias as given) when it is the base
// name and clashes with nothing, else held by made.
std::string_view resultColumnName(std::span<const TGivenColumnName> earlierNames,
                                  const std::string* column, const std::string& alias,
                                  uint8_t aggregateKind, std::string& made) {
  // An alias wins over the column name, and that over the expression name. The view returned may
  // point into alias, column, a literal or made, so all of them must outlive its use.
  std::string_view base;
  if (!alias.empty()) {
    if (alias.size() > kMaxNameLength) made = LastBytes(alias, kMaxNameLength);
    base = alias.size() > kMaxNameLength ? std::string_view(made) : std::string_view(alias);
  } else if (column != nullptr) {
    if (aggregateKind != akNone) made = aggregatePrefix(aggregateKind) + *column;
    base = aggregateKind != akNone ? std::string_view(made) : std::string_view(*column);
  } else {
    base = expressionName(aggregateKind);
  }
  static const TGivenColumnName recordId("RecordID");
  static const TGivenColumnName recordHash("RecordHash");
  auto clashes = [&](std::string_view name) {
    const TGivenColumnName given(name);
    auto same = [&given](const TGivenColumnName& other) {
      // The quick comparison holds only when both names are plain; one name with other characters
      // sends the pair to the full SQL comparison.
      if (given.plain && other.plain) return SameNameAscii(given.name, other.name);
      return SameSqlName(given.name, other.name);
    };
    // The reserved names are tested before the earlier columns, so even the first column can be
    // numbered: RecordID becomes RecordID_1.
    if (same(recordId) || same(recordHash)) return true;
    for (const TGivenColumnName& earlier : earlierNames)
      if (same(earlier)) return true;
    return false;
  };
  if (!clashes(base)) return base;
  // A copy is needed because base may be a view of made, which the loop overwrites.
  const std::string baseText(base);
  // Each number is added to the original base, not to the last attempt: with Price and Price_1
  // taken the result is Price_2, not Price_1_1.
  for (int32_t n = 1;; ++n) {
    made = UniqueColumnName(baseText, n);
    if (!clashes(made)) return made;
  }
}

}  // namespace

void SetResultColumnName(std::string& target, std::span<const TGivenColumnName> earlierNames,
                         const std::string* column, const std::string& alias,
                         uint8_t aggregateKind) {
  std::string made;
  const std::string_view name = resultColumnName(earlierNames, column, alias, aggregateKind, made);
  // Leaving here also covers an alias that is target itself and is kept whole, so the assignment
  // below never reads from the string it writes.
  if (name == target) return;
  // A name in place is the column or the alias, never target itself (that one was equal).
  if (name.data() == made.data()) {
    target = std::move(made);
  } else {
    target.assign(name);
  }
}

// Inserts the visible columns of table at place and moves place past them, which keeps them in
// table order and tells the caller where to go on. With place 2 and three visible columns they
// land at 2, 3 and 4, and place ends at 5.
void TDataQuery::AddStarResultFields(TSourceTable& table, size_t& place, int32_t line,
                                     int32_t column) {
  const int count = static_cast<int>(table.Cursor->FieldValues().GetFieldCount());
  for (int16_t number = 1; number <= count; ++number) {
    const TFieldDescriptor& d = *table.FieldDefinition(number);
    // Hidden columns are not part of a star.
    if (d.hidden != 0) continue;
    auto field = std::make_unique<TResultField>(this);
    field->SourceTable = &table;
    field->TableName = table.CorrelationName;
    field->ColumnName = d.name;
    field->SourceFieldNo = number;
    // Provisional, as later insertions and hidden fields are numbered again in step 5 of
    // CheckResultColumns; the type and size are likewise taken again from the token in step 4.
    field->ResultFieldNo = static_cast<int16_t>(place + 1);
    field->Alias = d.name;
    field->ClauseText = d.name;
    field->DataType = d.type;
    field->SubType = d.subType;
    field->Size = d.type == edtBlob ? 0 : d.physicalSize;
    field->Scale = d.physicalScale;
    // The token carries the position of the star, so an error about an expanded column points at
    // text the user wrote.
    field->Expression.reset(NewFieldColumnToken(this, table, number, line, column));
    ResultFields.insert(ResultFields.begin() + static_cast<std::ptrdiff_t>(place),
                        std::move(field));
    ++place;
  }
}

// The steps depend on their order. Hidden aggregates and star columns must be in the list before
// it is counted, typed and numbered. Names must all be given before step 6 copies them into
// expressions, and plain columns must be noticed before step 6, which turns aggregate calls into
// column tokens that would look plain.
void TDataQuery::CheckResultColumns() {
  TExpressionVerifier& verifier = *Statement->Verifier;
  // 1. The hidden fields of aggregates inside expressions follow the select list.
  for (auto& hidden : AggregateReferences) ResultFields.push_back(std::move(hidden));
  // The moves leave null pointers behind; clearing drops them.
  AggregateReferences.clear();

  // 2. Stars become the columns of their tables.
  for (size_t i = 0; i < ResultFields.size();) {
    TResultField& field = *ResultFields[i];
    // COUNT(*) also has "*" as its column name, but its aggregate kind keeps it out of the
    // expansion.
    if (field.ColumnName != "*" || field.AggregateKind != akNone) {
      ++i;
      continue;
    }
    if (!field.AliasIsDefault && field.AliasToken != nullptr) {
      verifier.ErrorAt(field.AliasToken->Line, field.AliasToken->Column,
                       "Invalid use of column correlation name " + field.Alias);
    }
    // The expression and the correlation name are taken out of the field because the erase below
    // destroys it, while the star's position is still needed.
    TExpressionPtr star = std::move(field.Expression);
    const std::string correlation = field.TableName;
    std::vector<TSourceTable*> tables;
    if (!correlation.empty()) {
      TSourceTable* table = FindSourceTable(correlation);
      // The table is used below without another check, so this call must not return.
      if (table == nullptr) verifier.ErrorExpected(star.get(), "column name");
      tables.push_back(table);
    } else {
      for (const auto& table : SourceTables) tables.push_back(table.get());
      // The order of SourceTables need not be that of the FROM clause, which the columns of a bare
      // star follow.
      std::stable_sort(tables.begin(), tables.end(), [](TSourceTable* a, TSourceTable* b) {
        return a->FromNumber < b->FromNumber;
      });
    }
    // The star goes first, so its columns take its place. For a, t.*, b with three columns in t, i
    // goes from 1 to 4 and the loop goes on at b.
    ResultFields.erase(ResultFields.begin() + static_cast<std::ptrdiff_t>(i));
    for (TSourceTable* table : tables) AddStarResultFields(*table, i, star->Line, star->Column);
  }

  // 3. The limit on columns.
  if (ResultFields.size() > kMaxResultColumns) {
    // Index 1024 is the first column beyond the limit, so the error points there.
    verifier.ErrorAtExpression(ResultFields[kMaxResultColumns]->Expression.get(),
                               "Maximum number of columns (1024) exceeded");
  }

  // 4. Types.
  verifier.SetColumnCallback(this, ResolveSourceColumn);
  for (const auto& owned : ResultFields) {
    TResultField& field = *owned;
    TExpToken* expression = field.Expression.get();
    if (expression == nullptr) continue;
    verifier.Verify(expression, true, false);
    // DataType and its companions describe what an aggregate reads, the Result ones what it
    // yields. For a call without an argument, and for everything that is no aggregate, both come
    // from the same token.
    const TExpToken* source = expression;
    if (field.AggregateKind != akNone && isAggregateCall(expression) &&
        expression->GetArgument(0) != nullptr)
      source = expression->GetArgument(0);
    field.DataType = source->DataType;
    field.SubType = source->SubType;
    // Bounded before it is narrowed to 16 bits, as 70000 would otherwise wrap to 4464.
    field.Size = static_cast<uint16_t>(std::min(source->Size, kMaxStringSize));
    field.Scale = source->Scale;
    field.ResultDataType = expression->DataType;
    field.ResultSubType = expression->SubType;
    field.ResultSize = static_cast<uint16_t>(std::min(expression->Size, kMaxStringSize));
    field.ResultScale = expression->Scale;
    if (field.DataType == edtString) {
      field.Size = static_cast<uint16_t>(heldSize(edtString, field.Size));
    } else if (field.DataType == edtBytes || field.DataType == edtVarBytes) {
      // Unlike strings, which are held at their limit, byte values that are too long are refused.
      if (source->Size > kMaxBytesSize) {
        verifier.ErrorAtExpression(expression,
                                   "Maximum field size (512) exceeded for column "
                                   "expression " +
                                       field.ClauseText);
      }
      // An unknown size gets the largest one.
      if (field.Size == 0) field.Size = kMaxBytesSize;
    } else if (expression->Kind == tkConstant && expression->DataType == edtNull) {
      verifier.ErrorAtExpression(expression, "Invalid column expression");
    }
    if (field.ResultDataType == edtString) {
      field.ResultSize = static_cast<uint16_t>(heldSize(edtString, field.ResultSize));
    } else if ((field.ResultDataType == edtBytes || field.ResultDataType == edtVarBytes) &&
               field.ResultSize == 0) {
      field.ResultSize = kMaxBytesSize;
    }
    if (field.DataType == edtBlob || field.ResultDataType == edtBlob) {
      HasBlobColumns = true;
      // Kept apart from HasBlobColumns, which plain BLOB columns set as well.
      if (field.IsExpression) HasBlobExpression = true;
    }
  }

  // 5. Sources, numbers and names. The names of the fields named so far, in place: a field's
  // name stays as it is once given.
  // A usual select list keeps them on the stack; a long one takes them from the heap.
  std::array<TGivenColumnName, 32> shortNames;
  std::vector<TGivenColumnName> longNames;
  // Sized once, before the span below is taken, since growing later would move the names away from
  // under it. 32 columns still fit the array; 33 go to the heap.
  if (ResultFields.size() > shortNames.size()) longNames.resize(ResultFields.size());
  const std::span<TGivenColumnName> namesRoom =
      longNames.empty() ? std::span<TGivenColumnName>(shortNames) : std::span(longNames);
  // Equals i at the start of each pass, so a field is compared only with those before it.
  size_t named = 0;
  TResultField* firstAggregate = nullptr;
  for (size_t i = 0; i < ResultFields.size(); ++i) {
    TResultField& field = *ResultFields[i];
    static const std::string noAlias;
    // A default alias counts as none, so the name is built anew from the column or aggregate.
    const std::string& alias = field.AliasIsDefault ? noAlias : field.Alias;
    const std::string* column = nullptr;
    if (field.AggregateKind != akNone) {
      HasAggregateColumns = true;
      // Remembered for the position of the GROUP BY error in step 7.
      if (firstAggregate == nullptr) firstAggregate = &field;
      if (field.ColumnName == "*") {
        // COUNT(*) reads the first field of its table.
        field.CountStar = true;
        field.SourceTable = FindSourceTable(field.TableName);
        if (field.SourceTable != nullptr) {
          const TFieldDescriptor* first = field.SourceTable->FieldDefinition(1);
          field.SourceFieldNo = 1;
          // Replaces the "*", which is why the name below is made from a star of its own and reads
          // "Count Of *".
          if (first != nullptr) field.ColumnName = first->name;
        }
        const std::string star = "*";
        SetResultColumnName(field.Alias, namesRoom.first(named), &star, alias, field.AggregateKind);
      } else {
        if (!field.IsExpression) {
          field.SourceTable =
              FindColumnSource(field.TableName, field.ColumnName, field.SourceFieldNo, false);
          column = &field.ColumnName;
        }
        SetResultColumnName(field.Alias, namesRoom.first(named), column, alias,
                            field.AggregateKind);
      }
    } else {
      // An expression counts as plain only when it reads a column outside its aggregates: SUM(a) /
      // 2 does not, SUM(a) + b does.
      if (!field.IsExpression || field.Expression == nullptr ||
          ContainsColumnOutsideAggregate(field.Expression.get()))
        HasPlainColumns = true;
      if (!field.IsExpression) {
        // Columns from a star already have their table; others try the verified token first and
        // the name last.
        if (field.SourceTable == nullptr) field.SourceTable = verifiedColumnSource(*this, field);
        if (field.SourceTable == nullptr) {
          field.SourceTable =
              FindColumnSource(field.TableName, field.ColumnName, field.SourceFieldNo, false);
        }
        column = &field.ColumnName;
      }
      SetResultColumnName(field.Alias, namesRoom.first(named), column, alias, akNone);
    }
    if (field.SourceTable != nullptr) field.TableName = field.SourceTable->CorrelationName;
    field.ResultFieldNo = static_cast<int16_t>(i + 1);
    // Taken after the alias is final. The view stays good because the fields are held by pointer
    // and do not move.
    namesRoom[named++] = TGivenColumnName(field.Alias);
  }

  // 6. Aggregates inside expressions read their result columns.
  for (const auto& field : ResultFields)
    if (field->ContainsAggregate) ReplaceAggregateCalls(field->Expression.get());

  // 7. Aggregates beside plain columns need GROUP BY.
  if (HasAggregateColumns && HasPlainColumns && GroupByFields.empty()) {
    verifier.ErrorAtExpression(
        firstAggregate->Expression.get(),
        "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }

  // 8. An IN sub-query answers one column.
  if (SubQueryKind == sqkIn && ResultFields.size() > 1) {
    verifier.ErrorAtExpression(ResultFields[1]->Expression.get(),
                               "The number of columns in an IN sub-query cannot be more than 1");
  }

  // 9. The operands of set operations.
  if (MergeQueries.empty()) return;
  // Hidden aggregate fields are left out, so SUM(a) / 2 counts as one column in a set operation,
  // not two.
  auto visible = [](const TDataQuery& query) {
    std::vector<TResultField*> fields;
    for (const auto& field : query.ResultFields)
      if (!field->IsHidden) fields.push_back(field.get());
    return fields;
  };
  const std::vector<TResultField*> mine = visible(*this);
  for (const auto& merge : MergeQueries) {
    const std::vector<TResultField*> theirs = visible(*merge);
    if (theirs.size() != mine.size()) {
      // With no visible column to point at, the operand's first field gives the position.
      TResultField* at = theirs.empty() ? merge->ResultFields.front().get() : theirs.back();
      verifier.ErrorAtExpression(at->Expression.get(),
                                 "The number of columns in queries involved in a UNION, INTERSECT, "
                                 "or EXCEPT operation must match");
    }
    // These forms have to compare whole rows, which the ALL test below rules out for BLOBs.
    const bool withoutAll = merge->SetOperation == soUnion || merge->SetOperation == soIntersect ||
                            merge->SetOperation == soExcept;
    if (HasBlobColumns && withoutAll) {
      for (TResultField* field : mine) {
        if (field->ResultDataType != edtBlob) continue;
        verifier.ErrorAtExpression(field->Expression.get(),
                                   "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                                   "without the ALL clause on queries containing BLOB columns");
      }
    }
    // Columns pair by position, whatever their names; the count check above keeps the index valid
    // for both lists.
    for (size_t i = 0; i < mine.size(); ++i) {
      const TExpToken* left = mine[i]->Expression.get();
      const TExpToken* right = theirs[i]->Expression.get();
      verifier.CheckAssignable(left, right, true);
      const bool leftBlob = left->DataType == edtBlob;
      const bool rightBlob = right->DataType == edtBlob;
      // A BLOB can only be paired with a BLOB.
      if (leftBlob != rightBlob) {
        verifier.ErrorExpectedType(rightBlob ? right : left, TypeSet({edtBlob}), ets::Blobs());
      }
    }
  }
}

// Changes the tokens in place, so the parents' pointers to them stay valid. It copies each result
// column's name, which must therefore be final.
void TDataQuery::ReplaceAggregateCalls(TExpToken* expression) {
  if (expression == nullptr) return;
  if (isAggregateCall(expression)) {
    // An aggregate call may carry its result field in SourceTable; when it does not, the field is
    // found by comparing expressions.
    auto* field = dynamic_cast<TResultField*>(expression->SourceTable);
    if (field == nullptr) field = FindResultFieldByExpression(expression);
    for (TExpToken*& argument : expression->Args) FreeExpression(argument);
    // The arguments were just freed, so the list must not keep them.
    expression->Args.clear();
    expression->Kind = tkColumn;
    expression->Code = 0;
    expression->SourceTable = nullptr;
    if (field != nullptr) {
      expression->ColumnName = field->Alias;
      TypeColumnFromResult(expression, *field);
      expression->TableName.clear();
    }
    // Nothing below an aggregate is visited, as its arguments are gone.
    return;
  }
  ReplaceAggregateCalls(expression->Left);
  ReplaceAggregateCalls(expression->Right);
  for (TExpToken* argument : expression->Args) ReplaceAggregateCalls(argument);
}

// Works as ReplaceAggregateCalls does, but finds the field by its expression alone and treats a
// missing one as an error. With a column named "Sum Of Price", HAVING SUM(Price) > 10 then
// compares that column with 10.
void TDataQuery::ReplaceHavingAggregates(TExpToken* tree) {
  if (tree == nullptr) return;
  if (isAggregateCall(tree)) {
    TResultField* field = FindResultFieldByExpression(tree);
    if (field == nullptr) {
      // The field is used right after this, so the call must not return.
      Statement->Verifier->ErrorAtExpression(
          tree, "Expression in HAVING clause not found in source columns");
    }
    for (TExpToken*& argument : tree->Args) FreeExpression(argument);
    tree->Args.clear();
    tree->Kind = tkColumn;
    tree->Code = 0;
    tree->SourceTable = nullptr;
    tree->ColumnName = field->Alias;
    TypeColumnFromResult(tree, *field);
    tree->TableName.clear();  // found again by the result column's name alone
    return;
  }
  ReplaceHavingAggregates(tree->Left);
  ReplaceHavingAggregates(tree->Right);
  for (TExpToken* argument : tree->Args) ReplaceHavingAggregates(argument);
}

}  // namespace kura
