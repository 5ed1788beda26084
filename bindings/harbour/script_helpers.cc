// The helpers of the call-script language that Harbour lacks, as Harbour
// functions (dbvscript.ch maps STR and FERASE onto theirs). Each is the
// script's own helper, reached through the same table, given the store's host
// memory and file services, as a call script's helpers are.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dbv_harbour.h"
#include "hbapierr.h"
#include "hbapiitm.h"
#include "hbstack.h"

#include "script/builtins.h"
#include "script/script_error.h"

namespace {

using dbv::Item;

void raise(std::string_view name, const char* message) {
  std::string operation(name);
  hb_errRT_BASE(EG_ARG, 3012, message, operation.c_str(), 0);
}

dbv::script::HostAccess& host_access() {
  static dbv::script::HostAccess host = [] {
    dbv::script::HostAccess h;
    h.memory = &dbv::harbour::memory();
    h.files = &dbv::harbour::store().files();
    h.sleep = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // The array helpers are Harbour's own in a program; none of these adopts.
    h.adopt = [](const std::shared_ptr<dbv::Array>&, const Item&) {};
    return h;
  }();
  return host;
}

void call_helper(std::string_view name) {
  dbv::script::Builtin builtin = dbv::script::find_builtin(name);
  dbv::harbour::Conversion conversion;
  std::vector<Item> values;
  try {
    for (int n = 1; n <= hb_pcount(); ++n) values.push_back(conversion(hb_param(n, HB_IT_ANY)));
    Item result = builtin(dbv::script::CallArguments{name, values, host_access()});
    dbv::harbour::put_item(hb_stackReturnItem(), result);
  } catch (const dbv::script::ScriptError& e) {
    raise(name, e.what());
  } catch (const std::exception& e) {
    raise(name, e.what());
  }
}

}  // namespace

#define DBV_HELPER(NAME) \
  HB_FUNC(NAME) { call_helper(#NAME); }
#define DBV_RENAMED_HELPER(HARBOUR_NAME, NAME) \
  HB_FUNC(HARBOUR_NAME) { call_helper(#NAME); }

DBV_HELPER(HEX)
DBV_HELPER(UNHEX)
DBV_HELPER(FILEHEX)
DBV_HELPER(FILESIZE)
DBV_HELPER(FILEPUT)
DBV_HELPER(MEMALLOC)
DBV_HELPER(MEMWRITE)
DBV_HELPER(MEMREAD)
DBV_HELPER(MEMFREE)
DBV_HELPER(SLEEP)
// Harbour has functions of these names that mean something else.
DBV_RENAMED_HELPER(DBV_FERASE, FERASE)
