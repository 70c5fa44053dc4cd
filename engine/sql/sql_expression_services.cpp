/*
 * Connects the expression parser to the query being parsed by turning its generic object handles
 * back into statements, queries and source tables. A handle of the wrong kind gives nullptr, an
 * empty string, no action or a parser error, depending on the call. An IN sub-query takes two
 * calls in order: one creates it under its parent, the next parses it and returns its text. The
 * service object holds no state of its own; what the calls produce is stored in the statement or
 * query passed in.
 */
#include "engine/sql/sql_expression_services.h"

#include <mutex>

#include "engine/library/exp_parser.h"
#include "engine/library/expression_services.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_filters.h"
#include "engine/sql/query_statement.h"

namespace kura {

namespace {

class TSqlExpressionServices final : public ISqlExpressionServices {
 public:
  THandleObject* CreateSubQuery(THandleObject* ownerStatement,
                                THandleObject* parentQuery) override {
    auto* statement = dynamic_cast<TQueryStatement*>(ownerStatement);
    auto* parent = dynamic_cast<TDataQuery*>(parentQuery);
    // Only a statement's query can hold a sub-query; ParseSubQuery reports the others.
    if (statement == nullptr || parent == nullptr) return nullptr;
    auto* query = new TDataQuery(statement);
    query->SubQueryKind = sqkIn;
    query->RequestLive = true;
    parent->AddSubQuery(query);
    return query;
  }

  std::string ParseSubQuery(THandleObject* subQuery, THandleObject* parentQuery,
                            TExpressionParser& parser) override {
    auto* query = dynamic_cast<TDataQuery*>(subQuery);
    if (query == nullptr) parser.ErrorInvalid();
    query->Parse(dynamic_cast<TDataQuery*>(parentQuery));
    return query->StatementText;
  }

  void AddParameterToken(THandleObject* owner, TExpToken* token) override {
    auto* statement = dynamic_cast<TQueryStatement*>(owner);
    if (statement == nullptr) return;
    // Room for the parameters of most statements at once, instead of a new list at every doubling.
    if (statement->Params.empty()) statement->Params.reserve(8);
    // Params keeps the bare pointer, so the token must outlive its use there; the order of calls
    // is the order of the parameters.
    statement->Params.push_back(token);
  }

  THandleObject* CreateSourceTable(THandleObject* columnContext,
                                   std::string_view tableName) override {
    auto* query = dynamic_cast<TDataQuery*>(columnContext);
    if (query == nullptr) return nullptr;
    query->FunctionTables.push_back(std::make_unique<TSourceTable>(query));
    // The query owns the table. It is built with its query before the name is set, because a bare
    // name takes its database from the query's statement.
    TSourceTable& table = *query->FunctionTables.back();
    table.SetTableName(std::string(tableName));
    return &table;
  }

  std::string SourceTableName(THandleObject* object) override {
    auto* table = dynamic_cast<TSourceTable*>(object);
    return table != nullptr ? table->TableName : std::string();
  }

  // The kura:: below is needed: unqualified, the name would find this method instead of the free
  // function.
  THandleObject* ApplySubQueryFilter(THandleObject* query, const TExpToken& value) override {
    auto* subQuery = dynamic_cast<TDataQuery*>(query);
    return subQuery != nullptr ? kura::ApplySubQueryFilter(*subQuery, value) : nullptr;
  }
};

}  // namespace

void RegisterSqlServices() {
  // Both are static so that the registered pointer stays valid after return; a concurrent first
  // caller waits until registration is done.
  static std::once_flag once;
  static TSqlExpressionServices services;
  std::call_once(once, [] { RegisterSqlExpressionServices(&services); });
}

}  // namespace kura
