// `?` and `??` of call scripts compiled as Harbour programs: the values in
// the call scripts' print form, one blank apart.
#include <string>

#include "dbv_harbour.h"
#include "hbapiitm.h"

#include "script/value_format.h"

namespace {

// A program that prints as call scripts do shows the numbers the store hands
// back without a decimal count in their shortest form, so they keep "none".
const bool kScriptNumbers = (dbv::harbour::keep_numbers_without_decimals(true), true);

void print(bool newline) {
  std::string line;
  for (int n = 1; n <= hb_pcount(); ++n) {
    if (n > 1) line += ' ';
    PHB_ITEM item = hb_param(n, HB_IT_ANY);
    if (item != nullptr && HB_IS_STRING(item)) {
      line.append(hb_itemGetCPtr(item), hb_itemGetCLen(item));
      continue;
    }
    try {
      dbv::harbour::Conversion conversion;
      line += dbv::script::print_form(conversion(item));
    } catch (const dbv::harbour::BeyondLimits&) {
      line += "{...}";
    }
  }
  if (newline) line += '\n';
  hb_conOutStd(line.data(), line.size());
}

}  // namespace

HB_FUNC(DBV_QOUT) { print(true); }
HB_FUNC(DBV_QQOUT) { print(false); }
