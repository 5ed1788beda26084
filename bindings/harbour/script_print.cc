// `?` and `??` of call scripts compiled as Harbour programs: the values in
// the call scripts' print form, one blank apart. A number with a decimal
// count is shown by Harbour's own formatting, so that the cross-check holds
// the scripts' fixed decimals against xBase's.
#include <string>
#include <vector>

#include "dbv_harbour.h"
#include "hbapierr.h"
#include "hbapiitm.h"
#include "hbstack.h"

#include "script/value_format.h"

namespace {

// A program that prints as call scripts do shows the numbers the store hands
// back without a decimal count in their shortest form, so they keep "none".
const bool kScriptNumbers = (dbv::harbour::keep_numbers_without_decimals(true), true);

constexpr std::size_t kMaxShownDepth = 256;  // deeper (or cyclic) arrays show as {...}
constexpr int kFixedWidth = 400;             // room for any double's integer digits

// A floating number with a decimal count, as Harbour's Str() shows it with
// that count, without the padding.
bool harbour_fixed(PHB_ITEM number, std::string& out) {
  int width = 0;
  int decimals = 0;
  hb_itemGetNLen(number, &width, &decimals);
  if (!HB_IS_DOUBLE(number) || decimals <= 0 || width == dbv::harbour::kWidthWithoutDecimals) return false;
  std::vector<char> buffer(static_cast<std::size_t>(kFixedWidth + decimals + 2), '\0');
  if (!hb_itemStrBuf(buffer.data(), number, kFixedWidth + decimals + 1, decimals)) return false;
  std::string text(buffer.data(), static_cast<std::size_t>(kFixedWidth + decimals + 1));
  out += text.substr(text.find_first_not_of(' '));
  return true;
}

void append(PHB_ITEM item, std::vector<void*>& open, bool literal, std::string& out) {
  if (item != nullptr && HB_IS_STRING(item)) {
    std::string_view text(hb_itemGetCPtr(item), hb_itemGetCLen(item));
    if (!literal) {
      out += text;
      return;
    }
    char quote = text.find('"') == std::string_view::npos ? '"' : '\'';
    out += quote;
    out += text;
    out += quote;
    return;
  }
  if (item != nullptr && HB_IS_ARRAY(item)) {
    void* id = hb_arrayId(item);
    bool cycle = false;
    for (void* outer : open) cycle = cycle || outer == id;
    if (cycle || open.size() >= kMaxShownDepth) {
      out += "{...}";
      return;
    }
    open.push_back(id);
    out += '{';
    for (HB_SIZE i = 1; i <= hb_arrayLen(item); ++i) {
      if (i > 1) out += ", ";
      append(hb_arrayGetItemPtr(item, i), open, true, out);
    }
    out += '}';
    open.pop_back();
    return;
  }
  if (item != nullptr && HB_IS_NUMINT(item)) {
    out += std::to_string(static_cast<long long>(hb_itemGetNInt(item)));  // exact, beyond 2^53 too
    return;
  }
  if (item != nullptr && harbour_fixed(item, out)) return;
  dbv::harbour::Conversion conversion;
  out += dbv::script::print_form(conversion(item));
}

void print(bool newline) {
  std::string line;
  std::vector<void*> open;
  for (int n = 1; n <= hb_pcount(); ++n) {
    if (n > 1) line += ' ';
    append(hb_param(n, HB_IT_ANY), open, false, line);
  }
  if (newline) line += '\n';
  hb_conOutStd(line.data(), line.size());
}

}  // namespace

HB_FUNC(DBV_QOUT) { print(true); }
HB_FUNC(DBV_QQOUT) { print(false); }

// STR of the call scripts: the number as `?` shows it.
HB_FUNC(DBV_STR) {
  PHB_ITEM number = hb_param(1, HB_IT_NUMERIC);
  if (number == nullptr) {
    hb_errRT_BASE_SubstR(EG_ARG, 3012, "STR: argument 1 must be a number", "STR", 0);
    return;
  }
  std::string text;
  std::vector<void*> open;
  append(number, open, false, text);
  hb_retclen(text.data(), text.size());
}
