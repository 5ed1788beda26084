// Whether a journal's chain may be applied to its file as the file stands:
// the matching that recovery, a reader and the tools share.
#pragma once

#include <string_view>
#include <vector>

#include "dbv/files.h"
#include "store/journal/journal_record.h"

namespace dbv::journal {

enum class Match {
  kFits,        // applying it completes or repeats what the chain did
  kForeign,     // written against other bytes: applied, it would put older bytes over newer
  kUnreadable,  // the file could not be read to tell
};

// Whether the chain fits the file `name` open at `handle` in `files`. Its
// stamp must fit (chain_fits); then every piece a record overwrites must hold
// either the bytes the record overwrote (its fingerprint; zeros or nothing
// where it lengthened the file) or bytes a record of the chain from this one
// on wrote there, so that the chain is applied only where it either has not
// been yet or has been already, which makes applying it again harmless. The
// last record may have been cut in the middle of one of its writes: one of its
// pieces may hold neither, when those before it hold what it wrote and those
// after what it overwrote, and it is not one that lengthened the file (a write
// cut there leaves the file ending inside it). Records without fingerprints (of an earlier form,
// or one that puts an operation back, whose bytes the failed operation left
// in any state) and a chain that recovery began to apply are taken on their
// stamp alone, as are pieces that reach past the file's end, which a power
// failure may have cut and the chain rewrites.
Match match_chain(const std::vector<Record>& chain, std::string_view name, Files& files, int handle);

}  // namespace dbv::journal
