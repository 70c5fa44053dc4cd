// Table dumps of the test driver: every row of a table of the current data set (or of mm_t, which
// the local edition keeps in the program folder), one line per row with its columns in table
// order (or the columns named), the lines sorted so that the dump does not depend on the order the
// engine reads rows in.
//
//   row <table> | <column>=<value> | ...      (a Null value prints as "<null>")
//
// During the run the dump reads through the program's data module; after the run, through a data
// module of its own connected as the program was (run mode, data set, server).
#pragma once

#include <string>

namespace kiwa {

// Prints the rows of what: a table name, optionally followed by a blank and a comma list of its
// columns ("set_t KEY,S"). An error prints one line "dump <what>: <message>".
void DumpTable(const std::string& what);

}  // namespace kiwa
