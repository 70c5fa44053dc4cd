// TResultTableRelease: letting go of the result table of a query (TDataQuery), taken out of the
// query so that its owner may run it later than the query's own end.
//
// Thread-safety: none; it belongs to the statement's thread.
#pragma once

#include <string>
#include <utility>

namespace kura {

class TDataCursor;
class TDataDirectory;
class TDataSession;

// The release of a query's result table: frees its cursor, deletes the table when the query made
// it for itself (OwnsUnnamedResult), and lets go of the reference the query held on its database.
// It runs once: through Release or, at the latest, as it is destroyed. A closing session that
// freed the database already leaves nothing to do.
class TResultTableRelease {
 public:
  TResultTableRelease(TDataSession& session, TDataDirectory* directory, TDataCursor* cursor,
                      std::string tableName, bool owned, bool referenced)
      : session_(session),
        directory_(directory),
        cursor_(cursor),
        tableName_(std::move(tableName)),
        owned_(owned),
        referenced_(referenced) {}
  TResultTableRelease(TResultTableRelease&& other) noexcept
      : session_(other.session_),
        directory_(std::exchange(other.directory_, nullptr)),
        cursor_(std::exchange(other.cursor_, nullptr)),
        tableName_(std::move(other.tableName_)),
        owned_(other.owned_),
        referenced_(other.referenced_) {}
  ~TResultTableRelease() { Release(); }
  TResultTableRelease(const TResultTableRelease&) = delete;
  TResultTableRelease& operator=(const TResultTableRelease&) = delete;

  // Does the release unless it ran already. Never fails: a table that cannot be deleted stays
  // behind in its folder.
  void Release();

 private:
  TDataSession& session_;
  TDataDirectory* directory_;
  TDataCursor* cursor_;
  std::string tableName_;
  bool owned_;
  bool referenced_;
};

}  // namespace kura
