/*
 * Gives a store error code a sentence for the user in three steps: a fixed list of codes, then a
 * family of codes with a DOS error inside them, then a general message with the bare number. No
 * code comes back empty.
 */
#include "tools/error_text.h"

namespace dbv::tools {

std::string store_error_text(int code) {
  // This list has to come before the pattern below: 5027, 5057, 5297 and 5327 fit that pattern
  // too, but have more exact words here.
  switch (code) {
    case 5027: return "no such file";
    case 5057: return "permission denied";
    case 5327: return "the file is open exclusively in another program";
    case 5297: return "the journal beside the file cannot be used: it could not be applied, or its name holds no plain file or no journal";
    case 5292: return "a file at the new file's journal name is no journal: nothing was made";
    case 7103: return "the value is too large: its block would end beyond 2^31 - 1 bytes, or exceed what one operation may write through the journal (255 MiB)";
    case 6201:
    case 6202: return "that is not a pointer: its six characters are not in the pointer form";
    case 6203: return "the pointer is not character";
    case 6207: return "the block's counter differs from the pointer's: the value was replaced or released";
    case 6211: return "no value block begins there (its type code is unknown)";
    case 6213: return "the pointer designates free space: the value was released";
    case 6214: return "the block would end beyond the end of the file";
    case 6215: return "the block's length is negative";
    case 7307: return "no usable DBV file is open";
    case 8102: return "not a DBV file (its header is not valid)";
    case 8111: return "the file is longer than a DBV file can be (2^31 - 1 bytes)";
    case 8112: return "its journal holds operations the file lacks; a read-write open of the store applies them";
    case 8201: return "the header could not be read again";
    case 8301: return "a value of this type cannot be read back";
    case 8402: return "the stored record is larger than any memory block";
    case 4001: return "no memory to read a long string of the array";
    case 5201: return "the file stayed locked by another program";
    default: break;
  }
  // A code in this family is 5007 plus ten times the DOS error, so 5047 gives (5047 - 5007) / 10 =
  // 4. The lower bound leaves out 5007 itself, which would mean error 0, and the last digit must
  // be 7.
  if (code > 5007 && code < 6000 && code % 10 == 7) return "the file cannot be opened (DOS error " + std::to_string((code - 5007) / 10) + ")";
  return "the store reports error " + std::to_string(code);
}

}  // namespace dbv::tools
