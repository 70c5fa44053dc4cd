// The SQL engine's side of the expression engine's services: IN (SELECT ...) sub-queries parsed
// as queries of the statement, "?" markers collected as the statement's parameter tokens, and
// the tables named inside LASTAUTOINC and IDENT_CURRENT made source tables of the query.
//
// Thread-safety: the registration is done once (std::call_once); the services themselves work on
// the caller's statement only.
#pragma once

namespace kura {

// Registers the SQL engine's expression services with the expression engine; later calls do
// nothing. Every TQueryStatement calls it as it is made.
void RegisterSqlServices();

}  // namespace kura
