// The store's error codes: every code an entry point can leave for V_LASTERR
// (Store::last_error), with its name and the sentence the tools print for it.
// A code that carries a DOS error is its base + 10 x the DOS error (the last
// digit names the place of failure); 8201 alone adds the DOS error without
// multiplying. The DOS error is 0 when no DOS call failed (a short read or
// write), and the code is then the base itself.
#pragma once

#include <string>
#include <string_view>

namespace dbv {

namespace err {

inline constexpr int kNone = 0;
// No memory for a long string's read buffer, or (from any entry point, set
// by Store::call) for anything the call needed: the operation is undone whole.
inline constexpr int kArrayReadMemory = 4001;
inline constexpr int kCreate = 5002;         // + 10 x DOS error
inline constexpr int kReopenCreated = 5003;  // + 10 x DOS error
inline constexpr int kWriteNewFile = 5005;   // + 10 x DOS error
inline constexpr int kNameNotCharacter = 5006;
inline constexpr int kOpen = 5007;                 // + 10 x DOS error
inline constexpr int kOpenNotFound = 5027;         // kOpen with DOS error 2
inline constexpr int kOpenDenied = 5057;           // kOpen with DOS error 5
inline constexpr int kOpenShared = 5327;           // kOpen with DOS error 32, a sharing violation
inline constexpr int kOpenJournalUnusable = 5297;  // kOpen with DOS error 29: the journal beside the file
inline constexpr int kCreateJournalTaken = 5292;   // kCreate with DOS error 29: the new file's journal name
inline constexpr int kLockTimeout = 5201;
inline constexpr int kNewFileMemory = 5301;
inline constexpr int kPointerBit7 = 6201;
inline constexpr int kPointerTopBits = 6202;
inline constexpr int kPointerNotCharacter = 6203;
inline constexpr int kReplaceType21 = 6204;
inline constexpr int kCounterMismatch = 6207;
inline constexpr int kUnknownType = 6211;
inline constexpr int kFreeBlock = 6213;
inline constexpr int kBlockPastEnd = 6214;
inline constexpr int kNegativeLength = 6215;
inline constexpr int kBadTypeLetter = 6301;
inline constexpr int kNoStorableType = 6302;
inline constexpr int kRecordSignature = 6401;
inline constexpr int kRecordOutsideMemory = 6402;
inline constexpr int kReadTooLong = 6501;
inline constexpr int kBlockWrite = 7101;
inline constexpr int kStructureWrite = 7102;  // a node, header, free tag or commit was not written
inline constexpr int kFileTooLarge = 7103;    // a block or a new node would end beyond 2^31 - 1
inline constexpr int kValueRead = 7201;       // + 10 x DOS error: reading a value's bytes failed
inline constexpr int kStructureRead = 7202;   // a node or a block's neighbours could not be read
inline constexpr int kNoFileForReplace = 7301;
inline constexpr int kNoFile = 7307;
inline constexpr int kNoSuchArea = 7401;
inline constexpr int kSelectRange = 7402;
inline constexpr int kFilesWhileOpen = 7602;
inline constexpr int kBuffersWhileOpen = 7603;
inline constexpr int kFilesTooLarge = 7604;  // the tables' block would exceed 65535 bytes
inline constexpr int kBuffersTooLarge = 7605;
inline constexpr int kStartPastEnd = 7702;
inline constexpr int kNoFreeArea = 8001;
inline constexpr int kBadHeader = 8102;
inline constexpr int kFileOverLimit = 8111;     // the file is longer than 2^31 - 1 bytes
inline constexpr int kJournalUnapplied = 8112;  // a live journal holds what the file lacks, and cannot be applied
inline constexpr int kHeaderReread = 8201;      // + DOS error
inline constexpr int kNotReadable = 8301;
inline constexpr int kRecordWithoutAddress = 8401;
inline constexpr int kRecordTooLarge = 8402;  // a stored record does not fit its destination
inline constexpr int kMissingExtent = 9002;
inline constexpr int kTreeFull = 9003;  // a five-level tree's root would have to split

}  // namespace err

// How a code carries the DOS error of the call that failed.
enum class DosError : unsigned char {
  kNone,      // it carries none
  kTimesTen,  // base + 10 x DOS error
  kAdded,     // base + DOS error
};

struct ErrorCode {
  int code;
  std::string_view name;      // its constant's name in dbv::err
  std::string_view sentence;  // what it means, without a final full stop
  DosError carries = DosError::kNone;
  // For a base + DOS error that has a sentence of its own: the base.
  int form_of = 0;
};

// Every code, in numeric order; a code that carries a DOS error is listed by
// its base, and the DOS errors that have a sentence of their own by their code.
inline constexpr ErrorCode kErrorCodes[] = {
    {err::kArrayReadMemory, "kArrayReadMemory", "no memory to read a long string of the array"},
    {err::kCreate, "kCreate", "a new DBV file cannot be created", DosError::kTimesTen},
    {err::kReopenCreated, "kReopenCreated", "the new file cannot be opened for writing", DosError::kTimesTen},
    {err::kWriteNewFile, "kWriteNewFile", "the new file's first bytes could not be written", DosError::kTimesTen},
    {err::kNameNotCharacter, "kNameNotCharacter", "the file name is not character"},
    {err::kOpen, "kOpen", "the file cannot be opened", DosError::kTimesTen},
    {err::kOpenNotFound, "kOpenNotFound", "no such file", DosError::kNone, err::kOpen},
    {err::kOpenDenied, "kOpenDenied", "permission denied", DosError::kNone, err::kOpen},
    {err::kLockTimeout, "kLockTimeout", "the file stayed locked by another program"},
    {err::kCreateJournalTaken, "kCreateJournalTaken",
     "a file at the new file's journal name is no journal: nothing was made", DosError::kNone, err::kCreate},
    {err::kOpenJournalUnusable, "kOpenJournalUnusable",
     "the journal beside the file cannot be used: it could not be applied, or its name holds no plain file or no "
     "journal",
     DosError::kNone, err::kOpen},
    {err::kNewFileMemory, "kNewFileMemory", "no memory for the image of a new file"},
    {err::kOpenShared, "kOpenShared", "the file is open exclusively in another program", DosError::kNone, err::kOpen},
    {err::kPointerBit7, "kPointerBit7", "that is not a pointer: its six characters are not in the pointer form"},
    {err::kPointerTopBits, "kPointerTopBits", "that is not a pointer: its six characters are not in the pointer form"},
    {err::kPointerNotCharacter, "kPointerNotCharacter", "the pointer is not character"},
    {err::kReplaceType21, "kReplaceType21", "the value there may not be replaced (type code 21)"},
    {err::kCounterMismatch, "kCounterMismatch",
     "the block's counter differs from the pointer's: the value was replaced or released"},
    {err::kUnknownType, "kUnknownType", "no value block begins there (its type code is unknown)"},
    {err::kFreeBlock, "kFreeBlock", "the pointer designates free space: the value was released"},
    {err::kBlockPastEnd, "kBlockPastEnd", "the block would end beyond the end of the file"},
    {err::kNegativeLength, "kNegativeLength", "the block's length is negative"},
    {err::kBadTypeLetter, "kBadTypeLetter", "the type letter names no storable type"},
    {err::kNoStorableType, "kNoStorableType", "the value is of no storable type"},
    {err::kRecordSignature, "kRecordSignature", "the structured record does not begin with its signature"},
    {err::kRecordOutsideMemory, "kRecordOutsideMemory", "the structured record lies outside the host memory blocks"},
    {err::kReadTooLong, "kReadTooLong", "a partial read would return more than 65535 bytes"},
    {err::kBlockWrite, "kBlockWrite", "the value block was not written whole"},
    {err::kStructureWrite, "kStructureWrite", "a tree node, header, free tag or commit was not written"},
    {err::kFileTooLarge, "kFileTooLarge",
     "the value is too large: its block would end beyond 2^31 - 1 bytes, or exceed what one operation may write "
     "through the journal (255 MiB)"},
    {err::kValueRead, "kValueRead", "the value's bytes could not be read", DosError::kTimesTen},
    {err::kStructureRead, "kStructureRead", "a tree node or a block's neighbours could not be read"},
    {err::kNoFileForReplace, "kNoFileForReplace", "the area holds no open file"},
    {err::kNoFile, "kNoFile", "no usable DBV file is open"},
    {err::kNoSuchArea, "kNoSuchArea", "no area has that alias or number"},
    {err::kSelectRange, "kSelectRange", "the area number is out of range"},
    {err::kFilesWhileOpen, "kFilesWhileOpen", "the number of areas cannot change while files are open"},
    {err::kBuffersWhileOpen, "kBuffersWhileOpen", "the number of buffers cannot change while files are open"},
    {err::kFilesTooLarge, "kFilesTooLarge", "the tables for that many areas would pass 65535 bytes"},
    {err::kBuffersTooLarge, "kBuffersTooLarge", "the tables for that many buffers would pass 65535 bytes"},
    {err::kStartPastEnd, "kStartPastEnd", "the partial read starts behind the end of the value"},
    {err::kNoFreeArea, "kNoFreeArea", "no area is free"},
    {err::kBadHeader, "kBadHeader", "not a DBV file (its header is not valid)"},
    {err::kFileOverLimit, "kFileOverLimit", "the file is longer than a DBV file can be (2^31 - 1 bytes)"},
    {err::kJournalUnapplied, "kJournalUnapplied",
     "its journal holds operations the file lacks; a read-write open of the store applies them"},
    {err::kHeaderReread, "kHeaderReread", "the header could not be read again", DosError::kAdded},
    {err::kNotReadable, "kNotReadable", "a value of this type cannot be read back"},
    {err::kRecordWithoutAddress, "kRecordWithoutAddress", "a structured record is read without the address to fill"},
    {err::kRecordTooLarge, "kRecordTooLarge", "the stored record is larger than any memory block"},
    {err::kMissingExtent, "kMissingExtent",
     "the free space after a released block is missing from the free-space tree"},
    {err::kTreeFull, "kTreeFull", "the free-space tree is full (its five-level root would have to split)"},
};

// The entry of `code` itself, or of the base whose DOS error it carries; null
// for a code the store never sets. A code's own entry comes first: the codes
// of other bases that a base + DOS error could also spell stay themselves.
// `*dos` is the DOS error the code carries (0 when none).
constexpr const ErrorCode* find_error_code(int code, int* dos = nullptr) {
  if (dos != nullptr) *dos = 0;
  for (const ErrorCode& e : kErrorCodes) {
    if (e.code == code) return &e;
  }
  for (const ErrorCode& e : kErrorCodes) {
    const int over = code - e.code;
    // DOS errors go up to 99: a base + 10 x DOS error stays below the next
    // thousand, a base + DOS error below the next hundred.
    const bool carried =
        (e.carries == DosError::kTimesTen && over > 0 && over % 10 == 0 && code < (e.code / 1000 + 1) * 1000) ||
        (e.carries == DosError::kAdded && over > 0 && over < 100);
    if (carried) {
      if (dos != nullptr) *dos = e.carries == DosError::kTimesTen ? over / 10 : over;
      return &e;
    }
  }
  return nullptr;
}

// What `code` means, as a sentence without a final full stop: its own
// sentence, its base's with the DOS error it carries, or, for a code the
// store never sets, "the store reports error N".
inline std::string error_text(int code) {
  int dos = 0;
  const ErrorCode* e = find_error_code(code, &dos);
  if (e == nullptr) return "the store reports error " + std::to_string(code);
  std::string text(e->sentence);
  if (code != e->code) text += " (DOS error " + std::to_string(dos) + ")";
  return text;
}

}  // namespace dbv
