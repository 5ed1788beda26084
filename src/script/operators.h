// The operators of the script language on xBase values.
//
// Numbers follow these rules:
// - integer +, - and * integer stays in the integer form while the result is
//   exact (|result| <= 2^53);
// - otherwise the result is a float. + and - keep the larger decimal count of
//   the two, * adds them (at most kMaxDecimals); / and % give two (SET
//   DECIMALS), whole or not, as xBase computes them at run time; a float
//   without a decimal count counts as one of two, and so does its negation;
// - an operation of two numeric constants is what the xBase compiler folds it
//   into (fold_constants): there integer / integer that comes out whole and
//   integer % integer are integers;
// - division by zero is an error.
// Strings: + concatenates; - concatenates with the first string's trailing
// blanks moved to the end, as in xBase. A result beyond 65535 bytes is an error.
// Comparisons need two values of one type (NIL compares equal only to NIL);
// strings compare by unsigned bytes (all but == only as far as the right one
// is long, as xBase does), arrays only for identity with == and !=.
#pragma once

#include "dbv/item.h"
#include "script/lexer.h"

namespace dbv::script {

inline constexpr int kMaxDecimals = 100;
// The decimal count xBase gives a quotient and a number of no count of its
// own: SET DECIMALS, 2 unless changed.
inline constexpr int kSetDecimals = 2;

// The decimal count a number brings into arithmetic: 0 for the integer form;
// a number without one (as read back from a value block) counts as
// kSetDecimals, as the run time's numbers of default decimals do in xBase.
int arithmetic_decimals(const Item& number);

// REQUIRES: op is an arithmetic or comparison token kind. Throws ScriptError.
Item apply_binary(TokenKind op, const Item& left, const Item& right);
Item negate(const Item& value);
// The value the compiler gives `left op right` of two numeric constants, or
// NIL when it leaves the operation to the run time (division by zero, an
// operator that is no arithmetic).
Item fold_constants(TokenKind op, const Item& left, const Item& right);
bool values_equal(const Item& left, const Item& right);

}  // namespace dbv::script
